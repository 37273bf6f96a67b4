// Coins and VIP against the sample service: a poor reader tops up through the WeChat stand-in (which
// settles the payment with the service), buys a coin chapter as the reader buys it, becomes VIP with
// coins and reads a VIP chapter; the record pages then list the top-up and the spending.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/TqAlertView.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/detail/ComicYuePiaoViewController.h"
#include "class/service/ComicYuePiaoService.h"
#include "class/service/SpendLedger.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/model/RecordText.h"
#include "class/model/User.h"
#include "class/pay/CashierViewController.h"
#include "class/account/SignInController.h"
#include "class/store/ComicCache.h"
#include "class/store/StoreNotices.h"
#include "platform/uikit/TextField.h"
#include "platform/window/ScreenInput.h"
#include "class/pay/ComicBuy_ChapterService.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/pay/RecordLogView.h"
#include "class/pay/RecordPageController.h"
#include "class/pay/VipMemberViewController.h"
#include "class/pay/VipPayViewController2.h"
#include "class/service/AutoLoginService.h"
#include "class/service/CreateQuenloUserService.h"
#include "class/download/DownloadComicViewController.h"
#include "class/reader/PageDownloadManager.h"
#include "class/reader/ReadComicManager.h"
#include "class/reader/ReadHomePageController2.h"
#include "class/common/UserConfig.h"
#include "class/service/GetChapterInfoServiceTwo.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/service/KuvLoginService.h"
#include "class/shell/AppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/PayProcessor.h"
#include "platform/sdk/SdkReset.h"
#include "platform/sdk/WechatApi.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/Window.h"
#include "tests/e2e/SampleServiceSuite.h"
#include "tests/support/ViewSearch.h"
#include "tests/support/LoginKeyForTests.h"

using platform::Value;

