/*
 * Checks when animations take effect and when they report. Changes made in an animation block hold
 * as soon as the call returns, while completions and delegate calls wait for the run loop, which
 * the tests move with advance(). Layer animations differ: whether the view keeps their end value
 * depends on how they are set up. The durations are chosen so that each advance passes one
 * deadline and stops short of the next.
 */
#include <string>
#include <vector>

#include "core_support.h"
#include "platform/uikit/Animation.h"

using namespace platform;

namespace {
class CoreAnimation : public uitest::UITest {};
}  // namespace

TEST_F(CoreAnimation, EndStateAtOnceCompletionsInTimeOrder) {
    auto v = View::create({0, 0, 10, 10});
    std::vector<std::string> order;
    View::animateWithDuration(0.5, [&] { v->setAlpha(0.2); }, [&](bool f) { order.push_back(f ? "a" : "a-unfinished"); });
    // The delay counts as well: 0.1 + 0.2 ends at 0.3, before the 0.5 second animation started
    // ahead of it.
    View::animateWithDuration(0.2, 0.1, kAnimationOptionCurveEaseIn, [&] { v->setFrame({5, 5, 20, 20}); },
                              [&](bool) { order.push_back("b"); });
    // Even with no duration the completion waits for the next turn of the loop.
    View::animateWithDuration(0, [] {}, [&](bool) { order.push_back("zero"); });
    // Runs there and back, so it ends after twice its duration, at 0.6.
    View::animateWithDuration(0.3, 0, kAnimationOptionAutoreverse, [] {}, [&](bool) { order.push_back("reversing"); });
    // Repeats without end, so its completion is not called even after ten more seconds.
    View::animateWithDuration(0.1, 0, kAnimationOptionRepeat, [] {}, [&](bool) { order.push_back("never"); });
    // The new values apply before any time passes.
    EXPECT_DOUBLE_EQ(v->alpha(), 0.2);
    EXPECT_EQ(v->frame(), Rect(5, 5, 20, 20));
    EXPECT_TRUE(order.empty());  // completions run on the loop, never inside the call
    advance(0);
    EXPECT_EQ(order, std::vector<std::string>{"zero"});
    advance(0.31);
    EXPECT_EQ(order, (std::vector<std::string>{"zero", "b"}));
    advance(0.2);
    EXPECT_EQ(order, (std::vector<std::string>{"zero", "b", "a"}));
    advance(0.1);
    EXPECT_EQ(order, (std::vector<std::string>{"zero", "b", "a", "reversing"}));
    advance(10);
    EXPECT_EQ(order.size(), 4u);
}

TEST_F(CoreAnimation, BeginCommitStyleAndNesting) {
    std::vector<std::string> order;
    auto v = View::create();
    View::beginAnimations("textViewUp");
    View::setAnimationDuration(0.25);
    View::setAnimationRepeatCount(1);
    // The handler gets the name given to beginAnimations, so one handler can serve several blocks.
    View::setAnimationDidStop([&](const std::string& id, bool finished) { order.push_back(id + (finished ? "+" : "-")); });
    v->setFrame({0, -216, 320, 480});
    // The duration is inherited only while the block is open; after the commit it is 0.
    EXPECT_DOUBLE_EQ(View::inheritedAnimationDuration(), 0.25);
    View::commitAnimations();
    EXPECT_EQ(View::inheritedAnimationDuration(), 0);
    EXPECT_EQ(v->frame().y(), -216);
    advance(0.2);
    EXPECT_TRUE(order.empty());
    advance(0.06);
    EXPECT_EQ(order, std::vector<std::string>{"textViewUp+"});
    // With animations off, completion still comes, on the next turn.
    View::setAnimationsEnabled(false);
    View::animateWithDuration(5, [] {}, [&](bool) { order.push_back("off"); });
    advance(0);
    EXPECT_EQ(order.back(), "off");
    // The switch is static on View, so it is turned on again for the tests that follow.
    View::setAnimationsEnabled(true);
}

