#pragma once
// The application delegate: lives from launch to the end of the process and is reached by every screen
// through platform::Application::sharedApplication().delegateAs<AppDelegate>(). It runs the launch
// sequence, builds the four-tab shell and its bookshelf badge, owns the window and the progress HUDs
// every screen uses, and keeps the run-wide flags that screens read and write.
//
// Main thread only, except where an operation says otherwise.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/AppServices.h"
#include "class/common/KeptBesideNotices.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/TqAlertView.h"
#include "class/shell/AdViewController.h"
#include "class/shell/WelcomeViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/sdk/WechatApi.h"
#include "platform/sdk/WeiboSdk.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/TabBarController.h"

namespace platform {
class DispatchQueue;
class NavigationController;
class ProgressHUD;
class Reachability;
class View;
class Window;
}  // namespace platform

class AppStatus;
class AutoLoginService;
class Bookshelf;
class CheckVersionService;
class DownloadManagerTwo;
class PushmessageService;

class AppDelegate : public platform::ApplicationDelegate,
                    public AppServices,
                    public platform::TabBarControllerDelegate,
                    public platform::AlertViewDelegate,
                    public WelcomeViewProtocol,
                    public HttpBaseServiceDelegate,
                    public TqAlertViewDelegate,
                    public AdViewProtocol,
                    public platform::WechatApiDelegate,
                    public platform::WeiboSdkDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate();
    ~AppDelegate() override;
    static std::shared_ptr<AppDelegate> init() { return std::make_shared<AppDelegate>(); }
    // The application's delegate when it is an AppDelegate, else null.
    static std::shared_ptr<AppDelegate> shared();

    // ---- Launch and tab shell
    // The launch sequence; answers YES. On a later launch the launch advertisement's request runs
    // inside this call (at most its one-second time-out).
    bool application_didFinishLaunchingWithOptions(platform::Application& app,
                                                   const platform::Value& options) override;
    // Four tabs, each a navigation controller with a hidden bar: book city (v11), bookshelf (v22),
    // special topics, more; then the first recount of the bookshelf badge.
    void initTabBar();
    // Sends the auto-login (only when the stored account has a key) and the version check, both in
    // the background.
    void autoLogin();
    // Later launches without a push payload: asks the service for the launch advertisement.
    void loadAdView();
    // Later launches started by a push: the payload is handed to the push routing.
    void receiveRemoteNotificationAndOperationWithUserInfo(const platform::Value& payload);
    // Starts the push SDK and registers the notification types and the one category.
    void registerNotif(const platform::Value& launchOptions);

    // ---- Progress HUDs on the window (main thread)
    // A busy HUD (spinner and the text, "Helvetica-Bold" 15) tagged kBusyHUDTag; stays until closeLumo.
    // A second call adds a second HUD.
    void showLumo(const std::string& text) override;
    // Removes the first view tagged kBusyHUDTag in the window at once; nothing when there is none.
    void closeLumo() override;
    // A text-only HUD ("Helvetica-Bold" 13) hidden, animated, after the seconds; closeLumo leaves it.
    void openLumoView_DelayTime(const std::string& text, int64_t seconds) override;

    // ---- Bookshelf badge and night mode
    // The stored shelf entries whose comic has an update (a new list), read from the store on the main
    // thread; a subclass may stand in for the store.
    virtual std::vector<std::shared_ptr<Bookshelf>> getBookshelfUpdateArray();
    // How many there are, counted in the store without making the entries (the badge's figure; a long
    // shelf's recount costs no records). A subclass may stand in for the store.
    virtual long getBookshelfUpdateCount();
    // Recounts the badge of the bookshelf button: the number of updated entries for a logged-in user
    // with update notices on, else no badge.
    void bookshelfUpdate();
    // Hides or shows the badge by userInfo "shouldHidden"; no userInfo hides it, a userInfo without the
    // key shows it.
    void changeBookshelfButtonBadgeStatus(bool hidden);
    // Dims the tab shell to alpha 0.6 (as single precision) when the object reads YES, else 1.0.
    void changeWindowsModel(bool night);
    // The network changed: counts it, ignores the first one after the monitor started, shows a 2 s
    // notice of the new status unless the application is in the background.
    void reachabilityChanged(const platform::Notification& notification);
    // The badge view of the bookshelf button (null before the tab shell exists).
    std::shared_ptr<platform::View> bookshelfBadgeView() const;

    // ---- Small operations of the launch
    void showFiveStarMethod();  // intoTime = now
    // The hardware address of "en0" as "%02X:%02X:%02X:%02X:%02X:%02X"; none (and a console message)
    // when it cannot be read.
    static std::optional<std::string> macString();
    static std::string idfvString();
    void startAnalyticsSdk();
    // One fire-and-forget GET to the install-tracking endpoint; its reply is ignored.
    void sendTrackingPing();
    static std::string trackingPingUrl();
    void startShareSdk();
    void startSecondAnalytics(const platform::Value& launchOptions);

    // ---- Life cycle, push payloads, the weekly reminder, returning URLs (main thread)
    void applicationWillResignActive(platform::Application& app) override;
    // Marks the application as in the background, clears the icon badge, posts
    // "ApplicationExitNotification" and holds a background task while background time lasts (without
    // multitasking: stops every download instead).
    void applicationDidEnterBackground(platform::Application& app) override;
    // Posts "EnterForground" with the delegate as object; repeats the auto-login while isPaying.
    void applicationWillEnterForeground(platform::Application& app) override;
    // A network change seen while away is told now; then the away flags are cleared.
    void applicationDidBecomeActive(platform::Application& app) override;
    void applicationWillTerminate(platform::Application& app) override;
    // Stores the token's hexadecimal digits in AppStatus::deviceToken and archives the status.
    void application_didRegisterForRemoteNotificationsWithDeviceToken(platform::Application& app,
                                                                      const std::string& token) override;
    void application_didFailToRegisterForRemoteNotificationsWithError(platform::Application& app,
                                                                     const std::string& error) override;
    // Routes the payload only when the user opened it from the background; the push SDK hears of
    // every payload.
    void application_didReceiveRemoteNotification(platform::Application& app, const platform::Value& userInfo) override;
    // Reschedules the weekly reminder.
    void application_didReceiveLocalNotification(platform::Application& app,
                                                 const platform::LocalNotification& notification) override;
    // The browser's URLs become "safariSuccess"; the rest go to Alipay, then to WeChat while paState is
    // 2, else to the login or share SDK chosen by comicShareType. Answers whether the URL was handled.
    bool application_openURL_sourceApplication_annotation(platform::Application& app, const std::string& url,
                                                          const std::string& source,
                                                          const platform::Value& annotation) override;
    // The older entry: no browser or Alipay step.
    bool application_handleOpenURL(platform::Application& app, const std::string& url) override;
    // A WeChat payment without error posts "wechatPayNot"; a failed one shows the pay-result alert.
    // Either way the payment is over and paState goes back to 0.
    void onResp(const platform::WechatResp& response) override;
    void didReceiveWeiboRequest(const platform::Value& request) override;
    // A successful authorisation posts "sinaSuccess" with "accessToken" and "userID".
    void didReceiveWeiboResponse(const platform::WeiboResponse& response) override;
    // The update prompt's "立即更新" opens the store page; other alerts: feedback or the store page.
    void alertView_clickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;
    // Registers the token with the service for a logged-in account (nothing calls it).
    void push(const std::string& deviceToken);
    // Hands returning URLs of the outside applications and the push token to this delegate.
    void connectOutsideApps();
    // Whether the device runs tasks in the background (every supported device does; tests say NO).
    virtual bool isMultitaskingSupported() const { return true; }
    // The application's page in the platform's application store.

    static constexpr const char* kSafariSourceApplication = "com.apple.mobilesafari";
    static constexpr long kUpdateAlertTag = 1233321;
    static constexpr long kPayResultAlertTag = 357845784;

    // ---- Auto-login, version check and the launch advertisement (AppDelegateLogin.cpp)
    // The update prompt's buttons (tag kUpdateAlertTag): "立即更新" (index 1) opens the store page,
    // "稍后更新" does nothing.
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    // Fades the advertisement screen's view to alpha 1.0 over 0.3 s, then takes it out of the window.
    void removeAdview(AdViewController& ad) override;
    // The advertisement screen of this launch while it is still alive (its own pending steps hold it).
    std::shared_ptr<AdViewController> adViewController() const { return adViewController_.lock(); }
    static constexpr const char* kAutoLoginNotice = "自动登录成功!";
    // Told at a start after a run that ended with a change it could not write (title "提示").
    static constexpr const char* kUnkeptAtLastEndText = "上次退出前有改动未能保存，请检查剩余存储空间";
    // The stored login could not be read (a damaged file): the person is logged out and told so.
    static constexpr const char* kLoginUnreadableText = "登录信息已损坏，请重新登录";
    // The settings file could not be read (a damaged file): the settings start anew, the file is kept
    // beside (platform/foundation/DamagedFiles.h), and the person is told so.
    static constexpr const char* kSettingsUnreadableText = keptbeside::kSettingsUnreadableText;
    // The store's file could not be read: it is kept beside and a new store starts empty (title "提示").
    static constexpr const char* kStoreUnreadableText = keptbeside::kStoreUnreadableText;
    // User default of the QQ application id the auto-login reply carries (nothing reads it).
    static constexpr const char* kQQAppIdKey = "KqqAppId";

    // ---- Welcome screen
    void showHomePage(WelcomeViewController& welcome) override;

    // ---- Requests of the launch
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    // ---- Fields
    const std::shared_ptr<platform::TabBarController>& taviTabBarController() const override { return taviTabBarController_; }
    void setTaviTabBarController(std::shared_ptr<platform::TabBarController> t) { taviTabBarController_ = std::move(t); }
    const std::shared_ptr<platform::Window>& window() const override { return window_; }
    void setWindow(std::shared_ptr<platform::Window> w) { window_ = std::move(w); }
    const std::shared_ptr<platform::NavigationController>& v11() const override { return v11_; }
    void setV11(std::shared_ptr<platform::NavigationController> n) { v11_ = std::move(n); }
    const std::shared_ptr<platform::NavigationController>& v22() const override { return v22_; }
    void setV22(std::shared_ptr<platform::NavigationController> n) { v22_ = std::move(n); }
    const std::shared_ptr<platform::Reachability>& reachability() const { return reachability_; }
    void setReachability(std::shared_ptr<platform::Reachability> r) { reachability_ = std::move(r); }
    const std::shared_ptr<platform::DispatchQueue>& serialQueue() const { return serialQueue_; }
    const std::shared_ptr<WelcomeViewController>& welcomeViewController() const { return welcomeViewController_; }
    void setWelcomeViewController(std::shared_ptr<WelcomeViewController> w) { welcomeViewController_ = std::move(w); }
    const std::shared_ptr<platform::View>& readPageLoadView() const override { return readPageLoadView_; }
    void setReadPageLoadView(std::shared_ptr<platform::View> v) override { readPageLoadView_ = std::move(v); }

    int32_t comicShareType() const override { return comicShareType_; }
    // Set when a login or share starts: what comes back from now on is theirs, so a WeChat payment left
    // unanswered no longer claims the returning URLs.
    void setComicShareType(int32_t t) override {
        comicShareType_ = t;
        paState_ = 0;
    }
    int32_t paState() const override { return paState_; }
    void setPaState(int32_t s) override { paState_ = s; }
    bool isComicinDidEnterBackgroud() const { return isComicinDidEnterBackgroud_; }
    void setIsComicinDidEnterBackgroud(bool b) { isComicinDidEnterBackgroud_ = b; }
    bool isChangeNetStatus() const { return isChangeNetStatus_; }
    void setIsChangeNetStatus(bool b) { isChangeNetStatus_ = b; }
    bool isComicReadPage() const override { return isComicReadPage_; }
    void setIsComicReadPage(bool b) override { isComicReadPage_ = b; }
    bool isChangeReadModel() const override { return isChangeReadModel_; }
    void setIsChangeReadModel(bool b) override { isChangeReadModel_ = b; }
    bool isPaying() const override { return isPaying_; }
    void setIsPaying(bool b) override { isPaying_ = b; }
    int64_t comeinAppRecommandWarm() const override { return comeinAppRecommandWarm_; }
    void setComeinAppRecommandWarm(int64_t n) override { comeinAppRecommandWarm_ = n; }
    int64_t comeinAppComicHomeWarm() const override { return comeinAppComicHomeWarm_; }
    void setComeinAppComicHomeWarm(int64_t n) override { comeinAppComicHomeWarm_ = n; }
    // When this launch started, seconds since 1970.
    double intoTime() const override { return intoTime_.load(); }
    void setIntoTime(double t) { intoTime_.store(t); }

    // Read by the delegate itself and by tests.
    int64_t comeinAppTotal() const { return comeinAppTotal_; }
    const std::shared_ptr<AppStatus>& appStatus() const { return appStatus_; }
    const std::shared_ptr<DownloadManagerTwo>& dlm() const { return dlm_; }
    const std::shared_ptr<AutoLoginService>& autoLoginService() const { return autoLoginService_; }
    const std::shared_ptr<CheckVersionService>& checkVersionService() const { return checkVersionService_; }
    int32_t alertType() const { return alertType_; }
    platform::BackgroundTaskIdentifier bgTask() const { return bgTask_; }
    // The launch advertisement's reply of this launch (Missing when none was asked for or none came).
    const platform::Value& launchAdReply() const { return launchAdReply_; }
    // Whether the launch asked for the advertisement.
    bool launchAdRequested() const { return launchAdRequested_; }

    // Configuration of the outside SDKs (the forms their vendors give out; not real accounts).
    static constexpr const char* kSecondAnalyticsKey = "7b3d5f9a1c2e4b6d8f0a2c4e6b8d0f1a";
    static constexpr const char* kChannel = "Kuv";

    // Notification names this delegate observes or posts.
    // Night mode's dimming: single-precision 0.6, as the settings page has always set it.
    static constexpr double kNightAlpha = static_cast<double>(0.6f);

