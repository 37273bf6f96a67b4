/*
 * Builds the queries of the search requests and, for the keyword list and the comic search, turns
 * the reply into rows. An owner fills the public fields before sending, because parameter() reads
 * them when the base assembles the URL. The reply text then comes back through
 * parseResponseString, which replaces the rows of an earlier reply. Each service drops its
 * delegate as it is destroyed.
 */
#include "class/search/SearchServices.h"

#include "class/model/KuvWebServiceUtility.h"
#include "class/model/SearchComicDTO.h"
#include "class/search/SearchRecords.h"

using platform::Value;

HotSearchService::~HotSearchService() { setDelegate({}); }

Value HotSearchService::parameter() { return Value::map({{"num", std::to_string(num)}}); }

RecommendInfoService::~RecommendInfoService() { setDelegate({}); }

// The base escapes every value of the query, so the typed text is handed over as typed.
Value RecommendInfoService::parameter() {
    return Value::map({{"type", std::to_string(type)}, {"inputText", inputText}});
}

ResultSearchService::~ResultSearchService() { setDelegate({}); }

// The page goes in as a number; the base takes the text of every value, so page 2 is sent as
// "page=2&".
Value ResultSearchService::parameter() { return Value::map({{"page", int64_t(page)}, {"q", q}}); }

bool searchReplySucceeded(const Value& data) {
    // The message sits inside the reply's "data". Only this exact text counts as success, so a
    // missing message or one of another type reads as failure.
    const Value& message = data["data"]["message"];
    return message.isText() && message.text() == "成功";
}

GetCloudTagService::~GetCloudTagService() { setDelegate({}); }

Value GetCloudTagService::parameter() { return Value::map({{"num", std::to_string(num)}}); }

void GetCloudTagService::parseResponseString(const std::string& text) {
    // Cleared before parsing, so a reply without a list leaves no rows of the previous one behind.
    tagList.clear();
    const Value reply = parseReplyMap(text);
    const Value& list = reply["data"];
    if (!list.isList()) return;
    for (const auto& item : list.items())
        tagList.push_back(CloudTag{searchrecord::text(item, "tag"), searchrecord::text(item, "search_num")});
}

GetComicWithKeyword::~GetComicWithKeyword() { setDelegate({}); }

// The base escapes every query value once; the text goes as typed.
Value GetComicWithKeyword::parameter() {
    return Value::map({{"q", searchKey}, {"page", std::to_string(page)}, {"from", "appstore2"}});
}

void GetComicWithKeyword::parseResponseString(const std::string& text) {
    comicSearchList_.clear();
    const Value reply = parseReplyMap(text);
    totolCount = reply["total"].integerValue();
    const Value& list = reply["data"];
    // Kept apart from the row count so that an owner can tell a search that found nothing (an
    // empty list, true) from a reply without a list (false). Both leave comicSearchList_ empty.
    replyHadList_ = list.isList();
    if (!replyHadList_) return;
    for (const auto& item : list.items()) {
        auto dto = std::make_shared<SearchComicDTO>();
        // The id may come as a number or as text, and the row wants text: 123 and "123" both give
        // "123".
        dto->setComicId(searchrecord::text(item, "comic_id").empty() && item["comic_id"].isNumber()
                            ? item["comic_id"].stringValue()
                            : searchrecord::text(item, "comic_id"));
        dto->setName(searchrecord::text(item, "name"));
        dto->setCoverUrl(searchrecord::text(item, "cover"));
        dto->setDescription1(searchrecord::text(item, "description"));
        dto->setNickName(searchrecord::text(item, "nickname"));
        dto->setAccredit(KuvWebServiceUtility::comicAccreditWithString(item["accredit"].stringValue()));
        dto->setLastUpdateTime(double(item["last_update_time"].integerValue()));
        comicSearchList_.push_back(std::move(dto));
    }
}

EditorPushService::~EditorPushService() { setDelegate({}); }
