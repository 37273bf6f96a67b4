/*
 * Drives view controllers, navigation, tabs, windows and nibs on a manual clock and compares what
 * they report with the expected results. Probe controllers append their lifecycle callbacks to one
 * shared log, so an expected list proves both which callbacks ran and in what order. Tests that
 * need appearance callbacks put a controller in a visible window, clear the log of setup noise,
 * act, and then advance the clock to finish any animated transition. Pending run loop work is
 * usually drained before the final checks, because the end of a transition may be delivered there.
 */
#include <string>
#include <vector>

#include "core_support.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;

namespace {

// One log for all probes, so the callbacks of different controllers are interleaved in the order
// they really ran. Tests clear it midway to drop the entries made while a scene is being built.
std::vector<std::string> g_log;

// Writes each callback as "<name>.<callback>".
class Probe : public ViewController {
public:
    explicit Probe(std::string name) : name_(std::move(name)) {}
    static std::shared_ptr<Probe> make(const std::string& name) { return std::make_shared<Probe>(name); }
    // None of these overrides calls the base class, and the animated flag is ignored. Animated and
    // plain transitions therefore write the same entries and differ only in when they are written.
    void viewDidLoad() override { g_log.push_back(name_ + ".didLoad"); }
    void viewWillAppear(bool) override { g_log.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { g_log.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { g_log.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { g_log.push_back(name_ + ".didDisappear"); }

private:
    std::string name_;
};

class CoreController : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // The log is a global that outlives a test, so entries from an earlier one would otherwise
        // show up in the next comparison.
        g_log.clear();
    }
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(CoreController, ViewLoadsOnFirstUseOnly) {
    auto vc = Probe::make("a");
    // Has to be asked before view(), because view() itself triggers the loading.
    EXPECT_FALSE(vc->isViewLoaded());
    auto v = vc->view();
    EXPECT_TRUE(vc->isViewLoaded());
    EXPECT_EQ(vc->view(), v);
    // view() has run twice by now, so a single entry proves that the second call reused the loaded
    // view. There are no appearance entries because the controller was never put on screen.
    EXPECT_EQ(g_log, Log{"a.didLoad"});
    EXPECT_EQ(v->viewController(), vc);
    EXPECT_EQ(v->frame(), Screen::mainScreen().applicationFrame());
}

// The controller passes a nib name to its base class, and the first view() call runs the builder
// registered under that name with the controller as owner. The root view returned by the builder
// becomes the controller's view.
TEST_F(CoreController, NibBuilderMakesTheViewAndWiresOutlets) {
    struct Owner : ViewController {
        explicit Owner() : ViewController("OwnerNib") {}
        std::shared_ptr<View> button;
        int taps = 0;
    };
    NibRegistry::registerNib("OwnerNib", [](const std::shared_ptr<void>& owner) {
        // The owner arrives without a type and this cast checks nothing, so the name must only be
        // loaded with an Owner.
        auto o = std::static_pointer_cast<Owner>(owner);
        auto root = View::create({0, 0, 320, 480});
        auto b = View::create({0, 0, 44, 44});
        b->setTag(3);
        root->addSubview(b);
        o->button = b;
        return std::vector<std::shared_ptr<View>>{root};
    });
    auto vc = std::make_shared<Owner>();
    auto v = vc->view();
    EXPECT_EQ(v->frame(), Rect(0, 0, 320, 480));
    // Finds the button through the view tree by its tag and compares it with the outlet, which
    // proves that both refer to the same object.
    EXPECT_EQ(v->viewWithTag(3), vc->button);
    EXPECT_TRUE(NibRegistry::loadNibNamed("NoSuchNib").empty());
    // The builder assigns the outlet whenever it runs, so the comparison with vc->button has to
    // come before this further load.
    EXPECT_EQ(NibRegistry::firstObject<View>("OwnerNib", vc)->subviews().size(), 1u);
    // The registry is reached through static calls, so the name would otherwise stay registered
    // after this test.
    NibRegistry::unregisterNib("OwnerNib");
}

// One table for the appearance order of every kind of transition.
TEST_F(CoreController, AppearanceCallbackOrder) {
    // "before" is the log right after act returns, and "after" is what is added once the wait has
    // passed and the run loop is drained. With a wait of 0 the whole transition belongs in
    // "before".
    struct Case {
        const char* name;
        std::function<void()> act;
        double wait;  // seconds on the manual clock before the second half of the callbacks
        Log before, after;
    };
    // The table below is built once, while these pointers are still null. Its lambdas capture them
    // by reference, so each case acts on the objects that setUp has just made.
    std::shared_ptr<Probe> a, b, c, m, t1, t2;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<TabBarController> tabs;
    std::shared_ptr<Window> window;
    bool completed = false;
    // Builds a fresh scene for each case: a tab bar controller whose first tab is a navigation
    // controller showing a, and whose second tab is t2. Thus a is the visible screen when act
    // runs.
    auto setUp = [&] {
        Window::resetAll();
        a = Probe::make("a");
        b = Probe::make("b");
        c = Probe::make("c");
        m = Probe::make("m");
        t2 = Probe::make("t2");
        nav = NavigationController::initWithRootViewController(a);
        tabs = TabBarController::initWithViewControllers_imageArray({nav, t2}, {});
        window = Window::create();
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        completed = false;
        // Lets the callbacks of the first appearance arrive before the log is cleared, so that
        // they are not counted as part of the case.
        RunLoop::main().runPending();
        g_log.clear();
    };
    // The two "will" callbacks come first, the leaving screen before the arriving one, and then
    // the two "did" callbacks in the same order. A didLoad appears only where a screen is shown
    // for the first time. For example, an animated push logs b.didLoad, a.willDisappear and
    // b.willAppear at once, and a.didDisappear and b.didAppear after kTransitionDuration.
    std::vector<Case> cases = {
        {"push not animated", [&] { nav->pushViewController(b, false); }, 0,
         {"b.didLoad", "a.willDisappear", "b.willAppear", "a.didDisappear", "b.didAppear"}, {}},
        {"push animated",
         [&] { nav->pushViewController(b, true); }, kTransitionDuration,
         {"b.didLoad", "a.willDisappear", "b.willAppear"}, {"a.didDisappear", "b.didAppear"}},
        {"pop animated",
         [&] {
             // Pushed without animation so that b is fully shown, and its callbacks can be
             // cleared, before the pop under test begins.
             nav->pushViewController(b, false);
             g_log.clear();
             nav->popViewControllerAnimated(true);
         },
         kTransitionDuration, {"b.willDisappear", "a.willAppear"}, {"b.didDisappear", "a.didAppear"}},
        {"pop to root skips the middle",
         [&] {
             nav->pushViewController(b, false);
             nav->pushViewController(c, false);
             g_log.clear();
             // With the stack a, b, c only c and a are called. b lies between them, was not
             // visible and does not become visible on the way.
             nav->popToRootViewControllerAnimated(false);
         },
         0, {"c.willDisappear", "a.willAppear", "c.didDisappear", "a.didAppear"}, {}},
        {"present animated with completion",
         [&] {
             a->presentViewController(m, true, [&] {
                 completed = true;
                 g_log.push_back("completion");
             });
         },
         kTransitionDuration, {"m.didLoad", "a.willDisappear", "m.willAppear"},
         {"a.didDisappear", "m.didAppear", "completion"}},
        {"dismiss",
         [&] {
             a->presentViewController(m, false);
             g_log.clear();
             // The presented screen dismisses itself here, and the callbacks still pair m with a,
             // the screen that becomes visible again.
             m->dismissViewControllerAnimated(true, [&] { g_log.push_back("completion"); });
         },
         kTransitionDuration, {"m.willDisappear", "a.willAppear"}, {"m.didDisappear", "a.didAppear", "completion"}},
        {"tab switch", [&] { tabs->setSelectedIndex(1); }, 0,
         {"a.willDisappear", "t2.didLoad", "t2.willAppear", "a.didDisappear", "t2.didAppear"}, {}},
        {"tab button tapped",
         [&] { tabs->buttonAtIndex(1)->simulateTap(); }, 0,
         {"a.willDisappear", "t2.didLoad", "t2.willAppear", "a.didDisappear", "t2.didAppear"}, {}},
        {"same tab again does nothing", [&] { tabs->setSelectedIndex(0); }, 0, {}, {}},
    };
    for (auto& cs : cases) {
        setUp();
        cs.act();
        EXPECT_EQ(g_log, cs.before) << cs.name;
        g_log.clear();
        if (cs.wait > 0) {
            // Stops halfway to prove that the second group of callbacks waits for the end of the
            // animation.
            advance(cs.wait / 2);
            EXPECT_TRUE(g_log.empty()) << cs.name << ": too early";
            // The extra microsecond carries the clock past the end even if the two halves add up
            // to slightly less than the full duration through rounding.
            advance(cs.wait / 2 + 1e-6);
        }
        RunLoop::main().runPending();
        // Cases without a wait expect an empty list here, which shows that nothing trails behind a
        // plain transition.
        EXPECT_EQ(g_log, cs.after) << cs.name;
    }
}

TEST_F(CoreController, NavigationStackAndLinks) {
    auto a = Probe::make("a"), b = Probe::make("b"), c = Probe::make("c");
    auto nav = NavigationController::initWithRootViewController(a);
    nav->pushViewController(b, false);
    nav->pushViewController(c, false);
    nav->pushViewController(b, false);  // already in the stack: ignored
    // The stack is a, b, c. The second push of b neither adds an entry nor moves b to the top.
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    EXPECT_EQ(c->navigationController(), nav);
    EXPECT_EQ(nav->topViewController(), c);
    auto popped = nav->popToViewController(a, false);
    // The removed controllers come back in stack order, lowest first, and the target a is not
    // among them.
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{b, c}));
    EXPECT_EQ(c->navigationController(), nullptr);
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);  // the root stays
    nav->setNavigationBarHidden(true, false);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    // The navigation's view first: it places its top screen's view as it loads.
    const Rect bounds = nav->view()->bounds();
    EXPECT_EQ(a->view()->frame(), bounds);  // hidden bar: the content fills the view
}

