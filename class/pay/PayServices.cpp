// Parameters of the payment order and pay-state requests, and the paid-state account update.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "class/common/Utility.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/pay/BuyCoinVipService.h"
#include "class/model/User.h"
#include "class/pay/QueryOrderStateService.h"
#include "class/pay/SafariPayService.h"
#include "class/pay/ValidatePayStateService.h"
#include "class/pay/VipPayService.h"
#include "class/pay/buyOnLineBankService.h"
#include "class/service/SpendLedger.h"
#include "platform/foundation/Log.h"

using platform::Value;

namespace {

bool isEmpty(const std::optional<std::string>& v) { return !v || v->empty(); }

// A value the caller must set goes out as the empty text when it did not.
std::string given(const std::optional<std::string>& v) { return v.value_or(std::string()); }

// Account texts take a text as sent; absent, null or a number give the empty text.
std::string accountText(const Value& v) { return v.isText() ? v.text() : std::string(); }

}  // namespace

Value VipPayService::parameter() {
    Value p = Value::map();
    if (!isEmpty(product_)) p.set("product", *product_);
    p.set("product_num", Value(static_cast<long long>(product_num_)));
    // The amount in yuan goes out twice, as "total_money" and as "rmb".
    if (!isEmpty(rmb_)) p.set("total_money", *rmb_);
    p.set("way", given(way_));
    p.set("rmb", given(rmb_));
    return p;
}

Value buyOnLineBankService::parameter() {
    Value p = Value::map();
    if (!isEmpty(product_)) p.set("product", *product_);
    p.set("product_num", Value(static_cast<long long>(product_num_)));
    if (!isEmpty(rmb_)) p.set("rmb", *rmb_);
    p.set("way", given(way_));
    p.set("come_from", given(come_from_));
    p.set("contact", given(contact_));
    return p;
}

Value ValidatePayStateService::parameter() { return Value::map({{"order_id", given(orderID_)}}); }

Value QueryOrderStateService::parameter() { return Value::map({{"order_id", given(orderId_)}}); }

int64_t ValidatePayStateService::stateCodeOf(const Value& reply) {
    const Value& state = reply["data"]["stateCode"];
    // None (a null arrives as the empty text): not paid yet.
    if (state.isNullOrMissing() || (state.isText() && state.text().empty())) return kStateNotPaid;
    // A whole number only, as a number or its text: "2abc", true or 2.5 is no word on the order.
    if (state.isInt()) return state.longLongValue();
    const auto count = User::countOf(state);
    return state.isText() && count ? *count : kStateUnreadable;
}

int64_t ValidatePayStateService::stateCode() const { return stateCodeOf(data_); }

bool ValidatePayStateService::paidReplyIsForAccountInUse(const Value& reply, const HttpBaseService& sentBy) {
    return sentBy.sentForAccountInUse() && namesAccountInUse(reply);
}

bool ValidatePayStateService::namesAccountInUse(const Value& reply) {
    const Value& id = reply["data"]["returnData"]["user"]["user_id"];
    if (!id.isText() || id.text().empty()) return true;
    auto user = AppGlobalData::shareAppGlobalData()->user();
    // Nobody logged in: the account that paid has left, and its record must not log it back in.
    if (!user || !user->isLogin()) return false;
    const auto inUse = user->userId();
    return !inUse || inUse->empty() || *inUse == id.text();
}

bool ValidatePayStateService::updateUserWithPaidReply(const Value& reply, const HttpBaseService& sentBy) {
    // An order of an account that has logged out, checked after another logged in (its payment came
    // back late), names the account that paid: its key and coins are not the account's in use.
    return paidReplyIsForAccountInUse(reply, sentBy) && copyPaidAccountIntoUser(reply, sentBy);
}

