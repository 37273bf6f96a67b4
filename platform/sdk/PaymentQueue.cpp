/*
 * Runs purchases from payment to finished transaction and keeps a log of the finished ones on
 * disk. addPayment queues a transaction and tells the observers twice through the main run loop,
 * first as created and then with its outcome. The transaction stays queued until
 * finishTransaction, which logs it if it was purchased. restoreCompletedTransactions turns the
 * log's entries into new queued transactions that point back to the originals. One mutex guards
 * the queue, observers, scripted answers and log, and observers are called without it.
 */
#include "platform/sdk/PaymentQueue.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/ProductsRequest.h"

namespace platform {
namespace {

// 1000000001 microseconds is about 17 minutes after 1970, so as a lower bound in idFloorNow it
// matters just when the clock is near or before 1970.
constexpr uint64_t kFirstTransactionId = 1000000001;
// Finishing purchase 1001 drops the oldest entry, which can then no longer be restored.
constexpr size_t kMaxLog = 1000;

// The least id a transaction made now may carry: the microseconds since 1970. Ids never go back within a
// run, and a run after one whose log was lost or damaged still starts past every id that run gave out, so
// the service never sees an id it credited before.
uint64_t idFloorNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    // A clock set before 1970 gives a negative count; it is taken as 0 rather than wrapping to a
    // huge unsigned id.
    return std::max<uint64_t>(kFirstTransactionId, us > 0 ? uint64_t(us) : 0);
}

std::string logPath() { return files::join(files::join(Sandbox::library(), "Store"), "PurchaseLog.json"); }

// The receipt names the bundle, the product and the transaction: the same bytes for the same
// transaction, so the pay server's side can be checked in tests.
std::string makeReceipt(const std::string& productId, int quantity, const std::string& transactionId,
                        const std::string& originalId) {
    return Value::map({{"bundle_id", Bundle::identifier()},
                       {"product_id", productId},
                       {"quantity", quantity},
                       {"transaction_id", transactionId},
                       {"original_transaction_id", originalId}})
        .toJSON();
}

}  // namespace

// ---- payments ----

std::shared_ptr<Payment> Payment::paymentWithProduct(const Product& product) {
    return paymentWithProductIdentifier(product.productIdentifier);
}

std::shared_ptr<Payment> Payment::paymentWithProductIdentifier(const std::string& identifier) {
    auto p = std::make_shared<Payment>();
    p->productIdentifier_ = identifier;
    return p;
}

// ---- the queue ----

struct PaymentQueue::Impl {
    // Not recursive. ensureLog, saveLog and takeId expect it to be held already, while notify
    // locks it itself and so must be called without it.
    mutable std::mutex mutex;
    bool canPay = true;
    // Held weakly, so the queue does not keep an observer alive; expired entries are cleared when
    // observers are added or removed.
    std::vector<std::weak_ptr<PaymentTransactionObserver>> observers;
    PaymentTransactionList queue;
    // Scripted answer for one payment; the next addPayment uses it up.
    std::optional<std::pair<Outcome, PaymentError>> next;
    std::optional<PaymentError> nextRestoreError;
    mutable bool logLoaded = false;
    // The sandbox generation the log was read under. When the sandbox's number differs, the log in
    // memory belongs to another sandbox and is read again.
    mutable uint64_t logGeneration = 0;
    mutable std::vector<LogEntry> log;
    // Only moves up as ids are given out and logs are read, across a change of sandbox too; reset
    // is what sets it back.
    mutable uint64_t nextId = kFirstTransactionId;
    CallRecord calls;

