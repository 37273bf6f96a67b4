#pragma once
// The text rule of the records: a text field takes a text as it is and a number as its decimal text
// (ids such as "user_id" arrive as numbers); anything else (missing, null, lists, maps) is none.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Value.h"

class RecordText {
public:
    // none for anything but a text or a number.
    static std::optional<std::string> textOf(const platform::Value& v);
    // The same, "" instead of none.
    static std::string textOrEmpty(const platform::Value& v) { return textOf(v).value_or(std::string()); }
    // A whole number as the service writes one: an integer, or the decimal text of one ("-1" too, at most
    // 15 digits). Anything else (a boolean, a fraction, "1abc", "") is none.
    static std::optional<int64_t> wholeNumberOf(const platform::Value& v);
    // A text field of an archived record under the rule above.
    static std::optional<std::string> decodeText(const platform::Coder& coder, std::string_view key) {
        return textOf(coder.decodeValue(key));
    }
};
