/*
 * Logs in with a phone number and a code sent to it, without a separate registration.
 * getRegisterKeyBtn asks for the code and its reply supplies action_; loginMtenod then sends
 * number and code. Both services are made once in viewDidLoad and report to one handler, which
 * tells them apart by pointer. A successful login is stored and announced first, and then the
 * password page opens with action_ and the number that was sent.
 */
#include "class/account/RegistryKeyViewController.h"

#include "class/account/AccountForm.h"
#include "class/account/NewUserRegistrySuccessViewController.h"
#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/common/AppServices.h"
#include "class/common/Notices.h"
#include "class/common/Utility.h"
#include "class/model/AppStatus.h"
#include "class/service/CheckLoginMobileService.h"
#include "class/service/CheckPhoneNumberService.h"
#include "class/service/ServiceWords.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"

using platform::Color;
using platform::Rect;

std::shared_ptr<RegistryKeyViewController> RegistryKeyViewController::init() {
    return std::make_shared<RegistryKeyViewController>();
}

// Both services are null if the view never loaded; otherwise a request still running is cancelled
// before its delegate goes.
RegistryKeyViewController::~RegistryKeyViewController() {
    if (checkService_) checkService_->cancelRequest();
    if (checkLoginService_) checkLoginService_->cancelRequest();
}

void RegistryKeyViewController::viewDidLoad() {
    auto v = view();
    auto self = std::static_pointer_cast<RegistryKeyViewController>(shared_from_this());
    v->setBackgroundColor(Color::rgb255(242, 242, 242));
    // Made before the buttons, whose methods use them without a null test.
    checkService_ = CheckPhoneNumberService::init();
    checkLoginService_ = CheckLoginMobileService::init();
    auto bar = TopBarView::initWithFrame(Rect(0, 0, 320, 45));
    bar->setDelegate(self);
    if (bar->title()) bar->title()->setText("手机免注册一键登录");
    if (bar->optionBtn()) bar->optionBtn()->setHidden(true);
    v->addSubview(bar);
    phoneField_ = AccountForm::field(Rect(20, 60, 280, 40), "手机号码");
    phoneField_->setKeyboardType(platform::KeyboardType::NumberPad);
    keyField_ = AccountForm::field(Rect(20, 108, 170, 40), "短信验证码");
    keyField_->setKeyboardType(platform::KeyboardType::NumberPad);
    for (const auto& f : {phoneField_, keyField_}) {
        f->setDelegate(self);
        v->addSubview(f);
    }
    getKeyButton_ = AccountForm::button(Rect(196, 108, 104, 40), "获取验证码", Color::rgb255(255, 153, 0));
    AccountForm::onTap<RegistryKeyViewController>(getKeyButton_, self,
                                                  [](RegistryKeyViewController& s) { s.getRegisterKeyBtn(); });
    loginButton_ = AccountForm::button(Rect(20, 164, 280, 42), "登 录", AccountForm::green());
    AccountForm::onTap<RegistryKeyViewController>(loginButton_, self,
                                                  [](RegistryKeyViewController& s) { s.loginMtenod(); });
    v->addSubview(getKeyButton_);
    v->addSubview(loginButton_);
    auto tip = AccountForm::label(Rect(20, 216, 280, 40), "未注册的手机号将自动创建账号，登录后可设置密码", 12,
                                  Color::rgb255(140, 140, 140));
    tip->setNumberOfLines(2);
    v->addSubview(tip);
    // The view owns the recognizer and the screen owns the view, so a strong pointer here would
    // keep the screen alive for good.
    std::weak_ptr<RegistryKeyViewController> weak = self;
    auto swipe = platform::SwipeGestureRecognizer::create([weak](platform::GestureRecognizer&) {
        if (auto s = weak.lock()) s->backLastPage();
    });
    swipe->setDirection(platform::kSwipeDirectionRight);
    v->addGestureRecognizer(swipe);
}

// Done on each appearance and not once at loading, so the tab bar is hidden again when the reader
// comes back from a page above. The application object or its tab bar may be absent, hence the
// tests.
void RegistryKeyViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, false);
}

// The bar's back button and the swipe to the right both end here.
void RegistryKeyViewController::backLastPage() { AccountForm::closeScreen(*this); }

