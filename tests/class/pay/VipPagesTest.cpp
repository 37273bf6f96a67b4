// The VIP offer page and the VIP payment page against the fake service: prices by the one discount
// rule, each pay way, and the cashier page for the order that was paid.
#include <gtest/gtest.h>

#include <optional>

#include "platform/uikit/BackGesture.h"
#include "platform/uikit/TextMeasure.h"

#include <memory>
#include <string>
#include <vector>

#include "tests/support/OtherAccount.h"
#include "tests/support/Shared.h"
#include "class/common/Notices.h"
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/AppStatus.h"
#include "class/model/User.h"
#include "class/pay/CashierViewController.h"
#include "class/pay/InputPhoneNumberViewController.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/pay/LostSpend.h"
#include "class/service/SpendLedger.h"
#include "class/pay/VipMemberViewController.h"
#include "class/pay/VipPayViewController2.h"
#include "class/pay/vipWebViewController.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/AlipaySdk.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/WechatApi.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextMeasure.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/class/pay/PayReplies.h"
#include "tests/support/LoginKeyForTests.h"

using platform::Value;
using kuvtest::Reply;
using namespace paytest;

namespace {

const std::string kVipDiscountPath = "/v3/app/ios/phone/vip/vipDiscount";
const std::string kVipCoinPath = "//v3/app/ios/phone/vip/buyVipToCoin";
const std::string kAccountPath = "/v3/app/ios/phone/member/autologin";

Reply vipRules(const Value& list, int state = 1) {
    return Reply::json(Value::map({{"code", 1},
                                   {"data", Value::map({{"stateCode", state}, {"returnData", Value::map({{"rule", list}})}})}})
                           .toJSON());
}

Value vipRule(double discount, int min, int max) {
    return Value::map({{"discount", discount}, {"max", max}, {"min", min}});
}

class VipPagesTest : public PayPageTest {
protected:
    void SetUp() override {
        PayPageTest::SetUp();
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey("K-OLD"));
        user->setName("读者");
        user->setUserCoin(5000);
        platform::WechatApi::registerApp("wxtest");
        app->connectOutsideApps();
    }
    std::shared_ptr<VipPayViewController2> openOffer(const Reply& reply) {
        service.on("GET", kVipDiscountPath, reply);
        auto offer = VipPayViewController2::init();
        offer->setPageState("漫画详情VIP充值");
        nav->pushViewController(offer, false);
        EXPECT_TRUE(runUntil([&] { return requestsTo(service, kVipDiscountPath) == 1 && busyHUDs() == 0; }));
        platform::RunLoop::main().runPending();
        return offer;
    }
    std::string rowText(const std::shared_ptr<VipPayViewController2>& offer, long row, bool strike = false) {
        auto cell = std::dynamic_pointer_cast<VipMonthCell>(
            offer->middleTable->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(row, 0)));
        if (!cell) return "?";
        if (strike) return cell->disCountLabel->isHidden() ? std::string() : cell->disCountLabel->text();
        return cell->moneyLabel->text();
    }
    std::shared_ptr<VipMemberViewController> openPayment(int64_t months, const SafariInfoList& list) {
        auto pay = VipMemberViewController::init();
        pay->setMonth_Num(months);
        pay->setMonth_Price(vipMonthsPrice(months, list));
        pay->setPageState("漫画详情VIP充值");
        pay->setDisCountArray(list);
        nav->pushViewController(pay, false);
        return pay;
    }
    void tap(const std::shared_ptr<platform::View>& root, long tag) {
        root->viewWithTagAs<platform::Button>(tag)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    }
    std::string lastAlert() {
        auto all = alerts();
        return all.empty() ? std::string() : all.back()->alertContentLabel()->text();
    }
    void closeAlerts() {
        for (const auto& a : alerts()) a->dismissAlert();
    }
};

