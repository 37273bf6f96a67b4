// The recharge and ticket record pages and their lists against the fake service: first loads, paging,
// empty lists, failures and the tabs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/common/LoadMore.h"
#include "class/model/Comic1.h"
#include "class/model/User.h"
#include "class/service/LoginGeneration.h"
#include "class/store/ComicCache.h"
#include "class/store/StoreNotices.h"
#include "tests/support/Heard.h"
#include "class/pay/RecordLogView.h"
#include "class/pay/RecordPageController.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/SegmentedControl.h"
#include "platform/uikit/TableViewCell.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/class/pay/PayReplies.h"
#include "tests/support/LoginKeyForTests.h"

using platform::Value;
using kuvtest::Reply;
using namespace paytest;

namespace {

// Loads the record lists through their pages, or one list on its own, and follows each through
// requests, rows and notices. A scripted reply stays in force until the next one for its path, so
// a test swaps the reply before the pull or tab change that should receive it. The page number
// sent shows whether a load counted as done: an empty page moves the list on, a lost one does not.
const std::string kRechargePath = "/v3/app/ios/phone/member/rechargeLog";
const std::string kCoinPath = "/v3/app/ios/phone/coin/coinLog";
const std::string kTicketPath = "/v3/app/ios/phone/ticket/log";

// Rows are numbered from first, so a later page can be told from an earlier one: coinRows(5, 31)
// gives 购买章节31 to 购买章节35.
Value coinRows(size_t n, int64_t first = 1) {
    Value rows = Value::list();
    for (size_t i = 0; i < n; ++i)
        rows.mutableItems().push_back(Value::map({{"message", "购买章节" + std::to_string(first + int64_t(i))},
                                                  {"change_coin", -15},
                                                  {"create_time", 1700000000}}));
    return rows;
}

// The rows sit directly in data.returnData. The top-up list reads the same envelope, so its test
// uses this helper with rows of its own.
Reply coinReply(const Value& rows) {
    return Reply::json(Value::map({{"code", 1}, {"data", Value::map({{"returnData", rows}})}}).toJSON());
}

class RecordPagesTest : public PayPageTest {
protected:
    // The tests run with a login key on the shared user. The logout test relies on this when it
    // expects isLogin() to hold until the confirmation.
    void SetUp() override {
        PayPageTest::SetUp();
        AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey("K1"));
    }
    std::string lastAlert() {
        auto all = alerts();
        return all.empty() ? std::string() : all.back()->alertContentLabel()->text();
    }
    // The count must match exactly, so one request too many makes the wait fail just as a missing
    // one does. Requests add up until clearRequests().
    bool settled(size_t requests, const std::string& path) {
        return requestsTo(service, path) == requests && busyHUDs() == 0;
    }
    // "?" stands for a missing cell or label, which keeps it apart from a label that is there but
    // empty.
    std::string cellText(const std::shared_ptr<RecordLogView>& list, long row, long tag) {
        auto cell = list->table()->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(row, 0));
        auto label = cell ? cell->contentView()->viewWithTagAs<platform::Label>(tag) : nullptr;
        return label ? label->text() : std::string("?");
    }
    // Pulls the list up past its footer and lets go.
    void pullUp(const std::shared_ptr<RecordLogView>& list) {
        // The offset is counted from the lowest resting position: content 2000 high in a table 400
        // high rests at 1600 and is pulled to 1680. For content shorter than the table the
        // difference is negative, so it is held at 0 and the pull is a plain 80.
        auto table = list->table();
        const double bottom = std::max(0.0, table->contentSize().height - table->frame().size.height);
        table->setContentOffset(platform::Point(0, bottom + 80));
        // The list hears of the scroll first and of the release second, in the order of a real
        // drag.
        list->scrollViewDidScroll(*table);
        list->scrollViewDidEndDragging_willDecelerate(*table, false);
    }
    // The mirror of pullUp(): a negative offset is above the first row, whatever the content's
    // height.
    void pullDown(const std::shared_ptr<RecordLogView>& list) {
        auto table = list->table();
        table->setContentOffset(platform::Point(0, -80));
        list->scrollViewDidScroll(*table);
        list->scrollViewDidEndDragging_willDecelerate(*table, false);
    }
};

