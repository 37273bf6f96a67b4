// The change of user: the wipe, what stays, and the two sync tasks that refill the shelf and the
// recent reads from the fake service, followed by "UserIsLoginOrLogOut".
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "class/common/SynchronousBookShelfTask.h"
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/AppStatus.h"
#include "class/store/AccountSyncTask.h"
#include "class/store/PersistenceManager.h"
#include "class/store/SaveReadHistoryTask.h"
#include "class/store/ReadHistory.h"
#include "class/store/RecentReadInfo.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/net/Reachability.h"
#include "tests/class/store/ShelfTestSupport.h"
#include "tests/support/FakeService.h"

using platform::Value;

namespace {

constexpr const char* kShelfPath = "/v3/app/ios/phone/fav/index";
constexpr const char* kHistoryPath = "/v3/app/ios/phone/read/readhistory";
constexpr const char* kRecordsPath = "/v3/app/ios/phone/fav/setFavHistory";

class ChangeUserTest : public ReadingStoreTest {
protected:
    void SetUp() override {
        ReadingStoreTest::SetUp();
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service_.baseURL() + "/");
        SystemConfig::setOverrideForTests(SystemConfig::kWebBaseEnv, service_.baseURL());
        platform::Reachability::forceStatus(platform::ReachableViaWiFi);
        platform::UserDefaults::standard().setObject(
            Value::list({Value::map({{"comicID", Value("1")}, {"chapterID", Value("2")}})}), "UpdateTimeArr");
        service_.on("POST", kShelfPath,
                    kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[
                        {"comic_id":"501","name":"cloud one","sort":0},{"comic_id":"502","name":"cloud two","sort":0}]}})"));
        service_.on("GET", kHistoryPath,
                    kuvtest::Reply::json(R"({"code":1,"data":{"message":"成功","returnData":[
                        {"comic_id":"601","last_read_chapter_id":"6010","last_read_page":"p","last_read_time":50}]}})"));
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            "UserIsLoginOrLogOut", [this](const platform::Notification&) {
                onMainThread_ = platform::RunLoop::main().isMainThread();
                ++changedPosts_;
            });
        // Registered off the main thread, so it hears the post on the thread that makes it.
        std::thread([this] {
            postedToken_ = platform::NotificationCenter::defaultCenter().addObserver(
                "UserIsLoginOrLogOut",
                [this](const platform::Notification&) { postedOnMainThread_ = platform::RunLoop::main().isMainThread(); });
        }).join();
        // What the previous account left.
        logIn("1");
        storeShelf(1, 3);
        storeTmpShelf(100, 2);
        merge(Value::list({historyEntry("7"), historyEntry("8")}));
        db_->addBookmarkWithComic_chapter_page(comic("1"), chapter("11", 0), page("p", 0));
        db_->inMainAddReadHistoryWithComic_chapter_page(comic("1"), chapter("11", 0), page("p", 0));
        service_.clearRequests();
    }
    void TearDown() override {
        waitForQueue();
        platform::Reachability::clearForcedStatus();
        platform::NotificationCenter::defaultCenter().removeToken(token_);
        platform::NotificationCenter::defaultCenter().removeToken(postedToken_);
        ReadingStoreTest::TearDown();
    }
    static Value historyEntry(const std::string& id) {
        return Value::map({{"comic_id", Value(id)}, {"last_read_time", Value(10)}});
    }
    void merge(const Value& list) {
        onWorker([&] { db_->inThreadUpdateReadInfoToServiceReadInfo_withShow(list, false); });
    }
    // The change of user as the login and logout screens queue it.
    void queueChangeOfUser() {
        auto db = db_;
        db_->backgroundTaskQueue()->addOperationWithBlock([db] { db->inThreadChangeUser(); });
    }
    // The store's queue is empty and no sync is waiting for the service (its reply comes back to the
    // queue).
    void waitForQueue() {
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return db_->backgroundTaskQueue()->operationCount() == 0 && AccountSyncTask::inFlight() == 0; }, 20));
        platform::RunLoop::main().runPending();
    }
    std::vector<std::string> recentIds() {
        std::vector<std::string> out;
        onWorker([&] {
            for (auto& r : db_->inThreadGetRecentReadInfo()) out.push_back(r->comicId());
        });
        return out;
    }
    std::vector<std::string> shelfIds() {
        std::vector<std::string> out;
        for (auto& e : db_->inMainGetAllBookshelf()) out.push_back(e->comicId());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The logout of the more page and the personal centre, with everything it queued done.
    void logOutAsTheAppDoes() {
        Utility::logoutCurrentUser();
        waitForQueue();
        settle();  // the send that follows the wipe, off the store's queue
    }
    std::vector<kuvtest::RecordedRequest> requestsTo(std::initializer_list<const char*> paths) const {
        std::vector<kuvtest::RecordedRequest> out;
        for (const auto& r : service_.requests())
            for (const char* p : paths)
                if (r.path == p) out.push_back(r);
        return out;
    }
    bool hudShown(const std::string& text) const {
        const auto texts = hudTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    kuvtest::FakeService service_;
    uint64_t token_ = 0, postedToken_ = 0;
    std::atomic<bool> postedOnMainThread_{true};
    std::atomic<int> changedPosts_{0};
    std::atomic<bool> onMainThread_{true};
};

// The logout as the more page and the personal centre run it: the shelf read before the wipe goes up.
TEST_F(ChangeUserTest, ALogoutSendsTheShelfAndKeepsOnlyWhatTheServiceDidNotTake) {
    // The service takes 1 and 2 of the three rows, and the update records.
    service_.on("POST", kShelfPath, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[
                    {"comic_id":"1","sort":0},{"comic_id":"2","sort":0}]}})"));
    service_.on("POST", kRecordsPath, kuvtest::Reply::json(R"({"code":1})"));
    logOutAsTheAppDoes();
    const auto sent = requestsTo({kShelfPath, kRecordsPath});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].formField("key"), "key-1");
    const std::string rows = platform::text::base64Decode(sent[0].formField("data")).value_or("");
    for (const char* id : {"1|add|", "2|add|", "3|add|"}) EXPECT_NE(rows.find(id), std::string::npos) << id;
    EXPECT_EQ(sent[1].formField("user_id"), "1");
    EXPECT_NE(sent[1].formField("str").find("\"chapterID\""), std::string::npos);

    // Then the wipe, as before: the shelf and recent reads go, the rest stays, nothing is synced.
    EXPECT_TRUE(shelfIds().empty());
    EXPECT_TRUE(recentIds().empty());
    EXPECT_EQ(db_->inMainGetAllTmpBookshelf().size(), 2u);
    EXPECT_EQ(db_->getBookmark().size(), 1u);
    EXPECT_TRUE(db_->inMainGetReadHistoryWithComic(std::string("1")));
    EXPECT_EQ(requestsTo({kHistoryPath}).size(), 0u);
    EXPECT_TRUE(eventuallyOnDisk("Bookshelf", 0));
    EXPECT_TRUE(eventuallyOnDisk("RecentReadInfo", 0));

    // The one row the service did not list stays for the account, and the user hears of it.
    const Value kept = DatabaseManager2::keptForUser("1");
    ASSERT_EQ(kept["shelf"].size(), 1u);
    EXPECT_EQ(kept["shelf"][0]["comic_id"].stringValue(), "3");
    EXPECT_EQ(kept["shelf"][0]["name"].stringValue(), "comic 3");
    EXPECT_TRUE(kept["UpdateTimeArr"].isMissing()) << "the service took the records";
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return hudShown(Utility::kLogoutKeptNotice); }, 5));
}

