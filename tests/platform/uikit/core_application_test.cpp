/*
 * Drives the one shared Application through launch, focus changes, background stays, termination,
 * URLs, notifications and rotation, mostly by its simulate calls. A recording delegate turns
 * callbacks into strings, so that a test can compare their exact order. Since the application
 * object is shared, the fixture resets it before and after each test. Work finished on the run
 * loop, such as due notifications and the report that saves are written, shows only after the test
 * has turned the loop.
 */
#include <algorithm>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "core_support.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/DesktopHandoff.h"

using namespace platform;

namespace {
// Writes one log entry for each life cycle call, URL and local notification. Remote notifications
// go to lastPush instead, whether they come with the launch options or while the program runs.
class Delegate : public ApplicationDelegate {
public:
    std::vector<std::string> log;
    Value lastPush;
    bool application_didFinishLaunchingWithOptions(Application&, const Value& options) override {
        log.push_back("didFinishLaunching");
        lastPush = options[kLaunchOptionsRemoteNotificationKey];
        return true;
    }
    void applicationWillResignActive(Application&) override { log.push_back("willResignActive"); }
    void applicationDidEnterBackground(Application&) override { log.push_back("didEnterBackground"); }
    void applicationWillEnterForeground(Application&) override { log.push_back("willEnterForeground"); }
    void applicationDidBecomeActive(Application&) override { log.push_back("didBecomeActive"); }
    void applicationWillTerminate(Application&) override { log.push_back("willTerminate"); }
    bool application_openURL_sourceApplication_annotation(Application&, const std::string& url,
                                                          const std::string& source, const Value&) override {
        log.push_back("open " + url + " from " + source);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. A refusal makes the application try application_handleOpenURL next.
        return url.rfind("kuv://", 0) == 0;
    }
    bool application_handleOpenURL(Application&, const std::string& url) override {
        log.push_back("handle " + url);
        // Refuses every URL, so a URL turned down by both callbacks gives false to whoever opened
        // it.
        return false;
    }
    void application_didReceiveRemoteNotification(Application&, const Value& info) override { lastPush = info; }
    void application_didReceiveLocalNotification(Application&, const LocalNotification& n) override {
        log.push_back("local " + n.alertBody);
    }
};

class CoreApplication : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // Callbacks, badge numbers and scheduled notifications sit in the shared object and would
        // otherwise carry over from one test to the next.
        Application::sharedApplication().reset();
    }
    void TearDown() override {
        Application::sharedApplication().reset();
        UITest::TearDown();
    }
};
}  // namespace

TEST_F(CoreApplication, LaunchAndLifeCycleOrder) {
    auto& app = Application::sharedApplication();
    auto d = std::make_shared<Delegate>();
    std::vector<std::string> notes;
    auto t1 = NotificationCenter::defaultCenter().addObserver(kApplicationDidEnterBackgroundNotification,
                                                              [&](const Notification& n) { notes.push_back(n.name); });
    // The notification sits one level down in the launch options, and the delegate takes it out
    // while launching.
    Value options = Value::map({{kLaunchOptionsRemoteNotificationKey, Value::map({{"comicId", "42"}})}});
    EXPECT_TRUE(app.launch(d, options));
    EXPECT_EQ(d->lastPush["comicId"].stringValue(), "42");
    EXPECT_EQ(app.delegateAs<Delegate>(), d);
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    app.simulateEnterBackground();
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);
    app.simulateEnterBackground();  // already there: nothing
    app.simulateEnterForeground();
    // Going to the background from the active state passes through resigning first, and coming
    // back ends with becoming active again. The second call to enter the background adds no entry
    // here and no second note.
    EXPECT_EQ(d->log, (std::vector<std::string>{"didFinishLaunching", "didBecomeActive", "willResignActive",
                                                "didEnterBackground", "willEnterForeground", "didBecomeActive"}));
    EXPECT_EQ(notes, std::vector<std::string>{kApplicationDidEnterBackgroundNotification});
    // The observer writes into a local vector by reference, so it must be gone before the test
    // returns.
    NotificationCenter::defaultCenter().removeToken(t1);

    d->log.clear();
    EXPECT_TRUE(app.simulateOpenURL("kuv://pay?result=1", "com.partner.pay"));
    EXPECT_FALSE(app.simulateOpenURL("other://x", "safari"));
    // The accepted URL is offered once. The refused one is offered a second time, through the
    // older callback without a source.
    EXPECT_EQ(d->log, (std::vector<std::string>{"open kuv://pay?result=1 from com.partner.pay",
                                                "open other://x from safari", "handle other://x"}));
    app.simulateRemoteNotification(Value::map({{"type", "collectionUpdate"}}));
    EXPECT_EQ(d->lastPush["type"].stringValue(), "collectionUpdate");
}

