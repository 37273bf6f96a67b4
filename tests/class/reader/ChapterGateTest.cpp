// The chapter gate: the decision table, the prompts and where their buttons lead, the coin purchase,
// and the end of the loading state on every refusal.
#include <atomic>

#include "tests/support/OtherAccount.h"
#include "tests/support/AccountReply.h"
#include "class/service/BuyChapterService.h"
#include "class/pay/VipMemberViewController.h"
#include "class/pay/VipPayViewController2.h"
#include "platform/uikit/NavigationController.h"
#include "tests/support/LayoutCheck.h"
#include "class/common/Utility.h"
#include "platform/uikit/Label.h"
#include "tests/class/reader/ReaderTestSupport.h"
#include "tests/support/Heard.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/net/HttpClient.h"

using namespace readertest;

namespace {

class ChapterGateTest : public ReaderTest {
protected:
    void dismissAlerts() {
        for (auto& a : alerts()) a->removeFromSuperview();
    }
    std::shared_ptr<TqAlertView> onlyAlert() {
        auto all = alerts();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? nullptr : all.front();
    }
    // A coin chapter (type 2, not bought) of a coin comic, chapter 1 of three.
    void coinChapter(int64_t price) {
        isVip = 1;
        serve([&] {
            chapters[1].type = 2;
            chapters[1].isView = 0;
            chapters[1].price = price;
        });
    }
    // Chapter 1 opened anew (the detail reply gates it, not a kept copy), refused for its price: the
    // purchase prompt shown over it, none when the refusal did not come.
    std::shared_ptr<TqAlertView> promptForChapter1(std::shared_ptr<FakeReader>& reader,
                                                   std::shared_ptr<ReadComicManager>& m) {
        dismissAlerts();
        ComicCache::shareComicCacheObj()->removeCacheComicWithComicId(comicId);
        reader = FakeReader::init();
        m = open(reader, chapterIdOf(1));
        m->loadComic();
        if (!runUntil([&] { return !reader->refusals.empty(); })) return nullptr;
        EXPECT_EQ(reader->refusals.back().second, ReadGateRefusal::NeedsPurchase);
        return onlyAlert();
    }
    // Chapter 1 opened from the store's build, its purchase prompt confirmed: the purchase has reached
    // the service, whose answer comes `delay` seconds later.
    void confirmPurchaseAnsweredAfter(double delay, std::shared_ptr<FakeReader>& reader,
                                      std::shared_ptr<ReadComicManager>& m) {
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
        buyReply = kuvtest::Reply::json(R"({"code":1,"message":"购买成功"})").withDelay(delay);
        auto alert = promptForChapter1(reader, m);
        ASSERT_TRUE(alert);
        service.clearRequests();
        alert->rightBtnClicked();
        alert->removeFromSuperview();
        ASSERT_TRUE(service.waitForRequests(1));
    }
};

struct GateCase {
    const char* name;
    int64_t isVip;
    int64_t type, buyed, price, isView;
    bool loggedIn;
    int64_t coins;
    const char* vipUser;
    int64_t fromAppStore;
    std::optional<int64_t> releasedSecondsAgo;
    bool allowed;
    std::optional<ReadGateRefusal> refusal;  // reported to the reader
    long alertTag;                           // 0: no prompt
    const char* alertText;
};

TEST_F(ChapterGateTest, DecisionTable) {
    const int64_t day = 86400;
    const GateCase cases[] = {
        {"free comic", 0, 2, 0, 50, 0, false, 0, "0", 1, {}, true, {}, 0, ""},
        {"readable coin chapter", 1, 2, 0, 50, 1, false, 0, "0", 1, {}, true, {}, 0, ""},
        {"not a coin chapter", 1, 1, 0, 50, 0, false, 0, "0", 1, {}, true, {}, 0, ""},
        {"bought", 1, 2, 1, 50, 0, false, 0, "0", 1, {}, true, {}, 0, ""},
        {"logged out, price 0", 1, 2, -1, 0, 0, false, 0, "0", 1, {}, false, ReadGateRefusal::NeedsLogin, 3000,
         "该章节为付费章节,请登录后阅读"},
        {"logged in, price 0", 1, 2, 0, 0, 0, true, 0, "0", 1, {}, true, {}, 0, ""},
        {"too few coins in review", 1, 2, 0, 50, 0, true, 30, "0", 1, {}, false, ReadGateRefusal::NeedsCoins, 2000,
         "该章节为付费章节哦!请购买后进行阅读!阅读本章节需要消费50个蓝蛟币,您目前的蓝蛟币余额为30,余额不足,请充值!"},
        {"too few coins outside review", 1, 2, 0, 50, 0, true, 30, "0", 0, {}, false, ReadGateRefusal::Silent, 0, ""},
        {"enough coins in review", 2, 2, -1, 50, 0, true, 80, "0", 1, {}, false, ReadGateRefusal::NeedsPurchase, 1000,
         "购买此章节需要50个蓝蛟币"},
        {"seven-day, 6 d 23 h, no VIP", 3, 0, 0, 0, 0, true, 0, "0", 0, 7 * day - 3600, false, ReadGateRefusal::NeedsVip,
         6000, "这是VIP章节,请购买VIP"},
        {"seven-day, no VIP, in review", 3, 0, 0, 0, 0, true, 0, "0", 1, 2 * day, false, ReadGateRefusal::Silent, 0, ""},
        {"seven-day, exactly 7 days", 3, 0, 0, 0, 0, true, 0, "0", 0, 7 * day, true, {}, 0, ""},
        {"seven-day, VIP", 3, 0, 0, 0, 0, true, 0, "1", 0, day, true, {}, 0, ""},
        {"seven-day, 12 h ahead, logged out", 3, 0, 0, 0, 0, false, 0, "0", 0, -day / 2, false,
         ReadGateRefusal::NeedsLoginForVip, 5000, "该章节为VIP章节,需要登录后阅读"},
        {"seven-day, 2 days ahead", 3, 0, 0, 0, 0, false, 0, "0", 0, -2 * day, true, {}, 0, ""},
        {"unknown comic kind", 7, 2, 0, 50, 0, false, 0, "0", 1, {}, true, {}, 0, ""},
    };
    auto reader = FakeReader::init();
    auto m = open(reader, chapterIdOf(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dismissAlerts();
        reader->refusals.clear();
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->logout();
        if (c.loggedIn) login(c.coins, c.vipUser);
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(c.fromAppStore);
        auto comic = Comic1::init();
        comic->setIs_vip(c.isVip);
        auto chapter = Chapter1::init();
        chapter->setChapterId("c1");
        chapter->setType(c.type);
        chapter->setBuyed(c.buyed);
        chapter->setPrice(c.price);
        chapter->setIs_view(c.isView);
        if (c.releasedSecondsAgo) chapter->setPass_time(std::trunc(platform::now()) - double(*c.releasedSecondsAgo));
        EXPECT_EQ(m->isReadOrNotRead_comicDTO(chapter, comic), c.allowed);
        if (c.refusal) {
            ASSERT_EQ(reader->refusals.size(), 1u);
            EXPECT_EQ(reader->refusals[0].first, std::optional<std::string>("c1"));
            EXPECT_EQ(reader->refusals[0].second, *c.refusal);
        } else {
            EXPECT_TRUE(reader->refusals.empty());
        }
        auto shown = alerts();
        if (c.alertTag == 0) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->tag(), c.alertTag);
        EXPECT_EQ(shown[0]->alertContentLabel()->text(), c.alertText);
        EXPECT_EQ(shown[0]->alertTitleLabel()->text(), "提示");
        EXPECT_TRUE(shown[0]->coupleButton());
    }
    EXPECT_EQ(m->buyComicOrBuyVipType(), 1);
}

TEST_F(ChapterGateTest, RefusedChapterIsNotRequestedAndLoadingEnds) {
    coinChapter(50);
    auto reader = FakeReader::init();
    auto m = open(reader, chapterIdOf(1));
    m->loadComic();
    // The detail reply runs the gate: not logged in, a prompt, no chapter request.
    ASSERT_TRUE(runUntil([&] { return !reader->refusals.empty(); }));
    EXPECT_TRUE(reader->comicInfo.empty());
    EXPECT_EQ(reader->refusals.back().second, ReadGateRefusal::NeedsLogin);
    // load() with the comic known gates again.
    dismissAlerts();
    m->load();
    EXPECT_EQ(reader->refusals.size(), 2u);
    EXPECT_TRUE(reader->chapterLoads.empty());
    platform::RunLoop::main().runPending();
    EXPECT_EQ(requestsTo("comic/chapter"), 0u);
    // A free chapter of the same comic loads.
    m->WithComicId_ChapterId_pageId(comicId, chapterIdOf(0), ReadComicManager::kFirstPage);
    m->load();
    ASSERT_TRUE(runUntil([&] { return !reader->chapterLoads.empty(); }));
    EXPECT_FALSE(reader->chapterLoads.back().has_value());
}

TEST_F(ChapterGateTest, PromptButtonsPresentTheirScreensFromTheReader) {
    struct Case {
        const char* name;
        bool strip;
        bool loggedIn;
        int64_t coins;
        int64_t isVip;
        long tag;
        bool signIn;  // else the VIP page
    } cases[] = {
        {"login, paged", false, false, 0, 1, 3000, true},
        {"login, strip", true, false, 0, 1, 3000, true},
        {"seven-day login", true, false, 0, 3, 5000, true},
        {"top-up", false, true, 10, 1, 2000, false},
        {"seven-day VIP", true, true, 0, 3, 6000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppGlobalData::shareAppGlobalData()->user()->logout();
        if (c.loggedIn) login(c.coins);
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(c.tag == 2000 ? 1 : 0);
        auto reader = FakeReader::init(c.strip);
        auto m = open(reader, chapterIdOf(0));
        auto comic = Comic1::init();
        comic->setIs_vip(c.isVip);
        auto chapter = Chapter1::init();
        chapter->setType(2);
        chapter->setPrice(50);
        chapter->setPass_time(platform::now() - 3600);
        EXPECT_FALSE(m->isReadOrNotRead_comicDTO(chapter, comic));
        auto alert = onlyAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->tag(), c.tag);
        alert->leftBtnClicked();  // "取消": nothing
        EXPECT_FALSE(reader->screen->presentedViewController());
        m->isReadOrNotRead_comicDTO(chapter, comic);
        alert = onlyAlert();
        ASSERT_TRUE(alert);
        alert->rightBtnClicked();
        auto shown = reader->screen->presentedViewController();
        ASSERT_TRUE(shown);
        if (c.signIn) {
            auto signIn = std::dynamic_pointer_cast<SignInController>(shown);
            ASSERT_TRUE(signIn);
            EXPECT_EQ(signIn->signInControllerState(), 0);
            EXPECT_EQ(signIn->delegate(), std::static_pointer_cast<SignInControllerDeleagate>(reader->screen));
        } else {
            // As the readers' own VIP prompt: the offer page in a stack of its own, which an offer's
            // payment page is pushed on, and the reader told of a purchase.
            auto stack = std::dynamic_pointer_cast<platform::NavigationController>(shown);
            ASSERT_TRUE(stack);
            auto vip = std::dynamic_pointer_cast<VipPayViewController2>(stack->topViewController());
            ASSERT_TRUE(vip);
            EXPECT_EQ(vip->backType(), 1);
            EXPECT_EQ(vip->pageState(), "漫画阅读页VIP充值");
            EXPECT_EQ(vip->delegate(), std::static_pointer_cast<vipPayDelegate>(reader->screen));
            vip->view();
            vip->tableView_didSelectRowAtIndexPath(*vip->middleTable, platform::IndexPath::forRow_inSection(1, 0));
            platform::RunLoop::main().runPending();
            auto pay = std::dynamic_pointer_cast<VipMemberViewController>(stack->topViewController());
            ASSERT_TRUE(pay);
            EXPECT_EQ(pay->month_Num(), 3);
            dismissAlerts();  // the offer's own notice that no discount rules came
            EXPECT_SCREEN_OK(pay->view(), "gate-vip-payment");
        }
        reader->screen->dismissViewControllerAnimated(false);
        dismissAlerts();
        // Put the reader away before the next case.
        reader->screen->dismissViewControllerAnimated(false);
        platform::RunLoop::main().runPending();
    }
}

TEST_F(ChapterGateTest, CoinPurchaseFromThePrompt) {
    struct Case {
        const char* name;
        kuvtest::Reply reply;
        bool bought;
        const char* alertText;
    } cases[] = {
        {"bought", kuvtest::Reply::json(R"({"code":1,"message":"购买成功了"})"), true, "购买成功了"},
        // A sale without the service's words is still told as one, never with an empty notice.
        {"bought without a word", kuvtest::Reply::json(R"({"code":"1","message":""})"), true, "购买成功"},
        // Only a whole number speaks of a sale.
        // An answer that says nothing of the sale is asked about: the service holds the chapter unbought.
        {"a code of true", kuvtest::Reply::json(R"({"code":true,"message":"购买成功"})"), false, "请求服务器失败，请检查网络设置"},
        {"a code that is no number", kuvtest::Reply::json(R"({"code":"1abc","message":"稍后再试"})"), false, "请求服务器失败，请检查网络设置"},
        {"refused", kuvtest::Reply::json(R"({"code":0,"message":"余额不足"})"), false, "余额不足"},
        // Nothing readable to tell: the user hears that the service failed, not an empty notice.
        {"message not a text", kuvtest::Reply::json(R"({"code":"-1","message":5})"), false, "请求服务器失败，请检查网络设置"},
        {"not JSON", kuvtest::Reply::text("<html>502</html>"), false, "请求服务器失败，请检查网络设置"},
        {"lost in transport", kuvtest::Reply::dropConnection(), false, "请求服务器失败，请检查网络设置"},
    };
    coinChapter(50);
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        login(80);
        Heard<ChaptersBought> bought(kBuyCoinSuccess);
        buyReply = c.reply;
        std::shared_ptr<FakeReader> reader;
        std::shared_ptr<ReadComicManager> m;
        auto alert = promptForChapter1(reader, m);
        ASSERT_TRUE(ComicCache::shareComicCacheObj()->getComicWithComicId(comicId));
        ASSERT_TRUE(alert);
        service.clearRequests();
        alert->rightBtnClicked();
        alert->removeFromSuperview();
        // Out of the store review from here on, so the sale's status-bar notice is shown.
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
        platform::StatusBarNotice::shared()->reset();
        auto huds = hudTexts();
        EXPECT_NE(std::find(huds.begin(), huds.end(), "购买中..."), huds.end());
        ASSERT_TRUE(service.waitForRequests(1));
        const auto request = service.lastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/ios/phone/buy_chapter.php");
        EXPECT_EQ(request.formField("comic_id"), comicId);
        EXPECT_EQ(request.formField("chapter_ids"), chapterIdOf(1));
        ASSERT_TRUE(runUntil([&] { return !reader->skips.empty() || !alerts().empty(); }));
        huds = hudTexts();
        EXPECT_EQ(std::find(huds.begin(), huds.end(), "购买中..."), huds.end());  // the busy HUD is closed
        const auto user = AppGlobalData::shareAppGlobalData()->user();
        const auto chapter = m->comic()->chapterList()[1];
        if (c.bought) {
            ASSERT_EQ(reader->skips.size(), 1u);
            EXPECT_EQ(reader->skips[0], std::optional<std::string>(chapterIdOf(1)));
            EXPECT_FALSE(ComicCache::shareComicCacheObj()->getComicWithComicId(comicId));
            EXPECT_TRUE(alerts().empty());
            ASSERT_FALSE(platform::StatusBarNotice::shared()->history().empty());
            EXPECT_EQ(platform::StatusBarNotice::shared()->history().back(), c.alertText);
            // The price is taken once, the chapter is bought, and the other screens hear of it.
            EXPECT_EQ(user->userCoin(), 30);
            EXPECT_EQ(chapter->buyed(), 1);
            EXPECT_EQ(chapter->is_view(), 1);
            ASSERT_EQ(bought.count(), 1u);
            EXPECT_EQ(bought.payloads()[0].comicId, comicId);
            EXPECT_EQ(bought.payloads()[0].chapterIndexes, std::vector<int64_t>{1});
        } else {
            EXPECT_EQ(user->userCoin(), 80);
            EXPECT_EQ(chapter->buyed(), 0);
            EXPECT_EQ(bought.count(), 0u);
            EXPECT_TRUE(reader->skips.empty());
            auto failure = onlyAlert();
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->alertTitleLabel()->text(), "友情提示");
            EXPECT_EQ(failure->alertContentLabel()->text(), c.alertText);
            EXPECT_FALSE(failure->coupleButton());
        }
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
        reader->screen->dismissViewControllerAnimated(false);
    }
}

