// The chapter requests and the chapter reply cache against the fake service.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/service/GetChapterInfoService.h"
#include "class/service/GetChapterInfoServiceTwo.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "tests/class/service/ServiceTestSupport.h"
#include "tests/support/FakeService.h"
#include "tests/support/LoginKeyForTests.h"

using platform::HttpError;
using platform::RunLoop;
using platform::Value;
using kuvtest::RecordedRequest;
using kuvtest::Reply;

namespace {

// GetChapterInfoService and GetChapterInfoServiceTwo are both answered on this one route, so the
// tests tell their requests apart by the parameters sent, such as imgtype.
constexpr const char* kChapterPath = "/v3/app/ios/phone/comic/chapter";
// In seconds (24 * 60 * 60), the unit of platform::now() and of the file times set below, so a
// week is 604800.
constexpr double kDay = 86400;

// The smallest reply the cache accepts: state code 1 and a list holding one map. pageId goes into
// the JSON unescaped, so it must hold no quote or backslash. total_tucao is null on purpose: the
// first request must keep it as null, the second must turn it into an empty text.
std::string pagesReply(const std::string& pageId) {
    return R"({"code":1,"data":{"stateCode":1,"message":"成功","returnData":[{"image_id":")" + pageId +
           R"(","location":"/p.jpg","width":800,"height":1200,"total_tucao":null,"domain":"http://img/","img05":"","img50":""}]}})";
}

// Stands in for the page that asked for a chapter and keeps one entry per report. The number of
// entries matters as much as their content: a chapter answered from the cache must give one
// report, even when a refresh reply follows it.
class Owner : public HttpBaseServiceDelegate {
public:
    struct Call {
        std::string pageId;  // the first page of the parsed reply at the time of the call
        // True only for a transport failure such as a dropped connection. A 500 or 502 reply with
        // a body that is no chapter is still reported without an error.
        bool hadError;
    };
    std::vector<Call> calls;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<HttpError>& error) override {
        // A service of another type gives a null pointer here; the call is then still recorded,
        // with an empty page id.
        auto request = std::dynamic_pointer_cast<GetChapterInfoService>(service);
        std::string pageId;
        // Copied out now because a refresh replaces the request's data later: in the refresh test
        // this entry stays "old" while the request itself ends up at "new". A reply without pages
        // still gets through this lookup, so its report is counted too.
        if (request) pageId = request->chapterData()["data"]["returnData"][0]["image_id"].stringValue();
        calls.push_back({pageId, error.has_value()});
    }
};

// A test usually lays a file in the cache or a route in the fake service, sends a request, waits
// for the owner's report or for the request to reach the service, then calls settle() before it
// looks at files. Without settle() a missing file could just mean that its write has not run yet.
class ChapterCacheTest : public ServiceTest {
protected:
    // The base set-up runs first. Each test gets a new owner, so its list of calls starts empty.
    void SetUp() override {
        ServiceTest::SetUp();
        AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey(std::nullopt));
        owner = std::make_shared<Owner>();
    }

    // Builds a new request for each open of a chapter. Tests call it twice with the same id to
    // play a later open, which shares nothing with the first request but the cache on disk. The
    // default comic "45" is the folder most checks look in.
    static std::shared_ptr<GetChapterInfoService> request(const std::string& chapterId, const std::string& comicId = "45") {
        auto r = GetChapterInfoService::init();
        // For the login in use (nobody logged in): a reply for a login that has ended is not cached.
        r->setLogin(Login(LoginGeneration::current(), std::nullopt, std::nullopt));
        r->setChapterId(chapterId);
        r->setComicId(comicId);
        r->setImgtype(std::string("1"));
        return r;
    }
    // Spells out the expected place by hand, so it also pins the layout: comic "45" and chapter
    // "101" give comicJson/45/101 under the cache directory. The ids are joined as they are, with
    // no check, so pass plain ones.
    static std::string cacheFile(const std::string& comicId, const std::string& chapterId) {
        return Utility::appCacheDirectory() + "comicJson/" + comicId + "/" + chapterId;
    }
    // The file's exact bytes, or nullopt when there is no such file. Comparing bytes shows that a
    // reply is stored as it was sent and not written out again from its parsed form.
    static std::optional<std::string> cached(const std::string& comicId, const std::string& chapterId) {
        return platform::files::read(cacheFile(comicId, chapterId));
    }
    // Every transfer ended and every reply reported; cache writes on the global queues done.
    static void settle() {
        // The order counts: a transfer that ends can leave a report for the main loop, and
        // handling a reply queues the file write, so the pool is waited for last. A failed
        // assertion here leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(RunLoop::main().runUntil([] { return platform::HttpClient::activeTransferCount() == 0; }, 5.0));
        RunLoop::main().runPending();
        platform::waitForPoolIdle();
    }

    std::shared_ptr<Owner> owner;
};

