#pragma once
// The profile change: POST "v3/app/ios/phone/member/modify" with the device id, nickname and e-mail.
// The picture field is carried but never sent (avatars go up another way). The owner reads
// "data"."stateCode", "data"."message" and "data"."returnData".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

class ChangeUserPhotoService : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<ChangeUserPhotoService> init() { return std::make_shared<ChangeUserPhotoService>(); }

    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "v3/app/ios/phone/member/modify"; }
    // "device_id", "nickname", "email", each only when set; file is never sent.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const Text& device_id() const { return device_id_; }
    void setDevice_id(Text v) { device_id_ = std::move(v); }
    const Text& nickname() const { return nickname_; }
    void setNickname(Text v) { nickname_ = std::move(v); }
    const Text& email() const { return email_; }
    void setEmail(Text v) { email_ = std::move(v); }
    const std::optional<std::string>& file() const { return file_; }
    void setFile(std::optional<std::string> v) { file_ = std::move(v); }
    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    Text device_id_;
    Text nickname_;
    Text email_;
    std::optional<std::string> file_;
    platform::Value data_;
};