TEST_F(VipPagesTest, OfferRowsShowAndPassThePriceOfTheOneDiscountRule) {
    struct Case {
        const char* name;
        Value list;
        std::vector<std::string> shown;   // rows 1, 3, 6, 12 months
        std::vector<std::string> struck;  // the base price shown struck through, or ""
    };
    const std::vector<Case> cases = {
        {"no rules", Value::list(), {"10元", "30元", "60元", "120元"}, {"", "", "", ""}},
        {"min 0 covers one month",
         Value::list({vipRule(0.9, 0, 3)}),
         {"9元", "30元", "60元", "120元"},
         {"10", "", "", ""}},
        {"min 1 covers one month too",
         Value::list({vipRule(0.9, 1, 3)}),
         {"9元", "30元", "60元", "120元"},
         {"10", "", "", ""}},
        {"a year",
         Value::list({vipRule(0.85, 12, 24)}),
         {"10元", "30元", "60元", "102元"},
         {"", "", "", "120"}},
        {"the first fitting rule counts",
         Value::list({vipRule(0.9, 3, 12), vipRule(0.5, 3, 12)}),
         {"10元", "27元", "54元", "120元"},
         {"", "30", "60", ""}},
        // A rule that is no discount (none, zero, above the price, not a number, bounds that are no whole
        // numbers) prices nothing: the months keep the base price, never a free or dearer one.
        {"rules that are no discount",
         Value::list({Value::map({{"max", 6}, {"min", 3}}), vipRule(0, 6, 12), vipRule(9, 12, 24),
                      Value::map({{"discount", "half"}, {"max", 3}, {"min", 0}}),
                      Value::map({{"discount", 0.5}, {"max", "12abc"}, {"min", true}})}),
         {"10元", "30元", "60元", "120元"},
         {"", "", "", ""}},
        {"a sound rule beside one that is not",
         Value::list({vipRule(-0.5, 3, 6), vipRule(0.9, 3, 6)}),
         {"10元", "27元", "60元", "120元"},
         {"", "30", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        nav->popToRootViewControllerAnimated(false);
        auto offer = openOffer(vipRules(c.list));
        for (long r = 0; r < 4; ++r) {
            EXPECT_EQ(rowText(offer, r), c.shown[size_t(r)]) << r;
            EXPECT_EQ(rowText(offer, r, true), c.struck[size_t(r)]) << r;
            // The old price's strike crosses its digits and stops where they end.
            auto cell = std::dynamic_pointer_cast<VipMonthCell>(
                offer->middleTable->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(r, 0)));
            if (!cell || c.struck[size_t(r)].empty()) continue;
            const double digits =
                platform::TextMeasure::sizeOfText(c.struck[size_t(r)], cell->disCountLabel->font()).width;
            EXPECT_GT(cell->strike->frame().width(), digits - 1) << r;
            EXPECT_LT(cell->strike->frame().maxX(), digits + 1) << r;
        }
        if (c.shown[1] == "27元") EXPECT_SCREEN_OK(offer->view(), "vip-offer-discounts");
        // A tap passes the price its row shows.
        offer->tableView_didSelectRowAtIndexPath(*offer->middleTable, platform::IndexPath::forRow_inSection(1, 0));
        auto pay = std::dynamic_pointer_cast<VipMemberViewController>(nav->topViewController());
        ASSERT_TRUE(pay);
        EXPECT_EQ(pay->month_Num(), 3);
        EXPECT_EQ(std::to_string(pay->month_Price()) + "元", c.shown[1]);
        EXPECT_EQ(pay->pageState(), "漫画详情VIP充值");
        closeAlerts();
    }
}

TEST_F(VipPagesTest, OfferWithoutRulesKeepsTheBasePricesAndSaysWhy) {
    auto offer = openOffer(Reply::dropConnection());
    EXPECT_EQ(lastAlert(), "请求失败，价格折扣未能显示");
    EXPECT_EQ(rowText(offer, 3), "120元");
    closeAlerts();
    EXPECT_SCREEN_OK(offer->view(), "vip-offer");
    nav->popToRootViewControllerAnimated(false);
    service.clearRequests();
    offer = openOffer(vipRules(Value::list(), 0));
    EXPECT_TRUE(hudShows("请求服务器失败,请重试"));
    EXPECT_TRUE(offer->pArray().empty());
}

TEST_F(VipPagesTest, PaymentPricesMonthsAndWaysWithTheChargeRule) {
    const SafariInfoList list = {{6, 3, 0.9f}};
    auto pay = openPayment(1, list);
    closeAlerts();
    EXPECT_EQ(pay->moneyLabel->text(), "10元");
    auto v = pay->view();
    tap(v, payflow::kPlusTag);
    tap(v, payflow::kPlusTag);
    EXPECT_EQ(pay->numbertextField->text(), "3");
    EXPECT_EQ(pay->moneyLabel->text(), "27元");
    tap(v, VipMemberViewController::kCoinTag);
    EXPECT_EQ(pay->moneyLabel->text(), "2700蓝蛟币");
    EXPECT_SCREEN_OK(pay->view(), "vip-payment");
    tap(v, VipMemberViewController::kCoinTag);
    EXPECT_EQ(pay->pState(), -1);
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(lastAlert(), "您木有选择支付方式");
    closeAlerts();

    auto field = pay->numbertextField;
    field->setText("");
    field->becomeFirstResponder();
    field->simulateTyping("0");
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(lastAlert(), "您木有输入购买的月数");
    closeAlerts();
    field->becomeFirstResponder();
    EXPECT_FALSE(field->simulateReplace(platform::TextRange{0, 1}, "-1"));
    field->simulateReplace(platform::TextRange{0, 1}, "99999999999999999999");
    EXPECT_EQ(pay->month_Num(), VipMemberViewController::kMaxMonths);
}

// Months typed above the cap are ordered at the cap, and the field shows the cap: what the page shows is what
// it orders.
TEST_F(VipPagesTest, MonthsTypedAboveTheCapShowTheMonthsOrdered) {
    auto pay = openPayment(1, {});
    closeAlerts();
    service.on("GET", kOrderPath, alipayOrder("A-7"));
    platform::AlipaySdk::defaultService().setNextResult("6001", "");
    auto field = pay->numbertextField;
    field->setText("");
    ASSERT_TRUE(field->becomeFirstResponder());
    field->simulateTyping("150");
    field->resignFirstResponder();
    EXPECT_EQ(field->text(), "120");
    EXPECT_EQ(pay->month_Num(), VipMemberViewController::kMaxMonths);
    EXPECT_EQ(pay->moneyLabel->text(), "1200元");
    tap(pay->view(), VipMemberViewController::kAlipayTag);
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(sentItem(service, kOrderPath, "product_num"), "120");
    EXPECT_EQ(sentItem(service, kOrderPath, "rmb"), "1200");
}

TEST_F(VipPagesTest, VipForCoinsSendsAHundredCoinsAYuanAndOpensTheCashier) {
    service.on(
        "GET", kVipCoinPath,
        Reply::json(
            R"({"code":1,"data":{"stateCode":1,"message":"ok","returnData":{"ticket":16,"end_time":1800000000}}})"));
    auto pay = openPayment(3, {{6, 3, 0.9f}});
    closeAlerts();
    tap(pay->view(), VipMemberViewController::kCoinTag);
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<CashierViewController>(nav->topViewController()) != nullptr; }));
    EXPECT_EQ(sentItem(service, kVipCoinPath, "coin_num"), "2700");
    EXPECT_EQ(sentItem(service, kVipCoinPath, "product_num"), "3");
    auto cashier = std::dynamic_pointer_cast<CashierViewController>(nav->topViewController());
    EXPECT_SCREEN_OK(cashier->view(), "cashier-vip-coins");
    EXPECT_TRUE(cashier->isLirra());
    EXPECT_EQ(cashier->aTicket(), "16");
    EXPECT_EQ(cashier->endTime(), "1800000000");
    EXPECT_EQ(stateRequests(), 0u);
    auto user = AppGlobalData::shareAppGlobalData()->user();
    EXPECT_EQ(user->userCoin(), 2300);
    EXPECT_EQ(user->vipUser(), "1");
}

