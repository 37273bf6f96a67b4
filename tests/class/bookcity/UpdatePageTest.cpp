// The update page against the fake service: the cached first page shown at once, the first page
// replacing rows and cache, pulls down and up through the refresh strips, failures, the rows and
// opening a comic. Also that a reply is never taken for another page when loads overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "class/bookcity/UpdateVCCell.h"
#include "class/bookcity/UpdateViewController.h"
#include "class/model/SearchComicDTO.h"
#include "class/service/GetComicWithCategoryService.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "tests/class/detail/DetailTestSupport.h"
#include "tests/support/LayoutCheck.h"

using platform::IndexPath;
using platform::RunLoop;
using platform::Value;

namespace {

constexpr const char* kUpdateListPath = "/v3/app/ios/phone/list/index";

// The id is page times 100 plus the row, so the first row of page 2 is "200". Tests read from an
// id which page and row it came from, which works while a page has fewer than 100 rows.
Value updateListRow(int page, int i) {
    const std::string id = std::to_string(page * 100 + i);
    return Value::map({{"comic_id", id},
                       {"name", "漫画" + id},
                       {"accredit", "1"},
                       {"cover", ""},
                       {"nickname", "作者" + id},
                       {"last_update_time", 1700000000},
                       {"last_update_chapter_name", "第" + id + "话"},
                       {"extraValue", "人气 " + id},
                       {"tags", Value::list({"热血"})}});
}

// Two kinds of time meet in this fixture. Pull delays and HUD timeouts follow a manual clock that
// moves through advance(), while requests really travel to the fake service and are awaited with
// waitForReplies(). A test that needs both has to advance first and wait afterwards.
class UpdatePageTest : public detailtest::DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        // With the manual clock a delay of 0.5 seconds ends when the test says so, which allows
        // checks just before and just after it. TearDown has to switch back, since the run loop is
        // shared with other tests.
        RunLoop::main().useManualClock();
        tabs = platform::TabBarController::create();
        app->setTaviTabBarController(tabs);
        app->setV11(nav);
        service.on("GET", kUpdateListPath, [this](const kuvtest::RecordedRequest& r) {
            // std::stoi throws on text without a number, so a request to this path must carry a
            // page parameter.
            const int page = std::stoi(r.param("page"));
            // Failures are looked up before rows, so a page listed in failPages or garbledPages
            // gives none of its rows, whatever rowsOfPage says.
            if (failPages.get().count(page)) return kuvtest::Reply::dropConnection();
            if (garbledPages.get().count(page))
                return kuvtest::Reply::text("<html>502 Bad Gateway</html>", 502);
            // This is a local copy, so the iterator below stays valid even if the test changes the
            // shared map while the handler runs.
            const auto rowCounts = rowsOfPage.get();
            const auto it = rowCounts.find(page);
            // A page without an entry is answered with a valid empty list, not with an error. The
            // page treats these two differently.
            const int n = it == rowCounts.end() ? 0 : it->second;
            Value rows = Value::list();
            // The generation shifts the page number by ten: page 1 gives ids from "100" in
            // generation 0 and from "1100" in generation 1. Fresh rows can thus be told from older
            // ones.
            for (int i = 0; i < n; ++i) rows.push(updateListRow(page + generation.get() * 10, i));
            kuvtest::Reply reply = kuvtest::Reply::json(
                Value::map({{"code", 1}, {"total", 1000}, {"data", Value::map({{"stateCode", 1}, {"returnData", rows}})}})
                    .toJSON());
            // Slow enough that a loaded machine still runs the test's next steps while it is out.
            if (slowPages.get().count(page)) reply.withDelay(1.5);
            return reply;
        });
    }
    void TearDown() override {
        // The page is released first so that nothing new is sent. Transfers are then waited out
        // and their callbacks run before the base fixture goes, and the real clock returns last.
        update.reset();
        tabs.reset();
        platform::HttpClient::waitUntilIdle(5.0);
        RunLoop::main().runPending();
        DetailTest::TearDown();
        RunLoop::main().useRealClock();
    }

    // Pending work runs before the step so that timers it starts count from the old time, and
    // again afterwards to carry out what the step has made due.
    static void advance(double s) {
        RunLoop::main().runPending();
        RunLoop::main().advance(s);
        RunLoop::main().runPending();
    }
    // Lists the page numbers in the order they reached the service. A dropped request may appear
    // twice, because it can be sent again.
    std::vector<std::string> sentPages() const {
        std::vector<std::string> out;
        for (const auto& r : service.requests())
            if (r.path == kUpdateListPath) out.push_back(r.param("page"));
        return out;
    }
    // The argument is the total number of requests since the test began, not the number of new
    // ones. The wait then goes on until no transfer runs, and the pending work hands the outcome
    // to the page.
    void waitForReplies(size_t requests) {
        ASSERT_TRUE(runUntil([&] { return sentPages().size() >= requests; }, 5.0));
        ASSERT_TRUE(runUntil([&] { return update->getComicWithCategoryService()->runningTransferCount() == 0; }, 5.0));
        RunLoop::main().runPending();
    }
    void open() {
        update = UpdateViewController::initWithFrame(platform::Rect(0, 0, 320, 456));
        window->addSubview(update->view());
        waitForReplies(1);
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& r : update->comicList()) out.push_back(r->comicId().value_or(""));
        return out;
    }
    // Loads the list from the cache file rather than from the page, so it also works when there is
    // no page and shows what the next start would display.
    static std::vector<std::string> cachedIds() {
        std::vector<std::string> out;
        for (const auto& r : UpdateViewController::loadCachedList()) out.push_back(r->comicId().value_or(""));
        return out;
    }
    // Looks at HUDs on the window, where failure notices appear. The busy HUD of a next page lies
    // on the page's own view, and tests ask for that one separately.
    std::vector<std::string> hudTexts() const {
        std::vector<std::string> out;
        for (const auto& h : platform::ProgressHUD::allHUDsForView(window)) out.push_back(h->labelText());
        return out;
    }
    // The table must be at its top before the drag, otherwise the drag would just scroll the rows
    // and not pull out the upper strip.
    void pullDown() {
        auto& table = *update->tableView();
        table.setContentOffset(platform::Point(0, 0));
        table.simulateDrag(200, false);
    }
    void pullUp() {
        auto& table = *update->tableView();
        // The end is the content height less the visible height: content of 2300 in a table of 400
        // ends at 1900. Content shorter than the table would give a negative offset, so it is held
        // at 0.
        const double end = std::max(0.0, table.contentSize().height - table.bounds().height());
        table.setContentOffset(platform::Point(0, end));
        table.simulateDrag(-200, false);
    }
    // A pull-up through to its send: 0.5 s to the trigger, 1.3 s more to the request.
    void pullUpAndSend(size_t requests) {
        pullUp();
        advance(UpdateViewController::kTriggerDelay);
        advance(UpdateViewController::kNextPageDelay);
        waitForReplies(requests);
        advance(2.0);  // the HUD and the strip settle
    }

    // Read by the fake service's threads.
    kuvtest::Shared<std::map<int, int>> rowsOfPage{{{1, 20}, {2, 20}, {3, 20}, {4, 20}}};
    // Pages in failPages drop the connection, those in slowPages answer 1.5 seconds late, and
    // those in garbledPages return an HTML error with status 502.
    kuvtest::Shared<std::set<int>> failPages, slowPages, garbledPages;
    kuvtest::Shared<int> generation{0};  // changes the ids of every page
    std::shared_ptr<platform::TabBarController> tabs;
    std::shared_ptr<UpdateViewController> update;
};

