// The monthly-ticket page against the fake service: its "get" and "cast" requests, the labels, the
// ticket buttons, the submit rules, the alerts' routes and the help dialog.
#include <gtest/gtest.h>

#include "tests/support/OtherAccount.h"
#include "class/account/SignInController.h"
#include "class/common/ModalNavigationController.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/detail/ComicYuePiaoViewController.h"
#include "class/pay/VipPayViewController2.h"
#include "class/service/ComicYuePiaoService.h"
#include "class/service/SpendLedger.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Button.h"
#include "tests/class/detail/DetailTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/LoginKeyForTests.h"

namespace {

using Page = ComicYuePiaoViewController;
constexpr const char* kGetPath = "/v3/app/ios/phone/ticket/get";
constexpr const char* kCastPath = "/v3/app/ios/phone/ticket/cast";

platform::Value figures(int64_t total, int64_t rank, int64_t month, int64_t left, int64_t vote) {
    return platform::Value::map({{"code", 1},
                                 {"data", platform::Value::map({{"returnData", platform::Value::map({
                                                                                   {"total_ticket", total},
                                                                                   {"rank", std::to_string(rank)},
                                                                                   {"month_ticket", month},
                                                                                   {"ticketNum", left},
                                                                                   {"voteNum", vote},
                                                                                   {"allowCast", 1},
                                                                               })}})}});
}

class YuePiaoPageTest : public detailtest::DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        app->setWindow(window);
        service.on("GET", kGetPath, [this](const kuvtest::RecordedRequest&) { return getReply.get(); });
        service.on("GET", kCastPath, [this](const kuvtest::RecordedRequest&) { return castReply.get(); });
    }
    void TearDown() override {
        platform::AlertView::dismissAll();
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::nullopt));
        user->setVipUser(std::nullopt);
        user->setTicket(0);
        ticketPage.reset();
        app->setWindow(nullptr);
        DetailTest::TearDown();
    }
    void logIn(const char* vip = "0", int64_t tickets = 0) {
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::string("key-1")));
        user->setVipUser(std::string(vip));
        user->setTicket(tickets);
    }
    size_t requestsTo(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == path;
        return n;
    }
    // Pushes the page and, when logged in, waits for its "get" reply.
    void open(bool waitForReply = true) {
        const size_t gets = requestsTo(kGetPath);
        ticketPage = Page::initWithComicInfoDTO(dtoFor("77", std::string("月票漫画")));
        nav->pushViewController(ticketPage, false);
        if (waitForReply) {
            ASSERT_TRUE(runUntil([&] { return requestsTo(kGetPath) == gets + 1 && busyHUDs() == 0; }));
        }
        platform::RunLoop::main().runPending();
    }
    std::shared_ptr<TqAlertView> lastAlert() const {
        auto all = alerts();
        return all.empty() ? nullptr : all.back();
    }
    std::string lastAlertText() const {
        auto a = lastAlert();
        return a && a->alertContentLabel() ? a->alertContentLabel()->text() : std::string("<none>");
    }
    void dismissAlerts() {
        for (const auto& a : alerts()) a->removeFromSuperview();
    }
    std::shared_ptr<platform::CustomAlertView> helpDialog() const {
        for (const auto& v : window->subviews())
            if (auto a = std::dynamic_pointer_cast<platform::CustomAlertView>(v); a && a->tag() == Page::kHelpDialogTag)
                return a;
        return nullptr;
    }

    // The service keeps the account's tickets: a vote it takes moves them, then its answer is `lost` (or
    // the vote is refused without an answer when `takes` is false); its "get" answers what it holds, or is
    // lost as well while `asksLost` is set.
    struct Held {
        int64_t left = 5, vote = 3, total = 40, month = 12;
        bool takes = true;
        bool asksLost = false;
    };
    void serveTickets(kuvtest::Reply lost) {
        lostAnswer = std::move(lost);
        auto answer = [](const Held& h) {
            return kuvtest::Reply::json(figures(h.total, 3, h.month, h.left, h.vote).toJSON());
        };
        service.on("GET", kCastPath, [this](const kuvtest::RecordedRequest& r) {
            held.change([&](Held& h) {
                if (!h.takes) return;
                const int64_t n = std::stoll(r.param("pTicketNum"));
                h.left -= n;
                h.vote -= n;
                h.total += n;
                h.month += n;
            });
            return lostAnswer.get();
        });
        service.on("GET", kGetPath, [this, answer](const kuvtest::RecordedRequest&) {
            const Held h = held.get();
            return h.asksLost ? kuvtest::Reply::dropConnection() : answer(h);
        });
    }
    // Chooses two tickets, writes a comment and presses 投票.
    void voteTwo() {
        ticketPage->twoYuePiaoBtnClick();
        ticketPage->ContentText->setText("好看&加油 100%");
        ticketPage->submitBtnClick();
    }
    bool toldSomething() const { return busyHUDs() == 0 && !alerts().empty(); }

    // Read by the fake service's threads.
    kuvtest::Shared<Held> held;
    kuvtest::Shared<kuvtest::Reply> lostAnswer;
    kuvtest::Shared<kuvtest::Reply> getReply{kuvtest::Reply::json(figures(40, 3, 12, 5, 3).toJSON())};
    kuvtest::Shared<kuvtest::Reply> castReply{kuvtest::Reply::json(figures(42, 3, 14, 3, 1).toJSON())};
    std::shared_ptr<Page> ticketPage;
};

