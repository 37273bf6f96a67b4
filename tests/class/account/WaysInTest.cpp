// Every way in besides the own-account form, against the fake service: QQ, Weibo and WeChat (through
// the SDK stand-ins), the partner's web ticket, the phone registration, the SMS login with its password
// page and the registration by name with its captcha, each with the service's refusal and a broken
// transfer. A login stores its user type and site mark, hands the library to the new user and posts
// "LoginSuccessed".
#include "tests/class/account/AccountScreenTest.h"
#include "tests/support/OtherAccount.h"

#include "class/store/ShelfSession.h"
#include "class/account/KuvRegisterOtherViewController.h"
#include "class/account/KuvRegisterViewController.h"
#include "class/common/LoadMore.h"
#include "class/account/NewUserRegistrySuccessViewController.h"
#include "class/account/RegistryKeyViewController.h"
#include "class/account/SignUpController.h"
#include "class/service/ShareCallService.h"
#include "class/account/YTSignInViewController.h"
#include "class/more/AboutOurController.h"
#include "class/service/OpenPlatformService.h"
#include "class/service/YunTuLoginService.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/sdk/QQAuth.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/sdk/WeiboSdk.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/Screen.h"

using kuvtest::RecordedRequest;
using kuvtest::Reply;

namespace {

// QQ, Weibo and WeChat share this one path. Their requests differ in the site_mark, open_id and
// access_token parameters, so a test that wants one of them must look at the parameters and not at
// the path.
constexpr const char* kOpenLogin = "/v3/app/ios/phone/member/openLogin";
constexpr const char* kPartnerLogin = "/v3/app/ios/phone/member/ytologin";

// The key is "KEY-" followed by the user id, so success("880009", "qquser", "qq") gives the key
// "KEY-880009" and a test can tell from the stored key which reply was taken. The arguments are
// pasted into the JSON as they are, so they must hold no quotes or backslashes.
std::string success(const std::string& userId, const std::string& username, const std::string& site) {
    return R"({"code":1,"data":{"stateCode":1,"message":"登录成功","returnData":{"key":"KEY-)" + userId +
           R"(","user":{"user_id":")" + userId + R"(","username":")" + username + R"(","nickname":"读者","site":")" +
           site + R"(","group_user":"0"}}}})";
}

// The outer code stays 1 and only data.stateCode carries the outcome. There is no returnData, so
// the same helper also serves answers that consist of a state and a message: refusal(1, "验证码已发送")
// is the good answer to a code request.
std::string refusal(int code, const std::string& message) {
    return R"({"code":1,"data":{"stateCode":)" + std::to_string(code) + R"(,"message":")" + message + R"("}})";
}

}  // namespace

// Adds to the login screen's fixture a web base address that leads to the fake service. The
// partner login needs it, because its ticket counts only when it arrives on an address of that
// host.
class WaysInTest : public SignInControllerTest {
protected:
    std::string webHost() const { return "http://127.0.0.1:" + std::to_string(service.port()); }
    void SetUp() override {
        SignInControllerTest::SetUp();
        // Comes after the base set-up because the address contains the port the fake service
        // reports, and before a test opens the login screen.
        SystemConfig::setOverrideForTests(SystemConfig::kWebBaseEnv, webHost());
    }
};

TEST_F(WaysInTest, LoginScreenIsLaidOutForAPerson) {
    open(0, true);
    EXPECT_LAYOUT_OK(window);
    for (const auto& b : {screen->submitButton(), screen->QQBtn(), screen->sinaLoginBtn(), screen->weiXinBtn(),
                          screen->ytoLoginBtn(), screen->forgetPswBtn(), screen->mobileReceiveBtn(),
                          screen->phoneLoginBtn()}) {
        EXPECT_FALSE(b->isHidden()) << b->titleForState(0);
        EXPECT_FALSE(b->titleForState(0).empty());
    }
    EXPECT_GT(screen->userNameField()->frame().size.width, 200);
    EXPECT_GT(screen->userPswField()->frame().size.height, 30);
    platform::Snapshot::writeScreenIfRequested("login");
    // Under store review only the own form and the phone links remain.
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
    // The mark is set on the shared status first and a second screen is made afterwards, so its
    // buttons are built under the new state. Calling view() loads the screen without showing it.
    auto review = SignInController::init();
    review->view();
    for (const auto& b : {review->QQBtn(), review->sinaLoginBtn(), review->weiXinBtn(), review->ytoLoginBtn()})
        EXPECT_TRUE(b->isHidden());
    EXPECT_FALSE(review->mobileReceiveBtn()->isHidden());
    EXPECT_FALSE(review->phoneLoginBtn()->isHidden());
}

