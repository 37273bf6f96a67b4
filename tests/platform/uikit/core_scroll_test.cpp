#include <algorithm>
#include <string>
#include <vector>

#include "core_support.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ScrollView.h"

using namespace platform;

namespace {
class ScrollRecorder : public ScrollViewDelegate {
  public:
    std::vector<std::string> log;
    std::shared_ptr<View> zoomView;
    Point dragEndedAt;
    void scrollViewDidScroll(ScrollView&) override {
        if (log.empty() || log.back() != "didScroll") log.push_back("didScroll");  // runs of scrolls count once
    }
    void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("willBeginDragging"); }
    void scrollViewWillEndDragging_withVelocity_targetContentOffset(ScrollView&, Point, Point*) override {
        log.push_back("willEndDragging");
    }
    void scrollViewDidEndDragging_willDecelerate(ScrollView& sv, bool d) override {
        dragEndedAt = sv.contentOffset();
        log.push_back(d ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { log.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { log.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { log.push_back("didEndScrollingAnimation"); }
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
    void scrollViewWillBeginZooming_withView(ScrollView&, View*) override { log.push_back("willBeginZooming"); }
    void scrollViewDidZoom(ScrollView&) override {
        if (log.empty() || log.back() != "didZoom") log.push_back("didZoom");
    }
    void scrollViewDidEndZooming_withView_atScale(ScrollView&, View*, double s) override {
        log.push_back("didEndZooming@" + std::to_string(int(s * 10)));
    }
};

class CoreScroll : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        sv = ScrollView::create({0, 0, 320, 480});
        rec = std::make_shared<ScrollRecorder>();
        sv->setDelegate(rec);
    }
    std::shared_ptr<ScrollView> sv;
    std::shared_ptr<ScrollRecorder> rec;
};
using ScrollLog = std::vector<std::string>;
}  // namespace

TEST_F(CoreScroll, DragOrderWithAndWithoutDeceleration) {
    struct Case {
        const char* name;
        bool paging;
        Point contentOffset;
        Point drag;
        bool flick;
        ScrollLog immediately;
        ScrollLog afterDeceleration;
        Point finalOffset;
    };
    std::vector<Case> cases = {
        {"slow drag stops where the finger left", false, {0, 0}, {0, -100}, false,
         {"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging"}, {}, {0, 100}},
        {"flick runs on and stops at the end of the content", false, {0, 0}, {0, -300}, true,
         {"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging(decelerate)", "willBeginDecelerating"},
         {"didScroll", "didEndDecelerating"}, {0, 1520}},
        {"pulled past the top bounces back", false, {0, 0}, {0, 100}, false,
         {"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging(decelerate)", "willBeginDecelerating"},
         {"didScroll", "didEndDecelerating"}, {0, 0}},
        {"paging flick moves one page", true, {320, 0}, {-60, 0}, true,
         {"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging(decelerate)", "willBeginDecelerating"},
         {"didScroll", "didEndDecelerating"}, {640, 0}},
        {"paging slow drag settles on the nearest page", true, {320, 0}, {-100, 0}, false,
         {"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging(decelerate)", "willBeginDecelerating"},
         {"didScroll", "didEndDecelerating"}, {320, 0}},
        {"paging flick backwards", true, {320, 0}, {60, 0}, true,
         {"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging(decelerate)", "willBeginDecelerating"},
         {"didScroll", "didEndDecelerating"}, {0, 0}},
    };
    for (auto& c : cases) {
        sv->setPagingEnabled(c.paging);
        sv->setContentSize(c.paging ? Size{320 * 5, 480} : Size{320, 2000});
        sv->setContentOffset(c.contentOffset);
        RunLoop::main().runPending();
        rec->log.clear();
        sv->simulateDrag(c.drag, c.flick);
        EXPECT_EQ(rec->log, c.immediately) << c.name;
        EXPECT_EQ(sv->isDecelerating(), !c.afterDeceleration.empty()) << c.name;
        rec->log.clear();
        advance(ScrollView::kMaxDecelerationDuration + 0.01);
        EXPECT_EQ(rec->log, c.afterDeceleration) << c.name;
        EXPECT_EQ(sv->contentOffset(), c.finalOffset) << c.name;
        EXPECT_FALSE(sv->isDecelerating());
    }
}

// A paging view that cannot move (no bounce at its last page) still settles after a flick there, so
// its delegate learns that the drag came to rest on the page it started from.
TEST_F(CoreScroll, APagingFlickAgainstTheLastPageWithoutBounceStillSettles) {
    sv->setPagingEnabled(true);
    sv->setBounces(false);
    sv->setContentSize({320 * 3, 480});
    sv->setContentOffset({640, 0});
    RunLoop::main().runPending();
    rec->log.clear();
    sv->simulateDrag({-60, 0}, true);
    EXPECT_EQ(sv->contentOffset(), Point(640, 0));
    advance(ScrollView::kMaxDecelerationDuration + 0.01);
    EXPECT_EQ(rec->log, (ScrollLog{"willBeginDragging", "willEndDragging", "didEndDragging(decelerate)",
                                   "willBeginDecelerating", "didEndDecelerating"}));
    EXPECT_EQ(sv->contentOffset(), Point(640, 0));
}

// Quick flicks on a pager (the keys' swipes, a person's quick swipes) each turn a page: one made while the
// last one still settles counts from the page that one is settling onto, however little of the way the
// settling has come (nothing, when the program handles the second one at once), forwards and back.
TEST_F(CoreScroll, QuickFlicksOnAPagerEachTurnAPageWhileTheLastOneSettles) {
    sv->setPagingEnabled(true);
    sv->setBounces(false);
    sv->setContentSize({320 * 5, 480});
    struct Case {
        double afterSeconds;  // between two flicks, on the loop's clock
    } cases[] = {{0}, {0.016}, {0.08}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afterSeconds);
        sv->setContentOffset({0, 0});
        for (int i = 0; i < 4; ++i) {
            sv->simulateDrag({-192, 0}, true);
            advance(c.afterSeconds);
        }
        advance(ScrollView::kMaxDecelerationDuration + 0.01);
        EXPECT_EQ(sv->contentOffset(), Point(1280, 0));
        for (int i = 0; i < 3; ++i) {
            sv->simulateDrag({192, 0}, true);
            advance(c.afterSeconds);
        }
        advance(ScrollView::kMaxDecelerationDuration + 0.01);
        EXPECT_EQ(sv->contentOffset(), Point(320, 0));
    }
    // A slow drag after them settles on the page nearest to where it was let go.
    sv->simulateDrag({-100, 0}, false);
    advance(ScrollView::kMaxDecelerationDuration + 0.01);
    EXPECT_EQ(sv->contentOffset(), Point(320, 0));
}

