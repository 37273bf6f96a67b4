#pragma once
// The coin or VIP order for Alipay or WeChat Pay: GET "pay/bankAlipay" on the API server. The
// reply's "data"."returnData" is the order for the chosen way (VipPayModel).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class VipPayService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<VipPayService> init() { return std::make_shared<VipPayService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    // The leading slash is kept: the address holds "//v3" after the base's own slash.
    std::string path() override { return "/v3/app/ios/phone/pay/bankAlipay"; }
    // "product" (left out when empty), "product_num", "total_money" (= rmb, left out when empty),
    // "way", "rmb".
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const Text& product() const { return product_; }
    void setProduct(Text v) { product_ = std::move(v); }
    int64_t product_num() const { return product_num_; }
    void setProduct_num(int64_t v) { product_num_ = v; }
    const Text& way() const { return way_; }
    void setWay(Text v) { way_ = std::move(v); }
    const Text& rmb() const { return rmb_; }
    void setRmb(Text v) { rmb_ = std::move(v); }
    // The reply when it was a JSON object, else Missing.
    const platform::Value& data() const { return data_; }

private:
    Text product_;
    int64_t product_num_ = 0;
    Text way_;
    Text rmb_;
    platform::Value data_;
};
