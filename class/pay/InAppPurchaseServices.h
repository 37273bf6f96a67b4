#pragma once
// The pay server's side of an in-app purchase: the order id before the store purchase
// (`CreatOrderIdService`), the receipt after it (`InAppPurchasesService`), the top-up discounts
// (`VipPayAiaxService`, one `payAiaxDTO` a rule) and VIP months bought with coins
// (`VipMemberCoinReqService`). Replies keep their JSON nulls; a reply that is not an object leaves
// `data` empty.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/pay/SafariPayService.h"
#include "class/service/PayBaseWebService.h"

class PayServerRequest : public PayBaseWebService {
public:
    void parseResponseString(const std::string& text) override;
    const platform::Value& data() const { return data_; }

private:
    platform::Value data_;
};

class CreatOrderIdService : public PayServerRequest {
public:
    static std::shared_ptr<CreatOrderIdService> init() { return std::make_shared<CreatOrderIdService>(); }
    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "pay/ajax.php?mod=pay&act=ios_create_order"; }
    platform::Value parameter() override;
    const std::optional<std::string>& product_id() const { return product_id_; }
    void setProduct_id(std::optional<std::string> v) { product_id_ = std::move(v); }

private:
    std::optional<std::string> product_id_;
};

class InAppPurchasesService : public PayServerRequest {
public:
    static std::shared_ptr<InAppPurchasesService> init() { return std::make_shared<InAppPurchasesService>(); }
    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "pay/ajax.php?mod=pay&act=ios_pay"; }
    platform::Value parameter() override;
    const std::string& orderId() const { return orderId_; }
    void setOrderId(std::string v) { orderId_ = std::move(v); }
    const std::string& transactionReceipt() const { return receipt_; }
    void setTransactionReceipt(std::string v) { receipt_ = std::move(v); }

private:
    std::string orderId_;
    std::string receipt_;
};

class VipPayAiaxService : public PayServerRequest {
public:
    static std::shared_ptr<VipPayAiaxService> init() { return std::make_shared<VipPayAiaxService>(); }
    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "pay/ajax.php"; }
    platform::Value parameter() override;
    void setVipMod(std::string v) { vipMod_ = std::move(v); }
    void setVipAct(std::string v) { vipAct_ = std::move(v); }

private:
    std::string vipMod_, vipAct_;
};

class VipMemberCoinReqService : public PayServerRequest {
public:
    static std::shared_ptr<VipMemberCoinReqService> init() { return std::make_shared<VipMemberCoinReqService>(); }
    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "yuntupay/vip_member_coin_req.php"; }
    // It spends the account's coins: sent at most once and heard to its end whatever is on screen.
    bool spendsOnServer() override { return true; }
    platform::Value parameter() override;
    void setProduct_id(int64_t v) { product_id_ = v; }
    // The coins the months cost, whole: what the page shows is what is sent and what is counted.
    void setTotal_money(int64_t coins) { total_money_ = coins; }
    int64_t total_money() const { return total_money_; }
    void setProduct_num(int64_t v) { product_num_ = v; }
    int64_t product_num() const { return product_num_; }
    void setWay(std::string v) { way_ = std::move(v); }

private:
    int64_t product_id_ = 0;
    int64_t total_money_ = 0;
    int64_t product_num_ = 0;
    std::string way_;
};

// One top-up discount rule: `discount` applies when min <= months < max. The same rule as the VIP
// pages' (made only by their one reading, vipDiscountRulesOf).
using payAiaxDTO = SafariInfo;

// The account's state after a purchase on the pay server ("data" of a code-1 reply) copied into the
// current user and saved: coins, tickets and the VIP value; the level unless the VIP value is "0"; the
// VIP type and end only while it is "1". Each changes only to a figure the reply gives. Nothing is copied unless the account logged in is the one
// `sentBy` went out for: the figures of an account that logged out meanwhile are not the new one's.
void updateUserFromPayServer(const platform::Value& data, const HttpBaseService& sentBy);