TEST_F(CoreScroll, LimitsAndDisabledScrolling) {
    sv->setContentSize({320, 1000});
    sv->setBounces(false);
    sv->simulateDrag(-5000, false);
    EXPECT_EQ(sv->contentOffset(), Point(0, 520));
    EXPECT_EQ(sv->maxContentOffset(), Point(0, 520));
    // Content narrower than the view does not scroll sideways unless it always bounces.
    sv->simulateDrag({-100, 0}, false);
    EXPECT_EQ(sv->contentOffset().x, 0);
    rec->log.clear();
    sv->setScrollEnabled(false);
    sv->simulateDrag(100, true);
    EXPECT_TRUE(rec->log.empty());
    sv->setContentInset({64, 0, 0, 0});
    EXPECT_EQ(sv->minContentOffset(), Point(0, -64));
}

TEST_F(CoreScroll, AnimatedOffsetAndScrollRect) {
    sv->setContentSize({320, 2000});
    // The move is drawn: the content goes there step by step, a step a frame at most, and ends there.
    sv->setContentOffset({0, 300}, true);
    std::vector<double> offsets;
    const double frame = 1.0 / 60;
    for (double t = 0; t < ScrollView::kScrollAnimationDuration + 0.1; t += frame / 2) {
        advance(frame / 2);
        if (offsets.empty() || offsets.back() != sv->contentOffset().y) offsets.push_back(sv->contentOffset().y);
    }
    ASSERT_GE(offsets.size(), 5u) << "the content jumped";
    EXPECT_LE(offsets.size(), size_t(ScrollView::kScrollAnimationDuration / frame) + 1) << "more steps than frames";
    for (size_t i = 1; i < offsets.size(); ++i) EXPECT_GT(offsets[i], offsets[i - 1]);
    EXPECT_EQ(sv->contentOffset(), Point(0, 300));
    EXPECT_EQ(rec->log, (ScrollLog{"didScroll", "didEndScrollingAnimation"}));
    rec->log.clear();
    sv->setContentOffset({0, 300}, true);  // no change: nothing at all
    advance(1);
    EXPECT_TRUE(rec->log.empty());
    sv->scrollRectToVisible({0, 1000, 320, 44}, false);
    EXPECT_EQ(sv->contentOffset(), Point(0, 564));
    sv->scrollRectToVisible({0, 100, 320, 44}, false);
    EXPECT_EQ(sv->contentOffset(), Point(0, 100));
}

