/*
 * Sends simulated touches to views and checks which gesture recognizers, button actions or touch
 * handlers respond, and in which states. The fixture provides a root view with a target inside it,
 * and its tap() helper attaches recognizers that write their names to the fixture's log.
 * Recognizers that depend on time are moved along by advancing the manual clock. Pauses between
 * touch sequences keep separate taps from being counted as one multiple tap.
 */
#include <string>
#include <vector>

#include "core_support.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"

using namespace platform;

namespace {
class CoreGesture : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        root = View::create({0, 0, 320, 480});
        target = View::create({0, 0, 200, 200});
        root->addSubview(target);
        // Far enough in time from any earlier tap of another test.
        advance(1);
    }
    std::shared_ptr<View> root, target;
    std::vector<std::string> log;

    // Attaches a tap recognizer to target and returns it for further setup. The callback captures
    // the fixture, so it may only fire while the test is running.
    std::shared_ptr<TapGestureRecognizer> tap(int taps, const std::string& name) {
        auto g = TapGestureRecognizer::create([this, name](GestureRecognizer&) { log.push_back(name); });
        g->setNumberOfTapsRequired(taps);
        target->addGestureRecognizer(g);
        return g;
    }
};

std::string stateName(GestureRecognizerState s) {
    switch (s) {
        case GestureRecognizerState::Possible: return "possible";
        case GestureRecognizerState::Began: return "began";
        case GestureRecognizerState::Changed: return "changed";
        case GestureRecognizerState::Ended: return "ended";
        case GestureRecognizerState::Cancelled: return "cancelled";
        case GestureRecognizerState::Failed: return "failed";
    }
    // Reached only if the value is none of the listed states. The switch has no default, so
    // compilers that check enum switches can point out a state added later.
    return "?";
}
}  // namespace

TEST_F(CoreGesture, TapCountsSelectTheRecognizer) {
    // "immediately" is the log right after the taps, and "afterWait" is what is added once the
    // longest allowed pause between taps has passed.
    struct Case {
        int taps;
        std::vector<std::string> immediately;
        std::vector<std::string> afterWait;
    };
    // The single tap waits for the double tap to fail, which happens once the tap interval has passed.
    std::vector<Case> cases = {
        {1, {}, {"single"}},
        {2, {"double"}, {}},
        {3, {"double"}, {"single"}},  // the third tap starts a new sequence, which ends as a single tap
    };
    for (auto& c : cases) {
        // Holds the list in a variable of its own, because removing recognizers while walking the
        // view's own list would change it underneath the loop.
        auto old = target->gestureRecognizers();
        for (auto& g : old) target->removeGestureRecognizer(g.get());
        auto single = tap(1, "single");
        auto dbl = tap(2, "double");
        // Makes the single tap wait for the outcome of the double tap. Otherwise the first tap of
        // a double tap would already fire "single".
        single->requireGestureRecognizerToFail(dbl);
        log.clear();
        target->simulateTap({50, 50}, c.taps);
        RunLoop::main().runPending();
        EXPECT_EQ(log, c.immediately) << c.taps << " taps";
        log.clear();
        advance(TapGestureRecognizer::kMaxTapInterval + 0.01);
        EXPECT_EQ(log, c.afterWait) << c.taps << " taps";
        // After firing or failing, the recognizer must be ready for the next sequence.
        EXPECT_EQ(single->state(), GestureRecognizerState::Possible);
        advance(1);
    }
}

