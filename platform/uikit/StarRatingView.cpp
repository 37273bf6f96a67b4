/*
 * Turns the x of a finger into a whole number of stars and draws that many in the filled colour.
 * Each touch phase goes through track(), which sets the rating while the view is editable; the
 * lift then tells the delegate, and a cancel puts back the rating saved at the press. Drawing and
 * touch both divide the width into equal slots, one for each star.
 */
#include "platform/uikit/StarRatingView.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/GraphicsContext.h"

namespace platform {

// At least one star, so the slot width never divides by zero.
StarRatingView::StarRatingView(const Rect& frame, int maxRating) : View(frame), max_(std::max(1, maxRating)) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
}

std::shared_ptr<StarRatingView> StarRatingView::create(const Rect& frame, int maxRating) {
    return std::make_shared<StarRatingView>(frame, maxRating);
}

void StarRatingView::setRating(int r) {
    rating_ = std::clamp(r, 0, max_);
    setNeedsDisplay();
}

void StarRatingView::setMinimumRating(int m) { minimum_ = std::clamp(m, 0, max_); }

Rect StarRatingView::starRect(int index) const {
    Rect b = bounds();
    double slot = b.width() / max_;
    // The star takes 85% of its slot unless the height is smaller. A view 100 by 30 with 5 stars
    // has slots of 20 and stars of 17, with 1.5 free on either side.
    double side = std::min(slot * 0.85, b.height());
    return {b.x() + slot * index + (slot - side) / 2, b.midY() - side / 2, side, side};
}

int StarRatingView::ratingForX(double x) const {
    Rect b = bounds();
    if (b.width() <= 0 || !std::isfinite(x)) return minimum_;
    double slot = b.width() / max_;
    // Rounds up, so touching any part of a slot counts its star. With slots of 20 from x 0, x = 41
    // gives ceil(2.05) = 3, and x = -5 gives 0, which the clamp raises to the minimum.
    int r = int(std::ceil((x - b.x()) / slot));
    return std::clamp(r, minimum_, max_);
}

void StarRatingView::track(const Touches& touches) {
    if (!editable_ || touches.empty()) return;
    Point p = touches.front().locationInView(this);
    setRating(ratingForX(p.x));
}

void StarRatingView::touchesBegan(const Touches& touches) {
    // Saved before track() overwrites it, or a cancel would have nothing to return to.
    ratingAtTouch_ = rating_;
    track(touches);
}
void StarRatingView::touchesMoved(const Touches& touches) { track(touches); }
void StarRatingView::touchesEnded(const Touches& touches) {
    track(touches);
    if (!editable_) return;
    // Holds the view alive if the delegate drops its last owner during the call. The delegate is
    // told at each lift, even when the rating is unchanged.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->starRatingView_didChangeRating(*this, rating_);
}
void StarRatingView::touchesCancelled(const Touches&) {
    if (editable_) setRating(ratingAtTouch_);
}

void StarRatingView::drawRect(GraphicsContext& ctx, const Rect&) {
    for (int i = 0; i < max_; ++i) {
        Rect r = starRect(i);
        Point c = r.center();
        double outer = r.width() / 2, inner = outer * 0.4;
        ctx.beginPath();
        for (int k = 0; k < 10; ++k) {
            // Starts at the top point and steps 36 degrees, taking outer and inner corners in
            // turn.
            double a = -M_PI / 2 + k * M_PI / 5;
            double rad = (k % 2 == 0) ? outer : inner;
            Point p{c.x + rad * std::cos(a), c.y + rad * std::sin(a)};
            if (k == 0)
                ctx.moveTo(p);
            else
                ctx.lineTo(p);
        }
        ctx.closePath();
        ctx.setFillColor(i < rating_ ? starColor_ : emptyColor_);
        ctx.fillPath();
    }
}

}  // namespace platform
