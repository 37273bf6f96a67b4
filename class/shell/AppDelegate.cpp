#include "class/shell/AppDelegate.h"

#include "class/common/Notices.h"

#include <algorithm>
#include <any>
#include <cassert>
#include <cstdlib>

#include "class/account/AccountRoutes.h"
#include "class/bookcity/BookCityRoutes.h"
#include "class/bookcity/BookCityViewController.h"
#include "class/bookcity/SpecialComicViewController.h"
#include "class/common/AppGlobalData.h"
#include "class/common/LowerHooks.h"
#include "class/model/AppStatus.h"
#include "class/service/ServiceWords.h"
#include "class/service/SystemConfig.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/detail/DetailRoutes.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/store/BookshelfManager.h"
#include "class/library/MyCollectionViewController.h"
#include "class/model/User.h"
#include "class/reader/ReaderRoutes.h"
#include "class/more/MoreViewController.h"
#include "class/store/Bookshelf.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "class/store/UserNotice.h"
#include "class/service/AutoLoginService.h"
#include "class/service/CheckVersionService.h"
#include "class/service/LaunchAdRequest.h"
#include "platform/foundation/Checked.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/uikit/PhotoLibrary.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/Reachability.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/FeedbackSdk.h"
#include "platform/sdk/PushSdk.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/sdk/WechatApi.h"
#include "platform/sdk/WeiboSdk.h"
#include "platform/uikit/BadgeView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

using namespace platform;

namespace {

// Runs fn on the main thread with the delegate: at once when already there, else queued (dropped when
// the delegate is gone by then).
template <class F>
void onMain(const std::weak_ptr<AppDelegate>& weak, F fn) {
    if (RunLoop::main().isMainThread()) {
        if (auto self = weak.lock()) fn(*self);
        return;
    }
    dispatchMain([weak, fn = std::move(fn)]() mutable {
        if (auto self = weak.lock()) fn(*self);
    });
}

}  // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() {
    auto& center = NotificationCenter::defaultCenter();
    for (auto token : observerTokens_) center.removeToken(token);
    if (autoLoginService_) autoLoginService_->cancelRequest();
    if (checkVersionService_) checkVersionService_->cancelRequest();
    if (reachability_) reachability_->stopNotifier();
}

std::shared_ptr<AppDelegate> AppDelegate::shared() {
    return Application::sharedApplication().delegateAs<AppDelegate>();
}

// ---- Launch -----------------------------------------------------------------------------------------

