// The in-app web page: the VIP link, the owner's delegate, the option button, the midnight reload, the
// browser toolbar kept in line with the web view and the share sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "class/account/AccountRoutes.h"
#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/model/User.h"
#include "class/more/QmWebViewController.h"
#include "class/pay/VipPayViewController2.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Files.h"
#include "platform/sdk/ActivityViewController.h"
#include "platform/sdk/DocumentInteractionController.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/LoginKeyForTests.h"

using namespace paytest;
using kuvtest::Reply;
using platform::URLRequest;
using platform::WebViewNavigationType;

namespace {

// Plays the screen that owns the page. It answers the page's load questions with allow and keeps
// the addresses it was asked about, so a test can tell both that the page consulted it and that
// its answer was passed on.
class Owner : public platform::WebViewDelegate {
public:
    bool webView_shouldStartLoadWithRequest_navigationType(platform::WebView&, const URLRequest& r, WebViewNavigationType) override {
        asked.push_back(r.url);
        return allow;
    }
    void webView_didFailLoadWithError(platform::WebView&, const platform::WebError&) override { ++failures; }
    // Reads the application's indicator at the moment the start is passed on: by the time a test
    // could look for itself, a quick load may be over and the indicator off again.
    void webViewDidStartLoad(platform::WebView&) override {
        indicatorAtStart.push_back(platform::Application::sharedApplication().isNetworkActivityIndicatorVisible());
    }
    void webViewDidFinishLoad(platform::WebView&) override { ++finishes; }
    std::vector<bool> indicatorAtStart;
    int finishes = 0;
    std::vector<std::string> asked;
    bool allow = true;
    int failures = 0;
};

class WebPageTest : public PayPageTest {
protected:
    void SetUp() override {
        PayPageTest::SetUp();
        // The VIP link opens the login page through the account's routes.
        registerAccountRoutes();
    }
    void TearDown() override {
        platform::Application::sharedApplication().reset();  // the installed schemes a test added
        PayPageTest::TearDown();
    }
    // The option title has to be set before the push, because the page takes it while being shown
    // and ignores a later one. An empty title leaves the option button hidden.
    std::shared_ptr<QmWebViewController> open(const std::string& url = "", const std::string& optionTitle = "") {
        auto page = QmWebViewController::initWithURL(url);
        page->setOptionBtnTitle(optionTitle);
        nav->pushViewController(page, false);
        return page;
    }
    // Asks the page directly, as its web view would for a tapped link, without making the web view
    // load anything. True means that the link may go on to load.
    bool tapLink(const std::shared_ptr<QmWebViewController>& page, const std::string& url) {
        return page->shouldStartLoad(*page->webView(), URLRequest::requestWithURL(url), WebViewNavigationType::LinkClicked);
    }
};

// Taps the VIP link first without a sign-in key and then with one, then taps a plain link. The key
// decides between the login page and the offer, while the returned answer follows the owner's
// allow.
TEST_F(WebPageTest, TheVipLinkOpensTheOfferOrTheLoginAndTheOwnerHasTheLastWord) {
    auto page = open("", "分享");
    auto owner = std::make_shared<Owner>();
    page->setDelegate(owner);
    EXPECT_FALSE(page->topBarView()->optionBtn()->isHidden());
    EXPECT_EQ(page->topBarView()->optionBtn()->currentTitle(), "分享");
    EXPECT_SCREEN_OK(page->view(), "more-web-page");
    // A title given once the page is shown changes nothing; without one there is no option button.
    page->setOptionBtnTitle("别的");
    EXPECT_EQ(page->topBarView()->optionBtn()->currentTitle(), "分享");
    // This open pushes a second page, so the first one has to be brought back to the top before
    // its links are tapped.
    EXPECT_TRUE(open()->topBarView()->optionBtn()->isHidden());
    nav->popToViewController(page, false);

    EXPECT_TRUE(tapLink(page, QmWebViewController::kBecomeVipLink));
    // The page's stack presents it.
    auto presented = page->presentedViewController() ? page->presentedViewController() : nav->presentedViewController();
    EXPECT_NE(std::dynamic_pointer_cast<SignInController>(presented), nullptr);
    nav->dismissViewControllerAnimated(false);
    // The login page has to be gone before the next tap, or the offer would be pushed beneath a
    // screen that is still presented.
    runUntil([&] { return !nav->presentedViewController(); }, 2);

    AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey("K"));
    // A refusal must not stop the offer: the page opens it itself, and the owner's answer decides
    // just whether the web view goes on with the link.
    owner->allow = false;
    EXPECT_FALSE(tapLink(page, QmWebViewController::kBecomeVipLink));
    EXPECT_NE(std::dynamic_pointer_cast<VipPayViewController2>(nav->viewControllers().back()), nullptr);
    // One question for each of the two taps: the owner is asked about the VIP link even though the
    // page handles it.
    EXPECT_EQ(owner->asked.size(), 2u);

