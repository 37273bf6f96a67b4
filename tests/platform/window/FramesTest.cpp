// What the window draws and when: the screen is marked changed only by changes, animations show the
// values in between while the model holds the end state, the run loop wakes an outside loop, and
// the screen on top is known by its class.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Presentation.h"
#include "platform/uikit/TopScreen.h"
#include "platform/uikit/ViewController.h"
#include "tests/platform/uikit/core_support.h"

using namespace platform;

namespace {

class FramesTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        Presentation::reset();
        Presentation::setEnabled(true);
        window = Window::create();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        Presentation::setEnabled(false);
        Presentation::reset();
        UITest::TearDown();
    }
    std::shared_ptr<Window> window;
};

TEST_F(FramesTest, OnlyAChangeMarksTheScreenForDrawing) {
    auto label = Label::create(Rect(0, 0, 100, 20));
    window->addSubview(label);
    label->setText("一");
    uint64_t drawn = View::displayGeneration();
    // The same values again (as a timer re-setting a label would): nothing to draw.
    label->setAlpha(1);
    label->setHidden(false);
    label->setFrame(Rect(0, 0, 100, 20));
    EXPECT_EQ(View::displayGeneration(), drawn);
    for (auto change : std::vector<std::function<void()>>{
             [&] { label->setText("二"); }, [&] { label->setAlpha(0.5); }, [&] { label->setHidden(true); },
             [&] { label->setCenter({60, 60}); }, [&] { label->removeFromSuperview(); }}) {
        change();
        EXPECT_GT(View::displayGeneration(), drawn);
        drawn = View::displayGeneration();
    }
}

TEST_F(FramesTest, ABlockAnimationShowsItsInBetweenValuesWhileTheModelHoldsTheEnd) {
    auto v = View::create(Rect(0, 0, 100, 100));
    window->addSubview(v);
    v->setAlpha(0);
    View::animateWithDuration(1.0, 0, kAnimationOptionCurveLinear, [&] {
        v->setAlpha(1);
        v->setCenter({250, 50});
    });
    EXPECT_EQ(v->alpha(), 1);  // the model: the end state at once, as tests see it
    EXPECT_TRUE(Presentation::isAnimating());
    advance(0.5);
    auto shown = Presentation::presented(*v);
    EXPECT_NEAR(shown.alpha, 0.5, 1e-9);
    EXPECT_NEAR(shown.center.x, 150, 1e-9);
    advance(0.6);
    {
        Presentation::Frame frame;  // a frame after the end drops the finished animation
    }
    EXPECT_FALSE(Presentation::isAnimating());
    EXPECT_EQ(Presentation::presented(*v).alpha, 1);
}

TEST_F(FramesTest, EaseCurvesDelaysAndLayerAnimationsArePresentedAndAHiddenViewNeedsNoFrames) {
    auto v = View::create(Rect(0, 0, 100, 100));
    window->addSubview(v);
    View::animateWithDuration(1.0, 0.5, kAnimationOptionCurveEaseIn, [&] { v->setCenter({150, 50}); });
    EXPECT_EQ(Presentation::presented(*v).center.x, 50);  // waiting out its delay
    advance(1.0);
    EXPECT_NEAR(Presentation::presented(*v).center.x, 50 + 100 * 0.25, 1e-9);  // ease-in at half time

    auto spin = BasicAnimation::create("transform.rotation.z");
    spin->fromValue = 0.0;
    spin->toValue = 2 * M_PI;
    spin->duration = 1.0;
    spin->repeatCount = kAnimationRepeatForever;
    auto spinner = View::create(Rect(0, 0, 20, 20));
    window->addSubview(spinner);
    spinner->layer().addAnimation(spin, "spin");
    advance(0.25);
    EXPECT_NEAR(Presentation::presented(*spinner).transform.rotationAngle(), M_PI / 2, 1e-9);
    EXPECT_TRUE(Presentation::isAnimating());
    v->setCenter({200, 50});  // a change outside a block ends the block's animation
    spinner->setHidden(true);
    EXPECT_FALSE(Presentation::isAnimating());
    spinner->layer().removeAnimationForKey("spin");
    spinner->setHidden(false);
    EXPECT_TRUE(Presentation::presented(*spinner).transform.isIdentity());
}

TEST_F(FramesTest, NothingIsRememberedWhileNoWindowAsksForFrames) {
    Presentation::setEnabled(false);
    auto v = View::create(Rect(0, 0, 100, 100));
    window->addSubview(v);
    View::animateWithDuration(1.0, [&] { v->setAlpha(0); });
    EXPECT_FALSE(Presentation::isAnimating());
}

TEST_F(FramesTest, TheRunLoopWakesAnOutsideLoopAndTellsWhenItsNextWorkIsDue) {
    auto& loop = RunLoop::main();
    loop.useRealClock();
    std::atomic<int> wakes{0};
    loop.setWakeHandler([&] { ++wakes; });
    EXPECT_LT(loop.secondsUntilNextWork(), 0);  // nothing waits: sleep until woken
    loop.postAfter(5, [] {});
    double due = loop.secondsUntilNextWork();
    EXPECT_GT(due, 4);
    EXPECT_LE(due, 5);
    std::thread([&] { loop.post([] {}); }).join();  // another thread's post wakes the outside loop
    EXPECT_GE(wakes.load(), 2);
    EXPECT_EQ(loop.secondsUntilNextWork(), 0);
    loop.runPending();
    loop.stop();
    EXPECT_EQ(loop.secondsUntilNextWork(), 0);
    EXPECT_TRUE(loop.takeStopRequest());
    EXPECT_FALSE(loop.takeStopRequest());
    loop.setWakeHandler(nullptr);
    loop.reset();
}

class BookShelf : public ViewController {};
class Welcome : public ViewController {};

TEST_F(FramesTest, TheScreenOnTopIsKnownByItsClassAndChangesAreReportedOncePerBurst) {
    int changes = 0;
    setScreenChangeHandler([&] { ++changes; });
    auto shelf = std::make_shared<BookShelf>();
    window->setRootViewController(shelf);
    EXPECT_EQ(controllerClassName(*topScreenController()), "BookShelf");
    // A screen's view laid over the window (the welcome pages) is on top.
    auto welcome = std::make_shared<Welcome>();
    window->addSubview(welcome->view());
    EXPECT_EQ(topScreenController(), welcome);
    RunLoop::main().runPending();
    EXPECT_EQ(changes, 1);
    welcome->view()->removeFromSuperview();
    EXPECT_EQ(topScreenController(), shelf);
    RunLoop::main().runPending();
    EXPECT_EQ(changes, 2);
    setScreenChangeHandler(nullptr);
}

}  // namespace