TEST_F(RecordPagesTest, TheRechargePageLoadsSpendingFirstAndTopUpsOnTheirTab) {
    service.on("GET", kCoinPath, coinReply(coinRows(2)));
    service.on("GET", kRechargePath,
               coinReply(Value::list({Value::map({{"log_id", "KP-1"}, {"rmb", "10.00"}, {"success_time", 1700000000}})})));
    auto page = UserRechargeLogViewController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return settled(1, kCoinPath); }));
    platform::RunLoop::main().runPending();
    // The second list is not loaded ahead; its first request waits for its tab.
    EXPECT_EQ(requestsTo(service, kRechargePath), 0u);
    auto spending = page->consumeLogView();
    // The row's change_coin of -15 is shown as 15 coins spent, without the sign.
    EXPECT_EQ(cellText(spending, 0, RecordLogView::kTextTag), "消费 15 蓝蛟币,购买章节1");
    EXPECT_FALSE(spending->pullUpRefreshView());
    EXPECT_SCREEN_OK(page->view(), "recharge-records");

    page->topupBtnClick();
    ASSERT_TRUE(runUntil([&] { return settled(1, kRechargePath); }));
    EXPECT_EQ(cellText(page->topupLogView(), 0, RecordLogView::kTextTag), "充值10.00元, 订单号:KP-1");
    EXPECT_EQ(page->secondBtn->titleColorForState(platform::kControlStateNormal), platform::Color::rgb255(102, 140, 1));
    EXPECT_EQ(page->firstBtn->titleColorForState(platform::kControlStateNormal), platform::Color::black());
    EXPECT_EQ(page->lineImage->frame().origin.x, page->secondBtn->frame().origin.x);
    // Choosing the tabs again, by button or by swipe, loads nothing more.
    page->comsumeBtnClick();
    // Stands in for a swipe to the second list: an offset of one page width, then the callback for
    // the end of the movement. The segmented control must follow, hence index 1 below.
    page->pagesScrollView->setContentOffset(platform::Point(page->pagesScrollView->frame().size.width, 0));
    page->scrollViewDidEndDecelerating(*page->pagesScrollView);
    platform::RunLoop::main().runPending();
    EXPECT_EQ(requestsTo(service, kCoinPath), 1u);
    EXPECT_EQ(requestsTo(service, kRechargePath), 1u);
    EXPECT_EQ(page->segmentedControl->selectedSegmentIndex(), 1);

    // Dragging the first list to the right leaves the page.
    page->pagesScrollView->setContentOffset(platform::Point(-12, 0));
    page->scrollViewDidScroll(*page->pagesScrollView);
    ASSERT_TRUE(runUntil([&] { return nav->topViewController() == root; }));
}

