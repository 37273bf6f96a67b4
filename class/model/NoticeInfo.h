#pragma once
// A text notice of the boutique reply (kept by the page, not shown). A plain record: one thread at a
// time.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class NoticeInfo {
public:
    static std::shared_ptr<NoticeInfo> init() { return std::make_shared<NoticeInfo>(); }

    // Fills the notice from one element of "textItems", by the banners' rules: "linkType" by integer
    // value, "comicId" and "argValue" with a number as its digits, the other texts as sent.
    void updateNoticeInfo(const platform::Value& map);

    int32_t linkType = 0;
    std::string content;
    std::string comicId;
    std::string argName;
    std::string argValue;
    std::string wapUrl;
};
