// Social-share stand-in: the sheet, one-platform posts and WeChat login, answered through the
// application's open-URL entry.
#include <memory>
#include <string>
#include <vector>

#include "SdkTestSupport.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/uikit/ViewController.h"

using namespace platform;

namespace {

// Checks sharing through a sheet, posting straight to one platform, and WeChat login. A choice,
// post or login leads to an answer on a later run-loop turn, and URLs that come back from outside
// applications pass through ShareSdk::handleOpenURL. The sheet reports to a delegate owned by the
// test, while posts and logins answer a completion. Response codes are scripted one at a time, and
// each is used by the next operation only.
class SheetDelegate : public ShareSdkDelegate {
public:
    // Folds the response into one line, such as "finish:200:wxsession", so that a single vector
    // shows both the content and the order of the calls.
    void didFinishShare(const ShareResponse& r) override {
        events.push_back("finish:" + std::to_string(r.responseCode) + ":" + r.platform);
        if (outside) ++*outside;
    }
    void didCloseShareSheet() override {
        events.push_back("close");
        if (outside) ++*outside;
    }
    std::vector<std::string> events;
    int* outside = nullptr;
};

// The order matters: a sheet that picks for itself takes the first entry, "qzone".
const std::vector<std::string> kSheetPlatforms = {"qzone", "qq", "sina", "renren", "wxsession", "wxtimeline"};

class ShareTest : public sdktest::SdkTest {
protected:
    // The handler captures nothing from the fixture, so a test may drop its delegate while a
    // return is still on its way.
    void SetUp() override {
        SdkTest::SetUp();
        ShareSdk::setAppKey("5f041567caf49aa598fdc591");
        delegate = std::make_shared<SheetDelegate>();
        // The application delegate's routing for a share (type 7) or a WeChat login (type 8).
        OutsideApps::setReturnHandler([](const std::string& url, const std::string&) {
            return ShareSdk::handleOpenURL(url);
        });
    }
    std::shared_ptr<SheetDelegate> delegate;
};

TEST_F(ShareTest, SheetReportsSuccessThenClosing) {
    // Turned off so that the choice below is made by the test and not by the sheet.
    ShareSdk::setSheetChoosesFirstPlatform(false);
    auto presenter = ViewController::create();
    auto sheet = ShareSdk::presentShareSheet(presenter, "5f041567caf49aa598fdc591", "《海贼》 很不错的漫画哦！",
                                             nullptr, kSheetPlatforms, delegate);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(presenter->presentedViewController(), sheet);
    EXPECT_EQ(sheet->platforms(), kSheetPlatforms);
    EXPECT_EQ(sheet->text(), "《海贼》 很不错的漫画哦！");

    ASSERT_TRUE(sheet->choosePlatform("wxsession"));
    // The sheet closes and leaves its presenter within the choice itself; the delegate hears of it
    // only later.
    EXPECT_TRUE(sheet->isClosed());
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 2; }));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"finish:200:wxsession", "close"}));
    ASSERT_EQ(OutsideApps::deliveredReturns().size(), 1u);
    EXPECT_EQ(OutsideApps::deliveredReturns()[0].sourceApplication, OutsideApps::kWechat);
}

TEST_F(ShareTest, ByDefaultTheSheetWaitsAndSetToPickItPicksItsFirstPlatform) {
    // The key is left empty here and for the second sheet, which must then report the one given to
    // setAppKey in the set-up.
    auto waiting = ShareSdk::presentShareSheet(nullptr, "", "text", nullptr, kSheetPlatforms, delegate);
    drain();
    EXPECT_FALSE(waiting->isClosed()) << "a person picks";
    EXPECT_TRUE(delegate->events.empty());
    waiting->cancel();
    drain();
    // Cancelling has added a "close" event. Left in place, it would count towards the two events
    // awaited below.
    delegate->events.clear();

    ShareSdk::setSheetChoosesFirstPlatform(true);
    auto sheet = ShareSdk::presentShareSheet(nullptr, "", "text", nullptr, kSheetPlatforms, delegate);
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 2; }));
    EXPECT_EQ(sheet->chosenPlatform(), "qzone");
    EXPECT_EQ(sheet->appKey(), "5f041567caf49aa598fdc591");
    EXPECT_EQ(delegate->events[0], "finish:200:qzone");
}

TEST_F(ShareTest, ScriptedCodesAndCancel) {
    ShareSdk::setSheetChoosesFirstPlatform(false);
    struct Case {
        int code;
        std::string platform;
    };
    for (const Case& c : std::vector<Case>{{kShareResponseCancel, "qq"}, {kShareResponseFail, "sina"}, {kShareResponseFail, "renren"}}) {
        delegate->events.clear();
        // Set anew in each pass, since one code serves one share.
        ShareSdk::setNextResponseCode(c.code);
        auto sheet = ShareSdk::presentShareSheet(nullptr, "", "t", nullptr, kSheetPlatforms, delegate);
        ASSERT_TRUE(sheet->choosePlatform(c.platform));
        ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 2; })) << c.platform;
        EXPECT_EQ(delegate->events[0], "finish:" + std::to_string(c.code) + ":" + c.platform);
    }

    delegate->events.clear();
    auto sheet = ShareSdk::presentShareSheet(nullptr, "", "t", nullptr, kSheetPlatforms, delegate);
    // An unknown platform is refused without closing the sheet, so the cancel that follows still
    // has something to close.
    EXPECT_FALSE(sheet->choosePlatform("facebook"));
    sheet->cancel();
    EXPECT_FALSE(sheet->choosePlatform("qq")) << "a closed sheet takes no choice";
    ASSERT_TRUE(runUntil([&] { return !delegate->events.empty(); }));
    // Gives a stray "finish" event the chance to show up before the list is compared: a cancelled
    // sheet reports its closing and nothing else.
    drain();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"close"}));
}