bool AppDelegate::application_didFinishLaunchingWithOptions(Application& app, const Value& options) {
    // The request layer and the store reach the session, the alerts and the sync tasks through these.
    installLowerHooks();
    // Each feature fills the routes to its screens before any screen can open another.
    registerAccountRoutes();
    registerReaderRoutes();
    registerDetailRoutes();
    registerBookCityRoutes();

    // The sandbox's own directories first: everything below may write into them.
    Utility::createUserDataDirectory();
    Utility::createSupportDataDirectory();

    // Returning URLs and the push token reach this delegate from here on.
    connectOutsideApps();
    WechatApi::registerApp(kWechatAppId);
    // The record store opens its file now that the user data directory exists.
    DatabaseManager2::initializeDB();
    startAnalyticsSdk();
    sendTrackingPing();
    startShareSdk();
    WeiboSdk::enableDebugMode(true);
    WeiboSdk::registerApp(kWeiboAppKey);
    startSecondAnalytics(options);

    serialQueue_ = DispatchQueue::serial("SerialQueue");

    // The badge and network observers are in place before anything below can post: the shelf's
    // reload and the tab shell post the first recount, and the monitor reports its first status.
    addLaunchObservers();
    comeinAppTotal_ = 0;
    comeinAppRecommandWarm_ = 0;
    comeinAppComicHomeWarm_ = 0;
    isComicinDidEnterBackgroud_ = false;
    isComicReadPage_ = false;
    isChangeNetStatus_ = false;
    isPaying_ = false;
    showFiveStarMethod();

    // File work beside the launch; what touches the platform's objects hops back to the main thread.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    const double launched = platform::now();
    DispatchQueue::global()->async([weak, options, launched] {
        Utility::purgeChapterJsonCacheOlderThanWeek(platform::now());
        // A run killed in the middle of a save left its hidden temporary file beside the archive (a
        // comic's folder, the user's data, the caches): never read, it would stay for good. Only the
        // folders the client saves in are swept, and only its own temporaries there; the album (on the
        // desktop, the person's pictures folder) only where the client saves pictures, not below it.
        for (const std::string& folder : {platform::Sandbox::documents(), platform::Sandbox::library(),
                                          platform::Sandbox::temporary()})
            platform::files::removeStaleTemporaries(folder, 6, launched);
        platform::files::removeStaleTemporaries(platform::PhotoLibrary::albumDirectory(), 0, launched);
        Utility::createComicBookDirectory();
        onMain(weak, [options](AppDelegate& self) { self.registerNotif(options); });
    });

    app.cancelAllLocalNotifications();

    autoLoginService_ = AutoLoginService::init();
    checkVersionService_ = CheckVersionService::init();

    auto global = AppGlobalData::shareAppGlobalData();
    global->checkLocalNotification();
    if (auto shelf = global->bookshelfManager()) shelf->getAllBookshelfFromDB();
    global->updateBookShelfMethod();

    appStatus_ = global->appStatus();
    if (appStatus_->readStatus() == 0) appStatus_->setReadStatus(1);

    dlm_ = DownloadManagerTwo::shareDownloadManagerObj();

    window_ = Window::create(Screen::mainScreen().bounds());
    app.setStatusBarStyle(StatusBarStyle::Default);
    app.setStatusBarHidden(false, false);

    initTabBar();

    reachability_ = Reachability::reachabilityWithHostName(SystemConfig::getReachabilityHost());
    reachability_->startNotifier();

    autoLogin();

    window_->makeKeyAndVisible();
    window_->setBackgroundColor(Color::black());
    // A change the last run could not write before it ended (a disk full to the end) is told now.
    if (platform::KeptWrites::leftByLastRun()) UserNotice::show(kUnkeptAtLastEndText, std::string("提示"));
    // Room set aside while there is some, for the person's changes on a disk that fills up.
    platform::KeptWrites::prepare();
    if (AppGlobalData::shareAppGlobalData()->userRecordWasDamaged()) {
        // The account whose login could not be read ends as every account ends: what it left on the
        // device (its unsent shelf rows, its read log) is kept for its next login, its copies dropped.
        Utility::endAccountInUse();
        UserNotice::show(kLoginUnreadableText, std::string("提示"));
    }
    // Files kept beside as the launch read them (the login's, read above, has its notice); one found
    // from now on is told when it is kept.
    keptbeside::tellFilesKept();
    keptbeside::tellFilesKeptFromNowOn();

    if (appStatus_->appOpenCount() != 0) {
        const Value& payload = options[kLaunchOptionsRemoteNotificationKey];
        if (payload.isMap())
            receiveRemoteNotificationAndOperationWithUserInfo(payload);
        else
            loadAdView();
    } else {
        // First launch: the welcome screen over the tab shell, and the reader's first settings.
        welcomeViewController_ = WelcomeViewController::initWithNibName_bundle("", "");
        welcomeViewController_->setDelegate(weak_from_this());
        window_->addSubview(welcomeViewController_->view());
        auto config = UserConfig::shareUserConfigInstance();
        config->setLuminanceValue(0.2);
        config->setIsVerticalScreen(true);
        config->setIsJuanZhiModel(true);
    }

    appStatus_->setAppOpenCount(platform::saturatingAdd(appStatus_->appOpenCount(), 1));
    global->saveAppStatus();

    observerTokens_.push_back(kChangeWindowsModel.observe([weak](const bool& night) {
        onMain(weak, [night](AppDelegate& self) { self.changeWindowsModel(night); });
    }));
    return true;
}

