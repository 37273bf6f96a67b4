#pragma once
// The coin or VIP order paid in the online bank's web page: GET "pay/alipay" on the API server. The
// reply gives the bank page's address and the order id to check ("data"."returnData"."url",
// "order_id"), or "data"."stateCode" -1 with the refusal in "data"."message".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class buyOnLineBankService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<buyOnLineBankService> init() { return std::make_shared<buyOnLineBankService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "/v3/app/ios/phone/pay/alipay"; }
    // "product" and "rmb" (each left out when empty), "product_num", "way", "come_from", "contact".
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const Text& product() const { return product_; }
    void setProduct(Text v) { product_ = std::move(v); }
    int64_t product_num() const { return product_num_; }
    void setProduct_num(int64_t v) { product_num_ = v; }
    const Text& rmb() const { return rmb_; }
    void setRmb(Text v) { rmb_ = std::move(v); }
    const Text& way() const { return way_; }
    void setWay(Text v) { way_ = std::move(v); }
    const Text& come_from() const { return come_from_; }
    void setCome_from(Text v) { come_from_ = std::move(v); }
    const Text& contact() const { return contact_; }
    void setContact(Text v) { contact_ = std::move(v); }
    // Kept for the caller; the request never sends it.
    const Text& total_money() const { return total_money_; }
    void setTotal_money(Text v) { total_money_ = std::move(v); }
    const platform::Value& data() const { return data_; }

private:
    Text product_;
    int64_t product_num_ = 0;
    Text rmb_;
    Text way_;
    Text come_from_;
    Text contact_;
    Text total_money_;
    platform::Value data_;
};
