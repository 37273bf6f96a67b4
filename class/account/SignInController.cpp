/*
 * Runs the login screen: an account and password form, a partner login in a web popup, and logins
 * through QQ, Weibo and WeChat. Each way ends in a service object that is stamped with the login
 * in use and sent with this screen as its delegate. The replies come back to one method, which
 * clears the busy HUDs, drops failed or outdated answers and passes the rest to a handler by
 * service type. The handlers store the user first, and only then post the login notifications and
 * leave the screen in the way signInControllerState_ asks for. Screens must come from init(),
 * because Weibo's result arrives through an observer registered there, and the widgets other than
 * the two text fields and the hint picture exist only once viewDidLoad has run.
 */
#include "class/account/SignInController.h"

#include "class/common/Notices.h"

#include "class/account/AccountForm.h"
#include "class/account/KuvRegisterViewController.h"
#include "class/account/RegistryKeyViewController.h"
#include "class/account/SignUpController.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/UIHyperlinksButton.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/more/QmWebViewController.h"
#include "class/service/KuvLoginService.h"
#include "class/service/OpenPlatformService.h"
#include "class/service/YunTuLoginService.h"
#include "class/common/AppServices.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "class/service/ServiceWords.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/sdk/WeiboSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ModalPopup.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/View.h"

using platform::Color;
using platform::NotificationCenter;
using platform::Rect;

