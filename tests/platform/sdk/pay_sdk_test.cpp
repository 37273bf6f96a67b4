// WeChat and Alipay stand-ins: a payment leaves through the outside application and its result comes
// back through the application's open-URL entry.
#include <memory>
#include <string>
#include <vector>

#include "SdkTestSupport.h"
#include "tests/support/FakeService.h"
#include "platform/sdk/AlipaySdk.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/PayProcessor.h"
#include "platform/sdk/WechatApi.h"

using namespace platform;

namespace {

// Drives two payment SDKs through a whole payment: a request is sent, an answer comes back, and
// the test checks it once the run loop has turned. Each fixture installs a return handler in
// OutsideApps that hands a returning URL to its SDK, which then calls a delegate or a completion.
// Answers pile up in vectors, so a test waits with runUntil before it indexes them. A scripted
// result has to be set before the request it is meant for. The settlement fixture adds a fake HTTP
// processor whose reply can turn a confirmed payment into a failure.
class PayDelegate : public WechatApiDelegate {
public:
    void onResp(const WechatResp& r) override {
        responses.push_back(r);
        // The count is optional: when it is null, the response is only stored.
        if (outside) ++*outside;
    }
    std::vector<WechatResp> responses;
    int* outside = nullptr;  // a count that outlives the delegate
};

// These values double as expected values: tests compare prepayId, timeStamp and package with the
// recorded call, and prepayId with what the processor received. Some tests register "wxapp"
// instead of this openID, and sendReq is still expected to accept the request.
WechatPayReq sampleRequest() {
    WechatPayReq r;
    r.openID = "wx0123456789abcdef";
    r.partnerId = "1900000109";
    r.prepayId = "wx201410272009395522657a690389285100";
    r.nonceStr = "5K8264ILTKCH16CQ2502SI8ZNMTM67VS";
    r.timeStamp = 1414488825;
    r.package = "Sign=WXPay";
    r.sign = "C380BEC2BFD727A4B6845133519F3AD6";
    return r;
}

class WechatTest : public sdktest::SdkTest {
protected:
    // The handler captures the fixture and reads the delegate member when a URL returns, not when
    // the handler is installed, so it passes on whatever delegate the test holds at that moment.
    void SetUp() override {
        SdkTest::SetUp();
        delegate = std::make_shared<PayDelegate>();
        // The application delegate's routing while a WeChat payment is under way.
        OutsideApps::setReturnHandler([this](const std::string& url, const std::string&) {
            return WechatApi::handleOpenURL(url, delegate);
        });
    }
    std::shared_ptr<PayDelegate> delegate;
};

TEST_F(WechatTest, PayRequestAnsweredThroughReturningUrlReachesDelegate) {
    ASSERT_TRUE(WechatApi::registerApp("wx0123456789abcdef"));
    ASSERT_TRUE(WechatApi::isWXAppInstalled());
    ASSERT_TRUE(WechatApi::sendReq(sampleRequest()));

    auto sent = WechatApi::calls().last("sendReq");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->args["prepayId"].text(), "wx201410272009395522657a690389285100");
    EXPECT_EQ(sent->args["timeStamp"].integerValue(), 1414488825);
    EXPECT_EQ(sent->args["package"].text(), "Sign=WXPay");
    EXPECT_TRUE(delegate->responses.empty()) << "nothing arrives before the run loop turns";

    // The vector fills only while the run loop turns, so this wait has to stand before index 0 is
    // read.
    ASSERT_TRUE(runUntil([&] { return !delegate->responses.empty(); }));
    EXPECT_EQ(delegate->responses[0].kind, WechatRespKind::Pay);
    EXPECT_EQ(delegate->responses[0].errCode, kWechatSuccess);
    auto returns = OutsideApps::deliveredReturns();
    ASSERT_EQ(returns.size(), 1u);
    // A search with rfind from position 0 can match only at index 0, so this is a "starts with"
    // check; any other URL gives npos.
    EXPECT_EQ(returns[0].url.rfind("wx0123456789abcdef://pay/", 0), 0u);
    EXPECT_TRUE(returns[0].handled);
}

TEST_F(WechatTest, ScriptedFailureCodeReachesDelegateOnceThenSuccessAgain) {
    WechatApi::registerApp("wxapp");
    WechatApi::setNextPayResult(kWechatErrUserCancel, "用户取消");
    WechatApi::sendReq(sampleRequest());
    ASSERT_TRUE(runUntil([&] { return delegate->responses.size() == 1; }));
    EXPECT_EQ(delegate->responses[0].errCode, kWechatErrUserCancel);
    EXPECT_EQ(delegate->responses[0].errStr, "用户取消");

    // Nothing is scripted this time. The cancel code was used up by the first request, so this one
    // falls back to success.
    WechatApi::sendReq(sampleRequest());
    ASSERT_TRUE(runUntil([&] { return delegate->responses.size() == 2; }));
    EXPECT_EQ(delegate->responses[1].errCode, kWechatSuccess);
}

