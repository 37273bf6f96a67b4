// The login requests send the paths and parameters the login ways rely on, and read every kind of
// reply (the envelope of the current paths, the flat one of the older ".php" paths) without failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/AuthenticateQuenloUserService.h"
#include "class/service/CheckLoginMobileService.h"
#include "class/service/CheckPhoneNumberService.h"
#include "class/service/CreateQuenloUserService.h"
#include "class/service/KuvNormalRegisterService.h"
#include "class/service/KuvPhoneRegisterService.h"
#include "class/service/KuvRegisterService.h"
#include "class/service/RegistryKeyService.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/service/KuvLoginService.h"
#include "class/service/OpenPlatformService.h"
#include "class/service/QQLoginService.h"
#include "class/service/YunTuLoginService.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "tests/class/service/ServiceTestSupport.h"
#include "tests/support/FakeService.h"

using kuvtest::Fields;
using kuvtest::RecordedRequest;
using kuvtest::Reply;
using platform::Value;

namespace {

// The request's own query parameters, without the common pieces the request base adds. No user is
// logged in here, so the base sends no "key" of its own and a "key" is the request's.
Fields ownParams(const RecordedRequest& r) {
    // Matching is by exact, case-sensitive name, so the base's "deviceId" is dropped while the
    // "deviceid" of the own-account login stays in the comparison. A new parameter added by the
    // request base has to be listed here, or the whole table below fails.
    static const std::string common[] = {"version", "deviceId", "model", "time"};
    Fields out;
    for (const auto& field : r.queryParams) {
        bool isCommon = false;
        for (const auto& name : common) isCommon = isCommon || field.first == name;
        // Repeated names are kept as they came, so a parameter sent twice shows up as an extra
        // entry and fails the comparison.
        if (!isCommon) out.push_back(field);
    }
    return out;
}

// Takes the fields by value and sorts that copy by name and then by value. Sorting both sides
// removes the order from the comparison but still notices duplicates.
Fields sorted(Fields f) {
    std::sort(f.begin(), f.end());
    return f;
}

class LoginRequestsTest : public ServiceTest {};

// Each case builds one request, sends it to the fake service and compares what arrived there:
// method, path and the full set of the request's own parameters.
TEST_F(LoginRequestsTest, PathsAndParameters) {
    struct Case {
        const char* name;
        // A factory instead of a ready request, so that the request is built inside the loop,
        // after the earlier case's records are cleared. The lambdas return different request
        // classes and std::function converts them all to the base pointer.
        std::function<std::shared_ptr<BaseWebService>()> make;
        std::string path;
        Fields params;  // order is not part of the contract
    };
    // The expected values are the plain texts given to the setters. They match when the request's
    // encoding and the service's decoding cancel out exactly, so a character escaped twice or not
    // at all fails its case.
    const std::vector<Case> cases = {
        {"own account: unset fields go out empty, name and password arrive as typed",
         [] {
             auto r = KuvLoginService::init();
             r->setUsername(std::string("小 明"));
             // The characters "&", "=", "+", "%" and "#" all have a meaning in a query. Left
             // unescaped, "a&b=c" would end the password at "a" and add a parameter named "b".
             r->setPassword(std::string("a&b=c+d%e #f\"g?"));
             return r;
         },
         "/v3/app/ios/phone/member/login",
         {{"deviceid", ""}, {"key", ""}, {"ip", ""}, {"username", "小 明"}, {"password", "a&b=c+d%e #f\"g?"}}},
        {"own account: every field set",
         [] {
             auto r = KuvLoginService::init();
             r->setUsername(std::string("test"));
             r->setPassword(std::string("test123"));
             r->setDeviceId(std::string("DEV"));
             r->setKey(std::string("K"));
             r->setIp(std::string("10.0.0.1"));
             return r;
         },
         "/v3/app/ios/phone/member/login",
         {{"deviceid", "DEV"}, {"key", "K"}, {"ip", "10.0.0.1"}, {"username", "test"}, {"password", "test123"}}},
        {"own account: nothing set still sends every name",
         [] { return KuvLoginService::init(); }, "/v3/app/ios/phone/member/login",
         {{"deviceid", ""}, {"key", ""}, {"ip", ""}, {"username", ""}, {"password", ""}}},
        {"open login: only the fields set, no empty key",
         [] {
             // The key is left unset on purpose. The whole list is compared, so an empty "key="
             // would fail here, although the own-account login is expected to send exactly that.
             auto r = OpenPlatformService::init();
             r->setOpen_id(std::string("OID"));
             r->setAccess_token(std::string("AT"));
             r->setSite_mark(std::string("qq"));
             return r;
         },
         "/v3/app/ios/phone/member/openLogin", {{"open_id", "OID"}, {"access_token", "AT"}, {"site_mark", "qq"}}},
        {"open login: all fields",
         [] {
             auto r = OpenPlatformService::init();
             r->setOpen_id(std::string("OID"));
             r->setKey(std::string("K"));
             r->setAccess_token(std::string("AT"));
             r->setSite_mark(std::string("weixin"));
             // This display name is expected as plain text, unlike the nickname of the older QQ
             // login, which goes out in Base64.
             r->setOpen_name(std::string("小红"));
             return r;
         },
         "/v3/app/ios/phone/member/openLogin",
         {{"open_id", "OID"}, {"key", "K"}, {"access_token", "AT"}, {"site_mark", "weixin"}, {"open_name", "小红"}}},
        {"partner ticket",
         [] {
             auto r = YunTuLoginService::init();
             // The setter is called SessionId, but the parameter on the wire is "session_id". When
             // it is unset, as in the next case, no parameter is sent at all.
             r->setSessionId(std::string("S-1"));
             return r;
         },
         "/v3/app/ios/phone/member/ytologin", {{"session_id", "S-1"}}},
        {"partner ticket unset", [] { return YunTuLoginService::init(); }, "/v3/app/ios/phone/member/ytologin", {}},
        {"older QQ login: nickname in Base64",
         [] {
             auto r = QQLoginService::init();
             r->setOpen_id(std::string("OID"));
             r->setAccess_token(std::string("AT"));
             // In UTF-8 the two ideographs are the bytes E5 B0 8F E6 98 8E, which Base64 turns
             // into "5bCP5piO". That encoded text is the value the service has to receive.
             r->setNickname(std::string("小明"));
             return r;
         },
         "/ios/phone/login_qq.php",
         {{"open_id", "OID"}, {"access_token", "AT"}, {"nickname", platform::text::base64Encode("小明")}}},
        {"older QQ login without nickname",
         [] {
             auto r = QQLoginService::init();
             // The access token is unset here as well as the nickname, and both names are expected
             // to be absent, not empty.
             r->setOpen_id(std::string("OID"));
             return r;
         },
         "/ios/phone/login_qq.php", {{"open_id", "OID"}}},
        {"older own-account login",
         [] {
             auto r = AuthenticateQuenloUserService::init();
             r->setUserName(std::string("test"));
             r->setPassword(std::string("p&w"));
             return r;
         },
         "/ios/phone/login.php", {{"username", "test"}, {"password", "p&w"}}},
        {"own account: an escape typed into the password is not decoded on the way",
         [] {
             auto r = KuvLoginService::init();
             r->setUsername(std::string("test"));
             // "%41" would turn into "A" if decoded once too often, and "%2" is an incomplete
             // escape. Both arrive unchanged when each percent sign is itself escaped as "%25".
             r->setPassword(std::string("%41%2"));
             return r;
         },
         "/v3/app/ios/phone/member/login",
         {{"deviceid", ""}, {"key", ""}, {"ip", ""}, {"username", "test"}, {"password", "%41%2"}}},
        {"user-name registration: password and captcha as typed, no captcha unless set",
         [] {
             auto r = KuvNormalRegisterService::init();
             r->setUsername(std::string("读者 one"));
             r->setPassword(std::string("p&w=%41+"));
             // The value set through setAndroid_id travels as "device_id", and no "captcha" is
             // expected because none was set.
             r->setAndroid_id(std::string("DEV"));
             return r;
         },
         "/v3/app/ios/phone/member/reg", {{"username", "读者 one"}, {"password", "p&w=%41+"}, {"device_id", "DEV"}}},
        {"user-name registration from the captcha",
         [] {
             // No user name is set, yet an empty "username" is expected. The device id, also
             // unset, is expected to be left out altogether.
             auto r = KuvNormalRegisterService::init();
             r->setPassword(std::string("secret1"));
             // "%2B" is the escape of "+", so a second decoding would show up as "a+&", and an
             // unescaped "&" would cut the captcha short.
             r->setCaptcha(std::string("a%2B&"));
             return r;
         },
         "/v3/app/ios/phone/member/reg", {{"username", ""}, {"password", "secret1"}, {"captcha", "a%2B&"}}},
        {"SMS code of the phone registration",
         [] {
             auto r = KuvPhoneRegisterService::init();
             // This setter takes a number, while the registration request further down takes the
             // mobile as text. 13800138000 is larger than 4294967295, so the exact digits come out
             // only if nothing on the way narrows it to 32 bits.
             r->setMobile(13800138000);
             return r;
         },
         "/v3/app/ios/phone/member/getmessage", {{"mobile", "13800138000"}}},
        {"phone registration: only what is set",
         [] {
             auto r = KuvRegisterService::init();
             r->setMobile(std::string("13800138000"));
             r->setPassword(std::string("pass&word%20"));
             // The space and the "=" inside the code must survive like the special characters in
             // the password.
             r->setCode(std::string("12 34=5"));
             return r;
         },
         "/v3/app/ios/phone/member/mobilereg",
         {{"mobile", "13800138000"}, {"password", "pass&word%20"}, {"code", "12 34=5"}}},
        {"SMS code of the phone login",
         [] {
             auto r = CheckPhoneNumberService::init();
             // Again a number beyond 32 bits that has to arrive as the same eleven digits.
             r->setMobile(13900139000);
             return r;
         },
         "/v3/app/ios/phone/member/checkIsYtoMobile", {{"mobile", "13900139000"}}},
        {"phone login by code",
         [] {
             auto r = CheckLoginMobileService::init();
             r->setMobile(std::string("13900139000"));
             // "%26" is the escape of "&". It has to reach the service as those three characters.
             r->setCode(std::string("1234%26"));
             r->setDevice_id(std::string("DEV"));
             return r;
         },
         "/v3/app/ios/phone/member/loginByMobile",
         {{"mobile", "13900139000"}, {"device_id", "DEV"}, {"code", "1234%26"}}},
        {"password of a phone account",
         [] {
             auto r = RegistryKeyService::init();
             r->setUserNameNew(std::string("新 名"));
             r->setPassword(std::string("abc&12345"));
             // The repeated password is sent as "repassword", next to the new name and the
             // password itself.
             r->setPassword2(std::string("abc&12345"));
             return r;
         },
         "/v3/app/ios/phone/member/resetYtoToKuvPassWord",
         {{"username", "新 名"}, {"password", "abc&12345"}, {"repassword", "abc&12345"}}},
        {"older registration: password and nickname as typed",
         [] {
             auto r = CreateQuenloUserService::init();
             r->setUserName(std::string("reader1"));
             r->setPassWord(std::string("pw%41&x"));
             // Here the nickname travels as plain text. "%E5" is the first byte of a UTF-8
             // ideograph, so decoding it too early would leave a broken character in the nickname.
             r->setNickname(std::string("小%E5"));
             return r;
         },
         "/ios/phone/reg.php", {{"username", "reader1"}, {"password", "pw%41&x"}, {"nickname", "小%E5"}}},
    };
    // The prefix "/" with any method answers every path. A request to a wrong path therefore gets
    // a normal reply and fails at the path comparison, where the message shows what was sent.
    service.onPrefix("*", "/", Reply::json(R"({"code":1,"data":{"stateCode":1}})"));
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The service keeps recording across cases. Clearing first makes the count of one below
        // cover this case alone.
        service.clearRequests();
        auto request = tc.make();
        request->synchronousRequest();
        ASSERT_FALSE(request->error());
        // An ASSERT, because lastRequest() below has something to return only when a request
        // arrived. A count of two would mean that the call sent more than it should.
        ASSERT_EQ(service.requestCount(), 1u);
        const RecordedRequest sent = service.lastRequest();
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.path, tc.path);
        EXPECT_EQ(sorted(ownParams(sent)), sorted(tc.params));
    }
}

