// The ranking page against the fake service: the list from the reply and from the cache, the version
// sent back, the store-review filter, failures that keep what is shown, the rows and opening a ranking.
#include <gtest/gtest.h>

#include <cstdio>

#include "class/bookcity/ComicListViewController.h"
#include "class/bookcity/RankingViewController.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/model/RankingInfo.h"
#include "class/service/GetRankService.h"
#include "class/store/ComicCache.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "tests/class/detail/DetailTestSupport.h"
#include "tests/support/LayoutCheck.h"

using platform::IndexPath;
using platform::Value;

namespace {

constexpr const char* kRankPath = "/v3/app/ios/phone/rank/list";

// Name and argValue are Value parameters so a test can pass either a number or a string. The fixed
// fields already mix types: the second description is null and explainUrl is the number 5, where
// the page has to end up with empty strings.
Value rankItem(Value name, Value argValue) {
    return Value::map({{"rankingName", std::move(name)},
                       {"rankingDescription1", "最受欢迎"},
                       {"rankingDescription2", Value::null()},
                       {"cover", ""},
                       {"argCon", "2"},
                       {"argName", "rank"},
                       {"argValue", std::move(argValue)},
                       {"explainUrl", 5}});
}

// The version and the list sit under data.returnData while code stays at the top. stateCode is 1
// even when a test passes code 0, so in such a reply code alone marks the refusal.
Value rankReply(int code, int64_t version, Value list) {
    return Value::map({{"code", code},
                       {"data", Value::map({{"stateCode", 1},
                                            {"returnData", Value::map({{"version", version}, {"rankinglist", std::move(list)}})}})}});
}

// Each test sets rankReplyNow, makes the page with open() or directly, and then reads the page's
// rows, the version in AppStatus and the cache file. These three have to agree after a good reply
// and stay untouched after a bad one.
class RankingPageTest : public detailtest::DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        tabs = platform::TabBarController::create();
        app->setTaviTabBarController(tabs);
        app->setV11(nav);
        // AppStatus is reached through the shared AppGlobalData, so a version stored by an earlier
        // test would otherwise be sent with this test's first request.
        status()->setRankVersion(0);
        // The handler fetches rankReplyNow anew for each request. A test can therefore change the
        // answer between two page openings by plain assignment, without registering the path
        // again.
        service.on("GET", kRankPath, [this](const kuvtest::RecordedRequest&) { return rankReplyNow.get()(); });
    }
    // The page goes before the wait so that it starts nothing new. Transfers still out then get up
    // to five seconds to end before the base fixture is taken down.
    void TearDown() override {
        ranking.reset();
        tabs.reset();
        platform::HttpClient::waitUntilIdle(5.0);
        DetailTest::TearDown();
    }

    static std::shared_ptr<AppStatus> status() { return AppGlobalData::shareAppGlobalData()->appStatus(); }
    size_t rankRequests() const {
        size_t n = 0;
        // The comparison counts as 0 or 1, so requests to other paths, such as pictures, do not
        // disturb the count.
        for (const auto& r : service.requests()) n += r.path == kRankPath;
        return n;
    }
    // Makes the page (its view loads at once) and waits until its request's outcome reached it.
    void open() {
        // Counted before the page exists: its request may reach the service before the next line.
        const size_t before = rankRequests();
        ranking = RankingViewController::initWithFrame(platform::Rect(0, 0, 320, 456));
        window->addSubview(ranking->view());
        // Both halves are needed: the request must have reached the service, and its transfer must
        // have ended. Comparing with the earlier count lets a test call open() repeatedly. A
        // failed ASSERT leaves open() but not the test that called it.
        ASSERT_TRUE(runUntil([&] {
            return rankRequests() > before && ranking->getRankService()->runningTransferCount() == 0;
        }));
        // The end of a transfer does not mean the page has heard of it. Running the main loop's
        // pending work delivers the outcome before the test looks at the rows.
        platform::RunLoop::main().runPending();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& r : ranking->rankInfoArray()) out.push_back(r->rankingName);
        return out;
    }
    // Reads the file through ComicCache with the page's own key and path, so tests see what a
    // later start would load and not what the page holds in memory. Without a file the result is a
    // missing value.
    static Value cacheFile() {
        return ComicCache::shareComicCacheObj()->loadLocalDataWithKey_fromFile(RankingViewController::kCacheKey,
                                                                              RankingViewController::cacheFilePath());
    }

    // Shared because the fake service's handler reads it while the test may be replacing it. The
    // default reply has version 12 and three rankings whose argValue is a number, a string and a
    // number again.
    kuvtest::Shared<std::function<kuvtest::Reply()>> rankReplyNow{[] {
        return kuvtest::Reply::json(
            rankReply(1, 12, Value::list({rankItem("人气榜", 1), rankItem("月票排行榜", "2"), rankItem("吐槽排行榜", 3)})).toJSON());
    }};
    std::shared_ptr<platform::TabBarController> tabs;
    std::shared_ptr<RankingViewController> ranking;
};

