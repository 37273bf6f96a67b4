// The older search page and the older recommendation page: the five-entry history the store keeps,
// the keyword cloud's bounded layout, result rows that keep one highlight, one retry button however
// often loading fails, the page's keywords and results from the fake service, and the recommendation
// page's link rule.
#include <gtest/gtest.h>

#include <set>

#include "class/bookcity/RecommandController.h"
#include "class/model/SearchComicDTO.h"
#include "class/search/ComicSearchController.h"
#include "class/search/OldSearchViews.h"
#include "class/store/PersistenceManager.h"
#include "class/store/SearchHistory.h"
#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "tests/class/search/SearchTestSupport.h"

using platform::IndexPath;
using platform::Value;
using searchtest::SearchTest;

namespace {

// The tests open the older search and recommendation pages, or only their views and store, and
// drive them by direct calls, control events and simulated drags and taps. The fixture registers
// fixed JSON for the keyword and search paths before each body runs; the paging test registers a
// handler of its own for the search path. Replies come in asynchronously, so a test that needs one
// spins the run loop until a condition holds: a view tagged 1001 in the cloud means the keywords
// are drawn. What a search stored is read through the page's history or the shared persistence
// manager.
constexpr const char* kOldHotPath = "/ios/phone/hot_keywords.php";
constexpr const char* kOldSearchPath = "/ios/phone/search.php";

class OldSearchTest : public SearchTest {
protected:
    // The base SetUp comes first, so the handlers below are added to a fixture that is already
    // prepared.
    void SetUp() override {
        SearchTest::SetUp();
        // The keyword count comes as a string, as a number and not at all. The cloud test expects
        // all three entries to be listed, so neither the type nor a missing count may drop a
        // keyword.
        service.on("GET", kOldHotPath, [](const kuvtest::RecordedRequest&) {
            return kuvtest::Reply::json(R"({"data":[{"tag":"热血","search_num":"9"},{"tag":"星河","search_num":3},{"tag":"恋爱"}]})");
        });
        // The ids come as the number 5 and the string "6", and the second row has only an id and a
        // name. The result test needs both rows listed and reads the first id back as text.
        service.on("GET", kOldSearchPath, [](const kuvtest::RecordedRequest&) {
            return kuvtest::Reply::json(
                R"({"total":2,"data":[{"comic_id":5,"name":"星河之旅","nickname":"青木","accredit":"1","last_update_time":0},{"comic_id":"6","name":"星河少年"}]})");
        });
    }
    // Counts direct subviews only; each comparison adds 0 or 1. viewWithTag gives back a single
    // view and could not reveal that a second one with the same tag had been added.
    static size_t tagged(const std::shared_ptr<platform::View>& v, long tag) {
        size_t n = 0;
        for (const auto& s : v->subviews()) n += s->tag() == tag;
        return n;
    }
};

TEST_F(OldSearchTest, HistoryKeepsFiveMostRecentFirstAndTheStoreKeepsIt) {
    auto pm = PersistenceManager::sharePersistenceManagerObj();
    auto history = pm->loadSearchHistory();
    ASSERT_TRUE(history);
    // The counts below hold only from an empty history, so this checks the starting point.
    EXPECT_TRUE(history->getAllHistory().empty());
    // Six keys go into five places: "a", the oldest, falls out and "f", the newest, stands first.
    for (const char* t : {"a", "b", "c", "d", "e", "f"}) history->addSearchKey(t);
    EXPECT_EQ(history->getAllHistory(), (std::vector<std::string>{"f", "e", "d", "c", "b"}));
    // "d" is already in the list, so it moves to the front instead of appearing twice: f e d c b
    // becomes d f e c b. The empty key on the next line changes nothing.
    history->addSearchKey("d");
    history->addSearchKey("");
    EXPECT_EQ(history->getAllHistory(), (std::vector<std::string>{"d", "f", "e", "c", "b"}));
    ASSERT_TRUE(pm->saveSearchHistory());
    EXPECT_EQ(pm->loadSearchHistory()->getAllHistory(), (std::vector<std::string>{"d", "f", "e", "c", "b"}));
}

// A history file that cannot be read is kept beside, not written over by the next search, and the person
// is told; the search is kept in a new history as ever.
TEST_F(OldSearchTest, ADamagedHistoryFileIsKeptBesideAndToldAndTheNextSearchStartsANewOne) {
    const std::string file = PersistenceManager::searchHistoryFile();
    // The hex escape ends at "h", which is no hex digit, so the text begins with the single byte
    // 0x01. A word starting with a to f there would be drawn into the escape and change the bytes.
    const std::string damaged = "\x01history of \"a\" & <b>";
    // The folder has to exist before the file can be written, and the damaged file is in place
    // before the page is made, so whichever load comes first meets it.
    platform::files::makeDirectories(platform::files::deletingLastPathComponent(file));
    ASSERT_TRUE(platform::files::writeAtomic(file, damaged));
    auto page = ComicSearchController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return page->cloudTagView->viewWithTag(1001) != nullptr; }));

    page->searchTextField->setText("星河");
    page->textFieldShouldReturn(*page->searchTextField);
    ASSERT_TRUE(runUntil([&] { return page->comicListingList.size() == 2; }));
    std::vector<std::string> told;
    // An alert without a content label still adds an empty string, so an unexpected alert shows up
    // in the comparison below.
    for (const auto& a : alerts()) told.push_back(a->alertContentLabel() ? a->alertContentLabel()->text() : "");
    // Comparing the whole list proves that the person was told exactly once, not merely at least
    // once.
    EXPECT_EQ(told, std::vector<std::string>{PersistenceManager::kSearchHistoryDamagedText});
    // The copy beside must hold the same bytes as the damaged file, under its name with the suffix
    // added.
    EXPECT_EQ(platform::files::read(file + platform::damagedfiles::kSuffix), std::optional<std::string>(damaged));
    PersistenceManager::sharePersistenceManagerObj()->loadSearchHistory();
    EXPECT_EQ(PersistenceManager::sharePersistenceManagerObj()->searchHistory()->getAllHistory(),
              std::vector<std::string>{"星河"});
}

