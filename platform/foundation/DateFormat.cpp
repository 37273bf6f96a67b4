/*
 * Formats and parses dates through an ICU SimpleDateFormat, which is kept only if the zone, the
 * locale and the pattern were all accepted; formatting, parsing and the symbol setters check for
 * it first. Seconds become ICU's milliseconds on the way in and seconds again on the way out. The
 * one-off helpers use a per-thread cache of formatters. Changing the default zone, which all
 * threads share under a mutex, raises a generation number, and a thread that sees a new number
 * empties its cache.
 */
#include "platform/foundation/DateFormat.h"

#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/IcuText.h"

namespace platform {

namespace {

using icutext::toUnicode;
using icutext::toUtf8;

// The default zone chosen by setDefaultTimeZone ("" = the system's), and a generation number that
// lets the per-thread formatter caches notice a change.
std::mutex& zoneMutex() {
    static std::mutex m;
    return m;
}
std::string& zoneId() {
    static std::string id;
    return id;
}
std::atomic<uint64_t> zoneGeneration{0};

// A zone for an id; nullptr when ICU does not know it. An empty id is the current default.
std::unique_ptr<icu::TimeZone> makeZone(std::string_view id) {
    if (id.empty()) {
        std::string current;
        {
            std::lock_guard<std::mutex> lock(zoneMutex());
            current = zoneId();
        }
        if (current.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
        // The lock was released with the inner block, so this call can take none twice; it goes
        // one level deep, since current is not empty here.
        return makeZone(current);
    }
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toUnicode(id)));
    // ICU answers an unknown id with its "unknown" zone instead of null, so this comparison is
    // what turns a misspelt id into nullptr.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
    return zone;
}

// This is two days (172800 s) before -62135596800, the same date counted in the Gregorian calendar
// throughout: it is day one of the mixed calendar, Julian before 1582, which ICU also uses by
// default.
constexpr double kDistantPast = -62135769600.0;   // 0001-01-01 00:00:00 UTC
constexpr double kDistantFuture = 64092211200.0;  // 4001-01-01 00:00:00 UTC

}  // namespace

struct DateFormat::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormat::DateFormat(std::string_view pattern, std::string_view locale, std::string_view timeZone)
    : impl_(std::make_unique<Impl>()), pattern_(pattern) {
    std::unique_ptr<icu::TimeZone> zone = makeZone(timeZone);
    if (!zone) return;
    icu::Locale loc(std::string(locale.empty() ? "en_US_POSIX" : locale).c_str());
    if (loc.isBogus()) return;
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), loc, status);
    if (U_FAILURE(status)) return;
    format->adoptTimeZone(zone.release());
    // Strict like the platform: the text must match the pattern, literals included.
    format->setLenient(false);
    // setLenient does not reach the partial-literal and multiple-pattern attributes, so they are
    // switched off by name.
    for (UDateFormatBooleanAttribute attribute :
         {UDAT_PARSE_ALLOW_WHITESPACE, UDAT_PARSE_ALLOW_NUMERIC, UDAT_PARSE_PARTIAL_LITERAL_MATCH,
          UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH}) {
        UErrorCode ignored = U_ZERO_ERROR;
        format->setBooleanAttribute(attribute, false, ignored);
    }
    // Each early return above leaves format null, which is how isValid knows of the refusal.
    impl_->format = std::move(format);
}

DateFormat::~DateFormat() = default;
DateFormat::DateFormat(DateFormat&&) noexcept = default;
DateFormat& DateFormat::operator=(DateFormat&&) noexcept = default;

// A moved-from formatter has no impl_ at all, so both pointers are tested.
bool DateFormat::isValid() const { return impl_ && impl_->format; }

// ICU replaces the AM and PM strings together, so the pair is copied, one entry changed (index 0
// is AM, 1 is PM) and both set again.
static void setAmPm(icu::SimpleDateFormat& format, std::string_view symbol, int index) {
    icu::DateFormatSymbols symbols(*format.getDateFormatSymbols());
    int32_t count = 0;
    const icu::UnicodeString* current = symbols.getAmPmStrings(count);
    if (!current || count < 2) return;
    icu::UnicodeString pair[2] = {current[0], current[1]};
    pair[index] = toUnicode(symbol);
    symbols.setAmPmStrings(pair, 2);
    format.setDateFormatSymbols(symbols);
}

