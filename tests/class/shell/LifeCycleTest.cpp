// The application delegate after the launch: background and foreground, network notices, push token,
// receipt and routing, the weekly reminder, returning URLs and the answers of the outside SDKs.
#include "class/common/Notices.h"
#include "tests/support/Heard.h"
#include "class/bookcity/ComicListViewController.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/model/User.h"
#include "class/more/QmWebViewController.h"
#include "platform/uikit/DesktopHandoff.h"
#include "platform/sdk/AlipaySdk.h"
#include "platform/sdk/FeedbackViewController.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/PushSdk.h"
#include "platform/sdk/QQAuth.h"
#include "platform/sdk/RecommendSdk.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/sdk/WechatApi.h"
#include "platform/sdk/WeiboSdk.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "tests/class/shell/ShellTestSupport.h"
#include "tests/support/LoginKeyForTests.h"

using namespace platform;

namespace {

// A device that cannot run tasks in the background.
class SingleTaskingDelegate : public AppDelegate {
public:
    // This answer picks the branch taken on entering the background: with false no background task
    // is begun and the downloads are stopped instead.
    bool isMultitaskingSupported() const override { return false; }
};

// Counts successful logins. The test owns it through a shared pointer and polls the count, because
// the answer arrives later from the main loop.
class QQLogin : public QQAuthDelegate {
public:
    void qqDidLogin() override { ++logins; }
    int logins = 0;
};

}  // namespace

// Shared helpers for driving the delegate. Most tests start from laterLaunch(), then act either
// through the application's simulate calls, which take the platform's route, or by calling a
// delegate method directly when only that method matters.
class LifeCycleTest : public ShellTest {
protected:
    // A later launch (the tab shell without the welcome screen) whose launch jobs have settled.
    std::shared_ptr<AppDelegate> laterLaunch() {
        // The first launch is needed so that relaunch() counts as a later one; its delegate is
        // dropped and only the second is returned.
        launch();
        auto app = relaunch();
        settle();
        return app;
    }
    // The pool is drained before the main loop, so that results the jobs post to the main loop are
    // already queued when it runs. This is a single pass: pool work started by those main-loop
    // blocks is not waited for.
    static void settle() {
        platform::waitForPoolIdle();
        RunLoop::main().runPending();
    }
    // Keeps only HUDs in text mode, which is how notices are told apart from progress spinners.
    // The result is a separate vector of owning pointers, so callers can remove HUDs from the
    // window while iterating over it.
    static std::vector<std::shared_ptr<ProgressHUD>> textHUDs(const std::shared_ptr<View>& window) {
        std::vector<std::shared_ptr<ProgressHUD>> out;
        for (auto& hud : ProgressHUD::allHUDsForView(window))
            if (hud->mode() == ProgressHUDMode::Text) out.push_back(hud);
        return out;
    }
    // Takes the last text HUD in the order the window lists them. With none it gives "", so a
    // comparison with an expected notice fails instead of reading the back of an empty vector.
    static std::string lastNotice(const std::shared_ptr<AppDelegate>& app) {
        auto huds = textHUDs(app->window());
        return huds.empty() ? "" : huds.back()->labelText();
    }
    // Calls the delegate's handler directly with the status in userInfo. The status that
    // Reachability itself reports is not changed by this, so tests whose outcome depends on
    // reading it also call forceStatus().
    static void networkChange(const std::shared_ptr<AppDelegate>& app, int status) {
        Notification n;
        n.name = kReachabilityChangedNotification;
        n.userInfo["status"] = status;
        app->reachabilityChanged(n);
    }
    // Being static, it can be called from the lambdas below that capture nothing.
    static Application& application() { return Application::sharedApplication(); }
};

// ---- Background and foreground ----------------------------------------------------------------------

TEST_F(LifeCycleTest, EnteringTheBackgroundClearsTheBadgePostsTheExitAndHoldsATaskForTheBackgroundTime) {
    auto app = laterLaunch();
    // From here time moves only through advance(), so the end of the background time can be
    // approached to the second. It is set after the launch has settled.
    RunLoop::main().useManualClock();
    // A badge other than zero is needed for the later check of zero to show that it was cleared.
    application().setApplicationIconBadgeNumber(3);
    Heard<> exits(kApplicationExit);
    // The launch may have logged calls already; clearing the log makes the count of one below
    // belong to this stay alone.
    RecommendSdk::calls().clear();

    application().simulateEnterBackground();
    EXPECT_EQ(RecommendSdk::calls().count("willResignActive"), 1u);
    EXPECT_TRUE(app->isComicinDidEnterBackgroud());
    EXPECT_EQ(application().applicationIconBadgeNumber(), 0);
    EXPECT_EQ(exits.count(), 1u);
    EXPECT_NE(app->bgTask(), kBackgroundTaskInvalid);
    EXPECT_EQ(application().activeBackgroundTaskCount(), 1u);

    // The task is held while background time lasts and ended when it is used up.
    RunLoop::main().advance(Application::kBackgroundTime - 1);
    EXPECT_EQ(application().activeBackgroundTaskCount(), 1u);
    // With a background time of 600 s, as the timeline in a later test has it, the clock stood at
    // 599 and now reaches 600.5, just past the end.
    RunLoop::main().advance(1.5);
    EXPECT_EQ(application().activeBackgroundTaskCount(), 0u);
    EXPECT_EQ(app->bgTask(), kBackgroundTaskInvalid);
}

