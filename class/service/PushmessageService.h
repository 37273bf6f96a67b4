#pragma once
// Registers the device's push token with the API server: GET "ios/phone/token.php" with "token",
// "appid" and "user_id" (each left out when none). The reply is kept as `data` when it is a map.
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class PushmessageService : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<PushmessageService> init() { return std::make_shared<PushmessageService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "ios/phone/token.php"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }
    const Text& iphoneToken() const { return iphoneToken_; }
    void setIphoneToken(Text t) { iphoneToken_ = std::move(t); }
    const Text& appId() const { return appId_; }
    void setAppId(Text t) { appId_ = std::move(t); }
    const Text& userId() const { return userId_; }
    void setUserId(Text t) { userId_ = std::move(t); }

private:
    platform::Value data_;
    Text iphoneToken_;
    Text appId_;
    Text userId_;
};
