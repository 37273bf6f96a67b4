/*
 * Reads a loosely typed value as text or as a whole number, with none for what does not fit.
 */
#include "class/model/RecordText.h"

#include <cstdlib>

std::optional<std::string> RecordText::textOf(const platform::Value& v) {
    if (v.isText()) return v.text();
    // Booleans are numbers in a reply ("1"/"0"), as the platform's number objects are.
    if (v.isNumber()) return v.stringValue();
    return std::nullopt;
}

std::optional<int64_t> RecordText::wholeNumberOf(const platform::Value& v) {
    if (v.isInt()) return v.longLongValue();
    if (!v.isText()) return std::nullopt;
    const std::string& t = v.text();
    // "-12" has size 3 and 2 digits, so the loop starts at index 1, past the sign; "-" has 0
    // digits and is refused.
    const size_t digits = t.size() - (t.starts_with('-') ? 1 : 0);
    // Fifteen digits fit an int64, so strtoll cannot overflow.
    if (digits == 0 || digits > 15) return std::nullopt;
    for (size_t i = t.size() - digits; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
    return std::strtoll(t.c_str(), nullptr, 10);
}
