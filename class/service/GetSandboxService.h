#pragma once
// The cloud copy of the shelf's update records, down: GET "v3/app/ios/phone/fav/getFavHistory",
// sent blocking by the server shelf merge, which reads "code" and "data"."history".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

class GetSandboxService : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<GetSandboxService> init() { return std::make_shared<GetSandboxService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/fav/getFavHistory"; }
    // "user_id" = user_id as a number.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    int32_t user_id() const { return user_id_; }
    void setUser_id(int32_t v) { user_id_ = v; }
    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    int32_t user_id_ = 0;
    platform::Value data_;
};
