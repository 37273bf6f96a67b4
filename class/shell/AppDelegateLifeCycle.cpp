// The application delegate after the launch: life-cycle events, push registration and routing, the
// weekly reminder, URLs by which outside applications return, the WeChat and Weibo answers, network
// changes and the buttons of the delegate's alerts.
#include <cstdlib>

#include "class/common/Notices.h"
#include "class/pay/PaySupport.h"
#include "class/bookcity/ComicListViewController.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/User.h"
#include "class/more/QmWebViewController.h"
#include "class/service/AutoLoginService.h"
#include "class/service/PushmessageService.h"
#include "class/shell/AppDelegate.h"
#include "platform/foundation/Checked.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/net/Reachability.h"
#include "platform/sdk/AlipaySdk.h"
#include "platform/sdk/FeedbackSdk.h"
#include "platform/sdk/FeedbackViewController.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/PushSdk.h"
#include "platform/sdk/QQAuth.h"
#include "platform/sdk/RecommendSdk.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/uikit/NavigationController.h"

using namespace platform;

namespace {

// Whether the system version's leading number is below major ("7.1.2" is below 8, "8.0" is not).
bool versionBelow(const std::string& version, int major) { return std::atoi(version.c_str()) < major; }

// Percent-decoded text as UTF-8; none when the escapes do not decode to UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded = sdkurl::unescape(text);
    if (!text::isValidUtf8(decoded)) return std::nullopt;
    return decoded;
}

const char* networkNotice(int status) {
    switch (status) {
        case ReachableViaWiFi: return "当前为Wi-fi网络";
        case ReachableViaWWAN: return "当前为3G/4G网络";
        case NotReachable: return "当前没有可用网络";
        default: return nullptr;
    }
}

// Ends a background task the delegate began. The delegate forgets its identifier only when it still
// holds this one: a later stay in the background has a task of its own that must not be ended here.
void endBackgroundTask(const std::weak_ptr<AppDelegate>& weak, BackgroundTaskIdentifier task,
                       BackgroundTaskIdentifier& held) {
    Application::sharedApplication().endBackgroundTask(task);
    if (weak.lock() && held == task) held = kBackgroundTaskInvalid;
}

}  // namespace

// ---- Life cycle -------------------------------------------------------------------------------------

void AppDelegate::applicationWillResignActive(Application&) { RecommendSdk::applicationWillResignActive(); }

void AppDelegate::applicationDidEnterBackground(Application& app) {
    isComicinDidEnterBackgroud_ = true;
    if (app.applicationIconBadgeNumber() > 0) app.setApplicationIconBadgeNumber(0);
    kApplicationExit.post();

    if (!isMultitaskingSupported()) {
        if (dlm_) dlm_->cancelAllDownload();
        return;
    }
    // Downloads go on while the task is held. The task ends when the background time is used up: a
    // main-loop timer for that time rather than a worker thread asleep through it.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto task = std::make_shared<BackgroundTaskIdentifier>(kBackgroundTaskInvalid);
    *task = app.beginBackgroundTaskWithExpirationHandler([weak, task] {
        if (auto self = weak.lock()) endBackgroundTask(weak, *task, self->bgTask_);
        else Application::sharedApplication().endBackgroundTask(*task);
    });
    bgTask_ = *task;
    dispatchAfter(app.backgroundTimeRemaining(), [weak, id = *task] {
        if (auto self = weak.lock()) endBackgroundTask(weak, id, self->bgTask_);
        else Application::sharedApplication().endBackgroundTask(id);
    });
}

void AppDelegate::applicationWillEnterForeground(Application&) {
    kEnterForground.post();
    if (!isPaying_ || !autoLoginService_) return;
    autoLoginService_->setLogin(loginInUse());
    autoLoginService_->setBuildVersion(SystemConfig::buildVersion());
    autoLoginService_->asynchronousRequestWithDelegate(std::weak_ptr<HttpBaseServiceDelegate>(weak_from_this()));
}

void AppDelegate::applicationDidBecomeActive(Application&) {
    RecommendSdk::applicationDidBecomeActive();
    // The older Weibo login object would hear of it too; nothing ever assigns one.
    if (isChangeNetStatus_ && comeinAppTotal_ > 1) {
        // Told even over the paged reader: the change happened while the user was away.
        auto monitor = Reachability::reachabilityWithHostName(SystemConfig::getReachabilityHost());
        if (const char* notice = networkNotice(monitor->currentReachabilityStatus())) showNetworkNotice(notice);
    }
    isComicinDidEnterBackgroud_ = false;
    isChangeNetStatus_ = false;
}

// Nothing of its own: the application has just entered the background, where the screens queued what
// they keep, and the exit waits for those writes.
void AppDelegate::applicationWillTerminate(Application&) {}

