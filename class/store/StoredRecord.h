#pragma once
// What the stored record classes share: the ordering answer of their compare operations and the
// macros that declare typed accessors over the generic ones of platform::ManagedObject.
//
// Accessors read the value the store holds: texts read "" when nothing is stored, integers 0,
// booleans false, dates 0 (seconds since 1970, 64-bit floating point, so dates past 2038 hold).
#include <cstdint>
#include <string>

#include "platform/coredata/ManagedObject.h"

enum class ComparisonResult { OrderedAscending = -1, OrderedSame = 0, OrderedDescending = 1 };

template <class T>
ComparisonResult compareValues(const T& a, const T& b) {
    if (a < b) return ComparisonResult::OrderedAscending;
    if (b < a) return ComparisonResult::OrderedDescending;
    return ComparisonResult::OrderedSame;
}

#define KUV_STORED_TEXT(name, setter)                                   \
    std::string name() const { return textValue(#name); }               \
    void setter(const std::string& v) { setText(#name, v); }
#define KUV_STORED_INTEGER(name, setter)                                \
    int64_t name() const { return integerValue(#name); }                 \
    void setter(int64_t v) { setInteger(#name, v); }
#define KUV_STORED_BOOL(name, setter)                                   \
    bool name() const { return boolValue(#name); }                       \
    void setter(bool v) { setBool(#name, v); }
#define KUV_STORED_DATE(name, setter)                                   \
    double name() const { return dateValue(#name); }                     \
    void setter(double secondsSince1970) { setDate(#name, secondsSince1970); }