namespace {
// Both delays hold a request back while its HUD is already on screen: this one for the account
// form, the next for the partner's ticket.
constexpr double kLoginSendDelay = 1.0;
constexpr double kPartnerSendDelay = 1.3;
const std::string kOwnTitle = "蓝蛟阁通行证登录";
const std::string kPartnerTitle = "云途通行证登录";

// Gives null when nothing is archived under this key, so callers test the result before they read
// a name or type from it.
std::shared_ptr<User> lastLoggedOutUser() {
    if (auto data = platform::UserDefaults::standard().dataForKey("LogoutUser"))
        return platform::KeyedArchive::unarchiveObjectWithData<User>(*data, "User");
    return nullptr;
}


// The host and port of an address ("http://h:p/x" gives "h:p"), lower case.
std::string hostOf(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    // Searching from start matters: from 0, the slashes of "://" would be taken for the end of the
    // host.
    size_t end = url.find_first_of("/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}
}  // namespace

// The text fields and these two services live as long as the screen, so later code uses them
// without null checks. The services for outside accounts are instead made anew for each attempt in
// sendOpenLogin.
SignInController::SignInController()
    : userNameField_(AccountForm::field(Rect(20, 88, 280, 40), "账号 / 手机号")),
      userPswField_(AccountForm::field(Rect(20, 136, 280, 40), "密码", true)),
      kuvLoginService_(KuvLoginService::init()),
      yunTuLoginSerVice_(YunTuLoginService::init()),
      alertImageView_(platform::ImageView::create()) {}

// The observer is registered here and not in the constructor, since no shared_ptr to the object
// exists until make_shared returns. The handler holds only a weak pointer, so a registered
// callback does not keep a closed screen alive.
std::shared_ptr<SignInController> SignInController::init() {
    auto screen = std::make_shared<SignInController>();
    std::weak_ptr<SignInController> weak = screen;
    kSinaSuccess.observe(screen, [weak](const SinaLogin& login) {
        if (auto self = weak.lock()) self->sinaWeiBoLogin1(login.userID, login.accessToken);
    });
    return screen;
}

SignInController::~SignInController() {
    // Replies after the screen went are dropped.
    kuvLoginService_->cancelRequest();
    yunTuLoginSerVice_->cancelRequest();
    // These two stay null until a first outside login is tried, unlike the two services above,
    // which the constructor creates.
    if (openService_) openService_->cancelRequest();
    if (serviceOpen_) serviceOpen_->cancelRequest();
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Returns a reference, so the case before layoutForm, when there is no label, needs a string that
// outlives the call; the static one provides it.
const std::string& SignInController::titleText() const {
    static const std::string empty;
    return titleLabel_ ? titleLabel_->text() : empty;
}

// Must run before anything that touches the labels and buttons, as it creates them. The text
// fields already exist and are only placed here.
void SignInController::layoutForm() {
    auto v = view();
    auto self = std::dynamic_pointer_cast<SignInController>(shared_from_this());
    const Color ink = Color::rgb255(51, 51, 51);
    titleLabel_ = AccountForm::label(Rect(20, 56, 190, 26), kOwnTitle, 16, ink);
    v->addSubview(titleLabel_);
    // Starts hidden and without a title; setBtn_switchStateWithUserType(3) fills it in and shows
    // it.
    btn_switch_ = AccountForm::button(Rect(190, 56, 110, 26), "", Color::rgb255(120, 160, 200));
    btn_switch_->setHidden(true);
    v->addSubview(btn_switch_);
    v->addSubview(userNameField_);
    v->addSubview(userPswField_);
    // The hint after -1302 sits under the fields; its picture says what to do.
    alertImageView_->setFrame(Rect(20, 180, 280, 36));
    alertImageView_->setImage(platform::Image::named("login_alert_hint.png"));
    alertImageView_->setContentMode(platform::ContentMode::ScaleAspectFit);
    v->addSubview(alertImageView_);

    submitButton_ = AccountForm::button(Rect(20, 222, 280, 42), "登 录", AccountForm::green());
    AccountForm::onTap<SignInController>(submitButton_, self, [](SignInController& s) { s.signInBtnClick(); });
    v->addSubview(submitButton_);
    mobileReceiveBtn_ = AccountForm::link(Rect(20, 272, 90, 26), "手机注册");
    AccountForm::onTap<SignInController>(mobileReceiveBtn_, self, [](SignInController& s) { s.mobileReceiveLogin(); });
    v->addSubview(mobileReceiveBtn_);
    forgetPswBtn_ = AccountForm::link(Rect(210, 272, 90, 26), "忘记密码?");
    AccountForm::onTap<SignInController>(forgetPswBtn_, self, [](SignInController& s) { s.forgotPswBtnClick(); });
    v->addSubview(forgetPswBtn_);
    phoneLoginBtn_ = AccountForm::button(Rect(20, 306, 280, 38), "手机免注册一键登录", Color::rgb255(255, 153, 0));
    AccountForm::onTap<SignInController>(phoneLoginBtn_, self, [](SignInController& s) { s.pushRegistryKeyVC(); });
    v->addSubview(phoneLoginBtn_);

    otherLoginLabel_ = AccountForm::label(Rect(20, 358, 280, 20), "使用其他账号登录", 13, Color::rgb255(140, 140, 140));
    otherLoginLabel_->setTextAlignment(platform::TextAlignment::Center);
    v->addSubview(otherLoginLabel_);
    // The three buttons share the 280 points between x 20 and 300: each is 86 wide with gaps of
    // 11, hence 20, 117 (20 + 86 + 11) and 214.
    QQBtn_ = AccountForm::button(Rect(20, 386, 86, 40), "QQ", Color::rgb255(18, 150, 219));
    AccountForm::onTap<SignInController>(QQBtn_, self, [](SignInController& s) { s.QQLoginBtnClick(); });
    sinaLoginBtn_ = AccountForm::button(Rect(117, 386, 86, 40), "微博", Color::rgb255(230, 22, 45));
    AccountForm::onTap<SignInController>(sinaLoginBtn_, self, [](SignInController& s) { s.sinaWeiBoLogin(); });
    weiXinBtn_ = AccountForm::button(Rect(214, 386, 86, 40), "微信", Color::rgb255(26, 173, 25));
    AccountForm::onTap<SignInController>(weiXinBtn_, self, [](SignInController& s) { s.weixinInBtnClick(); });
    // This button and the link below it lead to the same handler; they differ only in look and
    // place.
    ytoLoginBtn_ = AccountForm::button(Rect(20, 456, 280, 40), "云途通行证登录", Color::rgb255(90, 110, 160));
    AccountForm::onTap<SignInController>(ytoLoginBtn_, self, [](SignInController& s) { s.yuntuPermitBtnClick(); });
    ytoLoginBtn2_ = AccountForm::link(Rect(60, 504, 200, 26), "云途网页登录");
    AccountForm::onTap<SignInController>(ytoLoginBtn2_, self, [](SignInController& s) { s.yuntuPermitBtnClick(); });
    for (const auto& b : {QQBtn_, sinaLoginBtn_, weiXinBtn_, ytoLoginBtn_}) v->addSubview(b);
    v->addSubview(ytoLoginBtn2_);
}

// The order counts: layoutForm creates the widgets, and the hiding, the prefill and the frame
// change further down all work on them.
void SignInController::viewDidLoad() {
    layoutForm();
    // With this flag at 1 the outside and partner ways in are hidden, while the account form,
    // phone registration and phone login stay. handleKuvLoginReply tests the same flag before it
    // shows the hint picture.
    if (AppGlobalData::shareAppGlobalData()->appStatus()->fromAppStore() == 1) {
        for (const auto& b : {QQBtn_, ytoLoginBtn_, sinaLoginBtn_, weiXinBtn_}) b->setHidden(true);
        ytoLoginBtn2_->setHidden(true);
        otherLoginLabel_->setHidden(true);
    }
    view()->setBackgroundColor(Color::rgb255(242, 242, 242));
    alertImageView_->setHidden(true);
    auto self = std::dynamic_pointer_cast<SignInController>(shared_from_this());
    userNameField_->setDelegate(self);
    userPswField_->setDelegate(self);

    // Prefill the name of the account that logged out last; its password is never kept.
    std::shared_ptr<User> last = lastLoggedOutUser();
    userNameField_->setText("");
    userPswField_->setText("");
    // Starts from 2, the type that handleKuvLoginReply stores for the screen's own accounts, so a
    // missing user or one of type 0 leaves the plain form.
    userLoginIn_ = 2;
    if (last && last->userType() != 0) {
        userLoginIn_ = last->userType();
        // Types 2, 3 and 4 get their name back in the field. A last user of type 4 keeps
        // userLoginIn_ at 4 but sees the form of type 2; one of type 5 falls to the branch below,
        // which resets to 2 and leaves the name blank.
        if (userLoginIn_ == 2 || userLoginIn_ == 3 || userLoginIn_ == 4) {
            userNameField_->setText(last->userName().value_or(""));
            setBtn_switchStateWithUserType(userLoginIn_ == 3 ? 3 : 2);
        } else {
            userLoginIn_ = 2;
            setBtn_switchStateWithUserType(2);
        }
    } else {
        setBtn_switchStateWithUserType(2);
    }
    initTopBarView();
    // Created with the view, so the QQ button has its authorizer before it can be tapped; the
    // SDK's answers come to this screen as the delegate.
    qqAuth_ = platform::QQAuth::initWithAppId_andDelegate(AppServices::kQQAppId, self);
    permissions_ = {"add_share", "get_user_info", "get_simple_userinfo"};
    if (auto app = AppServices::shared()) app->setComicShareType(2);
    // The swipe handler is held by a recognizer on the screen's own view, so a strong pointer in
    // it could make the screen keep itself alive.
    std::weak_ptr<SignInController> weakSelf = self;
    auto swipe = platform::SwipeGestureRecognizer::create([weakSelf](platform::GestureRecognizer&) {
        if (auto s = weakSelf.lock()) s->backLastPage();
    });
    swipe->setDirection(platform::kSwipeDirectionRight);
    view()->addGestureRecognizer(swipe);
    // On 320-wide screens the partner button moves from y 456 to 436. The row of outside logins
    // ends at 386 + 40 = 426, so 10 points of gap remain above it.
    if (platform::Screen::mainScreen().bounds().size.width == 320) {
        Rect f = ytoLoginBtn_->frame();
        f.origin.y -= 20;
        ytoLoginBtn_->setFrame(f);
    }
    platform::SecondAnalyticsSdk::track("进入登录页", platform::Value::map({{"上个页面", previousPage()}}));
}

// Turns previousPageType_ into the text sent with the event for entering the login page. Numbers
// outside 1 to 9 share the default text, so a new origin needs its own case to be told apart in
// the statistics.
std::string SignInController::previousPage() const {
    switch (previousPageType_) {
        case 1: return "漫画详情页点击vip章节";
        case 2: return "阅读至vip章节";
        case 3: return "漫画详情页点击蓝蛟币章节";
        case 4: return "阅读至蓝蛟币付费章节";
        case 5: return "我的页面";
        case 6: return "我的界面月票、蓝蛟币、成为会员、充值处";
        case 7: return "评论处";
        case 8: return "月票投递处";
        case 9: return "收藏十本后";
        default: return "其他";
    }
}

// Hides the tab bar while the screen is up; viewWillDisappear brings it back, so the two must stay
// paired. Both do nothing to it when there is no app object or tab bar controller.
void SignInController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, true);
}

void SignInController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(false, false);
}

