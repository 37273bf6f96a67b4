#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::RunLoop;
using platform::Timer;

namespace {

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop().bindToCurrentThread();
        loop().useRealClock();
        loop().reset();
    }
    void TearDown() override {
        loop().reset();
        loop().useRealClock();
    }
    static RunLoop& loop() { return RunLoop::main(); }
};

TEST_F(RunLoopTest, PostedTasksRunInOrder) {
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) loop().post([&seen, i] { seen.push_back(i); });
    EXPECT_EQ(loop().runPending(), 5);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(loop().runPending(), 0);
}

TEST_F(RunLoopTest, RunPendingDoesNotChaseTasksPostedWhileRunning) {
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        loop().post(again);
    };
    loop().post(again);
    EXPECT_EQ(loop().runPending(), 1);
    EXPECT_EQ(loop().runPending(), 1);
    EXPECT_EQ(runs, 2);
}

TEST_F(RunLoopTest, RunUntilWakesForPostFromAnotherThread) {
    bool done = false;
    std::thread worker([] { platform::dispatchMain([] {}); });
    std::thread poster([&done] { platform::dispatchMain([&done] { done = true; }); });
    EXPECT_TRUE(loop().runUntil([&] { return done; }, 5.0));
    worker.join();
    poster.join();
    EXPECT_TRUE(loop().isMainThread());
}

TEST_F(RunLoopTest, RunUntilTimesOutWhenNothingHappens) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loop().runUntil([] { return false; }, 0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST_F(RunLoopTest, ManualClockFiresDelayedWorkInTimeOrderAtItsDueTime) {
    loop().useManualClock();
    double t0 = loop().clockSeconds();
    std::vector<std::pair<int, double>> seen;
    auto record = [&](int tag) { return [&, tag] { seen.emplace_back(tag, loop().clockSeconds() - t0); }; };
    loop().postAfter(3, record(3));
    loop().postAfter(1, record(1));
    loop().postAfter(2, [&, record] {
        record(2)();
        loop().postAfter(0.5, record(25));  // falls due inside the window
        loop().postAfter(5, record(7));     // does not
    });
    loop().advance(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].first, 1);
    EXPECT_DOUBLE_EQ(seen[0].second, 1);
    EXPECT_EQ(seen[1].first, 2);
    EXPECT_DOUBLE_EQ(seen[1].second, 2);
    EXPECT_EQ(seen[2].first, 25);
    EXPECT_DOUBLE_EQ(seen[2].second, 2.5);
    EXPECT_EQ(seen[3].first, 3);
    EXPECT_DOUBLE_EQ(seen[3].second, 3);
    EXPECT_DOUBLE_EQ(loop().clockSeconds() - t0, 4);
    loop().advance(3);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[4].first, 7);
}

}  // namespace