// A task can end in two ways, by the platform's expiry or by the delegate's own timer. Whichever
// comes first must also set bgTask back to invalid, since the other may still run afterwards.
TEST_F(LifeCycleTest, TheExpirationHandlerEndsTheTask) {
    auto app = laterLaunch();
    RunLoop::main().useManualClock();
    application().simulateEnterBackground();
    ASSERT_EQ(application().activeBackgroundTaskCount(), 1u);
    application().simulateBackgroundTimeExpiry();
    EXPECT_EQ(application().activeBackgroundTaskCount(), 0u);
    EXPECT_EQ(app->bgTask(), kBackgroundTaskInvalid);
    // The timer of that stay finds nothing left to end.
    RunLoop::main().advance(Application::kBackgroundTime + 1);
    EXPECT_EQ(app->bgTask(), kBackgroundTaskInvalid);
}

// Each stay starts its own timer, and an old timer still fires after the user has come back. It
// must recognise that its task is gone and leave the current one alone.
TEST_F(LifeCycleTest, TheEndOfAnEarlierStayDoesNotEndTheTaskOfALaterOne) {
    auto app = laterLaunch();
    RunLoop::main().useManualClock();
    application().simulateEnterBackground();  // its time runs out at 600
    RunLoop::main().advance(100);
    application().simulateEnterForeground();
    RunLoop::main().advance(100);
    application().simulateEnterBackground();  // a new task; its time runs out at 800
    // The identifier is kept so that the later check proves this very task survived, not merely
    // that some task is active.
    const auto second = app->bgTask();
    ASSERT_NE(second, kBackgroundTaskInvalid);

    // The clock goes from 200 to 650, between the first end at 600 and the second at 800.
    RunLoop::main().advance(450);  // past the first stay's end
    EXPECT_EQ(app->bgTask(), second);
    EXPECT_EQ(application().activeBackgroundTaskCount(), 1u);
    // Now at 850, so the second stay's own timer has fired and released its task.
    RunLoop::main().advance(200);  // past the second's
    EXPECT_EQ(app->bgTask(), kBackgroundTaskInvalid);
    EXPECT_EQ(application().activeBackgroundTaskCount(), 0u);
}

TEST_F(LifeCycleTest, WithoutMultitaskingTheDownloadsStopInsteadOfHoldingATask) {
    // The first process is run and ended by hand because laterLaunch() offers no choice of
    // delegate class.
    launch();
    endProcess();
    newProcess();
    auto app = launch<SingleTaskingDelegate>();
    settle();
    // The indicator must be on beforehand, since its going off is what shows here that the
    // downloads were stopped.
    application().setNetworkActivityIndicatorVisible(true);  // a download under way
    application().simulateEnterBackground();
    EXPECT_EQ(application().activeBackgroundTaskCount(), 0u);
    EXPECT_EQ(app->bgTask(), kBackgroundTaskInvalid);
    EXPECT_FALSE(application().isNetworkActivityIndicatorVisible());
}

TEST_F(LifeCycleTest, ReturningPostsEnterForgroundWithTheDelegateAndRepeatsTheAutoLoginOnlyWhilePaying) {
    // The user's directory is created before saveUser(), and the key is saved in one process so
    // that the next finds a remembered login at launch.
    Utility::createUserDataDirectory();
    AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey("K-9"));
    ASSERT_TRUE(AppGlobalData::shareAppGlobalData()->saveUser());
    newProcess();
    auto app = launch();
    // The launch itself sends the first auto-login. It is waited for and its answer handled before
    // the stay begins, so the counts below start from a finished request.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return requestsTo(kAutoLoginPath) == 1; }, 10));
    HttpClient::waitUntilIdle(5);
    RunLoop::main().runPending();

    Heard<> returns(kEnterForground);
    application().simulateEnterBackground();
    application().simulateEnterForeground();
    ASSERT_EQ(returns.count(), 1u);
    // Nothing should be sent here, so the test waits for the HTTP client to go idle; a request
    // sent by mistake would have been recorded by the time the count is read.
    HttpClient::waitUntilIdle(5);
    EXPECT_EQ(requestsTo(kAutoLoginPath), 1u);
    EXPECT_FALSE(app->isComicinDidEnterBackgroud());

    // The paying flag is the only difference from the stay above, so the rise from one request to
    // two is due to it.
    app->setIsPaying(true);
    application().simulateEnterBackground();
    application().simulateEnterForeground();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return requestsTo(kAutoLoginPath) == 2; }, 10));
}

// ---- Network notices --------------------------------------------------------------------------------

