// The paged comic list against the fake service: the first page while the view loads, pulls down and
// up through the refresh strips, the end of the list, failures, the rows' two layouts, the option
// button's explanation alerts and random pick, opening a comic and the page-view labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "class/bookcity/BookCityViewController.h"
#include "class/bookcity/ComicListVCCell.h"
#include "class/bookcity/ComicListViewController.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/model/SearchComicDTO.h"
#include "class/model/User.h"
#include "class/pay/VipPayViewController2.h"
#include "class/service/GetComicWithCategoryService.h"
#include "class/shell/AppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/SdkReset.h"
#include "platform/uikit/Application.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/Image.h"
#include "platform/media/ImageDownloader.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/CustomAlertView.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/StatusBarNotice.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/Window.h"
#include "platform/window/ScreenInput.h"
#include "tests/class/store/RecordStoreTestSupport.h"
#include "tests/support/FakeService.h"
#include "platform/uikit/WebImage.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Shared.h"
#include "tests/support/LoginKeyForTests.h"

using platform::IndexPath;
using platform::RunLoop;
using platform::Value;

namespace {

constexpr const char* kListPath = "/v3/app/ios/phone/list/index";

// The id is page * 100 + i, so it tells where a row came from: row 2 of page 1 is "102", row 0 of
// page 2 is "200". Name, description, author and extra value repeat the id, so a text on screen
// can be traced to its row.
Value listRow(int page, int i) {
    const std::string id = std::to_string(page * 100 + i);
    return Value::map({{"comic_id", id},
                       {"name", "漫画" + id},
                       {"accredit", "0"},
                       {"cover", ""},
                       {"description", "简介" + id},
                       {"nickname", "作者" + id},
                       {"extraValue", "月票 " + id},
                       {"tags", Value::list({"热血"})},
                       {"series_status", "0"},
                       {"click_total", "1" + id}});
}

// Runs the list page on a navigation stack above a book city screen, with the fake service behind
// it and a run loop whose clock is moved by hand. A test sets the rows or failures per page, calls
// open(), and then alternates pulls, advance() and waitForReplies().
class ComicListPageTest : public RecordStoreTest {
protected:
    void SetUp() override {
        RecordStoreTest::SetUp();
        // The page's delays run on this clock, so a test can look just before and just after a
        // deadline without sleeping.
        RunLoop::main().useManualClock();
        // Forced, so that the results do not depend on the network of the machine; the tests
        // without network force another state.
        platform::Reachability::forceStatus(platform::ReachableViaWiFi);
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service.baseURL() + "/");
        // These are shared by the whole process and may still hold what an earlier test left, so
        // they are emptied before the screens are built.
        platform::NotificationCenter::defaultCenter().reset();
        platform::StatusBarNotice::shared()->reset();
        platform::Window::resetAll();
        platform::resetSdkStandIns();
        app = AppDelegate::init();
        platform::Application::sharedApplication().setDelegate(app);
        tabs = platform::TabBarController::create();
        app->setTaviTabBarController(tabs);
        window = platform::Window::create();
        // Tab 0 of the book city lies below the list. The page-view labels depend on that screen,
        // and the test for them puts others there.
        root = BookCityViewController::initWithTabIndex(0);
        nav = platform::NavigationController::initWithRootViewController(root);
        nav->setNavigationBarHidden(true);  // as the application's own stacks: the screens draw their top bar
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
        service.on("GET", kListPath, [this](const kuvtest::RecordedRequest& r) {
            const int page = std::stoi(r.param("page"));
            // Both sets are asked by page number: a page in failPages gets no reply at all, one in
            // garbledPages gets an HTML error page with status 502.
            if (failPages.get().count(page)) return kuvtest::Reply::dropConnection();
            if (garbledPages.get().count(page)) return kuvtest::Reply::text("<html>502 Bad Gateway</html>", 502);
            const auto rowCounts = rowsOfPage.get();
            const auto it = rowCounts.find(page);
            // A page without an entry gives an empty list; with the default rows that is page 4
            // onwards.
            const int n = it == rowCounts.end() ? 0 : it->second;
            Value rows = Value::list();
            for (int i = 0; i < n; ++i) rows.push(listRow(page, i));
            // The total stays 1000 even for an empty page, so the end of the list has to be
            // recognised by the missing rows.
            Value reply = Value::map({{"code", 1}, {"total", 1000},
                                      {"data", Value::map({{"stateCode", 1}, {"returnData", rows}})}});
            return kuvtest::Reply::json(reply.toJSON());
        });
    }
    // Screens go first, and the delegate is cleared before app is released, so the application
    // does not refer to a delegate that is gone. The service stops after running transfers have
    // ended; the forced network state, the settings and the clock are then handed back for the
    // tests that follow.
    void TearDown() override {
        page.reset();
        platform::Window::resetAll();
        nav.reset();
        root.reset();
        window.reset();
        tabs.reset();
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        platform::HttpClient::waitUntilIdle(5.0);
        RunLoop::main().runPending();
        platform::StatusBarNotice::shared()->reset();
        platform::NotificationCenter::defaultCenter().reset();
        service.stop();
        platform::Reachability::clearForcedStatus();
        SystemConfig::resetForTests();
        RunLoop::main().useRealClock();
        RecordStoreTest::TearDown();
    }

