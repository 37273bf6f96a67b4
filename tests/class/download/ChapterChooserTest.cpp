// The chapter chooser against the fake service: choosing, sorting, the paid and VIP gate, the
// purchase, the size confirmation and what it posts for the detail page.
#include <gtest/gtest.h>

#include "class/service/SpendLedger.h"

#include "class/pay/LostSpend.h"

#include <atomic>
#include <ctime>

#include "tests/support/OtherAccount.h"
#include "tests/support/AccountReply.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/StatusBarNotice.h"
#include "class/service/BuyChapterService.h"
#include "class/common/Notices.h"
#include "tests/support/Heard.h"
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/download/DownloadComicViewController.h"
#include "class/model/Comic1.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/model/User.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/account/SignInController.h"
#include "platform/foundation/Files.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/window/ScreenInput.h"
#include "tests/class/download/DownloadTestSupport.h"
#include "tests/support/LoginKeyForTests.h"

using namespace downloadtest;

namespace {

constexpr const char* kSizePath = "/v3/app/ios/phone/comic/size";
constexpr const char* kBuyPath = "/v3/app/ios/phone/buyChapter/buy";

// The comic detail's answer as the service gives it: the comic and its chapter list under "returnData".
std::string detailReplyJSON(const platform::Value& comic, const platform::Value& chapters) {
    const platform::Value returnData = platform::Value::map({{"comic", comic}, {"chapter_list", chapters}});
    return platform::Value::map(
               {{"code", 1}, {"data", platform::Value::map({{"stateCode", 1}, {"returnData", returnData}})}})
        .toJSON();
}

class ChapterChooserTest : public DownloadScreenTest {
protected:
    void SetUp() override {
        DownloadScreenTest::SetUp();
        service.on("GET", kSizePath, [this](const kuvtest::RecordedRequest&) {
            return kuvtest::Reply::json(R"({"code":)" + std::to_string(sizeCode.load()) +
                                        R"(,"data":{"stateCode":1,"returnData":{"webp_50":")" + sizeBytes + R"("}}})");
        });
        service.on("GET", kBuyPath, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"购买成功"}})"));
        comic->setComicId(std::string("77"));
        for (int i = 0; i < 4; ++i) {
            auto r = DownloadChapterDTO::init();
            r->setChapterId(std::to_string(1000 + i));
            r->setName("第" + std::to_string(i + 1) + "话");
            r->setChapterIndex(i);
            r->setDownloadImageCount(10 + i);
            r->setIs_view(1);
            rows.push_back(r);
        }
    }
    std::shared_ptr<DownloadComicViewController> open() {
        chooser = DownloadComicViewController::init();
        chooser->setComic(comic);
        chooser->setDownloadChapterDTOList(rows);
        nav->pushViewController(chooser, false);
        return chooser;
    }
    void tapRow(long row) {
        chooser->tableView_didSelectRowAtIndexPath(*chooser->tableView, platform::IndexPath::forRow_inSection(row, 0));
    }
    std::shared_ptr<platform::TableViewCell> cell(long row) {
        return chooser->tableView_cellForRowAtIndexPath(*chooser->tableView, platform::IndexPath::forRow_inSection(row, 0));
    }
    size_t purchasesSent() const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == kBuyPath;
        return n;
    }
    std::shared_ptr<TqAlertView> waitForAlert(long tag) {
        std::shared_ptr<TqAlertView> found;
        runUntil([&] { return (found = alertWithTag(tag)) != nullptr; }, 10);
        return found;
    }
    void login(int64_t coins) {
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::string("k")));
        user->setUserCoin(coins);
    }
    // Every row a paid chapter whose state nobody has yet, as a logged-out person's chooser shows it.
    void offerEveryRowForALoginToPrice() {
        comic->setIs_vip(1);
        for (auto& r : rows) {
            r->setType(2);
            r->setIs_view(0);
            r->setPrice(5);
            r->setBuyed(-1);
        }
    }
    // The comic's chapters as the account "test" sees them: 1001 owned, the others for sale at 5 and 7 coins.
    static std::string accountsChapterStates() {
        platform::Value list = platform::Value::list();
        const int prices[] = {5, 5, 7, 5};
        for (int i = 0; i < 4; ++i)
            list.push(platform::Value::map({{"chapter_id", std::to_string(1000 + i)},
                                            {"name", "第" + std::to_string(i + 1) + "话"},
                                            {"image_total", 10 + i},
                                            {"buyed", i == 1 ? 1 : 0},
                                            {"type", 2},
                                            {"is_view", i == 1 ? 1 : 0},
                                            {"price", prices[i]}}));
        return detailReplyJSON(platform::Value::map({{"name", "测试漫画"}, {"is_vip", 1}}), list);
    }
    // The login of "test" (30 coins), the syncs a login starts, and a purchase that leaves 18 coins.
    void serveTheLoginItsSyncsAndAPurchase() {
        service.on("GET", "/v3/app/ios/phone/member/login",
                   kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"登录成功","returnData":{"key":"K-9",)"
                                        R"("user":{"user_id":"9","username":"test","nickname":"小测","coin":30,"site":"kuv"}}}})"));
        service.on("POST", "/v3/app/ios/phone/fav/index",
                   kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[]}})"));
        service.on("GET", "/v3/app/ios/phone/read/readhistory",
                   kuvtest::Reply::json(R"({"code":1,"data":{"message":"成功","returnData":[]}})"));
        service.on("GET", kBuyPath,
                   kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"购买成功","returnData":{"coin":18}}})"));
    }
    // Logged out, the person chooses the first three rows, presses "确认下载", takes the offered login and
    // logs in as "test" on the sign-in screen, which goes back to the chooser.
    void chooseThreeAndLogInFromTheChooser() {
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::nullopt));
        open();
        tapRow(0);
        tapRow(1);
        tapRow(2);
        tap(chooser->confirmButton);
        auto askLogin = alertWithTag(DownloadComicViewController::kLoginAlertTag);
        ASSERT_TRUE(askLogin);
        askLogin->rightBtnClicked();
        platform::RunLoop::main().runPending();
        auto signIn = std::dynamic_pointer_cast<SignInController>(nav->topViewController());
        ASSERT_TRUE(signIn);
        signIn->userNameField()->setText("test");
        signIn->userPswField()->setText("test123");
        signIn->signInBtnClick();
        ASSERT_TRUE(runUntil([&] { return user->isLogin() && nav->topViewController() == chooser; }));
    }
    // Every chapter of the comic for sale at 5 coins, none bought.
    // Every row back to not bought, not readable and not chosen, for the next case of a table.
    void unbuyAndUnselectEveryRow() {
        for (auto& r : rows) {
            r->setIs_view(0);
            r->setBuyed(0);
            r->setIsSelected(false);
        }
    }
    // The service's chapter states: four chapters at 5 coins each, the first of them bought or not.
    static std::string pricedStatesFirstOwned(bool owned) {
        platform::Value list = platform::Value::list();
        for (int i = 0; i < 4; ++i)
            list.push(platform::Value::map({{"chapter_id", std::to_string(1000 + i)},
                                            {"buyed", i == 0 && owned ? 1 : 0},
                                            {"type", 2},
                                            {"is_view", i == 0 && owned ? 1 : 0},
                                            {"price", 5}}));
        return detailReplyJSON(platform::Value::map({{"is_vip", 1}}), list);
    }
    void priceEveryRow() {
        comic->setIs_vip(1);
        for (auto& r : rows) {
            r->setType(2);
            r->setIs_view(0);
            r->setPrice(5);
            r->setBuyed(0);
        }
    }
    // Logged in with 12 coins, the second and third chapters chosen and confirmed: the purchase's alert,
    // not yet pressed. The service answers (2 coins left) slowly enough for the person to act meanwhile.
    std::shared_ptr<TqAlertView> offerTwoChaptersAnsweredSlowly() {
        login(12);
        auto answer = kuvtest::Reply::json(
            R"({"code":1,"data":{"stateCode":1,"message":"购买成功","returnData":{"coin":2}}})");
        answer.withDelay(0.6);
        service.on("GET", kBuyPath, answer);
        open();
        tapRow(1);
        tapRow(2);
        tap(chooser->confirmButton);
        return alertWithTag(DownloadComicViewController::kBuyAlertTag);
    }

    std::atomic<int> sizeCode{1};  // read by the fake service's threads
    std::string sizeBytes = "1000000";
    std::shared_ptr<Comic1> comic = Comic1::init();
    DownloadComicViewController::RowList rows;
    std::shared_ptr<DownloadComicViewController> chooser;
};