TEST_F(LifeCycleTest, AChangeWhileAwayIsToldOnReturnEvenOverThePagedReader) {
    auto app = laterLaunch();
    // Whatever the monitor reported so far, the next report is not the first.
    networkChange(app, ReachableViaWiFi);
    networkChange(app, ReachableViaWiFi);
    // The two reports may have raised notices of their own; they are removed so that the emptiness
    // checked below concerns the stay in the background.
    for (auto& hud : textHUDs(app->window())) hud->removeFromSuperview();
    // Wi-Fi over the paged reader is the combination that is kept quiet in the foreground, so a
    // Wi-Fi notice after returning shows that the return does not apply that rule.
    app->setIsComicReadPage(true);
    // The text shown on return comes from the status read at that moment, not from the one carried
    // by the report, so it is fixed here.
    Reachability::forceStatus(ReachableViaWiFi);

    application().simulateEnterBackground();
    networkChange(app, ReachableViaWiFi);
    EXPECT_TRUE(textHUDs(app->window()).empty());  // nothing shows in the background
    // The report in the background leaves only this flag. The return shows the notice and clears
    // the flag, which is why the second stay, without a report, shows nothing.
    EXPECT_TRUE(app->isChangeNetStatus());
    application().simulateEnterForeground();
    EXPECT_EQ(lastNotice(app), "当前为Wi-fi网络");
    EXPECT_FALSE(app->isChangeNetStatus());
    EXPECT_FALSE(app->isComicinDidEnterBackgroud());

    // No change while away: nothing on return.
    for (auto& hud : textHUDs(app->window())) hud->removeFromSuperview();
    application().simulateEnterBackground();
    application().simulateEnterForeground();
    EXPECT_TRUE(textHUDs(app->window()).empty());
}

TEST_F(LifeCycleTest, ReturnNoticeFollowsTheStatusReadOnReturn) {
    const std::pair<int, const char*> cases[] = {
        {ReachableViaWWAN, "当前为3G/4G网络"},
        {NotReachable, "当前没有可用网络"},
    };
    auto app = laterLaunch();
    // A first report is got out of the way here, so that the reports inside the loop count as
    // changes.
    networkChange(app, ReachableViaWiFi);
    for (const auto& [status, notice] : cases) {
        SCOPED_TRACE(notice);
        // Removes the previous case's notice, which lastNotice() could otherwise pick up.
        for (auto& hud : textHUDs(app->window())) hud->removeFromSuperview();
        // Both calls are needed: the forced status supplies the text on return, while the report
        // during the stay marks that there is something to tell.
        Reachability::forceStatus(status);
        application().simulateEnterBackground();
        networkChange(app, status);
        application().simulateEnterForeground();
        EXPECT_EQ(lastNotice(app), notice);
    }
    // The forced status is held statically, not by this test's delegate, so it is lifted at the
    // end.
    Reachability::clearForcedStatus();
}

// A network that comes and goes several times in a row shows one notice, of its latest state, however
// many changes the monitor reports before the first notice has gone; the notice still goes after 2 s.
TEST_F(LifeCycleTest, AFlappingNetworkShowsOneNoticeOfItsLatestState) {
    RunLoop::main().useManualClock();  // no notice goes by itself meanwhile
    auto app = laterLaunch();
    // The monitor's own report reaches the delegate's observer.
    auto flapTo = [&](int status) {
        // The delegate's running count of reports tells when the change has arrived. The old count
        // is read before the status is forced, so a quick report is not missed; the result is
        // false if none comes within the limit.
        const int64_t reports = app->comeinAppTotal();
        Reachability::forceStatus(status);
        return RunLoop::main().runUntil([&] { return app->comeinAppTotal() > reports; }, 20);
    };
    // Whatever the monitor reported so far, the next report is not the first.
    ASSERT_TRUE(flapTo(ReachableViaWWAN));
    // If the report just made was the delegate's very first, one more is made. The network is then
    // on mobile data or Wi-Fi, and the list below starts with no network, a change from either.
    if (app->comeinAppTotal() < 2) ASSERT_TRUE(flapTo(ReachableViaWiFi));
    for (auto& hud : textHUDs(app->window())) hud->removeFromSuperview();
    // Neighbouring entries always differ, so each step is a real change that the monitor has to
    // report.
    const std::pair<int, const char*> flaps[] = {
        {NotReachable, "当前没有可用网络"}, {ReachableViaWiFi, "当前为Wi-fi网络"}, {ReachableViaWWAN, "当前为3G/4G网络"},
        {NotReachable, "当前没有可用网络"}, {ReachableViaWiFi, "当前为Wi-fi网络"}, {NotReachable, "当前没有可用网络"},
        {ReachableViaWWAN, "当前为3G/4G网络"},
    };
    for (const auto& [status, notice] : flaps) {
        SCOPED_TRACE(notice);
        ASSERT_TRUE(flapTo(status));
        // Read without advancing the clock, so the previous notice cannot have timed out. A count
        // of one therefore means that the new notice replaced it.
        auto shown = textHUDs(app->window());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.front()->labelText(), notice);
    }
    // Moves on in half seconds, at most 10 s in all, and stops once no notice is left. A notice
    // lasting 2 s is gone after about four steps; the bound keeps the loop finite if one stays.
    for (int step = 0; step < 20 && !textHUDs(app->window()).empty(); ++step) RunLoop::main().advance(0.5);
    EXPECT_TRUE(textHUDs(app->window()).empty());
    // Over the paged reader Wi-Fi coming back is not told, and the notice of its loss goes with it.
    app->setIsComicReadPage(true);
    // Losing the network is told even over the paged reader; only the return of Wi-Fi is kept
    // quiet there.
    ASSERT_TRUE(flapTo(NotReachable));
    EXPECT_EQ(lastNotice(app), "当前没有可用网络");
    ASSERT_TRUE(flapTo(ReachableViaWiFi));
    EXPECT_TRUE(textHUDs(app->window()).empty());
    Reachability::clearForcedStatus();
}

