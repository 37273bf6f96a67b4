#pragma once
// Stand-in of the platform store's payment queue (one per process): payments, transactions with their
// states, observers, finishing, and restoring earlier purchases.
//
// Local behaviour: an added payment goes through "purchasing" and then, on a later turn of the main
// run loop, to "purchased" (or the failed or deferred state a test scripts). A purchased transaction
// stays in the queue until it is finished; finishing writes it to the purchase log in the sandbox
// (Library/Store/PurchaseLog.json). A restore replays the finished purchases of that log as
// "restored" transactions, then reports the restore finished. Every observer call runs on the main run
// loop; observers are held weakly and added once.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdk/SdkSupport.h"

namespace platform {

struct Product;

struct PaymentError {
    int code = 0;
    std::string localizedDescription;
};

enum PaymentErrorCode : int {
    kPaymentErrorUnknown = 0,
    kPaymentErrorClientInvalid = 1,
    kPaymentErrorPaymentCancelled = 2,
    kPaymentErrorPaymentInvalid = 3,
    kPaymentErrorPaymentNotAllowed = 4,
    kPaymentErrorStoreProductNotAvailable = 5,
};

enum class PaymentTransactionState { Purchasing = 0, Purchased = 1, Failed = 2, Restored = 3, Deferred = 4 };

class Payment {
public:
    static std::shared_ptr<Payment> paymentWithProduct(const Product& product);
    static std::shared_ptr<Payment> paymentWithProductIdentifier(const std::string& identifier);
    const std::string& productIdentifier() const { return productIdentifier_; }
    int quantity() const { return quantity_; }
    void setQuantity(int q) { quantity_ = q > 0 ? q : 1; }

private:
    std::string productIdentifier_;
    int quantity_ = 1;
};

class PaymentTransaction {
public:
    PaymentTransactionState transactionState() const { return state_; }
    const std::shared_ptr<Payment>& payment() const { return payment_; }
    const std::string& transactionIdentifier() const { return identifier_; }
    double transactionDate() const { return date_; }  // seconds since 1970
    // The receipt of a purchased or restored transaction (empty otherwise); the same bytes for the
    // same transaction every time.
    const std::string& transactionReceipt() const { return receipt_; }
    const std::optional<PaymentError>& error() const { return error_; }
    // For a restored transaction: the purchase it restores.
    const std::shared_ptr<PaymentTransaction>& originalTransaction() const { return original_; }

private:
    friend class PaymentQueue;
    PaymentTransactionState state_ = PaymentTransactionState::Purchasing;
    std::shared_ptr<Payment> payment_;
    std::string identifier_;
    double date_ = 0;
    std::string receipt_;
    std::optional<PaymentError> error_;
    std::shared_ptr<PaymentTransaction> original_;
};

using PaymentTransactionList = std::vector<std::shared_ptr<PaymentTransaction>>;

class PaymentQueue;

class PaymentTransactionObserver {
public:
    virtual ~PaymentTransactionObserver() = default;
    virtual void paymentQueue_updatedTransactions(PaymentQueue& queue, const PaymentTransactionList& transactions) = 0;
    virtual void paymentQueue_removedTransactions(PaymentQueue& /*queue*/, const PaymentTransactionList& /*t*/) {}
    virtual void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue& /*queue*/) {}
    virtual void paymentQueue_restoreCompletedTransactionsFailedWithError(PaymentQueue& /*queue*/,
                                                                          const PaymentError& /*error*/) {}
};

class PaymentQueue {
public:
    static PaymentQueue& defaultQueue();
    // Whether this device may pay (yes unless a test says otherwise).
    static bool canMakePayments();

    // Adding an observer that is already there does nothing.
    void addTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer);
    void removeTransactionObserver(const PaymentTransactionObserver* observer);
    void addPayment(const std::shared_ptr<Payment>& payment);
    // Removes a transaction that is no longer purchasing; a purchase goes into the log.
    void finishTransaction(const std::shared_ptr<PaymentTransaction>& transaction);
    void restoreCompletedTransactions();
    // The unfinished transactions, oldest first.
    PaymentTransactionList transactions() const;

    // ---- tests ----
    static void setCanMakePayments(bool can);
    enum class Outcome { Purchased, Failed, Deferred, StaysPurchasing };
    // The outcome of the next payment (once; then Purchased). The error serves a failure.
    void setNextOutcome(Outcome outcome, PaymentError error = {kPaymentErrorPaymentCancelled, "已取消"});
    void setNextRestoreError(PaymentError error);  // once
    struct LogEntry {
        std::string transactionIdentifier;
        std::string productIdentifier;
        int quantity = 1;
        double date = 0;
    };
    std::vector<LogEntry> purchaseLog() const;  // finished purchases, oldest first
    size_t observerCount() const;               // living observers
    CallRecord& calls();  // "addTransactionObserver", "addPayment", "finishTransaction", ...
    // Empties the queue and the scripted answers, drops the observers, reads the log of the current
    // sandbox again.
    void reset();

    struct Impl;

private:
    PaymentQueue();
    void notify(const std::function<void(PaymentTransactionObserver&)>& call);
    Impl* impl_;
};

}  // namespace platform
