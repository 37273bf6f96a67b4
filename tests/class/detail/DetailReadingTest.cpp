// The detail page's chapter gates, purchase prompts, the chapter purchase with its reply, purchases
// made elsewhere, and the reader opened from a row or the begin button (the real reader factory,
// the reader asking the fake service for its chapter).
#include "tests/class/detail/DetailTestSupport.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/AccountReply.h"
#include "class/service/BuyChapterService.h"
#include "class/service/SpendLedger.h"
#include "platform/uikit/StatusBarNotice.h"
#include "platform/net/HttpClient.h"

#include <chrono>
#include <future>
#include <set>

#include "class/account/SignInController.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/common/ModalNavigationController.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/download/DownloadComicViewController.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/model/Comic1.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/pay/VipPayViewController2.h"
#include "class/reader/ReelReadViewController2.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/StoreNotices.h"
#include "class/store/ReadHistory.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/TabBarController.h"
#include "tests/support/LoginKeyForTests.h"

using namespace detailtest;
using platform::IndexPath;
using platform::Value;
using Page = ComicHomePageController2;

namespace {

constexpr const char* kBuyPath = "/v3/app/ios/phone/buyChapter/buy";
constexpr const char* kChapterPath = "/v3/app/ios/phone/comic/chapter";

size_t readEvents() {
    size_t n = 0;
    for (const auto& e : platform::SecondAnalyticsSdk::events()) n += e.eventId == Page::kReadEvent;
    return n;
}

class DetailReadingTest : public DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        // The readers these tests open turn and hide the status bar (and so the screen): put back after.
        auto& application = platform::Application::sharedApplication();
        orientationAtStart = application.statusBarOrientation();
        statusBarHiddenAtStart = application.isStatusBarHidden();
        platform::UserDefaults::standard().removeObjectForKey(Page::kSortDefaultsKey);
        platform::UserDefaults::standard().removeObjectForKey(Utility::kLastSharedTimesKey);
        UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(true);
        // The page sits in the tab shell, as when opened from a tab.
        tabs = std::make_shared<platform::TabBarController>();
        tabs->setViewControllers({nav});
        window->setRootViewController(tabs);
        app->setTaviTabBarController(tabs);
        // The busy HUDs go to the application's window, not to the window of an alert being closed.
        app->setWindow(window);
        replyOverride = [this] { return kuvtest::Reply::json(replyWith(comic, chapters).toJSON()); };
        setChapters(3);
        service.on("GET", kBuyPath, [this](const kuvtest::RecordedRequest&) {
            // A test that looks at the page while the purchase is on its way holds the reply back.
            if (const auto released = buyReleased.get(); released.valid()) released.wait_for(std::chrono::seconds(5));
            return buyReply.get();
        });
        // The account as the service holds it, asked after a purchase's answer was lost: its coins are
        // serviceCoins (none in the record while it is below 0).
        service.on("GET", kuvtest::kAccountPath, [this](const kuvtest::RecordedRequest&) {
            Value user = Value::map({{"user_id", "501"}, {"group_user", "0"}});
            if (const int64_t coins = serviceCoins.get(); coins >= 0) user.set("coin", coins);
            return kuvtest::accountReply(user);
        });
        // The reader's chapter request: a chapter that cannot be read, so no page loaders start.
        service.on("GET", kChapterPath, [](const kuvtest::RecordedRequest&) {
            return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":0}})");
        });
    }
    void TearDown() override {
        if (tabs && tabs->presentedViewController()) tabs->dismissViewControllerAnimated(false);
        platform::AlertView::dismissAll();
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::nullopt));
        user->setUserCoin(0);
        user->setVipUser(std::nullopt);
        user->setShareState(0);
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
        app->setTaviTabBarController(nullptr);
        app->setWindow(nullptr);
        tabs.reset();
        auto& application = platform::Application::sharedApplication();
        application.setStatusBarOrientation(orientationAtStart);
        application.setStatusBarHidden(statusBarHiddenAtStart);
        DetailTest::TearDown();
    }

    void setChapters(int n) {
        Value list = Value::list();
        for (int c = 0; c < n; ++c) list.push(chapterJson(c));
        chapters = list;
    }
    void setChapterFields(int c, std::initializer_list<std::pair<std::string, Value>> fields) {
        Value list = Value::list();
        int i = 0;
        const Value served = chapters.get();
        for (const auto& entry : served.items()) {
            Value e = entry;
            if (i++ == c)
                for (const auto& [k, v] : fields) e.set(k, v);
            list.push(e);
        }
        chapters = list;
    }
    void login(int64_t coins) {
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::string("k")));
        user->setUserCoin(coins);
    }
    // The row showing the chapter id.
    long rowOf(const std::string& chapterId) {
        const auto& rows = page->chapterList();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->chapterId() == chapterId) return long(i);
        return -1;
    }
    void tapRow(const std::string& chapterId) {
        const long row = rowOf(chapterId);
        ASSERT_GE(row, 0);
        page->tableView_didSelectRowAtIndexPath(*page->tableView, IndexPath::forRow_inSection(row, 0));
        platform::RunLoop::main().runPending();
    }
    // The purchases sent are `sent`, the last one's answer is in and said: whether that came.
    [[nodiscard]] bool purchaseAnswered(size_t sent) {
        return runUntil([&] { return buyRequests() == sent && busyHUDs() == 0 && !alerts().empty(); });
    }
    // The chapter's row tapped and its purchase prompt confirmed: whether the prompt came.
    [[nodiscard]] bool confirmPurchaseOf(const std::string& chapterId) {
        tapRow(chapterId);
        const auto prompt = platform::AlertView::visibleAlert();
        if (!prompt) return false;
        prompt->clickButtonAtIndex(1);
        return true;
    }
    std::shared_ptr<TqAlertView> onlyAlert() {
        auto shown = alerts();
        return shown.size() == 1 ? shown[0] : nullptr;
    }
    // The row's coin prompt answered with "购买全本": the whole-book offer it raises, if one.
    std::shared_ptr<TqAlertView> wholeBookOfferFromRow(const std::string& chapterId) {
        tapRow(chapterId);
        auto coin = platform::AlertView::visibleAlert();
        if (!coin) return nullptr;
        coin->clickButtonAtIndex(2);
        platform::RunLoop::main().runPending();
        return onlyAlert();
    }
    void dismissAlerts() {
        for (const auto& a : alerts()) a->dismissAlert();
        platform::AlertView::dismissAll();
    }
    // The reader presented over the tab shell, once its presentation has completed.
    std::shared_ptr<ReelReadViewController2> presentedReader() {
        std::shared_ptr<ReelReadViewController2> reader;
        runUntil([&] {
            reader = std::dynamic_pointer_cast<ReelReadViewController2>(tabs->presentedViewController());
            return reader && tabs->isTabBarHidden() && !reader->isBeingPresented();
        });
        platform::RunLoop::main().runPending();
        return reader;
    }
    std::vector<std::string> requestedChapterIds() const {
        std::vector<std::string> ids;
        for (const auto& r : service.requests())
            if (r.path == kChapterPath) ids.push_back(r.param("chapter_id"));
        return ids;
    }
    // Account 501, logged in with 50 coins, buys chapter 1001 (three chapters of 5 coins each, none bought)
    // on the page, and the page's alerts are gone.
    void buyTheFirstChapterAsAccount501() {
    for (int c = 0; c < 3; ++c) setChapterFields(c, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 5}});
    comic.set("is_vip", 1);
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setUserId(std::string("501"));
    login(50);
    pushAndLoad();
    tapRow("1001");
    auto coin = platform::AlertView::visibleAlert();
    ASSERT_TRUE(coin);
    coin->clickButtonAtIndex(1);
    ASSERT_TRUE(purchaseAnswered(1));
    dismissAlerts();
    }
    // Chapter 1001's prompt confirmed, its purchase sent and held by the service until `release` is set.
    void confirmPurchaseHeldUntil(std::promise<void>& release) {
        buyReleased = release.get_future().share();
        ASSERT_TRUE(confirmPurchaseOf("1001"));
        ASSERT_TRUE(runUntil([&] { return buyRequests() == 1; }));
    }
    size_t buyRequests() const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == kBuyPath;
        return n;
    }

    size_t accountRequests() const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == kuvtest::kAccountPath;
        return n;
    }

    int opened = 0;
    kuvtest::Shared<int64_t> serviceCoins{-1};
    kuvtest::Shared<kuvtest::Reply> buyReply{kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"购买成功"}})")};
    kuvtest::Shared<std::shared_future<void>> buyReleased;
    std::shared_ptr<platform::TabBarController> tabs;
    platform::InterfaceOrientation orientationAtStart = platform::InterfaceOrientation::Portrait;
    bool statusBarHiddenAtStart = false;
};

TEST_F(DetailReadingTest, ATapOnAFreeChapterPresentsTheReaderAtThatChapter) {
    pushAndLoad();
    tabs->hideTabBar(false, false);
    ASSERT_EQ(page->beginReadButton->titleForState(platform::kControlStateNormal), Page::kBeginReadTitle);
    const size_t eventsBefore = readEvents();
    tapRow("1001");

    auto reader = presentedReader();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->comicId(), comicId);
    EXPECT_EQ(reader->chapterId(), "1001");
    EXPECT_EQ(reader->pageId(), "kFirstPage");
    EXPECT_EQ(readEvents(), eventsBefore + 1);
    EXPECT_EQ(page->beginReadButton->titleForState(platform::kControlStateNormal), Page::kContinueReadTitle);
    EXPECT_EQ(page->beginReadButton->titleForState(platform::kControlStateHighlighted), Page::kContinueReadTitle);
    EXPECT_TRUE(tabs->isTabBarHidden());
    // The reader asks the service for the chapter it was opened at.
    EXPECT_TRUE(runUntil([&] {
        const auto ids = requestedChapterIds();
        return std::find(ids.begin(), ids.end(), "1001") != ids.end();
    }));
}