TEST_F(RecordPagesTest, AFullFirstPageGetsTheFooterAndEachPullUpAsksForTheNextPage) {
    service.on("GET", kCoinPath, coinReply(coinRows(30)));
    auto page = UserRechargeLogViewController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return settled(1, kCoinPath); }));
    auto list = page->consumeLogView();
    // Thirty rows make a full page, the sign that more may follow, so the footer is there.
    ASSERT_TRUE(list->pullUpRefreshView());

    // 30 rows and 5 more give the 35 expected below, which shows that a later page is appended.
    service.on("GET", kCoinPath, coinReply(coinRows(5, 31)));
    pullUp(list);
    ASSERT_TRUE(runUntil([&] { return settled(2, kCoinPath) && !list->isPullUpRefresh(); }));
    EXPECT_EQ(sentItem(service, kCoinPath, "page"), "2");
    EXPECT_EQ(list->recordCount(), 35u);

    // An empty later page says so and leaves the rows; the next pull asks for the page after it.
    service.on("GET", kCoinPath, coinReply(Value::list()));
    pullUp(list);
    ASSERT_TRUE(runUntil([&] { return settled(3, kCoinPath) && !list->isPullUpRefresh(); }));
    EXPECT_TRUE(hudShows("无更多消费记录"));
    EXPECT_EQ(list->recordCount(), 35u);
    // The empty reply is still in force. Page 3 came back empty yet counts as read, so this pull
    // asks for page 4.
    pullUp(list);
    ASSERT_TRUE(runUntil([&] { return settled(4, kCoinPath) && !list->isPullUpRefresh(); }));
    EXPECT_EQ(sentItem(service, kCoinPath, "page"), "4");

    // A pull-up lost in transfer ends its loading, so the footer can be pulled again.
    service.on("GET", kCoinPath, Reply::dropConnection());
    pullUp(list);
    // (the client tries a dropped GET once more)
    ASSERT_TRUE(runUntil([&] { return requestsTo(service, kCoinPath) >= 5 && busyHUDs() == 0; }));
    // At least five requests, not exactly five, because the retry of the dropped GET may add one.
    // The totals below are therefore measured from a fresh count or from the records.
    platform::RunLoop::main().runPending();
    EXPECT_FALSE(list->isPullUpRefresh());
    EXPECT_FALSE(list->isPullDownRefresh());
    EXPECT_EQ(list->recordCount(), 35u);
    EXPECT_TRUE(hudShows(LoadMore::kServerFailedText));
    // The next pull asks for the lost page again: its rows are not skipped.
    service.on("GET", kCoinPath, coinReply(coinRows(2, 36)));
    // Page 4 was answered, though empty, and page 5 was lost, so page 5 is asked for again. Its
    // two rows bring 35 to 37.
    pullUp(list);
    ASSERT_TRUE(runUntil([&] { return list->recordCount() == 37u && busyHUDs() == 0; }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(sentItem(service, kCoinPath, "page"), "5");
    // The rows themselves are reached through the concrete list type. The last message proves that
    // the rows 36 and 37 were added at the end.
    auto spending = std::dynamic_pointer_cast<ConsumeLogView>(list);
    ASSERT_TRUE(spending);
    EXPECT_EQ(spending->rechargeArray().back().message, "购买章节37");

    // A pull-down answered with a refusal or an unreadable page keeps the records shown, and says so.
    for (const auto& bad : {Reply::json(R"({"code":0,"message":"稍后再试"})"), Reply::text("<html>502</html>")}) {
        service.on("GET", kCoinPath, bad);
        // Taken just before the pull, since the retry above leaves the running total open.
        const size_t asked = requestsTo(service, kCoinPath);
        pullDown(list);
        ASSERT_TRUE(runUntil([&] { return settled(asked + 1, kCoinPath) && !list->isPullDownRefresh(); }));
        platform::RunLoop::main().runPending();
        EXPECT_EQ(list->recordCount(), 37u);
        // The table is checked as well as the records: a failed reload must not swap the rows for
        // the single explanatory one.
        EXPECT_EQ(list->table()->numberOfRowsInSection(0), 37);
        // The two bad replies may be told in different ways, so either an alert or the notice will
        // do.
        EXPECT_TRUE(!alerts().empty() || hudShows(LoadMore::kServerFailedText));
        for (const auto& a : alerts()) a->dismissAlert();
    }

    // A pull-down reloads page 1 and replaces the list.
    service.on("GET", kCoinPath, coinReply(coinRows(3)));
    // The reply now has 3 rows, so falling from 37 to 3 shows replacement; appending would give
    // 40.
    const size_t before = requestsTo(service, kCoinPath);
    pullDown(list);
    ASSERT_TRUE(runUntil([&] { return settled(before + 1, kCoinPath) && list->recordCount() == 3; }));
    EXPECT_EQ(sentItem(service, kCoinPath, "page"), "1");
    EXPECT_EQ(list->recordCount(), 3u);
}

// Only a first page of exactly 30 rows gets the footer, so the sizes on either side of it are
// tried. The 31 rows are all kept even so.
TEST_F(RecordPagesTest, AShortOrOverlongFirstPageGetsNoFooter) {
    for (size_t n : {29u, 31u}) {
        SCOPED_TRACE(n);
        // Starts the count afresh, so that settled(1, ...) means this pass's own request.
        service.clearRequests();
        service.on("GET", kCoinPath, coinReply(coinRows(n)));
        auto list = ConsumeLogView::initWithFrame(platform::Rect(0, 0, 320, 400));
        root->view()->addSubview(list);
        // The list stands here without its page, so the test starts the first load itself.
        list->beginRequestconsumeData();
        ASSERT_TRUE(runUntil([&] { return settled(1, kCoinPath); }));
        EXPECT_FALSE(list->pullUpRefreshView());
        EXPECT_EQ(list->recordCount(), n);
        list->removeFromSuperview();
    }
}

// The coin list's refusal says the service's words, or the failure when it gave none: never an empty alert.
TEST_F(RecordPagesTest, ARefusedCoinListWithoutWordsSaysTheFailure) {
    // A message that is absent, empty, only white space or null counts as no words and gets the
    // fixed text. The first case must come through character for character: its tag and its
    // "&amp;" are neither stripped nor decoded.
    struct Case {
        const char* body;
        const char* told;
    } cases[] = {
        {R"({"code":0,"message":"请先\"登录\" <b>&amp;"})", "请先\"登录\" <b>&amp;"},
        {R"({"code":0})", "请求失败,请重新尝试"},
        {R"({"code":0,"message":""})", "请求失败,请重新尝试"},
        {R"({"code":0,"message":"\n "})", "请求失败,请重新尝试"},
        {R"({"code":0,"message":null})", "请求失败,请重新尝试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        service.clearRequests();
        service.on("GET", kCoinPath, Reply::json(c.body));
        auto page = UserRechargeLogViewController::init();
        nav->pushViewController(page, false);
        ASSERT_TRUE(runUntil([&] { return settled(1, kCoinPath) && !alerts().empty(); }));
        EXPECT_EQ(lastAlert(), c.told);
        EXPECT_EQ(alerts().back()->alertTitleLabel()->text(), "友情提示");
        for (const auto& a : alerts()) a->dismissAlert();
        // Each case opens a new page, whose first load is what fetches the next reply.
        nav->popToRootViewControllerAnimated(false);
    }
}

