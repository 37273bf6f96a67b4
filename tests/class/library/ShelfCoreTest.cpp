// The in-memory shelf's changes, the comic update records and the two sync tasks' HUDs and notices.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "class/common/Notices.h"
#include "class/common/Utility.h"
#include "class/common/SynchronousBookShelfTask.h"
#include "class/common/SynchronousReadHistoryTask.h"
#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/store/AccountSyncTask.h"
#include "class/store/SaveReadHistoryTask.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Application.h"
#include "tests/class/library/LibraryTestSupport.h"

using namespace platform;

namespace librarytest {
namespace {

class ShelfCoreTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        window->setRootViewController(ViewController::create());
        window->makeKeyAndVisible();
        auto& center = NotificationCenter::defaultCenter();
        center.addObserver("finishSync", [this](const Notification&) { ++finishSyncs; });
        kBookshelfLatestCountChanged.observe([this] { ++recounts; });
    }
    std::shared_ptr<BookshelfManager> manager() const { return AppGlobalData::shareAppGlobalData()->bookshelfManager(); }
    // Queues the task and waits until it has ended (its reply comes back to the queue after the
    // queue has gone on with other work).
    void runTask(const std::shared_ptr<Operation>& task) {
        std::atomic<bool> done{false};
        task->setCompletionBlock([&] { done = true; });
        db_->backgroundTaskQueue()->addOperation(task);
        ASSERT_TRUE(runUntil([&] { return done.load(); }, 20));
        RunLoop::main().runPending();
    }
    int finishSyncs = 0;
    int recounts = 0;
};

struct RecordCase {
    const char* name;
    Value records;
    const char* comic;
    const char* chapter;
    bool known, updated;
};

class UpdateRecordTest : public ShelfCoreTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(UpdateRecordTest, TheRecordsDecideWhetherAComicHasAnUpdate) {
    const auto& c = GetParam();
    if (!c.records.isNullOrMissing()) UserDefaults::standard().setObject(c.records, Utility::kUpdateTimeArrKey);
    EXPECT_EQ(Utility::checkComicUpdateTimeInSandbox(c.comic), c.known);
    EXPECT_EQ(Utility::checkComicUpdateTimeChpaterInfoWithComicID_withChpaterID(c.comic, c.chapter), c.updated);
}

Value rec(Value comic, Value chapter) { return Value::map({{"comicID", comic}, {"chapterID", chapter}}); }