TEST_F(DetailReadingTest, ThePageInItsOwnModalStackPresentsTheReaderItself) {
    page = ComicHomePageController2::initWithComicInfoDTO(dtoFor(comicId));
    auto modal = ModalNavigationController::initWithRootViewController(page);
    tabs->presentViewController(modal, false);
    ASSERT_TRUE(runUntil([&] { return detailRequests() >= 1 && page->comic1() && busyHUDs() == 0; }));
    platform::RunLoop::main().runPending();
    tapRow("1000");
    // The modal stack presents it, over the page; the tab shell presents nothing more.
    ASSERT_TRUE(runUntil([&] { return modal->presentedViewController() != nullptr; }));
    auto reader = std::dynamic_pointer_cast<ReelReadViewController2>(modal->presentedViewController());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->chapterId(), "1000");
    EXPECT_EQ(tabs->presentedViewController(), modal);
    modal->dismissViewControllerAnimated(false);
    tabs->dismissViewControllerAnimated(false);
}

TEST_F(DetailReadingTest, TheBeginButtonOpensWhereReadingStoppedOrAtTheFirstChapter) {
    // No history: the first chapter, at its first page.
    pushAndLoad();
    page->beginReadButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    auto reader = presentedReader();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->chapterId(), "1000");
    EXPECT_EQ(reader->pageId(), "kFirstPage");
    tabs->dismissViewControllerAnimated(false);

    // A history naming a chapter no longer listed opens at that position, without a gate.
    auto c = Comic1::init();
    c->setComicId(comicId);
    auto ch = Chapter1::init();
    ch->setChapterId("4242");
    auto p = Page1::init();
    p->setPageId("p9");
    ASSERT_TRUE(db_->inMainAddReadHistoryWithComic_chapter_page(c, ch, p));
    settle();
    page->beginReadButtonPressed();
    reader = presentedReader();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->comicId(), comicId);
    EXPECT_EQ(reader->chapterId(), "4242");
    EXPECT_EQ(reader->pageId(), "p9");
}

TEST_F(DetailReadingTest, TheBeginButtonOnlyInformsWhenTheChapterIsClosed) {
    const int64_t now = static_cast<int64_t>(platform::now());
    struct Case {
        const char* name;
        int vip;
        int type, buyed, isView;
        int64_t passAgo;
        bool vipUser;
        const char* notice;  // none: the reader opens
    } cases[] = {
        {"paid not bought", 1, 2, 0, 0, 0, false, "本章节为付费章节,蓝蛟币不足,请充值后阅读*^_^*"},
        {"paid refused before", 2, 2, -1, 0, 0, false, "本章节为付费章节,蓝蛟币不足,请充值后阅读*^_^*"},
        {"paid bought", 1, 2, 1, 0, 0, false, nullptr},
        {"readable", 1, 2, 0, 1, 0, false, nullptr},
        {"locked", 3, 0, 0, 0, 10, false, "本章节为vip章节,成为vip立即阅读*^_^*"},
        {"locked vip member", 3, 0, 0, 0, 10, true, nullptr},
        {"lock over", 3, 0, 0, 0, 604800, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        comic.set("is_vip", c.vip);
        setChapterFields(0, {{"type", c.type}, {"buyed", c.buyed}, {"is_view", c.isView}, {"price", 5},
                             {"pass_time", now - c.passAgo}});
        login(100);
        AppGlobalData::shareAppGlobalData()->user()->setVipUser(std::string(c.vipUser ? "1" : "0"));
        if (page) {
            nav->popToRootViewControllerAnimated(false);
            page.reset();
        }
        // A comic of its own each time, so the page waits for this case's reply, not a cached one.
        comicId = std::to_string(500 + ++opened);
        pushAndLoad();
        page->beginReadButtonPressed();
        platform::RunLoop::main().runPending();
        if (c.notice) {
            auto alert = onlyAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->alertContentLabel()->text(), c.notice);
            EXPECT_FALSE(alert->coupleButton());
            EXPECT_EQ(alert->tag(), 0);
            EXPECT_FALSE(tabs->presentedViewController());
            dismissAlerts();
        } else {
            EXPECT_TRUE(alerts().empty());
            ASSERT_TRUE(presentedReader());
            tabs->dismissViewControllerAnimated(false);
        }
    }
}

TEST_F(DetailReadingTest, ARowGatePromptsByTheChaptersKindAndTheUsersCoins) {
    const int64_t now = static_cast<int64_t>(platform::now());
    setChapterFields(1, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}, {"pass_time", now - 3 * 86400}});
    pushAndLoad();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    struct Case {
        const char* name;
        int vip;
        bool login;
        int coins;
        int64_t shareState;
        bool sharedLately;
        long tag;  // -1: the coin alert; 0: the reader opens
        const char* text;
    } cases[] = {
        {"enough coins", 1, true, 30, 0, false, -1, "购买此章节需要30个蓝蛟币"},
        {"short of coins", 1, true, 29, 0, false, Page::kRechargeAlertTag,
         "该章节为付费章节哦!请购买后进行阅读!阅读本章节需要消费30个蓝蛟币,您目前的蓝蛟币余额为29,余额不足,请充值!"},
        {"logged out", 1, false, 0, 0, false, Page::kPaidLoginAlertTag, "该章节为付费章节,请登录后阅读"},
        {"share reward", 1, true, 0, 1, false, 0, nullptr},
        {"sealed after a recent share", 3, true, 0, 0, true, Page::kVipSealedAlertTag,
         "即将阅读的VIP章节暂时被封印啦,7天后解封,成为蓝蛟VIP会员立即解封哦~"},
        {"locked logged out", 3, false, 0, 0, false, Page::kVipLoginAlertTag, "该章节为VIP章节,需要登录后阅读"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page->comic1()->setIs_vip(c.vip);
        user->setKey(kuvtest::loginKey(c.login ? std::optional<std::string>("k") : std::nullopt));
        user->setUserCoin(c.coins);
        user->setVipUser(std::string("0"));
        user->setShareState(c.shareState);
        user->setUserId(std::string("701"));
        platform::UserDefaults::standard().removeObjectForKey(Utility::kLastSharedTimesKey);
        if (c.sharedLately) Utility::recordRewardedShareOfAccount("701", platform::now() - 100);
        tapRow("1001");
        if (c.tag == -1) {
            auto coin = platform::AlertView::visibleAlert();
            ASSERT_TRUE(coin);
            EXPECT_EQ(coin->tag(), Page::kBuyChapterAlertTag);
            EXPECT_EQ(coin->message(), c.text);
            EXPECT_EQ(coin->numberOfButtons(), 3);
        } else if (c.tag == 0) {
            EXPECT_TRUE(alerts().empty());
            ASSERT_TRUE(presentedReader());
            EXPECT_EQ(presentedReader()->chapterId(), "1001");
            tabs->dismissViewControllerAnimated(false);
        } else {
            auto alert = onlyAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->tag(), c.tag);
            EXPECT_EQ(alert->alertContentLabel()->text(), c.text);
        }
        dismissAlerts();
    }
}

// A paid chapter's price goes through the row's gate as the service wrote it: a whole count is offered
// and sold at that count (a balance of exactly the price pays for it); a negative, garbled, fractional
// or missing price is said to have failed, nothing is sent, and the balance stays as it was. The whole
// book is not offered either while one of its chapters is unpriced.
TEST_F(DetailReadingTest, ARowSellsAPaidChapterOnlyAtAWholePrice) {
    struct Case {
        const char* name;
        std::optional<Value> price;  // none: the key is missing
        const char* offer;           // null: refused as unpriced
    };
    const std::vector<Case> cases = {
        {"whole", Value(int64_t(30)), "购买此章节需要30个蓝蛟币"},
        {"negative", Value(int64_t(-5)), nullptr},
        {"decimal text", Value("30"), "购买此章节需要30个蓝蛟币"},
        {"garbled", Value("30abc"), nullptr},
        {"fraction", Value(1.5), nullptr},
        {"missing", std::nullopt, nullptr},
    };
    Value list = Value::list();
    for (size_t i = 0; i < cases.size(); ++i) {
        Value e = chapterJson(int(i));
        e.set("type", 2);
        e.set("is_view", 0);
        if (cases[i].price) e.set("price", *cases[i].price);
        else e.remove("price");
        list.push(e);
    }
    chapters = list;
    comic.set("is_vip", 1);
    login(30);
    pushAndLoad();
    auto user = AppGlobalData::shareAppGlobalData()->user();

    // Chapters of the book are unpriced: "购买全本" from a priced chapter's prompt is refused.
    auto whole = wholeBookOfferFromRow("1000");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->alertContentLabel()->text(), ChapterPrice::kUnpricedText);
    EXPECT_EQ(buyRequests(), 0u);
    EXPECT_EQ(user->userCoin(), 30);
    dismissAlerts();
    ASSERT_TRUE(runUntil([] { return !platform::AlertView::visibleAlert(); }));

    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(1000 + i);
        const size_t sent = buyRequests();
        user->setUserCoin(30);
        tapRow(id);
        if (c.offer) {
            auto coin = platform::AlertView::visibleAlert();
            ASSERT_TRUE(coin);
            EXPECT_EQ(coin->message(), c.offer);
            coin->clickButtonAtIndex(1);
            ASSERT_TRUE(purchaseAnswered(sent + 1));
            // The reply carries no balance: the price comes off the coins, to none left.
            EXPECT_EQ(user->userCoin(), 0);
            EXPECT_EQ(page->chapterList()[size_t(rowOf(id))]->buyed(), 1);
        } else {
            EXPECT_FALSE(platform::AlertView::visibleAlert());
            auto said = onlyAlert();
            ASSERT_TRUE(said);
            EXPECT_EQ(said->alertContentLabel()->text(), ChapterPrice::kUnpricedText);
            platform::RunLoop::main().runPending();
            EXPECT_EQ(buyRequests(), sent);
            EXPECT_EQ(user->userCoin(), 30);
            EXPECT_EQ(page->chapterList()[size_t(rowOf(id))]->is_view(), 0);
            EXPECT_FALSE(tabs->presentedViewController());
        }
        dismissAlerts();
        ASSERT_TRUE(runUntil([] { return !platform::AlertView::visibleAlert(); }));
    }

}

