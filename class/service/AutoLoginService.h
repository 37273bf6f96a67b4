#pragma once
// The auto-login: GET "v3/app/ios/phone/member/autologin" renewing a stored login key. Sent at launch
// when the stored account has a key, and by the more page to refresh the account. The reply map (or
// none) is kept in data(); the owner copies the account from "returnData".
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class AutoLoginService : public BaseWebService {
public:
    static std::shared_ptr<AutoLoginService> init();

    // Nothing sets or reads it.
    const std::string& recommendVersion() const { return recommendVersion_; }
    void setRecommendVersion(std::string v) { recommendVersion_ = std::move(v); }
    const std::string& buildVersion() const { return buildVersion_; }
    void setBuildVersion(std::string v) { buildVersion_ = std::move(v); }
    // The parsed reply: a map, or Missing when the reply was not a JSON object.
    const platform::Value& data() const { return data_; }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override;
    // "key" (the given login's, "" when none), "v" = buildVersion, "from" = "appstore" + buildVersion, and "token" = the push token only
    // when the device has one.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override;

private:
    std::string recommendVersion_;
    std::string buildVersion_;
    platform::Value data_;
};