TEST_F(ChapterChooserTest, FreeChaptersAreConfirmedWithTheirSizeAndPostedForTheDetailPage) {
    rows[2]->setDownloadStatus(4);  // already downloaded: grey, not choosable
    open();
    EXPECT_EQ(chooser->topBarView->title()->text(), "选择下载");
    chooser->selectAllChapter();
    EXPECT_EQ(chooser->selectAllButton->titleForState(platform::kControlStateNormal), "取消全选");
    EXPECT_FALSE(rows[2]->isSelected());
    EXPECT_EQ(cell(0)->accessoryType(), platform::TableViewCellAccessoryType::Checkmark);
    tapRow(2);
    EXPECT_FALSE(rows[2]->isSelected());
    tapRow(3);  // unselects
    EXPECT_EQ(cell(0)->viewWithTagAs<platform::Label>(100)->text(), "第1话 (10P)");
    EXPECT_SCREEN_OK(chooser->view(), "chapter-chooser");

    Heard<ChaptersToDownload> chosen(kToDownLoadChapterList);
    tap(chooser->confirmButton);
    auto confirm = waitForAlert(DownloadComicViewController::kConfirmAlertTag);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->alertContentLabel()->text(), "您选择的漫画0.95MB,可能需要长时间下载，并占有大量空间。您确定要下载吗？");
    const auto request = service.lastRequest();
    EXPECT_EQ(request.param("chapterIds"), "1000|1001");
    EXPECT_NE(request.query.find("1000%7C1001"), std::string::npos);
    confirm->rightBtnClicked();
    ASSERT_EQ(chosen.count(), 1u);
    EXPECT_EQ(chosen.payloads()[0].comicId, "77");
    EXPECT_EQ(chosen.payloads()[0].chapterIds, (std::vector<std::string>{"1000", "1001"}));
    EXPECT_NE(nav->topViewController(), chooser);
}

TEST_F(ChapterChooserTest, NothingChosenSortingAndAFailedSizeRequest) {
    open();
    tap(chooser->confirmButton);
    ASSERT_TRUE(alertWithTag(DownloadComicViewController::kNoSelectionAlertTag));
    EXPECT_EQ(alertWithTag(DownloadComicViewController::kNoSelectionAlertTag)->alertContentLabel()->text(),
              "你没有选择任何章节");
    chooser->sortChapter();
    EXPECT_EQ(chooser->chapterList().front()->chapterIndex(), 3);
    chooser->sortChapter();
    EXPECT_EQ(chooser->chapterList().front()->chapterIndex(), 0);

    sizeCode = 0;
    tapRow(0);
    tap(chooser->confirmButton);
    auto failed = waitForAlert(DownloadComicViewController::kSizeFailAlertTag);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->alertContentLabel()->text(), "网络出错了(＞﹏＜),是否刷新");
    sizeCode = 1;
    failed->rightBtnClicked();  // 刷新: the whole confirmation again
    EXPECT_TRUE(waitForAlert(DownloadComicViewController::kConfirmAlertTag));
}

TEST_F(ChapterChooserTest, SizeTexts) {
    auto text = [](const char* bytes, int code = 1) {
        return DownloadComicViewController::sizeTextWithReply(platform::Value::parseJSON(
            std::string(R"({"code":)") + std::to_string(code) + R"(,"data":{"stateCode":1,"returnData":{"webp_50":)" +
            bytes + "}}}"));
    };
    EXPECT_NE(text("1073741824")->find("1024.00MB"), std::string::npos);
    EXPECT_NE(text("2147483648")->find("2.00GB"), std::string::npos);
    EXPECT_NE(text("\"0\"")->find("0.00MB"), std::string::npos);
    EXPECT_FALSE(text("1", 0));
}

