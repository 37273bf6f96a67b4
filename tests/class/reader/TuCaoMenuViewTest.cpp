// The on-page comment bar: its toggle and five buttons as the reader hears them, the stored show
// setting, the status line, where touches go, and its look folded out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ReaderViewsTestSupport.h"
#include "class/common/UserConfig.h"
#include "class/reader/ReaderHosts.h"
#include "class/reader/TuCaoMenuView.h"
#include "platform/foundation/Device.h"
#include "platform/net/Reachability.h"
#include "platform/render/Renderer.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "tests/support/LayoutCheck.h"

using namespace platform;

namespace {

// A strip reader that writes down what the bar asks of it.
class RecordingStrip : public StripReaderHost {
public:
    // Each flag becomes its own word, so one list of strings holds both which call was made and
    // its argument, and a whole sequence can be compared in order.
    void showTucao(bool flag) override { calls.push_back(flag ? "show" : "hide"); }
    void playTucao(bool flag) override { calls.push_back(flag ? "play" : "stop"); }
    void previous() override { calls.push_back("previous"); }
    void nextBtn() override { calls.push_back("next"); }
    void popUpTucaoInputView() override { calls.push_back("input"); }
    std::vector<std::string> calls;
};

class TuCaoMenuViewTest : public readertest::ReaderViewsTest {
protected:
    // The battery level and the network status are forced process-wide, so they are put back here
    // before the base fixture takes down the rest.
    void TearDown() override {
        Device::setBatteryLevelForTests(-2);
        Reachability::clearForcedStatus();
        readertest::ReaderViewsTest::TearDown();
    }
    // Stores the setting before building the bar, because the bar reads it while being set up.
    // Setup itself already calls the reader, so the list is cleared last and a test sees just the
    // calls its own presses cause.
    std::shared_ptr<TuCaoMenuView> bar(bool displaySetting) {
        UserConfig::shareUserConfigInstance()->setIsDisplayTuCao(displaySetting);
        auto menu = TuCaoMenuView::loadFromNib();
        menu->setFrame_withMainController_reelRead(Rect(0, 0, 320, 568), {}, reader);
        menu->layoutSubviewsWithScreenState(false);
        reader->calls.clear();
        return menu;
    }
    // Sends the button's action directly, without hit testing, so a button can be pressed even
    // while the column is folded in and the button is hidden.
    static void press(const std::shared_ptr<Button>& b) { b->sendActionsForControlEvents(kControlEventTouchUpInside); }
    std::shared_ptr<RecordingStrip> reader = std::make_shared<RecordingStrip>();
};

TEST_F(TuCaoMenuViewTest, StartsFromTheStoredSettingAndTellsTheReader) {
    UserConfig::shareUserConfigInstance()->setIsDisplayTuCao(false);
    auto menu = TuCaoMenuView::loadFromNib();
    menu->setFrame_withMainController_reelRead(Rect(0, 0, 320, 568), {}, reader);
    // With the setting off, setup alone tells the reader to stop twice and then to hide. The
    // repeated stop is part of the expected sequence, so a change in how setup reaches the reader
    // shows up here.
    EXPECT_EQ(reader->calls, (std::vector<std::string>{"stop", "stop", "hide"}));
    EXPECT_FALSE(menu->showTucaoflag());
    // Both icons name what the next press would do, not the present state: start while nothing
    // plays, show while the comments are hidden.
    EXPECT_EQ(menu->playImageName(), "ic_tucao_start.png");
    EXPECT_EQ(menu->showImageName(), "ic_tucao_show.png");

    // Play while hidden shows them, starts playing and turns the setting on.
    reader->calls.clear();
    press(menu->playTucaoBtn());
    EXPECT_EQ(reader->calls, (std::vector<std::string>{"play", "show"}));
    EXPECT_TRUE(UserConfig::shareUserConfigInstance()->isDisplayTuCao());
    EXPECT_EQ(menu->playImageName(), "ic_tucao_stop.png");
    EXPECT_EQ(menu->showImageName(), "ic_tucao_hide.png");
}

TEST_F(TuCaoMenuViewTest, EachButtonAsTheReaderHearsIt) {
    struct Case {
        const char* name;
        bool setting;
        int presses;
        std::vector<std::string> heard;
        bool shownAfter, settingAfter;
    };
    // The presses of a case add up on one bar, so the second case hears the first case's three
    // calls and then "show". Flag and setting are checked after the last press.
    const std::vector<Case> cases = {
        // Hiding while playing stops the playing first.
        {"hide while playing", true, 1, {"stop", "stop", "hide"}, false, false},
        {"show again", true, 2, {"stop", "stop", "hide", "show"}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto menu = bar(c.setting);
        for (int i = 0; i < c.presses; ++i) press(menu->showTucaoBtn());
        EXPECT_EQ(reader->calls, c.heard);
        EXPECT_EQ(menu->showTucaoflag(), c.shownAfter);
        EXPECT_EQ(UserConfig::shareUserConfigInstance()->isDisplayTuCao(), c.settingAfter);
    }

    // Play while shown flips playing only.
    auto menu = bar(true);
    // A bar built with the setting on is already playing, which is why the first press gives
    // "stop" and the second "play". No "show" or "hide" is heard, since the comments were visible
    // all along.
    press(menu->playTucaoBtn());
    press(menu->playTucaoBtn());
    EXPECT_EQ(reader->calls, (std::vector<std::string>{"stop", "play"}));

    // Previous and next stop playing, step, and show the comments for this reading only.
    menu = bar(false);
    // Starts hidden. Each step is heard as a stop followed by the step itself, and no "show" call
    // reaches the reader although the bar's own flag ends up true.
    press(menu->previousTucaoBtn());
    press(menu->nextTucaoBtn());
    EXPECT_EQ(reader->calls, (std::vector<std::string>{"stop", "previous", "stop", "next"}));
    EXPECT_TRUE(menu->showTucaoflag());
    EXPECT_EQ(menu->showImageName(), "ic_tucao_hide.png");
    EXPECT_FALSE(UserConfig::shareUserConfigInstance()->isDisplayTuCao()) << "the setting stays off";

    // The list still holds the four calls from the steps above, so just its last entry is
    // compared.
    press(menu->inputTucaoBtn());
    EXPECT_EQ(reader->calls.back(), "input");
}

TEST_F(TuCaoMenuViewTest, TheToggleFoldsTheColumnOutAboveItAndTouchesElsewherePassThrough) {
    auto menu = bar(true);
    EXPECT_TRUE(menu->isMenuFolded());
    // The toggle is 45 square in the bottom right corner: 320 - 45 = 275 and 568 - 45 = 523. The
    // status strip is 15 high on the bottom edge, 568 - 15 = 553, and ends at x 225, short of the
    // toggle.
    EXPECT_EQ(menu->tucaoBtnView()->frame(), Rect(275, 523, 45, 45));
    EXPECT_EQ(menu->tucaoMesView()->frame(), Rect(0, 553, 225, 15));
    EXPECT_EQ(menu->showTucaoBtn()->frame().origin.y, 568) << "folded in: just below the bottom edge";
    EXPECT_TRUE(menu->showTucaoBtn()->isHidden());

    press(menu->tucaoBtnView());
    advance(TuCaoMenuView::kFoldSeconds + 0.1);
    EXPECT_FALSE(menu->isMenuFolded());
    // Rows are 45 apart and the lowest begins 105 above the bottom edge, so the tops run 283, 328,
    // 373, 418, 463. The buttons are 40 wide against the right edge, hence x = 320 - 40 = 280.
    const double expectedY[] = {568 - 60 - 225, 568 - 60 - 180, 568 - 60 - 135, 568 - 60 - 90, 568 - 60 - 45};
    const std::shared_ptr<Button> column[] = {menu->showTucaoBtn(), menu->previousTucaoBtn(), menu->nextTucaoBtn(),
                                              menu->playTucaoBtn(), menu->inputTucaoBtn()};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(column[i]->frame(), Rect(280, expectedY[i], 40, 40)) << i;
        EXPECT_FALSE(column[i]->isHidden());
    }
    // The point (300, 300) lies in the first button, which covers x 280 to 320 and y 283 to 323.
    // The next point is left of the column, and the last is inside the status strip's frame yet
    // must still hit nothing.
    EXPECT_EQ(menu->hitTest(Point(300, 300)), menu->showTucaoBtn());
    EXPECT_EQ(menu->hitTest(Point(160, 300)), nullptr) << "the page below takes this touch";
    EXPECT_EQ(menu->hitTest(Point(20, 560)), nullptr) << "the label strip takes no touch";

    auto host = std::make_shared<View>(Rect(0, 0, 320, 568));
    host->setBackgroundColor(Color::white());
    host->addSubview(menu);
    menu->tucaoMesLabel()->setText("3/5  第2话");
    menu->tucaoNumLabel()->setText("12");
    EXPECT_LAYOUT_OK(host);
    // The picture is written just when the variable is set and not empty; an ordinary run skips
    // this step.
    if (const char* look = std::getenv("KUV_SNAPSHOT_DIR"); look && *look) {
        EXPECT_TRUE(Snapshot::writePNG(host, std::string(look) + "/tucao_menu.png"));
    }

    // The clock is not advanced after this call: the folded state and the hit test must change at
    // once, without waiting for an animation to end.
    menu->hideTucaoMenu();
    EXPECT_TRUE(menu->isMenuFolded());
    EXPECT_EQ(menu->hitTest(Point(300, 300)), nullptr);
    EXPECT_LAYOUT_OK(host);
}

// The bar and the toggle lie over the strip's last rows, drawn again at every frame of a scroll: each is
// drawn once into a picture that later frames lay over (the toggle's icon would otherwise be scaled at every
// frame at a scale such as 1.709).
TEST_F(TuCaoMenuViewTest, TheBarAndTheToggleAreDrawnOnceAndLaidOverAtLaterFrames) {
    auto menu = bar(true);
    auto host = std::make_shared<View>(Rect(0, 0, 320, 568));
    host->setBackgroundColor(Color::black());
    host->addSubview(menu);
    RenderOptions options;
    options.scale = 1.709;
    ASSERT_TRUE(Renderer::render(*host, options));
    // A braced list needs one element type, so the button pointer is cast to a View pointer to
    // match the strip's.
    for (const auto& kept : {std::static_pointer_cast<View>(menu->tucaoBtnView()), menu->tucaoMesView()}) {
        // Holding a reference keeps the first picture alive through the second render. A new
        // picture therefore cannot get the same address, and equal pointers really mean that the
        // picture was reused.
        const std::shared_ptr<void> picture = kept->layer().rasterPicture;
        ASSERT_TRUE(picture) << "drawn into a picture of its own";
        ASSERT_TRUE(Renderer::render(*host, options));
        EXPECT_EQ(kept->layer().rasterPicture, picture) << "the same picture laid over again";
        EXPECT_FALSE(kept->layer().rasterStale);
    }
}

TEST_F(TuCaoMenuViewTest, TheStatusLineLeavesOutAnUnknownBatteryLevel) {
    // The level is a fraction shown as whole percent, 0.05 giving 5%. A level of -1 means unknown
    // and drops the battery part, so the line begins with the clock.
    struct Case {
        double level;
        int network;
        std::string start, end;
    } cases[] = {
        {0.8, ReachableViaWiFi, "电量:80% ", " WIFI"},
        {0.05, ReachableViaWWAN, "电量:5% ", " 3G"},
        {-1, NotReachable, "", " 无网"},
    };
    for (const auto& c : cases) {
        Device::setBatteryLevelForTests(c.level);
        Reachability::forceStatus(c.network);
        const std::string line = TuCaoMenuView::getCurrentSystemMes();
        SCOPED_TRACE(line);
        // Searching backwards from position 0 can match just at the start, which makes this a
        // prefix test. An empty prefix matches any line, so for the unknown level the length check
        // below does the work.
        EXPECT_EQ(line.rfind(c.start, 0), 0u);
        EXPECT_EQ(line.find("-100"), std::string::npos);
        // The sizes are unsigned, so a line shorter than the ending would wrap the subtraction
        // below; the assertion stops the test before that.
        ASSERT_GE(line.size(), c.end.size());
        EXPECT_EQ(line.substr(line.size() - c.end.size()), c.end);
        // The clock sits between: "HH:mm".
        EXPECT_EQ(line.size(), c.start.size() + 5 + c.end.size());
    }

    // The bar refreshes the line every 30 s.
    Device::setBatteryLevelForTests(0.5);
    auto menu = bar(true);
    EXPECT_EQ(menu->systemMesLabel()->text().rfind("电量:50% ", 0), 0u);
    // Changing the level does not touch the label by itself; the new value appears once the clock
    // has passed the refresh interval.
    Device::setBatteryLevelForTests(0.4);
    advance(TuCaoMenuView::kStatusRefreshSeconds + 0.1);
    EXPECT_EQ(menu->systemMesLabel()->text().rfind("电量:40% ", 0), 0u);
}

TEST_F(TuCaoMenuViewTest, BatteryMonitoringRunsWhileTheBarLives) {
    // Monitoring is switched off first so the test does not depend on what ran before. Even a
    // forced level of 0.7 then reads as -1.
    Device::setBatteryMonitoringEnabled(false);
    Device::setBatteryLevelForTests(0.7);
    EXPECT_EQ(Device::batteryLevel(), -1);  // nothing is read while nobody monitors
    auto menu = bar(true);
    EXPECT_TRUE(Device::isBatteryMonitoringEnabled());
    EXPECT_EQ(menu->systemMesLabel()->text().rfind("电量:70% ", 0), 0u);
    // Dropping this pointer has to destroy the bar, because that is what switches monitoring off.
    // A strong reference kept elsewhere, for example by the repeating refresh, would leave
    // monitoring on and fail the check below.
    menu.reset();
    EXPECT_FALSE(Device::isBatteryMonitoringEnabled());
}

}  // namespace
