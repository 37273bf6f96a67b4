/*
 * Makes JSON replies for the order and pay-state requests and searches the requests the service
 * has recorded. The builders share one shape, data holding stateCode and returnData, which is
 * where the payment code reads its state and its order or account. The readers go over the
 * service's whole record, so clearing that record also resets what they report.
 */
#pragma once
// Replies of the pay paths as the fake service gives them to the payment pages, and readers of what
// the pages sent.
#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/FakeService.h"

namespace paytest {

// The query items after the common ones ("time" is the last of those).
inline kuvtest::Fields ownQueryItems(const kuvtest::Fields& all) {
    kuvtest::Fields own;
    bool after = false;
    // The item is kept before the flag is raised, so "time" itself stays out: time=1, page=3 gives
    // only page=3. Without a "time" item the result is empty.
    for (const auto& item : all) {
        if (after) own.push_back(item);
        if (item.first == "time") after = true;
    }
    return own;
}

using kuvtest::Reply;
using platform::Value;


const std::string kOrderPath = "//v3/app/ios/phone/pay/bankAlipay";
const std::string kBankPath = "//v3/app/ios/phone/pay/alipay";
const std::string kServedState = std::string("/") + kStatePath;

// The id shows up twice, for "W1" as orderid W1 and prepayid prepay-W1; timestamp is a number
// while the other order fields are texts.
inline Reply wechatOrder(const std::string& id, int code = 1, int state = 1) {
    return Reply::json(Value::map({{"code", code},
                                   {"data", Value::map({{"stateCode", state},
                                                        {"returnData", Value::map({{"orderid", id},
                                                                                   {"appid", "wxtest"},
                                                                                   {"package", "Sign=WXPay"},
                                                                                   {"partnerid", "1000"},
                                                                                   {"timestamp", 1700000000},
                                                                                   {"sign", "S"},
                                                                                   {"noncestr", "N"},
                                                                                   {"prepayid", "prepay-" + id}})}})}})
                           .toJSON());
}

// For id A1 the message reads out_trade_no="A1"&sign="S", so the order number inside it agrees
// with the separate field.
inline Reply alipayOrder(const std::string& id) {
    return Reply::json(
        Value::map({{"code", 1},
                    {"data", Value::map({{"stateCode", 1},
                                         {"returnData", Value::map({{"out_trade_no", id},
                                                                    {"message", "out_trade_no=\"" + id + "\"&sign=\"S\""}})}})}})
            .toJSON());
}

// State 2 is the one ValidatePayStateService treats as paid. An account logged in under a user id
// other than 77 does not take this record.
inline Reply paidState(int64_t coins, int64_t state = 2) {
    return Reply::json(Value::map({{"data", Value::map({{"stateCode", state},
                                                        {"returnData", Value::map({{"key", "K-NEW"},
                                                                                   {"user", Value::map({{"user_id", "77"},
                                                                                                        {"nickname", "读者"},
                                                                                                        {"group_user", "0"},
                                                                                                        {"coin", coins}})}})}})}})
                           .toJSON());
}

// Paths must match exactly, so one and two leading slashes count as different here, unlike in
// stateRequests.
inline size_t requestsTo(const kuvtest::FakeService& service, const std::string& path) {
    size_t n = 0;
    for (const auto& r : service.requests()) n += r.path == path;
    return n;
}

// Later matches overwrite earlier ones, so the newest request wins. An empty result means either
// an empty item or none at all.
inline std::string sentItem(const kuvtest::FakeService& service, const std::string& path, const std::string& name) {
    std::string value;
    for (const auto& r : service.requests())
        if (r.path == path)
            for (const auto& [k, v] : r.queryParams)
                if (k == name) value = v;
    return value;
}

}  // namespace paytest
