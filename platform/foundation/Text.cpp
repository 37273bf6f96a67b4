/*
 * Measures, searches, trims, escapes, encodes and formats UTF-8 text, with positions given in
 * UTF-16 units. Much of it rests on one walker, forEachCodePoint, whose callbacks keep their own
 * running count of units. byteRange and utf16Range translate between units and bytes; substring
 * and the plain find go through them, while the case-insensitive search reads positions from a
 * folded copy. format parses each % field and hands numbers to snprintf and texts to appendPadded.
 * Failures come back as an empty text, 0, nullopt or a not-found range, and the only changing
 * state kept between calls is a converter per thread.
 */
#include "platform/foundation/Text.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <memory>
#include <random>

#include "platform/foundation/IcuText.h"

namespace platform::text {

namespace {

// One code point of a UTF-8 text with its byte and UTF-16 positions.
struct CodePoint {
    // byteStart is the first byte and byteEnd is one past the last. The UTF-16 position is not
    // held here; a callback that needs it adds up U16_LENGTH as it goes.
    UChar32 c;
    size_t byteStart;
    size_t byteEnd;
};

// Calls f(codePoint) for each code point; ill-formed sequences come as U+FFFD.
template <typename F>
void forEachCodePoint(std::string_view s, F&& f) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(p, i, length, c);
        // The callback answers true to go on and false to stop the walk, so every lambda passed
        // here must return a bool on each path. By this point i has moved past the code point,
        // which makes it the exclusive end.
        if (!f(CodePoint{c, static_cast<size_t>(start), static_cast<size_t>(i)})) return;
    }
}

