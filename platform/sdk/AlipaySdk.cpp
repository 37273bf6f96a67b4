/*
 * Simulates a payment round trip. payOrder picks a result, confirms a "9000" one through
 * PayProcessor, then either queues the completion and switches to the outside app with a return
 * URL, or posts the completion to the main run loop. processOrderWithPaymentResult later parses
 * that URL and hands its result to the oldest queued completion. The mutex guards the preset
 * result and the queue, and is released before any completion runs.
 */
#include "platform/sdk/AlipaySdk.h"

#include <deque>
#include <mutex>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/PayProcessor.h"

namespace platform {

struct AlipaySdk::Impl {
    std::mutex mutex;
    // Used up by the next payOrder that has a non-empty order text; an empty one returns before
    // looking at it.
    std::optional<Value> nextResult;
    // Completions of orders whose result has not come back yet, oldest first.
    std::deque<Completion> waiting;
    CallRecord calls;
};

namespace {
Value resultDic(const std::string& status, const std::string& memo, const std::string& result) {
    return Value::map({{"resultStatus", status}, {"memo", memo}, {"result", result}});
}
}  // namespace

AlipaySdk::AlipaySdk() : impl_(new Impl) {}

AlipaySdk& AlipaySdk::defaultService() {
    static AlipaySdk* sdk = new AlipaySdk;
    return *sdk;
}

void AlipaySdk::payOrder(const std::string& orderString, const std::string& fromScheme, Completion completion) {
    impl_->calls.add("payOrder", Value::map({{"orderString", orderString}, {"fromScheme", fromScheme}}));
    if (orderString.empty()) {
        Value r = resultDic("4001", "订单参数错误", "");
        dispatchMain([completion, r] {
            if (completion) completion(r);
        });
        return;
    }
    Value r = resultDic("9000", "", "");
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->nextResult) {
            r = *impl_->nextResult;
            impl_->nextResult.reset();
        }
    }
    // Must be called with the mutex free, since it locks it again. The installed check happens
    // when this runs, so for a "9000" result that is after settling.
    auto finish = [this, orderString, fromScheme, completion](Value result) {
        if (!OutsideApps::isInstalled(OutsideApps::kAlipay) || fromScheme.empty()) {
            // The SDK's own web page takes the payment and answers in place.
            dispatchMain([completion, result] {
                if (completion) completion(result);
            });
            return;
        }
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            // Queued before the switch, so the completion is already waiting when the return URL
            // is processed. Pushing a 17th drops the oldest without running it.
            impl_->waiting.push_back(completion);
            while (impl_->waiting.size() > 16) impl_->waiting.pop_front();
        }
        std::string back = fromScheme + "://safepay/?" +
                           sdkurl::buildQuery({{"resultStatus", result["resultStatus"].stringValue()},
                                               {"memo", result["memo"].stringValue()},
                                               {"result", result["result"].stringValue()}});
        OutsideApps::switchTo(OutsideApps::kAlipay, "alipay://pay?order=" + sdkurl::escape(orderString), back);
    };
    // A result such as "6001" skips settling and is delivered as it stands.
    if (r["resultStatus"].stringValue() != "9000") {
        finish(r);
        return;
    }
    // A payment the user confirmed is settled with Alipay's server before the result comes back.
    PayProcessor::settle("sdk/alipay/pay", {{"order", orderString}}, [finish, r](bool paid) {
        finish(paid ? r : resultDic("4000", "订单支付失败", ""));
    });
}

bool AlipaySdk::processOrderWithPaymentResult(const std::string& url, Completion fallback) {
    impl_->calls.add("processOrderWithPaymentResult", Value::map({{"url", url}}));
    if (sdkurl::host(url) != "safepay") return false;
    auto q = sdkurl::parseQuery(sdkurl::query(url));
    Value r = resultDic(q["resultStatus"], q["memo"], q["result"]);
    Completion target;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->waiting.empty()) {
            target = std::move(impl_->waiting.front());
            impl_->waiting.pop_front();
        }
    }
    // Also reached when the popped completion was itself empty.
    if (!target) target = std::move(fallback);
    dispatchMain([target, r] {
        if (target) target(r);
    });
    return true;
}

void AlipaySdk::setNextResult(const std::string& resultStatus, const std::string& memo, const std::string& result) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->nextResult = resultDic(resultStatus, memo, result);
}

CallRecord& AlipaySdk::calls() { return impl_->calls; }

void AlipaySdk::reset() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->nextResult.reset();
        // Waiting completions are discarded without being called.
        impl_->waiting.clear();
    }
    impl_->calls.clear();
}

}  // namespace platform