TEST_F(ChapterChooserTest, PaidChaptersAskForALoginCoinsOrAPurchaseThenConfirmTheSize) {
    priceEveryRow();
    rows[1]->setBuyed(-1);  // trips the gate, but is not counted or bought
    open();
    tapRow(0);
    tapRow(1);
    tap(chooser->confirmButton);
    ASSERT_TRUE(alertWithTag(DownloadComicViewController::kLoginAlertTag));
    alertWithTag(DownloadComicViewController::kLoginAlertTag)->dismissAlert();

    login(3);
    tap(chooser->confirmButton);
    auto recharge = alertWithTag(DownloadComicViewController::kRechargeAlertTag);
    ASSERT_TRUE(recharge);
    EXPECT_EQ(recharge->alertContentLabel()->text(),
              "您选择的章节为付费章节哦!请购买后进行阅读!阅读章节需要消费5个蓝蛟币,您目前的蓝蛟币余额为3,余额不足,请充值!");
    recharge->dismissAlert();

    login(20);
    tap(chooser->confirmButton);
    auto buy = alertWithTag(DownloadComicViewController::kBuyAlertTag);
    ASSERT_TRUE(buy);
    EXPECT_EQ(buy->alertContentLabel()->text(), "购买选中的章节需要5个蓝蛟币");
    Heard<ChaptersBought> heard(kBuyCoinSuccess);
    buy->rightBtnClicked();
    auto bought = waitForAlert(DownloadComicViewController::kBoughtAlertTag);
    ASSERT_TRUE(bought);
    EXPECT_EQ(service.lastRequest().param("chapter"), "[1000]");
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 15);
    bought->rightBtnClicked();
    // The size check runs on a worker: the main thread is free while it waits.
    EXPECT_TRUE(chooser->loadChapterArr().empty());
    ASSERT_EQ(heard.count(), 1u);
    EXPECT_EQ(heard.payloads()[0].comicId, "77");
    EXPECT_EQ(heard.payloads()[0].chapterIndexes, std::vector<int64_t>{0});
    EXPECT_EQ(rows[0]->is_view(), 1);
    EXPECT_TRUE(waitForAlert(DownloadComicViewController::kConfirmAlertTag));
}

TEST_F(ChapterChooserTest, TheRechargePromptPushesTheCoinTopUpPage) {
    comic->setIs_vip(1);
    rows[0]->setType(2);
    rows[0]->setIs_view(0);
    rows[0]->setPrice(5);
    rows[0]->setBuyed(0);
    login(3);
    open();
    tapRow(0);
    tap(chooser->confirmButton);
    auto recharge = alertWithTag(DownloadComicViewController::kRechargeAlertTag);
    ASSERT_TRUE(recharge);
    recharge->leftBtnClicked();  // 拒绝
    EXPECT_EQ(nav->topViewController(), chooser);
    tap(chooser->confirmButton);
    alertWithTag(DownloadComicViewController::kRechargeAlertTag)->rightBtnClicked();  // 充值
    platform::RunLoop::main().runPending();
    auto topUp = std::dynamic_pointer_cast<LirraCoinChargeViewController>(nav->topViewController());
    ASSERT_TRUE(topUp);
    EXPECT_EQ(topUp->pageState(), "漫画下载页蓝蛟币充值");
    EXPECT_EQ(topUp->bType(), 0);
    EXPECT_SCREEN_OK(topUp->view(), "download-coin-top-up");
    // Its back button pops it: the chooser is there again with its choice.
    topUp->backLastPage();
    platform::RunLoop::main().runPending();
    EXPECT_EQ(nav->topViewController(), chooser);
}

// A purchase refused, failed, lost or answered with nothing readable takes nothing and keeps the choice
// for another try; the service's words are told, or the failure when it sent none.
TEST_F(ChapterChooserTest, ARefusedFailedOrLostPurchaseTakesNothingAndKeepsTheChoice) {
    const char* const lost = "请求服务器失败，请检查网络设置";
    struct Case {
        const char* name;
        bool drop;
        const char* reply;
        const char* shown;
    } cases[] = {
        {"refused", false, R"({"code":1,"data":{"stateCode":0,"message":"蓝蛟币余额不足,请充值"}})", "蓝蛟币余额不足,请充值"},
        {"refused without a state", false, R"({"code":1,"data":{"message":"暂时不能购买"}})", "暂时不能购买"},
        {"failed", false, R"({"code":-1,"msg":"请先登录"})", "请先登录"},
        {"dropped connection", true, "", lost},
        {"not JSON", false, "<html>502</html>", lost},
        {"no code", false, R"({"data":{"stateCode":1}})", lost},
        // Said even when the service gives no reason; and only whole numbers speak of a sale.
        {"refused without a word", false, R"({"code":1,"data":{"stateCode":0}})", lost},
        {"failed without a word", false, R"({"code":-1})", lost},
        {"a state that is no number", false, R"({"code":1,"data":{"stateCode":"1abc","message":"暂时不能购买"}})",
         "暂时不能购买"},
        {"a state of true", false, R"({"code":1,"data":{"stateCode":true,"message":"暂时不能购买"}})", "暂时不能购买"},
        {"a code of true", false, R"({"code":true,"data":{"stateCode":1,"message":"购买成功"}})", lost},
    };
    comic->setIs_vip(1);
    rows[0]->setType(2);
    rows[0]->setIs_view(0);
    rows[0]->setPrice(5);
    rows[0]->setBuyed(0);
    // Asked again after an answer that said nothing, the service holds the chapter unsold.
    service.on("GET", "/v3/app/ios/phone/comic/detail", [](const kuvtest::RecordedRequest&) {
        platform::Value list = platform::Value::list();
        for (int i = 0; i < 4; ++i)
            list.push(platform::Value::map({{"chapter_id", std::to_string(1000 + i)},
                                            {"buyed", 0},
                                            {"type", i == 0 ? 2 : 0},
                                            {"is_view", i == 0 ? 0 : 1},
                                            {"price", i == 0 ? 5 : 0}}));
        return kuvtest::Reply::json(detailReplyJSON(platform::Value::map({{"is_vip", 1}}), list));
    });
    login(20);
    open();
    tapRow(0);
    Heard<ChaptersBought> posts(kBuyCoinSuccess);
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A route of its own for each case: the service reads its routes under its lock, on its thread.
        service.on("GET", kBuyPath, c.drop ? kuvtest::Reply::dropConnection() : kuvtest::Reply::json(c.reply));
        tap(chooser->confirmButton);
        auto buy = alertWithTag(DownloadComicViewController::kBuyAlertTag);
        ASSERT_TRUE(buy);
        buy->rightBtnClicked();
        auto said = waitForAlert(DownloadComicViewController::kNoSelectionAlertTag);
        ASSERT_TRUE(said);
        EXPECT_EQ(said->alertContentLabel()->text(), c.shown);
        EXPECT_EQ(purchasesSent(), ++sent);  // a lost purchase is not sent again behind the person's back
        EXPECT_FALSE(alertWithTag(DownloadComicViewController::kBoughtAlertTag));
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 20);
        EXPECT_EQ(rows[0]->is_view(), 0);
        EXPECT_EQ(chooser->loadChapterArr().size(), 1u);
        for (const auto& a : alerts()) a->dismissAlert();
    }
    EXPECT_EQ(posts.count(), 0u);
}

