#pragma once
// Dates as seconds since 1970-01-01 00:00 UTC (double), formatted and parsed with the platform's
// pattern language ("yyyy-MM-dd HH:mm:ss", "yyyy年MM月dd日", "hh:mm a", ...) through ICU.
//
// Time zone: every formatter made without an explicit zone uses the process's default zone, which is
// the system's unless DateFormat::setDefaultTimeZone changed it (tests pin it, e.g. "Asia/Shanghai").
// A formatter object is used by one thread at a time; the static helpers may be called from any
// thread (each thread keeps its own formatters).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class DateFormat {
public:
    // `locale` defaults to en_US_POSIX (fixed digits, "AM"/"PM"); `timeZone` is an Olson id such as
    // "Asia/Shanghai" or "UTC", empty for the default zone as it is now.
    explicit DateFormat(std::string_view pattern, std::string_view locale = "en_US_POSIX",
                        std::string_view timeZone = {});
    ~DateFormat();
    DateFormat(DateFormat&&) noexcept;
    DateFormat& operator=(DateFormat&&) noexcept;
    DateFormat(const DateFormat&) = delete;
    DateFormat& operator=(const DateFormat&) = delete;

    bool isValid() const;  // false when ICU refused the pattern, locale or zone
    const std::string& pattern() const { return pattern_; }
    void setAMSymbol(std::string_view symbol);
    void setPMSymbol(std::string_view symbol);

    // "" for an invalid formatter or a date that is not a number.
    std::string format(double secondsSince1970) const;
    // The whole text must match the pattern (strict); nullopt otherwise.
    std::optional<double> parse(std::string_view text) const;

    // One-off helpers in the default zone.
    static std::string formatDate(double secondsSince1970, std::string_view pattern,
                                  std::string_view locale = "en_US_POSIX");
    static std::optional<double> parseDate(std::string_view text, std::string_view pattern,
                                           std::string_view locale = "en_US_POSIX");

    // The current time, and the earliest and latest dates the platform represents
    // (0001-01-01 and 4001-01-01, 00:00 UTC).
    static double now();
    static double distantPast();
    static double distantFuture();

    // Whole days from one date to another in the Gregorian calendar of the default zone (negative
    // when `to` is earlier).
    static int64_t daysBetween(double from, double to);

    // Replaces the default zone for formatters made from now on; false (and no change) for an
    // unknown id. An empty id goes back to the system's zone.
    static bool setDefaultTimeZone(std::string_view timeZoneId);
    static std::string defaultTimeZone();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string pattern_;
};

}  // namespace platform
