#pragma once
// The older page-view upload: POST "ios/phone/image_log.php". Nothing triggers it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

class UploadReadLog : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<UploadReadLog> init() { return std::make_shared<UploadReadLog>(); }

    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "ios/phone/image_log.php"; }
    // "image_ids" = Base64 of imageIds.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const Text& imageIds() const { return imageIds_; }
    void setImageIds(Text v) { imageIds_ = std::move(v); }
    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    Text imageIds_;
    platform::Value data_;
};