// Asks for a code. Only the length is checked, exactly 11 characters; whether the number is
// acceptable is left to the service, whose words are shown if it refuses.
void RegistryKeyViewController::getRegisterKeyBtn() {
    const std::string mobile = phoneField_->text();
    if (AccountForm::characterCount(mobile) != 11) return AccountForm::alert("请输入正确的电话号码", "友情提示");
    checkService_->setMobile(std::strtoll(mobile.c_str(), nullptr, 10));
    checkService_->setLogin(loginInUse());
    checkService_->asynchronousRequestWithDelegate(std::static_pointer_cast<RegistryKeyViewController>(shared_from_this()));
    busyHUDs_.show("请等待");
}

// Checks number and code before anything is sent. Unlike the code request, this service takes the
// number as text.
void RegistryKeyViewController::loginMtenod() {
    const std::string mobile = phoneField_->text(), code = keyField_->text();
    if (AccountForm::characterCount(mobile) != 11) return AccountForm::alert("请输入正确的电话号码", "友情提示");
    if (code.empty()) return AccountForm::alert("验证码不能为空", "友情提示");
    // A line break is let through along with the digits: "1234\n" passes, "12a4" is refused.
    if (code.find_first_not_of("0123456789\n") != std::string::npos) return AccountForm::alert("验证码输入错误", "友情提示");
    busyHUDs_.show("请等待");
    checkLoginService_->setMobile(mobile);
    checkLoginService_->setCode(code);
    checkLoginService_->setDevice_id(AppGlobalData::shareAppGlobalData()->appStatus()->deviceId());
    // The handler later compares this login with the one then in use, to find out whether another
    // account came in while the code was being checked.
    checkLoginService_->setLogin(loginInUse());
    checkLoginService_->asynchronousRequestWithDelegate(
        std::static_pointer_cast<RegistryKeyViewController>(shared_from_this()));
}

// The busy HUD closes first, since each path below may return early. A transport error gets the
// same message for both services.
void RegistryKeyViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                     const std::optional<platform::HttpError>& error) {
    busyHUDs_.close();
    if (error) return AccountForm::alert("网络有误!", "提示");
    if (service == checkService_) {
        const platform::Value& data = checkService_->data()["data"];
        // Any state code from 1 up counts as sent here, whereas the login below accepts exactly 1.
        // A missing code reads as a refusal.
        if (data["stateCode"].integerValue() < 1)
            return AccountForm::alert(serviceWords::orElse(data["message"], serviceWords::kRefusedText),
                                      "提示");
        // Kept until the login succeeds, when it tells the password page whether to ask for a user
        // name. A later code request overwrites it.
        action_ = data["returnData"]["action"].integerValue();
        AccountForm::alert("验证码发送成功", "提示");
        return;
    }
    if (service != checkLoginService_) return;
    // Another account was logged in while the code was checked: the later login stands.
    if (anotherLoginSince(checkLoginService_->sentInLogin())) return;
    const platform::Value& data = checkLoginService_->data()["data"];
    if (data["stateCode"].integerValue() != 1) {
        return AccountForm::alert(serviceWords::orElse(data["message"], "登录失败"), "提示");
    }
    // A success that cannot be stored logs nobody in: said as the failed login it is.
    if (!AccountForm::holdsAccountRecord(data["returnData"])) return AccountForm::alert("登录失败", "提示");
    // Logged in from here on: the library and the screens follow the new user at once, as after every
    // other way in; the password page that follows only completes the account.
    Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(data["returnData"], std::nullopt, 3,
                                                                      std::string("yto"));
    // The user has to be stored before this runs, and the notice follows it, so listeners meet the
    // new account. It is stored as type 3 with the site "yto", where registration by phone uses
    // type 2 and "kuv".
    SignInController::runChangeOfUser();
    kLoginSuccessed.post();
    auto next = NewUserRegistrySuccessViewController::init();
    // Both values must be set before the page is shown, because its viewDidLoad reads them to
    // choose which parts to hide and to write the number.
    next->setAction(action_);
    // Taken from the service and not from the field, which the reader may have edited while
    // waiting. Without a number the result is 0.
    next->setMobile(std::strtoll(checkLoginService_->mobile().value_or("").c_str(), nullptr, 10));
    AccountForm::pushOrPresent(*this, next);
}