void AppDelegate::addLaunchObservers() {
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    observerTokens_.push_back(kBookshelfLatestCountChanged.observe([weak] {
        onMain(weak, [](AppDelegate& self) { self.bookshelfUpdate(); });
    }));
    observerTokens_.push_back(kShouldChangeBookshelfButtonBadgeStatus.observe([weak](const bool& hidden) {
        onMain(weak, [hidden](AppDelegate& self) { self.changeBookshelfButtonBadgeStatus(hidden); });
    }));
    observerTokens_.push_back(center.addObserver(kReachabilityChangedNotification, [weak](const Notification& n) {
        onMain(weak, [n](AppDelegate& self) { self.reachabilityChanged(n); });
    }));
}

void AppDelegate::initTabBar() {
    auto bookCity = BookCityViewController::initWithTabIndex(0);
    v11_ = NavigationController::initWithRootViewController(bookCity);
    auto shelf = MyCollectionViewController::initWithTabIndex(0);
    v22_ = NavigationController::initWithRootViewController(shelf);
    auto moreNav = NavigationController::initWithRootViewController(MoreViewController::init());
    auto specialNav = NavigationController::initWithRootViewController(SpecialComicViewController::init());
    for (auto& nav : {v11_, v22_, moreNav, specialNav}) nav->setNavigationBarHidden(true);

    std::vector<std::shared_ptr<ViewController>> controllers{v11_, v22_, specialNav, moreNav};
    auto images = [](const std::string& normal, const std::string& selected) {
        return std::map<std::string, std::string>{{"Default", normal}, {"Highlighted", selected}, {"Seleted", selected}};
    };
    std::vector<std::map<std::string, std::string>> imageArray{
        images("tabbar_comic_normal.png", "tabbar_comic_selected.png"),
        images("tabbar_collection_normal.png", "tabbar_collection_selected.png"),
        images("tabbar_Special_normal", "tabbar_Special_selected.png"),
        images("tabbar_mine_normal", "tabbar_mine_selected.png"),
    };
    taviTabBarController_ = TabBarController::initWithViewControllers_imageArray(controllers, imageArray);
    // The buttons' pictures carry the bar's look.
    taviTabBarController_->tabBar()->setBackgroundColor(Color::clear());
    if (window_) window_->setRootViewController(taviTabBarController_);

    kBookshelfLatestCountChanged.post();
}

// ---- HUDs -------------------------------------------------------------------------------------------

std::shared_ptr<View> AppDelegate::lumoParent() const {
    if (window_) return window_;
    return Window::keyWindow();
}

void AppDelegate::showLumo(const std::string& text) {
    auto parent = lumoParent();
    if (!parent) return;
    auto hud = ProgressHUD::initWithView(parent);
    hud->setTag(kBusyHUDTag);
    hud->setMode(ProgressHUDMode::Indeterminate);
    hud->setLabelText(text);
    hud->setLabelFont(Font::named("Helvetica-Bold", 15));
    parent->addSubview(hud);
    hud->show(true);
}

void AppDelegate::closeLumo() {
    auto parent = lumoParent();
    if (!parent) return;
    if (auto hud = parent->viewWithTag(kBusyHUDTag)) hud->removeFromSuperview();
}

void AppDelegate::openLumoView_DelayTime(const std::string& text, int64_t seconds) { showTimedLumo(text, seconds); }

std::shared_ptr<ProgressHUD> AppDelegate::showTimedLumo(const std::string& text, int64_t seconds) {
    // A notice with an empty text says nothing: a page reads the service's words by serviceWords::orElse.
    assert(!serviceWords::isBlank(text) && "a notice with an empty text");
    auto parent = lumoParent();
    if (!parent) return nullptr;
    auto hud = ProgressHUD::initWithView(parent);
    hud->setMode(ProgressHUDMode::Text);
    hud->setLabelText(text);
    hud->setLabelFont(Font::named("Helvetica-Bold", 13));
    hud->setRemoveFromSuperViewOnHide(true);
    parent->addSubview(hud);
    hud->show(true);
    hud->hide_afterDelay(true, double(seconds));
    return hud;
}

void AppDelegate::showNetworkNotice(const char* text) {
    if (auto shown = networkNotice_.lock()) shown->removeFromSuperview();
    networkNotice_.reset();
    if (text) networkNotice_ = showTimedLumo(text, 2);
}

// ---- Badge, night mode, network ---------------------------------------------------------------------

