// The two screen bases: the modal navigation controller that never turns, and the portrait screen
// that brings the status bar back upright when it comes on screen.
#include <gtest/gtest.h>

#include <memory>

#include "class/common/BasePortraitViewController.h"
#include "class/common/ModalNavigationController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusBar.h"
#include "platform/uikit/Window.h"

using namespace platform;

namespace {

// A screen that would turn every way (the reader in landscape).
struct TurningScreen : ViewController {
    // Both answers are as permissive as they can be, so when a test sees a turn refused, the
    // refusal comes from the controller around this screen and not from the screen itself.
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return kInterfaceOrientationMaskAll; }
};

struct ProfilePage : BasePortraitViewController {
    int appeared = 0;
    // The base runs first, so its own work on appearing still happens; an override that left the
    // call out would cut it off. The counter then shows how often the page was told to appear.
    void viewWillAppear(bool animated) override {
        BasePortraitViewController::viewWillAppear(animated);
        ++appeared;
    }
};

class ScreenBasesTest : public ::testing::Test {
protected:
    // The run loop, application, status bar and screen are shared by the whole process, so each is
    // reset here; a bar left hidden or turned by one test would otherwise decide the next. The
    // screen is reset before its bounds size the window.
    void SetUp() override {
        auto& loop = RunLoop::main();
        loop.bindToCurrentThread();
        loop.reset();
        loop.useManualClock();
        Window::resetAll();
        Application::sharedApplication().reset();
        StatusBar::shared().reset();
        Screen::mainScreen().reset();
        root = std::make_shared<TurningScreen>();
        window = Window::create(Screen::mainScreen().bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        Window::resetAll();
        Application::sharedApplication().reset();
        StatusBar::shared().reset();
        Screen::mainScreen().reset();
        RunLoop::main().reset();
        // Hands the real clock back, since later tests in the same process would otherwise find
        // time standing still.
        RunLoop::main().useRealClock();
    }
    // The first run carries out what is already queued, so timers started by it are scheduled
    // before the clock moves. The second run carries out what came due within that second.
    static void settle() {
        RunLoop::main().runPending();
        RunLoop::main().advance(1);
        RunLoop::main().runPending();
    }

    std::shared_ptr<TurningScreen> root;
    std::shared_ptr<Window> window;
};

TEST_F(ScreenBasesTest, ModalStackDoesNotRotate) {
    auto& app = Application::sharedApplication();
    auto modal = ModalNavigationController::initWithRootViewController(std::make_shared<TurningScreen>());
    EXPECT_FALSE(modal->shouldAutorotate());
    EXPECT_EQ(modal->supportedInterfaceOrientations(), 2u);
    ASSERT_EQ(modal->viewControllers().size(), 1u);
    ASSERT_TRUE(root->presentViewController(modal, false));
    settle();
    // The screen inside the stack allows every orientation, so a refusal here shows that the stack
    // gives its own answer instead of passing on its top screen's.
    EXPECT_FALSE(app.simulateDeviceOrientation(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::Portrait);

    // The same screen without the modal stack turns.
    root->dismissViewControllerAnimated(false);
    settle();
    // The control case: with the stack dismissed the same device turn succeeds, so the refusal
    // above was not caused by the test setup.
    EXPECT_TRUE(app.simulateDeviceOrientation(InterfaceOrientation::LandscapeLeft));
}

TEST_F(ScreenBasesTest, BareModalNavigationControllerHasNoScreens) {
    auto modal = ModalNavigationController::init();
    EXPECT_TRUE(modal->viewControllers().empty());
    // A null root still yields a controller, which is dereferenced here directly; only its stack
    // is empty.
    EXPECT_FALSE(ModalNavigationController::initWithRootViewController(nullptr)->topViewController());
}

TEST_F(ScreenBasesTest, PortraitScreenBringsTheStatusBarBackUpright) {
    auto& app = Application::sharedApplication();
    auto nav = ModalNavigationController::initWithRootViewController(std::make_shared<TurningScreen>());
    ASSERT_TRUE(root->presentViewController(nav, false));
    settle();
    // As the reader leaves it: hidden and turned.
    app.setStatusBarHidden(true);
    app.setStatusBarOrientation(InterfaceOrientation::LandscapeRight);

    auto page = std::make_shared<ProfilePage>();
    // The push is animated, so the clock has to move before the results are read.
    nav->pushViewController(page, true);
    settle();
    EXPECT_EQ(page->appeared, 1);
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::Portrait);
}

TEST_F(ScreenBasesTest, PortraitScreenOrientationAnswers) {
    BasePortraitViewController page;
    EXPECT_TRUE(page.shouldAutorotate());
    EXPECT_EQ(page.supportedInterfaceOrientations(), 2u);
    EXPECT_EQ(page.preferredInterfaceOrientationForPresentation(), InterfaceOrientation::Portrait);
    struct Case {
        InterfaceOrientation o;
        bool allowed;
    };
    // This older question is wider than the mask above: upside down is accepted here although the
    // mask of 2 has only the portrait bit.
    for (const Case& c : {Case{InterfaceOrientation::Portrait, true}, Case{InterfaceOrientation::PortraitUpsideDown, true},
                          Case{InterfaceOrientation::LandscapeLeft, false},
                          Case{InterfaceOrientation::LandscapeRight, false}}) {
        EXPECT_EQ(page.shouldAutorotateToInterfaceOrientation(c.o), c.allowed) << int(c.o);
    }
}

}  // namespace
