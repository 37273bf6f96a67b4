// The reading menu: its layout in both orientations, which taps it lets through to the page, the
// buttons that forward to the reading controller, the slider's rounding, the image-quality sheet with
// its lock, mark, red dot and announced reload, and the orientation and reading-mode switches that put
// a fresh reader in place at the same page.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PageViewsTestSupport.h"
#include "ReaderTestSupport.h"
#include "class/reader/GuideView.h"
#include "class/reader/MenuView.h"
#include "class/reader/ReadHomePageController2.h"
#include "class/reader/ReelReadViewController2.h"
#include "class/reader/ReadingMenuHost.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Slider.h"

using namespace platform;

namespace {

using MenuText = std::optional<std::string>;

// What a reading controller hears from its menu, in order.
struct MenuCalls {
    // Messages are kept as short words in arrival order, so one comparison with a whole list
    // checks the order and also that nothing extra was sent.
    std::vector<std::string> calls;
    // The place both fake readers say they are at. A switch has to hand these three ids on
    // unchanged, so they turn up again in menuGMade.
    MenuText comic = "c9", chapter = "ch2", page = "p7";
};

// A reader that can be presented and also owns the menu. Its overrides do nothing but log, so a
// test sees what the menu sent without any panel opening.
class MenuPagedReader : public pagetest::FakePagedReader, public ReadingMenuHost {
public:
    MenuCalls log;
    void popUpChapterView() override { log.calls.push_back("chapters"); }
    void backPreviousPage() override { log.calls.push_back("back"); }
    void popUpLuminanceView() override { log.calls.push_back("luminance"); }
    void addBookmark() override { log.calls.push_back("addBookmark"); }
    void popUpBookmarkView() override { log.calls.push_back("bookmarks"); }
    void popUpHelpView() override { log.calls.push_back("help"); }
    void quickTurnPage(int64_t page) override { log.calls.push_back("page " + std::to_string(page)); }
    // The flag is part of the logged word, so a reload sent with the wrong value fails the
    // comparison too.
    void UpdateDataWithPhtotStatus(bool changed) override { log.calls.push_back(changed ? "reload YES" : "reload NO"); }
    MenuText comicId() const override { return log.comic; }
    MenuText chapterId() const override { return log.chapter; }
    MenuText pageId() const override { return log.page; }
};

// Logs only help and page turns. Other menu messages leave no trace in this log, so an empty log
// here does not prove that none were sent.
class MenuStripReader : public pagetest::FakeStripReader, public ReadingMenuHost {
public:
    MenuCalls log;
    void popUpHelpView() override { log.calls.push_back("help"); }
    void quickTurnPage(int64_t page) override { log.calls.push_back("page " + std::to_string(page)); }
    MenuText comicId() const override { return log.comic; }
    MenuText chapterId() const override { return log.chapter; }
    MenuText pageId() const override { return log.page; }
};

// The readers the factory made for the switches, with the place they were asked to open at.
std::vector<std::vector<std::string>> menuGMade;
// Handed to ReadComicManager as the maker of paged readers. It notes the kind and the place before
// making the reader; a missing id is noted as an empty string, so the two cannot be told apart in
// menuGMade.
std::shared_ptr<ViewController> menuMakePaged(const MenuText& comic, const MenuText& chapter,
                                              const MenuText& page) {
    menuGMade.push_back({"paged", comic.value_or(""), chapter.value_or(""), page.value_or("")});
    return std::make_shared<MenuPagedReader>();
}
std::shared_ptr<ViewController> menuMakeStrip(const MenuText& comic, const MenuText& chapter,
                                              const MenuText& page) {
    menuGMade.push_back({"strip", comic.value_or(""), chapter.value_or(""), page.value_or("")});
    return std::make_shared<MenuStripReader>();
}

// Turns a missing image into the word "none", so tests can compare the absence of an image like
// any name and never dereference null.
std::string menuImageName(const ImagePtr& image) {
    return image ? image->name() : "none";
}

// Puts a logging paged reader on screen with the menu from the nib on top of its view. Tests press
// the menu's controls and then look at the reader's log, at menuGMade, or at what root presents.
class ReadingMenuTest : public readertest::ReaderTest {
protected:
    void SetUp() override {
        readertest::ReaderTest::SetUp();
        // The mode switch lays its grey cover on the app's window, so the app needs to have one
        // before a test presses the button.
        app->setWindow(window);
        // The list lives at namespace level and outlasts a test; without clearing it, the checks
        // for exactly one made reader would count earlier switches.
        menuGMade.clear();
        ReadComicManager::setReaderMakers(menuMakePaged, menuMakeStrip);
        // Fixed starting point for the switches: upright and paged. One press of the orientation
        // button must then give false here, and one press of the mode button must turn the next
        // setting to true.
        UserConfig::shareUserConfigInstance()->setIsVerticalScreen(true);
        UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(false);
        reader = std::make_shared<MenuPagedReader>();
        // Presented without animation, and from root, because the switch tests read root's
        // presented controller to find which reader is open.
        root->presentViewController(reader, false);
        menu = NibRegistry::firstObject<MenuView>(MenuView::kNibName);
        ASSERT_TRUE(menu);
        menu->setReadHomeController(reader);
        // State 0 is the upright layout and 1 the sideways one. The upright frames are in place
        // before a test body starts.
        menu->layoutSubviewsWithScreenState(0);
        reader->view()->addSubview(menu);
    }
    // The makers are static and would reach into later tests, so they are taken out here. The
    // sheet and the screen are put back first, while the base fixture's set-up still stands.
    void TearDown() override {
        ActionSheet::dismissAll();
        Screen::mainScreen().reset();
        ReadComicManager::setReaderMakers(nullptr, nullptr);
        readertest::ReaderTest::TearDown();
    }
    // Hands out the log itself, not a copy, so a test can clear it between rounds. It needs the
    // fixture's reader, so it must not be called after reader has been reset.
    std::vector<std::string>& calls() { return reader->log.calls; }

