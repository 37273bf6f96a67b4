// The detail page opened on a navigation stack: what it shows from the cache and the local records, the
// detail request and its reply, the header, and the failures of the network and of the reply.
#include "tests/class/detail/DetailTestSupport.h"

#include <chrono>
#include <atomic>
#include <future>

#include "class/bookcity/BookCityViewController.h"
#include "class/bookcity/ComicListViewController.h"
#include "class/common/SynchronousBookShelfTask.h"
#include "class/common/ModalNavigationController.h"
#include "class/common/UserConfig.h"
#include "class/store/BookshelfManager.h"
#include "class/store/Bookshelf1.h"
#include "class/model/Comic1.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/search/Kuv_Two_SearchInfoViewController.h"
#include "class/store/Bookshelf.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/ReadHistory.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/RecommendSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextMeasure.h"
#include "platform/window/ScreenInput.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/LoginKeyForTests.h"

using namespace detailtest;
using platform::Value;

namespace {

class DetailPageTest : public DetailTest {
protected:
    // A cached comic of `chapters` chapters named "旧<n>".
    void cacheComic(int chapters) {
        auto c = Comic1::init();
        c->setComicId(comicId);
        c->setName("缓存漫画");
        c->setSerialStatus(1);
        Chapter1::List list;
        for (int i = 0; i < chapters; ++i) {
            auto ch = Chapter1::init();
            ch->setChapterId(std::to_string(1000 + i));
            ch->setName("旧" + std::to_string(i));
            ch->setImageCount(5);
            ch->setIndex(i);
            list.push_back(ch);
        }
        c->setChapterList(list);
        ComicCache::shareComicCacheObj()->cacheComic(c, LoginGeneration::current());
    }
    // A reading position of the comic at the chapter.
    void addHistory(const std::string& chapterId) {
        auto c = Comic1::init();
        c->setComicId(comicId);
        auto ch = Chapter1::init();
        ch->setChapterId(chapterId);
        auto p = Page1::init();
        p->setPageId("p1");
        ASSERT_TRUE(db_->inMainAddReadHistoryWithComic_chapter_page(c, ch, p));
        settle();
    }
    void addDownloadRecord(int chapterIndex, int64_t pagesDone, int64_t pages, std::string chapterId = "") {
        auto record = DownloadChapter1::init();
        record->setChapterId(chapterId.empty() ? std::to_string(1000 + chapterIndex) : chapterId);
        record->setComicId(comicId);
        record->setChapterIndex(chapterIndex);
        record->setImageCount(pages);
        db_->inMainAddDownlaodChapter(record);
        std::string ids;
        for (int64_t i = 0; i < pagesDone; ++i) ids += (i ? "," : "") + std::to_string(i);
        record->setPageCompleteIds(ids);
        record->setTucaoCompleteIds(ids);
        onWorker([&] { db_->inThreadUpdateDownloadChapter(record); });
        settle();
    }
    // A logged-in user's shelf holding the comic with that newest chapter, loaded into the shelf manager.
    std::shared_ptr<BookshelfManager> shelveComic(const std::string& latestChapterId) {
        AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey("k1"));
        auto entry = std::make_shared<Bookshelf1>();
        entry->comicId = comicId;
        entry->comicName = "测试漫画";
        entry->latestUpdateChapterId = latestChapterId;
        db_->inMainAddBookshelfWithBookshelfList({entry});
        settle();
        auto shelf = AppGlobalData::shareAppGlobalData()->bookshelfManager();
        shelf->getAllBookshelfFromDB();
        EXPECT_TRUE(shelf->getBookshelfWithComicId(comicId));
        return shelf;
    }
    std::string title(const std::shared_ptr<platform::Button>& b) { return b->titleForState(platform::kControlStateNormal); }
};

TEST_F(DetailPageTest, TheReplyFillsTheHeaderTheRowsAndTheCache) {
    push();
    // While the reply is on its way the page waits under one busy HUD: the appearance right after the
    // view was made sends nothing more while the load is out.
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{ComicHomePageController2::kLoadingText}));
    ASSERT_TRUE(runUntil([&] { return detailRequests() >= 1 && page->comic1() && busyHUDs() == 0; }));
    EXPECT_EQ(detailRequests(), 1u);
    for (const auto& r : service.requests()) EXPECT_EQ(r.param("comicid"), comicId);

    EXPECT_EQ(page->topBarView->title()->text(), "漫画介绍");
    EXPECT_FALSE(page->topBarView->optionBtn()->isHidden());
    EXPECT_EQ(title(page->topBarView->optionBtn()), "选择下载");
    EXPECT_EQ(page->comicNameLabel->text(), "测试漫画 (连载)");
    EXPECT_EQ(page->comicAuthorLabel->text(), "作者 作者甲");
    EXPECT_EQ(page->updateTimeLabel->text(),
              "更新 " + platform::DateFormat::formatDate(1700000000, "yyyy-MM-dd", "zh_CN"));
    EXPECT_EQ(page->comicPopularLabel->text(), "点击量 12345");
    EXPECT_EQ(page->classificationLabel->text(), "分类: 热血");
    EXPECT_EQ(page->comicTypeLabel->text(), "类型: 条漫");
    EXPECT_EQ(page->ticketLabel->text(), "总月票: 4");
    EXPECT_EQ(page->clickLabel->text(), "总点击: 12345");
    EXPECT_EQ(page->tucaoLabel->text(), "总吐槽: 30");
    EXPECT_EQ(page->commentLabel->text(), "总评论: 8");
    EXPECT_EQ(page->comicIntroduceLabel->text(), "简介");
    EXPECT_EQ(title(page->addCollectionButton), "加入收藏");
    EXPECT_EQ(title(page->beginReadButton), "开始阅读");
    EXPECT_EQ(page->chapterID(), "");
    EXPECT_SCREEN_OK(window, "detail-page");

    // Descending by default: newest chapter first, one more row for the serial state.
    EXPECT_EQ(page->tableView_numberOfRowsInSection(*page->tableView, 0), 4);
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"第3话 (12P)", "第2话 (11P)", "第1话 (10P)"}));
    EXPECT_EQ(page->comicDTO()->comicId(), comicId);
    EXPECT_EQ(page->comicDTO()->name(), "测试漫画");

    auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->chapterList().size(), 3u);
}