// Both an empty list and a list with only unknown names leave nothing to choose from, and the
// caller gets a null sheet.
TEST_F(ShareTest, SheetWithoutKnownPlatformsIsNotShown) {
    EXPECT_EQ(ShareSdk::presentShareSheet(nullptr, "", "t", nullptr, {}, delegate), nullptr);
    EXPECT_EQ(ShareSdk::presentShareSheet(nullptr, "", "t", nullptr, {"fax"}, delegate), nullptr);
}

TEST_F(ShareTest, DelegateThatWentAwayIsNotCalled) {
    int calls = 0;
    delegate->outside = &calls;
    OutsideApps::setHoldReturns(true);
    ShareSdk::setSheetChoosesFirstPlatform(true);
    auto sheet = ShareSdk::presentShareSheet(nullptr, "", "t", nullptr, kSheetPlatforms, delegate);
    drain();  // the sheet picks its platform; WeChat's return is held
    ASSERT_EQ(OutsideApps::heldReturns().size(), 1u);
    // The delegate goes while the return is held, after the platform was picked but before any
    // answer.
    delegate.reset();
    OutsideApps::releaseNextReturn();
    drain();
    EXPECT_EQ(calls, 0);
    // The return itself was still delivered, so the silence comes from the missing delegate and
    // not from a lost URL.
    EXPECT_EQ(OutsideApps::deliveredReturns().size(), 1u);
}

TEST_F(ShareTest, PostToOnePlatformWithPlatformData) {
    ShareSdk::setPlatformData("wxtimeline", "蓝蛟阁漫画:《海贼》", "http://m.example/c/12.html");
    EXPECT_EQ(ShareSdk::platformData("wxtimeline").title, "蓝蛟阁漫画:《海贼》");
    EXPECT_EQ(ShareSdk::platformData("wxtimeline").url, "http://m.example/c/12.html");
    EXPECT_TRUE(ShareSdk::platformData("qq").title.empty());

    std::vector<int> codes;
    ASSERT_TRUE(ShareSdk::postToPlatform("wxtimeline", "看漫画 漫画地址:http://m.example/c/12.html", nullptr, nullptr,
                                         [&](const ShareResponse& r) { codes.push_back(r.responseCode); }));
    // Scripted while the first post's answer is still pending. The expected codes 200 and 5052
    // show that the first post keeps its own result and the cancel goes to the second.
    ShareSdk::setNextResponseCode(kShareResponseCancel);
    ASSERT_TRUE(ShareSdk::postToPlatform("qzone", "x", nullptr, nullptr,
                                         [&](const ShareResponse& r) { codes.push_back(r.responseCode); }));
    EXPECT_FALSE(ShareSdk::postToPlatform("myspace", "x", nullptr, nullptr, {}));
    ASSERT_TRUE(runUntil([&] { return codes.size() == 2; }));
    EXPECT_EQ(codes, (std::vector<int>{200, 5052}));
}

TEST_F(ShareTest, WechatLoginKeepsItsAccount) {
    // The account a later login will yield. Its id and token must come back from accountFor after
    // a successful login.
    ShareSdk::setWechatTestAccount("o6_bmjrPTlm6_2sgVt7hMZOPfL2M", "ACCESS-1", "漫画迷");
    std::vector<ShareResponse> answers;
    ASSERT_TRUE(ShareSdk::loginWithPlatform("wxsession", ViewController::create(),
                                            [&](const ShareResponse& r) { answers.push_back(r); }));
    ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers[0].responseCode, 200);
    auto account = ShareSdk::accountFor("wxsession");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->usid, "o6_bmjrPTlm6_2sgVt7hMZOPfL2M");
    EXPECT_EQ(account->accessToken, "ACCESS-1");
}

TEST_F(ShareTest, FailedOrImpossibleWechatLoginStoresNothing) {
    std::vector<int> codes;
    // Meant for the first login alone; the second one fails because WeChat is marked as not
    // installed.
    ShareSdk::setNextResponseCode(kShareResponseCancel);
    ShareSdk::loginWithPlatform("wxsession", nullptr, [&](const ShareResponse& r) { codes.push_back(r.responseCode); });
    OutsideApps::setInstalled(OutsideApps::kWechat, false);
    ShareSdk::loginWithPlatform("wxsession", nullptr, [&](const ShareResponse& r) { codes.push_back(r.responseCode); });
    // A platform without login support is refused by the return value, so only two codes are
    // awaited below.
    EXPECT_FALSE(ShareSdk::loginWithPlatform("renren", nullptr, {}));
    ASSERT_TRUE(runUntil([&] { return codes.size() == 2; }));
    EXPECT_NE(codes[0], 200);
    EXPECT_NE(codes[1], 200);
    EXPECT_FALSE(ShareSdk::accountFor("wxsession"));
    // A payment return belongs to the other SDK, so the share SDK must leave it unhandled.
    EXPECT_FALSE(ShareSdk::handleOpenURL("wxapp://pay/?ret=0"));
    EXPECT_TRUE(ShareSdk::handleOpenURL("kshare://response?id=999&code=200")) << "ours, though no one waits";
}

}  // namespace
