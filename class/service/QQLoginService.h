#pragma once
// The older QQ login: GET "ios/phone/login_qq.php" with the open id, access token and nickname. Its
// reply is flat: "code", "message", "key" and the account under "user".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class QQLoginService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<QQLoginService> init();

    // The reply's "user" when it is a map, else Missing.
    const platform::Value& data() const { return data_; }
    int64_t code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::string& key() const { return key_; }
    const Text& open_id() const { return open_id_; }
    void setOpen_id(Text v) { open_id_ = std::move(v); }
    const Text& access_token() const { return access_token_; }
    void setAccess_token(Text v) { access_token_ = std::move(v); }
    const Text& nickname() const { return nickname_; }
    void setNickname(Text v) { nickname_ = std::move(v); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override;
    // "open_id" and "access_token" when set; "nickname" = Base64 of its UTF-8 bytes when set.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override;

    // The flat reply of the older login paths: code (0 when absent), message and key (texts only, else
    // ""), and "user" when it is a map.
    static void parseFlatLoginReply(const std::string& text, int64_t& code, std::string& message, std::string& key,
                                    platform::Value& user);

private:
    platform::Value data_;
    int64_t code_ = 0;
    std::string message_;
    std::string key_;
    Text open_id_;
    Text access_token_;
    Text nickname_;
};
