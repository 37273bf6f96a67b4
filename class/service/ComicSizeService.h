#pragma once
// The byte size of chosen chapters before they are downloaded: GET "v3/app/ios/phone/comic/size" with
// "chapterIds", the ids joined by "|" (sent percent-encoded). Reply: "code" 1 when handled,
// "data"."stateCode" 1 on success, "data"."returnData"."webp_50" the total bytes (number or text).
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class ComicSizeService : public BaseWebService {
public:
    static std::shared_ptr<ComicSizeService> init() { return std::make_shared<ComicSizeService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/comic/size"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override;

    const std::string& chapterIds() const { return chapterIds_; }
    void setChapterIds(std::string v) { chapterIds_ = std::move(v); }
    // The reply when it is a JSON object, else an empty map.
    const platform::Value& data() const { return data_; }

private:
    std::string chapterIds_;
    platform::Value data_ = platform::Value::map({});
};