// Months sold whose answer lacks the tickets or the end (or garbles them) keep the ones held: the sale
// still takes the coins once and makes the account a member.
TEST_F(VipPagesTest, VipForCoinsSoldWithoutTheFiguresKeepsTheTicketsHeld) {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setTicket(7);
    user->setVip_end_time(1700000000.0);
    service.on("GET", kVipCoinPath,
               Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"ok","returnData":{"ticket":true}}})"));
    auto pay = openPayment(3, {{6, 3, 0.9f}});
    closeAlerts();
    tap(pay->view(), VipMemberViewController::kCoinTag);
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<CashierViewController>(nav->topViewController()) != nullptr; }));
    for (const auto& u : {user, AppGlobalData::loadUser()}) {
        EXPECT_EQ(u->userCoin(), 2300);
        EXPECT_EQ(u->vipUser(), "1");
        EXPECT_EQ(u->ticket(), 7);
        EXPECT_EQ(u->vip_end_time(), 1700000000.0);
    }
}

// The service's side of VIP for coins whose answer is lost: the purchase takes the coins (when `takes`)
// and drops the connection; the account's record (asked by its automatic login) gives what it holds,
// unless `accountDown`, when that connection drops too. It starts with 4900 coins (100 fewer than the
// client shows: spent elsewhere), so a balance the client counted itself cannot pass for the service's.
struct VipService {
    kuvtest::Shared<bool> takes{true};
    kuvtest::Shared<bool> accountDown{false};
    kuvtest::Shared<int64_t> coins{4900};
    kuvtest::Shared<bool> vip{false};
    void install(kuvtest::FakeService& service, const std::string& coinPath) {
        service.on("GET", coinPath, [this](const kuvtest::RecordedRequest& r) {
            if (takes.get()) {
                coins = coins.get() - std::stoll(r.param("coin_num"));
                vip = true;
            }
            return Reply::dropConnection();
        });
        service.on("GET", kAccountPath, [this](const kuvtest::RecordedRequest&) {
            if (accountDown.get()) return Reply::dropConnection();
            const Value user = Value::map({{"user_id", "77"}, {"coin", coins.get()}, {"group_user", vip.get() ? "1" : "0"},
                                           {"vip_end_time", vip.get() ? 1800000000 : 0}, {"ticket", vip.get() ? 16 : 0}});
            const Value data = Value::map({{"stateCode", 1}, {"returnData", Value::map({{"key", "K-OLD"}, {"user", user}})}});
            return Reply::json(Value::map({{"code", 1}, {"data", data}}).toJSON());
        });
    }
};