// The service takes the coins and drops the connection before it answers: the chooser asks for the
// chapters' states again, shows the chapter bought and the balance the service holds (asked for: not the
// price counted off here), and the other screens hear of the sale; the purchase is not sent again. When
// the states' ask is lost as well, nothing is said to have failed and the spend stays open.
TEST_F(ChapterChooserTest, APurchaseWhoseAnswerIsLostShowsWhatTheServiceHolds) {
    priceEveryRow();
    for (bool statesLost : {false, true}) {
        SCOPED_TRACE(statesLost ? "the states' ask lost too" : "the states come");
        SpendLedger::resetForTests();
        unbuyAndUnselectEveryRow();
        auto taken = std::make_shared<std::atomic<bool>>(false);
        service.on("GET", kBuyPath, [taken](const kuvtest::RecordedRequest&) {
            *taken = true;
            return kuvtest::Reply::dropConnection();
        });
        service.on("GET", "/v3/app/ios/phone/comic/detail", [taken, statesLost](const kuvtest::RecordedRequest&) {
            if (statesLost && *taken) return kuvtest::Reply::dropConnection();
            return kuvtest::Reply::json(pricedStatesFirstOwned(*taken));
        });
        // The service holds 12 after the sale (a discount, say): not the 15 the price would leave.
        service.on("GET", kuvtest::kAccountPath,
                   kuvtest::accountReply(platform::Value::map({{"coin", 12}, {"group_user", "0"}})));
        login(20);
        open();
        tapRow(0);
        Heard<ChaptersBought> heard(kBuyCoinSuccess);
        tap(chooser->confirmButton);
        auto buy = alertWithTag(DownloadComicViewController::kBuyAlertTag);
        ASSERT_TRUE(buy);
        buy->rightBtnClicked();
        if (statesLost) {
            auto unknown = waitForAlert(DownloadComicViewController::kNoSelectionAlertTag);
            ASSERT_TRUE(unknown);
            EXPECT_EQ(unknown->alertContentLabel()->text(), lostspend::kUnknownText);
            EXPECT_EQ(purchasesSent(), 1u);
            EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 20);
            EXPECT_EQ(heard.count(), 0u);
            EXPECT_TRUE(SpendLedger::spendOpen());
        } else {
            auto bought = waitForAlert(DownloadComicViewController::kBoughtAlertTag);
            ASSERT_TRUE(bought);
            EXPECT_EQ(purchasesSent(), 1u);
            EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 12);
            EXPECT_EQ(rows[0]->buyed(), 1);
            EXPECT_EQ(rows[0]->is_view(), 1);
            EXPECT_EQ(rows[1]->buyed(), 0);
            ASSERT_EQ(heard.count(), 1u);
            EXPECT_EQ(heard.payloads()[0].chapterIndexes, std::vector<int64_t>{0});
        }
        for (const auto& a : alerts()) a->dismissAlert();
        service.clearRequests();
    }
    SpendLedger::resetForTests();
}