    // Runs queued work before the clock moves, so that a delay it starts counts from the present
    // moment, and again afterwards for what has come due. Where two delays follow one another the
    // tests call this twice, as the second starts when the first has run out.
    static void advance(double s) {
        RunLoop::main().runPending();
        RunLoop::main().advance(s);
        RunLoop::main().runPending();
    }
    size_t listRequests() const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == kListPath;
        return n;
    }
    // The covers load beside the list requests, so the last request to arrive may be a cover's.
    kuvtest::RecordedRequest lastListRequest() const {
        kuvtest::RecordedRequest last;
        for (const auto& r : service.requests())
            if (r.path == kListPath) last = r;
        return last;
    }
    // Pages in order of arrival since the last clearRequests(), the first page asked for by open()
    // included.
    std::vector<std::string> sentPages() const {
        std::vector<std::string> out;
        for (const auto& r : service.requests())
            if (r.path == kListPath) out.push_back(r.param("page"));
        return out;
    }
    // Waits for the list replies to have arrived and been handled.
    void waitForReplies(size_t requests) {
        // requests is the total since the last clearRequests(), not the number still to come. This
        // first wait is needed because a delayed send has no transfer running before it goes out,
        // and the second wait alone would end at once. A failed ASSERT_TRUE leaves this helper,
        // not the test.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return listRequests() >= requests; }, 5.0));
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return page->getComicWithCategoryService()->runningTransferCount() == 0; }, 5.0));
        RunLoop::main().runPending();
    }
    // Makes the page with its flags, pushes it and waits for the first page.
    void open(const std::string& title, const std::function<void(ComicListViewController&)>& flags = {}) {
        // flags runs before the push because showing the page already sets up its top bar and
        // sends the first request; flags set later would come too late for those.
        page = ComicListViewController::initWithTitle_ArgName_ArgValue(title, "theme", "3");
        if (flags) flags(*page);
        nav->pushViewController(page, false);
        waitForReplies(1);
    }
    // Looks at the notices over the window. The busy HUD of a next page lies on page->view()
    // instead, so the tests look for that one separately.
    std::vector<std::string> hudTexts() const {
        std::vector<std::string> out;
        for (const auto& h : platform::ProgressHUD::allHUDsForView(window)) out.push_back(h->labelText());
        return out;
    }
    // Asks the page directly, as the table's data source, so a row need not be scrolled into view
    // to be examined.
    std::shared_ptr<ComicListVCCell> cellAt(long row) {
        auto& table = *page->tableView();
        return std::dynamic_pointer_cast<ComicListVCCell>(
            page->tableView_cellForRowAtIndexPath(table, IndexPath::forRow_inSection(row, 0)));
    }
    long rowCount() { return page->tableView_numberOfRowsInSection(*page->tableView(), 0); }

    // A released drag beyond the top of the list.
    void pullDown() {
        // The offset is set first: the same drag from further down the list might just scroll and
        // not reach beyond the top.
        auto& table = *page->tableView();
        table.setContentOffset(platform::Point(0, 0));
        table.simulateDrag(200, false);
    }
    // A released drag beyond the end of the rows (or of the view when the rows are shorter).
    void pullUp() {
        auto& table = *page->tableView();
        // The offset at which the end of the content meets the lower edge of the view; 0 when the
        // rows are shorter than the view, where the difference would be negative.
        const double end = std::max(0.0, table.contentSize().height - table.bounds().height());
        table.setContentOffset(platform::Point(0, end));
        table.simulateDrag(-200, false);
    }
    // Finds an alert that lies directly in the window. The tests also take null as proof that an
    // alert has closed.
    std::shared_ptr<platform::CustomAlertView> shownAlert() const {
        for (const auto& v : window->subviews())
            if (auto a = std::dynamic_pointer_cast<platform::CustomAlertView>(v)) return a;
        return nullptr;
    }

    kuvtest::FakeService service;
    // Read by the fake service's threads.
    kuvtest::Shared<std::map<int, int>> rowsOfPage{{{1, 20}, {2, 20}, {3, 20}}};
    // Empty by default, so the list request fails just for the pages that a test names.
    kuvtest::Shared<std::set<int>> failPages, garbledPages;
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<platform::TabBarController> tabs;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<BookCityViewController> root;
    std::shared_ptr<platform::NavigationController> nav;
    std::shared_ptr<ComicListViewController> page;
};

