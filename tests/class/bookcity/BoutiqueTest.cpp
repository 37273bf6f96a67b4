// The boutique page's data: the records read from reply items, the page's lists per item kind, the
// cached copy of the last good reply and the pull-down refresh, against the fake service.
#include <gtest/gtest.h>

#include "class/bookcity/BoutiqueViewController.h"
#include "class/common/Utility.h"
#include "class/model/BannerInfo.h"
#include "class/model/NoticeInfo.h"
#include "class/model/RecommendInfo.h"
#include "class/model/freeLimitModel.h"
#include "class/service/BoutiqueService.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Screen.h"
#include "tests/class/detail/DetailTestSupport.h"

using platform::Value;

namespace {

constexpr const char* kBoutiquePath = "/v3/app/ios/phone/recommend/itemlist";

Value recommendItem(const char* id, const char* name) {
    return Value::map({{"comic_id", id}, {"name", name}, {"cover", "http://127.0.0.1:9/c.jpg"}});
}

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

Value reply(int code, Value items) {
    return Value::map(
        {{"code", code},
         {"data", Value::map({{"stateCode", 1}, {"returnData", Value::map({{"dataList", std::move(items)}})}})}});
}

// A front page: a carousel of two with one notice, two blocks, a free comic, activity slots.
Value frontPage(const char* firstBlockTitle = "热门推荐") {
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

class BoutiqueTest : public detailtest::DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        service.on("GET", kBoutiquePath, [this](const kuvtest::RecordedRequest&) {
            kuvtest::Reply r = boutiqueReply();
            if (boutiqueDelay > 0) r.withDelay(boutiqueDelay);
            return r;
        });
    }
    void TearDown() override {
        boutique.reset();
        DetailTest::TearDown();
    }

    size_t boutiqueRequests() const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == kBoutiquePath;
        return n;
    }
    // Makes the page (its view loads at once) and waits until the request's outcome reached it.
    void open() {
        boutique = BoutiqueViewController::initWithFrame_Text(platform::Rect(0, 0, 320, 456), "精品");
        window->addSubview(boutique->view());
        ASSERT_TRUE(runUntil([&] {
            return boutiqueRequests() >= 1 && boutique->boutiqueService() &&
                   boutique->boutiqueService()->runningTransferCount() == 0;
        }));
        platform::RunLoop::main().runPending();
    }
    std::vector<std::string> blockTitles() const {
        std::vector<std::string> out;
        for (const auto& b : boutique->recommendInfoArray) out.push_back(b->title);
        return out;
    }
    Value cacheFile() {
        return ComicCache::shareComicCacheObj()->loadLocalDataWithKey_fromFile(BoutiqueViewController::kCacheKey,
                                                                              BoutiqueViewController::cacheFilePath());
    }

    std::function<kuvtest::Reply()> boutiqueReply = [] { return kuvtest::Reply::json(frontPage().toJSON()); };
    double boutiqueDelay = 0;
    std::shared_ptr<BoutiqueViewController> boutique;
};

TEST(BoutiqueRecordsTest, RecommendInfoReadsTextsAndComics) {
    auto info = RecommendInfo::init();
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
    EXPECT_EQ(info->argValue, "");
}

TEST(BoutiqueRecordsTest, BannerAndNoticeReadLinksAndIds) {
    auto b = BannerInfo::init();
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
    EXPECT_EQ(b->specialTopicId, "");
    EXPECT_EQ(b->specialTopicTitle, "专题");
    b->updateBannerInfo(Value::map({{"linkType", -1}, {"smallImageUrl", Value::list()}}));
    EXPECT_EQ(b->linkType, -1);
    EXPECT_EQ(b->smallImageUrl, "");

    auto n = NoticeInfo::init();
    n->updateNoticeInfo(Value::map({{"linkType", "2"}, {"content", "公告"}, {"comicId", 8}, {"argValue", 3}}));
    EXPECT_EQ(n->linkType, 2);
    EXPECT_EQ(n->content, "公告");
    EXPECT_EQ(n->comicId, "8");
    EXPECT_EQ(n->argValue, "3");
    EXPECT_EQ(n->wapUrl, "");
}

TEST_F(BoutiqueTest, FirstStartFillsThePageFromTheReplyAndCachesIt) {
    ASSERT_TRUE(cacheFile().isMissing());
    open();
    const auto req = service.lastRequest();
    EXPECT_EQ(req.path, kBoutiquePath);
    // Only the common query: "version" is the program's, not the page's layout version.
    EXPECT_EQ(req.param("version"), SystemConfig::getWebServiceVersion());
    EXPECT_TRUE(req.hasParam("deviceId"));
    EXPECT_EQ(boutique->boutiqueService()->version(), Value(1));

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
    EXPECT_EQ(boutique->freeArray[0]->titleStr, "限时免费");
    EXPECT_EQ(boutique->freeArray[0]->descriptionStr, "免费看");
    EXPECT_EQ(boutique->freeArray[0]->imageUrl, "http://127.0.0.1:9/f.jpg");

    EXPECT_EQ(cacheFile()["code"].intValue(), 1);
    EXPECT_EQ(cacheFile()["data"]["returnData"]["dataList"].size(), 5u);
}