void DateFormat::setAMSymbol(std::string_view symbol) {
    if (isValid()) setAmPm(*impl_->format, symbol, 0);
}
void DateFormat::setPMSymbol(std::string_view symbol) {
    if (isValid()) setAmPm(*impl_->format, symbol, 1);
}

std::string DateFormat::format(double secondsSince1970) const {
    if (!isValid() || !std::isfinite(secondsSince1970)) return {};
    icu::UnicodeString out;
    icu::FieldPosition position;
    impl_->format->format(static_cast<UDate>(secondsSince1970 * 1000.0), out, position);
    return toUtf8(out);
}

std::optional<double> DateFormat::parse(std::string_view text) const {
    if (!isValid() || text.empty()) return std::nullopt;
    icu::UnicodeString input = toUnicode(text);
    icu::ParsePosition position(0);
    UDate date = impl_->format->parse(input, position);
    // A match that stops early is no error to ICU, so the end position is checked too: with
    // "yyyy-MM-dd", the text "2020-01-02x" stops at 10 of 11 and is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return date / 1000.0;
}

namespace {

// Per-thread formatters of the one-off helpers, dropped when the default zone changes.
DateFormat* cachedFormat(std::string_view pattern, std::string_view locale) {
    struct Cache {
        uint64_t generation = 0;
        std::unordered_map<std::string, std::unique_ptr<DateFormat>> formats;
    };
    thread_local Cache cache;
    uint64_t generation = zoneGeneration.load();
    // The size is checked before the lookup, so at 32 formatters the next call empties the cache
    // even if its own is there. The pointer returned is therefore good only until the thread's
    // next call.
    if (cache.generation != generation || cache.formats.size() >= 32) {
        cache.formats.clear();
        cache.generation = generation;
    }
    std::string key;
    key.reserve(pattern.size() + locale.size() + 1);
    // The NUL keeps apart pairs that would otherwise join into the same key, such as "ab" with "c"
    // and "a" with "bc".
    key.append(pattern).append(1, '\0').append(locale);
    auto it = cache.formats.find(key);
    if (it == cache.formats.end()) {
        it = cache.formats.emplace(std::move(key), std::make_unique<DateFormat>(pattern, locale)).first;
    }
    return it->second.get();
}

}  // namespace

std::string DateFormat::formatDate(double secondsSince1970, std::string_view pattern, std::string_view locale) {
    return cachedFormat(pattern, locale)->format(secondsSince1970);
}

std::optional<double> DateFormat::parseDate(std::string_view text, std::string_view pattern,
                                            std::string_view locale) {
    return cachedFormat(pattern, locale)->parse(text);
}

double DateFormat::now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double DateFormat::distantPast() { return kDistantPast; }
double DateFormat::distantFuture() { return kDistantFuture; }

int64_t DateFormat::daysBetween(double from, double to) {
    if (!std::isfinite(from) || !std::isfinite(to)) return 0;
    std::unique_ptr<icu::TimeZone> zone = makeZone({});
    if (!zone) return 0;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone.release(), status);
    if (U_FAILURE(status)) return 0;
    calendar.setTime(from * 1000.0, status);
    // Counts full days by the local clock, not midnights passed: 23:00 to 01:00 the next day gives
    // 0, and 23:00 to 23:00 the next day gives 1.
    int32_t days = calendar.fieldDifference(to * 1000.0, UCAL_DATE, status);
    if (U_FAILURE(status)) return 0;
    return days;
}

bool DateFormat::setDefaultTimeZone(std::string_view timeZoneId) {
    if (!timeZoneId.empty() && !makeZone(timeZoneId)) return false;
    {
        std::lock_guard<std::mutex> lock(zoneMutex());
        zoneId() = std::string(timeZoneId);
    }
    // Raised after the id is stored, so a thread that sees the new number also finds the new id.
    // The other way round, it could cache formatters of the old zone under the new number.
    zoneGeneration.fetch_add(1);
    return true;
}

// Asks the zone itself for its id, so with no default set this names the zone detected on the host
// rather than returning "".
std::string DateFormat::defaultTimeZone() {
    std::unique_ptr<icu::TimeZone> zone = makeZone({});
    if (!zone) return {};
    icu::UnicodeString id;
    zone->getID(id);
    return toUtf8(id);
}

}  // namespace platform