TEST_F(WaysInTest, OutsideAccountsLogInWithTheirTypeAndSiteMark) {
    struct Case {
        const char* name;
        // Takes the screen as a parameter because each case opens a new one; a button captured
        // when the table is built would belong to no screen of the loop.
        std::function<void(SignInController&)> tapWay;
        std::string openId, token, site;
        int32_t type;
    };
    const Case cases[] = {
        {"QQ", [](SignInController& s) { tap(s.QQBtn()); }, "qquser", "qq123", "qq", 4},
        {"Weibo", [](SignInController& s) { tap(s.sinaLoginBtn()); }, "wbuser", "wb123", "sina", 5},
        {"WeChat", [](SignInController& s) { tap(s.weiXinBtn()); }, "wxuser", "wx123", "weixin", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and events are emptied per case. Otherwise "LoginSuccessed" from the QQ login
        // would satisfy the check for Weibo even if Weibo announced nothing.
        service.clearRequests();
        events.clear();
        service.on("*", kOpenLogin, Reply::json(success("880009", c.openId, c.site)));
        open(0, true);
        c.tapWay(*screen);
        ASSERT_TRUE(waitFor([&] { return screenGone(); }));
        // The screen closing does not prove that the library has been handed over, so the change
        // of user is waited for separately before the user is examined.
        ASSERT_TRUE(changeOfUserFinished());
        // (A login screen still alive from the case before answers "sinaSuccess" too.)
        const auto sent = requestsTo(kOpenLogin);
        // For that reason the count has only a lower bound, and the checks below read the last
        // request instead of the first.
        ASSERT_GE(sent.size(), 1u);
        EXPECT_EQ(sent.back().param("open_id"), c.openId);
        EXPECT_EQ(sent.back().param("access_token"), c.token);
        EXPECT_EQ(sent.back().param("site_mark"), c.site);
        EXPECT_EQ(user()->userType(), c.type);
        EXPECT_EQ(user()->site_mark(), c.site);
        EXPECT_EQ(user()->key(), "KEY-880009");
        EXPECT_TRUE(has("LoginSuccessed"));
        EXPECT_TRUE(has("shareToReadSuccess"));
        EXPECT_TRUE(has("bendi"));
        screen.reset();
        // A condition that is always false makes runUntil spend the whole time given, here half a
        // second. Work left over from the closed screen can run in it, and the check after it
        // makes sure no change of user is under way when the next case starts.
        RunLoop::main().runUntil([] { return false; }, 0.5);
        ASSERT_TRUE(changeOfUserFinished());
    }
}

TEST_F(WaysInTest, OutsideAccountRefusalsAndFailuresKeepTheScreen) {
    // One screen is used for the whole test, so each later tap also shows that the failure before
    // it left the buttons working.
    open(0, true);
    // The service refuses: its message, titled "提醒".
    service.on("*", kOpenLogin, Reply::json(refusal(-1, "第三方登录失败")));
    tap(screen->QQBtn());
    ASSERT_TRUE(waitFor([&] { return !alertText().empty(); }));
    EXPECT_EQ(alertText(), "第三方登录失败");
    EXPECT_EQ(alertTitle(), "提醒");
    EXPECT_FALSE(screenGone());
    EXPECT_FALSE(user()->isLogin());
    // The alert has to go before the next step. The waits below look at the alert text, and one
    // left standing could be taken for the answer to a later tap.
    dismissAlerts();
    // A broken transfer: the network text for 2 s.
    service.on("*", kOpenLogin, Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n{\"co"));
    // The raw reply promises 90 bytes and delivers 4, so the body can never be complete. Unlike a
    // refusal, which opens an alert, this failure is told in a text HUD.
    tap(screen->sinaLoginBtn());
    ASSERT_TRUE(waitFor([&] { return !textHUDs().empty(); }));
    EXPECT_EQ(textHUDs().front(), "请求服务器失败，请检查网络设置");
    EXPECT_FALSE(screenGone());
    // The QQ app: cancelled, an empty token; WeChat refused by its app: nothing sent.
    const size_t before = requestsTo(kOpenLogin).size();
    platform::QQAuth::setNextAuthorizeOutcome(platform::QQAuth::Outcome::Cancelled);
    tap(screen->QQBtn());
    ASSERT_TRUE(waitFor([&] { return !notices().empty() && notices().back() == "取消登录"; }));
    // An authorisation that comes back with an empty token is a different case from a cancelled
    // one: the person did agree, but there is nothing to log in with, so an alert says so instead
    // of the short cancel notice.
    platform::QQAuth::setTestAccount("qquser", "");
    tap(screen->QQBtn());
    ASSERT_TRUE(waitFor([&] { return alertText() == "登录不成功,没有获得正确的授权"; }));
    dismissAlerts();
    platform::ShareSdk::setNextResponseCode(500);
    tap(screen->weiXinBtn());
    // That nothing is sent can only be seen by giving a request time to appear. The count is then
    // compared with the one taken before all three attempts, so it covers the cancelled and the
    // empty-token tries as well.
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(requestsTo(kOpenLogin).size(), before);
}

TEST_F(WaysInTest, PartnerTicketFromTheWebHomePageLogsIn) {
    service.on("GET", "/yto/wap/", Reply::text("<html><body>login</body></html>", 200, "text/html"));
    service.on("GET", "/yto/cas/logout", Reply::text("ok"));
    service.on("*", kPartnerLogin, Reply::json(success("880002", "vip", "kuv")));
    open(0, true);
    tap(screen->ytoLoginBtn());
    // The button opens the partner's page in a popup. From here the test plays the web view and
    // asks the screen about each address itself: false means the web view must not follow it, true
    // means it may load.
    ASSERT_TRUE(screen->ytoWebView());
    ASSERT_TRUE(platform::ModalPopup::current());
    platform::WebView& web = *screen->ytoWebView();
    // Another host's address with a ticket is refused and trusted with nothing.
    EXPECT_FALSE(screen->webView_shouldStartLoadWithRequest_navigationType(
        web, platform::URLRequest::requestWithURL("http://evil.example/?ticket=yto-vip"),
        platform::WebViewNavigationType::LinkClicked));
    // An address without a ticket is followed.
    EXPECT_TRUE(screen->webView_shouldStartLoadWithRequest_navigationType(
        web, platform::URLRequest::requestWithURL(webHost() + "/yto/wap/?a=ticket"),
        platform::WebViewNavigationType::LinkClicked));
    // The wait is longer than the 1.3 s that pass between a ticket and its request, so a ticket
    // taken from the other host would have been sent by now. It also covers "?a=ticket", where the
    // word is a value and not the parameter's name.
    RunLoop::main().runUntil([] { return false; }, 1.5);
    EXPECT_TRUE(requestsTo(kPartnerLogin).empty());
    // The web home page with the ticket: percent-decoded, sent 1.3 s later.
    EXPECT_FALSE(screen->webView_shouldStartLoadWithRequest_navigationType(
        web, platform::URLRequest::requestWithURL(webHost() + "/?ticket=yto%2Dvip&service=x"),
        platform::WebViewNavigationType::LinkClicked));
    ASSERT_TRUE(waitFor([&] { return screenGone(); }));
    ASSERT_TRUE(changeOfUserFinished());
    const auto sent = requestsTo(kPartnerLogin);
    ASSERT_EQ(sent.size(), 1u);
    // The address held "ticket=yto%2Dvip&service=x": the value ends at the ampersand and %2D
    // becomes a hyphen, which gives "yto-vip".
    EXPECT_EQ(sent[0].param("session_id"), "yto-vip");
    EXPECT_EQ(user()->userType(), 3);
    // The reply itself says site "kuv". The stored mark is "yto" all the same, because type and
    // mark come from the way the person logged in and not from the reply.
    EXPECT_EQ(user()->site_mark(), "yto");
    EXPECT_TRUE(has("LoginSuccessed"));
}

TEST_F(WaysInTest, PartnerTicketRefusedOrBrokenShowsWhy) {
    open(0, true);
    // The ticket is put straight into the login service and the request started by hand, which
    // skips the web page and the delay before sending.
    screen->yunTuLoginSerVice()->setSessionId(std::string("yto-nobody"));
    service.on("*", kPartnerLogin, Reply::json(refusal(-2, "云途登录失败")));
    screen->beginRequestDataLogin();
    ASSERT_TRUE(waitFor([&] { return !textHUDs().empty(); }));
    EXPECT_EQ(textHUDs().front(), "云途登录失败");
    EXPECT_FALSE(screenGone());
    service.on("*", kPartnerLogin, Reply::rawBytes("garbage"));
    // The HUD of the refusal is taken down first. The next wait ends as soon as some text HUD
    // exists, so the old one would end it before the second request was answered.
    platform::ProgressHUD::hideAllHUDsForView_animated(window, false);
    screen->beginRequestDataLogin();
    ASSERT_TRUE(waitFor([&] { return !textHUDs().empty(); }));
    EXPECT_EQ(textHUDs().front(), "请求服务器失败，请检查网络设置");
    EXPECT_FALSE(user()->isLogin());
}

// Holds the paths of the phone and name registrations and of the SMS login, with helpers that open
// their forms. Helpers that go through the login screen return null when the expected form did not
// open, so a caller has to check the result before using it.
class PhoneWaysTest : public WaysInTest {
protected:
    static constexpr const char* kGetMessage = "/v3/app/ios/phone/member/getmessage";
    static constexpr const char* kMobileReg = "/v3/app/ios/phone/member/mobilereg";
    // The SMS login asks for its code here, while the phone registration asks at kGetMessage. A
    // test that sets the reply on the wrong one of the two leaves its screen without the answer it
    // waits for.
    static constexpr const char* kCheck = "/v3/app/ios/phone/member/checkIsYtoMobile";
    static constexpr const char* kByMobile = "/v3/app/ios/phone/member/loginByMobile";
    static constexpr const char* kSetPassword = "/v3/app/ios/phone/member/resetYtoToKuvPassWord";
    static constexpr const char* kReg = "/v3/app/ios/phone/member/reg";
    static constexpr const char* kCaptcha = "/v3/app/ios/phone/member/getregcaptcha";

    // The ways in, opened as a person opens them and filled in ready to send (none when the screen did
    // not open).
    // A way in the login screen opens by its button, loaded (none when it did not open).
    template <class Way>
    std::shared_ptr<Way> openedFromTheLogin(void (SignInController::*button)()) {
        open(0, true);
        ((*screen).*button)();
        // The cast also gives null when the button opened a screen of another kind, so a wrong
        // target is reported just like a button that did nothing.
        auto way = std::dynamic_pointer_cast<Way>(nav->topViewController());
        // view() loads the screen; the helpers below write into its fields directly afterwards.
        if (way) way->view();
        return way;
    }
    // The older sign-up form behind the login screen's hidden option button, filled in ready to send.
    std::shared_ptr<SignUpController> filledOlderSignUp() {
        auto form = openedFromTheLogin<SignUpController>(&SignInController::optionExecute);
        if (!form) return nullptr;
        form->userNameField()->setText("reader26");
        form->userPswField()->setText("pass41");
        // Despite its name this field holds the nickname: the form sends its text as the
        // "nickname" parameter and complains of an empty nickname when it is blank.
        form->verifyPswField()->setText("小明");
        return form;
    }
    std::shared_ptr<KuvRegisterViewController> filledPhoneRegistration() {
        auto reg = openedFromTheLogin<KuvRegisterViewController>(&SignInController::mobileReceiveLogin);
        if (!reg) return nullptr;
        reg->phoneNumbetField()->setText("13800138000");
        reg->verificationCodeField()->setText("123456");
        // Eight characters with a letter satisfy this form's rules of 8 to 16 characters and not
        // digits alone. The ampersand would cut the value to "abc" if the request were not
        // encoded.
        reg->passwordField()->setText("abc&1234");
        return reg;
    }
    // This screen is pushed directly and not through a button of the login screen, so no login
    // screen is opened for it and the result is never null. Its five-character password is enough
    // here, though the phone registration would refuse it.
    std::shared_ptr<KuvRegisterOtherViewController> filledNameRegistration() {
        auto reg = KuvRegisterOtherViewController::init();
        nav->pushViewController(reg, false);
        reg->view();
        reg->usernameTextField()->setText("reader1");
        reg->passwordTextField()->setText("abc12");
        return reg;
    }
    // The code is filled in without having been asked for. The login button can then be tapped at
    // once, with no reply needed for the code request.
    std::shared_ptr<RegistryKeyViewController> filledSmsLogin() {
        auto login = openedFromTheLogin<RegistryKeyViewController>(&SignInController::pushRegistryKeyVC);
        if (!login) return nullptr;
        login->phoneField()->setText("13800138000");
        login->keyField()->setText("123456");
        return login;
    }
};

// A code that could not be asked for is told, and the button may be tapped again at once rather than
// counting down for a message that never went out.
TEST_F(PhoneWaysTest, ACodeRequestThatFailsIsToldAndMayBeAskedAgain) {
    auto reg = openedFromTheLogin<KuvRegisterViewController>(&SignInController::mobileReceiveLogin);
    ASSERT_TRUE(reg);
    reg->phoneNumbetField()->setText("13800138000");
    // Two different failures must end alike: a connection dropped without an answer, and an answer
    // that arrives with status 502 and a page in place of JSON.
    for (const Reply& failed : {Reply::dropConnection(), Reply::text("<html>502</html>", 502)}) {
        service.on("*", kGetMessage, failed);
        // Taken before the tap because requests add up over the loop; only the difference of one
        // belongs to this tap.
        const size_t sent = requestsTo(kGetMessage).size();
        tap(reg->verificationCodeBtn());
        ASSERT_TRUE(waitFor([&] { return alertText() == LoadMore::kServerFailedText; }));
        EXPECT_EQ(requestsTo(kGetMessage).size(), sent + 1);
        EXPECT_FALSE(reg->isTimeLock());
        EXPECT_EQ(reg->verificationCodeBtn()->titleForState(0), "获取验证码");
        dismissAlerts();
    }
    service.on("*", kGetMessage, Reply::json(refusal(1, "验证码已发送")));
    tap(reg->verificationCodeBtn());
    ASSERT_TRUE(waitFor([&] { return alertText() == "验证码已发送"; }));
    // The lock stays only after a good answer. A failed request has to release it, which the loop
    // above checks through the button's title as well.
    EXPECT_TRUE(reg->isTimeLock());
}

TEST_F(PhoneWaysTest, PhoneRegistrationLogsTheNewAccountIn) {
    auto reg = openedFromTheLogin<KuvRegisterViewController>(&SignInController::mobileReceiveLogin);
    ASSERT_TRUE(reg);
    EXPECT_LAYOUT_OK(reg->view());
    platform::Snapshot::writeScreenIfRequested("phone-registration");
    service.on("*", kGetMessage, Reply::json(refusal(1, "验证码已发送")));
    reg->phoneNumbetField()->setText("13800138000");
    tap(reg->verificationCodeBtn());
    // The countdown begins with the tap and does not wait for the reply: the title already reads
    // "59 s" before the run loop has turned.
    EXPECT_TRUE(reg->isTimeLock());
    EXPECT_EQ(reg->verificationCodeBtn()->titleForState(0), "59 s");
    ASSERT_TRUE(waitFor([&] { return alertText() == "验证码已发送"; }));
    EXPECT_EQ(alertTitle(), "验证码反馈");
    EXPECT_EQ(requestsTo(kGetMessage).at(0).param("mobile"), "13800138000");
    dismissAlerts();
    // A second tap while counting sends nothing.
    tap(reg->verificationCodeBtn());
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(requestsTo(kGetMessage).size(), 1u);

    // Each row breaks one rule and keeps the others: a code of five digits where six are wanted, a
    // password of seven characters where eight are the least, and eight characters that are all
    // digits.
    struct Bad {
        const char *code, *password, *message;
    } bad[] = {{"12345", "abc12345", "请输入正确的验证码呦~"},
               {"123456", "abc1234", "请输入8-16位正确的密码呦~"},
               {"123456", "12345678", "密码不能为纯数字呦~"}};
    for (const auto& b : bad) {
        reg->verificationCodeField()->setText(b.code);
        reg->passwordField()->setText(b.password);
        tap(reg->registerBtn());
        // Read without waiting because these checks are made on the screen itself, within the tap.
        // The empty request list after the loop confirms that none of the three went out.
        EXPECT_EQ(alertText(), b.message);
        dismissAlerts();
    }
    EXPECT_TRUE(requestsTo(kMobileReg).empty());
    // Refused, then a broken transfer: the screen stays, nobody is logged in.
    reg->verificationCodeField()->setText("123456");
    reg->passwordField()->setText("abc&1234");
    service.on("*", kMobileReg, Reply::json(refusal(-1, "验证码错误或已过期")));
    tap(reg->registerBtn());
    ASSERT_TRUE(waitFor([&] { return alertText() == "验证码错误或已过期"; }));
    dismissAlerts();
    service.on("*", kMobileReg, Reply::rawBytes("x"));
    tap(reg->registerBtn());
    ASSERT_TRUE(waitFor([&] { return alertText() == LoadMore::kServerFailedText; }));
    // One request for the refusal and one for the broken transfer: the form sends again after a
    // refusal and does not repeat a failed request by itself.
    EXPECT_EQ(requestsTo(kMobileReg).size(), 2u);
    dismissAlerts();
    EXPECT_FALSE(user()->isLogin());
    EXPECT_EQ(nav->topViewController(), reg);

    service.on("*", kMobileReg, Reply::json(success("890001", "13800138000", "kuv")));
    tap(reg->registerBtn());
    // The person does not log in a second time: the registration's own reply carries the account,
    // and the screens close back to the opener.
    ASSERT_TRUE(waitFor([&] { return nav->topViewController() == opener; }));
    ASSERT_TRUE(changeOfUserFinished());
    const auto sent = requestsTo(kMobileReg).back();
    // The ampersand arrived as part of the password, so the value was encoded before it went into
    // the request.
    EXPECT_EQ(sent.param("password"), "abc&1234");
    EXPECT_EQ(sent.param("code"), "123456");
    EXPECT_EQ(user()->userType(), 2);
    EXPECT_EQ(user()->site_mark(), "kuv");
    EXPECT_EQ(user()->userName(), "13800138000");
    EXPECT_TRUE(has("LoginSuccessed"));
    EXPECT_TRUE(has("shareToReadSuccess"));
}

TEST_F(PhoneWaysTest, SmsLoginThenThePasswordPage) {
    auto login = openedFromTheLogin<RegistryKeyViewController>(&SignInController::pushRegistryKeyVC);
    ASSERT_TRUE(login);
    EXPECT_LAYOUT_OK(login->view());
    platform::Snapshot::writeScreenIfRequested("sms-login");
    // Ten digits, one short of a mobile number, so the form refuses it before anything is asked of
    // the service.
    login->phoneField()->setText("1380013800");
    tap(login->getKeyButton());
    EXPECT_EQ(alertText(), "请输入正确的电话号码");
    dismissAlerts();
    login->phoneField()->setText("13800138000");
    service.on("*", kCheck, Reply::rawBytes("x"));
    tap(login->getKeyButton());
    ASSERT_TRUE(waitFor([&] { return alertText() == "网络有误!"; }));
    dismissAlerts();
    // The reply's action is kept by the login page and later decides how the password page treats
    // the user name, so it has to survive until the login has succeeded.
    service.on("*", kCheck, Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"ok","returnData":{"action":1}}})"));
    tap(login->getKeyButton());
    ASSERT_TRUE(waitFor([&] { return alertText() == "验证码发送成功"; }));
    dismissAlerts();
    EXPECT_EQ(login->action(), 1);
    // Wrong in length and with a letter in it. The message appears at once, with no reply needed.
    login->keyField()->setText("12a4");
    tap(login->loginButton());
    EXPECT_EQ(alertText(), "验证码输入错误");
    dismissAlerts();
    login->keyField()->setText("123456");
    service.on("*", kByMobile, Reply::json(refusal(-1, "验证码错误或已过期")));
    tap(login->loginButton());
    ASSERT_TRUE(waitFor([&] { return alertText() == "验证码错误或已过期"; }));
    dismissAlerts();
    EXPECT_FALSE(user()->isLogin());

    // The reply again names no user type. The SMS login stores type 3 and the mark "yto", as the
    // partner's ticket does, and not the 2 and "kuv" of the phone registration.
    service.on("*", kByMobile, Reply::json(success("890002", "13800138000", "yto")));
    tap(login->loginButton());
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<NewUserRegistrySuccessViewController>(nav->topViewController()) != nullptr; }));
    auto page = std::static_pointer_cast<NewUserRegistrySuccessViewController>(nav->topViewController());
    EXPECT_EQ(requestsTo(kByMobile).back().param("code"), "123456");
    EXPECT_EQ(user()->userType(), 3);
    EXPECT_EQ(user()->site_mark(), "yto");
    EXPECT_TRUE(has("LoginSuccessed"));
    EXPECT_TRUE(has("shareToReadSuccess"));
    ASSERT_TRUE(changeOfUserFinished());
    page->view();
    // The number is held as an integer, and 13800138000 is larger than the 4294967295 that fits in
    // 32 bits, so the member needs a 64-bit type.
    EXPECT_EQ(page->mobile(), 13800138000);
    EXPECT_TRUE(page->userTextField()->isHidden());  // action 1: the number is the name
    EXPECT_LAYOUT_OK(page->view());
    platform::Snapshot::writeScreenIfRequested("sms-password");

    page->passWordField1()->setText("abcdefgh");
    // Differs from the first entry only in its last letter, so a comparison of lengths or
    // beginnings would let it pass.
    page->passWordField2()->setText("abcdefgi");
    tap(page->confirmButton());
    EXPECT_EQ(alertText(), "密码必须相同");
    dismissAlerts();
    page->passWordField2()->setText("abcdefgh");
    service.on("*", kSetPassword, Reply::json(refusal(1, "修改成功")));
    tap(page->confirmButton());
    ASSERT_TRUE(waitFor([&] { return alertText() == "修改成功"; }));
    const auto sent = requestsTo(kSetPassword).back();
    // With action 1 the phone number is sent as the user name, and for that reason no separate
    // "mobile" parameter goes with it.
    EXPECT_EQ(sent.param("username"), "13800138000");
    EXPECT_EQ(sent.param("password"), "abcdefgh");
    EXPECT_EQ(sent.param("repassword"), "abcdefgh");
    EXPECT_FALSE(sent.hasParam("mobile"));
    // The page stays open under the message until its button is pressed; only then does the stack
    // return to the opener.
    kuvtest::findView<TqAlertView>(window)->rightBtnClicked();
    ASSERT_TRUE(waitFor([&] { return nav->topViewController() == opener; }));
}