// ---- Push token, receipt and routing ---------------------------------------------------------------

TEST_F(LifeCycleTest, ThePushTokenIsStoredAsOneRunOfHexadecimalDigits) {
    auto app = launch();
    // The launch's job registers with the push SDK; the platform then hands over the token.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [] { return AppGlobalData::shareAppGlobalData()->appStatus()->deviceToken().has_value(); }, 10));
    const std::string printed = PushSdk::tokenDescription(PushSdk::deviceTokenBytes());
    // The printed form has spaces, which makes the checks below meaningful: storing it unchanged
    // would fail both on length and on the characters allowed.
    ASSERT_NE(printed.find(' '), std::string::npos);
    // Checked through loadAppStatus() and not through the shared status that the wait polled.
    const auto stored = AppGlobalData::loadAppStatus()->deviceToken();
    ASSERT_TRUE(stored.has_value());
    // Two digits a byte, so 64 digits stand for a token of 32 bytes.
    EXPECT_EQ(stored->size(), 64u);
    EXPECT_EQ(stored->find_first_not_of("0123456789abcdefABCDEF"), std::string::npos);
    // The push SDK is given the raw bytes, not the text form that is stored.
    EXPECT_EQ(PushSdk::registeredToken(), PushSdk::deviceTokenBytes());
    EXPECT_TRUE(application().isRegisteredForRemoteNotifications());
}

TEST_F(LifeCycleTest, APushArrivingWhileActiveIsOnlyReportedToThePushSdk) {
    auto app = laterLaunch();
    const Value payload = Value::map({{"comicId", "12"}});
    application().simulateRemoteNotification(payload);
    // The same payload opened from the background pushes the comic's detail screen; while the app
    // is active the book city stays at its root.
    EXPECT_EQ(app->v11()->viewControllers().size(), 1u);
    // The SDK's own alert is switched off, so nothing interrupts the user for a push that arrives
    // while the app is in use.
    EXPECT_FALSE(PushSdk::autoAlert());
    ASSERT_EQ(PushSdk::receivedPayloads().size(), 1u);
    ASSERT_EQ(PushSdk::clickReports().size(), 1u);
    EXPECT_EQ(PushSdk::clickReports()[0]["comicId"].stringValue(), "12");
}

TEST_F(LifeCycleTest, APushOpenedFromTheBackgroundGoesToItsScreenFromTheBookCityRoot) {
    struct Case {
        const char* name;
        Value payload;
        long tab;
        const char* screen;  // the book city's top screen: "" its root, else the class pushed
        bool tabBarHidden;
    };
    // The rows trace the order of the choices: collection update, then comic, then list, then web
    // page. A list needs its value as well: with argName "theme" but no argValue, the wapUrl is
    // used instead. A comicId counts only as a string, so the number 12 leads to the root like an
    // unknown payload.
    const Case cases[] = {
        {"collection update wins over a comic", Value::map({{"type", "collectionUpdate"}, {"comicId", "5"}}), 1, "",
         false},
        {"comic", Value::map({{"comicId", "12"}}), 0, "detail", true},
        {"comic list", Value::map({{"specialTopicTitle", "热血"}, {"argName", "theme"}, {"argValue", "3"}}), 0, "list",
         true},
        {"list without a value falls through to the web page",
         Value::map({{"specialTopicTitle", "热血"}, {"argName", "theme"}, {"wapUrl", "http://127.0.0.1:9/p"}}), 0,
         "web", true},  // the web page hides the tab bar as it appears
        {"comic id that is a number", Value::map({{"comicId", 12}}), 0, "", false},
        {"other type", Value::map({{"type", "other"}}), 0, "", false},
        {"nothing known", Value::map({{"x", "y"}}), 0, "", false},
    };
    auto app = laterLaunch();
    auto tabs = app->taviTabBarController();
    RunLoop::main().useManualClock();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The user is elsewhere: another tab, a screen pushed on the book city, a modal screen.
        tabs->hideTabBar(false, false);
        // Tab 2 is expected by none of the cases, so the selected tab always has to be changed by
        // the push. The pushed and modal screens and the hidden status bar likewise have to be
        // undone.
        tabs->setSelectedIndex(2);
        app->v11()->pushViewController(ViewController::create(), false);
        tabs->presentViewController(ViewController::create(), false);
        application().setStatusBarHidden(true);

        // The order matters: the push has to arrive between leaving and returning, because one
        // that arrives while the app is active opens no screen.
        application().simulateEnterBackground();
        application().simulateRemoteNotification(c.payload);
        application().simulateEnterForeground();
        // The clock is manual, so animations finish only when time is advanced.
        RunLoop::main().advance(1);  // animated pushes settle

        EXPECT_EQ(tabs->presentedViewController(), nullptr);
        EXPECT_FALSE(application().isStatusBarHidden());
        EXPECT_EQ(tabs->selectedIndex(), c.tab);
        EXPECT_EQ(tabs->isTabBarHidden(), c.tabBarHidden);
        // The book city's stack is checked in every case, also when another tab is selected: a
        // collection update goes to tab 1 and still takes the book city back to its root.
        const auto stack = app->v11()->viewControllers();
        const std::string screen = c.screen;
        if (screen.empty()) {
            EXPECT_EQ(stack.size(), 1u);
            continue;
        }
        // The root and the new screen only; the screen pushed beforehand would make it three if
        // the book city had not been taken to its root first.
        ASSERT_EQ(stack.size(), 2u);
        if (screen == "detail") {
            auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(stack[1]);
            ASSERT_NE(detail, nullptr);
            EXPECT_EQ(detail->comicInfoDTO()->comicId(), "12");
        } else if (screen == "list") {
            auto list = std::dynamic_pointer_cast<ComicListViewController>(stack[1]);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->listTitle(), "热血");
            EXPECT_EQ(list->argName(), "theme");
            EXPECT_EQ(list->argValue(), "3");
            EXPECT_TRUE(list->isCategory());
        } else {
            auto web = std::dynamic_pointer_cast<QmWebViewController>(stack[1]);
            ASSERT_NE(web, nullptr);
            EXPECT_EQ(web->url(), "http://127.0.0.1:9/p");
        }
        // Leaves the book city at its root for the next case, as it already is in the cases that
        // continue early.
        app->v11()->popToRootViewControllerAnimated(false);
    }
}

