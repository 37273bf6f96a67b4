// The boutique page's data: the records read from reply items, the page's lists per item kind, the
// cached copy of the last good reply and the pull-down refresh, against the fake service.
#include <gtest/gtest.h>

#include "class/bookcity/BoutiqueViewController.h"
#include "class/bookcity/ComicListViewController.h"
#include "class/bookcity/RecommendView.h"
#include "class/bookcity/WebViewViewController.h"
#include "class/account/UserSignWebViewController.h"
#include "class/more/QmWebViewController.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageCarousel.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TabBarController.h"
#include "class/common/Utility.h"
#include "class/model/BannerInfo.h"
#include "class/model/NoticeInfo.h"
#include "class/model/RecommendInfo.h"
#include "class/model/freeLimitModel.h"
#include "class/service/BoutiqueService.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Screen.h"
#include "platform/window/ScreenInput.h"
#include "tests/class/detail/DetailTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/LoginKeyForTests.h"

using platform::Value;

namespace {

// Used both for the route the fixture registers and for counting in boutiqueRequests(). The two
// must name the same path, or the waits in open() and the refresh tests would never see a request
// arrive.
constexpr const char* kBoutiquePath = "/v3/app/ios/phone/recommend/itemlist";

// The comic as a block lists it, with "comic_id" as text. The free comic and the banners in these
// pages are written with numeric ids instead, so both spellings get read.
Value recommendItem(const char* id, const char* name) {
    return Value::map({{"comic_id", id}, {"name", name}, {"cover", "http://127.0.0.1:9/c.jpg"}});
}

// comicId is a Value so that a caller can pass a number (77), an empty text or Value() for no id.
// argValue goes out as the number 2, while the records keep it as text.
Value banner(int linkType, Value comicId, const char* title) {
    return Value::map({{"linkType", linkType},
                       {"bannerType", 1},
                       {"smallImageUrl", "http://127.0.0.1:9/s.jpg"},
                       {"defaultImageUrl", "http://127.0.0.1:9/d.jpg"},
                       {"comicId", std::move(comicId)},
                       {"argName", "topic"},
                       {"argValue", 2},
                       {"specialTitle", title}});
}

// Wraps the items in the envelope the page reads: the list sits at data.returnData.dataList beside
// a top-level code. The tests use code 1 for a usable reply and 0 or -1 for a refused one.
Value reply(int code, Value items) {
    return Value::map(
        {{"code", code},
         {"data", Value::map({{"stateCode", 1}, {"returnData", Value::map({{"dataList", std::move(items)}})}})}});
}

// A front page: a carousel of two with one notice, two blocks, a free comic, activity slots.
Value frontPage(const char* firstBlockTitle = "热门推荐") {
    // The order of the five items matters to callers: the carousel is index 0 and the first block
    // index 1, which is where the cache test looks for the new title. The second block has no
    // comics and still counts as a block.
    return reply(1, Value::list({
                        Value::map({{"itemViewType", 2},
                                    {"galleryItems", Value::list({banner(1, 77, "甲"), banner(2, "", "夏日特辑")})},
                                    {"textItems", Value::list({Value::map({{"content", "公告"}, {"comicId", 5}})})}}),
                        Value::map({{"itemViewType", 0},
                                    {"argName", "topic"},
                                    {"argValue", 1},
                                    {"title", firstBlockTitle},
                                    {"titleWithIcon", firstBlockTitle},
                                    {"comicListItems", Value::list({recommendItem("1", "一"), recommendItem("2", "二")})}}),
                        Value::map({{"itemViewType", 0}, {"title", "新作上架"}}),
                        Value::map({{"itemViewType", 3},
                                    {"title", "限时免费"},
                                    {"comicListItems", Value::list({Value::map({{"comic_id", 42},
                                                                                {"cover", "http://127.0.0.1:9/f.jpg"},
                                                                                {"description", "免费看"}})})}}),
                        Value::map({{"itemViewType", 1}, {"bannerItems", Value::list({banner(0, Value(), "活动1")})}}),
                    }));
}

// Fixture for tests that need a live page. It answers the page's path with whatever boutiqueReply
// and boutiqueDelay hold at that moment, so a test steers the service by assigning to these two
// before the request it cares about.
class BoutiqueTest : public detailtest::DetailTest {
protected:
    // The base set-up comes first because the service the route is added to belongs to it.
    void SetUp() override {
        DetailTest::SetUp();
        // Both settings are read inside the handler, once per request. A test can therefore change
        // them between two requests without registering the route again.
        service.on("GET", kBoutiquePath, [this](const kuvtest::RecordedRequest&) {
            kuvtest::Reply r = boutiqueReply.get()();
            if (const double delay = boutiqueDelay.get(); delay > 0) r.withDelay(delay);
            return r;
        });
    }
    // The page is dropped before the base fixture is taken down, so that it goes while the service
    // it talks to is still there.
    void TearDown() override {
        boutique.reset();
        DetailTest::TearDown();
    }

    // Adds one for each recorded request whose path matches, the comparison counting as 0 or 1.
    // The number grows over the whole test and is not reset, so a later request is recognised by a
    // higher count.
    size_t boutiqueRequests() const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == kBoutiquePath;
        return n;
    }
    // Makes the page (its view loads at once) and waits until the request's outcome reached it.
    void open() {
        boutique = BoutiqueViewController::initWithFrame_Text(platform::Rect(0, 0, 320, 456), "精品");
        window->addSubview(boutique->view());
        // The request count is tested first: before anything is sent the number of running
        // transfers may be 0 as well, and the wait would end too early. ASSERT needs a function
        // returning void, which is why open() hands nothing back.
        ASSERT_TRUE(runUntil([&] {
            return boutiqueRequests() >= 1 && boutique->boutiqueService() &&
                   boutique->boutiqueService()->runningTransferCount() == 0;
        }));
        // A transfer that has ended can still have work queued on the main loop. Running it here
        // lets the caller look at the lists and the cache straight away.
        platform::RunLoop::main().runPending();
    }
    // Titles in the order the page holds its blocks, so one comparison checks the number of
    // blocks, their order and their text.
    std::vector<std::string> blockTitles() const {
        std::vector<std::string> out;
        for (const auto& b : boutique->recommendInfoArray) out.push_back(b->title);
        return out;
    }
    // Reads through ComicCache with the page's own key and path, so it finds what the page saved.
    // With nothing saved the result is a missing Value, which the tests use to tell "no cache"
    // from a cached reply.
    Value cacheFile() {
        return ComicCache::shareComicCacheObj()->loadLocalDataWithKey_fromFile(BoutiqueViewController::kCacheKey,
                                                                              BoutiqueViewController::cacheFilePath());
    }

