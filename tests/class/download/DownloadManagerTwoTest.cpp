// The download manager's pending list: where chapters are inserted, what status each has, what
// stopping does, and which reports it acts on. Its queue is held back, so only the calls made here
// change the list.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/net/Reachability.h"
#include "class/common/Notices.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/download/GetDownloadTaskTwo.h"
#include "tests/class/download/DownloadTestSupport.h"

using namespace downloadtest;

namespace {

// Each test starts chapters on the shared manager and then plays the part of the tasks itself,
// calling the finish and fail methods with a record and a chain number. Nothing queued gets to
// run, so the list, the current task and the operation count can be read between calls without
// waiting.
class DownloadManagerTwoTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        // This has to follow the base SetUp and precede any start, or the first queued task could
        // run and report by itself.
        manager()->taskQueue()->setSuspended(true);
    }
    // A record in memory (the list holds instances; the store only needs to know it for the start).
    static std::shared_ptr<DownloadChapter1> rec(const std::string& comic, int64_t index) {
        // Id and name are both comic plus index, so "A3" in an expected list means comic A,
        // chapter 3. Each call makes a new instance, so two calls with the same arguments give
        // distinct objects with equal ids.
        auto r = DownloadChapter1::init();
        r->setComicId(comic);
        r->setChapterIndex(index);
        r->setChapterId(comic + std::to_string(index));
        r->setChapterName(comic + std::to_string(index));
        r->setImageCount(10);
        return r;
    }
    size_t queued() const { return DownloadManagerTwo::shareDownloadManagerObj()->taskQueue()->operationCount(); }
};

TEST_F(DownloadManagerTwoTest, OneManagerMadeOnFirstUseFromAnyThread) {
    // SetUp has already created the manager to suspend its queue, so it must be dropped before
    // exists() can answer false.
    DownloadManagerTwo::resetForTests();
    EXPECT_FALSE(DownloadManagerTwo::exists());
    std::vector<std::thread> threads;
    // The vector has its full size before the first thread starts, so each thread writes its own
    // slot and nothing reallocates. The joins below make the slots readable without a lock.
    std::vector<DownloadManagerTwo*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = DownloadManagerTwo::shareDownloadManagerObj().get(); });
    for (auto& t : threads) t.join();
    // Eight pointers shrink to a set of one only if every thread received the same instance.
    EXPECT_EQ(std::set<DownloadManagerTwo*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(manager()->taskQueue()->maxConcurrentOperationCount(), 1);
}

TEST_F(DownloadManagerTwoTest, InsertionKeepsAComicsChaptersTogetherByIndex) {
    auto m = manager();
    m->beginDownloadChapterList_WithImgType({rec("A", 3), rec("A", 5), rec("B", 1), rec("A", 9)}, "1");
    EXPECT_EQ(queued(), 1u);  // only the head's page list
    m->beginDownloadChapterList_WithImgType({rec("A", 7), rec("A", 4)}, "1");
    // This is not a full sort. The two new chapters go into the first run of A, ahead of B1, with
    // A4 behind A5 but before A7, while A9 keeps its place after B1.
    EXPECT_EQ(m->chapterIds(), (std::vector<std::string>{"A3", "A5", "A4", "A7", "B1", "A9"}));
    m->beginDownloadChapterList_WithImgType({rec("C", 2)}, "1");
    EXPECT_EQ(m->chapterIds().back(), "C2");
    EXPECT_EQ(queued(), 1u);  // a running chapter is never started twice

    m->cancelAllDownload();
    m->beginDownloadChapterList_WithImgType({rec("B", 1)}, "1");
    m->beginDownloadChapterList_WithImgType({rec("A", 2), rec("A", 1)}, "1");
    // A comic with no entry in the list goes to the end in the order given, so A2 stays ahead of
    // A1.
    EXPECT_EQ(m->chapterIds(), (std::vector<std::string>{"B1", "A2", "A1"}));
}

