// The reader settings: each switch changes its setting, night mode lowers the brightness, and the two
// choice pages set the reading orientation and the page-turn mode the readers open with.
#include <gtest/gtest.h>

#include <memory>

#include "class/common/UserConfig.h"
#include "class/more/MoreViewController.h"
#include "class/more/UserSetingController.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/TableViewCell.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"

using namespace paytest;

namespace {

// Drives the settings page by calling its handlers directly, then checks the result in the shared
// UserConfig, in the controls or on the navigation stack. SetUp leaves a freshly reset config and
// a settings page that is already pushed and shown, so each test starts from the same defaults.
// Rows are selected through the table delegate method, and the page that opens is picked up as the
// last controller on the stack. Config changes are read back through the same shared instance the
// pages use.
class SettingsPagesTest : public PayPageTest {
protected:
    void SetUp() override {
        // The base runs first because nav is used below. The reset comes before the shared
        // instance is fetched, so config holds the state after the reset.
        PayPageTest::SetUp();
        UserConfig::resetForTests();
        config = UserConfig::shareUserConfigInstance();
        page = UserSetingController::init();
        nav->pushViewController(page, false);
        page->view();
        page->viewWillAppear(false);
        page->viewDidAppear(false);
    }
    void TearDown() override {
        // Settings are shared state, so they are reset again here to keep one test's changes out
        // of the next.
        UserConfig::resetForTests();
        PayPageTest::TearDown();
    }
    // Finds a control by asking the table for the cell and searching its content view by tag. A
    // missing cell gives null, which callers can assert on. Note that section comes first here,
    // while the index path takes the row first.
    std::shared_ptr<platform::Button> switchOf(long section, long row, long tag) {
        auto cell = page->setingTableView()->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(row, section));
        return cell ? cell->contentView()->viewWithTagAs<platform::Button>(tag) : nullptr;
    }
    std::shared_ptr<UserConfig> config;
    std::shared_ptr<UserSetingController> page;
};

TEST_F(SettingsPagesTest, EachSwitchFlipsItsSetting) {
    EXPECT_SCREEN_OK(page->view(), "more-settings");
    // Pairs a row of section 0 with the getter its switch should affect, as a pointer to member,
    // so one loop covers all four.
    struct Case {
        long row;
        bool (UserConfig::*read)() const;
    } cases[] = {{0, &UserConfig::isNotifyUpdate}, {1, &UserConfig::isDisplayTuCao},
                 {2, &UserConfig::bHideBottomMenu}, {3, &UserConfig::isWarming2G3G}};
    int badgeRecounts = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        "BookshelfLatestCountChangeNotification", [&](const platform::Notification&) { ++badgeRecounts; });
    for (const auto& c : cases) {
        // Tags follow the row: row 0 has 1001 and row 3 has 1004.
        auto button = switchOf(0, c.row, 1001 + c.row);
        ASSERT_NE(button, nullptr) << c.row;
        const bool before = ((*config).*c.read)();
        page->switchState(*button);
        // Compares with the value read just before the tap, so the loop doesn't depend on each
        // setting's default.
        EXPECT_NE(((*config).*c.read)(), before) << c.row;
    }
    // Four switches were flipped but the notification was posted once, so a flip must not post it
    // for every setting.
    EXPECT_EQ(badgeRecounts, 1);
    // The hidden bar shows as "off": the switch reads "show the bar".
    EXPECT_FALSE(config->bHideBottomMenu());
}

TEST_F(SettingsPagesTest, NightModeOnSetsTheBrightnessOffLeavesIt) {
    // Starts from 0.2 so that the 0.6 checked below can only come from switching night mode on.
    config->setLuminanceValue(0.2);
    auto night = switchOf(1, 2, UserSetingController::kNightSwitchTag);
    ASSERT_NE(night, nullptr);
    page->switchState(*night);
    EXPECT_TRUE(config->isNightModel());
    EXPECT_DOUBLE_EQ(config->luminanceValue(), 0.6);
    // Moves the value off 0.6 before switching off: 0.3 must survive, which shows that turning
    // night mode off neither restores 0.2 nor writes 0.6 again.
    config->setLuminanceValue(0.3);
    page->switchState(*switchOf(1, 2, UserSetingController::kNightSwitchTag));
    EXPECT_FALSE(config->isNightModel());
    EXPECT_DOUBLE_EQ(config->luminanceValue(), 0.3);
}

