// The in-app purchase manager and screens against the store stand-in and the fake pay server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/OtherAccount.h"
#include "class/common/AppGlobalData.h"
#include "class/common/LoadMore.h"
#include "class/common/Utility.h"
#include "class/service/SystemConfig.h"
#include "class/model/User.h"
#include "class/store/ShelfSession.h"
#include "class/pay/ChoosePayTypeView.h"
#include "class/pay/InAppTopUpViewController.h"
#include "class/pay/KuvInAppPurchaseManager.h"
#include "class/service/HttpBaseService.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/PaymentQueue.h"
#include "platform/sdk/ProductsRequest.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableViewCell.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Shared.h"
#include "tests/support/LoginKeyForTests.h"

using platform::PaymentQueue;
using platform::Value;
using kuvtest::RecordedRequest;
using kuvtest::Reply;

namespace {

std::string act(const RecordedRequest& r) {
    for (const auto& [k, v] : r.queryParams)
        if (k == "act") return v;
    return "";
}

std::string field(const RecordedRequest& r, const std::string& name) {
    for (const auto& [k, v] : r.formFields)
        if (k == name) return v;
    return "";
}

class Recorder : public KuvInAppPurchaseManagerDelegate {
public:
    int productAnswers = 0, successes = 0, failures = 0, incomplete = 0;
    bool gotNone = false;
    void requestedProduct_productIdArray(KuvInAppPurchaseManager&, const std::vector<platform::Product>* p) override {
        ++productAnswers;
        gotNone = p == nullptr;
    }
    void successfulPurchase_identifier_receipt(KuvInAppPurchaseManager&, const std::string&, const std::string&,
                                               const std::string&) override {
        ++successes;
    }
    void failedPurchase_error_message(KuvInAppPurchaseManager&, int64_t, const std::string&) override { ++failures; }
    bool answersIncompleteRestore() const override { return true; }
    void incompleteRestore(KuvInAppPurchaseManager&) override { ++incomplete; }
};

class InAppPurchaseTest : public paytest::PayPageTest {
protected:
    void SetUp() override {
        PayPageTest::SetUp();
        SystemConfig::setOverrideForTests(SystemConfig::kPayBaseEnv, service.baseURL() + "/");
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey("K1"));
        user->setName("读者");
        user->setUserCoin(5000);
        service.on("*", "/pay/ajax.php", [this](const RecordedRequest& r) { return payServer(r); });
        service.on("POST", "/yuntupay/vip_member_coin_req.php",
                   Reply::json(R"({"code":1,"message":"开通成功","data":{"coin":2000,"ticket":13,"group_user":"1","vip_level":1,"vip_type":1,"end_time":1800000000}})"));
    }
    Reply payServer(const RecordedRequest& r) {
        const std::string a = act(r);
        if (a == "ios_create_order") return orderReply.get();
        if (a == "ios_pay") return receiptReply.get();
        if (a == "get_recharge_discount") return Reply::json(R"({"amount":10,"rule":[]})");
        return Reply::json(R"({"code":0})");
    }
    size_t acts(const std::string& a) {
        size_t n = 0;
        for (const auto& r : service.requests()) n += act(r) == a;
        return n;
    }
    std::string lastAlert() {
        auto all = alerts();
        return all.empty() ? std::string() : all.back()->alertContentLabel()->text();
    }
    // Waits until the n-th discount-rules answer has been heard by the page: the rules come without a busy
    // notice, so the transfer's end (its answer posted before that) is what tells.
    bool rulesHeard(size_t n) {
        const bool heard = runUntil([&] {
            return busyHUDs() == 0 && acts("get_recharge_discount") == n && platform::HttpClient::activeTransferCount() == 0;
        });
        platform::RunLoop::main().runPending();
        return heard;
    }
    // The store's VIP page, pushed, with its own rules and products heard.
    std::shared_ptr<UserOfVipTopUpViewController> vipPageWithItsRules() {
        const size_t asked = acts("get_recharge_discount");
        auto page = UserOfVipTopUpViewController::init();
        nav->pushViewController(page, false);
        if (!rulesHeard(asked + 1) || !runUntil([&] { return !page->productArray().empty(); })) return nullptr;
        return page;
    }
    size_t vipForCoinsSent() {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == "/yuntupay/vip_member_coin_req.php";
        return n;
    }
    std::string product(const char* suffix) { return platform::Bundle::identifier() + suffix; }
    size_t openTransactions() { return PaymentQueue::defaultQueue().transactions().size(); }
    // An order an earlier version kept by product, for the login in use, and that many store purchases of
    // the product, bought and still open: whether they came.
    bool purchasesWithAnOrderKeptByAnEarlierVersion(const std::string& productId, const std::string& order,
                                                     size_t purchases) {
        auto& defaults = platform::UserDefaults::standard();
        defaults.setObject(Value::map({{productId, order}}), KuvInAppPurchaseManager::kLegacyOrdersKey);
        defaults.setObject(Value::map({{productId, loginInUse().account()}}),
                           KuvInAppPurchaseManager::kLegacyOrderAccountsKey);
        for (size_t i = 0; i < purchases; ++i)
            PaymentQueue::defaultQueue().addPayment(platform::Payment::paymentWithProductIdentifier(productId));
        return runUntil([&] {
            const auto open = PaymentQueue::defaultQueue().transactions();
            return open.size() == purchases && std::all_of(open.begin(), open.end(), [](const auto& t) {
                       return t->transactionState() == platform::PaymentTransactionState::Purchased;
                   });
        });
    }
    // The coin top-up page, shown, after a store purchase on it whose confirmation was lost: that one
    // purchase stays open. None when it could not be brought there.
    std::shared_ptr<UserOfKuvMenoyTopUpViewController> pageWithAPurchaseLeftOpen() {
        auto page = UserOfKuvMenoyTopUpViewController::init();
        nav->pushViewController(page, false);
        if (!runUntil([&] { return !page->productArray().empty() && busyHUDs() == 0; })) return nullptr;
        receiptReply = Reply::dropConnection();
        page->alixBtnClick();
        if (!runUntil([&] { return acts("ios_pay") >= 1 && busyHUDs() == 0; })) return nullptr;
        platform::RunLoop::main().runPending();
        return openTransactions() == 1 ? page : nullptr;
    }

    // Read by the fake service's threads.
    kuvtest::Shared<Reply> orderReply{Reply::json(R"({"code":1,"message":"成功","order_id":"IAP-1"})")};
    kuvtest::Shared<Reply> receiptReply{Reply::json(
        R"({"code":1,"message":"购买成功","data":{"coin":5840,"ticket":0,"group_user":"0","vip_level":0,"vip_type":0,"end_time":0}})")};
};

