// The server shelf merge: reconciliation, placement up to both capacities, the sync stamp, the update
// records from the cloud and the closing notice.
#include <algorithm>

#include "class/common/SynchronousBookShelfTask.h"
#include "class/model/AppStatus.h"
#include "class/store/AccountSyncTask.h"
#include "class/service/SystemConfig.h"
#include "class/store/UserNotice.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "tests/class/store/ShelfTestSupport.h"
#include "tests/support/FakeService.h"

using platform::Value;

namespace {

constexpr const char* kSandboxPath = "/v3/app/ios/phone/fav/getFavHistory";

Value serverMap(const std::string& id) {
    return Value::map({{"comic_id", Value(id)},
                       {"name", Value("cloud " + id)},
                       {"last_update_time", Value(1600000000)},
                       {"sort", Value(0)}});
}

Value serverList(int from, int count) {
    Value list = Value::list();
    for (int i = from; i < from + count; ++i) list.push(serverMap(std::to_string(i)));
    return list;
}

class ShelfMergeTest : public ReadingStoreTest {
protected:
    void SetUp() override {
        ReadingStoreTest::SetUp();
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service_.baseURL() + "/");
        service_.on("GET", kSandboxPath, kuvtest::Reply::json(R"({"code":0})"));
        logIn("42");
        // Update records present: no request unless a test removes them.
        platform::UserDefaults::standard().setObject(
            Value::list({Value::map({{"comicID", Value("1")}, {"chapterID", Value("2")}})}), "UpdateTimeArr");
        AppGlobalData::shareAppGlobalData()->appStatus()->setBookshelfUpdateTime(std::nullopt);
    }
    void TearDown() override {
        platform::waitForPoolIdle();
        ReadingStoreTest::TearDown();
    }
    void mergeOnWorker(const Value& list, bool show = false) {
        onWorker([&] { db_->inThreadUpdateBookshelfToServiceBookshelfGCD_WithShow(list, show); });
        platform::RunLoop::main().runPending();
    }
    size_t shelfCount() { return db_->inMainGetAllBookshelf().size(); }
    size_t tmpCount() { return db_->inMainGetAllTmpBookshelf().size(); }

    kuvtest::FakeService service_;
};

