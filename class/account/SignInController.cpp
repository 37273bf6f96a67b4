#include "class/account/SignInController.h"

#include "class/common/AppGlobalData.h"
#include "class/common/AppStatus.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/service/KuvLoginService.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "class/shell/AppDelegate.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/View.h"

namespace {
constexpr double kLoginSendDelay = 1.0;
}

SignInController::SignInController()
    : userNameField_(platform::TextField::create()),
      userPswField_(platform::TextField::create()),
      kuvLoginService_(KuvLoginService::init()),
      alertImageView_(platform::ImageView::create()) {}

SignInController::~SignInController() {
    // Replies after the screen went are dropped.
    kuvLoginService_->cancelRequest();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void SignInController::viewDidLoad() {
    view()->setBackgroundColor(platform::Color::rgb255(242, 242, 242));
    view()->addSubview(userNameField_);
    view()->addSubview(userPswField_);
    alertImageView_->setHidden(true);
    view()->addSubview(alertImageView_);
    auto self = std::dynamic_pointer_cast<SignInController>(shared_from_this());
    userNameField_->setDelegate(self);
    userPswField_->setDelegate(self);

    // Prefill from the account that logged out last.
    std::shared_ptr<User> last;
    if (auto data = platform::UserDefaults::standard().dataForKey("LogoutUser"))
        last = platform::KeyedArchive::unarchiveObjectWithData<User>(*data, "User");
    if (last && last->userType() != 0) {
        userNameField_->setText(last->userName().value_or(""));
        userPswField_->setText(last->str_passWord().value_or(""));
        userLoginIn_ = last->userType();
        if (userLoginIn_ == 3) {
            setBtn_switchStateWithUserType(3);
        } else if (userLoginIn_ == 2 || userLoginIn_ == 4) {
            setBtn_switchStateWithUserType(2);
        } else {
            userNameField_->setText("");
            userPswField_->setText("");
            userLoginIn_ = 2;
            setBtn_switchStateWithUserType(2);
        }
    } else {
        userNameField_->setText("");
        userPswField_->setText("");
        userLoginIn_ = 2;
        setBtn_switchStateWithUserType(2);
    }
    initTopBarView();
    std::weak_ptr<SignInController> weakSelf = self;
    auto swipe = platform::SwipeGestureRecognizer::create([weakSelf](platform::GestureRecognizer&) {
        if (auto s = weakSelf.lock()) s->backLastPage();
    });
    swipe->setDirection(platform::kSwipeDirectionRight);
    view()->addGestureRecognizer(swipe);
    platform::SecondAnalyticsSdk::track("进入登录页", platform::Value::map({{"上个页面", previousPage()}}));
}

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

void SignInController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto app = AppDelegate::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, true);
}

void SignInController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (auto app = AppDelegate::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(false, false);
}

void SignInController::initTopBarView() {
    topBarView_ = TopBarView::initWithFrame(platform::Rect(0, 0, platform::Screen::mainScreen().bounds().size.width, 45));
    topBarView_->setDelegate(std::dynamic_pointer_cast<SignInController>(shared_from_this()));
    if (auto title = topBarView_->title()) title->setText("登录");
    if (auto option = topBarView_->optionBtn()) {
        option->setBackgroundImage(platform::Image::named("back_backgroud.png"), platform::kControlStateNormal);
        option->setBackgroundImage(platform::Image::named("back_backgroud_pressed.png"),
                                   platform::kControlStateHighlighted);
        option->setTitle("注册");
        option->setTitleColor(platform::Color::white());
        option->setHidden(true);
    }
    view()->addSubview(topBarView_);
}

void SignInController::textFieldDidBeginEditing(platform::TextField&) { alertImageView_->setHidden(true); }

void SignInController::setBtn_switchStateWithUserType(int32_t type) {
    if (type == 3) titleText_ = "云途通行证登录";
    else if (type == 2) titleText_ = "蓝蛟阁通行证登录";
}

void SignInController::backMethod() {
    if (signInControllerState_ != 0) return;
    closeScreen();
}

void SignInController::closeScreen() {
    auto nav = navigationController();
    if (nav && nav->viewControllers().size() > 1 && nav->viewControllers().front().get() != this) {
        nav->popViewControllerAnimated(true);
        return;
    }
    if (presentingViewController()) {
        dismissViewControllerAnimated(true);
    } else if (nav && nav->presentingViewController()) {
        nav->dismissViewControllerAnimated(true);
    }
}

void SignInController::endEditing() {
    userNameField_->resignFirstResponder();
    userPswField_->resignFirstResponder();
}

bool SignInController::textFieldShouldReturn(platform::TextField&) {
    endEditing();
    return true;
}

void SignInController::backLastPage() {
    endEditing();
    if (auto d = delegate()) d->moveToIndex();
    platform::NotificationCenter::defaultCenter().post("bendi");
    closeScreen();
}

