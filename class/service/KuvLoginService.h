#pragma once
// The own-account login: GET "v3/app/ios/phone/member/login" with the account name and password. The
// reply map (or none) is kept in data(); the owner reads "data" with "stateCode", "message" and
// "returnData" from it.
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class KuvLoginService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<KuvLoginService> init();

    const platform::Value& data() const { return data_; }
    const Text& key() const { return key_; }
    void setKey(Text v) { key_ = std::move(v); }
    const Text& password() const { return password_; }
    void setPassword(Text v) { password_ = std::move(v); }
    const Text& username() const { return username_; }
    void setUsername(Text v) { username_ = std::move(v); }
    const Text& deviceId() const { return deviceId_; }
    void setDeviceId(Text v) { deviceId_ = std::move(v); }
    const Text& ip() const { return ip_; }
    void setIp(Text v) { ip_ = std::move(v); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override;
    // Always "deviceid", "key", "ip", "username", "password" (the empty text when unset; name and
    // password percent-escaped), and "token" = the push token only when the device has one.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override;

private:
    platform::Value data_;
    Text key_;
    Text password_;
    Text username_;
    Text deviceId_;
    Text ip_;
};