// The process ends while the logout's send waits for a service that holds its reply back: the exit
// waits for what it waits for (saves queued and running, 2 s), the sandbox is taken as the process
// leaves it, and the next launch opens it.
TEST_F(ChangeUserTest, AQuitWhileTheLogoutWaitsForTheServiceLosesNoShelfRow) {
    service_.on("POST", kShelfPath, kuvtest::Reply::json("{}").stallAfter(0));
    Utility::logoutCurrentUser();
    // The shelf's send waits at the service (the partner logout's request may come first).
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !requestsTo({kShelfPath}).empty(); }, 10));
    platform::RunLoop::main().runUntil([] { return platform::savesInFlight() == 0; }, 2);
    const std::string left = dir_ + "/left";
    std::filesystem::copy(home(), left, std::filesystem::copy_options::recursive);

    // The next launch over what was left (the first launch's send still waits, so no wait for the pool).
    platform::Sandbox::setRoot(left);
    db_.reset();
    openStore();
    AppGlobalData::resetForTests();
    UserConfig::resetForTests();
    platform::UserDefaults::standard().reloadForTests();
    EXPECT_TRUE(shelfIds().empty()) << "nobody is logged in";
    EXPECT_EQ(DatabaseManager2::keptForUser("1")["shelf"].size(), 3u);

    // The account's next login puts the rows back and its shelf sync sends them.
    service_.on("POST", kShelfPath, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[]}})"));
    service_.clearRequests();
    logIn("1");
    queueChangeOfUser();
    waitForQueue();
    EXPECT_EQ(shelfIds(), (std::vector<std::string>{"1", "2", "3"}));
    const auto sync = requestsTo({kShelfPath});
    ASSERT_EQ(sync.size(), 1u);
    const std::string rows = platform::text::base64Decode(sync[0].formField("data")).value_or("");
    for (const char* id : {"1|add|", "2|add|", "3|add|"}) EXPECT_NE(rows.find(id), std::string::npos) << id;
    service_.stop();  // the first launch's send ends
}