std::vector<std::shared_ptr<Bookshelf>> AppDelegate::getBookshelfUpdateArray() {
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    if (!db) return {};
    return db->inMainGetUpdatedBookshelf();
}

long AppDelegate::getBookshelfUpdateCount() {
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    return db ? db->inMainCountUpdatedBookshelf() : 0;
}

std::shared_ptr<View> AppDelegate::bookshelfBadgeView() const {
    if (!taviTabBarController_) return nullptr;
    auto button = taviTabBarController_->buttonAtIndex(1);
    return button ? button->badgeView() : nullptr;
}

void AppDelegate::bookshelfUpdate() {
    auto badge = std::dynamic_pointer_cast<BadgeView>(bookshelfBadgeView());
    if (!badge) return;
    auto user = AppGlobalData::shareAppGlobalData()->user();
    if (user && user->isLogin() && UserConfig::shareUserConfigInstance()->isNotifyUpdate()) {
        badge->setBadgeAlignment(BadgeAlignment::TopRight);
        badge->setBadgeBackgroundColor(Color::red());
        badge->setBadgeStrokeWidth(0);
        badge->setBadgeMinimumDiameter(10);
        badge->setValue(getBookshelfUpdateCount());
    } else {
        badge->setValue(0);
    }
}

void AppDelegate::changeBookshelfButtonBadgeStatus(bool hidden) {
    auto badge = bookshelfBadgeView();
    if (!badge) return;
    badge->setHidden(hidden);
}

void AppDelegate::changeWindowsModel(bool night) {
    if (!taviTabBarController_) return;
    taviTabBarController_->view()->setAlpha(night ? kNightAlpha : 1.0);
}

// ---- Small launch operations ------------------------------------------------------------------------

void AppDelegate::showFiveStarMethod() { intoTime_.store(platform::now()); }

std::optional<std::string> AppDelegate::macString() {
    std::string address = Device::hardwareAddress("en0");
    if (address.empty()) {
        // A machine without that interface is normal here: a note for developers, not an error to read.
        log(LogLevel::Debug, "Error: if_nametoindex error");
        return std::nullopt;
    }
    return address;
}

std::string AppDelegate::idfvString() { return Device::identifierForVendor(); }

void AppDelegate::startAnalyticsSdk() {
    AnalyticsSdk::startWithAppKey(kAppKey, 0, kChannel);
    AnalyticsSdk::updateOnlineConfig();
    FeedbackSdk::sharedInstance().setAppKey(kAppKey);
    AnalyticsSdk::setLogEnabled(true);
    FeedbackSdk::sharedInstance().setLogEnabled(true);
}

std::string AppDelegate::trackingPingUrl() {
    return "http://" + SystemConfig::getTrackingHost() + "/ping/" + kAppKey + "/?devicename=" +
           httpPercentEscape(Device::name()) + "&mac=" + macString().value_or("") + "&idfa=" + "&idfv=" + idfvString();
}

void AppDelegate::sendTrackingPing() { HttpClient::fireAndForget(trackingPingUrl()); }

void AppDelegate::startShareSdk() {
    ShareSdk::setAppKey(kAppKey);
    ShareSdk::openLog(true);
    const std::string site = SystemConfig::getWebSiteBase();
    ShareSdk::setWechatHandler(kWechatAppId, kWechatAppSecret, site);
    ShareSdk::setQQHandler(kQQAppId, kQQAppKey, site);
    // The Weibo SDK's authorisation page answers on the service's own site here.
    ShareSdk::setWeiboSsoHandler(site + "/oauth2/default.html");
}

void AppDelegate::startSecondAnalytics(const Value& launchOptions) {
    SecondAnalyticsSdk::setLogEnabled(true);
    SecondAnalyticsSdk::setChannel(kChannel);
    SecondAnalyticsSdk::startWithAppKey(kSecondAnalyticsKey, launchOptions);
}

// ---- Welcome screen ---------------------------------------------------------------------------------

void AppDelegate::showHomePage(WelcomeViewController& welcome) {
    auto keep = welcomeViewController_;
    if (welcome.isViewLoaded()) welcome.view()->removeFromSuperview();
    welcomeViewController_.reset();
}