    // A function rather than a finished reply, so each request gets a new one. Unless a test
    // replaces it, the service answers with the front page.
    kuvtest::Shared<std::function<kuvtest::Reply()>> boutiqueReply{[] { return kuvtest::Reply::json(frontPage().toJSON()); }};
    // Zero means the reply goes out at once. Tests raise it when they have to look at the page
    // while a request is still under way.
    kuvtest::Shared<double> boutiqueDelay{0};
    // Null until open() or the test itself makes the page. Resetting it stands for the user's page
    // going away.
    std::shared_ptr<BoutiqueViewController> boutique;
};

TEST(BoutiqueRecordsTest, RecommendInfoReadsTextsAndComics) {
    auto info = RecommendInfo::init();
    // The texts differ in what they accept: argValue 7 becomes "7", but the null icon address and
    // the number 12 as titleWithIcon both become empty.
    info->updateRecommendInfo(Value::map({{"argName", "topic"},
                                          {"argValue", 7},
                                          {"title", "热门"},
                                          {"titleIconUrl", Value::null()},
                                          {"titleWithIcon", 12},
                                          {"comicListItems", Value::list({recommendItem("3", "三"), recommendItem("4", "四")})}}));
    EXPECT_EQ(info->argName, "topic");
    EXPECT_EQ(info->argValue, "7");
    EXPECT_EQ(info->title, "热门");
    EXPECT_EQ(info->titleIconUrl, "");
    EXPECT_EQ(info->titleWithIcon, "");  // a number where a title belongs is not shown
    ASSERT_EQ(info->itemsArray.size(), 2u);
    EXPECT_EQ(info->itemsArray[1]->comicId(), "4");

    // Comics that are not a list give an empty block; filling again starts from nothing.
    info->updateRecommendInfo(Value::map({{"comicListItems", Value::map({{"a", 1}})}}));
    EXPECT_TRUE(info->itemsArray.empty());
    // With the key gone, argValue falls back to empty instead of keeping the "7" of the first
    // update, so no field outlives the reply it came from.
    EXPECT_EQ(info->argValue, "");
}

TEST(BoutiqueRecordsTest, BannerAndNoticeReadLinksAndIds) {
    auto b = BannerInfo::init();
    // The types are mixed on purpose. bannerType "3" is text and must become the number 3, comicId
    // 123 is a number and must become "123", and linkType is left out.
    b->updateBannerInfo(Value::map({{"bannerType", "3"},
                                    {"comicId", 123},
                                    {"wapUrl", "http://x/y?a=1"},
                                    {"argValue", "cate"},
                                    {"specialTopicId", 9},
                                    {"specialTitle", "专题"}}));
    EXPECT_EQ(b->linkType, 0);  // missing
    EXPECT_EQ(b->bannerType, 3);
    EXPECT_EQ(b->comicId, "123");
    EXPECT_EQ(b->wapUrl, "http://x/y?a=1");
    EXPECT_EQ(b->argValue, "cate");
    // Unlike comicId, a number is not turned into text here: the 9 in the reply leaves the field
    // empty.
    EXPECT_EQ(b->specialTopicId, "");
    // The record's field and the reply's key have different names: specialTopicTitle is filled
    // from "specialTitle".
    EXPECT_EQ(b->specialTopicTitle, "专题");
    // A negative link type must survive reading, because -1 is the kind that leads to the sign-in
    // page. A list where an address belongs gives an empty address.
    b->updateBannerInfo(Value::map({{"linkType", -1}, {"smallImageUrl", Value::list()}}));
    EXPECT_EQ(b->linkType, -1);
    EXPECT_EQ(b->smallImageUrl, "");

    auto n = NoticeInfo::init();
    // Notices follow the same conversions as banners: link type "2" becomes 2, the ids 8 and 3
    // become text, and the absent address becomes empty.
    n->updateNoticeInfo(Value::map({{"linkType", "2"}, {"content", "公告"}, {"comicId", 8}, {"argValue", 3}}));
    EXPECT_EQ(n->linkType, 2);
    EXPECT_EQ(n->content, "公告");
    EXPECT_EQ(n->comicId, "8");
    EXPECT_EQ(n->argValue, "3");
    EXPECT_EQ(n->wapUrl, "");
}

TEST_F(BoutiqueTest, FirstStartFillsThePageFromTheReplyAndCachesIt) {
    // The test is about a first start, so it first makes sure that no cached reply is there which
    // could fill the page instead of the service.
    ASSERT_TRUE(cacheFile().isMissing());
    open();
    const auto req = service.lastRequest();
    EXPECT_EQ(req.path, kBoutiquePath);
    // Only the common query: "version" is the program's, not the page's layout version.
    EXPECT_EQ(req.param("version"), SystemConfig::getWebServiceVersion());
    EXPECT_TRUE(req.hasParam("deviceId"));
    // With no version stored in the user defaults the service object holds 1.
    EXPECT_EQ(boutique->boutiqueService()->version(), Value(1));

    // Only the two items of kind 0 become blocks. The carousel, the free comic and the activity
    // item go to lists of their own, checked below.
    EXPECT_EQ(blockTitles(), (std::vector<std::string>{"热门推荐", "新作上架"}));
    ASSERT_EQ(boutique->bannerInfoArray.size(), 2u);
    EXPECT_EQ(boutique->bannerInfoArray[0]->comicId, "77");
    EXPECT_EQ(boutique->bannerInfoArray[1]->specialTopicTitle, "夏日特辑");
    ASSERT_EQ(boutique->noticeArray.size(), 1u);
    EXPECT_EQ(boutique->noticeArray[0]->comicId, "5");
    ASSERT_EQ(boutique->bottomBannerArray.size(), 1u);
    EXPECT_EQ(boutique->bottomBannerArray[0]->specialTopicTitle, "活动1");
    ASSERT_EQ(boutique->freeArray.size(), 1u);
    EXPECT_EQ(boutique->freeArray[0]->comicID, "42");
    // The free comic is put together from two levels: its title is that of the surrounding item,
    // while id, cover and description come from the comic inside it.
    EXPECT_EQ(boutique->freeArray[0]->titleStr, "限时免费");
    EXPECT_EQ(boutique->freeArray[0]->descriptionStr, "免费看");
    EXPECT_EQ(boutique->freeArray[0]->imageUrl, "http://127.0.0.1:9/f.jpg");

    // The cache keeps the reply with its envelope, code included, so the cached copy can go
    // through the same parsing as a reply from the service. Its five items are those of
    // frontPage().
    EXPECT_EQ(cacheFile()["code"].intValue(), 1);
    EXPECT_EQ(cacheFile()["data"]["returnData"]["dataList"].size(), 5u);
}