    void ensureLog() const {  // with mutex held
        if (logLoaded && logGeneration == Sandbox::generation()) return;
        // Set before reading, so an absent file counts as an empty log and is not looked for on
        // every call.
        logLoaded = true;
        logGeneration = Sandbox::generation();
        log.clear();
        if (auto bytes = files::read(logPath())) {
            Value stored = Value::parseJSON(*bytes);
            bool damaged = !stored.isMap() || !stored["purchases"].isList();
            for (const auto& v : stored["purchases"].items()) {
                // A stored quantity below 1 is read as 1.
                LogEntry e{v["transaction_id"].stringValue(), v["product_id"].stringValue(),
                           std::max(1, v["quantity"].intValue()), v["date"].doubleValue()};
                // An entry without a transaction or product id cannot be restored. It is skipped,
                // the rest is still used, and the file counts as damaged.
                if (e.transactionIdentifier.empty() || e.productIdentifier.empty()) {
                    damaged = true;
                    continue;
                }
                log.push_back(e);
                // A negative number becomes 0, which cannot lower nextId. A logged id of
                // 1700000000000005 raises nextId to at least 1700000000000006.
                uint64_t id = static_cast<uint64_t>(std::max<int64_t>(0, Value(e.transactionIdentifier).longLongValue()));
                nextId = std::max(nextId, id + 1);
            }
            // What it held is the person's purchases: kept beside, never written over by the next one.
            if (damaged) damagedfiles::keepBeside(logPath());
        }
    }

    void saveLog() const {  // with mutex held
        Value list = Value::list();
        for (const auto& e : log)
            list.push(Value::map({{"transaction_id", e.transactionIdentifier},
                                  {"product_id", e.productIdentifier},
                                  {"quantity", e.quantity},
                                  {"date", e.date}}));
        // Writes the whole log each time. A failed write leaves a warning and the log in memory as
        // it was.
        std::string dir = files::deletingLastPathComponent(logPath());
        if (!files::makeDirectories(dir) || !files::writeAtomic(logPath(), Value::map({{"purchases", list}}).toJSON()))
            platform::log(LogLevel::Warning, "store: cannot write the purchase log " + logPath());
    }

    // Loading the log first puts nextId past every id in it, and the clock's floor may then raise
    // it further. With nextId at 1700000000000006 and the clock at 1700000000000003 the id is
    // 1700000000000006. Two calls within one microsecond still differ, because nextId is increased
    // after each.
    std::string takeId() {  // with mutex held
        ensureLog();
        nextId = std::max(nextId, idFloorNow());
        return std::to_string(nextId++);
    }
};

PaymentQueue::PaymentQueue() : impl_(new Impl) {}

PaymentQueue& PaymentQueue::defaultQueue() {
    static PaymentQueue* q = new PaymentQueue;
    return *q;
}

bool PaymentQueue::canMakePayments() {
    auto& q = defaultQueue();
    std::lock_guard<std::mutex> lock(q.impl_->mutex);
    return q.impl_->canPay;
}

void PaymentQueue::setCanMakePayments(bool can) {
    auto& q = defaultQueue();
    std::lock_guard<std::mutex> lock(q.impl_->mutex);
    q.impl_->canPay = can;
}

void PaymentQueue::addTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer) {
    impl_->calls.add("addTransactionObserver");
    if (!observer) return;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto& obs = impl_->observers;
    // Expired entries go first, so the list does not grow with observers that are gone.
    obs.erase(std::remove_if(obs.begin(), obs.end(), [](const auto& w) { return w.expired(); }), obs.end());
    // An observer added twice is kept once and so hears each update once.
    for (const auto& w : obs)
        if (w.lock() == observer) return;
    obs.push_back(observer);
}

void PaymentQueue::removeTransactionObserver(const PaymentTransactionObserver* observer) {
    impl_->calls.add("removeTransactionObserver");
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto& obs = impl_->observers;
    obs.erase(std::remove_if(obs.begin(), obs.end(),
                             [&](const auto& w) {
                                 auto o = w.lock();
                                 // Also drops expired entries. That covers an observer that
                                 // removes itself in its destructor, when its weak pointer can no
                                 // longer be locked and compared.
                                 return !o || o.get() == observer;
                             }),
              obs.end());
}

size_t PaymentQueue::observerCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    size_t n = 0;
    for (const auto& w : impl_->observers) n += w.expired() ? 0 : 1;
    return n;
}