TEST_F(InAppPurchaseTest, TheManagerAsksForProductsWithAReplacedTimeOut) {
    auto manager = KuvInAppPurchaseManager::init();
    auto recorder = std::make_shared<Recorder>();
    manager->setDelegate(recorder);
    EXPECT_FALSE(manager->RequestProUpgradeProductData({}));
    EXPECT_FALSE(manager->timer());

    platform::ProductsRequest::setStoreAnswers(false);
    ASSERT_TRUE(manager->RequestProUpgradeProductData({product(".productIdVIP1")}));
    auto first = manager->timer();
    ASSERT_TRUE(first && first->isValid());
    ASSERT_TRUE(manager->RequestProUpgradeProductData({product(".productIdVIP3")}));
    EXPECT_FALSE(first->isValid());  // replaced, and stopped so it cannot fire
    manager->timer()->fire();
    EXPECT_TRUE(hudShows(KuvInAppPurchaseManager::kTimeoutText));
    EXPECT_FALSE(manager->timer());

    platform::ProductsRequest::setStoreAnswers(true);
    ASSERT_TRUE(manager->RequestProUpgradeProductData({"no.such.product"}));
    ASSERT_TRUE(runUntil([&] { return recorder->productAnswers == 1; }));
    EXPECT_TRUE(recorder->gotNone);
    ASSERT_TRUE(manager->RequestProUpgradeProductData({product(".productIdVIP1")}));
    ASSERT_TRUE(runUntil([&] { return recorder->productAnswers == 2; }));
    EXPECT_FALSE(recorder->gotNone);
    EXPECT_FALSE(manager->timer());

    PaymentQueue::setCanMakePayments(false);
    EXPECT_FALSE(manager->RequestProUpgradeProductData({product(".productIdVIP1")}));
    EXPECT_FALSE(manager->restorePurchase());
    PaymentQueue::setCanMakePayments(true);
}

TEST_F(InAppPurchaseTest, CoinsBoughtInTheStoreAreFinishedOnlyOnceThePayServerConfirms) {
    auto page = UserOfKuvMenoyTopUpViewController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return !page->productArray().empty() && busyHUDs() == 0; }));
    EXPECT_EQ(page->priceLabel->text(), "840个蓝蛟币");
    page->hundredYuanBtnClick();
    EXPECT_EQ(page->priceLabel->text(), "6860个蓝蛟币");
    EXPECT_SCREEN_OK(page->view(), "store-coins");

    // The receipt's confirmation is lost: the purchase stays open.
    receiptReply = Reply::dropConnection();
    page->alixBtnClick();
    ASSERT_TRUE(runUntil([&] { return acts("ios_pay") >= 1 && busyHUDs() == 0; }));
    platform::RunLoop::main().runPending();
    const auto orders = service.requests();
    std::string bought;
    for (const auto& r : orders)
        if (act(r) == "ios_create_order") bought = field(r, "product_id");
    EXPECT_EQ(bought, product(".productIdTopup98"));
    ASSERT_EQ(openTransactions(), 1u);
    const std::string transaction = PaymentQueue::defaultQueue().transactions()[0]->transactionIdentifier();
    EXPECT_EQ(PaymentQueue::defaultQueue().calls().count("finishTransaction"), 0u);
    EXPECT_EQ(KuvInAppPurchaseManager::orderForTransaction(transaction), "IAP-1");
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 5000);
    // The person has paid: told the confirmation comes later, not left to think nothing happened.
    EXPECT_EQ(lastAlert(), "支付已完成，到账确认未能送达，将在下次启动时再次确认");
    for (const auto& a : alerts()) a->leftBtnClicked();
    platform::RunLoop::main().runPending();

    // At the next launch the receipt goes again; confirmed, the purchase is finished and credited.
    receiptReply = Reply::json(
        R"({"code":1,"message":"购买成功","data":{"coin":11860,"ticket":0,"group_user":"0"}})");
    KuvInAppPurchaseManager::recoverUnfinishedPurchases();
    ASSERT_TRUE(runUntil([&] { return openTransactions() == 0; }));
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 11860);
    EXPECT_EQ(KuvInAppPurchaseManager::orderForTransaction(transaction), "");
    bool sentOrder = false;
    for (const auto& r : service.requests()) sentOrder |= act(r) == "ios_pay" && field(r, "order_id") == "IAP-1";
    EXPECT_TRUE(sentOrder);

    // A second purchase on the same screen: one queue observer, confirmed and finished at once.
    const size_t finished = PaymentQueue::defaultQueue().calls().count("finishTransaction");
    page->tenYuanBtnClick();
    page->alixBtnClick();
    ASSERT_TRUE(runUntil([&] { return PaymentQueue::defaultQueue().calls().count("finishTransaction") > finished; }));
    EXPECT_EQ(PaymentQueue::defaultQueue().calls().count("addTransactionObserver"), 1u);
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(alerts().back()->alertTitleLabel()->text(), "提醒");
    alerts().back()->leftBtnClicked();
    platform::RunLoop::main().runPending();
    EXPECT_EQ(nav->topViewController(), page);  // the coin screen stays
}

// The receipts the pay server was asked to confirm, as it received them: order id → the store's
// transaction named in the receipt.
std::vector<std::pair<std::string, std::string>> confirmationsOf(const std::vector<RecordedRequest>& requests) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : requests)
        if (act(r) == "ios_pay")
            out.emplace_back(field(r, "order_id"),
                             Value::parseJSON(field(r, "transactionReceipt"))["transaction_id"].stringValue());
    return out;
}

