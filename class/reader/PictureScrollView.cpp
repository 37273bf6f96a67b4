/*
 * Sorts taps by where they began, by the layout and by the zoom, and answers with a notice, a
 * scroll or a zoom. touchesBegan records the touch that the later zone tests rely on, so it has to
 * run before touchesEnded. tapActionAt holds the zone rules: touchesEnded asks it whether to act
 * now or wait, and decideTap asks it again when the action is carried out. Page turns and menu
 * toggles leave as notices, while going back to the fitted scale is handed to the enclosing page
 * view.
 */
#include "class/reader/PictureScrollView.h"

#include "class/common/Notices.h"

#include <cmath>
#include <string>

#include "class/reader/PictureImageView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"

using namespace platform;

PictureScrollView::PictureScrollView(const Rect& frame) : ScrollView(frame) {}

// No shared_ptr to this view can be had during destruction, so the pending work is cancelled by
// raw address, cast to the View base that the delayed calls are registered under.
PictureScrollView::~PictureScrollView() { cancelPreviousPerformAll(static_cast<const View*>(this)); }

std::shared_ptr<PictureScrollView> PictureScrollView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<PictureScrollView>(frame);
    view->setScrollEnabled(true);
    view->setPagingEnabled(false);
    // The fitted frame can be shorter than the page, so clipping would cut zoomed content off at
    // that frame instead of letting it spread over the page.
    view->setClipsToBounds(false);
    view->setMaximumZoomScale(kMaximumZoomScale);
    view->setMinimumZoomScale(kMinimumZoomScale);
    view->setShowsHorizontalScrollIndicator(false);
    view->setShowsVerticalScrollIndicator(false);
    view->setAlwaysBounceVertical(false);
    view->setAlwaysBounceHorizontal(false);
    view->setBounces(false);
    view->setBouncesZoom(false);
    view->setScrollsToTop(false);
    view->setBackgroundColor(Color::black());
    view->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin |
                              kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin);
    view->setDecelerationRate(kScrollViewDecelerationRateNormal);
    view->setDirectionalLockEnabled(false);
    return view;
}

std::shared_ptr<PictureImageView> PictureScrollView::pageView() const {
    return std::dynamic_pointer_cast<PictureImageView>(superview());
}

// ---- Touches. The zoom scroll view keeps its touches: a tap decides here and goes no further, so the
// scroll views around it never see it as a tap of their own. ----

void PictureScrollView::touchesBegan(const Touches& touches) {
    if (touches.empty()) return;
    viewTouch_ = touches.front();
    touchBeganPoint_ = touches.front().locationInWindow;
}

void PictureScrollView::touchesEnded(const Touches& touches) {
    if (touches.empty()) return;
    const Touch& touch = touches.front();
    const View* key = this;
    const Point began = touchBeganPoint_;
    // The zone follows the point where the touch began, so a finger that slides before lifting
    // still counts for its starting place.
    if (!tapTogglesMenus(began)) {
        // A page turn is never held back for a second tap that could cancel it: each tap of a series
        // turns its page, and a tap on the other side right after it turns its own way.
        panUpOrDownImagePage();
        return;
    }
    if (touch.tapCount == 2) {
        // The first tap may be waiting in either of two stages: its decision, or the toggle that
        // decision has already scheduled. Both are cancelled, or the menus would flip during the
        // zoom.
        cancelPreviousPerform(key, kPanOperation, "");
        cancelPreviousPerform(key, kToggleOperation, "");
        zoomRectWithCenter(touch.locationInView(this));
        return;
    }
    auto self = std::static_pointer_cast<PictureScrollView>(weak_from_this().lock());
    if (!self) return;
    std::weak_ptr<PictureScrollView> weak = self;
    // Decided for this tap's place, whatever touch comes meanwhile.
    const bool upper = pointContainsLandscapePoint();
    // The two delays add up: the centre box toggles 0.3 + 0.3 = 0.6 s after the tap, the side zone
    // after 0.3 + 0.1 = 0.4 s. The weak pointer keeps the waiting call from extending the view's
    // life.
    performAfterDelay(std::static_pointer_cast<View>(self), kPanOperation, "", kTapDecisionDelay, [weak, began, upper] {
        if (auto strong = weak.lock()) strong->decideTap(began, upper);
    });
}

// ---- Zones ----

bool PictureScrollView::inCentreBox(Point p) const {
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.width(), H = screen.height();
    // The edges lie outside the box. On a 400 by 800 screen it spans x between 100 and 300 and y
    // between 200 and 600.
    return W / 4 < p.x && p.x < 3 * W / 4 && H / 4 < p.y && p.y < 3 * H / 4;
}

bool PictureScrollView::isLandscapeLayout() const {
    auto page = pageView();
    const double frameWidth = page ? page->frame().width() : frame().width();
    // Judged by width alone, not by device orientation: a page whose width differs at all from the
    // screen's counts as landscape.
    return frameWidth != Screen::mainScreen().bounds().width();
}

bool PictureScrollView::touchInUpperPart(const Touch& touch) const {
    auto picture = const_cast<PictureScrollView*>(this)->viewWithTag(PictureImageView::kImageViewTag);
    if (!picture) return false;
    const Point q = touch.locationInView(picture.get());
    // The point is converted to the picture view's own coordinates, so scrolling does not shift
    // the limit. For a height of 1000, y = 799 is upper and y = 800 is not; a point above the
    // picture also counts as upper.
    return q.y < picture->frame().height() * 4 / 5;
}

bool PictureScrollView::pointContainsLandscapePoint() const { return viewTouch_ && touchInUpperPart(*viewTouch_); }