TEST_F(DetailReadingTest, TheLoginVipAndTopUpPromptsPushTheirScreensOnThePagesStack) {
    pushAndLoad();
    struct Case {
        long tag;
        long index;
        bool signIn, vip, topUp;
        uint64_t previousPageType;
    } cases[] = {
        {Page::kVipLoginAlertTag, 1, true, false, false, 1},   {Page::kPaidLoginAlertTag, 1, true, false, false, 3},
        {Page::kVipSealedAlertTag, 1, false, true, false, 0},  {Page::kVipLoginAlertTag, 0, false, false, false, 0},
        {Page::kVipSealedAlertTag, 0, false, false, false, 0}, {Page::kRechargeAlertTag, 1, false, false, true, 0},
        {Page::kRechargeAlertTag, 0, false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag * 10 + c.index);
        auto alert = Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string("x"), std::string("提示"), c.tag, std::string("取消"), std::string("好"), page);
        if (c.index == 1) alert->rightBtnClicked();
        else alert->leftBtnClicked();
        platform::RunLoop::main().runPending();
        auto top = nav->topViewController();
        auto signIn = std::dynamic_pointer_cast<SignInController>(top);
        auto vip = std::dynamic_pointer_cast<VipPayViewController2>(top);
        auto topUp = std::dynamic_pointer_cast<LirraCoinChargeViewController>(top);
        EXPECT_EQ(bool(signIn), c.signIn);
        EXPECT_EQ(bool(vip), c.vip);
        EXPECT_EQ(bool(topUp), c.topUp);
        if (signIn) {
            EXPECT_EQ(signIn->signInControllerState(), 0);
            EXPECT_EQ(signIn->previousPageType(), c.previousPageType);
        }
        if (topUp) {
            EXPECT_EQ(topUp->pageState(), "漫画详情蓝蛟币充值");
            EXPECT_EQ(topUp->bType(), 0);
        }
        if (vip) {
            EXPECT_EQ(vip->pageState(), "漫画详情VIP充值");
        }
        if (top != page) nav->popViewControllerAnimated(false);
        platform::RunLoop::main().runPending();
    }
}

TEST_F(DetailReadingTest, BuyingTheWholeBookTakesItsPriceAndMarksTheChaptersItNamedBought) {
    chapterCount = 3;
    setChapterFields(0, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 10}});
    setChapterFields(1, {{"type", 2}, {"buyed", 1}, {"is_view", 1}, {"price", 20}});
    setChapterFields(2, {{"type", 2}, {"buyed", -1}, {"is_view", 0}, {"price", 30}});
    comic.set("is_vip", 1);
    login(100);
    pushAndLoad();
    EXPECT_EQ(page->wholeBookPrice(), 10);

    auto book = wholeBookOfferFromRow("1000");
    ASSERT_TRUE(book);
    EXPECT_EQ(book->tag(), Page::kBuyBookAlertTag);
    EXPECT_EQ(book->alertContentLabel()->text(), "购买本书需要10蓝蛟币");
    std::promise<void> release;
    buyReleased = release.get_future().share();
    book->rightBtnClicked();
    platform::RunLoop::main().runPending();
    EXPECT_EQ(busyHUDs(), 1u);
    release.set_value();
    ASSERT_TRUE(runUntil([&] { return buyRequests() == 1 && busyHUDs() == 0; }));
    for (const auto& r : service.requests())
        if (r.path == kBuyPath) {
            EXPECT_EQ(r.param("chapter"), "[1000]");
            EXPECT_EQ(r.param("comicId"), "77");
        }
    EXPECT_EQ(page->buyType(), 1);

    auto user = AppGlobalData::shareAppGlobalData()->user();
    EXPECT_EQ(user->userCoin(), 90);
    // The chapters the purchase sent are bought, the one held bought stays so, and the one left out of
    // the offer (not bought, "buyed" -1) is not shown bought: on the page, in the comic, in the cache.
    auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    ASSERT_TRUE(cached);
    auto expectBought = [&](const std::string& id, int64_t isView, int64_t buyed) {
        SCOPED_TRACE(id);
        const auto& row = page->chapterList()[size_t(rowOf(id))];
        EXPECT_EQ(row->is_view(), isView);
        EXPECT_EQ(row->buyed(), buyed);
        for (const auto& chapters : {page->comic1()->chapterList(), cached->chapterList()})
            for (const auto& ch : chapters)
                if (ch->chapterId() == id) {
                    EXPECT_EQ(ch->is_view(), isView);
                    EXPECT_EQ(ch->buyed(), buyed);
                }
    };
    expectBought("1000", 1, 1);
    expectBought("1001", 1, 1);
    expectBought("1002", 0, -1);

    // The reply's message, and its "进去阅读" opens the chapter.
    auto done = onlyAlert();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->tag(), Page::kBoughtAlertTag);
    EXPECT_EQ(done->alertContentLabel()->text(), "购买成功");
    done->rightBtnClicked();
    platform::RunLoop::main().runPending();
    auto reader = presentedReader();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->chapterId(), "1000");
    tabs->dismissViewControllerAnimated(false);

    // The detail asked again still says so: the page does not hold the chapter left out as bought.
    const size_t before = detailRequests();
    reload();
    ASSERT_TRUE(runUntil([&] { return detailRequests() > before && busyHUDs() == 0; }));
    platform::RunLoop::main().runPending();
    cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    ASSERT_TRUE(cached);
    expectBought("1002", 0, -1);
}

// The whole book is the paid chapters not bought: free and VIP chapters, and one held bought, are neither
// priced nor named. Every chapter it names is bought, on the page and in the comic kept for the readers
// (which would otherwise charge them again).
TEST_F(DetailReadingTest, AWholeBookSaleOfSeveralChaptersNamesAndMarksOnlyThePaidOnesItPriced) {
    setChapters(5);
    setChapterFields(0, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 5}});
    setChapterFields(1, {{"type", 0}, {"buyed", 0}, {"is_view", 1}, {"price", 3}});  // free
    setChapterFields(2, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 7}});
    setChapterFields(3, {{"type", 3}, {"buyed", 0}, {"is_view", 0}, {"price", 9}});  // VIP
    setChapterFields(4, {{"type", 2}, {"buyed", 1}, {"is_view", 1}, {"price", 11}});
    comic.set("is_vip", 1);
    login(100);
    pushAndLoad();
    auto book = wholeBookOfferFromRow("1000");
    ASSERT_TRUE(book);
    EXPECT_EQ(book->alertContentLabel()->text(), "购买本书需要12蓝蛟币");
    book->rightBtnClicked();
    ASSERT_TRUE(purchaseAnswered(1));
    for (const auto& r : service.requests())
        if (r.path == kBuyPath) EXPECT_EQ(r.param("chapter"), "[1002,1000]");
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 88);
    auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    ASSERT_TRUE(cached);
    struct Expected {
        const char* id;
        int64_t isView, buyed;
    } expected[] = {{"1000", 1, 1}, {"1001", 1, 0}, {"1002", 1, 1}, {"1003", 0, 0}, {"1004", 1, 1}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        const auto& row = page->chapterList()[size_t(rowOf(e.id))];
        EXPECT_EQ(row->is_view(), e.isView);
        EXPECT_EQ(row->buyed(), e.buyed);
        for (const auto* chapters : {&page->comic1()->chapterList(), &cached->chapterList()}) {
            size_t found = 0;
            for (const auto& ch : *chapters)
                if (ch->chapterId() == e.id) {
                    ++found;
                    EXPECT_EQ(ch->is_view(), e.isView);
                    EXPECT_EQ(ch->buyed(), e.buyed);
                }
            EXPECT_EQ(found, 1u);
        }
    }
}

// The whole-book offer and its purchase are one list: a detail reply that comes between them (a new
// paid chapter listed) changes neither what is sent nor what is taken.
TEST_F(DetailReadingTest, TheWholeBookPurchaseSendsTheListItsOfferPriced) {
    for (int c = 0; c < 3; ++c) setChapterFields(c, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 5 + c}});
    comic.set("is_vip", 1);
    login(100);
    pushAndLoad();
    auto book = wholeBookOfferFromRow("1000");
    ASSERT_TRUE(book);
    EXPECT_EQ(book->alertContentLabel()->text(), "购买本书需要18蓝蛟币");

    setChapters(4);
    for (int c = 0; c < 4; ++c) setChapterFields(c, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 5 + c}});
    ASSERT_TRUE(runUntil([&] { return page->getComicBaseInfoService()->runningTransferCount() == 0; }));
    const size_t before = detailRequests();
    page->sendComicInfoRequest();
    ASSERT_TRUE(runUntil([&] { return detailRequests() > before && busyHUDs() == 0 && rowOf("1003") >= 0; }));
    platform::RunLoop::main().runPending();

    book->rightBtnClicked();
    ASSERT_TRUE(purchaseAnswered(1));
    for (const auto& r : service.requests())
        if (r.path == kBuyPath) EXPECT_EQ(r.param("chapter"), "[1002,1001,1000]");  // the rows as shown, newest first
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 82);
    for (const char* id : {"1000", "1001", "1002"}) EXPECT_EQ(page->chapterList()[size_t(rowOf(id))]->buyed(), 1) << id;
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1003"))]->buyed(), 0);
    EXPECT_EQ(page->wholeBookPrice(), 8);
}