// The purchase's answer is lost and the chapters' states, asked for again, come late. The chooser
// popped meanwhile: the sale they show is applied all the same (the coins, the row bought, the other
// screens told, the download). A logout and a login of the same account meanwhile: it lands nowhere,
// and the states the new login is given charge it nothing.
TEST_F(ChapterChooserTest, AStatesRecheckAnsweredLateIsAppliedOnlyInItsLogin) {
    priceEveryRow();
    for (bool relogin : {false, true}) {
        SCOPED_TRACE(relogin ? "logged in again" : "the chooser popped");
        unbuyAndUnselectEveryRow();
        auto taken = std::make_shared<std::atomic<bool>>(false);
        auto rechecks = std::make_shared<std::atomic<int>>(0);
        service.on("GET", kBuyPath, [taken](const kuvtest::RecordedRequest&) {
            *taken = true;
            return kuvtest::Reply::dropConnection();
        });
        service.on("GET", "/v3/app/ios/phone/comic/detail", [taken, rechecks](const kuvtest::RecordedRequest&) {
            auto reply = kuvtest::Reply::json(pricedStatesFirstOwned(*taken));
            if (*taken) {
                ++*rechecks;
                reply.withDelay(0.6);
            }
            return reply;
        });
        // The account as the service holds it after the sale, asked for once the states show it.
        auto accountAsks = std::make_shared<std::atomic<int>>(0);
        service.on("GET", kuvtest::kAccountPath, [accountAsks](const kuvtest::RecordedRequest&) {
            ++*accountAsks;
            return kuvtest::accountReply(platform::Value::map({{"user_id", "123"}, {"coin", 14}, {"group_user", "0"}}));
        });
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setUserId(std::string("123"));
        login(20);
        open();
        tapRow(0);
        Heard<ChaptersBought> heard(kBuyCoinSuccess);
        Heard<ChaptersToDownload> chosen(kToDownLoadChapterList);
        tap(chooser->confirmButton);
        auto buy = alertWithTag(DownloadComicViewController::kBuyAlertTag);
        ASSERT_TRUE(buy);
        buy->rightBtnClicked();
        ASSERT_TRUE(runUntil([&] { return rechecks->load() > 0; }));
        std::weak_ptr<DownloadComicViewController> weak = chooser;
        if (relogin) {
            kuvtest::switchToAnotherAccount("k", platform::Value::map({{"user_id", "123"}, {"coin", 40}, {"group_user", "0"}}));
        } else {
            nav->popViewControllerAnimated(false);
            chooser.reset();
        }
        user = AppGlobalData::shareAppGlobalData()->user();
        ASSERT_TRUE(runUntil([&] { return rechecks->load() >= (relogin ? 2 : 1) && accountAsks->load() >= (relogin ? 0 : 1) &&
                                          platform::HttpClient::activeTransferCount() == 0; }));
        platform::RunLoop::main().runPending();
        EXPECT_EQ(purchasesSent(), 1u);
        if (!relogin) {
            EXPECT_EQ(user->userCoin(), 14);
            EXPECT_EQ(rows[0]->buyed(), 1);
            ASSERT_EQ(heard.count(), 1u);
            EXPECT_EQ(heard.payloads()[0].chapterIndexes, std::vector<int64_t>{0});
            ASSERT_EQ(chosen.count(), 1u);
            EXPECT_EQ(chosen.payloads()[0].chapterIds, std::vector<std::string>{"1000"});
        } else {
            EXPECT_EQ(user->userCoin(), 40);
            EXPECT_EQ(heard.count(), 0u);
            EXPECT_FALSE(alertWithTag(DownloadComicViewController::kBoughtAlertTag));
        }
        for (const auto& a : alerts()) a->dismissAlert();
        if (chooser) nav->popViewControllerAnimated(false);
        chooser.reset();
        runUntil([&] { return weak.expired(); }, 2);
        EXPECT_TRUE(weak.expired());  // let go once heard
        service.clearRequests();
        user->setUserId(std::nullopt);
    }
}

// A purchase whose request has left is heard to its end. Escape while its answer is out does not take
// the chooser away from under the busy HUD; and a chooser that leaves by another road still applies the
// sale: the coins the service took, the chapters marked bought here and on the pages that listen.
TEST_F(ChapterChooserTest, APurchaseOutIsHeardToItsEndWhateverThePersonDoes) {
    priceEveryRow();
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape under the busy HUD" : "the chooser popped while the answer is out");
        unbuyAndUnselectEveryRow();
        auto buy = offerTwoChaptersAnsweredSlowly();
        ASSERT_TRUE(buy);
        Heard<ChaptersBought> heard(kBuyCoinSuccess);
        Heard<ChaptersToDownload> chosen(kToDownLoadChapterList);
        buy->rightBtnClicked();
        std::weak_ptr<DownloadComicViewController> weak = chooser;
        if (escape) {
            platform::ScreenInput input;
            EXPECT_TRUE(input.key(platform::InputKey::Escape));  // taken by the busy HUD: nothing goes back
            platform::RunLoop::main().runUntil([] { return false; }, 0.4);
            EXPECT_EQ(nav->topViewController(), chooser);
        } else {
            nav->popViewControllerAnimated(false);
            chooser.reset();
            ASSERT_FALSE(weak.expired());  // the purchase out holds it
        }
        ASSERT_TRUE(runUntil([&] { return heard.count() == 1; }, 10));
        EXPECT_EQ(service.lastRequest().param("chapter"), "[1001,1002]");
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 2);
        EXPECT_EQ(heard.payloads()[0].chapterIndexes, (std::vector<int64_t>{1, 2}));
        EXPECT_EQ(rows[0]->buyed(), 0);
        for (int i : {1, 2}) {
            EXPECT_EQ(rows[size_t(i)]->buyed(), 1);
            EXPECT_EQ(rows[size_t(i)]->is_view(), 1);
        }
        // The chosen download goes on: on the chooser, once the size is confirmed; without it, at once.
        if (escape) {
            auto bought = waitForAlert(DownloadComicViewController::kBoughtAlertTag);
            ASSERT_TRUE(bought);
            bought->rightBtnClicked();
            auto confirm = waitForAlert(DownloadComicViewController::kConfirmAlertTag);
            ASSERT_TRUE(confirm);
            confirm->rightBtnClicked();
        } else {
            EXPECT_FALSE(alertWithTag(DownloadComicViewController::kBoughtAlertTag));
        }
        ASSERT_EQ(chosen.count(), 1u);
        EXPECT_EQ(chosen.payloads()[0].chapterIds, (std::vector<std::string>{"1001", "1002"}));
        for (const auto& a : alerts()) a->dismissAlert();
        chooser.reset();
        runUntil([&] { return weak.expired(); }, 2);
        EXPECT_TRUE(weak.expired());  // let go once heard
        platform::RunLoop::main().runUntil([] { return false; }, 0.4);
    }
}