bool PictureScrollView::pointContainsPoint(Point p) const {
    if (isLandscapeLayout()) return pointContainsLandscapePoint();
    return inCentreBox(p);
}

void PictureScrollView::scheduleToggle(double delay) {
    auto self = std::static_pointer_cast<PictureScrollView>(weak_from_this().lock());
    if (!self) return;
    std::weak_ptr<PictureScrollView> weak = self;
    performAfterDelay(std::static_pointer_cast<View>(self), kToggleOperation, "", delay, [weak] {
        if (auto strong = weak.lock()) strong->toggleBars();
    });
}

void PictureScrollView::postTurn(const char* direct) {
    kTurnToNextPage.post(std::string(direct));
}

void PictureScrollView::toggleBars() { kPictureViewToolBar.post(); }

PictureScrollView::TapAction PictureScrollView::tapActionAt(Point P, bool upper) const {
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.width(), H = screen.height();
    const bool landscape = isLandscapeLayout();
    const bool zoomed = zoomScale() != 1;
    if ((!landscape || zoomed) && inCentreBox(P)) return TapAction::CentreToggle;
    // On a 400 point wide screen, x below 100 turns left and x above 300 turns right. The strip
    // between them, above and below the centre box, toggles the menus.
    if (!landscape) return P.x < W / 4 ? TapAction::TurnLeft : P.x > 3 * W / 4 ? TapAction::TurnRight : TapAction::SideToggle;
    if (zoomed) return P.y < H / 4 ? TapAction::TurnLeft : P.y > 3 * H / 4 ? TapAction::TurnRight : TapAction::SideToggle;
    // Landscape at the fitted scale: a wide page is read down its height before it turns.
    if (P.x < W / 4 && upper) return TapAction::ReadOn;
    if (P.x > 3 * W / 4 && upper) return TapAction::ReadBack;
    if (inCentreBox(P)) return TapAction::CentreToggle;
    // This catches the middle strip above and below the box, and the lower fifth of the picture in
    // the side columns. Low taps go right; the rest, above the box or level with its top or bottom
    // edge, go left.
    return P.y > 3 * H / 4 || !upper ? TapAction::TurnRight : TapAction::TurnLeft;
}

bool PictureScrollView::tapTogglesMenus(Point P) const {
    const TapAction action = tapActionAt(P, pointContainsLandscapePoint());
    return action == TapAction::CentreToggle || action == TapAction::SideToggle;
}

void PictureScrollView::panUpOrDownImagePage() { decideTap(touchBeganPoint_, pointContainsLandscapePoint()); }

void PictureScrollView::decideTap(Point P, bool upper) {
    // A delayed decision can come due after the page has been taken apart; outside a view tree it
    // does nothing.
    if (!superview()) return;
    const double H = Screen::mainScreen().bounds().height();
    const Rect f = frame();
    // The zone is worked out afresh, so a delayed tap follows the zoom and layout of this moment,
    // while P and upper stay as passed in.
    switch (tapActionAt(P, upper)) {
        case TapAction::CentreToggle: scheduleToggle(kCentreToggleDelay); return;
        case TapAction::SideToggle: scheduleToggle(kSideToggleDelay); return;
        case TapAction::TurnLeft: postTurn("left"); return;
        case TapAction::TurnRight: postTurn("right"); return;
        case TapAction::ReadOn: {
            // The offset as it was when the scroll was asked for: the page turns once it was at its end.
            const double y = contentOffset().y;
            scrollRectToVisible(Rect(f.x(), y + H, f.width(), f.height()), true);
            // With a screen 400 high and content of 1100, taps at offsets 0 and 400 only scroll;
            // at 700, the furthest offset for a 400 high view, 700 + 400 reaches 1100 and the page
            // turns. Rounding down lets content of 1100.5 still turn at offset 700.
            if (y + H >= std::floor(contentSize().height * zoomScale())) postTurn("right");
            return;
        }
        case TapAction::ReadBack: {
            const double y = contentOffset().y;
            scrollRectToVisible(Rect(f.x(), y - H, f.width(), f.height()), true);
            // Only a tap made with the page already at its very top turns back; from any other
            // offset it just scrolls up.
            if (y == 0) postTurn("left");
            return;
        }
    }
}

void PictureScrollView::zoomRectWithCenter(Point q) {
    // Scales below 1 count as zoomed too, so a double tap also restores a pinched-out page.
    if (zoomScale() != 1) {
        if (auto page = pageView()) page->killScrollViewZoom();
        return;
    }
    const Rect S = frame();
    // Dividing both sides by the maximum scale keeps the frame's proportions, so the rectangle
    // fills the view at 1.64. A 400 by 800 frame gives about 244 by 488.
    const double zw = S.width() / kMaximumZoomScale;
    const double zh = S.height() / kMaximumZoomScale;
    double x = std::max(0.0, q.x - zw / 2);
    double y = std::max(0.0, q.y - zh / 2);
    const double ox = S.x(), oy = S.y();
    if (ox > 0 && (q.x < ox || q.x > S.width() - ox)) {
        if (q.x < S.width() / 2)
            x += ox / kMaximumZoomScale;
        else
            x -= zw + ox / kMaximumZoomScale;
    }
    // Applies when the scroll view sits inset in the page and the tap falls within that inset's
    // distance of an edge. With oy = 100 and a tap at y = 50, y is first held at 0, then moved to
    // 100 / 1.64, about 61.
    if (oy > 0 && (q.y < oy || q.y > S.height() - oy)) {
        if (q.y < S.height() / 2)
            y += oy / kMaximumZoomScale;
        else
            y -= zh + oy / kMaximumZoomScale;
    }
    zoomToRect(Rect(x, y, zw, zh), true);
}
