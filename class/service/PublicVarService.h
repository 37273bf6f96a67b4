#pragma once
// The server's public variables: GET "ios/phone/public_var.php" without parameters of its own; the
// reply is kept as `data` when it is a map.
#include <memory>
#include <string>

#include "class/service/BaseWebService.h"

class PublicVarService : public BaseWebService {
public:
    static std::shared_ptr<PublicVarService> init() { return std::make_shared<PublicVarService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "ios/phone/public_var.php"; }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    platform::Value data_;
};