// While the logout's send waits for the service, a reader's place saved meanwhile is written at once:
// the store's queue does not wait for the network.
TEST_F(ChangeUserTest, ASaveDuringTheLogoutsSendDoesNotWaitForTheService) {
    service_.on("POST", kShelfPath, kuvtest::Reply::json("{}").stallAfter(0));
    Utility::logoutCurrentUser();
    // The shelf's send waits at the service (the partner logout's request may come first).
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !requestsTo({kShelfPath}).empty(); }, 10));
    db_->backgroundTaskQueue()->addOperation(
        SaveReadHistoryTask::initWithComic_andChapter_andPage(comic("9"), chapter("91", 0), page("p9", 4)));
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return db_->backgroundTaskQueue()->operationCount() == 0 && platform::savesInFlight() == 0; }, 5));
    EXPECT_TRUE(db_->inMainGetReadHistoryWithComic(std::string("9")));
    EXPECT_TRUE(shelfIds().empty()) << "the wipe did not wait either";
    EXPECT_EQ(DatabaseManager2::keptForUser("1")["shelf"].size(), 3u);
    service_.stop();
    settle();
    EXPECT_EQ(DatabaseManager2::keptForUser("1")["shelf"].size(), 3u) << "the send failed: the rows stay";
}

// While a sync waits for a service that holds its reply back, a reader's place queued as the reader
// queues it is written at once; the sync then ends as it would have, and the screens hear of a login.
TEST_F(ChangeUserTest, ASaveQueuedWhileASyncWaitsForTheServiceIsWrittenAtOnce) {
    struct Case {
        const char* kind;
        std::function<void()> start;
        int notices;
    } cases[] = {
        {"login", [this] { queueChangeOfUser(); }, 1},
        {"periodic",
         [] {
             auto global = AppGlobalData::shareAppGlobalData();
             global->appStatus()->setBookshelfUpdateTime(platform::now() - 2 * AppGlobalData::kBookShelfSyncInterval);
             global->updateBookShelfMethod();
         },
         0},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.kind);
        kuvtest::FakeService held;  // one service per case: stopping it ends the held request
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, held.baseURL() + "/");
        held.on("POST", kShelfPath, kuvtest::Reply::json("{}").stallAfter(0));
        changedPosts_ = 0;
        logIn("2");
        c.start();
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return held.requestCount() > 0; }, 10));

        const std::string comicId = std::to_string(900 + ++n);
        db_->backgroundTaskQueue()->addOperation(
            SaveReadHistoryTask::initWithComic_andChapter_andPage(comic(comicId), chapter(comicId + "1", 0), page("p", n)));
        EXPECT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return platform::savesInFlight() == 0 && db_->inMainGetReadHistoryWithComic(comicId); }, 5));
        EXPECT_EQ(held.requests().size(), 1u) << "the history sync waits for the shelf's reply";

        held.stop();  // the held request fails: nothing is merged
        waitForQueue();
        EXPECT_EQ(changedPosts_.load(), c.notices);
        EXPECT_TRUE(db_->inMainGetReadHistoryWithComic(comicId));
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service_.baseURL() + "/");
    }
}

