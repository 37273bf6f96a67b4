#include "class/search/SearchServices.h"

using platform::Value;

HotSearchService::~HotSearchService() { setDelegate({}); }

Value HotSearchService::parameter() { return Value::map({{"num", std::to_string(num)}}); }

RecommendInfoService::~RecommendInfoService() { setDelegate({}); }

// The base escapes every value of the query, so the typed text is handed over as typed.
Value RecommendInfoService::parameter() {
    return Value::map({{"type", std::to_string(type)}, {"inputText", inputText}});
}

ResultSearchService::~ResultSearchService() { setDelegate({}); }

Value ResultSearchService::parameter() { return Value::map({{"page", int64_t(page)}, {"q", q}}); }

bool searchReplySucceeded(const Value& data) {
    const Value& message = data["data"]["message"];
    return message.isText() && message.text() == "成功";
}
