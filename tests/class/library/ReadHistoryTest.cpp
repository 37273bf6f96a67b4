// The history a closing reader leaves: the reading position and the recent-read record (two tasks of
// the store's background queue), and the page-read log with its upload against the fake service.
#include <gtest/gtest.h>

#include "platform/foundation/KeptWrites.h"

#include <future>
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/common/SynchronousReadHistoryTask.h"
#include "class/store/AccountSyncTask.h"
#include "class/store/NewSaveReadHistoryTask.h"
#include "class/store/SaveReadHistoryTask.h"
#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/model/User.h"
#include "class/store/ReadHistory.h"
#include "class/store/RecentReadInfo.h"
#include "class/store/ShelfSession.h"
#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "tests/class/store/RecordStoreTestSupport.h"
#include "tests/support/FakeService.h"
#include "tests/support/Shared.h"
#include "tests/support/LoginKeyForTests.h"
#include "tests/support/OtherAccount.h"

using platform::Value;

namespace {

// A comic of `chapters` chapters of three pages each: chapter c has id c*10+1, its page p id c*100+p.
std::shared_ptr<Comic1> makeComic(const std::string& comicId, int chapters = 3) {
    Value list = Value::list();
    for (int c = 0; c < chapters; ++c)
        list.push(Value::map({{"chapter_id", std::to_string(c * 10 + 1)},
                              {"name", "第" + std::to_string(c + 1) + "话"},
                              {"image_total", 3},
                              {"type", c == 2 ? 2 : 0},
                              {"price", c == 2 ? 15 : 0}}));
    Value comic = Value::map({{"name", "漫画" + comicId}, {"is_vip", 1}, {"author_name", "作者"}, {"cover", "c.jpg"}});
    Value reply = Value::map(
        {{"code", 1},
         {"data", Value::map({{"stateCode", 1}, {"returnData", Value::map({{"comic", comic}, {"chapter_list", list}})}})}});
    auto result = Comic1::initWithDetailReply(reply, comicId);
    for (const auto& chapter : result->chapterList()) {
        Page1::List pages;
        for (int p = 0; p < 3; ++p) {
            auto page = Page1::init();
            page->setPageId(std::to_string(chapter->index() * 100 + p));
            page->setIndex(p);
            pages.push_back(page);
        }
        chapter->setPageList(pages);
    }
    return result;
}

class ReadHistoryTest : public RecordStoreTest {
protected:
    using Text = std::optional<std::string>;
    void SetUp() override {
        RecordStoreTest::SetUp();
        db_ = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    }
    // Queues the close of a reader on page p of chapter c, and waits until the queue has run it.
    void closeOn(const std::shared_ptr<Comic1>& comic, int c, int p, int64_t flatIndex, Text userId = "u1") {
        auto chapter = comic->chapterList()[size_t(c)];
        auto page = (*chapter->pageList())[size_t(p)];
        auto queue = db_->backgroundTaskQueue();
        queue->addOperation(SaveReadHistoryTask::initWithComic_andChapter_andPage(comic, chapter, page));
        queue->addOperation(NewSaveReadHistoryTask::initWithComic_andChapterId_andPageId_andPageIndex_andUserId(
            comic, chapter->chapterId(), page->pageId(), flatIndex, userId));
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return queue->operationCount() == 0; }, 10));
        settle();
    }
    std::vector<std::shared_ptr<RecentReadInfo>> recent() {
        std::vector<std::shared_ptr<RecentReadInfo>> out;
        for (const auto& o : onDisk("RecentReadInfo", {platform::SortDescriptor("readTime", false)}))
            if (auto r = std::dynamic_pointer_cast<RecentReadInfo>(o)) out.push_back(r);
        return out;
    }
    std::shared_ptr<ReadHistory> positionOf(const std::string& comicId) {
        for (const auto& o : onDisk("ReadHistory"))
            if (auto r = std::dynamic_pointer_cast<ReadHistory>(o); r && r->comicId() == comicId) return r;
        return nullptr;
    }
};

