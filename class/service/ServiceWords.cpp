/*
 * Chooses between the service's words and the page's own. The Value overload turns anything but
 * text into "", which the string overload then finds blank and answers with the fallback.
 */
#include "class/service/ServiceWords.h"

#include <cassert>

namespace serviceWords {

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

std::string orElse(const std::string& words, std::string_view fallback) {
    assert(!isBlank(fallback) && "a page's own words for a reply without any");
    // Words are not trimmed: " ok " comes back with its blanks.
    return isBlank(words) ? std::string(fallback) : words;
}

std::string orElse(const platform::Value& words, std::string_view fallback) {
    return orElse(words.isText() ? words.stringValue() : std::string(), fallback);
}

}  // namespace serviceWords