// A person whose confirmation was lost buys the same amount again: each charge keeps its own order. The
// second is confirmed with its order and its own receipt and finished alone; the first stays open with
// its order and is confirmed at the next launch.
TEST_F(InAppPurchaseTest, ASecondPurchaseOfTheSameProductLeavesTheFirstOpenOneRecoverable) {
    auto page = UserOfKuvMenoyTopUpViewController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return !page->productArray().empty() && busyHUDs() == 0; }));
    page->hundredYuanBtnClick();

    orderReply = Reply::json(R"({"code":1,"message":"成功","order_id":"IAP-1"})");
    receiptReply = Reply::dropConnection();
    page->alixBtnClick();
    ASSERT_TRUE(runUntil([&] { return acts("ios_pay") == 1 && busyHUDs() == 0; }));
    platform::RunLoop::main().runPending();
    ASSERT_EQ(openTransactions(), 1u);
    const std::string first = PaymentQueue::defaultQueue().transactions()[0]->transactionIdentifier();

    orderReply = Reply::json(R"({"code":1,"message":"成功","order_id":"IAP-2"})");
    receiptReply = Reply::json(R"({"code":1,"message":"购买成功","data":{"coin":11860,"ticket":0,"group_user":"0"}})");
    page->alixBtnClick();
    ASSERT_TRUE(runUntil([&] { return acts("ios_pay") == 2 && busyHUDs() == 0 && !alerts().empty(); }));
    platform::RunLoop::main().runPending();
    auto confirmed = confirmationsOf(service.requests());
    ASSERT_EQ(confirmed.size(), 2u);
    EXPECT_EQ(confirmed[0], std::make_pair(std::string("IAP-1"), first));
    EXPECT_EQ(confirmed[1].first, "IAP-2");
    EXPECT_NE(confirmed[1].second, first);
    // The second charge is finished; the first is still open, with its own order.
    ASSERT_EQ(openTransactions(), 1u);
    EXPECT_EQ(PaymentQueue::defaultQueue().transactions()[0]->transactionIdentifier(), first);
    EXPECT_EQ(KuvInAppPurchaseManager::orderForTransaction(first), "IAP-1");
    EXPECT_EQ(KuvInAppPurchaseManager::orderForTransaction(confirmed[1].second), "");
    ASSERT_EQ(PaymentQueue::defaultQueue().purchaseLog().size(), 1u);
    EXPECT_EQ(PaymentQueue::defaultQueue().purchaseLog()[0].transactionIdentifier, confirmed[1].second);
    for (const auto& a : alerts()) a->dismissAlert();

    // The next launch confirms the first with its order and finishes it.
    service.clearRequests();
    KuvInAppPurchaseManager::recoverUnfinishedPurchases();
    ASSERT_TRUE(runUntil([&] { return openTransactions() == 0; }));
    EXPECT_EQ(confirmationsOf(service.requests()),
              (std::vector<std::pair<std::string, std::string>>{{"IAP-1", first}}));
    EXPECT_EQ(KuvInAppPurchaseManager::orderForTransaction(first), "");
}

// Orders an earlier version kept by product are still confirmed at launch: the one kept goes with one open
// purchase of its product, and a second open purchase of that product is not confirmed under it again.
TEST_F(InAppPurchaseTest, AnOrderKeptByProductByAnEarlierVersionIsStillRecovered) {
    const std::string coins = product(".productIdTopup98");
    ASSERT_TRUE(purchasesWithAnOrderKeptByAnEarlierVersion(coins, "OLD-1", 2));
    const std::string first = PaymentQueue::defaultQueue().transactions()[0]->transactionIdentifier();
    receiptReply = Reply::json(R"({"code":1,"message":"购买成功","data":{"coin":11860,"ticket":0,"group_user":"0"}})");
    KuvInAppPurchaseManager::recoverUnfinishedPurchases();
    ASSERT_TRUE(runUntil([&] { return openTransactions() == 1; }));
    EXPECT_EQ(confirmationsOf(service.requests()),
              (std::vector<std::pair<std::string, std::string>>{{"OLD-1", first}}));
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 11860);
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(KuvInAppPurchaseManager::kLegacyOrdersKey)[coins].isMissing());

    // Launched again: the purchase left has no order of its own and is not confirmed under another's.
    service.clearRequests();
    KuvInAppPurchaseManager::recoverUnfinishedPurchases();
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(acts("ios_pay"), 0u);
    EXPECT_EQ(openTransactions(), 1u);
}

// An order an earlier version kept by product whose first confirmation is lost (the connection drops, or
// the pay server answers with an error page) stays with its purchase: the next launch confirms it under
// that order, and the account is credited once.
TEST_F(InAppPurchaseTest, AnOrderKeptByAnEarlierVersionWhoseFirstConfirmationFailsIsConfirmedAtTheNextLaunch) {
    for (const Reply& lost : {Reply::dropConnection(), Reply::text("<html>busy</html>", 502)}) {
        ASSERT_TRUE(purchasesWithAnOrderKeptByAnEarlierVersion(product(".productIdTopup98"), "OLD-7&id=\"x\"", 1));
        const std::string transaction = PaymentQueue::defaultQueue().transactions()[0]->transactionIdentifier();

        service.clearRequests();
        receiptReply = lost;
        KuvInAppPurchaseManager::recoverUnfinishedPurchases();
        ASSERT_TRUE(runUntil([&] { return acts("ios_pay") == 1 && platform::HttpClient::activeTransferCount() == 0; }));
        platform::RunLoop::main().runPending();
        EXPECT_EQ(openTransactions(), 1u);
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 5000);

        // Launched again with the pay server back.
        service.clearRequests();
        receiptReply = Reply::json(R"({"code":1,"message":"购买成功","data":{"coin":11860,"ticket":0,"group_user":"0"}})");
        KuvInAppPurchaseManager::recoverUnfinishedPurchases();
        ASSERT_TRUE(runUntil([&] { return openTransactions() == 0; }));
        EXPECT_EQ(confirmationsOf(service.requests()),
                  (std::vector<std::pair<std::string, std::string>>{{"OLD-7&id=\"x\"", transaction}}));
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 11860);
        EXPECT_TRUE(KuvInAppPurchaseManager::orderForTransaction(transaction).empty());
        AppGlobalData::shareAppGlobalData()->user()->setUserCoin(5000);
    }
}

// The pay server's yes names the account it credited: one that names another account's id (a number or
// its text) changes nothing of the account logged in; one naming this account is taken.
TEST_F(InAppPurchaseTest, APayServersYesNamingAnotherAccountLeavesTheAccountInUse) {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setUserId(std::string("7"));
    AppGlobalData::shareAppGlobalData()->saveUser();
    struct Case {
        const char* named;
        int64_t coins;
    };
    for (const Case& c : {Case{R"("8")", 5000}, Case{"8", 5000}, Case{R"("7")", 11860}, Case{"7", 11860}}) {
        SCOPED_TRACE(c.named);
        ASSERT_TRUE(purchasesWithAnOrderKeptByAnEarlierVersion(product(".productIdTopup98"), "OLD-1", 1));
        receiptReply = Reply::json(std::string(R"({"code":1,"message":"购买成功","data":{"user_id":)") + c.named +
                                   R"(,"coin":11860,"ticket":9}})");
        KuvInAppPurchaseManager::recoverUnfinishedPurchases();
        ASSERT_TRUE(runUntil([&] { return openTransactions() == 0; }));
        platform::RunLoop::main().runPending();
        EXPECT_EQ(user->userCoin(), c.coins);
        EXPECT_EQ(AppGlobalData::loadUser()->userCoin(), c.coins);
        user->setUserCoin(5000);
        AppGlobalData::shareAppGlobalData()->saveUser();
    }
    user->setUserId(std::nullopt);
}