TEST_F(LifeCycleTest, ACollectionUpdatePushIsCounted) {
    auto app = laterLaunch();
    application().simulateEnterBackground();
    // There is no return to the foreground in this test: the event is counted and the tab selected
    // as soon as the push is handled.
    application().simulateRemoteNotification(Value::map({{"type", "collectionUpdate"}}));
    const auto events = AnalyticsSdk::eventsNamed("user_open_comic_update_push");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].attributes["__ct__"].stringValue(), "1");
    EXPECT_EQ(app->taviTabBarController()->selectedIndex(), 1);
}

TEST_F(LifeCycleTest, TheWeeklyReminderIsRescheduledWhenItFires) {
    auto app = laterLaunch();
    // Removes what the launch scheduled, so a notification found afterwards can only come from the
    // handling of the fired one.
    application().cancelAllLocalNotifications();
    LocalNotification fired;
    // The text is deliberately not the reminder's: the delegate reschedules whatever the fired
    // notification says, and the new one carries the proper text.
    fired.alertBody = "anything";
    application().simulateLocalNotification(fired);
    ASSERT_TRUE(RunLoop::main().runUntil([] { return !application().scheduledLocalNotifications().empty(); }, 5));
    const auto scheduled = application().scheduledLocalNotifications();
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].alertBody, AppGlobalData::kReminderText);
    EXPECT_EQ(scheduled[0].repeatInterval, CalendarUnit::Week);
}

// The weekly reminder falling due while the client runs (its week moved into the past here) is shown
// through the platform's presenter with its text and badge, and the delegate schedules the next one a
// week on.
TEST_F(LifeCycleTest, TheWeeklyReminderFallingDueWhileRunningIsShownAndScheduledAgain) {
    auto app = laterLaunch();
    ASSERT_TRUE(RunLoop::main().runUntil([] { return !application().scheduledLocalNotifications().empty(); }, 5));
    std::vector<LocalNotification> shown;
    setNotificationPresenter([&](const LocalNotification& n) { shown.push_back(n); });
    // The presenter captures the local vector by reference. This guard removes it when the test
    // ends, also when an ASSERT returns early, and being declared after the vector it is destroyed
    // before it.
    struct Reset {
        ~Reset() { setNotificationPresenter({}); }
    } reset;
    LocalNotification reminder = application().scheduledLocalNotifications().front();
    // A week is 604800 s; the bound is 60 s lower to allow for the time passed since scheduling.
    EXPECT_GT(reminder.fireDate, now() + 7 * 86400 - 60);
    reminder.fireDate = now() - 1;  // the week has passed
    // The copy keeps its text, badge and interval and differs only in its date. The original is
    // cancelled first, since it would otherwise stay scheduled beside the copy and upset the count
    // of one awaited below.
    application().cancelAllLocalNotifications();
    application().scheduleLocalNotification(reminder);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !shown.empty(); }, 5));
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].alertBody, AppGlobalData::kReminderText);
    EXPECT_EQ(application().applicationIconBadgeNumber(), 1);
    // Waiting for a non-empty list would not be enough, as the overdue entry could satisfy it. The
    // wait asks for exactly one entry with a date about a week ahead.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [] {
            const auto& s = application().scheduledLocalNotifications();
            return s.size() == 1 && s[0].fireDate > now() + 7 * 86400 - 60;
        },
        5));
    EXPECT_EQ(application().scheduledLocalNotifications()[0].alertBody, AppGlobalData::kReminderText);
}