bool SignInController::checkSignInAccount() {
    const std::string& name = userNameField_->text();
    const std::string& psw = userPswField_->text();
    if (name.find(' ') != std::string::npos || psw.find(' ') != std::string::npos) {
        Utility::requestAlertMessage_withTtle_withDelegate(std::string("账号或密码不能包含空格*^_^*"),
                                                           std::string("提醒"), {});
        userNameField_->setText("");
        userPswField_->setText("");
        return false;
    }
    if (name.empty()) {
        Utility::requestAlertMessage_withTtle_withDelegate(std::string("请输入您的账号"), std::string("友情提示"), {});
        return false;
    }
    if (psw.empty()) {
        Utility::requestAlertMessage_withTtle_withDelegate(std::string("请输入您的密码"), std::string("友情提示"), {});
        return false;
    }
    return true;
}

void SignInController::signInBtnClick() {
    endEditing();
    if (!checkSignInAccount()) return;
    auto hud = platform::ProgressHUD::showHUDAddedTo_animated(view(), true);
    hud->setLabelText("正在登录中");
    hud->setDimBackground(false);
    std::weak_ptr<SignInController> weak = std::dynamic_pointer_cast<SignInController>(shared_from_this());
    // The fields are read when the request leaves, not at the tap.
    platform::RunLoop::main().postAfter(kLoginSendDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->kuvLoginService_->setUsername(self->userNameField_->text());
        self->kuvLoginService_->setPassword(self->userPswField_->text());
        self->kuvLoginService_->asynchronousRequestWithDelegate(weak);
    });
    platform::SecondAnalyticsSdk::track("用户登录", platform::Value::map({{"登录方式", "蓝蛟阁登录"}}));
}

void SignInController::checkNetwork() {
    if (auto app = AppDelegate::shared()) {
        app->openLumoView_DelayTime(Utility::isExistenceNetwork() ? "请求服务器失败，请检查网络设置"
                                                                  : "网络死掉了，请揉捏客户端或刷新重试",
                                    2);
    }
}

void SignInController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                            const std::optional<platform::HttpError>& error) {
    if (auto app = AppDelegate::shared()) app->closeLumo();
    if (isViewLoaded()) platform::ProgressHUD::hideAllHUDsForView_animated(view(), true);
    if (error) {
        checkNetwork();
        return;
    }
    if (auto kuv = std::dynamic_pointer_cast<KuvLoginService>(service)) handleKuvLoginReply(kuv->data());
}

void SignInController::handleKuvLoginReply(const platform::Value& reply) {
    const platform::Value& data = reply["data"];
    // A reply that is not a map (or has no "data" map) says nothing the screen can act on.
    if (!data.isMap()) return;
    const int32_t stateCode = data["stateCode"].intValue();
    if (stateCode == 1) {
        // A success without a user in it cannot be stored: reporting it as a login would leave the
        // client logged out behind a "logged in" screen.
        if (!data["returnData"].isMap()) return;
        if (Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(data["returnData"], userPswField_->text(),
                                                                             2, std::string("kuv"))) {
            changeUser();
        }
        auto keepAlive = shared_from_this();
        platform::NotificationCenter::defaultCenter().post("LoginSuccessed");
        if (auto d = delegate()) d->signInControllerDidLogin(*this);
        if (signInControllerState_ == 1) {
            popToMoreViewController();
        } else {
            platform::NotificationCenter::defaultCenter().post("bendi");
            Utility::noticeWithStatusBarWithString("登录成功!");
            closeScreen();
        }
    } else if (stateCode == -1302) {
        if (AppGlobalData::shareAppGlobalData()->appStatus()->fromAppStore() != 1) alertImageView_->setHidden(false);
    } else if (stateCode == -1104 || stateCode == -1103) {
        const platform::Value& message = data["message"];
        Utility::requestAlertMessage_withTtle_withDelegate(
            message.isNullOrMissing() ? std::nullopt : std::optional<std::string>(message.stringValue()),
            std::string("提示"), {});
    }
}

void SignInController::changeUser() {
    if (auto store = PersistenceManager::sharePersistenceManagerObj()) {
        if (auto db = store->databaseManager2()) {
            db->backgroundTaskQueue()->addOperationWithBlock([db] { db->inThreadChangeUser(); });
        }
    }
    auto user = AppGlobalData::shareAppGlobalData()->user();
    platform::SecondAnalyticsSdk::identify(user->userId().value_or(""),
                                           platform::Value::map({{"name", user->userName().value_or("")}}));
    platform::SecondAnalyticsSdk::track("登录成功", platform::Value::map({}));
    platform::NotificationCenter::defaultCenter().post("shareToReadSuccess");
}

void SignInController::popToMoreViewController() {
    kuvLoginService_->cancelRequest();
    closeScreen();
    platform::UserInfo info;
    info["shouldHidden"] = std::string("0");
    platform::NotificationCenter::defaultCenter().post("kShouldChangeBookshelfButtonBadgeStatusNotification", nullptr,
                                                       std::move(info));
}
