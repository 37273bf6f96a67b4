// The special-topic tab and the topic web page against the fake service: the topic list, its rows and
// footer, the busy and error HUDs, the topic page's address, its load HUD and the comic links that open
// detail pages.
#include <gtest/gtest.h>

#include "class/bookcity/SpecialCell.h"
#include "class/bookcity/SpecialComicViewController.h"
#include "class/bookcity/WebViewViewController.h"
#include "class/model/SpecialModel.h"
#include "class/service/SpecialService.h"
#include "platform/foundation/Log.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/TabBarController.h"
#include "tests/class/detail/DetailTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/LoginKeyForTests.h"

using platform::Value;

namespace {

// The request's path keeps its leading slash, so it arrives after the base address's own one.
constexpr const char* kSpecialPath = "//v3/app/ios/phone/Special/item";

// The id is a Value because the list mixes numbers and strings, and the model has to hold both as
// text. The picture address points at a port where nothing answers, which keeps rows on their
// placeholder.
Value topic(Value id, const char* title, int isComment) {
    return Value::map({{"id", std::move(id)},
                       {"title", title},
                       {"link_url", "http://127.0.0.1:9/web/t.html"},
                       {"Image_url_default", "http://127.0.0.1:9/img/t.jpg"},
                       {"is_comment", isComment}});
}

// The fixture puts the tab into a navigation stack under a tab bar, as the pages push onto that
// stack and hide that bar. Lists come from specialReply, and topic pages come from two slow HTML
// routes whose titles differ, so a test can tell which one answered.
class SpecialTopicTest : public detailtest::DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        // Topic page addresses are built on the web base, so this points them at the fake service.
        // It must be set before a page works out its address.
        SystemConfig::setOverrideForTests(SystemConfig::kWebBaseEnv, service.baseURL());
        service.on("GET", kSpecialPath, [this](const kuvtest::RecordedRequest&) { return specialReply.get()(); });
        // The 0.2 second delay leaves time to observe the busy HUD before the page is there. The
        // body contains the same kind of comic link that tests click by hand.
        service.onRegex("GET", R"(/web/.*)", [](const kuvtest::RecordedRequest&) {
            return kuvtest::Reply::text(
                "<html><head><title>专题</title></head><body><a href=\"/c/12345.html?id=12345%7C%7Ctype\">c</a></body></html>",
                200, "text/html; charset=utf-8").withDelay(0.2);
        });
        service.onPrefix("GET", WebViewViewController::kTopicPagePath, [](const kuvtest::RecordedRequest&) {
            return kuvtest::Reply::text("<html><head><title>列表</title></head></html>", 200, "text/html; charset=utf-8")
                .withDelay(0.2);
        });
    }
    void TearDown() override {
        tab.reset();
        DetailTest::TearDown();
    }

    // The tab as the root of its own navigation stack under a tab bar; its view loads and it appears.
    void openTab() {
        // The order matters from here: the app must know the tab bar before it becomes the
        // window's root, since showing it makes the tab appear and send its list request.
        tab = SpecialComicViewController::init();
        tabNav = platform::NavigationController::initWithRootViewController(tab);
        tabBar = platform::TabBarController::create();
        tabBar->setViewControllers({tabNav}, {{{"Default", "tabbar_Special_normal"},
                                               {"Highlighted", "tabbar_Special_selected.png"},
                                               {"Seleted", "tabbar_Special_selected.png"}}});
        app->setTaviTabBarController(tabBar);
        window->setRootViewController(tabBar);
        // specialService is tested before it is used because it may not exist yet. No running
        // transfers would also be true before anything is sent, so at least one recorded request
        // is required as well.
        ASSERT_TRUE(runUntil([&] { return tab->isViewLoaded() && tab->specialService &&
                                          service.requestCount() >= 1 &&
                                          tab->specialService->runningTransferCount() == 0; }));
        platform::RunLoop::main().runPending();
    }
    // Gives null when the top of the stack is some other controller, so callers assert the result
    // before using it.
    std::shared_ptr<WebViewViewController> topicPage() const {
        return std::dynamic_pointer_cast<WebViewViewController>(tabNav->topViewController());
    }

    // The ids come as 1, "2" and 3 on purpose of type: number, string, number. The first topic has
    // is_comment 1 and the others 0, which decides whether its page address carries the login key.
    kuvtest::Shared<std::function<kuvtest::Reply()>> specialReply{[] {
        Value list = Value::list({topic(1, "夏日特辑", 1), topic("2", "热血少年", 0), topic(3, "四格日常", 0)});
        return kuvtest::Reply::json(
            Value::map({{"code", 1}, {"data", Value::map({{"returnData", Value::map({{"dataList", list}})}})}}).toJSON());
    }};
    std::shared_ptr<SpecialComicViewController> tab;
    std::shared_ptr<platform::NavigationController> tabNav;
    std::shared_ptr<platform::TabBarController> tabBar;
};

