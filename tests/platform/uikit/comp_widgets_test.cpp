/*
 * Drives small view components the way an application would, through setters, simulated touches
 * and a run loop whose clock the test moves by hand, then checks their state and what their
 * delegates heard. Each test gets its own key window, in which most of the widgets are placed. The
 * status bar notice, the current popup and the badge factory are shared by the whole program, so
 * the tests put them back afterwards. Timed checks come in pairs, one just before a deadline and
 * one just after it.
 */
#include "core_support.h"

#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/BackGesture.h"
#include "platform/uikit/BadgeView.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageCarousel.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ModalPopup.h"
#include "platform/uikit/RadialProgressView.h"
#include "platform/uikit/StarRatingView.h"
#include "platform/uikit/StatusBarNotice.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/Window.h"

using namespace platform;

namespace {

// Gives each test a key window and a notice without leftovers. A derived test body can rely on its
// window being the only one until a notice shows its own.
class ComponentTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        StatusBarNotice::shared()->reset();
        window = Window::create();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The current popup is static state, so one left open by a test is closed here before the
        // base class tears down.
        ModalPopup::dismissCurrent(false);
        StatusBarNotice::shared()->reset();
        UITest::TearDown();
    }
    std::shared_ptr<Window> window;
};

TEST_F(ComponentTest, BadgeShowsItsValueAtTheCorner) {
    auto button = View::create(Rect{100, 0, 64, 49});
    auto badge = BadgeView::initWithParentView_alignment(button, BadgeAlignment::TopRight);
    badge->setBadgeMinimumDiameter(10);
    badge->setBadgeStrokeWidth(0);
    // Zero means no badge at all: it is not showing and its frame shrinks to an empty size.
    badge->setValue(0);
    EXPECT_FALSE(badge->isShowingBadge());
    EXPECT_EQ(badge->frame().size, Size{});
    badge->setValue(3);
    EXPECT_TRUE(badge->isShowingBadge());
    EXPECT_EQ(badge->badgeText(), "3");
    EXPECT_EQ(badge->value(), 3);
    Rect f = badge->frame();
    // The badge's frame is in the button's coordinates. The button is 64 wide, so its top right
    // corner is (64, 0) although the button itself starts at x = 100.
    EXPECT_NEAR(f.midX(), 64, 0.01);  // centred on the top right corner
    EXPECT_NEAR(f.midY(), 0, 0.01);
    EXPECT_GE(f.height(), 10);
    // A single digit may make the badge round but not narrower than it is high.
    EXPECT_GE(f.width(), f.height());
    button->setFrame(Rect{100, 0, 90, 49});  // the corner moved: the badge follows
    EXPECT_NEAR(badge->frame().midX(), 90, 0.01);
    badge->setValue(128);
    EXPECT_GT(badge->frame().width(), f.width());  // wider for more digits
    // Hiding the view counts as not showing, even though the value is still 128.
    badge->setHidden(true);
    EXPECT_FALSE(badge->isShowingBadge());

    BadgeView::installAsTabBarBadge();
    EXPECT_NE(std::dynamic_pointer_cast<BadgeView>(TabBarController::makeBadgeView()), nullptr);
    // The factory is static, so an empty one is set to keep later tests from getting BadgeViews in
    // their tab bars.
    TabBarController::setBadgeFactory({});
}

// Keeps every reported rating in order, so that repeated reports of the same rating are seen too.
struct RatingRecorder : StarRatingViewDelegate {
    std::vector<int> ratings;
    void starRatingView_didChangeRating(StarRatingView&, int r) override { ratings.push_back(r); }
};

TEST_F(ComponentTest, StarRatingFollowsTheFinger) {
    auto stars = StarRatingView::create(Rect{0, 210, 320, 120});
    window->addSubview(stars);
    auto rec = std::make_shared<RatingRecorder>();
    stars->setDelegate(rec);
    // Ratings above the five stars are cut to 5. Neither this call nor the one setting 0 is
    // reported, since the recorder later holds only the taps.
    stars->setRating(9);
    EXPECT_EQ(stars->rating(), 5);
    stars->setRating(0);
    // Five stars share 320 points, 64 each, and a tap gives x / 64 rounded up: 64 is still star 1,
    // 65 is star 2, 190 (2.97) is star 3 and 319 is star 5.
    struct Case {
        double x;
        int rating;
    } cases[] = {{1, 1}, {64, 1}, {65, 2}, {190, 3}, {319, 5}};
    for (auto c : cases) {
        stars->simulateTap(Point{c.x, 60});
        EXPECT_EQ(stars->rating(), c.rating) << c.x;
    }
    // Two taps on star 1 give two entries: a tap is reported even when the rating stays the same.
    EXPECT_EQ(rec->ratings, (std::vector<int>{1, 1, 2, 3, 5}));
    // A tap at x = 10 would give 1, but without editing the rating stays 5 and nothing is
    // reported.
    stars->setEditable(false);
    stars->simulateTap(Point{10, 60});
    EXPECT_EQ(stars->rating(), 5);
    EXPECT_EQ(rec->ratings.size(), 5u);
}