void SignInController::initTopBarView() {
    // The bar takes its width from the device, while the form below uses fixed positions laid out
    // for 320 points.
    topBarView_ = TopBarView::initWithFrame(Rect(0, 0, platform::Screen::mainScreen().bounds().size.width, 45));
    topBarView_->setDelegate(std::dynamic_pointer_cast<SignInController>(shared_from_this()));
    if (auto title = topBarView_->title()) title->setText("登录");
    if (auto option = topBarView_->optionBtn()) {
        option->setBackgroundImage(platform::Image::named("back_backgroud.png"), platform::kControlStateNormal);
        option->setBackgroundImage(platform::Image::named("back_backgroud_pressed.png"),
                                   platform::kControlStateHighlighted);
        option->setTitle("注册");
        option->setTitleColor(Color::white());
        option->setHidden(true);
    }
    view()->addSubview(topBarView_);
}

// Takes down the hint that a -1302 reply fades in. A touch on the screen and the opening of the
// partner login do the same, so the hint does not outstay the next action.
void SignInController::textFieldDidBeginEditing(platform::TextField&) { alertImageView_->setHidden(true); }

void SignInController::touchesBegan(const platform::Touches& touches) {
    alertImageView_->setHidden(true);
    endEditing();
    ViewController::touchesBegan(touches);
}