// With no file for the chapter, the owner hears nothing until the network reply is in, and that
// reply also fills the cache.
TEST_F(ChapterCacheTest, FirstOpenGoesToTheNetworkAndCachesTheReplyAsSent) {
    service.on("GET", kChapterPath, Reply::json(pagesReply("901")));
    auto r = request("101");
    r->setImgtype(std::string("3"));  // the request always asks for type 1
    r->sendAsynRequestAndCacheWithDelegate_isRefresh(owner, true);
    EXPECT_TRUE(owner->calls.empty());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !owner->calls.empty(); }, 5.0));
    settle();

    ASSERT_EQ(owner->calls.size(), 1u);
    EXPECT_EQ(owner->calls[0].pageId, "901");
    EXPECT_FALSE(owner->calls[0].hadError);
    // Stays false after a report from the network; the cached case below expects true.
    EXPECT_FALSE(r->isReturnFinish());
    EXPECT_EQ(r->cachePath(), cacheFile("45", "101"));
    // Parsed as sent: the null stays a null.
    EXPECT_TRUE(r->chapterData()["data"]["returnData"][0]["total_tucao"].isNull());
    EXPECT_EQ(cached("45", "101"), pagesReply("901"));
    EXPECT_EQ(r->returnData(), pagesReply("901"));

    const RecordedRequest sent = service.lastRequest();
    EXPECT_EQ(sent.param("chapter_id"), "101");
    EXPECT_EQ(sent.param("imgtype"), "1");
    // The comic id picks the cache folder and is not sent under this name.
    EXPECT_FALSE(sent.hasParam("comicId"));
}

// With a cached file and isRefresh true the request does two things: it reports the file's content
// before the send returns, then fetches the chapter quietly to renew the file and its own data.
TEST_F(ChapterCacheTest, CachedChapterAnswersAtOnceAndRefreshUpdatesTheFileWithoutASecondReport) {
    ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("45", "101", pagesReply("old")));
    // The delay keeps the network reply behind the cache answer, so the first report can only come
    // from the file.
    service.on("GET", kChapterPath, Reply::json(pagesReply("new")).withDelay(0.05));

    auto r = request("101");
    r->sendAsynRequestAndCacheWithDelegate_isRefresh(owner, true);
    // Told before the call returned, from the cache.
    ASSERT_EQ(owner->calls.size(), 1u);
    EXPECT_EQ(owner->calls[0].pageId, "old");
    EXPECT_TRUE(r->isReturnFinish());

    // The owner's single report has already happened, so it cannot serve as the signal here; the
    // test waits for the request to reach the service, then for its transfer to end.
    ASSERT_TRUE(service.waitForRequests(1));
    settle();
    EXPECT_EQ(owner->calls.size(), 1u);  // the network reply is not reported
    EXPECT_EQ(cached("45", "101"), pagesReply("new"));
    EXPECT_EQ(r->returnData(), pagesReply("new"));
    EXPECT_EQ(r->chapterData()["data"]["returnData"][0]["image_id"].text(), "new");
}

// With isRefresh false a cached file is the whole answer. The counts are read after settle(), so
// that a request sent late would still show.
TEST_F(ChapterCacheTest, OfflineReadOfACachedChapterSendsNothing) {
    ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("45", "101", pagesReply("old")));
    auto r = request("101");
    r->sendAsynRequestAndCacheWithDelegate_isRefresh(owner, false);
    ASSERT_EQ(owner->calls.size(), 1u);
    EXPECT_EQ(owner->calls[0].pageId, "old");
    settle();
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_EQ(r->runningTransferCount(), 0u);
}