// The service takes the coins for the months, or does not, and drops the connection before it answers:
// the months went out once, and the page asks the service what the account holds before it says
// anything. Taken: the cashier shows the months, and the balance, tickets and membership are the
// service's (kept so). Not taken: the person is told so with the service's balance, and may buy again.
TEST_F(VipPagesTest, VipForCoinsWhoseAnswerIsLostShowsWhatTheServiceHolds) {
    VipService held;
    held.install(service, kVipCoinPath);
    for (bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "taken" : "not taken");
        held.takes = taken;
        held.coins = 4900;
        held.vip = false;
        service.clearRequests();
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setUserCoin(5000);
        user->setVipUser(std::string("0"));
        user->setTicket(0);
        auto pay = openPayment(3, {{6, 3, 0.9f}});
        closeAlerts();
        tap(pay->view(), VipMemberViewController::kCoinTag);
        pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        ASSERT_TRUE(runUntil([&] {
            return busyHUDs() == 0 && (!alerts().empty() || std::dynamic_pointer_cast<CashierViewController>(nav->topViewController()));
        }));
        EXPECT_EQ(requestsTo(service, kVipCoinPath), 1u);
        EXPECT_EQ(requestsTo(service, kAccountPath), 1u);
        for (const auto& u : {user, AppGlobalData::loadUser()}) {
            EXPECT_EQ(u->userCoin(), taken ? 2200 : 4900);
            EXPECT_EQ(u->vipUser(), std::optional<std::string>(taken ? "1" : "0"));
        }
        auto cashier = std::dynamic_pointer_cast<CashierViewController>(nav->topViewController());
        if (taken) {
            ASSERT_TRUE(cashier);
            EXPECT_EQ(cashier->aTicket(), "16");
            EXPECT_EQ(cashier->endTime(), "1800000000");
            EXPECT_EQ(cashier->monthNum(), "3");
            EXPECT_TRUE(alerts().empty());
        } else {
            EXPECT_FALSE(cashier);
            EXPECT_EQ(lastAlert(), "开通未成功,未扣除蓝蛟币,当前蓝蛟币余额为4900");
            closeAlerts();
            // Settled: the next press buys.
            pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
            ASSERT_TRUE(runUntil([&] { return requestsTo(service, kVipCoinPath) == 2 && busyHUDs() == 0; }));
        }
        closeAlerts();
        nav->popToRootViewControllerAnimated(false);
        platform::RunLoop::main().runPending();
    }
}

// The months' answer and the ask about them are both lost: the person is told the outcome is not known
// (never that it failed, never the balance guessed), and each press after asks the service again instead
// of buying a second period, until it answers; then the balance is the service's and a press buys.
TEST_F(VipPagesTest, VipForCoinsWhoseAnswerAndAskAreLostBuysNothingMoreUntilTheServiceAnswers) {
    VipService held;
    held.accountDown = true;
    held.install(service, kVipCoinPath);
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setVipUser(std::string("0"));
    auto pay = openPayment(3, {{6, 3, 0.9f}});
    closeAlerts();
    tap(pay->view(), VipMemberViewController::kCoinTag);
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0 && !alerts().empty(); }));
    EXPECT_EQ(lastAlert(), lostspend::kUnknownText);
    EXPECT_EQ(user->userCoin(), 5000);
    closeAlerts();

    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return requestsTo(service, kAccountPath) == 2 && platform::HttpClient::activeTransferCount() == 0; }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(lastAlert(), SpendLedger::kUnsettledText);
    EXPECT_EQ(requestsTo(service, kVipCoinPath), 1u);
    closeAlerts();

    held.accountDown = false;
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return requestsTo(service, kAccountPath) == 3 && platform::HttpClient::activeTransferCount() == 0; }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(requestsTo(service, kVipCoinPath), 1u);
    EXPECT_EQ(user->userCoin(), 2200);
    EXPECT_EQ(user->vipUser(), std::optional<std::string>("1"));
    EXPECT_EQ(AppGlobalData::loadUser()->userCoin(), 2200);
    closeAlerts();

    held.takes = false;
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return requestsTo(service, kVipCoinPath) == 2 && busyHUDs() == 0 && !alerts().empty(); }));
}

