/*
 * Builds a user name and password form, checks the input locally and sends it as a registration
 * request. The reply decides what follows: success stores the user and leaves the screen, one
 * particular state code brings up a captcha dialog, and other codes show a message. Confirming the
 * captcha sends the request again with the typed code, so both attempts share send() and the same
 * reply handler. registerService_ holds the current request and is compared with the replying
 * service, so a reply from a replaced one is ignored. alertView_ is non-null only while a captcha
 * dialog is up.
 */
#include "class/account/KuvRegisterOtherViewController.h"

#include "class/common/Notices.h"

#include "class/account/AccountForm.h"
#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/UIHyperlinksButton.h"
#include "class/common/Utility.h"
#include "class/more/QmWebViewController.h"
#include "class/service/SystemConfig.h"
#include "class/service/KuvNormalRegisterService.h"
#include "class/common/AppServices.h"
#include "class/service/ServiceWords.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

using platform::Color;
using platform::Rect;

namespace {

// The registration request and the captcha address both take the id from here, so the captcha is
// fetched for the same device that registers. A missing id becomes an empty string.
std::string deviceId() { return AppGlobalData::shareAppGlobalData()->appStatus()->deviceId().value_or(""); }
}  // namespace

// The object has to be owned by a shared pointer, because viewDidLoad() and send() call
// shared_from_this(), which throws std::bad_weak_ptr otherwise.
std::shared_ptr<KuvRegisterOtherViewController> KuvRegisterOtherViewController::init() {
    return std::make_shared<KuvRegisterOtherViewController>();
}

// The screen can go while a captcha dialog is up or a request is running, so both are ended here.
// Either pointer may be null: the service until the first send, the dialog whenever none is open.
KuvRegisterOtherViewController::~KuvRegisterOtherViewController() {
    if (alertView_) alertView_->removeFromSuperview();
    if (registerService_) registerService_->cancelRequest();
}

void KuvRegisterOtherViewController::viewDidLoad() {
    auto v = view();
    auto self = std::static_pointer_cast<KuvRegisterOtherViewController>(shared_from_this());
    v->setBackgroundColor(Color::rgb255(242, 242, 242));
    auto bar = TopBarView::initWithFrame(Rect(0, 0, platform::Screen::mainScreen().bounds().size.width, 45));
    bar->setDelegate(self);
    if (bar->title()) bar->title()->setText("用户名注册");
    if (bar->optionBtn()) bar->optionBtn()->setHidden(true);
    v->addSubview(bar);
    usernameTextField_ = AccountForm::field(Rect(20, 60, 280, 40), "用户名 (6-40个字符)");
    // Both fields report to this object, and only this one gets the tag. The change callback
    // relies on it to tell the user name from the password.
    usernameTextField_->setTag(kUserNameTag);
    passwordTextField_ = AccountForm::field(Rect(20, 108, 226, 40), "密码 (5-16位)", true);
    for (const auto& f : {usernameTextField_, passwordTextField_}) {
        f->setDelegate(self);
        v->addSubview(f);
    }
    showPasswordBtn_ = AccountForm::button(Rect(252, 108, 48, 40), "显示", Color::rgb255(150, 150, 150));
    AccountForm::onTap<KuvRegisterOtherViewController>(showPasswordBtn_, self,
                                                       [](KuvRegisterOtherViewController& s) { s.showPassword(); });
    registerBtn_ = AccountForm::button(Rect(20, 164, 280, 42), "注 册", AccountForm::green());
    AccountForm::onTap<KuvRegisterOtherViewController>(registerBtn_, self,
                                                       [](KuvRegisterOtherViewController& s) { s.registerBtnMethod(); });
    backLoginBtn_ = AccountForm::button(Rect(20, 216, 280, 38), "已有账号, 返回登录", Color::rgb255(150, 150, 150));
    AccountForm::onTap<KuvRegisterOtherViewController>(backLoginBtn_, self,
                                                       [](KuvRegisterOtherViewController& s) { s.backLoginVC(); });
    for (const auto& b : {showPasswordBtn_, registerBtn_, backLoginBtn_}) v->addSubview(b);
    licenceBtn_ = AccountForm::link(Rect(60, 266, 200, 24), "《蓝蛟阁用户协议》");
    AccountForm::onTap<KuvRegisterOtherViewController>(licenceBtn_, self,
                                                       [](KuvRegisterOtherViewController& s) { s.registerMethod(); });
    v->addSubview(licenceBtn_);
    // The view keeps the recognizer, so a strong capture here would let the screen hold itself
    // alive. With the weak one, a swipe arriving after the screen is gone does nothing.
    std::weak_ptr<KuvRegisterOtherViewController> weak = self;
    auto swipe = platform::SwipeGestureRecognizer::create([weak](platform::GestureRecognizer&) {
        if (auto s = weak.lock()) s->back();
    });
    swipe->setDirection(platform::kSwipeDirectionRight);
    v->addGestureRecognizer(swipe);
}

