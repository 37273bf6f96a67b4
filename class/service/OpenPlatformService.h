#pragma once
// The outside-account login (QQ, Weibo, WeChat): GET "v3/app/ios/phone/member/openLogin" with the
// platform's open id and access token. The reply map (or none) is kept in data().
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class OpenPlatformService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<OpenPlatformService> init();

    const platform::Value& data() const { return data_; }
    const Text& key() const { return key_; }
    void setKey(Text v) { key_ = std::move(v); }
    const Text& open_id() const { return open_id_; }
    void setOpen_id(Text v) { open_id_ = std::move(v); }
    const Text& access_token() const { return access_token_; }
    void setAccess_token(Text v) { access_token_ = std::move(v); }
    const Text& site_mark() const { return site_mark_; }
    void setSite_mark(Text v) { site_mark_ = std::move(v); }
    const Text& open_name() const { return open_name_; }
    void setOpen_name(Text v) { open_name_ = std::move(v); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override;
    // "open_id", "key", "access_token", "site_mark", "open_name", each only when set, and "token" = the
    // push token only when the device has one.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override;

private:
    platform::Value data_;
    Text key_;
    Text open_id_;
    Text access_token_;
    Text site_mark_;
    Text open_name_;
};