// A purchase goes once: 开始下载 and 购买 pressed again while the first purchase is out send no second
// purchase, and the coins are taken once.
TEST_F(ChapterChooserTest, PressingBuyAgainWhileAPurchaseIsOutSendsNoSecondPurchase) {
    priceEveryRow();
    auto buy = offerTwoChaptersAnsweredSlowly();
    ASSERT_TRUE(buy);
    Heard<ChaptersBought> heard(kBuyCoinSuccess);
    platform::ScreenInput input;
    auto click = [&](const std::shared_ptr<platform::View>& v) {
        ASSERT_TRUE(v);
        const platform::Point at = v->convertPointToRoot(v->bounds().center());
        input.pointerDown(at);
        input.pointerUp(at);
    };
    click(buy->rightBtn());
    ASSERT_TRUE(service.waitForRequests(1));
    // In the window the busy HUD takes the click: no second prompt.
    click(chooser->confirmButton);
    EXPECT_FALSE(alertWithTag(DownloadComicViewController::kBuyAlertTag));
    // Reached by any other road, the chooser's own button and 购买 of its prompt still send nothing more.
    chooser->confirmButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    auto again = alertWithTag(DownloadComicViewController::kBuyAlertTag);
    ASSERT_TRUE(again);
    again->rightBtnClicked();
    ASSERT_TRUE(runUntil([&] { return heard.count() >= 1; }, 10));
    platform::RunLoop::main().runUntil([] { return false; }, 0.8);
    EXPECT_EQ(purchasesSent(), 1u);
    EXPECT_EQ(heard.count(), 1u);
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 2);
    for (const auto& a : alerts()) a->dismissAlert();
}

// A purchase out while its account logs out and another logs in is the leaving account's: its answer
// changes neither the new account's coins nor its chapters, and downloads nothing for it.
TEST_F(ChapterChooserTest, APurchaseAnsweredAfterAnotherAccountLoggedInIsNotThatAccounts) {
    priceEveryRow();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setUserId(std::string("601"));
    auto buy = offerTwoChaptersAnsweredSlowly();
    ASSERT_TRUE(buy);
    Heard<ChaptersBought> heard(kBuyCoinSuccess);
    Heard<ChaptersToDownload> chosen(kToDownLoadChapterList);
    buy->rightBtnClicked();
    std::weak_ptr<DownloadComicViewController> weak = chooser;
    nav->popViewControllerAnimated(false);
    chooser.reset();
    ASSERT_FALSE(weak.expired());  // the purchase out holds it

    // The person logs out and another account logs in while the answer is out.
    kuvtest::switchToAnotherAccount("kB", platform::Value::map({{"user_id", "602"}, {"coin", 40}, {"group_user", "0"}}));
    ASSERT_TRUE(user->isLogin());
    ASSERT_EQ(user->userId(), std::optional<std::string>("602"));

    ASSERT_TRUE(runUntil([&] { return weak.expired(); }, 10));  // heard, and let go
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(service.lastRequest(kBuyPath).param("key"), "k");  // sent for the leaving account
    EXPECT_EQ(user->userCoin(), 40);
    EXPECT_EQ(heard.count(), 0u);
    EXPECT_EQ(chosen.count(), 0u);
    for (const auto& r : rows) EXPECT_EQ(r->buyed(), 0);
    user->setUserId(std::nullopt);
}

// The purchase prompt was shown to one login; a logout and another login come before its "购买": nothing
// goes to the service, nothing is charged or marked, and the person is told it was not bought.
TEST_F(ChapterChooserTest, APurchasePromptConfirmedAfterTheLoginChangedBuysNothing) {
    priceEveryRow();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setUserId(std::string("601"));
    auto buy = offerTwoChaptersAnsweredSlowly();
    ASSERT_TRUE(buy);
    Heard<ChaptersBought> heard(kBuyCoinSuccess);
    kuvtest::switchToAnotherAccount("kB", platform::Value::map({{"user_id", "602"}, {"coin", 40}, {"group_user", "0"}}));
    ASSERT_EQ(user->userId(), std::optional<std::string>("602"));
    const size_t noticesBefore = platform::StatusBarNotice::shared()->history().size();
    buy->rightBtnClicked();
    ASSERT_TRUE(runUntil([&] { return platform::StatusBarNotice::shared()->history().size() > noticesBefore; }));
    EXPECT_EQ(platform::StatusBarNotice::shared()->history().back(), BuyChapterService::kLoginChangedText);
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(purchasesSent(), 0u);
    EXPECT_EQ(user->userCoin(), 40);
    EXPECT_EQ(heard.count(), 0u);
    for (const auto& r : rows) EXPECT_EQ(r->buyed(), 0);
    user->setUserId(std::nullopt);
}

// Rows fetched logged out carry no buy state ("buyed" -1). A person who logs in from the chooser's
// prompt gets the account's states: a chapter the account owns is neither priced nor sent, the others
// are offered at their price, bought, and downloaded.
TEST_F(ChapterChooserTest, ALoginFromTheChooserTakesTheAccountsChapterStatesAndBuysWhatWasChosen) {
    offerEveryRowForALoginToPrice();
    // The service as the account sees it: chapter 1001 owned, the others for sale at 5 and 7 coins.
    service.on("GET", "/v3/app/ios/phone/comic/detail",
               [](const kuvtest::RecordedRequest&) { return kuvtest::Reply::json(accountsChapterStates()); });
    serveTheLoginItsSyncsAndAPurchase();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    ASSERT_NO_FATAL_FAILURE(chooseThreeAndLogInFromTheChooser());
    ASSERT_TRUE(runUntil([&] { return rows[1]->buyed() == 1 && rows[0]->buyed() == 0; }));
    platform::RunLoop::main().runPending();
    for (const auto& a : alerts()) a->dismissAlert();

    tap(chooser->confirmButton);
    auto buy = alertWithTag(DownloadComicViewController::kBuyAlertTag);
    ASSERT_TRUE(buy);
    EXPECT_EQ(buy->alertContentLabel()->text(), "购买选中的章节需要12个蓝蛟币");
    Heard<ChaptersToDownload> chosen(kToDownLoadChapterList);
    buy->rightBtnClicked();
    auto bought = waitForAlert(DownloadComicViewController::kBoughtAlertTag);
    ASSERT_TRUE(bought);
    std::vector<std::string> sent;
    for (const auto& r : service.requests())
        if (r.path == kBuyPath) sent.push_back(r.param("chapter"));
    EXPECT_EQ(sent, std::vector<std::string>{"[1000,1002]"});
    EXPECT_EQ(user->userCoin(), 18);
    bought->rightBtnClicked();
    auto confirm = waitForAlert(DownloadComicViewController::kConfirmAlertTag);
    ASSERT_TRUE(confirm);
    confirm->rightBtnClicked();
    ASSERT_EQ(chosen.count(), 1u);
    EXPECT_EQ(chosen.payloads()[0].chapterIds, (std::vector<std::string>{"1000", "1001", "1002"}));
    for (int i : {0, 1, 2}) EXPECT_EQ(rows[size_t(i)]->buyed(), 1);
    EXPECT_EQ(rows[3]->buyed(), 0);
}

