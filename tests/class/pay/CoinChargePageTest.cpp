// The coin top-up page against the fake service: amounts, channels, each channel's success, refusal,
// cancel and transport failure, and the pay-state check that opens the cashier page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/OtherAccount.h"
#include "class/common/LoadMore.h"
#include "class/common/Notices.h"
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/pay/CashierViewController.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/pay/VipMemberViewController.h"
#include "class/pay/vipWebViewController.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/AlipaySdk.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/WechatApi.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/window/ScreenInput.h"
#include "platform/foundation/RunLoop.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/class/pay/PayReplies.h"
#include "tests/support/LoginKeyForTests.h"

using platform::Value;
using kuvtest::Reply;


namespace {

using namespace paytest;

class CoinChargePageTest : public PayPageTest {
protected:
    void SetUp() override {
        PayPageTest::SetUp();
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey("K-OLD"));
        user->setUserId("77");
        user->setName("读者");
        user->setUserCoin(20);
        platform::WechatApi::registerApp("wxtest");
        app->connectOutsideApps();
        page = LirraCoinChargeViewController::init();
        page->setPageState(std::string("漫画详情蓝蛟币充值"));
        nav->pushViewController(page, false);
    }
    std::shared_ptr<platform::Button> channel(long tag) { return page->view()->viewWithTagAs<platform::Button>(tag); }
    std::string lastAlert() {
        auto all = alerts();
        return all.empty() ? std::string() : all.back()->alertContentLabel()->text();
    }
    void closeAlerts() {
        for (const auto& a : alerts()) a->dismissAlert();
    }
    void payWith(long tag) {
        channel(tag)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    }
    bool cashierShown() { return std::dynamic_pointer_cast<CashierViewController>(nav->topViewController()) != nullptr; }
    std::shared_ptr<LirraCoinChargeViewController> page;
};

TEST_F(CoinChargePageTest, AmountsStepTypeAndStayWithinBounds) {
    EXPECT_EQ(page->numbertextField->text(), "10元");
    EXPECT_EQ(page->coinNumLabel->text(), "蓝蛟币数量: 1000蓝蛟币");
    EXPECT_EQ(page->topNav->title()->text(), "蓝蛟币充值");
    EXPECT_SCREEN_OK(page->view(), "coin-top-up");

    auto minus = page->view()->viewWithTagAs<platform::Button>(payflow::kMinusTag);
    auto plus = page->view()->viewWithTagAs<platform::Button>(payflow::kPlusTag);
    for (int i = 0; i < 12; ++i) minus->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(page->month_Num(), 1);
    plus->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(page->numbertextField->text(), "11元");
    EXPECT_EQ(page->coinNumLabel->text(), "蓝蛟币数量: 1100蓝蛟币");

    auto field = page->numbertextField;
    field->becomeFirstResponder();
    EXPECT_EQ(field->text(), "11") << "typing shows the bare figure";
    field->simulateBackspace();
    field->simulateBackspace();
    field->simulateTyping("25");
    EXPECT_EQ(page->coinNumLabel->text(), "蓝蛟币数量: 2500蓝蛟币");
    EXPECT_EQ(field->text(), "25");
    // A pasted sign or letters never reach the field; a long run of digits stops at the cap.
    EXPECT_FALSE(field->simulateReplace(platform::TextRange{0, 2}, "-5"));
    EXPECT_EQ(page->month_Num(), 25);
    field->simulateReplace(platform::TextRange{0, 2}, "99999999999999999999");
    EXPECT_EQ(page->month_Num(), LirraCoinChargeViewController::kMaxYuan);
    EXPECT_EQ(page->coins(), LirraCoinChargeViewController::kMaxYuan * 100);

    field->selectAll();
    field->simulateBackspace();
    EXPECT_EQ(field->text(), "");
    page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(lastAlert(), "您没有输入数量,请输入后重试");
    EXPECT_EQ(service.requestCount(), 0u);
}

