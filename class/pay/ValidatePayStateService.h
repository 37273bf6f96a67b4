#pragma once
// Whether an order has been paid: GET "pay/alipayStatus" with the order id. "data"."stateCode" 2
// paid (the reply then carries the account's key and record), 0 or absent not yet, 1 failed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class ValidatePayStateService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static constexpr int64_t kStateNotPaid = 0;
    static constexpr int64_t kStateFailed = 1;
    static constexpr int64_t kStatePaid = 2;
    // A state that is no whole number: neither paid, nor failed, nor waiting.
    static constexpr int64_t kStateUnreadable = -1000;

    static std::shared_ptr<ValidatePayStateService> init() { return std::make_shared<ValidatePayStateService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "/v3/app/ios/phone/pay/alipayStatus"; }
    platform::Value parameter() override;  // "order_id"
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const Text& orderID() const { return orderID_; }
    void setOrderID(Text v) { orderID_ = std::move(v); }
    const platform::Value& data() const { return data_; }

    // "data"."stateCode" as an integer; 0 (not paid yet) when there is none, kStateUnreadable when it is
    // no whole number (as a number or its decimal text).
    int64_t stateCode() const;
    static int64_t stateCodeOf(const platform::Value& reply);

    // The paid-state account update: refreshes the current user from a reply (the whole reply, as in
    // data()) and saves it. Answers false and changes nothing unless the reply says stateCode 2 and
    // carries the account record, and unless the reply is the logged-in account's
    // (paidReplyIsForAccountInUse): a reply that comes after its account logged out, or a check of an
    // order that account paid, is not the account logged in since.
    static bool updateUserWithPaidReply(const platform::Value& reply, const HttpBaseService& sentBy);
    // The same copy for the more page's refresh of the account's own login, which may hand it a new key.
    // Judged by the login `sentBy`'s replied send carried: a reply for a login that has ended (a logout,
    // another login, the same account logged in again) or whose record names another account changes
    // nothing, so one account's key, coins and membership never land in another login. The balance is
    // copied only as the spend ledger allows for `sentBy` (SpendLedger::refreshBalance).
    static bool copyPaidAccountIntoUser(const platform::Value& reply, const HttpBaseService& sentBy);
    // Whether a pay-state reply is the logged-in account's news: `sentBy` went out for it, and the
    // account record, when the reply carries one with an id, names it. A page shows a paid order (its
    // cashier) only then: an order of an account that has logged out is not the next one's to see.
    static bool paidReplyIsForAccountInUse(const platform::Value& reply, const HttpBaseService& sentBy);

private:
    // Whether the reply's account record, when it names an id, names the account logged in.
    static bool namesAccountInUse(const platform::Value& reply);

    Text orderID_;
    platform::Value data_;
};
