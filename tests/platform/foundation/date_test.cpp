/*
 * Compares DateFormat's output with texts and instants worked out by hand, through its one-shot
 * static calls as well as through formatter objects. Instants are doubles holding seconds since
 * 1970 in UTC, with fractions for milliseconds. The fixture puts the shared default time zone at
 * Shanghai before each test and resets it after, so an expected text with no zone named is eight
 * hours ahead of UTC. Failures come back as values: empty text from formatting, an empty optional
 * from parsing.
 */
#include "platform/foundation/DateFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>
#include <vector>

using platform::DateFormat;

namespace {

// 2023-11-14 22:13:20 UTC, a Wednesday morning in Shanghai.
constexpr double kSample = 1700000000.0;

class DateFormatTest : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no text is compared under
    // the wrong zone.
    void SetUp() override { ASSERT_TRUE(DateFormat::setDefaultTimeZone("Asia/Shanghai")); }
    void TearDown() override { DateFormat::setDefaultTimeZone(""); }
};

TEST_F(DateFormatTest, FormatsTheSystemsPatterns) {
    // Shanghai is UTC+8, so kSample at 22:13:20 UTC reads 06:13:20 on the 15th. Eight hours later
    // it is 14:13 there, which hh with a shows as 02:13 PM. Near 1.7e9 a double moves in steps of
    // about 0.24 microseconds, so .999 is held only approximately and must still print as 999.
    struct Case {
        double date;
        const char* pattern;
        const char* text;
    } cases[] = {
        {kSample, "yyyy-MM-dd", "2023-11-15"},
        {kSample, "yyyy-MM-dd HH:mm:ss", "2023-11-15 06:13:20"},
        {kSample, "yyyy年MM月dd日 HH:mm:ss", "2023年11月15日 06:13:20"},
        {kSample, "yyyy.MM.dd hh:mm a", "2023.11.15 06:13 AM"},
        {kSample + 8 * 3600, "yyyy.MM.dd hh:mm a", "2023.11.15 02:13 PM"},
        {kSample, "HH:mm", "06:13"},
        {kSample, "MM-dd", "11-15"},
        {kSample, "yyyyMMddHHmm", "202311150613"},
        {kSample, "HH:mm:ss", "06:13:20"},
        {0, "yyyy-MM-dd HH:mm:ss", "1970-01-01 08:00:00"},
        {kSample + 0.999, "ss.SSS", "20.999"},
        {-86400.0, "yyyy-MM-dd", "1969-12-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(DateFormat::formatDate(c.date, c.pattern), c.text);
        EXPECT_EQ(DateFormat(c.pattern).format(c.date), c.text);
    }
}

TEST_F(DateFormatTest, SymbolsLocalesAndZones) {
    DateFormat f("yyyy.MM.dd hh:mm a");
    f.setAMSymbol("上午");
    f.setPMSymbol("下午");
    EXPECT_EQ(f.format(kSample), "2023.11.15 06:13 上午");
    // Twelve hours on it is 18:13, and hh shows 06 again, so only the PM symbol tells the two
    // texts apart.
    EXPECT_EQ(f.format(kSample + 12 * 3600), "2023.11.15 06:13 下午");

    EXPECT_EQ(DateFormat::formatDate(kSample, "EEEE", "zh_CN"), "星期三");
    EXPECT_EQ(DateFormat::formatDate(kSample, "EEE MMM", "en_US_POSIX"), "Wed Nov");
    EXPECT_EQ(DateFormat("HH:mm", "en_US_POSIX", "UTC").format(kSample), "22:13");
    EXPECT_EQ(DateFormat("HH:mm", "en_US_POSIX", "America/New_York").format(kSample), "17:13");
    EXPECT_FALSE(DateFormat("HH:mm", "en_US_POSIX", "Nowhere/Special").isValid());
}

TEST_F(DateFormatTest, DefaultZoneChangeReachesCachedFormatters) {
    // Formatting once before the zone changes matters: the same pattern is used again below, where
    // a formatter still holding the old zone would answer 06:13.
    EXPECT_EQ(DateFormat::formatDate(kSample, "HH:mm"), "06:13");
    EXPECT_EQ(DateFormat::defaultTimeZone(), "Asia/Shanghai");
    ASSERT_TRUE(DateFormat::setDefaultTimeZone("UTC"));
    EXPECT_EQ(DateFormat::formatDate(kSample, "HH:mm"), "22:13");
    // A refused zone name must leave the previous default, UTC, in force.
    EXPECT_FALSE(DateFormat::setDefaultTimeZone("Not/AZone"));
    EXPECT_EQ(DateFormat::defaultTimeZone(), "UTC");
    // Another thread sees the same default.
    std::string other;
    std::thread([&] { other = DateFormat::formatDate(kSample, "HH:mm"); }).join();
    EXPECT_EQ(other, "22:13");
}

TEST_F(DateFormatTest, Parses) {
    // 1699977600 is kSample less 6 h 13 min 20 s, which is midnight in Shanghai. Patterns without
    // seconds land on the whole minute, hence the 20 subtracted.
    struct Case {
        const char* text;
        const char* pattern;
        std::optional<double> date;
    } cases[] = {
        {"2023-11-15 06:13:20", "yyyy-MM-dd HH:mm:ss", kSample},
        {"2023-11-15", "yyyy-MM-dd", 1699977600.0},
        {"2023年11月15日 06:13:20", "yyyy年MM月dd日 HH:mm:ss", kSample},
        {"2023.11.15 02:13 PM", "yyyy.MM.dd hh:mm a", kSample + 8 * 3600 - 20},
        {"202311150613", "yyyyMMddHHmm", kSample - 20},
        {"2023-13-01", "yyyy-MM-dd", std::nullopt},
        {"2023-02-30", "yyyy-MM-dd", std::nullopt},
        {"abc", "yyyy-MM-dd", std::nullopt},
        {"", "yyyy-MM-dd", std::nullopt},
        {"2023-11-15 trailing", "yyyy-MM-dd", std::nullopt},
        {"2023/11/15", "yyyy-MM-dd", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        EXPECT_EQ(DateFormat::parseDate(c.text, c.pattern), c.date);
    }
    // Round trip through a formatter object.
    DateFormat f("yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(f.parse(f.format(kSample)), kSample);
}

TEST_F(DateFormatTest, DistantDatesAndBadInput) {
    // Year 1 lies about 1969 years of 31.6 million seconds before 1970, roughly -6.2e10.
    EXPECT_LT(DateFormat::distantPast(), -6e10);
    EXPECT_EQ(DateFormat("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", "UTC").format(DateFormat::distantPast()),
              "0001-01-01 00:00:00");
    EXPECT_EQ(DateFormat("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", "UTC").format(DateFormat::distantFuture()),
              "4001-01-01 00:00:00");
    EXPECT_EQ(DateFormat::formatDate(std::nan(""), "yyyy"), "");
    EXPECT_EQ(DateFormat::formatDate(INFINITY, "yyyy"), "");
    EXPECT_EQ(DateFormat::parseDate("2023-11-15", "yyyy-MM-dd HH"), std::nullopt);
    DateFormat bad("yyyy-MM-dd", "en_US_POSIX", "Nowhere/Special");
    EXPECT_FALSE(bad.isValid());
    EXPECT_EQ(bad.format(kSample), "");
    EXPECT_EQ(bad.parse("2023-11-15"), std::nullopt);
    bad.setAMSymbol("x");  // harmless
    DateFormat moved = std::move(bad);
    EXPECT_FALSE(moved.isValid());
}

TEST_F(DateFormatTest, DaysBetweenAndNow) {
    EXPECT_EQ(DateFormat::daysBetween(kSample, kSample + 3 * 86400), 3);
    // One second short of 24 hours gives 0 although the calendar date in Shanghai has changed:
    // full days are counted, not dates.
    EXPECT_EQ(DateFormat::daysBetween(kSample, kSample + 86399), 0);
    EXPECT_EQ(DateFormat::daysBetween(kSample, kSample - 86400), -1);
    EXPECT_EQ(DateFormat::daysBetween(kSample, kSample), 0);
    double now = DateFormat::now();
    EXPECT_GT(now, kSample);
    EXPECT_GE(DateFormat::daysBetween(kSample, now), 365);
}

}  // namespace