// A figure typed above the most one top-up may carry is ordered at that most, and the field shows it at every
// step: what the page shows is what it orders. Clicked and typed as a person does, from the field showing
// "%ld元": the typing goes after the figure, never behind its unit, and the unit is back when typing ends.
TEST_F(CoinChargePageTest, TheFieldShowsTheAmountOrderedWhateverIsTyped) {
    struct Case {
        const char* name;
        int backspaces;      // before typing
        const char* typed;
        const char* whileTyping;
        const char* rmb;     // ordered, and shown with "元" when typing ends
    } cases[] = {
        {"above the cap", 3, "80000", "50000", "50000"},
        {"at the cap", 3, "50000", "50000", "50000"},
        {"one past the cap", 3, "50001", "50000", "50000"},
        {"digits after the cap", 0, "12", "50000", "50000"},  // the field shows 50000元 from the last case
        {"after the figure shown", 5, "3", "3", "3"},
        {"a leading zero", 3, "07", "7", "7"},
    };
    service.on("GET", kOrderPath, alipayOrder("A-1"));
    platform::ScreenInput input;
    auto field = page->numbertextField;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::Point at = field->convertPointToRoot(field->bounds().center());
        input.pointerDown(at);
        input.pointerUp(at);
        platform::RunLoop::main().runPending();
        ASSERT_TRUE(field->isEditing());
        for (int i = 0; i < c.backspaces; ++i) input.key(platform::InputKey::Backspace);
        for (char ch : std::string(c.typed)) {
            input.commitText(std::string(1, ch));
            // At every key the field reads as a figure, and it is the one the page would order.
            EXPECT_EQ(field->text().find("元"), std::string::npos) << field->text();
            EXPECT_EQ(std::to_string(page->month_Num()), field->text().empty() ? "0" : field->text());
        }
        EXPECT_EQ(field->text(), c.whileTyping);
        field->resignFirstResponder();
        EXPECT_EQ(field->text(), std::string(c.rmb) + "元");
        EXPECT_EQ(page->coinNumLabel->text(), std::string("蓝蛟币数量: ") + c.rmb + "00蓝蛟币");
        service.clearRequests();
        platform::AlipaySdk::defaultService().setNextResult("6001", "");
        if (page->pState() != 1) channel(LirraCoinChargeViewController::kAlipayTag)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
        EXPECT_EQ(sentItem(service, kOrderPath, "rmb"), c.rmb);
        EXPECT_EQ(sentItem(service, kOrderPath, "product_num"), std::string(c.rmb) + "00");
        closeAlerts();
    }
}

TEST_F(CoinChargePageTest, AChannelTappedTwiceIsNoChoice) {
    auto ali = channel(LirraCoinChargeViewController::kAlipayTag);
    auto wx = channel(LirraCoinChargeViewController::kWechatTag);
    ali->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    wx->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_FALSE(ali->isSelected());
    EXPECT_TRUE(wx->isSelected());
    EXPECT_EQ(page->pState(), 2);
    wx->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(page->pState(), -1);
    page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(lastAlert(), "您木有选择支付方式");
}

TEST_F(CoinChargePageTest, WechatTopUpPaidOpensTheCashierWithTheNewBalance) {
    service.on("GET", kOrderPath, wechatOrder("W-1"));
    service.on("GET", kServedState, paidState(1020));
    payWith(LirraCoinChargeViewController::kWechatTag);
    ASSERT_TRUE(runUntil([&] { return cashierShown(); }));
    EXPECT_EQ(sentItem(service, kOrderPath, "product"), "coin");
    EXPECT_EQ(sentItem(service, kOrderPath, "product_num"), "1000");
    EXPECT_EQ(sentItem(service, kOrderPath, "rmb"), "10");
    EXPECT_EQ(sentItem(service, kOrderPath, "way"), "wechat");
    EXPECT_EQ(sentItem(service, kServedState, "order_id"), "W-1");
    auto call = platform::WechatApi::calls().last("sendReq");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args["prepayId"].stringValue(), "prepay-W-1");
    auto cashier = std::dynamic_pointer_cast<CashierViewController>(nav->topViewController());
    EXPECT_EQ(cashier->orderId(), "W-1");
    EXPECT_EQ(cashier->cionNumber(), "1000");
    EXPECT_EQ(cashier->pageState(), "漫画详情蓝蛟币充值");
    auto user = AppGlobalData::shareAppGlobalData()->user();
    EXPECT_EQ(user->userCoin(), 1020);
    EXPECT_EQ(user->key(), "K-NEW");
    EXPECT_TRUE(page->pendingOrder().id.empty());
}

