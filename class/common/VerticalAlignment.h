#pragma once
// A label that draws its text at the top (0), at the bottom (2) or in the middle (any other value) of its
// bounds.
//
// The renderer draws a plain label's text centred, so this label keeps its text to itself and draws it in
// drawRect: set the text through VerticalAlignment::setText (the label's own text stays empty).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/Label.h"

class VerticalAlignment : public platform::Label {
public:
    explicit VerticalAlignment(const platform::Rect& frame = {});
    static std::shared_ptr<VerticalAlignment> create(const platform::Rect& frame = {});

    int32_t verticalAlignmentType() const { return verticalAlignmentType_; }
    // Sets the type and asks for a redraw.
    void setVerticalAlignment(int32_t type);
    // Sets the field only.
    void setVerticalAlignmentType(int32_t type) { verticalAlignmentType_ = type; }

    const std::string& text() const { return alignedText_; }
    void setText(const std::string& text);

    // The text's rectangle within the bounds: the plain label's width and height, its y by the type.
    platform::Rect textRectForBounds_limitedToNumberOfLines(const platform::Rect& bounds, int numberOfLines) const;
    void drawTextInRect(platform::GraphicsContext& context, const platform::Rect& rect);
    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    platform::Size sizeThatFits(platform::Size size) const override;

private:
    int32_t verticalAlignmentType_ = 1;
    std::string alignedText_;
};