// The SMS login's refusals say the service's words, or the page's own when it gave none: never an
// empty alert.
TEST_F(PhoneWaysTest, SmsLoginRefusalsWithoutWordsSayThePagesOwn) {
    // The words are written as a piece of JSON so that a row can also say null or leave the member
    // out. The first row must appear exactly as sent, with its quotes, tags and "&amp;" untouched.
    // An empty text, a single space, null and a missing member all count as no words.
    struct Case {
        const char* words;  // the reply's "message" member, as JSON; nullptr: none
        const char* codeRefused;
        const char* loginRefused;
        const char* passwordRefused;
    } cases[] = {
        {R"("号码\"已\"停用 <b>&amp;")", "号码\"已\"停用 <b>&amp;", "号码\"已\"停用 <b>&amp;", "号码\"已\"停用 <b>&amp;"},
        {nullptr, "请求失败,请重新尝试", "登录失败", "请求失败,请重新尝试"},
        {R"("")", "请求失败,请重新尝试", "登录失败", "请求失败,请重新尝试"},
        {R"(" ")", "请求失败,请重新尝试", "登录失败", "请求失败,请重新尝试"},
        {"null", "请求失败,请重新尝试", "登录失败", "请求失败,请重新尝试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words ? c.words : "none");
        const std::string words = c.words ? std::string(R"(,"message":)") + c.words : std::string();
        // With no words this gives {"code":1,"data":{"stateCode":-1}}. The same body is used for
        // all three requests, which is how the pages' own texts can be compared: the login has one
        // of its own, the other two share theirs.
        const std::string refused = R"({"code":1,"data":{"stateCode":-1)" + words + "}}";
        auto login = filledSmsLogin();
        ASSERT_TRUE(login);
        service.on("*", kCheck, Reply::json(refused));
        tap(login->getKeyButton());
        ASSERT_TRUE(waitFor([&] { return !alertText().empty(); }));
        EXPECT_EQ(alertText(), c.codeRefused);
        dismissAlerts();
        service.on("*", kByMobile, Reply::json(refused));
        tap(login->loginButton());
        ASSERT_TRUE(waitFor([&] { return !alertText().empty(); }));
        EXPECT_EQ(alertText(), c.loginRefused);
        dismissAlerts();
        EXPECT_FALSE(user()->isLogin());

        // The password page is reached only through a login that succeeds, so a good reply has to
        // stand between the second refusal and the third.
        service.on("*", kByMobile, Reply::json(success("890002", "13800138000", "yto")));
        tap(login->loginButton());
        ASSERT_TRUE(waitFor(
            [&] { return std::dynamic_pointer_cast<NewUserRegistrySuccessViewController>(nav->topViewController()) != nullptr; }));
        auto page = std::static_pointer_cast<NewUserRegistrySuccessViewController>(nav->topViewController());
        page->view();
        page->passWordField1()->setText("abcdefgh");
        page->passWordField2()->setText("abcdefgh");
        service.on("*", kSetPassword, Reply::json(refused));
        tap(page->confirmButton());
        ASSERT_TRUE(waitFor([&] { return !alertText().empty(); }));
        EXPECT_EQ(alertText(), c.passwordRefused);
        dismissAlerts();
        // The handover to the new user has to be finished before that user is logged out. The next
        // round starts with nobody logged in, and its check after the refused login depends on
        // that.
        ASSERT_TRUE(changeOfUserFinished());
        Utility::logoutCurrentUser();
        nav->popToRootViewControllerAnimated(false);
    }
}