// The person changes the amount while WeChat is out (or after coming back by hand): the cashier shows
// what was ordered and paid, not the amount the field shows by the time the payment is confirmed.
TEST_F(CoinChargePageTest, TheCashierShowsTheAmountPaidNotTheOneTypedSince) {
    platform::OutsideApps::setHoldReturns(true);
    service.on("GET", kOrderPath, wechatOrder("W-5"));
    service.on("GET", kServedState, paidState(1020));
    payWith(LirraCoinChargeViewController::kWechatTag);
    ASSERT_TRUE(runUntil([&] { return page->pendingOrder().waitsFor("wechat"); }));
    auto plus = page->view()->viewWithTagAs<platform::Button>(payflow::kPlusTag);
    for (int i = 0; i < 3; ++i) plus->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_EQ(page->month_Num(), 40);
    platform::OutsideApps::releaseNextReturn();
    ASSERT_TRUE(runUntil([&] { return cashierShown(); }));
    auto cashier = std::dynamic_pointer_cast<CashierViewController>(nav->topViewController());
    EXPECT_EQ(cashier->orderId(), "W-5");
    EXPECT_EQ(cashier->monthNum(), "10");
    EXPECT_EQ(cashier->cionNumber(), "1000");
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 1020);
    platform::OutsideApps::setHoldReturns(false);
}

