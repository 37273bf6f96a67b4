#pragma once
// The store wrapper of the in-app purchase screens: asks the store for products (60 s time-out), buys
// one, restores earlier purchases, and reports to one delegate. A purchased transaction stays open
// until the pay server has confirmed its receipt (finishPurchase); one left open — the app quit, the
// confirmation failed — is sent again by recoverUnfinishedPurchases at the next launch.
//
// The pay server's order of a purchase is kept with the store's transaction, not with the product:
// two purchases of one product (the first still unconfirmed) are two charges, each confirmed and
// finished with its own order.
//
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/sdk/PaymentQueue.h"
#include "platform/sdk/ProductsRequest.h"

class KuvInAppPurchaseManager;

class KuvInAppPurchaseManagerDelegate {
public:
    virtual ~KuvInAppPurchaseManagerDelegate() = default;
    // The store's products, or none (nullptr) when it had none of them.
    virtual void requestedProduct_productIdArray(KuvInAppPurchaseManager& manager,
                                                 const std::vector<platform::Product>* products) = 0;
    // A purchase of the product went through: its receipt, and the store's transaction to confirm and
    // finish (its order: orderForTransaction).
    virtual void successfulPurchase_identifier_receipt(KuvInAppPurchaseManager& manager,
                                                       const std::string& identifier, const std::string& receipt,
                                                       const std::string& transactionIdentifier) = 0;
    virtual void failedPurchase_error_message(KuvInAppPurchaseManager& manager, int64_t code,
                                              const std::string& message) = 0;
    virtual bool answersIncompleteRestore() const { return false; }
    virtual void incompleteRestore(KuvInAppPurchaseManager& /*manager*/) {}
    virtual bool answersFailedRestore() const { return false; }
    virtual void failedRestore_error_message(KuvInAppPurchaseManager& /*manager*/, int64_t /*code*/,
                                             const std::string& /*message*/) {}
};

class KuvInAppPurchaseManager : public std::enable_shared_from_this<KuvInAppPurchaseManager>,
                                public platform::ProductsRequestDelegate,
                                public platform::PaymentTransactionObserver {
public:
    static constexpr double kProductTimeout = 60;
    static constexpr const char* kTimeoutText = "苹果列表请求失败，请检查网络设置";
    // User-defaults key of the pay server's orders of open store purchases, by the store's transaction:
    // {transaction id: {"order": id, "account": the paying account}}.
    static constexpr const char* kOpenOrdersKey = "KuvOpenStoreOrdersByTransaction";
    // Where earlier versions kept them, by product identifier (and the paying account beside, under
    // kLegacyOrderAccountsKey): still read, each given to the first open purchase of its product.
    static constexpr const char* kLegacyOrdersKey = "KuvOpenStoreOrders";
    static constexpr const char* kLegacyOrderAccountsKey = "KuvOpenStoreOrderAccounts";

    static std::shared_ptr<KuvInAppPurchaseManager> init() { return std::make_shared<KuvInAppPurchaseManager>(); }
    ~KuvInAppPurchaseManager() override;

    void setDelegate(std::weak_ptr<KuvInAppPurchaseManagerDelegate> d) { delegate_ = std::move(d); }

    bool RequestProUpgradeProductData(const std::set<std::string>& identifiers);
    // Buys the product for the pay server's order, kept with the store's transaction of this payment. Without
    // an order (an empty id) nothing is bought: the payment could never be confirmed and credited.
    bool purchasePuoduct(const platform::Product* product, const std::string& orderId);
    bool restorePurchase();
    void timerRequstTimeout();
    // The pay server confirmed the purchase: that transaction is finished and its order forgotten.
    static void finishPurchase(const std::string& transactionIdentifier);
    const std::shared_ptr<platform::Timer>& timer() const { return timer_; }

    void productsRequest_didReceiveResponse(platform::ProductsRequest& request,
                                            const platform::ProductsResponse& response) override;
    void paymentQueue_updatedTransactions(platform::PaymentQueue& queue,
                                          const platform::PaymentTransactionList& transactions) override;
    void paymentQueueRestoreCompletedTransactionsFinished(platform::PaymentQueue& queue) override;
    void paymentQueue_restoreCompletedTransactionsFailedWithError(platform::PaymentQueue& queue,
                                                                  const platform::PaymentError& error) override;

    // The pay server's order kept for the store's transaction ("" when none).
    static std::string orderForTransaction(const std::string& transactionIdentifier);
    static void forgetTransaction(const std::string& transactionIdentifier);
    // Sends the receipts of purchased transactions still open in the queue to the pay server with
    // their remembered orders, finishing each once confirmed. Called at launch.
    static void recoverUnfinishedPurchases();

private:
    void observeQueue();
    // The order of a payment added, until the store names its transaction; then kept with it.
    static void awaitTransaction(const std::shared_ptr<platform::Payment>& payment, const std::string& orderId);
    static void bindAwaitedOrders();

    std::weak_ptr<KuvInAppPurchaseManagerDelegate> delegate_;
    std::shared_ptr<platform::Timer> timer_;
    std::shared_ptr<platform::ProductsRequest> request_;
    bool observing_ = false;
};