TEST_F(BoutiqueTest, TheLayoutVersionComesFromTheUserDefaults) {
    platform::UserDefaults::standard().setObject(Value(4), BoutiqueViewController::kVersionDefaultsKey);
    open();
    EXPECT_EQ(boutique->boutiqueService()->version(), Value(4));
}

TEST_F(BoutiqueTest, ALaterStartShowsTheCacheAtOnceThenTheNewReply) {
    open();
    boutique.reset();
    boutiqueReply = [] { return kuvtest::Reply::json(frontPage("今日更新").toJSON()); };
    boutiqueDelay = 0.3;
    boutique = BoutiqueViewController::initWithFrame_Text(platform::Rect(0, 0, 320, 456), "精品");
    // Before any reply: the cached page.
    EXPECT_EQ(blockTitles(), (std::vector<std::string>{"热门推荐", "新作上架"}));
    ASSERT_TRUE(runUntil([&] { return !blockTitles().empty() && blockTitles()[0] == "今日更新"; }));
    EXPECT_EQ(cacheFile()["data"]["returnData"]["dataList"][1]["title"].stringValue(), "今日更新");
}

TEST_F(BoutiqueTest, AnUnusableReplyShowsTheCacheAgainAndKeepsTheFile) {
    open();
    const Value cached = cacheFile();
    struct Case {
        const char* name;
        std::function<kuvtest::Reply()> reply;
    };
    const Case cases[] = {
        {"code 0", [] { return kuvtest::Reply::json(reply(0, Value::list()).toJSON()); }},
        {"not JSON", [] { return kuvtest::Reply::text("<html>busy</html>", 502); }},
        {"code 1 without items", [] { return kuvtest::Reply::json(R"({"code":1,"data":{"returnData":null}})"); }},
        {"code 1 with items not a list",
         [] { return kuvtest::Reply::json(R"({"code":1,"data":{"returnData":{"dataList":"x"}}})"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boutique->recommendInfoArray.clear();
        boutiqueReply = c.reply;
        const size_t before = boutiqueRequests();
        boutique->beginRequestData();
        ASSERT_TRUE(runUntil([&] { return boutiqueRequests() > before && boutique->boutiqueService()->runningTransferCount() == 0; }));
        platform::RunLoop::main().runPending();
        EXPECT_EQ(blockTitles(), (std::vector<std::string>{"热门推荐", "新作上架"}));
        EXPECT_EQ(cacheFile(), cached);
    }
}

TEST_F(BoutiqueTest, WithoutACacheAnUnusableReplyOrAnErrorLeavesThePageEmpty) {
    boutiqueReply = [] { return kuvtest::Reply::json(reply(-1, Value::list()).toJSON()); };
    open();
    EXPECT_TRUE(boutique->recommendInfoArray.empty());
    EXPECT_TRUE(boutique->bannerInfoArray.empty());
    EXPECT_TRUE(cacheFile().isMissing());

    boutiqueReply = [] { return kuvtest::Reply::dropConnection(); };
    boutique->beginRequestData();
    ASSERT_TRUE(runUntil([&] { return boutiqueRequests() >= 2 && boutique->boutiqueService()->runningTransferCount() == 0; }));
    EXPECT_TRUE(boutique->recommendInfoArray.empty());
    EXPECT_TRUE(cacheFile().isMissing());
}

TEST_F(BoutiqueTest, ATransportErrorKeepsWhatThePageShows) {
    open();
    boutiqueReply = [] { return kuvtest::Reply::dropConnection(); };
    const Value cached = cacheFile();
    boutique->beginRequestData();
    ASSERT_TRUE(runUntil([&] { return boutiqueRequests() >= 2 && boutique->boutiqueService()->runningTransferCount() == 0; }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(blockTitles(), (std::vector<std::string>{"热门推荐", "新作上架"}));
    EXPECT_EQ(cacheFile(), cached);
}

TEST_F(BoutiqueTest, ItemKindsAndFreeLimitShapes) {
    open();
    // Unknown kinds are skipped, a missing kind is a block, two activity items add up.
    boutique->parseJsonData(reply(1, Value::list({Value::map({{"itemViewType", 4}, {"title", "四"}}),
                                                   Value::map({{"title", "无类型"}}),
                                                   Value::map({{"itemViewType", 1}, {"bannerItems", Value::list({banner(0, 1, "a")})}}),
                                                   Value::map({{"itemViewType", 1}, {"bannerItems", Value::list({banner(0, 2, "b")})}}),
                                                   Value::map({{"itemViewType", 2}, {"galleryItems", "none"}})})));
    EXPECT_EQ(blockTitles(), (std::vector<std::string>{"无类型"}));
    EXPECT_EQ(boutique->bottomBannerArray.size(), 2u);
    EXPECT_TRUE(boutique->bannerInfoArray.empty());
    EXPECT_TRUE(boutique->freeArray.empty());  // each parse replaces every list

    struct Case {
        const char* name;
        Value comics;
        size_t expected;
    };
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
        if (!c.comics.isMissing()) item.set("comicListItems", c.comics);
        boutique->parseJsonData(reply(1, Value::list({item})));
        ASSERT_EQ(boutique->freeArray.size(), c.expected);
        if (c.expected) EXPECT_EQ(boutique->freeArray[0]->comicID, "9");
    }

    // Replies of the wrong shape give an empty page.
    for (const Value& bad : {Value::map({{"data", "x"}}), Value::map({{"data", Value::map({{"returnData", Value::list()}})}}),
                             Value::map({{"data", Value::map({{"returnData", Value::map({{"dataList", 3}})}})}})}) {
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
    EXPECT_EQ(boutique->pullDownRefreshView()->frame().origin.y, -65);
    EXPECT_EQ(boutique->pullDownRefreshView()->superview(), boutique->scrollView);
    EXPECT_EQ(boutique->scrollView->frame().size.height, platform::Screen::mainScreen().bounds().size.height - 112);

    boutiqueDelay = 0.3;
    // A drag released 80 points above the top: the scroll events reach the header, which triggers.
    boutique->scrollView->setContentOffset(platform::Point{0, -80});
    boutique->scrollViewDidScroll(*boutique->scrollView);
    boutique->scrollViewDidEndDragging_willDecelerate(*boutique->scrollView, false);
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{BoutiqueViewController::kRefreshText}));
    EXPECT_FALSE(boutique->zorRefreshTableHeaderDataSourceIsLoading(*boutique->pullDownRefreshView()));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(boutiqueRequests(), 1u);  // not yet: half a second after the trigger

    ASSERT_TRUE(runUntil([&] { return boutiqueRequests() == 2; }));
    // The header closed as soon as the request went out; the HUD waits for the reply.
    EXPECT_NE(boutique->pullDownRefreshView()->state(), ZorRefreshTableHeaderView::kStateLoading);
    EXPECT_EQ(busyHUDs(), 1u);
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0; }));
}