// An answer asked for the account that logged out comes after another logged in: the pay state, the
// order or the bank order is that account's. The account logged in since keeps its key, id and coins,
// and is shown neither the old account's cashier nor its payment: the page stays as it is, with no notice.
TEST_F(CoinChargePageTest, AnAnswerForTheAccountThatLoggedOutLeavesTheNextAccountAndThePageAsTheyWere) {
    struct Case {
        const char* name;
        long channel;
        std::string heldPath;  // the request whose answer is held until the accounts changed
    };
    const std::string bankPage = service.baseURL() + "/bank";
    const std::vector<Case> cases = {
        {"pay state", LirraCoinChargeViewController::kWechatTag, kServedState},
        {"wechat order", LirraCoinChargeViewController::kWechatTag, kOrderPath},
        {"alipay order", LirraCoinChargeViewController::kAlipayTag, kOrderPath},
        {"bank order", LirraCoinChargeViewController::kBankTag, kBankPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kuvtest::switchToAnotherAccount("K-A", Value::map({{"user_id", "77"}, {"coin", 20}, {"group_user", "0"}}));
        const bool stateHeld = c.heldPath == kServedState;  // the order went to WeChat before the switch
        const double orderDelay = stateHeld ? 0 : 0.6;
        service.on("GET", kOrderPath, c.channel == LirraCoinChargeViewController::kAlipayTag
                                          ? alipayOrder("A-1").withDelay(orderDelay)
                                          : wechatOrder("W-1").withDelay(orderDelay));
        service.on("GET", kBankPath,
                   Reply::json(Value::map({{"code", 1},
                                           {"data", Value::map({{"stateCode", 1},
                                                                {"returnData", Value::map({{"url", bankPage},
                                                                                           {"order_id", "B-1"}})}})}})
                                   .toJSON())
                       .withDelay(0.6));
        service.on("GET", kServedState, paidState(1020).withDelay(0.6));
        if (c.channel == LirraCoinChargeViewController::kAlipayTag)
            platform::AlipaySdk::defaultService().setNextResult("9000", "");
        const size_t sent = requestsTo(service, c.heldPath);
        const size_t states = requestsTo(service, kServedState);
        const size_t wechatSends = platform::WechatApi::calls().count("sendReq");
        payWith(c.channel);
        ASSERT_TRUE(runUntil([&] { return requestsTo(service, c.heldPath) == sent + 1; }));

        kuvtest::switchToAnotherAccount("K-B", Value::map({{"user_id", "78"}, {"coin", 30}, {"group_user", "0"}}));
        auto user = AppGlobalData::shareAppGlobalData()->user();
        ASSERT_EQ(user->userId(), std::optional<std::string>("78"));

        ASSERT_TRUE(runUntil([&] { return platform::HttpClient::activeTransferCount() == 0 && busyHUDs() == 0; }));
        platform::RunLoop::main().runUntil([] { return false; }, 0.3);
        for (const auto& u : {user, AppGlobalData::loadUser()}) {
            ASSERT_TRUE(u);
            EXPECT_EQ(u->userId(), std::optional<std::string>("78"));
            EXPECT_EQ(u->key(), std::optional<std::string>("K-B"));
            EXPECT_EQ(u->userCoin(), 30);
        }
        EXPECT_EQ(nav->topViewController(), page);
        EXPECT_TRUE(alerts().empty()) << lastAlert();
        EXPECT_EQ(platform::WechatApi::calls().count("sendReq"), wechatSends + (stateHeld ? 1 : 0));
        EXPECT_EQ(requestsTo(service, kServedState), states + (stateHeld ? 1 : 0));
        closeAlerts();
        // The page's own channel is tapped off again so that the next case starts from none chosen.
        channel(c.channel)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        nav->popToViewController(page, false);
        platform::AlipaySdk::defaultService().reset();
    }
    AppGlobalData::shareAppGlobalData()->user()->setUserId(std::nullopt);
}

// The account pays its order in WeChat, and WeChat comes back only after it logged out (and, in one case,
// another logged in). The order is checked then and answered paid, naming the account that paid: the
// account that left is not logged back in, the one logged in since keeps its key, id and coins, and nobody
// is shown the old order's cashier.
TEST_F(CoinChargePageTest, APaymentBackFromWechatAfterItsAccountLoggedOutLeavesTheAccountInUseAsItWas) {
    for (const bool otherLogsIn : {true, false}) {
        SCOPED_TRACE(otherLogsIn ? "another account" : "nobody");
        kuvtest::switchToAnotherAccount("K-A", Value::map({{"user_id", "77"}, {"coin", 20}, {"group_user", "0"}}));
        platform::OutsideApps::setHoldReturns(true);
        service.on("GET", kOrderPath, wechatOrder("W-1"));
        service.on("GET", kServedState, paidState(1020));
        const size_t states = requestsTo(service, kServedState);
        payWith(LirraCoinChargeViewController::kWechatTag);
        ASSERT_TRUE(runUntil([&] { return page->pendingOrder().waitsFor("wechat"); }));

        if (otherLogsIn)
            kuvtest::switchToAnotherAccount("K-B", Value::map({{"user_id", "78"}, {"coin", 30}, {"group_user", "0"}}));
        else
            Utility::logoutCurrentUser();
        platform::OutsideApps::releaseNextReturn();
        ASSERT_TRUE(runUntil([&] { return requestsTo(service, kServedState) == states + 1; }));
        ASSERT_TRUE(runUntil([&] { return platform::HttpClient::activeTransferCount() == 0 && busyHUDs() == 0; }));
        platform::RunLoop::main().runUntil([] { return false; }, 0.3);
        for (const auto& u : {AppGlobalData::shareAppGlobalData()->user(), AppGlobalData::loadUser()}) {
            ASSERT_TRUE(u);
            if (otherLogsIn) {
                EXPECT_EQ(u->userId(), std::optional<std::string>("78"));
                EXPECT_EQ(u->key(), std::optional<std::string>("K-B"));
                EXPECT_EQ(u->userCoin(), 30);
            } else {
                EXPECT_FALSE(u->isLogin());
                EXPECT_NE(u->userCoin(), 1020);
            }
        }
        EXPECT_EQ(nav->topViewController(), page);
        EXPECT_TRUE(alerts().empty()) << lastAlert();
        closeAlerts();
        platform::OutsideApps::setHoldReturns(false);
        channel(LirraCoinChargeViewController::kWechatTag)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        nav->popToViewController(page, false);
    }
    AppGlobalData::shareAppGlobalData()->user()->setUserId(std::nullopt);
}

// The top-up and VIP payment pages lie under another screen while the person logs out and another account
// logs in (through the more tab): back on top, each page's account line names the account logged in now.
TEST_F(CoinChargePageTest, ThePaymentPagesNameTheAccountLoggedInWhenTheyShowAgain) {
    auto vip = VipMemberViewController::init();
    vip->setMonth_Num(1);
    nav->pushViewController(vip, false);
    closeAlerts();
    for (const auto& shown : std::vector<std::shared_ptr<platform::ViewController>>{vip, page}) {
        const auto lineText = [&] {
            for (const auto& l : kuvtest::findViews<platform::Label>(shown->view()))
                if (l->text().rfind("当前账号: ", 0) == 0) return l->text();
            return std::string("<none>");
        };
        nav->popToViewController(shown, false);
        EXPECT_EQ(lineText(), "当前账号: 读者");
        nav->pushViewController(platform::ViewController::create(), false);
        kuvtest::switchToAnotherAccount(shown == page ? "K-B" : "K-C",
                                        Value::map({{"user_id", shown == page ? "78" : "79"},
                                                    {"nickname", shown == page ? "别人" : "第三人"},
                                                    {"group_user", "0"}}));
        nav->popViewControllerAnimated(false);
        platform::RunLoop::main().runPending();
        EXPECT_EQ(nav->topViewController(), shown);
        EXPECT_EQ(lineText(), shown == page ? "当前账号: 别人" : "当前账号: 第三人");
        closeAlerts();
        AppGlobalData::shareAppGlobalData()->user()->setName(std::string("读者"));
    }
    AppGlobalData::shareAppGlobalData()->user()->setUserId(std::nullopt);
}

TEST_F(CoinChargePageTest, WechatRefusedCancelledOrMissingChecksNothing) {
    struct Case {
        const char* name;
        int errCode;
        bool installed;
        std::string alert;
    };
    const std::vector<Case> cases = {
        {"refused", platform::kWechatErrCommon, true, ""},
        {"cancelled", platform::kWechatErrUserCancel, true, ""},
        {"not installed", 0, false, "检测到您的手机未安装微信app"},
    };
    service.on("GET", kOrderPath, wechatOrder("W-2"));
    service.on("GET", kServedState, paidState(1020));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::OutsideApps::setInstalled(platform::OutsideApps::kWechat, c.installed);
        platform::WechatApi::setNextPayResult(c.errCode, "");
        const size_t orders = requestsTo(service, kOrderPath);
        const size_t returns = platform::OutsideApps::deliveredReturns().size();
        if (channel(LirraCoinChargeViewController::kWechatTag)->isSelected()) {
            page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        } else {
            payWith(LirraCoinChargeViewController::kWechatTag);
        }
        ASSERT_TRUE(runUntil([&] { return requestsTo(service, kOrderPath) > orders && busyHUDs() == 0; }));
        // WeChat comes back (when it was there to go to) and its answer has been handled.
        if (c.installed) {
            ASSERT_TRUE(runUntil([&] { return platform::OutsideApps::deliveredReturns().size() > returns; }));
        }
        platform::RunLoop::main().runPending();
        if (!c.alert.empty()) {
            ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
            EXPECT_EQ(lastAlert(), c.alert);
        }
        EXPECT_EQ(stateRequests(), 0u);
        EXPECT_EQ(nav->topViewController(), page);
        closeAlerts();
    }
}

