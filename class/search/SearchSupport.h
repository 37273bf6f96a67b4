#pragma once
// What the search pages share: the history under "searchComic" (most recent first, no duplicates, at
// most 200 entries; absent reads as empty), the hot-keyword list of a reply with the package file
// "HotSearchInfo.conf" as its fallback, and opening the result page on the book-city stack.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/search/SearchRecords.h"
#include "platform/net/HttpResponse.h"

class HotSearchService;
class SearchInfoVCDelegate;
class Kuv_Two_SearchInfoViewController;

namespace searchsupport {

constexpr const char* kHistoryKey = "searchComic";
constexpr size_t kHistoryLimit = 200;
constexpr const char* kHistoryFullNotice = "亲,历史记录最多只能有200条哦~";
constexpr const char* kEmptyInputMessage = "输入内容不能为空";
constexpr const char* kAlertTitle = "提示";

// Read again from the user defaults on every call.
std::vector<std::string> history();
void clearHistory();

// The hot keywords of a finished request: its "data"."returnData" when it succeeded with "成功", else
// the package file's; an empty list when either is not a list.
std::vector<SearchColorItemInfo> hotKeywords(const HotSearchService& service,
                                             const std::optional<platform::HttpError>& error);

// Makes the result page for the text (the nib name by the main screen's size) and pushes it on the
// book-city stack; answers the page.
std::shared_ptr<Kuv_Two_SearchInfoViewController> openResultPage(
    const std::string& text, bool animated, const std::shared_ptr<SearchInfoVCDelegate>& delegate = {});

// The options of a recommendation report: {"uid": id} for a logged-in user with an id, else Missing.
platform::Value recommendOptions();

}  // namespace searchsupport
