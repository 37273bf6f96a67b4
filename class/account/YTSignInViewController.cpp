/*
 * Lays out a two-field sign-in form and manages the alert card and busy HUD that go with it.
 * viewDidLoad creates the fields, the buttons and the request service, which the other methods
 * then use without checking, so the view must be loaded before they run. At most one alert card
 * exists at a time, and alertView_ being set is what says that it is on screen. isLock_ is raised
 * by the card's refresh and lowered when showAlertWithObject_WithImg is next called.
 */
#include "class/account/YTSignInViewController.h"

#include "class/common/Notices.h"
#include "class/store/ShelfSession.h"

#include "class/account/AccountForm.h"
#include "class/account/RegistryKeyViewController.h"
#include "class/account/SignInController.h"
#include "class/common/UIHyperlinksButton.h"
#include "class/common/Utility.h"
#include "class/service/YunTuLoginService.h"
#include "class/common/AppServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/TabBarController.h"

using platform::Color;
using platform::Rect;

std::shared_ptr<YTSignInViewController> YTSignInViewController::init() {
    return std::make_shared<YTSignInViewController>();
}

YTSignInViewController::~YTSignInViewController() {
    // Both members may still be null here: the service is made in viewDidLoad and the card only on
    // demand. Cancelling keeps a running request from outliving the screen it reports to.
    if (alertView_) alertView_->removeFromSuperview();
    if (yunTuLoginSerVice_) yunTuLoginSerVice_->cancelRequest();
}

void YTSignInViewController::viewDidLoad() {
    auto v = view();
    auto self = std::static_pointer_cast<YTSignInViewController>(shared_from_this());
    v->setBackgroundColor(Color::rgb255(242, 242, 242));
    titleLabel_ = AccountForm::label(Rect(60, 10, 200, 26), "云途通行证登录", 17, Utility::colorWithHexString("7cad16"));
    titleLabel_->setTextAlignment(platform::TextAlignment::Center);
    v->addSubview(titleLabel_);
    backBtn_ = AccountForm::button(Rect(8, 8, 50, 30), "返回", Color::rgb255(150, 150, 150));
    // The handler captures nothing and gets the screen as its argument. Capturing self instead
    // would let the button, which the screen owns, keep the screen alive in a cycle.
    AccountForm::onTap<YTSignInViewController>(backBtn_, self, [](YTSignInViewController& s) { s.backMethod(); });
    userName_ = AccountForm::field(Rect(20, 60, 280, 40), "云途账号");
    passWord_ = AccountForm::field(Rect(20, 108, 280, 40), "密码", true);
    for (const auto& f : {userName_, passWord_}) {
        // Makes the return key arrive at textFieldShouldReturn, which closes the keyboard.
        f->setDelegate(self);
        v->addSubview(f);
    }
    YTloginBtn_ = AccountForm::button(Rect(20, 164, 280, 42), "登 录", AccountForm::green());
    AccountForm::onTap<YTSignInViewController>(YTloginBtn_, self, [](YTSignInViewController& s) { s.loginMethod(); });
    phoneBtn_ = AccountForm::link(Rect(20, 216, 280, 26), "手机免注册一键登录");
    AccountForm::onTap<YTSignInViewController>(phoneBtn_, self, [](YTSignInViewController& s) { s.pushSDPhoneMethod(); });
    for (const auto& b : {backBtn_, YTloginBtn_, phoneBtn_}) v->addSubview(b);
    yunTuLoginSerVice_ = YunTuLoginService::init();
}

void YTSignInViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, false);
}

void YTSignInViewController::endEditing() {
    // Either field may have the focus, so both are told to give it up.
    userName_->resignFirstResponder();
    passWord_->resignFirstResponder();
}

bool YTSignInViewController::textFieldShouldReturn(platform::TextField&) {
    endEditing();
    return true;
}

void YTSignInViewController::touchesBegan(const platform::Touches& touches) {
    endEditing();
    // The touches are still passed on, so the base class handles them as usual after the keyboard
    // is closed.
    ViewController::touchesBegan(touches);
}

void YTSignInViewController::backMethod() {
    // Posted before the screen closes, so a listener must not assume that the screen has already
    // gone.
    kBendi.post();
    AccountForm::closeScreen(*this);
}

void YTSignInViewController::loginMethod() {
    endEditing();
    if (alertView_) {
        alertView_->removeFromSuperview();
        // Clearing the pointer matters as much as removing the view: showAlertWithObject_WithImg
        // builds a new card only when it is null.
        alertView_.reset();
    }
}

void YTSignInViewController::pushSDPhoneMethod() { AccountForm::pushOrPresent(*this, RegistryKeyViewController::init()); }

void YTSignInViewController::beginRequestDataLogin() {
    auto hud = platform::ProgressHUD::showHUDAddedTo_animated(view(), true);
    hud->setLabelText("正在登录中");
    hud->setDimBackground(false);
    std::weak_ptr<YTSignInViewController> weak = std::static_pointer_cast<YTSignInViewController>(shared_from_this());
    // The request leaves 1.3 seconds after the HUD appears. The weak pointer means that a screen
    // closed during the wait sends nothing, and loginInUse() is read when the wait ends, not when
    // the method is called.
    platform::RunLoop::main().postAfter(1.3, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->yunTuLoginSerVice_->setLogin(loginInUse());
        self->yunTuLoginSerVice_->asynchronousRequestWithDelegate(weak);
        // The HUD goes as soon as the request has been handed over, without waiting for the reply.
        platform::ProgressHUD::hideAllHUDsForView_animated(self->view(), true);
    });
}

void YTSignInViewController::showAlertWithObject_WithImg(const std::string& title,
                                                         const std::shared_ptr<const platform::Image>& image) {
    // While a card is up, a second call keeps its old title and picture and only does the two
    // steps after this block. A new card is 200 points high with a picture and 150 without.
    if (!alertView_) {
        alertView_ = AlertViewiOS7::initWithFrame_WithObject_WithImg(Rect(30, 100, 260, image ? 200 : 150), title, image);
        alertView_->setDelegate(std::static_pointer_cast<YTSignInViewController>(shared_from_this()));
        view()->addSubview(alertView_);
    }
    isLock_ = false;
    platform::ProgressHUD::hideAllHUDsForView_animated(view(), true);
}

void YTSignInViewController::changeUser() { SignInController::runChangeOfUser(); }

void YTSignInViewController::clickCancelBtn() {
    // May be called with no card up, and then changes nothing.
    if (!alertView_) return;
    alertView_->removeFromSuperview();
    alertView_.reset();
}

void YTSignInViewController::clickRefreshBtn() {
    endEditing();
    // Stays true until showAlertWithObject_WithImg runs again; the card itself is left in place.
    isLock_ = true;
}
