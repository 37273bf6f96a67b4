/*
 * Sizes, places and paints a small capsule of text centred on a chosen point of its superview's
 * bounds. Changing the text lays the badge out at once, while the layout takes its size from
 * badgeSize and writes the result to the badge's own frame. Drawing then fills whatever rectangle
 * it is given, so the capsule's shape follows from that frame. Empty text gives a zero size and
 * draws nothing.
 */
#include "platform/uikit/BadgeView.h"

#include <algorithm>
#include <cstdlib>

#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TextMeasure.h"

namespace platform {

namespace {
constexpr double kPaddingX = 6;
constexpr double kPaddingY = 2;
}  // namespace

BadgeView::BadgeView(const Rect& frame) : View(frame) {
    // The view itself stays clear, so only the capsule painted in drawRect shows and the corners
    // around it let the superview through.
    setBackgroundColor(Color::clear());
    setOpaque(false);
    setUserInteractionEnabled(false);
}

std::shared_ptr<BadgeView> BadgeView::create() { return std::make_shared<BadgeView>(); }

std::shared_ptr<BadgeView> BadgeView::initWithParentView_alignment(const std::shared_ptr<View>& parent,
                                                                   BadgeAlignment alignment) {
    auto b = create();
    // Set before the badge is added, because joining a superview runs the layout, which reads the
    // alignment.
    b->alignment_ = alignment;
    if (parent) parent->addSubview(b);
    return b;
}

void BadgeView::installAsTabBarBadge() {
    TabBarController::setBadgeFactory([] { return std::static_pointer_cast<View>(BadgeView::create()); });
}

void BadgeView::setBadgeText(const std::string& t) {
    text_ = t;
    // Called directly rather than through setNeedsLayout, so the frame already fits the new text
    // when this returns.
    layoutSubviews();
    setNeedsDisplay();
}

void BadgeView::setValue(long v) { setBadgeText(v > 0 ? std::to_string(v) : std::string()); }

// Reads leading digits only: "12+" gives 12, and empty or non-numeric text gives 0.
long BadgeView::value() const { return std::strtol(text_.c_str(), nullptr, 10); }

Size BadgeView::badgeSize() const {
    if (text_.empty()) return {};
    Size t = TextMeasure::sizeOfText(text_, font_);
    double h = std::max(t.height + 2 * kPaddingY + 2 * strokeWidth_, minDiameter_);
    // Never narrower than it is high, so short text gets a circle. Without a stroke, text of 5 by
    // 14 gives a height of 18 and a width of 17, raised to 18.
    double w = std::max(t.width + 2 * kPaddingX + 2 * strokeWidth_, h);
    return {w, h};
}

void BadgeView::layoutSubviews() {
    Size s = badgeSize();
    auto parent = superview();
    // Stays at the origin while there is no superview.
    Point anchor;
    if (parent) {
        Rect b = parent->bounds();
        double x[3] = {b.minX(), b.midX(), b.maxX()};
        double y[3] = {b.minY(), b.midY(), b.maxY()};
        switch (alignment_) {
            case BadgeAlignment::TopLeft: anchor = {x[0], y[0]}; break;
            case BadgeAlignment::TopRight: anchor = {x[2], y[0]}; break;
            case BadgeAlignment::TopCenter: anchor = {x[1], y[0]}; break;
            case BadgeAlignment::CenterLeft: anchor = {x[0], y[1]}; break;
            case BadgeAlignment::CenterRight: anchor = {x[2], y[1]}; break;
            case BadgeAlignment::BottomLeft: anchor = {x[0], y[2]}; break;
            case BadgeAlignment::BottomRight: anchor = {x[2], y[2]}; break;
            case BadgeAlignment::BottomCenter: anchor = {x[1], y[2]}; break;
            case BadgeAlignment::Center: anchor = {x[1], y[1]}; break;
        }
    }
    // Stay on the anchor when the superview changes size.
    unsigned mask = 0;
    switch (alignment_) {
        case BadgeAlignment::TopLeft: case BadgeAlignment::CenterLeft: case BadgeAlignment::BottomLeft:
            mask |= kAutoresizingFlexibleRightMargin; break;
        case BadgeAlignment::TopRight: case BadgeAlignment::CenterRight: case BadgeAlignment::BottomRight:
            mask |= kAutoresizingFlexibleLeftMargin; break;
        default: mask |= kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin; break;
    }
    switch (alignment_) {
        case BadgeAlignment::TopLeft: case BadgeAlignment::TopRight: case BadgeAlignment::TopCenter:
            mask |= kAutoresizingFlexibleBottomMargin; break;
        case BadgeAlignment::BottomLeft: case BadgeAlignment::BottomRight: case BadgeAlignment::BottomCenter:
            mask |= kAutoresizingFlexibleTopMargin; break;
        default: mask |= kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin; break;
    }
    setAutoresizingMask(mask);
    // Half the size is taken off to centre the badge on the anchor: 18 by 18 at the top right of a
    // 100 by 40 superview starts at (91, -9), so it hangs over the corner.
    Rect f{anchor.x - s.width / 2 + adjustment_.x, anchor.y - s.height / 2 + adjustment_.y, s.width, s.height};
    // A layout that changes nothing leaves the frame untouched.
    if (!(frame() == f)) setFrame(f);
}

void BadgeView::drawRect(GraphicsContext& ctx, const Rect& rect) {
    if (text_.empty()) return;
    double radius = rect.height() / 2;
    if (strokeWidth_ > 0) {
        // The stroke is a full capsule underneath; the background, inset by the stroke width,
        // covers all but its rim.
        ctx.setFillColor(strokeColor_);
        ctx.fillRoundedRect(rect, radius);
    }
    ctx.setFillColor(background_);
    // The radius shrinks with the inset to keep the rim even: at height 20 and stroke 2, the radii
    // are 10 and 8.
    ctx.fillRoundedRect(rect.insetBy(strokeWidth_, strokeWidth_), radius - strokeWidth_);
    Size t = TextMeasure::sizeOfText(text_, font_);
    ctx.setFillColor(textColor_);
    ctx.drawText(text_, {rect.x(), rect.midY() - t.height / 2, rect.width(), t.height}, font_, TextAlignment::Center, 1,
                 LineBreakMode::Clipping);
}

}  // namespace platform
