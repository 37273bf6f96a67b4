#pragma once
// The upload of the page-read log: POST "v3/app/ios/phone/read/memberReadLog", sent blocking on a
// global queue; "data"."stateCode" 1 means the log was accepted.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

class UpdateHistory : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<UpdateHistory> init() { return std::make_shared<UpdateHistory>(); }

    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "v3/app/ios/phone/read/memberReadLog"; }
    // "image_ids" = Base64 of image_ids (the JSON text of the log); "key" = the given login's key.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const Text& image_ids() const { return image_ids_; }
    void setImage_ids(Text v) { image_ids_ = std::move(v); }
    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    // Whether the latest send's log may be forgotten: a 2xx answer whose "code" is the integer 1 and
    // whose "data"."stateCode" is a whole number of 0 or more (1 taken; 0 a log the service refuses as
    // malformed, which no later send would make it take). An error page, or a state or code of another
    // type, keeps the log for the next upload.
    bool taken() const {
        const platform::Value& state = data_["data"]["stateCode"];
        return acknowledged(data_) && state.isInt() && state.longLongValue() >= 0;
    }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    Text image_ids_;
    platform::Value data_;
};