// In the store's build the service takes the coins for the chapter and drops the connection before it
// answers: the gate asks for the chapter's state and then the account before it says anything, opens the
// chapter the service sold, and shows (and keeps) the balance the service holds, not the one from before
// nor one it counted itself. The purchase went once.
TEST_F(ChapterGateTest, APurchaseWhoseAnswerIsLostOpensTheChapterTheServiceSoldWithItsBalance) {
    coinChapter(50);
    login(80);
    std::atomic<int64_t> serviceCoins{80};
    service.on("POST", "/ios/phone/buy_chapter.php", [&](const kuvtest::RecordedRequest&) {
        serve([&] {
            chapters[1].buyed = 1;
            chapters[1].isView = 1;
        });
        serviceCoins = 25;  // 50 for the chapter, 5 spent elsewhere
        return kuvtest::Reply::dropConnection();
    });
    service.on("GET", kuvtest::kAccountPath, [&](const kuvtest::RecordedRequest&) {
        return kuvtest::accountReply(platform::Value::map({{"coin", serviceCoins.load()}, {"group_user", "0"}}));
    });
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
    std::shared_ptr<FakeReader> reader;
    std::shared_ptr<ReadComicManager> m;
    auto alert = promptForChapter1(reader, m);
    ASSERT_TRUE(alert);
    service.clearRequests();
    alert->rightBtnClicked();
    alert->removeFromSuperview();
    ASSERT_TRUE(runUntil([&] { return !reader->skips.empty() || !alerts().empty(); }));
    ASSERT_TRUE(runUntil([&] {
        size_t asked = 0;
        for (const auto& r : service.requests()) asked += r.path == kuvtest::kAccountPath;
        return asked == 1 && platform::HttpClient::activeTransferCount() == 0;
    }));
    platform::RunLoop::main().runPending();
    size_t purchases = 0;
    for (const auto& r : service.requests()) purchases += r.path == "/ios/phone/buy_chapter.php";
    EXPECT_EQ(purchases, 1u);
    EXPECT_TRUE(alerts().empty());
    ASSERT_EQ(reader->skips.size(), 1u);
    EXPECT_EQ(reader->skips[0], std::optional<std::string>(chapterIdOf(1)));
    EXPECT_EQ(m->comic()->chapterList()[1]->buyed(), 1);
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 25);
    EXPECT_EQ(AppGlobalData::loadUser()->userCoin(), 25);
    reader->screen->dismissViewControllerAnimated(false);
}