// A whole-book sale leaves the service's balance when its answer carries one (0 included), else the
// balance less the offer's price, the price of several chapters, taken once.
TEST_F(DetailReadingTest, AWholeBookSaleLeavesTheServicesBalanceOrTheOfferCounted) {
    struct Case {
        const char* name;
        const char* returnData;  // "" when the answer carries no balance
        int64_t after;
    } cases[] = {
        {"the service's figure", R"(,"returnData":{"coin":61})", 61},
        {"the service's 0", R"(,"returnData":{"coin":0})", 0},
        {"counted here", "", 82},
    };
    for (int c = 0; c < 3; ++c) setChapterFields(c, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 5 + c}});
    comic.set("is_vip", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buyReply = kuvtest::Reply::json(std::string(R"({"code":1,"data":{"stateCode":1,"message":"购买成功")") +
                                        c.returnData + "}}");
        login(100);
        pushAndLoad();
        auto book = wholeBookOfferFromRow("1000");
        ASSERT_TRUE(book);
        EXPECT_EQ(book->alertContentLabel()->text(), "购买本书需要18蓝蛟币");
        const size_t sent = buyRequests();
        book->rightBtnClicked();
        ASSERT_TRUE(purchaseAnswered(sent + 1));
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), c.after);
        dismissAlerts();
        nav->popToRootViewControllerAnimated(false);
        ComicCache::shareComicCacheObj()->removeCacheComicWithComicId(comicId);
    }
}

// A chapter another screen sold while this page's purchase of it was out is not counted again when the
// answer (carrying no balance) comes; an answer that carries the balance is taken as it is, 0 included.
TEST_F(DetailReadingTest, AOneChapterSaleTakesItsPriceOnceOrTheServicesBalance) {
    setChapterFields(1, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
    setChapterFields(2, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 20}});
    comic.set("is_vip", 1);
    login(50);
    pushAndLoad();
    auto user = AppGlobalData::shareAppGlobalData()->user();

    tapRow("1001");
    auto coin = platform::AlertView::visibleAlert();
    ASSERT_TRUE(coin);
    std::promise<void> release;
    buyReleased = release.get_future().share();
    coin->clickButtonAtIndex(1);
    platform::RunLoop::main().runPending();
    user->setUserCoin(20);  // the reader sold it meanwhile and took its coins
    kBuyCoinSuccess.post(ChaptersBought{comicId, {1}});
    release.set_value();
    ASSERT_TRUE(purchaseAnswered(1));
    EXPECT_EQ(user->userCoin(), 20);
    dismissAlerts();
    buyReleased = std::shared_future<void>();

    // Sold without the service's words: the sale is still told, never with an empty prompt.
    buyReply = kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"","returnData":{"coin":0}}})");
    tapRow("1002");
    coin = platform::AlertView::visibleAlert();
    ASSERT_TRUE(coin);
    EXPECT_EQ(coin->message(), "购买此章节需要20个蓝蛟币");  // exactly the balance is enough
    coin->clickButtonAtIndex(1);
    ASSERT_TRUE(purchaseAnswered(2));
    EXPECT_EQ(alerts().back()->alertContentLabel()->text(), "购买成功");
    EXPECT_EQ(user->userCoin(), 0);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1002"))]->buyed(), 1);
}

TEST_F(DetailReadingTest, ARefusedOrLostPurchaseChangesNothing) {
    setChapterFields(1, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
    comic.set("is_vip", 1);
    login(50);
    pushAndLoad();
    auto user = AppGlobalData::shareAppGlobalData()->user();

    buyReply = kuvtest::Reply::json(R"({"code":-1,"msg":"余额不足"})");
    ASSERT_TRUE(confirmPurchaseOf("1001"));
    platform::RunLoop::main().runPending();
    platform::RunLoop::main().runPending();
    ASSERT_TRUE(runUntil([&] { return buyRequests() == 1 && busyHUDs() == 0; }));
    for (const auto& r : service.requests())
        if (r.path == kBuyPath) {
            EXPECT_EQ(r.param("chapter"), "[1001]");
        }
    auto refused = onlyAlert();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->alertContentLabel()->text(), "余额不足");
    EXPECT_EQ(user->userCoin(), 50);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1001"))]->is_view(), 0);
    dismissAlerts();

    // A purchase whose answer never came, or cannot be read, says the service failed: the HUD does not
    // just go away as if nothing had been asked. Nothing is marked or taken.
    struct Lost {
        const char* what;
        kuvtest::Reply reply;
    };
    const Lost lost[] = {
        {"unreadable", kuvtest::Reply::json("not gzip at all").withHeader("Content-Encoding", "gzip")},
        {"not JSON", kuvtest::Reply::text("<html>502</html>")},
        {"no code", kuvtest::Reply::json(R"({"data":{"stateCode":1}})")},
        {"dropped connection", kuvtest::Reply::dropConnection()},
    };
    size_t sent = buyRequests();
    for (const auto& l : lost) {
        SCOPED_TRACE(l.what);
        buyReply = l.reply;
        ASSERT_TRUE(runUntil([] { return !platform::AlertView::visibleAlert(); }));
        ASSERT_TRUE(confirmPurchaseOf("1001"));
        platform::RunLoop::main().runPending();
        ASSERT_TRUE(runUntil([&] { return buyRequests() > sent && busyHUDs() == 0 && !alerts().empty(); }));
        sent = buyRequests();
        auto said = onlyAlert();
        ASSERT_TRUE(said);
        EXPECT_NE(said->tag(), Page::kBoughtAlertTag);
        EXPECT_EQ(said->alertContentLabel()->text(), "请求服务器失败，请检查网络设置");
        EXPECT_EQ(user->userCoin(), 50);
        EXPECT_EQ(page->chapterList()[size_t(rowOf("1001"))]->is_view(), 0);
        EXPECT_FALSE(page->isReadyLoading());
        dismissAlerts();
    }

    // Bought at last: the coins go down by the price and the row reads.
    buyReply = kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"好了"}})");
    ASSERT_TRUE(runUntil([] { return !platform::AlertView::visibleAlert(); }));  // the last one has gone
    tapRow("1001");
    ASSERT_TRUE(platform::AlertView::visibleAlert());
    EXPECT_EQ(platform::AlertView::visibleAlert()->message(), "购买此章节需要30个蓝蛟币");
    EXPECT_EQ(page->chapterDTO()->chapterId(), "1001");
    platform::AlertView::visibleAlert()->clickButtonAtIndex(1);
    platform::RunLoop::main().runPending();
    runUntil([&] { return buyRequests() > sent && busyHUDs() == 0; });
    ASSERT_EQ(buyRequests(), sent + 1);
    ASSERT_EQ(busyHUDs(), 0u);
    EXPECT_EQ(page->buyType(), 0);
    EXPECT_EQ(user->userCoin(), 20);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1001"))]->is_view(), 1);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1000"))]->buyed(), 0);
}

// The service takes the coins and drops the connection before it answers: the page asks for the
// chapters again and for the account, shows the chapter bought and the balance the service holds (here
// not what this page would count: the account was given coins elsewhere too), and does not ask to be
// paid again.
// A lost answer for a chapter the service did not sell is still told as the failure.
TEST_F(DetailReadingTest, APurchaseWhoseAnswerIsLostShowsWhatTheServiceHolds) {
    setChapterFields(1, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
    setChapterFields(2, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 20}});
    comic.set("is_vip", 1);
    login(50);
    pushAndLoad();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    service.on("GET", kBuyPath, [this](const kuvtest::RecordedRequest& r) {
        if (r.param("chapter") == "[1001]") {
            setChapterFields(1, {{"buyed", 1}, {"is_view", 1}});
            serviceCoins = 25;
        }
        return kuvtest::Reply::dropConnection();
    });

    ASSERT_TRUE(confirmPurchaseOf("1001"));
    ASSERT_TRUE(purchaseAnswered(1));
    auto said = onlyAlert();
    ASSERT_TRUE(said);
    EXPECT_EQ(said->tag(), Page::kBoughtAlertTag);
    EXPECT_EQ(accountRequests(), 1u);
    EXPECT_EQ(user->userCoin(), 25);
    EXPECT_EQ(AppGlobalData::loadUser()->userCoin(), 25);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1001"))]->buyed(), 1);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1001"))]->is_view(), 1);
    dismissAlerts();
    ASSERT_TRUE(runUntil([] { return !platform::AlertView::visibleAlert(); }));

    // The chapter now opens: no second payment is asked for.
    tapRow("1001");
    EXPECT_FALSE(platform::AlertView::visibleAlert());
    ASSERT_TRUE(presentedReader());
    tabs->dismissViewControllerAnimated(false);
    EXPECT_EQ(buyRequests(), 1u);

    // Not taken: the chapter stays unbought, the coins stay, and the failure is said.
    ASSERT_TRUE(confirmPurchaseOf("1002"));
    ASSERT_TRUE(purchaseAnswered(2));
    said = onlyAlert();
    ASSERT_TRUE(said);
    EXPECT_EQ(said->alertContentLabel()->text(), "请求服务器失败，请检查网络设置");
    EXPECT_EQ(user->userCoin(), 25);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1002"))]->buyed(), 0);
}