TEST_F(LifeCycleTest, PushRegistersTheTokenForALoggedInAccountOnly) {
    // Matched by prefix because the token and the user are sent as parameters of the request.
    fake_->onPrefix("GET", "/ios/phone/token.php", kuvtest::Reply::json(R"({"code":1})"));
    auto app = laterLaunch();
    app->push("abc123");
    // Gives a request sent by mistake the time to be recorded before the count of zero is read.
    HttpClient::waitUntilIdle(5);
    EXPECT_EQ(requestsTo("/ios/phone/token.php"), 0u);

    // Setting a user id is all that makes the account count as logged in here; the same call to
    // push() now sends the token.
    AppGlobalData::shareAppGlobalData()->user()->setUserId("77");
    app->push("abc123");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return requestsTo("/ios/phone/token.php") == 1; }, 10));
    // The launch's own requests are in the same record, so the others are skipped.
    for (const auto& r : fake_->requests()) {
        if (r.path != "/ios/phone/token.php") continue;
        EXPECT_EQ(r.param("token"), "abc123");
        EXPECT_EQ(r.param("user_id"), "77");
        EXPECT_EQ(r.param("appid"), AppDelegate::kAppStoreId);
    }
}

// ---- Returning URLs ---------------------------------------------------------------------------------

TEST_F(LifeCycleTest, AURLFromTheBrowserPostsItsDecodedRest) {
    auto app = laterLaunch();
    Heard<std::optional<std::string>> posts(kSafariSuccess);
    const std::pair<const char*, const char*> cases[] = {
        {"kuvx://pay/ok?name=%E4%B8%AD%20x", "/pay/ok?name=中 x"},  // four-letter scheme: from the second slash
        {"kuv:/", ""},                                               // shorter than the dropped part
        {"kuvx://%zz", "/%zz"},                                      // a malformed escape stays
    };
    for (const auto& [url, object] : cases) {
        SCOPED_TRACE(url);
        AlipaySdk::defaultService().calls().clear();
        EXPECT_TRUE(application().simulateOpenURL(url, AppDelegate::kSafariSourceApplication));
        ASSERT_FALSE(posts.payloads().empty());
        EXPECT_EQ(posts.payloads().back(), std::optional<std::string>(object));
        // A URL coming from the browser is settled by the notice alone and is never offered to
        // Alipay.
        EXPECT_EQ(AlipaySdk::defaultService().calls().count("processOrderWithPaymentResult"), 0u);
    }
    EXPECT_EQ(posts.count(), 3u);

    // Escapes that do not decode to UTF-8 leave the notice without an object.
    EXPECT_TRUE(application().simulateOpenURL("kuvx://%FF%FE", AppDelegate::kSafariSourceApplication));
    // The bytes FF and FE never occur in UTF-8. The notice is still posted, but its missing object
    // differs from the empty string that the too short URL gives.
    ASSERT_EQ(posts.count(), 4u);
    EXPECT_FALSE(posts.payloads().back().has_value());
}

TEST_F(LifeCycleTest, OtherURLsGoToAlipayThenToTheSdkOfTheFlowUnderWay) {
    struct Case {
        int paState;
        int shareType;
        const char* sdk;  // whose URL handling is asked: "wechat", "qq", "weibo", "share" or "" (none)
    };
    // The payment state is looked at before the share type: with 2 and 4 WeChat is asked, not
    // Weibo. Without a payment, 2 leads to QQ, 4 to Weibo, 7 and 8 to the share SDK, and 0 and 5
    // to none.
    const Case cases[] = {
        {2, 4, "wechat"}, {0, 2, "qq"}, {0, 4, "weibo"}, {0, 7, "share"}, {0, 8, "share"}, {0, 0, ""}, {0, 5, ""},
    };
    auto app = laterLaunch();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.paState) + "/" + std::to_string(c.shareType));
        // The call logs are emptied for each case so that every count starts at zero; the app
        // connects again after the reset, not before it.
        resetSdkStandIns();
        app->connectOutsideApps();
        // The flow that started last decides: a login or share first, then the payment.
        app->setComicShareType(c.shareType);
        app->setPaState(c.paState);
        // A URL none of them claims.
        EXPECT_FALSE(app->application_openURL_sourceApplication_annotation(application(), "unknown://x", "some.app",
                                                                           Value::map()));
        // Alipay is asked once in every case, even when a WeChat payment is under way, and since
        // it does not claim this URL the choice goes on to the others.
        EXPECT_EQ(AlipaySdk::defaultService().calls().count("processOrderWithPaymentResult"), 1u);
        const std::string sdk = c.sdk;
        EXPECT_EQ(WechatApi::calls().count("handleOpenURL"), sdk == "wechat" ? 1u : 0u);
        EXPECT_EQ(QQAuth::calls().count("handleOpenURL"), sdk == "qq" ? 1u : 0u);
        EXPECT_EQ(WeiboSdk::calls().count("handleOpenURL"), sdk == "weibo" ? 1u : 0u);
        EXPECT_EQ(ShareSdk::calls().count("handleOpenURL"), sdk == "share" ? 1u : 0u);
    }
}