TEST_F(UpdatePageTest, FirstStartWithoutCacheShowsAndCachesTheFirstPage) {
    // The page is made without open() so that the empty list, the table and both strips can be
    // checked before any reply is handled.
    update = UpdateViewController::initWithFrame(platform::Rect(0, 0, 320, 456));
    EXPECT_TRUE(update->comicList().empty());
    ASSERT_TRUE(update->tableView());
    EXPECT_EQ(update->tableView()->frame().size.height,
              platform::Screen::mainScreen().bounds().size.height - platform::TabBarController::kTabBarHeight - 64);
    EXPECT_TRUE(update->pullDownRefreshView()->isPullDownRefreshView());
    EXPECT_FALSE(update->pullUpRefreshView()->isPullDownRefreshView());
    EXPECT_EQ(update->pullUpRefreshView()->frame().size.height, 65);
    waitForReplies(1);
    const auto sent = service.requests().back();
    EXPECT_EQ(sent.param("argName"), "sort");
    EXPECT_EQ(sent.param("argValue"), "0");
    EXPECT_EQ(sent.param("page"), "1");
    EXPECT_EQ(sent.param("size"), "20");
    EXPECT_EQ(update->tableView_numberOfRowsInSection(*update->tableView(), 0), 20);
    EXPECT_EQ(cachedIds(), ids());
    // Index 3 of page 1 has the id 103, and the chapter name is built from it.
    EXPECT_EQ(update->comicList()[3]->lastUpdateChapterName(), "第103话");
    EXPECT_FALSE(update->isPullDownLoading());
    EXPECT_SCREEN_OK(update->view(), "bookcity-update");
}

