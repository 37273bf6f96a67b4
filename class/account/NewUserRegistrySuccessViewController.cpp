/*
 * Lets an account that has just logged in by phone choose a password and, depending on action_, a
 * user name. The caller sets action_ and mobile_ before the view loads, because viewDidLoad uses
 * both to fill and arrange the page. successMethod checks the fields and sends them through the
 * one registryService_; the reply updates the stored user and raises an alert, and that alert's
 * button leaves the page. Meanwhile two keyboard notifications lift the page and put it back, with
 * viewRect_ holding its resting place.
 */
#include "class/account/NewUserRegistrySuccessViewController.h"

#include "class/account/AccountForm.h"
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/service/RegistryKeyService.h"
#include "class/common/AppServices.h"
#include "class/service/ServiceWords.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/WebImage.h"

using platform::Color;
using platform::Rect;

std::shared_ptr<NewUserRegistrySuccessViewController> NewUserRegistrySuccessViewController::init() {
    return std::make_shared<NewUserRegistrySuccessViewController>();
}

// The service is made in viewDidLoad, so it is still null for a screen whose view was never
// loaded. A request still running is cancelled, and the keyboard observers are removed.
NewUserRegistrySuccessViewController::~NewUserRegistrySuccessViewController() {
    if (registryService_) registryService_->cancelRequest();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void NewUserRegistrySuccessViewController::viewDidLoad() {
    auto v = view();
    auto self = std::static_pointer_cast<NewUserRegistrySuccessViewController>(shared_from_this());
    v->setBackgroundColor(Color::rgb255(242, 242, 242));
    std::weak_ptr<NewUserRegistrySuccessViewController> weak = self;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(self, platform::kKeyboardWillShowNotification, [weak](const platform::Notification& n) {
        // The height comes from the keyboard's final frame; a notification without one falls back
        // to the platform's fixed height.
        const platform::Rect* end = n.info<platform::Rect>(platform::kKeyboardFrameEndUserInfoKey);
        if (auto s = weak.lock()) s->keyboardWillShow(end ? end->size.height : platform::kKeyboardHeight);
    });
    center.addObserver(self, platform::kKeyboardWillHideNotification, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->keyboardWillHide();
    });
    const Color grey = Color::white(0.81);
    auto title = AccountForm::label(Rect(0, 12, 320, 26), "登录成功，请设置密码", 17, Color::rgb255(51, 51, 51));
    title->setTextAlignment(platform::TextAlignment::Center);
    v->addSubview(title);
    userView_ = platform::View::create(Rect(20, 48, 280, 90));
    userView_->setBackgroundColor(Color::white());
    userView_->layer().borderWidth = 1;
    userView_->layer().borderColor = grey;
    v->addSubview(userView_);
    // Made once and used again for each attempt. It is the only service that reports to this
    // screen, which is why the reply handler does not check the sender.
    registryService_ = RegistryKeyService::init();

    auto user = AppGlobalData::shareAppGlobalData()->user();
    userImg_ = platform::ImageView::create(Rect(10, 15, 60, 60));
    // A user without a picture gives an empty address, and the logged-out photo serves as the
    // placeholder.
    platform::setImageWithURL(userImg_, user->faceImage().value_or(""), platform::Image::named("more_unlogin_photo"));
    UserName_ = AccountForm::label(Rect(80, 12, 190, 22), user->name().value_or(""), 15, Color::rgb255(33, 33, 33));
    userLevel_ = platform::ImageView::create(Rect(80, 40, 36, 15));
    // The level is part of the picture's name: level 3 loads "user_level_3". The VIP picture is
    // built the same way, but its view stays empty unless vipUser is "1".
    userLevel_->setImage(platform::Image::named("user_level_" + std::to_string(user->level())));
    userVIPlevel_ = platform::ImageView::create(Rect(122, 40, 36, 15));
    if (user->vipUser() == "1")
        userVIPlevel_->setImage(platform::Image::named("user_vip_" + std::to_string(user->vipLevel())));
    userLabel_ = AccountForm::label(Rect(80, 60, 190, 20), std::to_string(mobile_), 13, Color::rgb255(120, 120, 120));
    for (const auto& sub : std::vector<std::shared_ptr<platform::View>>{userImg_, UserName_, userLevel_, userVIPlevel_,
                                                                         userLabel_})
        userView_->addSubview(sub);

    TIPSView_ = platform::View::create(Rect(20, 146, 280, 44));
    TIPSView_->setBackgroundColor(Color::white());
    TIPSView_->layer().borderWidth = 1;
    TIPSView_->layer().borderColor = grey;
    auto tips = AccountForm::label(Rect(8, 2, 264, 40), "设置密码后，可以用账号和密码登录", 13, Color::rgb255(120, 120, 120));
    tips->setNumberOfLines(2);
    TIPSView_->addSubview(tips);
    v->addSubview(TIPSView_);

    // The name box: a frame holding the field of the new user name; hidden with it when the service
    // names the account by the number.
    userTextField_ = platform::TextField::create(Rect(20, 198, 280, 40));
    userTextField_->setBorderStyle(platform::TextBorderStyle::RoundedRect);
    userTextField_->setBackgroundColor(Color::white());
    userTextField_->setEnabled(false);
    changeNameLabel_ = AccountForm::field(Rect(0, 0, 280, 40), "用户名");
    // The outer box takes no typing itself. Interaction is turned on so that touches still reach
    // the changeNameLabel_ field laid inside it.
    userTextField_->setUserInteractionEnabled(true);
    userTextField_->addSubview(changeNameLabel_);
    v->addSubview(userTextField_);
    passWordField1_ = AccountForm::field(Rect(20, 246, 280, 40), "密码 (至少8位)", true);
    passWordField2_ = AccountForm::field(Rect(20, 294, 280, 40), "再次输入密码", true);
    v->addSubview(passWordField1_);
    v->addSubview(passWordField2_);
    confirmButton_ = AccountForm::button(Rect(20, 348, 280, 42), "确 定", AccountForm::green());
    AccountForm::onTap<NewUserRegistrySuccessViewController>(
        confirmButton_, self, [](NewUserRegistrySuccessViewController& s) { s.successMethod(); });
    v->addSubview(confirmButton_);
    // With action 1 the number becomes the name, so the name box goes; with action 2 the number's
    // label goes instead. Any other value shows both. The fields below keep their places in each
    // case.
    if (action_ == 1) userTextField_->setHidden(true);
    else if (action_ == 2) userLabel_->setHidden(true);
}