// A logout while the login's sync waits for the service: the reply that comes afterwards belongs to
// the account that left and fills nothing.
TEST_F(ChangeUserTest, ASyncsReplyAfterTheAccountLeftIsDropped) {
    service_.on("POST", kShelfPath, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[
                    {"comic_id":"501","name":"cloud one","sort":0}]}})").withDelay(1));
    logIn("2");
    queueChangeOfUser();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return service_.requestCount() > 0; }, 10));
    logOutAsTheAppDoes();
    waitForQueue();
    EXPECT_TRUE(shelfIds().empty());
    EXPECT_TRUE(recentIds().empty());
    EXPECT_TRUE(requestsTo({kHistoryPath}).empty()) << "nobody is logged in when the history sync starts";
}

TEST_F(ChangeUserTest, WhatALogoutCouldNotSendComesBackAtThatAccountsNextLogin) {
    struct Case {
        const char* what;
        bool offline;
        kuvtest::Reply shelf, records;
        size_t requests;
    } cases[] = {
        {"offline", true, kuvtest::Reply::json("{}"), kuvtest::Reply::json("{}"), 0},
        {"dropped", false, kuvtest::Reply::dropConnection(), kuvtest::Reply::dropConnection(), 2},
        {"refused", false, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":-1}})"),
         kuvtest::Reply::json(R"({"code":0})"), 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        logIn("1");
        if (shelfIds().empty()) storeShelf(1, 3);
        platform::UserDefaults::standard().setObject(
            Value::list({Value::map({{"comicID", Value("1")}, {"chapterID", Value("2")}})}), "UpdateTimeArr");
        service_.on("POST", kShelfPath, c.shelf);
        service_.on("POST", kRecordsPath, c.records);
        service_.clearRequests();
        if (c.offline) platform::Reachability::forceStatus(platform::NotReachable);
        logOutAsTheAppDoes();
        platform::Reachability::forceStatus(platform::ReachableViaWiFi);
        EXPECT_EQ(requestsTo({kShelfPath, kRecordsPath}).size(), c.requests);
        EXPECT_TRUE(shelfIds().empty());
        EXPECT_EQ(DatabaseManager2::keptForUser("1")["shelf"].size(), 3u);
        EXPECT_EQ(DatabaseManager2::keptForUser("1")["UpdateTimeArr"].size(), 1u);
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return hudShown(Utility::kLogoutKeptNotice); }, 5));

        // Another account's login leaves them where they are.
        service_.on("POST", kShelfPath, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[]}})"));
        logIn("2");
        queueChangeOfUser();
        waitForQueue();
        EXPECT_TRUE(shelfIds().empty());
        EXPECT_EQ(DatabaseManager2::keptForUser("1")["shelf"].size(), 3u);

        // The same account's login puts them back, and its shelf sync sends them.
        service_.clearRequests();
        logIn("1");
        platform::UserDefaults::standard().removeObjectForKey("UpdateTimeArr");
        queueChangeOfUser();
        waitForQueue();
        const auto sync = requestsTo({kShelfPath});
        ASSERT_EQ(sync.size(), 1u);
        const std::string rows = platform::text::base64Decode(sync[0].formField("data")).value_or("");
        for (const char* id : {"1|add|", "2|add|", "3|add|"}) EXPECT_NE(rows.find(id), std::string::npos) << id;
        EXPECT_EQ(shelfIds(), (std::vector<std::string>{"1", "2", "3"})) << "kept locally until the service has them";
        EXPECT_EQ(platform::UserDefaults::standard().arrayForKey("UpdateTimeArr").size(), 1u);
        EXPECT_TRUE(DatabaseManager2::keptForUser("1").isMissing());
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !hudShown(Utility::kLogoutKeptNotice); }, 5));
    }
}

