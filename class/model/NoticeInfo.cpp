/*
 * Fills a notice from one reply element, replacing all six fields, so a reused notice keeps
 * nothing from an earlier element.
 */
#include "class/model/NoticeInfo.h"

#include "class/model/RecordText.h"

using platform::Value;

namespace {

// Unlike RecordText::textOrEmpty, this drops a number and gives "".
std::string noticeTextOnly(const Value& v) {
    return v.isText() ? v.text() : std::string();
}

}  // namespace

void NoticeInfo::updateNoticeInfo(const Value& map) {
    linkType = map["linkType"].intValue();
    content = noticeTextOnly(map["content"]);
    comicId = RecordText::textOrEmpty(map["comicId"]);
    argName = noticeTextOnly(map["argName"]);
    argValue = RecordText::textOrEmpty(map["argValue"]);
    wapUrl = noticeTextOnly(map["wapUrl"]);
}