TEST_F(ComponentTest, RadialProgressClampsItsCounter) {
    auto ring = RadialProgressView::create(Rect{-1, -1, 26, 26});
    ring->setProgressTotal(100);
    ring->setProgressCounter(1);
    ring->setThickness(8);
    ring->setIncompletedColor(Color::clear());
    ring->setCompletedColor(Color::gray());
    ring->setSliceDividerHidden(true);
    ring->setLabelHidden(true);
    EXPECT_DOUBLE_EQ(ring->progress(), 0.01);
    // The counter is held between 0 and the total: 250 of 100 becomes 100, and -3 becomes 0.
    ring->setProgressCounter(250);
    EXPECT_EQ(ring->progressCounter(), 100);
    ring->setProgressCounter(-3);
    EXPECT_EQ(ring->progressCounter(), 0);
    // With a total of zero there is nothing to divide by, and the progress is 0.
    ring->setProgressTotal(0);
    EXPECT_EQ(ring->progress(), 0);
    EXPECT_TRUE(ring->isLabelHidden());
}

TEST_F(ComponentTest, StatusBarNoticeStandsForItsDuration) {
    auto notice = StatusBarNotice::shared();
    notice->setAnimation(2);
    notice->setDetailViewMode(0);
    notice->postImmediateFinishMessage_duration_animated("自动登录成功!", 2.0, true);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->currentMessage(), "自动登录成功!");
    EXPECT_EQ(notice->label()->text(), "自动登录成功!");
    EXPECT_TRUE(window->isKeyWindow());  // the notice never takes the key role
    EXPECT_EQ(Window::windows().back(), notice->window());
    // The message lasts 2.0 seconds: it stands at 1.9 and is gone at 2.1.
    RunLoop::main().advance(1.9);
    EXPECT_TRUE(notice->isVisible());
    RunLoop::main().advance(0.2);
    EXPECT_FALSE(notice->isVisible());
    // The notice stops being visible first; its window has left the list once the closing
    // animation is over, and only the test's own window remains.
    RunLoop::main().advance(StatusBarNotice::kAnimationSeconds);
    EXPECT_EQ(Window::windows().size(), 1u);

    // Queued messages follow each other; an immediate one replaces them all.
    notice->postMessage_duration_animated("一", 1, false);
    notice->postMessage_duration_animated("二", 1, false);
    // The message on display is not counted as queued, so two posts give a count of 1.
    EXPECT_EQ(notice->queuedMessageCount(), 1u);
    RunLoop::main().advance(1.05);
    EXPECT_EQ(notice->currentMessage(), "二");
    notice->postMessage_duration_animated("三", 1, false);
    // Drops both "二", which is on display, and "三", which is waiting behind it.
    notice->postImmediateFinishMessage_duration_animated("四", 2, false);
    EXPECT_EQ(notice->queuedMessageCount(), 0u);
    EXPECT_EQ(notice->currentMessage(), "四");
    // Just over the two seconds of "四". Nothing follows it, so the dropped messages do not come
    // back.
    RunLoop::main().advance(2.1);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(notice->history().back(), "四");
}

struct CarouselRecorder : ImageCarouselDelegate {
    std::vector<size_t> loaded, tapped, shown;
    void imageCarousel_loadImageForSlot(ImageCarousel&, ImageView& slot, size_t i) override {
        loaded.push_back(i);
        // The red value depends on the slot (0, 40, 80 for three slots), so each slot gets a
        // different picture.
        slot.setImage(Image::solidColor(4, 2, Color8{uint8_t(40 * i), 0, 0, 255}));
    }
    void imageCarousel_didTapSlot(ImageCarousel&, size_t i) override { tapped.push_back(i); }
    void imageCarousel_didScrollToSlot(ImageCarousel&, size_t i) override { shown.push_back(i); }
};