// What the window and a stop send, in any order: each step only from the state it leaves, the steps a
// later one needs taken first, and nothing after the end.
TEST_F(CoreApplication, WindowEventsWalkTheLifeCycleInOrder) {
    using Step = void (Application::*)();
    // One row of the table: the steps taken after launch, the delegate calls they must cause in
    // order, and the state they end in.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> calls;
        ApplicationState state;
    };
    // Short names for the member functions, so that a row reads as a list of steps.
    const auto resign = &Application::resignActive, become = &Application::becomeActive,
               back = &Application::enterBackground, fore = &Application::enterForeground,
               end = &Application::terminate;
    // Steps missing on the way are filled in: closing an active program resigns, enters the
    // background and then terminates. Steps that do not fit the state are ignored: focus does
    // nothing while minimised, because only entering the foreground leaves the background, and
    // nothing is called after termination.
    const std::vector<Case> cases = {
        {"focus lost and regained", {resign, become}, {"willResignActive", "didBecomeActive"}, ApplicationState::Active},
        {"focus lost twice", {resign, resign}, {"willResignActive"}, ApplicationState::Inactive},
        {"minimised", {back}, {"willResignActive", "didEnterBackground"}, ApplicationState::Background},
        {"minimised without focus", {resign, back}, {"willResignActive", "didEnterBackground"},
         ApplicationState::Background},
        {"shown again", {back, fore},
         {"willResignActive", "didEnterBackground", "willEnterForeground", "didBecomeActive"}, ApplicationState::Active},
        {"focus while minimised", {back, become, resign}, {"willResignActive", "didEnterBackground"},
         ApplicationState::Background},
        {"closed", {end}, {"willResignActive", "didEnterBackground", "willTerminate"}, ApplicationState::Background},
        {"closed while minimised", {back, end}, {"willResignActive", "didEnterBackground", "willTerminate"},
         ApplicationState::Background},
        {"stopped twice, then shown", {end, end, fore, become},
         {"willResignActive", "didEnterBackground", "willTerminate"}, ApplicationState::Background},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& app = Application::sharedApplication();
        // Rows end in different states, some of them terminated, so each one starts again from a
        // reset and a launch.
        app.reset();
        auto d = std::make_shared<Delegate>();
        app.launch(d);
        // Launching logs its own calls, which are not part of a row's expectation.
        d->log.clear();
        for (Step step : c.steps) (app.*step)();
        EXPECT_EQ(d->log, c.calls);
        EXPECT_EQ(app.applicationState(), c.state);
        // The flag must be set exactly in the rows that contain the terminate step.
        EXPECT_EQ(app.hasTerminated(), std::find(c.steps.begin(), c.steps.end(), end) != c.steps.end());
    }
}

TEST_F(CoreApplication, OpenedURLsAreRecorded) {
    auto& app = Application::sharedApplication();
    // Web, telephone, mail and store addresses open. A scheme of a program that is not installed,
    // a text without a scheme and an empty string do not.
    struct Case {
        std::string url;
        bool opens;
    };
    std::vector<Case> cases = {{"http://example.com/page", true}, {"tel://4008001234", true},
                               {"mailto://help@example.com", true}, {"itms-apps://itunes.example.com/app/id1", true},
                               {"weixin://pay", false}, {"not a url", false}, {"", false}};
    std::vector<std::string> expected;
    for (auto& c : cases) {
        EXPECT_EQ(app.openURL(c.url), c.opens) << c.url;
        // Only URLs that opened are recorded, in the order of the calls; a refused one leaves no
        // entry.
        if (c.opens) expected.push_back(c.url);
    }
    EXPECT_EQ(app.openedURLs(), expected);
    // The same URL was refused above; registering its scheme is what makes it openable.
    app.addInstalledScheme("weixin");
    EXPECT_TRUE(app.canOpenURL("weixin://pay"));
}