// A chapter id from a reply that climbs out of the comic's cache folder never answers from a file
// elsewhere: the chapter comes from the server, and nothing is written outside.
TEST_F(ChapterCacheTest, AClimbingChapterIdIsNeverReadFromTheCache) {
    // Two real files lie where a joined path would lead. From comicJson/45, "../46/101" reaches
    // the other comic's chapter and "../../planted" reaches the file in the cache directory
    // itself. Were either read, the page id would be "other" or "planted" instead of "net".
    ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("46", "101", pagesReply("other")));
    const std::string planted = Utility::appCacheDirectory() + "planted";
    ASSERT_TRUE(platform::files::writeAtomic(planted, pagesReply("planted")));
    service.on("GET", kChapterPath, Reply::json(pagesReply("net")));
    // Besides the two climbing ids: "./101" is another spelling of a plain file in the folder,
    // ".." names a directory, and the last is a full path.
    for (const std::string& id : std::vector<std::string>{"../46/101", "../../planted", "./101", "..", planted}) {
        SCOPED_TRACE(id);
        owner->calls.clear();
        auto r = request(id);
        r->sendAsynRequestAndCacheWithDelegate_isRefresh(owner, false);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !owner->calls.empty(); }, 5.0));
        settle();
        EXPECT_EQ(owner->calls[0].pageId, "net");
        // An empty path means that the request has no place in the cache, either to read from or
        // to write to.
        EXPECT_EQ(r->cachePath(), "");
        // The blocking send has to refuse the same ids, so each one goes through both ways.
        auto blocking = request(id);
        blocking->sendSynRequestAndCacheIsRefresh(false);
        EXPECT_EQ(blocking->chapterData()["data"]["returnData"][0]["image_id"].text(), "net");
    }
    platform::waitForPoolIdle();
    EXPECT_EQ(cached("46", "101"), pagesReply("other"));
    EXPECT_EQ(platform::files::read(planted), pagesReply("planted"));
}

// A cached file with isRefresh false would normally end the matter without a request. With an
// empty weak pointer there is nobody to tell, so the chapter is fetched instead and the file
// replaced by the new reply.
TEST_F(ChapterCacheTest, NoOwnerMeansNoCacheAnswer) {
    ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("45", "101", pagesReply("old")));
    service.on("GET", kChapterPath, Reply::json(pagesReply("new")));
    auto r = request("101");
    r->sendAsynRequestAndCacheWithDelegate_isRefresh(std::weak_ptr<HttpBaseServiceDelegate>(), false);
    EXPECT_FALSE(r->isReturnFinish());
    ASSERT_TRUE(service.waitForRequests(1));
    settle();
    EXPECT_EQ(cached("45", "101"), pagesReply("new"));
}

TEST_F(ChapterCacheTest, RepliesThatAreNotASuccessAreNeverCached) {
    // transportError is what the owner must be told, not whether the reply was good: of these
    // cases only the dropped connection sets it.
    struct Case {
        const char* name;
        Reply reply;
        bool transportError;
    };
    const std::vector<Case> cases = {
        {"refused chapter", Reply::json(R"({"code":1,"data":{"stateCode":2,"message":"该章节需要购买后阅读","returnData":[]}})"), false},
        {"unknown chapter", Reply::json(R"({"code":1,"data":{"stateCode":0,"message":"章节不存在"}})"), false},
        {"state code as text 0", Reply::json(R"({"data":{"stateCode":"0","returnData":[]}})"), false},
        {"no state code", Reply::json(R"({"data":{"returnData":[]}})"), false},
        {"top level a list", Reply::json(R"([{"data":{"stateCode":1}}])"), false},
        {"HTML error page", Reply::text("<html><body>502 Bad Gateway</body></html>", 502, "text/html"), false},
        {"empty 500", Reply::text("", 500), false},
        {"connection dropped", Reply::dropConnection(), true},
    };
    int n = 0;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each case gets its own chapter id (200, 201, ...), so a file stored in one round cannot
        // answer in the next.
        const std::string chapterId = std::to_string(200 + n++);
        service.clearRoutes();
        service.on("GET", kChapterPath, tc.reply);
        owner->calls.clear();
        auto r = request(chapterId);
        r->sendAsynRequestAndCacheWithDelegate_isRefresh(owner, true);
        // The owner is told of a failed chapter as well, once; only the file must be missing.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !owner->calls.empty(); }, 5.0));
        settle();
        ASSERT_EQ(owner->calls.size(), 1u);
        EXPECT_EQ(owner->calls[0].hadError, tc.transportError);
        EXPECT_FALSE(platform::files::exists(cacheFile("45", chapterId)));

        // The next open still goes to the network, which now answers properly.
        service.clearRoutes();
        service.on("GET", kChapterPath, Reply::json(pagesReply("ok")));
        owner->calls.clear();
        auto again = request(chapterId);
        again->sendAsynRequestAndCacheWithDelegate_isRefresh(owner, false);
        // isRefresh is false here, so a file left by the bad reply would have answered before the
        // send returned. An empty list proves that nothing was stored.
        EXPECT_TRUE(owner->calls.empty());
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !owner->calls.empty(); }, 5.0));
        settle();
        EXPECT_EQ(owner->calls[0].pageId, "ok");
        EXPECT_EQ(cached("45", chapterId), pagesReply("ok"));
    }
}