TEST_F(CoinChargePageTest, AnOrderTheServerDidNotMakeIsNeverHandedToTheSdk) {
    struct Case {
        const char* name;
        Reply reply;
        std::string alert;
    };
    const std::vector<Case> cases = {
        {"code 0", wechatOrder("W-3", 0, 1), "请求失败,请重新尝试"},
        {"stateCode 0", wechatOrder("W-3", 1, 0), "请求失败,请重新尝试"},
        {"no order id", wechatOrder("", 1, 1), "请求失败,请重新尝试"},
        {"dropped connection", Reply::dropConnection(), "请求失败,请重新尝试"},
        // Not the service's plain word that it made the order: real money is never paid for it.
        {"an error page", wechatOrder("W-3").withStatus(500), "请求失败,请重新尝试"},
        {"code true", Reply::json(R"({"code":true,"data":{"stateCode":1,"returnData":{"orderid":"W-3","appid":"wxtest","prepayid":"p"}}})"),
         "请求失败,请重新尝试"},
        {"stateCode \"1abc\"",
         Reply::json(R"({"code":1,"data":{"stateCode":"1abc","returnData":{"orderid":"W-3","appid":"wxtest","prepayid":"p"}}})"),
         "请求失败,请重新尝试"},
        {"stateCode 1.5",
         Reply::json(R"({"code":1,"data":{"stateCode":1.5,"returnData":{"orderid":"W-3","appid":"wxtest","prepayid":"p"}}})"),
         "请求失败,请重新尝试"},
    };
    channel(LirraCoinChargeViewController::kWechatTag)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.on("GET", kOrderPath, c.reply);
        page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
        EXPECT_EQ(lastAlert(), c.alert);
        EXPECT_EQ(busyHUDs(), 0u);
        EXPECT_EQ(platform::WechatApi::calls().count("sendReq"), 0u);
        closeAlerts();
    }
}

