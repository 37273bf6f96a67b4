/*
 * Stores a label's text and style, and works out how much room the text takes. Both sizeThatFits
 * and textRectForBounds go through the measuring functions, giving attributed text precedence over
 * plain text. Those hand the work to TextMeasure when its header exists at build time; otherwise
 * they estimate from rough per-character widths and a line height of 1.2 times the font size,
 * rounded up. The setters here ask for a redraw but no new layout, so a caller that wants the
 * frame to follow the text has to resize it.
 */
#include "platform/uikit/Label.h"

#include <algorithm>
#include <cmath>

#if __has_include("platform/uikit/TextMeasure.h")
#include "platform/uikit/TextMeasure.h"
#define KUV_HAVE_TEXT_MEASURE 1
#else
#define KUV_HAVE_TEXT_MEASURE 0
#endif

namespace platform {

namespace {
// Width of one code point: ideographs, kana and full-width forms take a full em; others about half.
double advance(uint32_t cp, double size) {
    if (cp >= 0x2E80 && cp <= 0x9FFF) return size;
    if (cp >= 0xAC00 && cp <= 0xD7AF) return size;
    if (cp >= 0xF900 && cp <= 0xFAFF) return size;
    if (cp >= 0xFF00 && cp <= 0xFF60) return size;
    if (cp >= 0x1F000) return size;
    if (cp == ' ') return size * 0.28;
    if (cp >= 'A' && cp <= 'Z') return size * 0.66;
    return size * 0.53;
}

std::vector<uint32_t> codepoints(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t len = 1;
        if ((c & 0xE0) == 0xC0) cp = c & 0x1F, len = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, len = 3;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, len = 4;
        // Each continuation byte adds six bits: E4 BD A0 goes 0x4, 0x13D, 0x4F60. The bound on i +
        // k stops a sequence cut short at the end of the string from reading past it.
        for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}
}  // namespace

Size measureTextForLayout(const std::string& text, const Font& font, double maxWidth, int lines, LineBreakMode mode) {
    if (text.empty()) return {0, 0};
#if KUV_HAVE_TEXT_MEASURE
    return TextMeasure::sizeOfText(text, font, maxWidth, lines, mode);
#endif
    double size = font.pointSize > 0 ? font.pointSize : Font::kDefaultSize;
    double lineH = std::ceil(size * 1.2);
    double widest = 0, cur = 0;
    int count = 1;
    for (uint32_t cp : codepoints(text)) {
        if (cp == '\n') {
            widest = std::max(widest, cur);
            cur = 0;
            ++count;
            continue;
        }
        double a = advance(cp, size) * (font.isBold() ? 1.05 : 1.0);
        // The cur > 0 test keeps a character wider than maxWidth on its own line instead of adding
        // an empty one before it. At size 10, regular weight, with maxWidth 25, three ideographs
        // give 10, 20, then a break: two lines, 20 wide and 24 high. Breaks fall between any two
        // characters, since mode is not consulted here.
        if (maxWidth > 0 && cur + a > maxWidth && cur > 0) {
            widest = std::max(widest, cur);
            cur = 0;
            ++count;
        }
        cur += a;
    }
    widest = std::max(widest, cur);
    // Only the height is capped; widest still counts the lines beyond the limit.
    if (lines > 0) count = std::min(count, lines);
    if (maxWidth > 0) widest = std::min(widest, maxWidth);
    return {std::ceil(widest), lineH * count};
}

Size measureAttributedTextForLayout(const AttributedString& text, const Font& baseFont, double maxWidth, int lines) {
#if KUV_HAVE_TEXT_MEASURE
    return TextMeasure::sizeOfAttributedText(text, baseFont, maxWidth, lines);
#endif
    // The largest font of the runs sets the line height; good enough for layout.
    Font f = baseFont;
    for (auto& r : text.runs())
        if (r.font && r.font->pointSize > f.pointSize) f = *r.font;
    return measureTextForLayout(text.string(), f, maxWidth, lines);
}

Label::Label(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setContentMode(ContentMode::Redraw);
}

std::shared_ptr<Label> Label::create(const Rect& frame) { return std::make_shared<Label>(frame); }

void Label::setText(const std::string& t) {
    text_ = t;
    attributed_.reset();
    setNeedsDisplay();
}

void Label::setAttributedText(const AttributedString& a) {
    attributed_ = a;
    text_ = a.string();
    setNeedsDisplay();
}

void Label::clearAttributedText() {
    if (!attributed_) return;
    attributed_.reset();
    setNeedsDisplay();
}

void Label::setFont(const Font& f) {
    font_ = f;
    setNeedsDisplay();
}

void Label::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int n) {
    // Negative counts become 0, meaning no limit.
    lines_ = std::max(0, n);
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode m) {
    lineBreak_ = m;
    setNeedsDisplay();
}

Size Label::sizeThatFits(Size size) const {
    // A one-line label is measured with no width limit, so the result may be wider than
    // size.width.
    double maxW = lines_ == 1 ? 0 : size.width;
    if (preferredMaxLayoutWidth_ > 0 && lines_ != 1) maxW = preferredMaxLayoutWidth_;
    if (attributed_) return measureAttributedTextForLayout(*attributed_, font_, maxW, lines_);
    return measureTextForLayout(text_, font_, maxW, lines_, lineBreak_);
}

Rect Label::textRectForBounds(const Rect& b, int numberOfLines) const {
    Size s = attributed_ ? measureAttributedTextForLayout(*attributed_, font_, b.width(), numberOfLines)
                         : measureTextForLayout(text_, font_, b.width(), numberOfLines, lineBreak_);
    s.height = std::min(s.height, b.height());
    s.width = std::min(s.width, b.width());
    double x = b.x();
    // Justified and Natural keep the left position. With bounds 100 by 40 and text 60 by 20,
    // Center gives x 20 and y 10 from the bounds' origin.
    if (alignment_ == TextAlignment::Center) x += (b.width() - s.width) / 2;
    if (alignment_ == TextAlignment::Right) x += b.width() - s.width;
    return {x, b.y() + (b.height() - s.height) / 2, s.width, s.height};
}

}  // namespace platform