// The refresh after a cache answer brings a refusal. The owner has its chapter already and gets no
// second report, and the stored copy outlives the bad reply.
TEST_F(ChapterCacheTest, AnErrorAfterACacheAnswerKeepsTheGoodFile) {
    ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("45", "101", pagesReply("old")));
    service.on("GET", kChapterPath, Reply::json(R"({"data":{"stateCode":0,"message":"系统繁忙"}})"));
    auto r = request("101");
    r->sendAsynRequestAndCacheWithDelegate_isRefresh(owner, true);
    ASSERT_TRUE(service.waitForRequests(1));
    settle();
    EXPECT_EQ(owner->calls.size(), 1u);
    EXPECT_EQ(cached("45", "101"), pagesReply("old"));
}

// A reply that says success but whose pages cannot be read (wrong types, no list, a damaged entry) would
// answer every later open for a week ahead of the network with a chapter that cannot show: the cached
// chapter stays, and a chapter with no copy is fetched again next time.
TEST_F(ChapterCacheTest, ASuccessWhosePagesCannotBeReadReplacesNoCachedChapter) {
    // A page that is fine by itself, so in the cases that pair it with a damaged one only the
    // second entry can be the reason for refusing the reply.
    const std::string entry = R"({"image_id":"bad","location":"/p.jpg","width":800,"height":1200})";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"pages null", R"({"data":{"stateCode":1,"returnData":null}})"},
        {"pages a map", R"({"data":{"stateCode":1,"returnData":)" + entry + "}}"},
        {"pages a text", R"({"data":{"stateCode":"1","returnData":"[]"}})"},
        {"pages a number", R"({"data":{"stateCode":1,"returnData":3}})"},
        {"no pages", R"({"data":{"stateCode":1,"returnData":[]}})"},
        {"no page list", R"({"code":1,"data":{"stateCode":1,"message":"成功"}})"},
        {"a page a number", R"({"data":{"stateCode":1,"returnData":[7]}})"},
        {"a good page then a damaged one", R"({"data":{"stateCode":1,"returnData":[)" + entry + R"(,"x"]}})"},
        {"a page null", R"({"data":{"stateCode":1,"returnData":[)" + entry + R"(,null]}})"},
    };
    int n = 0;
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        // Two ids per case, 300 and 400 in the first round: one has a good copy to protect, the
        // other has no copy, so the bad reply would be the first thing stored.
        const std::string kept = std::to_string(300 + n), fresh = std::to_string(400 + n);
        ++n;
        ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("45", kept, pagesReply("good")));
        service.clearRoutes();
        service.on("GET", kChapterPath, Reply::json(body));
        owner->calls.clear();
        // Read anew in each round, so the wait below is for this round's request and not met by an
        // earlier one.
        const size_t sent = service.requestCount();
        auto r = request(kept);
        r->sendAsynRequestAndCacheWithDelegate_isRefresh(owner, true);
        ASSERT_TRUE(service.waitForRequests(sent + 1));
        settle();
        EXPECT_EQ(cached("45", kept), pagesReply("good"));
        auto again = request(kept);
        again->sendAsynRequestAndCacheWithDelegate_isRefresh(owner, false);
        // Both opens of the kept chapter were answered from the file: the first made entry 0 and
        // this one entry 1. The chapter without a copy then adds the third entry, which has to
        // come from the network.
        ASSERT_EQ(owner->calls.size(), 2u);
        EXPECT_EQ(owner->calls[1].pageId, "good");

        auto first = request(fresh);
        first->sendAsynRequestAndCacheWithDelegate_isRefresh(owner, false);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return owner->calls.size() == 3; }, 5.0));
        settle();
        EXPECT_FALSE(platform::files::exists(cacheFile("45", fresh)));
    }
}

