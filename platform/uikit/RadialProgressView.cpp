/*
 * Draws a counter's share of a total as an arc over a full ring, with optional dividers and a
 * centred label. Both setters clamp, rewrite the label and ask for a redraw, and drawRect then
 * takes the arc's length from progress(). The label is made in the constructor but joins the view
 * later, from create() or the next layout.
 */
#include "platform/uikit/RadialProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/Label.h"

namespace platform {

RadialProgressView::RadialProgressView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
    label_ = std::make_shared<Label>();
    label_->setTextAlignment(TextAlignment::Center);
    label_->setFont(Font::systemFont(12));
    label_->setBackgroundColor(Color::clear());
    label_->setTextColor(Color::darkGray());
    updateLabel();
}

std::shared_ptr<RadialProgressView> RadialProgressView::create(const Rect& frame) {
    auto v = std::make_shared<RadialProgressView>(frame);
    v->attachLabel();
    return v;
}

// The label joins the view once the view has its shared owner (a subview keeps its superview weakly).
void RadialProgressView::attachLabel() {
    // The weak pointer is still expired while the constructor runs, so the label can't be added
    // there. The superview check lets each layout call this again without adding the label twice.
    if (label_->superview().get() != this && !weak_from_this().expired()) addSubview(label_);
}

void RadialProgressView::setProgressTotal(long t) {
    total_ = std::max(0L, t);
    // A smaller total pulls the counter down with it: 80 of 100 becomes 50 of 50 when the total is
    // set to 50. The total is floored at 0 first because std::clamp needs its low bound no higher
    // than its high one.
    counter_ = std::clamp(counter_, 0L, total_);
    updateLabel();
    setNeedsDisplay();
}

void RadialProgressView::setProgressCounter(long c) {
    counter_ = std::clamp(c, 0L, total_);
    updateLabel();
    setNeedsDisplay();
}

bool RadialProgressView::isLabelHidden() const { return label_->isHidden(); }
void RadialProgressView::setLabelHidden(bool h) { label_->setHidden(h); }

void RadialProgressView::updateLabel() { label_->setText(std::to_string(counter_) + "/" + std::to_string(total_)); }

void RadialProgressView::layoutSubviews() {
    attachLabel();
    label_->setFrame(bounds());
}

void RadialProgressView::drawRect(GraphicsContext& ctx, const Rect& rect) {
    Point c = rect.center();
    double outer = std::min(rect.width(), rect.height()) / 2;
    double t = std::min(thickness_, outer);
    // A stroke is centred on its path, so the radius sits half a thickness inside the edge. In a
    // 100 by 100 rect with thickness 8, mid is 46 and the ring covers 42 to 50.
    double mid = outer - t / 2;
    if (mid <= 0 || t <= 0) return;
    ctx.setLineWidth(t);
    double start = -M_PI / 2;
    double sweep = 2 * M_PI * progress();
    if (!incompleted_.isClear()) {
        ctx.setStrokeColor(incompleted_);
        ctx.strokeEllipseInRect({c.x - mid, c.y - mid, 2 * mid, 2 * mid});
    }
    if (sweep > 0 && !completed_.isClear()) {
        ctx.setStrokeColor(completed_);
        ctx.beginPath();
        if (clockwise_)
            ctx.addArc(c, mid, start, start + sweep, true);
        else
            ctx.addArc(c, mid, start, start - sweep, false);
        ctx.strokePath();
    }
    // Dividers only where they leave room for the slices (100 slices on a small ring would be all divider).
    double circumference = 2 * M_PI * mid;
    // With mid 46 the circumference is about 289, so with dividers 2 thick 100 slices get 2.9
    // each, under the limit of 6, and no dividers are drawn; 40 slices get 7.2 and are divided.
    // Testing the total first also avoids dividing by zero.
    if (!dividerHidden_ && total_ > 1 && circumference / double(total_) > 3 * dividerThickness_) {
        ctx.setStrokeColor(dividerColor_);
        ctx.setLineWidth(dividerThickness_);
        for (long i = 0; i < total_; ++i) {
            double a = start + 2 * M_PI * double(i) / double(total_);
            ctx.beginPath();
            ctx.moveTo({c.x + (outer - t) * std::cos(a), c.y + (outer - t) * std::sin(a)});
            ctx.lineTo({c.x + outer * std::cos(a), c.y + outer * std::sin(a)});
            ctx.strokePath();
        }
    }
}

}  // namespace platform
