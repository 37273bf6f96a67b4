/*
 * Pins down how the text helpers treat UTF-8 strings whose positions are counted in UTF-16 units,
 * together with escaping, trimming, case mapping, formatting, digests, identifiers and splitting.
 * Table-driven tests loop over local rows of input and expected output, and SCOPED_TRACE names the
 * row so a failed EXPECT can be tied to its input. The tests share no state, so they can run alone
 * or in any order.
 */
#include "platform/foundation/Text.h"

#include <gtest/gtest.h>

#include <set>

using namespace platform;
namespace text = platform::text;

namespace {

TEST(TextTest, Utf16Lengths) {
    struct Case {
        const char* s;
        // Counts are UTF-16 units, not bytes or code points: in "a😀b" the emoji takes a surrogate
        // pair, so 1 + 2 + 1 = 4. Malformed input is still counted: a lone \xff is one unit, and
        // the two bytes of a cut-off three-byte character together add one.
        size_t units;
    } cases[] = {{"", 0}, {"abc", 3}, {"中文", 2}, {"a😀b", 4}, {"é", 1}, {"\xff", 1}, {"a\xe4\xb8", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(text::utf16Length(c.s), c.units);
    }
    EXPECT_TRUE(text::isValidUtf8("中文 ok"));
    EXPECT_FALSE(text::isValidUtf8("\xff"));
    EXPECT_FALSE(text::isValidUtf8("\xed\xa0\x80"));  // an encoded surrogate
}

TEST(TextTest, RangesBetweenUtf16AndBytes) {
    const std::string s = "a中😀b";  // bytes: 1 + 3 + 4 + 1; units: 1 + 1 + 2 + 1
    // The argument is {first unit, unit count} and the result is (byte offset, byte count), so the
    // second character starts after 1 byte and spans 3.
    EXPECT_EQ(text::byteRange(s, {1, 1}), std::make_pair(size_t(1), size_t(3)));
    EXPECT_EQ(text::byteRange(s, {2, 2}), std::make_pair(size_t(4), size_t(4)));
    EXPECT_EQ(text::byteRange(s, {3, 1}), std::make_pair(size_t(4), size_t(4)));  // half a pair widens
    // Five is the total unit count, so an empty range there is valid and maps to byte 9. Anything
    // reaching past it, such as 4 + 2 = 6, fails as a whole and is not clipped.
    EXPECT_EQ(text::byteRange(s, {5, 0}), std::make_pair(size_t(9), size_t(0)));
    EXPECT_EQ(text::byteRange(s, {4, 2}), std::nullopt);
    EXPECT_EQ(text::byteRange(s, {6, 0}), std::nullopt);
    EXPECT_EQ(text::byteRange(s, {kNotFound, 0}), std::nullopt);

    // The opposite direction takes a byte offset and byte count. Bytes 4 to 8 hold the emoji and
    // "b", which gives unit 2 and length 2 + 1 = 3.
    EXPECT_EQ(text::utf16Range(s, 1, 3), (TextRange{1, 1}));
    EXPECT_EQ(text::utf16Range(s, 4, 5), (TextRange{2, 3}));
    EXPECT_EQ(text::utf16Range(s, 2, 1), (TextRange{1, 1}));  // inside a character
    // Unlike byteRange, a start beyond the end is clamped to an empty range at unit 5.
    EXPECT_EQ(text::utf16Range(s, 100, 5), (TextRange{5, 0}));

    EXPECT_EQ(text::substring(s, 1, 3), "中😀");
    // An overlong count is cut at the end of the text, so callers need not compute the remaining
    // length.
    EXPECT_EQ(text::substring(s, 4, 100), "b");
    EXPECT_EQ(text::substring(s, 9, 1), "");
    EXPECT_EQ(text::prefix("漫画吐槽功能", 2), "漫画");
    EXPECT_EQ(text::prefix("ab", 10), "ab");

    EXPECT_EQ(text::toUtf16(s), u"a中😀b");
    EXPECT_EQ(text::fromUtf16(u"a中😀b"), s);
    // A lone surrogate has no UTF-8 form and becomes U+FFFD, so the round trip is exact just for
    // well-formed UTF-16.
    EXPECT_EQ(text::fromUtf16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextTest, PercentEscapes) {
    // The query column escapes URL delimiters too, so a value holding & or = cannot split a query.
    // The legacy column keeps delimiters such as / and ?, but still escapes square brackets. Both
    // escape % itself, which is what lets either column decode back to the input.
    struct Case {
        const char* input;
        const char* query;
        const char* legacy;
    } cases[] = {
        {"abc-._~XYZ019", "abc-._~XYZ019", "abc-._~XYZ019"},
        {"a b", "a%20b", "a%20b"},
        {":/?#[]@!$&'()*+,;=", "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D", ":/?#%5B%5D@!$&'()*+,;="},
        {"\"<>%{}|\\^`", "%22%3C%3E%25%7B%7D%7C%5C%5E%60", "%22%3C%3E%25%7B%7D%7C%5C%5E%60"},
        {"中", "%E4%B8%AD", "%E4%B8%AD"},
        {"iPhone 6s", "iPhone%206s", "iPhone%206s"},
        {"\n\t", "%0A%09", "%0A%09"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(text::percentEscapeQueryValue(c.input), c.query);
        EXPECT_EQ(text::addingPercentEscapes(c.input), c.legacy);
        EXPECT_EQ(text::percentDecode(c.query), c.input);
        EXPECT_EQ(text::percentDecode(c.legacy), c.input);
    }
    // The second argument lists the punctuation to keep; ~ is not in it and turns into %7E.
    EXPECT_EQ(text::percentEscape("a~b c", "-._"), "a%7Eb%20c");
}

TEST(TextTest, PercentDecodeLeavesInvalidSequences) {
    // A % without two hex digits after it is copied through and scanning resumes at the next
    // character, so "%%41" gives "%" and then "A". A plus sign stays a plus sign.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"%", "%"}, {"%4", "%4"}, {"%zz", "%zz"}, {"100%", "100%"}, {"%41%42", "AB"},
                 {"%e4%b8%ad", "中"}, {"a+b", "a+b"}, {"%%41", "%A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(text::percentDecode(c.in), c.out);
    }
}

TEST(TextTest, Trim) {
    // Trimming covers Unicode spaces such as U+3000, U+00A0 and U+2028, not just ASCII ones, and
    // leaves inner spaces alone.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"  7cad16 \n", "7cad16"}, {"\t\r\n", ""}, {"", ""}, {"a b", "a b"},
                 {"\u3000中文\u3000", "中文"}, {"\u00a0x\u2028", "x"}, {" 😀 ", "😀"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(text::trim(c.in), c.out);
    }
}

TEST(TextTest, CaseMappingAndSearch) {
    EXPECT_EQ(text::toUpper("0x7cad16"), "0X7CAD16");
    // Case mapping can lengthen a text, here from 6 units to 7, so offsets into the mapped text do
    // not fit the original.
    EXPECT_EQ(text::toUpper("straße"), "STRASSE");
    EXPECT_EQ(text::toLower("ÀÉÎ Abc"), "àéî abc");
    EXPECT_EQ(text::toUpper("中文"), "中文");

    // Matches are reported in UTF-16 units: 2 + 1 + 5 + 1 puts "World" at 9.
    EXPECT_EQ(text::findCaseInsensitive("中文 Hello World", "WORLD"), (TextRange{9, 5}));
    EXPECT_EQ(text::findCaseInsensitive("😀abc", "B"), (TextRange{3, 1}));
    // An empty needle counts as not found, and find() follows the same rule.
    EXPECT_FALSE(text::findCaseInsensitive("abc", "").found());
    EXPECT_FALSE(text::findCaseInsensitive("abc", "abcd").found());
    EXPECT_TRUE(text::containsCaseInsensitive("Ünïcode", "üNÏ"));
    EXPECT_TRUE(text::equalsCaseInsensitive("NULL", "null"));
    EXPECT_FALSE(text::equalsCaseInsensitive("null", "nul"));

    EXPECT_EQ(text::find("a中b中", "中"), (TextRange{1, 1}));
    EXPECT_FALSE(text::find("abc", "").found());
    EXPECT_TRUE(text::contains("abc", "bc"));
    EXPECT_FALSE(text::contains("abc", "Bc"));
}

TEST(TextTest, Gb18030Length) {
    // ASCII takes 1 byte, these Chinese characters 2 and the emoji 4. Invalid UTF-8 gives 0, the
    // same answer as an empty text.
    struct Case {
        const char* s;
        size_t bytes;
    } cases[] = {{"ab中", 4}, {"", 0}, {"abc", 3}, {"漫画", 4}, {"😀", 4}, {"\xff", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(text::gb18030Length(c.s), c.bytes);
    }
}

TEST(TextTest, Format) {
    // Arguments are converted by the specifier, so "12abc" under %lld prints 12 and -3.9 under %i
    // prints -3. A missing argument prints nothing, while an unknown specifier stays as written.
    // Width counts characters, not bytes: "%-3@" pads the one-character "中" with two spaces.
    struct Case {
        const char* fmt;
        std::vector<Value> args;
        const char* out;
    } cases[] = {
        {"%@%@", {Value("/docs/"), Value("file")}, "/docs/file"},
        {"key=%@&", {Value(42)}, "key=42&"},
        {"%d秒钟前", {Value(59)}, "59秒钟前"},
        {"%ld|%lld|%i", {Value(1), Value("12abc"), Value(-3.9)}, "1|12|-3"},
        {"%f %.2f %.0f", {Value(1.5), Value("3.14159"), Value(2.5)}, "1.500000 3.14 2"},
        {"%s and %%", {Value("text")}, "text and %"},
        {"%02d:%02d", {Value(5), Value(7)}, "05:07"},
        {"%x %X", {Value(255), Value(255)}, "ff FF"},
        {"%@", {Value(1.5)}, "1.5"},
        {"%@", {Value::null()}, ""},
        {"%@-%@", {Value("only")}, "only-"},
        {"%d", {}, ""},
        {"%2$@ %1$@", {Value("world"), Value("hello")}, "hello world"},
        {"%5@|%-3@|", {Value("ab"), Value("中")}, "   ab|中  |"},
        {"%c", {Value(0x4E2D)}, "中"},
        {"100%", {}, "100%"},
        {"%k", {Value(1)}, "%k"},
        {"%@%@%@", {Value(true), Value(3.0), Value(-0.25)}, "13-0.25"},
        {"%lu", {Value(-1)}, "18446744073709551615"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(text::format(c.fmt, c.args), c.out);
    }
    EXPECT_EQ(text::format("%@=%@&", {"name", "value"}), "name=value&");
    std::string long_(1000, 'x');
    EXPECT_EQ(text::format("[%s]", {long_}), "[" + long_ + "]");
    // 1e300 has 301 digits before the point; the point and three decimals make 305, so long
    // results must not be cut.
    EXPECT_EQ(text::format("%.3f", {Value(1e300)}).size(), 305u);
}

TEST(TextTest, DigestsAndEncodings) {
    EXPECT_EQ(text::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(text::md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(text::md5Hex("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
    // The explicit length is needed because a string built from a bare pointer would stop at the
    // leading zero byte.
    EXPECT_EQ(text::hex(std::string("\x00\xff\x10", 3)), "00ff10");
    EXPECT_EQ(text::hex("\xab", true), "AB");

    struct Case {
        std::string plain;
        const char* encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {"1,2,3", "MSwyLDM="}, {"中文", "5Lit5paH"}, {std::string("\x00\xfb\xff", 3), "APv/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(text::base64Encode(c.plain), c.encoded);
        EXPECT_EQ(text::base64Decode(c.encoded), c.plain);
    }
    // The decoder skips line breaks, but a space inside the data is an error, as are misplaced or
    // missing padding and the URL-safe characters - and _.
    EXPECT_EQ(text::base64Decode("Zm9v\r\nYg=="), "foob");
    for (const char* bad : {"Zg=", "Z", "Zm9v!", "Z=g=", "Zg===", "====", "Zm 9v", "Zm-_"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(text::base64Decode(bad), std::nullopt);
    }
}

TEST(TextTest, UuidIsRandomVersion4UpperCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string u = text::uuid();
        // The size is asserted first because the checks below index into the string. Position 14
        // holds the version digit, and position 19 the variant, whose top bits 10 allow 8, 9, A or
        // B.
        ASSERT_EQ(u.size(), 36u);
        for (size_t k : {8, 13, 18, 23}) EXPECT_EQ(u[k], '-');
        EXPECT_EQ(u[14], '4');
        EXPECT_NE(std::string("89AB").find(u[19]), std::string::npos);
        EXPECT_EQ(u, text::toUpper(u));
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(TextTest, SplitJoinReplace) {
    using V = std::vector<std::string>;
    EXPECT_EQ(text::split("a,,b", ","), (V{"a", "", "b"}));
    // Splitting keeps empty pieces, so an empty text yields one empty piece, not an empty list.
    EXPECT_EQ(text::split("", ","), (V{""}));
    EXPECT_EQ(text::split("1|2||3|4||", "||"), (V{"1|2", "3|4", ""}));
    EXPECT_EQ(text::split("abc", ""), (V{"abc"}));
    EXPECT_EQ(text::join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(text::join({}, ","), "");
    // Scanning resumes after the inserted text; rescanning it would never end when the replacement
    // contains the pattern.
    EXPECT_EQ(text::replaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(text::replaceAll("a.b.c", ".", ""), "abc");
    EXPECT_EQ(text::replaceAll("abc", "", "x"), "abc");
    EXPECT_TRUE(text::startsWith("http://x", "http://"));
    EXPECT_FALSE(text::startsWith("ht", "http"));
    EXPECT_TRUE(text::endsWith("page.webp", ".webp"));
    EXPECT_FALSE(text::endsWith("p", ".webp"));
    EXPECT_TRUE(text::startsWith("x", ""));
}

}  // namespace