// Going back while a push still slides in (a quick tap on back): whichever order the transitions end
// in, the screen on top keeps its view in the navigation and the one that left does not.
TEST_F(CoreController, APopDuringAPushLeavesTheTopScreensViewInPlace) {
    // The pop comes either at the very start of the push or halfway through it, so the ends of the
    // two transitions lie together or half a duration apart.
    for (double popAfter : {0.0, kTransitionDuration / 2}) {
        SCOPED_TRACE(popAfter);
        auto window = Window::create();
        auto root = Probe::make("root");
        auto nav = NavigationController::initWithRootViewController(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        auto pushed = Probe::make("pushed");
        nav->pushViewController(pushed, true);
        advance(popAfter);
        nav->popViewControllerAnimated(true);
        // One full duration after the pop is enough for both transitions, because the push started
        // no later than the pop.
        advance(kTransitionDuration + 0.01);
        RunLoop::main().runPending();
        EXPECT_EQ(nav->topViewController(), root);
        EXPECT_EQ(root->view()->superview(), nav->view());
        EXPECT_EQ(root->view()->window(), window);
        EXPECT_EQ(root->appearance(), ViewController::Appearance::Appeared);
        // The local pointer keeps the popped controller alive, so its view can still be examined
        // after it has left the stack.
        EXPECT_FALSE(pushed->view()->superview());
        // Takes this round's window off screen before the next round shows its own.
        window->setHidden(true);
    }
}

TEST_F(CoreController, AnAnimatedDismissOvertakenByAQuickSwapLeavesTheNewScreenShown) {
    // Closing a shown screen with animation, then, before that ends, closing it at once and showing a
    // screen in its place (a new one, or the same one again): the late end must not take that away.
    for (bool sameAgain : {false, true}) {
        SCOPED_TRACE(sameAgain);
        auto window = Window::create();
        auto root = Probe::make("root");
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto first = Probe::make("first");
        root->presentViewController(first, false);
        root->dismissViewControllerAnimated(true);
        advance(kTransitionDuration / 2);
        // Closes the screen at once while the animated dismissal is only halfway, leaving the end
        // of that animation still to come.
        root->dismissViewControllerAnimated(false);
        auto fresh = sameAgain ? first : Probe::make("fresh");
        // A controller that is already presenting refuses another screen, so success here means
        // that the plain dismissal has freed the place immediately.
        ASSERT_TRUE(root->presentViewController(fresh, false));
        // Moves past the moment when the overtaken animation would have ended, which is when a
        // late cleanup could remove the new screen.
        advance(kTransitionDuration + 0.01);
        RunLoop::main().runPending();
        EXPECT_EQ(root->presentedViewController(), fresh);
        EXPECT_EQ(fresh->presentingViewController(), root);
        EXPECT_EQ(fresh->view()->window(), window);
        // In the other round first and fresh are the same controller, whose view is rightly on
        // screen.
        if (!sameAgain) {
            EXPECT_FALSE(first->view()->superview());
        }
        root->dismissViewControllerAnimated(false);
        EXPECT_FALSE(fresh->view()->superview());
        window->setHidden(true);
    }
}

TEST_F(CoreController, PresentingChainAndRefusals) {
    auto window = Window::create();
    auto root = Probe::make("root");
    auto nav = NavigationController::initWithRootViewController(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto m1 = Probe::make("m1"), m2 = Probe::make("m2"), other = Probe::make("other");
    EXPECT_TRUE(root->presentViewController(m1, false));
    // The presenter is the root of the container chain.
    EXPECT_EQ(m1->presentingViewController(), nav);
    EXPECT_EQ(nav->presentedViewController(), m1);
    // The request goes to root, but the presenting is done by nav, which already shows m1.
    EXPECT_FALSE(root->presentViewController(other, false));  // already presenting
    // m1 stands outside nav's container chain and presents nothing yet, so it can carry the next
    // screen.
    EXPECT_TRUE(m1->presentViewController(m2, false));
    EXPECT_EQ(window->topViewController(), m2);
    EXPECT_TRUE(m2->view()->window() == window);
    g_log.clear();
    nav->dismissViewControllerAnimated(false);  // dismisses the whole chain above nav
    // m1 is missing because m2 covered it and it never becomes visible on the way down. root is
    // called although nav was the presenter, since root is the screen showing inside nav.
    EXPECT_EQ(g_log, (Log{"m2.willDisappear", "root.willAppear", "m2.didDisappear", "root.didAppear"}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(m2->view()->superview(), nullptr);
}

TEST_F(CoreController, TabBarButtonsBadgesAndHiding) {
    auto a = Probe::make("a"), b = Probe::make("b");
    // One image map per tab, in tab order. The keys are matched exactly as spelled, "Seleted"
    // included, and the look-up further down uses the same spelling.
    auto tabs = TabBarController::initWithViewControllers_imageArray(
        {a, b}, {{{"Default", "tab_a_normal"}, {"Highlighted", "tab_a_sel.png"}, {"Seleted", "tab_a_sel.png"}},
                 {{"Default", "tab_b_normal"}}});
    auto window = Window::create();
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    ASSERT_EQ(tabs->buttons().size(), 2u);
    EXPECT_TRUE(tabs->buttonAtIndex(0)->isSelected());
    EXPECT_EQ(tabs->buttonAtIndex(0)->imageNames().at("Seleted"), "tab_a_sel.png");
    EXPECT_EQ(tabs->buttonAtIndex(5), nullptr);
    auto badge = tabs->buttonAtIndex(1)->badgeView();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->superview(), tabs->buttonAtIndex(1));
    // Asking again returns the same view, so a caller may fetch the badge repeatedly without
    // stacking new ones on the button.
    EXPECT_EQ(tabs->buttonAtIndex(1)->badgeView(), badge);
    double h = tabs->view()->bounds().height();
    tabs->hideTabBar(true, true);
    // The frame takes its final value as soon as the animation starts. With y equal to the view's
    // height, the bar lies just below the lower edge.
    EXPECT_EQ(tabs->tabBar()->frame().y(), h);
    EXPECT_FALSE(tabs->tabBar()->isHidden());  // hidden once the animation is over
    advance(0.3);
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    // Shows the bar by hand so that the next call would leave a trace if it did any work. The
    // controller still regards the bar as hidden.
    tabs->tabBar()->setHidden(false);
    tabs->hideTabBar(true, false);  // already hidden: nothing happens
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    tabs->hideTabBar(false, false);
    EXPECT_EQ(tabs->tabBar()->frame().y(), h - TabBarController::kTabBarHeight);
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    tabs->setSelectedIndex(7);  // out of range: nothing
    EXPECT_EQ(tabs->selectedIndex(), 0);
}

TEST_F(CoreController, WindowsByLevelAndKey) {
    auto w1 = Window::create();
    auto w2 = Window::create();
    w2->setWindowLevel(kWindowLevelAlert);
    w2->makeKeyAndVisible();
    w1->makeKeyAndVisible();
    EXPECT_EQ(Window::keyWindow(), w1);
    // Windows are listed from the lowest level to the highest. w2 therefore comes last although w1
    // was shown later and is the key window.
    EXPECT_EQ(Window::windows(), (std::vector<std::shared_ptr<Window>>{w1, w2}));
    w1->setHidden(true);
    // Hiding the key window hands the key status to the window that is still visible.
    EXPECT_EQ(Window::keyWindow(), w2);
    EXPECT_EQ(Window::windows().size(), 1u);
}

TEST_F(CoreController, TabBarDelegateMayRefuseATab) {
    struct Guard : TabBarControllerDelegate {
        std::vector<std::string> log;
        bool tabBarController_shouldSelectViewController(TabBarController& t, ViewController& vc) override {
            // Writes "should 1" when the second tab is asked about and "should 0" for any other,
            // because the bool is turned into an integer.
            log.push_back("should " + std::to_string(&vc == t.viewControllers()[1].get()));
            return &vc != t.viewControllers()[2].get();  // the third tab needs a login first
        }
        void tabBarController_didSelectViewController(TabBarController&, ViewController&) override {
            log.push_back("did");
        }
    };
    auto tabs = TabBarController::initWithViewControllers_imageArray(
        {Probe::make("a"), Probe::make("b"), Probe::make("c")}, {});
    auto guard = std::make_shared<Guard>();
    tabs->setDelegate(guard);
    auto window = Window::create();
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    tabs->buttonAtIndex(2)->simulateTap();
    // The refused tap leaves the selection alone and logs "should 0" without a "did".
    EXPECT_EQ(tabs->selectedIndex(), 0);
    advance(1);
    tabs->buttonAtIndex(1)->simulateTap();
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_TRUE(tabs->buttonAtIndex(1)->isSelected());
    EXPECT_FALSE(tabs->buttonAtIndex(0)->isSelected());
    EXPECT_EQ(guard->log, (std::vector<std::string>{"should 0", "should 1", "did"}));
    // Selecting by code asks nobody.
    tabs->setSelectedIndex(2);
    EXPECT_EQ(tabs->selectedIndex(), 2);
    // Still the three entries from the taps: neither delegate method ran, and the third tab was
    // selected although the delegate would have refused it.
    EXPECT_EQ(guard->log.size(), 3u);
}

TEST_F(CoreController, NavigationToolbarTakesItsHeightFromTheContent) {
    auto a = Probe::make("a");
    auto nav = NavigationController::initWithRootViewController(a);
    auto window = Window::create();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    Rect full = nav->view()->bounds();
    EXPECT_TRUE(nav->isToolbarHidden());
    Rect withBar = a->view()->frame();
    // While the toolbar is hidden, the content reaches the lower edge of the navigation's view.
    EXPECT_EQ(withBar.maxY(), full.maxY());
    nav->setToolbarHidden(false);
    ASSERT_NE(nav->toolbar(), nullptr);
    EXPECT_FALSE(nav->toolbar()->isHidden());
    EXPECT_EQ(nav->toolbar()->frame(),
              Rect(0, full.height() - NavigationController::kToolbarHeight, full.width(), NavigationController::kToolbarHeight));
    // Showing the toolbar shortens the content by exactly the toolbar's height, so the two do not
    // overlap.
    EXPECT_EQ(a->view()->frame().maxY(), full.maxY() - NavigationController::kToolbarHeight);
    nav->setToolbarHidden(true);
    EXPECT_TRUE(nav->toolbar()->isHidden());
    EXPECT_EQ(a->view()->frame(), withBar);
}

TEST_F(CoreController, ControllersThatLeaveAreTornDown) {
    auto window = Window::create();
    auto root = Probe::make("root");
    auto nav = NavigationController::initWithRootViewController(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Weak pointers let the test see whether the objects are gone without keeping them alive
    // itself.
    std::weak_ptr<ViewController> pushed, presented;
    std::weak_ptr<View> pushedView, presentedView;
    {
        auto b = Probe::make("b");
        auto m = Probe::make("m");
        nav->pushViewController(b, true);
        root->presentViewController(m, true, [] {});
        // The strong pointers b and m end with this block, so from then on only the navigation and
        // the presentation can keep the two screens alive.
        pushed = b;
        presented = m;
        pushedView = b->view();
        presentedView = m->view();
    }
    advance(kTransitionDuration + 0.01);
    // Both must still exist while they are in use. Without this check, a screen dropped too early
    // would pass the later tests for expiry.
    ASSERT_FALSE(pushed.expired());
    ASSERT_FALSE(presented.expired());
    // Popped and dismissed controllers, with their views, go away once their transitions end.
    nav->dismissViewControllerAnimated(true);
    // Starts while the dismissal is still running, so the teardown is checked with two transitions
    // overlapping.
    nav->popViewControllerAnimated(true);
    advance(kTransitionDuration + 0.01);
    // Queued closures can hold references too, so the queue is emptied before the pointers are
    // examined.
    RunLoop::main().runPending();
    EXPECT_TRUE(pushed.expired());
    EXPECT_TRUE(presented.expired());
    EXPECT_TRUE(pushedView.expired());
    EXPECT_TRUE(presentedView.expired());
    EXPECT_EQ(nav->topViewController(), root);
}