TEST_F(ReadHistoryTest, AFirstCloseStoresThePositionAndTheRecentReadWithTheFlatIndex) {
    auto comic = makeComic("5");
    closeOn(comic, 1, 2, 5);
    auto position = positionOf("5");
    ASSERT_TRUE(position);
    EXPECT_EQ(position->chapterId(), "11");
    EXPECT_EQ(position->pageId(), "102");
    auto list = recent();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->comicId(), "5");
    EXPECT_EQ(list[0]->chapterId(), "11");
    EXPECT_EQ(list[0]->pageId(), "102");
    EXPECT_EQ(list[0]->pageIndex(), 5);  // the dictionary's flat index replaces the page's own index
    EXPECT_EQ(list[0]->userId(), "u1");
}

TEST_F(ReadHistoryTest, ALaterCloseMovesTheRecordInPlaceAndToTheHead) {
    // Page index 0 (the strip's first page): the second task stores nothing, so the read times keep
    // the first task's fractions and the order shows within one second.
    auto five = makeComic("5"), six = makeComic("6");
    closeOn(five, 0, 1, 0);
    closeOn(six, 0, 0, 0);
    auto list = recent();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->comicId(), "6");
    closeOn(five, 2, 0, 0);
    list = recent();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->comicId(), "5");
    EXPECT_EQ(list[0]->chapterId(), "21");
    EXPECT_EQ(list[0]->pageId(), "200");
    EXPECT_EQ(positionOf("5")->chapterId(), "21");
    EXPECT_EQ(positionOf("5")->pageId(), "200");
}

TEST_F(ReadHistoryTest, AnUpdateWithPageIndexZeroIsSavedFromTheRecordsOwnContext) {
    // The first task alone must keep its update: the second stores nothing for page index 0.
    auto comic = makeComic("5");
    closeOn(comic, 0, 2, 2);
    closeOn(comic, 1, 0, 0);
    restartStore();
    db_ = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    auto list = recent();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->chapterId(), "11");
    EXPECT_EQ(list[0]->pageId(), "100");
}

TEST_F(ReadHistoryTest, TheRecentListIsKeptAtThirty) {
    for (int n : {29, 30}) {
        SCOPED_TRACE(n);
        for (const auto& r : recent()) db_->inMainDeleteRecentReadInfo(db_->inThreadGetRecentReadInfoWithComic(r->comicId()));
        settle();
        for (int i = 0; i < n; ++i) closeOn(makeComic("c" + std::to_string(n) + "_" + std::to_string(i), 1), 0, 0, 0);
        const std::string oldest = recent().back()->comicId();
        closeOn(makeComic("new" + std::to_string(n), 1), 0, 1, 0);
        auto list = recent();
        EXPECT_EQ(list.size(), 30u);
        EXPECT_EQ(list.front()->comicId(), "new" + std::to_string(n));
        bool oldestKept = false;
        for (const auto& r : list) oldestKept = oldestKept || r->comicId() == oldest;
        EXPECT_EQ(oldestKept, n == 29);
    }
}

TEST_F(ReadHistoryTest, TheRecentReadDictionaryCarriesTheServerKeys) {
    auto comic = makeComic("5");
    auto task = NewSaveReadHistoryTask::initWithComic_andChapterId_andPageId_andPageIndex_andUserId(
        comic, std::string("11"), std::string("101"), 4, std::nullopt);
    Value d = task->recentReadDictionary(*comic->chapterList()[1], 1700000000.7);
    EXPECT_EQ(d["comic_id"].stringValue(), "5");
    EXPECT_EQ(d["last_read_chapter_id"].stringValue(), "11");
    EXPECT_EQ(d["last_read_page"].stringValue(), "101");
    EXPECT_EQ(d["pageIndex1"].integerValue(), 4);
    EXPECT_EQ(d["chapterIndex"].integerValue(), 1);
    EXPECT_EQ(d["last_read_time"].stringValue(), "1700000000");
    EXPECT_EQ(d["user_id"].stringValue(), "");
    EXPECT_EQ(d["is_vip"].integerValue(), 1);
    // A chapter that is not in the comic: nothing is stored.
    auto stray = NewSaveReadHistoryTask::initWithComic_andChapterId_andPageId_andPageIndex_andUserId(
        comic, std::string("999"), std::string("1"), 4, std::string("u"));
    db_->backgroundTaskQueue()->addOperation(stray);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return db_->backgroundTaskQueue()->operationCount() == 0; }));
    settle();
    EXPECT_TRUE(recent().empty());
}

// ---- The page-read log ----

