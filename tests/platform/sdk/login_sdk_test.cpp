// QQ and Weibo login stand-ins: authorisation through the outside application and the answers the
// login screen and the application delegate receive.
#include <memory>
#include <string>
#include <vector>

#include "SdkTestSupport.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/QQAuth.h"
#include "platform/sdk/WeiboSdk.h"

using namespace platform;

namespace {

// Records each callback as a short word in order of arrival, so a case can wait for a number of
// events and then check which they were.
class QQDelegate : public QQAuthDelegate {
public:
    void qqDidLogin() override { events.push_back("login"); }
    void qqDidNotLogin(bool cancelled) override { events.push_back(cancelled ? "cancelled" : "failed"); }
    void qqDidNotNetWork() override { events.push_back("nonetwork"); }
    void getUserInfoResponse(const QQApiResponse& r) override {
        events.push_back("userinfo");
        retCodes.push_back(r.retCode);
        if (outside) ++*outside;
    }
    std::vector<std::string> events;
    std::vector<int> retCodes;
    // Points to a counter owned by the test, which can still be read once the delegate is
    // destroyed.
    int* outside = nullptr;
};

const std::vector<std::string> kPermissions = {"add_share", "get_user_info", "get_simple_userinfo"};

class QQTest : public sdktest::SdkTest {
protected:
    void SetUp() override {
        SdkTest::SetUp();
        delegate = std::make_shared<QQDelegate>();
        auth = QQAuth::initWithAppId_andDelegate("100200300", delegate);
        OutsideApps::setReturnHandler([](const std::string& url, const std::string&) {
            return QQAuth::handleOpenURL(url);  // the delegate's routing for a QQ login
        });
    }
    std::shared_ptr<QQDelegate> delegate;
    std::shared_ptr<QQAuth> auth;
};

TEST_F(QQTest, AuthorisedAccountThenUserInfo) {
    QQAuth::setTestAccount("OPENID-7", "TOKEN-7");
    ASSERT_TRUE(auth->authorize(kPermissions, false));
    // A true result from authorize() means only that the request was accepted. The token comes
    // later, on the loop.
    EXPECT_TRUE(auth->accessToken().empty());
    ASSERT_TRUE(runUntil([&] { return !delegate->events.empty(); }));
    EXPECT_EQ(delegate->events[0], "login");
    EXPECT_EQ(auth->openId(), "OPENID-7");
    EXPECT_EQ(auth->accessToken(), "TOKEN-7");
    EXPECT_GT(auth->expirationDate(), 0);
    auto call = QQAuth::calls().last("authorize");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args["permissions"].size(), 3u);
    EXPECT_EQ(call->args["permissions"][1].text(), "get_user_info");
    EXPECT_FALSE(call->args["inSafari"].boolValue());

    ASSERT_TRUE(auth->getUserInfo());
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 2; }));
    EXPECT_EQ(delegate->events[1], "userinfo");
    EXPECT_EQ(delegate->retCodes[0], kQQRetSuccess);
}

TEST_F(QQTest, OutcomesOfAnAuthorisation) {
    struct Case {
        QQAuth::Outcome outcome;
        const char* event;
        // Whether the outside application is opened at all. Without a network the delegate is told
        // and no URL is opened.
        bool leavesApp;
    };
    const std::vector<Case> cases = {{QQAuth::Outcome::Cancelled, "cancelled", true},
                                     {QQAuth::Outcome::Failed, "failed", true},
                                     {QQAuth::Outcome::NoNetwork, "nonetwork", false}};
    for (const auto& c : cases) {
        delegate->events.clear();
        // Empties the list of opened URLs, so that each outcome is judged by its own. The return
        // handler is set again after the reset, since the outcomes that leave the application come
        // back through it.
        OutsideApps::reset();
        OutsideApps::setReturnHandler([](const std::string& url, const std::string&) { return QQAuth::handleOpenURL(url); });
        QQAuth::setNextAuthorizeOutcome(c.outcome);
        ASSERT_TRUE(auth->authorize(kPermissions, false));
        ASSERT_TRUE(runUntil([&] { return !delegate->events.empty(); })) << c.event;
        EXPECT_EQ(delegate->events[0], c.event);
        EXPECT_TRUE(auth->accessToken().empty());
        EXPECT_EQ(!OutsideApps::openedURLs().empty(), c.leavesApp) << c.event;
    }
}

// A login can be reported with an empty token, so the login event alone does not mean user
// information can be asked for. A second login brings a token; the request is then accepted, and
// its failure shows only in the return code.
TEST_F(QQTest, EmptyTokenAndUserInfoFailure) {
    QQAuth::setTestAccount("OPENID-8", "");
    auth->authorize(kPermissions, false);
    ASSERT_TRUE(runUntil([&] { return !delegate->events.empty(); }));
    EXPECT_EQ(delegate->events[0], "login");
    EXPECT_TRUE(auth->accessToken().empty());
    EXPECT_FALSE(auth->getUserInfo()) << "no token, no request";

    QQAuth::setTestAccount("OPENID-8", "TOKEN-8");
    QQAuth::setNextUserInfoRetCode(kQQRetTokenExpired);
    auth->authorize(kPermissions, false);
    // The events are not cleared between the logins, so the second one makes the count two.
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 2; }));
    ASSERT_TRUE(auth->getUserInfo());
    ASSERT_TRUE(runUntil([&] { return !delegate->retCodes.empty(); }));
    EXPECT_EQ(delegate->retCodes[0], kQQRetTokenExpired);
}