// The first purchase's answer is lost and its chapters' states are still being asked for when the next
// chapter's prompt is confirmed: nothing more is sent (the first sale may have been made), the person is
// told so, and once the service has answered the balance shown and saved is the service's (50 of 80,
// not 80 as if the first sale never was); a purchase afterwards goes out as usual.
TEST_F(DetailReadingTest, APurchaseConfirmedWhileALostAnswerIsAskedAboutIsNotSent) {
    setChapterFields(1, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
    setChapterFields(2, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 20}});
    comic.set("is_vip", 1);
    login(80);
    pushAndLoad();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    service.on("GET", kBuyPath, [this](const kuvtest::RecordedRequest& r) {
        if (r.param("chapter") != "[1001]") return buyReply.get();
        setChapterFields(1, {{"buyed", 1}, {"is_view", 1}});
        serviceCoins = 50;
        replyDelay = 0.6;  // the states asked for next come late
        return kuvtest::Reply::dropConnection();
    });
    const size_t before = detailRequests();
    ASSERT_TRUE(confirmPurchaseOf("1001"));
    ASSERT_TRUE(runUntil([&] { return detailRequests() > before; }));
    dismissAlerts();
    ASSERT_TRUE(runUntil([] { return !platform::AlertView::visibleAlert(); }));

    tapRow("1002");
    ASSERT_TRUE(platform::AlertView::visibleAlert());
    EXPECT_EQ(platform::AlertView::visibleAlert()->tag(), Page::kBuyChapterAlertTag);
    platform::AlertView::visibleAlert()->clickButtonAtIndex(1);
    platform::RunLoop::main().runPending();
    auto said = onlyAlert();
    ASSERT_TRUE(said);
    EXPECT_EQ(said->alertContentLabel()->text(), SpendLedger::kUnsettledText);
    dismissAlerts();

    ASSERT_TRUE(runUntil([&] { return accountRequests() == 1 && busyHUDs() == 0 && !alerts().empty(); }));
    replyDelay = 0.0;
    EXPECT_EQ(onlyAlert() ? onlyAlert()->tag() : 0, Page::kBoughtAlertTag);
    EXPECT_EQ(buyRequests(), 1u);
    EXPECT_EQ(user->userCoin(), 50);
    EXPECT_EQ(AppGlobalData::loadUser()->userCoin(), 50);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1001"))]->buyed(), 1);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1002"))]->buyed(), 0);
    dismissAlerts();
    ASSERT_TRUE(runUntil([] { return !platform::AlertView::visibleAlert(); }));

    // Settled: the next purchase goes out, and its price comes off the service's balance.
    ASSERT_TRUE(confirmPurchaseOf("1002"));
    ASSERT_TRUE(purchaseAnswered(2));
    EXPECT_EQ(user->userCoin(), 30);
}

