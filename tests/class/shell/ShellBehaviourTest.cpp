// The tab shell's badge, night-mode dimming, the progress HUDs and the network notices.
#include <thread>

#include "class/common/Notices.h"
#include "class/common/Utility.h"
#include "class/store/Bookshelf1.h"
#include "class/store/BookshelfManager.h"
#include "class/model/User.h"
#include "class/store/Bookshelf.h"
#include "class/store/DatabaseManager2.h"
#include "platform/foundation/Log.h"
#include "platform/media/Image.h"
#include "platform/render/Renderer.h"
#include "platform/uikit/BadgeView.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressHUD.h"
#include "tests/class/shell/ShellTestSupport.h"
#include "tests/support/LoginKeyForTests.h"

using namespace platform;

namespace {

// Stands in for the stored shelf: a number of entries with an update.
class ShelfWithUpdates : public AppDelegate {
public:
    // Static, so a test can set the number before launch builds the delegate. It outlives the test
    // that set it, which is why SetUp puts it back to 0.
    static inline long updates = 0;
    long getBookshelfUpdateCount() override { return updates; }
};

// Tests change login, settings, the shelf count or a notification, then read the result off the
// live views. The helpers are static and work only on what they are handed or on the shared
// application data.
class ShellBehaviourTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ShelfWithUpdates::updates = 0;
    }
    // Null when the delegate's badge view is missing or of another type, so callers that are not
    // sure of it assert on the result first.
    static std::shared_ptr<BadgeView> badgeOf(const std::shared_ptr<AppDelegate>& app) {
        return std::dynamic_pointer_cast<BadgeView>(app->bookshelfBadgeView());
    }
    // Login state here is just the shared user's key, with nullopt standing for logged out. The
    // tests follow it with a launch or a recount before they read the badge.
    static void logIn(bool in) {
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(in ? std::optional<std::string>("K") : std::nullopt));
    }
    // A delegate with a window of its own, not launched (for the HUD and network rules).
    static std::shared_ptr<AppDelegate> bareDelegate() {
        auto app = AppDelegate::init();
        auto window = Window::create();
        window->makeKeyAndVisible();
        app->setWindow(window);
        return app;
    }
    // Looks at direct subviews only and goes by tag, so a text HUD, whose tag is 0, is not
    // counted.
    static size_t busyHUDs(const std::shared_ptr<View>& window) {
        size_t n = 0;
        for (auto& v : window->subviews())
            if (v->tag() == AppDelegate::kBusyHUDTag) ++n;
        return n;
    }
    // The counterpart of busyHUDs: it goes by mode, so indeterminate HUDs are left out whatever
    // their tag. The order of allHUDsForView is kept.
    static std::vector<std::shared_ptr<ProgressHUD>> textHUDs(const std::shared_ptr<View>& window) {
        std::vector<std::shared_ptr<ProgressHUD>> out;
        for (auto& hud : ProgressHUD::allHUDsForView(window))
            if (hud->mode() == ProgressHUDMode::Text) out.push_back(hud);
        return out;
    }
};

TEST_F(ShellBehaviourTest, BadgeCountsUpdatesOnlyForALoggedInUserWithNoticesOn) {
    struct Case {
        bool loggedIn;
        bool notify;
        long updates;
        long shown;
    };
    const Case cases[] = {
        {false, true, 3, 0},  // logged out: no badge whatever the shelf holds
        {true, false, 3, 0},  // update notices switched off
        {true, true, 3, 3},
        {true, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loggedIn << c.notify << c.updates);
        // Each row gets a process of its own, so no login, setting or badge carries over from the
        // row before.
        endProcess();
        newProcess();
        logIn(c.loggedIn);
        UserConfig::shareUserConfigInstance()->setIsNotifyUpdate(c.notify);
        // Login, notice setting and count must all be in place before launch, because the launch
        // itself makes the recount checked below.
        ShelfWithUpdates::updates = c.updates;
        auto app = launch<ShelfWithUpdates>();
        // The first recount of the launch already reached the badge: the observers were in place
        // before the tab shell posted it (nothing has run on the loop yet).
        auto badge = badgeOf(app);
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->value(), c.shown);
        EXPECT_EQ(badge->isShowingBadge(), c.shown > 0);
        // The styling is checked only on the row that shows a badge (logged in, notices on, 3
        // updates). The other rows end at value 0 with nothing showing.
        if (c.shown > 0) {
            EXPECT_EQ(badge->badgeAlignment(), BadgeAlignment::TopRight);
            EXPECT_EQ(badge->badgeBackgroundColor(), Color::red());
            EXPECT_EQ(badge->badgeStrokeWidth(), 0);
            EXPECT_EQ(badge->badgeMinimumDiameter(), 10);
            EXPECT_EQ(badge->superview(), app->taviTabBarController()->buttonAtIndex(1));
        }
    }
}

