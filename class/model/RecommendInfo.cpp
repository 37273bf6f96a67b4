#include "class/model/RecommendInfo.h"

#include "class/model/RecordText.h"

using platform::Value;

namespace {

// Block texts arrive as texts; a number or a container in their place is not shown.
std::string recommendTextOnly(const Value& v) {
    return v.isText() ? v.text() : std::string();
}

}  // namespace

void RecommendInfo::updateRecommendInfo(const Value& map) {
    argName = recommendTextOnly(map["argName"]);
    // Filter values are often numbers; the list request wants their digits.
    argValue = RecordText::textOrEmpty(map["argValue"]);
    title = recommendTextOnly(map["title"]);
    titleIconUrl = recommendTextOnly(map["titleIconUrl"]);
    titleWithIcon = recommendTextOnly(map["titleWithIcon"]);
    itemsArray.clear();
    const Value& items = map["comicListItems"];
    if (!items.isList()) return;
    for (const Value& element : items.items()) {
        auto item = RecommendItem::init();
        item->updateRecommendItem(element);
        itemsArray.push_back(std::move(item));
    }
}