TEST_F(YuePiaoPageTest, LoggedOutReaderIsAskedToLogInAndCancelLeavesThePage) {
    open(false);
    EXPECT_EQ(requestsTo(kGetPath), 0u);
    auto alert = lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), Page::kLoginToRequestAlertTag);
    EXPECT_EQ(lastAlertText(), "您还有没有登录哦*^_^*");
    // Before any reply the labels show zeros.
    EXPECT_EQ(ticketPage->yuePiaoCountLabel->attributedText()->string(), "月票榜第 0 名    本月收到月票 0 张");
    EXPECT_EQ(ticketPage->descriptionLabel->attributedText()->string(), "剩余 0 张月票, 本月还可以投 0 张月票");
    EXPECT_EQ(ticketPage->comicNameLabel->text(), "《月票漫画》");
    alert->leftBtnClicked();
    platform::RunLoop::main().runPending();
    EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(YuePiaoPageTest, LoggedOutCancelDismissesThePagePresentedInAModalNavigation) {
    ticketPage = Page::initWithComicInfoDTO(dtoFor("77"));
    auto modal = ModalNavigationController::initWithRootViewController(ticketPage);
    root->presentViewController(modal, false);
    platform::RunLoop::main().runPending();
    auto alert = lastAlert();
    ASSERT_TRUE(alert);
    alert->leftBtnClicked();
    ASSERT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr; }));
}

TEST_F(YuePiaoPageTest, GetRequestShowsTheFiguresAndLeavesTheUserAlone) {
    logIn("0", 9);
    open();
    const auto req = service.requests().back();
    EXPECT_EQ(req.path, kGetPath);
    EXPECT_EQ(req.param("comicid"), "77");
    EXPECT_EQ(ticketPage->rank(), 3);
    EXPECT_EQ(ticketPage->ticketNum(), 5);
    EXPECT_EQ(ticketPage->voteNum(), 3);
    EXPECT_EQ(ticketPage->total_count(), 40);
    const auto count = *ticketPage->yuePiaoCountLabel->attributedText();
    EXPECT_EQ(count.string(), "月票榜第 3 名    本月收到月票 12 张");
    // The month's figure is coloured from its first digit on.
    bool monthColoured = false;
    for (const auto& run : count.runs())
        monthColoured |= run.range.location == 19 && run.range.length == 2 && run.color;
    EXPECT_TRUE(monthColoured);
    EXPECT_EQ(ticketPage->descriptionLabel->attributedText()->string(), "剩余 5 张月票, 本月还可以投 3 张月票");
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->ticket(), 9);
    EXPECT_SCREEN_OK(window, "ticket-page");
}

TEST_F(YuePiaoPageTest, TicketButtonsAreRefusedBeyondWhatMayStillBeCast) {
    logIn();
    getReply = kuvtest::Reply::json(figures(40, 3, 12, 5, 2).toJSON());
    open();
    ticketPage->twoYuePiaoBtnClick();
    EXPECT_EQ(ticketPage->yuePiaoNum(), 2);
    EXPECT_TRUE(alerts().empty());
    ticketPage->threeYuePiaoBtnClick();
    EXPECT_EQ(ticketPage->yuePiaoNum(), 2);
    EXPECT_EQ(lastAlertText(), "本书还剩2张月票可以投递");
    ticketPage->oneYuePiaoBtnClick();
    EXPECT_EQ(ticketPage->yuePiaoNum(), 1);
}

TEST_F(YuePiaoPageTest, SubmitRulesPickTheRightQuestion) {
    struct Case {
        const char* vip;
        int64_t left, vote, chosen;
        long tag;
        std::string text;
    } cases[] = {
        {"1", 0, 3, 1, 0, "没有剩余月票了，下月自动发放"},
        {"0", 0, 3, 1, Page::kNoTicketAlertTag, "没有剩余的月票啦"},
        {"0", 1, 3, 3, Page::kFewTicketsAlertTag, "这个月只剩1张月票了，要投票吗?"},
        {"0", 5, 0, 1, 0, "本书的月票已经投完啦,下个月在投吧^_^"},
        {"0", 5, 1, 2, Page::kVoteLimitAlertTag,
         "每月每部漫画最多投递3张月票，这个月还可以为这部漫画投1张，要投票吗?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        logIn(c.vip);
        // The choice is made while more may be cast, then the figures change.
        getReply = kuvtest::Reply::json(figures(40, 3, 12, 5, 3).toJSON());
        service.clearRequests();
        open();
        if (c.chosen == 2) ticketPage->twoYuePiaoBtnClick();
        if (c.chosen == 3) ticketPage->threeYuePiaoBtnClick();
        getReply = kuvtest::Reply::json(figures(40, 3, 12, c.left, c.vote).toJSON());
        ticketPage->beginRequestData("get");
        ASSERT_TRUE(runUntil([&] { return requestsTo(kGetPath) == 2 && busyHUDs() == 0; }));
        ticketPage->submitBtnClick();
        auto alert = lastAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->tag(), c.tag);
        EXPECT_EQ(lastAlertText(), c.text);
        EXPECT_EQ(requestsTo(kCastPath), 0u);
        dismissAlerts();
        nav->popToRootViewControllerAnimated(false);
        ticketPage.reset();
    }
}