void AppDelegate::reachabilityChanged(const Notification& notification) {
    comeinAppTotal_ = platform::saturatingAdd(comeinAppTotal_, 1);
    if (comeinAppTotal_ < 2) {
        // The monitor's first report after it starts says nothing new.
        isChangeNetStatus_ = false;
        return;
    }
    int status = -1;
    if (const int* s = notification.info<int>("status"))
        status = *s;
    else if (reachability_)
        status = reachability_->currentReachabilityStatus();
    if (!isComicinDidEnterBackgroud_) {
        // Wi-Fi is not worth interrupting the paged reader for; losing it or paying for data is.
        const bool quiet = status == ReachableViaWiFi && isComicReadPage_;
        // What an earlier change said goes either way: it is no longer the network's state.
        showNetworkNotice(quiet ? nullptr : networkNotice(status));
    }
    isChangeNetStatus_ = true;
}

// ---- Push notifications and the weekly reminder -----------------------------------------------------

void AppDelegate::connectOutsideApps() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    OutsideApps::setReturnHandler([weak](const std::string& url, const std::string& source) {
        auto self = weak.lock();
        if (!self) return false;
        return self->application_openURL_sourceApplication_annotation(Application::sharedApplication(), url, source,
                                                                       Value::map());
    });
    PushSdk::setTokenHandler([weak](const std::string& token) {
        auto self = weak.lock();
        if (!self) return;
        auto& app = Application::sharedApplication();
        if (app.delegate() == std::static_pointer_cast<ApplicationDelegate>(self))
            app.simulateRemoteRegistration(token);
        else
            self->application_didRegisterForRemoteNotificationsWithDeviceToken(app, token);
    });
}

void AppDelegate::registerNotif(const Value& launchOptions) {
    PushSdk::startWithAppKey(kAppKey, launchOptions);
    PushSdk::setLogEnabled(true);
    const unsigned types = kNotificationTypeBadge | kNotificationTypeSound | kNotificationTypeAlert;
    if (versionBelow(Device::systemVersion(), 8)) {
        PushSdk::registerForRemoteNotificationTypes(types);
    } else {
        NotificationAction accept{"action1_identifier", "Accept", true, false, false};
        NotificationAction reject{"action2_identifier", "Reject", false, true, true};
        PushSdk::registerRemoteNotificationSettings(types, {NotificationCategory{"category1", {accept, reject}}});
    }
    PushSdk::setLogEnabled(true);
}

void AppDelegate::application_didRegisterForRemoteNotificationsWithDeviceToken(Application&, const std::string& token) {
    PushSdk::registerDeviceToken(token);
    std::string digits;
    for (char c : PushSdk::tokenDescription(token))
        if (c != '<' && c != '>' && c != ' ') digits += c;
    auto global = AppGlobalData::shareAppGlobalData();
    global->appStatus()->setDeviceToken(digits);
    global->saveAppStatus();
}

void AppDelegate::application_didFailToRegisterForRemoteNotificationsWithError(Application&, const std::string&) {}

void AppDelegate::application_didReceiveRemoteNotification(Application&, const Value& userInfo) {
    // Only a push the user opened from the background leads somewhere; one arriving while the
    // application is in use is not allowed to change the screen.
    if (isComicinDidEnterBackgroud_) receiveRemoteNotificationAndOperationWithUserInfo(userInfo);
    PushSdk::setAutoAlert(false);
    PushSdk::didReceiveRemoteNotification(userInfo);
    PushSdk::sendClickReportForRemoteNotification(userInfo);
}

void AppDelegate::receiveRemoteNotificationAndOperationWithUserInfo(const Value& payload) {
    // Every push starts from the book-city tab's root, whatever was on screen.
    auto showStatusBar = [] { Application::sharedApplication().setStatusBarHidden(false); };
    if (taviTabBarController_) taviTabBarController_->setSelectedIndex(0);
    if (v11_ && v11_->presentedViewController()) v11_->dismissViewControllerAnimated(false, showStatusBar);
    if (taviTabBarController_ && taviTabBarController_->presentedViewController())
        taviTabBarController_->dismissViewControllerAnimated(false, showStatusBar);
    if (v11_) v11_->popToRootViewControllerAnimated(false);
    if (!taviTabBarController_ || !v11_) return;

    const Value& type = payload["type"];
    if (type.isText() && type.stringValue() == "collectionUpdate") {
        taviTabBarController_->setSelectedIndex(1);
        Utility::analyticsEvent_attributes_number("user_open_comic_update_push", Value(), 1);
        return;
    }
    if (const Value& comicId = payload["comicId"]; comicId.isText()) {
        auto dto = ComicInfoDTO::init();
        dto->setComicId(comicId.stringValue());
        v11_->pushViewController(ComicHomePageController2::initWithComicInfoDTO(dto), false);
        taviTabBarController_->hideTabBar(true, true);
        return;
    }
    const Value& title = payload["specialTopicTitle"];
    const Value& argName = payload["argName"];
    const Value& argValue = payload["argValue"];
    if (title.isText() && argName.isText() && argValue.isText()) {
        auto list = ComicListViewController::initWithTitle_ArgName_ArgValue(title.stringValue(), argName.stringValue(),
                                                                            argValue.stringValue());
        list->setIsCategory(true);
        v11_->pushViewController(list, false);
        taviTabBarController_->hideTabBar(true, true);
        return;
    }
    if (const Value& wapUrl = payload["wapUrl"]; wapUrl.isText())
        v11_->pushViewController(QmWebViewController::initWithURL(wapUrl.stringValue()), true);
}

