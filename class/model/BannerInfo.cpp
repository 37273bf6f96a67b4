/*
 * Fills a banner record from one map of the server's answer, assigning every field so that a
 * refilled banner keeps nothing of its earlier content.
 */
#include "class/model/BannerInfo.h"

#include "class/model/RecordText.h"

using platform::Value;

namespace {

// A text passes unchanged and any other kind becomes empty: the number 12 gives "" here, where the
// id fields read it as "12".
std::string textOnly(const Value& v) { return v.isText() ? v.text() : std::string(); }

}  // namespace

void BannerInfo::updateBannerInfo(const Value& map) {
    linkType = map["linkType"].intValue();
    bannerType = map["bannerType"].intValue();
    bigImageUrl = textOnly(map["bigImageUrl"]);
    defaultImageUrl = textOnly(map["defaultImageUrl"]);
    smallImageUrl = textOnly(map["smallImageUrl"]);
    // Ids and filter values come as numbers as often as texts.
    comicId = RecordText::textOrEmpty(map["comicId"]);
    wapUrl = textOnly(map["wapUrl"]);
    argName = textOnly(map["argName"]);
    argValue = RecordText::textOrEmpty(map["argValue"]);
    specialTopicId = textOnly(map["specialTopicId"]);
    specialTopicTitle = textOnly(map["specialTitle"]);
}
