#include "class/pay/KuvInAppPurchaseManager.h"

#include "class/pay/InAppPurchaseServices.h"
#include "class/service/HttpBaseService.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

using namespace platform;

KuvInAppPurchaseManager::~KuvInAppPurchaseManager() {
    if (timer_) timer_->invalidate();
    if (request_) request_->cancel();
    if (observing_) PaymentQueue::defaultQueue().removeTransactionObserver(this);
}

void KuvInAppPurchaseManager::observeQueue() {
    // Once: a second registration would report every transaction twice.
    if (observing_) return;
    observing_ = true;
    PaymentQueue::defaultQueue().addTransactionObserver(shared_from_this());
}

bool KuvInAppPurchaseManager::RequestProUpgradeProductData(const std::set<std::string>& identifiers) {
    if (identifiers.empty() || !PaymentQueue::canMakePayments()) return false;
    // A timer of an earlier request would otherwise still fire.
    if (timer_) timer_->invalidate();
    std::weak_ptr<KuvInAppPurchaseManager> weak = shared_from_this();
    timer_ = Timer::scheduled(kProductTimeout, false, [weak](Timer&) {
        if (auto m = weak.lock()) m->timerRequstTimeout();
    });
    if (request_) request_->cancel();
    request_ = ProductsRequest::initWithProductIdentifiers(identifiers);
    request_->setDelegate(shared_from_this());
    request_->start();
    return true;
}

void KuvInAppPurchaseManager::timerRequstTimeout() {
    if (auto app = AppServices::shared()) {
        app->closeLumo();
        app->openLumoView_DelayTime(kTimeoutText, 2);
    }
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void KuvInAppPurchaseManager::productsRequest_didReceiveResponse(ProductsRequest&, const ProductsResponse& response) {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->requestedProduct_productIdArray(*this, response.products.empty() ? nullptr : &response.products);
    if (timer_) timer_->invalidate();
    timer_.reset();
}

bool KuvInAppPurchaseManager::purchasePuoduct(const Product* product) {
    if (!product || !PaymentQueue::canMakePayments()) return false;
    observeQueue();
    PaymentQueue::defaultQueue().addPayment(Payment::paymentWithProduct(*product));
    return true;
}

bool KuvInAppPurchaseManager::restorePurchase() {
    if (!PaymentQueue::canMakePayments()) return false;
    observeQueue();
    PaymentQueue::defaultQueue().restoreCompletedTransactions();
    return true;
}

void KuvInAppPurchaseManager::finishPurchase(const std::string& productIdentifier) {
    auto& queue = PaymentQueue::defaultQueue();
    for (const auto& t : queue.transactions()) {
        if (t->transactionState() == PaymentTransactionState::Purchased && t->payment() &&
            t->payment()->productIdentifier() == productIdentifier) {
            queue.finishTransaction(t);
            break;
        }
    }
    forgetOrder(productIdentifier);
}

void KuvInAppPurchaseManager::paymentQueue_updatedTransactions(PaymentQueue& queue,
                                                               const PaymentTransactionList& transactions) {
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    for (const auto& t : transactions) {
        const std::string id = t->payment() ? t->payment()->productIdentifier() : std::string();
        switch (t->transactionState()) {
        case PaymentTransactionState::Purchased:
            // Finished only once the pay server has confirmed the receipt (finishPurchase).
            if (d) d->successfulPurchase_identifier_receipt(*this, id, t->transactionReceipt());
            break;
        case PaymentTransactionState::Restored:
            // An earlier purchase, credited when it was made: no new purchase to report.
            queue.finishTransaction(t);
            break;
        case PaymentTransactionState::Failed:
            if (d)
                d->failedPurchase_error_message(*this, t->error() ? t->error()->code : 0,
                                                t->error() ? t->error()->localizedDescription : std::string());
            queue.finishTransaction(t);
            break;
        default:
            break;
        }
    }
}

void KuvInAppPurchaseManager::paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue&) {
    if (auto d = delegate_.lock(); d && d->answersIncompleteRestore()) d->incompleteRestore(*this);
}

void KuvInAppPurchaseManager::paymentQueue_restoreCompletedTransactionsFailedWithError(PaymentQueue&,
                                                                                       const PaymentError& error) {
    if (auto d = delegate_.lock(); d && d->answersFailedRestore())
        d->failedRestore_error_message(*this, error.code, error.localizedDescription);
}