TEST_F(BoutiqueTest, TheLayoutVersionComesFromTheUserDefaults) {
    // Stored before open(), since the version is looked up for the service object that the page
    // makes. The value 4 differs from the default 1, so a page ignoring the defaults would fail.
    platform::UserDefaults::standard().setObject(Value(4), BoutiqueViewController::kVersionDefaultsKey);
    open();
    EXPECT_EQ(boutique->boutiqueService()->version(), Value(4));
}

TEST_F(BoutiqueTest, ALaterStartShowsTheCacheAtOnceThenTheNewReply) {
    // This first page exists just to write the cache. It is released before the second one is
    // made, so that the titles seen below can come from nowhere but the file.
    open();
    boutique.reset();
    boutiqueReply = [] { return kuvtest::Reply::json(frontPage("今日更新").toJSON()); };
    // Holds the new reply back long enough for the cached titles to be checked before it can
    // arrive.
    boutiqueDelay = 0.3;
    // Made directly and not through open(), which would wait for the reply and so miss the moment
    // when the cached page is showing.
    boutique = BoutiqueViewController::initWithFrame_Text(platform::Rect(0, 0, 320, 456), "精品");
    // Before any reply: the cached page.
    EXPECT_EQ(blockTitles(), (std::vector<std::string>{"热门推荐", "新作上架"}));
    // The list is checked for being empty before its first title is read, as the condition is run
    // again and again while the page changes.
    ASSERT_TRUE(runUntil([&] { return !blockTitles().empty() && blockTitles()[0] == "今日更新"; }));
    // Index 1 is the first block, after the carousel. The file now has the new title, so a good
    // reply replaces the cached one.
    EXPECT_EQ(cacheFile()["data"]["returnData"]["dataList"][1]["title"].stringValue(), "今日更新");
}