TEST_F(WechatTest, NotRegisteredOrNotInstalledSendsNothing) {
    // Scripted before any request is refused, so that the end of the test can show the refusals
    // left it in place.
    WechatApi::setNextPayResult(kWechatErrUserCancel);
    // No application id has been registered yet in this test, which alone is enough for a refusal.
    EXPECT_FALSE(WechatApi::sendReq(sampleRequest()));
    EXPECT_FALSE(WechatApi::registerApp(""));
    WechatApi::registerApp("wxapp");
    OutsideApps::setInstalled(OutsideApps::kWechat, false);
    EXPECT_FALSE(WechatApi::isWXAppInstalled());
    EXPECT_FALSE(WechatApi::sendReq(sampleRequest()));
    // Lets queued work run first; otherwise the empty lists below could merely mean that nothing
    // had happened yet.
    drain();
    EXPECT_TRUE(OutsideApps::openedURLs().empty());
    EXPECT_TRUE(delegate->responses.empty());

    // The scripted result was not used up by the requests that never left.
    OutsideApps::setInstalled(OutsideApps::kWechat, true);
    // The registration of "wxapp" still holds; only the installed flag had to be put back.
    ASSERT_TRUE(WechatApi::sendReq(sampleRequest()));
    ASSERT_TRUE(runUntil([&] { return !delegate->responses.empty(); }));
    EXPECT_EQ(delegate->responses[0].errCode, kWechatErrUserCancel);
}

TEST_F(WechatTest, ForeignOrMalformedUrlsAreNotWechats) {
    WechatApi::registerApp("wxapp");
    // Each entry is wrong in its own way: no text, the right name without "://", another scheme,
    // the right scheme with "oauth" in place of "pay", and a return meant for the other payment
    // SDK.
    const std::vector<std::string> foreign = {"", "wxapp", "other://pay/?ret=0", "wxapp://oauth?code=1",
                                              "quenlopay://safepay/?resultStatus=9000"};
    for (const auto& url : foreign) EXPECT_FALSE(WechatApi::handleOpenURL(url, delegate)) << url;
    // A pay URL without a code is still WeChat's, answered as a common error.
    EXPECT_TRUE(WechatApi::handleOpenURL("wxapp://pay/?returnKey=", delegate));
    // Being handled and having succeeded are separate: the call above returns true at once, while
    // the error reaches the delegate on a later turn.
    ASSERT_TRUE(runUntil([&] { return !delegate->responses.empty(); }));
    EXPECT_EQ(delegate->responses[0].errCode, kWechatErrCommon);
}

TEST_F(WechatTest, DelegateThatWentAwayIsNotCalled) {
    WechatApi::registerApp("wxapp");
    // Holding the return keeps it away from the fixture's handler, so the test can pass the URL in
    // itself and drop the delegate between handling and delivery.
    OutsideApps::setHoldReturns(true);
    WechatApi::sendReq(sampleRequest());
    ASSERT_EQ(OutsideApps::heldReturns().size(), 1u);
    int delivered = 0;
    // The count lives in the test's frame because the delegate's own vector is gone after the
    // reset below.
    delegate->outside = &delivered;
    std::string url = OutsideApps::heldReturns()[0].url;
    EXPECT_TRUE(WechatApi::handleOpenURL(url, delegate));
    delegate.reset();  // the paying page closed before the response was delivered
    drain();
    EXPECT_EQ(delivered, 0);
}

// ---- Alipay ----

class AlipayTest : public sdktest::SdkTest {
protected:
    // The completion given here is only a fallback for URLs that no payment is waiting for. The
    // handler reports true whatever the SDK returns, so a delivered return shows as handled in
    // this fixture in every case.
    void SetUp() override {
        SdkTest::SetUp();
        OutsideApps::setReturnHandler([this](const std::string& url, const std::string&) {
            AlipaySdk::defaultService().processOrderWithPaymentResult(url, [this](const Value& r) {
                fallbackResults.push_back(r);
            });
            return true;
        });
    }
    // Two vectors keep the routes apart: results is filled by the completion given to payOrder,
    // fallbackResults by the one given along with a URL.
    std::vector<Value> results, fallbackResults;
};

