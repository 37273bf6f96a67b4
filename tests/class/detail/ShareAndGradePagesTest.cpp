// The comic share page (text, counter, platform choice, the share's outcome) and the comic grade page
// (the grade shown as stars, grading, the login and the refusals).
#include <gtest/gtest.h>

#include "class/detail/ComicGradeViewController.h"
#include "class/detail/ComicShareViewController.h"
#include "class/service/ComicGradeService.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/render/Snapshot.h"
#include "tests/support/LayoutCheck.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/TextView.h"
#include "tests/class/detail/DetailTestSupport.h"
#include "tests/support/LoginKeyForTests.h"

using namespace platform;

namespace detailtest {
namespace {

constexpr const char* kGradePath = "/ios/phone/grade.php";

class ShareAndGradePagesTest : public DetailTest {
protected:
    // Comparing this whole list, not just one entry, also proves that no second alert is up.
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> out;
        for (const auto& a : alerts()) out.push_back(a->alertContentLabel()->text());
        return out;
    }
    std::shared_ptr<ComicShareViewController> pushSharePage() {
        app->connectOutsideApps();  // a share target returns through the application delegate
        auto share = std::make_shared<ComicShareViewController>();
        // The comic has to be set before the push, because the page builds its text from it when
        // its view loads.
        share->comicInfoDTO = dtoFor("77");
        nav->pushViewController(share, false);
        RunLoop::main().runPending();
        return share;
    }
    // Returns without waiting for the reply to the page's own read of the grade, so a caller that
    // needs the reply must wait for it.
    std::shared_ptr<ComicGradeViewController> pushGradePage() {
        auto grade = std::make_shared<ComicGradeViewController>();
        grade->comicInfoDTO = dtoFor("77");
        nav->pushViewController(grade, false);
        return grade;
    }
    // Counts reads and sent grades alike, as they share the path. Tests compare it with an earlier
    // count or with zero.
    size_t gradeRequests() const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == kGradePath;
        return n;
    }
};

TEST_F(ShareAndGradePagesTest, TheSharePageFillsItsTextAndCountsWhatIsLeft) {
    auto share = pushSharePage();
    const std::string& text = share->shareContentField->text();
    EXPECT_EQ(text.rfind("我在用蓝蛟阁漫画iphone版看《测试漫画》，手机也能看漫画，客户端下载地址：", 0), 0u);
    EXPECT_NE(text.find("/z/app/mobile/iphone.html"), std::string::npos);
    // Length is counted in UTF-16 units, so a Chinese character of the text costs one of the 130,
    // not its three UTF-8 bytes.
    const int64_t left = 130 - int64_t(text::utf16Length(text));
    EXPECT_EQ(share->ContentNum->text(), std::to_string(left) + "/130");
    EXPECT_EQ(share->residual_WordCount, left);
    // An edit at 130 or later is refused; one earlier is counted.
    EXPECT_FALSE(share->textView_shouldChangeTextInRange_replacementText(*share->shareContentField, TextRange{130, 0}, "x"));
    EXPECT_EQ(share->ContentNum->text(), "0/130");
    // One character inserted at the start is counted when the edit is allowed, so the number left
    // drops by exactly one.
    EXPECT_TRUE(share->textView_shouldChangeTextInRange_replacementText(*share->shareContentField, TextRange{0, 0}, "好"));
    EXPECT_EQ(share->residual_WordCount, left - 1);
    EXPECT_SCREEN_OK(window, "comic-share-page");
}

TEST_F(ShareAndGradePagesTest, TheSharePageSharesToTheLastPlatformTapped) {
    ShareSdk::reset();
    auto share = pushSharePage();
    // Nothing is chosen yet, so the page asks for a platform instead of sharing. That alert is
    // closed before going on, or the later wait for an alert would end on it at once.
    share->optionExecute();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"请选择分享的方式"});
    alerts().front()->leftBtnClicked();
    // Two taps in a row: the second choice must replace the first, so just the mark at index 2 may
    // be visible.
    share->shareBtnClick(*share->platformButtons[0]);
    share->shareBtnClick(*share->platformButtons[2]);
    for (int i = 0; i < ComicShareViewController::kPlatformCount; ++i) EXPECT_EQ(share->checkMarks[i]->isHidden(), i != 2);
    share->optionExecute();
    // The platform's data is filled in during optionExecute itself, so it can be read before the
    // outcome arrives.
    EXPECT_EQ(ShareSdk::platformData(kSharePlatformQQ).title, "蓝蛟阁漫画:《测试漫画》");
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"分享成功"});
    alerts().front()->leftBtnClicked();
    // Closing the success alert is what takes the page off the stack.
    EXPECT_NE(nav->topViewController(), share);
}

