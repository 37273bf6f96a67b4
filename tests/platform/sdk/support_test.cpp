// Shared pieces of the stand-ins: the call record, returning-URL texts and the hand-offs to outside
// applications.
#include <string>
#include <vector>

#include "SdkTestSupport.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/SdkSupport.h"

using namespace platform;

namespace {

TEST(SdkUrlTest, EscapeUnescapeAndQueries) {
    // Escaping works on UTF-8 bytes, so é, the two bytes C3 A9, becomes two escapes.
    EXPECT_EQ(sdkurl::escape("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
    EXPECT_EQ(sdkurl::unescape("a%20b%26c%3Dd%2F%C3%A9"), "a b&c=d/é");
    struct Case {
        const char* in;
        const char* out;
    };
    // Broken escapes come back unchanged: a lone percent sign, one digit too few, or digits that
    // are not hexadecimal. A plus sign stays a plus and is not read as a space.
    for (const Case& c : std::vector<Case>{{"%", "%"}, {"%4", "%4"}, {"%zz1", "%zz1"}, {"100%", "100%"}, {"+", "+"}})
        EXPECT_EQ(sdkurl::unescape(c.in), c.out) << c.in;

    auto q = sdkurl::parseQuery("a=1&b=x%20y&flag&&=empty&c=");
    EXPECT_EQ(q["a"], "1");
    EXPECT_EQ(q["b"], "x y");
    // Asked through count, since operator[] would create a missing key and hide its absence.
    EXPECT_TRUE(q.count("flag"));
    EXPECT_EQ(q["c"], "");
    EXPECT_EQ(sdkurl::buildQuery({{"k", "v w"}, {"memo", "支付"}}), "k=v%20w&memo=%E6%94%AF%E4%BB%98");

    EXPECT_EQ(sdkurl::scheme("wx1://pay/?ret=0"), "wx1");
    EXPECT_EQ(sdkurl::host("wx1://pay/?ret=0"), "pay");
    EXPECT_EQ(sdkurl::host("kshare://response?id=1"), "response");
    EXPECT_EQ(sdkurl::query("wx1://pay/?ret=0#frag"), "ret=0");
    EXPECT_EQ(sdkurl::scheme("no scheme"), "");
    EXPECT_EQ(sdkurl::host("no scheme"), "");
    EXPECT_EQ(sdkurl::query("a://b"), "");
}

TEST(CallRecordTest, KeepsTheLatestCallsWithinItsCapacity) {
    CallRecord record(3);
    // Adds even 0, odd 1, even 2, odd 3, even 4. With room for 3 the oldest two fall out, leaving
    // 2, 3 and 4: two even calls, and 3 as the last odd one.
    for (int i = 0; i < 5; ++i) record.add(i % 2 ? "odd" : "even", Value::map({{"i", i}}));
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record.calls()[0].args["i"].intValue(), 2);
    EXPECT_EQ(record.count("even"), 2u);
    EXPECT_EQ(record.last("odd")->args["i"].intValue(), 3);
    EXPECT_FALSE(record.last("none"));
    record.clear();
    EXPECT_EQ(record.size(), 0u);
}

using OutsideAppsTest = sdktest::SdkTest;

TEST_F(OutsideAppsTest, HeldReturnsWaitUntilReleasedOrDropped) {
    std::vector<std::string> arrived;
    OutsideApps::setReturnHandler([&](const std::string& url, const std::string& source) {
        arrived.push_back(source + " " + url);
        return true;
    });
    OutsideApps::setHoldReturns(true);
    OutsideApps::switchTo(OutsideApps::kQQ, "mqq://out", "back1://x");
    OutsideApps::switchTo(OutsideApps::kWeibo, "weibo://out", "back2://x");
    // Without a return address there is nothing to hold, so three addresses are opened but only
    // two returns wait.
    OutsideApps::switchTo(OutsideApps::kWeibo, "weibo://noreturn", "");
    drain();
    EXPECT_TRUE(arrived.empty());
    EXPECT_EQ(OutsideApps::openedURLs().size(), 3u);
    ASSERT_EQ(OutsideApps::heldReturns().size(), 2u);
    // Held returns are let go one at a time, oldest first, so the one from QQ arrives and the
    // other stays held until it is dropped.
    ASSERT_TRUE(OutsideApps::releaseNextReturn());
    ASSERT_TRUE(runUntil([&] { return arrived.size() == 1; }));
    EXPECT_EQ(arrived[0], "qq back1://x");
    OutsideApps::dropHeldReturns();  // the user never came back
    EXPECT_FALSE(OutsideApps::releaseNextReturn());
    drain();
    EXPECT_EQ(arrived.size(), 1u);
}

TEST_F(OutsideAppsTest, WithoutAnOpenUrlEntryTheReturnIsUnhandled) {
    // Must exist before the switch, so that the message logged about the unhandled return is
    // captured. No return handler is set in this test.
    LogCapture capture;
    OutsideApps::switchTo(OutsideApps::kAlipay, "", "quenlopay://safepay/?resultStatus=9000");
    ASSERT_TRUE(runUntil([&] { return !OutsideApps::deliveredReturns().empty(); }));
    EXPECT_FALSE(OutsideApps::deliveredReturns()[0].handled);
    EXPECT_TRUE(capture.contains("quenlopay://safepay/"));
}

TEST_F(OutsideAppsTest, ReportsFromWorkerThreadsAreAllKept) {
    AnalyticsSdk::startWithAppKey("key", 0, "Kuv");
    for (int t = 0; t < 4; ++t)
        dispatchGlobal([t] {
            for (int i = 0; i < 100; ++i) AnalyticsSdk::event("e" + std::to_string(t), Value::map({{"i", i}}), 1);
        });
    // All four workers must be done before counting: 4 times 100 events is 400, and a lost update
    // under contention would show as fewer.
    waitForPoolIdle();
    EXPECT_EQ(AnalyticsSdk::events().size(), 400u);
    EXPECT_EQ(AnalyticsSdk::eventsNamed("e2").size(), 100u);
}

}  // namespace