bool KuvRegisterOtherViewController::textField_shouldChangeCharactersInRange_replacementString(
    platform::TextField& tf, platform::TextRange range, const std::string& replacement) {
    // The password isn't limited while it is typed; its length is checked only in
    // registerBtnMethod().
    if (tf.tag() != kUserNameTag) return true;
    // Computes the length the text would have after the edit, in UTF-16 units, so many emoji count
    // as two. With 38 units, 3 of them selected, pasting 5 gives 38 - 3 + 5 = 40 and is accepted,
    // while pasting 6 gives 41 and is refused. Subtracting the replaced range keeps an edit that
    // shortens or swaps text possible at the limit.
    const size_t length = platform::text::utf16Length(tf.text()) - range.length + platform::text::utf16Length(replacement);
    if (length > 40) {
        AccountForm::alert("您输入的账号太长啦~");
        return false;
    }
    return true;
}

void KuvRegisterOtherViewController::endEditing() {
    usernameTextField_->resignFirstResponder();
    passwordTextField_->resignFirstResponder();
}

void KuvRegisterOtherViewController::touchesBegan(const platform::Touches& touches) {
    endEditing();
    ViewController::touchesBegan(touches);
}

// The checks run in order and the first failure shows its alert and stops, so the reader sees one
// message at a time and nothing is sent.
void KuvRegisterOtherViewController::registerBtnMethod() {
    const std::string name = usernameTextField_->text(), password = passwordTextField_->text();
    const size_t nameLength = platform::text::utf16Length(name), passwordLength = platform::text::utf16Length(password);
    if (name.empty()) return AccountForm::alert("请输入用户名称");
    // The lower bound can only be checked here, since a name being typed has to pass through the
    // shorter lengths.
    if (nameLength < 6 || nameLength > 40) return AccountForm::alert("用户名长度为6~40个字符之间呦~");
    if (Utility::isChinese(name)) return AccountForm::alert("不可以输入中文做为登录账号");
    if (passwordLength < 5 || passwordLength > 16) return AccountForm::alert("请输入5-16位正确的密码呦~");
    // npos means no character other than a digit was found: "12345" is refused, while "1234a"
    // stops at index 4 and passes. An empty password would also give npos, but the length check
    // above has already turned it away.
    if (password.find_first_not_of("0123456789") == std::string::npos) return AccountForm::alert("密码不能为纯数字呦~");
    // The first attempt carries no captcha; one is added only after a reply asks for it. The event
    // tracked afterwards therefore counts attempts that passed the local checks, not completed
    // registrations.
    send(std::nullopt);
    platform::SecondAnalyticsSdk::track("点击注册", platform::Value::map({{"注册方式", "个性账号注册"}}));
}

// Each attempt cancels the previous request and gets a new service object. Replacing the pointer
// is also what makes the reply handler drop a late answer from the old one.
void KuvRegisterOtherViewController::send(std::optional<std::string> captcha) {
    if (registerService_) registerService_->cancelRequest();
    registerService_ = KuvNormalRegisterService::init();
    registerService_->setPassword(passwordTextField_->text());
    registerService_->setUsername(usernameTextField_->text());
    registerService_->setAndroid_id(deviceId());
    registerService_->setCaptcha(std::move(captcha));
    // The login in use at sending travels with the service, and on success the reply handler
    // passes that same service to registeredWhileAnotherLoggedIn().
    registerService_->setLogin(loginInUse());
    registerService_->asynchronousRequestWithDelegate(
        std::static_pointer_cast<KuvRegisterOtherViewController>(shared_from_this()));
    endEditing();
    busyHUDs_.show("正在注册请等待");
}

void KuvRegisterOtherViewController::showPassword() {
    passwordTextField_->setSecureTextEntry(!passwordTextField_->isSecureTextEntry());
    // The title names what the next tap will do, and is read back from the field after the switch
    // so that the two can't disagree.
    showPasswordBtn_->setTitle(passwordTextField_->isSecureTextEntry() ? "显示" : "隐藏");
}

void KuvRegisterOtherViewController::registerMethod() {
    if (auto nav = navigationController())
        nav->pushViewController(QmWebViewController::initWithURL(AccountForm::licenceURL()), true);
}

void KuvRegisterOtherViewController::back() { AccountForm::closeScreen(*this); }