namespace {

using e2e::sendAndWait;

// Fixture shared by the cases in this file. It joins the client and the service process behind
// service_: a window holds a navigation stack over an empty root controller, the helpers press
// controls and call controllers directly, and answers arrive by turning the main run loop. The
// logged-in account lives in AppGlobalData, while balances and purchases live on the service. That
// process belongs to a suite and not to a case, so what one case spends is still spent in the
// next.
class PaymentsE2E : public e2e::SampleServiceSuite {
protected:
    // Pay addresses are set before the app delegate is made, and the window comes last, so that
    // nothing started here can reach for another address. The pay base and the payment processor
    // get the same base URL: the order a page places and the payment that settles it must meet in
    // one service.
    void SetUp() override {
        SampleServiceSuite::SetUp();
        Utility::createUserDataDirectory();
        platform::resetSdkStandIns();
        platform::Window::resetAll();
        SystemConfig::setOverrideForTests(SystemConfig::kPayBaseEnv, service_->baseUrl());
        platform::PayProcessor::setAddress(service_->baseUrl());
        app = AppDelegate::init();
        platform::Application::sharedApplication().setDelegate(app);
        platform::WechatApi::registerApp("wxtest");
        app->connectOutsideApps();
        window = platform::Window::create();
        // An empty controller at the bottom of the stack. Being back on it is how the cases
        // recognise that a payment flow has unwound.
        root = platform::ViewController::create();
        nav = platform::NavigationController::initWithRootViewController(root);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    // Undoes SetUp from the screen downwards: windows and controllers go first, then the
    // application forgets its delegate before the fixture drops it, then notification observers
    // are cleared. The base class comes last, as it did first in SetUp.
    void TearDown() override {
        platform::Window::resetAll();
        nav.reset();
        root.reset();
        window.reset();
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        platform::NotificationCenter::defaultCenter().reset();
        platform::PayProcessor::setAddress("");
        SampleServiceSuite::TearDown();
    }
    // Turns the main run loop until the predicate holds or the time is up, and returns whether it
    // held. Replies are delivered through that loop, so a plain sleep would wait without letting
    // them in. A timeout is just a false result, and the caller has to assert on it.
    static bool runUntil(const std::function<bool()>& pred, double seconds = 15) {
        return platform::RunLoop::main().runUntil(pred, seconds);
    }
    // The top controller if it is a T, otherwise null. That makes it usable both as a wait
    // condition and as a check of which screen is showing.
    template <class T>
    std::shared_ptr<T> top() {
        return std::dynamic_pointer_cast<T>(nav->topViewController());
    }
    // Fetched anew at each call instead of being kept in the fixture, so a check made after a
    // logout or a new login reads the current user.
    std::shared_ptr<User> user() { return AppGlobalData::shareAppGlobalData()->user(); }
    // Sends the touch-up event straight to the control, with no coordinates or hit testing. The
    // pointer must not be null.
    static void tap(const std::shared_ptr<platform::Control>& c) {
        c->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    }
    // Covers TqAlertView alerts under the window. platform::AlertView is a separate kind, which
    // the cases clear with dismissAll.
    void closeAlerts() {
        for (const auto& a : kuvtest::findViews<TqAlertView>(window)) a->dismissAlert();
    }

    // Logs in by a direct request, without the login screen, and copies the reply into the shared
    // user by hand. Fields not copied here, such as the ticket count, must be set by the case that
    // needs them. The assertions leave just this helper on failure, not the calling test.
    void logIn(const std::string& name, const std::string& password) {
        auto login = KuvLoginService::init();
        login->setUsername(name);
        login->setPassword(password);
        ASSERT_TRUE(sendAndWait(login));
        const Value& r = login->data()["data"]["returnData"];
        // A delivered reply is not yet a login: the service's own state code has to be 1 before
        // the user fields can be trusted to exist.
        ASSERT_EQ(login->data()["data"]["stateCode"].integerValue(), 1);
        auto u = user();
        u->setKey(kuvtest::loginKey(RecordText::textOf(r["key"])));
        u->setUserId(RecordText::textOf(r["user"]["user_id"]));
        u->setName(RecordText::textOf(r["user"]["nickname"]));
        u->setVipUser(RecordText::textOf(r["user"]["group_user"]));
        u->setUserCoin(r["user"]["coin"].integerValue());
    }

    // Tops up 20 yuan through WeChat: the page's order, WeChat's payment, the check, the cashier, which
    // shows the new balance; back on the root screen after.
    void topUpTwentyYuan(int64_t before) {
        // The argument is the client's balance before paying. Twenty yuan add 2000 coins, a
        // hundred to the yuan, so a balance of 50 must become 2050 both in the shared user and on
        // the cashier's label. A failed assertion returns from this helper alone, which is why
        // callers that depend on the money wrap it in ASSERT_NO_FATAL_FAILURE.
        auto charge = LirraCoinChargeViewController::init();
        nav->pushViewController(charge, false);
        // One press of plus is the whole change of amount, and the 2000 coins expected below rest
        // on the sum it leads to.
        tap(charge->view()->viewWithTagAs<platform::Button>(payflow::kPlusTag));
        tap(charge->view()->viewWithTagAs<platform::Button>(LirraCoinChargeViewController::kWechatTag));
        tap(charge->nextButton);
        ASSERT_TRUE(runUntil([&] { return top<CashierViewController>() != nullptr; }));
        auto cashier = top<CashierViewController>();
        // The cashier is on screen before its balance is known. The row may be missing or blank
        // until then, so both are tested before the text is compared.
        ASSERT_TRUE(runUntil([&] {
            auto balance = cashier->view()->viewWithTagAs<platform::Label>(CashierViewController::kThirdRowTag);
            return balance && !balance->text().empty();
        }));
        EXPECT_EQ(user()->userCoin(), before + 2000);
        EXPECT_EQ(cashier->view()->viewWithTagAs<platform::Label>(CashierViewController::kThirdRowTag)->text(),
                  std::to_string(before + 2000) + "蓝蛟币");
        cashier->clickYesPush();
        // The next flow pushes its pages from here, so the stack has to be back at the root first.
        ASSERT_TRUE(runUntil([&] { return nav->topViewController() == root; }));
    }

    // The sample catalogue's comics as the logged-in reader is told of them.
    static std::vector<std::shared_ptr<Comic1>> sampleComics() {
        // Asks for comics 10001 to 10012 one after another, waiting for each reply. One that fails
        // or cannot be parsed is left out silently, so the list may be short or empty. Call it
        // after logIn, since the bought and readable marks belong to the account; every call sends
        // the requests again.
        std::vector<std::shared_ptr<Comic1>> out;
        for (int n = 10001; n <= 10012; ++n) {
            auto detail = GetComicBasicInfoService::init();
            detail->setComicId(std::to_string(n));
            if (!sendAndWait(detail)) continue;
            if (auto comic = Comic1::initWithDetailReply(detail->data(), std::to_string(n))) out.push_back(comic);
        }
        return out;
    }
    // The first chapter of the kind (2 coin, 3 VIP-locked) that the reader cannot read yet.
    std::shared_ptr<Chapter1> lockedChapter(int64_t type) {
        // Coin chapters above 500 are passed over so that one top-up pays for the whole first
        // case: 2000 less at most 500 leaves 1500, enough for the 1000 coins of VIP. The price is
        // looked at for type 2 alone. Null means that no chapter fits, and callers assert on it.
        for (const auto& comic : sampleComics()) {
            for (const auto& ch : comic->chapterList())
                if (ch->type() == type && ch->is_view() == 0 && (type != 2 || ch->price().coins().value() <= 500)) return ch;
        }
        return nullptr;
    }
    // Asks the service for the chapter's pages under the current login, so the answer is the
    // service's view and not the client's marks. It is true just when a non-empty page list comes
    // back; an error, a reply without a list and an empty list all give false.
    static bool readable(const std::string& chapterId) {
        auto pages = GetChapterInfoServiceTwo::init();
        pages->setLogin(loginInUse());
        pages->setChapterId(chapterId);
        pages->synchronousRequest();
        if (pages->error()) return false;
        auto list = Page1::pageListWithChapterReply(pages->chapterData());
        return list.has_value() && !list->empty();
    }

    // Held for the length of a case and let go in TearDown in a set order.
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<platform::NavigationController> nav;
};

// Follows one balance through three changes. With a start of 100 and a chapter at 300, it goes to
// 2100 after the top-up, 1800 after the chapter and 800 after VIP. The record pages at the end
// must account for the same steps.
TEST_F(PaymentsE2E, APoorReaderTopsUpBuysAChapterBecomesVipAndReadsAVipChapter) {
    logIn("poor", "poor123");
    const int64_t start = user()->userCoin();
    auto coinChapter = lockedChapter(2);
    auto vipChapter = lockedChapter(3);
    ASSERT_TRUE(coinChapter && vipChapter);
    // Holds the case to its premise: without the top-up the chapter could not be paid for.
    ASSERT_LT(start, coinChapter->price().coins().value());
    // Checked before paying so that the same check after VIP shows a change and not a chapter that
    // was open from the start.
    EXPECT_FALSE(readable(*vipChapter->chapterId()));

    topUpTwentyYuan(start);

    // The coin chapter, bought as the reader buys it, opens.
    auto buy = ComicBuy_ChapterService::init(LoginGeneration::current());
    buy->setComicId(coinChapter->comicId());
    buy->setChapterIdArray({*coinChapter->chapterId()});
    ASSERT_TRUE(sendAndWait(buy));
    // The service can answer and still refuse, so code 1 is asserted apart from the delivery; the
    // reply is printed if it is anything else.
    ASSERT_EQ(buy->data()["code"].integerValue(), 1) << buy->data().toJSON();
    EXPECT_TRUE(readable(*coinChapter->chapterId()));
    // The purchase went straight to the service with no page to update the client, so the new
    // balance is written here. The VIP page then starts from the figure the service holds, and the
    // check after it can count on from there.
    user()->setUserCoin(start + 2000 - coinChapter->price().coins().value());

    // VIP for a month with coins, from the offer page through the payment page.
    auto offer = VipPayViewController2::init();
    nav->pushViewController(offer, false);
    // The offers arrive from the service after the page is pushed, and row 0 has no offer behind
    // it until they do.
    ASSERT_TRUE(runUntil([&] { return !offer->pArray().empty(); }));
    offer->tableView_didSelectRowAtIndexPath(*offer->middleTable, platform::IndexPath::forRow_inSection(0, 0));
    auto pay = top<VipMemberViewController>();
    ASSERT_TRUE(pay);
    // Ten yuan for the month, which at a hundred coins to the yuan is the 1000 coins taken from
    // the balance below.
    EXPECT_EQ(pay->month_Price(), 10);
    tap(pay->view()->viewWithTagAs<platform::Button>(VipMemberViewController::kCoinTag));
    tap(pay->payButton);
    ASSERT_TRUE(runUntil([&] { return top<CashierViewController>() != nullptr; }));
    // Distinguishes the cashier reached by paying in coins from the one reached through WeChat.
    EXPECT_TRUE(top<CashierViewController>()->isLirra());
    EXPECT_EQ(user()->vipUser(), "1");
    EXPECT_EQ(user()->userCoin(), start + 2000 - coinChapter->price().coins().value() - 1000);
    top<CashierViewController>()->clickYesPush();
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() == root; }));
    // An alert left over from the payment would otherwise still lie over the record pages.
    closeAlerts();

    // The VIP chapter opens now.
    EXPECT_TRUE(readable(*vipChapter->chapterId()));

    // The record pages show the spending and the top-up.
    auto records = UserRechargeLogViewController::init();
    nav->pushViewController(records, false);
    auto spending = records->consumeLogView();
    ASSERT_TRUE(runUntil([&] { return spending->recordCount() == 2; }));
    EXPECT_NE(spending->lineText(0).find("消费 1000 蓝蛟币"), std::string::npos) << spending->lineText(0);
    EXPECT_NE(spending->lineText(1).find("消费 " + std::to_string(coinChapter->price().coins().value()) + " 蓝蛟币"), std::string::npos);
    records->topupBtnClick();
    auto topUps = records->topupLogView();
    ASSERT_TRUE(runUntil([&] { return topUps->recordCount() == 1; }));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The order number after KP differs from run to run and is left out of the comparison.
    EXPECT_EQ(topUps->lineText(0).rfind("充值20.00元, 订单号:KP", 0), 0u) << topUps->lineText(0);

    auto tickets = UserCoinLogViewController::init();
    nav->pushViewController(tickets, false);
    tickets->getTicketBtnClick();
    // Just the number of tickets-received lines is checked here, not their wording.
    ASSERT_TRUE(runUntil([&] { return tickets->getTicketLogView()->recordCount() == 1; }));
}

