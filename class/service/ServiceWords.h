#pragma once
// The one way a page reads the service's words (a reply's "msg", "message") for an alert, a notice or
// a label: the words when the reply gave some, else what the page says itself. A refusal the service
// gave no words for would otherwise show as an empty alert, and look like nothing happened; the
// alerts and notices refuse an empty text in debug builds, so a page that reads the words another way
// fails its tests.
#include "platform/foundation/Value.h"

#include <string>
#include <string_view>

namespace serviceWords {

// What a refusal without the service's own words says, as the pages say it.
inline constexpr const char* kRefusedText = "请求失败,请重新尝试";

// The service's words when `words` is text with something other than blanks in it, else `fallback`,
// which must not be empty: what this answers never is.
std::string orElse(const platform::Value& words, std::string_view fallback);
std::string orElse(const std::string& words, std::string_view fallback);
// Whether a text shows nothing: empty or only blanks.
bool isBlank(std::string_view text);

}  // namespace serviceWords