TEST_F(CoreScroll, ZoomWithinLimits) {
    rec->zoomView = View::create({0, 0, 320, 480});
    sv->addSubview(rec->zoomView);
    sv->setMinimumZoomScale(1);
    sv->setMaximumZoomScale(3);
    sv->simulateZoom(4);  // past the maximum: bounces back to 3
    EXPECT_EQ(rec->log, (ScrollLog{"willBeginZooming", "didZoom", "didEndZooming@30"}));
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 3);
    EXPECT_EQ(sv->contentSize(), Size(960, 1440));
    EXPECT_FALSE(sv->isZooming());
    sv->zoomToRect({0, 0, 160, 240}, false);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 2);
    sv->setZoomScale(0.2);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 1);
    // Without a view for zooming nothing zooms.
    rec->zoomView.reset();
    sv->setZoomScale(2);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 1);
}

TEST_F(CoreScroll, StatusBarTapScrollsToTopWhenAllowed) {
    struct Top : ScrollRecorder {
        bool allow = true;
        bool scrollViewShouldScrollToTop(ScrollView&) override { return allow; }
        void scrollViewDidScrollToTop(ScrollView&) override { log.push_back("didScrollToTop"); }
    };
    auto top = std::make_shared<Top>();
    sv->setDelegate(top);
    sv->setContentSize({320, 3000});
    sv->setContentInset({20, 0, 0, 0});
    sv->setContentOffset({0, 900});
    top->allow = false;
    sv->simulateScrollToTop();
    EXPECT_EQ(sv->contentOffset().y, 900);
    top->allow = true;
    top->log.clear();
    sv->simulateScrollToTop();
    EXPECT_EQ(sv->contentOffset().y, -20);
    advance(ScrollView::kScrollAnimationDuration + 0.01);
    EXPECT_EQ(top->log, (ScrollLog{"didScroll", "didScrollToTop"}));
    sv->setScrollsToTop(false);
    sv->setContentOffset({0, 500});
    sv->simulateScrollToTop();
    EXPECT_EQ(sv->contentOffset().y, 500);
}

TEST_F(CoreScroll, DirectionalLockKeepsTheDominantAxis) {
    struct Case {
        bool lock;
        Point drag;
        Point finalOffset;
    };
    std::vector<Case> cases = {
        {false, {-40, -100}, {40, 100}},
        {true, {-40, -100}, {0, 100}},
        {true, {-100, -40}, {100, 0}},
    };
    sv->setContentSize({1000, 1000});
    for (auto& c : cases) {
        sv->setContentOffset({0, 0});
        sv->setDirectionalLockEnabled(c.lock);
        sv->simulateDrag(c.drag, false);
        advance(ScrollView::kDecelerationDuration + 0.01);
        EXPECT_EQ(sv->contentOffset(), c.finalOffset) << c.lock << " " << c.drag;
    }
}

// ---- Real touches through the touch engine, as the window sends them ----------------------------------

namespace {
class TouchScroll : public CoreScroll {
protected:
    void SetUp() override {
        CoreScroll::SetUp();
        window = Window::create({0, 0, 320, 480});
        window->makeKeyAndVisible();
        window->addSubview(sv);
    }
    // A finger put down at `from`, moved to `to`, and lifted there after holding still (no flick).
    void dragAndHold(Point from, Point to) {
        window->simulateTouchDown(from);
        for (int i = 1; i <= 5; ++i) window->simulateTouchMove(from + Point{(to.x - from.x) * i / 5, (to.y - from.y) * i / 5});
        window->simulateTouchMove(to);
        window->simulateTouchUp(to);
    }
    std::shared_ptr<Window> window;
};
}  // namespace

