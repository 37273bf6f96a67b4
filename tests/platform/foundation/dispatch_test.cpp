#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace platform;

namespace {

TEST(DispatchTest, GlobalQueueRunsBlocksAndReportsOnMain) {
    RunLoop::main().bindToCurrentThread();
    std::atomic<int> count{0};
    int onMain = 0;
    for (int i = 0; i < 20; ++i) {
        dispatchGlobal([&] {
            if (++count == 20) dispatchMain([&] { onMain = 1; });
        });
    }
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return onMain == 1; }, 5.0));
    EXPECT_EQ(count.load(), 20);
}

TEST(DispatchTest, SerialQueueRunsInOrderOneAtATime) {
    auto q = DispatchQueue::serial("test.serial");
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    for (int i = 0; i < 50; ++i) {
        q->async([&, i] {
            int now = ++inside;
            int seen = maxInside.load();
            while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
            }
            {
                std::lock_guard<std::mutex> lock(m);
                order.push_back(i);
            }
            --inside;
        });
    }
    bool inOwn = false;
    q->sync([&] {
        q->sync([&] { inOwn = q->isCurrent(); });
    });
    EXPECT_TRUE(inOwn);
    EXPECT_FALSE(q->isCurrent());
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(maxInside.load(), 1);
}

}  // namespace