class ReadLogTest : public RecordStoreTest {
protected:
    void SetUp() override {
        RecordStoreTest::SetUp();
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service.baseURL() + "/");
        service.on("POST", "/v3/app/ios/phone/read/memberReadLog", [this](const kuvtest::RecordedRequest&) {
            return kuvtest::Reply::json(replyBody.get());
        });
        logIn(true);
    }
    void TearDown() override {
        platform::files::setDiskForTests(std::nullopt);
        service.stop();
        SystemConfig::resetForTests();
        RecordStoreTest::TearDown();
    }
    void logIn(bool in) { AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey(in ? std::optional<std::string>("key1") : std::nullopt)); }
    void record(const std::string& comic, const std::string& chapter, const std::string& page, bool withDel = false,
                bool finish = false, bool online = true) {
        Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
            0, comic, chapter, page, withDel, false, finish, online);
        platform::waitForPoolIdle(10);
    }
    Value log() const { return PersistenceManager::loadValueWithKey_fromFile("readHis", PersistenceManager::comicReadHistory()); }
    int64_t counter() const { return platform::UserDefaults::standard().integerForKey(Utility::kReadHistoryCountKey); }
    size_t uploads() const { return service.requestCount(); }
    Value uploaded() const {
        auto json = platform::text::base64Decode(service.lastRequest().formField("image_ids"));
        return json ? Value::parseJSON(*json) : Value();
    }
    kuvtest::FakeService service;
    kuvtest::Shared<std::string> replyBody{R"({"code":1,"data":{"stateCode":1,"message":"ok"}})"};  // read by the fake's threads
};

TEST_F(ReadLogTest, PagesAreListedOncePerChapterWithTheLastPageRead) {
    // The cache folder does not exist yet: the first record makes it.
    platform::files::removeAll(Utility::appCacheDirectory());
    record("5", "12", "301");
    record("5", "12", "302");
    record("5", "12", "301");
    record("5", "13", "401", false, true);  // entered on its last page
    record("5", "13", "402");
    record("5", "12", "kFirstPage");       // a marker is no page
    Value root = log();
    ASSERT_TRUE(root.isMap());
    const Value& comic = root["m5"];
    EXPECT_EQ(comic["lr"].stringValue(), "13_402");
    EXPECT_EQ(comic["cps"]["c12"]["ids"], Value::list({"301", "302"}));
    EXPECT_EQ(comic["cps"]["c12"]["fin"].stringValue(), "n");
    EXPECT_EQ(comic["cps"]["c13"]["ids"], Value::list({"402"}));
    EXPECT_EQ(comic["cps"]["c13"]["fin"].stringValue(), "y");
    EXPECT_EQ(comic["cps"]["c13"]["fst"].stringValue(), "n");
    EXPECT_EQ(counter(), 5);
    EXPECT_EQ(uploads(), 0u);
}

TEST_F(ReadLogTest, TheTenthRecordUploadsAndALogCreatedByACloseIsNotSent) {
    record("5", "12", "1", true);  // a close that creates the log sends nothing
    EXPECT_EQ(uploads(), 0u);
    for (int p = 2; p <= 9; ++p) record("5", "12", std::to_string(p));
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(counter(), 9);
    record("5", "12", "10");
    ASSERT_EQ(uploads(), 1u);
    EXPECT_EQ(service.lastRequest().formField("key"), "key1");
    EXPECT_EQ(uploaded()["m5"]["cps"]["c12"]["ids"].size(), 10u);
    EXPECT_EQ(counter(), 0);
    EXPECT_FALSE(platform::files::exists(PersistenceManager::comicReadHistory()));
}