// A registration or an SMS login whose "success" carries no account record cannot log anybody in: it
// is said (a registration has made the account, so the person is asked to log in with it), nobody is
// logged in, no login is announced and the screen stays.
TEST_F(PhoneWaysTest, ASuccessWithoutTheAccountRecordLogsNobodyInAndSaysSo) {
    // Two ways for the record to be missing: no returnData at all, and a returnData that has a key
    // but no user. The second shows that a key alone is not enough to log in.
    const std::string noRecord = R"({"code":1,"data":{"stateCode":1,"message":"ok"}})";
    const std::string noUser = R"({"code":1,"data":{"stateCode":1,"message":"ok","returnData":{"key":"KEY-9"}}})";
    struct Way {
        const char* name;
        const char* path;
        const char* said;
        std::function<std::shared_ptr<platform::ViewController>()> open;
        // Takes the general controller type so that the three screens fit in one table. Each entry
        // casts back to its own screen, and a reference cast to the wrong type throws instead of
        // giving null.
        std::function<void(platform::ViewController&)> send;
    };
    const Way ways[] = {
        {"phone registration", kMobileReg, "注册成功!请输入新的用户名登录~!^_^",
         [&] { return std::static_pointer_cast<platform::ViewController>(filledPhoneRegistration()); },
         [](platform::ViewController& v) { tap(dynamic_cast<KuvRegisterViewController&>(v).registerBtn()); }},
        {"name registration", kReg, "注册成功!请输入新的用户名登录~!^_^",
         [&] { return std::static_pointer_cast<platform::ViewController>(filledNameRegistration()); },
         [](platform::ViewController& v) { tap(dynamic_cast<KuvRegisterOtherViewController&>(v).registerBtn()); }},
        {"SMS login", kByMobile, "登录失败",
         [&] { return std::static_pointer_cast<platform::ViewController>(filledSmsLogin()); },
         [](platform::ViewController& v) { tap(dynamic_cast<RegistryKeyViewController&>(v).loginButton()); }},
    };
    for (const Way& way : ways) {
        for (const std::string& body : {noRecord, noUser}) {
            SCOPED_TRACE(std::string(way.name) + ": " + body);
            auto page = way.open();
            ASSERT_TRUE(page);
            events.clear();
            service.on("*", way.path, Reply::json(body));
            const size_t sent = requestsTo(way.path).size();
            way.send(*page);
            // Waits for the request as well as the alert, so an alert raised by a check on the
            // form cannot pass for the answer. It is an EXPECT, which lets the remaining ways be
            // tried after one has failed.
            EXPECT_TRUE(waitFor([&] { return requestsTo(way.path).size() == sent + 1 && !alertText().empty(); }));
            EXPECT_EQ(alertText(), way.said);
            EXPECT_FALSE(user()->isLogin());
            EXPECT_FALSE(has("LoginSuccessed"));
            EXPECT_EQ(nav->topViewController(), page);
            dismissAlerts();
            nav->popToRootViewControllerAnimated(false);
        }
    }
}