// The months bought with coins go once: the pay button pressed again while the purchase is out sends
// nothing more, and the coins are taken once.
TEST_F(VipPagesTest, VipForCoinsPressedAgainWhileOutIsSentOnce) {
    service.on("GET", kVipCoinPath,
               Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"ok","returnData":{"ticket":16,"end_time":1800000000}}})")
                   .withDelay(0.6));
    auto pay = openPayment(3, {{6, 3, 0.9f}});
    closeAlerts();
    tap(pay->view(), VipMemberViewController::kCoinTag);
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return requestsTo(service, kVipCoinPath) == 1; }));
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<CashierViewController>(nav->topViewController()) != nullptr; }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.8);
    EXPECT_EQ(requestsTo(service, kVipCoinPath), 1u);
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 2300);
}

// Months bought with coins whose answer comes after the account logged out and another logged in were
// the leaving account's: the new account keeps its coins and its membership, and no cashier opens.
TEST_F(VipPagesTest, VipForCoinsAnsweredAfterAnotherAccountLoggedInLeavesThatAccountAsItWas) {
    service.on("GET", kVipCoinPath,
               Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"ok","returnData":{"ticket":16,"end_time":1800000000}}})")
                   .withDelay(0.6));
    auto pay = openPayment(3, {{6, 3, 0.9f}});
    closeAlerts();
    tap(pay->view(), VipMemberViewController::kCoinTag);
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(service.waitForRequests(1));
    std::weak_ptr<VipMemberViewController> weak = pay;
    nav->popViewControllerAnimated(false);
    pay.reset();

    kuvtest::switchToAnotherAccount("K-NEW", Value::map({{"user_id", "602"}, {"coin", 300}, {"group_user", "0"}}));
    auto user = AppGlobalData::shareAppGlobalData()->user();
    ASSERT_EQ(user->userId(), std::optional<std::string>("602"));

    ASSERT_TRUE(runUntil([&] { return weak.expired() && platform::HttpClient::activeTransferCount() == 0; }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(requestsTo(service, kVipCoinPath), 1u);
    EXPECT_EQ(user->userCoin(), 300);
    EXPECT_EQ(user->vipUser(), "0");
    EXPECT_EQ(user->ticket(), 0);
    EXPECT_FALSE(std::dynamic_pointer_cast<CashierViewController>(nav->topViewController()));
    user->setUserId(std::nullopt);
}

// A VIP order or its pay state answered after the account that asked logged out and another logged in is
// the first account's: the account logged in since keeps its key, coins and membership, and is shown
// neither that account's cashier nor its payment; the page stays as it is, with no notice.
TEST_F(VipPagesTest, AnOrderOrPayStateForTheAccountThatLoggedOutLeavesTheNextAccountAndThePageAsTheyWere) {
    struct Case {
        const char* name;
        bool stateHeld;  // else the order's answer is held
    };
    for (const Case c : {Case{"pay state", true}, Case{"order", false}}) {
        SCOPED_TRACE(c.name);
        kuvtest::switchToAnotherAccount("K-A", Value::map({{"user_id", "601"}, {"coin", 5000}, {"group_user", "0"}}));
        auto pay = openPayment(1, {});
        closeAlerts();
        service.on("GET", kOrderPath, c.stateHeld ? wechatOrder("W-5") : wechatOrder("W-5").withDelay(0.6));
        service.on("GET", kServedState, c.stateHeld ? paidState(5000).withDelay(0.6) : paidState(5000));
        const size_t states = stateRequests(), orders = requestsTo(service, kOrderPath);
        const size_t wechatSends = platform::WechatApi::calls().count("sendReq");
        tap(pay->view(), VipMemberViewController::kWechatTag);
        pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        ASSERT_TRUE(runUntil([&] { return c.stateHeld ? stateRequests() == states + 1 : requestsTo(service, kOrderPath) == orders + 1; }));

        kuvtest::switchToAnotherAccount("K-B", Value::map({{"user_id", "602"}, {"coin", 300}, {"group_user", "0"}}));
        auto user = AppGlobalData::shareAppGlobalData()->user();
        ASSERT_TRUE(runUntil([&] { return platform::HttpClient::activeTransferCount() == 0 && busyHUDs() == 0; }));
        platform::RunLoop::main().runUntil([] { return false; }, 0.3);
        for (const auto& u : {user, AppGlobalData::loadUser()}) {
            EXPECT_EQ(u->userId(), std::optional<std::string>("602"));
            EXPECT_EQ(u->key(), std::optional<std::string>("K-B"));
            EXPECT_EQ(u->userCoin(), 300);
            EXPECT_EQ(u->vipUser(), "0");
        }
        EXPECT_EQ(nav->topViewController(), pay);
        EXPECT_TRUE(alerts().empty()) << lastAlert();
        EXPECT_EQ(platform::WechatApi::calls().count("sendReq"), wechatSends + (c.stateHeld ? 1 : 0));
        EXPECT_EQ(stateRequests(), states + (c.stateHeld ? 1 : 0));
        closeAlerts();
        nav->popToRootViewControllerAnimated(false);
    }
    AppGlobalData::shareAppGlobalData()->user()->setUserId(std::nullopt);
}

// Months for coins the service did not sell, or answered unreadably, are said to the person: the coins,
// the membership and the page stay as they were, and a message tells why (the service's own when it
// gives one). An error page or status says nothing of the sale: the service is asked, and holds the
// account as it was.
TEST_F(VipPagesTest, VipForCoinsNotSoldSaysSoAndKeepsTheCoins) {
    service.on("GET", kAccountPath,
               Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":{"key":"K-OLD","user":{"coin":5000,"group_user":"0"}}}})"));
    struct Case {
        const char* name;
        Reply reply;
        const char* said;
    };
    const char* notBought = "开通未成功,未扣除蓝蛟币,当前蓝蛟币余额为5000";
    const Case cases[] = {
        {"refused with a message", Reply::json(R"({"code":1,"data":{"stateCode":0,"message":"订单参数错误"}})"),
         "订单参数错误"},
        {"refused without one", Reply::json(R"({"code":1,"data":{"stateCode":0}})"), "请求失败,请重新尝试"},
        {"an error page", Reply::text("<html>502 Bad Gateway</html>", 502, "text/html"), notBought},
        {"an error status whatever its body", Reply::json(R"({"code":1,"data":{"stateCode":1}})", 500), notBought},
        {"the envelope refused", Reply::json(R"({"code":0,"message":"用户没有登录"})"), "请求失败,请重新尝试"},
        {"a state of the wrong type", Reply::json(R"({"code":1,"data":{"stateCode":"1abc"}})"), "请求失败,请重新尝试"},
    };
    auto pay = openPayment(3, {{6, 3, 0.9f}});
    closeAlerts();
    tap(pay->view(), VipMemberViewController::kCoinTag);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.on("GET", kVipCoinPath, c.reply);
        const size_t sent = requestsTo(service, kVipCoinPath);
        pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        ASSERT_TRUE(runUntil([&] { return requestsTo(service, kVipCoinPath) == sent + 1 && busyHUDs() == 0 && !alerts().empty(); }));
        EXPECT_EQ(lastAlert(), c.said);
        auto user = AppGlobalData::shareAppGlobalData()->user();
        EXPECT_EQ(user->userCoin(), 5000);
        EXPECT_NE(user->vipUser(), "1");
        EXPECT_EQ(nav->topViewController(), pay);
        closeAlerts();
    }
}