TEST_F(DetailPageTest, AComicWithoutADescriptionSaysSoAndEveryControlShows) {
    comic.set("description", platform::Value());
    comic.set("name", "一个名字长得需要截断的漫画");
    pushAndLoad();
    EXPECT_EQ(page->comicIntroduceLabel->text(), ComicHomePageController2::kNoDescriptionText);
    EXPECT_FALSE(page->topBarView->optionBtn()->isHidden());
    // The option button holds its four characters inside the bar.
    const auto option = page->topBarView->optionBtn();
    const double titleWidth = platform::TextMeasure::sizeOfText(option->currentTitle(), option->titleLabel()->font()).width;
    EXPECT_LE(titleWidth, option->frame().width());
    EXPECT_LE(option->frame().maxX(), platform::Screen::mainScreen().bounds().width());
    EXPECT_SCREEN_OK(window, "detail-page-no-description");
}

// A long chapter list scrolled to its end shows its last chapter row and the serial state below the
// rows above the 月票/评论/分享 buttons, and the last row takes a click through the window, with the
// introduction closed and open.
TEST_F(DetailPageTest, ScrolledToItsEndTheListShowsItsLastRowsAboveTheBottomButtons) {
    chapterCount = 20;
    pushAndLoad();
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "introduction open" : "introduction closed");
        if (open) page->showPropertyView();
        auto table = page->tableView;
        const double end = table->contentSize().height + table->contentInset().bottom - table->bounds().height();
        ASSERT_GT(end, 0);
        table->setContentOffset(platform::Point(0, end));
        table->layoutIfNeeded();
        const double buttonsTop = page->ticket_tab_button->convertPointToRoot({0, 0}).y;
        const long rows = page->tableView_numberOfRowsInSection(*table, 0);
        for (long row : {rows - 2, rows - 1}) {
            auto cell = table->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(row, 0));
            ASSERT_TRUE(cell) << row;
            const platform::Point bottom = cell->convertPointToRoot({0, cell->bounds().height()});
            EXPECT_LE(bottom.y, buttonsTop + 0.01) << "row " << row << " ends under the buttons";
        }
        auto last = table->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(rows - 2, 0));
        const platform::Point centre = last->convertPointToRoot(last->bounds().center());
        auto shown = platform::Window::windowAt(centre);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->hitTest(shown->convertPointFromRoot(centre))->isDescendantOfView(last.get()));
    }
}

TEST_F(DetailPageTest, TheSampleServicesReplyBecomesTheComicAndItsRows) {
    // A reply as the sample service sends it: counters as numbers or texts, release times as texts.
    comicId = "10002";
    replyOverride = [] { return kuvtest::Reply::fixture("detail/comic_detail_10002.json"); };
    pushAndLoad();
    const auto& c = *page->comic1();
    EXPECT_EQ(c.name(), "月光列车");
    EXPECT_EQ(c.clickTotal(), "1397552");
    EXPECT_EQ(c.str_totalCollection(), "145915");
    EXPECT_EQ(c.thread_id(), "310002");
    EXPECT_EQ(c.is_vip(), 1);
    ASSERT_EQ(c.chapterList().size(), 18u);
    EXPECT_EQ(c.chapterList()[1]->pass_time(), std::optional<double>(1791186609));
    EXPECT_EQ(c.chapterList()[4]->imageCount(), 16);  // "16", sent as a text
    EXPECT_EQ(page->comicNameLabel->text(), "月光列车 (连载)");
    EXPECT_EQ(rowTitles().front(), "第18话 (32P)");
    EXPECT_EQ(rowTitles().back(), "第1话 序章 (36P)");
    nav->popToRootViewControllerAnimated(false);
    page.reset();

    // Under store review only the three free chapters are listed.
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
    ComicCache::shareComicCacheObj()->removeCacheComicWithComicId(comicId);
    pushAndLoad();
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"第3话 (38P)", "第2话 (31P)", "第1话 序章 (36P)"}));
}