TEST_F(PaymentsE2E, APurchaseTheServiceRefusesFromTheDetailPageChangesNothing) {
    // A new reader, whose account on the service holds no coins whatever ran before in the suite.
    auto signUp = CreateQuenloUserService::init();
    signUp->setUserName(std::string("refused_buyer"));
    signUp->setPassWord(std::string("refused123"));
    signUp->setNickname(std::string("被拒读者"));
    ASSERT_TRUE(sendAndWait(signUp));
    // Checked besides delivery, because the login that follows needs the account to exist.
    ASSERT_EQ(signUp->code(), 1) << signUp->message();
    logIn("refused_buyer", "refused123");
    // The service's figure as the login gave it, read before the client's copy is overwritten
    // below.
    const int64_t onService = user()->userCoin();
    auto coinChapter = lockedChapter(2);
    ASSERT_TRUE(coinChapter);
    // Without this the service would have no reason to refuse, and the case would test an ordinary
    // purchase.
    ASSERT_LT(onService, coinChapter->price().coins().value());
    const std::string chapterId = *coinChapter->chapterId();
    // The balance kept here is out of date and covers the price, so the page offers the purchase; the
    // service, which knows the real balance, refuses it.
    const int64_t shown = coinChapter->price().coins().value() + 5;
    user()->setUserCoin(shown);
    // Outside the store's review, where paid chapters are neither listed nor offered.
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);

    auto dto = ComicInfoDTO::init();
    dto->setComicId(coinChapter->comicId());
    auto page = ComicHomePageController2::initWithComicInfoDTO(dto);
    nav->pushViewController(page, false);
    // (A copy cached earlier may show first; the service's reply brings every chapter.)
    long row = -1;
    // The search runs again at each turn of the loop, since the list can be replaced by the
    // service's reply. The index found is kept in row for the tap and for the checks after the
    // refusal.
    ASSERT_TRUE(runUntil([&] {
        for (size_t i = 0; i < page->chapterList().size(); ++i)
            if (page->chapterList()[i]->chapterId() == chapterId) row = long(i);
        return row >= 0;
    }));
    page->tableView_didSelectRowAtIndexPath(*page->tableView, platform::IndexPath::forRow_inSection(row, 0));
    auto offer = platform::AlertView::visibleAlert();
    ASSERT_TRUE(offer);
    // The button numbers below have their meaning in this alert alone, so its tag is checked
    // before one is pressed.
    ASSERT_EQ(offer->tag(), ComicHomePageController2::kBuyChapterAlertTag);
    offer->clickButtonAtIndex(1);  // 购买此章节

    std::shared_ptr<TqAlertView> said;
    // Takes whichever alert appears instead of waiting for a certain tag. A purchase that wrongly
    // went through then fails on the next line with its own tag, not as a timeout.
    ASSERT_TRUE(runUntil([&] { return (said = kuvtest::lastView<TqAlertView>(window)) != nullptr; }));
    EXPECT_NE(said->tag(), ComicHomePageController2::kBoughtAlertTag);
    EXPECT_EQ(said->alertContentLabel()->text(), "蓝蛟币余额不足,请充值");
    // The client's figure stays as it was, neither reduced by the price nor replaced by the
    // service's balance.
    EXPECT_EQ(user()->userCoin(), shown);
    // The page's rows and the comic behind it keep bought marks of their own, so both are
    // examined.
    const auto& r = page->chapterList()[size_t(row)];
    EXPECT_EQ(r->is_view(), 0);
    EXPECT_EQ(r->buyed(), 0);
    for (const auto& ch : page->comic1()->chapterList())
        if (ch->chapterId() == chapterId) EXPECT_EQ(ch->buyed(), 0);
    // Nothing presented means that the refusal did not open the reader.
    EXPECT_FALSE(page->presentedViewController());
    EXPECT_FALSE(readable(chapterId));
    // The two kinds of alert are cleared separately, as closeAlerts does not reach
    // platform::AlertView.
    closeAlerts();
    platform::AlertView::dismissAll();
}