TEST_F(RankingPageTest, FirstStartListsTheReplyCachesItAndStoresItsVersion) {
    open();
    EXPECT_EQ(service.requests().back().param("rankVersion"), "0");
    EXPECT_EQ(names(), (std::vector<std::string>{"人气榜", "月票排行榜", "吐槽排行榜"}));
    ASSERT_TRUE(ranking->tableView());
    EXPECT_EQ(ranking->tableView()->superview(), ranking->view());
    // The frame handed to the page is 456 high, but the list's height comes from the screen: its
    // height less the tab bar and 64 points. Changing the frame in open() would not change this
    // figure.
    EXPECT_EQ(ranking->tableView()->frame().size.height,
              platform::Screen::mainScreen().bounds().size.height - platform::TabBarController::kTabBarHeight - 64);
    EXPECT_EQ(ranking->tableView_numberOfRowsInSection(*ranking->tableView(), 0), 3);
    EXPECT_EQ(status()->rankVersion(), 12);
    EXPECT_EQ(cacheFile()["data"]["returnData"]["version"].integerValue(), 12);

    const auto& first = ranking->rankInfoArray()[0];
    EXPECT_EQ(first->rankingDescription1, "最受欢迎");
    EXPECT_EQ(first->rankingDescription2, "");  // null
    EXPECT_EQ(first->argCon, "2");
    EXPECT_EQ(first->explainUrl, "");  // a number
    EXPECT_EQ(first->argValue, "1");   // a number's digits
    EXPECT_SCREEN_OK(ranking->view(), "bookcity-ranking");
}