// A file that is there counts as an answer whatever it holds. The owner is told at once and
// without an error, and only the missing chapter data shows that the text could not be read.
TEST_F(ChapterCacheTest, CachedTextThatIsNotAMapStillAnswersWithNoPages) {
    // The path is an optional: a plain id such as "45" gives one, while an id with a slash in it
    // gives nullopt.
    const std::string dir = *Utility::backChapterJsonCachePathWithComidID("45");
    ASSERT_TRUE(platform::files::writeAtomic(dir + "/101", "\xff\xfe not json"));
    auto r = request("101");
    r->sendAsynRequestAndCacheWithDelegate_isRefresh(owner, false);
    ASSERT_EQ(owner->calls.size(), 1u);
    EXPECT_FALSE(owner->calls[0].hadError);
    EXPECT_TRUE(r->chapterData().isMissing());
}

// The second request differs in three ways: it turns nulls into empty texts, sends no imgtype and
// writes no cache file.
TEST_F(ChapterCacheTest, SecondChapterRequestRewritesNulls) {
    service.on("GET", kChapterPath, Reply::json(pagesReply("901")));
    auto two = GetChapterInfoServiceTwo::init();
    two->setChapterId(std::string("101"));
    two->synchronousRequest();
    ASSERT_FALSE(two->error());
    EXPECT_EQ(two->chapterData()["data"]["returnData"][0]["total_tucao"], Value(""));
    const RecordedRequest sent = service.lastRequest();
    EXPECT_EQ(sent.param("chapter_id"), "101");
    EXPECT_FALSE(sent.hasParam("imgtype"));
    // Waits first, so that a write still queued would be seen by the check that the whole cache
    // directory is absent.
    platform::waitForPoolIdle();
    EXPECT_FALSE(platform::files::exists(Utility::chapterJsonCacheDirectory()));  // no cache of its own
}

TEST_F(ChapterCacheTest, BlockingTwinReadsTheCacheElseTheNetwork) {
    service.on("GET", kChapterPath, Reply::json(pagesReply("net")));
    ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("45", "101", pagesReply("old")));
    auto fromCache = request("101");
    // Unlike the sending with an owner, the blocking one stops at the cached file even when
    // isRefresh is true: the service has seen no request afterwards.
    fromCache->sendSynRequestAndCacheIsRefresh(true);
    EXPECT_EQ(fromCache->chapterData()["data"]["returnData"][0]["image_id"].text(), "old");
    EXPECT_EQ(service.requestCount(), 0u);

    auto fromNetwork = request("102");
    fromNetwork->sendSynRequestAndCacheIsRefresh(false);
    EXPECT_EQ(fromNetwork->chapterData()["data"]["returnData"][0]["image_id"].text(), "net");
    // The call blocks for the reply but not for the file, which is written on the pool.
    platform::waitForPoolIdle();
    EXPECT_EQ(cached("45", "102"), pagesReply("net"));
}

// Age is judged by modification time. The entries cover a file past the week, one within it, a
// comic that is old as a whole, and one file just short of the limit.
TEST_F(ChapterCacheTest, WeeklyPurgeRemovesOldEntriesOnly) {
    const double now = platform::now();
    for (const auto& [comic, chapter] : std::vector<std::pair<std::string, std::string>>{
             {"45", "eight"}, {"45", "six"}, {"46", "old1"}, {"46", "old2"}, {"47", "edge"}}) {
        // The content plays no part here; only the times set below decide what goes.
        ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData(comic, chapter, "{}"));
    }
    ASSERT_TRUE(platform::files::setModified(cacheFile("45", "eight"), now - 8 * kDay));
    ASSERT_TRUE(platform::files::setModified(cacheFile("45", "six"), now - 6 * kDay));
    // A comic whose directory and files are all old goes whole.
    ASSERT_TRUE(platform::files::setModified(cacheFile("46", "old1"), now - 9 * kDay));
    ASSERT_TRUE(platform::files::setModified(cacheFile("46", "old2"), now - 10 * kDay));
    // Set after the files are in place, because creating a file in a folder renews the folder's
    // own time.
    ASSERT_TRUE(platform::files::setModified(Utility::chapterJsonCacheDirectory() + "/46", now - 9 * kDay));
    // Exactly seven days counts as old; a second less does not.
    ASSERT_TRUE(platform::files::setModified(cacheFile("47", "edge"), now - 7 * kDay + 60));

    // Takes no time argument and does its work on the pool, hence the wait. The "edge" file is 60
    // seconds short of a week here (604740 of 604800 seconds), a margin for the time the test
    // itself takes.
    Utility::checkChapterJsonCache();
    platform::waitForPoolIdle();

    EXPECT_FALSE(platform::files::exists(cacheFile("45", "eight")));
    EXPECT_TRUE(platform::files::exists(cacheFile("45", "six")));
    EXPECT_FALSE(platform::files::exists(Utility::chapterJsonCacheDirectory() + "/46"));
    EXPECT_TRUE(platform::files::exists(cacheFile("47", "edge")));

    // This form takes the time to judge by and is done when it returns. Moved on by 61 seconds,
    // "edge" is 604801 seconds old and goes, while "six", at about six days, stays.
    Utility::purgeChapterJsonCacheOlderThanWeek(now + 60 + 1);
    EXPECT_FALSE(platform::files::exists(cacheFile("47", "edge")));
    EXPECT_TRUE(platform::files::exists(cacheFile("45", "six")));

    // Nothing to purge: nothing happens.
    Utility::removeJsonCacheDir();
    // With the directory gone the purge must neither fail nor create it again.
    Utility::purgeChapterJsonCacheOlderThanWeek(now);
    EXPECT_FALSE(platform::files::exists(Utility::chapterJsonCacheDirectory()));
}