// A VIP order the service did not make (its state not 1) is said, as the coin page says it: nothing is
// paid, no payment channel opens.
TEST_F(VipPagesTest, AVipOrderTheServiceDidNotMakeSaysSo) {
    auto pay = openPayment(1, {});
    closeAlerts();
    for (const long way : {VipMemberViewController::kWechatTag, VipMemberViewController::kAlipayTag}) {
        SCOPED_TRACE(way);
        tap(pay->view(), way);
        service.on("GET", kOrderPath, Reply::json(R"({"code":1,"data":{"stateCode":0,"message":"下单失败"}})"));
        const size_t sent = requestsTo(service, kOrderPath);
        pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        ASSERT_TRUE(runUntil([&] { return requestsTo(service, kOrderPath) == sent + 1 && busyHUDs() == 0 && !alerts().empty(); }));
        EXPECT_EQ(lastAlert(), "下单失败");
        EXPECT_EQ(platform::AlipaySdk::defaultService().calls().count("payOrder"), 0u);
        EXPECT_EQ(platform::WechatApi::calls().count("sendReq"), 0u);
        EXPECT_EQ(nav->topViewController(), pay);
        closeAlerts();
        tap(pay->view(), way);  // unmarked again
    }
}

// Real money is paid only for an order the service plainly made: an error page, or a code or state that
// is no whole number, is said and never handed to a payment channel.
TEST_F(VipPagesTest, AVipOrderNotPlainlyMadeIsNeverPaid) {
    auto pay = openPayment(1, {});
    closeAlerts();
    tap(pay->view(), VipMemberViewController::kAlipayTag);
    const struct {
        const char* name;
        Reply reply;
        std::optional<std::string> alert;  // none: the page's timed notice says the failure
    } cases[] = {
        {"an error page", alipayOrder("A-9").withStatus(500), std::nullopt},
        {"code true", Reply::json(R"({"code":true,"data":{"stateCode":1,"returnData":{"out_trade_no":"A-9","message":"m"}}})"),
         std::nullopt},
        {"stateCode \"1abc\"",
         Reply::json(R"({"code":1,"data":{"stateCode":"1abc","returnData":{"out_trade_no":"A-9","message":"m"}}})"),
         std::string("请求失败,请重新尝试")},
        {"stateCode true",
         Reply::json(R"({"code":1,"data":{"stateCode":true,"message":"稍后再试","returnData":{"out_trade_no":"A-9","message":"m"}}})"),
         std::string("稍后再试")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.on("GET", kOrderPath, c.reply);
        const size_t sent = requestsTo(service, kOrderPath);
        pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        ASSERT_TRUE(runUntil([&] { return requestsTo(service, kOrderPath) == sent + 1 && busyHUDs() == 0; }));
        if (c.alert) {
            ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
            EXPECT_EQ(lastAlert(), *c.alert);
        } else {
            EXPECT_TRUE(runUntil([&] { return hudShows("请求失败,请重试"); }));
        }
        EXPECT_EQ(platform::AlipaySdk::defaultService().calls().count("payOrder"), 0u);
        EXPECT_TRUE(pay->pendingOrder().id.empty());
        closeAlerts();
    }
}

// The months changed while WeChat is out: the cashier shows the months ordered and paid.
TEST_F(VipPagesTest, TheCashierShowsTheMonthsPaidNotTheOnesTypedSince) {
    platform::OutsideApps::setHoldReturns(true);
    auto pay = openPayment(3, {});
    closeAlerts();
    service.on("GET", kOrderPath, wechatOrder("W-8"));
    service.on("GET", kServedState, paidState(5000));
    tap(pay->view(), VipMemberViewController::kWechatTag);
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return pay->pendingOrder().waitsFor("wechat"); }));
    EXPECT_EQ(sentItem(service, kOrderPath, "product_num"), "3");
    tap(pay->view(), payflow::kPlusTag);
    tap(pay->view(), payflow::kPlusTag);
    ASSERT_EQ(pay->month_Num(), 5);
    platform::OutsideApps::releaseNextReturn();
    ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<CashierViewController>(nav->topViewController()) != nullptr; }));
    auto cashier = std::dynamic_pointer_cast<CashierViewController>(nav->topViewController());
    EXPECT_EQ(cashier->orderId(), "W-8");
    EXPECT_EQ(cashier->monthNum(), "3");
    platform::OutsideApps::setHoldReturns(false);
}

