/*
 * Drives one process-wide application object through launch, activation, background and
 * termination, telling the delegate first and the notification centre second at each step.
 * Entering the background also holds a background task until the stored-data writes have ended; a
 * counter of stays lets late answers be recognised and dropped. Scheduled local notifications sit
 * in a list watched by one timer on the main run loop, armed anew when one is scheduled or
 * cancelled. Opened URLs, bringing to front and showing notifications go on to handlers installed
 * from outside, and status bar and window calls are forwarded to their own classes.
 */
#include "platform/uikit/Application.h"
#include "platform/uikit/DesktopHandoff.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusBar.h"
#include "platform/uikit/Window.h"

namespace platform {

namespace {
// Written in lower case because canOpenURL compares them exactly with the lowered scheme that
// schemeOf returns.
const std::vector<std::string> kDefaultSchemes = {"http", "https", "tel", "telprompt", "mailto", "sms", "itms",
                                                  "itms-apps"};

// Answers the lowered text before the first colon, or an empty string when there is no colon,
// nothing before it, or a character there outside letters, digits, '+', '-' and '.'. "Tel:123"
// gives "tel"; ":x" and "a b:c" give an empty string.
std::string schemeOf(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string s = url.substr(0, colon);
    // The cast matters: isalnum is undefined for the negative values a plain char can hold for
    // non-ASCII bytes.
    for (char c : s)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return {};
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(tolower(c)); });
    return s;
}

void post(const char* name) { NotificationCenter::defaultCenter().post(name); }
}  // namespace

Application& Application::sharedApplication() {
    // The local static runs the lambda once even if threads meet here on first use. Never deleting
    // the object keeps it usable while other statics are destroyed at exit.
    static Application* app = [] {
        auto* a = new Application();  // lives for the process
        a->schemes_ = kDefaultSchemes;
        return a;
    }();
    return *app;
}

// The application becomes active even when the delegate answers false; that answer is only handed
// back, and a missing delegate counts as true. The state changes before each call, so the delegate
// sees Inactive while finishing the launch and Active on becoming active.
bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const Value& launchOptions) {
    delegate_ = std::move(delegate);
    state_ = ApplicationState::Inactive;
    bool ok = delegate_ ? delegate_->application_didFinishLaunchingWithOptions(*this, launchOptions) : true;
    post(kApplicationDidFinishLaunchingNotification);
    state_ = ApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
    post(kApplicationDidBecomeActiveNotification);
    return ok;
}

int Application::applicationMain(std::shared_ptr<ApplicationDelegate> delegate, const Value& launchOptions) {
    auto& loop = RunLoop::main();
    // Bound before the launch, so the delegate's launch callbacks already run on the thread the
    // main loop regards as its own.
    loop.bindToCurrentThread();
    sharedApplication().launch(std::move(delegate), launchOptions);
    loop.run();
    return 0;
}

// Flags the exit and stops the transfers before waiting for any save. On the main thread, turning
// the loop and the final wait share one budget: with saveSeconds 5 and 3 spent turning, 2 are left
// for finishSavesBeforeExit; when the turning runs out of time, it gets 0.
bool Application::finishBeforeExit(double saveSeconds) {
    beginProgramExit();
    HttpClient::shutDown();
    auto& loop = RunLoop::main();
    if (!loop.isMainThread()) {
        loop.quit();  // the main thread stops at its next task; its queue is its own to drop
        return finishSavesBeforeExit(saveSeconds);
    }
    // A store's save queued behind a long step still needs the main thread (its main-queue context):
    // the loop turns until no save is running or queued, within the same bound. The saves are sealed
    // before the loop closes, so what is left then is counted as unwritten, never dropped as if written.
    const auto began = std::chrono::steady_clock::now();
    const bool inTime = loop.runUntil([] { return savesInFlight() == 0; }, saveSeconds);
    const double used = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const bool written = finishSavesBeforeExit(inTime ? std::max(0.0, saveSeconds - used) : 0);
    loop.close();
    return written;
}

