// The payment pages' busy HUDs cover the whole window: a page left before its request is answered
// takes the HUD it showed with it, or nothing could be touched again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "class/pay/CashierViewController.h"
#include "class/pay/InputPhoneNumberViewController.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/pay/PhoneMonthlyViewController.h"
#include "class/pay/VipMemberViewController.h"
#include "platform/uikit/TextField.h"
#include "tests/class/pay/PayPagesTestSupport.h"

using kuvtest::Reply;

namespace {

class PayBusyHudTest : public paytest::PayPageTest {};

struct Case {
    const char* name;
    // Makes the page, pushes it and starts its request.
    std::function<std::shared_ptr<platform::ViewController>(platform::NavigationController&)> open;
};

template <class Page>
std::shared_ptr<Page> pushed(platform::NavigationController& nav, std::shared_ptr<Page> page) {
    nav.pushViewController(page, false);
    return page;
}

TEST_F(PayBusyHudTest, APageLeftBeforeItsReplyTakesItsBusyHudWithIt) {
    const std::vector<Case> cases = {
        {"cashier query",
         [](platform::NavigationController& nav) {
             auto page = CashierViewController::init();
             page->set_orderId("ORD-1");
             page->setIsCoin(true);
             page->setMonthNum("1");
             page->setCionNumber("100");
             return pushed(nav, page);
         }},
        {"phone number check",
         [](platform::NavigationController& nav) {
             auto page = pushed(nav, InputPhoneNumberViewController::init());
             page->phoneTF->setText("13800138000");
             page->checkPhoneisVipData();
             return page;
         }},
        {"phone monthly ways",
         [](platform::NavigationController& nav) {
             auto page = pushed(nav, PhoneMonthlyViewController::init());
             page->payPhoneDataPhoneNum("13800138000");
             return page;
         }},
        {"vip pay state",
         [](platform::NavigationController& nav) {
             auto page = pushed(nav, VipMemberViewController::init());
             page->checkPayStatesOrderID("W-1");
             return page;
         }},
        {"coin pay state",
         [](platform::NavigationController& nav) {
             auto page = pushed(nav, LirraCoinChargeViewController::init());
             page->checkPayStatesOrderID("W-2");
             return page;
         }},
    };
    // Every request is held far longer than the test runs; stopping the service ends the wait.
    service.onPrefix("GET", "/", Reply::json(R"({"code":1,"data":{"stateCode":1}})").withDelay(600));
    service.onPrefix("POST", "/", Reply::json(R"({"code":1,"data":{"stateCode":1}})").withDelay(600));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        while (busyHUDs() > 0) app->closeLumo();  // what an earlier case left: each case counts its own
        std::weak_ptr<platform::ViewController> gone;
        {
            auto page = c.open(*nav);
            ASSERT_GE(busyHUDs(), 1u);
            gone = page;
        }
        nav->popToRootViewControllerAnimated(false);
        platform::RunLoop::main().runPending();
        ASSERT_TRUE(gone.expired());
        EXPECT_EQ(busyHUDs(), 0u);
    }
}

// A purchase with coins is heard to its end: the page left while it is out stays until the answer,
// which it takes (the busy HUD with it), and is let go after.
TEST_F(PayBusyHudTest, APageLeftWhileItsCoinPurchaseIsOutIsHeldUntilTheAnswer) {
    service.onPrefix("GET", "/", Reply::json(R"({"code":1,"data":{"stateCode":-1,"message":"蓝蛟币不足"}})").withDelay(0.5));
    std::weak_ptr<platform::ViewController> gone;
    {
        auto page = pushed(*nav, VipMemberViewController::init());
        page->payBuyCoinDataCoinNum_product_num(100, 1);
        ASSERT_GE(busyHUDs(), 1u);
        gone = page;
    }
    nav->popToRootViewControllerAnimated(false);
    platform::RunLoop::main().runPending();
    EXPECT_FALSE(gone.expired());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return gone.expired(); }, 10));
    EXPECT_EQ(busyHUDs(), 0u);
}

}  // namespace