// ---- open purchases ----

namespace {

// Beside each open order, the account that paid for it (HttpBaseService::accountInUse): the pay server
// credits that account, whoever is logged in when the purchase is confirmed.
constexpr const char* kOpenOrderAccountsKey = "KuvOpenStoreOrderAccounts";

void setOpenOrderAccount(const std::string& productIdentifier, const std::optional<std::string>& account) {
    auto& defaults = UserDefaults::standard();
    const Value old = defaults.objectForKey(kOpenOrderAccountsKey);
    Value kept = Value::map();
    if (old.isMap())
        for (const auto& [k, v] : old.entries())
            if (k != productIdentifier) kept.set(k, v);
    if (account) kept.set(productIdentifier, *account);
    defaults.setObject(kept, kOpenOrderAccountsKey);
}

std::optional<std::string> openOrderAccount(const std::string& productIdentifier) {
    const Value& account = UserDefaults::standard().objectForKey(kOpenOrderAccountsKey)[productIdentifier];
    return account.isText() ? std::optional<std::string>(account.text()) : std::nullopt;
}

}  // namespace

void KuvInAppPurchaseManager::rememberOrder(const std::string& productIdentifier, const std::string& orderId) {
    auto& defaults = UserDefaults::standard();
    Value orders = defaults.objectForKey(kOpenOrdersKey);
    if (!orders.isMap()) orders = Value::map();
    orders.set(productIdentifier, orderId);
    defaults.setObject(orders, kOpenOrdersKey);
    setOpenOrderAccount(productIdentifier, HttpBaseService::accountInUse());
}

std::string KuvInAppPurchaseManager::rememberedOrder(const std::string& productIdentifier) {
    const Value orders = UserDefaults::standard().objectForKey(kOpenOrdersKey);
    const Value& id = orders[productIdentifier];
    return id.isText() ? id.text() : std::string();
}

void KuvInAppPurchaseManager::forgetOrder(const std::string& productIdentifier) {
    setOpenOrderAccount(productIdentifier, std::nullopt);
    auto& defaults = UserDefaults::standard();
    Value orders = defaults.objectForKey(kOpenOrdersKey);
    if (!orders.isMap()) return;
    Value kept = Value::map();
    for (const auto& [k, v] : orders.entries())
        if (k != productIdentifier) kept.set(k, v);
    defaults.setObject(kept, kOpenOrdersKey);
}

namespace {

// Confirms one open purchase with the pay server and finishes it on code 1.
class PurchaseRecovery : public HttpBaseServiceDelegate, public std::enable_shared_from_this<PurchaseRecovery> {
public:
    PurchaseRecovery(std::string productId, std::optional<std::string> paidBy)
        : productId_(std::move(productId)), paidBy_(std::move(paidBy)) {}
    void send(const std::string& orderId, const std::string& receipt) {
        request_ = InAppPurchasesService::init();
        request_->setOrderId(orderId);
        request_->setTransactionReceipt(receipt);
        self_ = shared_from_this();  // lives until the reply
        request_->asynchronousRequestWithDelegate(self_);
    }
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                              const std::optional<HttpError>& error) override {
        auto keep = std::move(self_);
        if (error || request_->data()["code"].integerValue() != 1) {
            log(LogLevel::Warning, "store purchase of " + productId_ + " still waits for the pay server");
            return;
        }
        // The figures are the paying account's: another account logged in since keeps its own.
        if (paidBy_ == HttpBaseService::accountInUse()) updateUserFromPayServer(request_->data()["data"], *request_);
        KuvInAppPurchaseManager::finishPurchase(productId_);
    }

private:
    std::string productId_;
    std::optional<std::string> paidBy_;  // none for an order kept before accounts were noted
    std::shared_ptr<InAppPurchasesService> request_;
    std::shared_ptr<PurchaseRecovery> self_;
};

}  // namespace

void KuvInAppPurchaseManager::recoverUnfinishedPurchases() {
    for (const auto& t : PaymentQueue::defaultQueue().transactions()) {
        if (t->transactionState() != PaymentTransactionState::Purchased || !t->payment()) continue;
        const std::string product = t->payment()->productIdentifier();
        const std::string order = rememberedOrder(product);
        if (order.empty()) continue;
        std::make_shared<PurchaseRecovery>(product, openOrderAccount(product))->send(order, t->transactionReceipt());
    }
}
