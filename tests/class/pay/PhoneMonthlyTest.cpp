// Phone monthly billing against the fake service: the number page's checks, the terms, the order and
// the message composer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/model/User.h"
#include "class/pay/InputPhoneNumberViewController.h"
#include "class/pay/PhoneMonthlyViewController.h"
#include "platform/sdk/MessageComposeViewController.h"
#include "platform/uikit/Button.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/class/pay/PayReplies.h"

using platform::Value;
using kuvtest::Reply;
using namespace paytest;

namespace {

// Drives the number page and the terms page through their buttons and the run loop, with a
// scripted reply for each path. The three paths follow the purchase in order: an accepted check
// opens the terms page, the terms supply the message, and an accepted order leads to the composer.
// Counting the requests per path shows whether a step was reached at all, and the alert text shows
// which refusal was taken.
const std::string kCheckPath = "//v3/app/ios/phone/monthPay/check";
const std::string kTermsPath = "//v3/app/ios/phone/monthPay/terms";
const std::string kPayPath = "//v3/app/ios/phone/monthPay/pay";

// Wraps the list where the page looks for it, at data.returnData.terms, with both state fields
// saying yes. Only the list varies, so a test of short terms differs from a full one in nothing
// else.
Reply terms(const Value& list) {
    return Reply::json(Value::map({{"code", 1}, {"data", Value::map({{"stateCode", 1}, {"returnData", Value::map({{"terms", list}})}})}}).toJSON());
}

// Position matters: the order test finds entry 0 as the message body and entry 1 as its recipient.
// The other four are paragraphs of text.
const Value kFullTerms = Value::list({"KV", "10658000", "第一段说明", "第二段说明", "第三段说明", "第四段说明"});

class PhoneMonthlyTest : public PayPageTest {
protected:
    // With no alert up this gives an empty string, so a missing alert fails the comparison instead
    // of reading the back of an empty list.
    std::string lastAlert() {
        auto all = alerts();
        return all.empty() ? std::string() : all.back()->alertContentLabel()->text();
    }
    // Needed between cases: a leftover alert would satisfy the next wait for one at once, and its
    // old text would be compared.
    void closeAlerts() {
        for (const auto& a : alerts()) a->dismissAlert();
    }
    // The reply and the phone number are set before the push, so both are in place when the page
    // loads. The wait asks for at least one request, not exactly one, because one test opens the
    // page three times.
    std::shared_ptr<PhoneMonthlyViewController> openMonthly(const Reply& reply) {
        service.on("GET", kTermsPath, reply);
        auto monthly = PhoneMonthlyViewController::init();
        monthly->setPhoneNumber("13800138000");
        nav->pushViewController(monthly, false);
        EXPECT_TRUE(runUntil([&] { return requestsTo(service, kTermsPath) >= 1 && busyHUDs() == 0; }));
        platform::RunLoop::main().runPending();
        return monthly;
    }
};

TEST_F(PhoneMonthlyTest, TheNumberIsCheckedHereThenByTheServer) {
    auto page = InputPhoneNumberViewController::init();
    nav->pushViewController(page, false);
    EXPECT_SCREEN_OK(page->view(), "phone-number");
    auto user = AppGlobalData::shareAppGlobalData()->user();
    struct Case {
        const char* name;
        std::string number, vip, alert;
    };
    // Each case has a single reason to be turned away: the first three are not VIP, and the last
    // two use a well-formed number. The letters are eleven characters long, as a valid number is,
    // so length alone cannot reject them.
    const std::vector<Case> local = {
        {"empty", "", "0", "请输入您的手机号"},
        {"ten digits", "1380013800", "0", "您输入的手机号不正确"},
        {"letters are no number", "abcdefghijk", "0", "您输入的手机号不正确"},
        {"already VIP", "13800138000", "1", "您的账号已经是Vip,无需再次办理"},
        {"VIP by phone", "13800138000", "99", "您的账号已经是Vip,无需再次办理"},
    };
    for (const auto& c : local) {
        SCOPED_TRACE(c.name);
        user->setVipUser(c.vip);
        // Setting the text directly puts letters in the field that typing would drop, so the
        // button's own check is what answers.
        page->phoneTF->setText(c.number);
        page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        EXPECT_EQ(lastAlert(), c.alert);
        closeAlerts();
    }
    // Counts requests to any path: all five cases were settled on the page.
    EXPECT_EQ(service.requestCount(), 0u);
    // Typed letters never reach the field.
    page->phoneTF->setText("");
    page->phoneTF->becomeFirstResponder();
    page->phoneTF->simulateTyping("1a3");
    EXPECT_EQ(page->phoneTF->text(), "13");

    // The last case above left the user at "99", which would stop the page before it sent a
    // request.
    user->setVipUser("0");
    page->phoneTF->setText("13800138000");
    // A refusal without a message gets the page's words, one with a message gets the service's,
    // and a lost connection has a text of its own. The first and third texts look alike but differ
    // in the comma and in one character, so they tell the two paths apart.
    const std::vector<std::pair<Reply, std::string>> replies = {
        {Reply::json(R"({"data":{"stateCode":0}})"), "请求失败,请稍候尝试"},
        {Reply::json(R"({"data":{"stateCode":0,"message":"该号码暂不支持"}})"), "该号码暂不支持"},
        {Reply::dropConnection(), "请求失败，请稍后尝试"},
    };
    for (const auto& [reply, alert] : replies) {
        service.on("GET", kCheckPath, reply);
        page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
        EXPECT_EQ(lastAlert(), alert);
        closeAlerts();
    }
    // Here -1 is the answer that lets the number through, while 0 was refused above. The terms
    // reply is set before the tap because the page that opens asks for it.
    service.on("GET", kCheckPath, Reply::json(R"({"data":{"stateCode":-1}})"));
    service.on("GET", kTermsPath, terms(kFullTerms));
    page->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<PhoneMonthlyViewController>(nav->topViewController()) != nullptr; }));
    EXPECT_EQ(sentItem(service, kCheckPath, "mobile"), "13800138000");
    EXPECT_EQ(std::dynamic_pointer_cast<PhoneMonthlyViewController>(nav->topViewController())->phoneNumber(), "13800138000");
}

