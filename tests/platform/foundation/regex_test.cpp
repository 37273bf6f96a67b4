/*
 * Pins what Regex promises its callers: matches() takes the whole string, searches report ranges
 * in UTF-16 units together with their groups, and replacement fills in templates. A pattern that
 * does not compile yields an object that matches nothing and leaves text unchanged, so callers
 * need not test for it first. One const object may be queried from several threads at once.
 */
#include "platform/foundation/Regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::Regex;
using platform::TextRange;

namespace {

// The account pages' checks: a number is a mobile number when any carrier pattern matches whole.
bool isMobileNumber(const std::string& s) {
    // Static, so the patterns are built on the first call and reused by later ones.
    static const Regex patterns[] = {
        Regex(R"(^1(3[4-9]|47|5[017-9]|78|8[2-478])\d{8}$)"),
        Regex(R"(^1(3[0-2]|45|5[256]|76|8[56])\d{8}$)"),
        Regex(R"(^1(33|34|53|77|8[019])\d{8}$)"),
        Regex(R"(^170\d{8}$)"),
    };
    for (const auto& p : patterns) {
        if (p.matches(s)) return true;
    }
    return false;
}

TEST(RegexTest, MobileNumbers) {
    // The invalid rows are near misses: prefix 146 is in no pattern, and ten or twelve digits miss
    // the required eleven. The row ending in a line feed is there because $ can match just before
    // a final line end in some engines. The full-width row already fails at the literal 1.
    struct Case {
        const char* number;
        bool valid;
    } cases[] = {
        {"13812345678", true},  {"17012345678", true},  {"13012345678", true},  {"15512345678", true},
        {"18912345678", true},  {"14712345678", true},  {"17712345678", true},  {"18412345678", true},
        {"12812345678", false}, {"1381234567", false},  {"138123456789", false}, {"+8613812345678", false},
        {"1381234567a", false}, {"", false},            {"14612345678", false}, {" 13812345678", false},
        {"13812345678\n", false}, {"１３８１２３４５６７８", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(isMobileNumber(c.number), c.valid);
    }
}

TEST(RegexTest, EmailAddresses) {
    Regex email(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})");
    ASSERT_TRUE(email.isValid());
    struct Case {
        const char* address;
        bool valid;
    } cases[] = {
        {"reader@example.com", true},   {"first.last+tag@mail.example.cn", true}, {"A_B%c@x-y.info", true},
        {"a@b.co", true},               {"no-at-sign.com", false},               {"a@b.c", false},
        {"a@b.museum", false},          {"a@@b.com", false},                      {"a b@c.com", false},
        {"@example.com", false},        {"a@example.com ", false},               {"用户@example.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(email.matches(c.address), c.valid);
    }
}

TEST(RegexTest, InvalidPatternIsInvalidAndInert) {
    for (const char* bad : {"(", "[a-", "a{2,1}", "*x", "(?<name"}) {
        SCOPED_TRACE(bad);
        Regex r(bad);
        EXPECT_FALSE(r.isValid());
        EXPECT_FALSE(r.errorText().empty());
        EXPECT_FALSE(r.matches("x"));
        EXPECT_FALSE(r.firstMatch("x").has_value());
        EXPECT_TRUE(r.allMatches("x").empty());
        EXPECT_EQ(r.numberOfMatches("x"), 0u);
        // The text comes back as it was, neither emptied nor partly replaced.
        EXPECT_EQ(r.replaceAll("x(", "y"), "x(");
    }
    Regex none;
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.matches(""));
}

TEST(RegexTest, MatchesReportUtf16RangesAndGroups) {
    Regex r(R"((\d+)-(x)?(\d+))");
    auto m = r.firstMatch("漫画😀 12-34 and 5-x6");
    ASSERT_TRUE(m.has_value());
    // Ranges are start and length in UTF-16 units: two for the Chinese characters, two for the
    // emoji's surrogate pair and one for the space give 5.
    EXPECT_EQ(m->range, (TextRange{5, 5}));
    EXPECT_EQ(m->text(), "12-34");
    // The whole match is group 0, followed by the three bracketed groups.
    ASSERT_EQ(m->groups.size(), 4u);
    EXPECT_EQ(m->groups[1], (TextRange{5, 2}));
    // An optional group that took no part and an index past the end both read as empty text, so
    // found() is what tells a missing group from an empty one.
    EXPECT_FALSE(m->groups[2].found());
    EXPECT_EQ(m->group(2), "");
    EXPECT_EQ(m->group(3), "34");
    EXPECT_EQ(m->group(9), "");

    auto all = r.allMatches("漫画😀 12-34 and 5-x6");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].group(2), "x");
    EXPECT_EQ(all[1].range, (TextRange{15, 4}));
    EXPECT_EQ(r.numberOfMatches("1-2 3-4 5-6"), 3u);
    EXPECT_EQ(r.numberOfMatches("none"), 0u);
    EXPECT_FALSE(r.firstMatch("none").has_value());
    // Empty at 0, "aa" at 1, empty at 3 and empty at the end. Without stepping on after an empty
    // match the search would not finish.
    EXPECT_EQ(Regex("a*").numberOfMatches("baab"), 4u);  // empty matches advance
}