TEST_F(LifeCycleTest, APaidWechatPaymentPostsTheNoticeAndAFailedOneShowsTheResultAlert) {
    auto app = laterLaunch();
    app->setPaState(2);
    // Listens for both outcomes: the same notice is posted for success and failure, and its paid
    // member tells them apart.
    Heard<WechatPayResult> paid(kWechatPayNot);
    WechatPayReq request;
    request.prepayId = "P1";
    // Only starts the payment. The answer comes back later as a returning URL, which the delegate
    // passes to WeChat because of the payment state, so the main loop has to run.
    ASSERT_TRUE(WechatApi::sendReq(request));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return paid.count() == 1; }, 5));
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);

    WechatApi::setNextPayResult(kWechatErrUserCancel);
    app->setPaState(2);  // each payment routes its own return to WeChat
    ASSERT_TRUE(WechatApi::sendReq(request));
    ASSERT_TRUE(RunLoop::main().runUntil([] { return AlertView::visibleAlert() != nullptr; }, 5));
    auto alert = AlertView::visibleAlert();
    EXPECT_EQ(alert->title(), "支付结果");
    EXPECT_EQ(alert->message(), "支付失败");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "确定");
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->tag(), AppDelegate::kPayResultAlertTag);
    // The failure is told too, so the page that made the order stops waiting for it.
    ASSERT_EQ(paid.count(), 2u);
    EXPECT_TRUE(paid.payloads()[0].paid);
    EXPECT_FALSE(paid.payloads()[1].paid);
}

TEST_F(LifeCycleTest, AfterAWechatPaymentEndsTheLoginAndShareUrlsReachTheirSdksAgain) {
    // How the payment ends: WeChat answers (paid, failed or cancelled), or a login or share starts
    // while the payment never answered. The URL that follows is the QQ login's or the share's.
    struct Case {
        const char* name;
        std::optional<int> answer;    // WeChat's answer, if it comes
        std::optional<int> startsNext;  // comicShareType of a login or share started afterwards
        const char* sdk;              // whose URL handling the next URL reaches
    } cases[] = {
        {"paid", kWechatSuccess, std::nullopt, "qq"},
        {"failed", kWechatErrCommon, std::nullopt, "qq"},
        {"cancelled", kWechatErrUserCancel, std::nullopt, "qq"},
        {"a QQ login starts", std::nullopt, 2, "qq"},
        {"a WeChat login starts", std::nullopt, 8, "share"},
        {"a share starts", std::nullopt, 7, "share"},
    };
    auto app = laterLaunch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetSdkStandIns();
        app->connectOutsideApps();
        // Registered again after the reset, before a case sends its payment request.
        WechatApi::registerApp(AppDelegate::kWechatAppId);
        // The share type is set first because its setter clears the payment state. The 2 stays in
        // place during the payment and decides the next URL once the payment is over.
        app->setComicShareType(2);  // the login screen was opened before
        app->setPaState(2);         // then a WeChat payment started
        if (c.answer) {
            WechatApi::setNextPayResult(*c.answer);
            WechatPayReq request;
            request.prepayId = "P2";
            ASSERT_TRUE(WechatApi::sendReq(request));
            // WeChat's answer must bring the state back to 0 whatever the result; a state left at
            // 2 would send the QQ login's URL to WeChat.
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return app->paState() == 0; }, 5));
            EXPECT_EQ(WechatApi::calls().count("handleOpenURL"), 1u);
            // Payments that did not succeed leave the result alert up; it is dismissed so that it
            // does not remain for the next case.
            AlertView::dismissAll();
        }
        // Where WeChat never answers, starting a login or share is itself what ends the payment
        // state.
        if (c.startsNext) app->setComicShareType(*c.startsNext);
        EXPECT_EQ(app->paState(), 0);
        // The payment's own return has already been counted where WeChat answered, so the count is
        // 1 there and 0 elsewhere; only an increase would be wrong.
        const size_t wechatBefore = WechatApi::calls().count("handleOpenURL");
        // The result is not checked, since this URL belongs to nobody; what matters is which SDK
        // was asked.
        app->application_openURL_sourceApplication_annotation(application(), "unknown://x", "some.app", Value::map());
        const std::string sdk = c.sdk;
        EXPECT_EQ(WechatApi::calls().count("handleOpenURL"), wechatBefore);
        EXPECT_EQ(QQAuth::calls().count("handleOpenURL"), sdk == "qq" ? 1u : 0u);
        EXPECT_EQ(ShareSdk::calls().count("handleOpenURL"), sdk == "share" ? 1u : 0u);
    }
}

