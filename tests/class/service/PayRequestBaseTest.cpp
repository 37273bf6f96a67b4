/*
 * Checks the requests built on PayBaseWebService, plus two small requests of the API server,
 * against a fake HTTP service. The fixture points the pay base address at that service and fixes
 * the device id and the key, while the probe fixes the time, so a URL can be compared as one whole
 * string. Some tests ask for the URL without sending. The others register a reply for a route,
 * send, and then compare what the service recorded with what reached the parser or the delegate,
 * so the route has to be registered before the send.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/model/User.h"
#include "class/service/PayBaseWebService.h"
#include "class/service/PublicVarService.h"
#include "class/service/PushmessageService.h"
#include "platform/foundation/RunLoop.h"
#include "tests/class/service/ServiceTestSupport.h"
#include "tests/support/FakeService.h"
#include "tests/support/LoginKeyForTests.h"

using platform::RunLoop;
using platform::Value;
using kuvtest::Fields;
using kuvtest::Reply;

namespace {

constexpr int64_t kTime = 1700000000;

// Stands in for a concrete pay request. Its hooks read plain fields at call time, so a test can
// change the method, path or parameters up to the moment it asks for the URL or sends. The parser
// stores the text untouched, which shows what the base class hands over.
class PayProbe : public PayBaseWebService {
public:
    static std::shared_ptr<PayProbe> init() { return std::make_shared<PayProbe>(); }

    int method = kHttpGet;
    std::string endpoint = "pay/order.php";
    Value params = Value::map();
    // Stays unset until the parser runs, which tells "never parsed" apart from "parsed an empty
    // text".
    std::optional<std::string> received;  // the text handed to the parser

    int kuvHttpMethod() override { return method; }
    std::string path() override { return endpoint; }
    Value parameter() override { return params; }
    int64_t timestamp() override { return kTime; }
    void parseResponseString(const std::string& text) override { received = text; }
};

class PayRequestBaseTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The slash belongs to the base address because path() begins without one: the two simply
        // join, as in base + "/" + "pay/order.php".
        SystemConfig::setOverrideForTests(SystemConfig::kPayBaseEnv, service.baseURL() + "/");
        global()->appStatus()->setDeviceId("DEV-9");
        global()->user()->setKey(kuvtest::loginKey(std::nullopt));
    }
    static std::shared_ptr<AppGlobalData> global() { return AppGlobalData::shareAppGlobalData(); }
    std::string base() const { return service.baseURL() + "/"; }
    // The query pieces expected in every pay URL here, in their fixed order. The closing "&"
    // matters: parameters follow it directly and each brings its own "&", so a=1 gives
    // "...&time=1700000000&a=1&".
    static std::string common() {
        return "version=" + SystemConfig::getWebServiceVersion() + "&device_id=DEV-9&time=" + std::to_string(kTime) + "&";
    }
};

TEST_F(PayRequestBaseTest, UrlCases) {
    struct Case {
        const char* name;
        std::optional<std::string> key;
        int method;
        std::string path;
        Value params;
        std::string expected;  // after the base address
    };
    const std::string c = common();
    // The path decides the joining sign. "pay/order.php" has no query yet, so "?" opens one;
    // "pay/order.php?m=vip" already has one, so the common pieces follow after "&". An empty path
    // still gets its "?".
    const std::vector<Case> cases = {
        {"logged out starts with the version", std::nullopt, 0, "pay/order.php", Value::map({{"a", 1}}),
         "pay/order.php?" + c + "a=1&"},
        {"logged in starts with the key", std::string("K7"), 0, "pay/order.php", Value::map(),
         "pay/order.php?key=K7&" + c},
        {"a path with its own query goes on with &", std::nullopt, 0, "pay/order.php?m=vip", Value::map({{"b", "x"}}),
         "pay/order.php?m=vip&" + c + "b=x&"},
        {"POST keeps its parameters in the body", std::nullopt, 1, "pay/order.php", Value::map({{"a", 1}}),
         "pay/order.php?" + c},
        {"parameter order kept", std::nullopt, 0, "p", Value::map({{"z", 1}, {"a", "2"}}), "p?" + c + "z=1&a=2&"},
        {"empty path", std::nullopt, 0, "", Value::map(), "?" + c},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The account in use is another one (or nobody): the request speaks only for the login it was given.
        global()->user()->setKey(kuvtest::loginKey(tc.key ? std::optional<std::string>() : std::string("K-IN-USE")));
        auto probe = PayProbe::init();
        probe->setLogin(Login(LoginGeneration::current(), tc.key, std::string("5")));
        probe->method = tc.method;
        probe->endpoint = tc.path;
        probe->params = tc.params;
        const std::string url = probe->getRequestUrl();
        EXPECT_EQ(url, base() + tc.expected);
        // These two names belong to the API server's URLs. The pay server is told "device_id" and
        // gets no model, so either name here would mean the wrong set of common pieces was used.
        EXPECT_EQ(url.find("model="), std::string::npos);
        EXPECT_EQ(url.find("deviceId="), std::string::npos);
        EXPECT_EQ(probe->getRequestMethod(), tc.method);
        // A GET has no body value at all, rather than an empty one; the POST case must have one.
        EXPECT_EQ(probe->getPostData().isMissing(), tc.method != 1);
    }
}

// Uses the bare class, since the probe's overrides would hide the defaults under test.
TEST_F(PayRequestBaseTest, BaseHooksAndDefaultTime) {
    auto base = std::make_shared<PayBaseWebService>();
    EXPECT_EQ(base->kuvHttpMethod(), 0);
    EXPECT_EQ(base->baseUrl(), SystemConfig::getPayWebServiceUrlBase());
    EXPECT_EQ(base->path(), "");
    EXPECT_EQ(base->parameter().size(), 0u);
    // The clock is read before the call, so the result cannot be smaller. The extra second allows
    // for a tick in between: a read at 99.9 is cut to 99, and a call just after may give 100.
    const int64_t before = static_cast<int64_t>(platform::now());
    const int64_t t = base->timestamp();
    EXPECT_GE(t, before);
    EXPECT_LE(t, before + 1);
}

// The parser of a pay request gets the body as it came, with null still null and not turned into
// an empty text.
TEST_F(PayRequestBaseTest, ReplyReachesTheParserWithItsNulls) {
    service.on("GET", "/pay/order.php", Reply::json(R"({"data":{"state":null}})"));
    auto probe = PayProbe::init();
    probe->synchronousRequest();
    ASSERT_FALSE(probe->error());
    ASSERT_TRUE(probe->received);
    EXPECT_EQ(*probe->received, R"({"data":{"state":null}})");
    const auto arrived = service.lastRequest();
    EXPECT_EQ(arrived.query, common());
}

TEST_F(PayRequestBaseTest, ReplyThatIsNotUtf8ReachesTheParserAsNoText) {
    // The bytes 0xff and 0xfe never occur in UTF-8, so the body cannot be decoded. The parser must
    // still be called, with an empty text, instead of being skipped.
    service.on("GET", "/pay/order.php", Reply::text(std::string("\xff\xfe{}", 4)));
    auto probe = PayProbe::init();
    probe->synchronousRequest();
    ASSERT_TRUE(probe->received);
    EXPECT_EQ(*probe->received, "");
}

TEST_F(PayRequestBaseTest, PostSendsItsParametersAsAForm) {
    service.on("POST", "/pay/order.php", Reply::json("{}"));
    auto probe = PayProbe::init();
    probe->method = 1;
    probe->params = Value::map({{"money", 30}, {"type", "vip"}});
    probe->synchronousRequest();
    ASSERT_FALSE(probe->error());
    const auto arrived = service.lastRequest();
    EXPECT_EQ(arrived.method, "POST");
    EXPECT_EQ(arrived.query, common());
    // Numbers travel as text in a form, so the integer 30 arrives as "30". The common pieces stay
    // in the address even for a POST.
    EXPECT_EQ(arrived.formFields, (Fields{{"money", "30"}, {"type", "vip"}}));
}

TEST_F(PayRequestBaseTest, BackgroundFailureReachesTheDelegate) {
    struct Rec : HttpBaseServiceDelegate {
        int calls = 0;
        bool failed = false;
        void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                                  const std::optional<platform::HttpError>& e) override {
            ++calls;
            failed = e.has_value();
        }
    };
    service.on("GET", "/pay/order.php", Reply::dropConnection());
    auto rec = std::make_shared<Rec>();
    auto probe = PayProbe::init();
    probe->asynchronousRequestWithDelegate(rec);
    // The report comes through the main loop, so the test has to run it; the five seconds bound
    // the wait if no report comes.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return rec->calls == 1; }, 5.0));
    EXPECT_TRUE(rec->failed);
    // A failed transfer goes to the delegate without passing the parser.
    EXPECT_FALSE(probe->received);
}

// ---- the two minor requests of the API server ----

TEST_F(PayRequestBaseTest, PushTokenRequestSendsOnlyTheFieldsItHas) {
    service.on("GET", "/ios/phone/token.php", Reply::json(R"({"code":1,"msg":null})"));
    auto push = PushmessageService::init();
    push->setIphoneToken("TOKEN1");
    push->setUserId("77");
    push->synchronousRequest();
    ASSERT_FALSE(push->error());
    const auto arrived = service.lastRequest();
    EXPECT_EQ(arrived.param("token"), "TOKEN1");
    EXPECT_EQ(arrived.param("user_id"), "77");
    EXPECT_EQ(arrived.query.find("appid="), std::string::npos);
    // Finding the piece at "size minus its own length" means the query ends with it. The tail has
    // 24 characters, so in a query of 100 it must start at 76.
    EXPECT_EQ(arrived.query.find("token=TOKEN1&user_id=77&"), arrived.query.size() - std::string("token=TOKEN1&user_id=77&").size());
    ASSERT_TRUE(push->data().isMap());
    EXPECT_EQ(push->data()["code"].intValue(), 1);

    push->setAppId("app-1");
    // The service fixes the order, not the setters: appid is set last yet stands between token and
    // user_id.
    EXPECT_EQ(push->parameter().toJSON(), R"({"token":"TOKEN1","appid":"app-1","user_id":"77"})");
}

// A reply that is a list, broken text or empty leaves data() without a map. That is not an error
// for the caller, who has to look at data() itself.
TEST_F(PayRequestBaseTest, MinorRequestsKeepOnlyAMapReply) {
    struct Case {
        const char* body;
        bool map;
    };
    for (const Case& tc : {Case{R"({"a":1})", true}, Case{"[1,2]", false}, Case{"not json", false}, Case{"", false}}) {
        SCOPED_TRACE(tc.body);
        service.on("GET", "/ios/phone/public_var.php", Reply::json(tc.body));
        service.on("GET", "/ios/phone/token.php", Reply::json(tc.body));
        auto vars = PublicVarService::init();
        vars->synchronousRequest();
        EXPECT_FALSE(vars->error());
        EXPECT_EQ(vars->data().isMap(), tc.map);
        EXPECT_EQ(service.lastRequest().path, "/ios/phone/public_var.php");
        auto push = PushmessageService::init();
        push->synchronousRequest();
        EXPECT_EQ(push->data().isMap(), tc.map);
    }
}

}  // namespace
