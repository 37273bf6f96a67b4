/*
 * Checks the page shown after a purchase: the three rows of its result and the screen it leads
 * back to. A page gets its order and mode through setters and is then pushed; unless the VIP was
 * bought with coins, it asks the fake service for the account, and the rows are read by tag once
 * the busy HUD is gone. Leaving follows the origin label in the page state and adds one to
 * refreshPosts. The service, the stack and that counter live through a whole test, so loops clear
 * them between cases or compare with an earlier count.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/Utility.h"
#include "class/pay/CashierViewController.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/pay/VipPayViewController2.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/BackGesture.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"

using platform::Value;
using kuvtest::Reply;

namespace {

const std::string kServedStatePath = std::string("/") + paytest::kStatePath;

// Wraps a user record where the page looks for it, at data.returnData.user. Cases that need a
// broken envelope build their reply without this.
Reply userReply(const Value& user) {
    return Reply::json(
        Value::map({{"code", 1}, {"data", Value::map({{"stateCode", 2}, {"returnData", Value::map({{"user", user}})}})}})
            .toJSON());
}

class CashierPageTest : public paytest::PayPageTest {
protected:
    // A coin purchase. In this mode setMonthNum carries the sum paid, so "10" is shown as "10元";
    // on a VIP page the same field holds months, and "3" becomes "3个月". Empty coins stand for a
    // page that was not told how many were bought.
    std::shared_ptr<CashierViewController> topUpPage(const std::string& coins = "1000") {
        auto page = CashierViewController::init();
        page->set_orderId("ORD-1");
        page->setIsCoin(true);
        page->setMonthNum("10");
        page->setCionNumber(coins);
        return page;
    }
    std::shared_ptr<platform::Label> value(const std::shared_ptr<CashierViewController>& page, long tag) {
        return page->view()->viewWithTagAs<platform::Label>(tag);
    }
    std::string text(const std::shared_ptr<CashierViewController>& page, long tag) { return value(page, tag)->text(); }
    // Shows the page and waits for its query to be answered.
    void showAndWait(const std::shared_ptr<CashierViewController>& page) {
        nav->pushViewController(page, false);
        // Waits for exactly one query since the requests were last cleared. A test that shows
        // several pages has to clear them in between: a leftover would make the count 2 and the
        // wait would run out. A failure here returns from this helper alone, and the calling test
        // goes on.
        ASSERT_TRUE(runUntil([&] { return stateRequests() == 1 && busyHUDs() == 0; }));
        // Runs what is still queued on the main loop, so that the rows are read in their final
        // state.
        platform::RunLoop::main().runPending();
    }
};

TEST_F(CashierPageTest, TopUpShowsCoinsBoughtAndTheNewBalanceFromTheQuery) {
    service.on("GET", kServedStatePath, userReply(Value::map({{"coin", 1500}, {"ticket", 2}})));
    auto page = topUpPage();
    showAndWait(page);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    bool sentOrder = false;
    // The && binds tighter than |=, so one matching pair anywhere in the query is enough and later
    // pairs cannot undo it.
    for (const auto& [k, v] : requests[0].queryParams) sentOrder |= k == "order_id" && v == "ORD-1";
    EXPECT_TRUE(sentOrder);

    EXPECT_EQ(text(page, CashierViewController::kFirstRowTag), "10元");
    EXPECT_EQ(text(page, CashierViewController::kSecondRowTag), "1000蓝蛟币");
    // The balance is the reply's 1500 as it stands. The 1000 coins bought are not added to it, as
    // the reply already counts them.
    EXPECT_EQ(text(page, CashierViewController::kThirdRowTag), "1500蓝蛟币");
    // The amount is red, the unit is not.
    const auto balance = value(page, CashierViewController::kThirdRowTag)->attributedText();
    ASSERT_TRUE(balance);
    // Positions count characters: in "1500蓝蛟币" the digits are 0 to 3 and the unit starts at 4.
    EXPECT_EQ(balance->colorAt(0), Utility::colorWithHexString("ff0101"));
    EXPECT_NE(balance->colorAt(4), Utility::colorWithHexString("ff0101"));
    EXPECT_FALSE(hudShows(CashierViewController::kQueryFailedText));
    EXPECT_SCREEN_OK(window, "cashier-top-up");
}

// The page needs both the coins bought and a whole, non-negative balance, and shows neither when
// one is missing. So the second row stays empty although 1000 was given, and a good balance of
// 1500 does not help a page without the coins bought.
TEST_F(CashierPageTest, TopUpQueryFailuresLeaveTheRowsEmptyAndAskForARefresh) {
    struct Case {
        const char* name;
        Reply reply;
        std::string coins;
    };
    // The cases go inwards from the connection to the body, the record and the balance itself. A
    // balance present but null has to count the same as an absent one.
    const std::vector<Case> cases = {
        {"dropped connection", Reply::dropConnection(), "1000"},
        {"empty reply", Reply::json("{}"), "1000"},
        {"not a dictionary", Reply::text("<html>oops</html>"), "1000"},
        {"no balance", userReply(Value::map({{"ticket", 2}})), "1000"},
        {"null balance", userReply(Value::map({{"coin", Value()}})), "1000"},
        {"no account record", Reply::json(R"({"data":{"stateCode":2,"returnData":{"user":"x"}}})"), "1000"},
        {"no coins bought given", userReply(Value::map({{"coin", 1500}})), ""},
        // A balance that is no count of coins is no balance to show.
        {"a fractional balance", userReply(Value::map({{"coin", 1020.5}})), "1000"},
        {"a negative balance", userReply(Value::map({{"coin", -5}})), "1000"},
        {"a balance of \"12abc\"", userReply(Value::map({{"coin", "12abc"}})), "1000"},
        {"a balance of true", userReply(Value::map({{"coin", true}})), "1000"},
        {"a balance that is a list", userReply(Value::map({{"coin", Value::list()}})), "1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are cleared: the last case's reply must not answer this one, and showAndWait counts
        // requests from zero.
        service.clearRoutes();
        service.clearRequests();
        service.on("GET", kServedStatePath, c.reply);
        nav->popToRootViewControllerAnimated(false);
        auto page = topUpPage(c.coins);
        showAndWait(page);
        EXPECT_EQ(text(page, CashierViewController::kSecondRowTag), "");
        EXPECT_EQ(text(page, CashierViewController::kThirdRowTag), "");
        EXPECT_TRUE(hudShows(CashierViewController::kQueryFailedText));
        // Removes the message just seen. Left on the window, it would satisfy hudShows in the next
        // case even if that page said nothing.
        platform::ProgressHUD::hideAllHUDsForView_animated(window, false);
    }
}

TEST_F(CashierPageTest, VipQueryShowsTicketsAndTheEndDateInTheDeviceZone) {
    // The zone is fixed so that the text does not depend on the machine: 0 seconds is midnight UTC
    // on 1 January 1970, which is 08:00:00 in Shanghai.
    ASSERT_TRUE(platform::DateFormat::setDefaultTimeZone("Asia/Shanghai"));
    // The tickets come as text here and are accepted like a number. An end of 0 is a real time,
    // not a missing one.
    service.on("GET", kServedStatePath, userReply(Value::map({{"ticket", "13"}, {"vip_end_time", 0}})));
    auto page = CashierViewController::init();
    page->set_orderId("ORD-2");
    page->setMonthNum("3");
    page->setPageState("漫画详情VIP充值");
    showAndWait(page);

    EXPECT_EQ(text(page, CashierViewController::kFirstRowTag), "3个月");
    EXPECT_EQ(text(page, CashierViewController::kSecondRowTag), "13张");
    EXPECT_EQ(text(page, CashierViewController::kThirdRowTag), "1970年01月01日 08:00:00");
    const auto date = value(page, CashierViewController::kThirdRowTag)->attributedText();
    ASSERT_TRUE(date);
    // Positions in "1970年01月01日 08:00:00": the year is 0 to 3, 年 is 4, the month 5 and 6, the
    // blank 11 and the time 12 to 19.
    const auto red = Utility::colorWithHexString("ff0101");
    EXPECT_EQ(date->colorAt(0), red);   // year
    EXPECT_NE(date->colorAt(4), red);   // 年
    EXPECT_EQ(date->colorAt(5), red);   // month
    EXPECT_EQ(date->colorAt(19), red);  // last figure of the time
    EXPECT_SCREEN_OK(window, "cashier-vip");
}

// Tickets and an end that are no count are no result to show: the rows stay empty and the query is said
// to have failed, never "2.5张" or an end in 1970.
TEST_F(CashierPageTest, VipQueryWithFiguresThatAreNoCountsShowsNoResult) {
    // Each case spoils one figure and keeps the other good, yet both rows have to stay empty: 13
    // tickets without an end are not shown as "13张" on their own.
    const struct {
        const char* name;
        Value user;
    } cases[] = {
        {"fractional tickets", Value::map({{"ticket", 2.5}, {"vip_end_time", 1800000000}})},
        {"tickets of \"13abc\"", Value::map({{"ticket", "13abc"}, {"vip_end_time", 1800000000}})},
        {"negative tickets", Value::map({{"ticket", -1}, {"vip_end_time", 1800000000}})},
        {"no tickets", Value::map({{"vip_end_time", 1800000000}})},
        {"no end", Value::map({{"ticket", 13}})},
        {"an end of \"soon\"", Value::map({{"ticket", 13}, {"vip_end_time", "soon"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRoutes();
        service.clearRequests();
        service.on("GET", kServedStatePath, userReply(c.user));
        nav->popToRootViewControllerAnimated(false);
        auto page = CashierViewController::init();
        page->set_orderId("ORD-3");
        page->setMonthNum("3");
        page->setPageState("漫画详情VIP充值");
        showAndWait(page);
        EXPECT_EQ(text(page, CashierViewController::kSecondRowTag), "");
        EXPECT_EQ(text(page, CashierViewController::kThirdRowTag), "");
        EXPECT_TRUE(hudShows(CashierViewController::kQueryFailedText));
        platform::ProgressHUD::hideAllHUDsForView_animated(window, false);
    }
}

// With setIsLirra the figures come from the setters, and each row stands for itself: empty tickets
// beside an end of "86400" still show the date, where a queried page would leave both rows empty.
TEST_F(CashierPageTest, VipBoughtWithCoinsShowsTheGivenValuesAndSendsNoQuery) {
    // UTC makes the dates plain arithmetic: 86400 seconds are one day, so that end falls at
    // midnight on 2 January 1970.
    ASSERT_TRUE(platform::DateFormat::setDefaultTimeZone("UTC"));
    struct Case {
        const char* name;
        // Optional, so that a value never given can be told from one given as empty text. Both
        // show as an empty row.
        std::optional<std::string> tickets, end;
        std::string ticketText, endText;
    };
    // A figure not given, or given garbled, shows as none: never "0张" or an end in 1970.
    const std::vector<Case> cases = {
        {"empty tickets", std::string(), "86400", "", "1970年01月02日 00:00:00"},
        {"absent values", std::nullopt, std::nullopt, "", ""},
        {"garbled values", "2.5", "soon", "", ""},
        {"given values", "15", "1700000000", "15张", "2023年11月14日 22:13:20"},
        {"none given as 0", "0", "1700000000", "0张", "2023年11月14日 22:13:20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = CashierViewController::init();
        page->setMonthNum("1");
        page->setIsLirra(true);
        page->setATicket(c.tickets);
        page->setEndTime(c.end);
        nav->pushViewController(page, false);
        platform::RunLoop::main().runPending();
        EXPECT_EQ(text(page, CashierViewController::kSecondRowTag), c.ticketText);
        EXPECT_EQ(text(page, CashierViewController::kThirdRowTag), c.endText);
        // The getter hands back what was set: "2.5" is kept as given and dropped just for display,
        // and an absent value does not turn into an empty string.
        EXPECT_EQ(page->aTicket(), c.tickets);
        EXPECT_EQ(busyHUDs(), 0u);
        nav->popToRootViewControllerAnimated(false);
    }
    // Checked after the loop, so it covers the pages of all the cases together.
    EXPECT_EQ(stateRequests(), 0u);
}

TEST_F(CashierPageTest, KnownOriginLabelsReturnToTheirScreenAndAnnounceTheAccountChange) {
    service.on("GET", kServedStatePath, userReply(Value::map({{"coin", 1}})));
    struct Case {
        const char* name;
        std::optional<std::string> label;
        size_t stackDepth;     // screens below the cashier page
        long expectedIndex;    // the screen on top afterwards; -1: the cashier page stays
    };
    // With four screens below, the coin label of the detail page leads to index 2 and its VIP
    // label to 1. No label or an empty one leads to the root, while an unknown text moves nothing.
    // With two screens below, the same coin label ends at the root.
    const std::vector<Case> cases = {
        {"detail coins", "漫画详情蓝蛟币充值", 4, 2},
        {"detail VIP", "漫画详情VIP充值", 4, 1},
        {"monthly ticket VIP", "我要月票充值VIP", 4, 2},
        {"download VIP", "漫画下载页VIP充值", 4, 1},
        {"download coins", "漫画下载页蓝蛟币充值", 4, 2},
        {"no label", std::nullopt, 4, 0},
        {"empty label", std::string(), 4, 0},
        {"unknown label", "别处", 4, -1},
        {"stack too shallow for the label", "漫画详情蓝蛟币充值", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the fillers: the unknown label leaves its cashier page on the stack,
        // and leftover screens would shift the indexes.
        nav->popToRootViewControllerAnimated(false);
        pushFillers(c.stackDepth);
        // Taken before the cashier is pushed, so the indexes refer to the screens beneath it, with
        // the root at 0.
        const auto below = nav->viewControllers();
        auto page = topUpPage();
        page->setPageState(c.label);
        nav->pushViewController(page, false);
        ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0; }));
        const int postsBefore = refreshPosts;
        page->clickYesPush();
        // The second condition ends the wait at once for the unknown label, where there is no
        // change of screen to wait for.
        ASSERT_TRUE(runUntil([&] { return nav->topViewController() != page || c.expectedIndex < 0; }));
        if (c.expectedIndex < 0) {
            EXPECT_EQ(nav->topViewController(), page);
        }
        else EXPECT_EQ(nav->topViewController(), below[static_cast<size_t>(c.expectedIndex)]);
        // Holds for the unknown label too: the account change is announced even when the page
        // stays where it is.
        EXPECT_EQ(refreshPosts, postsBefore + 1);
    }
}

TEST_F(CashierPageTest, VipPageShowsTheTicketNoticeAndItsButtonLeaves) {
    // The reply has no coin, so the top-up round gets no balance to show. The texts, the positions
    // and the button checked here do not depend on it.
    service.on("GET", kServedStatePath, userReply(Value::map({{"ticket", 1}, {"vip_end_time", 1}})));
    for (const bool coin : {true, false}) {
        SCOPED_TRACE(coin ? "top-up" : "VIP");
        auto page = CashierViewController::init();
        page->set_orderId("ORD-4");
        page->setIsCoin(coin);
        page->setCionNumber("100");
        showAndWait(page);
        const auto labels = kuvtest::findViews<platform::Label>(page->view());
        bool ticketNotice = false, resultTitle = false;
        // Neither expected position is -1, so a missing label fails the check below.
        double delayY = -1;
        // The labels are recognised by their text: rfind with position 0 gives 0 just when the
        // text begins with the phrase.
        for (const auto& l : labels) {
            ticketNotice |= l->text().rfind("月票将在每个自然月的1号", 0) == 0;
            resultTitle |= l->text() == (coin ? "恭喜您充值成功!" : "恭喜您成功过开通VIP会员!");
            if (l->text().rfind("如果您在确认后发现充值未能及时生效", 0) == 0) delayY = l->frame().origin.y;
        }
        EXPECT_EQ(ticketNotice, !coin);
        EXPECT_TRUE(resultTitle);
        // The hint sits 75 lower on the VIP page, 350 against 275, which is also the page that
        // carries the ticket notice.
        EXPECT_EQ(delayY, coin ? 275 : 350);
        EXPECT_EQ(page->topNav->title()->text(), CashierViewController::kTitle);
        ASSERT_TRUE(page->topNav->backBtn());
        EXPECT_TRUE(page->topNav->backBtn()->isHidden());  // the way out is "知道了"

        auto yes = kuvtest::buttonTitled(page->view(), "知道了");
        ASSERT_TRUE(yes);
        const int postsBefore = refreshPosts;
        // Goes through the button's own event instead of calling clickYesPush, so the wiring is
        // covered too. No page state was set, hence the way to the root.
        yes->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        ASSERT_TRUE(runUntil([&] { return nav->topViewController() == root; }));
        EXPECT_EQ(refreshPosts, postsBefore + 1);
        // The next round's showAndWait again waits for a count of exactly one.
        service.clearRequests();
    }
}

// Takes the reader's place as delegate. It counts instead of setting a flag, so that a second call
// would show.
struct SuccessRecorder : vipPayDelegate {
    int successes = 0;
    void success() override { ++successes; }
};

// The cashier lies on a stack of its own, presented over the main one. Leaving therefore has to
// dismiss that whole stack, not pop a screen within it.
TEST_F(CashierPageTest, ReaderPurchasesCloseThePresentedStackAndOnlyVipTellsTheReader) {
    service.on("GET", kServedStatePath, userReply(Value::map({{"coin", 1}, {"ticket", 1}})));
    for (const bool vip : {true, false}) {
        SCOPED_TRACE(vip ? "VIP" : "coins");
        auto reader = std::make_shared<SuccessRecorder>();
        std::shared_ptr<platform::ViewController> first;
        if (vip) {
            auto offer = VipPayViewController2::init();
            offer->setBackType(1);
            offer->setDelegate(reader);
            first = offer;
        } else {
            auto charge = LirraCoinChargeViewController::init();
            charge->setBType(1);
            first = charge;
        }
        auto presented = platform::NavigationController::initWithRootViewController(first);
        ASSERT_TRUE(root->presentViewController(presented, false));
        ASSERT_EQ(nav->presentedViewController(), presented);
        // Puts a plain screen in between, so that the page holding the reader's delegate is not
        // the one directly below the cashier.
        presented->pushViewController(platform::ViewController::create(), false);
        auto page = CashierViewController::init();
        page->set_orderId("ORD-3");
        page->setIsCoin(!vip);
        page->setCionNumber("100");
        page->setPageState(vip ? "漫画阅读页VIP充值" : "漫画阅读页蓝蛟币充值");
        presented->pushViewController(page, false);
        ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0; }));

        const int postsBefore = refreshPosts;
        page->clickYesPush();
        ASSERT_TRUE(runUntil([&] { return nav->presentedViewController() == nullptr; }));
        EXPECT_EQ(reader->successes, vip ? 1 : 0);
        EXPECT_EQ(refreshPosts, postsBefore + 1);
    }
}

// The cashier hides its back: "知道了" is its only way out, and Escape takes it. Going back a page
// instead would leave a reader waiting for a purchase already made, and announce no account change.
TEST_F(CashierPageTest, EscapeLeavesTheWayItsOnlyButtonDoes) {
    service.on("GET", kServedStatePath, userReply(Value::map({{"coin", 1}, {"ticket", 1}})));
    // From a reader, VIP: the presented stack closes and the reader is told.
    auto reader = std::make_shared<SuccessRecorder>();
    auto offer = VipPayViewController2::init();
    offer->setBackType(1);
    offer->setDelegate(reader);
    auto presented = platform::NavigationController::initWithRootViewController(offer);
    ASSERT_TRUE(root->presentViewController(presented, false));
    // The screen directly below the cashier. An ordinary step back would land here and leave the
    // presented stack open.
    auto member = platform::ViewController::create();
    presented->pushViewController(member, false);
    auto page = CashierViewController::init();
    page->set_orderId("ORD-5");
    page->setIsCoin(false);
    page->setCionNumber("100");
    page->setPageState("漫画阅读页VIP充值");
    presented->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0; }));
    int postsBefore = refreshPosts;
    EXPECT_TRUE(platform::goBackOnTopScreen());
    ASSERT_TRUE(runUntil([&] { return nav->presentedViewController() == nullptr; }));
    EXPECT_EQ(reader->successes, 1);
    EXPECT_EQ(refreshPosts, postsBefore + 1);

    // From the more page (no label): back to the root of the stack, not the top-up page under it.
    pushFillers(2);
    // No page state is set. An ordinary step back would stop at one of the fillers, so arriving at
    // the root shows that the button's way was taken.
    auto top = topUpPage();
    nav->pushViewController(top, false);
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0; }));
    // Read again because the first half has already raised the counter; the older value would be
    // one too low.
    postsBefore = refreshPosts;
    EXPECT_TRUE(platform::goBackOnTopScreen());
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() == root; }));
    EXPECT_EQ(refreshPosts, postsBefore + 1);
}

}  // namespace
