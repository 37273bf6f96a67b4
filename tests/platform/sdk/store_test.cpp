// Store stand-in: the product request against the catalogue, and the process-wide payment queue with
// its transaction states, finishing, the purchase log and restores.
#include <memory>
#include <string>
#include <vector>

#include "SdkTestSupport.h"
#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/PaymentQueue.h"
#include "platform/sdk/ProductsRequest.h"

using namespace platform;

namespace {

// Answers and failures go to separate lists, so a test can require one and rule out the other. The
// entries are copies and stay readable after the request has gone.
class ProductsDelegate : public ProductsRequestDelegate {
public:
    void productsRequest_didReceiveResponse(ProductsRequest&, const ProductsResponse& r) override {
        responses.push_back(r);
    }
    void request_didFailWithError(ProductsRequest&, const PaymentError& e) override { errors.push_back(e); }
    std::vector<ProductsResponse> responses;
    std::vector<PaymentError> errors;
};

// Records each update as "<product>:<state>" and finishes nothing unless asked to.
class Observer : public PaymentTransactionObserver {
public:
    void paymentQueue_updatedTransactions(PaymentQueue& q, const PaymentTransactionList& ts) override {
        for (const auto& t : ts) {
            // The state is written down as a number at the moment of delivery, so a later change
            // to the transaction cannot alter what was recorded. A purchase of p gives "p:0" while
            // purchasing and "p:1" once purchased.
            updates.push_back(t->payment()->productIdentifier() + ":" +
                              std::to_string(static_cast<int>(t->transactionState())));
            // Keeps the shared pointer, so tests can finish the transaction or compare its
            // identifier later, even after the queue has been reset.
            seen.push_back(t);
            // Purchasing is left out because the queue refuses to finish a transaction in that
            // state; it is finished on its next update instead.
            if (finishAtOnce && t->transactionState() != PaymentTransactionState::Purchasing) q.finishTransaction(t);
        }
        // Counts callbacks, not transactions: one call with two transactions adds 1.
        if (outside) ++*outside;
    }
    void paymentQueue_removedTransactions(PaymentQueue&, const PaymentTransactionList& ts) override {
        // Counts transactions, not callbacks, so a test can wait for a total however the removals
        // are grouped.
        removed += ts.size();
    }
    void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue&) override { ++restoreFinished; }
    void paymentQueue_restoreCompletedTransactionsFailedWithError(PaymentQueue&, const PaymentError& e) override {
        restoreErrors.push_back(e);
    }
    std::vector<std::string> updates;
    PaymentTransactionList seen;
    size_t removed = 0;
    int restoreFinished = 0;
    std::vector<PaymentError> restoreErrors;
    bool finishAtOnce = false;
    // Borrowed from the test and must outlive the observer, so that the count can be read once the
    // observer is gone.
    int* outside = nullptr;
};

// The suffix brings its own leading dot, as in ".productIdVIP1"; nothing is put between the two
// parts.
std::string productId(const std::string& suffix) { return Bundle::identifier() + suffix; }

using StoreTest = sdktest::SdkTest;

// Two identifiers are in the catalogue and one is not. The answer must sort them into products and
// invalid identifiers, not fail as a whole.
TEST_F(StoreTest, ProductRequestAnswersFromTheCatalogueOnTheRunLoop) {
    auto delegate = std::make_shared<ProductsDelegate>();
    auto request = ProductsRequest::initWithProductIdentifiers(
        {productId(".productIdTopup12"), productId(".productIdTopup98"), "com.other.unknown"});
    request->setDelegate(delegate);
    request->start();
    // Taken before the only strong reference in the test is dropped; it shows whether the request
    // is still alive without keeping it so.
    std::weak_ptr<ProductsRequest> weak = request;
    request.reset();  // the store keeps a running request alive
    // Starting a request only schedules the answer. The delegate must not be called from within
    // start().
    EXPECT_TRUE(delegate->responses.empty());
    ASSERT_TRUE(runUntil([&] { return !delegate->responses.empty(); }));
    const auto& r = delegate->responses[0];
    ASSERT_EQ(r.products.size(), 2u);
    EXPECT_EQ(r.products[0].productIdentifier, productId(".productIdTopup12"));
    EXPECT_DOUBLE_EQ(r.products[1].price, 98);
    EXPECT_EQ(r.invalidProductIdentifiers, (std::vector<std::string>{"com.other.unknown"}));
    // The request may still be held while its answer is being delivered, so the remaining work is
    // run before its release is checked.
    drain();
    EXPECT_TRUE(weak.expired()) << "released once answered";
}

