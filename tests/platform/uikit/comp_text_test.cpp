#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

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
    TextLayoutSpec layoutSpec;
    layoutSpec.text = text;
    layoutSpec.font = f;
    layoutSpec.maxWidth = 120;
    EXPECT_GE(TextMeasure::lineCount(layoutSpec), 3);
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

}  // namespace