// A login file that cannot be read logs the person out at the next start (and tells them): the rows its
// account had not sent yet stay that account's, whether the launch ended the account or only the next
// login's change of user finds them. Another account's login gets none of them; the account's own next
// login puts them back and its shelf sync sends them.
TEST_F(ChangeUserTest, ADamagedLoginFileLosesNoneOfItsAccountsUnsentRows) {
    for (const bool launchEnds : {true, false}) {
        SCOPED_TRACE(launchEnds ? "ended at the launch" : "found by the next login");
        const std::string me = launchEnds ? "11" : "12", other = launchEnds ? "21" : "22";
        service_.on("POST", kShelfPath, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[
            {"comic_id":"501","name":"cloud one","sort":0}]}})"));
        logIn(me);
        queueChangeOfUser();
        waitForQueue();
        storeShelf(1, 2);  // added on the device, not sent yet
        ASSERT_EQ(shelfIds(), (std::vector<std::string>{"1", "2", "501"}));

        ASSERT_TRUE(platform::files::writeAtomic(PersistenceManager::userFile(), "\x01\x02not an archive"));
        relaunch();
        ASSERT_TRUE(AppGlobalData::shareAppGlobalData()->userRecordWasDamaged());
        ASSERT_FALSE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
        if (launchEnds) {
            Utility::endAccountInUse();  // as the launch does
            waitForQueue();
            settle();
            EXPECT_TRUE(shelfIds().empty());
            EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return hudShown(Utility::kLogoutKeptNotice); }, 5));
        }

        service_.on("POST", kShelfPath, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[]}})"));
        logIn(other);
        queueChangeOfUser();
        waitForQueue();
        EXPECT_TRUE(shelfIds().empty());
        EXPECT_EQ(DatabaseManager2::keptForUser(me)["shelf"].size(), 3u);

        service_.clearRequests();
        logIn(me);
        queueChangeOfUser();
        waitForQueue();
        const auto sync = requestsTo({kShelfPath});
        ASSERT_EQ(sync.size(), 1u);
        const std::string rows = "^" + platform::text::base64Decode(sync[0].formField("data")).value_or("");
        for (const char* id : {"^1|add|", "^2|add|", "^501|add|"}) EXPECT_NE(rows.find(id), std::string::npos) << id;
        EXPECT_EQ(shelfIds(), (std::vector<std::string>{"1", "2", "501"}));
        EXPECT_TRUE(DatabaseManager2::keptForUser(me).isMissing());
    }
}

// Rows no login filled and no ending kept (whose they are is not known) go to nobody: they are kept
// apart and the person is told.
TEST_F(ChangeUserTest, RowsOfAnUnknownAccountAreKeptApartAndTold) {
    // What SetUp left: rows of an account that no change of user named.
    ASSERT_EQ(shelfIds().size(), 3u);
    DatabaseManager2::setAccountOfShelfOnDevice("");
    logIn("2");
    queueChangeOfUser();
    waitForQueue();
    EXPECT_EQ(DatabaseManager2::keptForUser(DatabaseManager2::kUnknownAccount)["shelf"].size(), 3u);
    EXPECT_TRUE(DatabaseManager2::keptForUser("2").isMissing());
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return hudShown(DatabaseManager2::kUnknownAccountKeptNotice); }, 5));
    for (const auto& id : shelfIds()) EXPECT_EQ(id.size(), 3u) << "only account 2's cloud rows: " << id;
}