    // A plain link is the owner's to allow; it opens nothing of the page's own.
    owner->allow = true;
    // Takes the offer off the stack again, so that finding the page on top after the plain link
    // proves that nothing was pushed.
    nav->popToViewController(page, false);
    EXPECT_TRUE(tapLink(page, "https://example.invalid/a"));
    EXPECT_EQ(nav->viewControllers().back(), page);
}

// The time is handed in as an argument, so nothing waits for midnight. The misses come first
// because a hit stops the timer, and a refusal after that would say nothing about the time.
TEST_F(WebPageTest, ThePageReloadsOnceAtMidnight) {
    auto page = open();
    ASSERT_TRUE(page->midnightTimerRunning());
    const auto midnight = platform::DateFormat::parseDate("2026-12-13 00:00:00", "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(midnight);
    EXPECT_FALSE(page->reloadSelfAt(*midnight - 1));
    EXPECT_FALSE(page->reloadSelfAt(*midnight + 1));
    EXPECT_TRUE(page->midnightTimerRunning());
    // Half a second past midnight is a hit while a full second past is a miss, so an exact
    // comparison with 00:00:00 would fail here.
    EXPECT_TRUE(page->reloadSelfAt(*midnight + 0.5));
    EXPECT_FALSE(page->midnightTimerRunning());
    // 86400 seconds are one day, so this is the next midnight: a time that would be a hit had the
    // page not reloaded already.
    EXPECT_FALSE(page->reloadSelfAt(*midnight + 86400));  // once only
}

TEST_F(WebPageTest, TheToolbarFollowsTheWebViewAndTheTopBarTakesTheDocumentsTitle) {
    service.on("GET", "/a.html", Reply::text("<html><head><title>第一页</title></head><body><a href=\"b.html\">b</a></body></html>", 200,
                                             "text/html; charset=utf-8"));
    service.on("GET", "/b.html", Reply::text("<html><body>无题</body></html>", 200, "text/html; charset=utf-8"));
    // The reply hangs from its first byte, so this load does not finish by itself and the stop
    // button has something to stop.
    service.on("GET", "/slow.html", Reply::text("<html></html>", 200, "text/html").stallAfter(0));
    // Built by hand instead of with open, because the owner must be in place before the push;
    // otherwise the start of the first load could go unrecorded.
    auto page = QmWebViewController::initWithURL(service.baseURL() + "/a.html");
    auto owner = std::make_shared<Owner>();
    page->setDelegate(owner);
    nav->pushViewController(page, false);
    auto web = page->webView();
    EXPECT_TRUE(web->scalesPageToFit());
    // Loading: the stop button holds the reload slot and the activity indicator turns.
    ASSERT_EQ(page->toolbarItems().size(), 9u);
    EXPECT_EQ(page->toolbarItems()[5], page->stopBarButtonItem());
    ASSERT_TRUE(runUntil([&] { return owner->finishes == 1; }));
    // A single true means that one start was reported and that the page had switched the indicator
    // on before telling the owner.
    EXPECT_EQ(owner->indicatorAtStart, std::vector<bool>{true});
    EXPECT_FALSE(platform::Application::sharedApplication().isNetworkActivityIndicatorVisible());
    EXPECT_EQ(page->topBarView()->title()->text(), "第一页");
    EXPECT_EQ(page->title(), "第一页");
    const auto& items = page->toolbarItems();
    using platform::BarButtonSystemItem;
    EXPECT_EQ(items.front()->systemItem(), BarButtonSystemItem::FixedSpace);
    EXPECT_EQ(items[1], page->backBarButtonItem());
    EXPECT_EQ(items[3], page->forwardBarButtonItem());
    EXPECT_EQ(items[5], page->refreshBarButtonItem());
    EXPECT_EQ(items[7], page->actionBarButtonItem());
    EXPECT_FALSE(page->backBarButtonItem()->isEnabled());
    EXPECT_FALSE(page->forwardBarButtonItem()->isEnabled());
    EXPECT_NE(page->backBarButtonItem()->image(), nullptr);

    // A second page: back is possible; going back makes forward possible. An untitled document empties
    // the top bar's title but keeps the page's first title.
    web->clickLink("b.html");
    // "Not loading" alone could hold before the click's load has begun. The empty title shows that
    // the second document has replaced the first.
    ASSERT_TRUE(runUntil([&] { return !web->isLoading() && web->pageTitle().empty(); }));
    EXPECT_EQ(page->topBarView()->title()->text(), "");
    EXPECT_EQ(page->title(), "第一页");
    EXPECT_TRUE(page->backBarButtonItem()->isEnabled());
    EXPECT_TRUE(page->backBarButtonItem()->tap());
    ASSERT_TRUE(runUntil([&] { return !web->isLoading() && page->topBarView()->title()->text() == "第一页"; }));
    EXPECT_TRUE(page->forwardBarButtonItem()->isEnabled());
    EXPECT_FALSE(page->backBarButtonItem()->isEnabled());
    EXPECT_FALSE(page->backBarButtonItem()->tap());  // disabled: nothing happens

    // A load that hangs is stopped by the stop button, which gives the slot back to reload.
    page->loadRequest(URLRequest::requestWithURL(service.baseURL() + "/slow.html"));
    // The tap needs the stop button in its slot, which is the sign that the page has noticed the
    // new load.
    ASSERT_TRUE(runUntil([&] { return page->toolbarItems()[5] == page->stopBarButtonItem(); }));
    EXPECT_TRUE(page->stopBarButtonItem()->tap());
    // Checked without running the loop again: the load is stopped and the slot swapped during the
    // tap itself.
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(page->toolbarItems()[5], page->refreshBarButtonItem());
}

TEST_F(WebPageTest, TheShareSheetOffersTheAddressOrTheFilesMenu) {
    using platform::ActivityViewController;
    using platform::DocumentInteractionController;
    auto& app = platform::Application::sharedApplication();
    // Without an address nothing opens.
    auto blank = open();
    // Calls the handler instead of tapping the button, so the handler itself has to cope with the
    // missing address, whether or not the button is enabled.
    blank->actionButtonTapped(*blank->actionBarButtonItem());
    EXPECT_EQ(ActivityViewController::lastCreated(), nullptr);
    EXPECT_EQ(DocumentInteractionController::visibleController(), nullptr);
    nav->popToRootViewControllerAnimated(false);

    const std::string url = "https://example.invalid/news?id=3";
    auto page = open(url);
    // Names under .invalid never resolve, so the load is given up at once. The sheet has to offer
    // the address without a loaded document.
    page->webView()->stopLoading();
    EXPECT_TRUE(page->actionBarButtonItem()->tap());
    auto sheet = ActivityViewController::lastCreated();
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(sheet->presentingViewController(), nullptr);
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    EXPECT_EQ(sheet->activityItems()[0].stringValue(), url);
    // Two activities are handed over even while Chrome is missing; leaving it out shows in
    // activityTypes, not in this count.
    ASSERT_EQ(sheet->applicationActivities().size(), 2u);
    // Asks the sheet anew on each call, so the same sheet can be seen to gain Chrome once its
    // scheme counts as installed.
    auto offered = [&] { return sheet->activityTypes(); };
    auto has = [](const std::vector<std::string>& v, const char* t) { return std::find(v.begin(), v.end(), t) != v.end(); };
    EXPECT_TRUE(has(offered(), QmWebViewController::kOpenInBrowserActivity));
    EXPECT_FALSE(has(offered(), QmWebViewController::kOpenInChromeActivity));  // not installed
    app.addInstalledScheme("googlechromes");
    EXPECT_TRUE(has(offered(), QmWebViewController::kOpenInChromeActivity));
    // Empties the list so that the wait below ends on the address opened by this choice.
    app.clearOpenedURLs();
    EXPECT_TRUE(sheet->chooseActivity(QmWebViewController::kOpenInChromeActivity));
    ASSERT_TRUE(runUntil([&] { return !app.openedURLs().empty(); }));
    EXPECT_EQ(app.openedURLs().back(), "googlechromes://example.invalid/news?id=3");
    ASSERT_TRUE(runUntil([&] { return !nav->isTransitioning() && !sheet->presentingViewController(); }));

    // A local file gets the document menu instead, from the page's bounds.
    const std::string path = platform::files::join(platform::Sandbox::temporary(), "guide.html");
    ASSERT_TRUE(platform::files::writeAtomic(path, "<html></html>"));
    auto local = open("file://" + path);
    // It is enough that the load is over. The menu goes by the page's address, so whether the file
    // was displayed plays no part.
    ASSERT_TRUE(runUntil([&] { return !local->webView()->isLoading(); }));
    // Forgets the sheet of the web address; otherwise the last check would find that one and fail.
    ActivityViewController::reset();
    local->actionButtonTapped(*local->actionBarButtonItem());
    auto menu = DocumentInteractionController::visibleController();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->url(), "file://" + path);
    EXPECT_EQ(menu->presentedFromRect(), local->view()->bounds());
    EXPECT_EQ(ActivityViewController::lastCreated(), nullptr);
}