// On its way to the background the application asks every saver to hand on what it keeps in memory,
// then holds a background task until every save running or queued has been written, and only then says
// so; a save that outlasts the background time is told as lost time, not as written.
TEST_F(CoreApplication, TheBackgroundIsHeldUntilWhatTheSaversQueuedIsWritten) {
    auto& app = Application::sharedApplication();
    app.launch(std::make_shared<Delegate>());
    auto queue = SavesQueue::make("test.background.saves");
    // release holds the save back so that the test can look at the application while it is still
    // running. Both flags are atomic because the save runs on another thread than the test.
    std::atomic<bool> release{false}, written{false};
    int flushes = 0;
    // The saver only queues its write and returns, so entering the background does not wait for
    // the write itself.
    auto saver = addSaver([&] {
        ++flushes;
        queue->async([&] {
            while (!release) std::this_thread::yield();
            written = true;
        });
    });
    int told = 0;
    const uint64_t token = NotificationCenter::defaultCenter().addObserver(
        kApplicationBackgroundSavesWrittenNotification, [&](const Notification&) {
            // Checked inside the observer: at the moment of the message the write must already be
            // done.
            EXPECT_TRUE(written.load());
            ++told;
        });

    app.simulateEnterBackground();
    EXPECT_EQ(flushes, 1);
    // The save is still spinning on release, so the application must report that it is writing and
    // hold one background task for it.
    EXPECT_TRUE(app.isWritingBackgroundSaves());
    EXPECT_EQ(app.activeBackgroundTaskCount(), 1u);
    release = true;
    // The order matters: first the save has to end on the pool, then the main loop has to turn,
    // since the message and the end of the background task are handled there.
    ASSERT_TRUE(waitForPoolIdle(10));
    RunLoop::main().runPending();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(app.isWritingBackgroundSaves());
    EXPECT_EQ(app.activeBackgroundTaskCount(), 0u);

    // Again, with a save that does not end before the background time is over.
    app.simulateEnterForeground();
    // Both flags go back before entering the background again, because that call queues the next
    // save at once.
    release = false;
    written = false;
    app.simulateEnterBackground();
    EXPECT_EQ(flushes, 2);
    // The time runs out while the save still spins: the application stops waiting for it.
    app.simulateBackgroundTimeExpiry();
    EXPECT_FALSE(app.isWritingBackgroundSaves());
    // The save is let go even though nobody waits for it any more. It uses this test's local
    // variables and must end before they do.
    release = true;
    ASSERT_TRUE(waitForPoolIdle(10));
    RunLoop::main().runPending();
    EXPECT_EQ(told, 1);  // that stay's saves were not told written
    NotificationCenter::defaultCenter().removeToken(token);
}

TEST_F(CoreApplication, BackgroundTasksBadgeAndLocalNotifications) {
    auto& app = Application::sharedApplication();
    app.launch(std::make_shared<Delegate>());
    // In the foreground the remaining time is practically unlimited.
    EXPECT_GT(app.backgroundTimeRemaining(), 1e6);
    int expired = 0;
    auto id = app.beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
    EXPECT_NE(id, kBackgroundTaskInvalid);
    app.simulateEnterBackground();
    advance(100);
    // The count starts at 600 seconds on entering the background, so 100 seconds later 500 are
    // left.
    EXPECT_NEAR(app.backgroundTimeRemaining(), 500, 1e-6);
    app.simulateBackgroundTimeExpiry();
    EXPECT_EQ(expired, 1);
    // The expiration handler here only counts, so the test ends the task itself, with the id it
    // was given.
    app.endBackgroundTask(id);
    EXPECT_EQ(app.activeBackgroundTaskCount(), 0u);

    app.setApplicationIconBadgeNumber(5);
    // A negative number clears the badge: it reads 0, not -1 and not the 5 set before.
    app.setApplicationIconBadgeNumber(-1);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);

    LocalNotification weekly;
    weekly.fireDate = 1.8e9;
    weekly.alertBody = "好久没来看漫画了";
    weekly.repeatInterval = CalendarUnit::Week;
    weekly.userInfo = Value::map({{"kind", "reminder"}});
    app.scheduleLocalNotification(weekly);
    // Stops here if the list is empty, since the next line reads its first entry.
    ASSERT_EQ(app.scheduledLocalNotifications().size(), 1u);
    EXPECT_EQ(app.scheduledLocalNotifications()[0].repeatInterval, CalendarUnit::Week);
    app.cancelAllLocalNotifications();
    EXPECT_TRUE(app.scheduledLocalNotifications().empty());

    app.registerForRemoteNotifications();
    EXPECT_NE(app.enabledRemoteNotificationTypes() & kRemoteNotificationTypeAlert, 0u);
    // The program counts as registered once the device token has arrived.
    app.simulateRemoteRegistration("abcd");
    EXPECT_TRUE(app.isRegisteredForRemoteNotifications());
    app.setStatusBarHidden(true);
    EXPECT_TRUE(StatusBar::shared().isHidden());
    // With the status bar hidden, its strip belongs to the application and the frame covers the
    // whole screen.
    EXPECT_EQ(Screen::mainScreen().applicationFrame(), Rect(0, 0, 320, 568));
    app.setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    // Turning to landscape swaps the sides of the screen's bounds.
    EXPECT_EQ(Screen::mainScreen().bounds(), Rect(0, 0, 568, 320));
}

