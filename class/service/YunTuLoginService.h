#pragma once
// The partner-account login: GET "v3/app/ios/phone/member/ytologin" with the ticket (session id) the
// partner's web page handed over. The reply map (or none) is kept in data().
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class YunTuLoginService : public BaseWebService {
public:
    static std::shared_ptr<YunTuLoginService> init();

    const platform::Value& data() const { return data_; }
    const std::optional<std::string>& sessionId() const { return sessionId_; }
    void setSessionId(std::optional<std::string> v) { sessionId_ = std::move(v); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override;
    // "session_id" when set, and "token" = the push token only when the device has one.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override;

private:
    platform::Value data_;
    std::optional<std::string> sessionId_;
};
