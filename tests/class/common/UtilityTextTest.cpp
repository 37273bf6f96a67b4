// Utility's text section: colours, validators, GB18030 length, relative dates, the rating-prompt test,
// measuring and the help dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StateTestSupport.h"
#include "class/common/Utility.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"

using platform::Color;

namespace {

TEST(UtilityTextColour, HexTextsOfOneColourAndTheWhiteFallbacks) {
    // A channel is its byte divided by 255, so 0x7c, or 124, becomes about 0.486.
    const Color green = Color(0x7c / 255.0, 0xad / 255.0, 0x16 / 255.0, 1.0);
    // Space around the text and a 0x prefix in either case are dropped, then exactly six digits
    // have to remain. "0x7cad" has six characters but only four digits after the prefix, so it
    // gives white.
    struct Case {
        const char* text;
        Color expected;
    } cases[] = {
        {"7cad16", green},
        {"7CAD16", green},
        {"  7CAD16\n", green},
        {"0x7cad16", green},
        {"0X7CAD16", green},
        {"666666", Color(0x66 / 255.0, 0x66 / 255.0, 0x66 / 255.0, 1.0)},
        {"#7cad16", Color::white()},  // seven characters: not accepted
        {"7cad1", Color::white()},    // too short
        {"", Color::white()},
        {"0x7cad", Color::white()},   // four digits after the prefix
        {"7cad16ff", Color::white()},
    };
    for (const auto& c : cases) {
        Color got = Utility::colorWithHexString(c.text);
        EXPECT_EQ(got, c.expected) << '"' << c.text << '"';
        // The text never carries an alpha value; the white fallback is opaque too.
        EXPECT_EQ(got.a, 1.0) << c.text;
    }
}

TEST(UtilityTextValidators, MobileNumbers) {
    // An accepted number has exactly eleven digits and a known prefix: 128 fails though its length
    // is right. A country code is refused, and a leading space isn't trimmed as it is for colours.
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"13812345678", true},   {"17012345678", true},  {"15512345678", true}, {"18912345678", true},
        {"14512345678", true},   {"17612345678", true},  {"12812345678", false}, {"1381234567", false},
        {"+8613812345678", false}, {"138123456789", false}, {"1381234567a", false}, {"", false},
        {" 13812345678", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Utility::isMobileNumber(c.text), c.expected) << c.text;
}

TEST(UtilityTextValidators, EmailAddresses) {
    // The last part of the domain decides several cases: two or three letters pass, while one
    // letter and the six of "museum" fail. Upper case is accepted.
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"reader@example.com", true}, {"a.b+c_d%e-f@mail-host.cn", true}, {"X@Y.ORG", true},
        {"reader@example", false},    {"reader@example.c", false},         {"reader@example.museum", false},
        {"@example.com", false},      {"reader example@x.com", false},     {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Utility::validateEmail(c.text), c.expected) << c.text;
}

TEST(UtilityTextValidators, ChineseRangeIsOpenAtBothEnds) {
    // U+4E00 and U+9FFF themselves are outside and their inner neighbours inside. One character in
    // the range is enough, as "abc漫画" shows.
    EXPECT_FALSE(Utility::isChinese("\u4e00"));
    EXPECT_TRUE(Utility::isChinese("\u4e01"));
    EXPECT_TRUE(Utility::isChinese("abc漫画"));
    EXPECT_TRUE(Utility::isChinese("\u9ffe"));
    EXPECT_FALSE(Utility::isChinese("\u9fff"));
    EXPECT_FALSE(Utility::isChinese("comic"));
    EXPECT_FALSE(Utility::isChinese(""));
}