TEST_F(StoreTest, ProductRequestSilenceErrorsAndCancel) {
    auto delegate = std::make_shared<ProductsDelegate>();
    // With answers off, a started request must stay silent. Draining the loop, not waiting for a
    // condition, is the way to show that nothing comes.
    ProductsRequest::setStoreAnswers(false);
    auto silent = ProductsRequest::initWithProductIdentifiers({productId(".productIdVIP1")});
    silent->setDelegate(delegate);
    silent->start();
    drain();
    EXPECT_TRUE(delegate->responses.empty());

    // Switching answers on again does not revive the silent request: the last check still finds no
    // response, although that request and its delegate are alive.
    ProductsRequest::setStoreAnswers(true);
    ProductsRequest::setNextError(kPaymentErrorClientInvalid, "无法连接");
    auto failing = ProductsRequest::initWithProductIdentifiers({productId(".productIdVIP1")});
    failing->setDelegate(delegate);
    failing->start();
    auto cancelled = ProductsRequest::initWithProductIdentifiers({productId(".productIdVIP1")});
    cancelled->setDelegate(delegate);
    cancelled->start();
    // Cancelled before the run loop has turned, so its answer was still pending. Had it been
    // delivered, it would show in the responses list that must end up empty.
    cancelled->cancel();
    ASSERT_TRUE(runUntil([&] { return !delegate->errors.empty(); }));
    drain();
    EXPECT_EQ(delegate->errors[0].code, kPaymentErrorClientInvalid);
    EXPECT_TRUE(delegate->responses.empty());
}

TEST_F(StoreTest, CatalogueFromConfiguration) {
    std::string dir = files::join(root_, "res");
    ASSERT_TRUE(files::makeDirectories(dir));
    // The second entry has a price but no identifier, so one product is expected out of two
    // entries.
    ASSERT_TRUE(files::writeAtomic(files::join(dir, "StoreCatalogue.json"),
                                   R"([{"productIdentifier":"p.one","localizedTitle":"一","price":6},{"price":1}])"));
    std::string previous = Bundle::resourcesPath();
    Bundle::setResourcesPath(dir);
    // Has to follow the change of path, so that the catalogue asked for next is read from the new
    // directory and not from what was loaded earlier.
    ProductsRequest::reset();
    auto products = ProductsRequest::catalogue();
    // Put back before the first assertion on the result: a failed ASSERT returns from the test at
    // once and would leave the process-wide path pointing at the temporary directory.
    Bundle::setResourcesPath(previous);
    ASSERT_EQ(products.size(), 1u) << "an entry without an identifier is skipped";
    EXPECT_EQ(products[0].productIdentifier, "p.one");
    EXPECT_DOUBLE_EQ(products[0].price, 6);
}

TEST_F(StoreTest, PurchaseGoesPurchasingThenPurchasedAndStaysUntilFinished) {
    auto& queue = PaymentQueue::defaultQueue();
    auto observer = std::make_shared<Observer>();
    queue.addTransactionObserver(observer);
    // A second registration of the same observer must change nothing; otherwise each update would
    // be recorded twice and the indexes used below would no longer fit.
    queue.addTransactionObserver(observer);  // once only
    EXPECT_EQ(queue.observerCount(), 1u);
    ASSERT_TRUE(PaymentQueue::canMakePayments());

    queue.addPayment(Payment::paymentWithProductIdentifier(productId(".productIdVIP3")));
    EXPECT_TRUE(observer->updates.empty()) << "delivered on the run loop";
    ASSERT_TRUE(runUntil([&] { return observer->updates.size() == 2; }));
    EXPECT_EQ(observer->updates[0], productId(".productIdVIP3") + ":0");
    EXPECT_EQ(observer->updates[1], productId(".productIdVIP3") + ":1");
    // The second update is the purchased one, the first with a receipt to look at.
    auto t = observer->seen[1];
    EXPECT_FALSE(t->transactionReceipt().empty());
    // The receipt is JSON text whose product and transaction identifiers must agree with the
    // transaction that carries it.
    Value receipt = Value::parseJSON(t->transactionReceipt());
    EXPECT_EQ(receipt["product_id"].text(), productId(".productIdVIP3"));
    EXPECT_EQ(receipt["transaction_id"].text(), t->transactionIdentifier());

    ASSERT_EQ(queue.transactions().size(), 1u) << "a purchase waits to be finished";
    // The log is written on finishing, not on purchase. Until then the transaction is found only
    // in the queue.
    EXPECT_TRUE(queue.purchaseLog().empty());
    queue.finishTransaction(t);
    EXPECT_TRUE(queue.transactions().empty());
    // The queue is empty as soon as finishTransaction returns, but observers learn of the removal
    // through the run loop.
    ASSERT_TRUE(runUntil([&] { return observer->removed == 1; }));
    ASSERT_EQ(queue.purchaseLog().size(), 1u);
    EXPECT_EQ(queue.purchaseLog()[0].transactionIdentifier, t->transactionIdentifier());
}