private:
    void addLaunchObservers();
    std::shared_ptr<platform::View> lumoParent() const;
    // The text HUD of openLumoView_DelayTime, answered so a caller can take it back early.
    std::shared_ptr<platform::ProgressHUD> showTimedLumo(const std::string& text, int64_t seconds);
    // A 2 s notice of the network's status in place of the one still up (none: only that one goes): a
    // flapping network shows one notice, its latest state, never a stack of them.
    void showNetworkNotice(const char* text);
    std::weak_ptr<platform::ProgressHUD> networkNotice_;

    std::shared_ptr<platform::TabBarController> taviTabBarController_;
    std::shared_ptr<AppStatus> appStatus_;
    std::shared_ptr<DownloadManagerTwo> dlm_;
    int32_t alertType_ = 0;
    platform::BackgroundTaskIdentifier bgTask_ = platform::kBackgroundTaskInvalid;
    int32_t comicShareType_ = 0;
    std::shared_ptr<AutoLoginService> autoLoginService_;
    std::shared_ptr<CheckVersionService> checkVersionService_;
    int64_t comeinAppTotal_ = 0;
    bool isComicinDidEnterBackgroud_ = false;
    bool isChangeNetStatus_ = false;
    bool isComicReadPage_ = false;
    bool isChangeReadModel_ = false;
    bool isPaying_ = false;
    int32_t paState_ = 0;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<platform::DispatchQueue> serialQueue_;
    std::shared_ptr<platform::NavigationController> v11_, v22_;
    std::shared_ptr<platform::Reachability> reachability_;
    int64_t comeinAppRecommandWarm_ = 0;
    int64_t comeinAppComicHomeWarm_ = 0;
    std::atomic<double> intoTime_{0};
    std::shared_ptr<platform::View> readPageLoadView_;
    std::shared_ptr<WelcomeViewController> welcomeViewController_;

    platform::Value launchAdReply_;
    bool launchAdRequested_ = false;
    std::vector<uint64_t> observerTokens_;
    // The latest push-token registration, held until the next one replaces it.
    std::shared_ptr<PushmessageService> pushmessageService_;
    std::weak_ptr<AdViewController> adViewController_;  // the screen holds itself while it runs
};
