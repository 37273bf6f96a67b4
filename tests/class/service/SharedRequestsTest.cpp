// The request classes of the shared layer send the paths and parameters their owners rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/service/SystemConfig.h"
#include "class/model/User.h"
#include "class/service/BookShelfInfoSynchronizationService.h"
#include "class/service/BuyChapterService.h"
#include "class/service/ChangeUserPhotoService.h"
#include "class/service/CheckComicUpdateService.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/service/GetSandboxService.h"
#include "class/service/SetSandboxService.h"
#include "class/service/ShareCallService.h"
#include "class/service/UpdateHistory.h"
#include "class/service/UpdateVersionService.h"
#include "class/service/UploadReadLog.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "tests/class/service/ServiceTestSupport.h"
#include "tests/support/FakeService.h"
#include "tests/support/LoginKeyForTests.h"

using platform::RunLoop;
using platform::Value;
using kuvtest::Fields;
using kuvtest::RecordedRequest;
using kuvtest::Reply;

namespace {

// The login the fixture's requests are given: the account it stores.
Login k1Login() { return Login(LoginGeneration::current(), std::string("K1"), std::string("1001")); }

// ownParams drops these names from the query, so the cases below can compare what is left exactly.
// A further parameter sent with each request would have to be listed here, or every exact
// comparison fails.
const std::string kCommonNames[] = {"key", "version", "deviceId", "model", "time"};

// The request's own query parameters, without the common pieces.
Fields ownParams(const RecordedRequest& r) {
    // Fields are copied in the order they were sent and repeats are kept, which lets the share
    // test address them by index. A request's own query parameter named "key" would be dropped
    // here too; the form fields don't pass through this filter.
    Fields out;
    for (const auto& field : r.queryParams) {
        bool common = false;
        for (const auto& name : kCommonNames) common = common || field.first == name;
        if (!common) out.push_back(field);
    }
    return out;
}

// Runs the request classes against the fake service with one account stored as the current user,
// and a single catch-all reply for any path they ask for.
class SharedRequestsTest : public ServiceTest {
protected:
    void SetUp() override {
        // The base set-up has to come first: it resets AppGlobalData, so an account stored before
        // it would be lost.
        ServiceTest::SetUp();
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::string("K1")));
        user->setUserId(std::string("1001"));
        // Because the reply matches whatever path is requested, a wrong path shows up as a failed
        // path comparison and not as a transport error. The null message is there for the check on
        // how nulls are kept.
        service.onPrefix("*", "/", Reply::json(R"({"code":1,"data":{"stateCode":1,"message":null}})"));
    }
};