TEST_F(BoutiqueTest, AnUnusableReplyShowsTheCacheAgainAndKeepsTheFile) {
    open();
    // Taken once and compared after each case: a single bad reply written to the file would show
    // up in that round and in the later ones.
    const Value cached = cacheFile();
    // The name goes into the failure message through SCOPED_TRACE, as the cases share the same
    // checks.
    struct Case {
        const char* name;
        std::function<kuvtest::Reply()> reply;
    };
    // The last two cases carry code 1, so the code alone does not make a reply usable: dataList
    // must also be there and be a list.
    const Case cases[] = {
        {"code 0", [] { return kuvtest::Reply::json(reply(0, Value::list()).toJSON()); }},
        {"not JSON", [] { return kuvtest::Reply::text("<html>busy</html>", 502); }},
        {"code 1 without items", [] { return kuvtest::Reply::json(R"({"code":1,"data":{"returnData":null}})"); }},
        {"code 1 with items not a list",
         [] { return kuvtest::Reply::json(R"({"code":1,"data":{"returnData":{"dataList":"x"}}})"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied by hand so that the titles expected below can only be there because the page was
        // filled from the cache again. Without this the blocks left from open() would pass the
        // check.
        boutique->recommendInfoArray.clear();
        boutiqueReply = c.reply;
        // The count keeps growing from case to case, so the wait compares it with the value just
        // before this request and not with a fixed number.
        const size_t before = boutiqueRequests();
        boutique->beginRequestData();
        ASSERT_TRUE(runUntil([&] { return boutiqueRequests() > before && boutique->boutiqueService()->runningTransferCount() == 0; }));
        platform::RunLoop::main().runPending();
        EXPECT_EQ(blockTitles(), (std::vector<std::string>{"热门推荐", "新作上架"}));
        EXPECT_EQ(cacheFile(), cached);
    }
}

TEST_F(BoutiqueTest, WithoutACacheAnUnusableReplyOrAnErrorLeavesThePageEmpty) {
    // Refused from the very first request, so no good reply has been saved for the page to fall
    // back on.
    boutiqueReply = [] { return kuvtest::Reply::json(reply(-1, Value::list()).toJSON()); };
    open();
    EXPECT_TRUE(boutique->recommendInfoArray.empty());
    EXPECT_TRUE(boutique->bannerInfoArray.empty());
    EXPECT_TRUE(cacheFile().isMissing());

    // The same outcome is expected when no reply arrives at all. This is the second request, hence
    // the count of 2 in the wait.
    boutiqueReply = [] { return kuvtest::Reply::dropConnection(); };
    boutique->beginRequestData();
    ASSERT_TRUE(runUntil([&] { return boutiqueRequests() >= 2 && boutique->boutiqueService()->runningTransferCount() == 0; }));
    EXPECT_TRUE(boutique->recommendInfoArray.empty());
    EXPECT_TRUE(cacheFile().isMissing());
}

TEST_F(BoutiqueTest, ATransportErrorKeepsWhatThePageShows) {
    open();
    // Dropping the connection gives the page no reply to judge, unlike the unusable replies above.
    // The blocks from open() are left in place here, and must still be there afterwards.
    boutiqueReply = [] { return kuvtest::Reply::dropConnection(); };
    const Value cached = cacheFile();
    boutique->beginRequestData();
    ASSERT_TRUE(runUntil([&] { return boutiqueRequests() >= 2 && boutique->boutiqueService()->runningTransferCount() == 0; }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(blockTitles(), (std::vector<std::string>{"热门推荐", "新作上架"}));
    EXPECT_EQ(cacheFile(), cached);
}

TEST_F(BoutiqueTest, ItemKindsAndFreeLimitShapes) {
    // The page must exist and be filled first: parseJsonData() is then called directly, and the
    // lists that end up empty show that the earlier contents were thrown away.
    open();
    // Unknown kinds are skipped, a missing kind is a block, two activity items add up.
    boutique->parseJsonData(reply(1, Value::list({Value::map({{"itemViewType", 4}, {"title", "四"}}),
                                                   Value::map({{"title", "无类型"}}),
                                                   Value::map({{"itemViewType", 1}, {"bannerItems", Value::list({banner(0, 1, "a")})}}),
                                                   Value::map({{"itemViewType", 1}, {"bannerItems", Value::list({banner(0, 2, "b")})}}),
                                                   Value::map({{"itemViewType", 2}, {"galleryItems", "none"}})})));
    // Of the five items one is a block: kind 4 is unknown and dropped, and the item without a kind
    // is taken as kind 0.
    EXPECT_EQ(blockTitles(), (std::vector<std::string>{"无类型"}));
    // One banner from each of the two activity items, 1 + 1 = 2. A later activity item adds to the
    // list instead of replacing the earlier one.
    EXPECT_EQ(boutique->bottomBannerArray.size(), 2u);
    // "none" is text where a list belongs, so the carousel gets nothing, and the two banners from
    // open() are gone as well.
    EXPECT_TRUE(boutique->bannerInfoArray.empty());
    EXPECT_TRUE(boutique->freeArray.empty());  // each parse replaces every list

    // Each case gives the "comicListItems" of a free item and the number of free comics it should
    // produce, which is at most one.
    struct Case {
        const char* name;
        Value comics;
        size_t expected;
    };
    // The fourth case shows that the page does not search on: when the first entry is not a map,
    // the good comic behind it is not used. With several comics the first, id 9, is taken and 10
    // ignored.
    const Case cases[] = {
        {"missing", Value(), 0},
        {"empty", Value::list(), 0},
        {"not a list", Value::map({{"comic_id", 1}}), 0},
        {"first not a map", Value::list({"x", Value::map({{"comic_id", 1}})}), 0},
        {"several", Value::list({Value::map({{"comic_id", 9}}), Value::map({{"comic_id", 10}})}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value item = Value::map({{"itemViewType", 3}, {"title", "限免"}});
        // For the "missing" case the key is left out altogether, which is different from sending
        // an empty list.
        if (!c.comics.isMissing()) item.set("comicListItems", c.comics);
        boutique->parseJsonData(reply(1, Value::list({item})));
        ASSERT_EQ(boutique->freeArray.size(), c.expected);
        if (c.expected) {
            EXPECT_EQ(boutique->freeArray[0]->comicID, "9");
        }
    }

    // Replies of the wrong shape give an empty page.
    for (const Value& bad : {Value::map({{"data", "x"}}), Value::map({{"data", Value::map({{"returnData", Value::list()}})}}),
                             Value::map({{"data", Value::map({{"returnData", Value::map({{"dataList", 3}})}})}})}) {
        // Fills the page before each bad reply. On a page that is already empty the checks below
        // would pass even if the bad reply were simply ignored.
        boutique->parseJsonData(frontPage());
        boutique->parseJsonData(bad);
        EXPECT_TRUE(boutique->recommendInfoArray.empty());
        EXPECT_TRUE(boutique->noticeArray.empty());
    }
}

TEST_F(BoutiqueTest, PullDownShowsTheHudClosesTheHeaderAndSendsHalfASecondLater) {
    open();
    ASSERT_TRUE(boutique->pullDownRefreshView());
    EXPECT_TRUE(boutique->pullDownRefreshView()->isPullDownRefreshView());
    // The header lies above the scroll view's own content, at a negative offset, so it comes into
    // view only when the content is pulled down.
    EXPECT_EQ(boutique->pullDownRefreshView()->frame().origin.y, -65);
    EXPECT_EQ(boutique->pullDownRefreshView()->superview(), boutique->scrollView);
    // The height is worked out from the screen, not from the 456 points given when the page was
    // made.
    EXPECT_EQ(boutique->scrollView->frame().size.height,
              platform::Screen::mainScreen().bounds().size.height - platform::TabBarController::kTabBarHeight - 64);

    // Keeps the reply away for a while after the request is out, which gives the test a moment
    // where the header has closed and the HUD is still up.
    boutiqueDelay = 0.3;
    // A drag released 80 points above the top: the scroll events reach the header, which triggers.
    boutique->scrollView->setContentOffset(platform::Point{0, -80});
    // The two calls stand in for what a real drag reports, in its order: first the movement, so
    // that the header sees how far it was pulled, then the release that sets off the refresh.
    boutique->scrollViewDidScroll(*boutique->scrollView);
    boutique->scrollViewDidEndDragging_willDecelerate(*boutique->scrollView, false);
    // The HUD is up as soon as the finger lifts, before any request has been sent.
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{BoutiqueViewController::kRefreshText}));
    // The page reports that it is not loading even though the refresh has begun, so the header is
    // not held open by this answer.
    EXPECT_FALSE(boutique->zorRefreshTableHeaderDataSourceIsLoading(*boutique->pullDownRefreshView()));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(boutiqueRequests(), 1u);  // not yet: half a second after the trigger

    ASSERT_TRUE(runUntil([&] { return boutiqueRequests() == 2; }));
    // The header closed as soon as the request went out; the HUD waits for the reply.
    EXPECT_NE(boutique->pullDownRefreshView()->state(), ZorRefreshTableHeaderView::kStateLoading);
    EXPECT_EQ(busyHUDs(), 1u);
    // The HUD goes when the delayed reply has been dealt with.
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0; }));
}

TEST_F(BoutiqueTest, DragsBelowTheTopOrOnAHeaderShowingNoMoreDoNothing) {
    open();
    auto& sv = *boutique->scrollView;
    sv.setContentOffset(platform::Point{0, 120});  // below the top: there is no footer
    boutique->scrollViewDidScroll(sv);
    boutique->scrollViewDidEndDragging_willDecelerate(sv, false);
    // State 2 is the one in which the header offers no more. The drag that follows is the same 80
    // points that starts a refresh in the test above, so the state alone makes the difference.
    boutique->pullDownRefreshView()->set_showState(2);
    sv.setContentOffset(platform::Point{0, -80});
    boutique->scrollViewDidScroll(sv);
    boutique->scrollViewDidEndDragging_willDecelerate(sv, false);
    EXPECT_TRUE(hudTexts().empty());
    // The condition is never true, so this just keeps the main loop running for the given time. It
    // is longer than the half second a refresh waits, so a request set off by either drag would
    // have been sent by now.
    runUntil([] { return false; }, 0.7);
    // The one request is that of open().
    EXPECT_EQ(boutiqueRequests(), 1u);
}

TEST_F(BoutiqueTest, APullDownOverARunningRequestOnlyHearsTheNewest) {
    boutiqueDelay = 0.5;
    // The two replies differ in the first block's title, which tells afterwards whose reply the
    // page took.
    boutiqueReply = [] { return kuvtest::Reply::json(frontPage("旧").toJSON()); };
    boutique = BoutiqueViewController::initWithFrame_Text(platform::Rect(0, 0, 320, 456), "精品");
    // The first request must have reached the service before the reply is exchanged below.
    // Otherwise both requests could be answered with the new page and the test would prove
    // nothing.
    ASSERT_TRUE(service.waitForRequests(1));
    boutiqueReply = [] { return kuvtest::Reply::json(frontPage("新").toJSON()); };
    // Sent while the first request is still being held back, so two are under way at the service.
    boutique->beginRequestData();
    ASSERT_TRUE(runUntil([&] { return !blockTitles().empty(); }));
    // Time for the first reply too, which must not arrive.
    runUntil([] { return false; }, 0.8);
    EXPECT_EQ(blockTitles()[0], "新");
}

TEST_F(BoutiqueTest, ThePageGoingAwayStopsItsRequest) {
    boutiqueDelay = 0.5;
    boutique = BoutiqueViewController::initWithFrame_Text(platform::Rect(0, 0, 320, 456), "精品");
    // A weak pointer, so the test does not keep the service object alive itself. That it has
    // expired after the reset shows that the page was its last owner.
    std::weak_ptr<BoutiqueService> request = boutique->boutiqueService();
    ASSERT_TRUE(service.waitForRequests(1));
    boutique.reset();
    EXPECT_TRUE(request.expired());
    // Runs past the delay of the reply. If the request were still being listened to, its reply
    // would be handled in this time and saved to the cache.
    runUntil([] { return false; }, 0.8);
    EXPECT_TRUE(cacheFile().isMissing());
}

// ===================== Layout, taps and links =====================

Value block(const char* title, int comics) {
    // Ids count up from 100, so in a block of six the comic at position i has id 100 + i and the
    // name "漫画" with that id. A test can tell from the id which cover was tapped.
    Value list = Value::list();
    for (int i = 0; i < comics; ++i) {
        const std::string id = std::to_string(100 + i);
        list.push(Value::map({{"comic_id", id}, {"name", "漫画" + id}, {"cover", "http://127.0.0.1:9/" + id + ".jpg"}}));
    }
    // The two titles differ so that a check can tell them apart: for "块0" the block's heading
    // should read "块0推荐", while the list opened from it is called "块0".
    return Value::map({{"itemViewType", 0},
                       {"title", title},
                       {"titleWithIcon", std::string(title) + "推荐"},
                       {"argName", "topic"},
                       {"argValue", 3},
                       {"comicListItems", std::move(list)}});
}

// Blocks of six comics, a free comic when asked, activity banners and a carousel of two.
Value laidOutPage(int blocks, bool free, int activities) {
    // The items are pushed in the order carousel, blocks, free comic, activities. On the page the
    // free comic still lands between the second and the third block, so its place does not follow
    // from its position in the reply.
    Value items = Value::list();
    // The first banner leads to comic 77 and the second, of link type 3, to the system browser.
    // The carousel tap test relies on this order.
    items.push(Value::map({{"itemViewType", 2}, {"galleryItems", Value::list({banner(1, 77, "甲"), banner(3, "", "乙")})}}));
    for (int i = 0; i < blocks; ++i) items.push(block(("块" + std::to_string(i)).c_str(), 6));
    if (free)
        items.push(Value::map({{"itemViewType", 3},
                               {"title", "限时免费"},
                               {"comicListItems", Value::list({Value::map({{"comic_id", 42},
                                                                           {"cover", "http://127.0.0.1:9/f.jpg"},
                                                                           {"description", "免费看"}})})}}));
    Value banners = Value::list();
    for (int i = 0; i < activities; ++i) banners.push(banner(0, Value(), ("活动" + std::to_string(i)).c_str()));
    // Pushed even when no activities were asked for, in which case the item carries an empty list.
    items.push(Value::map({{"itemViewType", 1}, {"bannerItems", banners}}));
    return reply(1, items);
}

// Adds the tab bar and navigation that taps and links act on, so a test can see which page was
// opened and whether the tab bar was hidden.
class BoutiqueLayoutTest : public BoutiqueTest {
protected:
    // The base set-up has to come first, as the app and the navigation controller handed over here
    // are made by the fixtures below this one.
    void SetUp() override {
        BoutiqueTest::SetUp();
        tabs = platform::TabBarController::create();
        app->setTaviTabBarController(tabs);
        app->setV11(nav);
        platform::resetSdkStandIns();
    }
    // Order matters: the page goes first, which ends its own request, then other transfers such as
    // covers get up to five seconds to finish before the service is taken down. The base resets
    // the page once more, which does nothing on an empty pointer.
    void TearDown() override {
        boutique.reset();
        tabs.reset();
        platform::HttpClient::waitUntilIdle(5.0);
        BoutiqueTest::TearDown();
    }
    // Picks the blocks out of the scroll view by their type, since they share it with the
    // carousel, the free comic, the line and the slots. They come in the order they were added.
    std::vector<std::shared_ptr<RecommendView>> blocks() const {
        std::vector<std::shared_ptr<RecommendView>> out;
        for (const auto& v : boutique->scrollView->subviews())
            if (auto b = std::dynamic_pointer_cast<RecommendView>(v)) out.push_back(b);
        return out;
    }
    std::vector<double> blockTops() const {
        std::vector<double> out;
        for (const auto& b : blocks()) out.push_back(b->frame().origin.y);
        return out;
    }
    // Slots are found by tag, counting from 0 to 3. The result is null when no view has the tag or
    // the view is not a button.
    std::shared_ptr<platform::Button> slot(int i) const {
        return std::dynamic_pointer_cast<platform::Button>(boutique->scrollView->viewWithTag(BoutiqueViewController::kActivityTagBase + i));
    }
    std::shared_ptr<platform::ViewController> top() const { return nav->topViewController(); }
    static std::shared_ptr<AppStatus> status() { return AppGlobalData::shareAppGlobalData()->appStatus(); }

    std::shared_ptr<platform::TabBarController> tabs;
};

TEST_F(BoutiqueLayoutTest, ThreeBlocksAFreeComicAndFourActivitiesStackDownThePage) {
    struct Case {
        int64_t fromAppStore;
        std::vector<double> blocks;
        double line;
    };
    // Tops follow from the heights: the carousel takes 160, then blocks of 330 start at 160, 490
    // and 820. With the free comic, 182 high, the third moves down to 820 + 182 = 1002 and the
    // line to 1002 + 330 = 1332. Without it the line is at 820 + 330 = 1150.
    const Case cases[] = {{0, {160, 490, 1002}, 1332}, {1, {160, 490, 820}, 1150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromAppStore);
        // Set before the page is made, because the layout under test is the one done while the
        // page fills.
        status()->setFromAppStore(c.fromAppStore);
        boutiqueReply = [] { return kuvtest::Reply::json(laidOutPage(3, true, 4).toJSON()); };
        boutique.reset();
        open();
        ASSERT_TRUE(boutique->carouselView);
        EXPECT_EQ(boutique->carouselView->frame(), platform::Rect(0, 0, 320, 160));
        EXPECT_EQ(boutique->carouselView->slotCount(), 2u);
        EXPECT_EQ(boutique->carouselView->autoScrollInterval(), 5);
        EXPECT_EQ(blockTops(), c.blocks);
        for (const auto& b : blocks()) EXPECT_EQ(b->frame().size, (platform::Size{320, 330}));
        ASSERT_TRUE(boutique->freeView);
        // The free view is made and placed at 820 in both cases. With fromAppStore 1 it is merely
        // hidden, and the third block takes the same place.
        EXPECT_EQ(boutique->freeView->frame(), platform::Rect(0, 820, 320, 182));
        EXPECT_EQ(boutique->freeView->isHidden(), c.fromAppStore == 1);
        ASSERT_TRUE(boutique->activityLine());
        EXPECT_EQ(boutique->activityLine()->frame(), platform::Rect(0, c.line, 320, 1));
        // Two columns and two rows of 145 by 73 with gaps of 10: the second column starts at 10 +
        // 145 + 10 = 165, the second row at 10 + 73 + 10 = 93 below the line.
        const platform::Point slots[] = {{10, c.line + 10}, {165, c.line + 10}, {10, c.line + 93}, {165, c.line + 93}};
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(slot(i));
            EXPECT_EQ(slot(i)->frame(), platform::Rect(slots[i].x, slots[i].y, 145, 73));
            EXPECT_EQ(slot(i)->layer().borderWidth, 1);
        }
        // The last row ends 93 + 73 = 166 below the line and 7 points are left under it, which
        // makes 173. With the line at 1332 the content is 1505 high.
        EXPECT_EQ(boutique->scrollView->contentSize(), (platform::Size{320, c.line + 173}));
        EXPECT_SCREEN_OK(boutique->view(), "bookcity-boutique");
    }
}

TEST_F(BoutiqueLayoutTest, FewerThanThreeBlocksHaveNoFreeBlockAndSlotsWithoutBannersStayPlain) {
    boutiqueReply = [] { return kuvtest::Reply::json(laidOutPage(2, true, 2).toJSON()); };
    open();
    EXPECT_EQ(blockTops(), (std::vector<double>{160, 490}));
    // The reply does hold a free comic, but its place is after the second block and before a
    // third, and there is no third here.
    EXPECT_EQ(boutique->freeView, nullptr);
    // Right below the second block: 490 + 330 = 820.
    EXPECT_EQ(boutique->activityLine()->frame().origin.y, 820);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The border tells a filled slot from an empty one. All four slots exist, but just the
        // first two were given banners.
        EXPECT_EQ(slot(i)->layer().borderWidth, i < 2 ? 1 : 0);
    }
    // A tap on a slot without a banner leads nowhere; one with a banner opens its comic list.
    slot(3)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(top(), root);
    slot(1)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    auto list = std::dynamic_pointer_cast<ComicListViewController>(top());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->listTitle(), "活动1");
    EXPECT_TRUE(list->isCategory());
    EXPECT_TRUE(tabs->isTabBarHidden());
}

