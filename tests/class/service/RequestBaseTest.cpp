/*
 * Checks the requests built on HttpBaseService and BaseWebService from the assembly of the address
 * to the report of the outcome, against a fake HTTP service. A probe with settable hooks plays the
 * concrete request, and a recorder plays the delegate. A background send passes its reply to the
 * parser and then reports through the main loop, so tests must run that loop before they look at
 * results; a blocking send leaves its result in the request object on return. The last tests apply
 * the same checks to the requests made at launch. Routes, logins and forced states have to be set
 * before the send they are meant for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/model/User.h"
#include "class/service/AutoLoginService.h"
#include "class/service/BaseWebService.h"
#include "class/service/CheckVersionService.h"
#include "class/service/LaunchAdRequest.h"
#include "class/service/Login.h"
#include "class/service/Session.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Device.h"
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
using kuvtest::FakeService;
using kuvtest::Fields;
using kuvtest::Reply;

namespace {

constexpr int64_t kBaseTime = 1700000000;

// A request class of the kind the features write: path, method, parameters, and the usual parse.
class BaseProbeService : public BaseWebService {
  public:
    static std::shared_ptr<BaseProbeService> init() { return std::make_shared<BaseProbeService>(); }

    int method = kHttpGet;
    std::string endpoint = "v3/app/ios/phone/probe";
    Value params = Value::map();
    // Holds the result of the latest parse. A send that fails never reaches the parser, so the
    // earlier value stays, and several tests rely on that.
    Value data;
    int parseCount = 0;
    std::string lastText;

    int kuvHttpMethod() override { return method; }
    std::string path() override { return endpoint; }
    Value parameter() override { return params; }
    int64_t timestamp() override { return kBaseTime; }
    void parseResponseString(const std::string& text) override {
        // Counted before the parse, so a reply that yields no map still shows that the parser ran.
        ++parseCount;
        lastText = text;
        data = parseReplyMap(text);
    }
};

// Keeps the reported outcomes in the order they arrive, so tests can check their number and order
// as well as their content.
class BaseRecorder : public HttpBaseServiceDelegate {
  public:
    struct Call {
        // A plain pointer, so that recording a call does not keep the request alive. It serves to
        // compare identity and must not be followed once the request may be gone.
        const HttpBaseService* service;
        std::optional<HttpError> error;
        // Noted during the call, since the thread cannot be found out afterwards.
        bool onMainThread;
    };
    std::vector<Call> calls;

    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<HttpError>& error) override {
        calls.push_back({service.get(), error, RunLoop::main().isMainThread()});
    }
};

class RequestBaseTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        global()->appStatus()->setDeviceId("DEV-1");
        global()->user()->setKey(kuvtest::loginKey(std::nullopt));
        recorder = std::make_shared<BaseRecorder>();
    }

    static std::shared_ptr<AppGlobalData> global() { return AppGlobalData::shareAppGlobalData(); }
    std::string base() const { return service.baseURL() + "/"; }
    // The common pieces of an API request for a computer without a posed model, hence the empty
    // "model=". A login's key goes before them and the parameters after them, which is why the
    // text ends with "&".
    static std::string common() {
        return "version=" + SystemConfig::getWebServiceVersion() +
               "&deviceId=DEV-1&model=&time=" + std::to_string(kBaseTime) + "&";
    }

    // Sends in the background and runs the loop until the delegate heard of it.
    void sendAndWait(const std::shared_ptr<HttpBaseService>& request, size_t expectedCalls = 1) {
        request->asynchronousRequestWithDelegate(recorder);
        // expectedCalls counts everything the recorder holds, not just this send. After one
        // reported send, the next on the same recorder needs 2, or the wait would end at once on
        // the old entry.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return recorder->calls.size() >= expectedCalls; }, 5.0));
    }

    // Lets every transfer still running end, then runs whatever they queued for the main loop: an
    // outcome that was going to be reported has been by then.
    static void drainTransfers() {
        // The count is asked of HttpClient and not of a request, so it also covers transfers whose
        // request object has already been destroyed.
        ASSERT_TRUE(RunLoop::main().runUntil([] { return platform::HttpClient::activeTransferCount() == 0; }, 5.0));
        RunLoop::main().runPending();
    }

    std::shared_ptr<BaseRecorder> recorder;
};

// ---- URL assembly ----

// The session the requests read is the shared state, made on first use after a reset as before.
TEST_F(RequestBaseTest, TheSessionIsTheSharedStateMadeOnFirstUse) {
    AppGlobalData::resetForTests();
    auto session = Session::current();
    ASSERT_TRUE(session);
    // Comparing shared pointers compares addresses: the session has to be the very same object as
    // the shared state, not an equal copy.
    EXPECT_EQ(session, std::static_pointer_cast<Session>(AppGlobalData::shareAppGlobalData()));
}

// Nothing provides a session: the request goes out as a logged-out one without a device id.
TEST_F(RequestBaseTest, WithoutASessionTheUrlCarriesNoKeyAndNoDeviceId) {
    // The account does have a key here, so its absence from the URL below is a real result and not
    // just a lack of data.
    global()->user()->setKey(kuvtest::loginKey(std::string("K123")));
    Session::setProvider({});
    // The capture has to exist before the calls below, because their message is looked for in it
    // at the end.
    platform::LogCapture log;
    EXPECT_FALSE(Session::current());
    const std::string url = BaseProbeService::init()->getRequestUrl();
    installLowerHooks();
    EXPECT_EQ(url, base() + "v3/app/ios/phone/probe?version=" + SystemConfig::getWebServiceVersion() +
                       "&deviceId=&model=&time=" + std::to_string(kBaseTime) + "&");
    EXPECT_TRUE(log.contains("no session provided"));
}

TEST_F(RequestBaseTest, UrlCases) {
    struct Case {
        const char* name;
        std::optional<std::string> key;   // the key of the login the request is given (none: logged out)
        int method;
        Value params;
        std::string machine;              // the machine identifier posed as ("" for this computer)
        std::string expectedQuery;        // after "?"
    };
    const std::string c = common();
    // A missing key and an empty key differ: without one the URL has no key piece, while an empty
    // one gives "key=&". Values are written as plain text, so 3.5 becomes "3.5" and true becomes
    // "1". The posed identifier "iPhone7,1" is turned into a model name with spaces, which shows
    // that the common pieces are escaped too.
    const std::vector<Case> cases = {
        {"logged out GET", std::nullopt, 0, Value::map({{"comicid", 42}}), "", c + "comicid=42&"},
        {"logged in GET", std::string("K123"), 0, Value::map({{"comicid", 42}}), "",
         "key=K123&" + c + "comicid=42&"},
        {"logged in with an empty key", std::string(""), 0, Value::map(), "", "key=&" + c},
        {"POST keeps its parameters out of the URL", std::nullopt, 1, Value::map({{"comicid", 42}}), "", c},
        {"unknown method sends no parameters", std::nullopt, 2, Value::map({{"comicid", 42}}), "", c},
        {"parameter order kept", std::nullopt, 0, Value::map({{"z", "1"}, {"a", 2}, {"m", 3.5}, {"b", true}}),
         "", c + "z=1&a=2&m=3.5&b=1&"},
        {"device model escaped", std::nullopt, 0, Value::map(), "iPhone7,1",
         "version=" + SystemConfig::getWebServiceVersion() +
             "&deviceId=DEV-1&model=iPhone%206%20Plus&time=" + std::to_string(kBaseTime) + "&"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The account in use is another one (or nobody): the request speaks only for the login it was given.
        global()->user()->setKey(kuvtest::loginKey(tc.key ? std::optional<std::string>() : std::string("K-IN-USE")));
        // Each case sets or resets the machine, so a posed identifier cannot carry over into the
        // next case.
        if (tc.machine.empty())
            platform::Device::reset();
        else
            platform::Device::setMachineIdentifier(tc.machine);
        auto probe = BaseProbeService::init();
        probe->setLogin(Login(LoginGeneration::current(), tc.key, std::string("5")));
        probe->method = tc.method;
        probe->params = tc.params;
        const std::string url = probe->getRequestUrl();
        EXPECT_EQ(url, base() + "v3/app/ios/phone/probe?" + tc.expectedQuery);
        // Every piece ends with "&", the last one included, so further pieces can be added without
        // looking at what is already there.
        EXPECT_EQ(url.back(), '&');

        // The same object is now really sent. The query the service receives must equal the one
        // built above, so nothing on the way may escape it again or reorder it.
        probe->synchronousRequest();
        ASSERT_FALSE(probe->error()) << probe->error()->message;
        const auto arrived = service.lastRequest();
        EXPECT_EQ(arrived.path, "/v3/app/ios/phone/probe");
        EXPECT_EQ(arrived.query, tc.expectedQuery);
        EXPECT_EQ(arrived.method, tc.method == 1 ? "POST" : "GET");
        EXPECT_NE(arrived.header("Accept-Encoding").find("gzip"), std::string::npos);
        // Method 2 takes the second branch: it arrives as a GET without a body, and as its query
        // has no comicid either, the parameter is not sent at all.
        if (tc.method == 1) {
            EXPECT_EQ(arrived.formFields, (Fields{{"comicid", "42"}}));
        } else {
            EXPECT_TRUE(arrived.body.empty());
        }
    }
}

// One request object sent twice, for two logins, the first answer held at the service until the second
// is back: each send carries its own login's key (in the address and in a form that names one), and each
// answer is told with the login of its own send, not the object's latest.
TEST_F(RequestBaseTest, EachSendOfAReusedRequestCarriesAndIsJudgedByItsOwnLogin) {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    service.on("POST", "/v3/app/ios/phone/probe", [&](const kuvtest::RecordedRequest& r) {
        // The "&" inside this key also tests the escaping: unescaped, the service would read the
        // key as "K", this reply would not be held, and the order of the answers would be lost.
        if (r.param("key") == "K&1") {
            std::unique_lock lock(m);
            // The wait is bounded, so a test that goes wrong cannot block the service for good.
            // Its ten seconds exceed the five the main loop is given for the second answer, so the
            // first one stays held meanwhile.
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        }
        // The reply repeats the key it was asked with, which ties each answer to its own send.
        return Reply::json(Value::map({{"for", r.param("key")}}).toJSON());
    });
    struct Told {
        std::string replyFor;
        Login login;
        bool current;
    };
    struct Recorder : HttpBaseServiceDelegate {
        std::vector<Told> told;
        void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& s,
                                                  const std::optional<HttpError>&) override {
            auto probe = std::static_pointer_cast<BaseProbeService>(s);
            // Copied during the call, because both sends share one request object and the next
            // answer overwrites its data.
            told.push_back({probe->data["for"].stringValue(), s->repliedLogin(), s->sentForAccountInUse()});
        }
    };
    auto heard = std::make_shared<Recorder>();
    global()->user()->setKey(kuvtest::loginKey(std::string("K-IN-USE")));
    auto probe = BaseProbeService::init();
    probe->method = BaseWebService::kHttpPost;
    const Login first(LoginGeneration::current(), std::string("K&1"), std::string("1"));
    probe->setLogin(first);
    probe->asynchronousRequestWithDelegate(heard);
    // The first request must have reached the service before the second is sent, or their order in
    // requests() would be open.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return service.requestCount() == 1; }, 5.0));
    // Moves to a new login generation, which leaves the first login outdated while its answer is
    // still held back.
    LoginGeneration::advance();
    const Login second(LoginGeneration::current(), std::string("K2"), std::string("2"));
    probe->setLogin(second);
    probe->asynchronousRequestWithDelegate(heard);
    // Kept in a variable and asserted later: returning here would leave the handler waiting on a
    // mutex and a flag that live in this function. The handler is released first, whatever the
    // result.
    const bool secondTold = RunLoop::main().runUntil([&] { return heard->told.size() == 1; }, 5.0);
    {
        // The flag is set under the lock, so the handler cannot check it, find it false and then
        // miss the notification before it sleeps.
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(secondTold);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return heard->told.size() == 2; }, 5.0));

    EXPECT_EQ(heard->told[0].replyFor, "K2");
    EXPECT_EQ(heard->told[0].login, second);
    // True although the account's key is "K-IN-USE" and this login's is "K2": what counts is not
    // the text of the key. The first login, from before the advance, gives false below.
    EXPECT_TRUE(heard->told[0].current);
    EXPECT_EQ(heard->told[1].replyFor, "K&1");
    EXPECT_EQ(heard->told[1].login, first) << "the late answer was told with the latest send's login";
    EXPECT_FALSE(heard->told[1].current);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].param("key"), "K&1");
    EXPECT_EQ(requests[1].param("key"), "K2");
    for (const auto& r : requests) EXPECT_FALSE(r.formField("key") == "K-IN-USE");
}

// A request given no login carries no key, whoever is logged in, and its answer is no login's.
TEST_F(RequestBaseTest, ARequestGivenNoLoginCarriesNoKey) {
    service.onPrefix("GET", "/", Reply::json("{}"));
    global()->user()->setKey(kuvtest::loginKey(std::string("K-IN-USE")));
    auto probe = BaseProbeService::init();
    EXPECT_EQ(probe->getRequestUrl().find("key="), std::string::npos);
    sendAndWait(probe);
    EXPECT_FALSE(service.lastRequest().hasParam("key"));
    EXPECT_FALSE(probe->sentForAccountInUse());
}

TEST_F(RequestBaseTest, GetValuesArriveExactlyAsHandedOver) {
    service.onPrefix("GET", "/", Reply::json("{}"));
    auto probe = BaseProbeService::init();
    // Values are raw, as typed: a "%" with two hex digits is text like any other, escaped once here.
    const std::vector<std::pair<std::string, std::string>> params = {
        {"q", "a b&c=d#e+f?g"},
        {"name", "中文"},
        {"path", "already%2Fescaped"},
        {"share", "100%"},
        {"typed", "100%25"},
        {"letter", "%41"},
        {"half", "50%E6"},
        {"safe", "x-y_z.1~!$'()*,;:@/"},
        {"k&=", "v"},
    };
    Value map = Value::map();
    // The pairs are put in one by one, so the map keeps the order of the list and the index loop
    // at the end can compare them position by position.
    for (const auto& [k, v] : params) map.set(k, v);
    probe->params = map;
    const std::string url = probe->getRequestUrl();
    // The comparison starts at "&time=" because the pieces before it are covered elsewhere. Each
    // "%" becomes "%25" whatever follows it, so "%41" is sent as "%2541" and arrives as "%41", not
    // as "A". Names are escaped like values: "k&=" gives "k%26%3D".
    EXPECT_EQ(url.substr(url.find("&time=")),
              "&time=" + std::to_string(kBaseTime) +
                  "&q=a%20b%26c%3Dd%23e%2Bf%3Fg&name=%E4%B8%AD%E6%96%87&path=already%252Fescaped&share=100%25"
                  "&typed=100%2525&letter=%2541&half=50%25E6&safe=x-y_z.1~!$'()*,;:@/&k%26%3D=v&");

    probe->synchronousRequest();
    ASSERT_FALSE(probe->error());
    const auto arrived = service.lastRequest();
    const Fields& p = arrived.queryParams;
    ASSERT_EQ(p.size(), 4u + params.size());  // four common pieces (logged out), then the parameters in order
    for (size_t i = 0; i < params.size(); ++i) {
        SCOPED_TRACE(params[i].first);
        // The service has decoded the pairs, so this closes the circle: each raw text went out
        // escaped once and came back unchanged.
        EXPECT_EQ(p[4 + i], params[i]);
    }
}

TEST_F(RequestBaseTest, EscapeOperations) {
    struct Case {
        std::string in, encodeURL, urlParameterEscape, queryValue, forURL;
    };
    // The four functions differ in what they let through. encodeURL and urlParameterEscape escape
    // all the delimiters listed here and differ on "~" alone. escapeQueryValue leaves such signs
    // as ":" and "/" but escapes "&", "=", "+", "#" and "?", which would cut or change a value.
    // escapeForURL keeps those too, as it has to leave the structure of an address intact. None
    // treats "%41" as already escaped.
    const std::vector<Case> cases = {
        {"abcXYZ019-._", "abcXYZ019-._", "abcXYZ019-._", "abcXYZ019-._", "abcXYZ019-._"},
        {"a b", "a%20b", "a%20b", "a%20b", "a%20b"},
        {"~", "%7E", "~", "~", "~"},
        {":/?#[]@", "%3A%2F%3F%23%5B%5D%40", "%3A%2F%3F%23%5B%5D%40", ":/%3F%23%5B%5D@", ":/?#%5B%5D@"},
        {"!$&'()*+,;=", "%21%24%26%27%28%29%2A%2B%2C%3B%3D", "%21%24%26%27%28%29%2A%2B%2C%3B%3D",
         "!$%26'()*%2B,;%3D", "!$&'()*+,;="},
        {"\"<>%{}|\\^`", "%22%3C%3E%25%7B%7D%7C%5C%5E%60", "%22%3C%3E%25%7B%7D%7C%5C%5E%60",
         "%22%3C%3E%25%7B%7D%7C%5C%5E%60", "%22%3C%3E%25%7B%7D%7C%5C%5E%60"},
        {"%41%zz", "%2541%25zz", "%2541%25zz", "%2541%25zz", "%2541%25zz"},
        {"中", "%E4%B8%AD", "%E4%B8%AD", "%E4%B8%AD", "%E4%B8%AD"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(HttpBaseService::encodeURL(c.in), c.encodeURL);
        EXPECT_EQ(HttpBaseService::urlParameterEscape(c.in), c.urlParameterEscape);
        EXPECT_EQ(BaseWebService::escapeQueryValue(c.in), c.queryValue);
        EXPECT_EQ(BaseWebService::escapeForURL(c.in), c.forURL);
    }
    // Text that is not UTF-8 cannot be escaped as UTF-8.
    EXPECT_EQ(HttpBaseService::encodeURL("a\xff"), "");
    EXPECT_EQ(HttpBaseService::urlParameterEscape("a\xff"), "");
}

// ---- reply clean-up and parse ----

TEST_F(RequestBaseTest, NullsBecomeEmptyTextsAndStringsStayIntact) {
    // The reply mixes real nulls, at several depths and with spaces around the colon, with strings
    // that merely contain the word. A plain search for ":null" would damage "x:null" and the
    // quoted JSON in "u", so the values have to be told from the text around them.
    service.on("GET", "/v3/app/ios/phone/probe",
               Reply::json(R"({"code":1,"a":null,"b" :   null,"c":{"d":[1,null,{"e":null}]},)"
                           R"("s":"x:null","t":"say: NULL here","u":"{\"k\":null}","n":0})"));
    auto probe = BaseProbeService::init();
    sendAndWait(probe);
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_FALSE(recorder->calls[0].error);
    const Value& d = probe->data;
    ASSERT_TRUE(d.isMap()) << probe->lastText;
    EXPECT_EQ(d["code"].intValue(), 1);
    // isText() is checked along with emptiness, so that a null left in place or an entry dropped
    // from the map would not pass for an empty text.
    EXPECT_TRUE(d["a"].isText() && d["a"].text().empty());
    EXPECT_TRUE(d["b"].isText() && d["b"].text().empty());
    EXPECT_TRUE(d["c"]["d"][1].isText() && d["c"]["d"][1].text().empty());
    EXPECT_TRUE(d["c"]["d"][2]["e"].isText() && d["c"]["d"][2]["e"].text().empty());
    EXPECT_EQ(d["c"]["d"][0].intValue(), 1);
    EXPECT_EQ(d["s"].text(), "x:null");
    EXPECT_EQ(d["t"].text(), "say: NULL here");
    EXPECT_EQ(d["u"].text(), "{\"k\":null}");
    EXPECT_TRUE(d["n"].isInt());
    // The request class gets the reply text as it came.
    EXPECT_NE(probe->lastText.find("\"a\":null"), std::string::npos);
}

TEST_F(RequestBaseTest, ReplaceNullValueInJsonString) {
    // The spaces between the parts vanish because the text is parsed and written anew. Text that
    // is not JSON comes back as it was, even with "null" in it, and text that is not UTF-8 gives
    // an empty result.
    EXPECT_EQ(BaseWebService::replaceNullValueInJsonString(R"({"a": null, "s":"x:null", "l":[null]})"),
              R"({"a":"","s":"x:null","l":[""]})");
    EXPECT_EQ(BaseWebService::replaceNullValueInJsonString("not json: null"), "not json: null");
    EXPECT_EQ(BaseWebService::replaceNullValueInJsonString("\xff:null"), "");
}

// A reply without a usable object is not a failed request: the parser runs once, no error is set,
// and the caller sees a missing value. Callers therefore have to check the data as well as the
// error.
TEST_F(RequestBaseTest, RepliesThatAreNotAnObjectGiveNoMapAndNoError) {
    struct Case {
        const char* name;
        Reply reply;
        std::string textSeen;  // what the request class is handed
    };
    const std::vector<Case> cases = {
        {"not UTF-8", Reply::text(std::string("{\"code\":1,\"m\":\"\xff\xfe\"}")), ""},
        {"a list", Reply::json("[1,2,3]"), "[1,2,3]"},
        {"a number", Reply::json("42"), "42"},
        {"a JSON null", Reply::json("null"), "null"},
        {"not JSON", Reply::text("<html>oops</html>"), "<html>oops</html>"},
        {"an empty body", Reply::text(""), ""},
        {"upper-case NULL is not JSON", Reply::json(R"({"a":NULL})"), R"({"a":NULL})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.on("GET", "/v3/app/ios/phone/probe", c.reply);
        // Needed because sendAndWait is content with one recorded call: an entry left from the
        // previous case would end the wait before this reply arrives.
        recorder->calls.clear();
        auto probe = BaseProbeService::init();
        // An old value is planted so that the test can tell "replaced by a missing value" from
        // "never touched".
        probe->data = Value::map({{"old", 1}});
        sendAndWait(probe);
        EXPECT_FALSE(recorder->calls[0].error);
        EXPECT_EQ(probe->parseCount, 1);
        EXPECT_EQ(probe->lastText, c.textSeen);
        EXPECT_TRUE(probe->data.isMissing());
        EXPECT_FALSE(probe->error());
    }
}

// The HTTP status does not decide about success. A 500 or 503 with a JSON body is parsed like a
// 200, and an error stands for a transfer that failed. The server's own code, -1 here, has to be
// read from the data.
TEST_F(RequestBaseTest, ServerErrorPageIsParsedLikeAnyReply) {
    service.on("GET", "/v3/app/ios/phone/probe", Reply::json(R"({"code":-1,"msg":"维护中"})", 500));
    auto probe = BaseProbeService::init();
    sendAndWait(probe);
    EXPECT_FALSE(recorder->calls[0].error);
    EXPECT_EQ(probe->data["code"].intValue(), -1);
    EXPECT_EQ(probe->data["msg"].text(), "维护中");
    EXPECT_EQ(probe->responseData(), R"({"code":-1,"msg":"维护中"})");

    // The same through a blocking send, and a gzipped body.
    service.on("GET", "/v3/app/ios/phone/probe", Reply::json(R"({"code":2})", 503).withGzip());
    // The same object is sent again. The body comes back compressed, so reading the code as 2
    // shows it was unpacked before the parser got it.
    probe->synchronousRequest();
    EXPECT_FALSE(probe->error());
    EXPECT_EQ(probe->data["code"].intValue(), 2);
}

// ---- background sends ----

TEST_F(RequestBaseTest, BackgroundSendReportsOnTheMainThreadWithTheRequestObject) {
    service.on("GET", "/v3/app/ios/phone/probe", Reply::json(R"({"code":1})"));
    auto probe = BaseProbeService::init();
    sendAndWait(probe);
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].service, probe.get());
    EXPECT_TRUE(recorder->calls[0].onMainThread);
    EXPECT_EQ(probe->delegate(), recorder);
    // After a background send the request stays readable, unlike after a blocking send, which
    // clears it.
    ASSERT_TRUE(probe->request());
    EXPECT_EQ(probe->request()->url, probe->getRequestUrl());
    // The count is back to zero once the delegate has been told, so it can be used to ask whether
    // anything is still under way.
    EXPECT_EQ(probe->runningTransferCount(), 0u);
}

TEST_F(RequestBaseTest, BackgroundFailureReportsTheErrorAndKeepsThePreviousParse) {
    service.on("GET", "/v3/app/ios/phone/probe", Reply::json(R"({"code":1})"));
    auto probe = BaseProbeService::init();
    sendAndWait(probe);
    ASSERT_EQ(probe->data["code"].intValue(), 1);

    service.on("GET", "/v3/app/ios/phone/probe", Reply::dropConnection());
    // Waits for two calls in total, since the recorder still holds the one from the successful
    // send.
    sendAndWait(probe, 2);
    ASSERT_TRUE(recorder->calls[1].error);
    ASSERT_TRUE(probe->error());
    EXPECT_EQ(probe->error()->code, recorder->calls[1].error->code);
    // The failed send did not reach the parser, so the count and the data remain those of the
    // first reply. Whoever reads the data after a failure sees the older answer.
    EXPECT_EQ(probe->parseCount, 1);
    EXPECT_EQ(probe->data["code"].intValue(), 1);
}

TEST_F(RequestBaseTest, SecondSendDoesNotCancelTheFirstAndBothAreReported) {
    // The delay keeps the first transfer running while the second starts, so that both can be
    // counted together.
    service.on("GET", "/v3/app/ios/phone/probe", Reply::json(R"({"code":1})").withDelay(0.2));
    auto probe = BaseProbeService::init();
    probe->asynchronousRequestWithDelegate(recorder);
    probe->asynchronousRequestWithDelegate(recorder);
    EXPECT_EQ(probe->runningTransferCount(), 2u);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return recorder->calls.size() == 2; }, 5.0));
    EXPECT_EQ(probe->parseCount, 2);
    EXPECT_EQ(probe->runningTransferCount(), 0u);
}

TEST_F(RequestBaseTest, CancelBeforeCompletionReportsNothing) {
    // The reply hangs after a few bytes: only a cancel ends these transfers before the time-out.
    service.on("GET", "/v3/app/ios/phone/probe", Reply::json(R"({"code":1})").stallAfter(3));
    auto probe = BaseProbeService::init();
    probe->cancelRequest();  // never sent: nothing happens
    probe->asynchronousRequestWithDelegate(recorder);
    probe->asynchronousRequestWithDelegate(recorder);
    // Both requests must have arrived before the cancel, so that it meets transfers in progress
    // and not ones that have yet to start.
    ASSERT_TRUE(service.waitForRequests(2));
    // One call ends both transfers of this object, and the count drops to zero at once, before the
    // main loop has run.
    probe->cancelRequest();
    EXPECT_EQ(probe->runningTransferCount(), 0u);
    // Draining first gives a wrongly queued report the chance to show up; an empty recorder
    // straight after the cancel would prove nothing.
    drainTransfers();
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(probe->parseCount, 0);

    // The object stays usable: the next send is reported.
    service.on("GET", "/v3/app/ios/phone/probe", Reply::json(R"({"code":1})"));
    sendAndWait(probe);
    EXPECT_EQ(probe->data["code"].intValue(), 1);
}

TEST_F(RequestBaseTest, RequestObjectDestroyedMidTransferIsNeverReportedTo) {
    service.on("GET", "/v3/app/ios/phone/probe", Reply::json(R"({"code":1})").withDelay(0.3));
    auto probe = BaseProbeService::init();
    auto witness = BaseProbeService::init();  // same route, kept alive: shows the replies do arrive
    probe->asynchronousRequestWithDelegate(recorder);
    probe->asynchronousRequestWithDelegate(recorder);  // an earlier transfer still runs beside this one
    witness->asynchronousRequestWithDelegate(recorder);
    ASSERT_TRUE(service.waitForRequests(3));
    // Kept as an address for the comparison below and never followed, as the object is destroyed
    // in the next step.
    const HttpBaseService* gone = probe.get();
    // The test gives up its one reference while two transfers run. They must not report for the
    // request afterwards, so the recorder may end up with the witness's call and nothing else.
    probe.reset();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !recorder->calls.empty(); }, 5.0));
    // Waits for the two transfers of the destroyed object as well, so that a late report from them
    // would be counted below.
    drainTransfers();
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].service, witness.get());
    EXPECT_NE(recorder->calls[0].service, gone);
}

TEST_F(RequestBaseTest, GoneDelegateIsNotTold) {
    service.on("GET", "/v3/app/ios/phone/probe", Reply::json(R"({"code":1})").withDelay(0.1));
    auto probe = BaseProbeService::init();
    probe->asynchronousRequestWithDelegate(recorder);
    // Watches the recorder without owning it. If the request or its transfer held the delegate
    // strongly, this pointer would not expire after the reset.
    std::weak_ptr<BaseRecorder> weak = recorder;
    recorder.reset();
    drainTransfers();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(probe->parseCount, 1);  // the reply is still parsed
    recorder = std::make_shared<BaseRecorder>();
}

// ---- blocking sends ----

TEST_F(RequestBaseTest, BlockingSendErrorAndRecovery) {
    service.on("GET", "/v3/app/ios/phone/probe", Reply::json(R"({"code":1,"v":"first"})"));
    auto probe = BaseProbeService::init();
    probe->synchronousRequest();
    ASSERT_FALSE(probe->error());
    EXPECT_EQ(probe->data["v"].text(), "first");
    EXPECT_FALSE(probe->request());  // cleared after a blocking send

    // A dropped connection, then a refused host: the error is kept, nothing is parsed.
    service.on("GET", "/v3/app/ios/phone/probe", Reply::dropConnection());
    probe->synchronousRequest();
    ASSERT_TRUE(probe->error());
    EXPECT_EQ(probe->parseCount, 1);
    EXPECT_EQ(probe->data["v"].text(), "first");
    EXPECT_TRUE(probe->responseData().empty());

    // A service that is started and then stopped leaves an address where nothing listens, so the
    // connection is refused rather than dropped halfway.
    FakeService closed;
    const std::string closedBase = closed.baseURL() + "/";
    closed.stop();
    // The base address is read again for each send, so the existing object goes to the new address
    // without being made anew.
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, closedBase);
    probe->synchronousRequest();
    ASSERT_TRUE(probe->error());
    EXPECT_EQ(probe->error()->code, platform::kHttpErrorCannotConnectToHost);
    EXPECT_FALSE(probe->error()->message.empty());
    EXPECT_EQ(probe->data["v"].text(), "first");

    // Offline: fails at once.
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, base());
    // The service is running and its address is valid again, so the error can only come from the
    // forced status. It has to be cleared before the next send, which would otherwise fail in the
    // same way.
    platform::Reachability::forceStatus(platform::NotReachable);
    probe->synchronousRequest();
    ASSERT_TRUE(probe->error());
    EXPECT_EQ(probe->error()->code, platform::kHttpErrorNotConnectedToInternet);
    platform::Reachability::clearForcedStatus();

    // The next send clears the error first.
    service.on("GET", "/v3/app/ios/phone/probe", Reply::json(R"({"code":1,"v":"second"})"));
    probe->synchronousRequest();
    EXPECT_FALSE(probe->error());
    EXPECT_EQ(probe->data["v"].text(), "second");
}

TEST_F(RequestBaseTest, BareBaseWithoutAMethodSendsNothing) {
    class NoMethod : public HttpBaseService {
    public:
        // 7 is neither GET nor POST. HttpBaseService then builds no request at all, whereas the
        // probe's unknown method 2 above still went out as a GET.
        int getRequestMethod() override { return 7; }
    };
    auto bare = std::make_shared<NoMethod>();
    EXPECT_FALSE(bare->getRequest());
    bare->synchronousRequest();
    ASSERT_TRUE(bare->error());
    EXPECT_EQ(bare->error()->code, platform::kHttpErrorBadURL);

    bare->asynchronousRequestWithDelegate(recorder);
    // Even with nothing to transfer, the failure is reported to the delegate through the main
    // loop, so callers have one way to hear of any outcome.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !recorder->calls.empty(); }, 5.0));
    ASSERT_TRUE(recorder->calls[0].error);
    EXPECT_EQ(service.requestCount(), 0u);

    // Cancelled before that failure is reported: nothing follows.
    recorder->calls.clear();
    bare->asynchronousRequestWithDelegate(recorder);
    // The cancel comes in time because the failure was queued for the main loop and not reported
    // inside the send. Running the loop afterwards shows that the queued report has been dropped.
    bare->cancelRequest();
    RunLoop::main().runPending();
    EXPECT_TRUE(recorder->calls.empty());

    // The bare defaults: a form POST of one empty "post_data" field to an empty address.
    auto plain = HttpBaseService::init();
    auto request = plain->getRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, platform::HttpMethod::POST);
    EXPECT_EQ(request->body, "post_data=");
}

// ---- the launch's requests ----

TEST_F(RequestBaseTest, VersionCheckRequest) {
    service.on("GET", "/v3/app/ios/phone/version/newVersion",
               Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":{"from":null,"name":"2.0.1"}}})"));
    auto check = CheckVersionService::init();
    check->setVersion(SystemConfig::buildVersion());
    sendAndWait(check);
    const auto arrived = service.lastRequest();
    EXPECT_EQ(arrived.param("target"), "kuv");
    EXPECT_EQ(arrived.param("v"), SystemConfig::appVersion());
    EXPECT_EQ(arrived.param("fromv"), SystemConfig::appVersion());
    EXPECT_FALSE(arrived.hasParam("key"));
    // The service's own parameters come last and in this order, after the common pieces. No login
    // was given to this request, so it has no key.
    EXPECT_TRUE(arrived.query.ends_with("&target=kuv&v=" + SystemConfig::appVersion() + "&fromv=" +
                                        SystemConfig::appVersion() + "&"));
    EXPECT_EQ(check->data()["data"]["stateCode"].intValue(), 1);
    // The reply had null here; the request reads it as an empty text, so the caller can use text()
    // without a check for null.
    EXPECT_EQ(check->data()["data"]["returnData"]["from"].text(), "");
    EXPECT_EQ(check->data()["data"]["returnData"]["name"].text(), "2.0.1");
}

TEST_F(RequestBaseTest, AutoLoginRequest) {
    service.on("GET", "/v3/app/ios/phone/member/autologin",
               Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":{"key":"NEW","user":{"user_id":7}}}})"));
    global()->user()->setKey(kuvtest::loginKey(std::string("OLD+KEY")));
    auto login = AutoLoginService::init();
    // The login takes the account's key at this moment. Later changes to the account reach the
    // request only through another setLogin.
    login->setLogin(Login(LoginGeneration::current(), global()->user()->key(), std::nullopt));
    login->setBuildVersion("120");
    sendAndWait(login);
    auto arrived = service.lastRequest();
    // The key is sent twice: first as the login's own piece at the head of the query, and again
    // among the parameters at its end. Both are escaped, because a bare "+" could be read as a
    // space; "OLD+KEY" travels as "OLD%2BKEY".
    EXPECT_EQ(arrived.queryParams[0], (std::pair<std::string, std::string>{"key", "OLD+KEY"}));
    // "from" joins "appstore" with the build version, so 120 gives "appstore120". No token follows
    // as long as the device has none.
    EXPECT_TRUE(arrived.query.ends_with("&key=OLD%2BKEY&v=120&from=appstore120&")) << arrived.query;
    EXPECT_FALSE(arrived.hasParam("token"));
    EXPECT_EQ(login->data()["data"]["returnData"]["key"].text(), "NEW");
    EXPECT_EQ(login->data()["data"]["returnData"]["user"]["user_id"].intValue(), 7);

    // No key: sent as the empty text; a push token travels when the device has one.
    global()->user()->setKey(kuvtest::loginKey(std::nullopt));
    global()->appStatus()->setDeviceToken(std::string("tok1"));
    login->setLogin(Login(LoginGeneration::current(), std::nullopt, std::nullopt));
    login->synchronousRequest();
    arrived = service.lastRequest();
    // Without a key the two places differ: the piece at the head is left out, while the parameter
    // stays as "key=".
    EXPECT_FALSE(arrived.query.starts_with("key="));
    EXPECT_TRUE(arrived.query.ends_with("&key=&v=120&from=appstore120&token=tok1&")) << arrived.query;
}

TEST_F(RequestBaseTest, LaunchAdvertisementRequest) {
    EXPECT_EQ(LaunchAdRequest::url(), base() + "v3/app/ios/phone/ad/launcher");
    service.on("GET", "/v3/app/ios/phone/ad/launcher",
               Reply::json(R"({"data":{"stateCode":1,"returnData":{"show_time":"3000","image_url":null}}})"));
    Value reply = LaunchAdRequest::requestData();
    EXPECT_EQ(service.lastRequest().target, "/v3/app/ios/phone/ad/launcher");  // no common query
    EXPECT_EQ(reply["data"]["stateCode"].intValue(), 1);
    // show_time came as the text "3000"; intValue() reads it as a number, so either form of the
    // value would do.
    EXPECT_EQ(reply["data"]["returnData"]["show_time"].intValue(), 3000);
    // Null stays null here, unlike in the replies above that went through the clean-up, so callers
    // have to expect it in this reply.
    EXPECT_TRUE(reply["data"]["returnData"]["image_url"].isNull());

    service.on("GET", "/v3/app/ios/phone/ad/launcher", Reply::text("<html>"));
    EXPECT_TRUE(LaunchAdRequest::requestData().isMissing());
    // A reply slower than the time-out counts as none.
    service.on("GET", "/v3/app/ios/phone/ad/launcher", Reply::json("{}").withDelay(2.0));
    // The service answers after 2 seconds and the call allows 0.3, so it returns without a value,
    // just as it does for the page that is not JSON.
    EXPECT_TRUE(LaunchAdRequest::requestData(0.3).isMissing());
}

}  // namespace