// Each row builds one request, names what should reach the service, and says where that class
// keeps its reply; the loop below sends and checks them all alike. A new request class needs just
// a new row.
TEST_F(SharedRequestsTest, PathsMethodsAndParameters) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<BaseWebService>()> make;
        std::string method;
        std::string path;
        Fields params;  // query parameters of a GET (common pieces left out) or form fields of a POST
        // The accessor differs between classes (one has versionDictionary instead of data), so
        // each row brings its own. The cast to a reference throws std::bad_cast if a row's make
        // and reply name different classes.
        std::function<const Value&(BaseWebService&)> reply;
    };
    // Line breaks, quotes and spaces must survive the form encoding unchanged: unlike the log
    // requests, this one sends its text without base64.
    const std::string pretty = "{\n  \"45\" : [\n    \"2024-01-01 10:00\"\n  ]\n}";
    const std::vector<Case> cases = {
        {"comic detail",
         [] {
             // The chapter and page are set as well, yet the expected query holds just the comic
             // id: setting them must not add parameters.
             auto r = GetComicBasicInfoService::init();
             r->setComicId(std::string("45"));
             r->setChapterId(std::string("101"));
             r->setPageId(std::string("901"));
             return r;
         },
         "GET", "/v3/app/ios/phone/comic/detail", {{"comicid", "45"}},
         [](BaseWebService& s) -> const Value& { return dynamic_cast<GetComicBasicInfoService&>(s).data(); }},
        {"chapter purchase",
         [] {
             auto r = BuyChapterService::init(LoginGeneration::current());
             r->setComic_id(45);
             r->setChapter(std::string("[123]"));
             return r;
         },
         "GET", "/v3/app/ios/phone/buyChapter/buy", {{"comicId", "45"}, {"chapter", "[123]"}},
         [](BaseWebService& s) -> const Value& { return dynamic_cast<BuyChapterService&>(s).data(); }},
        {"shelf history down",
         [] {
             auto r = GetSandboxService::init();
             r->setUser_id(1001);
             return r;
         },
         "GET", "/v3/app/ios/phone/fav/getFavHistory", {{"user_id", "1001"}},
         [](BaseWebService& s) -> const Value& { return dynamic_cast<GetSandboxService&>(s).data(); }},
        {"shelf history up",
         [pretty] {
             auto r = SetSandboxService::init();
             r->setUser_id(1001);
             r->setStr(pretty);
             return r;
         },
         "POST", "/v3/app/ios/phone/fav/setFavHistory", {{"user_id", "1001"}, {"str", pretty}},
         [](BaseWebService& s) -> const Value& { return dynamic_cast<SetSandboxService&>(s).data(); }},
        {"page-read log",
         [] {
             auto r = UpdateHistory::init();
             // The JSON travels as base64, and the login's key is expected in the form body as
             // well as in the query.
             r->setImage_ids(std::string(R"({"m45":{"lr":"101_901"}})"));
             r->setLogin(Login(LoginGeneration::current(), std::string("K1"), std::string("1001")));
             return r;
         },
         "POST", "/v3/app/ios/phone/read/memberReadLog",
         {{"image_ids", platform::text::base64Encode(R"({"m45":{"lr":"101_901"}})")}, {"key", "K1"}},
         [](BaseWebService& s) -> const Value& { return dynamic_cast<UpdateHistory&>(s).data(); }},
        {"older page-view log",
         [] {
             auto r = UploadReadLog::init();
             r->setImageIds(std::string("901,902"));
             return r;
         },
         "POST", "/ios/phone/image_log.php", {{"image_ids", platform::text::base64Encode("901,902")}},
         [](BaseWebService& s) -> const Value& { return dynamic_cast<UploadReadLog&>(s).data(); }},
        {"version query", [] { return UpdateVersionService::init(); }, "GET", "/v3/app/ios/phone/version/newVersion", {},
         [](BaseWebService& s) -> const Value& { return dynamic_cast<UpdateVersionService&>(s).versionDictionary(); }},
        {"profile change",
         [] {
             // The picture bytes are set but are not expected among the form fields, which hold
             // just the three texts.
             auto r = ChangeUserPhotoService::init();
             r->setDevice_id(std::string("DEV-1"));
             r->setNickname(std::string("小明"));
             r->setEmail(std::string("a@b.c"));
             r->setFile(std::string("\x89PNG"));
             return r;
         },
         "POST", "/v3/app/ios/phone/member/modify", {{"device_id", "DEV-1"}, {"nickname", "小明"}, {"email", "a@b.c"}},
         [](BaseWebService& s) -> const Value& { return dynamic_cast<ChangeUserPhotoService&>(s).data(); }},
        {"older shelf upload",
         [] {
             auto r = BookShelfInfoSynchronizationService::init();
             r->setComicIdsData(std::string("45,46"));
             return r;
         },
         "GET", "/ios/phone/fav.php", {{"data", platform::text::base64Encode("45,46")}},
         [](BaseWebService& s) -> const Value& { return dynamic_cast<BookShelfInfoSynchronizationService&>(s).data(); }},
        {"older update check",
         [] {
             // The two lists are paired by position, each pair written as id, bar, time, two bars:
             // "1|10||" followed by "2|20||".
             auto r = CheckComicUpdateService::init();
             r->setComicIdList({"1", "2"});
             r->setUpdateTimeList({"10", "20"});
             return r;
         },
         "POST", "/ios/phone/check_update.php", {{"post_data", "1|10||2|20||"}},
         [](BaseWebService& s) -> const Value& { return dynamic_cast<CheckComicUpdateService&>(s).data(); }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Forgetting the previous row's request is what makes the count of exactly one below
        // meaningful.
        service.clearRequests();
        auto request = tc.make();
        // A request that already carries a login keeps it; the others get the fixture's account,
        // so the "K1" check holds for every row.
        if (request->login() == Login()) request->setLogin(k1Login());
        request->synchronousRequest();
        // Fatal checks, since lastRequest below has nothing useful to give if no request arrived.
        ASSERT_FALSE(request->error());
        ASSERT_EQ(service.requestCount(), 1u);
        const RecordedRequest sent = service.lastRequest();
        EXPECT_EQ(sent.method, tc.method);
        EXPECT_EQ(sent.path, tc.path);
        EXPECT_EQ(sent.param("key"), "K1");
        EXPECT_EQ(sent.query.back(), '&');
        if (tc.method == "GET") {
            EXPECT_EQ(ownParams(sent), tc.params);
        } else {
            // A POST still carries the common pieces in its query, but its own parameters belong
            // in the body alone.
            EXPECT_EQ(ownParams(sent), Fields{});
            EXPECT_EQ(sent.formFields, tc.params);
        }
        // The reply map is kept with its nulls as empty texts.
        const Value& reply = tc.reply(*request);
        EXPECT_EQ(reply["data"]["stateCode"], Value(1));
        EXPECT_EQ(reply["data"]["message"], Value(""));
    }

    // A reply that is not a map leaves the reply field empty.
    service.onPrefix("*", "/", Reply::json("[1,2]"));
    // No comic id or login is given, as just the handling of the array reply matters here.
    auto detail = GetComicBasicInfoService::init();
    detail->synchronousRequest();
    EXPECT_TRUE(detail->data().isMissing());
}