TEST_F(CoreAnimation, LayerAnimationsKeepOrDropTheirEndState) {
    struct Delegate : LayerAnimationDelegate {
        // Points at the test's own log, so it must be set before the first callback can run.
        std::vector<std::string>* log;
        void animationDidStart(LayerAnimation& a) override { log->push_back("start " + a.keyPath); }
        void animationDidStop_finished(LayerAnimation& a, bool f) override {
            log->push_back("stop " + a.keyPath + (f ? " finished" : " removed"));
        }
    };
    std::vector<std::string> log;
    auto d = std::make_shared<Delegate>();
    d->log = &log;
    auto v = View::create({0, 0, 100, 100});

    auto fade = BasicAnimation::create("opacity");
    fade->fromValue = 1.0;
    fade->toValue = 0.0;
    fade->duration = 0.4;
    fade->delegate = d;
    v->layer().addAnimation(fade, "fade");
    EXPECT_DOUBLE_EQ(v->alpha(), 1.0);  // removed on completion: the model value stays

    // Kept on completion and filled forwards, so the end value goes to the view at once: the angle
    // is pi before any time has passed.
    auto spin = BasicAnimation::create("transform.rotation.z");
    spin->toValue = M_PI;
    spin->duration = 0.2;
    spin->removedOnCompletion = false;
    spin->fillMode = FillMode::Forwards;
    spin->delegate = d;
    v->layer().addAnimation(spin, "spin");
    EXPECT_NEAR(v->transform().rotationAngle(), M_PI, 1e-9);

    auto path = KeyframeAnimation::create("position");
    // The last point is where the view ends up, (200, 300), even though the animation sits inside
    // a group.
    path->path = {{0, 0}, {50, 80}, {200, 300}};
    path->removedOnCompletion = false;
    path->fillMode = FillMode::Forwards;
    auto group = AnimationGroup::create();
    group->animations = {path};
    group->removedOnCompletion = false;
    group->fillMode = FillMode::Forwards;
    // An empty key still counts as an entry, which makes four keys with "fade", "spin" and
    // "pulse". The group has no delegate, so it adds nothing to the log.
    v->layer().addAnimation(group, "");
    EXPECT_EQ(v->center(), Point(200, 300));

    auto forever = BasicAnimation::create("transform.scale");
    forever->repeatCount = kAnimationRepeatForever;
    forever->delegate = d;
    v->layer().addAnimation(forever, "pulse");

    EXPECT_EQ(v->layer().animationKeys().size(), 4u);
    advance(0);
    EXPECT_EQ(log, (std::vector<std::string>{"start opacity", "start transform.rotation.z", "start transform.scale"}));
    log.clear();
    // Past the spin's 0.2 but short of the fade's 0.4, so only one stop is logged.
    advance(0.25);
    EXPECT_EQ(log, std::vector<std::string>{"stop transform.rotation.z finished"});
    EXPECT_NE(v->layer().animationForKey("spin"), nullptr);  // not removed on completion
    advance(0.2);
    EXPECT_EQ(log.back(), "stop opacity finished");
    EXPECT_EQ(v->layer().animationForKey("fade"), nullptr);
    // An endless animation stops only by removal, which is reported as not finished, on the next
    // turn of the loop.
    v->layer().removeAnimationForKey("pulse");
    advance(0);
    EXPECT_EQ(log.back(), "stop transform.scale removed");
    // An unknown path is refused, and so is a value of the wrong type, such as a point for the
    // opacity.
    EXPECT_FALSE(LayerAnimation::applyValue(v->layer(), "no.such.path", 1.0));
    EXPECT_FALSE(LayerAnimation::applyValue(v->layer(), "opacity", Point{1, 1}));
}

TEST_F(CoreAnimation, TransitionReplacesTheView) {
    auto parent = View::create({0, 0, 100, 100});
    auto from = View::create(), to = View::create();
    parent->addSubview(from);
    bool done = false;
    View::transitionFromView_toView(from, to, 0.3, kAnimationOptionTransitionCrossDissolve, [&](bool) { done = true; });
    // The new view takes the old one's place at once; only the completion waits for the 0.3
    // seconds.
    EXPECT_EQ(parent->subviews(), std::vector<std::shared_ptr<View>>{to});
    advance(0.31);
    EXPECT_TRUE(done);
    auto t = Transition::create("cube", "fromRight");
    to->layer().addAnimation(t, "cube");
    EXPECT_EQ(std::static_pointer_cast<Transition>(to->layer().animationForKey("cube"))->type, "cube");
}