TEST_F(RankingPageTest, ALaterStartShowsTheCacheAtOnceAndSendsItsVersion) {
    open();
    // Releasing the page leaves the cache file from the first opening in place, which is what the
    // second page starts from.
    ranking.reset();
    status()->setRankVersion(0);  // the cached reply brings the version back
    // Version 13 and a single new ranking make the reply tell itself apart from the cached version
    // 12 with its three rows.
    rankReplyNow = [] { return kuvtest::Reply::json(rankReply(1, 13, Value::list({rankItem("新作榜", 3)})).toJSON()); };
    ranking = RankingViewController::initWithFrame(platform::Rect(0, 0, 320, 456));
    // Before the reply: the cached list, in its own list view.
    EXPECT_EQ(names(), (std::vector<std::string>{"人气榜", "月票排行榜", "吐槽排行榜"}));
    ASSERT_TRUE(ranking->tableView());
    // The count is 2 because the first opening sent one request and this page sends another. The
    // checks above run before this wait, so they can only see cached rows.
    ASSERT_TRUE(runUntil([&] { return rankRequests() == 2 && ranking->getRankService()->runningTransferCount() == 0; }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(service.requests().back().param("rankVersion"), "12");
    EXPECT_EQ(names(), (std::vector<std::string>{"新作榜"}));
    EXPECT_EQ(status()->rankVersion(), 13);
    EXPECT_EQ(ranking->tableView_numberOfRowsInSection(*ranking->tableView(), 0), 1);
}

// Names holding 月票 disappear when fromAppStore is 1, also when the word stands in the middle, as
// in 本周月票王. The ranking whose name is the number 7 stays with an empty name, and the plain string
// is dropped in both cases.
TEST_F(RankingPageTest, StoreReviewLeavesOutTicketRankings) {
    rankReplyNow = [] {
        return kuvtest::Reply::json(rankReply(1, 1, Value::list({rankItem("月票排行榜", 1), rankItem("吐槽排行榜", 2),
                                                                 rankItem("本周月票王", 3), rankItem(7, 4),
                                                                 Value("not a ranking")}))
                                        .toJSON());
    };
    struct Case {
        int64_t fromAppStore;
        std::vector<std::string> names;
    };
    const Case cases[] = {{1, {"吐槽排行榜", ""}}, {0, {"月票排行榜", "吐槽排行榜", "本周月票王", ""}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromAppStore);
        // The flag has to be set before the page is opened, because the rows are already built
        // when open() returns.
        status()->setFromAppStore(c.fromAppStore);
        ranking.reset();
        open();
        EXPECT_EQ(names(), c.names);
    }
}

// With neither a reply nor a cache the page builds no list view at all and puts no notice on the
// window. This differs from a refused but readable reply, which does get an empty list view.
TEST_F(RankingPageTest, WithoutNetworkOrCacheThePageStaysEmptyAndSilent) {
    rankReplyNow = [] { return kuvtest::Reply::dropConnection(); };
    open();
    EXPECT_TRUE(ranking->rankInfoArray().empty());
    EXPECT_FALSE(ranking->tableView());
    EXPECT_TRUE(platform::ProgressHUD::allHUDsForView(window).empty());
    EXPECT_TRUE(cacheFile().isMissing());
}

TEST_F(RankingPageTest, ARefusedOrUnreadableReplyKeepsTheRowsAndTheCache) {
    open();  // caches the three rankings
    // names() returns copies, so the expected list outlives the page that is released in the loop.
    const std::vector<std::string> cached = names();
    // The replies are, in turn, a refusal with code 0, an array, HTML, a number in place of data,
    // and a success without its list. Those that carry a version use 20 or 13, so taking either
    // one over would show against the expected 12.
    for (auto reply : {rankReply(0, 20, Value::list({rankItem("别的榜", 1)})).toJSON(), std::string("[1,2]"),
                       std::string("<html>"), Value::map({{"data", 1}}).toJSON(),
                       std::string(R"({"code":1,"data":{"returnData":{"version":13}}})")}) {
        SCOPED_TRACE(reply);
        // The lambda captures its own copy of the text, because the service calls it after this
        // statement, while the page loads.
        rankReplyNow = [reply] { return kuvtest::Reply::json(reply); };
        ranking.reset();
        open();
        EXPECT_EQ(names(), cached);
        ASSERT_TRUE(ranking->tableView());
        EXPECT_EQ(ranking->tableView()->superview(), ranking->view());
        EXPECT_EQ(status()->rankVersion(), 12);
        EXPECT_EQ(cacheFile()["data"]["returnData"]["version"].integerValue(), 12);
    }
    // Without a cache a refused reply still gets its (empty) list view.
    std::remove(RankingViewController::cacheFilePath().c_str());
    rankReplyNow = [] { return kuvtest::Reply::json(R"({"code":0})"); };
    ranking.reset();
    open();
    EXPECT_TRUE(ranking->rankInfoArray().empty());
    ASSERT_TRUE(ranking->tableView());
}

// Here parseJsonData is called directly, and a reply without a list clears the rows and stores its
// version. The same shape sent through the service keeps the rows in the test above, so that
// protection does not lie in parseJsonData itself.
TEST_F(RankingPageTest, RepliesWithoutTheirListEmptyTheRows) {
    open();
    struct Case {
        Value reply;
        int64_t version;
    };
    const Case cases[] = {
        {Value::map({{"code", 1}, {"data", Value::map({{"stateCode", 1}})}}), 0},
        {Value::map({{"code", 1}, {"data", Value::map({{"returnData", Value::map({{"version", 9}})}})}}), 9},
        {Value::map({{"code", 1}, {"data", Value::map({{"returnData", Value::map({{"version", 8}, {"rankinglist", "x"}})}})}}), 8},
    };
    for (const Case& c : cases) {
        ranking->parseJsonData(c.reply);
        EXPECT_TRUE(ranking->rankInfoArray().empty());
        // The version held after open() is 12. A reply without returnData sets it back to 0, and a
        // list of the wrong type still lets its version 8 through.
        EXPECT_EQ(status()->rankVersion(), c.version);
    }
}

TEST_F(RankingPageTest, RowsShowTheRankingAndReuseTheirCells) {
    open();
    auto& table = *ranking->tableView();
    EXPECT_EQ(ranking->tableView_heightForRowAtIndexPath(table, IndexPath::forRow_inSection(0, 0)), 80);
    // Row 2 is the third ranking, 吐槽排行榜. The subviews are found by tag: 100 for the picture, 101
    // for the name, 102 and 103 for the two descriptions, the second of which is empty because the
    // reply holds null.
    auto cell = ranking->tableView_cellForRowAtIndexPath(table, IndexPath::forRow_inSection(2, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "RANDTABLECELL");
    EXPECT_EQ(cell->backgroundColor(), platform::Color::rgb255(0xf2, 0xf2, 0xf2));
    ASSERT_TRUE(cell->viewWithTagAs<platform::ImageView>(100));
    EXPECT_EQ(cell->viewWithTagAs<platform::ImageView>(100)->frame(), platform::Rect(10, 7, 137, 67));
    EXPECT_EQ(cell->viewWithTagAs<platform::Label>(101)->text(), "吐槽排行榜");
    EXPECT_EQ(cell->viewWithTagAs<platform::Label>(102)->text(), "最受欢迎");
    EXPECT_EQ(cell->viewWithTagAs<platform::Label>(103)->text(), "");
    EXPECT_EQ(cell->viewWithTagAs<platform::Label>(102)->textColor(), platform::Color::rgb255(0x99, 0x99, 0x99));
    for (const auto& visible : table.visibleCells()) EXPECT_EQ(visible->reuseIdentifier(), "RANDTABLECELL");
}

TEST_F(RankingPageTest, ATapOpensTheRankingsListWithRanksOnTheBookCityStack) {
    open();
    ranking->tableView()->simulateSelectRowAtIndexPath(IndexPath::forRow_inSection(2, 0));
    platform::RunLoop::main().runPending();
    auto list = std::dynamic_pointer_cast<ComicListViewController>(nav->viewControllers().back());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->listTitle(), "吐槽排行榜");
    EXPECT_EQ(list->argName(), "rank");
    EXPECT_EQ(list->argValue(), "3");  // a number in the reply
    EXPECT_TRUE(list->isShowRank());
    EXPECT_TRUE(tabs->isTabBarHidden());
    // The row must not stay selected, or it would still be highlighted when the user comes back
    // from the list.
    EXPECT_FALSE(ranking->tableView()->indexPathForSelectedRow());
}

TEST_F(RankingPageTest, ThePageGoingAwayStopsItsRequest) {
    rankReplyNow = [] {
        kuvtest::Reply r = kuvtest::Reply::json(rankReply(1, 5, Value::list({rankItem("人气榜", 1)})).toJSON());
        // The delay keeps the reply out while the page is released. An immediate answer could
        // arrive first and store its version.
        r.withDelay(0.3);
        return r;
    };
    ranking = RankingViewController::initWithFrame(platform::Rect(0, 0, 320, 456));
    // Weak pointers let the test watch both objects without keeping them alive. If a pending
    // callback held either one strongly, it would not have expired after the reset.
    std::weak_ptr<GetRankService> request = ranking->getRankService();
    std::weak_ptr<RankingViewController> gone = ranking;
    ranking.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(request.expired());
    // Waiting out the transfer and then running pending work gives a late reply its chance to do
    // harm. The version must still be 0 rather than 5, with nothing cached.
    platform::HttpClient::waitUntilIdle(5.0);
    platform::RunLoop::main().runPending();
    EXPECT_EQ(status()->rankVersion(), 0);
    EXPECT_TRUE(cacheFile().isMissing());
}

}  // namespace