TEST(RegexTest, OptionsAndNullRewrite) {
    // The reply clean-up: any case of null after a colon, with optional white space.
    Regex nulls(R"(:[\s]{0,}null)", 9);
    ASSERT_TRUE(nulls.isValid());
    // The white space class also takes a line feed, so the null on the next line is rewritten too,
    // while "x" stays.
    EXPECT_EQ(nulls.replaceAll(R"({"a":null,"b": NULL,"c":
Null,"d":"x"})", R"(: "")"),
              R"({"a": "","b": "","c": "","d":"x"})");

    EXPECT_FALSE(Regex("a.b").matches("a\nb"));
    EXPECT_TRUE(Regex("a.b", Regex::DotMatchesLineSeparators).matches("a\nb"));
    EXPECT_FALSE(Regex("abc").matches("ABC"));
    EXPECT_TRUE(Regex("abc", Regex::CaseInsensitive).matches("ABC"));
    // Without this option ^ would match at the start of the text alone and the count would be 1.
    EXPECT_EQ(Regex("^x", Regex::AnchorsMatchLines).numberOfMatches("x\nx"), 2u);
    EXPECT_TRUE(Regex("a.c", Regex::IgnoreMetacharacters).matches("a.c"));
    EXPECT_FALSE(Regex("a.c", Regex::IgnoreMetacharacters).matches("abc"));
}

TEST(RegexTest, ReplaceTemplates) {
    Regex r(R"((\w+)@(\w+))");
    EXPECT_EQ(r.replaceAll("me@home you@work", "$2:$1"), "home:me work:you");
    EXPECT_EQ(r.replaceAll("me@home", "[$0]"), "[me@home]");
    // A backslash makes the dollar literal, and so does having no digit after it.
    EXPECT_EQ(r.replaceAll("me@home", R"(\$1 costs $)"), "$1 costs $");
    EXPECT_EQ(r.replaceAll("no match", "x"), "no match");
    EXPECT_EQ(Regex("中").replaceAll("中文中", "zh"), "zh文zh");
}

TEST(RegexTest, SharedBetweenThreads) {
    // Shared without a lock, so the state of a search has to belong to the call and not to the
    // object.
    const Regex r(R"(\d+)");
    std::vector<std::thread> threads;
    std::atomic<int> total{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) total += static_cast<int>(r.numberOfMatches("1 22 333"));
        });
    }
    for (auto& th : threads) th.join();
    // Three runs of digits in each text, 1200 in all.
    EXPECT_EQ(total.load(), 4 * 100 * 3);
}

}  // namespace