// The state moves before the delegate hears of it, so a nested call from the callback stops at the
// first check and nothing is told twice.
void Application::resignActive() {
    if (state_ != ApplicationState::Active) return;
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->applicationWillResignActive(*this);
    post(kApplicationWillResignActiveNotification);
}

// Does nothing from Background: the way back leads through enterForeground, which sets Inactive
// first.
void Application::becomeActive() {
    if (state_ != ApplicationState::Inactive || terminated_) return;
    state_ = ApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
    post(kApplicationDidBecomeActiveNotification);
}

void Application::enterBackground() {
    resignActive();
    if (state_ == ApplicationState::Background) return;
    state_ = ApplicationState::Background;
    // Taken before the delegate's call, so backgroundTimeRemaining already counts from this stay
    // inside the callback.
    backgroundSince_ = RunLoop::main().clockSeconds();
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
    post(kApplicationDidEnterBackgroundNotification);
    holdBackgroundUntilSaved();
}

void Application::holdBackgroundUntilSaved() {
    // The screens queued what they keep on hearing of the background; what the savers still hold in
    // memory goes to its writers now.
    flushSavers();
    // Raised before the earlier stay's task is ended, so both that task's expiration and its
    // pending word about the writes fail their check against stay_.
    const uint64_t stay = ++stay_;
    if (savesTask_ != kBackgroundTaskInvalid) endBackgroundTask(savesTask_);  // an earlier stay's
    savesTask_ = beginBackgroundTaskWithExpirationHandler([this, stay] {
        if (stay != stay_) return;
        log(LogLevel::Error, "background: the time ran out before the saves were written");
        endBackgroundTask(savesTask_);
        savesTask_ = kBackgroundTaskInvalid;
    });
    // With nothing to write, the notification goes out at once, inside enterBackground. This has
    // to follow the assignment of savesTask_, as backgroundSavesWritten gives up when no task is
    // held.
    if (savesInFlight() == 0) {
        backgroundSavesWritten(stay);
        return;
    }
    // Told by the thread whose write ends last, in the middle of its work: the word waits for the main
    // loop's next turn (the main thread never waits for the writes).
    whenNoSaves([this, stay] { RunLoop::main().post([this, stay] { backgroundSavesWritten(stay); }); });
}

// Says nothing if a newer stay or a reset has changed the number, or if the expiration already
// ended the task. For example, when stay 1 still has writes running and the application returns
// and leaves again, the word for 1 is dropped and only that for 2 counts.
void Application::backgroundSavesWritten(uint64_t stay) {
    if (stay != stay_ || savesTask_ == kBackgroundTaskInvalid) return;
    endBackgroundTask(savesTask_);
    // Cleared before posting, so observers find isWritingBackgroundSaves false.
    savesTask_ = kBackgroundTaskInvalid;
    post(kApplicationBackgroundSavesWrittenNotification);
}

// Leaves a held saves task alone: stay_ does not change here, so the word that the writes have
// ended can still arrive in the foreground.
void Application::enterForeground() {
    if (state_ != ApplicationState::Background || terminated_) return;
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->applicationWillEnterForeground(*this);
    post(kApplicationWillEnterForegroundNotification);
    becomeActive();
}

void Application::terminate() {
    if (terminated_) return;
    enterBackground();
    // Set after the background step but before the delegate is told, so a nested terminate returns
    // at once. From here enterForeground and becomeActive refuse until reset.
    terminated_ = true;
    if (delegate_) delegate_->applicationWillTerminate(*this);
    post(kApplicationWillTerminateNotification);
}

// Unlike finishBeforeExit, this neither seals the saves nor closes the loop. A second call skips
// the termination and only waits again.
bool Application::endLifeCycle(double seconds) {
    terminate();
    return RunLoop::main().runUntil([] { return savesInFlight() == 0; }, seconds);
}

void Application::simulateMemoryWarning() {
    if (delegate_) delegate_->applicationDidReceiveMemoryWarning(*this);
    post(kApplicationDidReceiveMemoryWarningNotification);
}