TEST_F(OldSearchTest, TheCloudPlacesTenKeywordsOnceEachAndEndsWithAKeywordWiderThanTheRow) {
    auto cloud = CloudTagView::initWithCloudTag(platform::Rect(0, 65, 320, 500));
    std::vector<CloudTag> tags;
    // Every title is different, which lets the set below tell a keyword that was placed twice.
    for (int i = 0; i < 12; ++i) tags.push_back(CloudTag{"词" + std::to_string(i), "1"});
    cloud->setComicCloudTagList(tags);
    cloud->drawCloudView(cloud->frame());
    std::set<std::string> shown;
    // Ten buttons must exist under consecutive tags. With ten buttons, a set of ten titles means
    // no keyword repeats; tag 1011 must stay free although twelve keywords were given.
    for (long t = 1001; t <= 1010; ++t) {
        auto b = std::dynamic_pointer_cast<platform::Button>(cloud->viewWithTag(t));
        ASSERT_TRUE(b) << t;
        shown.insert(b->titleForState(platform::kControlStateNormal));
    }
    EXPECT_EQ(shown.size(), 10u);
    EXPECT_EQ(cloud->viewWithTag(1011), nullptr);

    // A keyword wider than the row and a panel too low for any layout: the layout still ends.
    cloud->setComicCloudTagList({CloudTag{std::string(60, 'W') + "超长的关键词超长的关键词超长的关键词", "1"}, CloudTag{"热血", "1"}});
    // Only the height shrinks, from 500 to 20. The width stays 320, which is the limit checked for
    // the wide keyword.
    cloud->setFrame(platform::Rect(0, 65, 320, 20));
    cloud->drawCloudView(cloud->frame());
    auto wide = cloud->viewWithTag(1001);
    // A layout that never ended would hang in the draw call above, so reaching this line is one
    // half of the check. The other half is that the button's right edge stays inside the 320 wide
    // panel.
    EXPECT_LE(wide->frame().maxX(), 320);
}

