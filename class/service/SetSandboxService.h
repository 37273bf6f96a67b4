#pragma once
// The cloud copy of the shelf's update records, up: GET "v3/app/ios/phone/fav/setFavHistory", sent
// blocking on a global queue when the user logs out. The reply is not read.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

class SetSandboxService : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<SetSandboxService> init() { return std::make_shared<SetSandboxService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/fav/setFavHistory"; }
    // "user_id" = user_id as a number; "str" = str percent-escaped for a URL (UTF-8).
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    int32_t user_id() const { return user_id_; }
    void setUser_id(int32_t v) { user_id_ = v; }
    const Text& str() const { return str_; }
    void setStr(Text v) { str_ = std::move(v); }
    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    int32_t user_id_ = 0;
    Text str_;
    platform::Value data_;
};