TEST_F(SpecialTopicTest, TheTabListsTheTopicsAsPictureRows) {
    openTab();
    EXPECT_EQ(service.lastRequest().path, kSpecialPath);
    EXPECT_EQ(busyHUDs(), 0u);
    ASSERT_EQ(tab->arrData.size(), 3u);
    // The number 1 and the string "2" both end up as text in the model, so code that builds
    // addresses need not ask which type the service sent.
    EXPECT_EQ(tab->arrData[0]->spId, "1");
    EXPECT_EQ(tab->arrData[1]->spId, "2");
    EXPECT_EQ(tab->arrData[0]->is_comment, "1");
    EXPECT_EQ(tab->arrData[1]->is_comment, "0");
    EXPECT_EQ(tab->arrData[2]->title, "四格日常");
    EXPECT_FALSE(tab->arrData[0]->urlContainsInfo);

    auto& table = *tab->table;
    EXPECT_EQ(tab->tableView_numberOfRowsInSection(table, 0), 3);
    EXPECT_EQ(table.rectForRowAtIndexPath(platform::IndexPath::forRow_inSection(2, 0)).size.height, 173);
    auto cell = std::dynamic_pointer_cast<SpecialCell>(
        tab->tableView_cellForRowAtIndexPath(table, platform::IndexPath::forRow_inSection(0, 0)));
    ASSERT_TRUE(cell && cell->iconImageView);
    // The picture cannot load from the closed port: the placeholder stays.
    ASSERT_TRUE(cell->iconImageView->image());
    EXPECT_EQ(cell->iconImageView->image()->name(), SpecialComicViewController::kPlaceholderImage);
    // The picture is 166 high in a row of 173, which leaves 7 points between one topic and the
    // next.
    EXPECT_EQ(cell->iconImageView->frame().size.height, 166);

    ASSERT_TRUE(table.tableFooterView());
    EXPECT_EQ(table.tableFooterView()->frame().size.height, 77);
    auto low = std::dynamic_pointer_cast<platform::ImageView>(table.tableFooterView()->subviews().at(0));
    ASSERT_TRUE(low && low->image());
    EXPECT_EQ(low->image()->name(), SpecialComicViewController::kFooterImage);
    // A matching name does not prove that the picture has any content, so both the footer and the
    // placeholder are checked for being empty too.
    EXPECT_FALSE(low->image()->isEmpty());
    EXPECT_FALSE(cell->iconImageView->image()->isEmpty());
    EXPECT_SCREEN_OK(window, "special-topics");
}

