#pragma once
// The boutique page's free-for-a-limited-time comic: the block's title and the comic's cover,
// description and id. A plain record, filled by the page.
#include <memory>
#include <string>

class freeLimitModel {
public:
    static std::shared_ptr<freeLimitModel> init() { return std::make_shared<freeLimitModel>(); }

    std::string imageUrl;
    std::string titleStr;
    std::string descriptionStr;
    std::string comicID;
};