bool isTrimmable(UChar32 c) {
    // Tab to CR and U+0085 are control characters to Unicode, not separators, so the category test
    // below would miss them. A no-break space (U+00A0) needs no entry here because its category is
    // space separator.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85) return true;
    int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

using icutext::toUnicode;
using icutext::toUtf8;

// Code points of a text after simple case folding, with the UTF-16 offset of each.
struct Folded {
    // points[k] starts at unitOffsets[k] in the unfolded text. The extra last offset lets a match
    // that ends at the very end of the text look up its end like any other.
    std::vector<UChar32> points;
    std::vector<size_t> unitOffsets;  // one more than points: the end offset last
};

// Simple folding maps one code point to one code point, which keeps the two lists in step. Full
// folding could turn one character into several and break the index mapping that search relies on;
// the price is that "ß" does not match "ss".
Folded fold(std::string_view s, bool caseInsensitive) {
    Folded out;
    size_t units = 0;
    forEachCodePoint(s, [&](const CodePoint& cp) {
        out.points.push_back(caseInsensitive ? u_foldCase(cp.c, U_FOLD_CASE_DEFAULT) : cp.c);
        out.unitOffsets.push_back(units);
        // The length is taken from the original character, not the folded one, so offsets fit the
        // caller's text even where folding changes the number of units.
        units += static_cast<size_t>(U16_LENGTH(cp.c));
        return true;
    });
    out.unitOffsets.push_back(units);
    return out;
}

// Matches whole code points, then turns indexes into units. For "a😀B" and "b" the offsets are 0,
// 1, 3, 4; the match is at index 2, so start is 3, end is 4 and the range is {3, 1}.
TextRange search(std::string_view haystack, std::string_view needle, bool caseInsensitive) {
    if (needle.empty() || haystack.empty()) return {};
    Folded h = fold(haystack, caseInsensitive);
    Folded n = fold(needle, caseInsensitive);
    auto it = std::search(h.points.begin(), h.points.end(), n.points.begin(), n.points.end());
    if (it == h.points.end()) return {};
    size_t index = static_cast<size_t>(it - h.points.begin());
    size_t start = h.unitOffsets[index];
    size_t end = h.unitOffsets[index + n.points.size()];
    return TextRange{start, end - start};
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that isHexDigit accepted; whatever is neither a digit nor a to f is taken as
// an upper-case letter.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

using ByteSet = std::bitset<256>;

// Built from literal ranges and not from isalnum, so the process locale cannot let other bytes
// through unescaped.
ByteSet alnumSet() {
    ByteSet set;
    for (int c = '0'; c <= '9'; ++c) set.set(static_cast<size_t>(c));
    for (int c = 'a'; c <= 'z'; ++c) set.set(static_cast<size_t>(c));
    for (int c = 'A'; c <= 'Z'; ++c) set.set(static_cast<size_t>(c));
    return set;
}

ByteSet makeSet(std::string_view extra) {
    ByteSet set = alnumSet();
    // The cast matters where char is signed: a byte of 0x80 or above would otherwise turn into a
    // huge index, and bitset::set would throw.
    for (char c : extra) set.set(static_cast<unsigned char>(c));
    return set;
}

std::string escapeWith(std::string_view s, const ByteSet& keep) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // An estimate only: an escaped byte takes three characters, so a text with many escapes still
    // grows the buffer.
    out.reserve(s.size() + s.size() / 4);
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (keep.test(c)) {
            out += ch;
        } else {
            out += '%';
            // The high half of the byte comes first: 0xE4 gives E and then 4, hence "%E4".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// ---- format ----

struct FormatField {
    // Flags as written, apart from the quote flag, which format drops while parsing.
    std::string flags;
    std::string width;
    std::string precision;  // with the leading '.'
    char conversion = 0;
};

// The type of value must match the conversion at the end of printfFormat, since snprintf cannot
// check a format built at run time. The callers pair "ll" conversions with long long types and the
// real conversions with double.
void appendPrintf(std::string& out, const std::string& printfFormat, auto value) {
    char small[128];
    int n = std::snprintf(small, sizeof small, printfFormat.c_str(), value);
    if (n < 0) return;
    // snprintf returns the length it needed, without the closing zero. Up to 127 characters fit in
    // the small buffer; "%200lld" returns 200, so the value is printed again into 201 bytes and
    // 200 of them are kept.
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), printfFormat.c_str(), value);
    out.append(big.data(), static_cast<size_t>(n));
}

// Pads a text to a width counted in characters (code points), as %@ with a width does.
void appendPadded(std::string& out, std::string_view textValue, const FormatField& field) {
    std::string_view t = textValue;
    if (!field.precision.empty()) {
        // Precision limits the number of characters for %@ and %s.
        size_t limit = static_cast<size_t>(std::atoi(field.precision.c_str() + 1));
        size_t count = 0;
        size_t cut = t.size();
        forEachCodePoint(t, [&](const CodePoint& cp) {
            // The cut is found on the first character past the limit. For "héllo" with precision
            // 2, h and é are counted and the walk stops at the first l, byte 3, leaving "hé". A
            // text within the limit never gets here and stays whole.
            if (count == limit) {
                cut = cp.byteStart;
                return false;
            }
            ++count;
            return true;
        });
        t = t.substr(0, cut);
    }
    // printf would count bytes for %s, so the padding is done by hand: "é" with width 5 gets four
    // spaces although it takes two bytes. Of the flags only '-' has an effect; '0' still pads with
    // spaces.
    size_t width = field.width.empty() ? 0 : static_cast<size_t>(std::atoi(field.width.c_str()));
    size_t chars = 0;
    forEachCodePoint(t, [&](const CodePoint&) {
        ++chars;
        return true;
    });
    bool left = field.flags.find('-') != std::string::npos;
    if (chars < width && !left) out.append(width - chars, ' ');
    out.append(t);
    if (chars < width && left) out.append(width - chars, ' ');
}

}  // namespace

// ---- UTF-8 / UTF-16 positions ----

bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // This form of the macro yields a negative value for an ill-formed sequence. The U+FFFD
        // form used by forEachCodePoint would not do, as it cannot tell a bad byte from a real
        // U+FFFD in the text. An empty text is valid.
        U8_NEXT(p, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

size_t utf16Length(std::string_view s) {
    size_t units = 0;
    forEachCodePoint(s, [&](const CodePoint& cp) {
        units += static_cast<size_t>(U16_LENGTH(cp.c));
        return true;
    });
    return units;
}

// Walks the text once and notes the byte where each end of the range falls. In "a😀b" the range {2,
// 1} starts in the middle of the pair: the emoji covers units 1 to 3, so the start becomes byte 1,
// the end is met at b, byte 5, and the result is offset 1, length 4.
std::optional<std::pair<size_t, size_t>> byteRange(std::string_view s, TextRange range) {
    if (range.location == kNotFound) return std::nullopt;
    // Keeps the sum below from wrapping round to a small end position.
    if (range.length > kNotFound - range.location) return std::nullopt;
    const size_t endUnit = range.location + range.length;
    size_t units = 0;
    std::optional<size_t> startByte;
    std::optional<size_t> endByte;
    forEachCodePoint(s, [&](const CodePoint& cp) {
        size_t next = units + static_cast<size_t>(U16_LENGTH(cp.c));
        // The start must be tested before the end: an empty range at a character boundary finds
        // both on the same character and comes out with length 0.
        if (!startByte && range.location < next) startByte = cp.byteStart;
        if (startByte && endUnit <= units) {
            endByte = cp.byteStart;
            return false;
        }
        units = next;
        return true;
    });
    // No character reached the start, so the range lies at or beyond the end of the text. Only the
    // empty range exactly at the end is accepted, as the position after the last character.
    if (!startByte) {
        if (range.location != units || range.length != 0) return std::nullopt;
        startByte = s.size();
    }
    // The walk ended before the range did. That is fine when the range ends exactly at the end of
    // the text; anything further is refused, which is why substring clips first.
    if (!endByte) {
        if (endUnit > units) return std::nullopt;
        endByte = s.size();
    }
    return std::make_pair(*startByte, *endByte - *startByte);
}

TextRange utf16Range(std::string_view s, size_t byteOffset, size_t byteLength) {
    byteOffset = std::min(byteOffset, s.size());
    // Compared by subtraction so that a very large byteLength cannot overflow; it is clipped to
    // the end of the text.
    size_t byteEnd = byteLength > s.size() - byteOffset ? s.size() : byteOffset + byteLength;
    size_t units = 0;
    std::optional<size_t> start;
    std::optional<size_t> end;
    forEachCodePoint(s, [&](const CodePoint& cp) {
        size_t next = units + static_cast<size_t>(U16_LENGTH(cp.c));
        // The first character that ends after byteOffset holds the start, so an offset inside a
        // character goes back to its beginning. In "aéb", offset 2 lies inside é and gives unit 1.
        if (!start && byteOffset < cp.byteEnd) start = units;
        if (!end && byteEnd <= cp.byteStart) {
            end = units;
            return false;
        }
        if (!end && byteEnd < cp.byteEnd) {
            end = next;  // the end lies inside this character: include it
            return false;
        }
        units = next;
        return true;
    });
    // Offsets at or past the last byte are never met inside the walk and become the total number
    // of units.
    if (!start) start = units;
    if (!end) end = units;
    return TextRange{*start, *end - *start};
}

std::string substring(std::string_view s, TextRange range) {
    if (range.location == kNotFound) return {};
    size_t total = utf16Length(s);
    if (range.location > total) return {};
    // byteRange refuses a range that runs past the end, so the length is cut down here. The check
    // above guarantees that the subtraction does not wrap; a location equal to the total gives an
    // empty text.
    size_t length = std::min(range.length, total - range.location);
    auto bytes = byteRange(s, TextRange{range.location, length});
    if (!bytes) return {};
    return std::string(s.substr(bytes->first, bytes->second));
}

std::string prefix(std::string_view s, size_t utf16Count) { return substring(s, TextRange{0, utf16Count}); }

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    // Enough in every case: a code point never takes more UTF-16 units than it had UTF-8 bytes,
    // four bytes giving two units at most.
    out.reserve(s.size());
    forEachCodePoint(s, [&](const CodePoint& cp) {
        if (cp.c <= 0xFFFF) {
            out += static_cast<char16_t>(cp.c);
        } else {
            out += static_cast<char16_t>(U16_LEAD(cp.c));
            out += static_cast<char16_t>(U16_TRAIL(cp.c));
        }
        return true;
    });
    return out;
}