TEST_F(TouchScroll, AFingerMovesTheContentAndAFlickRunsOnFrameByFrame) {
    sv->setContentSize({320, 3000});
    dragAndHold({160, 400}, {160, 250});
    EXPECT_EQ(sv->contentOffset(), Point(0, 150));
    EXPECT_EQ(rec->log, (ScrollLog{"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging"}));
    EXPECT_FALSE(sv->isDragging());

    rec->log.clear();
    window->simulatePan({160, 400}, {160, 300});  // lifted while moving
    EXPECT_TRUE(sv->isDecelerating());
    const double lifted = sv->contentOffset().y;
    EXPECT_EQ(lifted, 250);
    // The run-loop's frames carry it on, slower and slower.
    std::vector<double> offsets;
    for (int frame = 0; frame < 200 && sv->isDecelerating(); ++frame) {
        advance(1.0 / 60);
        offsets.push_back(sv->contentOffset().y);
    }
    EXPECT_FALSE(sv->isDecelerating());
    ASSERT_GT(offsets.size(), 10u);
    EXPECT_GT(offsets.back(), lifted + 100);
    for (size_t i = 1; i < offsets.size(); ++i) EXPECT_GE(offsets[i], offsets[i - 1]);
    EXPECT_LT(offsets.back() - offsets[offsets.size() - 2], offsets[1] - offsets[0]);
    EXPECT_EQ(rec->log.back(), "didEndDecelerating");

    // A finger put down during the run stops it where it is.
    window->simulatePan({160, 400}, {160, 300});
    advance(0.1);
    const double caught = sv->contentOffset().y;
    window->simulateTouchDown({160, 200});
    window->simulateTouchUp({160, 200});
    advance(1);
    EXPECT_EQ(sv->contentOffset().y, caught);

    // One put down during an animated move (a page turned by a click) finds the content where the move
    // was taking it, so that a quick second click acts from there.
    rec->log.clear();
    sv->setContentOffset({0, caught + 400}, true);
    advance(0.05);
    EXPECT_LT(sv->contentOffset().y, caught + 400);
    window->simulateTouchDown({160, 200});
    EXPECT_EQ(sv->contentOffset().y, caught + 400);
    EXPECT_EQ(rec->log.back(), "didEndScrollingAnimation");
    window->simulateTouchUp({160, 200});
    advance(1);
    EXPECT_EQ(sv->contentOffset().y, caught + 400);
}

// A delegate that stacks its content anew while the finger drags it (the strip dropping a page far
// behind): the offset it sets holds, and the finger's later moves go on from there, each by its own length.
namespace {
class RestackingDelegate : public ScrollViewDelegate {
public:
    double restackAt = 300, by = -200;
    bool done = false;
    void scrollViewDidScroll(ScrollView& sv) override {
        if (done || sv.contentOffset().y < restackAt) return;
        done = true;
        sv.setContentOffset({0, sv.contentOffset().y + by});
    }
};
}  // namespace

TEST_F(TouchScroll, AnOffsetTheDelegateSetsDuringADragHoldsAndTheFingerGoesOnFromIt) {
    sv->setContentSize({320, 3000});
    auto restacking = std::make_shared<RestackingDelegate>();
    sv->setDelegate(restacking);
    window->simulateTouchDown({160, 450});
    std::vector<double> offsets;
    for (double y = 430; y >= 30; y -= 40) {
        window->simulateTouchMove({160, y});
        offsets.push_back(sv->contentOffset().y);
    }
    window->simulateTouchMove({160, 30});
    window->simulateTouchUp({160, 30});
    ASSERT_TRUE(restacking->done);
    // 420 points of finger in all, 200 taken back once by the delegate.
    EXPECT_EQ(sv->contentOffset().y, 220);
    for (size_t i = 1; i < offsets.size(); ++i) {
        const double step = offsets[i] - offsets[i - 1];
        EXPECT_TRUE(step == 40 || step == 40 - 200) << "move " << i << " by " << step;
    }
}

TEST_F(TouchScroll, PulledPastTheEdgeItFollowsAtHalfTheDistanceAndBouncesBack) {
    sv->setContentSize({320, 1000});
    window->simulateTouchDown({160, 100});
    window->simulateTouchMove({160, 150});
    window->simulateTouchMove({160, 300});
    EXPECT_EQ(sv->contentOffset().y, -100);  // 200 down past the top
    window->simulateTouchMove({160, 300});
    window->simulateTouchUp({160, 300});
    EXPECT_TRUE(sv->isDecelerating());
    advance(ScrollView::kDecelerationDuration + 0.01);
    EXPECT_EQ(sv->contentOffset().y, 0);
    // Without bouncing the content stops at the edge.
    sv->setBounces(false);
    dragAndHold({160, 100}, {160, 300});
    EXPECT_EQ(sv->contentOffset().y, 0);
}

