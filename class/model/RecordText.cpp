#include "class/model/RecordText.h"

std::optional<std::string> RecordText::textOf(const platform::Value& v) {
    if (v.isText()) return v.text();
    // Booleans are numbers in a reply ("1"/"0"), as the platform's number objects are.
    if (v.isNumber()) return v.stringValue();
    return std::nullopt;
}
