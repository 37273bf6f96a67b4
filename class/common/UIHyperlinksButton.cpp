/*
 * Draws a line under a button's title and changes its colour with the touch state. The touch
 * handlers let the base button act first, then copy a colour from the title label into lineColor_
 * and request a redraw; drawRect combines that colour with the label's current frame and font.
 */
#include "class/common/UIHyperlinksButton.h"

#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/TextMeasure.h"

using namespace platform;

UIHyperlinksButton::UIHyperlinksButton(const Rect& frame) : Button(frame, ButtonType::Custom) {}

std::shared_ptr<UIHyperlinksButton> UIHyperlinksButton::hyperlinksButton() {
    return std::make_shared<UIHyperlinksButton>();
}

std::shared_ptr<UIHyperlinksButton> UIHyperlinksButton::initWithFrame(const Rect& frame) {
    return std::make_shared<UIHyperlinksButton>(frame);
}

// This colour lasts until a touch begins, ends or is cancelled, as those handlers overwrite it.
void UIHyperlinksButton::setColor(const Color& color) {
    lineColor_ = color;
    setNeedsDisplay();
}

void UIHyperlinksButton::touchesBegan(const Touches& touches) {
    Button::touchesBegan(touches);
    isHighlight_ = true;
    lineColor_ = titleLabel()->textColor();
    setNeedsDisplay();
}

void UIHyperlinksButton::touchesEnded(const Touches& touches) {
    Button::touchesEnded(touches);
    isHighlight_ = false;
    lineColor_ = titleLabel()->highlightedTextColor();
    setNeedsDisplay();
}

void UIHyperlinksButton::touchesCancelled(const Touches& touches) {
    Button::touchesCancelled(touches);
    // The highlight flag keeps its value on a cancelled touch.
    lineColor_ = titleLabel()->highlightedTextColor();
    setNeedsDisplay();
}

std::pair<Point, Point> UIHyperlinksButton::underline(const Rect& f, double descender) {
    // The descender is negative, so it lifts the line from the frame's bottom towards the
    // baseline: y 10, height 20, descender -4 gives 27.
    const double y = f.y() + f.height() + descender + 1;
    return {Point(f.x(), y), Point(f.x() + f.width(), y)};
}

void UIHyperlinksButton::drawRect(GraphicsContext& context, const Rect& /*rect*/) {
    const Rect titleFrame = titleLabel()->frame();
    if (isHighlight_) {
        context.setFillColor(Color::white(0.5, 0));
        context.fillRect(titleFrame);
    }
    // A pattern image counts even with zero alpha; with neither, the context keeps its current
    // stroke colour.
    if (lineColor_.a > 0 || lineColor_.patternImage) context.setStrokeColor(lineColor_);
    auto [from, to] = underline(titleFrame, TextMeasure::descender(titleLabel()->font()));
    context.beginPath();
    context.moveTo(from);
    context.lineTo(to);
    context.closePath();
    context.strokePath();
}