// The launch's automatic login, asked before a purchase and answered after it, carries the balance from
// before the sale (and the tickets and membership with it): the balance the purchase's answer gave
// stays, shown and saved. A renewal asked after the sale is taken.
TEST_F(DetailReadingTest, ALaunchRenewalAnsweredAfterAPurchaseLeavesTheBalanceThePurchaseGave) {
    setChapterFields(1, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
    comic.set("is_vip", 1);
    login(80);
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setTicket(4);
    user->setVipUser(std::string("1"));
    user->setVip_end_time(1800000000.0);
    pushAndLoad();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    serviceCoins = 80;
    service.on("GET", kuvtest::kAccountPath, [this, released](const kuvtest::RecordedRequest&) {
        released.wait_for(std::chrono::seconds(5));
        return kuvtest::accountReply(Value::map({{"user_id", "501"}, {"coin", serviceCoins.get()}, {"ticket", 2},
                                                 {"group_user", "0"}, {"vip_end_time", 1700000000}}));
    });
    app->autoLogin();
    ASSERT_TRUE(runUntil([&] { return accountRequests() == 1; }));

    buyReply = kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"购买成功","returnData":{"coin":50}}})");
    ASSERT_TRUE(confirmPurchaseOf("1001"));
    ASSERT_TRUE(purchaseAnswered(1));
    EXPECT_EQ(user->userCoin(), 50);

    release.set_value();
    ASSERT_TRUE(runUntil([] { return platform::HttpClient::activeTransferCount() == 0; }));
    platform::RunLoop::main().runPending();
    for (const auto& u : {user, AppGlobalData::loadUser()}) {
        EXPECT_EQ(u->userCoin(), 50);
        EXPECT_EQ(u->ticket(), 4);
        EXPECT_EQ(u->vipUser(), std::optional<std::string>("1"));
        EXPECT_EQ(u->vip_end_time(), std::optional<double>(1800000000.0));
    }

    serviceCoins = 45;
    app->autoLogin();
    ASSERT_TRUE(runUntil([&] { return accountRequests() == 2 && platform::HttpClient::activeTransferCount() == 0; }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(user->userCoin(), 45);
    EXPECT_EQ(user->ticket(), 2);
    EXPECT_EQ(AppGlobalData::loadUser()->userCoin(), 45);
}

// The purchase's answer is lost and the page is left while the chapters' states are asked for again:
// the states are heard all the same, and a sale the service made is applied (the balance less the
// price, the chapter bought in the kept comic); after a logout and a login of the same account meanwhile
// it lands nowhere.
TEST_F(DetailReadingTest, AStatesRecheckAnsweredAfterThePageWasLeftIsAppliedOnlyInItsLogin) {
    for (bool relogin : {false, true}) {
        SCOPED_TRACE(relogin ? "logged in again" : "page left");
        setChapterFields(1, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
        comic.set("is_vip", 1);
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setUserId(std::string("123"));
        login(50);
        ComicCache::shareComicCacheObj()->removeCacheComicWithComicId(comicId);
        replyDelay = 0.0;
        pushAndLoad();
        service.on("GET", kBuyPath, [this](const kuvtest::RecordedRequest& r) {
            if (r.param("chapter") == "[1001]") setChapterFields(1, {{"buyed", 1}, {"is_view", 1}});
            replyDelay = 0.6;  // the states asked for next come late
            return kuvtest::Reply::dropConnection();
        });
        const size_t before = detailRequests();
        ASSERT_TRUE(confirmPurchaseOf("1001"));
        ASSERT_TRUE(runUntil([&] { return detailRequests() > before; }));
        nav->popToRootViewControllerAnimated(false);
        page.reset();
        if (relogin)
            kuvtest::switchToAnotherAccount("k", platform::Value::map({{"user_id", "123"}, {"coin", 40}, {"group_user", "0"}}));
        user = AppGlobalData::shareAppGlobalData()->user();
        // A sale found asks the account next (in its own login only).
        ASSERT_TRUE(runUntil([&] {
            return platform::HttpClient::activeTransferCount() == 0 && accountRequests() == (relogin ? 0u : 1u) &&
                   !SpendLedger::spendOpen();
        }));
        platform::RunLoop::main().runPending();
        EXPECT_EQ(buyRequests(), 1u);
        auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
        if (!relogin) {
            EXPECT_EQ(user->userCoin(), 20);
            ASSERT_TRUE(cached);
            EXPECT_EQ(cached->chapterList()[1]->buyed(), 1);
        } else {
            EXPECT_EQ(user->userCoin(), 40);
            if (cached) EXPECT_NE(cached->chapterList()[1]->buyed(), 1);
        }
        dismissAlerts();
        platform::AlertView::dismissAll();
        service.clearRequests();
        replyDelay = 0.0;
        user->setUserId(std::nullopt);
    }
}

// The service may take the coins and drop the connection before it answers: the purchase must not go
// out again on its own, whatever connection it went out on.
TEST_F(DetailReadingTest, APurchaseWhoseConnectionDropsIsSentOnce) {
    setChapterFields(1, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
    setChapterFields(2, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
    comic.set("is_vip", 1);
    login(100);
    pushAndLoad();
    buyReply = kuvtest::Reply::dropConnection();
    size_t sent = 0;
    for (const char* id : {"1001", "1002", "1001"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(runUntil([] { return !platform::AlertView::visibleAlert(); }));
        ASSERT_TRUE(confirmPurchaseOf(id));
        platform::RunLoop::main().runPending();
        // Told of the failure only once the transfer has given up.
        ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0 && !alerts().empty(); }));
        EXPECT_EQ(buyRequests(), ++sent);
        dismissAlerts();
    }
}

// A purchase goes once: the row's prompt answered again while the first purchase is out sends nothing
// more, and the price is taken once.
TEST_F(DetailReadingTest, BuyingAgainWhileAPurchaseIsOutSendsNoSecondPurchase) {
    setChapterFields(1, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
    comic.set("is_vip", 1);
    login(100);
    pushAndLoad();
    std::promise<void> release;
    confirmPurchaseHeldUntil(release);
    if (HasFatalFailure()) return;
    // The first prompt has gone; the row's prompt comes again and is confirmed again.
    ASSERT_TRUE(runUntil([] { return !platform::AlertView::visibleAlert(); }));
    tapRow("1001");
    auto again = platform::AlertView::visibleAlert();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->tag(), Page::kBuyChapterAlertTag) << again->message();
    ASSERT_TRUE(again->clickButtonAtIndex(1));
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    release.set_value();
    ASSERT_TRUE(runUntil([&] {
        return busyHUDs() == 0 && !alerts().empty() && platform::HttpClient::activeTransferCount() == 0;
    }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(buyRequests(), 1u);
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 70);
    buyReleased = std::shared_future<void>();
}

// A purchase answered after its account logged out and another logged in was the leaving account's:
// the account logged in keeps its coins, and the page marks nothing bought for it.
TEST_F(DetailReadingTest, APurchaseAnsweredAfterAnotherAccountLoggedInLeavesThatAccountAsItWas) {
    setChapterFields(1, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
    comic.set("is_vip", 1);
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setUserId(std::string("501"));
    login(100);
    pushAndLoad();
    std::promise<void> release;
    confirmPurchaseHeldUntil(release);
    if (HasFatalFailure()) return;

    kuvtest::switchToAnotherAccount("k502", Value::map({{"user_id", "502"}, {"coin", 40}, {"group_user", "0"}}));
    ASSERT_EQ(user->userId(), std::optional<std::string>("502"));
    release.set_value();
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0 && platform::HttpClient::activeTransferCount() == 0; }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(user->userCoin(), 40);
    for (const auto& a : alerts()) EXPECT_NE(a->tag(), Page::kBoughtAlertTag);
    if (auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId))
        EXPECT_NE(cached->chapterList()[1]->buyed(), 1);
    const long row = rowOf("1001");
    ASSERT_GE(row, 0);
    EXPECT_NE(page->chapterList()[size_t(row)]->buyed(), 1);
    buyReleased = std::shared_future<void>();
    user->setUserId(std::nullopt);
}

// A purchase prompt (one chapter, the whole book) shown to one login and confirmed after a logout and
// another login: nothing goes to the service, nothing is charged or marked, and the person is told.
TEST_F(DetailReadingTest, APurchasePromptConfirmedAfterTheLoginChangedBuysNothing) {
    chapterCount = 3;
    setChapterFields(1, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
    setChapterFields(2, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 20}});
    comic.set("is_vip", 1);
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setUserId(std::string("501"));
    login(100);
    pushAndLoad();
    for (bool wholeBook : {false, true}) {
        SCOPED_TRACE(wholeBook ? "whole book" : "one chapter");
        user = AppGlobalData::shareAppGlobalData()->user();
        user->setUserId(std::string("501"));
        login(100);
        std::shared_ptr<TqAlertView> book;
        std::shared_ptr<platform::AlertView> coin;
        if (wholeBook) {
            book = wholeBookOfferFromRow("1001");
            ASSERT_TRUE(book);
            ASSERT_EQ(book->tag(), Page::kBuyBookAlertTag);
        } else {
            tapRow("1001");
            coin = platform::AlertView::visibleAlert();
            ASSERT_TRUE(coin);
        }

        kuvtest::switchToAnotherAccount("k502", Value::map({{"user_id", "502"}, {"coin", 40}, {"group_user", "0"}}));
        user = AppGlobalData::shareAppGlobalData()->user();
        ASSERT_EQ(user->userId(), std::optional<std::string>("502"));
        const size_t noticesBefore = platform::StatusBarNotice::shared()->history().size();

        if (wholeBook) book->rightBtnClicked();
        else ASSERT_TRUE(coin->clickButtonAtIndex(1));
        ASSERT_TRUE(runUntil([&] { return platform::StatusBarNotice::shared()->history().size() > noticesBefore; }));
        EXPECT_EQ(platform::StatusBarNotice::shared()->history().back(), BuyChapterService::kLoginChangedText);
        EXPECT_EQ(busyHUDs(), 0u);
        EXPECT_EQ(buyRequests(), 0u);
        EXPECT_EQ(user->userCoin(), 40);
        for (const auto& a : alerts()) EXPECT_NE(a->tag(), Page::kBoughtAlertTag);
        for (const char* id : {"1001", "1002"}) {
            const long row = rowOf(id);
            ASSERT_GE(row, 0);
            EXPECT_NE(page->chapterList()[size_t(row)]->buyed(), 1);
        }
        dismissAlerts();
        user->setUserId(std::nullopt);
    }
}

TEST_F(DetailReadingTest, APurchaseTheServiceRefusesChangesNothingAndSaysWhy) {
    // The service refuses inside its usual envelope: "code" 1 with a "stateCode" that is not above 0.
    struct Case {
        const char* name;
        const char* reply;
        const char* shown;
        bool forDownload;  // bought from the row's download button rather than by a tap on the row
    } cases[] = {
        {"refused", R"({"code":1,"data":{"stateCode":0,"message":"蓝蛟币余额不足,请充值"}})", "蓝蛟币余额不足,请充值", false},
        {"refused, for a download", R"({"code":1,"data":{"stateCode":0,"message":"蓝蛟币余额不足,请充值"}})",
         "蓝蛟币余额不足,请充值", true},
        {"refused below zero", R"({"code":1,"data":{"stateCode":-1,"message":"章节不存在"}})", "章节不存在", false},
        {"no state at all", R"({"code":1,"data":{"message":"稍后再试"}})", "稍后再试", true},
        // Without the service's words the failure is said in the page's: an empty notice says nothing.
        {"refused without a word", R"({"code":1,"data":{"stateCode":0}})", "请求服务器失败，请检查网络设置", false},
        {"a state that is no number", R"({"code":1,"data":{"stateCode":"2abc","message":"稍后再试"}})", "稍后再试", false},
    };
    DownloadManagerTwo::resetForTests();
    setChapterFields(1, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
    comic.set("is_vip", 1);
    login(50);
    pushAndLoad();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buyReply = kuvtest::Reply::json(c.reply);
        if (c.forDownload) {
            page->tableView->layoutIfNeeded();
            auto cell = page->tableView->cellForRowAtIndexPath(IndexPath::forRow_inSection(rowOf("1001"), 0));
            ASSERT_TRUE(cell);
            cell->viewWithTagAs<platform::Button>(Page::kCellDownloadTapTag)
                ->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
            // An unbought chapter gets the three-button purchase prompt, as from its row.
            ASSERT_TRUE(runUntil([&] { return platform::AlertView::visibleAlert() != nullptr; }));
            ASSERT_TRUE(page->isReadyLoading());
            platform::AlertView::visibleAlert()->clickButtonAtIndex(1);
        } else {
            ASSERT_TRUE(confirmPurchaseOf("1001"));
        }
        platform::RunLoop::main().runPending();
        ASSERT_TRUE(purchaseAnswered(sent + 1));
        ++sent;
        auto said = onlyAlert();
        ASSERT_TRUE(said);
        EXPECT_NE(said->tag(), Page::kBoughtAlertTag);
        EXPECT_EQ(said->alertContentLabel()->text(), c.shown);
        EXPECT_EQ(user->userCoin(), 50);
        EXPECT_FALSE(page->isReadyLoading());
        const auto& row = page->chapterList()[size_t(rowOf("1001"))];
        EXPECT_EQ(row->is_view(), 0);
        EXPECT_EQ(row->buyed(), 0);
        EXPECT_EQ(page->chapterDTO()->is_view(), 0);
        auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
        for (const auto& chapters : {page->comic1()->chapterList(), cached ? cached->chapterList() : Chapter1::List{}})
            for (const auto& ch : chapters)
                if (ch->chapterId() == "1001") {
                    EXPECT_EQ(ch->is_view(), 0);
                    EXPECT_EQ(ch->buyed(), 0);
                }
        const auto ids = DownloadManagerTwo::shareDownloadManagerObj()->chapterIds();
        EXPECT_EQ(std::find(ids.begin(), ids.end(), "1001"), ids.end());
        EXPECT_FALSE(tabs->presentedViewController());
        dismissAlerts();
        ASSERT_TRUE(runUntil([&] { return alerts().empty() && !platform::AlertView::visibleAlert(); }));
    }
    DownloadManagerTwo::shareDownloadManagerObj()->cancelAllDownload();
    DownloadManagerTwo::resetForTests();
}

TEST_F(DetailReadingTest, AChapterBoughtForItsDownloadIsRegisteredInsteadOfOpened) {
    DownloadManagerTwo::resetForTests();
    setChapterFields(1, {{"type", 2}, {"buyed", -1}, {"is_view", 0}, {"price", 30}});
    comic.set("is_vip", 1);
    login(50);
    pushAndLoad();
    page->tableView->layoutIfNeeded();
    auto cell = page->tableView->cellForRowAtIndexPath(IndexPath::forRow_inSection(rowOf("1001"), 0));
    ASSERT_TRUE(cell);
    auto tap = cell->viewWithTagAs<platform::Button>(Page::kCellDownloadTapTag);
    ASSERT_TRUE(tap);
    tap->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return alerts().size() == 1; }));
    auto prompt = onlyAlert();
    EXPECT_EQ(prompt->tag(), Page::kBuyChapterAlertTag);
    EXPECT_TRUE(page->isReadyLoading());
    prompt->rightBtnClicked();
    ASSERT_TRUE(runUntil([&] { return buyRequests() == 1 && busyHUDs() == 0 && !page->isReadyLoading(); }));
    platform::RunLoop::main().runPending();
    const auto ids = DownloadManagerTwo::shareDownloadManagerObj()->chapterIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), "1001"), ids.end());
    EXPECT_TRUE(alerts().empty());  // no "go and read" prompt
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 20);
    DownloadManagerTwo::shareDownloadManagerObj()->cancelAllDownload();
    DownloadManagerTwo::resetForTests();
}