std::string fromUtf16(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const UChar*>(s.data());
    int32_t length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U16_NEXT(p, i, length, c);
        if (U_IS_SURROGATE(c)) c = 0xFFFD;  // a lone surrogate
        uint8_t buf[4];
        int32_t n = 0;
        [[maybe_unused]] UBool error = false;
        U8_APPEND(buf, n, 4, c, error);
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    return out;
}

// ---- percent escapes ----

std::string percentEscape(std::string_view s, std::string_view keep) { return escapeWith(s, makeSet(keep)); }

std::string percentEscapeQueryValue(std::string_view s) {
    static const ByteSet kSet = makeSet("-._~");
    return escapeWith(s, kSet);
}

std::string addingPercentEscapes(std::string_view s) {
    // '%' is not in the set, so a text that is already escaped is escaped again: "%20" becomes
    // "%2520".
    static const ByteSet kSet = makeSet("-._~:/?#@!$&'()*+,;=");
    return escapeWith(s, kSet);
}

std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must exist and be hex before anything is consumed. "%4" and "%zz" fail the
        // test, and their '%' is copied like any other character.
        if (s[i] == '%' && i + 2 < s.size() && isHexDigit(s[i + 1]) && isHexDigit(s[i + 2])) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// ---- trimming, case, searching ----

std::string trim(std::string_view s) {
    size_t begin = s.size();
    forEachCodePoint(s, [&](const CodePoint& cp) {
        if (isTrimmable(cp.c)) return true;
        begin = cp.byteStart;
        return false;
    });
    // begin keeps its starting value when the text is empty or holds nothing but white space.
    if (begin == s.size()) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = static_cast<int32_t>(s.size());
    int32_t start = static_cast<int32_t>(begin);
    // Steps back one character at a time, never past begin. When a character to keep is met, i has
    // already moved in front of it, so the saved position is restored to leave that character in
    // the result.
    while (i > start) {
        int32_t before = i;
        UChar32 c;
        U8_PREV_OR_FFFD(p, start, i, c);
        if (!isTrimmable(c)) {
            i = before;
            break;
        }
    }
    return std::string(s.substr(begin, static_cast<size_t>(i) - begin));
}

// The root locale keeps the result the same for every user: "i" becomes "I" even under a Turkish
// system locale.
std::string toUpper(std::string_view s) { return toUtf8(toUnicode(s).toUpper(icu::Locale::getRoot())); }
std::string toLower(std::string_view s) { return toUtf8(toUnicode(s).toLower(icu::Locale::getRoot())); }

TextRange findCaseInsensitive(std::string_view haystack, std::string_view needle) {
    return search(haystack, needle, true);
}
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
    return findCaseInsensitive(haystack, needle).found();
}
// Only the folded points are compared; offsets play no part. Two empty texts are equal, although
// an empty needle is never found by the searches above.
bool equalsCaseInsensitive(std::string_view a, std::string_view b) {
    Folded fa = fold(a, true);
    Folded fb = fold(b, true);
    return fa.points == fb.points;
}

TextRange find(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return {};
    size_t pos = haystack.find(needle);
    if (pos == std::string_view::npos) return {};
    // The byte search gives a byte position, which must be translated: "b" in "éb" is at byte 2
    // but at unit 1.
    return utf16Range(haystack, pos, needle.size());
}
bool contains(std::string_view haystack, std::string_view needle) {
    return !needle.empty() && haystack.find(needle) != std::string_view::npos;
}