TEST_F(TouchScroll, PagingSettlesOnAPage) {
    sv->setPagingEnabled(true);
    sv->setContentSize({320 * 4, 480});
    dragAndHold({250, 200}, {150, 200});  // less than half a page, held: back
    advance(ScrollView::kDecelerationDuration + 0.01);
    EXPECT_EQ(sv->contentOffset(), Point(0, 0));
    dragAndHold({300, 200}, {100, 200});  // more than half: the next page
    advance(ScrollView::kDecelerationDuration + 0.01);
    EXPECT_EQ(sv->contentOffset(), Point(320, 0));
    window->simulatePan({200, 200}, {150, 200});  // a short flick turns a page
    advance(ScrollView::kDecelerationDuration + 0.01);
    EXPECT_EQ(sv->contentOffset(), Point(640, 0));
    EXPECT_EQ(rec->log.back(), "didEndDecelerating");
}

TEST_F(TouchScroll, ATapReachesTheButtonAndADragStartingOnItScrollsInstead) {
    sv->setContentSize({320, 2000});
    auto button = Button::create({20, 100, 200, 44});
    button->setTitle("开始阅读");
    int taps = 0;
    button->addAction([&](Control&) { ++taps; }, kControlEventTouchUpInside);
    sv->addSubview(button);
    window->simulateTap({100, 120});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(sv->contentOffset().y, 0);
    dragAndHold({100, 120}, {100, 20});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(sv->contentOffset().y, 100);
}

TEST_F(TouchScroll, AnInnerScrollViewPassesTheDragOnAcrossItsDirectionAndAtItsEdge) {
    // Pages across (the outer), a carousel across inside the first page, a list down inside the second.
    sv->setPagingEnabled(true);
    sv->setContentSize({320 * 3, 480});
    auto carousel = ScrollView::create({0, 0, 320, 160});
    carousel->setPagingEnabled(true);
    carousel->setContentSize({320 * 2, 160});
    sv->addSubview(carousel);
    auto list = ScrollView::create({320, 0, 320, 480});
    list->setContentSize({320, 1500});
    sv->addSubview(list);

    // Across on the carousel: the carousel turns, the pages stay.
    dragAndHold({300, 80}, {60, 80});
    advance(ScrollView::kDecelerationDuration + 0.01);
    EXPECT_EQ(carousel->contentOffset().x, 320);
    EXPECT_EQ(sv->contentOffset().x, 0);
    // At the carousel's last page the next drag the same way turns the outer page.
    dragAndHold({300, 80}, {60, 80});
    advance(ScrollView::kDecelerationDuration + 0.01);
    EXPECT_EQ(carousel->contentOffset().x, 320);
    EXPECT_EQ(sv->contentOffset().x, 320);
    // Down on the list scrolls the list; across on it turns the outer page.
    dragAndHold({160, 400}, {160, 100});
    EXPECT_EQ(list->contentOffset().y, 300);
    EXPECT_EQ(sv->contentOffset().x, 320);
    dragAndHold({300, 300}, {60, 300});
    advance(ScrollView::kDecelerationDuration + 0.01);
    EXPECT_EQ(sv->contentOffset().x, 640);
    EXPECT_EQ(list->contentOffset().y, 300);
}

// The wheel against an end pulls a bouncing view past it as a finger would: its drag ends out there,
// then it settles back inside; a view that does not bounce never leaves its limits.
// A delegate that shifts the content's coordinates once the content passes a point (the strip dropping
// the page before the ones on screen) while a flick runs on.
namespace {
class ShiftingDelegate : public ScrollViewDelegate {
public:
    std::shared_ptr<View> holder;
    double shiftAt = 0, by = 0;
    bool done = false;
    void scrollViewDidScroll(ScrollView& sv) override {
        if (done || !holder || sv.contentOffset().y < shiftAt) return;
        done = true;
        sv.shiftContent(*holder, {0, by});
    }
};
}  // namespace