void AppDelegate::application_didReceiveLocalNotification(Application&, const LocalNotification&) {
    AppGlobalData::shareAppGlobalData()->checkLocalNotification();
}

void AppDelegate::push(const std::string& deviceToken) {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    if (!user || !user->userId()) return;
    if (pushmessageService_) pushmessageService_->cancelRequest();
    pushmessageService_ = PushmessageService::init();
    pushmessageService_->setAppId(std::string(kAppStoreId));
    pushmessageService_->setIphoneToken(deviceToken);
    pushmessageService_->setUserId(user->userId());
    pushmessageService_->setLogin(loginInUse());
    // The reply handler ignores this reply.
    pushmessageService_->asynchronousRequestWithDelegate(std::weak_ptr<HttpBaseServiceDelegate>(weak_from_this()));
}

// ---- Returning URLs ---------------------------------------------------------------------------------

bool AppDelegate::application_openURL_sourceApplication_annotation(Application&, const std::string& url,
                                                                   const std::string& source, const Value&) {
    if (source == kSafariSourceApplication) {
        // The page hands back what follows "kuv://" (six characters of scheme and separator).
        auto rest = url.size() > 6 ? std::string_view(url).substr(6) : std::string_view();
        kSafariSuccess.post(percentDecoded(rest));
        return true;
    }
    AlipaySdk::defaultService().processOrderWithPaymentResult(url, [](const Value& result) {
        log(LogLevel::Info, "Alipay result with no order waiting: " + result["resultStatus"].stringValue());
    });
    // The SDKs answer this delegate later, through a reference they hold weakly.
    auto self = weak_from_this().lock();
    if (paState_ == 2) return WechatApi::handleOpenURL(url, std::static_pointer_cast<WechatApiDelegate>(self));
    switch (comicShareType_) {
        case 2: return QQAuth::handleOpenURL(url);
        case 4: return WeiboSdk::handleOpenURL(url, std::static_pointer_cast<WeiboSdkDelegate>(self));
        case 7:
        case 8: return ShareSdk::handleOpenURL(url);
        default: return false;  // the older Weibo login object, never assigned, claims nothing
    }
}

bool AppDelegate::application_handleOpenURL(Application&, const std::string& url) {
    if (paState_ == 2)
        return WechatApi::handleOpenURL(url, std::static_pointer_cast<WechatApiDelegate>(weak_from_this().lock()));
    switch (comicShareType_) {
        case 2: return QQAuth::handleOpenURL(url);
        case 5:
        case 6: {
            auto host = percentDecoded(sdkurl::host(url)).value_or("");
            AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("提示", host, {}, "确定", {})
                ->show();
            return true;
        }
        case 7:
        case 8: return ShareSdk::handleOpenURL(url);
        default: return false;
    }
}

// ---- Answers of the WeChat and Weibo SDKs -----------------------------------------------------------

void AppDelegate::onResp(const WechatResp& response) {
    if (response.kind != WechatRespKind::Pay) return;
    paState_ = 0;
    // The result names its order, paid or not: a cancelled payment ends its own page's wait, and
    // never answers another page's order.
    const bool paid = response.errCode == kWechatSuccess;
    kWechatPayNot.post(WechatPayResult{payflow::takeWechatOrder(), paid});
    if (paid) return;
    auto alert =
        AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("支付结果", "支付失败", {}, "确定", {});
    alert->setTag(kPayResultAlertTag);
    alert->show();
}

void AppDelegate::didReceiveWeiboRequest(const Value&) {}

void AppDelegate::didReceiveWeiboResponse(const WeiboResponse& response) {
    if (response.kind != WeiboResponseKind::Authorize || response.statusCode != kWeiboStatusSuccess) return;
    kSinaSuccess.post(SinaLogin{response.userID, response.accessToken});
}

// ---- The delegate's alerts --------------------------------------------------------------------------

void AppDelegate::alertView_clickedButtonAtIndex(AlertView& alert, long buttonIndex) {
    auto& app = Application::sharedApplication();
    if (alert.tag() == kUpdateAlertTag) {
        if (buttonIndex == 1) app.openURL(appStorePageURL());
        return;
    }
    if (buttonIndex == 1 && alert.buttonTitleAtIndex(1) == "不喜欢") {
        if (auto page = platform::FeedbackSdk::sharedInstance().feedbackViewController(); page && taviTabBarController_)
            taviTabBarController_->presentViewController(page, true);
    } else if (buttonIndex == 0 && alertType_ == 0) {
        auto global = AppGlobalData::shareAppGlobalData();
        global->appStatus()->setAppOpenCount(0);
        global->saveAppStatus();
        app.openURL(appStorePageURL());
    }
}
