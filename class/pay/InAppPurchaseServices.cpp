#include "class/pay/InAppPurchaseServices.h"

#include "class/common/AppGlobalData.h"
#include "class/model/User.h"
#include "class/service/SpendLedger.h"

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
    // A yes that names another account's id is that account's news, not the one logged in.
    const Value& id = d["user_id"];
    const std::string named = id.isText() ? id.text() : id.isNumber() ? id.stringValue() : std::string();
    if (!named.empty() && named != user->userId().value_or(std::string())) return;
    // The pay server names the membership's end "end_time".
    Value record = d;
    if (record["vip_end_time"].isMissing() && !d["end_time"].isMissing()) record.set("vip_end_time", d["end_time"]);
    // Coins, tickets and the VIP mark change only to figures the reply gives (a coin top-up's may carry
    // only the coins), and only when no spend was made or settled since it was asked.
    if (!SpendLedger::refreshBalance(*user, record, sentBy)) return;
    const Value& group = d["group_user"];
    if ((group.isText() || group.isNumber()) && user->vipUser() != "0")
        if (const auto level = User::countOf(d["vip_level"])) user->setLevel(*level);
    global->saveUser();
}
