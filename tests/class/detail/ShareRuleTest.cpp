// The seven-day share rule and the share sheet for a comic summary.
#include "tests/class/detail/DetailTestSupport.h"

#include <functional>

#include "class/common/Utility.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/sdk/ShareSdk.h"

using namespace detailtest;
using platform::Value;

namespace {

// Checks when Utility offers the share panel and what it hands to the share sheet. The rule tests
// set a share state on the current user, store share times through Utility or UserDefaults, and
// then ask isShouldShowShareView. The sheet tests push a presenter onto nav, call the share method
// and read back the call ShareSdk recorded and the sheet it opened. User, defaults, main run loop
// and ShareSdk are shared through static accessors, so share times are cleared before and after a
// test, and a test that shares repeatedly resets ShareSdk between rounds.
class ShareRuleTest : public DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        // With the clock held still, a share stored 604800 seconds back is still exactly that old
        // when the rule is asked; real time passing would push it over the edge.
        platform::RunLoop::main().useManualClock();
        // Must match the default account of sharedSecondsAgo, because the rule counts only the
        // current user's own share.
        AppGlobalData::shareAppGlobalData()->user()->setUserId(std::string("701"));
        forgetShares();
        platform::ShareSdk::setSheetChoosesFirstPlatform(false);
    }
    void TearDown() override {
        forgetShares();
        AppGlobalData::shareAppGlobalData()->user()->setShareState(0);
        platform::RunLoop::main().useRealClock();
        DetailTest::TearDown();
    }
    // Removes the per-account times and the single client-wide time, since one case writes the
    // latter directly. The table tests also call this between rows.
    static void forgetShares() {
        platform::UserDefaults::standard().removeObjectForKey(Utility::kLastSharedTimesKey);
        platform::UserDefaults::standard().removeObjectForKey(Utility::kLastSharedTimeKey);
    }
    // Stores the time through the same Utility method that records a rewarded share. Calls for
    // different accounts add up rather than replace each other, which the case with both accounts
    // relies on.
    void sharedSecondsAgo(double seconds, const std::string& account = "701") {
        Utility::recordRewardedShareOfAccount(account, platform::now() - seconds);
    }
    // The id ends up in the shared link, the title and author in the text. The default empty cover
    // leaves no picture to fetch.
    std::shared_ptr<ComicInfoDTO> summary(const std::string& cover = "") {
        auto dto = dtoFor("123", "海贼");
        dto->setAuthorName("某人");
        dto->setCoverUrl(cover);
        return dto;
    }
    // Expects exactly one sheet since the recorded calls were last reset, so a loop has to reset
    // before each share. With no recorded call it returns an empty Value instead of dereferencing
    // a missing one.
    Value lastSheetCall() {
        const auto& calls = platform::ShareSdk::calls();
        EXPECT_EQ(calls.count("presentShareSheet"), 1u);
        auto call = calls.last("presentShareSheet");
        return call ? call->args : Value();
    }
};

// Share state 0 is required, and the age must be strictly greater than 7 * 86400 = 604800 seconds:
// 604800 is refused, 604801 offered. States 1 and 2 refuse whatever the age.
TEST_F(ShareRuleTest, ThePanelIsOfferedOnlyToAnUnrewardedUserMoreThanSevenDaysAfterTheLastRewardedShare) {
    struct Case {
        int64_t shareState;
        std::optional<double> sharedAgo;  // none: never shared
        bool offered;
    } cases[] = {
        {0, std::nullopt, true}, {0, 604800, false}, {0, 604801, true}, {0, 10, false},
        {1, std::nullopt, false}, {1, 604801, false}, {2, 1e9, false},
    };
    for (const auto& c : cases) {
        AppGlobalData::shareAppGlobalData()->user()->setShareState(c.shareState);
        // A row without a time must find none stored, not the one left by the row before.
        forgetShares();
        if (c.sharedAgo) sharedSecondsAgo(*c.sharedAgo);
        // In the failure message, -1 stands for a user who never shared.
        EXPECT_EQ(Utility::isShouldShowShareView(), c.offered)
            << "shareState " << c.shareState << ", shared " << c.sharedAgo.value_or(-1) << " s ago";
    }
}

