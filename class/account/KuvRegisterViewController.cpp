/*
 * Registers an account in two requests that share one screen. verificationCodeMethod asks the
 * service to send a code and starts the countdown that locks its button; registerBtnMethod checks
 * the three fields and sends them. Both replies arrive in requestDidFinishWithService_andError,
 * which tells them apart by comparing the service pointer with phoneService_ and service_. A
 * failed code request unlocks the button early, while a successful registration stores the user,
 * runs the change of user, leaves the login screens and posts the login notice, in that order. The
 * fields and buttons exist once viewDidLoad has run.
 */
#include "class/account/KuvRegisterViewController.h"

#include "class/common/Notices.h"

#include "class/account/AccountForm.h"
#include "class/account/KuvRegisterOtherViewController.h"
#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/common/LoadMore.h"
#include "class/model/AppStatus.h"
#include "class/common/UIHyperlinksButton.h"
#include "class/common/Utility.h"
#include "class/more/QmWebViewController.h"
#include "class/service/KuvPhoneRegisterService.h"
#include "class/service/KuvRegisterService.h"
#include "class/common/AppServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"

using platform::Color;
using platform::Rect;

namespace {

// The size test comes first, so ten characters or fewer are refused without asking isMobileNumber,
// which decides the rest.
bool validMobile(const std::string& text) { return text.size() > 10 && Utility::isMobileNumber(text); }

// True when no character outside 0-9 is found: "12345678" gives true, "1234567a" stops at index 7
// and gives false. An empty text also gives true, so the caller checks the length first and the
// reader gets the message that fits.
bool onlyDigits(const std::string& text) { return text.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

KuvRegisterViewController::KuvRegisterViewController() = default;

std::shared_ptr<KuvRegisterViewController> KuvRegisterViewController::init() {
    return std::make_shared<KuvRegisterViewController>();
}

// The screen can go while the countdown or a request is still running, so the timer is stopped and
// both requests are cancelled. The members are tested because each stays null until its button has
// been used.
KuvRegisterViewController::~KuvRegisterViewController() {
    if (timer_) timer_->invalidate();
    if (phoneService_) phoneService_->cancelRequest();
    if (service_) service_->cancelRequest();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// The frames are fixed for a page 320 points wide with margins of 20; the bar alone takes the
// screen's width. The code row is 20 + 170 = 190, a gap of 6, then 196 + 104 = 300, and the
// password row 20 + 226 = 246, the same gap, then 252 + 48 = 300. A change to one width has to be
// matched by its neighbour.
void KuvRegisterViewController::viewDidLoad() {
    auto v = view();
    auto self = std::static_pointer_cast<KuvRegisterViewController>(shared_from_this());
    v->setBackgroundColor(Color::rgb255(242, 242, 242));
    auto bar = TopBarView::initWithFrame(Rect(0, 0, platform::Screen::mainScreen().bounds().size.width, 45));
    bar->setDelegate(self);
    if (bar->title()) bar->title()->setText("手机注册");
    if (bar->optionBtn()) bar->optionBtn()->setHidden(true);
    v->addSubview(bar);

    phoneNumbetField_ = AccountForm::field(Rect(20, 60, 280, 40), "手机号码");
    phoneNumbetField_->setKeyboardType(platform::KeyboardType::NumberPad);
    verificationCodeField_ = AccountForm::field(Rect(20, 108, 170, 40), "短信验证码");
    verificationCodeField_->setKeyboardType(platform::KeyboardType::NumberPad);
    passwordField_ = AccountForm::field(Rect(20, 156, 226, 40), "密码 (8-16位)", true);
    for (const auto& f : {phoneNumbetField_, verificationCodeField_, passwordField_}) {
        f->setDelegate(self);
        v->addSubview(f);
    }
    verificationCodeBtn_ = AccountForm::button(Rect(196, 108, 104, 40), "获取验证码", Color::rgb255(255, 153, 0));
    AccountForm::onTap<KuvRegisterViewController>(verificationCodeBtn_, self,
                                                  [](KuvRegisterViewController& s) { s.verificationCodeMethod(); });
    showPasswordBtn_ = AccountForm::button(Rect(252, 156, 48, 40), "显示", Color::rgb255(150, 150, 150));
    AccountForm::onTap<KuvRegisterViewController>(showPasswordBtn_, self,
                                                  [](KuvRegisterViewController& s) { s.showPassword(); });
    registerBtn_ = AccountForm::button(Rect(20, 212, 280, 42), "注 册", AccountForm::green());
    AccountForm::onTap<KuvRegisterViewController>(registerBtn_, self,
                                                  [](KuvRegisterViewController& s) { s.registerBtnMethod(); });
    for (const auto& b : {verificationCodeBtn_, showPasswordBtn_, registerBtn_}) v->addSubview(b);
    acceptLabel_ = AccountForm::label(Rect(20, 264, 130, 24), "注册即表示同意", 13, Color::rgb255(120, 120, 120));
    v->addSubview(acceptLabel_);
    agreementBtn_ = AccountForm::link(Rect(150, 264, 150, 24), "《蓝蛟阁用户协议》");
    AccountForm::onTap<KuvRegisterViewController>(agreementBtn_, self,
                                                  [](KuvRegisterViewController& s) { s.registerMethod(); });
    v->addSubview(agreementBtn_);
    registerOtherBtn_ = AccountForm::link(Rect(20, 300, 280, 26), "没有手机? 用户名注册");
    AccountForm::onTap<KuvRegisterViewController>(registerOtherBtn_, self,
                                                  [](KuvRegisterViewController& s) { s.registerOther(); });
    v->addSubview(registerOtherBtn_);

    // The notice and the swipe keep their closures for as long as they are registered. A strong
    // pointer in the swipe's closure would make the screen own itself through its view, so both
    // take a weak one and do nothing once the screen is gone.
    std::weak_ptr<KuvRegisterViewController> weak = self;
    kBackSingVC.observe(self, [weak] {
        if (auto s = weak.lock()) s->backSignVC();
    });
    auto swipe = platform::SwipeGestureRecognizer::create([weak](platform::GestureRecognizer&) {
        if (auto s = weak.lock()) s->back();
    });
    swipe->setDirection(platform::kSwipeDirectionRight);
    v->addGestureRecognizer(swipe);
    // With this status value the licence sentence and its link are hidden together; the link to
    // the user name registration below them stays.
    if (AppGlobalData::shareAppGlobalData()->appStatus()->fromAppStore() == 1) {
        acceptLabel_->setHidden(true);
        agreementBtn_->setHidden(true);
    }
}

void KuvRegisterViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, false);
}

void KuvRegisterViewController::endEditing() {
    // The fields are null until viewDidLoad has made them, hence the test.
    for (const auto& f : {phoneNumbetField_, verificationCodeField_, passwordField_})
        if (f) f->resignFirstResponder();
}

void KuvRegisterViewController::touchesBegan(const platform::Touches& touches) {
    endEditing();
    ViewController::touchesBegan(touches);
}

// Sends the code request and starts the countdown. A tap during the countdown closes the keyboard
// and does nothing else, so the number cannot be sent again until stopCountdown clears the lock.
void KuvRegisterViewController::verificationCodeMethod() {
    endEditing();
    if (isTimeLock_) return;
    const std::string mobile = phoneNumbetField_->text();
    if (mobile.empty() || !validMobile(mobile)) {
        AccountForm::alert("请输入正确的手机号码", "提示");
        return;
    }
    // A new service object is made for each request. Since the reply handler compares pointers, a
    // late reply from the replaced one no longer matches phoneService_ and is dropped.
    if (phoneService_) phoneService_->cancelRequest();
    phoneService_ = KuvPhoneRegisterService::init();
    phoneService_->setMobile(std::strtoll(mobile.c_str(), nullptr, 10));
    auto self = std::static_pointer_cast<KuvRegisterViewController>(shared_from_this());
    phoneService_->setLogin(loginInUse());
    phoneService_->asynchronousRequestWithDelegate(self);
    // The old timer goes before a new one is scheduled; two running together would count seconds_
    // down twice as fast.
    if (timer_) timer_->invalidate();
    timer_.reset();
    isTimeLock_ = true;
    seconds_ = 60;
    std::weak_ptr<KuvRegisterViewController> weak = self;
    timer_ = platform::Timer::scheduled(1.0, true, [weak](platform::Timer&) {
        if (auto s = weak.lock()) s->registerAgain();
    });
    // Runs the first tick now instead of a second later, so the button changes from its title to
    // "59 s" at once.
    timer_->fire();
    platform::SecondAnalyticsSdk::track("获取验证码", platform::Value::map({}));
}

// Ends the countdown for both of its callers: registerAgain when the time is up and the reply
// handler when no code was sent. The title tells the reader which it was, and the seconds and the
// lock go back to their starting values for the next request.
void KuvRegisterViewController::stopCountdown(const char* title) {
    seconds_ = 60;
    isTimeLock_ = false;
    verificationCodeBtn_->setTitle(title);
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// One tick of the countdown. The first takes 60 to 59 and the sixtieth takes 1 to 0, where the "0
// s" just set is replaced at once by the resend title.
void KuvRegisterViewController::registerAgain() {
    --seconds_;
    verificationCodeBtn_->setTitle(std::to_string(seconds_) + " s");
    if (seconds_ <= 0) stopCountdown("重新发送");
}

// Checks the fields from top to bottom and stops at the first that fails, so the reader sees one
// message at a time. The code needs at least 6 characters and the password 8 to 16, counted by
// characterCount and not by bytes.
void KuvRegisterViewController::registerBtnMethod() {
    endEditing();
    const std::string mobile = phoneNumbetField_->text(), code = verificationCodeField_->text();
    const std::string password = passwordField_->text();
    if (!validMobile(mobile)) return AccountForm::alert("请输入正确的手机号码呦~", "提示");
    if (AccountForm::characterCount(code) <= 5) return AccountForm::alert("请输入正确的验证码呦~", "提示");
    if (AccountForm::characterCount(password) < 8 || AccountForm::characterCount(password) > 16) return AccountForm::alert("请输入8-16位正确的密码呦~", "提示");
    if (onlyDigits(password)) return AccountForm::alert("密码不能为纯数字呦~", "提示");
    // A second tap while a registration is under way cancels the first and replaces its service,
    // so service_ is the one whose reply is handled.
    if (service_) service_->cancelRequest();
    service_ = KuvRegisterService::init();
    service_->setMobile(mobile);
    service_->setPassword(password);
    service_->setCode(code);
    service_->setLogin(loginInUse());
    service_->asynchronousRequestWithDelegate(std::static_pointer_cast<KuvRegisterViewController>(shared_from_this()));
    busyHUDs_.show("注册中...");
    platform::SecondAnalyticsSdk::track("点击注册", platform::Value::map({{"注册方式", "手机注册"}}));
}

void KuvRegisterViewController::showPassword() {
    passwordField_->setSecureTextEntry(!passwordField_->isSecureTextEntry());
    // Read after the switch, so the title names what the next tap will do: with the password now
    // visible it says hide.
    showPasswordBtn_->setTitle(passwordField_->isSecureTextEntry() ? "显示" : "隐藏");
}

// The licence page is pushed, so without a navigation controller the tap does nothing.
void KuvRegisterViewController::registerMethod() {
    if (auto nav = navigationController())
        nav->pushViewController(QmWebViewController::initWithURL(AccountForm::licenceURL()), true);
}

void KuvRegisterViewController::registerOther() {
    AccountForm::pushOrPresent(*this, KuvRegisterOtherViewController::init());
}

void KuvRegisterViewController::back() { AccountForm::closeScreen(*this); }

// Answers the kBackSingVC notice. Only a presented screen closes itself here; a pushed one is left
// to its navigation controller.
void KuvRegisterViewController::backSignVC() {
    if (presentingViewController()) dismissViewControllerAnimated(false);
}

// Handles both replies. The code reply ends in its own branch; what follows it concerns the
// registration alone.
void KuvRegisterViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                     const std::optional<platform::HttpError>& error) {
    busyHUDs_.close();
    if (service != phoneService_ && service != service_) return;
    // A request that got no answer says so (the service's words, else what failed); a code that was
    // not sent may be asked for again at once.
    const bool phone = service == phoneService_;
    // With an error the reply stays an empty value, so the state code read from it is not 1 and
    // both branches below treat it as a failure without a separate test.
    const platform::Value reply = error ? platform::Value() : (phone ? phoneService_->data() : service_->data());
    const platform::Value& data = reply["data"];
    const std::string told = LoadMore::failureText(data["message"].stringValue());
    if (phone) {
        AccountForm::alert(told, "验证码反馈");
        // A state code of 1 leaves the countdown running, since a code has just been sent. Any
        // other value frees the button now, not after the full minute.
        if (data["stateCode"].integerValue() != 1) stopCountdown("获取验证码");
        return;
    }
    if (data["stateCode"].integerValue() != 1) {
        AccountForm::alert(told, "提示");
        return;
    }
    if (AccountForm::registeredWithoutAccountRecord(data["returnData"])) return;
    if (AccountForm::registeredWhileAnotherLoggedIn(*service_)) {
        // Leaving the login screens may release the last owner of this one. The local pointer
        // keeps it alive until the handler returns; the same is done for the normal success below.
        auto keepAlive = shared_from_this();
        AccountForm::returnPastLogin(*this);
        return;
    }
    // A new own account: stored as the own-account login stores one (type 2, site "kuv"), with the
    // change of user and "LoginSuccessed", so the library and every screen follow the new user.
    auto keepAlive = shared_from_this();
    Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(data["returnData"], std::string(), 2,
                                                                      std::string("kuv"));
    // Runs after the new user has been stored, because the change of user has to find the new
    // account and not the previous one.
    SignInController::runChangeOfUser();
    Utility::noticeWithStatusBarWithString("登录成功!");
    platform::SecondAnalyticsSdk::track("注册成功", platform::Value::map({}));
    AccountForm::returnPastLogin(*this);
    // Posted last, when the new user is stored and this screen has been told to leave.
    kLoginSuccessed.post();
}