TEST(UtilityTextValidators, Gb18030Length) {
    // ASCII counts one byte and a Chinese character two: "ab漫" is 1 + 1 + 2 = 4, and three
    // characters make 6.
    EXPECT_EQ(Utility::getToInt("ab漫"), 4u);
    EXPECT_EQ(Utility::getToInt(""), 0u);
    EXPECT_EQ(Utility::getToInt("nick"), 4u);
    EXPECT_EQ(Utility::getToInt("蓝蛟阁"), 6u);
    // These bytes can't occur in UTF-8, so there is no text to convert and the length is 0.
    EXPECT_EQ(Utility::getToInt(std::string("\xff\xfe", 2)), 0u);  // not text at all
}

TEST(UtilityTextDates, RelativeTimeTexts) {
    // Negative seconds lie in the past; zero and the future read as now. Units are cut off, not
    // rounded: 604799 s is 6.99 days and gives 6. A month is four weeks (2419200 s) and a year
    // twelve of those (29030400 s, or 336 days), so the year text begins before a calendar year
    // has passed.
    struct Case {
        double seconds;
        const char* expected;
    } cases[] = {
        {0, "现在"},
        {10, "现在"},
        {-0.5, "现在"},
        {-1, "1秒钟前"},
        {-59, "59秒钟前"},
        {-59.9, "59秒钟前"},
        {-60, "1分钟前"},
        {-3599, "59分钟前"},
        {-3600, "1小时前"},
        {-86399, "23小时前"},
        {-86400, "1天前"},
        {-604799, "6天前"},
        {-604800, "1周前"},
        {-2419199, "3周前"},
        {-2419200, "1个月前"},
        {-29030399, "11个月前"},
        {-29030400, "1年前"},
        {-29030400.0 * 3, "3年前"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utility::backDateText(c.seconds), c.expected) << c.seconds;
}

TEST(UtilityTextDates, AbsurdIntervalsGiveATextWithoutCrashing) {
    // NaN compares false with everything, so it must not slip through the range tests into a
    // number.
    EXPECT_EQ(Utility::backDateText(std::nan("")), "现在");
    EXPECT_EQ(Utility::backDateText(1e300), "现在");
    // Converting a double this large to an integer is undefined in C++, so the value has to be
    // limited first. The test accepts whatever number of years comes out and checks only the unit.
    EXPECT_NE(Utility::backDateText(-1e300).find("年前"), std::string::npos);
    EXPECT_NE(Utility::backDateText(-std::numeric_limits<double>::infinity()).find("年前"), std::string::npos);
}

TEST(UtilityTextSmallStores, SiteMarkAutoIsTheOnlyNo) {
    // Only the exact lower-case "auto" gives false. "Auto", another site and no site all give
    // true, even when the key is missing.
    EXPECT_FALSE(Utility::saveUserKey_withSite("key", std::string("auto")));
    EXPECT_TRUE(Utility::saveUserKey_withSite("key", std::string("kuv")));
    EXPECT_TRUE(Utility::saveUserKey_withSite("key", std::nullopt));
    EXPECT_TRUE(Utility::saveUserKey_withSite(std::nullopt, std::string("Auto")));
}

TEST(UtilityTextSmallStores, NullPlaceholders) {
    EXPECT_EQ(Utility::isDataNSNull(platform::Value::null()).stringValue(), "");
    // isText() tells a real empty text from another kind of value that merely reads as "".
    EXPECT_TRUE(Utility::isDataNSNull(platform::Value::null()).isText());
    EXPECT_EQ(Utility::isDataNSNull(platform::Value(5)).longLongValue(), 5);
    // The array variant turns null into a missing value instead of an empty text. Anything else
    // passes through unchanged, even if it isn't an array.
    EXPECT_TRUE(Utility::isNSArrayNull(platform::Value::null()).isMissing());
    EXPECT_EQ(Utility::isNSArrayNull(platform::Value("x")).stringValue(), "x");
}

TEST(UtilityTextSmallStores, UrlParameterKeepsReservedCharacters) {
    // Only the space changes. The characters / ? = & keep their meaning as separators, so a caller
    // can't use this to hide them inside a single value.
    EXPECT_EQ(Utility::encodeUrlParameter("a b/c?d=e&f"), "a%20b/c?d=e&f");
    // The character is encoded as its three UTF-8 bytes.
    EXPECT_EQ(Utility::encodeUrlParameter("漫"), "%E6%BC%AB");
}

class UtilityRatingTest : public StateTest {
protected:
    // With the manual clock, time moves only through advance(), so five minutes and a week pass at
    // once and to the exact second.
    void SetUp() override {
        StateTest::SetUp();
        auto& loop = platform::RunLoop::main();
        loop.bindToCurrentThread();
        loop.reset();
        loop.useManualClock();
    }
    // The main loop is shared by the whole process. Without a return to the real clock, time would
    // stand still for the tests that follow.
    void TearDown() override {
        auto& loop = platform::RunLoop::main();
        loop.reset();
        loop.useRealClock();
        StateTest::TearDown();
    }
};

TEST_F(UtilityRatingTest, WaitsFiveMinutesThenOnceAWeek) {
    auto& loop = platform::RunLoop::main();
    auto& defaults = platform::UserDefaults::standard();
    const double start = platform::now();

    // One second short of the 300 s that must pass after start-up.
    loop.advance(299);
    EXPECT_FALSE(Utility::cilckShowFiveStarAlert(start));
    EXPECT_FALSE(defaults.hasKey(Utility::kShowFiveStarKey));

    loop.advance(2);  // 301 s after start-up, nothing stored yet
    EXPECT_TRUE(Utility::cilckShowFiveStarAlert(start));
    // Asking spends nothing: a prompt decided but never shown leaves it for the next time.
    EXPECT_FALSE(defaults.hasKey(Utility::kShowFiveStarKey));
    loop.advance(60);
    EXPECT_TRUE(Utility::cilckShowFiveStarAlert(start));
    // Only this call stores a time. The week is counted from when the prompt was shown, not from
    // when the question was first answered with true.
    Utility::noteFiveStarAlertShown();
    const double stored = defaults.doubleForKey(Utility::kShowFiveStarKey);
    EXPECT_DOUBLE_EQ(stored, platform::now());

    loop.advance(60);
    EXPECT_FALSE(Utility::cilckShowFiveStarAlert(start));
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(Utility::kShowFiveStarKey), stored);

    // 60 s have already gone by, so this reaches 604800 s exactly. The comparison is strict, and
    // the prompt is due one second later.
    loop.advance(604800 - 60);  // exactly a week after it showed: not yet
    EXPECT_FALSE(Utility::cilckShowFiveStarAlert(start));
    loop.advance(1);
    EXPECT_TRUE(Utility::cilckShowFiveStarAlert(start));
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(Utility::kShowFiveStarKey), stored);
}

