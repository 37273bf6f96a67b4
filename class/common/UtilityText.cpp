// Utility: colours, validators, relative dates and the rating-prompt test (measuring and the help dialog
// are in UtilityTextViews.cpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "class/common/Utility.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Color.h"

using platform::Color;

namespace {

// Every pattern is compiled once; Regex is immutable and safe to share between threads.
const std::vector<platform::Regex>& mobilePatterns() {
    // Each pattern is anchored at both ends and takes exactly eleven digits, a three-digit prefix
    // and eight more. A number starting 139 fits the first pattern through 3[4-9]; a country code
    // or a space inside makes all of them fail.
    static const std::vector<platform::Regex> patterns = {
        platform::Regex(R"(^1(3[4-9]|47|5[017-9]|78|8[2-478])\d{8}$)"),
        platform::Regex(R"(^1(3[0-2]|45|5[256]|76|8[56])\d{8}$)"),
        platform::Regex(R"(^1(33|34|53|77|8[019])\d{8}$)"),
        platform::Regex(R"(^170\d{8}$)"),
    };
    return patterns;
}

const platform::Regex& emailPattern() {
    static const platform::Regex pattern(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})");
    return pattern;
}

// Knows upper-case digits only and gives -1 for any other character, so the text must be
// upper-cased first, as colorWithHexString does.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two hexadecimal digits as 0-255; a character that is no digit stops the number as a scanner does
// (so "G0" reads 0 and "1G" reads 1).
int hexPair(char a, char b) {
    int hi = hexDigit(a);
    if (hi < 0) return 0;
    int lo = hexDigit(b);
    if (lo < 0) return hi;
    return hi * 16 + lo;
}

}  // namespace

// Reads six hexadecimal digits with an optional 0x, after trimming and upper-casing; text of any
// other shape gives white. For example "0xff8000" becomes "FF8000" and then red 255, green 128,
// blue 0. A leading # is not removed, so "#FF8000" has seven characters and gives white.
Color Utility::colorWithHexString(const std::string& text) {
    std::string s = platform::text::toUpper(platform::text::trim(text));
    if (s.size() < 6) return Color::white();
    if (s.rfind("0X", 0) == 0) s = s.substr(2);
    // The length is tested again because the prefix may have been part of it: "0XFF80" passes the
    // first test with six characters but has only four left here. The indexing below relies on
    // exactly six.
    if (s.size() != 6) return Color::white();
    int r = hexPair(s[0], s[1]), g = hexPair(s[2], s[3]), b = hexPair(s[4], s[5]);
    return Color(r / 255.0, g / 255.0, b / 255.0, 1.0);
}

bool Utility::isMobileNumber(const std::string& text) {
    for (const auto& p : mobilePatterns())
        if (p.matches(text)) return true;
    return false;
}

bool Utility::validateEmail(const std::string& text) { return emailPattern().matches(text); }

// One UTF-16 unit strictly between the two bounds is enough, so mixed text counts as Chinese.
// Characters stored as surrogate pairs have units from 0xD800 up and do not count.
bool Utility::isChinese(const std::string& text) {
    for (char16_t u : platform::text::toUtf16(text))
        if (u > 0x4E00 && u < 0x9FFF) return true;
    return false;
}

// Returns a length as measured by gb18030Length; no number is parsed from the text.
uint64_t Utility::getToInt(const std::string& text) { return platform::text::gb18030Length(text); }

// Takes an offset from now in seconds, negative for the past, and picks the largest unit that
// fits. For example -7200 fails the minute test, passes the hour test and gives 7200 / 3600 = 2
// hours.
std::string Utility::backDateText(double seconds) {
    if (std::isnan(seconds) || seconds >= 0) return "现在";
    // Far enough out that -a never overflows; every such date is many years ago anyway.
    constexpr double kFloor = -4.0e18;
    const int64_t a = static_cast<int64_t>(std::max(seconds, kFloor));  // truncates toward zero
    const int64_t past = -a;
    // The shown number is a 32-bit integer, as the texts' %d expects.
    auto shown = [](int64_t n) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n))); };
    using platform::Value;
    // Fractions between -1 and 0 were truncated to 0 above and also read as "now".
    if (a >= 0) return "现在";
    if (a >= -59) return platform::text::format("%d秒钟前", {Value(int64_t(shown(past)))});
    if (a >= -3599) return platform::text::format("%d分钟前", {Value(int64_t(shown(past / 60)))});
    if (a >= -86399) return platform::text::format("%d小时前", {Value(int64_t(shown(past / 3600)))});
    if (a >= -604799) return platform::text::format("%d天前", {Value(int64_t(shown(past / 86400)))});
    if (a >= -2419199) return platform::text::format("%d周前", {Value(int64_t(shown(past / 604800)))});
    // A month here is four weeks (2419200 seconds) and a year is twelve of those, 336 days, so 340
    // days ago already reads as one year.
    if (a >= -29030399) return platform::text::format("%d个月前", {Value(int64_t(shown(past / 2419200)))});
    return platform::text::format("%d年前", {Value(int64_t(shown(past / 29030400)))});
}

// Positive for past dates and negative for future ones: 36 hours ago gives 1, 12 hours ahead gives
// 0.
int64_t Utility::getDayIntervalWithOldDate(double date) {
    double days = (platform::now() - date) / 86400.0;
    // Converting a NaN to an integer is undefined and std::clamp would let it through, so it is
    // turned away here, as are infinities.
    if (!std::isfinite(days)) return 0;
    days = std::clamp(days, -9.0e15, 9.0e15);
    return static_cast<int64_t>(days);  // whole days, truncated toward zero
}

// Only answers the question and stores nothing: whoever shows the prompt must call
// noteFiveStarAlertShown, or the time read here does not move on. A stored time of 0 counts as not
// shown yet, but the start delay must have passed in either case.
bool Utility::cilckShowFiveStarAlert(double startTime) {
    auto& defaults = platform::UserDefaults::standard();
    const double last = defaults.doubleForKey(kShowFiveStarKey);
    const double now = platform::now();
    const bool pastStart = now - startTime > kFiveStarStartDelay;
    return (last == 0 && pastStart) || (pastStart && now - last > kFiveStarInterval);
}

void Utility::noteFiveStarAlertShown() {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setDouble(platform::now(), kShowFiveStarKey);
    defaults.synchronize();
}

// Ignores the key and stores nothing. Only the site "auto" gives false; a missing site gives true.
bool Utility::saveUserKey_withSite(const std::optional<std::string>& /*userKey*/,
                                   const std::optional<std::string>& site) {
    return !(site && *site == "auto");
}

platform::Value Utility::isDataNSNull(const platform::Value& value) {
    return value.isNull() ? platform::Value(std::string()) : value;
}

// Differs from isDataNSNull only in the substitute for null: a default-constructed Value instead
// of an empty string.
platform::Value Utility::isNSArrayNull(const platform::Value& value) {
    return value.isNull() ? platform::Value() : value;
}

std::string Utility::encodeUrlParameter(const std::string& text) {
    return platform::text::addingPercentEscapes(text);
}

