#pragma once
// The application object and its delegate: launch, life cycle, opened URLs, background
// tasks, icon badge, local notifications and remote-notification registration.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/ViewController.h"

namespace platform {

class Application;
class Window;

// Life-cycle notifications, posted after the delegate's matching call.
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "ApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
// Everything the person did up to entering the background is in the files: posted once the writes the
// savers queued on the way there (and every one running or queued then) have ended.
inline constexpr const char* kApplicationBackgroundSavesWrittenNotification =
    "ApplicationBackgroundSavesWrittenNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";
// Launch option keys.
inline constexpr const char* kLaunchOptionsRemoteNotificationKey = "LaunchOptionsRemoteNotificationKey";
inline constexpr const char* kLaunchOptionsLocalNotificationKey = "LaunchOptionsLocalNotificationKey";
inline constexpr const char* kLaunchOptionsURLKey = "LaunchOptionsURLKey";
inline constexpr const char* kLaunchOptionsSourceApplicationKey = "LaunchOptionsSourceApplicationKey";

enum class ApplicationState { Active, Inactive, Background };
enum class CalendarUnit { None, Minute, Hour, Day, Week, Month, Year };
enum RemoteNotificationType : unsigned {
    kRemoteNotificationTypeNone = 0,
    kRemoteNotificationTypeBadge = 1 << 0,
    kRemoteNotificationTypeSound = 1 << 1,
    kRemoteNotificationTypeAlert = 1 << 2,
};

struct LocalNotification {
    double fireDate = 0;  // seconds since 1970
    std::string timeZone;
    std::string alertBody;
    std::string alertAction;
    std::string soundName;
    long applicationIconBadgeNumber = 0;
    CalendarUnit repeatInterval = CalendarUnit::None;
    Value userInfo = Value::map();
};

using BackgroundTaskIdentifier = uint64_t;
inline constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool application_didFinishLaunchingWithOptions(Application& /*app*/, const Value& /*options*/) {
        return true;
    }
    virtual void applicationWillResignActive(Application& /*app*/) {}
    virtual void applicationDidEnterBackground(Application& /*app*/) {}
    virtual void applicationWillEnterForeground(Application& /*app*/) {}
    virtual void applicationDidBecomeActive(Application& /*app*/) {}
    virtual void applicationWillTerminate(Application& /*app*/) {}
    virtual void applicationDidReceiveMemoryWarning(Application& /*app*/) {}
    // Returning URLs: the source-application form is asked first; delegates that answer through the
    // older form only return false from it.
    virtual bool application_openURL_sourceApplication_annotation(Application& /*app*/, const std::string& /*url*/,
                                                                   const std::string& /*source*/,
                                                                   const Value& /*annotation*/) {
        return false;
    }
    virtual bool application_handleOpenURL(Application& /*app*/, const std::string& /*url*/) { return false; }
    virtual void application_didReceiveRemoteNotification(Application& /*app*/, const Value& /*userInfo*/) {}
    virtual void application_didReceiveLocalNotification(Application& /*app*/, const LocalNotification& /*n*/) {}
    virtual void application_didRegisterForRemoteNotificationsWithDeviceToken(Application& /*app*/,
                                                                               const std::string& /*token*/) {}
    virtual void application_didFailToRegisterForRemoteNotificationsWithError(Application& /*app*/,
                                                                              const std::string& /*error*/) {}
    virtual unsigned application_supportedInterfaceOrientationsForWindow(Application& /*app*/, Window* /*w*/) {
        return kInterfaceOrientationMaskAllButUpsideDown;
    }
};

class Application : public Responder {
public:
    static Application& sharedApplication();

    // The delegate lives as long as the application (the process).
    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
    template <class T>
    std::shared_ptr<T> delegateAs() const {
        return std::dynamic_pointer_cast<T>(delegate_);
    }

    // Sets the delegate, sends did-finish-launching, then did-become-active. Answers the delegate's reply.
    bool launch(std::shared_ptr<ApplicationDelegate> delegate, const Value& launchOptions = Value::map());
    // The program's main: launches and runs the main run loop until it stops.
    static int applicationMain(std::shared_ptr<ApplicationDelegate> delegate, const Value& launchOptions = Value::map());
    ApplicationState applicationState() const { return state_; }
    // The program's way out, from the main thread once its run loop has stopped for good or from any
    // other thread while the main thread is still busy: every transfer stops (a blocking send returns
    // cancelled), long work sees the exit at its next check, and the writes of stored data running or
    // queued get up to saveSeconds to end (see platform/foundation/ProgramExit.h); nothing else is
    // waited for. On the main thread its loop keeps turning while they are waited for, since a store's
    // save takes steps there; then the tasks queued for it are dropped, and so is every later one (a
    // thread waiting for the main thread goes on without it). Answers whether the writes ended in time;
    // what did not is counted as unwritten, told at the next start. After it no new write starts, so the
    // caller ends the process.
    static bool finishBeforeExit(double saveSeconds);