void NewUserRegistrySuccessViewController::endEditing() {
    // Lists changeNameLabel_ and not userTextField_, since the inner field is the one that takes
    // the keyboard.
    for (const auto& f : {passWordField1_, passWordField2_, changeNameLabel_})
        if (f) f->resignFirstResponder();
}

void NewUserRegistrySuccessViewController::touchesBegan(const platform::Touches& touches) {
    endEditing();
    ViewController::touchesBegan(touches);
}

void NewUserRegistrySuccessViewController::keyboardWillShow(double keyboardHeight) {
    // A keyboard that covers nothing (the window's) moves nothing; on the small screen the lift less 100
    // would push the page down and its foot out of sight.
    if (keyboardHeight <= 0) return;
    // The page's place as laid out in its navigation (not as first loaded), once for a keyboard that
    // moves from field to field.
    if (!viewRect_) viewRect_ = view()->frame();
    // Counted from the saved place, not from the current frame, so repeated calls do not add up.
    // On a screen 568 high, a keyboard of 216 lifts the page by 116; if it then grows to 252 the
    // lift becomes 152, not 268. On a taller screen the lift is the full height.
    Rect f = *viewRect_;
    f.origin.y -= platform::Screen::mainScreen().bounds().size.height <= 568 ? keyboardHeight - 100 : keyboardHeight;
    view()->setFrame(f);
}

