/*
 * Drives the bank's web page inside a navigation stack, with a test service answering for the
 * bank, the home page and the order's payment state. The fixture registers the two HTML pages, and
 * each test adds the state reply it needs before going back. The back button sends the order id to
 * the service, and the returned state decides between leaving at once, an alert first, or staying.
 * Other tests cover leaving without that check: a load of the home page, and a page with no order.
 * Replies arrive through the run loop, so tests wait on conditions before they assert.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/SystemConfig.h"
#include "class/pay/vipWebViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/WebView.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"

using platform::Value;
using kuvtest::Reply;

namespace {

// Handlers are registered by absolute path, hence the slash put before the shared constant.
const std::string kBankServedStatePath = std::string("/") + paytest::kStatePath;

// The state sits under "data": bankStateReply(2) answers {"data":{"stateCode":2}}. A bare "{}"
// therefore stands for a reply with no state.
Reply bankStateReply(int64_t state) {
    return Reply::json(Value::map({{"data", Value::map({{"stateCode", state}})}}).toJSON());
}

class OnlineBankPageTest : public paytest::PayPageTest {
protected:
    void SetUp() override {
        PayPageTest::SetUp();
        // Has to precede opening a page, so that addresses built on the web base lead to the test
        // service.
        SystemConfig::setOverrideForTests(SystemConfig::kWebBaseEnv, service.baseURL());
        service.on("GET", "/bank/pay", Reply::text("<html><title>bank</title><a href=\"/\">home</a></html>", 200,
                                                   "text/html; charset=utf-8"));
        service.on("GET", "/", Reply::text("<html><title>home</title></html>", 200, "text/html; charset=utf-8"));
    }
    // Pushes the bank page of the order over one screen and waits for the bank page to load.
    std::shared_ptr<vipWebViewController> open(const std::optional<std::string>& orderId = "ORD-7") {
        // Screens between the root and the bank page make a return to the root distinguishable
        // from a pop by one.
        pushFillers(2);
        page = vipWebViewController::initWithUrl_order_id(service.baseURL() + "/bank/pay", orderId);
        nav->pushViewController(page, false);
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(runUntil([&] { return !page->webView->isLoading() && busyHUDs() == 0; }));
        return page;
    }
    std::shared_ptr<vipWebViewController> page;
};

// All cases share one service and one navigation stack, so each starts by resetting what the
// previous one left.
TEST_F(OnlineBankPageTest, BackChecksTheOrderAndEachStateEndsAsItShould) {
    struct Case {
        const char* name;
        Reply reply;
        std::string message;      // the alert shown; empty: none, the page returns at once
        long tag;
        bool refreshOnLeaving;
    };
    // State 2 leaves at once with one refresh post; state 1 also posts one, but only after its
    // alert is answered. States 0, missing and 7 show an alert and leave without a post.
    const std::vector<Case> cases = {
        {"paid", bankStateReply(2), "", 0, true},
        {"failed", bankStateReply(1), "支付失败", vipWebViewController::kFailedAlertTag, true},
        {"not paid", bankStateReply(0), "您还没有支付哦", vipWebViewController::kNotPaidAlertTag, false},
        {"no state", Reply::json("{}"), "您还没有支付哦", vipWebViewController::kNotPaidAlertTag, false},
        {"unknown state", bankStateReply(7), "网络延迟，请退出后再登录尝试…..",
         vipWebViewController::kOtherStateAlertTag, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.on("GET", kBankServedStatePath, c.reply);
        // Without this, an order id sent in an earlier case would satisfy the search below.
        service.clearRequests();
        nav->popToRootViewControllerAnimated(false);
        open();
        // The counter runs on across cases, so each compares with its own starting value.
        const int postsBefore = refreshPosts;
        page->topNav->backBtnClick(nullptr);
        // The request count keeps the wait from ending before the check is sent, when no HUD is up
        // yet. Either an alert or the root ends it, since the paid case shows no alert.
        ASSERT_TRUE(runUntil([&] { return stateRequests() >= 1 && busyHUDs() == 0 && (!alerts().empty() || nav->topViewController() == root); }));
        bool sentOrder = false;
        for (const auto& r : service.requests())
            for (const auto& [k, v] : r.queryParams) sentOrder |= k == "order_id" && v == "ORD-7";
        EXPECT_TRUE(sentOrder);
        if (c.message.empty()) {
            EXPECT_TRUE(alerts().empty());
        } else {
            // Stops here unless there is exactly one alert, as the next line indexes the list.
            ASSERT_EQ(alerts().size(), 1u);
            auto alert = alerts()[0];
            EXPECT_EQ(alert->alertContentLabel()->text(), c.message);
            EXPECT_EQ(alert->tag(), c.tag);
            // The page waits for the alert's button before it leaves.
            EXPECT_EQ(nav->topViewController(), page);
            EXPECT_EQ(refreshPosts, postsBefore);
            tapOnlyButton(*alert);
        }
        ASSERT_TRUE(runUntil([&] { return nav->topViewController() == root; }));
        EXPECT_EQ(refreshPosts, postsBefore + (c.refreshOnLeaving ? 1 : 0));
        // A leftover alert would end the next case's wait early and spoil its count of one.
        for (const auto& a : alerts()) a->dismissAlert();
    }
}

TEST_F(OnlineBankPageTest, ACheckLostInTransferShowsTheNetworkAlertAndTheUserStays) {
    service.on("GET", kBankServedStatePath, Reply::dropConnection());
    open();
    page->topNav->backBtnClick(nullptr);
    ASSERT_TRUE(runUntil([&] { return stateRequests() >= 1 && busyHUDs() == 0 && !alerts().empty(); }));
    auto alert = alerts()[0];
    EXPECT_EQ(alert->alertContentLabel()->text(), vipWebViewController::kNetworkText);
    tapOnlyButton(*alert);
    // Runs whatever the tap queued, so a delayed departure would be caught by the next check.
    platform::RunLoop::main().runPending();
    // Still on the bank page: the order may yet be paid, and back checks it again.
    EXPECT_EQ(nav->topViewController(), page);
    EXPECT_EQ(refreshPosts, 0);
    // Answers the retry on the same open page: the count goes from 0 to 1 only once the order is
    // reported paid.
    service.on("GET", kBankServedStatePath, bankStateReply(2));
    page->topNav->backBtnClick(nullptr);
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() == root; }));
    EXPECT_EQ(refreshPosts, 1);
}

TEST_F(OnlineBankPageTest, OnlyALoadTheBankPageStartsToTheHomePageReturnsToTheRoot) {
    open();
    EXPECT_SCREEN_OK(window, "online-bank");
    // A tapped link to the home page loads it and the page stays.
    page->webView->clickLink("/");
    ASSERT_TRUE(runUntil([&] { return !page->webView->isLoading() && busyHUDs() == 0; }));
    // The title proves the link was really followed, so staying is not just the result of an
    // ignored click.
    EXPECT_EQ(page->webView->pageTitle(), "home");
    EXPECT_EQ(nav->topViewController(), page);

    // The bank page leading there by itself ends the payment.
    page->webView->loadRequest(platform::URLRequest::requestWithURL(vipWebViewController::webHomePage()));
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() == root; }));
    // Leaving this way neither asks for the order's state nor posts a refresh.
    EXPECT_EQ(stateRequests(), 0u);
    EXPECT_EQ(refreshPosts, 0);
}

// The page is built directly because open() always supplies an address and waits on a web view,
// which is null here.
TEST_F(OnlineBankPageTest, WithoutAnAddressThePageIsEmptyAndWithoutAnOrderBackOnlyLeaves) {
    pushFillers(2);
    auto empty = vipWebViewController::initWithUrl_order_id(std::nullopt, std::nullopt);
    nav->pushViewController(empty, false);
    EXPECT_EQ(empty->webView, nullptr);
    EXPECT_TRUE(hudShows(vipWebViewController::kNoAddressText));
    EXPECT_EQ(empty->topNav->title()->text(), vipWebViewController::kTitle);

    empty->backLastPage();
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() == root; }));
    EXPECT_EQ(stateRequests(), 0u);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(OnlineBankPageTest, ALoadFailureClosesTheBusyHud) {
    service.on("GET", "/bank/broken", Reply::dropConnection());
    pushFillers(2);
    page = vipWebViewController::initWithUrl_order_id(service.baseURL() + "/bank/broken", "ORD-8");
    nav->pushViewController(page, false);
    // Waits for the load alone, so a HUD that stays up fails its own check below instead of timing
    // out here.
    ASSERT_TRUE(runUntil([&] { return !page->webView->isLoading(); }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(busyHUDs(), 0u);
    EXPECT_EQ(nav->topViewController(), page);
    EXPECT_TRUE(alerts().empty());
}

}  // namespace