// Changes only the look; userLoginIn_ is the caller's business. Only 2 and 3 have a look of their
// own, and other values change nothing, which is why viewDidLoad passes 2 for a user of type 4.
void SignInController::setBtn_switchStateWithUserType(int32_t type) {
    // Before layoutForm the buttons used below are still null, so an early call must stop here.
    if (!isViewLoaded() || !titleLabel_) return;
    if (type == 3) {
        btn_switch_->setTitle("       蓝蛟阁通行证");
        btn_switch_->setBackgroundImage(platform::Image::named("kuvLogin_icon_button.png"), platform::kControlStateNormal);
        btn_switch_->setBackgroundImage(platform::Image::named("kuvLogin_icon_button_highlight.png"),
                                        platform::kControlStateHighlighted);
        btn_switch_->setHidden(false);
        titleLabel_->setText(kPartnerTitle);
        submitButton_->setBackgroundImage(platform::Image::named("yuntuLogin_button.png"), platform::kControlStateNormal);
        submitButton_->setBackgroundImage(platform::Image::named("yuntuLogin_button_highlight.png"),
                                          platform::kControlStateHighlighted);
        mobileReceiveBtn_->setHidden(true);
    } else if (type == 2) {
        titleLabel_->setText(kOwnTitle);
        submitButton_->setBackgroundImage(platform::Image::named("kuvLogin_button.png"), platform::kControlStateNormal);
        submitButton_->setBackgroundImage(platform::Image::named("kuvLogin_button_highlight.png"),
                                          platform::kControlStateHighlighted);
        mobileReceiveBtn_->setHidden(false);
    }
}

void SignInController::closeScreen() { AccountForm::closeScreen(*this); }

void SignInController::endEditing() {
    userNameField_->resignFirstResponder();
    userPswField_->resignFirstResponder();
}

bool SignInController::textFieldShouldReturn(platform::TextField&) {
    endEditing();
    return true;
}

// The delegate and the kBendi observers hear of the departure before the screen closes. The bar's
// back button and the right swipe share this path.
void SignInController::backLastPage() {
    endEditing();
    if (auto d = delegate()) d->moveToIndex();
    kBendi.post();
    closeScreen();
}

void SignInController::optionExecute() { AccountForm::pushOrPresent(*this, SignUpController::init()); }

bool SignInController::checkSignInAccount() {
    const std::string& name = userNameField_->text();
    const std::string& psw = userPswField_->text();
    // Checked before the empty tests, so a name of blanks alone gets the message about spaces.
    // This case clears both fields, whereas a missing name or password leaves what was typed in
    // the other one.
    if (name.find(' ') != std::string::npos || psw.find(' ') != std::string::npos) {
        AccountForm::alert("账号或密码不能包含空格*^_^*", "提醒");
        userNameField_->setText("");
        userPswField_->setText("");
        return false;
    }
    if (name.empty()) {
        AccountForm::alert("请输入您的账号", "友情提示");
        return false;
    }
    if (psw.empty()) {
        AccountForm::alert("请输入您的密码", "友情提示");
        return false;
    }
    return true;
}

// The HUD shown here has no handle kept; requestDidFinishWithService_andError removes it by hiding
// all HUDs of the view, whether the login succeeded or failed.
void SignInController::signInBtnClick() {
    endEditing();
    if (!checkSignInAccount()) return;
    auto hud = platform::ProgressHUD::showHUDAddedTo_animated(view(), true);
    hud->setLabelText("正在登录中");
    hud->setDimBackground(false);
    // Held weakly so that a screen closed during the delay is not kept alive; the lock then fails
    // and no request is sent.
    std::weak_ptr<SignInController> weak = std::dynamic_pointer_cast<SignInController>(shared_from_this());
    // The fields are read when the request leaves, not at the tap.
    platform::RunLoop::main().postAfter(kLoginSendDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->kuvLoginService_->setUsername(self->userNameField_->text());
        self->kuvLoginService_->setPassword(self->userPswField_->text());
        // Marks the request with the login in use at sending time. When the reply comes,
        // anotherLoginSince decides from the service's mark whether a different account has logged
        // in meanwhile.
        self->kuvLoginService_->setLogin(loginInUse());
        self->kuvLoginService_->asynchronousRequestWithDelegate(weak);
    });
    platform::SecondAnalyticsSdk::track("用户登录", platform::Value::map({{"登录方式", "蓝蛟阁登录"}}));
}

// For a partner account the recovery address is only shown as text in an alert. For an own account
// the page opens inside the app, which needs a navigation controller around this screen.
void SignInController::forgotPswBtnClick() {
    if (userLoginIn_ == 3) {
        AccountForm::alert("请访问云途" + AccountForm::partnerPasswordRecoveryURL() + "找回密码", "提醒");
    } else if (userLoginIn_ == 2) {
        if (auto nav = navigationController())
            nav->pushViewController(QmWebViewController::initWithURL(AccountForm::passwordRecoveryURL()), true);
    }
}