// A suite of its own: a service just started, whose "test" account has bought nothing yet.
class PurchaseRoadsE2E : public PaymentsE2E {
protected:
    // The balance the service holds for the logged-in account.
    int64_t serviceCoins() {
        // Logs in again with the credentials in use and reads the balance from the reply without
        // storing it in the shared user, so comparing it with userCoin() sets two independent
        // figures side by side. A failed request gives -1, which matches no real balance and so
        // fails the comparison.
        auto ask = AutoLoginService::init();
        ask->setLogin(loginInUse());
        if (!sendAndWait(ask)) return -1;
        return ask->data()["data"]["returnData"]["user"]["coin"].integerValue();
    }
    // Waits for an alert with this tag and returns null when the time runs out. The tag matters
    // because buying raises several alerts in turn: the offer, the confirmation, then the download
    // size. The loop's own result is dropped, since the pointer says the same.
    std::shared_ptr<TqAlertView> waitForAlert(long tag) {
        std::shared_ptr<TqAlertView> found;
        runUntil([&] { return (found = kuvtest::lastView<TqAlertView>(window, kuvtest::tagged(tag))) != nullptr; });
        return found;
    }
    // A coin comic whose unbought coin chapters cost, all together, at most what the account holds.
    std::shared_ptr<Comic1> affordableCoinComic(int64_t coins) {
        // At least two unbought chapters are required because the cases need a first and a
        // different last one. The sum may equal the balance exactly: with 2000 coins, chapters
        // totalling 2000 pass and 2001 do not. Both the sum and the count advance under the one
        // condition. Null if no comic fits.
        for (const auto& comic : sampleComics()) {
            if (comic->is_vip() != 1 && comic->is_vip() != 2) continue;
            int64_t sum = 0, count = 0;
            for (const auto& ch : comic->chapterList())
                if (ch->type() == 2 && ch->buyed() == 0) sum += ch->price().coins().value(), ++count;
            if (count >= 2 && sum <= coins) return comic;
        }
        return nullptr;
    }
    // The paged reader opened on the chapter shows its first page, with no prompt in the way.
    bool reads(const std::shared_ptr<ComicHomePageController2>& page, const std::string& comicId,
               const std::string& chapterId) {
        // Set before the reader is made, because the wait below looks for the paged reader's
        // controller.
        UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(false);
        page->presentViewController(
            ReadComicManager::initReaderWithComicId_chapterId_pageId(comicId, chapterId, std::string("kFirstPage")), false);
        std::shared_ptr<ReadHomePageController2> r;
        // Follows the chain of presented controllers from the navigation stack until it meets the
        // reader, then keeps it for later turns. The reader alone is not enough: its page must be
        // loaded, belong to the wanted chapter and be the first, index 0.
        const bool shown = runUntil([&] {
            // The stack's root presents.
            for (std::shared_ptr<platform::ViewController> p = nav; p && !r; p = p->presentedViewController())
                r = std::dynamic_pointer_cast<ReadHomePageController2>(p->presentedViewController());
            return r && r->page() && r->chapterId() == chapterId && r->page()->index() == 0;
        });
        // A timeout alone would not tell whether the reader, the page or the network was missing,
        // so their state goes into the message. ADD_FAILURE does not return, and the closing steps
        // below still run.
        if (!shown) {
            std::string alert;
            for (const auto& a : kuvtest::findViews<TqAlertView>(window))
                alert += a->alertContentLabel()->text() + ";";
            ADD_FAILURE() << "reader " << bool(r) << " page " << (r && r->page()) << " chapter "
                          << (r ? r->chapterId().value_or("-") : "") << " index " << (r && r->page() ? r->page()->index() : -1)
                          << " alerts " << alert << " comic " << (r && r->comic()) << " mgr "
                          << (r && r->readComicManager()) << " offline " << ReadComicManager::wasOffline()
                          << " online " << (r && r->readComicManager() && r->readComicManager()->isOnlineComic())
                          << " loads " << PageDownloadManager::runningLoadThreads() << " net " << Utility::isExistenceNetwork();
        }
        // No reader may have appeared, in which case there is nothing to detach.
        if (r) r->setReadComicManager(nullptr);
        page->dismissViewControllerAnimated(false);
        // What the closed reader still asked for is answered before the next one opens.
        runUntil([] { return PageDownloadManager::runningLoadThreads() == 0 && platform::HttpClient::activeTransferCount() == 0; }, 20);
        // The result from before the clean-up: how long the remaining loads took to drain does not
        // count against the reader.
        return shown;
    }
};

