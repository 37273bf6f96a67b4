#pragma once
// The older form of the pay-state check: GET "v3/app/ios/phone/pay/alipayStatus" with "order_id"
// (left out when empty); read as ValidatePayStateService's reply ("data"."stateCode" 2 paid).
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class CheckBuyService : public BaseWebService {
public:
    static std::shared_ptr<CheckBuyService> init() { return std::make_shared<CheckBuyService>(); }
    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/pay/alipayStatus"; }
    platform::Value parameter() override {
        platform::Value p = platform::Value::map();
        if (order_id_ && !order_id_->empty()) p.set("order_id", *order_id_);
        return p;
    }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }
    const std::optional<std::string>& order_id() const { return order_id_; }
    void setOrder_id(std::optional<std::string> v) { order_id_ = std::move(v); }
    const platform::Value& data() const { return data_; }

private:
    std::optional<std::string> order_id_;
    platform::Value data_;
};