TEST_F(OldSearchTest, AReusedResultRowKeepsOneHighlight) {
    auto list = ComicListView::initWithFrame(platform::Rect(0, 65, 320, 400));
    auto a = std::make_shared<SearchComicDTO>(), b = std::make_shared<SearchComicDTO>();
    a->setName("星河之旅");
    b->setName("星河少年");
    list->setComicsList({a, b});
    list->setSearchKey("星河");
    // Without this switch and the key set above, the rows would have no highlight to count.
    list->setHighLightDisplaySearchkey(true);
    list->updateData();
    auto cell = std::dynamic_pointer_cast<ComicListCell>(list->tableView_cellForRowAtIndexPath(*list->comicListTableView, IndexPath::forRow_inSection(0, 0)));
    ASSERT_TRUE(cell);
    // The same cell is laid out for the other comic and then for the first again, as a table does
    // when it reuses rows. A layout that added a highlight without taking the former one away
    // would leave more than one.
    cell->layoutComicListCell(b);
    cell->layoutComicListCell(a);
    EXPECT_EQ(tagged(cell->contentView(), ComicListCell::kHighlightTag), 1u);
    // Read as seconds, 100000 lies between one day (86400) and two (172800) and gives the text for
    // yesterday. A negative value gives the text for three days ago.
    EXPECT_EQ(ComicListCell::updateDayText(100000), "昨日更新");
    EXPECT_EQ(ComicListCell::updateDayText(-90000), "三天前更新");
}

TEST_F(OldSearchTest, WithoutNetworkOrCacheOneRetryButtonServesEveryFailure) {
    // Forced before the page is made, so that the page's own first load fails as well.
    platform::Reachability::forceStatus(platform::NotReachable);
    auto page = ComicSearchController::init();
    nav->pushViewController(page, false);
    for (int i = 0; i < 3; ++i) page->beginCloudTagRequstData();
    EXPECT_EQ(tagged(page->view(), ComicSearchController::kRetryTag), 1u);
    // Opening the page makes one attempt and the loop three more, which gives 4. The counter goes
    // up even though no attempt reaches the service, as the request count at the end shows.
    EXPECT_EQ(page->requestDataTatol, 4);
    // Checked first because back() on an empty list is undefined.
    ASSERT_FALSE(hudTexts().empty());
    EXPECT_EQ(hudTexts().back(), ComicSearchController::kNoNetwork);
    auto retry = page->view()->viewWithTag(ComicSearchController::kRetryTag);
    EXPECT_FALSE(retry->isHidden());
    EXPECT_EQ(requestsTo(kOldHotPath), 0u);
}

TEST_F(OldSearchTest, TheOlderPageShowsTheCloudAndListsAKeywordsResults) {
    auto page = ComicSearchController::init();
    nav->pushViewController(page, false);
    // The button appears only after the reply has come and the cloud has been drawn, so the checks
    // below do not race the transfer.
    ASSERT_TRUE(runUntil([&] { return page->cloudTagView->viewWithTag(1001) != nullptr; }));
    EXPECT_EQ(page->comicCloudTagsList.size(), 3u);
    EXPECT_SCREEN_OK(page->view(), "search-older-cloud");
    // The keywords are cached for the next visit.
    EXPECT_TRUE(PersistenceManager::sharePersistenceManagerObj()->loadCloudTag(ComicSearchController::kCacheFile).isList());

    page->searchTextField->setText("星河");
    page->textFieldShouldReturn(*page->searchTextField);
    ASSERT_TRUE(runUntil([&] { return page->comicListingList.size() == 2; }));
    EXPECT_EQ(requestsOf(kOldSearchPath).back().param("q"), "星河");
    EXPECT_EQ(requestsOf(kOldSearchPath).back().param("from"), "appstore2");
    EXPECT_FALSE(page->comicListView->isHidden());
    EXPECT_EQ(page->comicListingList.front()->comicId(), "5");
    // The reply gives this value as the string "1"; it must come out as a number.
    EXPECT_EQ(page->comicListingList.front()->accredit(), 1);
    EXPECT_EQ(page->searchHistory->getAllHistory(), (std::vector<std::string>{"星河"}));
    EXPECT_SCREEN_OK(page->view(), "search-older-results");

    // An empty return asks for text and stores nothing.
    page->searchTextField->setText("");
    page->textFieldShouldReturn(*page->searchTextField);
    ASSERT_FALSE(alerts().empty());
    // Still the one entry from the search above.
    EXPECT_EQ(page->searchHistory->getAllHistory().size(), 1u);
}