    std::shared_ptr<MenuPagedReader> reader;
    std::shared_ptr<MenuView> menu;
};

// ---- Layout ----

TEST_F(ReadingMenuTest, UprightLayoutPutsTheSixButtonsInTwoRows) {
    // SetUp has already laid the menu out for state 0. The bottom bar is 100 high and ends at the
    // screen's lower edge: 568 - 100 = 468.
    EXPECT_EQ(menu->frame(), Rect(0, 0, 320, 568));
    EXPECT_EQ(menu->topToolBar()->frame(), Rect(0, 0, 320, 70));
    EXPECT_EQ(menu->bottomToolBar()->frame(), Rect(0, 468, 320, 100));
    EXPECT_EQ(menu->readStatusBtn()->frame(), Rect(245, 12, 30, 30));
    EXPECT_EQ(menu->comicBasicInf()->frame(), Rect(36, 12, 210, 23));
    EXPECT_EQ(menu->chapterBtn()->frame(), Rect(277, 5, 40, 46));
    EXPECT_EQ(menu->turnPageSlider()->frame(), Rect(36, 44, 275, 22));
    // Button frames are relative to their bar. The first row starts at 0 and the second at 50, so
    // two rows of 50 fill the bar's 100 points.
    EXPECT_EQ(menu->screenStateBtn()->frame(), Rect(21, 0, 64, 50));
    EXPECT_EQ(menu->addBookmarkBtn()->frame(), Rect(233, 0, 64, 50));
    EXPECT_EQ(menu->myBookmarkBtn()->frame(), Rect(21, 50, 64, 50));
    EXPECT_EQ(menu->modelStateBtn()->frame(), Rect(233, 50, 64, 50));
    EXPECT_EQ(menu->bottomBackgroundView()->frame(), menu->bottomToolBar()->frame());
    EXPECT_EQ(menu->topBackgroundView()->frame(), menu->topToolBar()->frame());
    // The picture names the orientation a press leads to, not the present one: "horizontal" while
    // upright, "upright" while sideways.
    EXPECT_EQ(menuImageName(menu->screenStateBtn()->imageForState(kControlStateNormal)), "horizontal");
    EXPECT_EQ(menuImageName(menu->luminanceBtn()->imageForState(kControlStateNormal)),
              "horizontaladjustluminance");
    EXPECT_EQ(menuImageName(menu->helpBtn()->imageForState(kControlStateNormal)), "horizontalhelp");
}

TEST_F(ReadingMenuTest, SidewaysLayoutIsOneRowWhateverTheSystemReports) {
    // From system version 8 the bounds turn with the screen; before, they stay upright: same frames.
    for (bool turned : {true, false}) {
        SCOPED_TRACE(turned ? "turned bounds" : "upright bounds");
        Screen::mainScreen().setLandscape(turned);
        menu->layoutSubviewsWithScreenState(1);
        EXPECT_EQ(menu->frame(), Rect(0, 0, 568, 320));
        EXPECT_EQ(menu->readStatusBtn()->frame(), Rect(485, 12, 30, 30));
        EXPECT_EQ(menu->comicBasicInf()->frame(), Rect(40, 12, 280, 23));
        EXPECT_EQ(menu->turnPageSlider()->frame(), Rect(40, 44, 516, 22));
        EXPECT_EQ(menu->bottomToolBar()->frame(), Rect(0, 270, 568, 50));
        // Six equal columns share the width, each 568 / 6, about 94.67 points. Counting from 0,
        // the bookmark button is column 3 and starts at 284; the mode button is column 5 and
        // starts at about 473.33.
        const double b = 568.0 / 6;
        EXPECT_EQ(menu->screenStateBtn()->frame(), Rect(0, 0, b, 50));
        EXPECT_EQ(menu->myBookmarkBtn()->frame(), Rect(3 * 568.0 / 6, 0, b, 50));
        EXPECT_EQ(menu->modelStateBtn()->frame(), Rect(5 * 568.0 / 6, 0, b, 50));
        EXPECT_EQ(menuImageName(menu->screenStateBtn()->imageForState(kControlStateNormal)), "upright");
    }
    Screen::mainScreen().reset();
}

TEST_F(ReadingMenuTest, TheModeButtonCarriesTheRedPointOnlyOnTheFirstOpening) {
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    // Gives the button a known picture, so the test can tell that a layout pass leaves it alone.
    menu->modelStateBtn()->setImage(Image::named("turnpage_2"));
    status->setShowComicGuideCount(1);
    menu->layoutSubviewsWithScreenState(0);
    EXPECT_EQ(menuImageName(menu->modelStateBtn()->imageForState(kControlStateNormal)), "turnpage_2");
    // Looks the dot up afresh on each call, since it may not exist until a layout pass has needed
    // it.
    auto dot = [&] { return menu->modelStateBtn()->viewWithTag(MenuView::kModeDotTag); };
    EXPECT_TRUE(!dot() || dot()->isHidden());
    // A count of 0 stands for the first opening. The dot follows the count only when the menu is
    // laid out again, hence the call after each change.
    status->setShowComicGuideCount(0);
    menu->layoutSubviewsWithScreenState(0);
    // The point lies beside the mode's picture, which stays.
    EXPECT_EQ(menuImageName(menu->modelStateBtn()->imageForState(kControlStateNormal)), "turnpage_2");
    ASSERT_TRUE(dot());
    EXPECT_FALSE(dot()->isHidden());
    const Rect button = menu->modelStateBtn()->bounds();
    EXPECT_TRUE(button.contains(dot()->frame()));
    // The dot must start in the right half of the button, clear of the middle of the picture.
    EXPECT_GE(dot()->frame().minX(), button.midX());
    status->setShowComicGuideCount(1);
    menu->layoutSubviewsWithScreenState(0);
    // The dot is hidden again, not taken out: this line dereferences it, so removing the view
    // would crash the test.
    EXPECT_TRUE(dot()->isHidden());
}

TEST_F(ReadingMenuTest, OnlyTheBarsTakeTouchesTheRestReachesThePage) {
    int pageTaps = 0;
    auto page = Button::create(reader->view()->bounds());
    page->addAction([&](Control&) { ++pageTaps; }, kControlEventTouchUpInside);
    // The page button goes below the menu, so it hears a tap only when the menu declines the
    // point.
    reader->view()->insertSubview_belowSubview(page, menu);
    // y = 300 lies between the top bar, which ends at 70, and the bottom bar, which starts at 468.
    reader->view()->simulateTap(Point(160, 300));
    EXPECT_EQ(pageTaps, 1);
    reader->view()->simulateTap(Point(5, 60));   // top bar, no control there
    reader->view()->simulateTap(Point(2, 560));  // bottom bar
    EXPECT_EQ(pageTaps, 1);
    // A bar's lower edge is not part of it: with a height of 70, y = 69 is still inside and y = 70
    // already belongs to the page.
    EXPECT_FALSE(menu->pointInside(Point(160, 70)));
    EXPECT_TRUE(menu->pointInside(Point(160, 69)));
}

// ---- Forwarding ----

TEST_F(ReadingMenuTest, ButtonsForwardToTheOwner) {
    // The order of this list is the order expected in the log below, since each action is
    // delivered before the next button is pressed.
    for (const auto& button : {menu->chapterBtn(), menu->backBtn(), menu->luminanceBtn(), menu->addBookmarkBtn(),
                               menu->myBookmarkBtn(), menu->helpBtn()})
        button->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_EQ(calls(), (std::vector<std::string>{"chapters", "back", "luminance", "addBookmark", "bookmarks", "help"}));

    // The strip reader as owner gets the same messages; with the owner gone nothing is sent.
    auto strip = std::make_shared<MenuStripReader>();
    auto other = MenuView::loadFromNib();
    other->setReelReadController(strip);
    other->helpBtnClick();
    EXPECT_EQ(strip->log.calls, (std::vector<std::string>{"help"}));
    // This drops the only strong reference to the strip reader. The menu must not keep its owner
    // alive, which the last check of this test confirms.
    strip.reset();
    other->helpBtnClick();
    other->readStatusBtnClick();
    other->changeReadModel();
    EXPECT_FALSE(other->reelReadController());
}

TEST_F(ReadingMenuTest, SliderRoundsHalfUp) {
    // Halves go up: 3.5 gives 4 while 3.49 gives 3, and 0.4999 still gives 0. The function does
    // not add 1, so 0 is a possible page.
    struct Case { double value; int64_t page; } cases[] = {{3.49, 3}, {3.5, 4}, {0, 0}, {0.4999, 0}, {7.99, 8}, {12, 12}};
    for (const auto& c : cases) EXPECT_EQ(MenuView::pageForSliderValue(c.value), c.page) << c.value;
    auto slider = menu->turnPageSlider();
    // The maximum is raised before the value is set, because a slider in the manner of UIKit cuts
    // a value down to its current range.
    slider->setMaximumValue(20);
    slider->setValue(3.49);
    // The first turn calls the method directly; the second comes from a simulated slide, which
    // also proves that the slider is wired to it.
    menu->quickTurnPage();
    slider->simulateSlide(3.5);
    EXPECT_EQ(calls(), (std::vector<std::string>{"page 3", "page 4"}));
}

// ---- Image quality ----

TEST_F(ReadingMenuTest, LockedQualityShowsTheNoticeAndNoSheet) {
    menu->setLockReadStatus(true);
    menu->readStatusBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_FALSE(ActionSheet::visibleSheet());
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{"无法切换,请到优质的网络环境下阅读^_^"}));
    // A press while locked does not count as the first use, so the flag that retires the red dot
    // stays unset.
    EXPECT_FALSE(UserDefaults::standard().boolForKey("firstBtn"));
}

