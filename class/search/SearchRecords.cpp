/*
 * Copies reply maps into the search records through two lenient readers, so a wrongly typed field
 * falls back to empty or 0 while the rest of the record is still filled. Each updateInfo assigns
 * every field of its record, so a second call leaves nothing of the first.
 */
#include "class/search/SearchRecords.h"

using platform::Value;

namespace searchrecord {
std::string text(const Value& dict, const char* key) {
    const Value& v = dict[key];
    return v.isText() ? v.text() : std::string();
}
int32_t integer(const Value& dict, const char* key) {
    const Value& v = dict[key];
    // The type test comes first, so a missing key, a list or a map ends here as 0 and never
    // reaches the conversion.
    if (!v.isNumber() && !v.isText()) return 0;
    return int32_t(v.integerValue());
}
}  // namespace searchrecord

using searchrecord::integer;
using searchrecord::text;

void SearchColorItemInfo::updateInfo(const Value& dict) {
    search_num = integer(dict, "search_num");
    tag = text(dict, "tag");
    bgColor = text(dict, "bgColor");
}

void PushItemInfo::updateInfo(const Value& dict) {
    comic_id = integer(dict, "comic_id");
    name = text(dict, "name");
    cover = text(dict, "cover");
    nickname = text(dict, "nickname");
}

void EndResultInfo::updateInfo(const Value& dict) {
    comic_id = integer(dict, "comic_id");
    name = text(dict, "name");
    cover = text(dict, "cover");
    accredit = integer(dict, "accredit");
    last_update_time = integer(dict, "last_update_time");
    last_update_chapter_name = text(dict, "last_update_chapter_name");
    // The reply's key is "description"; only the field carries the 1.
    description1 = text(dict, "description");
    nickname = text(dict, "nickname");
    user_id = integer(dict, "user_id");
    is_dujia = integer(dict, "is_dujia");
    biaoqian = dict["tags"].isList() ? dict["tags"] : Value();
    theme_ids = text(dict, "theme_ids");
    series_status = integer(dict, "series_status");
    extraValue = text(dict, "extraValue");
}