TEST_F(StoreTest, ScriptedOutcomes) {
    auto& queue = PaymentQueue::defaultQueue();
    auto observer = std::make_shared<Observer>();
    queue.addTransactionObserver(observer);
    struct Case {
        PaymentQueue::Outcome outcome;
        PaymentTransactionState state;
    };
    // The order is relied on later: neither transaction is finished in the loop, so the failed one
    // stays first in the queue and can be fetched as transactions()[0].
    const std::vector<Case> cases = {{PaymentQueue::Outcome::Failed, PaymentTransactionState::Failed},
                                     {PaymentQueue::Outcome::Deferred, PaymentTransactionState::Deferred}};
    for (const auto& c : cases) {
        // Cleared for each case, so that the wait for two entries means this payment's Purchasing
        // update and its outcome.
        observer->seen.clear();
        // The outcome applies to the next payment, so it has to be set before addPayment.
        queue.setNextOutcome(c.outcome, {kPaymentErrorPaymentCancelled, "用户取消"});
        queue.addPayment(Payment::paymentWithProductIdentifier(productId(".productIdVIP1")));
        ASSERT_TRUE(runUntil([&] { return observer->seen.size() == 2; }));
        EXPECT_EQ(observer->seen[1]->transactionState(), c.state);
        EXPECT_TRUE(observer->seen[1]->transactionReceipt().empty());
    }
    ASSERT_TRUE(observer->seen.size() == 2);
    auto failed = queue.transactions()[0];
    ASSERT_TRUE(failed->error());
    EXPECT_EQ(failed->error()->code, kPaymentErrorPaymentCancelled);
    EXPECT_EQ(failed->error()->localizedDescription, "用户取消");

    observer->seen.clear();
    queue.setNextOutcome(PaymentQueue::Outcome::StaysPurchasing);
    queue.addPayment(Payment::paymentWithProductIdentifier(productId(".productIdVIP1")));
    // Only the Purchasing update is due, and no second one will come to wait for, so the loop is
    // drained instead.
    drain();
    ASSERT_EQ(observer->seen.size(), 1u);
    queue.finishTransaction(observer->seen[0]);  // refused: still purchasing
    // The failed, the deferred and the still purchasing transaction: 3. A finish that was not
    // refused would leave 2.
    EXPECT_EQ(queue.transactions().size(), 3u);

    queue.finishTransaction(failed);  // a failure is finished but never logged
    drain();
    EXPECT_TRUE(queue.purchaseLog().empty());
}

TEST_F(StoreTest, PaymentsNotAllowedOrInvalidFail) {
    auto& queue = PaymentQueue::defaultQueue();
    auto observer = std::make_shared<Observer>();
    queue.addTransactionObserver(observer);
    PaymentQueue::setCanMakePayments(false);
    EXPECT_FALSE(PaymentQueue::canMakePayments());
    queue.addPayment(Payment::paymentWithProductIdentifier(productId(".productIdVIP1")));
    // Allowed again before the run loop turns, yet the first payment still has to fail as not
    // allowed: the setting counts at the time of addPayment, not at delivery.
    PaymentQueue::setCanMakePayments(true);
    queue.addPayment(Payment::paymentWithProductIdentifier(""));
    queue.addPayment(nullptr);
    // Two payments with two updates each make 4; the null payment adds none. The drain and second
    // check below make sure that nothing more arrives late.
    ASSERT_TRUE(runUntil([&] { return observer->seen.size() == 4; }));
    drain();
    EXPECT_EQ(observer->seen.size(), 4u);
    // Entries 0 and 1 belong to the first payment and 2 and 3 to the second, so the errors sit at
    // the odd indexes.
    EXPECT_EQ(observer->seen[1]->error()->code, kPaymentErrorPaymentNotAllowed);
    EXPECT_EQ(observer->seen[3]->error()->code, kPaymentErrorPaymentInvalid);
}