// A confirmation that says yes without the account's figures ("data" absent or not an object) finishes the
// purchase but leaves the account's coins, tickets and membership as they were rather than zeroing them.
TEST_F(InAppPurchaseTest, AConfirmationWithoutTheAccountsFiguresLeavesTheAccount) {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setTicket(3);
    user->setVipUser(std::string("1"));
    AppGlobalData::shareAppGlobalData()->saveUser();
    auto page = UserOfKuvMenoyTopUpViewController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return !page->productArray().empty() && busyHUDs() == 0; }));
    const struct {
        const char* confirmation;
        int64_t coins, tickets;
    } cases[] = {
        {R"({"code":1,"message":"购买成功"})", 5000, 3},
        {R"({"code":1,"data":"done"})", 5000, 3},
        {R"({"code":1,"data":[11860]})", 5000, 3},
        // The figures it gives are taken; the VIP mark it does not give stays as it was.
        {R"({"code":1,"data":{"coin":11860,"ticket":5}})", 11860, 5},
        {R"({"code":1,"data":{"coin":12860,"group_user":null}})", 12860, 5},
    };
    for (const auto& [confirmation, coins, tickets] : cases) {
        SCOPED_TRACE(confirmation);
        receiptReply = Reply::dropConnection();
        const size_t paid = acts("ios_pay");
        page->alixBtnClick();
        ASSERT_TRUE(runUntil([&] { return acts("ios_pay") > paid && busyHUDs() == 0; }));
        platform::RunLoop::main().runPending();
        ASSERT_EQ(openTransactions(), 1u);
        receiptReply = Reply::json(confirmation);
        KuvInAppPurchaseManager::recoverUnfinishedPurchases();
        ASSERT_TRUE(runUntil([&] { return openTransactions() == 0; }));
        platform::RunLoop::main().runPending();
        for (const auto& u : {user, AppGlobalData::loadUser()}) {
            ASSERT_TRUE(u);
            EXPECT_EQ(u->userCoin(), coins);
            EXPECT_EQ(u->ticket(), tickets);
            EXPECT_EQ(u->vipUser(), std::optional<std::string>("1"));
        }
        for (const auto& a : alerts()) a->dismissAlert();
    }
}

// Only the pay server's plain yes (a 2xx answer whose code is the integer 1) finishes a store purchase:
// an error page that says 1, or a code of true or "1abc", leaves it open, its receipt kept for the next
// launch, and the coins as they were.
TEST_F(InAppPurchaseTest, AGarbledConfirmationLeavesThePurchaseOpen) {
    auto page = pageWithAPurchaseLeftOpen();
    ASSERT_TRUE(page);
    const Reply garbled[] = {Reply::json(R"({"code":1,"data":{"coin":11860}})", 500),
                             Reply::json(R"({"code":true,"data":{"coin":11860}})"),
                             Reply::json(R"({"code":"1abc","data":{"coin":11860}})")};
    for (const Reply& reply : garbled) {
        SCOPED_TRACE(reply.body);
        receiptReply = reply;
        const size_t asked = acts("ios_pay");
        KuvInAppPurchaseManager::recoverUnfinishedPurchases();
        ASSERT_TRUE(runUntil([&] { return acts("ios_pay") > asked && platform::HttpClient::activeTransferCount() == 0; }));
        platform::RunLoop::main().runPending();
        EXPECT_EQ(openTransactions(), 1u);
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 5000);
    }
    receiptReply = Reply::json(R"({"code":1,"message":"购买成功","data":{"coin":11860,"ticket":0,"group_user":"0"}})");
    KuvInAppPurchaseManager::recoverUnfinishedPurchases();
    ASSERT_TRUE(runUntil([&] { return openTransactions() == 0; }));
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 11860);
}

// A store purchase left open by one account is confirmed at a later launch whoever is logged in then: the
// pay server credits the account that paid, and the account logged in since keeps its own coins.
TEST_F(InAppPurchaseTest, AnOpenStorePurchaseRecoveredUnderAnotherAccountLeavesThatAccountAsItWas) {
    AppGlobalData::shareAppGlobalData()->user()->setUserId(std::string("501"));
    auto page = pageWithAPurchaseLeftOpen();
    ASSERT_TRUE(page);
    nav->popViewControllerAnimated(false);
    page.reset();
    for (const auto& a : alerts()) a->dismissAlert();

    // The account logs out and another logs in; the purchase is recovered at the next launch.
    kuvtest::switchToAnotherAccount("K-B", Value::map({{"user_id", "502"}, {"coin", 30}, {"group_user", "0"}}));
    receiptReply = Reply::json(R"({"code":1,"message":"购买成功","data":{"coin":11860,"ticket":0,"group_user":"1"}})");
    KuvInAppPurchaseManager::recoverUnfinishedPurchases();
    ASSERT_TRUE(runUntil([&] { return openTransactions() == 0; }));  // confirmed and finished
    auto user = AppGlobalData::shareAppGlobalData()->user();
    EXPECT_EQ(user->userId(), std::optional<std::string>("502"));
    EXPECT_EQ(user->userCoin(), 30);
    EXPECT_EQ(user->vipUser(), "0");
    EXPECT_EQ(AppGlobalData::loadUser()->userCoin(), 30);
    user->setUserId(std::nullopt);
}

// The pay server's confirmation of a store purchase comes after the account that paid logged out and
// another logged in: the purchase is finished (the server credited the account that paid) and the account
// logged in since keeps its own coins and membership.
TEST_F(InAppPurchaseTest, AStorePurchaseConfirmedAfterAnotherAccountLoggedInLeavesThatAccountAsItWas) {
    AppGlobalData::shareAppGlobalData()->user()->setUserId(std::string("501"));
    auto page = UserOfKuvMenoyTopUpViewController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return !page->productArray().empty() && busyHUDs() == 0; }));
    receiptReply =
        Reply::json(R"({"code":1,"message":"购买成功","data":{"coin":11860,"ticket":4,"group_user":"1"}})").withDelay(0.6);
    page->alixBtnClick();
    ASSERT_TRUE(runUntil([&] { return acts("ios_pay") == 1; }));

    kuvtest::switchToAnotherAccount("K-B", Value::map({{"user_id", "502"}, {"coin", 30}, {"group_user", "0"}}));
    auto user = AppGlobalData::shareAppGlobalData()->user();
    ASSERT_EQ(user->userId(), std::optional<std::string>("502"));

    ASSERT_TRUE(runUntil([&] { return openTransactions() == 0 && busyHUDs() == 0; }));  // confirmed and finished
    platform::RunLoop::main().runPending();
    for (const auto& u : {user, AppGlobalData::loadUser()}) {
        ASSERT_TRUE(u);
        EXPECT_EQ(u->userId(), std::optional<std::string>("502"));
        EXPECT_EQ(u->userCoin(), 30);
        EXPECT_EQ(u->ticket(), 0);
        EXPECT_EQ(u->vipUser(), "0");
    }
    user->setUserId(std::nullopt);
}