TEST_F(ComicListPageTest, FirstPageAsksForTwentyWithTheFilterAndShowsTheRows) {
    open("热血");
    const auto sent = lastListRequest();
    EXPECT_EQ(sent.param("argName"), "theme");
    EXPECT_EQ(sent.param("argValue"), "3");
    EXPECT_EQ(sent.param("page"), "1");
    EXPECT_EQ(sent.param("size"), "20");
    EXPECT_EQ(rowCount(), 20);
    EXPECT_EQ(page->tableView_heightForRowAtIndexPath(*page->tableView(), IndexPath::forRow_inSection(0, 0)), 115);
    EXPECT_EQ(page->topBarView()->title()->text(), "热血");
    // 随机看 is the button of an ordinary list; the two rankings tested further down have 说明 instead.
    EXPECT_EQ(page->topBarView()->optionBtn()->titleForState(platform::kControlStateNormal), "随机看");
    EXPECT_TRUE(page->pullDownRefreshView()->isPullDownRefreshView());
    EXPECT_FALSE(page->pullUpRefreshView()->isPullDownRefreshView());
    EXPECT_EQ(page->pullDownRefreshView()->superview().get(), page->tableView().get());
    EXPECT_FALSE(page->isPullDownLoading());
    EXPECT_TRUE(tabs->isTabBarHidden());
    EXPECT_SCREEN_OK(window, "comic-list");
}

TEST_F(ComicListPageTest, FooterShowsForAFirstPageOfSixRowsOrMore) {
    // 5 and 6 lie on either side of the limit for the footer, and 0 also checks the end of the
    // list.
    for (int rows : {0, 5, 6, 20}) {
        SCOPED_TRACE(rows);
        rowsOfPage.change([&](auto& served) { served[1] = rows; });
        page.reset();
        nav->popToRootViewControllerAnimated(false);
        // open() counts requests from the last clear, so the previous round's request would
        // otherwise satisfy its first wait.
        service.clearRequests();
        open("热血");
        EXPECT_EQ(rowCount(), rows);
        EXPECT_EQ(page->pullUpRefreshView()->isHidden(), rows < 6);
        EXPECT_EQ(page->isNoMore(), rows == 0);  // an empty first page is the end of the list
    }
}