TEST_F(DetailPageTest, TheNameIsCutAtNineCharactersAndTheSerialStateIsAppended) {
    struct Case {
        std::string name;
        int serial;
        std::string shown;
    };
    const std::vector<Case> cases{{"一二三四五六七八", 0, "一二三四五六七八 (连载)"},
                                  {"一二三四五六七八九", 1, "一二三四五六七八.. (完结)"},
                                  {"abc", 2, "abc (暂停更新)"},
                                  // Another state leaves the label as the cached comic's refresh left it.
                                  {"abc", 7, "abc (暂停更新)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.serial));
        comic.set("name", c.name);
        comic.set("series_status", c.serial);
        service.clearRequests();
        // The previous case's comic is cached, so no busy HUD marks the wait: wait for the reply's comic.
        push();
        ASSERT_TRUE(runUntil([&] {
            return page->comic1() && page->comic1()->serialStatus() == c.serial && page->comic1()->name() == c.name;
        }));
        EXPECT_EQ(page->comicNameLabel->text(), c.shown);
        nav->popToRootViewControllerAnimated(false);
        page.reset();
    }
}

TEST_F(DetailPageTest, AnUnknownSerialStateLeavesTheNameAsTheNibHadIt) {
    comic.set("series_status", 7);
    pushAndLoad();
    EXPECT_EQ(page->comicNameLabel->text(), "");
}

// The page made and shown in one go loads the comic once: nothing stays over the page its reply filled,
// and a click on its start button at once (through the window's hit test) opens the reader. A second
// load asked meanwhile, had it been sent, would have put up a second busy HUD that only its own reply,
// held back here, takes away.
TEST_F(DetailPageTest, APageFilledByItsReplyTakesAClickAtOnce) {
    auto served = std::make_shared<std::atomic<int>>(0);
    replyOverride = [this, served] {
        auto reply = kuvtest::Reply::json(detailJson().toJSON());
        if (served->fetch_add(1) > 0) reply.withDelay(3);
        return reply;
    };
    push();
    ASSERT_TRUE(runUntil([&] { return page->comic1() != nullptr; }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(busyHUDs(), 0u) << "a busy HUD stays over the filled page";
    const auto button = page->beginReadButton;
    const platform::Point at = button->convertPointToRoot(button->bounds().center());
    platform::ScreenInput input;
    input.pointerDown(at);
    input.pointerUp(at);
    EXPECT_TRUE(runUntil([&] { return window->topViewController() != nav; }, 2))
        << "the click on " << title(button) << " opened nothing";
    EXPECT_EQ(detailRequests(), 1u);
}

TEST_F(DetailPageTest, TheCachedComicAndLocalRecordsShowBeforeTheReply) {
    cacheComic(4);
    addHistory("1001");
    replyDelay = 1.0;
    push();
    // No reply yet: the cached rows, newest index first; the continue button and no busy HUD.
    EXPECT_EQ(busyHUDs(), 0u);
    EXPECT_EQ(page->comicNameLabel->text(), "缓存漫画 (完结)");
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"旧3 (5P)", "旧2 (5P)", "旧1 (5P)", "旧0 (5P)"}));
    EXPECT_EQ(title(page->beginReadButton), "继续阅读");
    EXPECT_EQ(page->beginReadButton->titleForState(platform::kControlStateHighlighted), "继续阅读");
    EXPECT_EQ(page->chapterID(), "1001");
    EXPECT_FALSE(page->topBarView->optionBtn()->isHidden());

    ASSERT_TRUE(runUntil([&] { return page->comic1() && page->comic1()->name() == "测试漫画"; }));
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"第3话 (12P)", "第2话 (11P)", "第1话 (10P)"}));
}

TEST_F(DetailPageTest, TheStoredOrderIsReadOnEachAppearance) {
    platform::UserDefaults::standard().setBool(true, ComicHomePageController2::kSortDefaultsKey);
    pushAndLoad();
    EXPECT_TRUE(page->isSort());
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"第1话 (10P)", "第2话 (11P)", "第3话 (12P)"}));
}

// Offline the comic kept from before stays in reach (no reload view over it), the notice says the
// network is gone, and nothing is requested; once online, the page's next appearance loads it.
TEST_F(DetailPageTest, WithoutNetworkTheCachedComicStaysInReachAndTheNextAppearanceLoadsIt) {
    cacheComic(2);
    platform::Reachability::forceStatus(platform::NotReachable);
    push();
    platform::RunLoop::main().runPending();
    EXPECT_EQ(detailRequests(), 0u);
    auto reload = page->view()->viewWithTag(ComicHomePageController2::kReloadViewTag);
    EXPECT_TRUE(!reload || reload->isHidden()) << "the kept comic is covered";
    const auto huds = hudTexts();
    EXPECT_NE(std::find(huds.begin(), huds.end(), std::string(ComicHomePageController2::kNoNetworkText)), huds.end());
    EXPECT_EQ(rowTitles().size(), 2u);
    // Once the notice is gone, its begin button takes a click where it is drawn.
    ASSERT_TRUE(runUntil([&] { return hudTexts().empty(); }, 5));
    auto begin = page->beginReadButton;
    ASSERT_TRUE(begin);
    const platform::Point centre = begin->convertPointToRoot(begin->bounds().center());
    auto shown = platform::Window::windowAt(centre);
    ASSERT_TRUE(shown);
    auto hit = shown->hitTest(shown->convertPointFromRoot(centre));
    EXPECT_TRUE(hit && hit->isDescendantOfView(begin.get()));

    platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    page->viewWillAppear(false);
    ASSERT_TRUE(runUntil([&] { return page->comic1() && page->comic1()->name() == "测试漫画"; }));
    EXPECT_EQ(detailRequests(), 1u);
}