// A purchase is heard to its end: a reader gone while it is on its way still takes its answer, which
// closes the busy indicator.
TEST_F(ChapterGateTest, AReaderGoneMidPurchaseHearsItsAnswerAndLeavesNoBusyIndicator) {
    coinChapter(50);
    login(80);
    std::shared_ptr<FakeReader> reader;
    std::shared_ptr<ReadComicManager> m;
    ASSERT_NO_FATAL_FAILURE(confirmPurchaseAnsweredAfter(0.5, reader, m));
    auto huds = hudTexts();
    ASSERT_NE(std::find(huds.begin(), huds.end(), "购买中..."), huds.end());
    std::weak_ptr<ReadComicManager> gone = m;
    m.reset();  // the reader closes while the purchase is on its way
    EXPECT_FALSE(gone.expired());
    ASSERT_TRUE(runUntil([&] { return gone.expired(); }));
    huds = hudTexts();
    EXPECT_EQ(std::find(huds.begin(), huds.end(), "购买中..."), huds.end());
    reader->screen->dismissViewControllerAnimated(false);
}

// A purchase goes once: the prompt raised again and confirmed while the first purchase is out sends
// nothing more, and the price is taken once.
TEST_F(ChapterGateTest, APromptConfirmedAgainWhileThePurchaseIsOutSendsNoSecondPurchase) {
    coinChapter(50);
    login(80);
    std::shared_ptr<FakeReader> reader;
    std::shared_ptr<ReadComicManager> m;
    ASSERT_NO_FATAL_FAILURE(confirmPurchaseAnsweredAfter(0.6, reader, m));
    const size_t refused = reader->refusals.size();
    m->load();  // the reader asks for the chapter again: its prompt comes again
    ASSERT_TRUE(runUntil([&] { return reader->refusals.size() > refused && !alerts().empty(); }));
    auto again = onlyAlert();
    ASSERT_TRUE(again);
    again->rightBtnClicked();
    again->removeFromSuperview();
    ASSERT_TRUE(runUntil([&] { return !reader->skips.empty(); }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.9);
    size_t purchases = 0;
    for (const auto& r : service.requests()) purchases += r.path == "/ios/phone/buy_chapter.php";
    EXPECT_EQ(purchases, 1u);
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 30);
    dismissAlerts();
    reader->screen->dismissViewControllerAnimated(false);
}