void SignInController::mobileReceiveLogin() { AccountForm::pushOrPresent(*this, KuvRegisterViewController::init()); }

void SignInController::pushRegistryKeyVC() { AccountForm::pushOrPresent(*this, RegistryKeyViewController::init()); }

void SignInController::saveQQName(const std::string& name) {
    platform::UserDefaults::standard().setString(name, "qqName");
    platform::UserDefaults::standard().synchronize();
}

// ---- Outside ways in ----------------------------------------------------------------------------------

void SignInController::QQLoginBtnClick() {
    // First step of a chain: authorization leads to qqDidLogin, which asks for the user info, and
    // getUserInfoResponse then sends the login to the service.
    qqAuth_->authorize(permissions_, false);
    if (auto app = AppServices::shared()) app->setComicShareType(2);
    platform::SecondAnalyticsSdk::track("用户登录", platform::Value::map({{"登录方式", "QQ登录"}}));
}

void SignInController::qqDidLogin() {
    // A finished authorization without a token is treated as a failure, since the token is what
    // the service is given later.
    if (qqAuth_->accessToken().empty()) {
        AccountForm::alert("登录不成功,没有获得正确的授权", "友情提示");
        return;
    }
    // A false result is reported at once; otherwise the login goes on in getUserInfoResponse.
    if (!qqAuth_->getUserInfo()) AccountForm::alert("获得用户信息失败，请从新登录", "友情提示");
}

void SignInController::qqDidNotLogin(bool cancelled) {
    Utility::noticeWithStatusBarWithString(cancelled ? "取消登录" : "登录失败");
}

void SignInController::qqDidNotNetWork() { AccountForm::alert("网络死掉了，请揉捏客户端或刷新重试", "友情提示"); }

void SignInController::getUserInfoResponse(const platform::QQApiResponse& response) {
    // Only the return code of the user info is used, as a condition for going on. The id and token
    // sent below come from qqAuth_, not from this response.
    if (response.retCode != 0) {
        AccountForm::alert("登录操作失败，请从新登录", "友情提示");
        return;
    }
    sendOpenLogin(openService_, qqAuth_->openId(), qqAuth_->accessToken(), "qq", "qq登录中...");
}

// slot is a reference to the member that keeps the request. QQ and Weibo share openService_, so
// starting one cancels the other, while WeChat has serviceOpen_ to itself.
void SignInController::sendOpenLogin(std::shared_ptr<OpenPlatformService>& slot, const std::string& openId,
                                     const std::string& token, const std::string& siteMark, const std::string& hud) {
    // A new attempt replaces the previous one, whose reply no longer reaches the screen.
    if (slot) slot->cancelRequest();
    // A new object per attempt lets handling of the reply tell attempts apart by pointer: one that
    // is no longer in its slot is ignored.
    slot = OpenPlatformService::init();
    slot->setOpen_id(openId);
    slot->setAccess_token(token);
    slot->setSite_mark(siteMark);
    slot->setLogin(loginInUse());
    slot->asynchronousRequestWithDelegate(std::dynamic_pointer_cast<SignInController>(shared_from_this()));
    // WeChat passes an empty text and so gets no HUD. The others are closed by the reply method
    // through busyHUDs_.
    if (!hud.empty()) {
        busyHUDs_.show(hud);
    }
}

// Only starts the authorization. The user id and token come back through kSinaSuccess, whose
// observer from init() calls sinaWeiBoLogin1.
void SignInController::sinaWeiBoLogin() {
    if (auto app = AppServices::shared()) app->setComicShareType(4);
    platform::WeiboAuthorizeRequest request;
    request.redirectURI = "https://api.weibo.com/oauth2/default.html";
    request.scope = "all";
    platform::WeiboSdk::sendRequest(request);
    platform::SecondAnalyticsSdk::track("用户登录", platform::Value::map({{"登录方式", "微博登录"}}));
}

void SignInController::sinaWeiBoLogin1(const std::string& userID, const std::string& accessToken) {
    sendOpenLogin(openService_, userID, accessToken, "sina", "微博登录中...");
}

