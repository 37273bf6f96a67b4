/*
 * Turns the ids set beforehand into the purchase's form fields.
 */
#include "class/pay/ComicBuy_ChapterService.h"

using platform::Value;

Value ComicBuy_ChapterService::parameter() {
    std::string ids;
    for (const auto& id : chapterIdArray_) {
        if (!ids.empty()) ids += ",";
        ids += id;
    }
    // An unset comic id becomes empty text; the field stays.
    return Value::map({{"comic_id", comicId_.value_or(std::string())}, {"chapter_ids", ids}});
}