TEST_F(OldSearchTest, RecommendationLinksOpenOnlyWithThreePiecesAroundDoubleSlashes) {
    const std::string start = "http://site/z/zt/overtheair/recommend.html";
    // Both fields empty means that the link is ignored. The last link splits at its double slashes
    // into "http:", "a.example" and "b/notice", and the expected text is the last two pieces
    // joined.
    struct Case {
        std::string url;
        std::optional<std::string> comicId, open;
    } cases[] = {
        {start, std::nullopt, std::nullopt},
        {"kuvcomic://10001", std::string("10001"), std::nullopt},
        {"http://a.example/notice", std::nullopt, std::nullopt},  // two pieces: ignored
        {"http://a.example//b/notice", std::nullopt, std::string("a.exampleb/notice")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto d = RecommandController::decideLink(c.url, start);
        EXPECT_EQ(d.comicId, c.comicId);
        EXPECT_EQ(d.open, c.open);
    }
}

TEST_F(OldSearchTest, ARecommendationPageThatFailsOfflineOffersOneReloadAndOpensTheOlderSearch) {
    platform::Reachability::forceStatus(platform::NotReachable);
    auto page = RecommandController::init();
    nav->pushViewController(page, false);
    // The first load is counted although there is no network.
    EXPECT_EQ(page->loadInteger, 1);
    // The failure is handed to the page directly, twice, so the single reload button counted below
    // proves that a second failure does not add another.
    page->webView_didFailLoadWithError(*page->webView, platform::WebError{});
    page->webView_didFailLoadWithError(*page->webView, platform::WebError{});
    EXPECT_EQ(tagged(page->view(), RecommandController::kReloadTag), 1u);
    auto reload = std::dynamic_pointer_cast<platform::Button>(page->view()->viewWithTag(RecommandController::kReloadTag));
    ASSERT_TRUE(reload);
    // The button's text sits in a label inside it, tagged 1, and not in the button's own title.
    EXPECT_EQ(std::dynamic_pointer_cast<platform::Label>(reload->viewWithTag(1))->text(), "网络断开，检查网络");
    reload->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    // One tap counts one more load, 1 to 2.
    EXPECT_EQ(page->loadInteger, 2);
    page->searchBtn();
    EXPECT_TRUE(std::dynamic_pointer_cast<ComicSearchController>(nav->topViewController()));
}

TEST_F(OldSearchTest, ATouchEndingBesideTheFieldEndsEditing) {
    auto page = ComicSearchController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return page->cloudTagView->viewWithTag(1001) != nullptr; }));
    // The field is made to edit first; otherwise the last check would hold without the tap having
    // done anything.
    page->searchTextField->becomeFirstResponder();
    ASSERT_TRUE(page->searchTextField->isFirstResponder());
    page->view()->simulateTap(searchtest::bareSpot(*page->view()));
    EXPECT_FALSE(page->searchTextField->isFirstResponder());
}