void SignInController::weixinInBtnClick() {
    if (auto app = AppServices::shared()) app->setComicShareType(8);
    std::weak_ptr<SignInController> weak = std::dynamic_pointer_cast<SignInController>(shared_from_this());
    platform::ShareSdk::loginWithPlatform(platform::kSharePlatformWechatSession, shared_from_this(),
                                          [weak](const platform::ShareResponse& response) {
                                              auto self = weak.lock();
                                              // A cancelled or failed WeChat login ends here
                                              // without a message, as does one whose account
                                              // cannot be read below.
                                              if (!self || response.responseCode != platform::kShareResponseSuccess)
                                                  return;
                                              auto account =
                                                  platform::ShareSdk::accountFor(platform::kSharePlatformWechatSession);
                                              if (!account) return;
                                              self->sendOpenLogin(self->serviceOpen_, account->usid,
                                                                  account->accessToken, "weixin", "");
                                          });
}

void SignInController::yuntuPermitBtnClick() {
    if (!alertImageView_->isHidden()) alertImageView_->setHidden(true);
    showYtoWapLoginPopover();
    platform::SecondAnalyticsSdk::track("用户登录", platform::Value::map({{"登录方式", "云途登录"}}));
    if (auto last = lastLoggedOutUser()) {
        // Only the name: passwords are not kept.
        userNameField_->setText(last->userType() == userLoginIn_ ? last->userName().value_or("") : "");
        userPswField_->setText("");
    }
}

// Opens the partner's login page in a popup. The page is told to return to the web home page, and
// webView_shouldStartLoadWithRequest_navigationType catches that return and takes the ticket from
// its address.
void SignInController::showYtoWapLoginPopover() {
    const Rect bounds = view()->bounds();
    // The popup is sized from the view: 320 by 480 gives 290 by 430, and the web view fills all of
    // it.
    auto container = platform::View::create(Rect(-20, 0, bounds.size.width - 30, bounds.size.height - 50));
    container->setBackgroundColor(Color::white());
    // Ends the partner's earlier session first, so its page asks for an account again.
    platform::HttpClient::fireAndForget(AccountForm::partnerLogoutURL() +
                                        "?url=" + platform::text::addingPercentEscapes(AccountForm::webHomePage()));
    ytoWebView_ = platform::WebView::create(Rect(0, 0, container->frame().size.width, container->frame().size.height));
    ytoWebView_->setDelegate(std::dynamic_pointer_cast<SignInController>(shared_from_this()));
    platform::ProgressHUD::showHUDAddedTo_animated(ytoWebView_, true);
    // The return address goes inside another address, so it is escaped; otherwise characters such
    // as & or # in it would be read as part of the login page's own address.
    const std::string page = AccountForm::partnerLoginURL() + "?appId=100371282&areaId=1&autoLogin=0&returnURL=" +
                             HttpBaseService::urlParameterEscape(AccountForm::webHomePage());
    ytoWebView_->loadRequest(platform::URLRequest::requestWithURL(page));
    container->addSubview(ytoWebView_);
    platform::ModalPopup::presentPopupView(container, platform::PopupAnimation::Fade, true);
}

// Removes the HUD that showYtoWapLoginPopover put on the web view.
void SignInController::webViewDidFinishLoad(platform::WebView& webView) {
    platform::ProgressHUD::hideAllHUDsForView_animated(webView.shared_from_this(), true);
}

// The loading HUD goes first, or it would stay up together with the error text. The text HUD then
// hides itself, and the popup stays open.
void SignInController::webView_didFailLoadWithError(platform::WebView& webView, const platform::WebError&) {
    auto v = std::static_pointer_cast<platform::View>(webView.shared_from_this());
    platform::ProgressHUD::hideAllHUDsForView_animated(v, true);
    auto hud = platform::ProgressHUD::showHUDAddedTo_animated(v, true);
    hud->setMode(platform::ProgressHUDMode::Text);
    hud->setLabelText("请求服务器失败，请检查网络设置");
    hud->setLabelFont(platform::Font::named("Helvetica-Bold", 13));
    hud->hide_afterDelay(true, 2);
}

// Returning true lets the web view load the address. Addresses without a query or without a ticket
// pass through, so the partner's own pages work normally; a ticket on the home page's host ends
// the popup and starts the login.
bool SignInController::webView_shouldStartLoadWithRequest_navigationType(platform::WebView& webView,
                                                                         const platform::URLRequest& request,
                                                                         platform::WebViewNavigationType) {
    const std::string& url = request.url;
    const size_t q = url.find('?');
    if (q == std::string::npos) return true;
    std::string query = url.substr(q + 1);
    // Cuts the fragment off, so that a ticket named only after the # does not count and a value
    // does not swallow it: "ticket=a#top" yields "a".
    if (const size_t hash = query.find('#'); hash != std::string::npos) query.resize(hash);
    if (query.find("ticket=") == std::string::npos) return true;
    // Only the service's own web home page receives tickets: a ticket-bearing address of any other host
    // is neither followed nor trusted.
    if (hostOf(url) != hostOf(AccountForm::webHomePage())) return false;
    webView.stopLoading();
    platform::ModalPopup::dismissCurrent(true);
    std::vector<std::string> pieces;
    size_t start = 0;
    // Runs one step past the end so that the last piece is stored too. "ticket=AB&x=1" becomes
    // "ticket", "AB", "x", "1", with each name followed by its value.
    for (size_t i = 0; i <= query.size(); ++i) {
        if (i == query.size() || query[i] == '&' || query[i] == '=') {
            pieces.push_back(query.substr(start, i - start));
            start = i + 1;
        }
    }
    // The bound i + 1 keeps pieces[i + 1] in range when the name is the last piece. The first
    // ticket found wins.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (pieces[i] == "ticket") {
            // Decoded only after the split, so an escaped separator stays inside the value:
            // "a%3Db" remains one piece and becomes "a=b". The session id must be set before
            // beginRequestDataLogin, which sends it.
            yunTuLoginSerVice_->setSessionId(platform::text::percentDecode(pieces[i + 1]));
            beginRequestDataLogin();
            break;
        }
    }
    // The ticket address itself is not loaded; the ticket has gone to the service instead.
    return false;
}