TEST_F(PhoneMonthlyTest, TheOrderLeadsToTheComposerWithTheTermsMessage) {
    auto monthly = openMonthly(terms(kFullTerms));
    ASSERT_EQ(monthly->mesageArray().size(), 6u);
    ASSERT_TRUE(monthly->topBgView);
    EXPECT_SCREEN_OK(monthly->view(), "phone-monthly");

    // The button only asks for confirmation. The alert's left button goes back and its right
    // button sends the order.
    monthly->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(lastAlert(), "为保障业务正常办理,请确认13800138000为本机号码");
    alerts().back()->leftBtnClicked();  // "返回修改"
    EXPECT_EQ(requestsTo(service, kPayPath), 0u);

    // The order's envelope under "data" instead of "date" is a refusal, said with the page's words;
    // one with a message is said with the service's.
    service.on("GET", kPayPath, Reply::json(R"({"data":{"stateCode":1,"message":"x"}})"));
    monthly->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    alerts().back()->rightBtnClicked();
    // Requests are not cleared within this test, so the expected totals run 1, 2, 3 over the three
    // confirmed orders.
    ASSERT_TRUE(runUntil([&] { return requestsTo(service, kPayPath) == 1 && busyHUDs() == 0; }));
    EXPECT_EQ(lastAlert(), "请求失败,请重新尝试");
    closeAlerts();
    service.on("GET", kPayPath, Reply::json(R"({"code":1,"date":{"stateCode":0,"message":"手机号码不正确"}})"));
    monthly->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    alerts().back()->rightBtnClicked();
    ASSERT_TRUE(runUntil([&] { return requestsTo(service, kPayPath) == 2 && busyHUDs() == 0; }));
    EXPECT_EQ(lastAlert(), "手机号码不正确");
    closeAlerts();

    // This accepted reply has no "code", while the refused one before it had code 1: the state
    // inside "date" decides.
    service.on("GET", kPayPath, Reply::json(R"({"date":{"stateCode":1,"message":"ok"}})"));
    monthly->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    alerts().back()->rightBtnClicked();
    ASSERT_TRUE(runUntil([&] { return requestsTo(service, kPayPath) == 3 && !alerts().empty(); }));
    EXPECT_EQ(alerts().back()->tag(), PhoneMonthlyViewController::kOrderedAlertTag);
    alerts().back()->leftBtnClicked();  // "确认"
    // Presented over the stack the page is in.
    auto composer = std::dynamic_pointer_cast<platform::MessageComposeViewController>(nav->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->body(), "KV");
    EXPECT_EQ(composer->recipients(), std::vector<std::string>{"10658000"});
    // Cancelling the message only closes the composer; the terms page must still be on top of the
    // stack.
    composer->finishWithResult(platform::MessageComposeResult::Cancelled);
    ASSERT_TRUE(runUntil([&] { return nav->presentedViewController() == nullptr; }));
    EXPECT_EQ(nav->topViewController(), monthly);
}