void PaymentQueue::notify(const std::function<void(PaymentTransactionObserver&)>& call) {
    // Strong pointers keep the observers alive for the whole round. An observer added during the
    // round is not in this list and first hears the next one.
    std::vector<std::shared_ptr<PaymentTransactionObserver>> living;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (const auto& w : impl_->observers)
            if (auto o = w.lock()) living.push_back(std::move(o));
    }
    for (const auto& o : living) {
        // An observer removed by an earlier one in this round is not called.
        bool still;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            still = std::any_of(impl_->observers.begin(), impl_->observers.end(),
                                [&](const auto& w) { return w.lock() == o; });
        }
        // Called without the mutex, so an observer may call finishTransaction, addPayment or
        // removeTransactionObserver from inside its callback.
        if (still) call(*o);
    }
}

void PaymentQueue::addPayment(const std::shared_ptr<Payment>& payment) {
    impl_->calls.add("addPayment", Value::map({{"productIdentifier", payment ? payment->productIdentifier() : ""},
                                               {"quantity", payment ? payment->quantity() : 0}}));
    if (!payment) return;
    auto t = std::make_shared<PaymentTransaction>();
    Outcome outcome = Outcome::Purchased;
    PaymentError error;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        t->payment_ = payment;
        t->identifier_ = impl_->takeId();
        t->date_ = now();
        impl_->queue.push_back(t);
        // Used up even when one of the checks below replaces the outcome with a failure.
        if (impl_->next) {
            outcome = impl_->next->first;
            error = impl_->next->second;
            impl_->next.reset();
        }
        // These failures win over the scripted outcome, and a ban on payments wins over an empty
        // product id.
        if (!impl_->canPay) {
            outcome = Outcome::Failed;
            error = {kPaymentErrorPaymentNotAllowed, "此设备不允许购买"};
        } else if (payment->productIdentifier().empty()) {
            outcome = Outcome::Failed;
            error = {kPaymentErrorPaymentInvalid, "无效的购买"};
        }
    }
    dispatchMain([this, t] { notify([&](auto& o) { o.paymentQueue_updatedTransactions(*this, {t}); }); });
    // The transaction stays in the queue as created, with no second update.
    if (outcome == Outcome::StaysPurchasing) return;
    // The state changes inside this second block, not before it is queued, so that observers see
    // the transaction in its first state during the first update.
    dispatchMain([this, t, outcome, error] {
        switch (outcome) {
            case Outcome::Purchased:
                t->state_ = PaymentTransactionState::Purchased;
                // A first purchase is its own original, so both ids in the receipt are the same.
                t->receipt_ = makeReceipt(t->payment_->productIdentifier(), t->payment_->quantity(), t->identifier_,
                                          t->identifier_);
                break;
            case Outcome::Failed:
                t->state_ = PaymentTransactionState::Failed;
                t->error_ = error;
                break;
            // Deferred is what remains here: Purchased and Failed have their own cases, and
            // StaysPurchasing returned earlier.
            default:
                t->state_ = PaymentTransactionState::Deferred;
                break;
        }
        notify([&](auto& o) { o.paymentQueue_updatedTransactions(*this, {t}); });
    });
}

void PaymentQueue::finishTransaction(const std::shared_ptr<PaymentTransaction>& t) {
    impl_->calls.add("finishTransaction", Value::map({{"transactionIdentifier", t ? t->identifier_ : ""}}));
    if (!t) return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        auto it = std::find(impl_->queue.begin(), impl_->queue.end(), t);
        // A transaction finished before is no longer queued, so a second call neither logs it
        // again nor tells the observers.
        if (it == impl_->queue.end()) return;
        if (t->state_ == PaymentTransactionState::Purchasing) {
            platform::log(LogLevel::Warning, "store: a purchasing transaction cannot be finished");
            return;
        }
        impl_->queue.erase(it);
        // Failed, deferred and restored transactions leave the queue without a log entry. If
        // restored ones were logged, each restore would add to what the next one returns.
        if (t->state_ == PaymentTransactionState::Purchased) {
            impl_->ensureLog();
            impl_->log.push_back({t->identifier_, t->payment_->productIdentifier(), t->payment_->quantity(), t->date_});
            if (impl_->log.size() > kMaxLog) impl_->log.erase(impl_->log.begin());
            impl_->saveLog();
        }
    }
    // Queued after the lock has ended, since notify takes the mutex itself.
    dispatchMain([this, t] { notify([&](auto& o) { o.paymentQueue_removedTransactions(*this, {t}); }); });
}