TEST_F(UtilityRatingTest, StoredTimeDoesNotShortenTheStartDelay) {
    auto& loop = platform::RunLoop::main();
    // The week since this time is long over, so only the delay after start-up can hold the prompt
    // back.
    platform::UserDefaults::standard().setDouble(1.0, Utility::kShowFiveStarKey);  // long ago
    const double start = platform::now();
    loop.advance(299);
    EXPECT_FALSE(Utility::cilckShowFiveStarAlert(start));
    loop.advance(2);
    EXPECT_TRUE(Utility::cilckShowFiveStarAlert(start));
}

TEST(UtilityTextMeasure, EmptyTextsAreZeroAndHeightsAreCapped) {
    using platform::Font;
    using platform::LineBreakMode;
    EXPECT_EQ(Utility::heightForText_withFont_lineBreakMode_withWidth(std::nullopt, Font::systemFont(10),
                                                                      LineBreakMode::TruncatingTail, 100),
              platform::Size::zero());
    EXPECT_EQ(Utility::heightForText_withFont_lineBreakMode_withWidth(std::string(), Font::systemFont(10),
                                                                      LineBreakMode::TruncatingTail, 100),
              platform::Size::zero());
    // A short text in a wide column; its height serves as the measure for the wrapped text below.
    auto one = Utility::heightForText_withFont_lineBreakMode_withWidth(std::string("吐槽"), Font::systemFont(10),
                                                                       LineBreakMode::WordWrapping, 200);
    EXPECT_GT(one.width, 0);
    EXPECT_GT(one.height, 0);
    EXPECT_LE(one.width, 200);
    // A narrow column wraps into more lines and grows taller.
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "吐槽 ";
    auto narrow = Utility::heightForText_withFont_lineBreakMode_withWidth(longText, Font::systemFont(10),
                                                                          LineBreakMode::WordWrapping, 40);
    // More than three times the single height can come only from wrapping, since longText has no
    // line break of its own.
    EXPECT_GT(narrow.height, one.height * 3);
    EXPECT_LE(narrow.width, 40);
    std::string huge;
    // The 3000 line breaks make the text taller than the limit whatever the width, so the result
    // has to be exactly the cap.
    for (int i = 0; i < 3000; ++i) huge += "第" + std::to_string(i) + "行\n";
    auto capped = Utility::heightForText_withFont_lineBreakMode_withWidth(huge, Font::systemFont(14),
                                                                          LineBreakMode::WordWrapping, 300);
    EXPECT_EQ(capped.height, Utility::kTextMeasureMaxHeight);

    // The later variant takes the mode's number as drawing options: without the line-fragment bit the
    // text is not wrapped, with it (character wrapping is 1) it wraps like the first.
    auto unwrapped = Utility::heightForTextForIOS7_withFont_lineBreakMode_withWidth(
        longText, Font::systemFont(10), LineBreakMode::WordWrapping, 40);
    auto wrapped = Utility::heightForTextForIOS7_withFont_lineBreakMode_withWidth(
        longText, Font::systemFont(10), LineBreakMode::CharWrapping, 40);
    // Without wrapping the 40 repetitions stay on one line, which makes the text lower but wider
    // than the column.
    EXPECT_LT(unwrapped.height, wrapped.height);
    EXPECT_LE(wrapped.width, 40);
    EXPECT_EQ(Utility::heightForTextForIOS7_withFont_lineBreakMode_withWidth(std::nullopt, Font::systemFont(10),
                                                                             LineBreakMode::CharWrapping, 40),
              platform::Size::zero());
}