TEST_F(SharedRequestsTest, ShareKeyIsTheDigestOfSaltNumberTimeAndUser) {
    // Cut to whole seconds like the time that is sent: started at 100.7, a request stamped 100
    // would otherwise seem to be earlier than its own start.
    const double before = std::trunc(platform::now());
    auto share = ShareCallService::init();
    share->setLogin(k1Login());
    share->synchronousRequest();
    ASSERT_FALSE(share->error());
    const RecordedRequest sent = service.lastRequest();
    EXPECT_EQ(sent.path, "/v3/app/ios/phone/share/call");
    EXPECT_EQ(sent.method, "GET");
    Fields own = ownParams(sent);
    // Fatal, because the fields are read by index from here on.
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own[0].first, "sharekey");
    EXPECT_EQ(own[1].first, "stime");
    EXPECT_EQ(own[2].first, "snum");
    const std::string snum = own[2].second;
    const std::string stime = own[1].second;
    const int n = std::stoi(snum);
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 100);
    // Converting back rejects padding: "07" parses as 7, which prints as "7" and no longer
    // matches.
    EXPECT_EQ(std::to_string(n), snum);
    const double t = std::stod(stime);
    EXPECT_GE(t, before);
    EXPECT_LE(t, std::trunc(platform::now()));
    // The digest is rebuilt from the texts exactly as sent, so the number and time must be hashed
    // in the same form in which they appear in the query.
    EXPECT_EQ(own[0].second, platform::text::md5Hex("k4Tz7m" + snum + stime + "1001"));
    EXPECT_EQ(own[0].second.size(), 32u);

    // Equal pieces give equal keys; another number another key; a known digest.
    EXPECT_EQ(ShareCallService::shareKeyWithSnum_stime_userId("7", "1700000000", "1001"),
              ShareCallService::shareKeyWithSnum_stime_userId("7", "1700000000", "1001"));
    EXPECT_NE(ShareCallService::shareKeyWithSnum_stime_userId("7", "1700000000", "1001"),
              ShareCallService::shareKeyWithSnum_stime_userId("8", "1700000000", "1001"));
    // A published MD5 test value checks the digest without relying on md5Hex, which the comparison
    // above uses.
    EXPECT_EQ(ShareCallService::md5StringWithString("abc"), "900150983cd24fb0d6963f7d28e17f72");

    // Given a logged-out login: the user's part of the key is empty, whoever is logged in.
    share->setLogin(Login(LoginGeneration::current(), std::nullopt, std::nullopt));
    // The same object is sent again with its new login. User 1001 is still stored globally, so an
    // empty user part proves that the id comes from the request's login.
    share->synchronousRequest();
    const Fields loggedOut = ownParams(service.lastRequest());
    ASSERT_EQ(loggedOut.size(), 3u);
    // Index 2 is the number and index 1 the time, the order checked above; nothing follows the
    // time in the hashed text.
    EXPECT_EQ(loggedOut[0].second, platform::text::md5Hex("k4Tz7m" + loggedOut[2].second + loggedOut[1].second));
}

TEST_F(SharedRequestsTest, UpdateCheckPostDataEdges) {
    auto empty = CheckComicUpdateService::init();
    // With no lists set the parameter is still present, as an empty text. These checks read
    // parameter() directly and send nothing.
    EXPECT_EQ(empty->parameter()["post_data"], Value(""));
    auto shortTimes = CheckComicUpdateService::init();
    shortTimes->setComicIdList({"1", "2"});
    shortTimes->setUpdateTimeList({"10"});
    // The id list sets the number of entries, and a missing time becomes empty: "1|10||", then
    // "2|" with no time and "||", giving "2|||".
    EXPECT_EQ(shortTimes->parameter()["post_data"], Value("1|10||2|||"));
}

}  // namespace