// The stored time stays put while the clock moves one second, taking the age from 604800 to
// 604801.
TEST_F(ShareRuleTest, TheRuleFollowsTheClockAcrossTheSevenDayEdge) {
    sharedSecondsAgo(604800);
    EXPECT_FALSE(Utility::isShouldShowShareView());
    platform::RunLoop::main().advance(1);
    EXPECT_TRUE(Utility::isShouldShowShareView());
}

// In the case with both accounts, the own share is 691200 seconds old and so past the limit, while
// the other account's is 60 seconds old. A rule that looked at the latest share of any account
// would refuse the panel there.
TEST_F(ShareRuleTest, OnlyTheLoggedInAccountsOwnShareKeepsThePanelAway) {
    struct Case {
        const char* name;
        std::function<void()> before;
        bool offered;
    } cases[] = {
        {"its own share a day ago", [&] { sharedSecondsAgo(86400); }, false},
        {"another account's share a minute ago", [&] { sharedSecondsAgo(60, "702"); }, true},
        {"both, its own eight days ago", [&] { sharedSecondsAgo(8 * 86400); sharedSecondsAgo(60, "702"); }, true},
        // What older clients kept for the whole client cannot be told to be this account's.
        {"the client-wide time of older clients",
         [] { platform::UserDefaults::standard().setDouble(platform::now() - 60, Utility::kLastSharedTimeKey); }, true},
        {"a share recorded for nobody", [&] { sharedSecondsAgo(60, ""); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetShares();
        c.before();
        EXPECT_EQ(Utility::isShouldShowShareView(), c.offered);
    }
}

TEST_F(ShareRuleTest, TheSheetSharesTheComicsTextLinkAndGivenPictureToTheSixTargets) {
    auto presenter = platform::ViewController::create();
    nav->pushViewController(presenter, false);
    auto picture = platform::Image::solidColor(4, 4, {1, 2, 3, 255});
    Utility::shareComicWithViewController_andComicInfo_andComicCoverImage(presenter, summary(), picture);

    EXPECT_EQ(app->comicShareType(), 7);
    const std::string link = SystemConfig::getWebSiteBase() + "/c/123.html";
    const Value call = lastSheetCall();
    EXPECT_EQ(call["text"].text(), "《海贼》 作者：某人 很不错的漫画哦！观看地址：" + link);
    EXPECT_TRUE(call["hasImage"].boolValue());
    EXPECT_TRUE(call["hasPresenter"].boolValue());
    std::vector<std::string> targets;
    for (const auto& p : call["platforms"].items()) targets.push_back(p.text());
    // Vector equality checks the order of the targets as well as their names.
    EXPECT_EQ(targets, (std::vector<std::string>{"qzone", "qq", "sina", "renren", "wxsession", "wxtimeline"}));
    EXPECT_EQ(call["appKey"].text(), AppDelegate::kAppKey);
    // WeChat and QQ receive the link as a separate url, so it is checked apart from the text.
    EXPECT_EQ(platform::ShareSdk::calls().last("setWechatHandler")->args["url"].text(), link);
    EXPECT_EQ(platform::ShareSdk::calls().last("setQQHandler")->args["url"].text(), link);

    auto sheet = platform::ShareSdk::lastSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(nav->presentedViewController(), sheet);  // over the presenter's navigation controller
    // Compares pointers: the sheet must hold the very image passed in.
    EXPECT_EQ(sheet->image().get(), picture.get());
}

// An id from the service stands as one escaped segment of the shared link: it cannot lead the link to
// another page of the site, nor add a query or a fragment to it.
TEST_F(ShareRuleTest, AHostileComicIdStaysOneEscapedSegmentOfTheSharedLink) {
    auto presenter = platform::ViewController::create();
    nav->pushViewController(presenter, false);
    // In the first id the slash, question mark and hash are escaped while the dots stay; an id of
    // just two dots has those escaped too. In the last, the space becomes %20 and 星 its three
    // UTF-8 bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../x?y#z", "..%2Fx%3Fy%23z"}, {"..", "%2E%2E"}, {"12&k=1 星", "12%26k%3D1%20%E6%98%9F"}};
    for (const auto& [id, segment] : cases) {
        // Drops the previous round's calls so that lastSheetCall again counts one; the sheet
        // setting is then made anew.
        platform::ShareSdk::reset();
        platform::ShareSdk::setSheetChoosesFirstPlatform(false);
        auto dto = summary();
        dto->setComicId(id);
        Utility::shareComicWithViewController_andComicInfo_andComicCoverImage(presenter, dto, nullptr);
        const std::string link = SystemConfig::getWebSiteBase() + "/c/" + segment + ".html";
        EXPECT_EQ(lastSheetCall()["text"].text(), "《海贼》 作者：某人 很不错的漫画哦！观看地址：" + link) << id;
        EXPECT_EQ(platform::ShareSdk::calls().last("setWechatHandler")->args["url"].text(), link) << id;
        EXPECT_EQ(platform::ShareSdk::calls().last("setQQHandler")->args["url"].text(), link) << id;
        ASSERT_TRUE(platform::ShareSdk::lastSheet());
        platform::ShareSdk::lastSheet()->cancel();
    }
}

TEST_F(ShareRuleTest, WithoutAPictureTheCoverIsFetchedAndAFailedFetchSharesWithoutOne) {
    auto png = platform::Image::solidColor(3, 2, {9, 9, 9, 255})->pngData();
    service.on("GET", "/cover.png", [png](const kuvtest::RecordedRequest&) {
        return kuvtest::Reply::text(png, 200, "image/png");
    });
    service.on("GET", "/broken.png", [](const kuvtest::RecordedRequest&) { return kuvtest::Reply::text("no picture"); });
    auto presenter = platform::ViewController::create();
    nav->pushViewController(presenter, false);

    Utility::shareComicWithViewController_andComicInfo_andComicCoverImage(presenter, summary(service.baseURL() + "/cover.png"), nullptr);
    // Read straight after the call without running the loop, so the fetch must have finished and
    // the sheet opened by the time the share method returns.
    auto sheet = platform::ShareSdk::lastSheet();
    ASSERT_TRUE(sheet && sheet->image());
    // The served picture is 3 wide and 2 high, so the width identifies it.
    EXPECT_EQ(sheet->image()->width(), 3);
    sheet->cancel();

    // A reply that is no picture, and no network at all: the sheet opens without a picture.
    for (bool online : {true, false}) {
        platform::ShareSdk::reset();
        platform::ShareSdk::setSheetChoosesFirstPlatform(false);
        // The offline round runs last because the forced status stays on for the rest of the test.
        // It asks for the good cover, so a missing picture comes from the network and not from the
        // reply.
        if (!online) platform::Reachability::forceStatus(platform::NotReachable);
        Utility::shareComicWithViewController_andComicInfo_andComicCoverImage(
            presenter, summary(service.baseURL() + (online ? "/broken.png" : "/cover.png")), nullptr);
        const Value call = lastSheetCall();
        EXPECT_FALSE(call["hasImage"].boolValue()) << (online ? "broken picture" : "offline");
        ASSERT_TRUE(platform::ShareSdk::lastSheet());
        platform::ShareSdk::lastSheet()->cancel();
    }
}

// A null summary gives an empty title, author and id: the fixed words remain and the link ends in
// /c/.html.
TEST_F(ShareRuleTest, ASummaryWithoutFieldsStillOpensTheSheet) {
    auto presenter = platform::ViewController::create();
    nav->pushViewController(presenter, false);
    Utility::shareComicWithViewController_andComicInfo_andComicCoverImage(presenter, nullptr, nullptr);
    const Value call = lastSheetCall();
    EXPECT_EQ(call["text"].text(),
              "《》 作者： 很不错的漫画哦！观看地址：" + SystemConfig::getWebSiteBase() + "/c/.html");
    EXPECT_FALSE(call["hasImage"].boolValue());
}

}  // namespace