TEST_F(CoinChargePageTest, AlipayPaidChecksItsOrderAndOtherResultsShowTheMemo) {
    service.on("GET", kOrderPath, alipayOrder("A-1"));
    service.on("GET", kServedState, paidState(0, 0));
    platform::AlipaySdk::defaultService().setNextResult("6001", "");
    payWith(LirraCoinChargeViewController::kAlipayTag);
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(lastAlert(), "支付失败");
    EXPECT_EQ(stateRequests(), 0u);
    closeAlerts();

    platform::AlipaySdk::defaultService().setNextResult("4000", "余额不足");
    page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(lastAlert(), "余额不足");
    closeAlerts();

    // Paid in Alipay but not yet known to the server: the page stays for a later check.
    page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(lastAlert(), "您还没有支付哦");
    EXPECT_EQ(sentItem(service, kServedState, "order_id"), "A-1");
    closeAlerts();

    service.on("GET", kServedState, Reply::dropConnection());
    page->checkPayStatesOrderID("A-1");
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(lastAlert(), "网络延迟，请退出后再登录尝试…");
    closeAlerts();

    service.on("GET", kServedState, paidState(1020));
    page->checkPayStatesOrderID("A-1");
    ASSERT_TRUE(runUntil([&] { return cashierShown(); }));
}

// A paid state gives the account's new balance; one without a readable balance (absent, null, of
// another type, a fraction, below zero) leaves the balance as it was rather than show coins gone, while
// a balance of exactly 0 or given as its decimal text is taken.
TEST_F(CoinChargePageTest, APaidStateWithoutAReadableBalanceKeepsTheBalanceShown) {
    struct Case {
        const char* name;
        Value coin;  // Missing: no "coin" in the account record
        int64_t after;
    };
    const Case cases[] = {
        {"absent", Value::missing(), 20},
        {"null", Value::null(), 20},
        {"a boolean", Value(true), 20},
        {"a fraction", Value(3.5), 20},
        {"below zero", Value(-40), 20},
        {"text that is no number", Value("12abc"), 20},
        {"a list", Value::list({1020}), 20},
        {"exactly zero", Value(0), 0},
        {"its decimal text", Value("1020"), 1020},
    };
    service.on("GET", kOrderPath, alipayOrder("A-1"));
    channel(LirraCoinChargeViewController::kAlipayTag)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setUserCoin(20);
        Value record = Value::map({{"user_id", "77"}, {"nickname", "读者"}, {"group_user", "0"}});
        if (!c.coin.isMissing()) record.set("coin", c.coin);
        service.on("GET", kServedState,
                   Reply::json(Value::map({{"data", Value::map({{"stateCode", 2},
                                                                {"returnData", Value::map({{"key", "K-NEW"}, {"user", record}})}})}})
                                   .toJSON()));
        page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        ASSERT_TRUE(runUntil([&] { return cashierShown(); }));
        EXPECT_EQ(user->key(), "K-NEW");
        EXPECT_EQ(user->userCoin(), c.after);
        EXPECT_EQ(AppGlobalData::loadUser()->userCoin(), c.after);
        ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0; }));  // the cashier's own query
        nav->popToViewController(page, false);
        closeAlerts();
    }
}