TEST_F(ShellBehaviourTest, LaterRecountsFollowTheShelfFromAnyThread) {
    logIn(true);
    auto app = launch<ShelfWithUpdates>();
    auto badge = badgeOf(app);
    EXPECT_EQ(badge->value(), 0);
    ShelfWithUpdates::updates = 4;
    // Posted on the main thread, the recount is finished when post returns, so the new value is
    // read without turning the loop.
    kBookshelfLatestCountChanged.post();
    EXPECT_EQ(badge->value(), 4);
    // From a worker thread the recount runs on the main thread.
    ShelfWithUpdates::updates = 2;
    std::thread([] {
        kBookshelfLatestCountChanged.post();
    }).join();
    // The join proves the post is over, yet the badge still reads 4: the recount is waiting for
    // the main loop, and only runUntil lets it become 2.
    EXPECT_EQ(badge->value(), 4);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return badge->value() == 2; }, 5));
    // Logging out and recounting clears it.
    logIn(false);
    // Reloading the shelf brings about a recount as well. The count is still 2 here, so the 0
    // comes from the missing login and not from an empty shelf.
    AppGlobalData::shareAppGlobalData()->bookshelfManager()->getAllBookshelfFromDB();
    EXPECT_EQ(badge->value(), 0);
}

TEST_F(ShellBehaviourTest, BadgeCountsTheStoredShelfEntriesWithAnUpdate) {
    logIn(true);
    // The plain delegate is launched here, so the count comes from the database and not from the
    // fixed number of ShelfWithUpdates.
    auto app = launch();
    auto badge = badgeOf(app);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->value(), 0);  // an empty shelf
    auto entry = [](const std::string& id, bool update) {
        auto r = std::make_shared<Bookshelf1>();
        r->comicId = id;
        r->comicName = "comic " + id;
        r->isHasUpdate = update;
        return r;
    };
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    // The badge is read only after the explicit post below. Entries 1 and 3 carry an update and 2
    // does not, so it goes from 0 to 2.
    db->inMainAddBookshelfWithBookshelfList({entry("1", true), entry("2", false), entry("3", true)});
    kBookshelfLatestCountChanged.post();
    EXPECT_EQ(badge->value(), 2);
    EXPECT_EQ(app->getBookshelfUpdateArray().size(), 2u);
    EXPECT_EQ(app->getBookshelfUpdateCount(), 2);
    // Logged out: no badge, whatever the stored shelf holds.
    logIn(false);
    kBookshelfLatestCountChanged.post();
    EXPECT_EQ(badge->value(), 0);
}

TEST_F(ShellBehaviourTest, BadgeHidesAndShowsByTheNotification) {
    logIn(true);
    ShelfWithUpdates::updates = 1;
    auto app = launch<ShelfWithUpdates>();
    auto badge = badgeOf(app);
    // The count stays 1 throughout, so isShowingBadge changes through the hidden flag alone. The
    // third value checks that hiding works again after a show.
    for (bool hidden : {true, false, true}) {
        kShouldChangeBookshelfButtonBadgeStatus.post(hidden);
        EXPECT_EQ(badge->isHidden(), hidden);
        EXPECT_EQ(badge->isShowingBadge(), !hidden);
    }
}