TEST_F(ComponentTest, CarouselScrollsByItselfAndReportsTaps) {
    auto rec = std::make_shared<CarouselRecorder>();
    auto carousel = ImageCarousel::create(Rect{0, 0, 320, 160}, 3, rec);
    window->addSubview(carousel);
    // The slots are filled inside create, before any scrolling, which is why the delegate is
    // handed over there.
    EXPECT_EQ(rec->loaded, (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(carousel->isAutoScrolling());
    EXPECT_EQ(carousel->pageDotsView()->subviews().size(), 3u);
    EXPECT_LT(carousel->pageDotsView()->frame().minX(), 320);
    EXPECT_GT(carousel->pageDotsView()->frame().minX(), 160);  // bottom right

    // The carousel moves every five seconds: still slot 0 at 4.9, slot 1 at 5.1. Ten seconds more
    // bring two further steps, to slot 2 and back to 0.
    RunLoop::main().advance(4.9);
    EXPECT_EQ(carousel->currentSlot(), 0u);
    RunLoop::main().advance(0.2);
    EXPECT_EQ(carousel->currentSlot(), 1u);
    RunLoop::main().advance(10);
    EXPECT_EQ(carousel->currentSlot(), 0u);  // wrapped round after the last slot
    EXPECT_EQ(rec->shown, (std::vector<size_t>{1, 2, 0}));

    carousel->simulateTap(Point{100, 80});
    RunLoop::main().advance(0.5);  // a single tap is known once no second tap can follow
    EXPECT_EQ(rec->tapped, (std::vector<size_t>{0}));
    // A swipe to the left brings the next slot, here from 0 to 1.
    carousel->simulateSwipe(Point{250, 80}, kSwipeDirectionLeft, 120);
    EXPECT_EQ(carousel->currentSlot(), 1u);

    carousel->stopAutoScroll();
    RunLoop::main().advance(30);
    EXPECT_EQ(carousel->currentSlot(), 1u);
    // Without slots there is nothing to scroll and no page to mark, so the timer stays off and the
    // dots are hidden.
    auto empty = ImageCarousel::create(Rect{0, 0, 320, 160}, 0, rec);
    EXPECT_FALSE(empty->isAutoScrolling());
    EXPECT_TRUE(empty->pageDotsView()->isHidden());
}

TEST_F(ComponentTest, ModalPopupOverTheKeyWindow) {
    auto panel = View::create(Rect{0, 0, 290, 320});
    int dismissed = 0;
    auto popup = ModalPopup::presentPopupView(panel, PopupAnimation::SlideFromBottom, true);
    ASSERT_NE(popup, nullptr);
    popup->setDismissedHandler([&] { ++dismissed; });
    EXPECT_EQ(ModalPopup::current(), popup);
    EXPECT_EQ(popup->overlay()->superview(), window);
    EXPECT_EQ(panel->center(), window->bounds().center());

    // A tap on the panel stays there; one on the overlay closes the popup.
    panel->simulateTap();
    EXPECT_TRUE(popup->isShowing());
    // The panel is 290 wide and centred in a 320 wide window, so it starts at x = 15 and this
    // point hits the overlay beside it.
    window->simulateTap(Point{5, 5});
    EXPECT_FALSE(popup->isShowing());
    // The popup counts as closed from the tap on, but the overlay's removal and the handler are
    // checked once the closing animation has run.
    RunLoop::main().advance(ModalPopup::kAnimationSeconds);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(popup->overlay()->superview(), nullptr);
    EXPECT_EQ(ModalPopup::current(), nullptr);

    auto sticky = ModalPopup::presentPopupView(panel, PopupAnimation::None, false);
    window->simulateTap(Point{5, 5});
    EXPECT_TRUE(sticky->isShowing());
    // Presenting another popup closes even one that a tap beside it does not.
    auto next = ModalPopup::presentPopupView(View::create(Rect{0, 0, 10, 10}), PopupAnimation::Fade);
    EXPECT_FALSE(sticky->isShowing());  // one popup at a time
    EXPECT_EQ(ModalPopup::current(), next);

    Window::resetAll();
    EXPECT_EQ(ModalPopup::presentPopupView(panel), nullptr);  // no key window
}

// The way back (the window's Escape) closes a popup in front, as a tap beside it does, instead of
// going back on the screen beneath and leaving the popup over the next one; a popup that a tap beside
// does not close waits for its answer.
TEST_F(ComponentTest, EscapeClosesAModalPopupOrLetsAStickyOneWait) {
    for (bool closable : {true, false}) {
        SCOPED_TRACE(closable ? "closed by a tap beside" : "sticky");
        auto popup = ModalPopup::presentPopupView(View::create(Rect{0, 0, 290, 320}), PopupAnimation::Fade, closable);
        ASSERT_NE(popup, nullptr);
        // The way back counts as handled in both cases; for the sticky popup that means it stays
        // up and the screen beneath does not move.
        EXPECT_TRUE(goBackOnTopScreen());
        EXPECT_EQ(popup->isShowing(), !closable);
        RunLoop::main().advance(ModalPopup::kAnimationSeconds);
        EXPECT_EQ(popup->overlay()->superview() == nullptr, closable);
        // Closes the sticky popup of the second round; after the first round there is none left to
        // close.
        ModalPopup::dismissCurrent(false);
    }
}

}  // namespace