// Compares the service's balance with the client's after each purchase. Take 2000 coins and
// chapters at 300, 300 and 400: the chooser leaves 1700, the rest of the book is offered at 700,
// and both sides end at 1000, also after reading.
TEST_F(PurchaseRoadsE2E, AChapterBoughtInTheChooserThenTheWholeBookThenBothReadKeepTheBalancesTogether) {
    logIn("test", "test123");
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
    ASSERT_EQ(serviceCoins(), user()->userCoin());
    // Stops the case if the top-up fails; the assertions inside the helper would by themselves end
    // just the helper.
    ASSERT_NO_FATAL_FAILURE(topUpTwentyYuan(user()->userCoin()));
    const int64_t start = user()->userCoin();
    ASSERT_EQ(serviceCoins(), start);
    // Chosen after the top-up so that the new coins count towards what the account can afford.
    auto comic = affordableCoinComic(start);
    ASSERT_TRUE(comic);
    const std::string comicId = *comic->comicId();
    std::vector<std::shared_ptr<Chapter1>> coinChapters;
    // Added up from a copy of the comic fetched before anything is bought. Later purchases do not
    // alter that copy, so total remains the full price of the unbought chapters.
    int64_t total = 0;
    for (const auto& ch : comic->chapterList())
        if (ch->type() == 2 && ch->buyed() == 0) coinChapters.push_back(ch), total += ch->price().coins().value();

    auto dto = ComicInfoDTO::init();
    dto->setComicId(comicId);
    auto page = ComicHomePageController2::initWithComicInfoDTO(dto);
    nav->pushViewController(page, false);
    // A shorter copy may be shown first. Both the chapter list and the download list must reach
    // full length before the chooser is opened from this page.
    ASSERT_TRUE(runUntil([&] {
        return page->comic1() && page->chapterList().size() == comic->chapterList().size() &&
               page->downloadChapterDTOList().size() == comic->chapterList().size();
    }));

    // One coin chapter bought in the download chooser.
    const auto first = coinChapters.front();
    page->optionExecute();  // "选择下载"
    auto chooser = top<DownloadComicViewController>();
    ASSERT_TRUE(chooser);
    // Found by chapter id in the chooser's own list, so nothing depends on its order matching the
    // page's. It stays -1 if the chapter is not listed.
    long row = -1;
    for (size_t i = 0; i < chooser->chapterList().size(); ++i)
        if (chooser->chapterList()[i]->chapterId() == first->chapterId()) row = long(i);
    ASSERT_GE(row, 0);
    chooser->tableView_didSelectRowAtIndexPath(*chooser->tableView, platform::IndexPath::forRow_inSection(row, 0));
    tap(chooser->confirmButton);
    auto offer = waitForAlert(DownloadComicViewController::kBuyAlertTag);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->alertContentLabel()->text(), "购买选中的章节需要" + std::to_string(first->price().coins().value()) + "个蓝蛟币");
    offer->rightBtnClicked();  // "购买"
    auto bought = waitForAlert(DownloadComicViewController::kBoughtAlertTag);
    ASSERT_TRUE(bought);
    // The service is asked first and the client compared with the same sum, so a deduction made on
    // one side alone is caught.
    EXPECT_EQ(serviceCoins(), start - first->price().coins().value());
    EXPECT_EQ(user()->userCoin(), start - first->price().coins().value());
    // This alert may have one button or two; the right one is pressed if it is there, otherwise
    // the left.
    bought->rightBtn() ? bought->rightBtnClicked() : bought->leftBtnClicked();
    // The size prompt that follows is left: nothing is downloaded.
    auto size = waitForAlert(DownloadComicViewController::kConfirmAlertTag);
    ASSERT_TRUE(size);
    size->leftBtnClicked();
    closeAlerts();
    nav->popViewControllerAnimated(false);
    // The following steps act on the detail page's table, so it must be the screen on top again.
    ASSERT_EQ(nav->topViewController(), page);

    // The whole book from the detail page: the chapter bought in the chooser is not priced again.
    const auto second = coinChapters.back();
    // The last chapter is still unbought, so tapping it brings up the purchase offer instead of
    // opening it.
    long detailRow = -1;
    for (size_t i = 0; i < page->chapterList().size(); ++i)
        if (page->chapterList()[i]->chapterId() == second->chapterId()) detailRow = long(i);
    ASSERT_GE(detailRow, 0);
    page->tableView_didSelectRowAtIndexPath(*page->tableView, platform::IndexPath::forRow_inSection(detailRow, 0));
    auto chapterOffer = platform::AlertView::visibleAlert();
    ASSERT_TRUE(chapterOffer);
    ASSERT_EQ(chapterOffer->tag(), ComicHomePageController2::kBuyChapterAlertTag);
    chapterOffer->clickButtonAtIndex(2);  // the whole book
    // The book's price must leave out the chapter already paid for: 1000 in all less 300 gives
    // 700. A page that had missed the chooser's purchase would ask for the full total.
    const int64_t rest = total - first->price().coins().value();
    auto bookOffer = waitForAlert(ComicHomePageController2::kBuyBookAlertTag);
    ASSERT_TRUE(bookOffer);
    EXPECT_EQ(bookOffer->alertContentLabel()->text(), "购买本书需要" + std::to_string(rest) + "蓝蛟币");
    bookOffer->rightBtnClicked();  // "购买"
    auto bookBought = waitForAlert(ComicHomePageController2::kBoughtAlertTag);
    ASSERT_TRUE(bookBought);
    EXPECT_EQ(serviceCoins(), start - total);
    EXPECT_EQ(user()->userCoin(), start - total);
    closeAlerts();
    platform::AlertView::dismissAll();

    // Both chapters read, and nothing more is taken.
    EXPECT_TRUE(reads(page, comicId, *first->chapterId()));
    EXPECT_TRUE(reads(page, comicId, *second->chapterId()));
    // Asked again after both chapters were opened, because a charge made on opening a bought
    // chapter would show up here.
    EXPECT_EQ(serviceCoins(), start - total);
    EXPECT_EQ(user()->userCoin(), start - total);
}