TEST_F(ReadingMenuTest, SheetMarksTheCurrentQuality) {
    const Color grey(0.88, 0.88, 0.88, 1);
    // The marked button is the status minus one: 2 marks button 1 and 3 marks button 2. Status 0
    // has no button of its own and marks the first, as 1 does.
    struct Case { int64_t status; long marked; } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        AppGlobalData::shareAppGlobalData()->appStatus()->setReadStatus(c.status);
        menu->readStatusBtnClick();
        auto sheet = ActionSheet::visibleSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->title(), "选择阅读模式^_^");
        ASSERT_EQ(sheet->numberOfButtons(), 4);
        EXPECT_EQ(sheet->buttonTitleAtIndex(0), "高清（流量消耗中等）");
        EXPECT_EQ(sheet->buttonTitleAtIndex(1), "标清（节省流量）");
        EXPECT_EQ(sheet->buttonTitleAtIndex(2), "遇异常请点这里（费流量）");
        EXPECT_EQ(sheet->cancelButtonIndex(), 3);
        for (long i = 0; i < 3; ++i)
            EXPECT_EQ(sheet->buttonAtIndex(i)->backgroundColor() == grey, i == c.marked) << i;
        // The sheet is closed before the next round, so visibleSheet cannot answer with the one
        // from the previous status.
        ActionSheet::dismissAll();
    }
}

