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

// Each accessor names its attribute through a key of its own, which remembers where the attribute is.
#define KUV_STORED_KEY(name) static const platform::AttributeKey key_(#name)
#define KUV_STORED_TEXT(name, setter)                                                        \
    std::string name() const { KUV_STORED_KEY(name); return textValue(key_); }               \
    void setter(const std::string& v) { KUV_STORED_KEY(name); setText(key_, v); }
#define KUV_STORED_INTEGER(name, setter)                                                     \
    int64_t name() const { KUV_STORED_KEY(name); return integerValue(key_); }                 \
    void setter(int64_t v) { KUV_STORED_KEY(name); setInteger(key_, v); }
#define KUV_STORED_BOOL(name, setter)                                                        \
    bool name() const { KUV_STORED_KEY(name); return boolValue(key_); }                       \
    void setter(bool v) { KUV_STORED_KEY(name); setBool(key_, v); }
#define KUV_STORED_DATE(name, setter)                                                        \
    double name() const { KUV_STORED_KEY(name); return dateValue(key_); }                     \
    void setter(double secondsSince1970) { KUV_STORED_KEY(name); setDate(key_, secondsSince1970); }