// The order leads to the message that bills the phone: an answer that is not the service's plain yes is
// said as a refusal, and no message is offered.
TEST_F(PhoneMonthlyTest, AnOrderAnswerThatIsNoPlainYesOffersNoBillingMessage) {
    auto monthly = openMonthly(terms(kFullTerms));
    // Loose number conversion would turn each of the first three states into 1: true as 1, "1abc"
    // by its leading digit, 1.5 by truncation. The last has a proper state of 1, so only its HTTP
    // status 500 can refuse it.
    const struct {
        const char* name;
        Reply reply;
        std::string said;
    } cases[] = {
        {"a state of true", Reply::json(R"({"date":{"stateCode":true}})"), "请求失败,请重新尝试"},
        {"a state of \"1abc\"", Reply::json(R"({"date":{"stateCode":"1abc"}})"), "请求失败,请重新尝试"},
        {"a state of 1.5", Reply::json(R"({"date":{"stateCode":1.5,"message":"稍后再试"}})"), "稍后再试"},
        {"an error page", Reply::json(R"({"date":{"stateCode":1,"message":"服务器错误"}})", 500), "服务器错误"},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.on("GET", kPayPath, c.reply);
        monthly->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        alerts().back()->rightBtnClicked();
        ++sent;
        ASSERT_TRUE(runUntil([&] { return requestsTo(service, kPayPath) == sent && busyHUDs() == 0 && !alerts().empty(); }));
        // The tag, not the text, marks the alert that leads to the composer.
        EXPECT_NE(alerts().back()->tag(), PhoneMonthlyViewController::kOrderedAlertTag);
        EXPECT_EQ(lastAlert(), c.said);
        closeAlerts();
        EXPECT_EQ(nav->presentedViewController(), nullptr);
    }
}

// The order bills the phone: confirmed again while it is out, nothing more is sent and the first is
// heard to its end.
TEST_F(PhoneMonthlyTest, AnOrderConfirmedAgainWhileOutIsSentOnce) {
    auto monthly = openMonthly(terms(kFullTerms));
    // The delay keeps the first order unanswered while the second pass of the loop taps and
    // confirms again.
    service.on("GET", kPayPath, Reply::json(R"({"code":1,"date":{"stateCode":0,"message":"手机号码不正确"}})").withDelay(0.6));
    for (int i = 0; i < 2; ++i) {
        monthly->nextButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        ASSERT_FALSE(alerts().empty());
        alerts().back()->rightBtnClicked();
        platform::RunLoop::main().runPending();
    }
    // Waiting for the refusal's text shows that the first order's answer still reaches the user.
    // The further 0.3 seconds give a second request time to appear before the exact count.
    ASSERT_TRUE(runUntil([&] { return requestsTo(service, kPayPath) >= 1 && busyHUDs() == 0 && lastAlert() == "手机号码不正确"; }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(requestsTo(service, kPayPath), 1u);
}

// With one entry there is a body but no recipient, so sending must end in an alert. sendSMS() is
// called directly, which needs no order first.
TEST_F(PhoneMonthlyTest, ShortTermsShowWhatThereIsAndSendNoMessage) {
    auto monthly = openMonthly(terms(Value::list({"KV"})));
    EXPECT_EQ(monthly->mesageArray().size(), 1u);
    ASSERT_TRUE(monthly->topBgView);
    monthly->sendSMS();
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(lastAlert(), "请求失败,请重新尝试");
    closeAlerts();

    nav->popToRootViewControllerAnimated(false);
    auto again = openMonthly(Reply::text("<html>502</html>", 502, "text/html"));
    EXPECT_TRUE(again->mesageArray().empty());
    again->sendSMS();
    EXPECT_EQ(nav->presentedViewController(), nullptr);

    nav->popToRootViewControllerAnimated(false);
    // The switch is static, so it comes after the other openings. The terms are complete here,
    // leaving the device's inability to send as the only reason for the alert.
    platform::MessageComposeViewController::setCanSendText(false);
    auto third = openMonthly(terms(kFullTerms));
    third->sendSMS();
    EXPECT_EQ(lastAlert(), "无法跳转短信页面");
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

}  // namespace