size_t gb18030Length(std::string_view s) {
    // Checked up front because the conversion to UTF-16 would put replacement characters in place
    // of bad bytes, and those would be counted.
    if (s.empty() || !isValidUtf8(s)) return 0;
    struct Closer {
        void operator()(UConverter* c) const { ucnv_close(c); }
    };
    // Opening a converter is costly; each thread keeps one.
    thread_local std::unique_ptr<UConverter, Closer> converter;
    UErrorCode status = U_ZERO_ERROR;
    if (!converter) {
        // If opening fails, the pointer stays empty, so this call answers 0 and the next call on
        // the thread tries again.
        converter.reset(ucnv_open("GB18030", &status));
        if (U_FAILURE(status) || !converter) {
            converter.reset();
            return 0;
        }
    }
    ucnv_reset(converter.get());
    icu::UnicodeString u = toUnicode(s);
    status = U_ZERO_ERROR;
    // With no output buffer ICU only computes the length, and reports a buffer overflow while
    // doing so. That status is the expected outcome here and must not be taken for a failure.
    int32_t n = ucnv_fromUChars(converter.get(), nullptr, 0, u.getBuffer(), u.length(), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return 0;
    return n < 0 ? 0 : static_cast<size_t>(n);
}

// ---- formatting ----

std::string format(std::string_view fmt, const std::vector<Value>& args) {
    std::string out;
    out.reserve(fmt.size() + 16 * args.size());
    size_t nextArg = 0;
    static const Value kNone;
    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            continue;
        }
        size_t start = i;
        size_t j = i + 1;
        if (j < fmt.size() && fmt[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        // Optional position "n$".
        std::optional<size_t> position;
        {
            // Reads digits ahead without committing. Only "n$" with n above 0 moves j; in "%05d"
            // no '$' follows, so the same digits are read again below as the flag 0 and the width
            // 5.
            size_t k = j;
            size_t n = 0;
            while (k < fmt.size() && fmt[k] >= '0' && fmt[k] <= '9') n = n * 10 + static_cast<size_t>(fmt[k++] - '0');
            if (k > j && k < fmt.size() && fmt[k] == '$' && n > 0) {
                position = n - 1;
                j = k + 1;
            }
        }
        FormatField field;
        while (j < fmt.size() && std::string_view("-+ 0#'").find(fmt[j]) != std::string_view::npos) {
            if (fmt[j] != '\'') field.flags += fmt[j];
            ++j;
        }
        while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') field.width += fmt[j++];
        if (j < fmt.size() && fmt[j] == '.') {
            field.precision = ".";
            ++j;
            while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') field.precision += fmt[j++];
        }
        while (j < fmt.size() && std::string_view("hlqLzjt").find(fmt[j]) != std::string_view::npos) ++j;
        // The text ended inside a field, so the unfinished piece is copied as written: "50%" stays
        // "50%".
        if (j >= fmt.size()) {
            out.append(fmt.substr(start));
            break;
        }
        field.conversion = fmt[j];
        const std::string_view kKnown = "@dDiuUxXoOfFeEgGaAsScCp";
        // Tested before an argument is taken, so an unknown conversion does not shift the
        // arguments of the fields after it.
        if (kKnown.find(field.conversion) == std::string_view::npos) {
            // Unknown conversion: copy it as written.
            out.append(fmt.substr(start, j - start + 1));
            i = j;
            continue;
        }
        // A positional field leaves the running counter alone: "%2$@ %@" prints the second
        // argument and then the first.
        size_t argIndex = position ? *position : nextArg++;
        const Value& arg = argIndex < args.size() ? args[argIndex] : kNone;
        i = j;
        if (argIndex >= args.size()) continue;  // missing argument: nothing
        // The length letters were skipped during parsing, since integers are passed as 64-bit
        // values whatever the text says. The branches add their own: "%-8.3d" becomes "%-8.3lld".
        std::string base = "%" + field.flags + field.width + field.precision;
        switch (field.conversion) {
            case '@':
            case 's':
            case 'S':
                appendPadded(out, arg.stringValue(), field);
                break;
            case 'd':
            case 'D':
            case 'i':
                appendPrintf(out, base + "lld", static_cast<long long>(arg.longLongValue()));
                break;
            case 'u':
            case 'U':
            case 'x':
            case 'X':
            case 'o':
            case 'O': {
                // Capital U and O are not standard printf conversions and are mapped to the small
                // letters. X is kept because it selects upper-case digits.
                char conv = field.conversion == 'U' ? 'u' : field.conversion == 'O' ? 'o' : field.conversion;
                appendPrintf(out, base + "ll" + conv, static_cast<unsigned long long>(arg.longLongValue()));
                break;
            }
            case 'p':
                // '#' adds the 0x prefix, so 255 prints as 0xff. Only the width is taken over from
                // the field.
                appendPrintf(out, "%#" + field.width + "llx", static_cast<unsigned long long>(arg.longLongValue()));
                break;
            case 'c':
            case 'C': {
                int64_t code = arg.isText() ? 0 : arg.longLongValue();
                std::string ch;
                if (arg.isText()) {
                    // Takes the first character of a text argument; one outside the BMP comes
                    // whole, as prefix does not cut a surrogate pair.
                    ch = prefix(arg.text(), 1);
                } else if (code > 0 && code <= 0x10FFFF && !U_IS_SURROGATE(code)) {
                    // Zero, surrogates and values beyond Unicode's range leave ch empty, so just
                    // the padding is written.
                    uint8_t buf[4];
                    int32_t n = 0;
                    [[maybe_unused]] UBool error = false;
                    U8_APPEND(buf, n, 4, static_cast<UChar32>(code), error);
                    ch.assign(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
                }
                FormatField plain = field;
                // Precision has no meaning for a single character; left in place, "%.0c" would
                // make appendPadded cut it away.
                plain.precision.clear();
                appendPadded(out, ch, plain);
                break;
            }
            default:  // f F e E g G a A
                appendPrintf(out, base + field.conversion, arg.doubleValue());
                break;
        }
    }
    return out;
}

// ---- digests, encodings, identifiers ----

std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    return hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string hex(std::string_view bytes, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Each group of three bytes, the last one perhaps partial, gives four characters: 4 bytes give
    // 8. The extra byte is for the zero that EVP_EncodeBlock writes at the end, and the resize
    // below drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

std::optional<std::string> base64Decode(std::string_view s) {
    std::string clean;
    clean.reserve(s.size());
    for (char c : s) {
        if (c == '\r' || c == '\n') continue;
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '/' || c == '=';
        if (!ok) return std::nullopt;
        clean += c;
    }
    if (clean.empty()) return std::string();
    if (clean.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    size_t firstPad = clean.find('=');
    if (firstPad != std::string::npos) {
        padding = clean.size() - firstPad;
        if (padding > 2) return std::nullopt;
        // Once padding starts, nothing else may follow: "AB=C" is refused.
        for (size_t i = firstPad; i < clean.size(); ++i) {
            if (clean[i] != '=') return std::nullopt;
        }
    }
    std::string out(clean.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0 || static_cast<size_t>(n) < padding) return std::nullopt;
    // EVP_DecodeBlock counts three bytes per group, padding included. "QQ==" returns 3; taking off
    // the two pad characters leaves the one real byte.
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

std::string uuid() {
    std::array<unsigned char, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        // Used when OpenSSL cannot supply random bytes, so an identifier is still produced.
        std::random_device rd;
        for (auto& x : b) x = static_cast<unsigned char>(rd());
    }
    // These two lines must follow the random fill, which would overwrite them. They fix the 13th
    // hex digit to 4 and limit the 17th to 8, 9, A or B: a byte 0xFF at b[8] becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string h = hex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), true);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20, 12);
}

// ---- small helpers ----

std::vector<std::string> split(std::string_view s, std::string_view separator) {
    std::vector<std::string> out;
    if (separator.empty()) {
        out.emplace_back(s);
        return out;
    }
    size_t pos = 0;
    while (true) {
        size_t next = s.find(separator, pos);
        if (next == std::string_view::npos) {
            // The rest is added even when empty, so "a," gives {"a", ""} and the result always
            // holds at least one piece.
            out.emplace_back(s.substr(pos));
            return out;
        }
        out.emplace_back(s.substr(pos, next - pos));
        pos = next + separator.size();
    }
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator;
        out += pieces[i];
    }
    return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty `from` would match at every position without moving pos forward, and the loop below
    // would never end.
    if (from.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (true) {
        size_t next = s.find(from, pos);
        if (next == std::string_view::npos) break;
        out.append(s.substr(pos, next - pos));
        out.append(to);
        // The search goes on after the match in the source, so matches never overlap: replacing
        // "aa" with "b" in "aaa" gives "ba".
        pos = next + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

// substr clips its count, so a text shorter than p simply compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view suffix) {
    // The size test must come first: for a shorter text the subtraction would wrap, and substr
    // would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace platform::text