TEST_F(StoreTest, RestoreReplaysOnlyFinishedPurchasesFromTheLog) {
    auto& queue = PaymentQueue::defaultQueue();
    auto observer = std::make_shared<Observer>();
    queue.addTransactionObserver(observer);
    queue.addPayment(Payment::paymentWithProductIdentifier(productId(".productIdVIP6")));
    ASSERT_TRUE(runUntil([&] { return observer->seen.size() == 2; }));
    auto first = observer->seen[1];
    // Finishing puts this purchase in the log, which is what makes it restorable. The next one is
    // delivered but not finished, and so must not come back.
    queue.finishTransaction(first);
    queue.addPayment(Payment::paymentWithProductIdentifier(productId(".productIdVIP12")));  // left unfinished
    ASSERT_TRUE(runUntil([&] { return observer->seen.size() == 4; }));
    drain();

    // A new process: the log is read again from the sandbox.
    queue.reset();
    queue.addTransactionObserver(observer);
    // Emptied so that the counts below cover the restore alone and not the four updates from
    // before the reset.
    observer->seen.clear();
    observer->updates.clear();
    queue.restoreCompletedTransactions();
    ASSERT_TRUE(runUntil([&] { return observer->restoreFinished == 1; }));
    // A restored purchase arrives in a single update, without a Purchasing one before it.
    ASSERT_EQ(observer->seen.size(), 1u);
    auto restored = observer->seen[0];
    EXPECT_EQ(restored->transactionState(), PaymentTransactionState::Restored);
    EXPECT_EQ(restored->payment()->productIdentifier(), productId(".productIdVIP6"));
    ASSERT_TRUE(restored->originalTransaction());
    EXPECT_EQ(restored->originalTransaction()->transactionIdentifier(), first->transactionIdentifier());
    // The restore is a transaction of its own with a new identifier; the link to the first
    // purchase is kept through originalTransaction and in the receipt.
    EXPECT_NE(restored->transactionIdentifier(), first->transactionIdentifier());
    EXPECT_EQ(Value::parseJSON(restored->transactionReceipt())["original_transaction_id"].text(),
              first->transactionIdentifier());
    // The receipt is the same bytes for the same purchase, also after a restart.
    EXPECT_EQ(restored->originalTransaction()->transactionReceipt(), first->transactionReceipt());
    EXPECT_EQ(queue.transactions().size(), 1u) << "restored transactions wait to be finished too";
    queue.finishTransaction(restored);
    drain();
    // The one entry is still the first purchase. If restores were logged as well, the log would
    // grow with each restore and replay the same purchase several times.
    EXPECT_EQ(queue.purchaseLog().size(), 1u) << "finishing a restore logs nothing new";
}

TEST_F(StoreTest, RestoreWithEmptyLogOrFailure) {
    auto& queue = PaymentQueue::defaultQueue();
    auto observer = std::make_shared<Observer>();
    queue.addTransactionObserver(observer);
    queue.restoreCompletedTransactions();
    // An empty log is not an error: the restore still reports that it finished, only with no
    // transactions before that.
    ASSERT_TRUE(runUntil([&] { return observer->restoreFinished == 1; }));
    EXPECT_TRUE(observer->updates.empty());

    queue.setNextRestoreError({kPaymentErrorUnknown, "无法连接到商店"});
    queue.restoreCompletedTransactions();
    ASSERT_TRUE(runUntil([&] { return !observer->restoreErrors.empty(); }));
    EXPECT_EQ(observer->restoreErrors[0].localizedDescription, "无法连接到商店");
    // Still 1 from the first restore: a failed restore reports its error in place of finishing,
    // not in addition to it.
    EXPECT_EQ(observer->restoreFinished, 1);
}

TEST_F(StoreTest, DamagedLogReadsAsEmpty) {
    std::string dir = files::join(Sandbox::library(), "Store");
    ASSERT_TRUE(files::makeDirectories(dir));
    // The file is valid JSON with the right outer shape, but neither entry is usable: one has a
    // number for its product identifier and the other is a plain string.
    ASSERT_TRUE(files::writeAtomic(files::join(dir, "PurchaseLog.json"), R"({"purchases":[{"product_id":1},"x"]})"));
    auto& queue = PaymentQueue::defaultQueue();
    // The queue is one object for the whole process and may have read its log already; the reset
    // makes it look at the file just written.
    queue.reset();
    EXPECT_TRUE(queue.purchaseLog().empty());
}