// Escape pressed while the chooser's purchase is out does not lose it; the next account that logs in
// inherits nothing of it. At each step the service's balance and bought chapters are the client's.
TEST_F(PurchaseRoadsE2E, EscapeDuringAChooserPurchaseThenAnotherAccountKeepTheServiceAndTheClientTogether) {
    // The same account as in the case before, on the same service process, so it may already own
    // chapters. The top-up and the ownedBefore set make the case independent of that.
    logIn("test", "test123");
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
    // Coins of its own, whatever the cases before it spent of the account's.
    ASSERT_NO_FATAL_FAILURE(topUpTwentyYuan(user()->userCoin()));
    const int64_t start = user()->userCoin();
    ASSERT_EQ(serviceCoins(), start);
    auto comic = affordableCoinComic(start);
    ASSERT_TRUE(comic);
    const std::string comicId = *comic->comicId();
    // The ids and their total price are fixed before buying and serve as the expected values for
    // the offer, the balance and the bought sets.
    std::vector<std::string> coinIds;
    int64_t total = 0;
    for (const auto& ch : comic->chapterList())
        if (ch->type() == 2 && ch->buyed() == 0) coinIds.push_back(*ch->chapterId()), total += ch->price().coins().value();
    ASSERT_GE(coinIds.size(), 2u);

    // The service's own word on the chapters, for whoever is logged in now.
    auto boughtOnService = [&] {
        // Sends a new request at each call and builds the set from the reply. Marks of 0 and -1
        // both count as not bought. A failed request gives an empty set.
        std::set<std::string> ids;
        auto detail = GetComicBasicInfoService::init();
        detail->setComicId(comicId);
        if (!sendAndWait(detail)) return ids;
        if (auto c = Comic1::initWithDetailReply(detail->data(), comicId))
            for (const auto& ch : c->chapterList())
                if (ch->type() == 2 && ch->buyed() != 0 && ch->buyed() != -1) ids.insert(*ch->chapterId());
        return ids;
    };
    auto dto = ComicInfoDTO::init();
    dto->setComicId(comicId);
    auto page = ComicHomePageController2::initWithComicInfoDTO(dto);
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return page->comic1() && page->chapterList().size() == comic->chapterList().size(); }));
    // Applies the same rule as boughtOnService, so that the two sets can be compared directly.
    auto boughtOnPage = [&] {
        std::set<std::string> ids;
        for (const auto& r : page->chapterList())
            if (r->type() == 2 && r->buyed() != 0 && r->buyed() != -1) ids.insert(*r->chapterId());
        return ids;
    };
    // What the account owned beforehand, which has to be still there after the purchase.
    const std::set<std::string> ownedBefore = boughtOnService();
    ASSERT_EQ(boughtOnPage(), ownedBefore);

    // Every coin chapter chosen in the chooser, bought, and Escape pressed while the answer is out.
    page->optionExecute();
    auto chooser = top<DownloadComicViewController>();
    ASSERT_TRUE(chooser);
    // Selects the unbought coin chapters one by one, matching by id; the other rows are left
    // alone.
    for (size_t i = 0; i < chooser->chapterList().size(); ++i)
        if (std::count(coinIds.begin(), coinIds.end(), *chooser->chapterList()[i]->chapterId()))
            chooser->tableView_didSelectRowAtIndexPath(*chooser->tableView, platform::IndexPath::forRow_inSection(long(i), 0));
    tap(chooser->confirmButton);
    auto offer = waitForAlert(DownloadComicViewController::kBuyAlertTag);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->alertContentLabel()->text(), "购买选中的章节需要" + std::to_string(total) + "个蓝蛟币");
    offer->rightBtnClicked();  // "购买": the request leaves; its answer comes through the run loop
    // Sent straight after the click with no turn of the run loop between them, so the purchase is
    // certain to be unanswered when the key arrives.
    platform::ScreenInput input;
    input.key(platform::InputKey::Escape);
    auto bought = waitForAlert(DownloadComicViewController::kBoughtAlertTag);
    ASSERT_TRUE(bought);
    // Escape must not have closed the chooser while its purchase was out.
    EXPECT_EQ(nav->topViewController(), chooser);
    EXPECT_EQ(serviceCoins(), start - total);
    EXPECT_EQ(user()->userCoin(), start - total);
    // The expected set is the earlier one joined with the new ids: with a owned and b and c
    // bought, it is a, b and c. Comparing whole sets also catches a chapter lost or marked by
    // mistake.
    std::set<std::string> all = ownedBefore;
    all.insert(coinIds.begin(), coinIds.end());
    EXPECT_EQ(boughtOnService(), all);
    EXPECT_EQ(boughtOnPage(), all);
    bought->rightBtnClicked();
    auto size = waitForAlert(DownloadComicViewController::kConfirmAlertTag);
    ASSERT_TRUE(size);
    size->leftBtnClicked();  // no download
    closeAlerts();
    nav->popViewControllerAnimated(false);
    ASSERT_EQ(nav->topViewController(), page);

    // Log out, and in as another account through the login screen.
    Utility::logoutCurrentUser();
    // Waited for because the check after signing in looks at isLogin() too, and a login still
    // standing from the old account would satisfy it too early.
    ASSERT_TRUE(runUntil([&] { return !user()->isLogin(); }));
    auto signIn = SignInController::init();
    nav->pushViewController(signIn, false);
    // Asking for the view makes it load, so that the text fields exist before they are filled in.
    signIn->view();
    signIn->userNameField()->setText("vip");
    signIn->userPswField()->setText("vip123");
    signIn->signInBtnClick();
    // Both conditions are needed: the account is logged in, and the login screen has given way to
    // the detail page that was under it.
    ASSERT_TRUE(runUntil([&] { return user()->isLogin() && nav->topViewController() == page; }));
    // The page takes up the new account's marks some time after the login. Each test of the
    // condition asks the service again, hence the longer limit.
    ASSERT_TRUE(runUntil([&] { return boughtOnPage() == boughtOnService(); }, 20));
    EXPECT_EQ(serviceCoins(), user()->userCoin());
    // Checks the former account's purchases singly, so that a failure names the chapter. Those the
    // new account owns itself are skipped, as they are rightly marked.
    for (const auto& id : coinIds)
        if (!boughtOnService().count(id)) EXPECT_FALSE(boughtOnPage().count(id)) << id;
    // The stored comic outlives a login, so marks of the former account could return through it.
    // There may be no stored copy, and then there is nothing to check.
    auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    if (cached)
        for (const auto& ch : cached->chapterList())
            if (ch->type() == 2 && !boughtOnService().count(*ch->chapterId())) EXPECT_EQ(ch->buyed(), 0) << *ch->chapterId();
    closeAlerts();
    platform::AlertView::dismissAll();
}

