#pragma once
// Text with colour and font over ranges. Ranges count UTF-16 code units, as the phone platform does.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Text.h"  // TextRange
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"

namespace platform {


class AttributedString {
public:
    struct Run {
        TextRange range{0, 0};  // UTF-16 units
        std::optional<Color> color;
        std::optional<Font> font;
        std::optional<Color> backgroundColor;
        bool underline = false;
        bool strikethrough = false;
    };

    AttributedString() = default;
    explicit AttributedString(std::string utf8) : text_(std::move(utf8)) {}

    const std::string& string() const { return text_; }  // UTF-8
    size_t length() const;                                // UTF-16 units
    bool empty() const { return text_.empty(); }

    // Each call adds a run; later runs win where they overlap. Ranges beyond the text are clipped;
    // a range starting beyond it is ignored (answers false).
    bool addColor(const Color& c, TextRange r);
    bool addFont(const Font& f, TextRange r);
    bool addBackgroundColor(const Color& c, TextRange r);
    bool addUnderline(TextRange r);
    bool addStrikethrough(TextRange r);
    void append(const AttributedString& other);
    void append(const std::string& utf8);

    const std::vector<Run>& runs() const { return runs_; }
    // The colour / font in effect at a UTF-16 position (the last run covering it), if any.
    std::optional<Color> colorAt(size_t position) const;
    std::optional<Font> fontAt(size_t position) const;

    bool operator==(const AttributedString& o) const { return text_ == o.text_ && runs_.size() == o.runs_.size(); }

    // UTF-16 <-> UTF-8 offsets (clamped to the text).
    static size_t utf16Length(const std::string& utf8);
    static size_t utf8OffsetOfUtf16(const std::string& utf8, size_t utf16Offset);
    static size_t utf16OffsetOfUtf8(const std::string& utf8, size_t utf8Offset);
    // Bytes of the UTF-8 sequence a lead byte starts (1 for ASCII and for stray continuation bytes).
    static size_t utf8SequenceLength(unsigned char lead);

private:
    bool clip(TextRange& r) const;
    std::string text_;
    std::vector<Run> runs_;
};

}  // namespace platform