TEST_F(ReadingMenuTest, CancellingChangesNothingButTheRedDotGoesForGood) {
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    status->setReadStatus(2);
    auto dot = View::create(Rect(25, 0, 8, 8));
    dot->setTag(MenuView::kRedDotTag);
    menu->readStatusBtn()->addSubview(dot);
    menu->readStatusBtnClick();
    // The dot goes with the press itself, before anything is chosen, and the stored flag records
    // it. Cancelling afterwards does not bring it back.
    EXPECT_FALSE(dot->superview());
    EXPECT_TRUE(UserDefaults::standard().boolForKey("firstBtn"));
    ASSERT_TRUE(ActionSheet::visibleSheet());
    EXPECT_TRUE(ActionSheet::visibleSheet()->clickButtonAtIndex(3));
    // The condition is never true, so the loop runs the full 1.3 seconds. That is longer than the
    // one-second delay of a reload, so a reload scheduled by mistake would be in the log.
    RunLoop::main().runUntil([] { return false; }, 1.3);
    EXPECT_EQ(status->readStatus(), 2);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(menuImageName(menu->readStatusBtn()->backgroundImageForState(kControlStateNormal)), "none");
}

TEST_F(ReadingMenuTest, ChoosingAQualityAnnouncesItStoresItAndReloadsASecondLater) {
    struct Case { long button; const char* image; const char* notice; } cases[] = {
        {0, "gao", "您已开启高清模式^_^"}, {1, "biao", "您已开启标清模式^_^"}, {2, "jian", "您已开启兼容模式^_^"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        // Removes the previous round's reload; otherwise the check that nothing is sent at once
        // would fail from the second round on.
        calls().clear();
        menu->readStatusBtnClick();
        ASSERT_TRUE(ActionSheet::visibleSheet());
        ActionSheet::visibleSheet()->clickButtonAtIndex(c.button);
        EXPECT_EQ(menuImageName(menu->readStatusBtn()->backgroundImageForState(kControlStateNormal)),
                  c.image);
        // Buttons count from 0 and stored qualities from 1, so button 2 stores 3.
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->appStatus()->readStatus(), c.button + 1);
        const auto huds = hudTexts();
        EXPECT_NE(std::find(huds.begin(), huds.end(), c.notice), huds.end());
        EXPECT_TRUE(calls().empty());  // not before the second is over
        EXPECT_TRUE(runUntil([&] { return !calls().empty(); }, 3));
        EXPECT_EQ(calls(), (std::vector<std::string>{"reload YES"}));
    }
    // The choice outlives the process: the archived status says the same.
    auto stored = AppGlobalData::loadAppStatus();
    // Reads the archive again instead of asking the status in memory. The last round pressed
    // button 2, so 3 is expected.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->readStatus(), 3);
}