TEST_F(UpdatePageTest, ACachedFirstPageShowsAtOnceAndAFailedRequestKeepsIt) {
    open();
    const auto cached = ids();
    update.reset();
    failPages = {1};
    update = UpdateViewController::initWithFrame(platform::Rect(0, 0, 320, 456));
    // Nothing has run since the page was made, so these rows can only come from the cache that the
    // first page object left behind.
    EXPECT_EQ(ids(), cached);  // before any reply
    EXPECT_EQ(update->tableView_numberOfRowsInSection(*update->tableView(), 0), 20);
    // A dropped request may be sent more than once, so the test waits for the notice and not for a
    // number of requests.
    ASSERT_TRUE(runUntil([&] { return !hudTexts().empty(); }, 5.0));
    RunLoop::main().runPending();
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{"请求服务器失败，请检查网络设置"}));
    EXPECT_EQ(ids(), cached);
    EXPECT_EQ(cachedIds(), cached);
    EXPECT_EQ(update->pullUpRefreshView()->_showState(), 1);
}

TEST_F(UpdatePageTest, AnUnreadableFirstPageKeepsTheRowsAndTheCache) {
    open();
    const auto cached = ids();
    ASSERT_FALSE(cached.empty());
    // A 502 with HTML does reach the page as an answer, unlike a dropped connection. It must not
    // be read as an empty first page, which would clear both the rows and the cache.
    garbledPages = {1};
    const size_t before = sentPages().size();
    pullDown();
    advance(UpdateViewController::kTriggerDelay);
    waitForReplies(before + 1);
    EXPECT_EQ(ids(), cached);
    EXPECT_EQ(cachedIds(), cached);
}