// Expects the session id to be set already. Unlike the form login, the HUD is taken down as soon
// as the request has left, not when its reply arrives.
void SignInController::beginRequestDataLogin() {
    auto hud = platform::ProgressHUD::showHUDAddedTo_animated(view(), true);
    hud->setLabelText("正在登录中");
    hud->setDimBackground(false);
    std::weak_ptr<SignInController> weak = std::dynamic_pointer_cast<SignInController>(shared_from_this());
    platform::RunLoop::main().postAfter(kPartnerSendDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->yunTuLoginSerVice_->setLogin(loginInUse());
        self->yunTuLoginSerVice_->asynchronousRequestWithDelegate(weak);
        platform::ProgressHUD::hideAllHUDsForView_animated(self->view(), true);
    });
}

// ---- Replies ------------------------------------------------------------------------------------------

void SignInController::checkNetwork() {
    // Chooses between a server failure and a dead network by whether the device has a connection
    // now. Without an app object nothing is shown.
    if (auto app = AppServices::shared()) {
        app->openLumoView_DelayTime(Utility::isExistenceNetwork() ? "请求服务器失败，请检查网络设置"
                                                                  : "网络死掉了，请揉捏客户端或刷新重试",
                                    2);
    }
}

// Single entry for the replies of all the login services. The handler is picked by the service's
// actual type, so a new kind of service needs its own branch here or its replies are dropped.
void SignInController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                            const std::optional<platform::HttpError>& error) {
    // The HUDs go before any test, because the early returns below would otherwise leave the
    // screen looking busy.
    busyHUDs_.close();
    if (isViewLoaded()) platform::ProgressHUD::hideAllHUDsForView_animated(view(), true);
    if (error) {
        checkNetwork();
        return;
    }
    // Another account was logged in while this login was out (another way in, another screen): the
    // later login stands and this answer is not stored over it.
    if (service && anotherLoginSince(service->sentInLogin())) return;
    if (auto kuv = std::dynamic_pointer_cast<KuvLoginService>(service)) {
        handleKuvLoginReply(kuv->data());
    } else if (auto partner = std::dynamic_pointer_cast<YunTuLoginService>(service)) {
        handlePartnerReply(partner->data());
    } else if (auto open = std::dynamic_pointer_cast<OpenPlatformService>(service)) {
        // A replaced attempt's late reply is not this screen's any more.
        if (open == openService_ || open == serviceOpen_) handleOpenReply(*open, open->data());
    }
}

// False means that the reply holds no account record, and callers then show a refusal even for
// state code 1. True means a record was there; changeUser runs only if the save also reports
// success.
bool SignInController::storeLogin(const platform::Value& data, int32_t userType, const std::string& siteMark) {
    // A success without a user in it cannot be stored: reporting it as a login would leave the client
    // logged out behind a "logged in" screen.
    if (!AccountForm::holdsAccountRecord(data["returnData"])) return false;
    if (Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(data["returnData"], userPswField_->text(),
                                                                         userType, siteMark)) {
        changeUser();
    }
    return true;
}

// What a refused login tells the user: the service's own message, or a plain failure when it gave none
// (a refusal must never look as if nothing happened).
std::string SignInController::refusalText(const platform::Value& reply) {
    return serviceWords::orElse(reply["data"]["message"], "登录失败");
}