TEST_F(PhoneWaysTest, NameRegistrationAsksForTheCaptchaAndLogsIn) {
    auto reg = KuvRegisterOtherViewController::init();
    nav->pushViewController(reg, false);
    reg->view();
    EXPECT_LAYOUT_OK(reg->view());
    reg->usernameTextField()->setText("reader");
    reg->passwordTextField()->setText("12345");
    tap(reg->registerBtn());
    EXPECT_EQ(alertText(), "密码不能为纯数字呦~");
    dismissAlerts();
    reg->usernameTextField()->setText("读者读者读者");
    reg->passwordTextField()->setText("abc12");
    tap(reg->registerBtn());
    EXPECT_EQ(alertText(), "不可以输入中文做为登录账号");
    dismissAlerts();
    // 41 characters are refused while typing.
    reg->usernameTextField()->setText(std::string(40, 'a'));
    // The field is full at 40 characters, and one more at position 40 would make 41. The answer
    // false tells the field to drop the change; as the test calls the handler itself, the field's
    // text stays as it was.
    EXPECT_FALSE(reg->textField_shouldChangeCharactersInRange_replacementString(*reg->usernameTextField(),
                                                                                {40, 0}, "b"));
    EXPECT_EQ(alertText(), "您输入的账号太长啦~");
    dismissAlerts();

    reg->usernameTextField()->setText("reader1");
    // A real picture of 130 by 35 pixels is served as the captcha. Its width is checked further
    // down, which shows that the alert holds the downloaded picture and not a placeholder.
    const std::string png = platform::Image::solidColor(130, 35, {200, 30, 30, 255})->pngData();
    service.on("GET", kCaptcha, Reply::text(png, 200, "image/png"));
    service.on("*", kReg, Reply::json(refusal(-1301, "请输入验证码")));
    tap(reg->registerBtn());
    ASSERT_TRUE(waitFor([&] { return reg->alertView() != nullptr; }));
    // The first attempt goes out without a captcha. Only the answer with state -1301 makes the
    // screen fetch the picture and ask for one.
    EXPECT_FALSE(requestsTo(kReg).at(0).hasParam("captcha"));
    ASSERT_TRUE(reg->alertView()->imageView());
    ASSERT_TRUE(reg->alertView()->imageView()->image());
    EXPECT_EQ(reg->alertView()->imageView()->image()->pixelWidth(), 130);
    EXPECT_LAYOUT_OK(reg->alertView());
    platform::Snapshot::writeScreenIfRequested("name-registration-captcha");

    // Set before the alert is confirmed, because confirming sends the registration again straight
    // away, this time with the typed text.
    service.on("*", kReg, Reply::json(success("890003", "reader1", "kuv")));
    reg->alertView()->tf()->setText("AB&C");
    reg->alertView()->success();
    // The alert is gone as soon as it is confirmed, before the service has answered.
    EXPECT_FALSE(reg->alertView());
    ASSERT_TRUE(waitFor([&] { return nav->topViewController() == opener; }));
    ASSERT_TRUE(changeOfUserFinished());
    const auto sent = requestsTo(kReg).back();
    EXPECT_EQ(sent.param("captcha"), "AB&C");
    EXPECT_EQ(sent.param("username"), "reader1");
    EXPECT_EQ(sent.param("password"), "abc12");
    EXPECT_EQ(user()->userType(), 2);
    EXPECT_TRUE(has("LoginSuccessed"));
}