TEST_F(YuePiaoPageTest, ConfirmingFewerTicketsCastsWhatIsLeft) {
    logIn();
    open();
    ticketPage->threeYuePiaoBtnClick();
    getReply = kuvtest::Reply::json(figures(40, 3, 12, 1, 3).toJSON());
    ticketPage->beginRequestData("get");
    ASSERT_TRUE(runUntil([&] { return requestsTo(kGetPath) == 2 && busyHUDs() == 0; }));
    ticketPage->submitBtnClick();
    auto alert = lastAlert();
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->tag(), Page::kFewTicketsAlertTag);
    alert->rightBtnClicked();
    ASSERT_TRUE(runUntil([&] { return requestsTo(kCastPath) == 1; }));
    EXPECT_EQ(service.requests().back().param("pTicketNum"), "1");
}

TEST_F(YuePiaoPageTest, CommentLengthIsCountedInUtf16Units) {
    logIn();
    open();
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {"", true},
        {"12345", false},
        {"123456", true},
        {std::string(300, 'a'), true},
        {std::string(301, 'a'), false},
        {"好好好好好", false},
        // Three characters outside the basic plane: six UTF-16 units.
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        ticketPage->ContentText->setText(c.text);
        EXPECT_EQ(ticketPage->textViewContent(), c.accepted);
    }
    ticketPage->ContentText->setText("短");
    ticketPage->submitBtnClick();
    EXPECT_EQ(lastAlertText(), Page::kCommentLengthText);
    EXPECT_EQ(requestsTo(kCastPath), 0u);
}