TEST_F(ShelfMergeTest, AnEmptyShelfTakes600AndTheRestGoesToTheTemporaryShelf) {
    platform::LogCapture log;
    mergeOnWorker(serverList(1, 605));
    EXPECT_EQ(shelfCount(), 600u);
    EXPECT_EQ(tmpCount(), 5u);
    EXPECT_EQ(hudTexts(), std::vector<std::string>{"书架已满,现在加入临时书架"});
    EXPECT_EQ(finishSyncPosts_, 1);
    EXPECT_TRUE(alertTexts().empty());
    EXPECT_TRUE(log.contains("全部加入"));
    EXPECT_FALSE(log.contains("同步成功"));  // only after a reconciliation
    EXPECT_TRUE(AppGlobalData::shareAppGlobalData()->appStatus()->bookshelfUpdateTime().has_value());
    auto entry = db_->inMainGetBookshelfWithComicId(Value("1"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->isCloud(), "1");
    EXPECT_EQ(entry->comicName(), "cloud 1");
    EXPECT_EQ(entry->updateTime(), 1600000000.0);
    EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(ShelfMergeTest, BothShelvesFullStopsTheMergeWithoutTheClosingNoticeButTheShelfPagesHear) {
    mergeOnWorker(serverList(1, 615), true);
    EXPECT_EQ(shelfCount(), 600u);
    EXPECT_EQ(tmpCount(), 10u);
    auto huds = hudTexts();
    EXPECT_NE(std::find(huds.begin(), huds.end(), "临时书架与用户书架都已满,请整理书架"), huds.end());
    EXPECT_EQ(finishSyncPosts_, 1) << "610 entries were stored: the shelf pages reload";
    EXPECT_TRUE(alertTexts().empty());
    EXPECT_TRUE(eventuallyOnDisk("BookTmpShelf", 10));
}

TEST_F(ShelfMergeTest, EntriesTheServerDroppedMakeRoomForItsNewOnes) {
    storeShelf(1, 600);
    // The server dropped 1..10 and added 601..610.
    mergeOnWorker(serverList(11, 600));
    EXPECT_EQ(shelfCount(), 600u);
    EXPECT_EQ(tmpCount(), 0u);
    EXPECT_TRUE(db_->inMainGetBookshelfWithComicId(Value("610")));
    EXPECT_EQ(hudTexts(), std::vector<std::string>{"书架已满,现在加入临时书架"});
    EXPECT_EQ(finishSyncPosts_, 1);
}

TEST_F(ShelfMergeTest, ALocalShelfIsReconciledWithTheServerList) {
    for (int id : {1, 2, 3, 4, 5}) db_->inMainAddBookshelfWithServiceInfo(shelfRecord(std::to_string(id)));
    // The server keeps 1, 3 and 5 and has 5 more.
    Value list = Value::list({serverMap("1"), serverMap("3"), serverMap("5")});
    for (int id = 10; id < 15; ++id) list.push(serverMap(std::to_string(id)));
    platform::LogCapture log;
    mergeOnWorker(list, true);
    auto shelf = db_->inMainGetAllBookshelf();
    ASSERT_EQ(shelf.size(), 8u);
    EXPECT_FALSE(db_->inMainGetBookshelfWithComicId(Value("2")));
    EXPECT_FALSE(db_->inMainGetBookshelfWithComicId(Value("4")));
    for (auto& e : shelf) EXPECT_EQ(e->isCloud(), "1") << e->comicId();
    EXPECT_EQ(db_->inMainGetBookshelfWithComicId(Value("3"))->comicName(), "cloud 3");
    EXPECT_EQ(log.count("网络上已删除"), 2);
    EXPECT_EQ(log.count("网络修改本地书架"), 3);
    EXPECT_EQ(log.count("网络添加本地书架"), 5);
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !alertTexts().empty(); }, 5));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示|同步成功^_^"});
    EXPECT_EQ(finishSyncPosts_, 1);
    EXPECT_TRUE(eventuallyOnDisk("Bookshelf", 8));
}

TEST_F(ShelfMergeTest, ARowKeepsItsLastReadChapterUnlessTheServersReadIsNewer) {
    const double readHere = 1'800'000'000;
    for (const char* id : {"1", "2"}) {
        auto row = shelfRecord(id);
        row->latestReadChapterId = "5";
        row->latestReadChapterName = "chapter 5";
        row->lastReadTime = readHere;
        db_->inMainAddBookshelfWithServiceInfo(row);
    }
    auto read = [](const std::string& id, int64_t when) {
        Value m = serverMap(id);
        m.set("last_read_chapter_id", Value("1"));
        m.set("last_read_chapter_name", Value("chapter 1"));
        m.set("last_read_time", Value(when));
        return m;
    };
    // The server lags on comic 1 and has a later read of comic 2 (from another device).
    mergeOnWorker(Value::list({read("1", int64_t(readHere) - 3600), read("2", int64_t(readHere) + 60)}));
    auto lagging = db_->inMainGetBookshelfWithComicId(Value("1"));
    ASSERT_TRUE(lagging);
    EXPECT_EQ(lagging->latestReadChapterId(), "5");
    EXPECT_EQ(lagging->latestReadChapterName(), "chapter 5");
    EXPECT_EQ(lagging->lastReadTime(), readHere);
    EXPECT_EQ(lagging->comicName(), "cloud 1");  // the rest still comes from the server
    auto newer = db_->inMainGetBookshelfWithComicId(Value("2"));
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->latestReadChapterId(), "1");
    EXPECT_EQ(newer->lastReadTime(), readHere + 60);
}