TEST_F(UpdatePageTest, PullUpAppendsTheNextPageAfterTheDelaysUnderABusyHUD) {
    open();
    pullUp();
    EXPECT_TRUE(update->isPullUpLoading());
    // The clock stands at 0.49, just before the trigger at 0.5. The next step of 0.02 passes it,
    // and the busy HUD appears while nothing has been sent yet.
    advance(0.49);
    EXPECT_TRUE(platform::ProgressHUD::allHUDsForView(update->view()).empty());
    advance(0.02);
    auto huds = platform::ProgressHUD::allHUDsForView(update->view());
    ASSERT_EQ(huds.size(), 1u);
    EXPECT_EQ(huds[0]->labelText(), "正在加载...");
    EXPECT_FALSE(huds[0]->dimBackground());
    // The total is now 0.51 plus 1.28, which is 1.79 and still short of 0.5 plus 1.3. The
    // following 0.02 brings it past 1.8 and the request goes out.
    advance(1.28);
    EXPECT_EQ(sentPages().size(), 1u);
    advance(0.02);
    waitForReplies(2);
    EXPECT_EQ(sentPages(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(service.requests().back().param("argName"), "sort");
    EXPECT_EQ(service.requests().back().param("size"), "20");
    EXPECT_EQ(ids().size(), 40u);
    // The first 20 rows keep indexes 0 to 19, so index 20 is the first row of page 2.
    EXPECT_EQ(ids()[20], "200");
    EXPECT_FALSE(update->isPullUpLoading());
    EXPECT_EQ(cachedIds().size(), 20u);  // only a first page is cached
    EXPECT_EQ(cachedIds()[0], "100");
}

TEST_F(UpdatePageTest, PullDownAfterSeveralPagesReplacesRowsAndCacheByTheNewFirstPage) {
    open();
    pullUpAndSend(2);
    pullUpAndSend(3);
    pullUpAndSend(4);
    EXPECT_EQ(ids().size(), 80u);
    generation = 1;
    // The new first page is shorter than the old one. If old rows were overwritten in place, or
    // the new ones appended, the count would not be 7.
    rowsOfPage.change([&](auto& served) { served[1] = 7; });
    pullDown();
    EXPECT_TRUE(update->isPullDownLoading());
    advance(0.5);
    waitForReplies(5);
    EXPECT_EQ(sentPages().back(), "1");
    EXPECT_EQ(ids().size(), 7u);
    // Generation 1 turns page 1 into 11, so its first row is 11 times 100.
    EXPECT_EQ(ids()[0], "1100");
    EXPECT_EQ(cachedIds(), ids());
    EXPECT_FALSE(update->isPullDownLoading());
}

TEST_F(UpdatePageTest, AFailedNextPageIsAskedAgainAndAnEmptyOneIsPassed) {
    // An empty page 2 counts as loaded: the rows stay at 20 and the next pull asks for page 3. The
    // dropped page 3 does not count, so the pull after it asks for page 3 again.
    rowsOfPage.change([&](auto& served) { served[2] = 0; });
    failPages = {3};
    open();
    pullUpAndSend(2);
    EXPECT_EQ(ids().size(), 20u);
    pullUpAndSend(3);
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{"请求服务器失败，请检查网络设置"}));
    EXPECT_EQ(ids().size(), 20u);
    advance(2.0);
    failPages = std::set<int>();
    pullUpAndSend(4);
    // The failed page 3 is asked again and its rows follow the first page's: none is skipped.
    auto pages = sentPages();
    // std::unique joins equal neighbours, so 1, 2, 3, 3 becomes 1, 2, 3. A step back to an earlier
    // page would still show, because the list is not sorted first.
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());  // a dropped send may be tried twice
    EXPECT_EQ(pages, (std::vector<std::string>{"1", "2", "3"}));
    ASSERT_EQ(ids().size(), 40u);
    EXPECT_EQ(ids()[20], "300");
}

TEST_F(UpdatePageTest, AnUnreadableNextPageIsAFailureTheUserSees) {
    garbledPages = {2};
    open();
    pullUpAndSend(2);
    EXPECT_EQ(ids().size(), 20u);
    EXPECT_FALSE(update->isPullUpLoading());
    garbledPages = std::set<int>();
    pullUpAndSend(3);
    // Page 2 is asked for twice: the page number must not move on after an unreadable answer, or
    // its 20 rows would be skipped.
    EXPECT_EQ(sentPages(), (std::vector<std::string>{"1", "2", "2"}));
    ASSERT_EQ(ids().size(), 40u);
    EXPECT_EQ(ids()[20], "200");
}