// Offline with nothing of the comic kept: the reload view, and a tap on it loads once online.
TEST_F(DetailPageTest, WithoutNetworkAndNothingKeptTheReloadViewShowsAndATapLoadsAgain) {
    platform::Reachability::forceStatus(platform::NotReachable);
    push();
    platform::RunLoop::main().runPending();
    EXPECT_EQ(detailRequests(), 0u);
    auto reload = std::dynamic_pointer_cast<platform::Button>(page->view()->viewWithTag(780));
    ASSERT_TRUE(reload);
    EXPECT_FALSE(reload->isHidden());
    std::string label;
    for (const auto& sub : reload->subviews())
        if (auto l = std::dynamic_pointer_cast<platform::Label>(sub)) label = l->text();
    EXPECT_EQ(label, "网络断开，检查网络");

    platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    reload->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_TRUE(reload->isHidden());
    ASSERT_TRUE(runUntil([&] { return page->comic1() && page->comic1()->name() == "测试漫画"; }));
    EXPECT_EQ(detailRequests(), 1u);
}

// A reply that carries no comic is a failure like a lost connection: with nothing of the comic kept,
// the page offers to load again rather than standing empty.
TEST_F(DetailPageTest, FailedOrEmptyRepliesCloseTheHUDsAndOfferToLoadAgain) {
    struct Case {
        const char* what;
        std::function<kuvtest::Reply()> reply;
    };
    const std::vector<Case> cases{
        {"dropped connection", [] { return kuvtest::Reply::dropConnection(); }},
        {"not JSON", [] { return kuvtest::Reply::text("<html>"); }},
        {"no comic map", [] { return kuvtest::Reply::json(R"({"data":{"stateCode":1,"returnData":{"comic":[]}}})"); }},
        {"data is a list", [] { return kuvtest::Reply::json(R"({"data":[1,2]})"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        replyOverride = c.reply;
        service.clearRequests();
        push();
        EXPECT_EQ(busyHUDs(), 1u);
        // The one load's reply takes the busy HUD down.
        ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0; }, 20));
        EXPECT_EQ(detailRequests(), 1u);
        EXPECT_FALSE(page->comic1());
        EXPECT_TRUE(rowTitles().empty());
        EXPECT_TRUE(page->topBarView->optionBtn()->isHidden());
        EXPECT_TRUE(alerts().empty());
        auto reload = page->view()->viewWithTag(ComicHomePageController2::kReloadViewTag);
        ASSERT_TRUE(reload);
        EXPECT_FALSE(reload->isHidden());
        // A click where it is drawn reaches it.
        const platform::Point centre = reload->convertPointToRoot(reload->bounds().center());
        auto shown = platform::Window::windowAt(centre);
        ASSERT_TRUE(shown);
        auto hit = shown->hitTest(shown->convertPointFromRoot(centre));
        EXPECT_TRUE(hit && hit->isDescendantOfView(reload.get()));
        nav->popToRootViewControllerAnimated(false);
        page.reset();
    }
}

// The service down while nothing of the comic is kept: the page shows its reload view instead of
// staying empty, "开始阅读" shows it too, and a tap on it loads the comic once the service is back.
TEST_F(DetailPageTest, AFailedLoadWithNothingKeptShowsTheReloadViewAndARetryLoadsTheComic) {
    replyOverride = [] { return kuvtest::Reply::dropConnection(); };
    push();
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0; }, 20));
    auto reload = std::dynamic_pointer_cast<platform::Button>(page->view()->viewWithTag(780));
    ASSERT_TRUE(reload);
    EXPECT_FALSE(reload->isHidden());
    std::string label;
    for (const auto& sub : reload->subviews())
        if (auto l = std::dynamic_pointer_cast<platform::Label>(sub)) label = l->text();
    EXPECT_EQ(label, "点击屏幕，重新加载");

    reload->setHidden(true);
    page->beginReadButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_FALSE(reload->isHidden());

    replyOverride = nullptr;
    reload->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_TRUE(reload->isHidden());
    ASSERT_TRUE(runUntil([&] { return page->comic1() && page->comic1()->name() == "测试漫画"; }));
    EXPECT_FALSE(rowTitles().empty());
}

TEST_F(DetailPageTest, AnExpiredComicAlertsAndItsButtonLeavesThePage) {
    stateCode = 2;
    push();
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    ASSERT_TRUE(runUntil([&] { return detailRequests() >= 1 && busyHUDs() == 0; }));
    auto alert = alerts().front();
    EXPECT_EQ(alert->tag(), 4000);
    EXPECT_EQ(alert->alertContentLabel()->text(), "抱歉,漫画已过期,请您选择其他漫画阅读^_^");
    const auto& only = alert->rightBtn() ? alert->rightBtn() : alert->leftBtn();
    ASSERT_TRUE(only);
    EXPECT_EQ(only->titleForState(platform::kControlStateNormal), "返回");
    if (alert->rightBtn()) alert->rightBtnClicked();
    else alert->leftBtnClicked();
    EXPECT_TRUE(runUntil([&] { return nav->topViewController() == root; }));
}