bool Application::simulateOpenURL(const std::string& url, const std::string& sourceApplication) {
    if (!delegate_) return false;
    if (delegate_->application_openURL_sourceApplication_annotation(*this, url, sourceApplication, Value::map()))
        return true;
    return delegate_->application_handleOpenURL(*this, url);
}

void Application::simulateRemoteNotification(const Value& userInfo) {
    if (delegate_) delegate_->application_didReceiveRemoteNotification(*this, userInfo);
}

void Application::simulateLocalNotification(const LocalNotification& n) {
    if (delegate_) delegate_->application_didReceiveLocalNotification(*this, n);
}

void Application::simulateRemoteRegistration(const std::string& token) {
    // Set first, so the delegate already reads itself as registered in its callback; the token is
    // passed on and not kept here.
    remoteRegistered_ = true;
    if (delegate_) delegate_->application_didRegisterForRemoteNotificationsWithDeviceToken(*this, token);
}

void Application::simulateRemoteRegistrationFailure(const std::string& error) {
    remoteRegistered_ = false;
    if (delegate_) delegate_->application_didFailToRegisterForRemoteNotificationsWithError(*this, error);
}

bool Application::simulateDeviceOrientation(InterfaceOrientation o) {
    InterfaceOrientation from = statusBarOrientation();
    if (o == from) return false;
    auto window = Window::keyWindow();
    auto top = window ? window->topViewController() : nullptr;
    // The orientation's number is its position in the masks: number 3 tests the value 8. The
    // delegate's mask and the top controller's must both contain it. Without a key window the
    // delegate is asked with a null one and the controller's checks are skipped.
    unsigned bit = 1u << unsigned(o);
    if (delegate_ && !(delegate_->application_supportedInterfaceOrientationsForWindow(*this, window.get()) & bit))
        return false;
    if (top && (!top->shouldAutorotate() || !(top->supportedInterfaceOrientations() & bit))) return false;
    if (top) top->willRotateToInterfaceOrientation_duration(o, 0.3);
    StatusBar::shared().setOrientation(o);
    // Follows the status bar's turn, because the bounds read here must be those of the new
    // orientation.
    for (auto& w : Window::windows()) w->setFrame(Screen::mainScreen().bounds());
    if (top) top->didRotateFromInterfaceOrientation(from);
    return true;
}

bool Application::canOpenURL(const std::string& url) const {
    std::string s = schemeOf(url);
    // The empty scheme is refused before the lookup, so text without a valid scheme cannot match
    // any entry.
    return !s.empty() && std::find(schemes_.begin(), schemes_.end(), s) != schemes_.end();
}

namespace {
std::function<void(const std::string&)>& systemURLHandler() {
    static auto* h = new std::function<void(const std::string&)>();
    return *h;
}
}  // namespace

void Application::setSystemURLHandler(std::function<void(const std::string&)> handler) {
    systemURLHandler() = std::move(handler);
}

bool Application::openURL(const std::string& url) {
    if (!canOpenURL(url)) {
        logf(LogLevel::Info, "Cannot open the URL \"%s\": no application handles it", url.c_str());
        return false;
    }
    openedURLs_.push_back(url);
    // Calls a copy, so the handler may install another one while it runs. The URL is recorded and
    // the answer is true even with no handler.
    if (auto handler = systemURLHandler()) handler(url);
    return true;
}

// Numbers start at 1, leaving 0 for the invalid task, and reset does not restart them, so an
// identifier from before a reset cannot end a newer task.
BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    BackgroundTaskIdentifier id = nextTask_++;
    tasks_.push_back({id, std::move(handler)});
    return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier id) {
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [id](const Task& t) { return t.id == id; }), tasks_.end());
}

// Never goes below zero: 130 s into the background leaves 470, and 700 s leaves 0.
double Application::backgroundTimeRemaining() const {
    if (state_ != ApplicationState::Background) return 1.79e308;
    double used = RunLoop::main().clockSeconds() - backgroundSince_;
    return std::max(0.0, kBackgroundTime - used);
}