TEST_F(BoutiqueLayoutTest, ASecondPassLeavesNothingOfTheFirstBehindAndKeepsTheSlots) {
    boutiqueReply = [] { return kuvtest::Reply::json(laidOutPage(3, true, 4).toJSON()); };
    open();
    // Kept to compare afterwards: the slots must be the same buttons after the second pass, not
    // new ones in the same place.
    auto firstSlot = slot(0);
    // Holding the old carousel keeps it alive after the page has replaced it, so that its
    // superview can still be asked for.
    auto oldCarousel = boutique->carouselView;
    boutique->parseJsonData(laidOutPage(2, true, 1));
    EXPECT_EQ(blockTops(), (std::vector<double>{160, 490}));
    EXPECT_EQ(boutique->freeView, nullptr);
    EXPECT_EQ(oldCarousel->superview(), nullptr);
    EXPECT_EQ(boutique->carouselView->superview(), boutique->scrollView);
    // Views left over from the first pass would be counted along with the new ones. The line and
    // the free comic have no type of their own to look for and are known by their heights, 1 and
    // 182.
    size_t lines = 0, free = 0, carousels = 0, slots = 0;
    for (const auto& v : boutique->scrollView->subviews()) {
        if (v->frame().size.height == 1) ++lines;
        if (v->frame().size.height == 182) ++free;
        if (std::dynamic_pointer_cast<platform::ImageCarousel>(v)) ++carousels;
        if (v->tag() >= BoutiqueViewController::kActivityTagBase) ++slots;
    }
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(free, 0u);
    EXPECT_EQ(carousels, 1u);
    EXPECT_EQ(slots, 4u);
    EXPECT_EQ(slot(0), firstSlot);
    // Two blocks put the line at 820, and the first row of slots starts 10 below it. The reused
    // buttons were therefore moved up from their earlier place.
    EXPECT_EQ(slot(0)->frame().origin.y, 830);
    // A slot keeps what it showed before when its banner is gone.
    EXPECT_EQ(slot(3)->layer().borderWidth, 1);

    // No blocks at all: the slots follow the carousel.
    boutique->parseJsonData(reply(1, Value::list()));
    EXPECT_TRUE(blocks().empty());
    EXPECT_EQ(boutique->carouselView->slotCount(), 0u);
    // The carousel has no slots left but still takes its 160 points, so the line comes directly
    // under it.
    EXPECT_EQ(boutique->activityLine()->frame().origin.y, 160);
}