// A chapter another screen sold while the gate's purchase of it was out is not charged again when the
// gate's answer (which carries no balance) comes.
TEST_F(ChapterGateTest, AChapterSoldElsewhereMeanwhileIsNotChargedAgain) {
    coinChapter(50);
    login(80);
    std::shared_ptr<FakeReader> reader;
    std::shared_ptr<ReadComicManager> m;
    ASSERT_NO_FATAL_FAILURE(confirmPurchaseAnsweredAfter(0.6, reader, m));
    AppGlobalData::shareAppGlobalData()->user()->setUserCoin(30);  // the detail page sold it and took its coins
    kBuyCoinSuccess.post(ChaptersBought{comicId, {1}});
    ASSERT_TRUE(runUntil([&] { return !reader->skips.empty(); }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 30);
    EXPECT_EQ(m->comic()->chapterList()[1]->buyed(), 1);
    reader->screen->dismissViewControllerAnimated(false);
}

// The purchase marks the chapter it was sent for, and the reader goes on to it, even when the reader has
// turned to another meanwhile.
TEST_F(ChapterGateTest, APurchaseAnsweredAfterTheReaderTurnedOnMarksTheChapterItWasSentFor) {
    coinChapter(50);
    login(80);
    std::shared_ptr<FakeReader> reader;
    std::shared_ptr<ReadComicManager> m;
    ASSERT_NO_FATAL_FAILURE(confirmPurchaseAnsweredAfter(0.6, reader, m));
    m->WithComicId_ChapterId_pageId(comicId, chapterIdOf(2), std::nullopt);  // turned on to chapter 2
    const auto& chapters = m->comic()->chapterList();
    const int64_t chapter2Buyed = chapters[2]->buyed();
    ASSERT_NE(chapter2Buyed, 1);
    ASSERT_TRUE(runUntil([&] { return chapters[1]->buyed() == 1 && !reader->skips.empty(); }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(chapters[1]->buyed(), 1);
    EXPECT_EQ(chapters[2]->buyed(), chapter2Buyed);
    // The reader goes on to the chapter bought, not the one it has turned to.
    ASSERT_EQ(reader->skips.size(), 1u);
    EXPECT_EQ(reader->skips[0], std::optional<std::string>(chapterIdOf(1)));
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 30);
    dismissAlerts();
    reader->screen->dismissViewControllerAnimated(false);
}

// The prompt's "购买" buys the chapter the prompt named, even when the reader has turned to another
// chapter while the prompt was up.
TEST_F(ChapterGateTest, APromptConfirmedAfterTheReaderTurnedOnBuysTheChapterItNamed) {
    coinChapter(50);
    login(80);
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
    std::shared_ptr<FakeReader> reader;
    std::shared_ptr<ReadComicManager> m;
    auto alert = promptForChapter1(reader, m);
    ASSERT_TRUE(alert);
    m->WithComicId_ChapterId_pageId(comicId, chapterIdOf(2), std::nullopt);  // turned on meanwhile
    service.clearRequests();
    alert->rightBtnClicked();
    alert->removeFromSuperview();
    ASSERT_TRUE(service.waitForRequests(1));
    EXPECT_EQ(service.lastRequest().formField("chapter_ids"), chapterIdOf(1));
    ASSERT_TRUE(runUntil([&] { return !reader->skips.empty(); }));
    EXPECT_EQ(reader->skips[0], std::optional<std::string>(chapterIdOf(1)));
    EXPECT_EQ(m->comic()->chapterList()[1]->buyed(), 1);
    dismissAlerts();
    reader->screen->dismissViewControllerAnimated(false);
}

// A purchase whose account logs out, and another logs in, while its answer is out was the leaving
// account's: the answer neither takes the new account's coins nor marks the chapter bought for it.
TEST_F(ChapterGateTest, APurchaseAnsweredAfterAnotherAccountLoggedInLeavesThatAccountAsItWas) {
    coinChapter(50);
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setUserId(std::string("701"));
    login(80);
    Heard<ChaptersBought> bought(kBuyCoinSuccess);
    std::shared_ptr<FakeReader> reader;
    std::shared_ptr<ReadComicManager> m;
    ASSERT_NO_FATAL_FAILURE(confirmPurchaseAnsweredAfter(0.6, reader, m));
    const auto chapter = m->comic()->chapterList()[1];
    std::weak_ptr<ReadComicManager> gone = m;
    m.reset();  // the reader closes while the purchase is on its way
    reader->screen->dismissViewControllerAnimated(false);

    // The person logs out and another account logs in before the answer.
    kuvtest::switchToAnotherAccount("k702", platform::Value::map({{"user_id", "702"}, {"coin", 40}, {"group_user", "0"}}));
    ASSERT_EQ(user->userId(), std::optional<std::string>("702"));

    ASSERT_TRUE(runUntil([&] { return gone.expired(); }));  // heard, and let go
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(user->userCoin(), 40);
    EXPECT_EQ(bought.count(), 0u);
    EXPECT_NE(chapter->buyed(), 1);
    auto huds = hudTexts();
    EXPECT_EQ(std::find(huds.begin(), huds.end(), "购买中..."), huds.end());
    user->setUserId(std::nullopt);
}

// The gate's purchase prompt was shown to one login; a logout and another login come before its "购买":
// nothing goes to the service, nothing is charged or marked, and the person is told it was not bought.
TEST_F(ChapterGateTest, APromptConfirmedAfterTheLoginChangedBuysNothing) {
    coinChapter(50);
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setUserId(std::string("701"));
    login(80);
    Heard<ChaptersBought> bought(kBuyCoinSuccess);
    std::shared_ptr<FakeReader> reader;
    std::shared_ptr<ReadComicManager> m;
    auto alert = promptForChapter1(reader, m);
    ASSERT_TRUE(alert);
    const auto chapter = m->comic()->chapterList()[1];

    kuvtest::switchToAnotherAccount("k702", platform::Value::map({{"user_id", "702"}, {"coin", 40}, {"group_user", "0"}}));
    ASSERT_EQ(user->userId(), std::optional<std::string>("702"));
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
    platform::StatusBarNotice::shared()->reset();
    service.clearRequests();
    alert->rightBtnClicked();
    alert->removeFromSuperview();
    ASSERT_TRUE(runUntil([&] { return !platform::StatusBarNotice::shared()->history().empty(); }));
    EXPECT_EQ(platform::StatusBarNotice::shared()->history().back(), BuyChapterService::kLoginChangedText);
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    for (const auto& r : service.requests()) EXPECT_NE(r.path, "/ios/phone/buy_chapter.php");
    EXPECT_EQ(user->userCoin(), 40);
    EXPECT_EQ(bought.count(), 0u);
    EXPECT_NE(chapter->buyed(), 1);
    EXPECT_TRUE(reader->skips.empty());
    auto huds = hudTexts();
    EXPECT_EQ(std::find(huds.begin(), huds.end(), "购买中..."), huds.end());
    user->setUserId(std::nullopt);
}

TEST_F(ChapterGateTest, DownloadedChaptersAreNotGated) {
    coinChapter(50);
    makeDownload(1, 5);
    auto reader = FakeReader::init();
    auto m = open(reader, chapterIdOf(1));
    m->loadComic();
    m->load();
    EXPECT_TRUE(reader->refusals.empty());
    ASSERT_EQ(reader->chapterLoads.size(), 1u);
    EXPECT_FALSE(reader->chapterLoads[0].has_value());
    EXPECT_TRUE(alerts().empty());
}

// The comic's chapters as the service answers each account: chapters 1 and 2 are coin chapters that
// only the account with the key "k701" has bought, and the service gives their pages to it alone.
class AccountsChapterGateTest : public ChapterGateTest {
protected:
    void SetUp() override {
        ChapterGateTest::SetUp();
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);  // chapters offered for coins
        isVip = 1;
        serveChapters(std::vector<ServedChapter>(4, pagesOnly(5)));
        serve([&] {
            for (int c : {1, 2}) {
                chapters[size_t(c)].type = 2;
                chapters[size_t(c)].price = 5;
                chapters[size_t(c)].buyed = 0;
                chapters[size_t(c)].isView = 0;
            }
        });
        service.on("GET", "/v3/app/ios/phone/comic/detail", [this](const kuvtest::RecordedRequest& r) {
            std::lock_guard<std::mutex> lock(servedMutex);
            const auto unbought = chapters;
            if (r.param("key") == kBuyer)
                for (int c : {1, 2}) {
                    chapters[size_t(c)].buyed = 1;
                    chapters[size_t(c)].isView = 1;
                }
            auto reply = kuvtest::Reply::json(detailJson().toJSON());
            chapters = unbought;
            if (const double delay = detailDelay; delay > 0) reply.withDelay(delay);
            return reply;
        });
        service.on("GET", "/v3/app/ios/phone/comic/chapter", [this](const kuvtest::RecordedRequest& r) {
            const std::string id = r.param("chapter_id");
            if ((id == chapterIdOf(1) || id == chapterIdOf(2)) && r.param("key") != kBuyer)
                return kuvtest::Reply::json(
                    R"({"code":1,"data":{"stateCode":2,"message":"该章节需要购买后阅读","returnData":[]}})");
            return servedChapter(r);
        });
    }
    void TearDown() override {
        AppGlobalData::shareAppGlobalData()->user()->setUserId(std::nullopt);
        ChapterGateTest::TearDown();
    }

    // The buyer reads on in the strip from chapter 0, so that the bought chapters' replies are kept
    // beside the comic with its chapters bought.
    void buyerReadsTheBoughtChapters() {
        kuvtest::switchToAnotherAccount(kBuyer, platform::Value::map({{"user_id", "701"}, {"coin", 80}, {"group_user", "0"}}),
                                        /*logOutFirst=*/false);
        auto reader = FakeReader::init(/*strip=*/true);
        auto m = readOnInTheStrip(reader);
        for (int c : {1, 2}) ASSERT_EQ(pagesOf(m, c), 5u);
        ASSERT_TRUE(runUntil([&] { return m->getChapterInfoServiceArray().empty(); }));
        platform::waitForPoolIdle();
        for (int c : {1, 2}) ASSERT_TRUE(platform::files::exists(cacheFileOf(c)));
        auto kept = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
        ASSERT_TRUE(kept);
        ASSERT_EQ(kept->chapterList()[1]->is_view(), 1);
        m->setDelegate({});
        reader->screen->dismissViewControllerAnimated(false);
    }
    // The strip opened at chapter 0 loads the chapters in reach of it, as it does when it opens.
    std::shared_ptr<ReadComicManager> readOnInTheStrip(const std::shared_ptr<FakeReader>& reader) {
        reader->driveAllChapters = true;
        auto m = open(reader, chapterIdOf(0));
        m->loadComic();
        EXPECT_TRUE(runUntil([&] { return !reader->comicInfo.empty() && m->getChapterInfoServiceArray().empty(); }));
        m->loadAllChapter();
        EXPECT_TRUE(runUntil([&] { return reader->allChaptersDone == 1; }));
        return m;
    }
    static size_t pagesOf(const std::shared_ptr<ReadComicManager>& m, int c) {
        const auto& list = m->comic()->chapterList()[size_t(c)]->pageList();
        return list ? list->size() : 0;
    }
    std::string cacheFileOf(int c) const {
        return Utility::chapterJsonCacheDirectory() + "/" + comicId + "/" + chapterIdOf(c);
    }
    void nextAccountReadsNothingOfTheBoughtChapters(bool logOutFirst);
    static constexpr const char* kBuyer = "k701";
    std::atomic<double> detailDelay{0};
};

// What an account bought stays on the device after it ends: its chapters marked bought in the kept
// comic and their pages in the kept chapter replies. Another account that logs in, after a logout or
// over it, reads neither: the paged reader offers it the chapter for coins, and the strip reading on
// from chapter 0 gets no pages of the chapters the service refuses it.
void AccountsChapterGateTest::nextAccountReadsNothingOfTheBoughtChapters(bool logOutFirst) {
    ASSERT_NO_FATAL_FAILURE(buyerReadsTheBoughtChapters());
    kuvtest::switchToAnotherAccount("k702", platform::Value::map({{"user_id", "702"}, {"coin", 40}, {"group_user", "0"}}),
                                    logOutFirst);

    auto paged = FakeReader::init();
    auto m = open(paged, chapterIdOf(1));
    m->loadComic();
    ASSERT_TRUE(runUntil([&] { return !paged->comicInfo.empty() || !paged->refusals.empty(); }));
    if (paged->refusals.empty()) {
        m->load();
        runUntil([&] { return !paged->chapterLoads.empty() || !paged->refusals.empty(); });
    }
    ASSERT_EQ(paged->refusals.size(), 1u);
    EXPECT_EQ(paged->refusals[0].first, chapterIdOf(1));
    EXPECT_EQ(paged->refusals[0].second, ReadGateRefusal::NeedsPurchase);
    EXPECT_EQ(pagesOf(m, 1), 0u);
    dismissAlerts();
    m->setDelegate({});
    paged->screen->dismissViewControllerAnimated(false);

    auto strip = FakeReader::init(/*strip=*/true);
    auto s = readOnInTheStrip(strip);
    ASSERT_EQ(strip->allChaptersDone, 1);
    EXPECT_EQ(pagesOf(s, 1), 0u);
    EXPECT_EQ(pagesOf(s, 2), 0u);
    EXPECT_EQ(pagesOf(s, 3), 5u);
    s->setDelegate({});
    strip->screen->dismissViewControllerAnimated(false);
}

TEST_F(AccountsChapterGateTest, TheAccountLoggedInAfterALogoutReadsNothingOfTheChaptersTheLastOneBought) {
    nextAccountReadsNothingOfTheBoughtChapters(/*logOutFirst=*/true);
}

TEST_F(AccountsChapterGateTest, AnAccountLoggedInOverTheBuyerReadsNothingOfTheChaptersItBought) {
    nextAccountReadsNothingOfTheBoughtChapters(/*logOutFirst=*/false);
}

// A reader left open by the buyer across a logout and another account's login: the data source holds
// the buyer's chapters (bought, with their pages). Turning back to a bought chapter under the new login
// gives neither its pages nor a pass of the gate: the new account is asked to buy it.
TEST_F(AccountsChapterGateTest, AReaderLeftOpenAcrossAnotherLoginGivesItNoneOfTheBuyersChapters) {
    kuvtest::switchToAnotherAccount(kBuyer, platform::Value::map({{"user_id", "701"}, {"coin", 80}, {"group_user", "0"}}),
                                    /*logOutFirst=*/false);
    for (bool strip : {true, false}) {
        SCOPED_TRACE(strip ? "strip" : "paged");
        kuvtest::switchToAnotherAccount(kBuyer, platform::Value::map({{"user_id", "701"}, {"coin", 80}, {"group_user", "0"}}));
        auto reader = FakeReader::init(strip);
        auto m = readOnInTheStrip(reader);
        ASSERT_EQ(pagesOf(m, 1), 5u);
        kuvtest::switchToAnotherAccount("k702", platform::Value::map({{"user_id", "702"}, {"coin", 40}, {"group_user", "0"}}));
        reader->refusals.clear();
        reader->chapterLoads.clear();
        m->WithComicId_ChapterId_pageId(comicId, chapterIdOf(1), ReadComicManager::kFirstPage);
        m->load();
        ASSERT_TRUE(runUntil([&] { return !reader->refusals.empty() || !reader->chapterLoads.empty(); }));
        ASSERT_TRUE(runUntil([&] { return !reader->refusals.empty(); }, 3)) << "the chapter was given without the gate";
        EXPECT_EQ(reader->refusals[0].first, chapterIdOf(1));
        EXPECT_EQ(reader->refusals[0].second, ReadGateRefusal::NeedsPurchase);
        EXPECT_EQ(pagesOf(m, 1), 0u);
        EXPECT_EQ(pagesOf(m, 2), 0u);
        dismissAlerts();
        ASSERT_TRUE(runUntil([&] { return m->getChapterInfoServiceArray().empty(); }));
        m->setDelegate({});
        reader->screen->dismissViewControllerAnimated(false);
    }
}

// The same, with the comic not coming when asked for again: the turn fails as a chapter that cannot be
// loaded does, and nothing of the buyer's is given meanwhile.
TEST_F(AccountsChapterGateTest, AReaderLeftOpenAcrossAnotherLoginThatCannotGetTheComicAgainSaysSo) {
    kuvtest::switchToAnotherAccount(kBuyer, platform::Value::map({{"user_id", "701"}, {"coin", 80}, {"group_user", "0"}}),
                                    /*logOutFirst=*/false);
    auto reader = FakeReader::init(/*strip=*/true);
    auto m = readOnInTheStrip(reader);
    ASSERT_EQ(pagesOf(m, 1), 5u);
    kuvtest::switchToAnotherAccount("k702", platform::Value::map({{"user_id", "702"}, {"coin", 40}, {"group_user", "0"}}));
    service.on("GET", "/v3/app/ios/phone/comic/detail", kuvtest::Reply::dropConnection());
    reader->chapterLoads.clear();
    m->WithComicId_ChapterId_pageId(comicId, chapterIdOf(1), ReadComicManager::kFirstPage);
    m->load();
    ASSERT_TRUE(runUntil([&] { return !reader->chapterLoads.empty(); }));
    EXPECT_TRUE(reader->chapterLoads[0].has_value()) << "told as a chapter loaded";
    EXPECT_TRUE(reader->refusals.empty());
    EXPECT_EQ(pagesOf(m, 1), 0u);
    m->setDelegate({});
    reader->screen->dismissViewControllerAnimated(false);
}

// A chapter reply asked for by the buyer and answered after another account logged in is not kept for
// whoever opens the chapter next.
TEST_F(AccountsChapterGateTest, AChapterAnsweredAfterTheBuyerLoggedOutIsNotKept) {
    kuvtest::switchToAnotherAccount(kBuyer, platform::Value::map({{"user_id", "701"}, {"coin", 80}, {"group_user", "0"}}),
                                    /*logOutFirst=*/false);
    auto reader = FakeReader::init();
    auto m = open(reader, chapterIdOf(0));
    m->loadComic();
    ASSERT_TRUE(runUntil([&] { return !reader->comicInfo.empty(); }));
    ASSERT_TRUE(runUntil([&] { return m->getChapterInfoServiceArray().empty(); }));
    holdChapter(2);
    m->WithComicId_ChapterId_pageId(comicId, chapterIdOf(2), ReadComicManager::kFirstPage);
    m->load();
    ASSERT_TRUE(runUntil([&] { return heldChapterRequests == 1; }));

    kuvtest::switchToAnotherAccount("k702", platform::Value::map({{"user_id", "702"}, {"coin", 40}, {"group_user", "0"}}));
    releaseChapter();
    ASSERT_TRUE(runUntil([&] { return m->getChapterInfoServiceArray().empty(); }));
    platform::waitForPoolIdle();
    EXPECT_FALSE(platform::files::exists(cacheFileOf(2)));
    m->setDelegate({});
    reader->screen->dismissViewControllerAnimated(false);
}

// The comic asked for by the buyer and answered after another account logged in carries the buyer's
// chapter states: it is not kept for the next reader of the comic.
TEST_F(AccountsChapterGateTest, AComicAnsweredAfterTheBuyerLoggedOutIsNotKept) {
    kuvtest::switchToAnotherAccount(kBuyer, platform::Value::map({{"user_id", "701"}, {"coin", 80}, {"group_user", "0"}}),
                                    /*logOutFirst=*/false);
    detailDelay = 0.5;
    auto reader = FakeReader::init();
    auto m = open(reader, chapterIdOf(1));
    m->loadComic();
    kuvtest::switchToAnotherAccount("k702", platform::Value::map({{"user_id", "702"}, {"coin", 40}, {"group_user", "0"}}));
    ASSERT_TRUE(runUntil([&] { return m->comic() != nullptr; }));
    ASSERT_EQ(m->comic()->chapterList()[1]->is_view(), 1);  // the buyer's answer
    auto kept = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    EXPECT_TRUE(!kept || kept->chapterList()[1]->is_view() != 1);
    ASSERT_TRUE(runUntil([&] { return m->getChapterInfoServiceArray().empty(); }));
    dismissAlerts();
    m->setDelegate({});
    reader->screen->dismissViewControllerAnimated(false);
}

}  // namespace
