#pragma once
// The more page's update check: GET "v3/app/ios/phone/version/newVersion" without parameters of its
// own; the owner reads "data"."stateCode" 1, "data"."returnData"."name" and "update_content".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

class UpdateVersionService : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<UpdateVersionService> init() { return std::make_shared<UpdateVersionService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/version/newVersion"; }
    // No parameters of its own.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { versionDictionary_ = parseReplyMap(text); }

    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& versionDictionary() const { return versionDictionary_; }
    void setVersionDictionary(platform::Value v) { versionDictionary_ = std::move(v); }

private:
    platform::Value versionDictionary_;
};
