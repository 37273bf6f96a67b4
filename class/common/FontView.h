#pragma once
// One line of text with one highlighted keyword range (red) and a visible-length limit: text longer than
// the limit is cut to it and followed by "...". Positions count UTF-16 units, as the platform's do.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/View.h"

class FontView : public platform::View {
public:
    static constexpr const char* kFontName = "Helvetica";
    static constexpr double kFontSize = 16;
    static constexpr const char* kEllipsis = "...";

    explicit FontView(const platform::Rect& frame = {});
    // Finds the keyword ignoring case and, for a text longer than the visible count, sizes the frame to
    // the cut text with "..." and clamps the highlighted range to the visible part.
    static std::shared_ptr<FontView> initWithFrame_withDrawText_KeyWord_visiableMaxCount(
        const platform::Rect& frame, const std::string& text, const std::string& keyword, int64_t visibleMaxCount);

    const std::string& text() const { return text_; }
    void setText(const std::string& t) { text_ = t; setNeedsDisplay(); }
    int64_t displayMaxCount() const { return displayMaxCount_; }
    int64_t highLightBeginIndex() const { return highLightBeginIndex_; }
    void setHighLightBeginIndex(int64_t i) { highLightBeginIndex_ = i; }
    int64_t highLightEndIndex() const { return highLightEndIndex_; }
    void setHighLightEndIndex(int64_t i) { highLightEndIndex_ = i; }

    // What a drawing shows: the black head, the red keyword, the black tail and whether "..." follows.
    struct Pieces {
        std::string head, highlighted, tail;
        bool cut = false;
    };
    Pieces pieces() const;

    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

private:
    std::string text_;
    int64_t displayMaxCount_ = 0;
    int64_t highLightBeginIndex_ = 0;
    int64_t highLightEndIndex_ = 0;
};