void PaymentQueue::restoreCompletedTransactions() {
    impl_->calls.add("restoreCompletedTransactions");
    dispatchMain([this] {
        std::optional<PaymentError> error;
        PaymentTransactionList restored;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            // A scripted error fails one restore: nothing is queued, and the finished call below
            // is not made.
            if (impl_->nextRestoreError) {
                error = impl_->nextRestoreError;
                impl_->nextRestoreError.reset();
            } else {
                impl_->ensureLog();
                // A copy, because takeId calls ensureLog, which may clear and refill the log while
                // this loop runs.
                auto entries = impl_->log;
                for (const auto& e : entries) {
                    auto original = std::make_shared<PaymentTransaction>();
                    original->state_ = PaymentTransactionState::Purchased;
                    original->payment_ = Payment::paymentWithProductIdentifier(e.productIdentifier);
                    original->payment_->setQuantity(e.quantity);
                    original->identifier_ = e.transactionIdentifier;
                    original->date_ = e.date;
                    original->receipt_ = makeReceipt(e.productIdentifier, e.quantity, e.transactionIdentifier,
                                                     e.transactionIdentifier);
                    auto t = std::make_shared<PaymentTransaction>();
                    t->state_ = PaymentTransactionState::Restored;
                    t->payment_ = original->payment_;
                    // Each restore gives out new ids. If purchase A is restored as B, the receipt
                    // names B as the transaction and A as the original, so the two can be matched.
                    t->identifier_ = impl_->takeId();
                    t->date_ = now();
                    t->receipt_ = makeReceipt(e.productIdentifier, e.quantity, t->identifier_, e.transactionIdentifier);
                    t->original_ = original;
                    // Restored transactions wait in the queue like new purchases until
                    // finishTransaction is called for them.
                    impl_->queue.push_back(t);
                    restored.push_back(t);
                }
            }
        }
        if (error) {
            PaymentError err = *error;
            notify([&](auto& o) { o.paymentQueue_restoreCompletedTransactionsFailedWithError(*this, err); });
            return;
        }
        // All restored transactions arrive in one update, before the finished call. With an empty
        // log the update is left out and the finished call still comes.
        if (!restored.empty()) notify([&](auto& o) { o.paymentQueue_updatedTransactions(*this, restored); });
        notify([&](auto& o) { o.paymentQueueRestoreCompletedTransactionsFinished(*this); });
    });
}

PaymentTransactionList PaymentQueue::transactions() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->queue;
}

void PaymentQueue::setNextOutcome(Outcome outcome, PaymentError error) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Setting it again before a payment replaces the earlier answer; outcomes do not queue up.
    impl_->next = std::make_pair(outcome, error);
}

void PaymentQueue::setNextRestoreError(PaymentError error) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->nextRestoreError = error;
}

std::vector<PaymentQueue::LogEntry> PaymentQueue::purchaseLog() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Loads the log if needed, so it can be read before any payment is made in this run.
    impl_->ensureLog();
    return impl_->log;
}

CallRecord& PaymentQueue::calls() { return impl_->calls; }

void PaymentQueue::reset() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->canPay = true;
        impl_->observers.clear();
        impl_->queue.clear();
        impl_->next.reset();
        impl_->nextRestoreError.reset();
        // The log file is not deleted. The next use reads it again and raises nextId past the ids
        // in it, so finished purchases survive a reset.
        impl_->logLoaded = false;
        impl_->log.clear();
        impl_->nextId = kFirstTransactionId;
    }
    impl_->calls.clear();
}

}  // namespace platform