// A comic's folder of the chapter cache that is a symbolic link planted there, to a folder of the
// person's own, is not the client's: the weekly purge deletes nothing through it, and no chapter reply
// is written through it; the client's own old entries beside it still go.
TEST_F(ChapterCacheTest, ALinkPlantedInTheCacheIsNeitherPurgedNorWrittenThrough) {
    const double now = platform::now();
    const std::string outside = root_ + "/outside";
    ASSERT_TRUE(platform::files::makeDirectories(outside));
    // "old" is the bait for the purge, being 30 days past its writing, and "101" the bait for a
    // write, having the name of the chapter stored below.
    ASSERT_TRUE(platform::files::writeAtomic(outside + "/old", "mine"));
    ASSERT_TRUE(platform::files::writeAtomic(outside + "/101", "mine too"));
    ASSERT_TRUE(platform::files::setModified(outside + "/old", now - 30 * kDay));
    ASSERT_TRUE(platform::files::makeDirectories(Utility::chapterJsonCacheDirectory()));
    const std::string link = Utility::chapterJsonCacheDirectory() + "/45";
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    // An old entry of the client's own shows that the purge really ran; without it, an untouched
    // "old" would prove little.
    ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("46", "9", "{}"));
    ASSERT_TRUE(platform::files::setModified(cacheFile("46", "9"), now - 8 * kDay));

    Utility::purgeChapterJsonCacheOlderThanWeek(now);
    EXPECT_EQ(platform::files::read(outside + "/old"), std::optional<std::string>("mine"));
    EXPECT_FALSE(platform::files::exists(cacheFile("46", "9")));

    EXPECT_FALSE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("45", "101", "{\"x\":1}"));
    EXPECT_EQ(platform::files::read(outside + "/101"), std::optional<std::string>("mine too"));
    std::vector<std::string> names;
    // The names are compared as a whole, so an extra file left behind the link, under whatever
    // name, fails the test as well.
    for (const auto& f : platform::files::list(outside)) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"101", "old"}));
}

// A chapter id removes one file and nullopt removes the comic's whole folder; the neighbouring
// comic must survive both.
TEST_F(ChapterCacheTest, RemovalsByChapterComicAndWhole) {
    for (const auto& [comic, chapter] :
         std::vector<std::pair<std::string, std::string>>{{"45", "1"}, {"45", "2"}, {"46", "1"}}) {
        ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData(comic, chapter, "{}"));
    }
    Utility::removeJsonCacheWithComicId_withChapterID("45", std::string("1"));
    EXPECT_FALSE(platform::files::exists(cacheFile("45", "1")));
    EXPECT_TRUE(platform::files::exists(cacheFile("45", "2")));
    Utility::removeJsonCacheWithComicId_withChapterID("45", std::string("9"));  // absent: nothing
    Utility::removeJsonCacheWithComicId_withChapterID("45", std::nullopt);
    EXPECT_FALSE(platform::files::exists(Utility::chapterJsonCacheDirectory() + "/45"));
    EXPECT_TRUE(platform::files::exists(cacheFile("46", "1")));

    // Ids that would reach outside their directory name nothing.
    Utility::removeJsonCacheWithComicId_withChapterID("", std::nullopt);
    // Joined to the path, ".." as a comic would name the cache directory itself, and ".." as a
    // chapter of "46" would name the folder of all comics. The file of "46" checked below would be
    // lost with either.
    Utility::removeJsonCacheWithComicId_withChapterID("..", std::nullopt);
    Utility::removeJsonCacheWithComicId_withChapterID("46", std::string(".."));
    EXPECT_TRUE(platform::files::exists(cacheFile("46", "1")));
    // A refused write tells its caller so by returning false, for a climbing chapter name as for
    // an empty comic id.
    EXPECT_FALSE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("46", "../x", "{}"));
    EXPECT_FALSE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("", "1", "{}"));
    EXPECT_EQ(Utility::backChapterJsonCachePathWithComidID("a/b"), std::nullopt);

    Utility::removeJsonCacheDir();
    EXPECT_FALSE(platform::files::exists(Utility::chapterJsonCacheDirectory()));
    Utility::removeJsonCacheDir();  // twice: nothing
    // The directories come back with the next write.
    EXPECT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("45", "1", "{}"));
}