TEST_F(AlipayTest, PaymentResultComesBackThroughReturnSchemeToCompletion) {
    auto& sdk = AlipaySdk::defaultService();
    sdk.payOrder("partner=\"2088\"&out_trade_no=\"T1\"&sign=\"x\"", "quenlopay",
                 [this](const Value& r) { results.push_back(r); });
    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]["resultStatus"].intValue(), 9000);
    // The payment's own completion took the answer, so the one passed by the return handler must
    // stay unused.
    EXPECT_TRUE(fallbackResults.empty());
    auto returns = OutsideApps::deliveredReturns();
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_EQ(returns[0].url.rfind("quenlopay://safepay/", 0), 0u);
    EXPECT_EQ(sdk.calls().last("payOrder")->args["fromScheme"].text(), "quenlopay");
}

// Runs three scripted answers through the same service, with an empty memo and two non-ASCII ones,
// and expects status and memo to come back as the same text.
TEST_F(AlipayTest, ScriptedResultsAndTheirMemo) {
    struct Case {
        std::string status, memo;
    };
    const std::vector<Case> cases = {{"6001", ""}, {"4000", "系统繁忙，请稍后再试"}, {"8000", "正在处理中"}};
    auto& sdk = AlipaySdk::defaultService();
    for (const auto& c : cases) {
        // Without clearing, the wait below would end at once on the previous case's answer and
        // compare the wrong values.
        results.clear();
        sdk.setNextResult(c.status, c.memo);
        sdk.payOrder("order", "quenlopay", [this](const Value& r) { results.push_back(r); });
        ASSERT_TRUE(runUntil([&] { return !results.empty(); })) << c.status;
        EXPECT_EQ(results[0]["resultStatus"].text(), c.status);
        EXPECT_EQ(results[0]["memo"].text(), c.memo);
    }
}

// With the application missing, payOrder still answers its completion, but no URL travels. The
// empty list of delivered returns is what tells this route from the usual one.
TEST_F(AlipayTest, WithoutTheAppTheSdkPageAnswersInPlace) {
    OutsideApps::setInstalled(OutsideApps::kAlipay, false);
    AlipaySdk::defaultService().payOrder("order", "quenlopay", [this](const Value& r) { results.push_back(r); });
    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]["resultStatus"].intValue(), 9000);
    EXPECT_TRUE(OutsideApps::deliveredReturns().empty());
}

TEST_F(AlipayTest, EmptyOrderFailsAndStrayUrlGoesToFallback) {
    auto& sdk = AlipaySdk::defaultService();
    // An empty order is reported through the completion as a failure status, so a caller waiting
    // for an answer still gets one.
    sdk.payOrder("", "quenlopay", [this](const Value& r) { results.push_back(r); });
    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]["resultStatus"].intValue(), 4001);

    // The scheme matches but the host is not "safepay", so the URL is refused and the empty
    // completion is not needed.
    EXPECT_FALSE(sdk.processOrderWithPaymentResult("quenlopay://other?x=1", {}));
    // No payment is waiting any more, so the completion passed here receives the result. The memo
    // is percent-encoded UTF-8: %E7%BD%91 decodes to 网 and %E7%BB%9C to 络.
    EXPECT_TRUE(sdk.processOrderWithPaymentResult("quenlopay://safepay/?resultStatus=6002&memo=%E7%BD%91%E7%BB%9C",
                                                  [this](const Value& r) { fallbackResults.push_back(r); }));
    ASSERT_TRUE(runUntil([&] { return !fallbackResults.empty(); }));
    EXPECT_EQ(fallbackResults[0]["resultStatus"].intValue(), 6002);
    EXPECT_EQ(fallbackResults[0]["memo"].text(), "网络");
}

}  // namespace

