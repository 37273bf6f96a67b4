#pragma once
// VIP months bought with coins: GET "vip/buyVipToCoin" with the coins to spend and the months.
// "data"."stateCode" 1 bought (with "returnData"."ticket" and "end_time"), -1 not enough coins.
#include <cstdint>
#include <memory>
#include <string>

#include "class/service/BaseWebService.h"

class buyVipCionService : public BaseWebService {
public:
    static std::shared_ptr<buyVipCionService> init() { return std::make_shared<buyVipCionService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "/v3/app/ios/phone/vip/buyVipToCoin"; }
    bool spendsOnServer() override { return true; }
    platform::Value parameter() override {
        return platform::Value::map({{"coin_num", static_cast<long long>(coin_num_)},
                                     {"product_num", static_cast<long long>(product_num_)}});
    }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    int64_t coin_num() const { return coin_num_; }
    void setCoin_num(int64_t v) { coin_num_ = v; }
    int64_t product_num() const { return product_num_; }
    void setProduct_num(int64_t v) { product_num_ = v; }
    const platform::Value& data() const { return data_; }

private:
    int64_t coin_num_ = 0;
    int64_t product_num_ = 0;
    platform::Value data_;
};