TEST_F(ChapterCacheTest, AReplyThatArrivedBeforeARemovalIsNotWrittenAfterIt) {
    // The write of a reply runs later on a global queue; the comic's cache is removed in between (a
    // purchase). The old reply must not come back.
    const uint64_t before = Utility::chapterJsonCacheGeneration();
    // Nothing of this comic has been stored in the test, yet the removal still outdates the number
    // taken before it, so the write below is refused.
    Utility::removeJsonCacheWithComicId_withChapterID("45", std::nullopt);
    EXPECT_FALSE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("45", "1", "{}", before));
    EXPECT_FALSE(platform::files::exists(cacheFile("45", "1")));
    // A reply of after the removal is written.
    EXPECT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData(
        "45", "1", "{}", Utility::chapterJsonCacheGeneration()));
    // Through the request: the reply is taken, the cache removed, then the queued write runs.
    auto r = request("2");
    // Taking the reply only queues its write, so either order may happen. A write that runs first
    // is deleted by the removal, and one that runs later carries the older generation and is
    // refused. The file is missing in both cases.
    ASSERT_TRUE(r->handleResponseData(pagesReply("902")));
    Utility::removeJsonCacheDir();
    platform::waitForPoolIdle();
    EXPECT_FALSE(cached("45", "2"));
}

TEST_F(ChapterCacheTest, BulkPrefetchCachesSuccessfulChaptersOnly) {
    // Chapters 2, 3 and 4 fail in three ways: a refusal, a dropped connection and an error page.
    // Chapter 5 succeeds after them, which shows that a failure does not end the run.
    service.on("GET", kChapterPath, [](const RecordedRequest& req) {
        const std::string id = req.param("chapter_id");
        if (id == "2") return Reply::json(R"({"data":{"stateCode":2,"message":"该章节为VIP章节"}})");
        if (id == "3") return Reply::dropConnection();
        if (id == "4") return Reply::text("<html>oops</html>", 500, "text/html");
        return Reply::json(pagesReply("p" + id));
    });
    Utility::downloadJsonSaveLocalCacheWithComicID_withChapterIDArr("45", {"1", "2", "3", "4", "5"}, Login(LoginGeneration::current(), std::nullopt, std::nullopt));
    // A dropped request that is sent twice can bring the count to five before chapter 5 is asked
    // for; waiting for the pool covers the rest.
    ASSERT_TRUE(service.waitForRequests(5, 10.0));
    platform::waitForPoolIdle();

    EXPECT_EQ(cached("45", "1"), pagesReply("p1"));
    EXPECT_FALSE(platform::files::exists(cacheFile("45", "2")));
    EXPECT_FALSE(platform::files::exists(cacheFile("45", "3")));
    EXPECT_FALSE(platform::files::exists(cacheFile("45", "4")));
    EXPECT_EQ(cached("45", "5"), pagesReply("p5"));
    // One after another, in order (the transport may send a dropped request twice).
    std::vector<std::string> order;
    for (const auto& r : service.requests()) order.push_back(r.param("chapter_id"));
    // Only neighbours are merged: 1, 2, 3, 3, 4, 5 becomes 1 to 5, whereas a chapter asked for
    // again later would stay in the list and fail the comparison.
    order.erase(std::unique(order.begin(), order.end()), order.end());
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST_F(ChapterCacheTest, BulkPrefetchSkipsRepliesAlreadyCached) {
    service.on("GET", kChapterPath, [](const RecordedRequest& req) {
        return Reply::json(pagesReply("new" + req.param("chapter_id")));
    });
    ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("45", "2", pagesReply("old2")));
    ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("45", "4", pagesReply("old4")));
    Utility::downloadJsonSaveLocalCacheWithComicID_withChapterIDArr("45", {"1", "2", "3", "4"}, Login(LoginGeneration::current(), std::nullopt, std::nullopt));
    ASSERT_TRUE(service.waitForRequests(2, 10.0));
    // Lets the whole run end before the requests are listed, so one for chapter 2 or 4 would be
    // seen.
    platform::waitForPoolIdle();
    std::vector<std::string> asked;
    for (const auto& r : service.requests()) asked.push_back(r.param("chapter_id"));
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(cached("45", "1"), pagesReply("new1"));
    EXPECT_EQ(cached("45", "2"), pagesReply("old2"));
    EXPECT_EQ(cached("45", "4"), pagesReply("old4"));
}

