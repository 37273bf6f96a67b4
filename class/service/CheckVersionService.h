#pragma once
// The version check sent at every launch: GET "v3/app/ios/phone/version/newVersion" with the package's
// name and short version. The reply map (or none) is kept in data(); the application delegate reads
// the switches and the update offer from "data"."returnData".
#include <memory>
#include <string>

#include "class/service/BaseWebService.h"

class CheckVersionService : public BaseWebService {
public:
    static std::shared_ptr<CheckVersionService> init();

    // The installed build version; set before sending, not sent.
    const std::string& version() const { return version_; }
    void setVersion(std::string version) { version_ = std::move(version); }
    // The parsed reply: a map, or Missing when the reply was not a JSON object.
    const platform::Value& data() const { return data_; }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override;
    // "target" = the package's name, "v" and "fromv" = its short version.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override;

private:
    std::string version_;
    platform::Value data_;
};