// The results page through a pull beyond the last row until the reply's total is shown; a page that
// does not arrive is asked again by the next pull, and a new search starts over at page 1.
TEST_F(OldSearchTest, APullBeyondTheLastResultLoadsTheNextPageUntilTheTotalIsShown) {
    kuvtest::Shared<std::set<int>> failing;  // read by the fake service's threads
    service.on("GET", kOldSearchPath, [&failing](const kuvtest::RecordedRequest& r) {
        // atoi gives 0 when the page is missing or is no number; the loop below then starts at -20
        // and adds no rows.
        const int page = std::atoi(r.param("page").c_str());
        bool fails = false;
        // Looking the page up and removing it happen in one change, so a page put in the set fails
        // for exactly one request and is served from then on.
        failing.change([&](auto& pages) { fails = pages.erase(page) > 0; });
        if (fails) return kuvtest::Reply::text("<html>busy</html>", 503, "text/html");
        Value rows = Value::list();
        // Twenty rows a page out of 25: page 1 gives rows 0 to 19, page 2 gives 20 to 24, and page
        // 3 would start at 40 and give none.
        for (int i = (page - 1) * 20; i >= 0 && i < 25 && i < page * 20; ++i)
            rows.push(Value::map({{"comic_id", std::to_string(100 + i)}, {"name", "星河 " + std::to_string(i)}}));
        return kuvtest::Reply::json(Value::map({{"total", 25}, {"data", rows}}).toJSON());
    });
    auto page = ComicSearchController::init();
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return page->cloudTagView->viewWithTag(1001) != nullptr; }));
    auto& table = *page->comicListView->comicListTableView;
    const auto pullUp = [&] {
        // Scrolls to the very end first, so the drag that follows goes beyond the last row. The
        // max keeps the offset at 0 when the rows are shorter than the table.
        table.setContentOffset(platform::Point(0, std::max(0.0, table.contentSize().height - table.bounds().height())));
        table.simulateDrag(-200, false);
    };
    // The page numbers in the order in which they were asked, which shows a repeated page that a
    // plain count would hide.
    const auto pagesAsked = [&] {
        std::vector<std::string> out;
        for (const auto& r : requestsOf(kOldSearchPath)) out.push_back(r.param("page"));
        return out;
    };

    page->searchTextField->setText("星河");
    page->textFieldShouldReturn(*page->searchTextField);
    ASSERT_TRUE(runUntil([&] { return page->comicListingList.size() == 20; }));
    ASSERT_TRUE(page->comicListView->pullUpRefreshView);
    EXPECT_FALSE(page->comicListView->pullUpRefreshView->isHidden());

    // Page 2 fails once: the rows stay, the user is told, and the next pull asks for it again.
    failing = {2};
    pullUp();
    // Waits for the loading to end and not for a row count, since a failed page leaves the 20 rows
    // as they were.
    ASSERT_TRUE(runUntil([&] { return !page->loadMore().isLoading(); }));
    EXPECT_EQ(page->comicListingList.size(), 20u);
    EXPECT_TRUE(runUntil([&] {
        const auto notices = hudTexts();
        return std::find(notices.begin(), notices.end(), std::string(ComicSearchController::kServerFailed)) != notices.end();
    }));
    pullUp();
    ASSERT_TRUE(runUntil([&] { return page->comicListingList.size() == 25; }));
    // Page 2 stands twice: the failure did not move the page number on, so no rows were skipped.
    EXPECT_EQ(pagesAsked(), (std::vector<std::string>{"1", "2", "2"}));
    // Ids start at 100, so row 24, the last of the 25, has id 124.
    EXPECT_EQ(page->comicListingList.back()->comicId(), "124");
    EXPECT_EQ(table.numberOfRowsInSection(0), 25);
    EXPECT_TRUE(page->loadMore().ended());
    EXPECT_TRUE(page->comicListView->pullUpRefreshView->isHidden());

    // The total is shown: a pull asks for nothing more.
    pullUp();
    // Gives a request that the pull might have started the chance to go out before the count is
    // checked.
    platform::RunLoop::main().runPending();
    EXPECT_EQ(requestsTo(kOldSearchPath), 3u);

    // A new search lists its own first page again.
    page->enterComicList("星河");
    // The row count alone could not show that the new search is done, so the wait is for the
    // fourth request and for the end of loading.
    ASSERT_TRUE(runUntil([&] { return requestsTo(kOldSearchPath) == 4u && !page->loadMore().isLoading(); }));
    EXPECT_EQ(pagesAsked().back(), "1");
    // The first page replaces the 25 rows; it is not added to them.
    EXPECT_EQ(page->comicListingList.size(), 20u);
    EXPECT_FALSE(page->comicListView->pullUpRefreshView->isHidden());
}

}  // namespace
