#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string_view>
#include <thread>

#include "platform/foundation/Text.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextMeasure.h"

using namespace platform;

namespace {

TEST(TextMeasure, WiderTextIsWiderAndEmptyIsZero) {
    Font f = Font::named("Helvetica", 15);
    Size one = TextMeasure::sizeOfText("comic", f);
    Size two = TextMeasure::sizeOfText("comic comic", f);
    EXPECT_GT(one.width, 0);
    EXPECT_GT(two.width, one.width * 1.8);
    EXPECT_EQ(one.height, two.height);
    EXPECT_EQ(TextMeasure::sizeOfText("", f), Size{});
    // Bold is wider, a bigger size is wider and taller.
    EXPECT_GT(TextMeasure::sizeOfText("comic", Font::named("Helvetica-Bold", 15)).width, one.width);
    Size big = TextMeasure::sizeOfText("comic", f.withSize(30));
    EXPECT_GT(big.width, one.width * 1.5);
    EXPECT_GT(big.height, one.height * 1.5);
}

TEST(TextMeasure, ChineseIsMeasuredWithTheCJKFace) {
    Font f = Font::systemFont(15);
    Size s = TextMeasure::sizeOfText("蓝蛟阁漫画", f);
    EXPECT_GT(s.width, 5 * 15 * 0.8);  // five full-width characters
    EXPECT_GT(s.height, 15);
    EXPECT_NE(TextMeasure::familiesFor(f).find("Noto Sans CJK SC"), std::string::npos);
}

TEST(TextMeasure, WidthLimitWrapsAndLineLimitCuts) {
    Font f = Font::systemFont(14);
    std::string text = "书架最多保存600部漫画，临时书架最多保存10部漫画,都已存满,请整理书架！";
    Size oneLine = TextMeasure::sizeOfText(text, f);
    Size wrapped = TextMeasure::sizeOfText(text, f, 120);
    EXPECT_LE(wrapped.width, 120);
    EXPECT_GT(wrapped.height, oneLine.height * 2);
    TextLayoutParams layoutParams;
    layoutParams.text = text;
    layoutParams.font = f;
    layoutParams.maxWidth = 120;
    EXPECT_GE(TextMeasure::lineCount(layoutParams), 3);
    Size two = TextMeasure::sizeOfText(text, f, 120, 2, LineBreakMode::TruncatingTail);
    EXPECT_LT(two.height, wrapped.height);
    EXPECT_NEAR(two.height, oneLine.height * 2, oneLine.height * 0.5);
    EXPECT_EQ(TextMeasure::sizeOfText(text, f, 120, 2, LineBreakMode::WordWrapping).height, two.height);
    // Latin words wrap at spaces.
    Size words = TextMeasure::sizeOfText("one two three four five six", f, 60);
    EXPECT_GT(words.height, oneLine.height * 2);
}

TEST(TextMeasure, AttributedFontRangesChangeTheSize) {
    AttributedString plain("Vote 月票");
    AttributedString big("Vote 月票");
    big.addFont(Font::boldSystemFont(30), {5, 2});  // the two Chinese characters
    Font base = Font::systemFont(15);
    Size a = TextMeasure::sizeOfAttributedText(plain, base);
    Size b = TextMeasure::sizeOfAttributedText(big, base);
    EXPECT_GT(b.width, a.width);
    EXPECT_GT(b.height, a.height);
    // A range beyond the text is dropped by the attributed string, so nothing breaks.
    AttributedString odd("ab");
    EXPECT_FALSE(odd.addColor(Color::red(), {9, 3}));
    EXPECT_GT(TextMeasure::sizeOfAttributedText(odd, base).width, 0);
}

TEST(TextMeasure, FontMetricsAndOddSizes) {
    Font f = Font::named("Helvetica", 16);
    EXPECT_GT(TextMeasure::ascender(f), 0);
    EXPECT_LT(TextMeasure::descender(f), 0);
    EXPECT_GE(TextMeasure::lineHeight(f), TextMeasure::ascender(f));
    for (double size : {0.0, -5.0, double(NAN), 1e9}) {
        Size s = TextMeasure::sizeOfText("x", Font::systemFont(size));
        EXPECT_TRUE(std::isfinite(s.width) && std::isfinite(s.height)) << size;
    }
}

TEST(TextMeasure, BrokenUtf8StillMeasures) {
    Font f = Font::systemFont(15);
    std::string broken = "ab\xff\xfe\xc3";
    Size s = TextMeasure::sizeOfText(broken, f);
    EXPECT_GT(s.width, TextMeasure::sizeOfText("ab", f).width);
    AttributedString a(broken);
    a.addColor(Color::red(), {0, 4});
    EXPECT_GT(TextMeasure::sizeOfAttributedText(a, f).width, 0);
}

TEST(TextMeasure, SameAnswerFromManyThreads) {
    Font f = Font::named("Helvetica-Bold", 15);
    TextMeasure::clearCache();
    Size expected = TextMeasure::sizeOfText("漫画 comic 第12话", f, 100);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (!(TextMeasure::sizeOfText("漫画 comic 第12话", f, 100) == expected)) ++mismatches;
                TextMeasure::sizeOfText("line " + std::to_string(t * 100 + i), f);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(TextMeasure, LabelSizeToFitUsesIt) {
    auto label = Label::create();
    label->setFont(Font::systemFont(15));
    label->setNumberOfLines(0);
    label->setText("自动登录成功!");
    Size s = label->sizeThatFits({1000, 1000});
    EXPECT_EQ(s, TextMeasure::sizeOfText("自动登录成功!", Font::systemFont(15), 1000, 0));
}

// ---- hostile texts: bounded before they reach the layout ----

std::string repeated(std::string_view unit, size_t times) {
    std::string s;
    s.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) s += unit;
    return s;
}

// The text without the inserted break points and the ellipsis: what of the source is shown.
std::string withoutAdditions(const BoundedText& b) {
    std::string s = b.text;
    if (b.truncated) {
        EXPECT_TRUE(s.ends_with(BoundedText::kEllipsis));
        s.resize(s.size() - BoundedText::kEllipsis.size());
    }
    std::string out;
    for (size_t at = 0;;) {
        size_t zw = s.find(BoundedText::kBreak, at);
        out.append(s, at, zw == std::string::npos ? std::string::npos : zw - at);
        if (zw == std::string::npos) break;
        at = zw + BoundedText::kBreak.size();
    }
    return out;
}

// The longest run of characters between two break points (inserted ones, spaces and line ends); the
// texts below keep to the basic plane, one UTF-16 unit per character.
size_t longestRun(const std::string& text) {
    size_t longest = 0, run = 0;
    for (char16_t c : text::toUtf16(text)) {
        if (c == 0x200B || c == ' ' || c == '\n') run = 0;
        else longest = std::max(longest, ++run);
    }
    return longest;
}

// Pictures are counted by Unicode's emoji properties: the technical symbols (U+2300–23FF), characters
// made pictures by the presentation selector, and keycaps count as the pictograph blocks do.
TEST(BoundedText, PicturesAreCountedByTheEmojiPropertyNotByBlocks) {
    struct Case {
        const char* what;
        std::string unit;
        bool picture;
        int pictures = 1;  // in one unit
    } cases[] = {
        {"watch", "\u231A", true},
        {"hourglass", "\u23F3", true},
        {"alarm clock", "\u23F0", true},
        {"keycap", "1\uFE0F\u20E3", true},
        {"keycap without the selector", "#\u20E3", true},
        {"heart with the selector", "\u2764\uFE0F", true},
        {"flag", "\U0001F1E8\U0001F1F3", true, 2},  // each of its two letters
        {"digits", "12", false},
        {"Chinese", "漫", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = repeated(c.unit + " ", 200);
        ASSERT_LT(text.size(), BoundedText::kMaxShownBytes);
        BoundedText b = BoundedText::of(text);
        EXPECT_EQ(b.truncated, c.picture);
        if (c.picture) EXPECT_EQ(withoutAdditions(b), repeated(c.unit + " ", BoundedText::kMaxPictographs / c.pictures));
        else EXPECT_EQ(b.text, text);
    }
}

// Only the start of a huge source is ever looked at, cut between characters, whatever its shape.
TEST(BoundedText, AHugeSourceIsLookedAtOnlyUpToItsPrefix) {
    const std::string chinese = repeated("漫", 30000);
    const std::string_view prefix = BoundedText::sourcePrefix(chinese);
    EXPECT_LE(prefix.size(), BoundedText::kMaxSourceBytes);
    EXPECT_EQ(prefix.size() % 3, 0u);
    EXPECT_EQ(BoundedText::sourcePrefix("short"), "short");
    // What follows a huge run of dropped blanks is past the prefix: not shown, and the text is cut.
    BoundedText b = BoundedText::of(repeated(" ", 1 << 22) + "tail");
    EXPECT_TRUE(b.truncated);
    EXPECT_EQ(b.text.find("tail"), std::string::npos);
    // Measuring answers the prefix's size with its ellipsis, for valid and broken text alike.
    for (const std::string& huge : {repeated("a b ", 1 << 20), repeated("a\xff", 1 << 20)}) {
        const Size whole = TextMeasure::sizeOfText(huge, Font::systemFont(13), 300, 2, LineBreakMode::TruncatingTail);
        const Size start = TextMeasure::sizeOfText(huge.substr(0, BoundedText::kMaxSourceBytes - 2) + "\u2026",
                                                   Font::systemFont(13), 300, 2, LineBreakMode::TruncatingTail);
        EXPECT_EQ(whole, start);
    }
}

// Four-byte characters (emoji, the rarer Chinese characters) at every alignment against the cuts: the
// source's prefix and the shown text end between characters, never inside one.
TEST(BoundedText, ACutNeverSplitsAFourByteCharacter) {
    for (const std::string unit : {"\U0001F468", "\U00020000"}) {
        for (size_t lead = 0; lead < 4; ++lead) {
            SCOPED_TRACE(std::to_string(lead) + " bytes before " + unit);
            const std::string huge = std::string(lead, 'a') + repeated(unit, BoundedText::kMaxSourceBytes / 4 + 10);
            const std::string_view prefix = BoundedText::sourcePrefix(huge);
            EXPECT_LE(prefix.size(), BoundedText::kMaxSourceBytes);
            EXPECT_GT(prefix.size(), BoundedText::kMaxSourceBytes - 4);
            EXPECT_EQ((prefix.size() - lead) % 4, 0u);
            EXPECT_TRUE(text::isValidUtf8(prefix));
            for (size_t maxBytes : {size_t(64), size_t(65), size_t(66), size_t(67), BoundedText::kMaxShownBytes}) {
                const BoundedText shown = BoundedText::of(huge, maxBytes);
                EXPECT_TRUE(shown.truncated) << maxBytes;
                EXPECT_TRUE(text::isValidUtf8(shown.text)) << maxBytes;
            }
        }
    }
}

TEST(BoundedText, HostileShapesAreCutAndBroken) {
    const std::string combining = "\u0301";
    struct Case {
        const char* what;
        std::string text;
        bool truncated;
        size_t longestRun;  // code points between break points, at most
        std::string shown = "";  // what is kept of the source, when not the source's start
    };
    const std::vector<Case> cases = {
        {"1 MB unbroken word", repeated("A", 1 << 20), true, BoundedText::kMaxUnbrokenClusters},
        // Dropped characters still count against the source looked at: a huge source ends in the ellipsis.
        {"1 MB of combining marks", repeated(combining, 1 << 19), true, BoundedText::kMaxMarksPerBase + 1},
        {"a base under 1 MB of marks", "a" + repeated(combining, 1 << 19), true, BoundedText::kMaxMarksPerBase + 2},
        // Breaks fall between clusters: a base keeps its mark.
        {"decomposed letters", repeated("e\u0301", 100000), true, 2 * BoundedText::kMaxUnbrokenClusters},
        {"a million lines", repeated("x\n", 1000000), true, 2},  // the last line ends in the ellipsis
        // Each emoji is a break point of its own; a thousand of them are cut all the same.
        {"1 000 emoji", repeated("\U0001F468", 1000), true, 2 * BoundedText::kMaxPictographs + 1},
        {"emoji with their skin tones", repeated("\U0001F44B\U0001F3FD", 500), true,
         4 * BoundedText::kMaxPictographs + 1},
        {"Chinese without spaces", repeated("漫画很好看", 200), false, 1000},
        {"words", repeated("comic ", 600), false, 5},
        // Blanks wrap as slowly as a word; a long run of them shows nothing more than a short one.
        {"1 MB of spaces", repeated(" ", 1 << 20), true, 1},  // the ellipsis
        {"spaced letters", repeated("a" + std::string(100, ' '), 1000), true, 1,
         repeated("a" + std::string(BoundedText::kMaxBlankRun, ' '), 1000)},
        // Each tab's stop is found from the line's start: a line keeps its first tabs, and each line its own.
        {"tabs between letters", repeated("\tx", 2000), false, 3 * BoundedText::kMaxUnbrokenClusters,
         repeated("\tx", BoundedText::kMaxTabsPerLine) + repeated("x", 2000)},
        {"lines of tabs between letters", repeated(repeated("\tx", 60) + "\n", 30), false, 1000,
         repeated(repeated("\tx", BoundedText::kMaxTabsPerLine) + repeated("x", 60 - BoundedText::kMaxTabsPerLine) + "\n", 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoundedText b = BoundedText::of(c.text);
        EXPECT_EQ(b.truncated, c.truncated);
        EXPECT_LE(b.text.size(), BoundedText::kMaxShownBytes + BoundedText::kMaxShownBytes / 8);
        EXPECT_TRUE(text::isValidUtf8(b.text));
        EXPECT_LE(longestRun(b.text), c.longestRun);
        const std::string kept = withoutAdditions(b);
        int lines = 1;
        for (char ch : kept) lines += ch == '\n';
        EXPECT_LE(lines, BoundedText::kMaxShownLines);
        const std::string& source = c.shown.empty() ? c.text : c.shown;
        EXPECT_EQ(kept, source.substr(0, kept.size()));  // the start of the source, nothing else
        // No break point inside a cluster, none where the text already had one.
        for (size_t at = b.text.find(BoundedText::kBreak); at != std::string::npos;
             at = b.text.find(BoundedText::kBreak, at + 1)) {
            std::string_view after = std::string_view(b.text).substr(at + BoundedText::kBreak.size());
            EXPECT_FALSE(after.starts_with(combining));
        }
        if (c.what == std::string_view("Chinese without spaces") || c.what == std::string_view("words")) {
            EXPECT_EQ(b.text, c.text);
        }
    }
}

TEST(BoundedText, TheByteLimitFollowsTheFace) {
    const struct {
        double pointSize, width;
        size_t most, least;
    } cases[] = {
        {13, 0, BoundedText::kMaxShownBytes, BoundedText::kMaxShownBytes},
        {13, 300, BoundedText::kMaxShownBytes, BoundedText::kMaxShownBytes},
        // Every byte a glyph of an em and a half: the layout stays within its units, and its lines.
        {2000, 0, 400, 300},
        {40, 99, 1000, 500},
        // Too small to read: only the start, whatever the width.
        {1, 18, BoundedText::kMaxIllegibleBytes, 1},
        {0, 0, BoundedText::kMaxIllegibleBytes, 1},
        {-5, 300, BoundedText::kMaxIllegibleBytes, 1},
        {NAN, 300, BoundedText::kMaxIllegibleBytes, 1},
    };
    for (const auto& c : cases) {
        const size_t bytes = BoundedText::maxBytesFor(c.pointSize, c.width);
        EXPECT_LE(bytes, c.most) << c.pointSize << " " << c.width;
        EXPECT_GE(bytes, c.least) << c.pointSize << " " << c.width;
    }
}

TEST(BoundedText, SourceOffsetsFollowTheDroppedMarksAndTheBreaks) {
    // "a" with 40 marks (24 dropped), then 70 "b": the "b"s get two break points.
    const std::string text = "a" + repeated("\u0301", 40) + repeated("b", 70);
    BoundedText b = BoundedText::of(text);
    const size_t firstB = 1 + 40 * 2, keptMarks = 1 + BoundedText::kMaxMarksPerBase * 2;
    EXPECT_EQ(b.shownOffset(0), 0u);
    EXPECT_EQ(b.shownOffset(firstB - 2), keptMarks);  // a dropped mark lands where the text goes on
    ASSERT_EQ(b.text.substr(b.shownOffset(firstB), 1), "b");
    EXPECT_EQ(b.text.substr(b.shownOffset(text.size() - 1)), "b");
    EXPECT_EQ(b.shownOffset(text.size()), b.text.size());
    // Every kept byte maps onto the same byte.
    for (size_t i = firstB; i < text.size(); ++i) EXPECT_EQ(b.text[b.shownOffset(i)], text[i]) << i;
}

TEST(TextMeasure, AMegabyteWordMeasuresBounded) {
    Font f = Font::systemFont(14);
    const std::string word(1 << 20, 'A');
    Size s = TextMeasure::sizeOfText(word, f, 300);
    EXPECT_LE(s.width, 300);
    EXPECT_GT(s.width, 250);
    // The bounded text's lines: many full lines of the width, and finite.
    EXPECT_GT(s.height, TextMeasure::lineHeight(f) * 20);
    EXPECT_TRUE(std::isfinite(s.height));
    // In a column a few letters wide, no more lines than the line limit.
    const Font big = Font::systemFont(40);
    Size column = TextMeasure::sizeOfText(repeated("cvemhinf", 8192), big, 99);
    EXPECT_GT(column.height, TextMeasure::lineHeight(big) * 20);
    EXPECT_LE(column.height, TextMeasure::lineHeight(big) * (BoundedText::kMaxShownLines + 1));
    // A font over the whole source stays on the whole shown text.
    AttributedString a(word);
    a.addFont(Font::systemFont(28), {0, a.length()});
    EXPECT_GT(TextMeasure::sizeOfAttributedText(a, f, 300).height, s.height);
}

TEST(TextMeasure, AMillionLinesStayInRange) {
    // Past the layout's int units when laid out whole; measured in points, and cut.
    Font f = Font::systemFont(40);
    std::string text = repeated("x\n", 1000000);
    Size s = TextMeasure::sizeOfText(text, f, 300);
    EXPECT_TRUE(std::isfinite(s.height));
    EXPECT_GE(s.height, TextMeasure::lineHeight(f) * (BoundedText::kMaxShownLines - 1));
    EXPECT_LE(s.height, TextMeasure::lineHeight(f) * (BoundedText::kMaxShownLines + 1));
    // The largest face on the narrowest width, every character a line of its own, and on one line: cut
    // to what the layout's units hold.
    const std::string word(1 << 20, 'W');
    Size tall = TextMeasure::sizeOfText(word, Font::systemFont(2000), 1);
    EXPECT_GT(tall.height, 2000.0 * 100);
    EXPECT_LE(tall.height, BoundedText::kMaxLayoutPoints * 1.5);
    Size wide = TextMeasure::sizeOfText(word, Font::systemFont(2000));
    EXPECT_GT(wide.width, 2000.0 * 100);
    EXPECT_LE(wide.width, BoundedText::kMaxLayoutPoints * 1.5);
}

// `count` distinct Chinese characters from the `first`th of the unified block on.
std::string chinese(int first, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += text::fromUtf16(std::u16string(1, char16_t(0x4E00 + first + i)));
    return s;
}

TEST(TextMeasure, TheCacheIsBoundedByItsBytes) {
    // Long texts (introductions, comments) take their bytes in the cache's keys: it starts over before
    // they pass its bound, however many there are.
    TextMeasure::clearCache();
    const Font font = Font::systemFont(13);
    const Size first = TextMeasure::sizeOfText(chinese(0, 300), font, 280);
    size_t most = 0;
    for (int i = 1; i < 2000; ++i) {
        TextMeasure::sizeOfText(chinese(i, 300), font, 280);
        most = std::max(most, TextMeasure::cacheBytes());
    }
    EXPECT_LE(most, TextMeasure::kMeasureCacheBytes);
    EXPECT_GT(most, TextMeasure::kMeasureCacheBytes / 2);
    // What it answers stays what a measure gives.
    EXPECT_EQ(TextMeasure::sizeOfText(chinese(0, 300), font, 280), first);
    TextMeasure::renewFonts();
    TextMeasure::clearCache();
    EXPECT_EQ(TextMeasure::sizeOfText(chinese(0, 300), font, 280), first);
}

}  // namespace