TEST_F(DetailPageTest, AnUnreadHistoryMovesToTheFirstListedChapterOnlyWhenTheReplyListsOne) {
    addHistory("0");
    chapterCount = 0;
    pushAndLoad();
    EXPECT_EQ(db_->inMainGetReadHistoryWithComic(comicId)->chapterId(), "0");
    EXPECT_EQ(page->tableView_numberOfRowsInSection(*page->tableView, 0), 0);  // not even the serial row
    EXPECT_EQ(title(page->beginReadButton), "开始阅读");
    nav->popToRootViewControllerAnimated(false);
    page.reset();

    chapterCount = 2;
    pushAndLoad();
    // The page moves the history when the reply comes, which may follow the cached comic's showing.
    std::shared_ptr<ReadHistory> history;
    EXPECT_TRUE(runUntil([&] {
        history = db_->inMainGetReadHistoryWithComic(comicId);
        return history && history->chapterId() == "1000";
    }));
    ASSERT_TRUE(history);
    EXPECT_EQ(history->chapterId(), "1000");
    EXPECT_EQ(history->pageId(), "kFirstPage");
}

TEST_F(DetailPageTest, AShelfEntryLearnsOfANewerChapter) {
    auto shelf = shelveComic("1001");
    pushAndLoad();
    EXPECT_EQ(title(page->addCollectionButton), "取消收藏");
    EXPECT_TRUE(page->comicDTO()->isInBookshelf());
    auto listed = shelf->getBookshelfWithComicId(comicId);
    EXPECT_EQ(listed->latestUpdateChapterId, "1002");
    EXPECT_EQ(listed->latestUpdateChapterName, "第3话");
    EXPECT_TRUE(listed->isHasUpdate);
    settle();
    auto stored = db_->inMainGetBookshelfWithComicId(Value(comicId));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->latestUpdateChapterId(), "1002");
    EXPECT_TRUE(stored->isHasUpdate());
}

// The page takes its shelf entry when it appears; a shelf sync that ends while the detail reply is out
// brings the place read on another device. The reply's newer chapter goes onto the entry as the sync left
// it: the place the sync brought stays, and "继续阅读" on the shelf opens it.
TEST_F(DetailPageTest, AReplyNamingANewerChapterKeepsThePlaceASyncBroughtWhileItWasOut) {
    auto shelf = shelveComic("1001");
    AppGlobalData::shareAppGlobalData()->user()->setUserId("5");
    // Both of the page's detail requests wait until the sync has ended.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    replyOverride = [this, opened] {
        opened.wait_for(std::chrono::seconds(20));
        return kuvtest::Reply::json(detailJson().toJSON());
    };
    push();
    ASSERT_TRUE(runUntil([&] { return detailRequests() >= 1; }));

    service.on("POST", "/v3/app/ios/phone/fav/index", [](const kuvtest::RecordedRequest&) {
        const Value row = Value::map({{"comic_id", "77"},
                                      {"name", "测试漫画"},
                                      {"last_update_chapter_id", "1001"},
                                      {"last_update_chapter_name", "第2话"},
                                      {"last_read_chapter_id", "1000"},
                                      {"last_read_chapter_name", "第1话"},
                                      {"last_read_time", int64_t(platform::now()) - 60},
                                      {"sort", 0}});
        return kuvtest::Reply::json(
            Value::map({{"code", 1},
                        {"data", Value::map({{"stateCode", 1}, {"message", "成功"}, {"returnData", Value::list({row})}})}})
                .toJSON());
    });
    db_->backgroundTaskQueue()->addOperation(SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, false));
    ASSERT_TRUE(runUntil([&] {
        auto stored = db_->inMainGetBookshelfWithComicId(Value(comicId));
        return stored && stored->latestReadChapterId() == "1000";
    }));
    EXPECT_FALSE(page->comic1());  // the reply is still out

    gate->set_value();
    ASSERT_TRUE(runUntil([&] { return detailRequests() >= 1 && page->comic1() && busyHUDs() == 0; }));
    settle();
    auto listed = shelf->getBookshelfWithComicId(comicId);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->latestReadChapterId, "1000");
    EXPECT_EQ(listed->latestReadChapterName, "第1话");
    EXPECT_EQ(listed->latestUpdateChapterId, "1002");
    EXPECT_TRUE(listed->isHasUpdate);
    auto stored = db_->inMainGetBookshelfWithComicId(Value(comicId));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->latestReadChapterId(), "1000");
    EXPECT_EQ(stored->latestUpdateChapterId(), "1002");
    EXPECT_TRUE(stored->isHasUpdate());
}

TEST_F(DetailPageTest, AReplyNamingNoNewestChapterLeavesTheShelfEntryAlone) {
    auto shelf = shelveComic("1001");
    comic.set("last_update_chapter_id", Value());  // rewritten to "" by the request layer
    pushAndLoad();
    auto listed = shelf->getBookshelfWithComicId(comicId);
    EXPECT_EQ(listed->latestUpdateChapterId, "1001");
    EXPECT_FALSE(listed->isHasUpdate);
    settle();
    EXPECT_FALSE(db_->inMainGetBookshelfWithComicId(Value(comicId))->isHasUpdate());
}