INSTANTIATE_TEST_SUITE_P(
    Records, UpdateRecordTest,
    ::testing::Values(RecordCase{"NewerChapter", Value::list({rec(Value("7"), Value("100"))}), "7", "101", true, true},
                      RecordCase{"SameChapter", Value::list({rec(Value("7"), Value("100"))}), "7", "100", true, false},
                      RecordCase{"OlderChapter", Value::list({rec(Value("7"), Value("100"))}), "7", "99", true, false},
                      RecordCase{"OtherComic", Value::list({rec(Value("7"), Value("100"))}), "8", "1", false, false},
                      RecordCase{"SecondRecordCounts",
                                 Value::list({rec(Value("7"), Value("100")), rec(Value("7"), Value("90"))}), "7", "95",
                                 true, true},
                      RecordCase{"LeadingZero", Value::list({rec(Value("7"), Value("0100"))}), "7", "100", true, false},
                      RecordCase{"NumbersFromTheServer", Value::list({rec(Value(7), Value(100))}), "7", "101", true, true},
                      RecordCase{"NoRecordsAtAll", Value(), "7", "1", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShelfCoreTest, SavingARecordReplacesTheFirstOlderOneOnly) {
    UserDefaults::standard().setObject(Value::list({rec(Value("7"), Value("100"))}), Utility::kUpdateTimeArrKey);
    Utility::saveComicUpdateTimeChpaterInfoWithComicID_withChpaterID("7", "120");
    EXPECT_EQ(Utility::backComicUpdateTimeInSandbox().toJSON(), Value::list({rec(Value("7"), Value("120"))}).toJSON());
    Utility::saveComicUpdateTimeChpaterInfoWithComicID_withChpaterID("7", "80");
    EXPECT_EQ(Utility::backComicUpdateTimeInSandbox().toJSON(),
              Value::list({rec(Value("7"), Value("120")), rec(Value("7"), Value("80"))}).toJSON());
    Utility::removeComicUpdateTimeInSandbox();
    UserDefaults::standard().reloadForTests();
    EXPECT_TRUE(Utility::backComicUpdateTimeInSandbox().isNullOrMissing());
}

TEST_F(ShelfCoreTest, AServerRecordOfSortTwoIsMarkedUpdatedUnlessItsRecordSaysSeen) {
    UserDefaults::standard().setObject(Value::list({rec(Value("7"), Value("100"))}), Utility::kUpdateTimeArrKey);
    Bookshelf1 seen, newer, unknown;
    seen.updateDictInfo(Value::map({{"comic_id", "7"}, {"last_update_chapter_id", "100"}, {"sort", 2}}));
    newer.updateDictInfo(Value::map({{"comic_id", "7"}, {"last_update_chapter_id", "101"}, {"sort", 2}}));
    unknown.updateDictInfo(Value::map({{"comic_id", "8"}, {"last_update_chapter_id", "5"}, {"sort", 2}}));
    EXPECT_FALSE(seen.isHasUpdate);
    EXPECT_TRUE(newer.isHasUpdate);
    EXPECT_TRUE(unknown.isHasUpdate);
    EXPECT_FALSE(unknown.isNotRead);
}

TEST_F(ShelfCoreTest, AnEntryFromAComicIsACloudEntryAddedAtTheDistantPast) {
    auto comic = Comic1::init();
    comic->setComicId(std::string("55"));
    comic->setName(std::string("名字"));
    comic->setLastUpdateChapterId(std::string("900"));
    Bookshelf1 entry;
    entry.updateComicInfo(*comic);
    EXPECT_EQ(entry.authorId, "1");
    EXPECT_EQ(entry.isCloud, "1");
    EXPECT_EQ(entry.adddateTime, std::optional<double>(DateFormat::distantPast()));
    EXPECT_EQ(entry.updateTime, std::optional<double>(DateFormat::distantPast()));
    EXPECT_EQ(entry.comicName, "名字");
    EXPECT_EQ(entry.latestUpdateChapterId, "900");
    EXPECT_TRUE(entry.latestReadChapterId.empty());
}

TEST_F(ShelfCoreTest, AddingStoresListsAndTellsTheShelf) {
    logIn();
    EXPECT_TRUE(manager()->addBookshelf(entry("101")));
    EXPECT_TRUE(manager()->getBookshelfWithComicId("101"));
    EXPECT_TRUE(db_->inMainGetBookshelfWithComicId(Value("101")));
    EXPECT_EQ(finishSyncs, 1);
    EXPECT_TRUE(manager()->isBookshelfExist(entry("101")));
    EXPECT_FALSE(manager()->getBookshelfWithComicId(""));
}

// A reload (the launch's first fill among them) reads no entry until the list is used: the store's
// count answers how many there are, and a comic stored after the reload is listed at the first use,
// with the rest in the shelf's order, newest first, for the account's shelf and the temporary shelf.
TEST_F(ShelfCoreTest, AReloadReadsTheStoredEntriesWhenTheListIsFirstUsed) {
    for (const bool account : {true, false}) {
        SCOPED_TRACE(account ? "account shelf" : "temporary shelf");
        if (account) logIn();
        else logOut();
        const int n = account ? 40 : 8;
        const int first = account ? 101 : 501;
        storeShelf(n, first);
        restartStore();
        manager()->getAllBookshelfFromDB();
        EXPECT_EQ(manager()->count(), n);
        auto later = entry("999", 5000);
        onWorker([&] {
            if (account) db_->inThreadAddBookshelfWithServiceInfo(later);
            else db_->inThreadAddBookTmpshelfWithServiceInfo(later);
        });
        settle();

        std::vector<std::string> listed, stored{"999"};
        for (const auto& e : manager()->getAllBookshelf()) listed.push_back(e->comicId);
        for (int i = n - 1; i >= 0; --i) stored.push_back(std::to_string(first + i));
        EXPECT_EQ(listed, stored);
        EXPECT_EQ(manager()->count(), n + 1);
        EXPECT_TRUE(manager()->getBookshelfWithComicId("999"));
        manager()->getAllBookshelfFromDB();
        EXPECT_EQ(manager()->count(), n + 1);
    }
}

TEST_F(ShelfCoreTest, DeletingAnUpdatedEntryRecountsOnceAndTellsTwice) {
    logIn();
    auto e = entry("101");
    e->isHasUpdate = true;
    manager()->addBookshelf(e);
    finishSyncs = 0;
    recounts = 0;
    manager()->deleteBookshelf(entry("101"));
    EXPECT_EQ(recounts, 1);
    EXPECT_EQ(finishSyncs, 2);
    EXPECT_FALSE(manager()->getBookshelfWithComicId("101"));
    EXPECT_FALSE(db_->inMainGetBookshelfWithComicId(Value("101")));
    finishSyncs = 0;
    manager()->deleteBookshelf(entry("999"));  // not listed: nothing deleted, still told
    EXPECT_EQ(finishSyncs, 2);
}

// A change goes onto the entry as the store holds it now: a field another writer (a sync) changed since
// the list was loaded keeps its new value, and the listed entry takes both.
TEST_F(ShelfCoreTest, AChangeGoesOntoTheStoredEntryAsItIsNowAndIntoTheListedOne) {
    logIn();
    manager()->addBookshelf(entry("101"));
    auto listedBefore = manager()->getBookshelfWithComicId("101");
    ASSERT_TRUE(listedBefore);
    auto stored = db_->inMainGetBookshelfWithComicId(Value("101"));
    ASSERT_TRUE(stored);
    stored->setLatestReadChapterId("1005");  // as a sync's merge leaves it, the list not yet reloaded
    settle();
    EXPECT_TRUE(manager()->changeBookshelf("101", [](Bookshelf1& e) {
        e.latestUpdateChapterName = "第9话";
        return true;
    }));
    EXPECT_EQ(listedBefore->latestUpdateChapterName, "第9话");
    EXPECT_EQ(listedBefore->latestReadChapterId, "1005");
    stored = db_->inMainGetBookshelfWithComicId(Value("101"));
    EXPECT_EQ(stored->latestUpdateChapterName(), "第9话");
    EXPECT_EQ(stored->latestReadChapterId(), "1005");
    // Nothing changed: nothing written; a comic not on the shelf: false.
    EXPECT_TRUE(manager()->changeBookshelf("101", [](Bookshelf1&) { return false; }));
    EXPECT_FALSE(manager()->changeBookshelf("999", [](Bookshelf1&) { return true; }));
}

TEST_F(ShelfCoreTest, AFullShelfIsNotReportedAsStored) {
    logIn();
    storeShelf(600);
    EXPECT_FALSE(manager()->addBookshelf(entry("9999")));
    EXPECT_FALSE(db_->inMainGetBookshelfWithComicId(Value("9999")));
    logOut();
    for (int i = 0; i < 10; ++i) db_->inMainAddBookTmpShelfWithBookshelfList({entry(std::to_string(300 + i))});
    EXPECT_FALSE(manager()->addBookshelf(entry("9998")));
}

TEST_F(ShelfCoreTest, TheWholeShelfSyncSendsEveryRowAndShowsItsHudUntilTheMerge) {
    logIn();
    DatabaseManager2::Bookshelf1List rows{entry("101"), entry("205")};
    onWorker([&] {
        for (const auto& r : rows) db_->inThreadAddBookshelfWithServiceInfo(r);
    });
    service.on("POST", kShelfPath, kuvtest::Reply::json(stateReply(1, Value::list()).toJSON()).withDelay(0.2));
    auto task = SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, true);
    db_->backgroundTaskQueue()->addOperation(task);
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 1; }));
    EXPECT_EQ(hudTexts(), std::vector<std::string>{"正在同步网络"});
    ASSERT_TRUE(runUntil([&] { return shelfRecordsSent().size() == 1 && busyHUDs() == 0; }));
    const std::string sent = shelfRecordsSent()[0];
    EXPECT_NE(sent.find("101|add|1400000000.000000|1^"), std::string::npos) << sent;
    EXPECT_NE(sent.find("205|add|1400000000.000000|1^"), std::string::npos) << sent;
    EXPECT_FALSE(service.requests()[0].hasParam("query"));
    EXPECT_EQ(service.requests()[0].formField("key"), "key-77");
}

