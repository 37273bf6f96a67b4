// The queues that carry saves (the store's, the page-read log's) never wait for the network: with every
// request of a sync, a logout, the recent-reads shelf button and the read log's upload held by a
// service that never answers, a reader's place and its page-read record are written at once, and the
// exit's wait covers both queues.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "class/common/SynchronousBookShelfTask.h"
#include "class/library/HistoryTableView.h"
#include "class/library/Kuv_Two_HistoryViewController.h"
#include "class/library/ReadInfoTwoCell.h"
#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/store/ReadHistory.h"
#include "class/store/SaveReadHistoryTask.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "tests/class/library/LibraryTestSupport.h"

using namespace platform;

namespace librarytest {
namespace {

class SavesWaitForNoRequestTest : public LibraryTest {
protected:
    void TearDown() override {
        resetProgramExitForTests();
        HttpClient::reopenForTests();
        RunLoop::main().reset();
        LibraryTest::TearDown();
    }
    // What a closing reader leaves: its place through the store's queue, its page through the read log.
    void readerCloses(const std::string& comicId) {
        auto comic = Comic1::init();
        comic->setComicId(comicId);
        auto chapter = Chapter1::init();
        chapter->setChapterId(comicId + "1");
        auto page = Page1::init();
        page->setPageId("p" + comicId);
        page->setIndex(1);
        db_->backgroundTaskQueue()->addOperation(SaveReadHistoryTask::initWithComic_andChapter_andPage(comic, chapter, page));
        Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
            1, comicId, comicId + "1", "p" + comicId, true, false, false, true);
    }
    static bool logged(const std::string& comicId) {
        return PersistenceManager::loadValueWithKey_fromFile("readHis", PersistenceManager::comicReadHistory())
            .has("m" + comicId);
    }
    bool placeOnDisk(const std::string& comicId) {
        for (const auto& o : onDisk("ReadHistory"))
            if (auto r = std::dynamic_pointer_cast<ReadHistory>(o); r && r->comicId() == comicId) return true;
        return false;
    }
};

TEST_F(SavesWaitForNoRequestTest, APlaceIsWrittenAtOnceWhileEveryRequestIsHeldAndWithinTheExitsWait) {
    LogCapture log;
    logIn();
    storeRecentRead("11", 1000);
    // No update records on the device: the whole-shelf sync, given a shelf, asks for the account's (a
    // request of its own, held like the others).
    ASSERT_TRUE(Utility::backComicUpdateTimeInSandbox().empty());
    kuvtest::FakeService held;  // answers nothing but the shelf; stopping it ends the held requests
    held.onPrefix("*", "/", kuvtest::Reply::json("{}").stallAfter(0));
    constexpr const char* kRecordsPath = "/v3/app/ios/phone/fav/getFavHistory";
    auto shelvesAnswered = std::make_shared<std::atomic<int>>(0);
    held.on("POST", kShelfPath, [shelvesAnswered](const kuvtest::RecordedRequest&) {
        // The first sync's shelf only: every later shelf request is held as the rest are.
        if (shelvesAnswered->fetch_add(1) > 0) return kuvtest::Reply::json("{}").stallAfter(0);
        const Value row = Value::map({{"comic_id", "31"},
                                      {"name", "云端漫画"},
                                      {"last_update_chapter_id", "3101"},
                                      {"last_update_chapter_name", "第2话"},
                                      {"last_read_chapter_id", "3100"},
                                      {"last_read_chapter_name", "第1话"},
                                      {"last_read_time", int64_t(platform::now()) - 60},
                                      {"sort", 0}});
        return kuvtest::Reply::json(stateReply(1, Value::list({row})).toJSON());
    });
    const auto asked = [&](const std::string& path) { return !held.lastRequest(path).path.empty(); };
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, held.baseURL() + "/");
    SystemConfig::setOverrideForTests(SystemConfig::kWebBaseEnv, held.baseURL());
    showTab(1);