TEST_F(ShellBehaviourTest, NightModeDimsTheTabShell) {
    auto app = launch();
    auto shell = app->taviTabBarController()->view();
    kChangeWindowsModel.post(true);
    // Widened to double, 0.6f is about 0.600000024, so an exact comparison with the double 0.6
    // fails. Both checks rely on that difference.
    EXPECT_EQ(shell->alpha(), double(0.6f));
    EXPECT_NE(shell->alpha(), 0.6);  // the single-precision value, as it has always been set
    kChangeWindowsModel.post(false);
    EXPECT_EQ(shell->alpha(), 1.0);
}

TEST_F(ShellBehaviourTest, TwoBusyHUDsAndOneCloseLeaveOne) {
    auto app = bareDelegate();
    auto window = app->window();
    app->closeLumo();  // nothing to close
    app->showLumo("加载中...");
    app->showLumo("同步中...");
    EXPECT_EQ(busyHUDs(window), 2u);
    // Both HUDs carry the same tag and the lookup gives the first one shown. Closing takes that
    // one away, so the second text is what remains, and each show needs its own close.
    auto hud = std::dynamic_pointer_cast<ProgressHUD>(window->viewWithTag(AppDelegate::kBusyHUDTag));
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->mode(), ProgressHUDMode::Indeterminate);
    EXPECT_EQ(hud->labelText(), "加载中...");
    EXPECT_EQ(hud->labelFont(), Font::named("Helvetica-Bold", 15));
    EXPECT_TRUE(hud->isShowing());
    app->closeLumo();
    EXPECT_EQ(busyHUDs(window), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<ProgressHUD>(window->viewWithTag(AppDelegate::kBusyHUDTag))->labelText(),
              "同步中...");
    app->closeLumo();
    EXPECT_EQ(busyHUDs(window), 0u);
}

TEST_F(ShellBehaviourTest, ATimedHUDSurvivesCloseLumoAndGoesAfterItsTime) {
    // The manual clock is set before the HUD is made, so its two seconds pass only through the
    // advance calls below.
    RunLoop::main().useManualClock();
    auto app = bareDelegate();
    auto window = app->window();
    app->showLumo("请稍候");
    app->openLumoView_DelayTime("已加入书架", 2);
    auto timed = textHUDs(window);
    ASSERT_EQ(timed.size(), 1u);
    // Tag 0 sets it apart from the busy HUD, which is why the closeLumo below removes the one and
    // leaves the other in the window.
    EXPECT_EQ(timed[0]->tag(), 0);
    EXPECT_EQ(timed[0]->labelText(), "已加入书架");
    EXPECT_EQ(timed[0]->labelFont(), Font::named("Helvetica-Bold", 13));
    EXPECT_EQ(timed[0]->indicator(), nullptr);
    app->closeLumo();
    EXPECT_EQ(busyHUDs(window), 0u);
    EXPECT_EQ(timed[0]->superview(), window);
    EXPECT_TRUE(timed[0]->isShowing());
    RunLoop::main().advance(1.9);
    EXPECT_EQ(timed[0]->superview(), window);
    // 1.9 + 0.1 reaches the two seconds, then the fade has to finish before the HUD leaves its
    // superview. The last 0.05 is margin.
    RunLoop::main().advance(0.1 + ProgressHUD::kFadeSeconds + 0.05);
    EXPECT_EQ(timed[0]->superview(), nullptr);
}

