// What the window draws and when: the screen is marked changed only by changes, animations show the
// values in between while the model holds the end state, the run loop wakes an outside loop, and
// the screen on top is known by its class.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/ImageCarousel.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Presentation.h"
#include "platform/uikit/TopScreen.h"
#include "platform/uikit/ViewController.h"
#include "tests/platform/window/PresentedWindowTest.h"

using namespace platform;

namespace {

using FramesTest = windowtest::PresentedWindowTest;

TEST_F(FramesTest, OnlyAChangeMarksTheScreenForDrawing) {
    auto label = Label::create(Rect(0, 0, 100, 20));
    window->addSubview(label);
    label->setText("一");
    uint64_t drawn = View::displayGeneration();
    // The same values again (as a timer re-setting a label would): nothing to draw.
    label->setAlpha(1);
    label->setHidden(false);
    label->setFrame(Rect(0, 0, 100, 20));
    label->setHighlighted(false);
    label->setEnabled(true);
    EXPECT_EQ(View::displayGeneration(), drawn);
    for (auto change : std::vector<std::function<void()>>{
             [&] { label->setText("二"); }, [&] { label->setAlpha(0.5); }, [&] { label->setCenter({60, 60}); },
             [&] { label->setHidden(true); }, [&] { label->setHidden(false); },
             // Every value a label is drawn with, not only its text.
             [&] { label->setHighlighted(true); }, [&] { label->setHighlightedTextColor(Color::red()); },
             [&] { label->setEnabled(false); }, [&] { label->setShadowColor(Color::black()); },
             [&] { label->setShadowOffset({1, 1}); }, [&] { label->setAdjustsFontSizeToFitWidth(true); },
             [&] { label->setMinimumScaleFactor(0.5); }, [&] { label->removeFromSuperview(); }}) {
        change();
        EXPECT_GT(View::displayGeneration(), drawn);
        drawn = View::displayGeneration();
    }
}

bool damaged(const View::ScreenDamage& d, const Rect& r) {
    return std::find(d.rects.begin(), d.rects.end(), r) != d.rects.end();
}

TEST_F(FramesTest, AChangeMarksItsOwnAreaOfTheScreen) {
    auto box = View::create(Rect(100, 200, 80, 60));
    window->addSubview(box);
    auto label = Label::create(Rect(10, 10, 30, 20));
    box->addSubview(label);
    View::takeScreenDamage();
    label->setText("三");
    auto d = View::takeScreenDamage();
    EXPECT_FALSE(d.whole);
    EXPECT_EQ(d.rects, std::vector<Rect>{Rect(110, 210, 30, 20)});
    // A move: where the view was and where it is.
    label->setCenter({45, 20});
    d = View::takeScreenDamage();
    EXPECT_TRUE(damaged(d, Rect(110, 210, 30, 20)));
    EXPECT_TRUE(damaged(d, Rect(130, 210, 30, 20)));
    // Scrolled content: the scrolling view's own area.
    box->setBounds(Rect(0, 40, 80, 60));
    d = View::takeScreenDamage();
    EXPECT_EQ(d.rects, std::vector<Rect>{Rect(100, 200, 80, 60)});
    EXPECT_TRUE(View::takeScreenDamage().empty());
    // Something drawn outside the views marks the whole screen.
    View::noteDisplayChange();
    EXPECT_TRUE(View::takeScreenDamage().whole);
}

TEST_F(FramesTest, AChangeNobodyCanSeeMarksNothing) {
    auto hiddenBox = View::create(Rect(0, 0, 100, 100));
    hiddenBox->setHidden(true);
    auto faded = View::create(Rect(0, 0, 100, 100));
    faded->setAlpha(0);
    auto clipping = View::create(Rect(0, 100, 100, 100));
    clipping->setClipsToBounds(true);
    auto covered = View::create(Rect(0, 300, 100, 100));
    auto cover = View::create(Rect(0, 250, 320, 200));
    cover->setBackgroundColor(Color::white());
    for (auto& v : {hiddenBox, faded, clipping, covered, cover}) window->addSubview(v);
    auto loose = View::create(Rect(0, 0, 100, 100));  // in no window
    struct Case {
        const char* name;
        std::shared_ptr<View> parent;
        Rect frame;
    };
    const Case cases[] = {
        {"in a hidden view", hiddenBox, Rect(10, 10, 20, 20)},
        {"in a transparent view", faded, Rect(10, 10, 20, 20)},
        {"clipped away", clipping, Rect(150, 10, 20, 20)},
        {"under an opaque view", covered, Rect(10, 10, 20, 20)},
        {"in no window", loose, Rect(10, 10, 20, 20)},
        {"off the screen", window, Rect(2000, 2000, 20, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = Label::create(c.frame);
        c.parent->addSubview(label);
        View::takeScreenDamage();
        const uint64_t before = View::displayGeneration();
        label->setText("变");
        label->setCenter({label->center().x + 5, label->center().y});
        label->setAlpha(0.5);
        EXPECT_EQ(View::displayGeneration(), before);
        EXPECT_TRUE(View::takeScreenDamage().empty());
    }
    // A corner showing past a rounded cover is seen.
    cover->layer().cornerRadius = 8;
    auto corner = Label::create(Rect(0, 0, 10, 10));
    covered->addSubview(corner);
    View::takeScreenDamage();
    corner->setText("角");
    EXPECT_FALSE(View::takeScreenDamage().empty());
}

class Slots : public ImageCarouselDelegate {};

TEST_F(FramesTest, ACarouselMovingOutOfSightAsksForNoFrameAndOnScreenOnlyForItsOwnArea) {
    auto slots = std::make_shared<Slots>();
    auto tab = View::create(Rect(0, 0, 320, 480));  // a screen not shown now
    window->addSubview(tab);
    auto carousel = ImageCarousel::create(Rect(0, 64, 320, 150), 3, slots);
    carousel->setAutoScrollInterval(1);
    tab->addSubview(carousel);
    tab->setHidden(true);
    {
        Presentation::Frame frame;
    }
    View::takeScreenDamage();
    const uint64_t idle = View::displayGeneration();
    advance(1.1);
    advance(1.1);
    EXPECT_EQ(carousel->currentSlot(), 2u);  // its timer ran
    EXPECT_EQ(View::displayGeneration(), idle);
    EXPECT_TRUE(View::takeScreenDamage().empty());
    EXPECT_FALSE(Presentation::isAnimating());
    // Shown: a move marks the carousel's area and nothing else.
    tab->setHidden(false);
    View::takeScreenDamage();
    advance(1.1);
    const auto d = View::takeScreenDamage();
    ASSERT_FALSE(d.empty());
    EXPECT_FALSE(d.whole);
    for (const Rect& r : d.rects) EXPECT_TRUE(Rect(0, 64, 320, 150).intersection(r) == r) << r.x() << "," << r.y();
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

TEST_F(FramesTest, AnAnimationsFramesDrawTheAreaItSweeps) {
    auto box = View::create(Rect(0, 300, 320, 200));
    window->addSubview(box);
    auto v = View::create(Rect(0, 0, 40, 30));
    box->addSubview(v);
    View::animateWithDuration(1.0, 0, kAnimationOptionCurveLinear, [&] { v->setCenter({220, 15}); });
    advance(0.5);
    const auto area = Presentation::animatedScreenArea();
    ASSERT_EQ(area.size(), 1u);
    // From its start (20, 315) to its end (220, 315) on the screen, and nowhere else.
    const Rect swept = area[0];
    for (Point p : {Point{20, 315}, Point{120, 315}, Point{220, 315}}) EXPECT_TRUE(swept.contains(p));
    EXPECT_TRUE(Rect(-30, 280, 380, 70).intersection(swept) == swept) << swept.x() << "," << swept.y() << " "
                                                                   << swept.width() << "x" << swept.height();
    advance(0.6);
    {
        Presentation::Frame frame;
    }
    EXPECT_TRUE(Presentation::animatedScreenArea().empty());
}

// A page of a pager sliding between two places beside the screen, or fading there (the pager clips it),
// draws nothing on the screen: no frames. What it does not clip of its subviews moves and fades with it
// and is drawn where it is; a view that turns is drawn as far as any turn takes it.
TEST_F(FramesTest, AMoveOrFadeIsDrawnWhereTheViewAndWhatItDoesNotClipAre) {
    struct Case {
        const char* what;
        bool fading;        // the page fades where it stands instead of moving
        Rect sticking;      // a subview of the page, in its bounds (empty: none)
        bool turning;       // the page also turns
        Rect mustReach;     // on the screen (empty: no frames)
    };
    const Case cases[] = {
        {"a page sliding beside the screen", false, {}, false, {}},
        {"a page fading beside the screen", true, {}, false, {}},
        {"a page whose subview sticks out into the screen", false, Rect(-60, 100, 50, 20), false, Rect(270, 100, 40, 20)},
        {"a fading page whose subview sticks out into the screen", true, Rect(-340, 100, 50, 20), false, Rect(300, 100, 10, 20)},
        {"a page that turns", false, {}, true, Rect(300, 200, 20, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto pager = View::create(Rect(0, 0, 320, 568));
        pager->setClipsToBounds(true);
        window->addSubview(pager);
        auto page = View::create(Rect(640, 0, 310, 568));
        pager->addSubview(page);
        if (!c.sticking.isEmpty()) page->addSubview(View::create(c.sticking));
        View::animateWithDuration(1.0, 0, kAnimationOptionCurveLinear, [&] {
            if (c.fading) page->setAlpha(0.5);
            else page->setCenter({320 + 155, 284});
            if (c.turning) page->setTransform(AffineTransform::makeRotation(0.3));
        });
        advance(0.5);
        const auto area = Presentation::animatedScreenArea();
        if (c.mustReach.isEmpty()) {
            EXPECT_TRUE(area.empty()) << area.size();
        } else {
            Rect all;
            for (const Rect& r : area) all = all.isEmpty() ? r : all.unionWith(r);
            EXPECT_TRUE(all.intersection(c.mustReach) == c.mustReach)
                << all.x() << "," << all.y() << " " << all.width() << "x" << all.height();
        }
        advance(0.6);
        {
            Presentation::Frame frame;
        }
        pager->removeFromSuperview();
    }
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

// A frame set in an animation block (as a carousel moves its slots) moves from where the view stood to
// where the block put it, as a centre set there does; one set again while it moves goes on from where it
// shows.
TEST_F(FramesTest, AFrameSetInABlockAnimationShowsTheMoveFromWhereItStood) {
    auto v = View::create(Rect(0, 0, 100, 100));
    window->addSubview(v);
    View::animateWithDuration(1.0, 0, kAnimationOptionCurveLinear, [&] { v->setFrame(Rect(200, 0, 100, 100)); });
    EXPECT_EQ(v->center().x, 250);  // the model: the end at once
    advance(0.5);
    EXPECT_NEAR(Presentation::presented(*v).center.x, 150, 1e-9);
    View::animateWithDuration(1.0, 0, kAnimationOptionCurveLinear, [&] { v->setFrame(Rect(-100, 0, 100, 100)); });
    advance(0.5);
    EXPECT_NEAR(Presentation::presented(*v).center.x, (150 - 50) / 2.0, 1e-9);

    // The carousel's own slide: half way, its slots stand between the two.
    auto slots = std::make_shared<Slots>();
    auto carousel = ImageCarousel::create(Rect(0, 64, 320, 150), 3, slots);
    carousel->setAutoScrollInterval(0);
    window->addSubview(carousel);
    auto content = carousel->slotImageView(0)->superview();
    ASSERT_TRUE(content);
    const double from = Presentation::presented(*content).center.x;
    carousel->scrollToNextSlot(true);
    advance(ImageCarousel::kScrollSeconds / 2);
    const double mid = Presentation::presented(*content).center.x;
    EXPECT_LT(mid, from - 10);
    EXPECT_GT(mid, content->center().x + 10);
}

}  // namespace