// The older sign-up form behind the login screen's hidden option button.
TEST_F(PhoneWaysTest, OlderSignUpFormChecksThenStoresTheNewAccount) {
    open(0, true);
    // The button is hidden and cannot be tapped by a person, so its action is called directly.
    screen->optionExecute();
    auto form = std::dynamic_pointer_cast<SignUpController>(nav->topViewController());
    ASSERT_TRUE(form);
    form->view();
    EXPECT_LAYOUT_OK(form->view());
    platform::Snapshot::writeScreenIfRequested("older-sign-up");
    // Its agreement link shows the packaged agreement, not the web licence.
    tap(form->agreementLink());
    auto agreement = std::dynamic_pointer_cast<UserAgreementController>(nav->topViewController());
    ASSERT_TRUE(agreement);
    EXPECT_FALSE(agreement->agreementDescribtion().empty());
    agreement->backLastPage();
    ASSERT_TRUE(waitFor([&] { return nav->topViewController() == form; }));
    // Each row has one fault. "12345" is long enough but all digits; "abcd" has four characters
    // where five are the least, for the name as for the password. The last column is the nickname,
    // which must not be empty.
    struct Case {
        const char *name, *password, *nickname, *message;
    } cases[] = {{"12345", "abcde", "n", "不可以全部为数字^_^"},
                 {"", "abcde", "n", "账号不能为空!"},
                 {"abcd", "abcde", "n", "账号长度必须在5到26个字符之间且只能使用数字或者字母!"},
                 {"abcde", "", "n", "密码不能为空!"},
                 {"abcde", "abcd", "n", "密码长度必须在5到26个字符之间且只能使用数字或者字母!"},
                 {"abcde", "abcde", "", "昵称不能为空!"}};
    for (const auto& c : cases) {
        form->userNameField()->setText(c.name);
        form->userPswField()->setText(c.password);
        form->verifyPswField()->setText(c.nickname);
        tap(form->submitButton());
        EXPECT_EQ(alertText(), c.message);
        dismissAlerts();
    }
    // A space is refused while the user name is typed but accepted in the nickname, so "小 明" can
    // be sent further down.
    EXPECT_FALSE(form->textField_shouldChangeCharactersInRange_replacementString(*form->userNameField(), {0, 0}, "a b"));
    EXPECT_TRUE(form->textField_shouldChangeCharactersInRange_replacementString(*form->verifyPswField(), {0, 0}, "小 明"));
    // Not registered, whatever the answer's code says short of success: said, nobody logged in.
    for (const char* refusal : {R"({"code":0,"message":"用户名已存在"})", R"({"code":0})", "<html>502</html>"}) {
        SCOPED_TRACE(refusal);
        // This form uses an older path whose reply is flat: code, message, key and user stand at
        // the top, without the "data" and "returnData" levels of the other registrations.
        service.on("*", "/ios/phone/reg.php", Reply::json(refusal));
        form->userNameField()->setText("reader26");
        form->userPswField()->setText("pass%41");
        form->verifyPswField()->setText("小 明");
        const size_t sent = requestsTo("/ios/phone/reg.php").size();
        tap(form->submitButton());
        EXPECT_TRUE(waitFor([&] { return requestsTo("/ios/phone/reg.php").size() == sent + 1 && !alertText().empty(); }));
        // The service's own message is shown when there is one. A reply without a message, or one
        // that is not JSON, gets the form's general text.
        EXPECT_EQ(alertText(), std::string(refusal).find("已存在") != std::string::npos ? "用户名已存在" : "注册失败,请检查并规范输入用户名和密码");
        EXPECT_FALSE(user()->isLogin());
        dismissAlerts();
    }
    // Made without the account record or its key: nobody is logged in, the person is told to log in.
    for (const char* unrecorded : {R"({"code":1,"message":"ok","key":"K-OLD"})", R"({"code":1,"message":"ok","user":{"user_id":"7"}})"}) {
        SCOPED_TRACE(unrecorded);
        service.on("*", "/ios/phone/reg.php", Reply::json(unrecorded));
        // Every round opens a fresh login screen and form, so a field or alert from the round
        // before cannot take part.
        form = filledOlderSignUp();
        ASSERT_TRUE(form);
        tap(form->submitButton());
        ASSERT_TRUE(waitFor([&] { return alertText() == "注册成功!请输入新的用户名登录~!^_^"; }));
        EXPECT_FALSE(user()->isLogin());
        EXPECT_FALSE(has("LoginSuccessed"));
        dismissAlerts();
    }
    open(0, true);
    screen->optionExecute();
    form = std::dynamic_pointer_cast<SignUpController>(nav->topViewController());
    ASSERT_TRUE(form);
    form->view();
    // A request that went out while nobody was logged in is not the new account's.
    auto askedLoggedOut = ShareCallService::init();
    // A request made under the present state, with nobody logged in. It counts as sent for the
    // account in use now and must stop doing so after the registration, which shows that the new
    // key began a new login.
    askedLoggedOut->setLogin(loginInUse());
    ASSERT_TRUE(askedLoggedOut->getRequest());
    ASSERT_TRUE(askedLoggedOut->sentForAccountInUse());
    service.on("*", "/ios/phone/reg.php",
               Reply::json(R"({"code":1,"message":"ok","key":"K-OLD","user":{"user_id":"7","nickname":"小 明"}})"));
    form->userNameField()->setText("reader26");
    form->userPswField()->setText("pass%41");
    form->verifyPswField()->setText("小 明");
    tap(form->submitButton());
    // These are the same words as for a registration without a record, so the alert cannot tell
    // the two apart. The stored user checked below does.
    ASSERT_TRUE(waitFor([&] { return alertText() == "注册成功!请输入新的用户名登录~!^_^"; }));
    const auto sent = requestsTo("/ios/phone/reg.php").back();
    // The text must arrive as typed. Decoded once too often, "%41" would turn into "A" and the
    // password into "passA".
    EXPECT_EQ(sent.param("password"), "pass%41");
    EXPECT_EQ(sent.param("nickname"), "小 明");
    EXPECT_EQ(user()->key(), "K-OLD");
    EXPECT_EQ(user()->userId(), std::optional<std::string>("7"));
    EXPECT_EQ(user()->name(), std::optional<std::string>("小 明"));
    EXPECT_EQ(user()->userType(), 2);
    // The reply has no group_user member, so the "0" is the form's own default for an account
    // without membership.
    EXPECT_EQ(user()->vipUser(), "0");
    // The key is stored as every way in stores one: a new login, with the change of user and the notice.
    EXPECT_FALSE(askedLoggedOut->sentForAccountInUse());
    EXPECT_TRUE(changeOfUserFinished());
    EXPECT_TRUE(has("LoginSuccessed"));
    EXPECT_EQ(AppGlobalData::loadUser()->key(), "K-OLD");
}

