#pragma once
// A label: one or more lines of plain or attributed text.
#include <optional>
#include <string>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/View.h"

namespace platform {

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrapping, CharWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };

class Label : public View {
public:
    explicit Label(const Rect& frame = {});
    static std::shared_ptr<Label> create(const Rect& frame = {});

    // Setting text drops the attributed text; setting the attributed text sets text to its string.
    const std::string& text() const { return text_; }
    void setText(const std::string& t);
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(const AttributedString& a);
    void clearAttributedText();

    const Font& font() const { return font_; }
    void setFont(const Font& f);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    const Color& highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(const Color& c) { setDrawn(highlightedTextColor_, c); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { setDrawn(highlighted_, h); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { setDrawn(enabled_, e); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    // 0: as many lines as needed.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool a) { setDrawn(adjustsFontSize_, a); }
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double f) { setDrawn(minimumScaleFactor_, f); }
    const Color& shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& c) { setDrawn(shadowColor_, c); }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s) { setDrawn(shadowOffset_, s); }
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double w) { preferredMaxLayoutWidth_ = w; }

    // The size of the text laid out within size.width (and the line limit); sizeToFit uses it.
    Size sizeThatFits(Size size) const override;
    // The rectangle the text is drawn in within bounds (vertically centred, as the platform does).
    Rect textRectForBounds(const Rect& bounds, int numberOfLines) const;

private:
    // Every value the label is drawn with goes through here: a change the screen is not told of stays
    // unseen until something else over it happens to be drawn.
    template <class T>
    void setDrawn(T& field, const T& value) {
        if (field == value) return;
        field = value;
        setNeedsDisplay();
    }

    std::string text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    Color highlightedTextColor_ = Color::white();
    bool highlighted_ = false;
    bool enabled_ = true;
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
    LineBreakMode lineBreak_ = LineBreakMode::TruncatingTail;
    bool adjustsFontSize_ = false;
    double minimumScaleFactor_ = 0;
    Color shadowColor_;
    Size shadowOffset_{0, -1};
    double preferredMaxLayoutWidth_ = 0;
};

// Measures text for layout: the text's size when laid out in maxWidth (0: unlimited) with at most
// `lines` lines (0: unlimited). Uses the text measurer when present, else a crude estimate.
Size measureTextForLayout(const std::string& text, const Font& font, double maxWidth, int lines,
                          LineBreakMode mode = LineBreakMode::WordWrapping);
Size measureAttributedTextForLayout(const AttributedString& text, const Font& baseFont, double maxWidth, int lines);

}  // namespace platform