// Inside a navigation stack, the sign-in screen is found by type and popped to, which removes
// whatever lies above it.
void KuvRegisterOtherViewController::backLoginVC() {
    if (auto nav = navigationController()) {
        for (const auto& vc : nav->viewControllers()) {
            if (std::dynamic_pointer_cast<SignInController>(vc)) {
                nav->popToViewController(vc, true);
                return;
            }
        }
        return;
    }
    // Without a navigation controller the screen was presented, so it is dismissed. The
    // notification is posted from the completion callback, which captures nothing and so doesn't
    // depend on this object still existing.
    dismissViewControllerAnimated(false, [] { kBackSingVC.post(); });
}

void KuvRegisterOtherViewController::requestDidFinishWithService_andError(
    const std::shared_ptr<HttpBaseService>& service, const std::optional<platform::HttpError>& error) {
    if (service != registerService_) return;
    // Closed before the result is examined, so that no branch below, including the early returns,
    // leaves the busy sign on screen.
    busyHUDs_.close();
    if (error) return AccountForm::alert("网络加载失败");
    const platform::Value& data = registerService_->data()["data"];
    const int64_t state = data["stateCode"].integerValue();
    if (state == 1) {
        if (AccountForm::registeredWithoutAccountRecord(data["returnData"])) return;
        // Leaving the screen can release its last other owner, so this local reference keeps the
        // object valid until the handler returns.
        auto keepAlive = shared_from_this();
        if (AccountForm::registeredWhileAnotherLoggedIn(*registerService_)) return AccountForm::returnPastLogin(*this);
        // The user is stored before the change of user runs and before the login notification is
        // posted, so the code those reach finds the new account in place.
        Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(data["returnData"], std::string(), 2,
                                                                          std::string("kuv"));
        SignInController::runChangeOfUser();
        AccountForm::returnPastLogin(*this);
        Utility::noticeWithStatusBarWithString("登录成功!");
        kLoginSuccessed.post();
        platform::SecondAnalyticsSdk::track("注册成功", platform::Value::map({}));
    } else if (state == -1301) {
        // The form stays as it is, and confirming the dialog sends it again. If that attempt gets
        // the same state, another picture is fetched and a new dialog opens, as the earlier one
        // was cleared on confirming.
        fetchCaptcha();
    } else {
        AccountForm::alert(serviceWords::orElse(data["message"], "注册失败,请检查并规范输入用户名和密码"));
    }
}

void KuvRegisterOtherViewController::fetchCaptcha() {
    const std::string url =
        SystemConfig::getWebServiceUrlBase() + "v3/app/ios/phone/member/getregcaptcha?device_id=" + deviceId();
    // The fetch keeps the screen alive until its picture is handed over on the main queue.
    auto self = std::static_pointer_cast<KuvRegisterOtherViewController>(shared_from_this());
    // sendSync blocks until the reply is in, so it runs on a background queue, and the views are
    // touched only back on the main queue.
    platform::dispatchGlobal([self, url] {
        const platform::HttpResult result = platform::HttpClient::sendSync(platform::HttpRequest::get(url));
        // A failed request and an undecodable picture both end as null. The dialog is still shown
        // then, and its refresh button can try again.
        platform::ImagePtr image = result.ok() ? platform::Image::decode(result.response.body) : nullptr;
        platform::dispatchMain([self, image] { self->showCaptcha(image); });
    });
}

void KuvRegisterOtherViewController::showCaptcha(const std::shared_ptr<const platform::Image>& image) {
    // A dialog already open, as after a refresh, gets the new picture in place, so a second one is
    // never stacked on top.
    if (alertView_) {
        alertView_->setPicture(image);
        return;
    }
    alertView_ = AlertViewiOS7::initWithFrame_WithObject_WithImg(Rect(30, 100, 260, 200), "请输入蓝蛟阁验证码", image);
    alertView_->setDelegate(std::static_pointer_cast<KuvRegisterOtherViewController>(shared_from_this()));
    view()->addSubview(alertView_);
}

void KuvRegisterOtherViewController::clickSuccessBtn() {
    // A repeated tap finds the pointer already cleared and does nothing, so one dialog sends its
    // code once.
    if (!alertView_) return;
    // Copied out first, because the text field belongs to the dialog that is released just below.
    const std::string captcha = alertView_->tf()->text();
    alertView_->removeFromSuperview();
    alertView_.reset();
    send(captcha);
}

// Cancelling sends nothing and leaves the form filled in. Clearing the pointer lets the next
// captcha open a new dialog.
void KuvRegisterOtherViewController::clickCancelBtn() {
    if (!alertView_) return;
    alertView_->removeFromSuperview();
    alertView_.reset();
}

// The dialog stays up during the fetch, so showCaptcha() finds it and only swaps the picture.
void KuvRegisterOtherViewController::clickRefreshBtn() { fetchCaptcha(); }