// A purchase log found damaged (not JSON, another shape, entries that cannot be read) is kept beside
// rather than written over by the next purchase, and the next purchase's id is none given before: the
// service must never see a transaction it credited already come again.
TEST_F(StoreTest, ADamagedLogIsKeptBesideAndNoTransactionIdComesAgain) {
    const std::string log = files::join(files::join(Sandbox::library(), "Store"), "PurchaseLog.json");
    // Cut-off JSON, an object where the list should be, and an entry with nothing but a product
    // identifier: one sample for each kind of damage.
    for (const char* damage : {"{\"purchases\": [", R"({"purchases":{"a":1}})", R"({"purchases":[{"product_id":"p"}]})"}) {
        SCOPED_TRACE(damage);
        auto& queue = PaymentQueue::defaultQueue();
        queue.reset();
        platform::damagedfiles::resetForTests();
        // The previous pass leaves both a log and a kept copy behind. Both are removed, so that
        // each kind of damage starts with no log and the copy found later is from this pass.
        files::removeFile(log);
        files::removeFile(log + platform::damagedfiles::kSuffix);
        auto observer = std::make_shared<Observer>();
        // Finishing from inside the update gets the purchase into the log without further steps;
        // the removal count then tells when that is done.
        observer->finishAtOnce = true;
        queue.addTransactionObserver(observer);
        queue.addPayment(Payment::paymentWithProductIdentifier(productId(".productIdVIP3")));
        ASSERT_TRUE(runUntil([&] { return observer->removed == 1; }));
        ASSERT_EQ(queue.purchaseLog().size(), 1u);
        const std::string credited = queue.purchaseLog()[0].transactionIdentifier;

        // None of the damaged texts holds the credited identifier, so once the log is overwritten
        // the queue cannot learn from it which numbers were used.
        ASSERT_TRUE(files::writeAtomic(log, damage));
        queue.reset();  // as a new run, reading the damaged log
        queue.addTransactionObserver(observer);
        queue.addPayment(Payment::paymentWithProductIdentifier(productId(".productIdVIP3")));
        // The same observer serves both runs and its count is not cleared, so the second removal
        // brings it to 2.
        ASSERT_TRUE(runUntil([&] { return observer->removed == 2; }));
        EXPECT_EQ(files::read(log + platform::damagedfiles::kSuffix), std::optional<std::string>(damage));
        // The record names the log itself, not the copy with the suffix.
        EXPECT_EQ(platform::damagedfiles::takeKeptThisRun(), std::vector<std::string>{log});
        ASSERT_EQ(queue.purchaseLog().size(), 1u);
        const std::string next = queue.purchaseLog()[0].transactionIdentifier;
        EXPECT_NE(next, credited);
        // Compared as numbers, because as text "10" would sort before "9". stoull throws on text
        // that does not start with a number, so identifiers must stay decimal.
        EXPECT_GT(std::stoull(next), std::stoull(credited));
        queue.reset();
    }
}

TEST_F(StoreTest, RemovedOrVanishedObserversAreNotCalled) {
    auto& queue = PaymentQueue::defaultQueue();
    int calls = 0;
    auto gone = std::make_shared<Observer>();
    gone->outside = &calls;
    auto removed = std::make_shared<Observer>();
    removed->outside = &calls;
    auto staying = std::make_shared<Observer>();
    queue.addTransactionObserver(gone);
    queue.addTransactionObserver(removed);
    queue.addTransactionObserver(staying);
    queue.addPayment(Payment::paymentWithProductIdentifier(productId(".productIdVIP1")));
    // Both observers are taken away after the payment was added but before anything is delivered:
    // one by dropping its last reference, the other by removal. The queue must therefore look up
    // its observers at delivery and hold them weakly.
    gone.reset();
    queue.removeTransactionObserver(removed.get());
    // The remaining observer's two updates prove that delivery took place, so a count of zero for
    // the others means they were skipped.
    ASSERT_TRUE(runUntil([&] { return staying->updates.size() == 2; }));
    EXPECT_EQ(calls, 0);
    // Three were added; the vanished one no longer counts, though nobody removed it.
    EXPECT_EQ(queue.observerCount(), 1u);
}

}  // namespace