TEST_F(SpecialTopicTest, TheListIsAskedForWhenTheTabIsFirstShownAndOnlyThen) {
    tab = SpecialComicViewController::init();
    tabNav = platform::NavigationController::initWithRootViewController(tab);
    tabBar = platform::TabBarController::create();
    // A plain controller takes the first tab, so the topic tab exists without being shown. The
    // request must wait for the tab to appear and not go out when it is created.
    auto first = platform::NavigationController::initWithRootViewController(platform::ViewController::create());
    tabBar->setViewControllers({first, tabNav});
    app->setTaviTabBarController(tabBar);
    window->setRootViewController(tabBar);
    platform::RunLoop::main().runPending();
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_EQ(busyHUDs(), 0u);

    tabBar->setSelectedIndex(1);
    ASSERT_TRUE(runUntil([&] { return tab->arrData.size() == 3 && busyHUDs() == 0; }));
    // Leaving the tab and coming back makes it appear a second time. The request count must stay
    // at 1 and the three topics must still be there.
    tabBar->setSelectedIndex(0);
    tabBar->setSelectedIndex(1);
    platform::RunLoop::main().runPending();
    EXPECT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(tab->arrData.size(), 3u);
}

TEST_F(SpecialTopicTest, AnUnreadableListLeavesTheTabEmpty) {
    struct Case {
        const char* name;
        std::function<kuvtest::Reply()> reply;
    };
    // The cases cover text that is not JSON, a missing dataList, a dataList of the wrong type and
    // a dropped connection. In all four the tab stays empty and the busy HUD must come down.
    const Case cases[] = {
        {"not JSON", [] { return kuvtest::Reply::text("oops", 500); }},
        {"no dataList", [] { return kuvtest::Reply::json(R"({"code":1,"data":{"returnData":{}}})"); }},
        {"dataList not a list", [] { return kuvtest::Reply::json(R"({"data":{"returnData":{"dataList":"x"}}})"); }},
        {"dropped", [] { return kuvtest::Reply::dropConnection(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        specialReply = c.reply;
        // openTab() waits for at least one recorded request. Without clearing, the request of the
        // previous case would already meet that part of the condition.
        service.clearRequests();
        openTab();
        EXPECT_TRUE(tab->arrData.empty());
        EXPECT_EQ(busyHUDs(), 0u);
    }
}

TEST_F(SpecialTopicTest, ListErrorsShowTheirNotice) {
    openTab();
    struct Case {
        int code;
        std::vector<std::string> texts;
    };
    // A timeout and a missing connection each have their own text. A refused connection to the
    // host shows no notice, though its busy HUD must still go.
    const Case cases[] = {
        {platform::kHttpErrorTimedOut, {SpecialComicViewController::kTimedOutText}},
        {platform::kHttpErrorNotConnectedToInternet, {SpecialComicViewController::kNoConnectionText}},
        {platform::kHttpErrorCannotConnectToHost, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A notice left by the previous case would be counted among this one's texts, so the
        // window is emptied first.
        for (const auto& h : platform::ProgressHUD::allHUDsForView(window)) h->removeFromSuperview();
        // Puts up the loading HUD that a running request would have shown, which gives the
        // callback something to take down. The callback is then called directly with a made error,
        // so no real timeout has to pass.
        app->showLumo(SpecialComicViewController::kLoadingText);
        tab->requestDidFinishWithService_andError(tab->specialService, platform::HttpError::make(c.code));
        EXPECT_EQ(hudTexts(), c.texts);
        EXPECT_EQ(busyHUDs(), 0u);
    }
}

// With whole false the address is built from the id and is_comment, and link_url plays no part.
// With whole true link_url itself is used, and the key follows with "&" because the link already
// has a query. In the first two cases is_comment alone decides about the key: "1" appends key=k1,
// "0" leaves it out.
TEST_F(SpecialTopicTest, TheTopicAddressFollowsTheModel) {
    AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey("k1"));
    const std::string page = service.baseURL() + WebViewViewController::kTopicPagePath;
    const std::string ownPage = service.baseURL() + "/web/t.html?a=1";
    struct Case {
        const char* spId;
        const char* isComment;
        bool whole;
        std::string expected;
        std::string link;
    };
    const Case cases[] = {
        {"7", "1", false, page + "?special_id=7&is_comment=1&key=k1", ownPage},
        {"7", "0", false, page + "?special_id=7&is_comment=0", ownPage},
        {"7&x=1", "0", false, page + "?special_id=7%26x%3D1&is_comment=0", ownPage},  // cannot add parameters
        {"7", "1", true, ownPage + "&key=k1", ownPage},
        // Another site's page: the key stays with the service.
        {"7", "1", true, "http://127.0.0.1:9/web/t.html?a=1", "http://127.0.0.1:9/web/t.html?a=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        SpecialModel m;
        m.spId = c.spId;
        m.is_comment = c.isComment;
        m.urlContainsInfo = c.whole;
        m.link_url = c.link;
        EXPECT_EQ(WebViewViewController::addressForModel(m), c.expected);
    }
}

TEST_F(SpecialTopicTest, ATapOpensTheTopicPageWhichLoadsUnderItsBusyHud) {
    AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey("k1"));
    openTab();
    // The first topic has id 1 and is_comment 1, and the user is logged in with k1, which gives
    // the query special_id=1, is_comment=1 and key=k1 expected below.
    tab->tableView_didSelectRowAtIndexPath(*tab->table, platform::IndexPath::forRow_inSection(0, 0));
    auto topicPg = topicPage();
    ASSERT_TRUE(topicPg);
    EXPECT_TRUE(tabBar->isTabBarHidden());
    EXPECT_EQ(topicPg->topBar->title()->text(), "夏日特辑");
    EXPECT_EQ(topicPg->webView->request().url,
              service.baseURL() + WebViewViewController::kTopicPagePath + "?special_id=1&is_comment=1&key=k1");
    EXPECT_EQ(busyHUDs(), 1u) << "the notice shows as soon as the page is asked for, before its load starts";
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 1; }));
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{WebViewViewController::kLoadingText}));
    ASSERT_TRUE(runUntil([&] { return !topicPg->webView->isLoading(); }));
    // The title 列表 belongs to the topic page route. 专题 would mean that the general web route had
    // answered instead.
    EXPECT_EQ(topicPg->webView->pageTitle(), "列表");
    EXPECT_EQ(busyHUDs(), 0u);

    // Back: the page pops and the tab shows the tab bar again.
    topicPg->backLastPage();
    ASSERT_TRUE(runUntil([&] { return tabNav->topViewController() == tab; }));
    EXPECT_FALSE(tabBar->isTabBarHidden());
}