TEST(UtilityTextDialog, HelpDialogLayoutAndClose) {
    int closed = 0;
    // The number is never read. The object stands for the target's lifetime, which decides whether
    // the action still runs.
    auto target = std::make_shared<int>(0);
    auto dialog = Utility::createTuCaoAlertViewWithTarget_withAction(
        target, [&](platform::Control&) { ++closed; });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->frame(), platform::Rect(0, 0, 290, 320));
    EXPECT_EQ(dialog->backgroundColor(), Color::white());
    // The dialog comes back unattached, so the caller has to add it to a view.
    EXPECT_EQ(dialog->superview(), nullptr);
    std::shared_ptr<platform::Label> title;
    std::shared_ptr<platform::Button> close;
    // The title is picked by its text, because the dialog may have other labels among its
    // subviews.
    for (auto& v : dialog->subviews())
        if (auto l = std::dynamic_pointer_cast<platform::Label>(v); l && l->text() == "蓝蛟阁百科") title = l;
    ASSERT_TRUE(title);
    // The close button is a child of the title label and not of the dialog, so its frame is
    // relative to the label.
    ASSERT_EQ(title->subviews().size(), 1u);
    close = std::dynamic_pointer_cast<platform::Button>(title->subviews().front());
    ASSERT_TRUE(close);
    EXPECT_EQ(close->frame(), platform::Rect(260, 14, 15, 15));
    close->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(closed, 1);
    target.reset();  // the target is held weakly: its action is dropped with it
    // The button still exists and still sends its event, but the count stays at 1 because the
    // target is gone.
    close->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(closed, 1);
}

}  // namespace
