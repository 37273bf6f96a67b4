#pragma once
// A banner of the boutique page: a carousel slot or an activity slot, and where a tap on it leads.
// A plain record: one thread at a time.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class BannerInfo {
public:
    // Where a tap leads.
    static constexpr int32_t kLinkComicList = 0;
    static constexpr int32_t kLinkDetailPage = 1;
    static constexpr int32_t kLinkWebPage = 2;
    static constexpr int32_t kLinkBrowser = 3;
    static constexpr int32_t kLinkSignIn = -1;

    static std::shared_ptr<BannerInfo> init() { return std::make_shared<BannerInfo>(); }

    // Fills the banner from one element of "galleryItems" or "bannerItems". "linkType" and
    // "bannerType" by integer value (0 when missing); "comicId" and "argValue" as text, a number as its
    // decimal digits; the other texts as sent, with missing, null, numbers and containers read as "".
    // The list title comes from "specialTitle".
    void updateBannerInfo(const platform::Value& map);

    int32_t linkType = 0;
    int32_t bannerType = 0;
    std::string bigImageUrl;
    std::string defaultImageUrl;
    std::string smallImageUrl;
    std::string comicId;
    std::string wapUrl;
    std::string argName;
    std::string argValue;
    std::string specialTopicId;
    std::string specialTopicTitle;
};