// The order for a store purchase is answered after the account that asked for it logged out and another
// logged in: the order is the first account's, so the store is not asked to charge the person now logged
// in for it, and nothing is confirmed to the pay server.
TEST_F(InAppPurchaseTest, AnOrderAnsweredAfterAnotherAccountLoggedInIsNotPaidInTheStore) {
    AppGlobalData::shareAppGlobalData()->user()->setUserId(std::string("501"));
    auto page = UserOfKuvMenoyTopUpViewController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return !page->productArray().empty() && busyHUDs() == 0; }));
    orderReply = orderReply.get().withDelay(0.6);
    const size_t payments = PaymentQueue::defaultQueue().calls().count("addPayment");
    page->alixBtnClick();
    ASSERT_TRUE(runUntil([&] { return acts("ios_create_order") == 1; }));

    kuvtest::switchToAnotherAccount("K-B", Value::map({{"user_id", "502"}, {"coin", 30}, {"group_user", "0"}}));
    ASSERT_TRUE(runUntil([&] { return platform::HttpClient::activeTransferCount() == 0 && busyHUDs() == 0; }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(PaymentQueue::defaultQueue().calls().count("addPayment"), payments);
    EXPECT_EQ(openTransactions(), 0u);
    EXPECT_EQ(acts("ios_pay"), 0u);
    EXPECT_EQ(nav->topViewController(), page);
    auto user = AppGlobalData::shareAppGlobalData()->user();
    EXPECT_EQ(user->userCoin(), 30);
    user->setUserId(std::nullopt);
}

TEST_F(InAppPurchaseTest, AFailedOrCancelledStorePurchaseSaysSoAndCreditsNothing) {
    auto page = UserOfKuvMenoyTopUpViewController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return !page->productArray().empty(); }));
    PaymentQueue::defaultQueue().setNextOutcome(PaymentQueue::Outcome::Failed, {platform::kPaymentErrorPaymentCancelled, "已取消"});
    page->alixBtnClick();
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(lastAlert(), "已取消");
    EXPECT_EQ(acts("ios_pay"), 0u);
    EXPECT_EQ(openTransactions(), 0u);
    EXPECT_EQ(busyHUDs(), 0u);
    for (const auto& a : alerts()) a->dismissAlert();

    // The order lost in transfer: nothing is bought.
    service.on("*", "/pay/ajax.php", Reply::dropConnection());
    const size_t payments = PaymentQueue::defaultQueue().calls().count("addPayment");
    page->alixBtnClick();
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(lastAlert(), "网络断开，检查网络");
    EXPECT_EQ(PaymentQueue::defaultQueue().calls().count("addPayment"), payments);
    EXPECT_EQ(busyHUDs(), 0u);
}

// The store charges real money: only an order the pay server plainly made, with an id to confirm the
// receipt by, is paid in the store. Any other answer is said, and nothing is charged.
TEST_F(InAppPurchaseTest, AnOrderAnswerWithoutAPlainYesAndAnIdChargesNothingInTheStore) {
    const struct {
        const char* name;
        Reply reply;
        std::string said;
    } cases[] = {
        // A yes without an id is no order, whatever its words say.
        {"no order id", Reply::json(R"({"code":1,"message":"成功"})"), LoadMore::failureText()},
        {"an empty order id", Reply::json(R"({"code":1,"order_id":""})"), LoadMore::failureText()},
        {"a null order id", Reply::json(R"({"code":1,"order_id":null})"), LoadMore::failureText()},
        {"an order id that is a map", Reply::json(R"({"code":1,"order_id":{"id":"IAP-9"}})"), LoadMore::failureText()},
        {"a code of true", Reply::json(R"({"code":true,"order_id":"IAP-9"})"), LoadMore::failureText()},
        {"a code of \"1abc\"", Reply::json(R"({"code":"1abc","order_id":"IAP-9"})"), LoadMore::failureText()},
        {"a code of 1.5", Reply::json(R"({"code":1.5,"order_id":"IAP-9"})"), LoadMore::failureText()},
        {"an error page", Reply::json(R"({"code":1,"order_id":"IAP-9","message":"服务器错误"})", 500), "服务器错误"},
    };
    auto page = UserOfKuvMenoyTopUpViewController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return !page->productArray().empty() && busyHUDs() == 0; }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orderReply = c.reply;
        const size_t asked = acts("ios_create_order");
        const size_t payments = PaymentQueue::defaultQueue().calls().count("addPayment");
        page->alixBtnClick();
        ASSERT_TRUE(runUntil([&] { return acts("ios_create_order") == asked + 1 && !alerts().empty() && busyHUDs() == 0; }));
        EXPECT_EQ(lastAlert(), c.said);
        EXPECT_EQ(PaymentQueue::defaultQueue().calls().count("addPayment"), payments);
        EXPECT_EQ(openTransactions(), 0u);
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 5000);
        for (const auto& a : alerts()) a->dismissAlert();
        platform::RunLoop::main().runPending();
    }
    // Whoever asks, the manager makes no payment it could not confirm.
    const size_t payments = PaymentQueue::defaultQueue().calls().count("addPayment");
    EXPECT_FALSE(KuvInAppPurchaseManager::init()->purchasePuoduct(&page->productArray().front(), ""));
    EXPECT_EQ(PaymentQueue::defaultQueue().calls().count("addPayment"), payments);
}

// On the VIP page too (the only store page open): a store purchase that failed is said, not passed over
// as if nothing was asked.
TEST_F(InAppPurchaseTest, AStorePurchaseThatFailsOnTheVipPageIsSaid) {
    auto vip = vipPageWithItsRules();
    ASSERT_TRUE(vip);
    for (const auto& [error, said] : {std::pair<std::string, std::string>{"付款被拒绝", "付款被拒绝"},
                                      std::pair<std::string, std::string>{"", LoadMore::failureText()}}) {
        SCOPED_TRACE(said);
        PaymentQueue::defaultQueue().setNextOutcome(PaymentQueue::Outcome::Failed, {platform::kPaymentErrorUnknown, error});
        vip->zhiFuPayBtnClick();
        ASSERT_TRUE(runUntil([&] { return !alerts().empty() && busyHUDs() == 0; }));
        EXPECT_EQ(alerts().back()->alertTitleLabel()->text(), "友情提示");
        EXPECT_EQ(lastAlert(), said);
        EXPECT_EQ(acts("ios_pay"), 0u);
        EXPECT_EQ(openTransactions(), 0u);
        for (const auto& a : alerts()) a->dismissAlert();
        platform::RunLoop::main().runPending();
    }
    EXPECT_EQ(nav->topViewController(), vip);
}