TEST_F(ComicListPageTest, PullUpLoadsTheNextPageAfterTheDelaysUnderABusyHUD) {
    open("热血");
    pullUp();
    EXPECT_TRUE(page->isPullUpLoading());
    // Together the steps reach 0.49, 0.51, 1.79 and 1.81 s, just before and after the two
    // deadlines: 0.5 s, when the HUD comes, and 1.8 s, when the request goes out.
    advance(0.49);
    EXPECT_TRUE(platform::ProgressHUD::allHUDsForView(page->view()).empty());
    advance(0.02);
    auto huds = platform::ProgressHUD::allHUDsForView(page->view());
    ASSERT_EQ(huds.size(), 1u);
    EXPECT_EQ(huds[0]->labelText(), "正在加载...");
    EXPECT_FALSE(huds[0]->dimBackground());
    EXPECT_EQ(listRequests(), 1u);
    // The send is due 1.3 s after the trigger (0.5 s after the pull): 1.8 s in all.
    advance(1.28);
    EXPECT_EQ(listRequests(), 1u);
    advance(0.02);
    waitForReplies(2);
    EXPECT_EQ(sentPages(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(lastListRequest().param("argValue"), "3");
    EXPECT_EQ(lastListRequest().param("size"), "20");
    EXPECT_EQ(rowCount(), 40);
    // Index 20 is the first row after the twenty of page 1, and id "200" is row 0 of page 2, so
    // the new rows were appended without a gap.
    EXPECT_EQ(page->comicList()[20]->comicId(), "200");
    EXPECT_FALSE(page->isPullUpLoading());
    advance(ComicListViewController::kNextPageDelay);  // the HUD's fade
    EXPECT_TRUE(platform::ProgressHUD::allHUDsForView(page->view()).empty());
}

// The mouse wheel past either end of the list does what a released pull there does: past the last row
// it loads the next page, up past the top it asks for the first page again.
TEST_F(ComicListPageTest, TheWheelPastAnEndLoadsTheNextPageOrRefreshes) {
    struct Case {
        const char* name;
        bool atTop;
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        {"past the last row", false, {"1", "2"}},
        {"up past the top", true, {"1", "1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        open("热血");
        auto& table = *page->tableView();
        const double end = std::max(0.0, table.contentSize().height - table.bounds().height());
        table.setContentOffset(platform::Point(0, c.atTop ? 0 : end));
        // The wheel acts on what lies under the pointer, so the notches are sent over the middle
        // of the table.
        const platform::Point over = table.convertPointToRoot(table.bounds().center());
        platform::ScreenInput input;
        for (int notch = 0; notch < 3; ++notch) EXPECT_TRUE(input.wheel(over, {0, c.atTop ? -60.0 : 60.0}));
        // A wheel has no release as a drag has. The pull takes effect once the notches have paused
        // for kWheelRestSeconds, hence the small step beyond it.
        advance(platform::ScrollView::kWheelRestSeconds + 0.01);
        EXPECT_TRUE(c.atTop ? page->isPullDownLoading() : page->isPullUpLoading());
        // The next page needs both delays, a refresh just the first; running both serves either
        // case.
        advance(0.5);
        advance(1.3);
        waitForReplies(2);
        EXPECT_EQ(sentPages(), c.pages);
        nav->popToRootViewControllerAnimated(false);
        advance(1.0);
        page.reset();
    }
}

TEST_F(ComicListPageTest, AnEmptyPageEndsTheListUntilAPullDown) {
    rowsOfPage = {{1, 20}, {2, 0}};
    open("热血");
    pullUp();
    advance(0.5);
    advance(1.3);
    waitForReplies(2);
    EXPECT_TRUE(page->isNoMore());
    EXPECT_TRUE(page->pullUpRefreshView()->isHidden());
    EXPECT_EQ(rowCount(), 20);

    // Nothing more is asked for; the footer says so.
    pullUp();
    // 2.0 s is longer than the 1.8 s after which a next page is sent, so an unwanted request would
    // have shown by now.
    advance(2.0);
    EXPECT_EQ(listRequests(), 2u);
    EXPECT_EQ(page->pullUpRefreshView()->_showState(), 2);

    rowsOfPage.change([&](auto& served) { served[1] = 7; });
    pullDown();
    // The end is forgotten as soon as the pull triggers, before any reply, and the footer goes
    // back from state 2 to 0 with it.
    EXPECT_FALSE(page->isNoMore());
    EXPECT_TRUE(page->isPullDownLoading());
    EXPECT_EQ(page->pullUpRefreshView()->_showState(), 0);
    // A refresh is sent after the 0.5 s alone; the further 1.3 s belong to loading a next page.
    advance(0.5);
    waitForReplies(3);
    EXPECT_EQ(sentPages().back(), "1");
    EXPECT_EQ(rowCount(), 7);  // page 1 replaces the rows
    EXPECT_FALSE(page->isPullDownLoading());
}

TEST_F(ComicListPageTest, PullDownOnAShortListEndsItsLoadingAndCanBeRepeated) {
    rowsOfPage.change([&](auto& served) { served[1] = 3; });
    open("热血");
    // n is the request total to wait for: one from open(), then one more per pull. The second
    // round shows that the first left the page ready to load again.
    for (size_t n = 2; n <= 3; ++n) {
        pullDown();
        EXPECT_TRUE(page->isPullDownLoading());
        advance(0.5);
        waitForReplies(n);
        EXPECT_FALSE(page->isPullDownLoading());
        EXPECT_EQ(rowCount(), 3);
        EXPECT_TRUE(page->pullUpRefreshView()->isHidden());
        advance(1.0);  // the strip settles
    }
    EXPECT_EQ(sentPages(), (std::vector<std::string>{"1", "1", "1"}));
}

TEST_F(ComicListPageTest, AFailedNextPageIsAskedAgainByTheNextPullUp) {
    struct Case {
        const char* name;
        bool dropped;  // else an error page instead of a reply
    };
    // A lost transfer gives no reply, an error page gives one that holds no list. Both must count
    // as failures and not as an empty page, which would end the list.
    for (const Case& c : {Case{"lost transfer", true}, Case{"error page", false}}) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        // Both sets are cleared before one of them gets page 2, so that a case does not inherit
        // the failure of the case before.
        failPages = std::set<int>();
        garbledPages = std::set<int>();
        (c.dropped ? failPages : garbledPages) = std::set<int>{2};
        open("热血");
        pullUp();
        advance(0.5);
        advance(1.3);
        waitForReplies(2);
        // The rows stay, the user is told, and the list has not ended.
        EXPECT_EQ(rowCount(), 20);
        EXPECT_FALSE(page->isNoMore());
        EXPECT_FALSE(page->isPullUpLoading());
        EXPECT_EQ(page->pullUpRefreshView()->_showState(), 1);
        EXPECT_EQ(hudTexts(), (std::vector<std::string>{"请求服务器失败，请检查网络设置"}));

        // Gives the failure notice time to go before the next pull.
        advance(2.0);
        failPages = std::set<int>();
        garbledPages = std::set<int>();
        pullUp();
        advance(0.5);
        advance(1.3);
        waitForReplies(3);
        // The same page again: its rows come next, none skipped. (The transport may try a dropped
        // request twice, so only the order of the pages counts.)
        auto pages = sentPages();
        // Drops neighbouring repeats, so 1, 2, 2 becomes 1, 2. Had the page number moved on
        // despite the failure, a 3 would remain.
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
        EXPECT_EQ(pages, (std::vector<std::string>{"1", "2"}));
        ASSERT_EQ(rowCount(), 40);
        EXPECT_EQ(page->comicList()[20]->comicId(), "200");
        advance(2.0);
        nav->popToRootViewControllerAnimated(false);
        page.reset();
        // Waits out late transfers here, so that none arrives after the next case has cleared the
        // request log.
        platform::HttpClient::waitUntilIdle(5.0);
        RunLoop::main().runPending();
    }
}

TEST_F(ComicListPageTest, WithoutNetworkANextPageIsNotSentAndALaterPullUpIs) {
    open("热血");
    // Cut off after the first page has come, so the rows are there and the next page is what gets
    // refused.
    platform::Reachability::forceStatus(platform::NotReachable);
    pullUp();
    advance(0.5);
    // When the 0.5 s are over the notice appears in place of the busy HUD, and no send is left
    // scheduled, as the request count after another 2.0 s shows.
    EXPECT_TRUE(platform::ProgressHUD::allHUDsForView(page->view()).empty());
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{"网络死掉了，请揉捏客户端或刷新重试"}));
    // Nothing is left loading: the strip takes the next pull.
    EXPECT_FALSE(page->isPullUpLoading());
    advance(2.0);
    EXPECT_EQ(listRequests(), 1u);
    EXPECT_EQ(rowCount(), 20);

    platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    pullUp();
    advance(0.5);
    advance(1.3);
    waitForReplies(2);
    EXPECT_EQ(sentPages(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(rowCount(), 40);
}

TEST_F(ComicListPageTest, AFailedFirstPageWithoutNetworkSaysSo) {
    // The forced state below changes what the application is told about the network, not the fake
    // service, which could still answer; so page 1 is made to fail as well.
    failPages = {1};
    platform::Reachability::forceStatus(platform::NotReachable);
    page = ComicListViewController::initWithTitle_ArgName_ArgValue("热血", "theme", "3");
    nav->pushViewController(page, false);
    // The notice ends the wait here; open() is not used because it waits for replies.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !hudTexts().empty(); }, 5.0));
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(page->isPullDownLoading());
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{"网络死掉了，请揉捏客户端或刷新重试"}));
}

TEST_F(ComicListPageTest, RowLayoutsByTitleAndFlags) {
    struct Case {
        const char* title;
        bool showRank, category;
        bool ranked;  // ranked layout with the rank number
    };
    // The rank number needs the title 人气榜 and isShowRank together: the flag with another title, or
    // the title without the flag, gives no number.
    const Case cases[] = {
        {"人气榜", true, false, true},           {"人气榜", false, false, false},
        {"蓝蛟编辑推荐", true, false, false},    {"S级作品推荐", true, false, false},
        {"热血", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        page.reset();
        nav->popToRootViewControllerAnimated(false);
        open(c.title, [&](ComicListViewController& p) {
            p.setIsShowRank(c.showRank);
            p.setIsCategory(c.category);
        });
        auto first = cellAt(0), fourth = cellAt(3);
        ASSERT_TRUE(first && fourth);
        // 人气榜 without the flag still has the extra value and the fire picture and lacks just the
        // number, so plain is not the opposite of c.ranked.
        const bool plain = c.category || std::string(c.title) != "人气榜";
        // The plain layout shows the description, the ranked one the extra value.
        EXPECT_EQ(first->yuepiaoLabel->text(), plain ? "简介100" : "月票 100");
        EXPECT_EQ(first->fireImageView->isHidden(), plain);
        if (c.ranked) {
            // Rows 0 to 2 carry a number and a picture, no1 to no3; row 3 shows the number 4
            // without a picture.
            for (long row = 0; row < 4; ++row) {
                auto cell = cellAt(row);
                EXPECT_EQ(cell->indexLabel->text(), std::to_string(row + 1));
                if (row < 3) {
                    ASSERT_TRUE(cell->top3Img->image());
                    EXPECT_EQ(cell->top3Img->image()->name(), "no" + std::to_string(row + 1));
                } else {
                    EXPECT_FALSE(cell->top3Img->image());
                }
            }
            EXPECT_EQ(first->indexLabel->font().name, ComicListVCCell::kRankFontName);
        } else {
            EXPECT_EQ(first->indexLabel->text(), "");
            EXPECT_FALSE(first->top3Img->image());
        }
    }
}

TEST_F(ComicListPageTest, CellNameSuffixBadgeAndAuthorLine) {
    // One cell, made from its nib without a table, takes the four records in turn, so the last one
    // also shows that the badge of an earlier record is removed.
    auto cell = platform::NibRegistry::firstObject<ComicListVCCell>(ComicListVCCell::kNibName);
    ASSERT_TRUE(cell);
    struct Case {
        const char* status;
        int accredit;
        const char* text;
        const char* badge;
    };
    // Status 1 and 2 add a suffix, the other two none. Accredit 1 has a badge of its own, 2 and 3
    // share one, and 0 has none.
    const Case cases[] = {{"1", 1, "名字 (完结)", "dujiaRightTop"},
                          {"2", 2, "名字 (暂停更新)", "qianyueRightTop"},
                          {"0", 3, "名字", "qianyueRightTop"},
                          {"", 0, "名字", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto dto = SearchComicDTO::init();
        dto->setName("名字");
        dto->setSeries_status(std::string(c.status));
        dto->setAccredit(c.accredit);
        dto->setNickName("作者");
        dto->setClick_total("12345");
        cell->updateSComicInfo_withIndex(dto, 0);
        const auto& attributed = cell->comicName->attributedText();
        ASSERT_TRUE(attributed);
        EXPECT_EQ(attributed->string(), c.text);
        // Counted in characters, not in UTF-8 bytes, of which 名字 has six. Index 2 is then the
        // space and nameLength + 1 the opening bracket of the suffix, which has the suffix colour.
        const size_t nameLength = 2;
        EXPECT_NE(attributed->colorAt(0), platform::Color::rgb255(83, 121, 5));
        if (attributed->length() > nameLength) {
            EXPECT_EQ(attributed->colorAt(nameLength + 1), platform::Color::rgb255(83, 121, 5));
        }
        if (c.badge) {
            ASSERT_TRUE(cell->updateOrDujia->image());
            EXPECT_EQ(cell->updateOrDujia->image()->name(), c.badge);
        } else {
            EXPECT_FALSE(cell->updateOrDujia->image());
        }
        // Without tags the category stays empty and its icon is not shown; without a cover the
        // placeholder shows.
        EXPECT_EQ(cell->categoryLabel->text(), "");
        EXPECT_TRUE(cell->categoryImg->isHidden());
        ASSERT_TRUE(cell->headerImg->image());
        EXPECT_EQ(cell->headerImg->image()->name(), "recommend_comic_default");
    }
    // The author line is one chain, 5 points apart.
    const auto& nick = cell->nickName->frame();
    EXPECT_EQ(cell->tapImg->frame().origin.x, nick.origin.x + nick.size.width + 5);
    EXPECT_EQ(cell->tapLabel->frame().origin.x, cell->tapImg->frame().origin.x + cell->tapImg->frame().size.width + 5);
    EXPECT_EQ(cell->tapLabel->text(), "12345");
    EXPECT_EQ(cell->nickName->textColor(), platform::Color::rgb255(159, 175, 144));
    EXPECT_EQ(cell->yuepiaoLabel->frame().origin.y, 64);
    EXPECT_EQ(cell->yuepiaoLabel->frame().size.height, 43);
    // x follows from the second rectangle, 10 + 20 + 5 = 35, and y is taken from it, 7; width and
    // height, 30 by 40, are kept from the first. This gives the same 5-point spacing as the author
    // line's chain.
    EXPECT_EQ(ComicListVCCell::updateRectWithRect_withUpdateRect(platform::Rect(1, 2, 30, 40), platform::Rect(10, 7, 20, 9)),
              platform::Rect(35, 7, 30, 40));
}

TEST_F(ComicListPageTest, CoversLoadIntoTheirRowsAndAReusedRowNeverKeepsAnEarlierCover) {
    // A downloader of its own: loads other tests left behind are no business of this one.
    auto downloader = platform::ImageDownloader::create();
    platform::setWebImageDownloader(downloader);
    // 6 pixels wide, so the width tells the loaded cover from the placeholder.
    const auto png = platform::Image::solidColor(6, 8, platform::Color8{200, 10, 10, 255})->pngData();
    service.on("GET", "/cover.png", kuvtest::Reply::text(png, 200, "image/png"));
    auto cell = platform::NibRegistry::firstObject<ComicListVCCell>(ComicListVCCell::kNibName);
    ASSERT_TRUE(cell);
    auto withCover = SearchComicDTO::init();
    withCover->setName("有封面");
    withCover->setCoverUrl(service.baseURL() + "/cover.png");
    cell->updateSComicInfo_withIndex(withCover, 0);
    EXPECT_EQ(cell->headerImg->image()->name(), "recommend_comic_default");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return cell->headerImg->image()->width() == 6; }, 5.0));

    // A slow cover of an earlier record must not land on the row once it shows another comic.
    downloader->clearMemory();
    downloader->clearDisk();
    kuvtest::Reply slow = kuvtest::Reply::text(png, 200, "image/png");
    // Keeps the load running while the row is given another record.
    slow.withDelay(0.2);
    service.on("GET", "/slow.png", slow);
    auto slowCover = SearchComicDTO::init();
    slowCover->setCoverUrl(service.baseURL() + "/slow.png");
    cell->updateSComicInfo_withIndex(slowCover, 0);
    // This record has no cover, so no newer load could hide the late arrival of the old one: had
    // the old load still been wanted, its picture would stay on the row.
    cell->updateSComicInfo_withIndex(SearchComicDTO::init(), 1);
    // Every load still wanted has completed by then; a cancelled one never does.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return downloader->pendingLoadCount() == 0; }, 5.0));
    // Waits through the places where a late picture could still be: the transfer, the worker pool
    // and the main run loop.
    platform::HttpClient::waitUntilIdle(5.0);
    platform::waitForPoolIdle();
    RunLoop::main().runPending();
    EXPECT_EQ(cell->headerImg->image()->name(), "recommend_comic_default");
    platform::setWebImageDownloader(nullptr);
}

