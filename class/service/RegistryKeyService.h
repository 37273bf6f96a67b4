#pragma once
// The password of an account made by the phone login: GET
// "v3/app/ios/phone/member/resetYtoToKuvPassWord". Each parameter only when set; the user name, the
// passwords and the code are escaped as whole components.
// The reply map (or Missing) is kept in data().
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class RegistryKeyService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<RegistryKeyService> init() { return std::make_shared<RegistryKeyService>(); }

    const platform::Value& data() const { return data_; }
    const Text& mobile() const { return mobile_; }
    void setMobile(Text v) { mobile_ = std::move(v); }
    const Text& userNameNew() const { return userNameNew_; }
    void setUserNameNew(Text v) { userNameNew_ = std::move(v); }
    const Text& password() const { return password_; }
    void setPassword(Text v) { password_ = std::move(v); }
    const Text& password2() const { return password2_; }
    void setPassword2(Text v) { password2_ = std::move(v); }
    const Text& code() const { return code_; }
    void setCode(Text v) { code_ = std::move(v); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/member/resetYtoToKuvPassWord"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

private:
    platform::Value data_;
    Text mobile_;
    Text userNameNew_;
    Text password_;
    Text password2_;
    Text code_;
};
