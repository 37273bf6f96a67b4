/*
 * Stores UTF-8 text with a list of style runs, and converts between byte offsets and the UTF-16
 * units that ranges are counted in. Each add method passes its range through clip and, if
 * something is left, pushes one run that sets a single attribute. Runs are neither merged nor
 * split, so their order in the list decides which one a lookup finds.
 */
#include "platform/uikit/AttributedString.h"

namespace platform {

size_t AttributedString::utf8SequenceLength(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

size_t AttributedString::utf16Length(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        size_t l = utf8SequenceLength(static_cast<unsigned char>(s[i]));
        // A four-byte sequence lies above U+FFFF and takes a surrogate pair in UTF-16, so "a😀" is
        // 5 bytes but 3 units.
        n += (l == 4) ? 2 : 1;
        i += l;
    }
    return n;
}

size_t AttributedString::utf8OffsetOfUtf16(const std::string& s, size_t u16) {
    size_t n = 0, i = 0;
    while (i < s.size() && n < u16) {
        size_t l = utf8SequenceLength(static_cast<unsigned char>(s[i]));
        n += (l == 4) ? 2 : 1;
        i += l;
    }
    // A sequence cut short at the end of the text can carry i past the last byte, hence the clamp.
    // An offset inside a surrogate pair lands after the whole character.
    return std::min(i, s.size());
}

size_t AttributedString::utf16OffsetOfUtf8(const std::string& s, size_t u8) {
    size_t n = 0, i = 0;
    while (i < s.size() && i < u8) {
        size_t l = utf8SequenceLength(static_cast<unsigned char>(s[i]));
        n += (l == 4) ? 2 : 1;
        i += l;
    }
    return n;
}

size_t AttributedString::length() const { return utf16Length(text_); }

bool AttributedString::clip(TextRange& r) const {
    size_t len = length();
    // Position 0 of an empty text passes here, but its length is then cut to 0 and the last line
    // still answers false.
    if (r.location >= len && !(r.location == 0 && len == 0)) return false;
    // With 5 units of text, {3, 10} becomes {3, 2}.
    if (r.location + r.length > len) r.length = len - r.location;
    return r.length > 0;
}

bool AttributedString::addColor(const Color& c, TextRange r) {
    if (!clip(r)) return false;
    Run run;
    run.range = r;
    run.color = c;
    runs_.push_back(std::move(run));
    return true;
}

bool AttributedString::addFont(const Font& f, TextRange r) {
    if (!clip(r)) return false;
    Run run;
    run.range = r;
    run.font = f;
    runs_.push_back(std::move(run));
    return true;
}

bool AttributedString::addBackgroundColor(const Color& c, TextRange r) {
    if (!clip(r)) return false;
    Run run;
    run.range = r;
    run.backgroundColor = c;
    runs_.push_back(std::move(run));
    return true;
}

bool AttributedString::addUnderline(TextRange r) {
    if (!clip(r)) return false;
    Run run;
    run.range = r;
    run.underline = true;
    runs_.push_back(std::move(run));
    return true;
}

bool AttributedString::addStrikethrough(TextRange r) {
    if (!clip(r)) return false;
    Run run;
    run.range = r;
    run.strikethrough = true;
    runs_.push_back(std::move(run));
    return true;
}

void AttributedString::append(const AttributedString& other) {
    // Must be taken before the text grows: it is the shift that moves the other string's runs
    // behind the existing text.
    size_t base = length();
    text_ += other.text_;
    for (Run r : other.runs_) {
        r.range.location += base;
        runs_.push_back(std::move(r));
    }
}

void AttributedString::append(const std::string& utf8) { text_ += utf8; }

std::optional<Color> AttributedString::colorAt(size_t pos) const {
    // Newest first. Runs without a colour are passed over, so a later font or underline run does
    // not hide an earlier colour.
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
        if (it->color && pos >= it->range.location && pos < it->range.end()) return it->color;
    return std::nullopt;
}

std::optional<Font> AttributedString::fontAt(size_t pos) const {
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
        if (it->font && pos >= it->range.location && pos < it->range.end()) return it->font;
    return std::nullopt;
}

}  // namespace platform