// After a login from the chooser the rows' buy states are unknown until the account's come. While asking
// for them fails, "确认下载" neither offers a purchase for 0 coins nor sends one that names nothing: it asks
// again, and offers the account's price once they come. The chapter replies kept while nobody was logged
// in (a logged-out reader's locked pages) are gone at the login.
TEST_F(ChapterChooserTest, AfterALoginWhoseChapterStatesFailedNothingIsOfferedUntilTheyCome) {
    offerEveryRowForALoginToPrice();
    std::atomic<bool> statesFail{true};  // read by the fake service's threads
    service.on("GET", "/v3/app/ios/phone/comic/detail", [&statesFail](const kuvtest::RecordedRequest&) {
        return statesFail ? kuvtest::Reply::dropConnection() : kuvtest::Reply::json(accountsChapterStates());
    });
    serveTheLoginItsSyncsAndAPurchase();
    const auto statesAsked = [&] {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == "/v3/app/ios/phone/comic/detail";
        return n;
    };
    // A chapter's reply kept while nobody was logged in.
    ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData(
        "77", "1000", R"({"code":1,"data":{"stateCode":1,"returnData":[]}})"));
    const auto keptReply = Utility::chapterJsonCacheFileWithComicID_chapterID("77", "1000");
    ASSERT_TRUE(keptReply && platform::files::exists(*keptReply));

    auto user = AppGlobalData::shareAppGlobalData()->user();
    ASSERT_NO_FATAL_FAILURE(chooseThreeAndLogInFromTheChooser());
    auto failed = waitForAlert(DownloadComicViewController::kNoSelectionAlertTag);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->alertContentLabel()->text(), "请求服务器失败，请检查网络设置");
    EXPECT_FALSE(platform::files::exists(*keptReply));
    for (const auto& a : alerts()) a->dismissAlert();

    // Still failing: asked again, nothing offered, nothing bought.
    const size_t asked = statesAsked();
    tap(chooser->confirmButton);
    ASSERT_TRUE(runUntil([&] {
        return statesAsked() > asked && alertWithTag(DownloadComicViewController::kNoSelectionAlertTag) != nullptr;
    }));
    platform::RunLoop::main().runPending();
    EXPECT_FALSE(alertWithTag(DownloadComicViewController::kBuyAlertTag));
    EXPECT_FALSE(alertWithTag(DownloadComicViewController::kRechargeAlertTag));
    for (const auto& a : alerts()) a->dismissAlert();

    // The states come: the choice goes on with the account's price.
    statesFail = false;
    tap(chooser->confirmButton);
    auto buy = waitForAlert(DownloadComicViewController::kBuyAlertTag);
    ASSERT_TRUE(buy);
    EXPECT_EQ(buy->alertContentLabel()->text(), "购买选中的章节需要12个蓝蛟币");
    buy->rightBtnClicked();
    ASSERT_TRUE(waitForAlert(DownloadComicViewController::kBoughtAlertTag));
    std::vector<std::string> sent;
    for (const auto& r : service.requests())
        if (r.path == kBuyPath) sent.push_back(r.param("chapter"));
    EXPECT_EQ(sent, std::vector<std::string>{"[1000,1002]"});
    EXPECT_EQ(user->userCoin(), 18);
}

// The chapter states asked for at a login are the account's own: when it logs out before they come
// they reach nobody's rows, and an account logged in meanwhile gets its own states asked for.
TEST_F(ChapterChooserTest, ChapterStatesAnsweredAfterTheirAccountLeftReachNoOneElse) {
    struct Case {
        const char* name;
        bool anotherLogsIn;
        std::vector<int64_t> buyed;  // per row once every answer is in
    } cases[] = {
        {"nobody logged in since", false, {-1, -1, -1, -1}},
        {"another account logged in since", true, {1, 0, 0, 0}},
    };
    comic->setIs_vip(1);
    // The first account owns chapters 1001 and 1003 and is answered slowly; the second owns 1000.
    service.on("GET", "/v3/app/ios/phone/comic/detail", [](const kuvtest::RecordedRequest& r) {
        const bool first = r.param("key") == "kA";
        platform::Value list = platform::Value::list();
        for (int i = 0; i < 4; ++i) {
            const bool owned = first ? (i == 1 || i == 3) : i == 0;
            list.push(platform::Value::map({{"chapter_id", std::to_string(1000 + i)},
                                            {"name", "第" + std::to_string(i + 1) + "话"},
                                            {"buyed", owned ? 1 : 0},
                                            {"type", 2},
                                            {"is_view", owned ? 1 : 0},
                                            {"price", 5}}));
        }
        auto reply = kuvtest::Reply::json(detailReplyJSON(platform::Value::map({{"is_vip", 1}}), list));
        if (first) reply.withDelay(0.6);
        return reply;
    });
    auto user = AppGlobalData::shareAppGlobalData()->user();
    auto asked = [&](const char* key) {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == "/v3/app/ios/phone/comic/detail" && r.param("key") == key;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& r : rows) {
            r->setType(2);
            r->setIs_view(0);
            r->setPrice(5);
            r->setBuyed(-1);
        }
        const size_t askedA = asked("kA");
        kuvtest::switchToAnotherAccount("kA", platform::Value::map({{"user_id", "601"}, {"coin", 30}}), false);
        open();
        kLoginSuccessed.post();  // as the sign-in screen does once the account is saved
        ASSERT_TRUE(runUntil([&] { return asked("kA") > askedA; }, 5));
        if (c.anotherLogsIn)
            kuvtest::switchToAnotherAccount("kB", platform::Value::map({{"user_id", "602"}, {"coin", 40}}));
        else
            Utility::logoutCurrentUser();
        // The first account's answer comes meanwhile; the rows never take it.
        runUntil([&] {
            return rows[1]->buyed() != -1 || rows[3]->buyed() != -1 || (c.anotherLogsIn && rows[0]->buyed() == 1);
        }, 2);
        platform::RunLoop::main().runPending();
        std::vector<int64_t> buyed;
        for (const auto& r : rows) buyed.push_back(r->buyed());
        EXPECT_EQ(buyed, c.buyed);
        for (size_t i : {1u, 3u}) {
            EXPECT_EQ(rows[i]->is_view(), 0);
            auto badge = cell(long(i))->viewWithTagAs<platform::ImageView>(101);
            ASSERT_TRUE(badge);
            ASSERT_TRUE(badge->image());
            EXPECT_EQ(badge->image()->name(), "buyread");
        }
        for (const auto& a : alerts()) a->dismissAlert();
        nav->popToRootViewControllerAnimated(false);
        chooser.reset();
        Utility::logoutCurrentUser();
        user->setUserId(std::nullopt);
    }
}

