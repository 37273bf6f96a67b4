// The in-app web page: the VIP link, the owner's delegate, the option button and the midnight reload.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/model/User.h"
#include "class/more/QmWebViewController.h"
#include "class/pay/VipPayViewController2.h"
#include "platform/foundation/DateFormat.h"
#include "platform/uikit/Button.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"

using namespace paytest;
using platform::URLRequest;
using platform::WebViewNavigationType;

namespace {

class Owner : public platform::WebViewDelegate {
public:
    bool webView_shouldStartLoadWithRequest_navigationType(platform::WebView&, const URLRequest& r, WebViewNavigationType) override {
        asked.push_back(r.url);
        return allow;
    }
    void webView_didFailLoadWithError(platform::WebView&, const platform::WebError&) override { ++failures; }
    std::vector<std::string> asked;
    bool allow = true;
    int failures = 0;
};

class WebPageTest : public PayPageTest {
protected:
    std::shared_ptr<QmWebViewController> open(const std::string& url = "") {
        auto page = QmWebViewController::initWithURL(url);
        nav->pushViewController(page, false);
        page->view();
        page->viewWillAppear(false);
        return page;
    }
    bool tapLink(const std::shared_ptr<QmWebViewController>& page, const std::string& url) {
        return page->shouldStartLoad(*page->webView(), URLRequest::requestWithURL(url), WebViewNavigationType::LinkClicked);
    }
};

TEST_F(WebPageTest, TheVipLinkOpensTheOfferOrTheLoginAndTheOwnerHasTheLastWord) {
    auto page = open();
    auto owner = std::make_shared<Owner>();
    page->setDelegate(owner);
    page->setOptionBtnTitle("分享");
    EXPECT_FALSE(page->topBarView()->optionBtn()->isHidden());
    EXPECT_SCREEN_OK(page->view(), "more-web-page");

    EXPECT_TRUE(tapLink(page, QmWebViewController::kBecomeVipLink));
    // The page's stack presents it.
    auto presented = page->presentedViewController() ? page->presentedViewController() : nav->presentedViewController();
    EXPECT_NE(std::dynamic_pointer_cast<SignInController>(presented), nullptr);
    nav->dismissViewControllerAnimated(false);
    runUntil([&] { return !nav->presentedViewController(); }, 2);

    AppGlobalData::shareAppGlobalData()->user()->setKey("K");
    owner->allow = false;
    EXPECT_FALSE(tapLink(page, QmWebViewController::kBecomeVipLink));
    EXPECT_NE(std::dynamic_pointer_cast<VipPayViewController2>(nav->viewControllers().back()), nullptr);
    EXPECT_EQ(owner->asked.size(), 2u);

    // A plain link is the owner's to allow; it opens nothing of the page's own.
    owner->allow = true;
    nav->popToViewController(page, false);
    EXPECT_TRUE(tapLink(page, "https://example.invalid/a"));
    EXPECT_EQ(nav->viewControllers().back(), page);
}

TEST_F(WebPageTest, ThePageReloadsOnceAtMidnight) {
    auto page = open();
    ASSERT_TRUE(page->midnightTimerRunning());
    const auto midnight = platform::DateFormat::parseDate("2026-12-13 00:00:00", "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(midnight);
    EXPECT_FALSE(page->reloadSelfAt(*midnight - 1));
    EXPECT_FALSE(page->reloadSelfAt(*midnight + 1));
    EXPECT_TRUE(page->midnightTimerRunning());
    EXPECT_TRUE(page->reloadSelfAt(*midnight + 0.5));
    EXPECT_FALSE(page->midnightTimerRunning());
    EXPECT_FALSE(page->reloadSelfAt(*midnight + 86400));  // once only
}

}  // namespace
