#pragma once
// The phone monthly billing requests, each a GET with the one item "mobile": the number check
// ("monthPay/check", stateCode -1 lets the number take the plan), the terms ("monthPay/terms",
// "data"."returnData"."terms": the message, the service number, four paragraphs) and the order
// ("monthPay/pay", whose envelope comes under "date").
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class PhoneMonthlyRequest : public BaseWebService {
public:
    int kuvHttpMethod() override { return kHttpGet; }
    platform::Value parameter() override {
        return platform::Value::map({{"mobile", mobile_.value_or(std::string())}});
    }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const std::optional<std::string>& mobile() const { return mobile_; }
    void setMobile(std::optional<std::string> m) { mobile_ = std::move(m); }
    const platform::Value& data() const { return data_; }

private:
    std::optional<std::string> mobile_;
    platform::Value data_;
};

class PhoneVipCheckService : public PhoneMonthlyRequest {
public:
    static std::shared_ptr<PhoneVipCheckService> init() { return std::make_shared<PhoneVipCheckService>(); }
    std::string path() override { return "/v3/app/ios/phone/monthPay/check"; }
};

class VipPayPhoneService : public PhoneMonthlyRequest {
public:
    static std::shared_ptr<VipPayPhoneService> init() { return std::make_shared<VipPayPhoneService>(); }
    std::string path() override { return "/v3/app/ios/phone/monthPay/terms"; }
};

class PhoneMonthlyOrderService : public PhoneMonthlyRequest {
public:
    static std::shared_ptr<PhoneMonthlyOrderService> init() { return std::make_shared<PhoneMonthlyOrderService>(); }
    std::string path() override { return "/v3/app/ios/phone/monthPay/pay"; }
    // It signs the number up for a monthly charge: sent at most once, heard to its end.
    bool spendsOnServer() override { return true; }
};
