// The download manager's shared object and its stop-everything operation.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "class/download/DownloadManagerTwo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Application.h"

namespace {

class DownloadManagerTwoTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::main().bindToCurrentThread();
        DownloadManagerTwo::resetForTests();
    }
    void TearDown() override { DownloadManagerTwo::resetForTests(); }
};

TEST_F(DownloadManagerTwoTest, OneManagerMadeOnFirstUseFromAnyThread) {
    EXPECT_FALSE(DownloadManagerTwo::exists());
    std::vector<std::thread> threads;
    std::vector<DownloadManagerTwo*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = DownloadManagerTwo::shareDownloadManagerObj().get(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<DownloadManagerTwo*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_TRUE(DownloadManagerTwo::exists());
    EXPECT_EQ(DownloadManagerTwo::shareDownloadManagerObj()->taskQueue()->maxConcurrentOperationCount(), 1);
}

TEST_F(DownloadManagerTwoTest, CancelAllDownloadStopsWaitingTasksAndTheIndicator) {
    auto manager = DownloadManagerTwo::shareDownloadManagerObj();
    auto queue = manager->taskQueue();
    queue->setSuspended(true);
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i) queue->addOperationWithBlock([&ran] { ++ran; });
    platform::Application::sharedApplication().setNetworkActivityIndicatorVisible(true);
    manager->cancelAllDownload();
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(manager->chapterIds().empty());
    EXPECT_FALSE(platform::Application::sharedApplication().isNetworkActivityIndicatorVisible());
}

}  // namespace