TEST_F(ReadingMenuTest, AnUnknownQualityKeepsTheImageButStillReloads) {
    // Sets a known picture first. With false the change is silent, so no notice appears.
    menu->changeReadStatusBtnBGImg_WithBool(2, false);
    EXPECT_EQ(menuImageName(menu->readStatusBtn()->backgroundImageForState(kControlStateNormal)), "biao");
    EXPECT_TRUE(hudTexts().empty());
    // 7 matches none of the qualities, so the picture from the call before stays; true still asks
    // for the reload.
    menu->changeReadStatusBtnBGImg_WithBool(7, true);
    EXPECT_EQ(menuImageName(menu->readStatusBtn()->backgroundImageForState(kControlStateNormal)), "biao");
    EXPECT_TRUE(runUntil([&] { return !calls().empty(); }, 3));
    EXPECT_EQ(calls(), (std::vector<std::string>{"reload YES"}));
}

TEST_F(ReadingMenuTest, AReloadDueAfterTheMenuIsGoneIsDropped) {
    menu->changeReadStatusBtnBGImg_WithBool(1, true);
    // The reader's view also holds the menu. Resetting only the fixture's pointer would leave it
    // alive and the reload would arrive.
    menu->removeFromSuperview();
    menu.reset();
    RunLoop::main().runUntil([] { return false; }, 1.3);
    // The reader is still there to log a call, so an empty log means the pending reload ended with
    // the menu.
    EXPECT_TRUE(calls().empty());
}