TEST_F(ComicListPageTest, ATapOpensTheComicOnTheListsOwnStack) {
    open("热血", [](ComicListViewController& p) { p.setIsCategory(true); });
    page->tableView()->simulateSelectRowAtIndexPath(IndexPath::forRow_inSection(2, 0));
    advance(1.0);
    // Book city, list and comic: the comic was pushed on the stack that holds the list.
    ASSERT_EQ(nav->viewControllers().size(), 3u);
    auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(nav->viewControllers().back());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->comicInfoDTO()->comicId(), "102");
    EXPECT_EQ(detail->comicInfoDTO()->name(), "漫画102");
    // Deselected again, so the row is not left marked when the user comes back.
    EXPECT_FALSE(page->tableView()->indexPathForSelectedRow());
    EXPECT_TRUE(tabs->isTabBarHidden());
}

TEST_F(ComicListPageTest, RandomPickOpensOneOfTheRowsAndDoesNothingOnAnEmptyList) {
    open("热血");
    page->optionExecute();
    advance(1.0);
    auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(nav->viewControllers().back());
    ASSERT_TRUE(detail);
    // The pick is random, so the test asks whether the opened id is among the rows, not which one
    // it is. A comic without an id becomes an empty text, which matches none of the served ids.
    const std::string id = detail->comicInfoDTO()->comicId().value_or("");
    EXPECT_TRUE(std::any_of(page->comicList().begin(), page->comicList().end(),
                            [&](const auto& r) { return r->comicId() == id; }));

    nav->popToRootViewControllerAnimated(false);
    page.reset();
    // Without rows there is nothing to pick from, and the button must leave the list on top.
    rowsOfPage.change([&](auto& served) { served[1] = 0; });
    open("热血");
    page->optionExecute();
    advance(1.0);
    EXPECT_EQ(nav->viewControllers().back(), page);
}