TEST_F(DownloadManagerTwoTest, StatusCodes) {
    auto m = manager();
    auto running = rec("A", 1), waiting = rec("A", 2), other = rec("A", 3);
    EXPECT_EQ(m->getDownloadStatusWithDownloadChapter(other), DownloadManagerTwo::kStatusNone);
    // One picture of 10 is 5 % and not 10 %, because the chapter's 10 comment files count as the
    // other half.
    other->setPageCompleteIds(std::string("1"));
    EXPECT_EQ(m->getDownloadStatusWithDownloadChapter(other), DownloadManagerTwo::kStatusPaused);  // 5 %
    // Back to 0 %, so the paused status expected further down can only come from the list being
    // busy.
    other->setPageCompleteIds(std::string());
    m->beginDownloadChapterList_WithImgType({running, waiting}, "1");
    EXPECT_EQ(m->getDownloadStatusWithDownloadChapter(running), DownloadManagerTwo::kStatusRunning);
    EXPECT_EQ(m->getDownloadStatusWithDownloadChapter(waiting), DownloadManagerTwo::kStatusWaiting);
    EXPECT_EQ(m->getDownloadStatusWithDownloadChapter(other), DownloadManagerTwo::kStatusPaused);  // 0 %, list busy
    // The finished flag outranks the rest: the chapter is unlisted, has no saved pages and the
    // list is busy, yet it reads as finished.
    other->setIsFinishDownload(true);
    EXPECT_EQ(m->getDownloadStatusWithDownloadChapter(other), DownloadManagerTwo::kStatusFinished);
    EXPECT_EQ(m->getDownloadStatusWithDownloadChapter(nullptr), DownloadManagerTwo::kStatusNone);
}

TEST_F(DownloadManagerTwoTest, StoppingAWaitingChapterLeavesTheRunningOneAndStoppingTheHeadStartsTheNext) {
    auto m = manager();
    auto a = rec("A", 1), b = rec("A", 2), c = rec("A", 3);
    m->beginDownloadChapterList_WithImgType({a, b, c}, "1");
    // The chain number marks one run of a chapter's tasks. Removing a waiting chapter must leave
    // it alone, while stopping the head and starting the next raises it by one.
    const uint64_t first = m->currentChain();
    // Holding the task keeps it available for the isCancelled checks after the manager has moved
    // on to another.
    auto firstTask = m->getDownloadTask();
    m->stopDownloadChapter_WithImgType(b, "1");
    EXPECT_EQ(m->chapterIds(), (std::vector<std::string>{"A1", "A3"}));
    EXPECT_EQ(m->currentChain(), first);
    EXPECT_FALSE(firstTask->isCancelled());
    // No operation has run, so the indicator follows the start itself and must survive the removal
    // of a waiting chapter.
    EXPECT_TRUE(platform::Application::sharedApplication().isNetworkActivityIndicatorVisible());

    m->stopDownloadChapter_WithImgType(a, "1");
    EXPECT_EQ(m->chapterIds(), std::vector<std::string>{"A3"});
    EXPECT_EQ(m->currentChain(), first + 1);
    EXPECT_EQ(m->getDownloadTask()->chapterId(), "A3");
    EXPECT_TRUE(firstTask->isCancelled());  // the stopped head's tasks end without running
    EXPECT_FALSE(m->getDownloadTask()->isCancelled());

    // A null chapter must be accepted. The empty list checked next is the work of
    // cancelAllDownload.
    m->stopDownloadChapter_WithImgType(nullptr, "1");
    m->cancelAllDownload();
    EXPECT_TRUE(m->backDownLoadArr().empty());
    EXPECT_FALSE(platform::Application::sharedApplication().isNetworkActivityIndicatorVisible());
}

TEST_F(DownloadManagerTwoTest, LateReportsOfAStoppedChainChangeNothing) {
    auto m = manager();
    auto a = rec("A", 1), b = rec("A", 2);
    m->beginDownloadChapterList_WithImgType({a, b}, "1");
    auto oldTask = m->getDownloadTask();
    const uint64_t old = m->currentChain();
    m->stopDownloadChapter_WithImgType(a, "1");  // b runs now
    // Both counts are taken after the stop, so they already include A2's queued task and anything
    // the stop announced. Any later difference comes from the stale reports.
    const size_t tasks = queued();
    const size_t noticesBefore = notices().size();

    // The four reports name a real task and record but carry the old chain number, which is what
    // must get them dropped. Acting on one could queue more work or take A2 off the list.
    m->getDownloadTaskFinish_WithImgType(oldTask, old);
    m->getDownloadTaskFail_WithImgType(a, "1", old);
    m->downloadPageTaskFail_WithImgType(a, "1", old);
    m->downloadTucaoTaskFail_WithImgType(a, "1", old);
    EXPECT_EQ(queued(), tasks);
    EXPECT_EQ(m->chapterIds(), std::vector<std::string>{"A2"});
    EXPECT_TRUE(posted(kDownloadFail.name()).empty());

    // A late completion of the stopped chapter starts nothing a second time.
    m->downloadChapterTaskFinish_WithImgType(a, "1", old);
    EXPECT_EQ(m->chapterIds(), std::vector<std::string>{"A2"});
    EXPECT_EQ(m->getDownloadTask()->chapterId(), "A2");
    EXPECT_EQ(queued(), tasks);
    EXPECT_EQ(notices().size(), noticesBefore);
}