TEST_F(InAppPurchaseTest, AProductTheStoreLacksGetsAnAlertAndNoOrder) {
    auto catalogue = platform::ProductsRequest::catalogue();
    std::vector<platform::Product> without;
    for (const auto& p : catalogue)
        if (p.productIdentifier != product(".productIdVIP6")) without.push_back(p);
    platform::ProductsRequest::setCatalogue(without);
    auto page = UserOfVipTopUpViewController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return !page->productArray().empty() && busyHUDs() == 0; }));
    page->sixMouthPayBtnClick();
    EXPECT_EQ(page->priceLabel->text(), "73元");
    page->zhiFuPayBtnClick();
    EXPECT_EQ(lastAlert(), "该商品暂时无法购买,请稍后再试");
    EXPECT_EQ(acts("ios_create_order"), 0u);
    platform::ProductsRequest::setCatalogue(catalogue);
}

TEST_F(InAppPurchaseTest, VipInTheStoreRestoresNothingAndGoesBackAfterTheConfirmation) {
    receiptReply = Reply::json(
        R"({"code":1,"message":"开通成功","data":{"coin":5000,"ticket":13,"group_user":"1","vip_level":2,"vip_type":1,"end_time":1800000000}})");
    auto page = UserOfVipTopUpViewController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return !page->productArray().empty() && busyHUDs() == 0; }));
    EXPECT_EQ(page->payBtn->titleForState(platform::kControlStateNormal), "苹果支付");
    page->threeMouthPayBtnClick();
    page->zhiFuPayBtnClick();
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(PaymentQueue::defaultQueue().calls().count("restoreCompletedTransactions"), 0u);
    EXPECT_EQ(acts("ios_pay"), 1u);
    EXPECT_EQ(openTransactions(), 0u);
    auto user = AppGlobalData::shareAppGlobalData()->user();
    EXPECT_EQ(user->vipUser(), "1");
    EXPECT_EQ(user->level(), 2);
    EXPECT_EQ(user->vip_end_time(), 1800000000.0);
    alerts().back()->leftBtnClicked();
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() == root; }));

    // A restore reports the earlier purchase as nothing new.
    auto manager = KuvInAppPurchaseManager::init();
    auto recorder = std::make_shared<Recorder>();
    manager->setDelegate(recorder);
    ASSERT_TRUE(manager->restorePurchase());
    ASSERT_TRUE(runUntil([&] { return PaymentQueue::defaultQueue().calls().count("finishTransaction") >= 2; }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(recorder->successes, 0);
}

TEST_F(InAppPurchaseTest, VipForCoinsPricesByTheRulesAndSendsTheCoinsShown) {
    service.on("*", "/pay/ajax.php", [](const RecordedRequest& r) {
        return act(r) == "get_recharge_discount"
                   ? Reply::json(R"({"amount":10,"rule":[{"discount":0.8,"max":6,"min":3}]})")
                   : Reply::json(R"({"code":0})");
    });
    auto page = UserOfVipTopUpViewController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return page->vipRuleArray().size() == 1 && busyHUDs() == 0; }));
    page->optionExecute();
    EXPECT_EQ(page->payBtn->titleForState(platform::kControlStateNormal), "蓝蛟币支付");
    struct Case {
        int index;
        std::string line;
    };
    for (const Case& c : {Case{0, "1000个蓝蛟币 "}, Case{1, "2400个蓝蛟币 "}, Case{2, "6000个蓝蛟币 "}, Case{3, "12000个蓝蛟币 "}}) {
        page->choiceBtns[c.index]->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        EXPECT_EQ(page->priceLabel->text(), c.line);
    }
    EXPECT_SCREEN_OK(page->view(), "store-vip");
    page->threeMouthPayBtnClick();
    page->zhiFuPayBtnClick();
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    std::string total, months;
    for (const auto& r : service.requests())
        if (r.path == "/yuntupay/vip_member_coin_req.php") total = field(r, "total_money"), months = field(r, "product_num");
    EXPECT_EQ(total, "2400");
    EXPECT_EQ(months, "3");
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 2000);
    EXPECT_EQ(alerts().back()->alertTitleLabel()->text(), "提醒");
}

// A discount that leaves a fraction of a coin: the months are shown, sent and counted at the same whole
// number of coins, never sent as a fraction the pay server would charge otherwise.
TEST_F(InAppPurchaseTest, VipForCoinsWithAFractionalDiscountIsShownSentAndCountedInWholeCoins) {
    service.on("*", "/pay/ajax.php", [](const RecordedRequest& r) {
        return act(r) == "get_recharge_discount"
                   ? Reply::json(R"({"amount":10,"rule":[{"discount":0.8333,"max":6,"min":3},{"discount":0.12345,"max":13,"min":12}]})")
                   : Reply::json(R"({"code":0})");
    });
    // Sold without the balance: the coins counted here are the coins sent.
    service.on("POST", "/yuntupay/vip_member_coin_req.php",
               Reply::json(R"({"code":1,"message":"开通成功","data":{"ticket":13,"group_user":"1"}})"));
    auto page = vipPageWithItsRules();
    ASSERT_TRUE(page);
    page->optionExecute();
    const struct {
        int index;
        std::string line, sent;
        int64_t left;
    } cases[] = {
        {1, "2500个蓝蛟币 ", "2500", 2500},   // 3000 × 0.8333 = 2499.9
        {3, "1481个蓝蛟币 ", "1481", 1019},   // 12000 × 0.12345 = 1481.4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        page->choiceBtns[c.index]->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        EXPECT_EQ(page->priceLabel->text(), c.line);
        const size_t sent = vipForCoinsSent();
        page->zhiFuPayBtnClick();
        ASSERT_TRUE(runUntil([&] { return vipForCoinsSent() == sent + 1 && busyHUDs() == 0 && !alerts().empty(); }));
        std::string total;
        for (const auto& r : service.requests())
            if (r.path == "/yuntupay/vip_member_coin_req.php") total = field(r, "total_money");
        EXPECT_EQ(total, c.sent);
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), c.left);
        for (const auto& a : alerts()) a->dismissAlert();
        platform::RunLoop::main().runPending();
        if (nav->topViewController() != page) nav->pushViewController(page, false);
        ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0 && platform::HttpClient::activeTransferCount() == 0; }));
    }
}