// The share page names the comic's address with its id from the service as one escaped segment.
TEST_F(ShareAndGradePagesTest, TheSharePageKeepsAHostileComicIdOneEscapedSegmentOfItsAddress) {
    ShareSdk::reset();
    auto share = pushSharePage();
    // The comic is swapped after the page has loaded, so the address checked below must be built
    // at the time of sharing.
    share->comicInfoDTO = dtoFor("../x?y#z");
    share->shareBtnClick(*share->platformButtons[2]);
    share->optionExecute();
    // The slash, question mark and hash become %2F, %3F and %23 while the dots stay, so the id
    // can't add a segment, a query or a fragment.
    const std::string address = SystemConfig::getWebSiteBase() + "/c/..%2Fx%3Fy%23z";
    EXPECT_EQ(ShareSdk::platformData(kSharePlatformQQ).url, address);
    auto post = ShareSdk::calls().last("postToPlatform");
    ASSERT_TRUE(post);
    const std::string content = post->args["content"].text();
    // The posted text must end with the same escaped address.
    EXPECT_EQ(content.substr(content.size() - address.size()), address);
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
}

TEST_F(ShareAndGradePagesTest, AFailedShareSaysSoAndACancelledOneSaysNothing) {
    ShareSdk::reset();
    auto share = pushSharePage();
    share->shareBtnClick(*share->platformButtons[3]);
    // The response code is set before each share. With 5052 no alert may appear; with 500 the
    // failure is told. The platform stays chosen in between, so the second share needs no new tap.
    ShareSdk::setNextResponseCode(5052);
    share->optionExecute();
    // There is no event to wait for when nothing should appear, so the pending work is run and
    // then the alerts are checked.
    RunLoop::main().runPending();
    EXPECT_TRUE(alerts().empty());
    ShareSdk::setNextResponseCode(500);
    share->optionExecute();
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"分享失败"});
}

struct StarsCase {
    double score;
    int stars;
};

class GradeStarsTest : public ShareAndGradePagesTest, public ::testing::WithParamInterface<StarsCase> {};

TEST_P(GradeStarsTest, TheScoreShowsAsStars) {
    auto grade = pushGradePage();
    // Fed straight to the page, so the star count depends on the score alone and not on a reply.
    grade->refreshview_comicScore(12, float(GetParam().score));
    EXPECT_EQ(grade->starView->selectedStars(), GetParam().stars);
    EXPECT_EQ(grade->personNumLabel->text(), "当前评分人数为:12人");
}

INSTANTIATE_TEST_SUITE_P(Scores, GradeStarsTest,
                         ::testing::Values(StarsCase{9, 5}, StarsCase{8.9, 4}, StarsCase{7, 4}, StarsCase{5, 3},
                                           StarsCase{3, 2}, StarsCase{2.9, 1}, StarsCase{0, 1}));

TEST_F(ShareAndGradePagesTest, TheGradePageReadsTheGradeAndALoggedInReaderGrades) {
    // One handler serves both calls: a read reports 3 readers, a sent grade 4. The count of 3
    // awaited below therefore belongs to the read.
    service.on("GET", kGradePath, [](const kuvtest::RecordedRequest& r) {
        const bool add = r.param("act") == "add";
        return kuvtest::Reply::json(std::string(R"({"code":1,"message":")") + (add ? "评分成功" : "成功") +
                                    R"(","count":)" + (add ? "4" : "3") + R"(,"score":7.5})");
    });
    auto grade = pushGradePage();
    ASSERT_TRUE(runUntil([&] { return grade->personNumLabel->text() == "当前评分人数为:3人"; }));
    EXPECT_EQ(grade->starView->selectedStars(), 4);
    EXPECT_EQ(service.requests().back().param("comic_id"), "77");
    // A read sends grade 0, as no star has been tapped yet.
    EXPECT_EQ(service.requests().back().param("grade"), "0");
    EXPECT_SCREEN_OK(window, "comic-grade-page");
    // Both the key and the user id are set before submitting, so the grade is sent and no login is
    // asked for.
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setKey(kuvtest::loginKey(std::string("k1")));
    user->setUserId(std::string("u9"));
    grade->starView->star(4)->sendActionsForControlEvents(kControlEventTouchUpInside);
    // Two points a star: the star at index 4 is the fifth, so the grade is 10.
    EXPECT_EQ(grade->ratInter, 10);
    grade->submitUsercommentary();
    // The page leaves once its grade is accepted, so after this wait the last request is the one
    // that sent the grade.
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() != grade; }));
    EXPECT_EQ(service.requests().back().param("act"), "add");
    EXPECT_EQ(service.requests().back().param("grade"), "10");
    ASSERT_FALSE(StatusBarNotice::shared()->history().empty());
    EXPECT_EQ(StatusBarNotice::shared()->history().back(), "评分成功");
}