    // The life cycle, driven by the desktop window (focus, minimising, closing), by the program's stop
    // and by tests. Each step happens only from the state it leaves, so a repeated event changes
    // nothing, and a step that needs an earlier one takes it first (backgrounding an active application
    // resigns it first; terminating backgrounds it first). Main thread only.
    void resignActive();     // active -> inactive: will-resign-active
    void becomeActive();     // inactive -> active: did-become-active
    // (resigns first) -> background: did-enter-background. Then, as a phone lets a process finish what
    // it keeps, every saver is asked to hand on its changes (ProgramExit.h) and a background task is held
    // until no write of stored data runs or waits: only then may the process be ended unseen
    // (kApplicationBackgroundSavesWrittenNotification tells it).
    void enterBackground();
    void enterForeground();  // background -> inactive: will-enter-foreground, then becomes active
    void terminate();        // (backgrounds first) will-terminate, once per process
    bool hasTerminated() const { return terminated_; }
    // The application's end on the main thread before the process ends: terminates, then turns the main
    // run loop until no write of stored data is running or queued (the ones the screens queued on the
    // way out take steps on the main thread), for at most `seconds`. Answers whether they ended in time.
    bool endLifeCycle(double seconds);
    void simulateEnterBackground() { enterBackground(); }
    void simulateEnterForeground() { enterForeground(); }
    void simulateMemoryWarning();
    // A URL coming back from another application. Answers what the delegate answered.
    bool simulateOpenURL(const std::string& url, const std::string& sourceApplication = "");
    void simulateRemoteNotification(const Value& userInfo);
    void simulateLocalNotification(const LocalNotification& n);
    void simulateRemoteRegistration(const std::string& deviceToken);
    void simulateRemoteRegistrationFailure(const std::string& error);
    // The device turned. When the key window's top controller allows it (should-autorotate, its supported
    // orientations and the delegate's for the window), the controller gets will-rotate, the status bar and
    // the screen turn, the visible windows take the screen's new bounds, then did-rotate follows.
    // Answers whether the interface turned.
    bool simulateDeviceOrientation(InterfaceOrientation orientation);

    // Opening URLs records what the program asked to open (browser pages, "tel://", "mailto://",
    // store pages); canOpenURL answers true for schemes in the installed list (http, https, tel,
    // mailto, sms and the store's by default; tests may add partner applications' schemes).
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    void clearOpenedURLs() { openedURLs_.clear(); }
    void addInstalledScheme(const std::string& scheme) { schemes_.push_back(scheme); }
    // Where an opened URL goes besides the record: the desktop window hands it to the desktop. Null
    // (headless runs and tests): nowhere.
    static void setSystemURLHandler(std::function<void(const std::string& url)> handler);

    // Background tasks. While in the background the remaining time counts down from 600 s on the run
    // loop's clock; in the foreground it is unlimited (a very large number).
    BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask(BackgroundTaskIdentifier id);
    double backgroundTimeRemaining() const;
    size_t activeBackgroundTaskCount() const { return tasks_.size(); }
    // The writes queued on the way to the background have not all ended yet.
    bool isWritingBackgroundSaves() const { return savesTask_ != kBackgroundTaskInvalid; }
    // Runs the expiration handlers of every task still running (background time is over).
    void simulateBackgroundTimeExpiry();
    static constexpr double kBackgroundTime = 600;

    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long n) { badge_ = n < 0 ? 0 : n; }

    void scheduleLocalNotification(const LocalNotification& n);
    void presentLocalNotificationNow(const LocalNotification& n);
    void cancelLocalNotification(const LocalNotification& n);
    void cancelAllLocalNotifications();
    const std::vector<LocalNotification>& scheduledLocalNotifications() const { return scheduled_; }
    const std::vector<LocalNotification>& presentedLocalNotifications() const { return presented_; }

    void registerForRemoteNotificationTypes(unsigned types);
    void registerForRemoteNotifications() { registerForRemoteNotificationTypes(kRemoteNotificationTypeAlert |
                                                                               kRemoteNotificationTypeBadge |
                                                                               kRemoteNotificationTypeSound); }
    void unregisterForRemoteNotifications();
    unsigned enabledRemoteNotificationTypes() const { return remoteTypes_; }
    bool isRegisteredForRemoteNotifications() const { return remoteRegistered_; }

    // Status bar (forwarded to the status bar).
    void setStatusBarHidden(bool hidden, bool animated = false);
    bool isStatusBarHidden() const;
    void setStatusBarStyle(StatusBarStyle s, bool animated = false);
    StatusBarStyle statusBarStyle() const;
    InterfaceOrientation statusBarOrientation() const;
    void setStatusBarOrientation(InterfaceOrientation o, bool animated = false);
    bool isNetworkActivityIndicatorVisible() const;
    void setNetworkActivityIndicatorVisible(bool v);
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }

    std::shared_ptr<Window> keyWindow() const;
    std::vector<std::shared_ptr<Window>> windows() const;
    void beginIgnoringInteractionEvents() { ++ignoring_; }
    void endIgnoringInteractionEvents() { if (ignoring_ > 0) --ignoring_; }
    bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }

    // Back to a fresh application (tests): no delegate, active, nothing recorded or scheduled.
    void reset();

private:
    Application() = default;
    void holdBackgroundUntilSaved();
    void backgroundSavesWritten(uint64_t stay);
    struct Task {
        BackgroundTaskIdentifier id;
        std::function<void()> expiration;
    };
    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Inactive;
    std::vector<std::string> openedURLs_;
    std::vector<std::string> schemes_;
    std::vector<Task> tasks_;
    BackgroundTaskIdentifier nextTask_ = 1;
    double backgroundSince_ = 0;
    BackgroundTaskIdentifier savesTask_ = kBackgroundTaskInvalid;  // held until the saves are written
    uint64_t stay_ = 0;  // counts stays in the background (and resets): a late word of an old one is dropped
    long badge_ = 0;
    std::vector<LocalNotification> scheduled_, presented_;
    unsigned remoteTypes_ = 0;
    bool remoteRegistered_ = false;
    bool idleTimerDisabled_ = false;
    bool terminated_ = false;
    int ignoring_ = 0;
};

}  // namespace platform