TEST_F(SpecialTopicTest, AMobileComicLinkOpensTheDetailPageInsteadOfLoading) {
    openTab();
    auto model = SpecialModel::init();
    model->title = "夏日特辑";
    model->urlContainsInfo = true;
    model->link_url = service.baseURL() + "/web/t.html?from=app";
    auto topicPg = WebViewViewController::initWithObj(model);
    tabNav->pushViewController(topicPg, false);
    // The first load has to be over before a link is clicked, otherwise its own loading state and
    // HUD would be mixed up with the link's effect.
    ASSERT_TRUE(runUntil([&] { return !topicPg->webView->isLoading() && busyHUDs() == 0; }));
    const std::string shown = topicPg->webView->currentURL();

    // Without the encoded bars after the id: refused, nothing opens.
    topicPg->webView->clickLink("/c/12345.html?id=12345&type=1Ctype");
    platform::RunLoop::main().runPending();
    EXPECT_EQ(tabNav->topViewController(), topicPg);
    EXPECT_FALSE(topicPg->webView->isLoading());

    topicPg->webView->clickLink("/c/12345.html?id=12345%7C%7Ctype");
    // There is no wait here: the detail page must already be on the stack when clickLink returns.
    auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(tabNav->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->comicId(), "12345");
    EXPECT_TRUE(tabBar->isTabBarHidden());
    // The web view still shows the topic, so going back from the detail page finds it as it was.
    EXPECT_EQ(topicPg->webView->currentURL(), shown);
}

// A topic page whose page has not arrived: the busy HUD of its load covers the whole window, so it
// must not outlive the load, whether the page is left or the load is cut short by a tapped link.
class SlowTopicPageTest : public SpecialTopicTest {
protected:
    // The base class sets up everything first, and then the topic path is registered again with a
    // 30 second delay. The tests need this answer in place of the base's 0.2 second one, so the
    // order must stay.
    void SetUp() override {
        SpecialTopicTest::SetUp();
        service.onPrefix("GET", WebViewViewController::kTopicPagePath, [](const kuvtest::RecordedRequest&) {
            return kuvtest::Reply::text("<html></html>", 200, "text/html; charset=utf-8").withDelay(30);
        });
    }
};