// ---- Switches ----

TEST_F(ReadingMenuTest, ReadingModeSwitchPutsAStripReaderAtTheSamePageBehindAGreyCover) {
    // A weak pointer, so that watching the old reader does not keep it alive.
    std::weak_ptr<MenuPagedReader> old = reader;
    menu->modelStateBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_TRUE(UserConfig::shareUserConfigInstance()->isJuanZhiModel());
    EXPECT_TRUE(UserDefaults::standard().boolForKey("KIsJuanZhiModel"));
    EXPECT_TRUE(app->isChangeReadModel());
    ASSERT_EQ(menuGMade.size(), 1u);
    // The new reader's kind follows the changed setting, while the three ids come from the reader
    // being left.
    EXPECT_EQ(menuGMade[0], (std::vector<std::string>{"strip", "c9", "ch2", "p7"}));
    auto shown = root->presentedViewController();
    EXPECT_TRUE(std::dynamic_pointer_cast<MenuStripReader>(shown));
    EXPECT_FALSE(reader->presentingViewController());  // dismissed at once, no animation
    auto cover = app->readPageLoadView();
    ASSERT_TRUE(cover);
    // A square of the screen's longer side covers the window both upright, at 320 × 568, and
    // sideways, at 568 × 320.
    EXPECT_EQ(cover->frame(), Rect(0, 0, 568, 568));
    EXPECT_EQ(cover->superview(), window);
    EXPECT_EQ(cover->backgroundColor(), Color::gray());
    // The old reader and its menu can go now.
    reader.reset();
    menu.reset();
    // With the test's own references gone, the reader must be freed. A reference left in the app,
    // the root or the menu would show up here.
    EXPECT_FALSE(old.lock());
}

TEST_F(ReadingMenuTest, OrientationSwitchFlipsTheSettingAndReopensTheSameKindOfReader) {
    menu->screenStateBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_FALSE(UserConfig::shareUserConfigInstance()->isVerticalScreen());
    EXPECT_FALSE(app->isChangeReadModel());
    ASSERT_EQ(menuGMade.size(), 1u);
    EXPECT_EQ(menuGMade[0], (std::vector<std::string>{"paged", "c9", "ch2", "p7"}));
    EXPECT_TRUE(std::dynamic_pointer_cast<MenuPagedReader>(root->presentedViewController()));
    // The kind is the same but the object is new: the orientation switch makes another reader and
    // does not turn the open one.
    EXPECT_NE(root->presentedViewController(), reader);
}

