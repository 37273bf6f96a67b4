#pragma once
// The older own-account login: GET "ios/phone/login.php" with the user name and password. Its reply is
// flat: "code", "message", "key" and the account under "user".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class AuthenticateQuenloUserService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<AuthenticateQuenloUserService> init();

    // The reply's "user" when it is a map, else Missing.
    const platform::Value& data() const { return data_; }
    int64_t code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::string& key() const { return key_; }
    const Text& userName() const { return userName_; }
    void setUserName(Text v) { userName_ = std::move(v); }
    const Text& password() const { return password_; }
    void setPassword(Text v) { password_ = std::move(v); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override;
    // "username" and "password", each when set, as given.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override;

private:
    platform::Value data_;
    int64_t code_ = 0;
    std::string message_;
    std::string key_;
    Text userName_;
    Text password_;
};