// Covers an empty application id, an empty permission list, a URL with another application's
// scheme and text that is no URL.
TEST_F(QQTest, RefusedCallsAndForeignUrls) {
    auto noId = QQAuth::initWithAppId_andDelegate("", delegate);
    EXPECT_FALSE(noId->authorize(kPermissions, false));
    EXPECT_FALSE(auth->authorize({}, false));
    EXPECT_FALSE(QQAuth::handleOpenURL("wb123://response?statusCode=0"));
    EXPECT_FALSE(QQAuth::handleOpenURL("not a url"));
    // Runs the queued work first, so a callback that was merely late would still be noticed.
    drain();
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(QQTest, ScreenThatWentAwayIsNotCalled) {
    int calls = 0;
    delegate->outside = &calls;
    auth->authorize(kPermissions, false);
    ASSERT_TRUE(runUntil([&] { return !delegate->events.empty(); }));
    // The request is made while the delegate lives, and the delegate is released before the loop
    // can deliver the answer. Had auth kept it alive, the counter would reach 1.
    auth->getUserInfo();
    delegate.reset();
    drain();
    EXPECT_EQ(calls, 0);
}

// ---- Weibo ----

class WeiboDelegate : public WeiboSdkDelegate {
public:
    // Stores a copy, so the response can be checked after the callback has returned.
    void didReceiveWeiboResponse(const WeiboResponse& r) override { responses.push_back(r); }
    std::vector<WeiboResponse> responses;
};

class WeiboTest : public sdktest::SdkTest {
protected:
    void SetUp() override {
        SdkTest::SetUp();
        delegate = std::make_shared<WeiboDelegate>();
        // The handler reads the delegate through the fixture on each call, so it must not be
        // called once the fixture is gone.
        OutsideApps::setReturnHandler([this](const std::string& url, const std::string&) {
            return WeiboSdk::handleOpenURL(url, delegate);
        });
    }
    std::shared_ptr<WeiboDelegate> delegate;
};

TEST_F(WeiboTest, AuthorisationRespondsWithUserIdAndToken) {
    WeiboSdk::enableDebugMode(true);
    EXPECT_TRUE(WeiboSdk::isDebugMode());
    ASSERT_TRUE(WeiboSdk::registerApp("2045436852"));
    WeiboSdk::setTestAccount("3311", "WB-TOKEN-X");
    // The map given with the request comes back in the response's requestUserInfo, which lets the
    // receiver tell where the login began.
    WeiboAuthorizeRequest req{"https://api.weibo.example/oauth2/default.html", "all", Value::map({{"from", "login"}})};
    ASSERT_TRUE(WeiboSdk::sendRequest(req));
    ASSERT_TRUE(runUntil([&] { return !delegate->responses.empty(); }));
    // Refers into the delegate's vector, so it holds only while no further response is added.
    const auto& r = delegate->responses[0];
    EXPECT_EQ(r.kind, WeiboResponseKind::Authorize);
    EXPECT_EQ(r.statusCode, kWeiboStatusSuccess);
    EXPECT_EQ(r.userID, "3311");
    EXPECT_EQ(r.accessToken, "WB-TOKEN-X");
    EXPECT_EQ(r.requestUserInfo["from"].text(), "login");
    EXPECT_EQ(WeiboSdk::calls().last("sendRequest")->args["scope"].text(), "all");
}

// Cancelling still produces a response; the status tells it from a success, and user id and token
// stay empty.
TEST_F(WeiboTest, CancelledAuthorisationHasNoToken) {
    WeiboSdk::registerApp("2045436852");
    WeiboSdk::setNextStatusCode(kWeiboStatusUserCancel);
    WeiboSdk::sendRequest({"https://redirect.example/", "all", {}});
    ASSERT_TRUE(runUntil([&] { return !delegate->responses.empty(); }));
    EXPECT_EQ(delegate->responses[0].statusCode, kWeiboStatusUserCancel);
    EXPECT_TRUE(delegate->responses[0].accessToken.empty());
    EXPECT_TRUE(delegate->responses[0].userID.empty());
}

TEST_F(WeiboTest, UnregisteredOrIncompleteRequestsAndForeignUrls) {
    // Has to come before registerApp(), as it checks that a request without a registered
    // application is refused.
    EXPECT_FALSE(WeiboSdk::sendRequest({"https://redirect.example/", "all", {}}));
    EXPECT_FALSE(WeiboSdk::registerApp(""));
    WeiboSdk::registerApp("2045436852");
    EXPECT_FALSE(WeiboSdk::sendRequest({"", "all", {}}));
    // The first URL's scheme carries a key other than the registered one. The second has the
    // registered key but says "other" where a response is expected.
    EXPECT_FALSE(WeiboSdk::handleOpenURL("wb999://response?statusCode=0", delegate));
    EXPECT_FALSE(WeiboSdk::handleOpenURL("wb2045436852://other", delegate));
    drain();
    EXPECT_TRUE(delegate->responses.empty());
}

}  // namespace
