#include "class/pay/KuvInAppPurchaseManager.h"

#include "class/pay/InAppPurchaseServices.h"
#include "class/service/HttpBaseService.h"
#include "class/store/ShelfSession.h"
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

bool KuvInAppPurchaseManager::purchasePuoduct(const Product* product, const std::string& orderId) {
    // A payment without its order could never be confirmed with the pay server: the person would be
    // charged and credited nothing. No order, no payment.
    if (orderId.empty()) {
        log(LogLevel::Error, "store purchase refused: no pay-server order to confirm it with");
        return false;
    }
    if (!product || !PaymentQueue::canMakePayments()) return false;
    observeQueue();
    auto payment = Payment::paymentWithProduct(*product);
    awaitTransaction(payment, orderId);
    PaymentQueue::defaultQueue().addPayment(payment);
    // The store names the payment's transaction as it takes it: the order goes with it from then on.
    bindAwaitedOrders();
    return true;
}

bool KuvInAppPurchaseManager::restorePurchase() {
    if (!PaymentQueue::canMakePayments()) return false;
    observeQueue();
    PaymentQueue::defaultQueue().restoreCompletedTransactions();
    return true;
}

void KuvInAppPurchaseManager::finishPurchase(const std::string& transactionIdentifier) {
    auto& queue = PaymentQueue::defaultQueue();
    for (const auto& t : queue.transactions()) {
        if (t->transactionState() == PaymentTransactionState::Purchased &&
            t->transactionIdentifier() == transactionIdentifier) {
            queue.finishTransaction(t);
            break;
        }
    }
    forgetTransaction(transactionIdentifier);
}