TEST_F(SettingsPagesTest, TheChoicePagesSetOrientationAndPageTurnAndFlagTheChange) {
    page->tableView_didSelectRowAtIndexPath(*page->setingTableView(), platform::IndexPath::forRow_inSection(1, 1));
    // Both choice rows open the same controller class, so the cast alone can't tell them apart;
    // type() 0 marks the page-turn one.
    auto turn = std::dynamic_pointer_cast<ReadingModalController>(nav->viewControllers().back());
    ASSERT_NE(turn, nullptr);
    turn->view();
    EXPECT_EQ(turn->type(), 0);
    EXPECT_EQ(turn->portraitBtn()->currentTitle(), "   平推模式");
    EXPECT_SCREEN_OK(turn->view(), "more-page-turn");
    turn->landscapeBtnClick();
    EXPECT_TRUE(config->isJuanZhiModel());
    EXPECT_TRUE(app->isChangeReadModel());
    turn->portraitBtnClick();
    EXPECT_FALSE(config->isJuanZhiModel());
    turn->backLastPage();
    // The settings page is told it has appeared again before its cell is fetched, and the row's
    // value label must then show the mode chosen last.
    page->viewDidAppear(false);
    auto cell = page->setingTableView()->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(1, 1));
    EXPECT_EQ(cell->contentView()->viewWithTagAs<platform::Label>(UserSetingController::kValueLabelTag)->text(), "平推模式");

    page->tableView_didSelectRowAtIndexPath(*page->setingTableView(), platform::IndexPath::forRow_inSection(0, 1));
    auto orientation = std::dynamic_pointer_cast<ReadingModalController>(nav->viewControllers().back());
    ASSERT_NE(orientation, nullptr);
    orientation->view();
    // The same button handler that cleared the page-turn setting above now sets vertical reading,
    // because this page was opened from row 0.
    orientation->portraitBtnClick();
    EXPECT_TRUE(config->isVerticalScreen());
}

TEST_F(SettingsPagesTest, TheMorePageSettingsRowOpensThisPage) {
    auto more = MoreViewController::init();
    nav->pushViewController(more, false);
    more->view();
    more->viewWillAppear(false);
    more->tableView_didSelectRowAtIndexPath(*more->moreTableView(), platform::IndexPath::forRow_inSection(0, 0));
    // The fixture's own settings page is already lower in the stack, so only the top controller is
    // checked. Had the row opened nothing, the top would still be the more page and the cast would
    // give null.
    EXPECT_NE(std::dynamic_pointer_cast<UserSetingController>(nav->viewControllers().back()), nullptr);
}

}  // namespace

namespace {

TEST_F(SettingsPagesTest, TheBrightnessPageOpensAtTheStoredValueAndStoresTheSliderOnLeaving) {
    config->setLuminanceValue(0.6);  // as night mode leaves it
    page->tableView_didSelectRowAtIndexPath(*page->setingTableView(), platform::IndexPath::forRow_inSection(3, 1));
    auto bright = std::dynamic_pointer_cast<AutoAdjustLuminanceController>(nav->viewControllers().back());
    ASSERT_NE(bright, nullptr);
    bright->view();
    // The slider runs opposite to the stored value: 0.6 stored shows as 1 - 0.6 = 0.4.
    EXPECT_NEAR(bright->slider()->value(), 0.4, 1e-9);
    EXPECT_NEAR(bright->adjustLuminanceView()->backgroundColor().a, 0.5, 1e-6);
    // The tinted view must let touches through to what lies under it.
    EXPECT_FALSE(bright->adjustLuminanceView()->isUserInteractionEnabled());
    EXPECT_SCREEN_OK(bright->view(), "more-brightness");
    bright->slider()->setValue(1.0);
    bright->adjustLuminance();
    EXPECT_NEAR(bright->adjustLuminanceView()->backgroundColor().a, 0.0, 1e-6);
    // Leaving the page is what stores the slider: at 1.0 the stored value becomes 1 - 1.0 = 0.
    bright->viewDidDisappear(false);
    EXPECT_NEAR(config->luminanceValue(), 0.0, 1e-9);
}

}  // namespace