TEST_F(YuePiaoPageTest, SuccessfulCastUpdatesTheUserAndLeavesAfterTheConfirmation) {
    logIn("0", 5);
    open();
    ticketPage->twoYuePiaoBtnClick();
    ticketPage->ContentText->setText("好看&加油 100%");
    ticketPage->submitBtnClick();
    ASSERT_TRUE(runUntil([&] { return requestsTo(kCastPath) == 1 && busyHUDs() == 0; }));
    platform::RunLoop::main().runPending();
    const auto req = service.requests().back();
    EXPECT_EQ(req.param("comicid"), "77");
    EXPECT_EQ(req.param("pTicketNum"), "2");
    EXPECT_EQ(req.param("comment"), "好看&加油 100%");
    EXPECT_EQ(ticketPage->ContentText->text(), "");
    EXPECT_EQ(ticketPage->descriptionLabel->attributedText()->string(), "剩余 3 张月票, 本月还可以投 1 张月票");
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->ticket(), 3);
    auto alert = lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), Page::kVotedAlertTag);
    EXPECT_EQ(lastAlertText(), "投票成功，当前漫画月票总数42票");
    alert->rightBtnClicked();
    platform::RunLoop::main().runPending();
    EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(YuePiaoPageTest, RefusalsAndBadRepliesShowTheMessageWithoutRefreshingTheLabels) {
    logIn("0", 5);
    struct Case {
        std::string body;
        std::string message;
    } cases[] = {
        {R"({"code":-1,"msg":"请先登录","data":{"returnData":{"ticketNum":7}}})", "请先登录"},
        // A refusal without words of its own still says the failure.
        {R"({"code":-1,"msg":null})", "请求失败,请重新尝试"},
        {R"({"code":2,"msg":5,"data":"x"})", "请求失败,请重新尝试"},
        {R"({"code":-1,"msg":" "})", "请求失败,请重新尝试"},
        {R"({"code":-1})", "请求失败,请重新尝试"},
        {R"({"code":-1,"msg":"<b>&amp;\"票\"</b>"})", "<b>&amp;\"票\"</b>"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        getReply = kuvtest::Reply::json(c.body);
        const size_t before = requestsTo(kGetPath);
        ticketPage->beginRequestData("get");
        ASSERT_TRUE(runUntil([&] { return requestsTo(kGetPath) == before + 1 && busyHUDs() == 0; }));
        platform::RunLoop::main().runPending();
        auto alert = lastAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->tag(), Page::kRefusedAlertTag);
        EXPECT_EQ(lastAlertText(), c.message);
        EXPECT_EQ(ticketPage->descriptionLabel->attributedText()->string(), "剩余 5 张月票, 本月还可以投 3 张月票");
        dismissAlerts();
    }
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->ticket(), 5);
    // The figures the page acts on are the ones shown: the next vote is sent.
    ticketPage->twoYuePiaoBtnClick();
    ticketPage->submitBtnClick();
    ASSERT_TRUE(runUntil([&] { return requestsTo(kCastPath) == 1 && busyHUDs() == 0; }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(service.requests().back().param("pTicketNum"), "2");
    EXPECT_EQ(ticketPage->descriptionLabel->attributedText()->string(), "剩余 3 张月票, 本月还可以投 1 张月票");
    dismissAlerts();
    // A handled answer that leaves figures out keeps those it does not carry.
    getReply = kuvtest::Reply::json(R"({"code":1,"data":{"returnData":{"total_ticket":50}}})");
    const size_t gets = requestsTo(kGetPath);
    ticketPage->beginRequestData("get");
    ASSERT_TRUE(runUntil([&] { return requestsTo(kGetPath) == gets + 1 && busyHUDs() == 0; }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(ticketPage->descriptionLabel->attributedText()->string(), "剩余 3 张月票, 本月还可以投 1 张月票");
    dismissAlerts();
    // "确定" on a refusal opens the login screen.
    auto refusal = Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        std::string("x"), std::string("友情提示"), Page::kRefusedAlertTag, std::string("取消"), std::string("确定"),
        ticketPage);
    refusal->rightBtnClicked();
    platform::RunLoop::main().runPending();
    auto presented = nav->presentedViewController() ? nav->presentedViewController() : ticketPage->presentedViewController();
    EXPECT_TRUE(std::dynamic_pointer_cast<SignInController>(presented));
}

TEST_F(YuePiaoPageTest, AlertButtonsLeadToLoginOrTheHelpDialog) {
    logIn("0", 5);
    open();
    struct Case {
        long tag;
        long index;
        bool pushesSignIn, presentsSignIn, showsHelp;
    } cases[] = {
        {Page::kLoginToRequestAlertTag, 1, true, false, false}, {Page::kLoginAlertTag, 1, false, true, false},
        {Page::kLoginAlertTag, 0, false, false, false},         {Page::kNoTicketAlertTag, 1, false, false, true},
        {Page::kNoTicketAlertTag, 0, false, false, false},      {Page::kRefusedAlertTag, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag * 10 + c.index);
        auto alert = Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string("x"), std::string("提示"), c.tag, std::string("取消"), std::string("好"), ticketPage);
        if (c.index == 1) alert->rightBtnClicked();
        else alert->leftBtnClicked();
        platform::RunLoop::main().runPending();
        auto pushed = std::dynamic_pointer_cast<SignInController>(nav->topViewController());
        auto presented = nav->presentedViewController() ? nav->presentedViewController()
                                                        : ticketPage->presentedViewController();
        EXPECT_EQ(bool(pushed), c.pushesSignIn);
        if (pushed) {
            EXPECT_EQ(pushed->previousPageType(), 8u);
        }
        EXPECT_EQ(bool(std::dynamic_pointer_cast<SignInController>(presented)), c.presentsSignIn);
        EXPECT_EQ(bool(helpDialog()), c.showsHelp);
        EXPECT_EQ(nav->topViewController() == ticketPage, !c.pushesSignIn);
        if (auto dialog = helpDialog()) dialog->close();
        if (presented) nav->dismissViewControllerAnimated(false);
        if (pushed) nav->popViewControllerAnimated(false);
        dismissAlerts();
        platform::RunLoop::main().runPending();
    }
    // The return key ends editing and is not typed.
    EXPECT_FALSE(ticketPage->textView_shouldChangeTextInRange_replacementText(*ticketPage->ContentText, {0, 0}, "\n"));
    EXPECT_TRUE(ticketPage->textView_shouldChangeTextInRange_replacementText(*ticketPage->ContentText, {0, 0}, "a"));
}

// A request for the figures lost on the way, or answered with something that is not a reply, says that
// the service failed (no login offered: nothing was refused) and keeps the figures. (A vote so answered
// may have been taken: see the lost votes below.)
TEST_F(YuePiaoPageTest, AFailedOrUnreadableReplySaysSoAndKeepsTheFigures) {
    logIn("0", 5);
    open();
    struct Case {
        const char* what;
        kuvtest::Reply reply;
    } cases[] = {
        {"dropped", kuvtest::Reply::dropConnection()},
        {"not JSON", kuvtest::Reply::json("not json")},
        {"a list", kuvtest::Reply::json("[1,2]")},
        {"an error page with code 1",
         kuvtest::Reply::json(R"({"code":1,"data":{"returnData":{"ticketNum":0,"total_ticket":99}}})", 500)},
        {"a code of true", kuvtest::Reply::json(R"({"code":true,"data":{"returnData":{"ticketNum":0}}})")},
        {"a code of 1.5", kuvtest::Reply::json(R"({"code":1.5,"data":{"returnData":{"ticketNum":0}}})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = requestsTo(kGetPath);
        getReply = c.reply;
        ticketPage->beginRequestData("get");
        ASSERT_EQ(busyHUDs(), 1u);
        ASSERT_TRUE(runUntil([&] { return requestsTo(kGetPath) > before && busyHUDs() == 0 && !alerts().empty(); }));
        platform::RunLoop::main().runPending();
        auto said = lastAlert();
        ASSERT_TRUE(said);
        EXPECT_NE(said->tag(), Page::kRefusedAlertTag);
        EXPECT_EQ(lastAlertText(), "请求服务器失败，请检查网络设置");
        EXPECT_EQ(ticketPage->ticketNum(), 5);
        EXPECT_EQ(ticketPage->descriptionLabel->attributedText()->string(), "剩余 5 张月票, 本月还可以投 3 张月票");
        dismissAlerts();
    }
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->ticket(), 5);
}

// Casting spends the reader's tickets: a connection dropped before the answer does not cast them again.
// The figures are asked for as the page opens and the reader starts the comment before they come: the
// answer shows the figures and leaves the comment as typed. A vote's answer clears the comment it sent.
TEST_F(YuePiaoPageTest, ACommentTypedWhileTheFiguresAreOutStays) {
    logIn("0", 5);
    getReply = getReply.get().withDelay(0.5);
    open(false);
    ASSERT_TRUE(runUntil([&] { return requestsTo(kGetPath) == 1; }));
    ticketPage->ContentText->setText("这部漫画真好看");
    ASSERT_TRUE(runUntil([&] { return ticketPage->ticketNum() == 5 && busyHUDs() == 0; }));
    EXPECT_EQ(ticketPage->ContentText->text(), "这部漫画真好看");

    ticketPage->submitBtnClick();
    ASSERT_TRUE(runUntil([&] { return lastAlert() && lastAlert()->tag() == Page::kVotedAlertTag; }));
    EXPECT_EQ(service.requests().back().param("comment"), "这部漫画真好看");
    EXPECT_EQ(ticketPage->ContentText->text(), "");
}

TEST_F(YuePiaoPageTest, ACastWhoseConnectionDropsIsSentOnce) {
    logIn("0", 5);
    open();
    castReply = kuvtest::Reply::dropConnection();
    ticketPage->twoYuePiaoBtnClick();
    ticketPage->submitBtnClick();
    ASSERT_TRUE(runUntil([&] { return requestsTo(kCastPath) >= 1 && busyHUDs() == 0; }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(requestsTo(kCastPath), 1u);
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->ticket(), 5);
}

// A vote's answer lost (a dropped connection, or anything but the service's plain word) after the
// service took it, or without it taking it: the page asks the service for the figures before it says
// anything, in the vote's login, and tells what they show. The vote is sent once; the tickets shown and
// kept are the service's.
TEST_F(YuePiaoPageTest, AVoteWhoseAnswerIsLostIsAskedAboutAndToldAsTheServiceSays) {
    const std::pair<const char*, kuvtest::Reply> lost[] = {
        {"dropped", kuvtest::Reply::dropConnection()},
        {"not JSON", kuvtest::Reply::text("<html>502</html>")},
        {"an error page with code 1",
         kuvtest::Reply::json(R"({"code":1,"data":{"returnData":{"ticketNum":0,"total_ticket":99}}})", 500)},
        {"a code of true", kuvtest::Reply::json(R"({"code":true,"data":{"returnData":{"ticketNum":0}}})")},
        {"a code of \"1abc\"", kuvtest::Reply::json(R"({"code":"1abc","data":{"returnData":{"ticketNum":0}}})")},
        {"a code of 1.5", kuvtest::Reply::json(R"({"code":1.5,"data":{"returnData":{"ticketNum":0}}})")},
    };
    for (const auto& [what, reply] : lost) {
        for (const bool takes : {true, false}) {
            SCOPED_TRACE(std::string(what) + (takes ? ", taken" : ", not taken"));
            logIn("0", 5);
            held = Held{};
            held.change([&](Held& h) { h.takes = takes; });
            serveTickets(reply);
            service.clearRequests();
            open();
            voteTwo();
            ASSERT_TRUE(runUntil([&] { return toldSomething(); }));
            platform::RunLoop::main().runPending();
            EXPECT_EQ(requestsTo(kCastPath), 1u);
            ASSERT_EQ(requestsTo(kGetPath), 2u) << "the service is asked after the lost answer";
            EXPECT_EQ(service.lastRequest(kGetPath).param("key"), "key-1");
            auto user = AppGlobalData::shareAppGlobalData()->user();
            if (takes) {
                EXPECT_EQ(lastAlert()->tag(), Page::kVotedAlertTag);
                EXPECT_EQ(lastAlertText(), "投票成功，当前漫画月票总数42票");
                EXPECT_EQ(ticketPage->descriptionLabel->attributedText()->string(), "剩余 3 张月票, 本月还可以投 1 张月票");
                EXPECT_EQ(ticketPage->ContentText->text(), "");
                EXPECT_EQ(user->ticket(), 3);
                EXPECT_EQ(AppGlobalData::loadUser()->ticket(), 3);
            } else {
                EXPECT_NE(lastAlert()->tag(), Page::kVotedAlertTag);
                EXPECT_EQ(lastAlertText(), "投票未成功,没有使用月票,剩余5张月票");
                EXPECT_EQ(ticketPage->descriptionLabel->attributedText()->string(), "剩余 5 张月票, 本月还可以投 3 张月票");
                EXPECT_EQ(ticketPage->ContentText->text(), "好看&加油 100%");
                EXPECT_EQ(user->ticket(), 5);
            }
            EXPECT_EQ(alerts().size(), 1u) << "told once, never as a failure first";
            EXPECT_FALSE(SpendLedger::spendOpen()) << "settled once the service was heard";
            dismissAlerts();
            nav->popToRootViewControllerAnimated(false);
            ticketPage.reset();
        }
    }
}

// The ask after a lost vote is lost as well: the person is told the outcome is unknown, never that it
// failed. Nothing is cast again: the next press asks the service again instead, and tells what it says.
TEST_F(YuePiaoPageTest, AVoteWhoseAskIsLostTooCastsNothingMoreUntilTheServiceIsHeard) {
    logIn("0", 5);
    serveTickets(kuvtest::Reply::dropConnection());
    open();
    held.change([](Held& h) { h.asksLost = true; });
    voteTwo();
    ASSERT_TRUE(runUntil([&] { return toldSomething(); }));
    EXPECT_EQ(lastAlertText(), "未能确认购买结果,请稍后查看余额,切勿重复购买");
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->ticket(), 5);
    EXPECT_TRUE(SpendLedger::spendOpen());
    dismissAlerts();

    // Pressed again while the service still does not answer the ask: no second vote, asked again.
    const size_t gets = requestsTo(kGetPath);
    ticketPage->submitBtnClick();
    EXPECT_EQ(lastAlertText(), SpendLedger::kUnsettledText);
    ASSERT_TRUE(runUntil([&] { return requestsTo(kGetPath) == gets + 1 && toldSomething() &&
                                      lastAlertText() != SpendLedger::kUnsettledText; }));
    EXPECT_EQ(requestsTo(kCastPath), 1u);
    EXPECT_EQ(lastAlertText(), "未能确认购买结果,请稍后查看余额,切勿重复购买");
    dismissAlerts();

    // The service answers the next ask: the vote went, and that is what is told.
    held.change([](Held& h) { h.asksLost = false; });
    ticketPage->submitBtnClick();
    ASSERT_TRUE(runUntil([&] { return lastAlert() && lastAlert()->tag() == Page::kVotedAlertTag; }));
    EXPECT_EQ(requestsTo(kCastPath), 1u);
    EXPECT_EQ(lastAlertText(), "投票成功，当前漫画月票总数42票");
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->ticket(), 3);
    EXPECT_EQ(ticketPage->descriptionLabel->attributedText()->string(), "剩余 3 张月票, 本月还可以投 1 张月票");
    EXPECT_FALSE(SpendLedger::spendOpen());
    dismissAlerts();

    // Settled: the next vote goes.
    ticketPage->oneYuePiaoBtnClick();
    ticketPage->submitBtnClick();
    ASSERT_TRUE(runUntil([&] { return requestsTo(kCastPath) == 2u && toldSomething(); }));
}

// The page is closed while its vote is out and the answer is lost: the vote is still heard to its end,
// the service asked, the outcome told and the account's tickets kept as the service holds them.
TEST_F(YuePiaoPageTest, AVoteWhoseAnswerIsLostAfterThePageClosedIsHeardToItsEnd) {
    logIn("0", 5);
    serveTickets(kuvtest::Reply::dropConnection());
    open();
    voteTwo();
    std::weak_ptr<Page> gone = ticketPage;
    nav->popToRootViewControllerAnimated(false);
    ticketPage.reset();
    ASSERT_TRUE(runUntil([&] { return toldSomething(); }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(requestsTo(kCastPath), 1u);
    EXPECT_EQ(lastAlertText(), "投票成功，当前漫画月票总数42票");
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->ticket(), 3);
    EXPECT_EQ(AppGlobalData::loadUser()->ticket(), 3);
    EXPECT_FALSE(SpendLedger::spendOpen());
    EXPECT_EQ(nav->topViewController(), root);
    dismissAlerts();
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(gone.expired());
}

// A vote spends tickets: pressed again, or the page shown again, while it is out, nothing more is sent
// and the tickets go once, counted from the vote's own answer.
TEST_F(YuePiaoPageTest, AVotePressedAgainOrShownAgainWhileOutIsSentAndCountedOnce) {
    logIn("0", 5);
    open();
    castReply = kuvtest::Reply::json(figures(42, 3, 14, 3, 1).toJSON()).withDelay(0.6);
    const size_t gets = requestsTo(kGetPath);
    ticketPage->twoYuePiaoBtnClick();
    ticketPage->submitBtnClick();
    ticketPage->submitBtnClick();
    ticketPage->viewWillAppear(false);
    ASSERT_TRUE(runUntil([&] { return requestsTo(kCastPath) >= 1 && busyHUDs() == 0 && lastAlert(); }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(requestsTo(kCastPath), 1u);
    EXPECT_EQ(requestsTo(kGetPath), gets);
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->ticket(), 3);
    EXPECT_EQ(lastAlert()->tag(), Page::kVotedAlertTag);
}

// A "get" or a vote answered after its account logged out: the figures and the tickets in the answer are
// that account's. The page shows none of them and no vote of theirs: it asks again for the account
// logged in since, which keeps its own tickets, or, when nobody logged in, offers the login with the
// reader's figures at zero.
TEST_F(YuePiaoPageTest, AnAnswerForTheAccountThatLoggedOutShowsTheAccountInUse) {
    struct Case {
        const char* name;
        bool vote;
        bool otherLogsIn;
    };
    const std::vector<Case> cases = {
        {"figures, another account", false, true},
        {"vote, another account", true, true},
        {"figures, nobody", false, false},
        {"vote, nobody", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kuvtest::switchToAnotherAccount("K-A", platform::Value::map({{"user_id", "601"}, {"ticket", 5}, {"group_user", "0"}}));
        getReply = kuvtest::Reply::json(figures(40, 3, 12, 5, 3).toJSON());
        castReply = kuvtest::Reply::json(figures(42, 3, 14, 3, 1).toJSON());
        const size_t gets = requestsTo(kGetPath), casts = requestsTo(kCastPath);
        if (c.vote) {
            open();
            castReply = castReply.get().withDelay(0.6);
            ticketPage->twoYuePiaoBtnClick();
            ticketPage->submitBtnClick();
            ASSERT_TRUE(runUntil([&] { return requestsTo(kCastPath) == casts + 1; }));
        } else {
            getReply = getReply.get().withDelay(0.6);
            open(false);
            ASSERT_TRUE(runUntil([&] { return requestsTo(kGetPath) == gets + 1; }));
        }
        const size_t getsBeforeSwitch = requestsTo(kGetPath);
        // The account in use now is answered at once with figures of its own.
        getReply = kuvtest::Reply::json(figures(41, 2, 13, 8, 2).toJSON());
        if (c.otherLogsIn)
            kuvtest::switchToAnotherAccount("K-B", platform::Value::map({{"user_id", "602"}, {"ticket", 9}, {"group_user", "0"}}));
        else
            Utility::logoutCurrentUser();
        auto user = AppGlobalData::shareAppGlobalData()->user();

        if (c.otherLogsIn) {
            ASSERT_TRUE(runUntil([&] { return requestsTo(kGetPath) == getsBeforeSwitch + 1 && busyHUDs() == 0; }));
            platform::RunLoop::main().runPending();
            EXPECT_EQ(ticketPage->descriptionLabel->attributedText()->string(), "剩余 8 张月票, 本月还可以投 2 张月票");
            EXPECT_EQ(ticketPage->yuePiaoCountLabel->attributedText()->string(), "月票榜第 2 名    本月收到月票 13 张");
            EXPECT_EQ(user->ticket(), 9);
            EXPECT_EQ(AppGlobalData::loadUser()->ticket(), 9);
            EXPECT_TRUE(alerts().empty()) << lastAlertText();
        } else {
            ASSERT_TRUE(runUntil([&] { return lastAlert() != nullptr && busyHUDs() == 0; }));
            EXPECT_EQ(lastAlert()->tag(), Page::kLoginToRequestAlertTag);
            EXPECT_EQ(requestsTo(kGetPath), getsBeforeSwitch);
            EXPECT_EQ(ticketPage->descriptionLabel->attributedText()->string(), "剩余 0 张月票, 本月还可以投 0 张月票");
        }
        for (const auto& a : alerts()) EXPECT_NE(a->tag(), Page::kVotedAlertTag);
        dismissAlerts();
        nav->popToViewController(root, false);
        ticketPage.reset();
        platform::RunLoop::main().runPending();
    }
    AppGlobalData::shareAppGlobalData()->user()->setUserId(std::nullopt);
}

// The service stops while the page is open: the vote that finds it refusing says the network is gone
// and spends nothing; a second tap sends nothing and keeps the reader's choice and words; once the
// service is back the same vote goes, once.
TEST_F(YuePiaoPageTest, AVoteWhileTheServiceIsStoppedIsNotSentAndGoesOnceItIsBack) {
    // Whether the service answers is found by the client itself, not set by the test.
    platform::Reachability::clearForcedStatus();
    logIn("0", 5);
    open();
    const int port = service.port();
    service.stop();
    ticketPage->twoYuePiaoBtnClick();
    ticketPage->ContentText->setText("好看&加油 100%");
    ticketPage->submitBtnClick();
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0 && !alerts().empty(); }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(lastAlertText(), "网络死掉了，请揉捏客户端或刷新重试");
    dismissAlerts();

    ticketPage->submitBtnClick();
    platform::RunLoop::main().runPending();
    EXPECT_EQ(busyHUDs(), 0u) << "a vote was sent to a service known to be stopped";
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(hudTexts(), std::vector<std::string>{"网络断开，检查网络"});
    EXPECT_EQ(ticketPage->ContentText->text(), "好看&加油 100%");
    EXPECT_EQ(ticketPage->ticketNum(), 5);
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->ticket(), 5);

    kuvtest::FakeService back(port);
    ASSERT_TRUE(back.isRunning());
    back.on("GET", kCastPath, castReply.get());
    ASSERT_TRUE(runUntil([] { return Utility::isExistenceNetwork(); }));
    ticketPage->submitBtnClick();
    ASSERT_TRUE(runUntil([&] { return back.requestCount() == 1 && busyHUDs() == 0 && !alerts().empty(); }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(back.requestCount(), 1u);
    EXPECT_EQ(back.lastRequest().param("pTicketNum"), "2");
    EXPECT_EQ(back.lastRequest().param("comment"), "好看&加油 100%");
    EXPECT_EQ(lastAlertText(), "投票成功，当前漫画月票总数42票");
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->ticket(), 3);
}

TEST_F(YuePiaoPageTest, KeyboardLiftsThePageAndPutsItBack) {
    logIn("0", 5);
    open();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(platform::kKeyboardWillShowNotification, nullptr,
                {{platform::kKeyboardFrameEndUserInfoKey, std::any(platform::Rect(0, 300, 320, 216))},
                 {platform::kKeyboardAnimationDurationUserInfoKey, std::any(0.0)}});
    ASSERT_TRUE(runUntil([&] { return ticketPage->view()->frame().origin.y == -216; }, 2));
    center.post(platform::kKeyboardWillHideNotification, nullptr,
                {{platform::kKeyboardAnimationDurationUserInfoKey, std::any(0.0)}});
    ASSERT_TRUE(runUntil([&] { return ticketPage->view()->frame().origin.y == 0; }, 2));
}

TEST_F(YuePiaoPageTest, HelpDialogButtonFollowsLoginVipAndReviewState) {
    struct Case {
        bool login;
        const char* vip;
        int64_t fromAppStore;
        std::string title;
        bool opensVip, calls;
    } cases[] = {
        {true, "1", 0, "联系客服", false, true},
        {true, "1", 0, "联系客服", false, false},  // no customer-service number configured
        {true, "0", 0, "成为vip会员", true, false},
        {true, "0", 1, "成为vip会员", false, false},
        {false, "0", 0, "成为VIP会员", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + std::to_string(c.fromAppStore));
        if (c.login) logIn(c.vip, 5);
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(c.fromAppStore);
        platform::Application::sharedApplication().clearOpenedURLs();
        SystemConfig::setOverrideForTests(SystemConfig::kServicePhoneEnv,
                                          c.calls ? std::optional<std::string>("12345") : std::nullopt);
        service.clearRequests();
        open(c.login);
        dismissAlerts();
        ticketPage->optionExecute();
        auto dialog = helpDialog();
        ASSERT_TRUE(dialog);
        ASSERT_EQ(dialog->buttonTitles(), std::vector<std::string>{c.title});
        // Every heading clear of the texts around it, nothing off the dialog.
        EXPECT_SCREEN_OK(dialog, "ticket-help");
        ticketPage->customAlertViewButtonTouchUpInside_clickedButtonAtIndex(*dialog, 0);
        platform::RunLoop::main().runPending();
        EXPECT_FALSE(helpDialog());
        auto vip = std::dynamic_pointer_cast<VipPayViewController2>(nav->topViewController());
        EXPECT_EQ(bool(vip), c.opensVip);
        if (vip) {
            EXPECT_EQ(vip->pageState(), Page::kVipPageState);
        }
        EXPECT_EQ(!platform::Application::sharedApplication().openedURLs().empty(), c.calls);
        if (c.calls) {
            EXPECT_EQ(platform::Application::sharedApplication().openedURLs()[0], "tel://12345");
        }
        if (!c.login) {
            EXPECT_EQ(lastAlert()->tag(), Page::kLoginAlertTag);
        }
        dismissAlerts();
        nav->popToRootViewControllerAnimated(false);
        ticketPage.reset();
        AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey(std::nullopt));
    }
}

}  // namespace

namespace {

// The busy HUD of the page's request covers the whole window: a page left before the server answers
// takes it along.
TEST_F(YuePiaoPageTest, APageLeftBeforeItsReplyTakesItsBusyHudAlong) {
    logIn();
    // Held far longer than the test runs; stopping the service ends the wait.
    getReply = getReply.get().withDelay(600);
    open(false);
    ASSERT_TRUE(runUntil([&] { return requestsTo(kGetPath) == 1; }));
    ASSERT_EQ(busyHUDs(), 1u);
    std::weak_ptr<Page> gone = ticketPage;
    ticketPage.reset();
    nav->popViewControllerAnimated(false);
    platform::RunLoop::main().runPending();
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(busyHUDs(), 0u);
}

}  // namespace
