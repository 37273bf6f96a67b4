/*
 * Places a label's text vertically by measuring it and shifting the rectangle it is drawn in.
 * Drawing runs from drawRect through drawTextInRect to textRectForBounds_limitedToNumberOfLines,
 * which turns the alignment type into a y position. The measuring, drawing and fitting code all
 * use the text kept in alignedText_, so they agree on what is shown.
 */
#include "class/common/VerticalAlignment.h"

#include <algorithm>

#include "platform/uikit/GraphicsContext.h"

using namespace platform;

VerticalAlignment::VerticalAlignment(const Rect& frame) : Label(frame) {}

std::shared_ptr<VerticalAlignment> VerticalAlignment::create(const Rect& frame) {
    return std::make_shared<VerticalAlignment>(frame);
}

void VerticalAlignment::setVerticalAlignment(int32_t type) {
    verticalAlignmentType_ = type;
    setNeedsDisplay();
}

void VerticalAlignment::setText(const std::string& text) {
    alignedText_ = text;
    setNeedsDisplay();
}

Rect VerticalAlignment::textRectForBounds_limitedToNumberOfLines(const Rect& b, int numberOfLines) const {
    Size s = measureTextForLayout(alignedText_, font(), b.width(), numberOfLines, lineBreakMode());
    s.width = std::min(s.width, b.width());
    // The cut keeps y within the bounds, because a text taller than them would otherwise start
    // above the top. With a height of 100 and a text of 30, type 2 starts 70 down and the middle
    // 35 down.
    s.height = std::min(s.height, b.height());
    double x = b.x();
    if (textAlignment() == TextAlignment::Center) x += (b.width() - s.width) / 2;
    if (textAlignment() == TextAlignment::Right) x += b.width() - s.width;
    double y;
    switch (verticalAlignmentType_) {
        case 0: y = b.y(); break;
        case 2: y = b.y() + b.height() - s.height; break;
        default: y = b.y() + (b.height() - s.height) / 2; break;
    }
    return {x, y, s.width, s.height};
}

void VerticalAlignment::drawTextInRect(GraphicsContext& context, const Rect& rect) {
    if (alignedText_.empty()) return;
    Rect r = textRectForBounds_limitedToNumberOfLines(rect, numberOfLines());
    // Draw across the whole width so the label's own alignment places the text.
    r = Rect(rect.x(), r.y(), rect.width(), r.height());
    context.setFillColor(isHighlighted() ? highlightedTextColor() : textColor());
    context.drawText(alignedText_, r, font(), textAlignment(), numberOfLines(), lineBreakMode());
}

void VerticalAlignment::drawRect(GraphicsContext& context, const Rect& rect) { drawTextInRect(context, rect); }

// Only the width of `size` is used, and the result is not cut to it, so the height may exceed the
// one offered.
Size VerticalAlignment::sizeThatFits(Size size) const {
    return measureTextForLayout(alignedText_, font(), size.width, numberOfLines(), lineBreakMode());
}