void SignInController::handleKuvLoginReply(const platform::Value& reply) {
    const platform::Value& data = reply["data"];
    // A reply whose data is not a map counts as state 0 and so ends as a refusal.
    const int32_t stateCode = data.isMap() ? data["stateCode"].intValue() : 0;
    // storeLogin runs only for state 1, as the left side is tested first. If it finds no user,
    // control falls through to the refusal message at the end.
    if (stateCode == 1 && storeLogin(data, 2, "kuv")) {
        // Observers of the notifications or the closing may drop the last other owner of the
        // screen; this pointer keeps the object, and members such as signInControllerState_, valid
        // until the branch ends.
        auto keepAlive = shared_from_this();
        kLoginSuccessed.post();
        if (signInControllerState_ == 1) {
            popToMoreViewController();
        } else {
            kBendi.post();
            Utility::noticeWithStatusBarWithString("登录成功!");
            closeScreen();
        }
    } else if (stateCode == -1302 && AppGlobalData::shareAppGlobalData()->appStatus()->fromAppStore() != 1) {
        // The animation gets its own pointer to the picture, so it depends neither on this screen
        // nor on its lifetime.
        auto hint = alertImageView_;
        platform::View::animateWithDuration(1.0, [hint] { hint->setHidden(false); });
    } else {
        Utility::requestAlertMessage_withTtle_withDelegate(refusalText(reply), std::string("提示"), {});
    }
}

void SignInController::handlePartnerReply(const platform::Value& reply) {
    const platform::Value& data = reply["data"];
    const int32_t stateCode = data.isMap() ? data["stateCode"].intValue() : 0;
    if (stateCode == 1 && storeLogin(data, 3, "yto")) {
        auto keepAlive = shared_from_this();
        platform::ProgressHUD::hideAllHUDsForView_animated(view(), true);
        Utility::noticeWithStatusBarWithString("登录成功!");
        kLoginSuccessed.post();
        // Told before the screen leaves, whichever of the three exits below is taken.
        if (auto d = delegate()) d->backRefeshVIPchapter();
        // State 2 saves the user and goes back one page in the navigation stack, without posting
        // kBendi. State 1 goes through popToMoreViewController, and other values post kBendi and
        // close.
        if (signInControllerState_ == 2) {
            AppGlobalData::shareAppGlobalData()->saveUser();
            if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
        } else if (signInControllerState_ == 1) {
            popToMoreViewController();
        } else {
            kBendi.post();
            closeScreen();
        }
    } else {
        busyHUDs_.close();
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime(refusalText(reply), 2);
    }
}

void SignInController::handleOpenReply(const OpenPlatformService& request, const platform::Value& reply) {
    const platform::Value& data = reply["data"];
    const int32_t stateCode = data.isMap() ? data["stateCode"].intValue() : 0;
    const std::string site = request.site_mark().value_or("");
    // The stored type is derived from the site mark the request was sent with: "sina" gives 5 and
    // "weixin" gives 6, while an empty or unknown mark stays 1. On the next visit viewDidLoad
    // reads the type back to decide about the prefill.
    int32_t type = 1;
    if (site.find("qq") != std::string::npos) type = 4;
    else if (site.find("yto") != std::string::npos) type = 3;
    else if (site.find("sina") != std::string::npos) type = 5;
    else if (site.find("weixin") != std::string::npos) type = 6;
    if (stateCode == 1 && storeLogin(data, type, site)) {
        // Needed here above all because the notice and kLoginSuccessed come after the screen has
        // been closed.
        auto keepAlive = shared_from_this();
        if (signInControllerState_ == 1) {
            popToMoreViewController();
        } else {
            kBendi.post();
            closeScreen();
        }
        Utility::noticeWithStatusBarWithString("登录成功!");
        kLoginSuccessed.post();
    } else {
        platform::ProgressHUD::hideAllHUDsForView_animated(view(), true);
        AccountForm::alert(refusalText(reply), "提醒");
    }
}

// Needs the new user to be in AppGlobalData already, as it is read without a null test.
void SignInController::runChangeOfUser() {
    if (auto store = PersistenceManager::sharePersistenceManagerObj()) {
        if (auto db = store->databaseManager2()) {
            // Only queued: the database switches on its own background queue, so the code below,
            // including the kShareToReadSuccess observers, may run before the switch is done.
            db->backgroundTaskQueue()->addOperationWithBlock([db] { db->inThreadChangeUser(); });
        }
    }
    auto user = AppGlobalData::shareAppGlobalData()->user();
    platform::SecondAnalyticsSdk::identify(user->userId().value_or(""),
                                           platform::Value::map({{"name", user->userName().value_or("")}}));
    platform::SecondAnalyticsSdk::track("登录成功", platform::Value::map({}));
    kShareToReadSuccess.post();
}

// Cancels these requests before closing, because another way in may still be waiting: a QQ attempt
// left open while the form login succeeded should not answer to a closed screen.
void SignInController::popToMoreViewController() {
    if (openService_) openService_->cancelRequest();
    kuvLoginService_->cancelRequest();
    yunTuLoginSerVice_->cancelRequest();
    closeScreen();
    kShouldChangeBookshelfButtonBadgeStatus.post(false);
}