TEST_F(ChangeUserTest, ALoginRefillsTheShelfAndRecentReadsFromTheNewAccountThenTells) {
    logIn("2");
    queueChangeOfUser();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return changedPosts_.load() == 1; }, 20));
    waitForQueue();
    EXPECT_FALSE(postedOnMainThread_.load());  // posted from the queue's worker thread
    EXPECT_TRUE(onMainThread_.load());         // and heard on the main thread by what registered there
    EXPECT_EQ(shelfIds(), (std::vector<std::string>{"501", "502"}));
    EXPECT_EQ(recentIds(), std::vector<std::string>{"601"});
    EXPECT_EQ(db_->inMainGetAllTmpBookshelf().size(), 2u);  // the temporary shelf stays
    EXPECT_EQ(db_->getBookmark().size(), 1u);

    // The shelf went up empty (it was wiped first), with the new key; the history came after it.
    auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, kShelfPath);
    EXPECT_EQ(requests[1].path, kHistoryPath);
    bool sawKey = false, sawData = false;
    for (auto& [name, value] : requests[0].formFields) {
        if (name == "key") sawKey = value == "key-2";
        if (name == "data") sawData = value.empty();
    }
    EXPECT_TRUE(sawKey);
    EXPECT_TRUE(sawData);
    EXPECT_NE(requests[1].query.find("key=key-2"), std::string::npos);
}

// The login wipes the recent reads but not where each comic's reading stopped. The account's history
// then moves a position only when it was read there later than here: a position read here since (a
// reader closed while logged out, or offline) is not taken back to an older one.
struct PositionCase {
    const char* name;
    double serverReadTimeFromNow;  // the account's read of comic 601, in seconds from now
    const char* chapterAfter;
};

class PositionAtLoginTest : public ChangeUserTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PositionAtLoginTest, TheAccountsHistoryMovesOnlyAnOlderPosition) {
    const int64_t serverTime = int64_t(platform::now() + GetParam().serverReadTimeFromNow);
    service_.on("GET", kHistoryPath,
                kuvtest::Reply::json(R"({"code":1,"data":{"message":"成功","returnData":[
                    {"comic_id":"601","last_read_chapter_id":"6010","last_read_page":"p","last_read_time":)" +
                                     std::to_string(serverTime) + "}]}}"));
    logOut();
    db_->backgroundTaskQueue()->addOperation(
        SaveReadHistoryTask::initWithComic_andChapter_andPage(comic("601"), chapter("6050", 4), page("q", 2)));
    waitForQueue();
    logIn("1");
    queueChangeOfUser();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return changedPosts_.load() == 1; }, 20));
    waitForQueue();
    EXPECT_EQ(recentIds(), std::vector<std::string>{"601"});
    settle();
    auto position = db_->inMainGetReadHistoryWithComic(std::string("601"));
    ASSERT_TRUE(position);
    EXPECT_EQ(position->chapterId(), GetParam().chapterAfter);
}

INSTANTIATE_TEST_SUITE_P(Reads, PositionAtLoginTest,
                         ::testing::Values(PositionCase{"ReadHereLater", -86400, "6050"},
                                           PositionCase{"ReadThereLater", 86400, "6010"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChangeUserTest, AFailingSyncLeavesTheListsEmptyAndStillTells) {
    service_.on("POST", kShelfPath, kuvtest::Reply::dropConnection());
    service_.on("GET", kHistoryPath, kuvtest::Reply::text("not json"));
    logIn("3");
    queueChangeOfUser();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return changedPosts_.load() == 1; }, 20));
    waitForQueue();
    EXPECT_TRUE(shelfIds().empty());
    EXPECT_TRUE(recentIds().empty());
}

TEST_F(ChangeUserTest, TwoChangesRunOneAfterTheOtherWithTheirSyncsBehindThem) {
    logIn("4");
    queueChangeOfUser();
    queueChangeOfUser();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return changedPosts_.load() == 2; }, 30));
    waitForQueue();
    std::vector<std::string> paths;
    for (auto& r : service_.requests()) paths.push_back(r.path);
    // Both wipes ran before the first sync: each change's tasks queue behind what was already there.
    EXPECT_EQ(paths, (std::vector<std::string>{kShelfPath, kHistoryPath, kShelfPath, kHistoryPath}));
    EXPECT_EQ(shelfIds(), (std::vector<std::string>{"501", "502"}));
    EXPECT_EQ(recentIds(), std::vector<std::string>{"601"});
}

