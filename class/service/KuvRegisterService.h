#pragma once
// The phone registration: GET "v3/app/ios/phone/member/mobilereg" with the mobile number, the SMS code
// and the password, each only when set (the password and the code escaped as whole components).
// The reply map (or Missing) is kept in data().
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class KuvRegisterService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<KuvRegisterService> init() { return std::make_shared<KuvRegisterService>(); }

    const platform::Value& data() const { return data_; }
    const Text& mobile() const { return mobile_; }
    void setMobile(Text v) { mobile_ = std::move(v); }
    const Text& password() const { return password_; }
    void setPassword(Text v) { password_ = std::move(v); }
    const Text& code() const { return code_; }
    void setCode(Text v) { code_ = std::move(v); }
    const Text& deviceId() const { return deviceId_; }
    void setDeviceId(Text v) { deviceId_ = std::move(v); }
    const Text& ip() const { return ip_; }
    void setIp(Text v) { ip_ = std::move(v); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/member/mobilereg"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

private:
    platform::Value data_;
    Text mobile_;
    Text password_;
    Text code_;
    Text deviceId_;
    Text ip_;
};