TEST_F(ComicListPageTest, ARightSwipeOrTheBackButtonLeavesThePage) {
    open("热血");
    // The swipe goes to the page's view and the back button further down gets a touch event, so
    // both ways out run through the page's own handlers.
    page->view()->simulateSwipe(platform::Point(40, 300), platform::kSwipeDirectionRight);
    advance(1.0);
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    page.reset();
    open("热血");
    page->topBarView()->backBtn()->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    advance(1.0);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(tabs->isTabBarHidden());
}

TEST_F(ComicListPageTest, RowsReuseTheirCells) {
    open("热血", [](ComicListViewController& p) { p.setIsCategory(true); });
    auto& table = *page->tableView();
    table.setContentOffset(platform::Point(0, 0));
    for (const auto& cell : table.visibleCells()) EXPECT_EQ(cell->reuseIdentifier(), "ComicListVCCell");
    const auto visible = table.visibleCells().size();
    // Scrolls by ten rows of 115, after which row 12 starts 230 below the upper edge. Its cell is
    // taken from the table and not from cellAt(), because the table is what keeps the cells for
    // reuse.
    table.setContentOffset(platform::Point(0, 115 * 10));
    auto later = std::dynamic_pointer_cast<ComicListVCCell>(table.cellForRowAtIndexPath(IndexPath::forRow_inSection(12, 0)));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->info->comicId(), "112");
    EXPECT_EQ(later->comicName->attributedText()->string(), "漫画112");
    // Cells on screen and in reserve may together exceed the first screenful by two at most;
    // making a new cell for each row scrolled to would go beyond that.
    EXPECT_LE(table.visibleCells().size() + table.reusableCellCount("ComicListVCCell"), visible + 2);
}

