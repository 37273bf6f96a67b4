#include "class/model/RecommendItem.h"

#include "class/model/RecordText.h"

using platform::Value;

namespace {

// Recommendation texts: a text as sent, a number as its decimal text; missing, null and containers
// read as "".
std::string itemText(const Value& v) { return RecordText::textOrEmpty(v); }

}  // namespace

void RecommendItem::updateRecommendItem(const Value& map) {
    comicId_ = RecordText::textOrEmpty(map["comic_id"]);
    name_ = itemText(map["name"]);
    cover_ = itemText(map["cover"]);
    accredit_ = map["accredit"].intValue();
    // 64 bits: a 32-bit reading overflows in 2038.
    lastUpdateTime_ = map["last_update_time"].longLongValue();
    lastUpdateChapterName_ = itemText(map["last_update_chapter_name"]);
    description1_ = itemText(map["description"]);
    userId_ = itemText(map["user_id"]);
    nickName_ = itemText(map["nickname"]);
    isDujia_ = map["is_dujia"].intValue();
}
