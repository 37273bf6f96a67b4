#pragma once
// A recommendation block of the boutique page: its title, the list filter of its "全部" button and its
// comics. A plain record: one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "class/model/RecommendItem.h"
#include "platform/foundation/Value.h"

class RecommendInfo {
public:
    static std::shared_ptr<RecommendInfo> init() { return std::make_shared<RecommendInfo>(); }

    // Fills the block from one item of the boutique reply. Texts: a text as sent; missing, null, a
    // number or anything else "" — except "argValue", where a number becomes its decimal digits.
    // "comicListItems": each element in order through RecommendItem::updateRecommendItem when it is a
    // list, else no comics.
    void updateRecommendInfo(const platform::Value& map);

    std::string argName;
    std::string argValue;
    std::string title;
    std::string titleIconUrl;
    std::string titleWithIcon;
    std::vector<std::shared_ptr<RecommendItem>> itemsArray;
};
