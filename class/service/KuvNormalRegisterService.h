#pragma once
// The user-name registration: GET "v3/app/ios/phone/member/reg". "username" always goes out (the empty
// text when unset); the password and the captcha are escaped as whole query components so that any
// character the reader typed arrives as typed; "nickname", "device_id" and "captcha" only when set.
// The reply map (or Missing) is kept in data().
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class KuvNormalRegisterService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<KuvNormalRegisterService> init() { return std::make_shared<KuvNormalRegisterService>(); }

    const platform::Value& data() const { return data_; }
    const Text& username() const { return username_; }
    void setUsername(Text v) { username_ = std::move(v); }
    const Text& password() const { return password_; }
    void setPassword(Text v) { password_ = std::move(v); }
    const Text& nickname() const { return nickname_; }
    void setNickname(Text v) { nickname_ = std::move(v); }
    const Text& android_id() const { return android_id_; }
    void setAndroid_id(Text v) { android_id_ = std::move(v); }
    const Text& captcha() const { return captcha_; }
    void setCaptcha(Text v) { captcha_ = std::move(v); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/member/reg"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

private:
    platform::Value data_;
    Text username_;
    Text password_;
    Text nickname_;
    Text android_id_;
    Text captcha_;
};