TEST_F(BoutiqueLayoutTest, BlocksShowTheirComicsAndOpenThemOrTheirList) {
    boutiqueReply = [] {
        Value names = block("名字", 6);
        Value comics = Value::list({recommendItem("1", "一二三四五六七"), recommendItem("2", "一二三四五六七八")});
        // Brings the list to six comics. With fewer the block would not be filled and the two
        // names under test would not be shown.
        for (int i = 2; i < 6; ++i) comics.push(recommendItem("3", "丙"));
        names.set("comicListItems", comics);
        return kuvtest::Reply::json(
            reply(1, Value::list({block("块0", 6), block("块1", 6), block("五本", 5), names})).toJSON());
    };
    open();
    ASSERT_EQ(blocks().size(), 4u);
    auto filled = blocks()[0];
    // The heading uses titleWithIcon, not the plain title "块0".
    EXPECT_EQ(filled->titleLabel->text(), "块0推荐");
    EXPECT_EQ(filled->labels[2]->text(), "漫画102");
    EXPECT_EQ(filled->images[0]->layer().borderWidth, 1);
    // The sixth cover is in the third column of the second row. Its name begins 2 points under the
    // cover: 187 + 115 + 2 = 304.
    EXPECT_EQ(filled->images[5]->frame(), platform::Rect(217, 187, 91, 115));
    EXPECT_EQ(filled->labels[5]->frame(), platform::Rect(217, 304, 91, 20));
    EXPECT_EQ(filled->iconImage->contentMode(), platform::ContentMode::ScaleAspectFit);

    // Five comics: the block stays as made, and its taps lead nowhere.
    auto unfilled = blocks()[2];
    EXPECT_EQ(unfilled->titleLabel->text(), RecommendView::kDefaultTitle);
    // A block that was not filled has no record to take a comic or a list from, so the taps below
    // have nothing to open.
    EXPECT_EQ(unfilled->recommendInfo, nullptr);
    for (const auto& label : unfilled->labels) EXPECT_EQ(label->text(), RecommendView::kDefaultName);
    EXPECT_EQ(unfilled->images[0]->layer().borderWidth, 0);
    unfilled->totalButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    unfilled->images[0]->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(top(), root);

    // Seven characters whole, eight cut to six and "..".
    EXPECT_EQ(blocks()[3]->labels[0]->text(), "一二三四五六七");
    EXPECT_EQ(blocks()[3]->labels[1]->text(), "一二三四五六..");

    // The name under a cover, clicked through the window where it is drawn, opens that comic as the cover does.
    {
        const auto& name = filled->labels[1];
        // The middle of the label in window coordinates. Going through the window finds out
        // whether the click really reaches the name, which sending the action straight to a button
        // would not show.
        const platform::Point at = name->convertPointToRoot(name->bounds().center());
        // A point off the screen could not be clicked, and the failure further down would then
        // point to the wrong cause.
        ASSERT_TRUE(platform::Screen::mainScreen().bounds().contains(at));
        platform::ScreenInput input;
        input.pointerDown(at);
        input.pointerUp(at);
        platform::RunLoop::main().runPending();
        auto opened = std::dynamic_pointer_cast<ComicHomePageController2>(top());
        ASSERT_TRUE(opened) << "the name under the cover took no click";
        EXPECT_EQ(opened->comicInfoDTO()->comicId(), "101");
        // Back to the root page, so that the next check of top() cannot be satisfied by the page
        // opened here.
        nav->popToRootViewControllerAnimated(false);
        platform::RunLoop::main().runPending();
        ASSERT_EQ(top(), root);
    }

    filled->images[4]->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(top());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->comicInfoDTO()->comicId(), "104");
    EXPECT_EQ(detail->comicInfoDTO()->name(), "漫画104");
    EXPECT_EQ(detail->comicInfoDTO()->coverUrl(), "http://127.0.0.1:9/104.jpg");
    EXPECT_TRUE(tabs->isTabBarHidden());

    // The detail page is still on top at this point. The list is pushed over it, so top() changes
    // to the list.
    filled->totalButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    auto list = std::dynamic_pointer_cast<ComicListViewController>(top());
    ASSERT_TRUE(list);
    // The plain title is passed on here, unlike the heading of the block. argName and argValue go
    // along with it, the number 3 as text.
    EXPECT_EQ(list->listTitle(), "块0");
    EXPECT_EQ(list->argName(), "topic");
    EXPECT_EQ(list->argValue(), "3");
    EXPECT_TRUE(list->isCategory());
}