TEST_F(LifeCycleTest, AWeiboAuthorisationPostsSinaSuccessWithTheTokenAndUser) {
    auto app = laterLaunch();
    // Type 4 makes the returning URL go to the Weibo SDK, which then calls the delegate with the
    // token and user.
    app->setComicShareType(4);
    Heard<SinaLogin> success(kSinaSuccess);
    WeiboSdk::setTestAccount("2000000002", "WB-TOKEN-X");
    ASSERT_TRUE(WeiboSdk::sendRequest({"https://redirect.example/", "all", {}}));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return success.count() == 1; }, 5));
    EXPECT_EQ(success.payloads()[0].accessToken, "WB-TOKEN-X");
    EXPECT_EQ(success.payloads()[0].userID, "2000000002");

    // A cancelled authorisation reaches the delegate and is ignored.
    WeiboSdk::setNextStatusCode(kWeiboStatusUserCancel);
    ASSERT_TRUE(WeiboSdk::sendRequest({"https://redirect.example/", "all", {}}));
    // Nothing is posted on a cancellation, so the test waits for the second delivered return
    // instead. Without that, the unchanged count could just mean that the answer had not arrived
    // yet.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return OutsideApps::deliveredReturns().size() >= 2; }, 5));
    RunLoop::main().runPending();
    EXPECT_EQ(success.count(), 1u);
}

TEST_F(LifeCycleTest, AQQLoginReturnsToTheQQSdk) {
    auto app = laterLaunch();
    // Type 2 routes the returning URL to the QQ SDK, which in turn calls the login's delegate.
    app->setComicShareType(2);
    auto login = std::make_shared<QQLogin>();
    auto auth = QQAuth::initWithAppId_andDelegate(AppDelegate::kQQAppId, login);
    ASSERT_TRUE(auth->authorize({"get_user_info"}, false));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return login->logins == 1; }, 5));
    const auto returns = OutsideApps::deliveredReturns();
    ASSERT_FALSE(returns.empty());
    // The URL was claimed on the way back, so the delegate passed the QQ SDK's answer on to the
    // platform.
    EXPECT_TRUE(returns.back().handled);
}

TEST_F(LifeCycleTest, TheOlderEntryHasNoBrowserOrAlipayStepAndShowsTheHostForFiveAndSix) {
    auto app = laterLaunch();
    AlipaySdk::defaultService().calls().clear();
    app->setComicShareType(5);
    // Only the host is shown, decoded from its percent escapes: "%E4%B8%AD%E6%96%87" becomes "中文",
    // and the path "/x" is left out.
    EXPECT_TRUE(app->application_handleOpenURL(application(), "kuv://%E4%B8%AD%E6%96%87/x"));
    auto alert = AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "提示");
    EXPECT_EQ(alert->message(), "中文");
    AlertView::dismissAll();

    app->setComicShareType(4);  // not the Weibo SDK here
    EXPECT_FALSE(app->application_handleOpenURL(application(), "wbx://response"));
    EXPECT_EQ(WeiboSdk::calls().count("handleOpenURL"), 0u);
    // The log was cleared at the start, so this covers both calls made through the older entry.
    EXPECT_EQ(AlipaySdk::defaultService().calls().count("processOrderWithPaymentResult"), 0u);
}

// ---- The delegate's alerts --------------------------------------------------------------------------

TEST_F(LifeCycleTest, AlertButtonsOpenTheStorePage) {
    auto app = laterLaunch();
    application().clearOpenedURLs();
    // The alert is never shown; it is built and handed straight to the click handler, which tells
    // the update alert by its tag and the choice by the button index, 0 being the cancel button.
    auto update = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        "更新提示", "new", app, "稍后更新", {"立即更新"});
    update->setTag(AppDelegate::kUpdateAlertTag);
    app->alertView_clickedButtonAtIndex(*update, 0);
    EXPECT_TRUE(application().openedURLs().empty());
    app->alertView_clickedButtonAtIndex(*update, 1);
    ASSERT_EQ(application().openedURLs().size(), 1u);
    EXPECT_EQ(application().openedURLs()[0], AppDelegate::appStorePageURL());
    // Opening the store from the update alert keeps the launch count. That it is above zero here
    // also makes the later check of 0 show a real reset.
    EXPECT_GT(AppGlobalData::loadAppStatus()->appOpenCount(), 0);

    // The rating alert: its first button resets the launch count and opens the store page.
    application().clearOpenedURLs();
    // No tag is set on this one, so the handler takes it for the rating alert. Its cancel button,
    // index 0, is the one that opens the store, the reverse of the update alert.
    auto rating = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("", "", app, "好评",
                                                                                               {"不喜欢"});
    app->alertView_clickedButtonAtIndex(*rating, 1);
    EXPECT_TRUE(application().openedURLs().empty());
    // "不喜欢" opens the feedback SDK's own page over the tab shell.
    auto shell = app->taviTabBarController();
    ASSERT_TRUE(shell);
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::FeedbackViewController>(shell->presentedViewController()));
    // Closes the feedback page without animation, so the shell is clear before the other button is
    // tried.
    shell->dismissViewControllerAnimated(false, nullptr);
    app->alertView_clickedButtonAtIndex(*rating, 0);
    EXPECT_EQ(application().openedURLs().size(), 1u);
    EXPECT_EQ(AppGlobalData::loadAppStatus()->appOpenCount(), 0);
}