TEST_F(UpdatePageTest, WithoutNetworkAPullUpSendsNothingAndLeavesNothingLoading) {
    open();
    platform::Reachability::forceStatus(platform::NotReachable);
    pullUp();
    advance(0.5);
    EXPECT_TRUE(platform::ProgressHUD::allHUDsForView(update->view()).empty());
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{"网络死掉了，请揉捏客户端或刷新重试"}));
    // Two seconds go past the 1.3 second delay for the next page, so a request that had merely
    // been scheduled would show up in the count.
    advance(2.0);
    EXPECT_EQ(sentPages().size(), 1u);
    // The page number must still be 1, because the next pull asks for the number after it.
    EXPECT_EQ(update->getComicWithCategoryService()->page(), 1);
    // The strip is not left loading: the next pull, with the network back, loads page 2.
    EXPECT_FALSE(update->isPullUpLoading());
    platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    pullUpAndSend(2);
    EXPECT_EQ(sentPages(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(ids().size(), 40u);
}

TEST_F(UpdatePageTest, APullDownStopsANextPageUnderWaySoItsReplyIsNotTakenForPageOne) {
    open();
    slowPages = {2};
    // From here page 1 starts at "1100" and page 2 at "1200". The ids at the end therefore show
    // whether the rows are the old first page, the new one or the late next page.
    generation = 1;
    pullUp();
    advance(UpdateViewController::kTriggerDelay);
    advance(UpdateViewController::kNextPageDelay);
    // Page 2 must have reached the service before the new load starts, otherwise there would be no
    // request under way to stop.
    ASSERT_TRUE(runUntil([&] { return sentPages().size() == 2; }, 5.0));
    update->beginRequstData();  // a pull-down's load while page 2 is still out
    waitForReplies(3);
    // Gives the slow page 2 time to end and runs whatever it left behind. Its rows must appear
    // neither in the list nor in the cache.
    platform::HttpClient::waitUntilIdle(5.0);
    RunLoop::main().runPending();
    EXPECT_EQ(ids().size(), 20u);
    EXPECT_EQ(ids()[0], "1100");
    EXPECT_EQ(cachedIds(), ids());
}

TEST_F(UpdatePageTest, ANextPageWaitsWhileAFirstPageIsStillLoading) {
    open();
    // The first page is held back 1.5 seconds, long enough for the pull below to pass both of its
    // delays while that reply is still out.
    slowPages = {1};
    update->beginRequstData();
    pullUp();
    advance(UpdateViewController::kTriggerDelay);
    advance(UpdateViewController::kNextPageDelay);
    waitForReplies(2);
    // Both requests are for page 1, although the pull's delays are over. Appending page 2 now
    // would put it behind rows that the pending reply is about to replace.
    EXPECT_EQ(sentPages(), (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(update->getComicWithCategoryService()->page(), 1);
    EXPECT_EQ(ids().size(), 20u);
    EXPECT_EQ(ids()[0], "100");
}

TEST_F(UpdatePageTest, CellShowsTheLatestChapterTimeAuthorLineAndBadge) {
    auto cell = platform::NibRegistry::firstObject<UpdateVCCell>(UpdateVCCell::kNibName);
    ASSERT_TRUE(cell);
    struct Case {
        int accredit;
        const char* badge;
        std::vector<std::string> tags;
        double since;  // lastUpdateTime - now
        const char* time;
    };
    // Values 1 and 2 of accredit have a badge, 0 and 3 have none. A time 120 seconds back reads as
    // 2 minutes, 30 seconds back is given in seconds, and a time equal to now or in the future
    // reads 现在.
    const Case cases[] = {{1, "dujiaRightTop", {"热血", "冒险"}, -120, "2分钟前"},
                          {2, "qianyueRightTop", {}, 0, "现在"},
                          {0, nullptr, {"搞笑"}, 3600, "现在"},
                          {3, nullptr, {}, -30, "30秒钟前"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accredit);
        auto dto = SearchComicDTO::init();
        dto->setName("名字");
        dto->setAccredit(c.accredit);
        dto->setNickName("作者");
        dto->setExtraValue("人气 12万");
        dto->setLastUpdateChapterName("第9话");
        dto->setTags(c.tags);
        // The time is set relative to the current moment, so the expected text does not depend on
        // when the test runs.
        dto->setLastUpdateTime(platform::now() + c.since);
        cell->updateInfo(dto);
        EXPECT_EQ(cell->info, dto);
        EXPECT_EQ(cell->comicName->text(), "名字");
        EXPECT_EQ(cell->updateChapterName->text(), "更新到   第9话");
        EXPECT_EQ(cell->timeLabel->text(), c.time);
        // Just the first tag is shown: 热血 and 冒险 give 热血. A comic without tags gives an empty
        // label.
        EXPECT_EQ(cell->categoryLabel->text(), c.tags.empty() ? "" : c.tags.front());
        if (c.badge) {
            ASSERT_TRUE(cell->updateOrDujia->image());
            EXPECT_EQ(cell->updateOrDujia->image()->name(), c.badge);
        } else {
            // One cell goes through all the cases, so the badge of the comic before must be
            // removed and not merely left unset.
            EXPECT_FALSE(cell->updateOrDujia->image());
        }
        ASSERT_TRUE(cell->headerImg->image());
        EXPECT_EQ(cell->headerImg->image()->name(), "recommend_comic_default");
    }
    // The author line is one chain, 5 points apart, stepping one point up and down.
    const auto author = cell->authorLabel->frame();
    const auto tap = cell->tapImg->frame();
    EXPECT_EQ(tap.origin.x, author.origin.x + author.size.width + 5);
    EXPECT_EQ(tap.origin.y, author.origin.y - 1);
    EXPECT_EQ(cell->tapLabel->frame().origin.x, tap.origin.x + tap.size.width + 5);
    EXPECT_EQ(cell->tapLabel->frame().origin.y, author.origin.y);
    EXPECT_EQ(cell->tapLabel->text(), "人气 12万");
    EXPECT_EQ(cell->authorLabel->textColor(), platform::Color::rgb255(159, 175, 144));
    EXPECT_EQ(cell->categoryLabel->textColor(), platform::Color::rgb255(159, 175, 144));
    // The first rectangle keeps its size and takes its place from the second: x is 10 + 20 + 5 =
    // 35, and y is 7 - 1 = 6. Its own origin of 1, 2 is ignored.
    EXPECT_EQ(UpdateVCCell::updateRectWithRect_withUpdateRect_isOffset(platform::Rect(1, 2, 30, 40),
                                                                     platform::Rect(10, 7, 20, 9), -1),
              platform::Rect(35, 6, 30, 40));
}

// An icon of the author line shows only beside its text: a row without a count or a category shows
// neither icon, and the category follows the author when there is no count. One cell, reused down the
// cases, as the list reuses it.
TEST_F(UpdatePageTest, AnAuthorLineIconWithoutItsTextIsNotShown) {
    auto cell = platform::NibRegistry::firstObject<UpdateVCCell>(UpdateVCCell::kNibName);
    ASSERT_TRUE(cell);
    struct Case {
        const char* extra;
        std::vector<std::string> tags;
    };
    // The order makes icons appear and disappear again on the same cell: none, both, category
    // alone, count alone, none. A cell that only ever hid its icons, or only ever showed them,
    // would fail on the way.
    const Case cases[] = {{"", {}}, {"人气 12万", {"热血"}}, {"", {"搞笑"}}, {"人气 3", {}}, {"", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extra) + (c.tags.empty() ? "" : " " + c.tags.front()));
        auto dto = SearchComicDTO::init();
        dto->setName("名字");
        dto->setNickName("作者 & <b>");
        dto->setExtraValue(c.extra);
        dto->setTags(c.tags);
        cell->updateInfo(dto);
        const bool counted = *c.extra != 0, tagged = !c.tags.empty();
        EXPECT_EQ(cell->tapImg->isHidden(), !counted);
        EXPECT_EQ(cell->tapLabel->isHidden(), !counted);
        EXPECT_EQ(cell->categoryImg->isHidden(), !tagged);
        EXPECT_EQ(cell->categoryLabel->isHidden(), !tagged);
        // The category icon stands 5 points after the last visible text before it, which is the
        // count if there is one and otherwise the author. Its place is checked even when it is
        // hidden.
        const auto before = counted ? cell->tapLabel->frame() : cell->authorLabel->frame();
        EXPECT_EQ(cell->categoryImg->frame().origin.x, before.maxX() + 5);
    }
}

TEST_F(UpdatePageTest, RowsReuseTheirCells) {
    open();
    auto& table = *update->tableView();
    EXPECT_EQ(update->tableView_heightForRowAtIndexPath(table, IndexPath::forRow_inSection(0, 0)), 115);
    table.setContentOffset(platform::Point(0, 0));
    const auto visible = table.visibleCells().size();
    for (const auto& cell : table.visibleCells()) EXPECT_EQ(cell->reuseIdentifier(), "UpdateVCCell");
    // At 115 points a row, this scrolls ten rows down, so row 12 comes into view and the first
    // rows leave it.
    table.setContentOffset(platform::Point(0, 115 * 10));
    auto later = std::dynamic_pointer_cast<UpdateVCCell>(table.cellForRowAtIndexPath(IndexPath::forRow_inSection(12, 0)));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->info->comicId(), "112");
    // Cells on screen and cells waiting for reuse together are the cells kept. Scrolling may add
    // at most two to the first screenful, so a new cell for each row would exceed the limit.
    EXPECT_LE(table.visibleCells().size() + table.reusableCellCount("UpdateVCCell"), visible + 2);
}

TEST_F(UpdatePageTest, ATapOpensTheDetailPageOnTheBookCityStack) {
    open();
    update->tableView()->simulateSelectRowAtIndexPath(IndexPath::forRow_inSection(2, 0));
    RunLoop::main().runPending();
    auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(nav->viewControllers().back());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->comicInfoDTO()->comicId(), "102");
    EXPECT_EQ(detail->comicInfoDTO()->name(), "漫画102");
    EXPECT_TRUE(tabs->isTabBarHidden());
    EXPECT_FALSE(update->tableView()->indexPathForSelectedRow());
}

