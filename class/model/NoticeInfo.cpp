#include "class/model/NoticeInfo.h"

#include "class/model/RecordText.h"

using platform::Value;

namespace {

std::string textOnly(const Value& v) { return v.isText() ? v.text() : std::string(); }

}  // namespace

void NoticeInfo::updateNoticeInfo(const Value& map) {
    linkType = map["linkType"].intValue();
    content = textOnly(map["content"]);
    comicId = RecordText::textOrEmpty(map["comicId"]);
    argName = textOnly(map["argName"]);
    argValue = RecordText::textOrEmpty(map["argValue"]);
    wapUrl = textOnly(map["wapUrl"]);
}