    // The whole-shelf sync, given its shelf, asks for the update records; then the row's shelf button,
    // the recent-reads page's cloud button and the read log's upload at a reader's close.
    db_->backgroundTaskQueue()->addOperation(SynchronousBookShelfTask::init());
    ASSERT_TRUE(runUntil([&] { return asked(kRecordsPath); }, 10));
    auto row = std::dynamic_pointer_cast<ReadInfoTwoCell>(
        tab->contentView->hvc->historyTableView()->tableView_cellForRowAtIndexPath(
            *tab->contentView->hvc->historyTableView(), IndexPath::forRow_inSection(0, 0)));
    ASSERT_TRUE(row);
    row->readCollentionBtn->sendActionsForControlEvents(kControlEventTouchUpInside);
    tab->clickYun();
    readerCloses("21");
    readerCloses("22");
    ASSERT_TRUE(runUntil([&] { return asked("/v3/app/ios/phone/read/memberReadLog"); }, 10));
    // The logout: its change of user on the store's queue, its sends of what the account kept.
    const size_t before = held.requestCount();
    Utility::logoutCurrentUser();
    ASSERT_TRUE(held.waitForRequests(before + 1, 10));

    readerCloses("23");
    EXPECT_TRUE(runUntil([&] { return savesInFlight() == 0 && placeOnDisk("23") && logged("23"); }, 10))
        << "a save waited behind a held request";

    // The exit comes while every request is still held: the page the reader recorded on its way out is
    // written within its wait.
    readerCloses("24");
    EXPECT_TRUE(Application::finishBeforeExit(5));
    // Read as the next start would, once the exit lets the test go on.
    resetProgramExitForTests();
    HttpClient::reopenForTests();
    RunLoop::main().reset();
    EXPECT_TRUE(logged("24"));
    EXPECT_FALSE(log.contains("a queue that carries saves")) << log.text();
}

// The exit comes while the store's queue is held by a long step (a sync's apply of a large shelf) and a
// reader's place waits behind it, past the turn the application's end gives its saves: the place needs
// the main thread for its main-queue context. Where the step ends within the exit's wait, the place is
// written; where it outlasts the wait, the next start is told that a change was not kept.
TEST_F(SavesWaitForNoRequestTest, APlaceQueuedBehindALongStoreStepIsWrittenByTheExitOrToldAtTheNextStart) {
    struct Case {
        const char* what;
        bool stepEndsInTheWait;
    } cases[] = {{"the step ends during the exit's wait", true}, {"the step outlasts the exit's wait", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string comicId = std::to_string(30 + ++n);
        std::mutex m;
        std::condition_variable cv;
        bool release = false, stepRunning = false;
        db_->backgroundTaskQueue()->addOperationWithBlock([&] {
            std::unique_lock<std::mutex> lock(m);
            stepRunning = true;
            cv.notify_all();
            // Until the exit has begun, or until the test lets it go.
            while (!release && !(c.stepEndsInTheWait && isProgramExiting())) cv.wait_for(lock, std::chrono::milliseconds(1));
        });
        readerCloses(comicId);
        {
            std::unique_lock<std::mutex> lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return stepRunning; }));
        }
        // The application's end: its turn for the saves runs out with the step still holding the queue.
        EXPECT_FALSE(runUntil([] { return savesInFlight() == 0; }, 0.1));
        // The program's way out, in the order it takes it.
        DatabaseManager2::writeKeptChangesBeforeExit();
        const bool inTime = Application::finishBeforeExit(c.stepEndsInTheWait ? 30 : 0.2);
        EXPECT_EQ(inTime, c.stepEndsInTheWait);
        {
            std::lock_guard<std::mutex> lock(m);
            release = true;
        }
        // The next start reads the sandbox as the process left it.
        resetProgramExitForTests();
        HttpClient::reopenForTests();
        db_->backgroundTaskQueue()->waitUntilAllOperationsAreFinished();
        RunLoop::main().reset();
        const bool placeWritten = placeOnDisk(comicId);
        KeptWrites::resetForTests();
        if (c.stepEndsInTheWait) {
            EXPECT_TRUE(placeWritten);
            EXPECT_FALSE(KeptWrites::leftByLastRun());
        } else {
            EXPECT_TRUE(KeptWrites::leftByLastRun()) << "a place left unwritten untold";
        }
    }
}

}  // namespace
}  // namespace librarytest