TEST_F(ChangeUserTest, OnTheMainThreadTheWipeRunsThereAndTheSyncsAreQueuedDirectly) {
    logIn("5");
    waitForQueue();
    // Both syncs were queued before the call returned: the queue, held, still holds them there (left
    // running, the first could already be waiting for the service and the sum of what is counted short).
    auto queue = db_->backgroundTaskQueue();
    const size_t before = queue->operationCount();
    queue->setSuspended(true);
    db_->inThreadChangeUser();
    EXPECT_EQ(queue->operationCount(), before + 2);
    EXPECT_EQ(changedPosts_.load(), 0);
    queue->setSuspended(false);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return changedPosts_.load() == 1; }, 20));
    waitForQueue();
    // The wipe had reached the store before the shelf sync read it: the shelf went up empty.
    auto requests = service_.requests();
    ASSERT_FALSE(requests.empty());
    bool sentEmpty = false;
    for (auto& [name, value] : requests[0].formFields)
        if (name == "data") sentEmpty = value.empty();
    EXPECT_TRUE(sentEmpty);
    EXPECT_EQ(shelfIds(), (std::vector<std::string>{"501", "502"}));
}

// Without the tasks common hands the store (nothing installed the hooks) the wipe still runs and the
// screens still hear of it; nothing is asked of the service.
TEST_F(ChangeUserTest, WithNoSyncTasksALoginWipesLogsAndStillTells) {
    DatabaseManager2::setAccountSyncTasks({});
    logIn("6");
    platform::LogCapture log;
    queueChangeOfUser();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return changedPosts_.load() == 1; }, 20));
    waitForQueue();
    EXPECT_TRUE(shelfIds().empty());
    EXPECT_TRUE(recentIds().empty());
    EXPECT_EQ(service_.requestCount(), 0u);
    EXPECT_TRUE(log.contains("no account sync tasks"));
    installLowerHooks();
}

TEST_F(ChangeUserTest, TheShelfTaskSendsEveryRowAsAnAddRecord) {
    auto task = SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, false);
    auto text = task->postDataStr();
    ASSERT_TRUE(text);
    // Three rows, each "<id>|add|<adddateTime>|1^"; the rows were stored without an add date.
    EXPECT_EQ(std::count(text->begin(), text->end(), '^'), 3);
    EXPECT_NE(text->find("1|add|"), std::string::npos);
    EXPECT_EQ(text->back(), '^');
    logOut();
    EXPECT_FALSE(SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, false)->postDataStr());
}

}  // namespace

namespace {

// Only a 2xx reply whose "code" is the integer 1 lets the logout forget what it sent; every other
// answer leaves the shelf rows and the update records kept for the account's next login.
TEST_F(ChangeUserTest, TheLogoutForgetsWhatItSentOnlyOnA2xxReplyWhoseCodeIsTheInteger1) {
    struct Case {
        const char* what;
        int status;
        const char* code;
        bool taken;
    } cases[] = {
        {"taken", 200, "1", true},
        {"error page saying 1", 500, "1", false},
        {"true", 200, "true", false},
        {"text", 200, "\"12345abc\"", false},
        {"huge real", 200, "1.8e308", false},
        {"real one", 200, "1.0", false},
        {"text one", 200, "\"1\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DatabaseManager2::keepUpdateRecordsForUser("1", Value());
        DatabaseManager2::forgetKeptShelfRowsForUser("1", {"1", "2", "3"});
        logIn("1");
        if (shelfIds().empty()) storeShelf(1, 3);
        platform::UserDefaults::standard().setObject(
            Value::list({Value::map({{"comicID", Value("1")}, {"chapterID", Value("2")}})}), "UpdateTimeArr");
        const std::string code = c.code;
        service_.on("POST", kShelfPath,
                    kuvtest::Reply::json(R"({"code":)" + code + R"(,"data":{"stateCode":1,"returnData":[
                        {"comic_id":"1"},{"comic_id":"2"},{"comic_id":"3"}]}})", c.status));
        service_.on("POST", kRecordsPath, kuvtest::Reply::json(R"({"code":)" + code + "}", c.status));
        service_.clearRequests();
        logOutAsTheAppDoes();
        ASSERT_EQ(requestsTo({kShelfPath, kRecordsPath}).size(), 2u);
        const Value kept = DatabaseManager2::keptForUser("1");
        EXPECT_EQ(kept["shelf"].size(), c.taken ? 0u : 3u);
        EXPECT_EQ(kept["UpdateTimeArr"].size(), c.taken ? 0u : 1u);
    }
}

