#pragma once
// The older form of the online-bank order that also names the device: GET "v3/app/ios/phone/pay/alipay"
// with "android_id" (the device id), "product", "product_num" and "rmb", each left out when empty;
// read as buyOnLineBankService's reply.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class BuyCoinVipService : public BaseWebService {
public:
    static std::shared_ptr<BuyCoinVipService> init() { return std::make_shared<BuyCoinVipService>(); }
    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/pay/alipay"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    void setProduct(std::optional<std::string> v) { product_ = std::move(v); }
    void setProduct_num(int32_t v) { product_num_ = v; }
    void setRmb(std::optional<std::string> v) { rmb_ = std::move(v); }
    const platform::Value& data() const { return data_; }

private:
    std::optional<std::string> product_;
    int32_t product_num_ = 0;
    std::optional<std::string> rmb_;
    platform::Value data_;
};
