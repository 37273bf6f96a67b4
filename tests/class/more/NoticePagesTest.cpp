// The product and notice pages: their titles, the notice's address loaded, and going back.
#include <gtest/gtest.h>

#include "class/more/NoticePages.h"
#include "platform/uikit/Label.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"

using namespace paytest;

namespace {

// Runs two pages through a real navigation stack. Each test builds a page, pushes it without
// animation and calls view() before checking its content and layout. The notice test also needs
// its canned reply in place before the page asks for the address.
class NoticePagesTest : public PayPageTest {};

TEST_F(NoticePagesTest, TheProductPageShowsTheMakersOtherApplication) {
    auto page = KuvProductViewController::initWithNibName_bundle();
    nav->pushViewController(page, false);
    page->view();
    EXPECT_FALSE(page->title1()->text().empty());
    EXPECT_SCREEN_OK(page->view(), "more-product");
    // Push then back must leave one controller, the one beneath the product page.
    page->backLastPage();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(NoticePagesTest, TheNoticePageLoadsItsAddress) {
    service.on("GET", "/notice.html", kuvtest::Reply::text("<html><body>公告</body></html>", 200, "text/html; charset=utf-8"));
    // The path must match the one registered above.
    const std::string url = service.baseURL() + "/notice.html";
    auto page = AfficheViewController::initWithStringURL(url);
    nav->pushViewController(page, false);
    page->view();
    EXPECT_EQ(page->afficheWebView()->request().url, url);
    EXPECT_SCREEN_OK(page->view(), "more-notice");
}

}  // namespace