// A download prompt left without buying leaves nothing behind: a chapter then bought from its row is
// offered to read, not registered as the other row's download.
TEST_F(DetailReadingTest, AChapterBoughtToReadAfterADownloadPromptWasLeftIsOfferedToRead) {
    DownloadManagerTwo::resetForTests();
    for (int c : {0, 1}) setChapterFields(c, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
    comic.set("is_vip", 1);
    login(10);
    pushAndLoad();
    page->tableView->layoutIfNeeded();
    auto cell = page->tableView->cellForRowAtIndexPath(IndexPath::forRow_inSection(rowOf("1001"), 0));
    ASSERT_TRUE(cell);
    cell->viewWithTagAs<platform::Button>(Page::kCellDownloadTapTag)->sendActionsForControlEvents(
        platform::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return alerts().size() == 1; }));
    onlyAlert()->leftBtnClicked();  // "拒绝" on the too-few-coins prompt
    dismissAlerts();
    login(50);
    tapRow("1000");
    auto coin = platform::AlertView::visibleAlert();
    ASSERT_TRUE(coin);
    EXPECT_EQ(coin->tag(), Page::kBuyChapterAlertTag);
    coin->clickButtonAtIndex(1);  // this chapter
    ASSERT_TRUE(purchaseAnswered(1));
    auto done = onlyAlert();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->tag(), Page::kBoughtAlertTag);
    EXPECT_TRUE(DownloadManagerTwo::shareDownloadManagerObj()->chapterIds().empty());
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 20);
    DownloadManagerTwo::shareDownloadManagerObj()->cancelAllDownload();
    DownloadManagerTwo::resetForTests();
}

// A comic seen before opens from its cache while its detail requests are out. A chapter bought in
// that time stays bought when the replies, sent before the purchase, come back listing it unbought:
// in the rows, the comic and its cache, and a second tap opens it instead of asking for coins again.
TEST_F(DetailReadingTest, AChapterBoughtWhileTheDetailRepliesAreOutStaysBought) {
    setChapterFields(1, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", 30}});
    comic.set("is_vip", 1);
    login(50);
    pushAndLoad();
    nav->popToRootViewControllerAnimated(false);
    page.reset();

    // The replies are made as the requests arrive (the chapter unbought), then held back.
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    replyOverride = [this, held] {
        const std::string body = replyWith(comic, chapters).toJSON();
        held.wait_for(std::chrono::seconds(5));
        return kuvtest::Reply::json(body);
    };
    const size_t before = detailRequests();
    push();
    ASSERT_TRUE(runUntil([&] { return detailRequests() >= before + 1; }));
    ASSERT_GE(rowOf("1001"), 0);  // the rows come from the cache
    const auto fromCache = page->comic1();

    tapRow("1001");
    auto coin = platform::AlertView::visibleAlert();
    ASSERT_TRUE(coin);
    EXPECT_EQ(coin->tag(), Page::kBuyChapterAlertTag);
    coin->clickButtonAtIndex(1);
    ASSERT_TRUE(purchaseAnswered(1));
    EXPECT_EQ(onlyAlert()->tag(), Page::kBoughtAlertTag);
    dismissAlerts();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    EXPECT_EQ(user->userCoin(), 20);

    release.set_value();
    std::set<const Comic1*> seen{fromCache.get()};
    runUntil([&] {
        seen.insert(page->comic1().get());
        return seen.size() >= 3;  // both replies taken in
    }, 5);
    ASSERT_GE(seen.size(), 2u);
    platform::RunLoop::main().runPending();

    ASSERT_NE(page->comic1(), fromCache);
    EXPECT_EQ(page->comic1()->chapterList()[1]->buyed(), 1);
    const auto& row = page->chapterList()[size_t(rowOf("1001"))];
    EXPECT_EQ(row->buyed(), 1);
    EXPECT_EQ(row->is_view(), 1);
    auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->chapterList()[1]->buyed(), 1);
    EXPECT_EQ(cached->chapterList()[1]->is_view(), 1);
    EXPECT_EQ(page->wholeBookPrice(), 0);

    tapRow("1001");
    for (const auto& a : alerts()) EXPECT_NE(a->tag(), Page::kBuyChapterAlertTag);
    EXPECT_FALSE(platform::AlertView::visibleAlert());
    EXPECT_TRUE(presentedReader());
    EXPECT_EQ(buyRequests(), 1u);
    EXPECT_EQ(user->userCoin(), 20);
}

// A downloaded chapter that is locked now: its download button asks for that chapter's price, and
// "购买" buys that chapter, whatever row was tapped before.
TEST_F(DetailReadingTest, TheDownloadButtonOfADownloadedLockedChapterBuysThatChapter) {
    for (int c : {0, 2}) setChapterFields(c, {{"type", 2}, {"buyed", 0}, {"is_view", 0}, {"price", c == 0 ? 10 : 30}});
    comic.set("is_vip", 1);
    auto record = DownloadChapter1::init();
    record->setChapterId(std::string("1002"));
    record->setComicId(comicId);
    record->setChapterIndex(2);
    record->setImageCount(2);
    db_->inMainAddDownlaodChapter(record);
    record->setPageCompleteIds(std::string("0,1"));
    record->setTucaoCompleteIds(std::string("0,1"));
    onWorker([&] { db_->inThreadUpdateDownloadChapter(record); });
    settle();
    login(100);
    pushAndLoad();
    ASSERT_EQ(page->chapterList()[size_t(rowOf("1002"))]->downloadPercent(), 100);

    tapRow("1000");  // its prompt is left
    auto first = platform::AlertView::visibleAlert();
    ASSERT_TRUE(first);
    first->clickButtonAtIndex(0);
    dismissAlerts();

    page->tableView->layoutIfNeeded();
    auto cell = page->tableView->cellForRowAtIndexPath(IndexPath::forRow_inSection(rowOf("1002"), 0));
    ASSERT_TRUE(cell);
    cell->viewWithTagAs<platform::Button>(Page::kCellDownloadTapTag)->sendActionsForControlEvents(
        platform::kControlEventTouchUpInside);
    std::shared_ptr<platform::AlertView> coin;
    ASSERT_TRUE(runUntil([&] { return (coin = platform::AlertView::visibleAlert()) != nullptr; }));
    EXPECT_EQ(coin->tag(), Page::kBuyChapterAlertTag);
    EXPECT_EQ(coin->message(), "购买此章节需要30个蓝蛟币");
    coin->clickButtonAtIndex(1);
    ASSERT_TRUE(purchaseAnswered(1));
    for (const auto& r : service.requests())
        if (r.path == kBuyPath) EXPECT_EQ(r.param("chapter"), "[1002]");
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 70);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1002"))]->buyed(), 1);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1000"))]->buyed(), 0);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1000"))]->is_view(), 0);
    // "进去阅读" opens the chapter bought.
    auto done = onlyAlert();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->tag(), Page::kBoughtAlertTag);
    done->rightBtnClicked();
    auto reader = presentedReader();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->chapterId(), "1002");
    tabs->dismissViewControllerAnimated(false);
}

// Purchases belong to the account that made them: after a change of account the page, its cache and
// the whole-book offer show the next account's purchases only, whether the page hears of the change
// before its next reply or after it.
TEST_F(DetailReadingTest, TheNextAccountDoesNotInheritTheChaptersBoughtOnAnOpenPage) {
    buyTheFirstChapterAsAccount501();
    if (HasFatalFailure()) return;
    auto user = AppGlobalData::shareAppGlobalData()->user();
    ASSERT_EQ(page->wholeBookPrice(), 10);

    auto expectUnbought = [&] {
        const auto& row = page->chapterList()[size_t(rowOf("1001"))];
        EXPECT_EQ(row->buyed(), 0);
        EXPECT_EQ(row->is_view(), 0);
        EXPECT_EQ(page->wholeBookPrice(), 15);
        auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->chapterList()[1]->buyed(), 0);
    };
    for (bool noticeFirst : {false, true}) {
        SCOPED_TRACE(noticeFirst ? "the change heard before the reply" : "a reply before the change is heard");
        user->logout();
        user->setUserId(std::string(noticeFirst ? "503" : "502"));
        login(40);
        const size_t before = detailRequests();
        if (noticeFirst)
            kUserIsLoginOrLogOut.post();
        else
            page->loadRequestData();  // the page shown again after the login screen
        ASSERT_TRUE(runUntil([&] { return detailRequests() > before && busyHUDs() == 0; }));
        // The reply applied: the rows and the cache written from it (the change of account removed the
        // cached comic, and rows already unbought say nothing of whether the reply came).
        runUntil([&] {
            auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
            return page->chapterList()[size_t(rowOf("1001"))]->buyed() == 0 && cached &&
                   cached->chapterList().size() > 1 && cached->chapterList()[1]->buyed() == 0;
        }, 5);
        platform::RunLoop::main().runPending();
        expectUnbought();
    }
    user->setUserId(std::nullopt);
}

// The comic kept on disk carries the purchases of the account that bought on the page: at a change of
// account it goes, so that where the comic cannot be had again (the reply lost) no screen reading the
// kept copy shows the next account the last one's chapters as bought.
TEST_F(DetailReadingTest, AChangeOfAccountDropsTheKeptComicWithTheLastAccountsPurchases) {
    buyTheFirstChapterAsAccount501();
    if (HasFatalFailure()) return;
    auto user = AppGlobalData::shareAppGlobalData()->user();
    auto kept = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->chapterList()[1]->buyed(), 1);

    replyOverride = [] { return kuvtest::Reply::dropConnection(); };
    user->logout();
    user->setUserId(std::string("502"));
    login(40);
    const size_t before = detailRequests();
    kUserIsLoginOrLogOut.post();
    ASSERT_TRUE(runUntil([&] { return detailRequests() > before && busyHUDs() == 0; }));
    platform::RunLoop::main().runPending();
    kept = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    if (kept) {
        ASSERT_GT(kept->chapterList().size(), 1u);
        EXPECT_NE(kept->chapterList()[1]->buyed(), 1);
        EXPECT_NE(kept->chapterList()[1]->is_view(), 1);
    }
    dismissAlerts();
    user->setUserId(std::nullopt);
}