// A scheduled notification that falls due while the program runs is shown through the presenter (the
// desktop's notification service in the window), counted on the badge and heard by the delegate; a
// repeating one moves on to its next date, one not yet due waits.
TEST_F(CoreApplication, ALocalNotificationFallingDueIsShownAndHeard) {
    auto& app = Application::sharedApplication();
    auto delegate = std::make_shared<Delegate>();
    app.launch(delegate);
    delegate->log.clear();
    std::vector<std::string> shown;
    setNotificationPresenter([&](const LocalNotification& n) { shown.push_back(n.alertBody); });
    // Takes the presenter away on every way out of the test, including a failed ASSERT, because
    // the presenter writes into the local list. Declared after that list, it is destroyed before
    // it.
    struct Reset {
        ~Reset() { setNotificationPresenter({}); }
    } reset;

    // Dates are taken relative to the current time, so that two are already past and one is an
    // hour ahead.
    const double at = now();
    LocalNotification once, weekly, later;
    once.fireDate = at - 5;
    once.alertBody = "once";
    // Only this notification carries a badge number. The weekly one comes after it and leaves the
    // badge at 1.
    once.applicationIconBadgeNumber = 1;
    weekly.fireDate = at - 10;
    weekly.alertBody = "weekly";
    weekly.repeatInterval = CalendarUnit::Week;
    later.fireDate = at + 3600;
    later.alertBody = "later";
    for (const auto& n : {later, once, weekly}) app.scheduleLocalNotification(n);
    EXPECT_TRUE(shown.empty());  // on the run loop, not inside the call
    advance(0.01);
    // Shown in the order they were scheduled, not by date: "weekly" was due five seconds before
    // "once" but comes second.
    EXPECT_EQ(shown, (std::vector<std::string>{"once", "weekly"}));
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"local once", "local weekly"}));
    EXPECT_EQ(app.presentedLocalNotifications().size(), 2u);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 1);
    // The single notification is used up, while the one still waiting and the repeating one stay
    // on the list.
    ASSERT_EQ(app.scheduledLocalNotifications().size(), 2u);
    EXPECT_EQ(app.scheduledLocalNotifications()[0].alertBody, "later");
    EXPECT_EQ(app.scheduledLocalNotifications()[1].alertBody, "weekly");
    // The next date is counted from the old date, not from the moment of showing: ten seconds
    // before the start plus seven days.
    EXPECT_NEAR(app.scheduledLocalNotifications()[1].fireDate, at - 10 + 7 * 86400, 1e-6);

    // "later" waits for its date, and comes when the clock reaches it.
    advance(3500);
    EXPECT_EQ(shown.size(), 2u);
    // 3500 + 200 seconds pass the 3600 at which "later" is due. The weekly one is days away, so
    // nothing else is shown.
    advance(200);
    EXPECT_EQ(shown, (std::vector<std::string>{"once", "weekly", "later"}));
    EXPECT_EQ(app.scheduledLocalNotifications().size(), 1u);
    // Cancelled, nothing falls due any more.
    app.cancelAllLocalNotifications();
    once.fireDate = now() - 1;
    app.scheduleLocalNotification(once);
    // Cancelled before the loop turns, an overdue notification is not shown either, and the count
    // stays at three.
    app.cancelAllLocalNotifications();
    advance(0.01);
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(CoreApplication, RotationFollowsTheTopControllersWishes) {
    // A controller whose supported orientations the test can change, and which logs both rotation
    // callbacks.
    struct Rotating : ViewController {
        unsigned mask = kInterfaceOrientationMaskPortrait;
        std::vector<std::string> log;
        unsigned supportedInterfaceOrientations() override { return mask; }
        void willRotateToInterfaceOrientation_duration(InterfaceOrientation, double) override { log.push_back("will"); }
        void didRotateFromInterfaceOrientation(InterfaceOrientation) override { log.push_back("did"); }
    };
    auto& app = Application::sharedApplication();
    auto vc = std::make_shared<Rotating>();
    auto window = Window::create();
    window->setRootViewController(vc);
    window->makeKeyAndVisible();
    EXPECT_FALSE(app.simulateDeviceOrientation(InterfaceOrientation::LandscapeLeft));  // portrait only
    EXPECT_TRUE(vc->log.empty());
    vc->mask = kInterfaceOrientationMaskAllButUpsideDown;
    // The same turn that was refused before goes through once the mask allows it, with one call
    // before and one after.
    EXPECT_TRUE(app.simulateDeviceOrientation(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(vc->log, (std::vector<std::string>{"will", "did"}));
    EXPECT_EQ(window->frame(), Rect(0, 0, 568, 320));
    EXPECT_EQ(vc->view()->frame(), Rect(0, 0, 568, 320));  // the root view follows the window
    // Upside down is the one orientation this mask leaves out, so the turn is refused.
    EXPECT_FALSE(app.simulateDeviceOrientation(InterfaceOrientation::PortraitUpsideDown));
    EXPECT_TRUE(app.simulateDeviceOrientation(InterfaceOrientation::Portrait));
    EXPECT_EQ(window->frame(), Rect(0, 0, 320, 568));
}

TEST_F(CoreApplication, ControllerWishesForRotationAndTheStatusBar) {
    // One flag decides both the visibility and the style of the status bar, so the bar's state
    // tells which controller was asked.
    struct Wishes : ViewController {
        bool autorotate = true, hideBar = false;
        bool shouldAutorotate() override { return autorotate; }
        unsigned supportedInterfaceOrientations() override { return kInterfaceOrientationMaskAllButUpsideDown; }
        bool prefersStatusBarHidden() override { return hideBar; }
        StatusBarStyle preferredStatusBarStyle() override {
            return hideBar ? StatusBarStyle::LightContent : StatusBarStyle::Default;
        }
    };
    auto& app = Application::sharedApplication();
    auto root = std::make_shared<Wishes>();
    auto window = Window::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // A controller that refuses autorotation keeps the screen as it is, whatever it supports.
    root->autorotate = false;
    // The mask would allow landscape, but the refusal to autorotate comes first and the window
    // keeps its portrait frame.
    EXPECT_FALSE(app.simulateDeviceOrientation(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(window->frame(), Rect(0, 0, 320, 568));

    // The status bar follows the wishes of the topmost presented controller when asked to.
    auto reader = std::make_shared<Wishes>();
    reader->hideBar = true;
    root->presentViewController(reader, false);
    // The bar takes on a controller's wishes when an update is asked for, so the test asks after
    // presenting and again after dismissing.
    reader->setNeedsStatusBarAppearanceUpdate();
    EXPECT_TRUE(StatusBar::shared().isHidden());
    EXPECT_EQ(StatusBar::shared().style(), StatusBarStyle::LightContent);
    // A hidden bar takes up no space: its frame is empty.
    EXPECT_EQ(StatusBar::shared().frame(), Rect());
    reader->dismissViewControllerAnimated(false);
    root->setNeedsStatusBarAppearanceUpdate();
    EXPECT_FALSE(StatusBar::shared().isHidden());
    EXPECT_EQ(StatusBar::shared().style(), StatusBarStyle::Default);
    // Back with the root's wishes, the bar spans the portrait width again at its fixed height.
    EXPECT_EQ(StatusBar::shared().frame(), Rect(0, 0, 320, StatusBar::kHeight));
}