TEST_F(SlowTopicPageTest, APageLeftWhileLoadingTakesItsBusyHudAlong) {
    openTab();
    tab->tableView_didSelectRowAtIndexPath(*tab->table, platform::IndexPath::forRow_inSection(0, 0));
    auto topicPg = topicPage();
    ASSERT_TRUE(topicPg);
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 1; }));
    topicPg->backLastPage();
    ASSERT_TRUE(runUntil([&] { return tabNav->topViewController() == tab && busyHUDs() == 0; }));
    // The local pointer keeps the popped page alive, so the test can still ask its web view
    // whether the load was stopped.
    EXPECT_FALSE(topicPg->webView->isLoading());
}

TEST_F(SlowTopicPageTest, ALoadCutShortByALinkLeavesNoBusyHudBehind) {
    openTab();
    auto model = SpecialModel::init();
    model->urlContainsInfo = true;
    model->link_url = service.baseURL() + WebViewViewController::kTopicPagePath + "?special_id=1";
    auto topicPg = WebViewViewController::initWithObj(model);
    tabNav->pushViewController(topicPg, false);
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 1; }));
    // This address falls under the general web route, which answers after 0.2 seconds, so the
    // second load can finish while the first would still be waiting.
    topicPg->webView->clickLink("/web/other.html");
    const std::string other = service.baseURL() + "/web/other.html";
    // Not loading could also be true for a moment between the two loads. Comparing the address as
    // well makes sure that the second one has finished.
    ASSERT_TRUE(runUntil([&] { return !topicPg->webView->isLoading() && topicPg->webView->currentURL() == other; }));
    EXPECT_EQ(busyHUDs(), 0u);
}

// Traced on the first link: the text between "id=" and the first "Ctype" is 12345%7C%7, and
// without the remains of the encoded bars, %7C%7, the id is 12345. A link with no bars, no "Ctype"
// or nothing before the bars gives no id. The function is static, so no fixture is needed.
TEST(SpecialTopicLinkTest, TheComicIdOfAMobileLink) {
    struct Case {
        const char* url;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"http://m/c/12345.html?id=12345%7C%7Ctype=1", "12345"},
        {"http://m/c/9.html?from=a&id=9%7C%7Ctype%7C%7Ctype", "9"},  // up to the first "Ctype"
        {"http://m/c/12345.html?id=12345Ctype", std::nullopt},
        {"http://m/c/12345.html?cid=12345%7C%7C", std::nullopt},  // no "Ctype" after the id
        {"http://m/c/12345.html", std::nullopt},
        {"http://m/c/.html?id=%7C%7Ctype", std::nullopt},  // nothing left to open
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WebViewViewController::comicIdInLink(c.url), c.id);
    }
}

TEST_F(SpecialTopicTest, OtherLinksLoadInsideThePage) {
    openTab();
    auto model = SpecialModel::init();
    model->urlContainsInfo = true;
    model->link_url = service.baseURL() + "/web/t.html?from=app";
    auto topicPg = WebViewViewController::initWithObj(model);
    tabNav->pushViewController(topicPg, false);
    ASSERT_TRUE(runUntil([&] { return !topicPg->webView->isLoading() && busyHUDs() == 0; }));
    topicPg->webView->clickLink("/web/other.html");
    // The HUD must be seen once before waiting for it to go. Otherwise the next condition could
    // already hold before the new load has begun.
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 1; }));
    ASSERT_TRUE(runUntil([&] { return !topicPg->webView->isLoading() && busyHUDs() == 0; }));
    EXPECT_EQ(topicPg->webView->currentURL(), service.baseURL() + "/web/other.html");
    EXPECT_EQ(tabNav->topViewController(), topicPg);
}

}  // namespace