TEST_F(ShelfCoreTest, TheShelfSyncHudClosesAfterAFailureAndWithoutAUser) {
    logIn();
    service.on("POST", kShelfPath, kuvtest::Reply::dropConnection());
    runTask(SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(true, true));
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0 && !alerts().empty(); }));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"同步失败,请在优质的环境下同步网络数据"});
    logOut();
    runTask(SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(true, true));
    EXPECT_TRUE(runUntil([&] { return busyHUDs() == 0; }));
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(ShelfCoreTest, ARefusalIsToldEvenWithoutFlags) {
    logIn();
    service.on("POST", kShelfPath, kuvtest::Reply::json(stateReply(-1).toJSON()));
    service.on("GET", kHistoryPath, kuvtest::Reply::json(Value::map({{"code", -2}, {"data", Value::map()}}).toJSON()));
    runTask(SynchronousBookShelfTask::init());
    runTask(SynchronousReadHistoryTask::init());
    ASSERT_TRUE(runUntil([&] { return hudTexts().size() == 2; }));
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{"用户没有登录", "用户帐号已封停"}));
}

// While the sync a page's cloud button starts waits for a service that holds its reply back, a reader's
// place queued as the reader queues it is written at once; the sync then fails as it would have.
TEST_F(ShelfCoreTest, ASaveQueuedWhileACloudButtonsSyncWaitsIsWrittenAtOnce) {
    struct Case {
        const char* button;
        long tab;
        const char* held;
    } cases[] = {{"shelf", 0, kShelfPath}, {"recent reads", 1, kHistoryPath}};
    logIn();
    UserDefaults::standard().setBool(true, "isCollection");  // the shelf's prompt was answered before
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        kuvtest::FakeService held;  // one service per case: stopping it ends the held request
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, held.baseURL() + "/");
        held.on("POST", kShelfPath, kuvtest::Reply::json("{}").stallAfter(0));
        held.on("GET", kHistoryPath, kuvtest::Reply::json("{}").stallAfter(0));
        showTab(c.tab);
        tab->clickYun();
        ASSERT_TRUE(held.waitForRequests(1, 10));
        EXPECT_EQ(held.requests()[0].path, c.held);

        const std::string comicId = std::to_string(900 + ++n);
        auto comic = Comic1::init();
        comic->setComicId(comicId);
        auto chapter = Chapter1::init();
        chapter->setChapterId(comicId + "1");
        auto page = Page1::init();
        page->setPageId("p");
        page->setIndex(n);
        db_->backgroundTaskQueue()->addOperation(SaveReadHistoryTask::initWithComic_andChapter_andPage(comic, chapter, page));
        EXPECT_TRUE(runUntil([&] { return savesInFlight() == 0 && db_->inMainGetReadHistoryWithComic(comicId); }, 5));

        held.stop();
        ASSERT_TRUE(runUntil([&] { return AccountSyncTask::inFlight() == 0 && busyHUDs() == 0 && !alerts().empty(); }, 20));
        EXPECT_EQ(alertTexts().back(), "同步失败,请在优质的环境下同步网络数据");
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service.baseURL() + "/");
    }
}