// The token is read from the shared application status, not set on the request. All three current
// logins are checked for both states.
TEST_F(LoginRequestsTest, PushTokenGoesWithTheCurrentLoginsOnlyWhenKnown) {
    service.onPrefix("*", "/", Reply::json(R"({"code":1})"));
    const std::vector<std::function<std::shared_ptr<BaseWebService>()>> makers = {
        [] { return KuvLoginService::init(); },
        [] { return OpenPlatformService::init(); },
        [] { return YunTuLoginService::init(); },
    };
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    for (const auto& make : makers) {
        // The previous round left "TOK" in the shared status, so the unknown state has to be
        // restored for each login.
        status->setDeviceToken(std::nullopt);
        service.clearRequests();
        make()->synchronousRequest();
        EXPECT_FALSE(service.lastRequest().hasParam("token")) << service.lastRequest().path;

        status->setDeviceToken(std::string("TOK"));
        // Without clearing, a second request that was not sent would go unnoticed, because the
        // last record would still be the one without a token.
        service.clearRequests();
        make()->synchronousRequest();
        EXPECT_EQ(service.lastRequest().param("token"), "TOK") << service.lastRequest().path;
    }
}

TEST_F(LoginRequestsTest, EnvelopeRepliesAreKeptOrEmptied) {
    struct Case {
        const char* name;
        const char* body;
        // True when the parsed reply is expected to be readable through data(), false when data()
        // has to be missing.
        bool kept;
    };
    // "[1,2]" is valid JSON, but its top level is not an object, so it is treated like text that
    // cannot be parsed. Reply::json sends the body as given, which is how the broken ones get
    // through.
    const Case cases[] = {
        {"object", R"({"code":1,"data":{"stateCode":1,"message":null,"returnData":{"key":"K"}}})", true},
        {"list", "[1,2]", false},
        {"not JSON", "<html>502</html>", false},
        {"empty", "", false},
    };
    const std::vector<std::function<std::shared_ptr<BaseWebService>()>> makers = {
        [] { return KuvLoginService::init(); },
        [] { return OpenPlatformService::init(); },
        [] { return YunTuLoginService::init(); },
    };
    // Each request class is asked through its own data(). The last cast is to a reference, so a
    // class added to the makers but not here throws std::bad_cast instead of passing silently. The
    // returned reference points into the request, which has to outlive it.
    const auto dataOf = [](BaseWebService& s) -> const Value& {
        if (auto* k = dynamic_cast<KuvLoginService*>(&s)) return k->data();
        if (auto* o = dynamic_cast<OpenPlatformService*>(&s)) return o->data();
        return dynamic_cast<YunTuLoginService&>(s).data();
    };
    for (const auto& tc : cases) {
        // Registered once per case and shared by the three logins, which are all expected to treat
        // the same body alike.
        service.onPrefix("*", "/", Reply::json(tc.body));
        for (const auto& make : makers) {
            SCOPED_TRACE(tc.name);
            auto request = make();
            request->synchronousRequest();
            const Value& data = dataOf(*request);
            if (tc.kept) {
                EXPECT_EQ(data["data"]["returnData"]["key"], Value("K"));
                EXPECT_EQ(data["data"]["message"], Value(""));  // nulls reach the owner as empty texts
            } else {
                // Missing, not merely empty: an owner can tell an unusable reply from an object
                // without members.
                EXPECT_TRUE(data.isMissing());
            }
        }
    }
}