TEST_F(UpdatePageTest, TheNoNetworkButtonIsLaidOnceAndReloadsTheFirstPage) {
    open();
    // Called twice on purpose, since several failures can follow one another. The loop below
    // counts the subviews with the button's tag and must find one.
    update->isNotNetwork();
    update->isNotNetwork();
    size_t buttons = 0;
    for (const auto& v : update->tableView()->subviews()) buttons += v->tag() == UpdateViewController::kNoNetworkTag;
    EXPECT_EQ(buttons, 1u);
    auto button = update->tableView()->viewWithTagAs<platform::Button>(UpdateViewController::kNoNetworkTag);
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->viewWithTagAs<platform::Label>(UpdateViewController::kNoNetworkLabelTag));
    button->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    waitForReplies(2);
    EXPECT_EQ(sentPages(), (std::vector<std::string>{"1", "1"}));
}

// The service down at the first start (nothing cached): instead of a blank page the no-network button
// says a tap loads again; once the service answers, the tap brings the rows and the button goes.
TEST_F(UpdatePageTest, AFailedFirstLoadWithNothingShownOffersToLoadAgainAndTheRetryWorks) {
    failPages = {1};
    open();
    auto button = update->tableView()->viewWithTagAs<platform::Button>(UpdateViewController::kNoNetworkTag);
    ASSERT_TRUE(button);
    auto label = button->viewWithTagAs<platform::Label>(UpdateViewController::kNoNetworkLabelTag);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "点击屏幕，重新加载");
    EXPECT_SCREEN_OK(update->view(), "bookcity-update-failed");

    failPages = std::set<int>();
    advance(2.5);  // the failure's notice goes
    button->simulateTap();
    // One request was the failed first load and the second is the retry. Once its rows are in, the
    // button has to go, or it would lie over them.
    waitForReplies(2);
    EXPECT_EQ(update->tableView_numberOfRowsInSection(*update->tableView(), 0), 20);
    EXPECT_FALSE(update->tableView()->viewWithTag(UpdateViewController::kNoNetworkTag));
}

TEST_F(UpdatePageTest, ThePageGoingAwayStopsItsRequest) {
    // The reply is held back 1.5 seconds so that the page is released while its request is still
    // out.
    slowPages = {1};
    update = UpdateViewController::initWithFrame(platform::Rect(0, 0, 320, 456));
    std::weak_ptr<GetComicWithCategoryService> request = update->getComicWithCategoryService();
    std::weak_ptr<UpdateViewController> gone = update;
    update.reset();
    EXPECT_TRUE(gone.expired());
    // The request must go together with the page. If it lived on, the late first page would be
    // written to the cache, which the check at the end rules out.
    EXPECT_TRUE(request.expired());
    platform::HttpClient::waitUntilIdle(5.0);
    RunLoop::main().runPending();
    EXPECT_TRUE(cachedIds().empty());
}

}  // namespace