void Application::simulateBackgroundTimeExpiry() {
    // Works on a copy because a handler may call endBackgroundTask, which erases from tasks_ and
    // would destroy the function while it runs. Tasks whose handler does not end them stay listed.
    auto tasks = tasks_;
    for (auto& t : tasks)
        if (t.expiration) t.expiration();
}

namespace {
std::function<void()>& applicationBringToFrontHandler() {
    static auto* h = new std::function<void()>();
    return *h;
}
std::function<void(const LocalNotification&)>& applicationNotificationPresenter() {
    static auto* h = new std::function<void(const LocalNotification&)>();
    return *h;
}
// The longest the timer of the scheduled notifications sleeps before it looks at the wall clock again.
constexpr double kNotificationRecheckSeconds = 3600;
// The armed check; an older one finds itself replaced.
uint64_t gNotificationTimer = 0;

// Steps have a fixed length, not the calendar's: a monthly notification moves by 30 days, so from
// 31 January to 2 March in a common year. Zero means it does not repeat.
double localNotificationRepeatSeconds(CalendarUnit unit) {
    switch (unit) {
        case CalendarUnit::None: return 0;
        case CalendarUnit::Minute: return 60;
        case CalendarUnit::Hour: return 3600;
        case CalendarUnit::Day: return 86400;
        case CalendarUnit::Week: return 7 * 86400;
        case CalendarUnit::Month: return 30 * 86400;
        case CalendarUnit::Year: return 365 * 86400;
    }
    return 0;
}

// Declared ahead because the timer calls it and it arms the timer again.
void notificationsFallDue(Application& app);

void armNotificationTimer(const Application& app) {
    // Posted checks are not withdrawn; raising the number turns the older ones into no-ops. With
    // an empty list that alone disarms the timer.
    const uint64_t armed = ++gNotificationTimer;
    const auto& scheduled = app.scheduledLocalNotifications();
    if (scheduled.empty()) return;
    double earliest = scheduled.front().fireDate;
    for (const auto& n : scheduled) earliest = std::min(earliest, n.fireDate);
    // A date already past gives 0, one 90 s ahead gives 90, and one five hours ahead gives 3600,
    // after which the check finds nothing due and arms again.
    const double wait = std::clamp(earliest - now(), 0.0, kNotificationRecheckSeconds);
    RunLoop::main().postAfter(wait, [armed] {
        if (gNotificationTimer == armed) notificationsFallDue(Application::sharedApplication());
    });
}

// Gathers first and changes the list afterwards, since cancelling and scheduling alter the vector
// being walked.
void notificationsFallDue(Application& app) {
    const double at = now();
    std::vector<LocalNotification> due, next;
    for (const auto& n : app.scheduledLocalNotifications()) {
        if (n.fireDate > at) continue;
        due.push_back(n);
        // A repeating one moves on past now (once, however many dates a sleeping machine missed).
        if (const double every = localNotificationRepeatSeconds(n.repeatInterval); every > 0) {
            LocalNotification moved = n;
            // Rounds up to whole intervals: a daily one noticed 2.5 days late moves on 3 days. The
            // added millisecond covers a check exactly on the date, where zero steps would leave
            // it due again at once.
            moved.fireDate += std::ceil((at - n.fireDate + 1e-3) / every) * every;
            next.push_back(moved);
        }
    }
    // The list is settled before anyone is told, so what the presenter or delegate schedules or
    // cancels in response is not overwritten. The moved copies have a new fireDate, which keeps
    // them distinct from the ones cancelled.
    for (const auto& n : due) app.cancelLocalNotification(n);
    for (const auto& n : next) app.scheduleLocalNotification(n);
    // Needed when nothing was due: no cancel or schedule call has then armed the next check.
    armNotificationTimer(app);
    for (const auto& n : due) {
        // Headless, this line is all there is to see of it.
        logf(LogLevel::Info, "a local notification falls due: %s", n.alertBody.c_str());
        app.presentLocalNotificationNow(n);
        // Holding its own shared pointer keeps the delegate alive through the call even if it is
        // replaced meanwhile.
        if (auto delegate = app.delegate()) delegate->application_didReceiveLocalNotification(app, n);
    }
}
}  // namespace

