#pragma once
// The SMS code of the phone login: GET "v3/app/ios/phone/member/checkIsYtoMobile" with "mobile"; the
// reply says by its "action" whether the number already has an account.
// The number goes out as a decimal integer. The reply map (or Missing) is kept in data().
#include <cstdint>
#include <memory>

#include "class/service/BaseWebService.h"

class CheckPhoneNumberService : public BaseWebService {
public:
    static std::shared_ptr<CheckPhoneNumberService> init() { return std::make_shared<CheckPhoneNumberService>(); }

    const platform::Value& data() const { return data_; }
    int64_t mobile() const { return mobile_; }
    void setMobile(int64_t v) { mobile_ = v; }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/member/checkIsYtoMobile"; }
    platform::Value parameter() override { return platform::Value::map({{"mobile", std::to_string(mobile_)}}); }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

private:
    platform::Value data_;
    int64_t mobile_ = 0;
};