TEST_F(ChapterCacheTest, CacheableReplyRule) {
    // A reply may be stored when data.stateCode is 1, be it a number, 1.0 or the text "1", and
    // returnData is a list with at least one entry, all of them maps. An empty map is enough as an
    // entry. The value true and the text "1x" do not count as 1.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"data":{"stateCode":1,"returnData":[{"image_id":"1"}]}})", true},
        {R"({"data":{"stateCode":"1","returnData":[{}]}})", true},
        {R"({"data":{"stateCode":1.0,"returnData":[{"image_id":2}]}})", true},
        {R"({"data":{"stateCode":1}})", false},
        {R"({"data":{"stateCode":1,"returnData":[{"image_id":"1"},[]]}})", false},
        {R"({"data":{"stateCode":"1x"}})", false},
        {R"({"data":{"stateCode":2}})", false},
        {R"({"data":{"stateCode":null}})", false},
        {R"({"data":{"stateCode":true}})", false},
        {R"({"stateCode":1})", false},
        {R"({"data":[{"stateCode":1}]})", false},
        {"", false},
        {"{\"data\":{\"stateCode\":1}", false},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(GetChapterInfoService::isCacheableReply(bytes), expected) << bytes;
}

}  // namespace

namespace {

// A reply body handed to the chapter request: what it parses to and whether it lands in the cache.
TEST_F(ChapterCacheTest, OneParseGivesTheSameDataAndCacheDecisionAsBefore) {
    // The bodies go straight into handleResponseData, with no transfer. parsed and cached are
    // separate because a refusal or an empty page list is a readable reply that still must not be
    // stored.
    struct Case {
        const char* name;
        std::string body;
        bool parsed;  // chapterData is the body's JSON map (nulls kept)
        bool cached;
    };
    const std::vector<Case> cases = {
        {"success", pagesReply("a1"), true, true},
        {"success with the state code as text", R"({"data":{"stateCode":"1","returnData":[{"image_id":"t1"}]}})", true, true},
        {"success with no pages", R"({"data":{"stateCode":"1","returnData":[]}})", true, false},
        {"refused", R"({"data":{"stateCode":2,"returnData":[]}})", true, false},
        {"state code outside data", R"({"stateCode":1})", true, false},
        {"top level a list", R"([{"data":{"stateCode":1}}])", false, false},
        {"top level a number", "1", false, false},
        {"cut short", R"({"data":{"stateCode":1})", false, false},
        {"not UTF-8", "{\"data\":{\"stateCode\":1,\"message\":\"\xff\xfe\"}}", false, false},
        {"empty", "", false, false},
        {"HTML", "<html>502</html>", false, false},
    };
    int n = 0;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string chapterId = std::to_string(700 + n++);
        auto r = request(chapterId);
        // True even for an empty body or HTML, so the result says nothing about success; the
        // chapter data and the file do.
        ASSERT_TRUE(r->handleResponseData(tc.body));
        platform::waitForPoolIdle();
        EXPECT_EQ(r->returnData(), tc.body);
        if (tc.parsed) {
            EXPECT_EQ(r->chapterData(), Value::parseJSON(tc.body));
        } else {
            // The raw bytes are kept either way, but a body that is no JSON map leaves the chapter
            // data missing, a list or a bare number included.
            EXPECT_TRUE(r->chapterData().isMissing());
        }
        EXPECT_EQ(platform::files::exists(cacheFile("45", chapterId)), tc.cached);
        if (tc.cached) {
            EXPECT_EQ(cached("45", chapterId), tc.body);
        }
        // The rule on the bytes and the rule on the parsed reply agree.
        EXPECT_EQ(GetChapterInfoService::isCacheableReply(tc.body), tc.cached);
        EXPECT_EQ(GetChapterInfoService::isCacheableParsedReply(r->chapterData()), tc.cached);
    }
}

}  // namespace