void KuvInAppPurchaseManager::paymentQueue_updatedTransactions(PaymentQueue& queue,
                                                               const PaymentTransactionList& transactions) {
    auto keep = shared_from_this();
    bindAwaitedOrders();
    auto d = delegate_.lock();
    for (const auto& t : transactions) {
        const std::string id = t->payment() ? t->payment()->productIdentifier() : std::string();
        switch (t->transactionState()) {
        case PaymentTransactionState::Purchased:
            // Finished only once the pay server has confirmed the receipt (finishPurchase).
            if (d) d->successfulPurchase_identifier_receipt(*this, id, t->transactionReceipt(), t->transactionIdentifier());
            break;
        case PaymentTransactionState::Restored:
            // An earlier purchase, credited when it was made: no new purchase to report.
            queue.finishTransaction(t);
            break;
        case PaymentTransactionState::Failed:
            // Nothing was charged: its order is nobody's to confirm.
            forgetTransaction(t->transactionIdentifier());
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

struct KeptOrder {
    std::string order;
    std::optional<std::string> paidBy;  // none for an order kept before accounts were noted
};

// Payments added whose transaction the store has not named yet, with their orders (main thread).
struct AwaitedOrder {
    std::weak_ptr<Payment> payment;
    KeptOrder kept;
};
std::vector<AwaitedOrder>& awaitedOrders() {
    static std::vector<AwaitedOrder> awaited;
    return awaited;
}

void keepOrderForTransaction(const std::string& transaction, const KeptOrder& kept) {
    auto& defaults = UserDefaults::standard();
    Value orders = defaults.objectForKey(KuvInAppPurchaseManager::kOpenOrdersKey);
    if (!orders.isMap()) orders = Value::map();
    Value entry = Value::map({{"order", kept.order}});
    if (kept.paidBy) entry.set("account", *kept.paidBy);
    orders.set(transaction, entry);
    defaults.setObject(orders, KuvInAppPurchaseManager::kOpenOrdersKey);
}

std::optional<KeptOrder> keptOrder(const std::string& transaction) {
    const Value& entry = UserDefaults::standard().objectForKey(KuvInAppPurchaseManager::kOpenOrdersKey)[transaction];
    if (!entry["order"].isText() || entry["order"].text().empty()) return std::nullopt;
    const Value& account = entry["account"];
    return KeptOrder{entry["order"].text(), account.isText() ? std::optional<std::string>(account.text()) : std::nullopt};
}

Value withoutKey(const Value& map, const std::string& key) {
    Value kept = Value::map();
    if (map.isMap())
        for (const auto& [k, v] : map.entries())
            if (k != key) kept.set(k, v);
    return kept;
}

// An order an earlier version kept for the product, moved to the open purchase's transaction: it goes to
// one open purchase of that product only, and is kept under the transaction before it leaves its old
// place, so a confirmation that fails finds it there at the next launch.
std::optional<KeptOrder> moveLegacyOrderTo(const std::string& transaction, const std::string& product) {
    auto& defaults = UserDefaults::standard();
    const Value orders = defaults.objectForKey(KuvInAppPurchaseManager::kLegacyOrdersKey);
    const Value& order = orders[product];
    if (!order.isText() || order.text().empty()) return std::nullopt;
    const Value accounts = defaults.objectForKey(KuvInAppPurchaseManager::kLegacyOrderAccountsKey);
    const Value& account = accounts[product];
    KeptOrder kept{order.text(), account.isText() ? std::optional<std::string>(account.text()) : std::nullopt};
    keepOrderForTransaction(transaction, kept);
    defaults.setObject(withoutKey(orders, product), KuvInAppPurchaseManager::kLegacyOrdersKey);
    if (accounts.isMap()) defaults.setObject(withoutKey(accounts, product), KuvInAppPurchaseManager::kLegacyOrderAccountsKey);
    return kept;
}

}  // namespace

void KuvInAppPurchaseManager::awaitTransaction(const std::shared_ptr<Payment>& payment, const std::string& orderId) {
    // The account the order was made for: the pay server credits it, whoever is logged in when the
    // purchase is confirmed.
    awaitedOrders().push_back({payment, KeptOrder{orderId, loginInUse().account()}});
}

void KuvInAppPurchaseManager::bindAwaitedOrders() {
    auto& awaited = awaitedOrders();
    if (awaited.empty()) return;
    for (const auto& t : PaymentQueue::defaultQueue().transactions()) {
        if (!t->payment() || t->transactionIdentifier().empty()) continue;
        for (auto it = awaited.begin(); it != awaited.end(); ++it) {
            if (it->payment.lock() != t->payment()) continue;
            keepOrderForTransaction(t->transactionIdentifier(), it->kept);
            awaited.erase(it);
            break;
        }
    }
    std::erase_if(awaited, [](const AwaitedOrder& a) { return a.payment.expired(); });
}

std::string KuvInAppPurchaseManager::orderForTransaction(const std::string& transactionIdentifier) {
    bindAwaitedOrders();
    const auto kept = keptOrder(transactionIdentifier);
    return kept ? kept->order : std::string();
}

void KuvInAppPurchaseManager::forgetTransaction(const std::string& transactionIdentifier) {
    auto& defaults = UserDefaults::standard();
    const Value orders = defaults.objectForKey(kOpenOrdersKey);
    if (!orders.isMap() || orders[transactionIdentifier].isMissing()) return;
    defaults.setObject(withoutKey(orders, transactionIdentifier), kOpenOrdersKey);
}

namespace {

// Confirms one open purchase with the pay server and finishes it on code 1.
class PurchaseRecovery : public HttpBaseServiceDelegate, public std::enable_shared_from_this<PurchaseRecovery> {
public:
    PurchaseRecovery(std::string transaction, std::optional<std::string> paidBy)
        : transaction_(std::move(transaction)), paidBy_(std::move(paidBy)) {}
    void send(const std::string& orderId, const std::string& receipt) {
        request_ = InAppPurchasesService::init();
        request_->setOrderId(orderId);
        request_->setTransactionReceipt(receipt);
        self_ = shared_from_this();  // lives until the reply
        request_->setLogin(loginInUse());
        request_->asynchronousRequestWithDelegate(self_);
    }
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                              const std::optional<HttpError>& error) override {
        auto keep = std::move(self_);
        // Only the pay server's plain yes lets the store's receipt go: an error page, or a code of true
        // or "1abc", keeps the purchase open for the next launch.
        if (error || !request_->acknowledged(request_->data())) {
            log(LogLevel::Warning, "store purchase " + transaction_ + " still waits for the pay server");
            return;
        }
        // The figures are the paying account's: another account logged in since keeps its own.
        if (paidBy_ == loginInUse().account()) updateUserFromPayServer(request_->data()["data"], *request_);
        KuvInAppPurchaseManager::finishPurchase(transaction_);
    }

private:
    std::string transaction_;
    std::optional<std::string> paidBy_;  // none for an order kept before accounts were noted
    std::shared_ptr<InAppPurchasesService> request_;
    std::shared_ptr<PurchaseRecovery> self_;
};

}  // namespace

void KuvInAppPurchaseManager::recoverUnfinishedPurchases() {
    bindAwaitedOrders();
    for (const auto& t : PaymentQueue::defaultQueue().transactions()) {
        if (t->transactionState() != PaymentTransactionState::Purchased || !t->payment()) continue;
        const std::string& transaction = t->transactionIdentifier();
        auto kept = keptOrder(transaction);
        // Kept by product by an earlier version: it becomes this transaction's.
        if (!kept) kept = moveLegacyOrderTo(transaction, t->payment()->productIdentifier());
        if (!kept) continue;
        std::make_shared<PurchaseRecovery>(transaction, kept->paidBy)->send(kept->order, t->transactionReceipt());
    }
}