// What a sale of several chapters leaves: the service's balance where its reply gives one (0 included,
// and only a count: a boolean, a fraction or a text that is no number is none), else the balance less the prices of the chapters sold; a chapter already bought is neither priced
// nor sent. Balances at their edges: exactly the price is enough, one coin less is not.
TEST_F(ChapterChooserTest, ASaleOfSeveralChaptersLeavesTheServicesBalanceOrTheCountedOne) {
    struct Case {
        const char* name;
        int64_t before;
        const char* returnData;  // "" when the reply carries no balance
        int64_t after;
    } cases[] = {
        {"the service's 0", 40, R"(,"returnData":{"coin":0})", 0},
        {"the service's own figure", 40, R"(,"returnData":{"coin":31})", 31},
        {"the service's figure as its text", 40, R"(,"returnData":{"coin":"31"})", 31},
        // A balance that is no count is no balance: counted here as without one.
        {"a boolean for a balance", 40, R"(,"returnData":{"coin":true})", 28},
        {"a fraction for a balance", 40, R"(,"returnData":{"coin":30.5})", 28},
        {"text that is no number", 40, R"(,"returnData":{"coin":"31abc"})", 28},
        {"a balance below zero", 40, R"(,"returnData":{"coin":-3})", 28},
        {"counted here", 40, "", 28},
        {"exactly the price", 12, "", 0},
        {"one coin short", 11, "", 11},
    };
    comic->setIs_vip(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t prices[] = {5, 9, 7, 4};
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i]->setType(2);
            rows[i]->setPrice(prices[i]);
            rows[i]->setBuyed(i == 1 ? 1 : 0);
            rows[i]->setIs_view(i == 1 ? 1 : 0);
            rows[i]->setIsSelected(i < 3);
        }
        service.on("GET", kBuyPath,
                   kuvtest::Reply::json(std::string(R"({"code":1,"data":{"stateCode":1,"message":"购买成功")") +
                                        c.returnData + "}}"));
        login(c.before);
        open();
        const size_t sentBefore = service.requests().size();
        tap(chooser->confirmButton);
        if (c.before < 12) {
            auto recharge = alertWithTag(DownloadComicViewController::kRechargeAlertTag);
            ASSERT_TRUE(recharge);
            EXPECT_EQ(recharge->alertContentLabel()->text(),
                      "您选择的章节为付费章节哦!请购买后进行阅读!阅读章节需要消费12个蓝蛟币,您目前的蓝蛟币余额为11,余额不足,请充值!");
            EXPECT_FALSE(alertWithTag(DownloadComicViewController::kBuyAlertTag));
        } else {
            auto buy = alertWithTag(DownloadComicViewController::kBuyAlertTag);
            ASSERT_TRUE(buy);
            EXPECT_EQ(buy->alertContentLabel()->text(), "购买选中的章节需要12个蓝蛟币");
            buy->rightBtnClicked();
            ASSERT_TRUE(waitForAlert(DownloadComicViewController::kBoughtAlertTag));
            EXPECT_EQ(service.lastRequest().param("chapter"), "[1000,1002]");
            for (size_t i : {0u, 2u}) EXPECT_EQ(rows[i]->buyed(), 1);
            EXPECT_EQ(rows[3]->buyed(), 0);
        }
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), c.after);
        if (c.before < 12) EXPECT_EQ(service.requests().size(), sentBefore);
        for (const auto& a : alerts()) a->dismissAlert();
        nav->popToRootViewControllerAnimated(false);
        chooser.reset();
    }
}

TEST_F(ChapterChooserTest, VipChaptersInTheirWindowNeedAVipMemberOrALogin) {
    comic->setIs_vip(3);
    const double now = double(std::time(nullptr));
    rows[0]->setType(2);
    rows[0]->setIs_view(0);
    // Well inside the window: the screen reads the clock later, maybe a second on (the edges are
    // checked against one fixed time just below).
    rows[0]->setPass_time(now - 604000);
    rows[1]->setType(2);
    rows[1]->setIs_view(0);
    rows[1]->setPass_time(now - 604800);  // out of the window: passes
    EXPECT_TRUE(DownloadComicViewController::isInVipWindow(now - 604799, now));
    EXPECT_FALSE(DownloadComicViewController::isInVipWindow(now - 604800, now));
    open();
    tapRow(1);
    tap(chooser->confirmButton);
    EXPECT_TRUE(waitForAlert(DownloadComicViewController::kConfirmAlertTag));
    for (const auto& a : alerts()) a->dismissAlert();
    tapRow(0);
    tap(chooser->confirmButton);
    EXPECT_TRUE(alertWithTag(DownloadComicViewController::kLoginAlertTag));
    for (const auto& a : alerts()) a->dismissAlert();
    login(0);
    tap(chooser->confirmButton);
    auto vip = alertWithTag(DownloadComicViewController::kVipAlertTag);
    ASSERT_TRUE(vip);
    EXPECT_EQ(vip->alertContentLabel()->text(), "你选择下载的章节有vip章节，请购买vip后下载");
}

}  // namespace
