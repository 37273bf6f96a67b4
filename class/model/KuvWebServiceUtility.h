#pragma once
// Class operations only: the values of the comic lists' filters between what a reply or a screen gives
// and what the client and the API use. Texts compare by exact equality; codes are powers of two for
// the combinable filters, and a combination without an entry of its own gives the empty text.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class KuvWebServiceUtility {
public:
    KuvWebServiceUtility() = delete;

    // A reply text to a number: "0".."3" give 0..3; anything else (none included) 0.
    static int32_t comicAccreditWithString(const std::optional<std::string>& text);
    // The same for a reply value in its text form (a number counts as its decimal text).
    static int32_t comicAccreditWithValue(const platform::Value& value);
    // "0" 1, "1" 1, "2" 2, "3" 4; anything else 1.
    static int32_t comicPopularWithString(const std::optional<std::string>& text);
    // "2" 1; anything else 0.
    static int32_t comicReadOrderWithString(const std::optional<std::string>& text);
    // "1" 1; anything else 0.
    static int32_t comicSerialWithString(const std::optional<std::string>& text);

    // A filter code to the text a list request sends; "" for a code without an entry.
    static std::string parameterWithComicTheme(int32_t code);
    static std::string parameterWithComicType(int32_t code);
    static std::string parameterWithComicSerial(int32_t code);
    static std::string parameterWithComicSort(int32_t code);
    static std::string parameterWithComicPopular(int32_t code);
};