// Both older logins read the same flat reply and are held to the same expectations, so a change in
// how one reads a member has to be made in the other too.
TEST_F(LoginRequestsTest, FlatRepliesOfTheOlderLogins) {
    struct Case {
        const char* name;
        const char* body;
        int64_t code;
        std::string message;
        std::string key;
        // A default Value stands for "no user": that is what a null, a list, a text or an absent
        // member must turn into.
        Value user;
    };
    // In "odd members" the text "2x" is read up to its first non-digit and gives 2, the number 5
    // is not accepted as a key, and a list is not accepted as a user. A code of 0 results from a
    // refusal, a missing code and an unreadable body alike.
    const std::vector<Case> cases = {
        {"success", R"({"code":1,"message":"登录成功","key":"K9","user":{"user_id":"7"}})", 1, "登录成功", "K9",
         Value::map({{"user_id", "7"}})},
        {"odd members", R"({"code":"2x","message":null,"key":5,"user":[1]})", 2, "", "", Value()},
        {"refusal", R"({"code":0,"message":"用户名或密码错误","key":null,"user":null})", 0, "用户名或密码错误", "",
         Value()},
        {"no code", R"({"user":"u"})", 0, "", "", Value()},
        {"not JSON", "oops", 0, "", "", Value()},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        service.onPrefix("*", "/", Reply::json(tc.body));
        auto qq = QQLoginService::init();
        qq->synchronousRequest();
        EXPECT_EQ(qq->code(), tc.code);
        EXPECT_EQ(qq->message(), tc.message);
        EXPECT_EQ(qq->key(), tc.key);
        EXPECT_EQ(qq->data(), tc.user);
        auto old = AuthenticateQuenloUserService::init();
        old->synchronousRequest();
        EXPECT_EQ(old->code(), tc.code);
        EXPECT_EQ(old->message(), tc.message);
        EXPECT_EQ(old->key(), tc.key);
        EXPECT_EQ(old->data(), tc.user);
    }
}