// Turning the window goes on with the same reading: the turned reader is no new opening, so it brings
// no first-use guide and leaves the count of openings as it was.
TEST_F(ReadingMenuTest, ATurnedReaderBringsNoGuideOfItsOwn) {
    // Without makers, ReadComicManager falls back to the real readers. The guide belongs to those,
    // so the fakes could not show whether it comes.
    ReadComicManager::setReaderMakers(nullptr, nullptr);
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    // 0 is the count at which a first opening would bring the guide, so its absence below is due
    // to the switch and not to an earlier opening.
    status->setShowComicGuideCount(0);
    menu->screenStateBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    auto turned = std::dynamic_pointer_cast<ReadHomePageController2>(root->presentedViewController());
    ASSERT_TRUE(turned);
    RunLoop::main().runUntil([] { return false; }, 1.0);  // past the moment a guide would come
    EXPECT_EQ(status->showComicGuideCount(), 0);
    for (const auto& v : turned->view()->subviews()) EXPECT_FALSE(std::dynamic_pointer_cast<GuideView>(v));
    // The real reader starts loads of its own. It is dismissed and the loaders are waited for
    // before its manager is taken away, so no load is still running when the test ends.
    turned->dismissViewControllerAnimated(false);
    waitForLoaders();
    turned->setReadComicManager(nullptr);
}

TEST_F(ReadingMenuTest, ASwitchAlsoClosesWhatTheReaderPresents) {
    auto panel = std::make_shared<ViewController>();
    // The reader now has a controller on top of it, so the switch has to close two levels before
    // the new reader can be presented from root.
    reader->presentViewController(panel, false);
    menu->changeReadModel();
    EXPECT_FALSE(panel->presentingViewController());
    EXPECT_TRUE(std::dynamic_pointer_cast<MenuStripReader>(root->presentedViewController()));
}

// A maker that fails: it answers null for whatever place it is asked for.
ReadComicManager::ReaderMaker menuGMakeNothing = [](const MenuText&, const MenuText&, const MenuText&) {
    return std::shared_ptr<ViewController>();
};

TEST_F(ReadingMenuTest, WithoutANewReaderTheOpenOneStays) {
    // No reader can be made: switching leaves the open reader on screen, without the grey cover.
    ReadComicManager::setReaderMakers(menuGMakeNothing, menuGMakeNothing);
    // From the strip setting the switch asks for a paged reader. Both makers fail here, so the
    // outcome does not depend on the direction.
    UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(true);
    menu->changeReadModel();
    EXPECT_EQ(root->presentedViewController(), reader);
    EXPECT_FALSE(app->readPageLoadView());
}

TEST_F(ReadingMenuTest, SwitchingToThePagedModeOpensThePagedReaderAtThePage) {
    ReadComicManager::setReaderMakers(nullptr, nullptr);
    // The direction comes from this setting, not from the kind of reader that is open: the
    // fixture's reader is a paged one, yet the switch goes to paged.
    UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(true);
    menu->changeReadModel();
    EXPECT_FALSE(UserConfig::shareUserConfigInstance()->isJuanZhiModel());
    auto paged = std::dynamic_pointer_cast<ReadHomePageController2>(root->presentedViewController());
    ASSERT_TRUE(paged);
    // The fixture still holds the old reader after its dismissal, so its ids can be compared with
    // those of the new one.
    EXPECT_EQ(paged->comicId(), reader->comicId());
    EXPECT_EQ(paged->chapterId(), reader->chapterId());
    EXPECT_EQ(paged->pageId(), reader->pageId());
    paged->dismissViewControllerAnimated(false);
    waitForLoaders();
    paged->setReadComicManager(nullptr);
}

TEST_F(ReadingMenuTest, SwitchingToTheStripModeOpensTheStripReaderAtThePage) {
    ReadComicManager::setReaderMakers(nullptr, nullptr);
    // SetUp left the setting at paged, so one switch leads to the strip reader.
    menu->changeReadModel();
    auto strip = std::dynamic_pointer_cast<ReelReadViewController2>(root->presentedViewController());
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->comicId(), reader->comicId());
    EXPECT_EQ(strip->chapterId(), reader->chapterId());
    EXPECT_EQ(strip->pageId(), reader->pageId());
    // The reader is dismissed before its manager is cleared, so it is off screen by the time it
    // loses it.
    strip->dismissViewControllerAnimated(false);
    strip->setReadComicManager(nullptr);
}

}  // namespace
