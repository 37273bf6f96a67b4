// Analytics and push stand-ins: what the program reports is kept for tests.
#include <string>
#include <vector>

#include "SdkTestSupport.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/PushSdk.h"

using namespace platform;

namespace {

using AnalyticsTest = sdktest::SdkTest;

// Checks the records that the analytics and push SDKs keep of what the program reports. The
// analytics tests call the class-level functions and read back events, pages, users and
// configuration, some of which depend on an earlier start or update call. The push tests register,
// wait for the run loop to hand out a device token, and check how the token is printed and how
// received payloads are kept. Two analytics SDKs are used side by side and must not share their
// users.
TEST_F(AnalyticsTest, EventsAreKeptOnlyOnceStarted) {
    AnalyticsSdk::event("lost_before_start", Value(), 1);
    AnalyticsSdk::startWithAppKey("53a5188d0a4b229c3ceac3df", 0, "Kuv");
    AnalyticsSdk::setLogEnabled(true);
    AnalyticsSdk::event("user_open_comic_update_push", Value::map({{"__ct__", "1"}}), 1);
    AnalyticsSdk::event("plain");
    auto events = AnalyticsSdk::events();
    // Three events were reported, but the one sent before the start call is dropped and not queued
    // for later.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventId, "user_open_comic_update_push");
    EXPECT_EQ(events[0].attributes["__ct__"].text(), "1");
    EXPECT_EQ(events[0].number, 1);
    // The number is optional: an event reported without one holds no value, which differs from
    // holding 0.
    EXPECT_FALSE(events[1].number);
    EXPECT_EQ(AnalyticsSdk::calls().last("startWithAppKey")->args["channelId"].text(), "Kuv");
}

TEST_F(AnalyticsTest, PageViewsPairUp) {
    AnalyticsSdk::beginLogPageView("更多");
    AnalyticsSdk::beginLogPageView("设置");
    AnalyticsSdk::endLogPageView("设置");
    EXPECT_EQ(AnalyticsSdk::openPages(), (std::vector<std::string>{"更多"}));
    // Ending a page that was never begun leaves the open pages alone, yet the call is still
    // logged: two begins and two ends make the 4 page views below.
    AnalyticsSdk::endLogPageView("未开始");
    EXPECT_EQ(AnalyticsSdk::openPages().size(), 1u);
    EXPECT_EQ(AnalyticsSdk::pageViews().size(), 4u);
}

TEST_F(AnalyticsTest, IdentificationNamesTheLatestUser) {
    EXPECT_TRUE(AnalyticsSdk::identifiedUser().empty());
    AnalyticsSdk::identify("5501", Value::map({{"name", "读者"}}));
    AnalyticsSdk::identify("5502", Value::map({{"name", "新读者"}}));
    EXPECT_EQ(AnalyticsSdk::identifiedUser(), "5502");
    // The properties belong to the second call, so they change together with the user id.
    EXPECT_EQ(AnalyticsSdk::identifiedProperties()["name"].text(), "新读者");
    EXPECT_EQ(AnalyticsSdk::calls().count("identify"), 2u);
    EXPECT_TRUE(SecondAnalyticsSdk::identifiedUser().empty()) << "each SDK keeps its own";
}

TEST_F(AnalyticsTest, OnlineConfigArrivesWithAnUpdate) {
    AnalyticsSdk::setServiceOnlineConfig(Value::map({{"showAd", "1"}}));
    // A value set on the service's side stays invisible until updateOnlineConfig fetches it;
    // before that the parameter is missing, not empty.
    EXPECT_TRUE(AnalyticsSdk::onlineConfigParam("showAd").isMissing());
    AnalyticsSdk::updateOnlineConfig();
    EXPECT_EQ(AnalyticsSdk::onlineConfigParam("showAd").text(), "1");
    EXPECT_TRUE(AnalyticsSdk::onlineConfigParam("absent").isMissing());
}

TEST_F(AnalyticsTest, SecondSdkIdentifiesAndTracks) {
    SecondAnalyticsSdk::setLogEnabled(true);
    SecondAnalyticsSdk::setChannel("Kuv");
    // This SDK takes its channel through a call of its own, whereas the first one receives it as
    // an argument of the start call.
    SecondAnalyticsSdk::startWithAppKey("0123456789abcdef0123456789abcdef", Value::map());
    SecondAnalyticsSdk::identify("5501", Value::map({{"name", "读者"}}));
    SecondAnalyticsSdk::track("进入搜索结果页", Value::map({{"上个页面", "输入搜索内容"}}));
    EXPECT_TRUE(SecondAnalyticsSdk::isStarted());
    EXPECT_EQ(SecondAnalyticsSdk::channel(), "Kuv");
    EXPECT_EQ(SecondAnalyticsSdk::identifiedUser(), "5501");
    EXPECT_EQ(SecondAnalyticsSdk::identifiedProperties()["name"].text(), "读者");
    ASSERT_EQ(SecondAnalyticsSdk::events().size(), 1u);
    // Both the event name and the attribute keys may be non-ASCII text and must come back
    // unchanged.
    EXPECT_EQ(SecondAnalyticsSdk::events()[0].attributes["上个页面"].text(), "输入搜索内容");
}

using PushTest = sdktest::SdkTest;

TEST_F(PushTest, RegistrationHandsOutTheTokenOnTheRunLoop) {
    std::vector<std::string> tokens;
    // Set before registering, because the token is handed to this handler on a later turn. The
    // handler passes it back with registerDeviceToken, and that is what fills registeredToken.
    PushSdk::setTokenHandler([&](const std::string& t) {
        tokens.push_back(t);
        PushSdk::registerDeviceToken(t);  // what the application delegate does with it
    });
    PushSdk::startWithAppKey("53a5188d0a4b229c3ceac3df", Value::map());
    PushSdk::registerRemoteNotificationSettings(
        kNotificationTypeBadge | kNotificationTypeSound | kNotificationTypeAlert,
        {{"category1",
          {{"action1_identifier", "Accept", true, false, false}, {"action2_identifier", "Reject", false, true, true}}}});
    EXPECT_TRUE(tokens.empty());
    ASSERT_TRUE(runUntil([&] { return !tokens.empty(); }));
    // The token is 32 raw bytes, not hexadecimal text, which is why it needs tokenDescription to
    // be printed.
    EXPECT_EQ(tokens[0].size(), 32u);
    EXPECT_EQ(PushSdk::registeredToken(), tokens[0]);
    // The three notification types are flags joined with "or", and together they make 7.
    EXPECT_EQ(PushSdk::registeredTypes(), 7u);
    auto cats = PushSdk::registeredCategories();
    ASSERT_EQ(cats.size(), 1u);
    EXPECT_EQ(cats[0].actions[1].title, "Reject");
    EXPECT_TRUE(cats[0].actions[1].destructive);

    std::string printed = PushSdk::tokenDescription(tokens[0]);
    EXPECT_EQ(printed.front(), '<');
    EXPECT_EQ(printed.back(), '>');
    // 32 bytes give 64 hexadecimal digits, eight groups need 7 spaces between them, and the two
    // brackets bring the length to 73.
    EXPECT_EQ(printed.size(), 2u + 64u + 7u) << "eight groups of four bytes";
    EXPECT_EQ(PushSdk::tokenDescription(""), "<>");
    // A length that is no multiple of four leaves a shorter last group: five bytes print as four
    // and then one.
    EXPECT_EQ(PushSdk::tokenDescription(std::string("\x0a\x1b\x2c\x3d\x4e", 5)), "<0a1b2c3d 4e>");
}

TEST_F(PushTest, ReceiptAndClickReports) {
    Value payload = Value::map({{"comicId", "12"}, {"aps", Value::map({{"alert", "更新了"}})}});
    PushSdk::setAutoAlert(false);
    PushSdk::didReceiveRemoteNotification(payload);
    PushSdk::sendClickReportForRemoteNotification(payload);
    EXPECT_FALSE(PushSdk::autoAlert());
    ASSERT_EQ(PushSdk::receivedPayloads().size(), 1u);
    EXPECT_EQ(PushSdk::receivedPayloads()[0]["comicId"].text(), "12");
    ASSERT_EQ(PushSdk::clickReports().size(), 1u);
    PushSdk::registerForRemoteNotificationTypes(7);  // no handler: nothing to hand the token to
    drain();
    // Registration alone stores no token; it is kept only when a handler passes it back, and this
    // test sets none.
    EXPECT_TRUE(PushSdk::registeredToken().empty());
}

}  // namespace
