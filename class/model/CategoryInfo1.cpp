/*
 * Refills an existing category record from one reply object, overwriting all six fields, so
 * nothing of an earlier fill remains.
 */
#include "class/model/CategoryInfo1.h"

using platform::Value;

namespace {

std::string categoryTextOnly(const Value& v) {
    // The type check comes first, so 12 gives "", not "12".
    return v.isText() ? v.text() : std::string();
}

}  // namespace

void CategoryInfo1::updateInfo(const Value& map) {
    sortID = static_cast<int32_t>(map["sortId"].intValue());
    argCon = static_cast<int32_t>(map["argCon"].intValue());
    argValue = static_cast<int32_t>(map["argValue"].intValue());
    sortName = categoryTextOnly(map["sortName"]);
    cover = categoryTextOnly(map["cover"]);
    argName = categoryTextOnly(map["argName"]);
}
