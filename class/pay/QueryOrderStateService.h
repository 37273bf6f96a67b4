#pragma once
// The cashier page's query of a paid order: GET "pay/alipayStatus" with the order id; it reads the
// balance from "data"."returnData"."user" ("coin", "ticket", "vip_end_time").
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class QueryOrderStateService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<QueryOrderStateService> init() { return std::make_shared<QueryOrderStateService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "/v3/app/ios/phone/pay/alipayStatus"; }
    platform::Value parameter() override;  // "order_id"
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const Text& orderId() const { return orderId_; }
    void setOrderId(Text v) { orderId_ = std::move(v); }
    const platform::Value& data() const { return data_; }

private:
    Text orderId_;
    platform::Value data_;
};
