#pragma once
// The phone login by SMS code: GET "v3/app/ios/phone/member/loginByMobile" with the mobile number, the
// device id and the code (escaped as a whole component), each only when set.
// The reply map (or Missing) is kept in data().
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class CheckLoginMobileService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<CheckLoginMobileService> init() { return std::make_shared<CheckLoginMobileService>(); }

    const platform::Value& data() const { return data_; }
    const Text& mobile() const { return mobile_; }
    void setMobile(Text v) { mobile_ = std::move(v); }
    const Text& code() const { return code_; }
    void setCode(Text v) { code_ = std::move(v); }
    const Text& device_id() const { return device_id_; }
    void setDevice_id(Text v) { device_id_ = std::move(v); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/member/loginByMobile"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

private:
    platform::Value data_;
    Text mobile_;
    Text code_;
    Text device_id_;
};