TEST_F(RecordPagesTest, EmptyAndFailedListsShowTheExplanatoryRow) {
    service.on("GET", kCoinPath, Reply::json(R"({"code":0,"message":"请先登录"})"));
    auto page = UserRechargeLogViewController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return settled(1, kCoinPath) && !alerts().empty(); }));
    EXPECT_EQ(lastAlert(), "请先登录");
    EXPECT_EQ(alerts().back()->alertTitleLabel()->text(), "友情提示");
    auto list = page->consumeLogView();
    // There are no records, yet the table reports one row: the explanatory one, known below by its
    // reuse identifier. Scrolling is off while it is the only thing shown.
    EXPECT_EQ(list->table()->numberOfRowsInSection(0), 1);
    EXPECT_FALSE(list->table()->isScrollEnabled());
    auto cell = list->table()->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(0, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "ConsumeDefault");
    for (const auto& a : alerts()) a->dismissAlert();
    EXPECT_SCREEN_OK(page->view(), "records-empty");

    // A ticket list's failure is told by a notice: a "data" that is no object counts as failed.
    service.on("GET", kTicketPath, Reply::json(R"({"code":1,"data":null})"));
    auto tickets = UserCoinLogViewController::init();
    nav->pushViewController(tickets, false);
    ASSERT_TRUE(runUntil([&] { return settled(1, kTicketPath); }));
    platform::RunLoop::main().runPending();
    // The earlier alerts were dismissed above, so an empty list here means that this failure
    // raised none.
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(hudShows(LoadMore::kServerFailedText));
    // One path serves both ticket lists and the type tells them apart: "1" for this one, "2" for
    // the one behind the other tab.
    EXPECT_EQ(sentItem(service, kTicketPath, "type"), "1");
    EXPECT_EQ(tickets->throwTicketLogView()->table()->numberOfRowsInSection(0), 1);

    service.on("GET", kTicketPath,
               Reply::json(R"({"data":{"stateCode":1,"returnData":[{"type_name":"开通VIP赠送","create_time":1700000000,"change_ticket":13}]}})"));
    tickets->getTicketBtnClick();
    // Also waits for the paging animation, because the layout checks below need the list to have
    // come to rest.
    ASSERT_TRUE(runUntil([&] { return settled(2, kTicketPath) && !tickets->pagesScrollView->isScrollAnimating(); }));
    EXPECT_EQ(sentItem(service, kTicketPath, "type"), "2");
    EXPECT_EQ(cellText(tickets->getTicketLogView(), 0, RecordLogView::kTextTag), "开通VIP赠送 获得 13 张");
    EXPECT_TRUE(tickets->getTicketLogView()->table()->isScrollEnabled());
    // The list on screen, the tabs and the bar (the list beside it is one page of the paging view away,
    // which the check, reading only the nearest scroll view, takes for unreachable).
    EXPECT_LAYOUT_OK(tickets->topNav);
    EXPECT_LAYOUT_OK(tickets->topView);
    EXPECT_SCREEN_OK(tickets->getTicketLogView(), "ticket-records");

    // The failed first load runs again when its tab is chosen again; a loaded list does not.
    tickets->throwTicketBtnClick();
    // The third request is for page 1 again: a failed first load does not move the page on. This
    // time it receives the reply with a record, which makes the list a loaded one.
    ASSERT_TRUE(runUntil([&] { return settled(3, kTicketPath); }));
    EXPECT_EQ(sentItem(service, kTicketPath, "type"), "1");
    EXPECT_EQ(sentItem(service, kTicketPath, "page"), "1");
    tickets->getTicketBtnClick();
    tickets->throwTicketBtnClick();
    platform::RunLoop::main().runPending();
    // Both lists are loaded by now, so going through the two tabs adds nothing to the three
    // requests.
    EXPECT_EQ(requestsTo(service, kTicketPath), 3u);
}

}  // namespace

