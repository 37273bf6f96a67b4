#include "class/pay/InAppPurchaseServices.h"

#include "class/common/AppGlobalData.h"
#include "class/model/User.h"

using platform::Value;

void PayServerRequest::parseResponseString(const std::string& text) {
    Value v = Value::parseJSON(text, false);
    data_ = v.isMap() ? v : Value();
}

Value CreatOrderIdService::parameter() {
    Value p = Value::map();
    if (product_id_ && !product_id_->empty()) p.set("product_id", *product_id_);
    return p;
}

Value InAppPurchasesService::parameter() {
    return Value::map({{"order_id", orderId_}, {"transactionReceipt", receipt_}});
}

Value VipPayAiaxService::parameter() {
    Value p = Value::map();
    if (!vipMod_.empty()) p.set("mod", vipMod_);
    if (!vipAct_.empty()) p.set("act", vipAct_);
    return p;
}

Value VipMemberCoinReqService::parameter() {
    Value p = Value::map({{"product_id", static_cast<long long>(product_id_)},
                          {"total_money", static_cast<long long>(total_money_)},
                          {"product_num", static_cast<long long>(product_num_)}});
    if (!way_.empty()) p.set("way", way_);
    return p;
}

void updateUserFromPayServer(const Value& d, const HttpBaseService& sentBy) {
    auto global = AppGlobalData::shareAppGlobalData();
    auto user = global->user();
    if (!user || !d.isMap() || !sentBy.sentForAccountInUse()) return;
    // Coins and tickets change only to counts the reply gives: a reply without them is no zero.
    user->refreshTicket(d["ticket"]);
    user->refreshUserCoin(d["coin"]);
    // So does the VIP mark, and what goes with it: a reply without it (a coin top-up's may carry only the
    // coins) does not make a member an ordinary reader, nor end a membership in 1970.
    const Value& group = d["group_user"];
    if (group.isText() || group.isNumber()) {
        user->setVipUser(group.isText() ? group.text() : group.stringValue());
        if (user->vipUser() != "0")
            if (const auto level = User::countOf(d["vip_level"])) user->setLevel(*level);
        if (user->vipUser() == "1") {
            if (const auto type = User::countOf(d["vip_type"])) user->setVip_type(*type);
            if (const auto end = User::countOf(d["end_time"])) user->setVip_end_time(static_cast<double>(*end));
        }
    }
    global->saveUser();
}