TEST_F(ComicListPageTest, AuthorListsHideTheOptionButton) {
    open("作者甲", [](ComicListViewController& p) {
        p.setIsAuthor(true);
        p.setIsCategory(true);
    });
    EXPECT_TRUE(page->topBarView()->optionBtn()->isHidden());
}

TEST_F(ComicListPageTest, TicketRankingExplanationButtons) {
    struct Case {
        bool login;
        const char* vip;
        int64_t fromAppStore;
        long tag;
        const char* button;
        bool opensVip;
    };
    // The offer to become a VIP needs a logged-in user, no VIP status and fromAppStore 0; the
    // second and third cases each change one of these. Tag 1000 goes with a logged-in user, 2000
    // with one who is not.
    const Case cases[] = {{true, "0", 0, 1000, "成为vip会员", true},
                          {true, "1", 0, 1000, "确定", false},
                          {true, "0", 1, 1000, "确定", false},
                          {false, "0", 0, 2000, "确定", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button + std::to_string(c.tag));
        // User and application status are shared state, so each case sets the three values it
        // depends on anew before the page is made.
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(c.login ? std::optional<std::string>("k") : std::nullopt));
        user->setVipUser(std::string(c.vip));
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(c.fromAppStore);
        page.reset();
        nav->popToRootViewControllerAnimated(false);
        open("月票排行榜");
        EXPECT_EQ(page->topBarView()->optionBtn()->titleForState(platform::kControlStateNormal), "说明");
        page->optionExecute();
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->tag(), c.tag);
        EXPECT_TRUE(alert->useMotionEffects());
        ASSERT_EQ(alert->buttons().size(), 1u);
        EXPECT_EQ(alert->buttons()[0]->titleForState(platform::kControlStateNormal), c.button);
        // 290 wide, and at least 250 tall: as tall as its headings and texts take.
        EXPECT_EQ(alert->containerView()->frame().size.width, 290);
        EXPECT_GE(alert->containerView()->frame().size.height, 250);
        EXPECT_LAYOUT_OK(alert->containerView());
        alert->buttons()[0]->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        advance(1.0);
        EXPECT_FALSE(shownAlert());
        // In the other cases the button just closes the alert, and the list stays on top.
        EXPECT_EQ(bool(std::dynamic_pointer_cast<VipPayViewController2>(nav->viewControllers().back())), c.opensVip);
    }
}