TEST_F(DetailPageTest, DownloadRecordsGiveTheRowsTheirStateAndRewriteTheComicFile) {
    addDownloadRecord(1, 5, 5);  // finished by its pages
    addDownloadRecord(2, 2, 8);  // part-way, not queued: paused
    addDownloadRecord(9, 1, 4);  // a chapter the comic no longer lists
    // A record left from an older chapter list at an index a listed chapter holds now: it must not
    // shift the state of the rows after it.
    addDownloadRecord(1, 0, 6, "2001");
    pushAndLoad();
    const auto& rows = page->downloadChapterDTOList();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->downloadStatus(), 0);
    EXPECT_EQ(rows[0]->downloadPercent(), 0);
    EXPECT_EQ(rows[1]->downloadStatus(), 4);
    EXPECT_EQ(rows[1]->downloadPercent(), 100);
    EXPECT_EQ(rows[2]->downloadStatus(), 3);
    EXPECT_EQ(rows[2]->downloadPercent(), 25);
    EXPECT_EQ(page->downloadChapterList().size(), 4u);
    EXPECT_EQ(page->downloadChapterList().front()->chapterIndex(), 1);
    EXPECT_EQ(page->downloadChapterList().back()->chapterIndex(), 9);

    auto onDiskComic = PersistenceManager::loadObjectWithKey_fromFile<Comic1>(
        "comic", PersistenceManager::comicInfoFileWithComicId(comicId));
    ASSERT_TRUE(onDiskComic);
    EXPECT_EQ(onDiskComic->chapterList().size(), 3u);
}

// A reply whose chapter list is damaged is no comic, and one with damaged entries is less whole than the
// comic kept: the comic kept from before stays on the page, in the cache and in the downloaded comic's
// file, instead of a comic without chapters (or without some) taking their place.
TEST_F(DetailPageTest, AReplyWhoseChapterListIsDamagedReplacesNoKeptComic) {
    const std::vector<std::pair<const char*, const char*>> lists{
        {"null", R"(,"chapter_list":null)"}, {"a text", R"(,"chapter_list":"1000,1001")"},
        {"a map", R"(,"chapter_list":{"0":{"chapter_id":"1000"}})"}, {"a number", R"(,"chapter_list":3)"},
        {"missing", ""},
        {"six entries that are not maps", R"(,"chapter_list":[1,"第1话",null,[{"chapter_id":"1000"}],true,2.5])"},
        {"one damaged entry among chapters",
         R"(,"chapter_list":[{"chapter_id":"1000","name":"新1"},"第2话",{"chapter_id":"1002","name":"新3"}])"}};
    addDownloadRecord(1, 5, 5);
    for (const auto& [what, list] : lists) {
        SCOPED_TRACE(what);
        cacheComic(4);
        const std::string file = PersistenceManager::comicInfoFileWithComicId(comicId);
        ASSERT_TRUE(platform::files::makeDirectories(platform::files::deletingLastPathComponent(file)));
        ASSERT_TRUE(PersistenceManager::saveObject_WithKey_toFile(
            ComicCache::shareComicCacheObj()->getComicWithComicId(comicId), "comic", file));
        const std::string body = std::string(R"({"code":1,"data":{"stateCode":1,"returnData":{"comic":{"name":"坏回复"})") +
                                 list + "}}}";
        replyOverride = [body] { return kuvtest::Reply::json(body); };
        service.clearRequests();
        push();
        ASSERT_TRUE(runUntil([&] { return detailRequests() >= 1 && busyHUDs() == 0; }, 20));
        // Both replies are served; a refused one shows nothing, so the loop runs a while for them to land.
        platform::RunLoop::main().runUntil([] { return false; }, 1.0);
        EXPECT_EQ(page->comicNameLabel->text(), "缓存漫画 (完结)");
        EXPECT_EQ(rowTitles(), (std::vector<std::string>{"旧3 (5P)", "旧2 (5P)", "旧1 (5P)", "旧0 (5P)"}));
        auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->name(), "缓存漫画");
        EXPECT_EQ(cached->chapterList().size(), 4u);
        auto onDisk = PersistenceManager::loadObjectWithKey_fromFile<Comic1>(
            "comic", PersistenceManager::comicInfoFileWithComicId(comicId));
        ASSERT_TRUE(onDisk);
        EXPECT_EQ(onDisk->chapterList().size(), 4u);
        nav->popToRootViewControllerAnimated(false);
        page.reset();
    }
}

// With nothing kept, a reply missing a damaged entry's chapter is what there is: shown and kept, and the
// next whole reply takes its place everywhere.
TEST_F(DetailPageTest, AReplyWithADamagedEntryIsKeptWhenNothingIsAndAWholeOneReplacesIt) {
    addDownloadRecord(0, 5, 5);
    replyOverride = [] {
        return kuvtest::Reply::json(
            R"({"code":1,"data":{"stateCode":1,"returnData":{"comic":{"name":"测试漫画","series_status":0},)"
            R"("chapter_list":[{"chapter_id":"1000","name":"第1话","image_total":10},"第2话",)"
            R"({"chapter_id":"1002","name":"第3话","image_total":12}]}}})");
    };
    pushAndLoad();
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"第3话 (12P)", "第1话 (10P)"}));
    auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->damagedChapterCount(), 1);
    nav->popToRootViewControllerAnimated(false);
    page.reset();

    replyOverride = nullptr;
    pushAndLoad();
    // The kept copy may show first; the whole reply replaces it when it lands (later on a busy machine).
    runUntil([&] { return rowTitles().size() == 3; });
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"第3话 (12P)", "第2话 (11P)", "第1话 (10P)"}));
    cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->chapterList().size(), 3u);
    EXPECT_EQ(cached->damagedChapterCount(), 0);
    auto onDisk = PersistenceManager::loadObjectWithKey_fromFile<Comic1>(
        "comic", PersistenceManager::comicInfoFileWithComicId(comicId));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->chapterList().size(), 3u);
}