// The owner hears of the login on the main run loop and reads the reply from the request.
TEST_F(LoginRequestsTest, OwnerIsToldOnTheRunLoop) {
    // Records what it is told and nothing more. The counter tells one call from several, and the
    // kept pointer allows the identity check below.
    struct Owner : HttpBaseServiceDelegate {
        int calls = 0;
        bool failed = false;
        std::shared_ptr<HttpBaseService> heard;
        void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& s,
                                                  const std::optional<platform::HttpError>& e) override {
            ++calls;
            failed = e.has_value();
            heard = s;
        }
    };
    service.on("GET", "/v3/app/ios/phone/member/login",
               Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":{"key":"K1"}}})"));
    auto owner = std::make_shared<Owner>();
    auto login = KuvLoginService::init();
    login->setUsername(std::string("test"));
    login->setPassword(std::string("test123"));
    login->asynchronousRequestWithDelegate(owner);
    // The call back arrives while the main loop runs, so the test has to run it itself. Ten
    // seconds is the limit for failing, not the expected time.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return owner->calls > 0; }, 10.0));
    EXPECT_EQ(owner->calls, 1);
    EXPECT_FALSE(owner->failed);
    // Compares the pointers: the owner must be handed the very request it started, since the reply
    // is stored in that object.
    EXPECT_EQ(owner->heard, login);
    EXPECT_EQ(login->data()["data"]["returnData"]["key"], Value("K1"));

    // A dropped connection reaches the owner as the error; the request adds nothing.
    service.stop();
    auto again = KuvLoginService::init();
    // Reset before the second request, otherwise the wait below would already be satisfied by the
    // first call.
    owner->calls = 0;
    again->asynchronousRequestWithDelegate(owner);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return owner->calls > 0; }, 10.0));
    EXPECT_TRUE(owner->failed);
    // The failed request is a new object, so its data has to be missing and not the reply read by
    // the first one.
    EXPECT_TRUE(again->data().isMissing());
}

}  // namespace