TEST_F(ReadLogTest, AFailedOrUnreadableUploadKeepsTheLogForTheNextOne) {
    record("5", "12", "1");
    for (const char* body : {R"({"code":1,"data":{"stateCode":-1}})", R"({"code":1,"data":{}})", "not json"}) {
        SCOPED_TRACE(body);
        replyBody = body;
        const size_t before = uploads();
        record("5", "12", "2", true);
        EXPECT_EQ(uploads(), before + 1);
        EXPECT_TRUE(log().isMap());
        EXPECT_EQ(counter(), 0);
    }
    // Only a 2xx answer whose code is the integer 1 and whose state is a whole number takes it: an error
    // page that says it took it, or a state or code of another type, keeps it.
    struct Unusable {
        const char* name;
        kuvtest::Reply reply;
    };
    const Unusable unusable[] = {
        {"an error status", kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1}})", 500)},
        {"a state of true", kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":true}})")},
        {"a fractional state", kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1.5}})")},
        {"a code that is text", kuvtest::Reply::json(R"({"code":"1abc","data":{"stateCode":1}})")},
    };
    for (const Unusable& u : unusable) {
        SCOPED_TRACE(u.name);
        service.on("POST", "/v3/app/ios/phone/read/memberReadLog", u.reply);
        const size_t before = uploads();
        record("5", "12", "3", true);
        EXPECT_EQ(uploads(), before + 1);
        EXPECT_TRUE(log()["m5"]["cps"]["c12"]["ids"].size() > 0);
    }
    // A dropped connection keeps it too.
    service.on("POST", "/v3/app/ios/phone/read/memberReadLog", kuvtest::Reply::json("").dropConnection());
    record("5", "13", "7", true);
    EXPECT_TRUE(log()["m5"]["cps"].has("c13"));
    replyBody = std::string(R"({"code":1,"data":{"stateCode":0}})");
    service.on("POST", "/v3/app/ios/phone/read/memberReadLog",
               [this](const kuvtest::RecordedRequest&) { return kuvtest::Reply::json(replyBody.get()); });
    record("5", "13", "8", true);
    EXPECT_EQ(uploaded()["m5"]["cps"]["c13"]["ids"], Value::list({"7", "8"}));
    EXPECT_FALSE(platform::files::exists(PersistenceManager::comicReadHistory()));
}

// Each comic's entry carries when its last page was read ("lt", whole seconds), so the service keeps the
// read's time rather than the upload's: a comic read before the upload keeps its earlier time.
TEST_F(ReadLogTest, TheUploadCarriesWhenEachComicsLastPageWasRead) {
    const int64_t firstBefore = int64_t(platform::now());
    record("6", "1", "9");
    const int64_t firstAfter = int64_t(platform::now());
    // Later, in other seconds, another comic is read and the reader closed: the log goes up.
    platform::RunLoop::main().runUntil([&] { return int64_t(platform::now()) > firstAfter + 1; }, 5);
    const int64_t secondBefore = int64_t(platform::now());
    record("5", "12", "1");
    record("5", "12", "2", true);
    ASSERT_EQ(uploads(), 1u);
    const Value sent = uploaded();
    const int64_t first = std::stoll(sent["m6"]["lt"].stringValue());
    EXPECT_GE(first, firstBefore);
    EXPECT_LE(first, firstAfter);
    const int64_t second = std::stoll(sent["m5"]["lt"].stringValue());
    EXPECT_GE(second, secondBefore);
    EXPECT_GT(second, first);
}

// The log holds the reading of the account logged in. An ending of the account (a logout, a refused
// key) sends it under that account's key; what the service does not take (refused, or no network) is
// kept on disk for that account alone: the next account's uploads never carry it, and the account's
// next login sends it, under its new key, before its history is asked for.
struct EndingCase {
    const char* name;
    const char* replyAtLogout;  // nullptr: no network at the logout
    bool taken;
    bool diskFull = false;  // from before the first page to the end: nothing of the log reaches the disk
};