// The program ends while the whole-shelf sync is under way: waiting for a server that never answers,
// or with the server's shelf in hand and its merge waiting for the main thread, which runs no more. The
// exit stops the send and drops the wait without waiting for the task, the task ends, and the shelf
// stored before is all on disk.
class ExitDuringSyncTest : public ShelfCoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExitDuringSyncTest, TheExitEndsTheSyncWithoutLosingTheShelf) {
    const bool answers = GetParam();
    logIn();
    storeShelf(30);
    Value sameShelf = Value::list();
    for (int i = 0; i < 30; ++i)
        sameShelf.push(Value::map({{"comic_id", std::to_string(101 + i)},
                                   {"comic_name", "漫画" + std::to_string(101 + i)},
                                   {"adddateTime", 1400000000}}));
    auto reply = kuvtest::Reply::json(stateReply(1, sameShelf).toJSON());
    if (!answers) reply.withDelay(600);
    service.on("POST", kShelfPath, reply);
    std::atomic<bool> ended{false};
    auto task = SynchronousBookShelfTask::init();
    task->setCompletionBlock([&] { ended = true; });
    RunLoop::main().runPending();
    db_->backgroundTaskQueue()->addOperation(task);
    ASSERT_TRUE(service.waitForRequests(1, 20));
    if (answers) {
        // The merge has the reply once it asks the main thread for something; the loop does not turn.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (RunLoop::main().secondsUntilNextWork() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(RunLoop::main().secondsUntilNextWork(), 0);
    }

    // The exit waits for no request and no merge, only for writes under way; the task sees the exit
    // and ends by itself.
    EXPECT_TRUE(Application::finishBeforeExit(60));
    EXPECT_TRUE(HttpClient::isShutDown());
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ended.load(); }, 20));
    resetProgramExitForTests();
    HttpClient::reopenForTests();
    RunLoop::main().reset();
    EXPECT_EQ(onDisk("Bookshelf").size(), 30u);
    restartStore();
    EXPECT_EQ(db_->inThreadGetAllBookshelf().size(), 30u);
}

INSTANTIATE_TEST_SUITE_P(Exit, ExitDuringSyncTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "ReplyInHand" : "ServerSilent"); });

}  // namespace
}  // namespace librarytest