bool ValidatePayStateService::copyPaidAccountIntoUser(const Value& reply, const HttpBaseService& sentBy) {
    // Only into the login whose send asked, while it is in use, and only the record of its own account.
    const Login askedIn = sentBy.repliedLogin();
    if (!askedIn.loggedIn() || !askedIn.isCurrent() || !namesAccountInUse(reply)) return false;
    const Value& d = reply["data"];
    if (stateCodeOf(reply) != kStatePaid) return false;
    const Value& r = d["returnData"];
    const Value& u = r["user"];
    // A paid state without the account record would otherwise blank the account and save it so.
    if (!u.isMap()) return false;

    auto global = AppGlobalData::shareAppGlobalData();
    auto user = global->user();
    // The key and the user id change only to non-empty texts: a record without them keeps the ones held.
    if (const Value& key = r["key"]; key.isText() && !key.text().empty()) Utility::renewKeyOfLoginInUse(key);
    user->refreshUserId(u["user_id"]);
    user->setSiteName(accountText(u["site"]));
    user->setUserName(accountText(u["username"]));
    user->setName(accountText(u["nickname"]));
    user->setFaceImage(accountText(u["face"]));
    user->setLevel(u["level"].integerValue());
    // The coins, tickets and VIP state as the ledger allows: not from a reply older than a spend's.
    SpendLedger::refreshBalance(*user, u, sentBy);
    // The e-mail is kept as sent: a text, a number's decimal text, or none.
    const Value& email = u["email"];
    user->setEmail(email.isText() || email.isNumber() ? std::optional<std::string>(email.stringValue()) : std::nullopt);
    user->setBound_email(u["bound_email"].integerValue());
    user->setNickname_edit(u["nickname_edit"].integerValue());
    user->setShareState(u["share"].integerValue());
    global->saveUser();
    return true;
}

double vipDiscountFactor(int64_t months, const SafariInfoList& rules, VipRuleOrder order) {
    double factor = 1;
    for (const auto& r : rules) {
        // Rules are read only by vipDiscountRulesOf, which keeps discounts alone: anything else here came
        // another way, and pricing by it could make months free or dearer.
        if (!isVipDiscount(r)) {
            platform::log(platform::LogLevel::Error, "VIP price: a rule that is no discount was left out");
            continue;
        }
        if (!(r.min <= months && months < r.max)) continue;
        factor = static_cast<double>(r.discount);
        if (order == VipRuleOrder::FirstFitting) break;
    }
    return factor;
}

int64_t vipMonthsPrice(int64_t months, const SafariInfoList& rules) {
    return static_cast<int64_t>(std::llround(static_cast<double>(months) * vipDiscountFactor(months, rules) * 10));
}

namespace {

// A number as the service writes one: a number, or its whole decimal text ("0.9"); none for a boolean,
// "x" or "0.9abc".
std::optional<double> decimalOf(const Value& v) {
    if (v.isInt() || v.isReal()) return v.doubleValue();
    if (!v.isText() || v.text().empty()) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(v.text().c_str(), &end);
    if (end != v.text().c_str() + v.text().size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace

bool isVipDiscount(const SafariInfo& rule) {
    return rule.discount > 0 && rule.discount <= 1 && rule.min >= 0 && rule.min < rule.max;
}

SafariInfoList vipDiscountRulesOf(const Value& list) {
    SafariInfoList out;
    if (!list.isList()) return out;
    for (const auto& e : list.items()) {
        // Only a discount prices months: a factor above 0 and at most 1, between whole-number bounds. A
        // rule without one (absent, 0, 9, "0.5", bounds of another type) would make months free or dearer
        // than their price: it is left out, and the months it named keep the base price.
        const std::optional<double> factor = decimalOf(e["discount"]);
        const std::optional<int64_t> max = User::countOf(e["max"]);
        const std::optional<int64_t> min = User::countOf(e["min"]);
        if (!factor || !(*factor > 0 && *factor <= 1) || !max || !min || *min >= *max) continue;
        SafariInfo info;
        info.discount = static_cast<float>(*factor);
        info.max = static_cast<int32_t>(std::min<int64_t>(*max, INT32_MAX));
        info.min = static_cast<int32_t>(std::min<int64_t>(*min, INT32_MAX));
        if (isVipDiscount(info)) out.push_back(info);
    }
    return out;
}

SafariInfoList parseVipDiscountRules(const Value& reply) { return vipDiscountRulesOf(reply["data"]["returnData"]["rule"]); }

Value BuyCoinVipService::parameter() {
    Value p = Value::map();
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    const std::string device = status ? status->deviceId().value_or(std::string()) : std::string();
    if (!device.empty()) p.set("android_id", device);
    if (!isEmpty(product_)) p.set("product", *product_);
    p.set("product_num", Value(static_cast<long long>(product_num_)));
    if (!isEmpty(rmb_)) p.set("rmb", *rmb_);
    return p;
}
