#include "class/service/GetComicWithCategoryService.h"

#include "class/model/KuvWebServiceUtility.h"
#include "class/model/RecordText.h"
#include "class/model/SearchComicDTO.h"

using platform::Value;

namespace {

// Text fields of a row: a text as it is; a number, null or anything else the empty text.
std::string textRule(const Value& v) { return v.isText() ? v.text() : std::string(); }

// Ids: a number as its decimal digits, a text as it is; nothing readable the empty text.
std::string textForm(const Value& v) { return RecordText::textOrEmpty(v); }

}  // namespace

Value GetComicWithCategoryService::parameter() {
    Value params = Value::map();
    if (argName_) params.set("argName", *argName_);
    if (argValue_) params.set("argValue", *argValue_);
    params.set("page", std::to_string(page_));
    params.set("size", std::to_string(size_));
    return params;
}

namespace {

std::shared_ptr<SearchComicDTO> comicWithRow(const Value& row) {
    auto dto = SearchComicDTO::init();
    dto->setComicId(textForm(row["comic_id"]));
    dto->setName(textRule(row["name"]));
    dto->setAccredit(KuvWebServiceUtility::comicAccreditWithString(textForm(row["accredit"])));
    dto->setCoverUrl(textRule(row["cover"]));
    dto->setDescription1(textRule(row["description"]));
    dto->setNickName(textRule(row["nickname"]));
    dto->setLastUpdateTime(double(row["last_update_time"].intValue()));
    dto->setLastUpdateChapterName(textRule(row["last_update_chapter_name"]));
    dto->setExtraValue(textRule(row["extraValue"]));
    dto->setUserId(textForm(row["user_id"]));
    std::vector<std::string> tags;
    for (const Value& tag : row["tags"].items())
        if (auto text = RecordText::textOf(tag)) tags.push_back(std::move(*text));
    dto->setTags(std::move(tags));
    dto->setSeries_status(textRule(row["series_status"]));
    dto->setIs_dujia(textForm(row["is_dujia"]));
    dto->setClick_total(textRule(row["click_total"]));
    return dto;
}

}  // namespace

void GetComicWithCategoryService::parseResponseString(const std::string& text) {
    comicList_.clear();
    const Value reply = parseReplyMap(text);  // Missing unless the reply is an object
    totolCount_ = reply["total"].integerValue();
    const Value& rows = reply["data"]["returnData"];
    replyHadList_ = rows.isList();
    if (!replyHadList_) return;
    for (const Value& row : rows.items())
        if (row.isMap()) comicList_.push_back(comicWithRow(row));  // a row that is no object cannot be read
}