TEST_F(DetailPageTest, WithoutDownloadRecordsNoComicFileIsWritten) {
    pushAndLoad();
    EXPECT_FALSE(Utility::isFileExist(PersistenceManager::comicInfoFileWithComicId(comicId)));
}

TEST_F(DetailPageTest, AShareRewardAsksForTheComicAgain) {
    pushAndLoad();
    const size_t before = detailRequests();
    platform::NotificationCenter::defaultCenter().post("shareToReadSuccess");
    ASSERT_TRUE(runUntil([&] { return detailRequests() == before + 1; }));
}

TEST_F(DetailPageTest, AShareRewardBeforeThePageIsShownLoadsTheComicWithoutItsViews) {
    page = ComicHomePageController2::initWithComicInfoDTO(dtoFor(comicId));
    platform::NotificationCenter::defaultCenter().post("shareToReadSuccess");
    ASSERT_TRUE(runUntil([&] { return page->comic1() != nullptr && busyHUDs() == 0; }));
    EXPECT_FALSE(page->isViewLoaded());
    EXPECT_EQ(page->downloadChapterDTOList().size(), 3u);
}

TEST_F(DetailPageTest, APageGoneBeforeItsReplyHearsNothing) {
    replyDelay = 0.5;
    push();
    std::weak_ptr<ComicHomePageController2> weak = page;
    nav->popToRootViewControllerAnimated(false);
    page.reset();
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(weak.expired());
    platform::RunLoop::main().runUntil([] { return false; }, 1.0);
    // The busy HUDs it put up stay with the window; no reply reaches a freed page.
    SUCCEED();
}

TEST_F(DetailPageTest, TheMobileDataNoticeShowsOncePerRun) {
    platform::Reachability::forceStatus(platform::ReachableViaWWAN);
    pushAndLoad();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->alertContentLabel()->text(), ComicHomePageController2::kMobileDataText);
    alerts()[0]->dismissAlert();
    nav->popToRootViewControllerAnimated(false);
    page.reset();
    pushAndLoad();
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(app->comeinAppComicHomeWarm(), 2);

    // Turned off in the settings: not counted, not shown.
    UserConfig::shareUserConfigInstance()->setisWarming2G3G(false);
    nav->popToRootViewControllerAnimated(false);
    page.reset();
    app->setComeinAppComicHomeWarm(0);
    pushAndLoad();
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(app->comeinAppComicHomeWarm(), 0);
}

TEST_F(DetailPageTest, EachOpeningIsCountedAndReportedWithThePreviousPage) {
    const int64_t before = AppGlobalData::shareAppGlobalData()->appStatus()->appHelpFirstPageCount();
    AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey("k1"));
    AppGlobalData::shareAppGlobalData()->user()->setUserId("u9");
    pushAndLoad();
    EXPECT_EQ(AppGlobalData::loadAppStatus()->appHelpFirstPageCount(), before + 1);
    const auto visits = platform::RecommendSdk::calls().named("visit");
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].args["itemId"].stringValue(), comicId);
    EXPECT_EQ(visits[0].args["options"]["uid"].stringValue(), "u9");
    const auto events = platform::SecondAnalyticsSdk::events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventId, "进入漫画详情页");
    EXPECT_EQ(events[0].attributes["上个页面"].stringValue(), "其他");
}

TEST_F(DetailPageTest, ThePreviousPageLabelNamesTheScreenBelow) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<platform::ViewController>()> below;
        bool limitFree;
        bool named;
        std::string label;
    };
    auto city = [](long tab) { return [tab] { return std::static_pointer_cast<platform::ViewController>(BookCityViewController::initWithTabIndex(tab)); }; };
    const std::vector<Case> cases{
        {"book city, limit free", city(0), true, true, "精品页限免"},
        {"book city, carousel (no name)", city(0), false, false, "精品页焦点图"},
        {"book city, updates", city(2), false, true, "更新页"},
        {"book city, boutique", city(0), false, true, "精品页推荐"},
        {"comic list",
         [] { return std::static_pointer_cast<platform::ViewController>(ComicListViewController::initWithTitle_ArgName_ArgValue("热血", "theme", "3")); },
         false, true, "列表页"},
        {"search results",
         [] { return std::static_pointer_cast<platform::ViewController>(std::make_shared<Kuv_Two_SearchInfoViewController>()); },
         false, true, "搜索结果页"},
        {"another screen", [] { return platform::ViewController::create(); }, false, true, "其他"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto below = c.below();
        auto stack = platform::NavigationController::initWithRootViewController(below);
        auto p = ComicHomePageController2::initWithComicInfoDTO(dtoFor(comicId, c.named ? std::optional<std::string>("名") : std::nullopt));
        p->setIsLimitFreeComic(c.limitFree);
        stack->pushViewController(p, false);
        EXPECT_EQ(p->previousPage(), c.label);
    }
    auto alone = ComicHomePageController2::initWithComicInfoDTO(dtoFor(comicId));
    EXPECT_EQ(alone->previousPage(), "其他");
}

