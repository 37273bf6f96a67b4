#include "class/model/RecommendInfo.h"

#include "class/model/RecordText.h"

using platform::Value;

namespace {

// Block texts arrive as texts; a number or a container in their place is not shown.
std::string textOnly(const Value& v) { return v.isText() ? v.text() : std::string(); }

}  // namespace

void RecommendInfo::updateRecommendInfo(const Value& map) {
    argName = textOnly(map["argName"]);
    // Filter values are often numbers; the list request wants their digits.
    argValue = RecordText::textOrEmpty(map["argValue"]);
    title = textOnly(map["title"]);
    titleIconUrl = textOnly(map["titleIconUrl"]);
    titleWithIcon = textOnly(map["titleWithIcon"]);
    itemsArray.clear();
    const Value& items = map["comicListItems"];
    if (!items.isList()) return;
    for (const Value& element : items.items()) {
        auto item = RecommendItem::init();
        item->updateRecommendItem(element);
        itemsArray.push_back(std::move(item));
    }
}