TEST_F(DownloadManagerTwoTest, ACompletionRemovesEveryEntryOfTheChapterAndOnlyOnce) {
    auto m = manager();
    // The twin is a separate instance with the same chapter id as a.
    auto a = rec("A", 1), twin = rec("A", 1), b = rec("B", 1);
    m->beginDownloadChapterList_WithImgType({a, b}, "1");
    m->beginDownloadChapterList_WithImgType({twin}, "1");
    // Insertion does not drop duplicates; the second A1 sits beside the first, ahead of B1.
    EXPECT_EQ(m->chapterIds(), (std::vector<std::string>{"A1", "A1", "B1"}));
    const uint64_t chain = m->currentChain();
    // Only a is passed, yet the twin goes too, so entries are matched by chapter id and not by
    // instance.
    m->downloadChapterTaskFinish_WithImgType(a, "1", chain);
    EXPECT_EQ(m->chapterIds(), std::vector<std::string>{"B1"});
    EXPECT_EQ(lastNotice(), "'A1'下载完成!");
    const size_t count = notices().size();
    // The same report again finds no A1 to remove, so it must neither touch B1 nor announce the
    // completion twice.
    m->downloadChapterTaskFinish_WithImgType(a, "1", chain);
    EXPECT_EQ(m->chapterIds(), std::vector<std::string>{"B1"});
    EXPECT_EQ(notices().size(), count);
}

TEST_F(DownloadManagerTwoTest, ADisplacedRunningChaptersFailureStillMovesTheQueueOn) {
    auto m = manager();
    auto five = rec("A", 5);
    m->beginDownloadChapterList_WithImgType({five}, "1");
    // A lower chapter of the same comic goes in front of the running one.
    m->beginDownloadChapterList_WithImgType({rec("A", 3)}, "1");
    EXPECT_EQ(m->chapterIds(), (std::vector<std::string>{"A3", "A5"}));
    // The running chapter is now second in the list, so the head cannot be taken for the running
    // one.
    EXPECT_EQ(m->getDownloadTask()->chapterId(), "A5");
    m->downloadPageTaskFail_WithImgType(five, "1", m->currentChain());
    // The failed chapter is removed from second place, and A3, which was waiting in front of it,
    // starts.
    EXPECT_EQ(m->chapterIds(), std::vector<std::string>{"A3"});
    EXPECT_EQ(m->getDownloadTask()->chapterId(), "A3");
    EXPECT_TRUE(m->isRunning());
    EXPECT_EQ(posted("A5fail").size(), 1u);
}

// A chapter that fails without a network leaves the next ones listed but not started: the first of them
// reads as waiting, never as downloading, and a start from the pages runs it.
TEST_F(DownloadManagerTwoTest, AfterAFailureOfflineTheNextChapterWaitsAndIsNotShownDownloading) {
    auto m = manager();
    auto one = rec("A", 1), two = rec("A", 2);
    m->beginDownloadChapterList_WithImgType({one, two}, "1");
    ASSERT_EQ(m->getDownloadStatusWithDownloadChapter(one), DownloadManagerTwo::kStatusRunning);
    // The network is off only while the failure is reported, since that is when the manager
    // decides whether to start the next chapter.
    platform::Reachability::forceStatus(platform::NotReachable);
    m->downloadPageTaskFail_WithImgType(one, "1", m->currentChain());
    platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    // The network is already back at this point, so its return alone does not start the waiting
    // chapter.
    EXPECT_FALSE(m->isRunning());
    EXPECT_EQ(m->chapterIds(), std::vector<std::string>{"A2"});
    EXPECT_EQ(m->getDownloadStatusWithDownloadChapter(two), DownloadManagerTwo::kStatusWaiting);
    m->beginDownloadChapterList_WithImgType({two}, "1");
    EXPECT_TRUE(m->isRunning());
    EXPECT_EQ(m->getDownloadStatusWithDownloadChapter(two), DownloadManagerTwo::kStatusRunning);
}

TEST_F(DownloadManagerTwoTest, AChapterAlreadyCompleteIsNotStarted) {
    auto done = registerChapter("7", "700", 0, 1);
    auto r = stored("700");
    // Only the two id lists are filled in, one picture and one comment file for a one-page
    // chapter. The finished flag is not set here, so the manager has to see the completeness from
    // the saved ids.
    r->setPageCompleteIds(std::string("70001"));
    r->setTucaoCompleteIds(std::string("70001"));
    onWorker([&] { db_->inThreadUpdateDownloadChapter(r); });
    auto next = registerChapter("7", "701", 1, 1);
    manager()->beginDownloadChapterList_WithImgType({done, next}, "1");
    // The complete chapter heads the batch, and it must drop out without holding up the one behind
    // it.
    EXPECT_EQ(manager()->chapterIds(), std::vector<std::string>{"701"});
    EXPECT_EQ(manager()->getDownloadTask()->chapterId(), "701");
}

}  // namespace