TEST_F(BoutiqueLayoutTest, TheFreeComicOpensItsDetailPageMarkedFree) {
    boutiqueReply = [] { return kuvtest::Reply::json(laidOutPage(3, true, 0).toJSON()); };
    open();
    ASSERT_TRUE(boutique->freeView);
    // Called directly in place of a tap on the free view.
    boutique->freePushView();
    auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(top());
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->isLimitFreeComic());
    EXPECT_EQ(detail->comicInfoDTO()->comicId(), "42");
    // The free comic in the reply has no name, so the detail page is given the title of the free
    // item instead.
    EXPECT_EQ(detail->comicInfoDTO()->name(), "限时免费");
    EXPECT_EQ(detail->comicInfoDTO()->coverUrl(), "http://127.0.0.1:9/f.jpg");
    EXPECT_TRUE(tabs->isTabBarHidden());
}

TEST_F(BoutiqueLayoutTest, ACarouselTapCountsTheSlotAndFollowsItsBanner) {
    boutiqueReply = [] { return kuvtest::Reply::json(laidOutPage(1, false, 0).toJSON()); };
    // Started before the tap so that the event is recorded and can be asked for below.
    platform::AnalyticsSdk::startWithAppKey("key", 0, "Kuv");
    open();
    boutique->imageCarousel_didTapSlot(*boutique->carouselView, 0);
    const auto events = platform::AnalyticsSdk::eventsNamed(BoutiqueViewController::kCarouselClickEvent);
    ASSERT_EQ(events.size(), 1u);
    // Slots are counted from 1 in the event: index 0 is reported as "1" and, further down, index 1
    // as "2".
    EXPECT_EQ(events[0].attributes[BoutiqueViewController::kCarouselClickEvent].stringValue(), "1");
    EXPECT_EQ(events[0].attributes["__ct__"].stringValue(), "1");
    auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(top());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->comicInfoDTO()->comicId(), "77");

    // The second banner goes to the system browser, with nothing pushed.
    nav->popToRootViewControllerAnimated(false);
    platform::Application::sharedApplication().clearOpenedURLs();
    boutique->imageCarousel_didTapSlot(*boutique->carouselView, 1);
    // The first tap's event is still in the list, so the newest one is taken from the end.
    EXPECT_EQ(platform::AnalyticsSdk::eventsNamed(BoutiqueViewController::kCarouselClickEvent).back()
                  .attributes[BoutiqueViewController::kCarouselClickEvent].stringValue(), "2");
    EXPECT_EQ(top(), root);
}

