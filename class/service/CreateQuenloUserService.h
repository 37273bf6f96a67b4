#pragma once
// The older registration: GET "ios/phone/reg.php" with "username", "password" and "nickname", each
// when set. The password is escaped as a whole component; the form escapes the nickname itself. The
// reply is flat: "code", "message", "key" and the account under "user".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class CreateQuenloUserService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<CreateQuenloUserService> init() { return std::make_shared<CreateQuenloUserService>(); }

    // The reply's "user" when it is a map, else Missing.
    const platform::Value& data() const { return data_; }
    int64_t code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::string& key() const { return key_; }
    const Text& userName() const { return userName_; }
    void setUserName(Text v) { userName_ = std::move(v); }
    const Text& passWord() const { return passWord_; }
    void setPassWord(Text v) { passWord_ = std::move(v); }
    const Text& nickname() const { return nickname_; }
    void setNickname(Text v) { nickname_ = std::move(v); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "ios/phone/reg.php"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override;

private:
    platform::Value data_;
    int64_t code_ = 0;
    std::string message_;
    std::string key_;
    Text userName_;
    Text passWord_;
    Text nickname_;
};