// A pay state that is no whole number ("2abc", true, 2.5) says nothing of the order: it is neither a
// payment to show nor a failure; the page says it could not tell, and the account stays as it was.
TEST_F(CoinChargePageTest, AGarbledPayStateIsNeitherPaidNorFailed) {
    service.on("GET", kOrderPath, alipayOrder("A-1"));
    channel(LirraCoinChargeViewController::kAlipayTag)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    for (const Value& state : {Value("2abc"), Value(true), Value(2.5)}) {
        SCOPED_TRACE(state.toJSON());
        service.on("GET", kServedState,
                   Reply::json(Value::map({{"data", Value::map({{"stateCode", state},
                                                                {"returnData", Value::map({{"key", "K-NEW"},
                                                                                           {"user", Value::map({{"user_id", "77"}, {"coin", 1020}})}})}})}})
                                   .toJSON()));
        page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        ASSERT_TRUE(runUntil([&] { return !alerts().empty() && busyHUDs() == 0; }));
        EXPECT_EQ(lastAlert(), "网络延迟，请退出后再登录尝试…");
        EXPECT_FALSE(cashierShown());
        auto user = AppGlobalData::shareAppGlobalData()->user();
        EXPECT_EQ(user->userCoin(), 20);
        EXPECT_EQ(user->key(), "K-OLD");
        closeAlerts();
    }
}

TEST_F(CoinChargePageTest, OnlineBankOpensTheBankPageOnlyWithAnAddress) {
    struct Case {
        const char* name;
        Value data;
        std::string alert;  // empty: the bank page opens
    };
    const std::vector<Case> cases = {
        {"refused", Value::map({{"stateCode", -1}, {"message", "银行维护中"}}), "银行维护中"},
        // Refused without a word: said as the failure, never an empty notice.
        {"refused without a word", Value::map({{"stateCode", -1}}), LoadMore::failureText()},
        {"no address", Value::map({{"stateCode", 1}, {"returnData", Value::map({{"order_id", "B-1"}})}}),
         "请求失败,请重新尝试"},
        {"address", Value::map({{"stateCode", 1}, {"returnData", Value::map({{"url", service.baseURL() + "/bank"}, {"order_id", "B-1"}})}}),
         ""},
    };
    service.on("GET", "/bank", Reply::text("<html><title>bank</title></html>", 200, "text/html"));
    channel(LirraCoinChargeViewController::kBankTag)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.on("GET", kBankPath, Reply::json(Value::map({{"code", 1}, {"data", c.data}}).toJSON()));
        page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        if (c.alert.empty()) {
            ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<vipWebViewController>(nav->topViewController()) != nullptr; }));
            EXPECT_EQ(std::dynamic_pointer_cast<vipWebViewController>(nav->topViewController())->orderId(), "B-1");
        } else {
            ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
            EXPECT_EQ(lastAlert(), c.alert);
            closeAlerts();
        }
    }
    EXPECT_EQ(sentItem(service, kBankPath, "come_from"), "kuv");
    EXPECT_EQ(sentItem(service, kBankPath, "product_num"), "1000");
}