// The store's VIP page reads its rules as every VIP page does: a rule that is no discount prices
// nothing, a reply without a month's price (an error page, a price of 0 or of another type) leaves the
// prices as they were, and the rules of each showing replace the last ones.
TEST_F(InAppPurchaseTest, VipForCoinsPricesOnlyByDiscountsAndABadRulesReplyKeepsThePrices) {
    kuvtest::Shared<Reply> rules{Reply::json(
        R"({"amount":"10","rule":[{"discount":0,"max":6,"min":3},{"discount":9,"max":12,"min":6},)"
        R"({"discount":"x","max":2,"min":1},{"discount":"0.8","max":13,"min":12},{"discount":0.5,"max":13,"min":true}]})")};
    service.on("*", "/pay/ajax.php", [&rules](const RecordedRequest& r) {
        return act(r) == "get_recharge_discount" ? rules.get() : Reply::json(R"({"code":0})");
    });
    auto page = vipPageWithItsRules();
    ASSERT_TRUE(page);
    page->optionExecute();
    const auto lines = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < 4; ++i) {
            page->choiceBtns[i]->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
            out.push_back(page->priceLabel->text());
        }
        return out;
    };
    const std::vector<std::string> discounted = {"1000个蓝蛟币 ", "3000个蓝蛟币 ", "6000个蓝蛟币 ", "9600个蓝蛟币 "};
    EXPECT_EQ(lines(), discounted);

    // Shown again (a screen pushed over it and taken off) with replies that give no month's price.
    size_t asked = 1;
    for (const Reply& bad : {Reply::text("<html>502 Bad Gateway</html>", 502), Reply::json(R"({"amount":0,"rule":[]})"),
                             Reply::json(R"({"amount":"ten","rule":[]})"), Reply::json(R"({"amount":true})")}) {
        rules = bad;
        nav->pushViewController(platform::ViewController::create(), false);
        nav->popViewControllerAnimated(false);
        ASSERT_TRUE(rulesHeard(++asked));
        EXPECT_EQ(page->vipMoney(), 10);
        EXPECT_EQ(lines(), discounted);
    }

    // The service withdraws its discount: the next showing prices a year at the base price.
    rules = Reply::json(R"({"amount":10,"rule":[]})");
    nav->pushViewController(platform::ViewController::create(), false);
    nav->popViewControllerAnimated(false);
    ASSERT_TRUE(runUntil([&] { return page->vipRuleArray().empty(); }));
    EXPECT_EQ(lines().back(), "12000个蓝蛟币 ");
}

// VIP months for coins spend the account's coins: pressed again while out it is sent once, and the page
// closed while it is out still hears the answer and counts the coins the service took.
TEST_F(InAppPurchaseTest, VipForCoinsIsSentOnceAndHeardAfterThePageCloses) {
    service.on("POST", "/yuntupay/vip_member_coin_req.php",
               Reply::json(R"({"code":1,"message":"","data":{"coin":2000,"ticket":13,"group_user":"1","vip_level":1,"vip_type":1,"end_time":1800000000}})")
                   .withDelay(0.6));
    {
        auto page = vipPageWithItsRules();
        ASSERT_TRUE(page);
        page->optionExecute();
        page->threeMouthPayBtnClick();
        page->zhiFuPayBtnClick();
        page->zhiFuPayBtnClick();
        ASSERT_TRUE(runUntil([&] { return vipForCoinsSent() >= 1; }));
        nav->popViewControllerAnimated(false);
    }
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(vipForCoinsSent(), 1u);
    for (const auto& u : {AppGlobalData::shareAppGlobalData()->user(), AppGlobalData::loadUser()}) {
        ASSERT_TRUE(u);
        EXPECT_EQ(u->userCoin(), 2000);
        EXPECT_EQ(u->vipUser(), "1");
    }
    // Sold without the server's words: the notice still says so.
    EXPECT_EQ(lastAlert(), "购买成功");
}

// Sold without the balance in the answer: the coins the page sent come off the balance held (once), for
// the account that bought; the figures the answer does give are taken.
TEST_F(InAppPurchaseTest, VipForCoinsSoldWithoutTheBalanceTakesTheCoinsSent) {
    for (const char* sold : {R"({"code":1,"message":"开通成功"})", R"({"code":1,"message":"开通成功","data":{"group_user":"1","vip_type":1,"end_time":1800000000}})"}) {
        SCOPED_TRACE(sold);
        AppGlobalData::shareAppGlobalData()->user()->setUserCoin(5000);
        service.on("POST", "/yuntupay/vip_member_coin_req.php", Reply::json(sold));
        auto page = vipPageWithItsRules();
        ASSERT_TRUE(page);
        const size_t before = alerts().size();
        page->optionExecute();
        page->threeMouthPayBtnClick();
        EXPECT_EQ(page->priceLabel->text(), "3000个蓝蛟币 ");
        page->zhiFuPayBtnClick();
        ASSERT_TRUE(runUntil([&] { return alerts().size() == before + 1 && busyHUDs() == 0; }));
        for (const auto& u : {AppGlobalData::shareAppGlobalData()->user(), AppGlobalData::loadUser()}) {
            ASSERT_TRUE(u);
            EXPECT_EQ(u->userCoin(), 2000);
        }
        alerts().back()->leftBtnClicked();
        nav->popToRootViewControllerAnimated(false);
        platform::RunLoop::main().runPending();
    }
}

// A lost answer or a refusal without words is said: the person must not be left guessing whether the
// coins went. A lost one (no reply, or an error page) is asked about first: the service holds the
// account without the months and with its coins, and that is what the person is told.
TEST_F(InAppPurchaseTest, VipForCoinsLostOrRefusedWithoutWordsIsSaid) {
    service.on("GET", "/v3/app/ios/phone/member/autologin",
               Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":{"key":"K1","user":{"coin":5000,"group_user":"0"}}}})"));
    struct Case {
        Reply reply;
        std::string said;
    };
    const std::string notBought = "开通未成功,未扣除蓝蛟币,当前蓝蛟币余额为5000";
    for (const Case& c : {Case{Reply::dropConnection(), notBought},
                          Case{Reply::text("<html>oops</html>", 500), notBought},
                          Case{Reply::json(R"({"code":"1abc","message":""})"), LoadMore::failureText()}}) {
        service.on("POST", "/yuntupay/vip_member_coin_req.php", c.reply);
        auto page = vipPageWithItsRules();
        ASSERT_TRUE(page);
        const size_t before = alerts().size();
        page->optionExecute();
        page->zhiFuPayBtnClick();
        ASSERT_TRUE(runUntil([&] { return alerts().size() == before + 1 && busyHUDs() == 0; })) << c.said;
        EXPECT_EQ(lastAlert(), c.said);
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 5000);
        alerts().back()->leftBtnClicked();
        nav->popViewControllerAnimated(false);
        platform::RunLoop::main().runPending();
    }
}

