#pragma once
// The VIP month discounts: GET "vip/vipDiscount" on the API server; "data"."returnData"."rule" lists
// the rules. One rule (`SafariInfo`) gives its factor to N months when min <= N < max; the first
// fitting rule in the server's order counts. Every page prices VIP months by that one rule.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

struct SafariInfo {
    int32_t max = 0;
    int32_t min = 0;
    float discount = 1;  // the price factor; 1 means no discount
};

using SafariInfoList = std::vector<SafariInfo>;

// Which of several fitting rules counts: the first (the VIP pages) or the last (the store's VIP page).
enum class VipRuleOrder { FirstFitting, LastFitting };
// The factor for N months (1 without a fitting rule).
double vipDiscountFactor(int64_t months, const SafariInfoList& rules, VipRuleOrder order = VipRuleOrder::FirstFitting);
// Whether a rule is a discount: a factor above 0 and at most 1, bounds of 0 or more with min below max.
bool isVipDiscount(const SafariInfo& rule);
// The price of N months in whole yuan: N × factor × 10, halves away from zero.
int64_t vipMonthsPrice(int64_t months, const SafariInfoList& rules);
// The one reading of discount rules, for every page that prices VIP months: the entries of a list in
// order (none when it is not a list); an entry that is no discount (its factor not a number above 0 and
// at most 1, its bounds not whole numbers of 0 or more with min below max; numbers may come as their
// text) is left out.
SafariInfoList vipDiscountRulesOf(const platform::Value& list);
// The rules of a reply's "data"."returnData"."rule".
SafariInfoList parseVipDiscountRules(const platform::Value& reply);

class SafariPayService : public BaseWebService {
public:
    static std::shared_ptr<SafariPayService> init() { return std::make_shared<SafariPayService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/vip/vipDiscount"; }
    platform::Value parameter() override { return platform::Value::map(); }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }
    const platform::Value& data() const { return data_; }

private:
    platform::Value data_;
};