TEST_F(VipPagesTest, TooFewCoinsOffersTheTopUpPage) {
    service.on("GET", kVipCoinPath,
               Reply::json(R"({"code":1,"data":{"stateCode":-1,"message":"蓝蛟币不足"}})"));
    auto pay = openPayment(2, {});
    closeAlerts();
    tap(pay->view(), VipMemberViewController::kCoinTag);
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(lastAlert(), "当前蓝蛟币剩余5000,此次需要消耗2000请先返回用户中心充值蓝蛟币");
    // Escape is its "取消": the alert goes and the payment page stays in front.
    EXPECT_TRUE(platform::goBackOnTopScreen());
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(nav->topViewController(), pay);
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    alerts().back()->leftBtnClicked();  // "确定"
    ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<LirraCoinChargeViewController>(nav->topViewController()) != nullptr; }));
    EXPECT_EQ(std::dynamic_pointer_cast<LirraCoinChargeViewController>(nav->topViewController())->bType(), 0);
}

TEST_F(VipPagesTest, EachMoneyWayPaysAndOnlyThePaidOrderReachesTheCashier) {
    auto pay = openPayment(1, {});
    closeAlerts();
    // WeChat: the order, WeChat's return, the check of that order, the cashier for it.
    service.on("GET", kOrderPath, wechatOrder("W-5"));
    service.on("GET", kServedState, paidState(5000));
    tap(pay->view(), VipMemberViewController::kWechatTag);
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<CashierViewController>(nav->topViewController()) != nullptr; }));
    EXPECT_EQ(sentItem(service, kOrderPath, "product"), "vip");
    EXPECT_EQ(sentItem(service, kOrderPath, "rmb"), "10");
    EXPECT_EQ(platform::WechatApi::calls().last("sendReq")->args["package"].stringValue(), "Sign=WXPay");
    EXPECT_EQ(std::dynamic_pointer_cast<CashierViewController>(nav->topViewController())->orderId(), "W-5");
    nav->popToViewController(pay, false);
    closeAlerts();  // back on screen without discounts, the page says so again

    // Alipay paid, checked while another way is marked: the cashier still shows the paid order.
    service.on("GET", kOrderPath, alipayOrder("A-5"));
    tap(pay->view(), VipMemberViewController::kAlipayTag);
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    tap(pay->view(), VipMemberViewController::kBankTag);
    ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<CashierViewController>(nav->topViewController()) != nullptr; }));
    EXPECT_EQ(std::dynamic_pointer_cast<CashierViewController>(nav->topViewController())->orderId(), "A-5");
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0; }));  // the cashier's own query of the order
    nav->popToViewController(pay, false);
    closeAlerts();  // back on screen without discounts, the page says so again

    // A WeChat notice with no WeChat order of this page waiting checks nothing.
    const size_t checks = stateRequests();
    kWechatPayNot.post(WechatPayResult{"", true});
    platform::RunLoop::main().runPending();
    EXPECT_EQ(stateRequests(), checks);

    // Online bank: the bank page needs an address.
    service.on("GET", kBankPath, Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":{"order_id":"B-5"}}})"));
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(lastAlert(), "请求失败,请重新尝试");
    EXPECT_EQ(nav->topViewController(), pay);
    closeAlerts();
    service.on("GET", kBankPath, Reply::json(Value::map({{"code", 1}, {"data", Value::map({{"stateCode", 1},
        {"returnData", Value::map({{"order_id", "B-5"}, {"url", service.baseURL() + "/bank"}})}})}}).toJSON()));
    service.on("GET", "/bank", Reply::text("<html><title>bank</title></html>", 200, "text/html"));
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<vipWebViewController>(nav->topViewController()) != nullptr; }));
}

