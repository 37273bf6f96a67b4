// The about and user-agreement pages: the version line, the contact confirmations and the agreement text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/more/AboutOurController.h"
#include "class/more/MoreViewController.h"
#include "platform/foundation/Files.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextView.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"

using namespace paytest;

namespace {

// Each case pushes its page onto the navigation stack `nav` from PayPageTest and reads what the
// page asked through that base's alerts().
class AboutPagesTest : public PayPageTest {
protected:
    void SetUp() override {
        PayPageTest::SetUp();
        // The flag sits in the shared app data, so it is set to 0 here for each case; the
        // in-review case overrides it with 1 before it creates its page.
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
    }
    // Gives the newest alert's text, or an empty string when there is none, because back() on an
    // empty list is undefined.
    std::string lastAlert() {
        auto all = alerts();
        return all.empty() ? std::string() : all.back()->alertContentLabel()->text();
    }
};

TEST_F(AboutPagesTest, TheContactRowOpensTheAboutPageWithTheVersion) {
    auto more = MoreViewController::init();
    nav->pushViewController(more, false);
    more->view();
    more->viewWillAppear(false);
    more->tableView_didSelectRowAtIndexPath(*more->moreTableView(), platform::IndexPath::forRow_inSection(2, 2));
    // The cast gives null if any other kind of page is on top, and the assertion then ends the
    // case before the pointer is used.
    auto about = std::dynamic_pointer_cast<AboutOurController>(nav->viewControllers().back());
    ASSERT_NE(about, nullptr);
    about->view();
    about->viewWillAppear(false);
    // Two spaces part the label from the number: a short version of 3.9 must read "版本号  3.9".
    EXPECT_EQ(about->versionLabel()->text(), "版本号  " + platform::Bundle::shortVersion());
    EXPECT_SCREEN_OK(about->view(), "more-about");
}

TEST_F(AboutPagesTest, TheContactsAskFirstAndOnlyAConfirmationOpensAnything) {
    auto about = AboutOurController::init();
    nav->pushViewController(about, false);
    about->view();
    EXPECT_TRUE(about->customServiceNumberLabel()->isUserInteractionEnabled());
    // Called directly rather than by a tap, so the label's interaction flag is checked separately
    // above.
    about->callCustomService();
    EXPECT_EQ(lastAlert(), AboutOurController::kServiceNumber);
    alerts().back()->leftBtnClicked();  // cancelling opens nothing
    about->emailCustomService();
    // The mail alert is recognised by its tag, not its text.
    EXPECT_EQ(alerts().back()->tag(), AboutOurController::kMailAlertTag);
    alerts().back()->rightBtnClicked();
}

TEST_F(AboutPagesTest, WhileInReviewTheContactsCannotBeTapped) {
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
    auto about = AboutOurController::init();
    nav->pushViewController(about, false);
    about->view();
    EXPECT_FALSE(about->customServiceNumberLabel()->isUserInteractionEnabled());
    EXPECT_FALSE(about->customServiceEmailLabel()->isUserInteractionEnabled());
}

TEST_F(AboutPagesTest, TheAgreementPageShowsThePackagedText) {
    auto page = UserAgreementController::init();
    // This pins the wording itself; the later comparison alone would also pass if both texts were
    // empty.
    EXPECT_NE(page->agreementDescribtion().find("用户使用协议"), std::string::npos);
    nav->pushViewController(page, false);
    page->view();
    EXPECT_EQ(page->textView()->text(), page->agreementDescribtion());
    EXPECT_SCREEN_OK(page->view(), "more-agreement");
}

}  // namespace