TEST_F(CoinChargePageTest, AWechatNoticeChecksOnlyThisPagesPendingWechatOrder) {
    // No order of this page waits: a notice (of another page's payment) checks nothing.
    kWechatPayNot.post(WechatPayResult{"", true});
    platform::RunLoop::main().runPending();
    EXPECT_EQ(stateRequests(), 0u);

    // The order waits while WeChat is away; its notice checks it once, and a conclusive answer ends the wait.
    platform::OutsideApps::setHoldReturns(true);
    service.on("GET", kOrderPath, wechatOrder("W-9"));
    service.on("GET", kServedState, paidState(0, 1));
    payWith(LirraCoinChargeViewController::kWechatTag);
    ASSERT_TRUE(runUntil([&] { return page->pendingOrder().waitsFor("wechat"); }));
    EXPECT_EQ(page->pendingOrder().id, "W-9");
    platform::OutsideApps::releaseNextReturn();
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(lastAlert(), "支付失败");
    EXPECT_EQ(stateRequests(), 1u);
    EXPECT_TRUE(page->pendingOrder().id.empty());
    kWechatPayNot.post(WechatPayResult{"", true});
    platform::RunLoop::main().runPending();
    EXPECT_EQ(stateRequests(), 1u);
}

// A WeChat result answers only the page whose order it names: another page's payment checks nothing
// here (a cancelled VIP order must not say "正在等待支付" over a paid top-up), and this page's
// cancelled payment ends its wait.
TEST_F(CoinChargePageTest, AWechatResultAnswersOnlyTheOrderItNames) {
    platform::OutsideApps::setHoldReturns(true);
    service.on("GET", kOrderPath, wechatOrder("W-7"));
    payWith(LirraCoinChargeViewController::kWechatTag);
    ASSERT_TRUE(runUntil([&] { return page->pendingOrder().waitsFor("wechat"); }));
    const struct {
        const char* what;
        WechatPayResult result;
        size_t checks;
        bool stillWaits;
    } cases[] = {
        {"another page's order, paid", {"V-1", true}, 0, true},
        {"another page's order, cancelled", {"V-1", false}, 0, true},
        {"this order, cancelled", {"W-7", false}, 0, false},
        {"this order again, paid, after it ended", {"W-7", true}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kWechatPayNot.post(c.result);
        platform::RunLoop::main().runPending();
        EXPECT_EQ(stateRequests(), c.checks);
        EXPECT_EQ(page->pendingOrder().waitsFor("wechat"), c.stillWaits);
    }
}

TEST_F(CoinChargePageTest, AWechatPaymentClaimsTheReturningUrlsOnlyWhileItsPageWaits) {
    service.on("GET", kOrderPath, wechatOrder("W-5"));
    // WeChat not there: nothing went out, so nothing is routed to it.
    platform::OutsideApps::setInstalled(platform::OutsideApps::kWechat, false);
    payWith(LirraCoinChargeViewController::kWechatTag);
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(app->paState(), 0);
    closeAlerts();

    // Sent, and the user comes back without paying: the URLs are WeChat's while the page waits, and
    // the login and share flows' again once the page has gone.
    platform::OutsideApps::setInstalled(platform::OutsideApps::kWechat, true);
    platform::OutsideApps::setHoldReturns(true);
    page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return page->pendingOrder().waitsFor("wechat"); }));
    EXPECT_EQ(app->paState(), 2);
    platform::OutsideApps::dropHeldReturns();
    std::weak_ptr<LirraCoinChargeViewController> gone = page;
    page->backLastPage();
    page.reset();
    ASSERT_TRUE(runUntil([&] { return gone.expired(); }));
    EXPECT_EQ(app->paState(), 0);
}

TEST_F(CoinChargePageTest, BackPopsAPushedPageAndDismissesAPresentedOne) {
    page->topNav->backBtnClick(nullptr);
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() == root; }));

    auto presented = LirraCoinChargeViewController::init();
    presented->setBType(1);
    auto modal = platform::NavigationController::initWithRootViewController(presented);
    root->presentViewController(modal, false);
    presented->backLastPage();
    ASSERT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr; }));
}

}  // namespace