// The partner sign-in screen: its login button sends nothing and closes a captcha alert.
TEST_F(PhoneWaysTest, PartnerSignInScreenSendsNothing) {
    auto yt = YTSignInViewController::init();
    nav->pushViewController(yt, false);
    yt->view();
    EXPECT_LAYOUT_OK(yt->view());
    yt->showAlertWithObject_WithImg("请输入验证码", nullptr);
    auto first = yt->alertView();
    ASSERT_TRUE(first);
    // The height of an alert that has no picture to show, since none was passed.
    EXPECT_EQ(first->frame().size.height, 150);
    yt->showAlertWithObject_WithImg("请输入验证码", nullptr);
    EXPECT_EQ(yt->alertView(), first) << "the first alert is kept";
    yt->userName()->setText("partner");
    yt->passWord()->setText("secret");
    tap(yt->YTloginBtn());
    EXPECT_FALSE(yt->alertView());
    RunLoop::main().runUntil([] { return false; }, 0.2);
    // The whole request list is checked and not one path, so a request to any address would fail
    // the test.
    EXPECT_TRUE(service.requests().empty());
    yt->backMethod();
    EXPECT_TRUE(has("bendi"));
}

// The SMS login page's busy HUD covers the whole window: a page left before the server answers takes
// it along, for either of its requests.
TEST_F(PhoneWaysTest, SmsLoginLeftBeforeTheReplyTakesItsBusyHudAlong) {
    const auto busyHUDs = [&] {
        size_t n = 0;
        // The comparison gives 0 or 1, so the sum is the number of the window's direct children
        // that carry the busy mark.
        for (const auto& v : window->subviews()) n += v->tag() == AppDelegate::kBusyHUDTag;
        return n;
    };
    // Held far longer than the test runs; stopping the service ends the wait.
    service.on("*", kCheck, Reply::json(R"({"code":1,"data":{"stateCode":1}})").withDelay(600));
    service.on("*", kByMobile, Reply::json(R"({"code":1,"data":{"stateCode":1}})").withDelay(600));
    // The functions receive the page by reference and keep no pointer to it. A captured shared
    // pointer would hold the page alive and spoil the check that it is gone.
    const std::vector<std::pair<const char*, std::function<void(RegistryKeyViewController&)>>> cases = {
        {"code asked", [](RegistryKeyViewController& page) { page.getRegisterKeyBtn(); }},
        {"code sent",
         [](RegistryKeyViewController& page) {
             page.keyField()->setText("123456");
             page.loginMtenod();
         }},
    };
    open(0, true);
    for (const auto& [name, send] : cases) {
        SCOPED_TRACE(name);
        // Only this weak pointer outlives the block below, so once the page is popped the test
        // itself no longer holds it. If it has expired, the request still waiting for its answer
        // does not keep it alive either.
        std::weak_ptr<RegistryKeyViewController> gone;
        {
            auto page = RegistryKeyViewController::init();
            nav->pushViewController(page, false);
            page->view();
            page->phoneField()->setText("13800138000");
            send(*page);
            // Makes sure the HUD was really there; without this, a page that never showed one
            // would pass the check for zero at the end.
            ASSERT_EQ(busyHUDs(), 1u);
            gone = page;
        }
        nav->popViewControllerAnimated(false);
        RunLoop::main().runPending();
        ASSERT_TRUE(gone.expired());
        EXPECT_EQ(busyHUDs(), 0u);
    }
}

// The password page's answer names the phone account's new user name. Answered while that account is
// still in use, the name is stored; answered after it logged out and another logged in, the account
// logged in since keeps its own name. The one who set the password is told it was set either way.
TEST_F(PhoneWaysTest, ThePasswordPagesNameGoesOnlyToTheAccountItWasSetFor) {
    struct Case {
        const char* name;
        bool switchAccounts;
        std::string expectedName;
    };
    const std::vector<Case> cases = {{"same account", false, "手机读者"}, {"another account", true, "读者B"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with the phone account logged in, under the key the SMS login would
        // have stored, so the page has an owner before it opens.
        kuvtest::switchToAnotherAccount(
            "KEY-890002", platform::Value::map({{"user_id", "890002"}, {"username", "13800138000"}, {"group_user", "0"}}));
        service.on("*", kSetPassword,
                   Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"修改成功","returnData":{"user":{"username":"手机读者"}}}})")
                       .withDelay(0.6));
        auto page = NewUserRegistrySuccessViewController::init();
        page->setAction(2);
        page->setMobile(13800138000);
        nav->pushViewController(page, false);
        page->view();
        page->changeNameLabel()->setText("手机读者");
        page->passWordField1()->setText("abcdefgh");
        page->passWordField2()->setText("abcdefgh");
        const size_t sent = requestsTo(kSetPassword).size();
        tap(page->confirmButton());
        // The accounts may be switched only after the request has left, as it has to belong to the
        // phone account. The reply is held for 0.6 s, which leaves time to switch before it
        // arrives.
        ASSERT_TRUE(waitFor([&] { return requestsTo(kSetPassword).size() == sent + 1; }));
        if (c.switchAccounts)
            kuvtest::switchToAnotherAccount(
                "KEY-B", platform::Value::map({{"user_id", "700"}, {"username", "读者B"}, {"group_user", "0"}}));
        ASSERT_TRUE(waitFor([&] { return alertText() == "修改成功"; }));
        EXPECT_EQ(user()->userName(), std::optional<std::string>(c.expectedName));
        // The archive is compared as well as the user in memory, since a late answer might change
        // one of them and not the other.
        EXPECT_EQ(AppGlobalData::loadUser()->userName(), std::optional<std::string>(c.expectedName));
        dismissAlerts();
        nav->popToRootViewControllerAnimated(false);
        RunLoop::main().runPending();
    }
}