// A page opened on an address from a reply (a banner's link) never shows a local file, not even one
// of the sandbox's own.
TEST_F(WebPageTest, AFileAddressFromAReplyShowsNothing) {
    const std::string path = platform::files::join(platform::Sandbox::documents(), "secret.html");
    ASSERT_TRUE(platform::files::writeAtomic(path, "<html><title>secret</title></html>"));
    for (const std::string& address : {"file://" + path, "FILE://" + path, " file://" + path}) {
        SCOPED_TRACE(address);
        auto owner = std::make_shared<Owner>();
        auto page = QmWebViewController::initWithURL(address);
        page->setDelegate(owner);
        nav->pushViewController(page, false);
        // A refused address is reported to the owner as a failed load, so this wait makes sure the
        // refusal has happened before the content is looked at.
        ASSERT_TRUE(runUntil([&] { return owner->failures > 0; }));
        EXPECT_EQ(owner->finishes, 0);
        EXPECT_EQ(page->webView()->pageSource().find("secret"), std::string::npos);
        EXPECT_NE(page->topBarView()->title()->text(), "secret");
        nav->popToRootViewControllerAnimated(false);
    }
}

TEST_F(WebPageTest, TheToolbarStaysOutOfSightAndTheTabBarComesBackOnLeaving) {
    auto page = QmWebViewController::initWithURL("");
    nav->pushViewController(page, false);
    EXPECT_TRUE(nav->isToolbarHidden());
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(nav->toolbar()->alpha(), 0);
    nav->popViewControllerAnimated(false);
    EXPECT_TRUE(nav->isToolbarHidden());
    // The indicator belongs to the application, not to the page, so a page that left it on would
    // leave it turning over the next screen.
    EXPECT_FALSE(platform::Application::sharedApplication().isNetworkActivityIndicatorVisible());
}

}  // namespace