TEST_F(BoutiqueLayoutTest, LinksOpenWhatTheirTypeSays) {
    open();
    struct Case {
        const char* name;
        int linkType;
        const char* wapUrl;
        const char* sign;
        const char* opens;  // "list", "detail", "topic", "web", "browser", "sign" or "" for nothing
    };
    // Link type 2 appears twice because the address decides between the topic page and the
    // ordinary web page. Link type -1 appears twice because the sign setting, "0" or "1", decides
    // whether it opens anything.
    const Case cases[] = {
        {"comic list", 0, "", "0", "list"},
        {"detail", 1, "", "0", "detail"},
        {"topic page", 2, "http://127.0.0.1:9/z/zt/appspecial/a.html", "0", "topic"},
        {"other page", 2, "http://127.0.0.1:9/news.html", "0", "web"},
        {"browser", 3, "http://127.0.0.1:9/out.html", "0", "browser"},
        {"sign-in while signing is off", -1, "", "0", ""},
        {"sign-in while signing is on", -1, "", "1", "sign"},
        {"unknown", 7, "http://127.0.0.1:9/x.html", "0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same state: root page on top, tab bar showing, no opened
        // addresses, and its own sign setting. Anything left from the case before would be taken
        // for the result of this one.
        nav->popToRootViewControllerAnimated(false);
        tabs->hideTabBar(false, false);
        platform::Application::sharedApplication().clearOpenedURLs();
        status()->setSign(std::string(c.sign));
        // The fields are set directly, so this covers the choice of page alone and not the reading
        // of a reply. All cases carry a comic id and a title, so the link type has to decide which
        // are used.
        auto b = BannerInfo::init();
        b->linkType = c.linkType;
        b->wapUrl = c.wapUrl;
        b->comicId = "77";
        b->specialTopicTitle = "专题";
        b->argName = "topic";
        b->argValue = "5";
        boutique->pushOtherViewControllerWithBannerInfo(b);
        const std::string opens = c.opens;
        const auto& opened = platform::Application::sharedApplication().openedURLs();
        // Checked in every case and not just for the browser, so a link that opens a page in the
        // app and the browser as well would fail.
        EXPECT_EQ(opened.size(), opens == "browser" ? 1u : 0u);
        if (opens == "browser") {
            EXPECT_EQ(opened[0], c.wapUrl);
        }
        if (opens == "list") {
            auto list = std::dynamic_pointer_cast<ComicListViewController>(top());
            ASSERT_TRUE(list);
            EXPECT_EQ(list->listTitle(), "专题");
            EXPECT_EQ(list->argValue(), "5");
            EXPECT_TRUE(list->isCategory());
        } else if (opens == "detail") {
            auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(top());
            ASSERT_TRUE(detail);
            EXPECT_EQ(detail->comicInfoDTO()->comicId(), "77");
        } else if (opens == "topic") {
            EXPECT_TRUE(std::dynamic_pointer_cast<WebViewViewController>(top()));
        } else if (opens == "web") {
            auto web = std::dynamic_pointer_cast<QmWebViewController>(top());
            ASSERT_TRUE(web);
            EXPECT_EQ(web->url(), c.wapUrl);
        } else if (opens == "sign") {
            // Nobody is logged in: the page asks for user "-2".
            auto sign = std::dynamic_pointer_cast<UserSignWebViewController>(top());
            ASSERT_TRUE(sign);
            EXPECT_NE(sign->signRequest().url.find("/sign/-2/"), std::string::npos) << sign->signRequest().url;
        } else {
            EXPECT_EQ(top(), root);
        }
        // Lists, detail pages and the web page hide the tab bar; the browser leaves it (the topic and
        // sign-in pages hide it themselves as they appear).
        if (opens != "topic" && opens != "sign") {
            EXPECT_EQ(tabs->isTabBarHidden(), opens == "list" || opens == "detail" || opens == "web");
        }
    }
}

// A topic banner's address comes from the reply: the login key goes with it only to the service's own
// web site (its scheme, host and port), whatever the address contains.
TEST_F(BoutiqueLayoutTest, ATopicBannerGetsTheLoginKeyOnlyOnTheServicesOwnSite) {
    // Set before the page opens a link. It is the text looked for in the loaded addresses, so it
    // must not occur in any address of the table.
    AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey("k1"));
    open();
    const std::string site = SystemConfig::getWebSiteBase();  // "http://127.0.0.1:<port>"
    // Cuts off the scheme and leaves host and port, from which the rows below build addresses that
    // contain the site's name in other positions.
    const std::string hostPort = site.substr(std::string("http://").size());
    // The path already has a query, so the key is joined with "&". The folder is the one that
    // leads to the topic page in the link test above.
    const std::string path = "/z/zt/appspecial/a.html?id=3";
    struct Case {
        std::string wapUrl;
        bool keyed;
    } cases[] = {
        {site + path, true},
        {"HTTP://" + hostPort + path, true},
        {"http://evil.example" + path, false},
        {"http://evil.example/" + hostPort + path, false},
        {"http://" + hostPort + ".evil.example" + path, false},
        {"http://" + hostPort + "@evil.example" + path, false},
        {"http://evil.example\\@" + hostPort + path, false},
        {"https://" + hostPort + path, false},       // not the scheme the site uses
        {"http://127.0.0.1:1" + path, false},       // another port
        {"http://127.0.0.1" + path, false},
        {"http://127.0.0.1%2e:" + hostPort.substr(hostPort.find(':') + 1) + path, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wapUrl);
        nav->popToRootViewControllerAnimated(false);
        auto b = BannerInfo::init();
        b->linkType = BannerInfo::kLinkWebPage;
        b->wapUrl = c.wapUrl;
        b->specialTopicTitle = "专题";
        boutique->pushOtherViewControllerWithBannerInfo(b);
        auto topic = std::dynamic_pointer_cast<WebViewViewController>(top());
        // A topic page opens in all rows, for foreign addresses too. What differs is only the
        // address it loads.
        ASSERT_TRUE(topic);
        const std::string loaded = topic->webView->request().url;
        // Without the key the address must be loaded exactly as it came, with nothing added or
        // rewritten.
        EXPECT_EQ(loaded, c.keyed ? c.wapUrl + "&key=k1" : c.wapUrl);
        // The first place where the key occurs must be the last two characters, which rules out a
        // second copy earlier in the address. For the other rows it must not occur at all.
        EXPECT_EQ(loaded.find("k1"), c.keyed ? loaded.size() - 2 : std::string::npos);
    }
}

}  // namespace