TEST_F(CoreGesture, TapWithoutDependencyFiresAtOnceAndCarriesItsTag) {
    auto g = tap(1, "single");
    g->setTag(42);
    long seenTag = 0;
    Point where;
    // This action is added to the one from tap(), and both run on the same tap.
    g->addAction([&](GestureRecognizer& r) {
        seenTag = r.tag();
        where = r.locationInView(target.get());
    });
    target->simulateTap({30, 40});
    EXPECT_EQ(log, std::vector<std::string>{"single"});
    EXPECT_EQ(seenTag, 42);
    EXPECT_EQ(where, Point(30, 40));
    // A disabled recognizer and a hidden view receive nothing.
    g->setEnabled(false);
    target->simulateTap({30, 40});
    g->setEnabled(true);
    target->setHidden(true);
    advance(1);
    target->simulateTap({30, 40});
    // Only the first tap was logged. The recognizer is enabled again before the view is hidden, so
    // each of the two obstacles is tested by itself.
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(CoreGesture, TargetIsHeldWeakly) {
    auto g = TapGestureRecognizer::create();
    target->addGestureRecognizer(g);
    int calls = 0;
    auto owner = std::make_shared<int>(0);
    // The callback is tied to the lifetime of owner. After the reset the second tap finds no
    // target, and calls stays at 1.
    g->addTarget(owner, [&](GestureRecognizer&) { ++calls; });
    target->simulateTap({1, 1});
    owner.reset();
    advance(1);
    target->simulateTap({1, 1});
    EXPECT_EQ(calls, 1);
}

TEST_F(CoreGesture, LongPressTimingOnTheManualClock) {
    std::vector<std::string> states;
    auto lp = LongPressGestureRecognizer::create([&](GestureRecognizer& g) { states.push_back(stateName(g.state())); });
    lp->setMinimumPressDuration(0.8);
    target->addGestureRecognizer(lp);
    // A competing tap on the same view, which shows who wins each touch: the long press when it
    // begins, the tap when the finger lifts earlier.
    auto t = tap(1, "tap");

    // The touch plays out as the clock advances, so the states can be checked at 0.7 s, 0.9 s and
    // 2.1 s of the same press.
    target->simulateLongPress({10, 10}, 2.0);
    advance(0.7);
    EXPECT_TRUE(states.empty());
    advance(0.2);  // 0.9 s: past the minimum duration
    EXPECT_EQ(states, std::vector<std::string>{"began"});
    advance(1.2);  // finger lifted at 2 s
    EXPECT_EQ(states, (std::vector<std::string>{"began", "ended"}));
    EXPECT_TRUE(log.empty());  // the tap lost to the long press

    // Lifted before the minimum: no long press; the tap wins.
    states.clear();
    advance(1);
    target->simulateLongPress({10, 10}, 0.3);
    advance(1);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(log, std::vector<std::string>{"tap"});

    // Moving farther than allowed before it begins makes it fail.
    states.clear();
    advance(1);
    target->simulateTouchDown({10, 10});
    // The finger moves 30 points before the minimum duration has passed, so even the full second
    // that follows starts no long press.
    target->simulateTouchMove({40, 10});
    advance(1);
    target->simulateTouchUp({40, 10});
    EXPECT_TRUE(states.empty());
}

TEST_F(CoreGesture, SwipeDirectionsPanAndPinch) {
    std::vector<std::string> got;
    auto left = SwipeGestureRecognizer::create([&](GestureRecognizer&) { got.push_back("left"); });
    left->setDirection(kSwipeDirectionLeft);
    auto down = SwipeGestureRecognizer::create([&](GestureRecognizer&) { got.push_back("down"); });
    down->setDirection(kSwipeDirectionDown);
    target->addGestureRecognizer(left);
    target->addGestureRecognizer(down);
    target->simulateSwipe({150, 100}, kSwipeDirectionLeft);
    target->simulateSwipe({100, 20}, kSwipeDirectionDown);
    target->simulateSwipe({20, 100}, kSwipeDirectionRight);  // nobody wants right
    // The last argument shortens the stroke to 10 points, so even the wanted direction does not
    // count.
    target->simulateSwipe({150, 100}, kSwipeDirectionLeft, 10);  // too short
    EXPECT_EQ(got, (std::vector<std::string>{"left", "down"}));

    // A separate view below target, so the swipe recognizers attached there take no part in the
    // pan and the pinch.
    auto other = View::create({0, 200, 200, 200});
    root->addSubview(other);
    std::vector<std::string> panStates;
    Point lastTranslation;
    auto pan = PanGestureRecognizer::create([&](GestureRecognizer& g) {
        panStates.push_back(stateName(g.state()));
        // Overwritten on every callback, so after the pan it holds the total movement: from (10,
        // 10) to (10, 90) is (0, 80).
        lastTranslation = static_cast<PanGestureRecognizer&>(g).translationInView(other.get());
    });
    other->addGestureRecognizer(pan);
    other->simulatePan({10, 10}, {10, 90}, 4);
    EXPECT_EQ(panStates.front(), "began");
    EXPECT_EQ(panStates.back(), "ended");
    EXPECT_EQ(lastTranslation, Point(0, 80));

    double scale = 0;
    auto pinch = PinchGestureRecognizer::create(
        [&](GestureRecognizer& g) { scale = static_cast<PinchGestureRecognizer&>(g).scale(); });
    other->addGestureRecognizer(pinch);
    other->simulatePinch({100, 100}, 2.5);
    EXPECT_DOUBLE_EQ(scale, 2.5);
}

TEST_F(CoreGesture, ButtonKeepsItsTapFromTheSuperviewsRecognizer) {
    auto t = tap(1, "background");
    auto button = Button::create({10, 10, 80, 40});
    target->addSubview(button);
    std::vector<std::string> events;
    button->addAction([&](Control&) { events.push_back("down"); }, kControlEventTouchDown);
    button->addAction([&](Control&) { events.push_back("up-inside"); }, kControlEventTouchUpInside);
    button->addAction([&](Control&) { events.push_back("up-outside"); }, kControlEventTouchUpOutside);
    button->simulateTap({5, 5});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up-inside"}));
    // The recognizer sits on the button's superview and would accept this tap, but the button
    // keeps the touch for itself.
    EXPECT_TRUE(log.empty());
    // The button covers x from 10 to 90 and y from 10 to 50 in target, so this point belongs to
    // the background.
    target->simulateTap({150, 150});
    EXPECT_EQ(log, std::vector<std::string>{"background"});
    // A finger dragged far away is released outside.
    events.clear();
    advance(1);
    button->simulateTouchDown({5, 5});
    EXPECT_TRUE(button->isHighlighted());
    // Touch points are in the button's coordinates. At y = 200 the finger is 160 points below the
    // lower edge of the 40-point button, so the highlight goes off.
    button->simulateTouchMove({5, 200});
    EXPECT_FALSE(button->isHighlighted());
    button->simulateTouchUp({5, 200});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up-outside"}));
    // Disabled: nothing.
    events.clear();
    button->setEnabled(false);
    button->simulateTap({5, 5});
    EXPECT_TRUE(events.empty());
}

// A long press of a view above a button (recognised by time alone) leaves the button a click however long
// it is held, and takes the touch only once the finger drags away from the place it went down.
TEST_F(CoreGesture, AButtonTakesAClickHeldPastTheLongPressOfAViewAboveIt) {
    std::vector<std::string> states;
    auto press = LongPressGestureRecognizer::create([&](GestureRecognizer& g) { states.push_back(stateName(g.state())); });
    press->setMinimumPressDuration(0.2);
    // Far more than any movement in the table, so moving the finger never makes the long press
    // fail. The cases then differ only in what the button does.
    press->setAllowableMovement(300);
    target->addGestureRecognizer(press);
    auto button = Button::create({10, 10, 80, 40});
    target->addSubview(button);
    std::vector<std::string> events;
    button->addAction([&](Control&) { events.push_back("up-inside"); }, kControlEventTouchUpInside);
    button->addAction([&](Control&) { events.push_back("cancel"); }, kControlEventTouchCancel);
    struct Case {
        const char* name;
        double held;
        Point lift;  // in the button
        std::vector<std::string> events, states;
    };
    // The 0.2 s limit separates the first case from the others. A shift of (6, 4) still counts as
    // a click, while 40 points downwards leaves the 40-point-high button and turns the click into
    // a cancel.
    const Case cases[] = {
        {"quick", 0.05, {10, 10}, {"up-inside"}, {}},
        {"held", 0.5, {10, 10}, {"up-inside"}, {"began", "ended"}},
        {"held and a little shaken", 2.0, {16, 14}, {"up-inside"}, {"began", "changed", "ended"}},
        {"held and dragged", 0.5, {10, 50}, {"cancel"}, {"began", "changed", "ended"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        states.clear();
        advance(1);
        button->simulateTouchDown({10, 10});
        advance(c.held);
        // A finger that stayed in place sends no move, so the first two cases expect no "changed"
        // state.
        if (!(c.lift == Point(10, 10))) button->simulateTouchMove(c.lift);
        button->simulateTouchUp(c.lift);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(states, c.states);
        // The highlight must be gone whether the touch ended as a click or was cancelled.
        EXPECT_FALSE(button->isHighlighted());
    }
}

TEST_F(CoreGesture, TouchesTravelUpTheResponderChain) {
    struct Catcher : View {
        using View::View;
        std::vector<TouchPhase> phases;
        int taps = 0;
        // Handles the touch without passing it on to the base class, so it goes no further up the
        // chain from here.
        void touchesBegan(const Touches& t) override { phases.push_back(t[0].phase); }
        void touchesEnded(const Touches& t) override {
            phases.push_back(t[0].phase);
            taps = t[0].tapCount;
        }
    };
    auto catcher = std::make_shared<Catcher>(Rect(0, 0, 100, 100));
    auto plain = View::create({0, 0, 50, 50});  // does not handle touches
    catcher->addSubview(plain);
    root->addSubview(catcher);
    // The inner view has no touch handlers of its own, so its superview receives both taps. Each
    // gives a began and an ended, and the last touch carries a tap count of 2.
    plain->simulateTap({5, 5}, 2);
    EXPECT_EQ(catcher->phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Ended, TouchPhase::Began,
                                                        TouchPhase::Ended}));
    EXPECT_EQ(catcher->taps, 2);
}
