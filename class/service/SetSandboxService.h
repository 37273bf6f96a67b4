#pragma once
// The cloud copy of the shelf's update records, up: "v3/app/ios/phone/fav/setFavHistory", sent
// blocking when the user logs out; "code" 1 or more says the service took them. Posted as a form: a
// long shelf's records in the address pass the service's 8 KB request-line limit (some 60 records),
// and the service answers its API paths by GET and POST alike.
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

    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "v3/app/ios/phone/fav/setFavHistory"; }
    // "user_id" = user_id as a number; "str" = str (the form encoding escapes it).
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    int32_t user_id() const { return user_id_; }
    void setUser_id(int32_t v) { user_id_ = v; }
    const Text& str() const { return str_; }
    void setStr(Text v) { str_ = std::move(v); }
    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    // The service took the records uploaded (a 2xx reply whose "code" is the integer 1).
    bool taken() const { return acknowledged(data_); }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    int32_t user_id_ = 0;
    Text str_;
    platform::Value data_;
};