// Shifted in the middle of a flick, the content stays where it shows and the flick runs on from there to
// the same place on the content; the pages keep their places on the screen. In a zoomed holder the
// offset moves by the shift at the zoom's scale.
TEST_F(TouchScroll, ContentShiftedDuringAFlickStaysOnScreenAndTheFlickRunsOnFromIt) {
    for (const double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        auto holder = View::create({0, 0, 320, 3000});
        auto page = View::create({0, 900, 320, 150});
        holder->addSubview(page);
        for (auto& s : std::vector<std::shared_ptr<View>>(sv->subviews())) s->removeFromSuperview();
        sv->addSubview(holder);
        sv->setContentSize({320, 3000 * zoom});
        if (zoom != 1) holder->setTransform(AffineTransform::makeScale(zoom, zoom));
        holder->setFrame({0, 0, 320 * zoom, 3000 * zoom});
        auto shifting = std::make_shared<ShiftingDelegate>();
        shifting->holder = holder;
        shifting->shiftAt = 800;  // past where the finger lifts
        shifting->by = -200;
        auto flick = [&](bool shift) {
            sv->setDelegate(shift ? std::static_pointer_cast<ScrollViewDelegate>(shifting) : rec);
            sv->setContentOffset({0, 650});
            window->simulatePan({160, 400}, {160, 300});
            std::vector<double> onScreen;  // where the page shows, frame by frame
            for (int frame = 0; frame < 200 && sv->isDecelerating(); ++frame) {
                advance(1.0 / 60);
                onScreen.push_back(page->convertPointToRoot({0, 0}).y);
            }
            return onScreen;
        };
        const std::vector<double> plain = flick(false);
        const double plainEnd = sv->contentOffset().y;
        page->setFrame({0, 900, 320, 150});
        const std::vector<double> shifted = flick(true);
        ASSERT_TRUE(shifting->done);
        EXPECT_EQ(page->frame().origin.y, 700);
        EXPECT_DOUBLE_EQ(sv->contentOffset().y, plainEnd - 200 * zoom);
        ASSERT_EQ(shifted.size(), plain.size());
        for (size_t i = 0; i < plain.size(); ++i) EXPECT_NEAR(shifted[i], plain[i], 1e-9) << "frame " << i;
        holder->setTransform(AffineTransform());
    }
}

TEST_F(CoreScroll, AWheelPastAnEndEndsItsDragPastTheEndAndSettlesBackUnlessTheViewDoesNotBounce) {
    struct Case {
        const char* name;
        bool bounces;
        Point start;
        double wheel;  // per step, three steps
        Point endedAt;
        Point settled;
    };
    const Case cases[] = {
        {"past the bottom", true, {0, 500}, 60, {0, 520 + ScrollView::kWheelMaxPull}, {0, 520}},
        {"past the top", true, {0, 0}, -40, {0, -60}, {0, 0}},
        {"no bounce at the bottom", false, {0, 500}, 60, {0, 520}, {0, 520}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sv->setBounces(c.bounces);
        sv->setContentSize({320, 1000});
        sv->setContentOffset(c.start);
        rec->log.clear();
        double farthest = 0;
        for (int i = 0; i < 3; ++i) {
            sv->scrollByWheel({0, c.wheel});
            farthest = std::max({farthest, sv->contentOffset().y - 520, -sv->contentOffset().y});
        }
        EXPECT_LE(farthest, ScrollView::kWheelMaxPull);
        if (!c.bounces) EXPECT_LE(farthest, 0);
        advance(ScrollView::kWheelRestSeconds + 0.01);
        EXPECT_EQ(rec->dragEndedAt, c.endedAt);
        EXPECT_EQ(sv->contentOffset(), c.settled);
        EXPECT_FALSE(sv->isDragging());
        EXPECT_EQ(rec->log.back(), c.bounces ? "didEndDecelerating" : "didEndDragging");
        // Once at the end, a view that does not bounce leaves the wheel to the views around it.
        EXPECT_EQ(sv->scrollByWheel({0, c.wheel}), c.bounces);
        advance(ScrollView::kWheelRestSeconds + 0.01);
    }
}

// A pager that does not bounce takes a wheel against its last page as a drag there: it stays on that
// page and settles, so its delegate learns the wheel pushed against the end.
TEST_F(CoreScroll, AWheelAgainstTheLastPageOfAPagerWithoutBounceSettlesOnIt) {
    sv->setPagingEnabled(true);
    sv->setBounces(false);
    sv->setAlwaysBounceHorizontal(true);
    sv->setContentSize({320 * 3, 480});
    sv->setContentOffset({640, 0});
    rec->log.clear();
    EXPECT_TRUE(sv->scrollByWheel({0, 60}));
    EXPECT_EQ(sv->contentOffset(), Point(640, 0));
    advance(ScrollView::kWheelRestSeconds + 0.01);
    EXPECT_EQ(rec->log, (ScrollLog{"willBeginDragging", "willEndDragging", "didEndDragging(decelerate)",
                                   "willBeginDecelerating", "didEndDecelerating"}));
    EXPECT_EQ(sv->contentOffset(), Point(640, 0));
}
