#pragma once
// UTF-8 to and from ICU's UTF-16 text, for the foundation sources that work through ICU. Internal:
// include it from source files only, so ICU's headers stay out of the public ones.
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace platform::icutext {

inline icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

inline std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace platform::icutext