// The account's kept update records come back under those it already has on the device: a comic's
// record there stands, the others are added, and none is lost.
TEST_F(ChangeUserTest, ARestoreOfKeptRecordsAddsUnderTheAccountsOwnAndOverwritesNone) {
    DatabaseManager2::keepUpdateRecordsForUser(
        "1", Value::list({Value::map({{"comicID", Value("1")}, {"chapterID", Value("2")}}),
                          Value::map({{"comicID", Value("5")}, {"chapterID", Value("50")}})}));
    logIn("1");
    platform::UserDefaults::standard().setObject(
        Value::list({Value::map({{"comicID", Value("1")}, {"chapterID", Value("9")}}),
                     Value::map({{"comicID", Value("7")}, {"chapterID", Value("70")}})}),
        "UpdateTimeArr");
    queueChangeOfUser();
    waitForQueue();
    std::map<std::string, std::string> records;
    const Value stored = platform::UserDefaults::standard().arrayForKey("UpdateTimeArr");
    for (const auto& r : stored.items())
        records[r["comicID"].stringValue()] = r["chapterID"].stringValue();
    EXPECT_EQ(records, (std::map<std::string, std::string>{{"1", "9"}, {"5", "50"}, {"7", "70"}}));
    EXPECT_TRUE(DatabaseManager2::keptForUser("1")["UpdateTimeArr"].isMissing());
}

// A deletion the service missed goes with the next whole-shelf sync as of the time the person made it,
// so an add of the comic made elsewhere since is newer than it.
TEST_F(ChangeUserTest, AKeptDeletionIsSentWithTheTimeOfTheDeletion) {
    logIn("1");
    db_->inMainDeleteBookshelf(shelfRecord("2"));
    service_.on("POST", kShelfPath, kuvtest::Reply::dropConnection());
    const double deletedAt = 1500000000.25;
    SynchronousBookShelfTask::sendShelfDeletes({"2"}, deletedAt, loginInUse());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return service_.requestCount() == 1; }, 10));
    settle();
    ASSERT_EQ(DatabaseManager2::shelfDeletesForUser("1").size(), 1u);
    auto task = SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, false);
    const std::string text = task->postDataStr().value_or("");
    EXPECT_EQ(text.rfind("2|delete|1500000000.250000|1^", 0), 0u) << text;
}

// The service's late answer to a deletion forgets only the deletions that request carried: the same
// comic deleted again meanwhile, whose own send failed, stays kept for the next sync.
TEST_F(ChangeUserTest, ALateAnswerToADeletionForgetsOnlyTheDeletionsItCarried) {
    logIn("1");
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> received{0};
    service_.on("POST", kShelfPath, [&](const kuvtest::RecordedRequest&) {
        if (++received > 1) return kuvtest::Reply::dropConnection();
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1}})");
    });
    const Login login = loginInUse();
    const double first = 1500000000.25, again = 1500000100.75;
    SynchronousBookShelfTask::sendShelfDeletes({"2", "3"}, first, login);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return received == 1; }, 10));
    // Put back and deleted again while the first answer is out; this send fails.
    SynchronousBookShelfTask::sendShelfDeletes({"2"}, again, login);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return received == 2; }, 10));
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
        return DatabaseManager2::shelfDeletesForUser("1").size() == 1;
    }, 10));
    settle();
    const auto kept = DatabaseManager2::shelfDeletesForUser("1");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].comicId, "2");
    EXPECT_EQ(kept[0].deletedAt, again);
}

}  // namespace