TEST_F(DetailPageTest, TheIntroductionBoxOpensAndClosesOnATap) {
    comic.set("description", std::string(400, 'x'));
    pushAndLoad();
    EXPECT_EQ(page->introduceView->frame().size.height, 25);
    EXPECT_EQ(page->listView->frame().origin.y, 224);
    page->showOrHiddenPropertyView();
    const double h = page->introduceView->frame().size.height - 92;
    EXPECT_GT(h, 20);
    EXPECT_LE(h, 150);
    EXPECT_EQ(page->comicIntroduceLabel->frame().size.height, h + 8);
    EXPECT_EQ(page->listView->frame().origin.y, h + 286);
    page->showOrHiddenPropertyView();
    EXPECT_EQ(page->introduceView->frame().size.height, 25);
}

// The opened introduction lies above the counters, never over them, also once the page shows again after
// the reader.
TEST_F(DetailPageTest, TheOpenedIntroductionIsNotDrawnOverTheCounters) {
    std::string description;
    for (int i = 0; i < 6; ++i) description += "平凡的日常里藏着不平凡的秘密，少年踏上旅途，寻找失落的记忆。";
    comic.set("description", description);
    pushAndLoad();
    page->showOrHiddenPropertyView();
    EXPECT_SCREEN_OK(window, "detail-introduction-open");
    page->viewWillDisappear(false);
    page->viewDidDisappear(false);
    page->viewWillAppear(false);
    page->viewDidAppear(false);
    settle();
    EXPECT_SCREEN_OK(window, "detail-introduction-after-return");
    page->showOrHiddenPropertyView();
    EXPECT_SCREEN_OK(window, "detail-introduction-reopened");
}

// Opened, the introduction's text (the reply's, or the words that say there is none) stands whole above
// the counters: none of its lines is drawn over them or cut off.
TEST_F(DetailPageTest, TheOpenedIntroductionShowsItsTextWholeAboveTheCounters) {
    const struct {
        const char* what;
        platform::Value description;
    } cases[] = {
        {"no description", platform::Value()},
        {"an empty one", std::string()},
        {"one line", std::string("平凡的日常里藏着不平凡的秘密。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        comic.set("description", c.description);
        pushAndLoad();
        page->showOrHiddenPropertyView();
        const auto label = page->comicIntroduceLabel;
        const double textHeight = platform::TextMeasure::sizeOfText(label->text(), label->font()).height;
        EXPECT_GE(label->frame().size.height, textHeight);
        // A label draws its lines centred in its height.
        const double textBottom = label->convertPointToRoot({0, (label->bounds().height() + textHeight) / 2}).y;
        const double countersTop = page->classificationLabel->convertPointToRoot({0, 0}).y;
        EXPECT_LE(textBottom, countersTop + 0.01) << "the text runs over the counters";
        nav->popToRootViewControllerAnimated(false);
        page.reset();
    }
}

// Themes and the kind come as ids; the page names them from the category list.
TEST_F(DetailPageTest, ThemesAndKindAreShownByName) {
    comic.set("theme_ids", "6,8,99");
    comic.set("type", "0");
    pushAndLoad();
    EXPECT_EQ(page->classificationLabel->text(), "分类: 校园 四格多格");
    EXPECT_EQ(page->comicTypeLabel->text(), "类型: 页漫");
}

TEST_F(DetailPageTest, UnderStoreReviewTheBottomButtonsAndTheIntroductionHide) {
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
    pushAndLoad();
    EXPECT_TRUE(page->ticket_tab_button->isHidden());
    EXPECT_TRUE(page->comment_tab_button->isHidden());
    EXPECT_TRUE(page->share_tab_button->isHidden());
    EXPECT_TRUE(page->introduceView->isHidden());
}

TEST_F(DetailPageTest, BackPopsAPushedPageAndDismissesAModalOne) {
    pushAndLoad();
    page->backLastPage();
    EXPECT_TRUE(runUntil([&] { return nav->topViewController() == root; }));
    page.reset();

    page = ComicHomePageController2::initWithComicInfoDTO(dtoFor(comicId));
    auto modal = ModalNavigationController::initWithRootViewController(page);
    root->presentViewController(modal, false);
    ASSERT_TRUE(runUntil([&] { return page->comic1() != nullptr && busyHUDs() == 0; }));
    page->backLastPage();
    EXPECT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr; }));
}

// The busy HUD covers the whole window: a page left and released before its detail replies came takes
// the HUDs it showed along, or the client would take no touch again.
TEST_F(DetailPageTest, APageReleasedBeforeItsRepliesClosesItsBusyHuds) {
    replyDelay = 30;
    push();
    ASSERT_TRUE(runUntil([&] { return busyHUDs() >= 1; }));
    nav->popViewControllerAnimated(false);
    std::weak_ptr<ComicHomePageController2> gone = page;
    page.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(busyHUDs(), 0u);
}

}  // namespace