// A service that takes every spend and drops its answer (--lose-spend-answers), just started.
class LostSpendAnswersE2E : public PaymentsE2E {
protected:
    // Hides the inherited suite setup, so the process started for this suite is the one with the
    // flag. The inherited SetUp then points the client at it through service_.
    static void SetUpTestSuite() { service_ = new kuvtest::ServiceProcess({"--lose-spend-answers"}); }
    // The comic's ticket figures as the service holds them for the logged-in account.
    Value ticketFigures(const std::string& comicId) {
        // Uses the act "get", which asks for the figures without voting, so it can be called
        // before and after the vote. A failed request gives an empty Value.
        auto ask = ComicYuePiaoService::init();
        ask->setLogin(loginInUse());
        ask->setAct("get");
        ask->setComic_id(comicId);
        if (!sendAndWait(ask)) return Value();
        return ask->data()["data"]["returnData"];
    }
};

// A ticket vote the service takes and whose answer it drops: the page asks for the figures and says the
// vote went, with the service's total; the service holds one vote, and the account's tickets shown are
// the service's.
TEST_F(LostSpendAnswersE2E, ATicketVoteWhoseAnswerIsLostIsToldAsTheServiceHoldsIt) {
    // Casts two tickets and follows them on both sides: tickets go from 2 to 0, votes left from 3
    // to 1, and the comic's total rises by 2, although the page gets no answer to the vote itself.
    logIn("test", "test123");
    const Value before = ticketFigures("10006");
    // The sums further down start from these two figures, so the case stops here if the account
    // begins with others.
    ASSERT_EQ(before["ticketNum"].integerValue(), 2);
    ASSERT_EQ(before["voteNum"].integerValue(), 3);
    user()->setTicket(2);  // as the login's record gives it
    auto dto = ComicInfoDTO::init();
    dto->setComicId(std::string("10006"));
    auto tickets = ComicYuePiaoViewController::initWithComicInfoDTO(dto);
    nav->pushViewController(tickets, false);
    // The page must have its own figures from the service before two tickets can be chosen.
    ASSERT_TRUE(runUntil([&] { return tickets->ticketNum() == 2; }));
    tickets->twoYuePiaoBtnClick();
    tickets->submitBtnClick();
    std::shared_ptr<TqAlertView> told;
    // An alert alone is not the end: the ledger must also hold no open spend, so that the figures
    // are read after the vote has been settled.
    ASSERT_TRUE(runUntil([&] {
        return (told = kuvtest::lastView<TqAlertView>(window)) != nullptr && !SpendLedger::spendOpen();
    }));
    // Shows that the vote's answer really was lost. Had it arrived, the checks below would pass
    // without the page having had to ask for the figures.
    EXPECT_TRUE(tickets->comicYuePiaoService()->error()) << "the service answered the vote";
    const Value after = ticketFigures("10006");
    // Two tickets held less two cast leaves 0, and three votes allowed less two leaves 1.
    EXPECT_EQ(after["ticketNum"].integerValue(), 0);
    EXPECT_EQ(after["voteNum"].integerValue(), 1) << "voted once";
    // The page has to report success although its request ended in an error, and the total it
    // names must be the one the service now holds.
    EXPECT_EQ(told->tag(), ComicYuePiaoViewController::kVotedAlertTag);
    EXPECT_EQ(told->alertContentLabel()->text(),
              "投票成功，当前漫画月票总数" + std::to_string(after["total_ticket"].integerValue()) + "票");
    EXPECT_EQ(after["total_ticket"].integerValue(), before["total_ticket"].integerValue() + 2);
    EXPECT_EQ(user()->ticket(), 0);
    // The label under the vote shows the same pair as the service: 0 tickets left and 1 vote still
    // open this month.
    EXPECT_EQ(tickets->descriptionLabel->attributedText()->string(), "剩余 0 张月票, 本月还可以投 1 张月票");
    closeAlerts();
    platform::AlertView::dismissAll();
}

}  // namespace