namespace {

// The option button asks first; "确定" is the account's one ending, as every logout: the comics kept with
// the account's purchases go and the screens hear of it.
TEST_F(RecordPagesTest, TheOptionButtonAsksBeforeItLogsOut) {
    // A comic is cached under the current login and found again before anything else happens.
    // Without that check, its absence at the end would prove nothing.
    auto kept = Comic1::init();
    kept->setComicId(std::string("10002"));
    ComicCache::shareComicCacheObj()->cacheComic(kept, LoginGeneration::current());
    ASSERT_TRUE(ComicCache::shareComicCacheObj()->getComicWithComicId("10002"));
    // Listens from before the logout, so that the count covers the whole test and shows a single
    // notification.
    Heard<> ended(kUserIsLoginOrLogOut);
    service.on("GET", kCoinPath, coinReply(Value::list()));
    auto page = UserRechargeLogViewController::init();
    // The page is the root of a navigation controller presented over the test's root, so leaving
    // it means dismissing that controller, as the last line checks.
    auto modal = platform::NavigationController::initWithRootViewController(page);
    root->presentViewController(modal, false);
    ASSERT_TRUE(runUntil([&] { return settled(1, kCoinPath); }));
    EXPECT_TRUE(page->topNav->optionBtn()->isHidden());
    // The button is hidden on this page, so its action is called directly.
    page->optionExecute();
    ASSERT_FALSE(alerts().empty());
    EXPECT_EQ(lastAlert(), "您真的要注销么，真的么？雅蠛蝶！");
    alerts().back()->leftBtnClicked();  // "取消"
    EXPECT_TRUE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
    page->optionExecute();
    // Asking a second time has still changed nothing: the comic is there and no notification was
    // sent.
    EXPECT_TRUE(ComicCache::shareComicCacheObj()->getComicWithComicId("10002"));
    EXPECT_EQ(ended.count(), 0u);
    alerts().back()->rightBtnClicked();  // "确定"
    // The login and the cached comic are gone as soon as the button's action returns, while the
    // dismissal is given time on the run loop.
    EXPECT_FALSE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
    EXPECT_FALSE(ComicCache::shareComicCacheObj()->getComicWithComicId("10002"));
    ASSERT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr && ended.count() == 1; }));
}

}  // namespace
