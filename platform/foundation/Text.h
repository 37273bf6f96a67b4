#pragma once
// Text helpers with the phone platform's semantics. Texts are UTF-8 std::strings; positions that the
// platform reports (ranges of finds and regex matches, lengths) are counted in UTF-16 code units,
// because that is what the system's own code computes with. Each ill-formed UTF-8 sequence counts as
// one replacement character (one UTF-16 unit). Nothing here throws.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform {

// "Not found" location of a range.
inline constexpr size_t kNotFound = static_cast<size_t>(-1);

// A range in UTF-16 code units (location, length).
struct TextRange {
    size_t location = kNotFound;
    size_t length = 0;
    bool found() const { return location != kNotFound; }
    size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

namespace text {

// ---- UTF-8 / UTF-16 positions ----

bool isValidUtf8(std::string_view s);
// Number of UTF-16 code units of the text (a character outside the BMP counts 2).
size_t utf16Length(std::string_view s);
// Byte range (offset, length) of a UTF-16 range. A range that cuts a surrogate pair is widened to
// the whole character. nullopt when the range does not lie inside the text.
std::optional<std::pair<size_t, size_t>> byteRange(std::string_view s, TextRange range);
// UTF-16 range of a byte range; byte positions inside a character round to that character's start.
TextRange utf16Range(std::string_view s, size_t byteOffset, size_t byteLength);
// Substring by UTF-16 range; a range reaching past the end is clipped, one starting past it gives "".
std::string substring(std::string_view s, TextRange range);
inline std::string substring(std::string_view s, size_t location, size_t length) {
    return substring(s, TextRange{location, length});
}
// The first n UTF-16 units (clipped; a cut surrogate pair keeps the whole character).
std::string prefix(std::string_view s, size_t utf16Count);
// UTF-8 <-> UTF-16 conversions (invalid input becomes U+FFFD).
std::u16string toUtf16(std::string_view s);
std::string fromUtf16(std::u16string_view s);

// ---- percent escapes ----

// Escapes every byte of the UTF-8 text except ASCII letters, digits and the characters in `keep`,
// as %XX with upper-case hex digits.
std::string percentEscape(std::string_view s, std::string_view keep);
// A query value: everything except the unreserved ASCII letters, digits and "-._~" is escaped, so
// ":/?#[]@!$&'()*+,;=" and space come out as %XX.
std::string percentEscapeQueryValue(std::string_view s);
// The legacy "adding percent escapes" set: escapes only what may never stand in a URL: control
// characters, space, non-ASCII bytes, and the characters  " % < > [ \ ] ^ ` { | }
// Reserved characters (: / ? # @ ! $ & ' ( ) * + , ; = ~) and letters/digits/-._ stay as they are.
std::string addingPercentEscapes(std::string_view s);
// Decodes %XX sequences (either hex case); a '%' not followed by two hex digits stays as is. '+' is
// not a space here. The result is raw bytes and may be invalid UTF-8 if the escapes say so.
std::string percentDecode(std::string_view s);

// ---- trimming, case, searching ----

// Removes white space and line breaks (Unicode separators, tab/LF/VT/FF/CR, U+0085) at both ends.
std::string trim(std::string_view s);
// Unicode-aware case mapping (root locale): "straße" upper-cases to "STRASSE".
std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);
// Case-insensitive search by simple case folding; the range is in UTF-16 units of `haystack`.
// An empty needle is never found (as the platform answers).
TextRange findCaseInsensitive(std::string_view haystack, std::string_view needle);
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);
bool equalsCaseInsensitive(std::string_view a, std::string_view b);
// Plain search; range in UTF-16 units, not found for an empty needle.
TextRange find(std::string_view haystack, std::string_view needle);
bool contains(std::string_view haystack, std::string_view needle);

// Number of bytes of the text in GB18030 (ASCII 1, common Chinese characters 2); 0 when the text is
// not valid UTF-8.
size_t gb18030Length(std::string_view s);

// ---- formatting ----

// printf-style formatting of the platform's format strings, taking the arguments as Values:
//   %@            the argument's text (Value::stringValue)
//   %d %i %ld %lld %u %lu %llu %qd %zd %x %X %o   integers (Value::longLongValue)
//   %f %.Nf %e %g (any width/flags)               reals (Value::doubleValue)
//   %s            the argument's text     %c  a character code     %%  a percent sign
// Flags, width and precision (%02d, %-5@, %.2f, %*d is not supported) work as printf's. Positional
// arguments ("%1$@") are accepted. A missing argument formats as nothing; an unknown conversion is
// copied as is.
std::string format(std::string_view fmt, const std::vector<Value>& args);
inline std::string format(std::string_view fmt, std::initializer_list<Value> args) {
    return format(fmt, std::vector<Value>(args));
}

// ---- digests, encodings, identifiers ----

std::string md5Hex(std::string_view bytes);  // 32 lower-case hex digits
std::string hex(std::string_view bytes, bool upperCase = false);
// Standard alphabet with padding, no line breaks.
std::string base64Encode(std::string_view bytes);
// Strict decode (line breaks are skipped); nullopt for characters outside the alphabet, bad padding
// or a length that is not a multiple of four.
std::optional<std::string> base64Decode(std::string_view s);
// A new random identifier (version 4) as 36 upper-case characters in 8-4-4-4-12 groups.
std::string uuid();

// ---- small helpers ----

// Pieces between separators: "a,,b" by "," gives {"a", "", "b"}; "" gives {""}. An empty separator
// gives the whole text as the one piece.
std::vector<std::string> split(std::string_view s, std::string_view separator);
std::string join(const std::vector<std::string>& pieces, std::string_view separator);
// Replaces every occurrence, left to right, without rescanning the replacement. An empty `from`
// leaves the text unchanged.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);

}  // namespace text
}  // namespace platform