std::vector<std::string> shelfIds(const std::vector<std::shared_ptr<Bookshelf>>& rows) {
    std::vector<std::string> ids;
    for (auto& r : rows) ids.push_back(r->comicId());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A server list with an entry that names no comic is damaged: merged, it would delete every row it
// fails to name and add rows of no comic. The shelves stay as they are, stored copy included, and the
// person is told.
TEST_F(ShelfMergeTest, AListWithAnEntryNamingNoComicLeavesTheShelvesAsTheyAre) {
    for (int id : {1, 2, 3}) {
        auto row = shelfRecord(std::to_string(id));
        row->latestReadChapterId = "5";
        db_->inMainAddBookshelfWithServiceInfo(row);
    }
    storeTmpShelf(20, 1);
    ASSERT_TRUE(eventuallyOnDisk("Bookshelf", 3));
    auto withId = [](Value id) {
        Value m = serverMap("9");
        m.set("comic_id", std::move(id));
        return m;
    };
    Value noId = serverMap("9");
    noId.remove("comic_id");
    const std::vector<std::pair<const char*, Value>> cases = {
        {"an entry a number", Value::list({serverMap("1"), Value(5), serverMap("2")})},
        {"an entry a text", Value::list({serverMap("1"), Value("3")})},
        {"an entry a list", Value::list({Value::list({serverMap("1")})})},
        {"an entry null", Value::list({serverMap("1"), Value::null()})},
        {"the id null", Value::list({serverMap("1"), withId(Value::null())})},
        {"no id", Value::list({noId, serverMap("2")})},
        {"the id empty", Value::list({serverMap("1"), withId(Value(""))})},
        {"the id a fraction", Value::list({serverMap("1"), withId(Value(2.5))})},
        {"the id a map", Value::list({serverMap("1"), withId(Value::map({{"id", Value("2")}}))})},
    };
    for (const auto& [name, list] : cases) {
        SCOPED_TRACE(name);
        const int posts = finishSyncPosts_;
        mergeOnWorker(list, true);
        EXPECT_EQ(shelfIds(db_->inMainGetAllBookshelf()), (std::vector<std::string>{"1", "2", "3"}));
        for (auto& row : db_->inMainGetAllBookshelf()) EXPECT_EQ(row->latestReadChapterId(), "5");
        EXPECT_EQ(tmpCount(), 1u);
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return finishSyncPosts_ > posts; }, 5));
        EXPECT_EQ(hudTexts(), std::vector<std::string>{"服务器错误"});
        EXPECT_TRUE(alertTexts().empty());
        for (auto& hud : platform::ProgressHUD::allHUDsForView(window_)) hud->hide(false);
    }
    settle();
    EXPECT_EQ(onDisk("Bookshelf").size(), 3u);
    EXPECT_FALSE(AppGlobalData::shareAppGlobalData()->appStatus()->bookshelfUpdateTime());  // not a sync
}

// Ids sent as whole numbers name the same comics as their texts: the rows they name are kept and
// renewed, not deleted as gone and added again without what was read here.
TEST_F(ShelfMergeTest, IdsSentAsNumbersNameTheSameComics) {
    for (int id : {1, 2}) {
        auto row = shelfRecord(std::to_string(id));
        row->latestReadChapterId = "5";
        row->lastReadTime = 1'800'000'000;  // read here after the server's
        db_->inMainAddBookshelfWithServiceInfo(row);
    }
    auto numbered = [](int64_t id) {
        Value m = serverMap(std::to_string(id));
        m.set("comic_id", Value(id));
        return m;
    };
    platform::LogCapture log;
    mergeOnWorker(Value::list({numbered(1), serverMap("2"), numbered(10030)}));
    EXPECT_EQ(shelfIds(db_->inMainGetAllBookshelf()), (std::vector<std::string>{"1", "10030", "2"}));
    for (const char* id : {"1", "2"}) {
        auto row = db_->inMainGetBookshelfWithComicId(Value(id));
        ASSERT_TRUE(row) << id;
        EXPECT_EQ(row->latestReadChapterId(), "5") << id;
        EXPECT_EQ(row->comicName(), std::string("cloud ") + id);
        EXPECT_EQ(row->isCloud(), "1");
    }
    EXPECT_EQ(db_->inMainGetBookshelfWithComicId(Value("10030"))->comicName(), "cloud 10030");
    EXPECT_EQ(log.count("网络上已删除"), 0);
    EXPECT_TRUE(eventuallyOnDisk("Bookshelf", 3));
}