TEST_F(ComicListPageTest, TucaoRankingExplanationAndTheCloseButtonInside) {
    open("吐槽排行榜");
    EXPECT_EQ(page->topBarView()->optionBtn()->titleForState(platform::kControlStateNormal), "说明");
    page->optionExecute();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), 3000);
    ASSERT_EQ(alert->buttons().size(), 1u);
    EXPECT_EQ(alert->buttons()[0]->titleForState(platform::kControlStateNormal), "确定");
    alert->buttons()[0]->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_FALSE(shownAlert());

    // The close button inside the content closes the alert too.
    page->optionExecute();
    ASSERT_TRUE(shownAlert());
    // Called directly in place of a tap on that button; the alert must be gone at once, without
    // the clock moving.
    page->closeAlert();
    EXPECT_FALSE(shownAlert());
}

TEST_F(ComicListPageTest, PageViewLabelsFollowTheScreenBelow) {
    struct Case {
        long tab;  // -1: not opened from the book city
        bool category;
        const char* previous;
        const char* clicked;
    };
    // From tab 0 the category flag decides between 精品页 and 精品页焦点图; tabs 3 and 4 have labels of
    // their own, and tab 2 gives 其他. Without a book city below, the clicked category becomes 其他 as
    // well.
    const Case cases[] = {{0, true, "精品页", "热血"},  {0, false, "精品页焦点图", "热血"},
                          {3, true, "分类页", "热血"},  {4, false, "排行页", "热血"},
                          {2, false, "其他", "热血"},   {-1, true, "其他", "其他"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previous);
        page.reset();
        std::shared_ptr<platform::ViewController> below =
            c.tab >= 0 ? std::static_pointer_cast<platform::ViewController>(BookCityViewController::initWithTabIndex(c.tab))
                       : platform::ViewController::create();
        // The label comes from the screen under the list, so each case gets a new stack with a
        // root of its own.
        nav = platform::NavigationController::initWithRootViewController(below);
        window->setRootViewController(nav);
        // Clears the recorded events once the stack is built, so that the single event counted
        // below belongs to this opening.
        platform::resetSdkStandIns();
        open("热血", [&](ComicListViewController& p) { p.setIsCategory(c.category); });
        std::vector<platform::AnalyticsEvent> events;
        for (const auto& e : platform::SecondAnalyticsSdk::events())
            if (e.eventId == "进入漫画列表页") events.push_back(e);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].attributes["上个页面"].stringValue(), c.previous);
        EXPECT_EQ(events[0].attributes["点击的分类"].stringValue(), c.clicked);
    }
}

TEST_F(ComicListPageTest, LeavingCancelsTheRequestAndShowsTheTabBar) {
    kuvtest::Reply slow = kuvtest::Reply::json(R"({"data":{"returnData":[]}})");
    slow.withDelay(0.3);
    // Takes the place of the fixture's handler for this path; the 0.3 s keep the reply on its way
    // while the page is popped.
    service.on("GET", kListPath, slow);
    // open() is not used because it would wait for the reply.
    page = ComicListViewController::initWithTitle_ArgName_ArgValue("热血", "theme", "3");
    nav->pushViewController(page, false);
    EXPECT_TRUE(tabs->isTabBarHidden());
    std::weak_ptr<GetComicWithCategoryService> request = page->getComicWithCategoryService();
    nav->popViewControllerAnimated(false);
    EXPECT_FALSE(tabs->isTabBarHidden());
    std::weak_ptr<ComicListViewController> gone = page;
    // The stack let go of the page with the pop, so this is the last owner, and releasing it must
    // free the request object as well. A callback that held either of them strongly would keep it
    // alive.
    page.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(request.expired());
    // A pending pull's delayed load finds no page and does nothing.
    advance(2.0);
    // Lets the late reply arrive after its page is gone, which must pass without effect.
    platform::HttpClient::waitUntilIdle(5.0);
    RunLoop::main().runPending();
}

}  // namespace
