#pragma once
// The SMS code of the phone registration: GET "v3/app/ios/phone/member/getmessage" with "mobile".
// The number goes out as a decimal integer. The reply map (or Missing) is kept in data().
#include <cstdint>
#include <memory>

#include "class/service/BaseWebService.h"

class KuvPhoneRegisterService : public BaseWebService {
public:
    static std::shared_ptr<KuvPhoneRegisterService> init() { return std::make_shared<KuvPhoneRegisterService>(); }

    const platform::Value& data() const { return data_; }
    int64_t mobile() const { return mobile_; }
    void setMobile(int64_t v) { mobile_ = v; }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/member/getmessage"; }
    platform::Value parameter() override { return platform::Value::map({{"mobile", std::to_string(mobile_)}}); }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

private:
    platform::Value data_;
    int64_t mobile_ = 0;
};