TEST_F(ShellBehaviourTest, NetworkChangesShowNoticesAfterTheFirst) {
    auto app = bareDelegate();
    auto window = app->window();
    // Calls the delegate's handler directly with a hand-made notification, so no real network
    // change is needed and the result can be read at once.
    auto change = [&](int status) {
        Notification n;
        n.name = kReachabilityChangedNotification;
        n.userInfo["status"] = status;
        app->reachabilityChanged(n);
    };
    // An empty string means no text HUD is in the window, which lets the table below write "no
    // notice" as "".
    auto lastNotice = [&]() -> std::string {
        auto huds = textHUDs(window);
        return huds.empty() ? "" : huds.back()->labelText();
    };
    change(ReachableViaWiFi);  // the monitor's first report after it starts
    EXPECT_EQ(app->comeinAppTotal(), 1);
    EXPECT_FALSE(app->isChangeNetStatus());
    EXPECT_TRUE(textHUDs(window).empty());

    struct Case {
        int status;
        bool readPage;
        bool background;
        const char* notice;
    };
    const Case cases[] = {
        {ReachableViaWiFi, false, false, "当前为Wi-fi网络"},
        {ReachableViaWiFi, true, false, ""},  // the paged reader is on screen
        {ReachableViaWWAN, true, false, "当前为3G/4G网络"},
        {NotReachable, false, false, "当前没有可用网络"},
        {NotReachable, false, true, ""},  // in the background nothing shows
        {7, false, false, ""},
    };
    // Starts at 1 because the first report above was already counted. Every row adds one, even
    // those that show nothing, so the six rows end at 7.
    int64_t count = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Notices of the previous row would still be in the window and lastNotice would return
        // their text, so they are taken out first.
        for (auto& hud : textHUDs(window)) hud->removeFromSuperview();
        // Put back to false so that the true expected below can only come from this row's change.
        app->setIsChangeNetStatus(false);
        app->setIsComicReadPage(c.readPage);
        app->setIsComicinDidEnterBackgroud(c.background);
        change(c.status);
        EXPECT_EQ(app->comeinAppTotal(), ++count);
        EXPECT_TRUE(app->isChangeNetStatus());
        EXPECT_EQ(lastNotice(), c.notice);
    }
}

// A panel view of the detail and download pages.
class GreyPanel : public View {
public:
    using View::View;
    void drawRect(GraphicsContext& context, const Rect&) override { Utility::drawRectLine(context); }
};

TEST_F(ShellBehaviourTest, GreyPanelEndsAboveTheBottomOfTheScreen) {
    const double h = Screen::mainScreen().bounds().height();
    auto panel = std::make_shared<GreyPanel>(Rect{0, 0, 320, h});
    RenderOptions options;
    // At scale 1 one point is one pixel, so the coordinates below can be read as points.
    options.scale = 1;
    auto picture = Renderer::render(*panel, options);
    ASSERT_NE(picture, nullptr);
    // Reads the first of a pixel's four bytes, with rows packed without padding. One channel is
    // enough to tell the grey from the white around it.
    auto pixel = [&](int x, int y) { return picture->data()[(size_t(y) * picture->pixelWidth() + size_t(x)) * 4]; };
    // 0.75 × 255 is 191.25, hence the tolerance of 1.
    EXPECT_NEAR(pixel(10, 10), 191, 1);                   // grey 0.75 inside
    // The last pixel inside: columns 0 to 299 make 300 points, and the grey ends at h - 157, so
    // its last row is h - 158. For a height of 568 that is row 410.
    EXPECT_NEAR(pixel(299, int(h) - 158), 191, 1);        // to its bottom right corner
    EXPECT_EQ(pixel(310, 10), 255);                       // 300 points wide
    EXPECT_EQ(pixel(10, int(h) - 150), 255);              // ends 157 points above the bottom
}

}  // namespace

namespace {

TEST_F(ShellTest, AMissingNetworkInterfaceIsNoErrorOnTheLog) {
    // No en0 on this machine: the address is left out and only the debug log mentions it.
    platform::Device::setNetRootForTests(dir_ + "/no-interfaces");
    // Captures the log while stderr is captured separately, so the same text can be shown to be in
    // the one and absent from the other.
    platform::LogCapture captured;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AppDelegate::macString(), std::nullopt);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // The root is put back before the remaining checks. Nothing above it returns early, since
    // EXPECT lets the test go on, so later tests do not inherit the missing directory.
    platform::Device::setNetRootForTests("");
    EXPECT_EQ(printed.find("if_nametoindex"), std::string::npos) << printed;
    EXPECT_TRUE(captured.contains("if_nametoindex"));
}

}  // namespace