TEST_F(VipPagesTest, OrderFailuresLeaveThePageAsItWas) {
    auto pay = openPayment(1, {});
    closeAlerts();
    tap(pay->view(), VipMemberViewController::kAlipayTag);
    service.on("GET", kOrderPath, Reply::dropConnection());
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(lastAlert(), "请求失败,请重新尝试");
    closeAlerts();
    service.on("GET", kOrderPath, Reply::json(R"({"code":0})"));
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return hudShows("请求失败,请重试"); }));
    EXPECT_EQ(platform::AlipaySdk::defaultService().calls().count("payOrder"), 0u);
    service.on("GET", kOrderPath, alipayOrder("A-6"));
    service.on("GET", kServedState, paidState(0, 0));
    pay->payButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(lastAlert(), "正在等待支付");
    EXPECT_EQ(pay->pState(), 1);
    EXPECT_EQ(nav->topViewController(), pay);
}

TEST_F(VipPagesTest, ThePhoneRowFollowsTheServersSwitch) {
    for (int64_t isMonth : {0, 1}) {
        SCOPED_TRACE(isMonth);
        AppGlobalData::shareAppGlobalData()->appStatus()->setIs_month(isMonth);
        nav->popToRootViewControllerAnimated(false);
        auto pay = openPayment(1, {});
        closeAlerts();
        auto row = pay->view()->viewWithTagAs<platform::Button>(VipMemberViewController::kPhoneRowTag);
        EXPECT_EQ(row != nullptr, isMonth != 1);
        if (row) {
            row->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
            ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<InputPhoneNumberViewController>(nav->topViewController()) != nullptr; }));
        }
    }
}

}  // namespace