namespace {

// With a processor's address, a confirmed payment is settled with it before the result comes back;
// a processor that does not know the payment turns it into a failure.
class SettlementTest : public sdktest::SdkTest {
protected:
    // The address is given with a trailing slash on purpose or not, yet requests must still match
    // paths such as "/sdk/wechat/pay". The return handler asks WeChat first and passes on to
    // Alipay only the URLs that WeChat declines.
    void SetUp() override {
        SdkTest::SetUp();
        PayProcessor::setAddress(processor.baseURL() + "/");
        wechat = std::make_shared<PayDelegate>();
        OutsideApps::setReturnHandler([this](const std::string& url, const std::string&) {
            if (WechatApi::handleOpenURL(url, wechat)) return true;
            return AlipaySdk::defaultService().processOrderWithPaymentResult(url, {});
        });
        WechatApi::registerApp("wx0123456789abcdef");
    }
    // The address is class-level state and would outlive this fixture's processor, so it is
    // replaced before the base fixture is torn down.
    void TearDown() override {
        PayProcessor::setAddress("");
        SdkTest::TearDown();
    }
    // Returns the first parameter of that name in the latest request. An absent parameter and an
    // empty one both give "", so only a comparison with non-empty text proves that something was
    // sent.
    std::string sentItem(const std::string& name) {
        for (const auto& [k, v] : processor.lastRequest().queryParams)
            if (k == name) return v;
        return "";
    }
    // GoogleTest builds a new fixture for each test, so request counts start afresh with this
    // member.
    kuvtest::FakeService processor;
    std::shared_ptr<PayDelegate> wechat;
};

TEST_F(SettlementTest, WechatSettlesThePrepaidOrderBeforeReturning) {
    processor.on("GET", "/sdk/wechat/pay", kuvtest::Reply::text("paid"));
    ASSERT_TRUE(WechatApi::sendReq(sampleRequest()));
    ASSERT_TRUE(runUntil([&] { return !wechat->responses.empty(); }));
    EXPECT_EQ(wechat->responses[0].errCode, kWechatSuccess);
    EXPECT_EQ(sentItem("prepayid"), "wx201410272009395522657a690389285100");

    // Replaces the reply for the same path. The outside application still confirms the payment,
    // but the 404 turns the response into kWechatErrCommon.
    processor.on("GET", "/sdk/wechat/pay", kuvtest::Reply::text("no such order", 404));
    ASSERT_TRUE(WechatApi::sendReq(sampleRequest()));
    ASSERT_TRUE(runUntil([&] { return wechat->responses.size() == 2; }));
    EXPECT_EQ(wechat->responses[1].errCode, kWechatErrCommon);

    // A payment the user cancelled is not settled at all.
    const size_t settled = processor.requestCount();
    WechatApi::setNextPayResult(kWechatErrUserCancel);
    ASSERT_TRUE(WechatApi::sendReq(sampleRequest()));
    ASSERT_TRUE(runUntil([&] { return wechat->responses.size() == 3; }));
    EXPECT_EQ(processor.requestCount(), settled);
}

TEST_F(SettlementTest, AlipaySettlesTheOrderTextAndReportsAnUnknownOrderAsFailed) {
    std::vector<Value> results;
    const std::string order = "out_trade_no=\"T1\"&sign=\"x\"";
    processor.on("GET", "/sdk/alipay/pay", kuvtest::Reply::text("paid"));
    AlipaySdk::defaultService().payOrder(order, "quenlopay", [&](const Value& r) { results.push_back(r); });
    ASSERT_TRUE(runUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results[0]["resultStatus"].intValue(), 9000);
    // The order itself contains "&" and "=", so it arrives whole as one parameter only if it was
    // escaped on the way.
    EXPECT_EQ(sentItem("order"), order);

    // The processor closes the kept connection without answering: the settlement is not sent again.
    processor.on("GET", "/sdk/alipay/pay", kuvtest::Reply::dropConnection());
    AlipaySdk::defaultService().payOrder(order, "quenlopay", [&](const Value& r) { results.push_back(r); });
    ASSERT_TRUE(runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1]["resultStatus"].intValue(), 4000);
    // One request for the paid order and one for the dropped connection make 2; a repeated
    // settlement would make 3.
    EXPECT_EQ(processor.requestCount(), 2u);
}

// The order's text reaches the processor escaped exactly once, whatever it holds.
TEST_F(SettlementTest, TheOrderTextIsEscapedOnce) {
    processor.on("GET", "/sdk/alipay/pay", kuvtest::Reply::text("paid"));
    // The texts hold characters that mean something in a query: "&", "=", "+", "#", "?", "%" and a
    // space. The last one tells the number of escapes: "%25" must travel as "%2525" to be read
    // back as "%25"; sent as it is, it would be read as "%".
    const std::string orders[] = {
        "out_trade_no=\"T1\"&sign=\"a+b/c==\"",
        "subject=\"蓝蛟币 100%\"&total_fee=\"0.01\"",
        "body=\"%25 #?\"",
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order);
        std::vector<Value> results;
        AlipaySdk::defaultService().payOrder(order, "quenlopay", [&](const Value& r) { results.push_back(r); });
        ASSERT_TRUE(runUntil([&] { return results.size() == 1; }));
        EXPECT_EQ(sentItem("order"), order);
        // The raw query is searched, not the decoded one: a bare space would split the HTTP
        // request line.
        EXPECT_EQ(processor.lastRequest().query.find(' '), std::string::npos);
    }
}

}  // namespace
