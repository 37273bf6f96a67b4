#pragma once
// The order a page hands to the WeChat or Alipay payment SDK, taken from an order reply's
// "data"."returnData". Values are kept as the reply gives them; an absent key leaves its field empty.
#include <cstdint>
#include <memory>

#include "platform/foundation/Value.h"

class VipPayModel {
public:
    // WeChat order.
    platform::Value orderid;  // the service's order id, checked after paying
    platform::Value appid;
    platform::Value package;
    platform::Value partnerid;
    platform::Value timestamp;  // seconds
    platform::Value sign;       // computed by the server, passed on unread
    platform::Value noncestr;
    platform::Value prepayid;
    // Alipay order.
    platform::Value body;
    int64_t code = 0;
    platform::Value message;  // the complete signed order text for the Alipay SDK
    platform::Value notify_url;
    platform::Value out_trade_no;  // the service's order id, checked after paying
    platform::Value partner;
    platform::Value seller;
    platform::Value subject;
    platform::Value total_fee;

    static std::shared_ptr<VipPayModel> initWithWechatDictionary(const platform::Value& dict);
    static std::shared_ptr<VipPayModel> initWithAliDictionary(const platform::Value& dict);
};