// With no notice handler installed the closing notice is only logged; the merge is the same.
TEST_F(ShelfMergeTest, WithoutANoticeHandlerTheClosingNoticeIsLogged) {
    UserNotice::setHandler({});
    platform::LogCapture log;
    mergeOnWorker(serverList(1, 2), true);
    EXPECT_EQ(shelfCount(), 2u);
    EXPECT_EQ(finishSyncPosts_, 1);
    EXPECT_TRUE(log.contains("同步成功^_^"));
    EXPECT_TRUE(alertTexts().empty());
    installLowerHooks();
}

TEST_F(ShelfMergeTest, NewEntriesPastTheCapacityOfANearlyFullShelfGoToTheTemporaryShelf) {
    storeShelf(1, 598);
    Value list = serverList(1, 603);
    mergeOnWorker(list);
    EXPECT_EQ(shelfCount(), 600u);
    EXPECT_EQ(tmpCount(), 3u);
    EXPECT_EQ(hudTexts(), std::vector<std::string>{"书架已满,现在加入临时书架"});
    EXPECT_EQ(finishSyncPosts_, 1);
}

TEST_F(ShelfMergeTest, AnEmptyServerListChangesNothing) {
    storeShelf(1, 2);
    mergeOnWorker(Value::list(), true);
    mergeOnWorker(Value(), true);
    EXPECT_EQ(shelfCount(), 2u);
    EXPECT_FALSE(AppGlobalData::shareAppGlobalData()->appStatus()->bookshelfUpdateTime().has_value());
    EXPECT_EQ(finishSyncPosts_, 0);
    EXPECT_TRUE(alertTexts().empty());
}

// The account's update records come with the whole-shelf sync when the device has none: asked for in
// the sync's request step (off the store's queue) once the service has answered with a shelf to take,
// and stored by its merge before any row is filled.
TEST_F(ShelfMergeTest, MissingUpdateRecordsAreFetchedWithTheSync) {
    const auto records = [] { return platform::UserDefaults::standard().arrayForKey("UpdateTimeArr"); };
    const auto sandboxRequests = [&] {
        size_t n = 0;
        for (const auto& r : service_.requests()) n += r.path == kSandboxPath;
        return n;
    };
    const auto sync = [&] {
        db_->backgroundTaskQueue()->addOperation(SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, false));
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return db_->backgroundTaskQueue()->operationCount() == 0 && AccountSyncTask::inFlight() == 0; }, 20));
        platform::RunLoop::main().runPending();
    };
    service_.on("POST", "/v3/app/ios/phone/fav/index",
                kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[{"comic_id":"7","sort":2,
                    "last_update_chapter_id":"71"}]}})"));
    platform::UserDefaults::standard().removeObjectForKey("UpdateTimeArr");
    service_.on("GET", kSandboxPath,
                kuvtest::Reply::json(R"({"code":1,"data":{"history":"[{\"comicID\":\"7\",\"chapterID\":\"71\"}]"}})"));
    sync();
    ASSERT_EQ(sandboxRequests(), 1u);
    EXPECT_NE(service_.lastRequest(kSandboxPath).query.find("user_id=42"), std::string::npos);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0]["chapterID"].stringValue(), "71");
    // The row was filled with them: comic 7 was seen up to its newest chapter, so it has no update.
    auto row = db_->inMainGetBookshelfWithComicId(Value("7"));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->isHasUpdate());

    // With records on the device none are asked for.
    sync();
    EXPECT_EQ(sandboxRequests(), 1u);

    // A refusal leaves the key as it was and the merge goes on.
    platform::UserDefaults::standard().setObject(Value::list(), "UpdateTimeArr");
    service_.on("GET", kSandboxPath, kuvtest::Reply::json(R"({"code":0,"data":{"history":"[1]"}})"));
    sync();
    EXPECT_EQ(sandboxRequests(), 2u);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(shelfCount(), 1u);

    // An empty cloud shelf is not merged, so its records are not asked for.
    service_.on("POST", "/v3/app/ios/phone/fav/index",
                kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[]}})"));
    sync();
    EXPECT_EQ(sandboxRequests(), 2u);
}

}  // namespace