void NewUserRegistrySuccessViewController::keyboardWillHide() {
    // Nothing was lifted, so there is nothing to put back.
    if (!viewRect_) return;
    view()->setFrame(*viewRect_);
    // Cleared so that the next keyboard takes the page's place afresh, in case the layout has
    // changed in between.
    viewRect_.reset();
}

// Sends the password once both entries agree, have at least 8 characters and are not digits alone.
// The length is checked before the digits because an empty text would also count as digits alone
// and get the wrong message.
void NewUserRegistrySuccessViewController::successMethod() {
    const std::string p1 = passWordField1_->text(), p2 = passWordField2_->text();
    if (p1 != p2) return AccountForm::alert("密码必须相同");
    if (AccountForm::characterCount(p1) < 8 || AccountForm::characterCount(p2) < 8) return AccountForm::alert("请输入长度不小于8的密码呦~");
    const auto digits = [](const std::string& t) { return t.find_first_not_of("0123456789") == std::string::npos; };
    if (digits(p1) || digits(p2)) return AccountForm::alert("密码不能为纯数字呦~");
    // With action 1 the name box is hidden, so the number is sent as the name; otherwise the name
    // is what was typed.
    registryService_->setUserNameNew(action_ == 1 ? std::to_string(mobile_) : changeNameLabel_->text());
    registryService_->setPassword(p1);
    registryService_->setPassword2(p2);
    // Notes which login the request belongs to, so the reply can tell whether that account is
    // still the one in use.
    registryService_->setLogin(loginInUse());
    registryService_->asynchronousRequestWithDelegate(
        std::static_pointer_cast<NewUserRegistrySuccessViewController>(shared_from_this()));
    busyHUDs_.show("请等待");
}

// A failed or refused request leaves the page and its fields as they are, so the reader can
// correct them and press the button again.
void NewUserRegistrySuccessViewController::requestDidFinishWithService_andError(
    const std::shared_ptr<HttpBaseService>&, const std::optional<platform::HttpError>& error) {
    busyHUDs_.close();
    if (error) return AccountForm::alert("网络有误!");
    const platform::Value& data = registryService_->data()["data"];
    if (data["stateCode"].integerValue() == 1) {
        // The account now has a name and password to log in with: the name is that account's, not
        // one logged in since (the password was set all the same, so the success is still told).
        if (data["returnData"].isMap() && registryService_->sentForAccountInUse()) {
            auto user = AppGlobalData::shareAppGlobalData()->user();
            const platform::Value& u = data["returnData"]["user"];
            // The name is replaced only when the reply carries one as text; otherwise the stored
            // name stays.
            if (u["username"].isText()) user->setUserName(u["username"].text());
            AppGlobalData::shareAppGlobalData()->saveUser();
        }
        // The tag lets alertView_clickedButtonAtIndex know this alert, and the page is left only
        // from there. With no cancel button, there is one way on.
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string("修改成功"), std::string("提示"), kSuccessAlertTag, std::nullopt, std::string("确定"),
            std::static_pointer_cast<NewUserRegistrySuccessViewController>(shared_from_this()));
    } else {
        AccountForm::alert(serviceWords::orElse(data["message"], serviceWords::kRefusedText));
    }
}

// The button index is ignored because the success alert has a single button.
void NewUserRegistrySuccessViewController::alertView_clickedButtonAtIndex(TqAlertView& alert, long) {
    if (alert.tag() != kSuccessAlertTag) return;
    // The change of user ran when the phone login was stored; here the reader goes back.
    if (auto nav = navigationController(); nav && nav->viewControllers().front().get() != this) {
        // This page lies above others, so the whole login path is taken off in one step.
        nav->popToRootViewControllerAnimated(true);
    } else {
        // Reached without a navigation controller or as its first page, where popping to the root
        // would leave this page showing.
        AccountForm::returnPastLogin(*this);
    }
}