TEST_F(DetailReadingTest, ChaptersBoughtInAReaderAreLeftOutOfTheWholeBookPrice) {
    for (int c = 0; c < 3; ++c) setChapterFields(c, {{"is_view", 0}, {"type", 2}, {"buyed", 0}, {"price", 5}});
    comic.set("is_vip", 1);
    pushAndLoad();
    ASSERT_EQ(page->wholeBookPrice(), 15);
    // As the readers post them: one chapter's index, then those of a whole-book purchase.
    kBuyCoinSuccess.post(ChaptersBought{comicId, {0}});
    EXPECT_EQ(page->wholeBookPrice(), 10);
    // Another comic's purchase is not this one's.
    kBuyCoinSuccess.post(ChaptersBought{"other", {1, 2}});
    EXPECT_EQ(page->wholeBookPrice(), 10);
    kBuyCoinSuccess.post(ChaptersBought{comicId, {1, 2}});
    EXPECT_EQ(page->wholeBookPrice(), 0);
    for (const auto& r : page->chapterList()) EXPECT_EQ(r->buyed(), 1);
}

TEST_F(DetailReadingTest, ChaptersBoughtElsewhereBecomeReadableByIndex) {
    setChapters(3);
    for (int c = 0; c < 3; ++c) setChapterFields(c, {{"is_view", 0}, {"type", 2}, {"price", 5}});
    for (bool ascending : {false, true}) {
        SCOPED_TRACE(ascending);
        platform::UserDefaults::standard().setBool(ascending, Page::kSortDefaultsKey);
        if (page) {
            nav->popToRootViewControllerAnimated(false);
            page.reset();
        }
        // A comic of its own each time, so the page waits for this case's reply, not a cached one.
        comicId = std::to_string(500 + ++opened);
        pushAndLoad();
        kBuyCoinSuccess.post(ChaptersBought{comicId, {0}});
        EXPECT_EQ(page->chapterList()[size_t(rowOf("1000"))]->is_view(), 1);
        EXPECT_EQ(page->chapterList()[size_t(rowOf("1001"))]->is_view(), 0);
    }
    kBuyCoinSuccess.post(ChaptersBought{comicId, {1, 2}});
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1001"))]->is_view(), 1);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1002"))]->is_view(), 1);
    EXPECT_EQ(page->comic1()->chapterList()[2]->is_view(), 1);
    // Anything else changes nothing: indexes past the list, another comic's purchase.
    page->chapterList()[size_t(rowOf("1001"))]->setIs_view(0);
    page->comic1()->chapterList()[1]->setIs_view(0);
    const auto readable = [&] {
        std::vector<int64_t> out;
        for (const auto& r : page->chapterList()) out.push_back(r->is_view());
        for (const auto& c : page->comic1()->chapterList()) out.push_back(c->is_view());
        return out;
    };
    const auto before = readable();
    kBuyCoinSuccess.post(ChaptersBought{comicId, {7, -1}});
    kBuyCoinSuccess.post(ChaptersBought{"other", {1}});
    EXPECT_EQ(readable(), before);
}

}  // namespace

namespace {

// The chapter chooser opened from the page's "选择下载" button, sorted once (so shown rows run from the
// last chapter), sells the first chapter shown: the page, its comic and the cache hold it bought by
// its own index, the whole-book offer leaves it out, and the chooser does not sell it again.
TEST_F(DetailReadingTest, AChapterBoughtInTheChooserIsBoughtOnThePageWhateverTheOrderShown) {
    setChapters(4);
    for (int c = 0; c < 4; ++c) setChapterFields(c, {{"is_view", 0}, {"type", 2}, {"buyed", 0}, {"price", 5}});
    comic.set("is_vip", 1);
    login(100);
    pushAndLoad();
    ASSERT_EQ(page->wholeBookPrice(), 20);

    page->topBarView->optionBtn()->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    auto chooser = std::dynamic_pointer_cast<DownloadComicViewController>(nav->topViewController());
    ASSERT_TRUE(chooser);
    chooser->sortButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_EQ(chooser->chapterList()[0]->chapterId(), "1003");
    chooser->tableView_didSelectRowAtIndexPath(*chooser->tableView, IndexPath::forRow_inSection(0, 0));
    auto alertTagged = [&](long tag) {
        std::shared_ptr<TqAlertView> found;
        runUntil([&] {
            for (const auto& a : alerts())
                if (a->tag() == tag) found = a;
            return found != nullptr;
        });
        return found;
    };
    chooser->confirmButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    auto buy = alertTagged(DownloadComicViewController::kBuyAlertTag);
    ASSERT_TRUE(buy);
    EXPECT_EQ(buy->alertContentLabel()->text(), "购买选中的章节需要5个蓝蛟币");
    buy->rightBtnClicked();
    auto bought = alertTagged(DownloadComicViewController::kBoughtAlertTag);
    ASSERT_TRUE(bought);
    EXPECT_EQ(buyRequests(), 1u);
    auto user = AppGlobalData::shareAppGlobalData()->user();
    EXPECT_EQ(user->userCoin(), 95);
    setChapterFields(3, {{"is_view", 1}, {"buyed", 1}});  // as the service answers from now on
    bought->rightBtnClicked();
    dismissAlerts();

    // Confirming again goes to the download: nothing is offered for sale, nothing more is taken.
    chooser->tableView_didSelectRowAtIndexPath(*chooser->tableView, IndexPath::forRow_inSection(0, 0));
    chooser->confirmButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    // The size check answers on its own time: its prompt is waited for, so it cannot land on the page later.
    EXPECT_TRUE(runUntil([&] {
        for (const auto& a : alerts())
            if (a->tag() == DownloadComicViewController::kSizeFailAlertTag ||
                a->tag() == DownloadComicViewController::kConfirmAlertTag)
                return true;
        return false;
    }));
    for (const auto& a : alerts()) EXPECT_NE(a->tag(), DownloadComicViewController::kBuyAlertTag);
    EXPECT_EQ(buyRequests(), 1u);
    dismissAlerts();
    nav->popToViewController(page, false);

    EXPECT_EQ(page->wholeBookPrice(), 15);
    for (const auto& ch : page->comic1()->chapterList())
        EXPECT_EQ(ch->buyed(), ch->chapterId() == "1003" ? 1 : 0) << *ch->chapterId();
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1003"))]->buyed(), 1);
    EXPECT_EQ(page->chapterList()[size_t(rowOf("1000"))]->buyed(), 0);
    auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->chapterList()[3]->buyed(), 1);
    EXPECT_EQ(cached->chapterList()[0]->buyed(), 0);

    // The whole book then costs the three left, and the service's balance after it is the one kept.
    buyReply = kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"购买成功","returnData":{"coin":80}}})");
    auto book = wholeBookOfferFromRow("1000");
    ASSERT_TRUE(book);
    EXPECT_EQ(book->alertContentLabel()->text(), "购买本书需要15蓝蛟币");
    book->rightBtnClicked();
    ASSERT_TRUE(alertTagged(Page::kBoughtAlertTag));
    EXPECT_EQ(buyRequests(), 2u);
    EXPECT_EQ(user->userCoin(), 80);
}

}  // namespace

// Read in the strip reader and left with Escape: the page offers 继续阅读 for the chapter read as soon
// as it is back, although the reader's place is still on its way to the store, and keeps offering it
// once the place has landed.
TEST_F(DetailReadingTest, BackFromTheStripReaderThePageOffersToContinueBeforeAndAfterThePlaceIsStored) {
    // Chapters with pages, so that the strip has a place (their pictures may fail: the place stands).
    service.on("GET", kChapterPath, [this](const kuvtest::RecordedRequest& r) {
        const std::string id = r.param("chapter_id");
        std::string pages;
        for (int p = 0; p < 4; ++p)
            pages += std::string(p ? "," : "") + R"({"image_id":")" + id + std::to_string(p) +
                     R"(","location":"x.png","width":12,"height":18,"domain":")" + service.baseURL() +
                     R"(/none/","img05":"a.webp","img50":"b.webp"})";
        return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[)" + pages + "]}}");
    });
    pushAndLoad();
    ASSERT_EQ(page->beginReadButton->titleForState(platform::kControlStateNormal), Page::kBeginReadTitle);
    tapRow("1001");
    auto reader = presentedReader();
    ASSERT_TRUE(reader);
    ASSERT_TRUE(runUntil([&] { return !reader->verticalImageList().empty(); }));

    // The store's queue busy with something else while the reader closes.
    auto gate = std::make_shared<std::promise<void>>();
    auto released = gate->get_future().share();
    db_->backgroundTaskQueue()->addOperationWithBlock([released] { released.wait_for(std::chrono::seconds(20)); });
    ASSERT_TRUE(reader->accessibilityPerformEscape());
    ASSERT_TRUE(runUntil([&] { return !tabs->presentedViewController(); }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(page->beginReadButton->titleForState(platform::kControlStateNormal), Page::kContinueReadTitle)
        << "the place read was not offered while it was being stored";
    EXPECT_EQ(page->chapterID(), "1001");

    gate->set_value();
    EXPECT_TRUE(runUntil([&] {
        auto history = db_->inMainGetReadHistoryWithComic(comicId);
        return history && history->chapterId() == "1001";
    }));
    settle();
    EXPECT_EQ(page->beginReadButton->titleForState(platform::kControlStateNormal), Page::kContinueReadTitle);
    EXPECT_EQ(page->chapterID(), "1001");
    // Shown again (as when it comes back from another screen): the stored place is offered.
    page->viewWillAppear(false);
    EXPECT_EQ(page->beginReadButton->titleForState(platform::kControlStateNormal), Page::kContinueReadTitle);
}