// The window types from the computer's keyboard and draws none: a field of the password page that edits
// leaves the page where it is (on the small screen it went down by 100 points, its foot out of sight).
// The phone's keyboard lifts it, and its end puts it back.
TEST_F(PhoneWaysTest, OnlyAKeyboardThatCoversThePasswordPageLiftsIt) {
    // On screens up to 568 points high the page rises by 100 points less than the keyboard's
    // height; on taller ones it rises by the full height.
    const bool small = platform::Screen::mainScreen().bounds().size.height <= 568;
    struct Case {
        const char* name;
        double keyboard, lift;
    };
    for (const Case& c : {Case{"the window's keyboard", 0, 0},
                          Case{"the phone's keyboard", platform::kKeyboardHeight, small ? platform::kKeyboardHeight - 100 : platform::kKeyboardHeight}}) {
        SCOPED_TRACE(c.name);
        // A height of 0 stands for typing on the computer's keyboard, which covers nothing, so no
        // lift is expected.
        platform::setOnScreenKeyboardHeight(c.keyboard);
        auto page = NewUserRegistrySuccessViewController::init();
        page->setAction(2);
        page->setMobile(13800138000);
        nav->pushViewController(page, false);
        page->view();
        RunLoop::main().runPending();
        // Taken after the pending work has run, when the page has its final place. Both later
        // comparisons depend on this frame.
        const platform::Rect placed = page->view()->frame();
        ASSERT_TRUE(page->passWordField1()->becomeFirstResponder());
        RunLoop::main().runPending();
        // Moving up means a smaller y, so the lift is subtracted from the place recorded before.
        EXPECT_EQ(page->view()->frame().origin.y, placed.origin.y - c.lift);
        page->passWordField1()->resignFirstResponder();
        RunLoop::main().runPending();
        EXPECT_EQ(page->view()->frame(), placed);
        nav->popToRootViewControllerAnimated(false);
        RunLoop::main().runPending();
    }
    // The keyboard height is not part of the page and outlives it, so the usual value is put back
    // for the tests that follow.
    platform::setOnScreenKeyboardHeight(platform::kKeyboardHeight);
}

// The SMS login's answer is slow and the person logs in another way meanwhile: the later login stands and
// no password page of the phone account opens over it.
TEST_F(PhoneWaysTest, AnSmsLoginAnsweredAfterAnotherAccountLoggedInLeavesThatAccount) {
    auto login = filledSmsLogin();
    ASSERT_TRUE(login);
    service.on("*", kByMobile, Reply::json(success("890002", "13800138000", "yto")).withDelay(0.8));
    tap(login->loginButton());
    // The other login must come after the request has gone out and before its answer, which is
    // held for 0.8 s. Switching earlier would send the request under the second account.
    ASSERT_TRUE(waitFor([&] { return requestsTo(kByMobile).size() == 1; }));
    kuvtest::switchToAnotherAccount("K-Y", platform::Value::map({{"user_id", "50"}, {"group_user", "0"}}));
    ASSERT_TRUE(waitFor([&] { return platform::HttpClient::activeTransferCount() == 0; }));
    // An ended transfer does not mean its answer has been handled. The extra time lets a wrong
    // login or a password page show itself before the checks.
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(user()->userId(), std::optional<std::string>("50"));
    EXPECT_EQ(user()->key(), std::optional<std::string>("K-Y"));
    EXPECT_EQ(nav->topViewController(), login);
}

// A registration answered after the person logged in another way meanwhile: the account was made, but the
// later login stands. The person is told to log in with the new account, on each registration screen.
TEST_F(PhoneWaysTest, ARegistrationAnsweredAfterAnotherAccountLoggedInLeavesThatAccount) {
    struct Case {
        const char* name;
        const char* path;
        // Returns nothing because the ASSERT macros may only be used in functions without a return
        // value.
        std::function<void()> sendRegistration;
    };
    const std::vector<Case> cases = {
        {"phone registration", kMobileReg,
         [&] {
             auto reg = filledPhoneRegistration();
             ASSERT_TRUE(reg);
             tap(reg->registerBtn());
         }},
        {"registration by name", kReg,
         [&] { tap(filledNameRegistration()->registerBtn()); }},
        {"older sign-up form", "/ios/phone/reg.php",
         [&] {
             auto form = filledOlderSignUp();
             ASSERT_TRUE(form);
             tap(form->submitButton());
         }},
    };
    service.on("*", kMobileReg, Reply::json(success("890001", "13800138000", "kuv")).withDelay(0.8));
    service.on("*", kReg, Reply::json(success("890003", "reader1", "kuv")).withDelay(0.8));
    service.on("*", "/ios/phone/reg.php",
               Reply::json(R"({"code":1,"message":"ok","key":"K-NEW","user":{"user_id":"7","nickname":"小明"}})").withDelay(0.8));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before leaves "K-Y" logged in. Logging out first means the registration is sent
        // with nobody logged in, and that the switch below is a real change.
        Utility::logoutCurrentUser();
        const size_t sent = requestsTo(c.path).size();
        c.sendRegistration();
        // A failed ASSERT inside the lambda leaves only the lambda. Without this line the loop
        // would go on waiting for a request that was never sent.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitFor([&] { return requestsTo(c.path).size() == sent + 1; }));
        kuvtest::switchToAnotherAccount("K-Y", platform::Value::map({{"user_id", "50"}, {"nickname", "别人"}, {"group_user", "0"}}));
        ASSERT_TRUE(waitFor([&] { return platform::HttpClient::activeTransferCount() == 0; }));
        RunLoop::main().runUntil([] { return false; }, 0.3);
        EXPECT_EQ(alertText(), "注册成功!请输入新的用户名登录~!^_^");
        EXPECT_EQ(user()->userId(), std::optional<std::string>("50"));
        EXPECT_EQ(user()->key(), std::optional<std::string>("K-Y"));
        EXPECT_EQ(user()->name(), std::optional<std::string>("别人"));
        // The archive must name the later account too, otherwise the registered one would come
        // back the next time the user is loaded from it.
        EXPECT_EQ(AppGlobalData::loadUser()->userId(), std::optional<std::string>("50"));
        dismissAlerts();
        // Two of the three cases open the login screen and the registration by name does not, so
        // it is dismissed only when there is one and it is being presented.
        if (screen && screen->presentingViewController()) screen->dismissViewControllerAnimated(false);
        nav->popToRootViewControllerAnimated(false);
        RunLoop::main().runPending();
    }
}
