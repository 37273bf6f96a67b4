#pragma once
// Arithmetic on numbers that come from replies and stored files: at the 64-bit edges it saturates
// instead of overflowing, and reals outside the 64-bit range (or NaN) convert to the nearest edge (0).
#include <cmath>
#include <cstdint>
#include <limits>

namespace platform {

inline int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t out = 0;
    if (!__builtin_add_overflow(a, b, &out)) return out;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

inline int64_t saturatingSub(int64_t a, int64_t b) {
    int64_t out = 0;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// A count read from a reply or a file, kept to [0, max]: a negative one is none, a larger one is max.
inline int64_t clampCount(int64_t n, int64_t max) { return n < 0 ? 0 : (n > max ? max : n); }

inline int64_t clampToInt64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

}  // namespace platform