class ReadLogEndingTest : public ReadLogTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ReadLogEndingTest, TheLeavingAccountsLogGoesOnlyUnderItsOwnKey) {
    const EndingCase& c = GetParam();
    SystemConfig::setOverrideForTests(SystemConfig::kWebBaseEnv, service.baseURL());
    constexpr const char* kLogPath = "/v3/app/ios/phone/read/memberReadLog";
    service.on("GET", "/v3/app/ios/phone/read/readhistory",
               kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"ok","returnData":[]}})"));
    auto user = AppGlobalData::shareAppGlobalData()->user();
    const auto logsSent = [&] {
        std::vector<kuvtest::RecordedRequest> out;
        for (const auto& r : service.requests())
            if (r.path == kLogPath) out.push_back(r);
        return out;
    };
    const auto sentLog = [](const kuvtest::RecordedRequest& r) {
        auto json = platform::text::base64Decode(r.formField("image_ids"));
        return json ? Value::parseJSON(*json) : Value();
    };
    user->setUserId(std::string("901"));
    logIn(true);  // "key1"
    if (c.diskFull) platform::files::setDiskForTests(platform::files::TestDisk{0, 0});
    record("5", "12", "1");
    record("5", "12", "2");
    if (c.replyAtLogout)
        replyBody = std::string(c.replyAtLogout);
    else
        platform::Reachability::forceStatus(platform::NotReachable);
    service.clearRequests();
    Utility::logoutCurrentUser();
    platform::waitForPoolIdle(10);
    platform::Reachability::clearForcedStatus();
    ASSERT_EQ(logsSent().size(), c.replyAtLogout ? 1u : 0u);
    if (c.replyAtLogout) {
        EXPECT_EQ(logsSent()[0].formField("key"), "key1");
        EXPECT_EQ(sentLog(logsSent()[0])["m5"]["cps"]["c12"]["ids"], Value::list({"1", "2"}));
    }
    EXPECT_FALSE(platform::files::exists(PersistenceManager::comicReadHistory()));
    EXPECT_EQ(counter(), 0);

    // Another account logs in and reads; its reader's close and its history sync send its own reading only.
    replyBody = std::string(R"({"code":1,"data":{"stateCode":1}})");
    user->setUserId(std::string("902"));
    user->setKey(kuvtest::loginKey(std::string("key2")));
    service.clearRequests();
    record("6", "1", "1");
    record("6", "1", "2", true);
    PersistenceManager::sharePersistenceManagerObj()->databaseManager2()->backgroundTaskQueue()->addOperation(
        SynchronousReadHistoryTask::init());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([] { return AccountSyncTask::inFlight() == 0; }, 10));
    platform::waitForPoolIdle(10);
    ASSERT_EQ(logsSent().size(), 1u);
    EXPECT_EQ(logsSent()[0].formField("key"), "key2");
    EXPECT_TRUE(sentLog(logsSent()[0]).has("m6"));
    EXPECT_FALSE(sentLog(logsSent()[0]).has("m5"));

    // The first account logs in again, with a new key: its history sync sends what it kept, if anything,
    // before asking for the history.
    user->logout();
    user->setUserId(std::string("901"));
    user->setKey(kuvtest::loginKey(std::string("key1-again")));
    service.clearRequests();
    PersistenceManager::sharePersistenceManagerObj()->databaseManager2()->backgroundTaskQueue()->addOperation(
        SynchronousReadHistoryTask::init());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([] { return AccountSyncTask::inFlight() == 0; }, 10));
    platform::waitForPoolIdle(10);
    const auto requests = service.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, "/v3/app/ios/phone/read/readhistory");
    ASSERT_EQ(logsSent().size(), c.taken ? 0u : 1u);
    if (!c.taken) {
        EXPECT_EQ(requests.front().path, kLogPath);
        EXPECT_EQ(logsSent()[0].formField("key"), "key1-again");
        const Value sent = sentLog(logsSent()[0]);
        EXPECT_EQ(sent["m5"]["cps"]["c12"]["ids"], Value::list({"1", "2"}));
        EXPECT_FALSE(sent.has("m6"));
    }
    // Taken now: nothing is sent again.
    service.clearRequests();
    Utility::sendReadLogKeptForAccount("901", Login(LoginGeneration::current(), std::string("key1-again"), std::string("901")));
    platform::waitForPoolIdle(10);
    EXPECT_TRUE(logsSent().empty());
    if (c.diskFull) {
        // Nothing reached the disk, and the next start would hear of it.
        EXPECT_TRUE(platform::KeptWrites::anythingUnwritten());
        platform::KeptWrites::resetForTests();
        EXPECT_TRUE(platform::KeptWrites::leftByLastRun());
    }
    user->setUserId(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Endings, ReadLogEndingTest,
                         ::testing::Values(EndingCase{"Taken", R"({"code":1,"data":{"stateCode":1}})", true},
                                           EndingCase{"RefusedKey", R"({"code":-1,"msg":"key","data":{"stateCode":-1}})", false},
                                           EndingCase{"Offline", nullptr, false},
                                           EndingCase{"RefusedOnAFullDisk", R"({"code":-1,"msg":"key","data":{"stateCode":-1}})",
                                                      false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same account logs out and in while an upload is out, and the service does not take it: the answer
// belongs to the login that sent it, which has ended. Its pages stay kept for the account's next send
// (the new login's history sync, or the next upload), never merged into the new login's collecting log.
TEST_F(ReadLogTest, AnUploadNotTakenAfterALogoutAndLoginOfTheSameAccountStaysKeptForItsNextSend) {
    constexpr const char* kLogPath = "/v3/app/ios/phone/read/memberReadLog";
    const std::string keptPath = Utility::userDataDirectory() + "comicReadHisKept.txt";
    service.on("GET", "/v3/app/ios/phone/read/readhistory",
               kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"ok","returnData":[]}})"));
    AppGlobalData::shareAppGlobalData()->user()->setUserId(std::string("901"));
    logIn(true);  // "key1"
    record("5", "12", "1");
    // The first login's upload is held at the service until the login has changed, then refused; the
    // uploads of the login after it are taken.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    struct Release {
        std::promise<void>& p;
        bool done = false;
        void operator()() {
            if (!std::exchange(done, true)) p.set_value();
        }
        ~Release() { (*this)(); }
    } letGo{release};
    service.on("POST", kLogPath, [released](const kuvtest::RecordedRequest& r) {
        if (r.formField("key") != "key1") return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1}})");
        released.wait();
        return kuvtest::Reply::json(R"({"code":-1,"msg":"key","data":{"stateCode":-1}})");
    });
    Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
        0, std::string("5"), std::string("12"), std::string("2"), true, false, false, true);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return uploads() == 1; }, 10));
    EXPECT_EQ(service.lastRequest().formField("key"), "key1");

    kuvtest::switchToAnotherAccount("key1-again", Value::map({{"user_id", "901"}}));
    Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
        0, std::string("5"), std::string("13"), std::string("7"), false, false, false, true);
    letGo();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([] { return AccountSyncTask::inFlight() == 0; }, 10));
    ASSERT_TRUE(platform::waitForPoolIdle(10));
    // The account's next send, if its login's sync found the pages still under way.
    Utility::sendReadLogKeptForAccount("901", loginInUse());
    ASSERT_TRUE(platform::waitForPoolIdle(10));

    std::vector<Value> sentAgain;
    for (const auto& r : service.requests()) {
        if (r.path != kLogPath || r.formField("key") == "key1") continue;
        EXPECT_EQ(r.formField("key"), "key1-again");
        auto json = platform::text::base64Decode(r.formField("image_ids"));
        sentAgain.push_back(json ? Value::parseJSON(*json) : Value());
    }
    ASSERT_EQ(sentAgain.size(), 1u) << "the pages the service did not take are sent again, once";
    EXPECT_EQ(sentAgain[0]["m5"]["cps"]["c12"]["ids"], Value::list({"1", "2"}));
    EXPECT_FALSE(sentAgain[0]["m5"]["cps"].has("c13")) << "the new login's collecting log is its own";
    const Value collecting = log();
    ASSERT_TRUE(collecting.isMap());
    EXPECT_EQ(collecting["m5"]["cps"]["c13"]["ids"], Value::list({"7"}));
    EXPECT_FALSE(collecting["m5"]["cps"].has("c12")) << "the ended login's pages went into the new login's log";
    EXPECT_FALSE(platform::files::exists(keptPath));
    AppGlobalData::shareAppGlobalData()->user()->setUserId(std::nullopt);
}

TEST_F(ReadLogTest, NoUploadLoggedOutOrOfflineAndABadFileStartsAFreshLogBesideIt) {
    record("5", "12", "1");
    logIn(false);
    record("5", "12", "2", true);
    logIn(true);
    record("5", "12", "3", true, false, false);  // a downloaded chapter
    EXPECT_EQ(uploads(), 0u);
    ASSERT_TRUE(platform::files::writeAtomic(PersistenceManager::comicReadHistory(), "garbage"));
    record("6", "1", "9");
    Value root = log();
    EXPECT_FALSE(root.has("m5"));
    EXPECT_EQ(root["m6"]["lr"].stringValue(), "1_9");
    EXPECT_EQ(counter(), 1);
    // What the damaged file held is not written over.
    EXPECT_EQ(platform::files::read(PersistenceManager::comicReadHistory() + platform::damagedfiles::kSuffix),
              std::optional<std::string>("garbage"));
}

}  // namespace