TEST_F(ShareAndGradePagesTest, ALoggedOutReaderIsAskedToLogInAndARefusalIsShown) {
    service.on("GET", kGradePath, kuvtest::Reply::json(R"({"code":0,"message":"请先选择评分"})"));
    auto grade = pushGradePage();
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"请先选择评分"});
    // Taken after the refused read was answered, so that request is already in the count and any
    // further one would show.
    const size_t sent = gradeRequests();
    grade->submitUsercommentary();
    // The login may be presented by the page itself or by its navigation controller; either will
    // do.
    EXPECT_TRUE(grade->presentedViewController() || nav->presentedViewController());
    EXPECT_EQ(gradeRequests(), sent);
}

// The service's words are said when it sends some; without them, a grade taken says so and a refusal
// says the failure, never an empty notice or alert.
TEST_F(ShareAndGradePagesTest, AReplyWithoutWordsSaysThePagesOwn) {
    // The first case has JSON escapes that must be decoded and markup that must appear as written.
    // In the others the message is missing, empty, blank, null or a number, and each falls back to
    // the page's own words.
    struct Case {
        const char* words;  // the reply's "message" member, as JSON; nullptr: none
        const char* graded;
        const char* refused;
    } cases[] = {
        {R"("评分\"已\"收到 <b>&amp;")", "评分\"已\"收到 <b>&amp;", "评分\"已\"收到 <b>&amp;"},
        {nullptr, "评分成功", "请求失败,请重新尝试"},
        {R"("")", "评分成功", "请求失败,请重新尝试"},
        {R"(" \n")", "评分成功", "请求失败,请重新尝试"},
        {"null", "评分成功", "请求失败,请重新尝试"},
        {"5", "评分成功", "请求失败,请重新尝试"},
    };
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setKey(kuvtest::loginKey(std::string("k1")));
    user->setUserId(std::string("u9"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words ? c.words : "none");
        // The member is spliced in with its leading comma, so the reply stays valid JSON when
        // there is none.
        const std::string words = c.words ? std::string(R"(,"message":)") + c.words : std::string();
        // Read, then graded.
        service.on("GET", kGradePath, kuvtest::Reply::json(R"({"code":1,"count":3,"score":7.5)" + words + "}"));
        auto grade = pushGradePage();
        ASSERT_TRUE(runUntil([&] { return grade->personNumLabel->text() == "当前评分人数为:3人"; }));
        grade->starView->star(4)->sendActionsForControlEvents(kControlEventTouchUpInside);
        grade->submitUsercommentary();
        ASSERT_TRUE(runUntil([&] { return nav->topViewController() != grade; }));
        ASSERT_FALSE(StatusBarNotice::shared()->history().empty());
        EXPECT_EQ(StatusBarNotice::shared()->history().back(), c.graded);
        // Refused.
        service.on("GET", kGradePath, kuvtest::Reply::json(R"({"code":0)" + words + "}"));
        // Here the read itself is refused, so the alert comes without any grade being sent.
        pushGradePage();
        ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
        EXPECT_EQ(alertTexts(), std::vector<std::string>{c.refused});
        // The alert and the page are cleared away by hand, so the next case's waits can't be met
        // by what this one left.
        for (const auto& a : alerts()) a->removeFromSuperview();
        nav->popToRootViewControllerAnimated(false);
    }
}

TEST_F(ShareAndGradePagesTest, WithoutANetworkNothingIsSent) {
    // Replaces the WiFi status forced in SetUp. It has to come before the push, since the page
    // asks for the grade as it is shown.
    Reachability::forceStatus(NotReachable);
    auto grade = pushGradePage();
    RunLoop::main().runPending();
    EXPECT_EQ(gradeRequests(), 0u);
    EXPECT_EQ(hudTexts(), std::vector<std::string>{"网络死掉了，请揉捏客户端或刷新重试"});
}

}  // namespace
}  // namespace detailtest