TEST_F(BoutiqueTest, DragsBelowTheTopOrOnAHeaderShowingNoMoreDoNothing) {
    open();
    auto& sv = *boutique->scrollView;
    sv.setContentOffset(platform::Point{0, 120});  // below the top: there is no footer
    boutique->scrollViewDidScroll(sv);
    boutique->scrollViewDidEndDragging_willDecelerate(sv, false);
    boutique->pullDownRefreshView()->set_showState(2);
    sv.setContentOffset(platform::Point{0, -80});
    boutique->scrollViewDidScroll(sv);
    boutique->scrollViewDidEndDragging_willDecelerate(sv, false);
    EXPECT_TRUE(hudTexts().empty());
    runUntil([] { return false; }, 0.7);
    EXPECT_EQ(boutiqueRequests(), 1u);
}

TEST_F(BoutiqueTest, APullDownOverARunningRequestOnlyHearsTheNewest) {
    boutiqueDelay = 0.5;
    boutiqueReply = [] { return kuvtest::Reply::json(frontPage("旧").toJSON()); };
    boutique = BoutiqueViewController::initWithFrame_Text(platform::Rect(0, 0, 320, 456), "精品");
    ASSERT_TRUE(service.waitForRequests(1));
    boutiqueReply = [] { return kuvtest::Reply::json(frontPage("新").toJSON()); };
    boutique->beginRequestData();
    ASSERT_TRUE(runUntil([&] { return !blockTitles().empty(); }));
    // Time for the first reply too, which must not arrive.
    runUntil([] { return false; }, 0.8);
    EXPECT_EQ(blockTitles()[0], "新");
}

TEST_F(BoutiqueTest, ThePageGoingAwayStopsItsRequest) {
    boutiqueDelay = 0.5;
    boutique = BoutiqueViewController::initWithFrame_Text(platform::Rect(0, 0, 320, 456), "精品");
    std::weak_ptr<BoutiqueService> request = boutique->boutiqueService();
    ASSERT_TRUE(service.waitForRequests(1));
    boutique.reset();
    EXPECT_TRUE(request.expired());
    runUntil([] { return false; }, 0.8);
    EXPECT_TRUE(cacheFile().isMissing());
}

}  // namespace