void setBringToFrontHandler(std::function<void()> handler) { applicationBringToFrontHandler() = std::move(handler); }

// Answers false when no handler is installed, so the caller can tell that nothing was asked to
// come forward.
bool bringToFront() {
    auto handler = applicationBringToFrontHandler();
    if (!handler) return false;
    handler();
    return true;
}

void setNotificationPresenter(std::function<void(const LocalNotification&)> presenter) {
    applicationNotificationPresenter() = std::move(presenter);
}

void Application::scheduleLocalNotification(const LocalNotification& n) {
    scheduled_.push_back(n);
    armNotificationTimer(*this);
}

void Application::presentLocalNotificationNow(const LocalNotification& n) {
    presented_.push_back(n);
    // A badge number of zero leaves the current badge as it is; it does not clear it.
    if (n.applicationIconBadgeNumber > 0) setApplicationIconBadgeNumber(n.applicationIconBadgeNumber);
    if (auto presenter = applicationNotificationPresenter()) presenter(n);
}

// Matches on date, text and userInfo only, and removes every equal entry. A repeating notification
// gets a new fireDate each time it falls due, so it must be cancelled with its current entry from
// scheduledLocalNotifications.
void Application::cancelLocalNotification(const LocalNotification& n) {
    scheduled_.erase(std::remove_if(scheduled_.begin(), scheduled_.end(),
                                    [&](const LocalNotification& s) {
                                        return s.fireDate == n.fireDate && s.alertBody == n.alertBody &&
                                               s.userInfo == n.userInfo;
                                    }),
                     scheduled_.end());
    armNotificationTimer(*this);
}

void Application::cancelAllLocalNotifications() {
    scheduled_.clear();
    armNotificationTimer(*this);
}

// Only notes the wanted types; the registered flag changes when the outcome is reported through
// simulateRemoteRegistration or its failure counterpart.
void Application::registerForRemoteNotificationTypes(unsigned types) { remoteTypes_ = types; }

void Application::unregisterForRemoteNotifications() {
    remoteTypes_ = 0;
    remoteRegistered_ = false;
}

void Application::setStatusBarHidden(bool hidden, bool animated) {
    StatusBar::shared().setHidden(hidden, animated ? StatusBarAnimation::Fade : StatusBarAnimation::None);
}
bool Application::isStatusBarHidden() const { return StatusBar::shared().isHidden(); }
void Application::setStatusBarStyle(StatusBarStyle s, bool animated) { StatusBar::shared().setStyle(s, animated); }
StatusBarStyle Application::statusBarStyle() const { return StatusBar::shared().style(); }
InterfaceOrientation Application::statusBarOrientation() const { return StatusBar::shared().orientation(); }
void Application::setStatusBarOrientation(InterfaceOrientation o, bool animated) {
    StatusBar::shared().setOrientation(o, animated);
}
bool Application::isNetworkActivityIndicatorVisible() const {
    return StatusBar::shared().networkActivityIndicatorVisible();
}
void Application::setNetworkActivityIndicatorVisible(bool v) { StatusBar::shared().setNetworkActivityIndicatorVisible(v); }

std::shared_ptr<Window> Application::keyWindow() const { return Window::keyWindow(); }
std::vector<std::shared_ptr<Window>> Application::windows() const { return Window::windows(); }

void Application::reset() {
    delegate_.reset();
    state_ = ApplicationState::Inactive;
    openedURLs_.clear();
    schemes_ = kDefaultSchemes;
    // Dropped without running their expiration handlers.
    tasks_.clear();
    savesTask_ = kBackgroundTaskInvalid;
    // Makes a word about writes queued before the reset come too late to count.
    ++stay_;
    badge_ = 0;
    scheduled_.clear();
    presented_.clear();
    // Disarms a check already posted to the run loop, which would otherwise look at the fresh
    // application's list.
    ++gNotificationTimer;
    remoteTypes_ = 0;
    remoteRegistered_ = false;
    idleTimerDisabled_ = false;
    terminated_ = false;
    ignoring_ = 0;
}

}  // namespace platform