// The store pages never answer with an empty notice: an order or a confirmation refused without the
// pay server's words is said as the failure, a confirmation without words as a purchase made.
TEST_F(InAppPurchaseTest, StoreRefusalsAndConfirmationsWithoutWordsAreSaid) {
    struct Case {
        const char* name;
        Reply order, receipt;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"order refused", Reply::json(R"({"code":0})"), receiptReply.get(), LoadMore::failureText()},
        {"order answered by an error page", Reply::text("<html>502</html>", 502), receiptReply.get(), LoadMore::failureText()},
        // Not confirmed, without words: the purchase stays open for the next launch, and the person is told.
        {"confirmation refused", orderReply.get(), Reply::json(R"({"code":0,"message":""})"),
         "支付已完成，到账确认未能送达，将在下次启动时再次确认"},
        {"confirmation answered by an error page", orderReply.get(), Reply::text("<html>502</html>", 502),
         "支付已完成，到账确认未能送达，将在下次启动时再次确认"},
        {"confirmed without a word", orderReply.get(),
         Reply::json(R"({"code":1,"data":{"coin":5840,"ticket":0,"group_user":"0"}})"), "购买成功"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orderReply = c.order;
        receiptReply = c.receipt;
        auto page = UserOfKuvMenoyTopUpViewController::init();
        nav->pushViewController(page, false);
        ASSERT_TRUE(runUntil([&] { return !page->productArray().empty() && busyHUDs() == 0; }));
        for (const auto& a : alerts()) a->leftBtnClicked();
        platform::RunLoop::main().runPending();
        page->alixBtnClick();
        ASSERT_TRUE(runUntil([&] { return !alerts().empty() && busyHUDs() == 0; }));
        EXPECT_EQ(lastAlert(), c.said);
        for (const auto& a : alerts()) a->leftBtnClicked();
        nav->popToRootViewControllerAnimated(false);
        platform::RunLoop::main().runPending();
    }
}

// VIP months bought with coins on the store's VIP page, answered after the account logged out and another
// logged in: the coins, tickets and membership in the answer are the paying account's.
TEST_F(InAppPurchaseTest, VipForCoinsAnsweredAfterAnotherAccountLoggedInLeavesThatAccountAsItWas) {
    service.on("POST", "/yuntupay/vip_member_coin_req.php",
               Reply::json(R"({"code":1,"message":"开通成功","data":{"coin":2000,"ticket":13,"group_user":"1","vip_level":1,"vip_type":1,"end_time":1800000000}})")
                   .withDelay(0.6));
    AppGlobalData::shareAppGlobalData()->user()->setUserId(std::string("501"));
    auto page = vipPageWithItsRules();
    ASSERT_TRUE(page);
    page->optionExecute();
    page->threeMouthPayBtnClick();
    page->zhiFuPayBtnClick();
    ASSERT_TRUE(runUntil([&] { return vipForCoinsSent() == 1; }));

    kuvtest::switchToAnotherAccount("K-B", Value::map({{"user_id", "502"}, {"coin", 30}, {"group_user", "0"}}));
    auto user = AppGlobalData::shareAppGlobalData()->user();
    ASSERT_EQ(user->userId(), std::optional<std::string>("502"));

    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    platform::RunLoop::main().runPending();
    for (const auto& u : {user, AppGlobalData::loadUser()}) {
        ASSERT_TRUE(u);
        EXPECT_EQ(u->userCoin(), 30);
        EXPECT_EQ(u->ticket(), 0);
        EXPECT_EQ(u->vipUser(), "0");
    }
    user->setUserId(std::nullopt);
}

TEST_F(InAppPurchaseTest, ThePayWayPopUpAsksItsDataSourceAndTellsItsDelegate) {
    struct Both : ChoosePayTypeViewDataSource, ChoosePayTypeViewDelegate {
        int chosen = -1, cancels = 0;
        long popoverListView_numberOfRowsInSection(ChoosePayTypeView&, long) override { return 2; }
        std::shared_ptr<platform::TableViewCell> popoverListView_cellForIndexPath(ChoosePayTypeView&,
                                                                                 const platform::IndexPath& ip) override {
            auto cell = platform::TableViewCell::initWithStyle_reuseIdentifier(platform::TableViewCellStyle::Default,
                                                                               "ChoosePaycell");
            cell->textLabel()->setText(ip.row == 0 ? "苹果内部支付" : "蓝蛟币支付");
            return cell;
        }
        bool answersDidSelect() const override { return true; }
        void popoverListView_didSelectIndexPath(ChoosePayTypeView&, const platform::IndexPath& ip) override { chosen = int(ip.row); }
        bool answersCancel() const override { return true; }
        void popoverListViewCancel(ChoosePayTypeView&) override { ++cancels; }
        bool answersHeight() const override { return true; }
        double popoverListView_heightForRowAtIndexPath(ChoosePayTypeView&, const platform::IndexPath&) override { return 60; }
    };
    auto both = std::make_shared<Both>();
    auto popup = ChoosePayTypeView::initWithFrame(platform::Rect(10, 0, 300, 152));
    popup->setDatasource(both);
    popup->setDelegate(both);
    popup->setTitle("选择支付方式");
    popup->show();
    ASSERT_EQ(popup->superview(), window);
    popup->listView->reloadData();
    EXPECT_EQ(popup->listView->numberOfRowsInSection(0), 2);
    popup->tableView_didSelectRowAtIndexPath(*popup->listView, platform::IndexPath::forRow_inSection(1, 0));
    EXPECT_EQ(both->chosen, 1);
    ASSERT_TRUE(runUntil([&] { return popup->superview() == nullptr && popup->overlayView->superview() == nullptr; }));
    // A tap on the title, outside the list, cancels; a tap on the overlay only closes.
    popup->show();
    popup->simulateTap(platform::Point(20, 10));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(both->cancels, 1);
    ASSERT_TRUE(runUntil([&] { return popup->superview() == nullptr; }));
    popup->show();
    popup->overlayView->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return popup->superview() == nullptr; }));
    EXPECT_EQ(both->cancels, 1);
}

}  // namespace
