#pragma once
// Stand-in of the Alipay payment SDK: pay an order text with a return scheme and a completion that
// receives the result dictionary ("resultStatus", "memo", "result"); process a returning URL.
//
// Local behaviour: with Alipay installed, paying "switches" to it and it comes back with
// "<scheme>://safepay/?resultStatus=..&memo=..&result=.."; processOrderWithPaymentResult hands that
// result to the pending order's completion (or, when none waits, to the given fallback). Without it,
// the SDK's own page "pays" and the completion runs on the main run loop directly. The status is
// "9000" (paid) unless a test sets the next result.
#include <functional>
#include <string>

#include "platform/sdk/SdkSupport.h"

namespace platform {

class AlipaySdk {
public:
    using Completion = std::function<void(const Value& resultDic)>;

    static AlipaySdk& defaultService();

    // Pays an order text (empty: the completion gets "4001" at once on the run loop).
    void payOrder(const std::string& orderString, const std::string& fromScheme, Completion completion);
    // A URL returning from Alipay ("<scheme>://safepay/..."): answers whether it was one. Its result
    // goes to the waiting order's completion, else to fallback.
    bool processOrderWithPaymentResult(const std::string& url, Completion fallback);

    // ---- tests ----
    // The next payment's result (once; then back to "9000" with an empty memo).
    void setNextResult(const std::string& resultStatus, const std::string& memo, const std::string& result = "");
    CallRecord& calls();  // "payOrder", "processOrderWithPaymentResult"
    void reset();

    struct Impl;

private:
    AlipaySdk();
    Impl* impl_;
};

}  // namespace platform
