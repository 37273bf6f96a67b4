// The bookshelf tab: its header buttons, the paging view and what each button means on each page.
#include <gtest/gtest.h>

#include "class/common/Notices.h"
#include "class/library/Kuv_Two_CollectionViewController.h"
#include "class/library/Kuv_Two_HistoryViewController.h"
#include "platform/render/Snapshot.h"
#include "tests/support/LayoutCheck.h"
#include "platform/uikit/BackGesture.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/ScrollView.h"
#include "tests/class/library/LibraryTestSupport.h"

using namespace platform;

namespace librarytest {
namespace {

class BookshelfTabTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // Each observer appends its own name, giving one ordered log across all the notifications.
        // Capturing the pointer is enough, as the names are literals that last for the whole run.
        for (const char* name : {"isCollection", "isRead", "allDownLoad", "allStop", "delCollection", "delRead", "OpenLJT",
                                 "CloseLJT", "kShouldChangeBookshelfButtonBadgeStatusNotification"}) {
            NotificationCenter::defaultCenter().addObserver(name, [this, name](const Notification&) {
                posted.push_back(name);
            });
        }
    }
    // The tests read a button's state from the name of its picture, since that is what the user
    // sees change.
    std::string yunImage() const { return MyCollectionViewController::imageNameOf(tab->yunBtn); }
    std::string delImage() const { return MyCollectionViewController::imageNameOf(tab->delBtn); }
    // Pages count from 0 while the tab buttons carry tags from 100, so page 1 is the button tagged
    // 101.
    void tapTab(long index) { tab->tabButtonPressed(*tab->tabButton(100 + index)); }
    std::vector<std::string> posted;
};

TEST_F(BookshelfTabTest, TheTabHoldsTheThreePagesSideBySideWithEveryButtonShown) {
    showTab();
    // Stops the test here if a page is missing, as the checks below go through these pointers.
    ASSERT_TRUE(tab->contentView && tab->contentView->cvc && tab->contentView->hvc && tab->contentView->dvc);
    const double w = Screen::mainScreen().bounds().size.width;
    // The view starts at 64 and is 98 shorter than the screen, which leaves 34 below it: on a
    // height of 667 it is 569 high and ends at 633.
    EXPECT_EQ(tab->contentView->frame(), Rect(0, 64, w, Screen::mainScreen().bounds().size.height - 98));
    EXPECT_EQ(tab->contentView->cvc->view()->frame().origin.x, 0);
    EXPECT_EQ(tab->contentView->hvc->view()->frame().origin.x, w);
    EXPECT_EQ(tab->contentView->dvc->view()->frame().origin.x, 2 * w);
    EXPECT_TRUE(tab->tabButton(100)->isSelected());
    EXPECT_EQ(tab->selectedTabIndex(), 100);
    EXPECT_EQ(yunImage(), "cloud_two");
    EXPECT_EQ(delImage(), "two_lajitong");
    for (long tag = 100; tag < 103; ++tag) EXPECT_FALSE(tab->tabButton(tag)->titleForState(kControlStateNormal).empty());
    EXPECT_SCREEN_OK(window, "bookshelf-tab");
}

TEST_F(BookshelfTabTest, TheCloudButtonAsksThePageOnScreen) {
    showTab();
    // Discards what showing the tab posted, so the log holds only the effects of the presses.
    posted.clear();
    tab->clickYun();
    tapTab(1);
    tab->clickYun();
    // The first tab tap added no CloseLJT, whereas the tap on the third tab below does, because
    // the change is judged against the type kept from the previous tap.
    EXPECT_EQ(posted, (std::vector<std::string>{"isCollection", "isRead"}));
    posted.clear();
    tapTab(2);  // the page type changed since the previous tap
    // On the downloads page the picture names what the next press will do, so it flips after each
    // press: the first posts allDownLoad, the second allStop.
    EXPECT_EQ(yunImage(), "allDownLoadBtn@2x");
    tab->clickYun();
    EXPECT_EQ(yunImage(), "allStopBtn@2x");
    tab->clickYun();
    EXPECT_EQ(yunImage(), "allDownLoadBtn@2x");
    EXPECT_EQ(posted, (std::vector<std::string>{"CloseLJT", "allDownLoad", "allStop"}));
}

TEST_F(BookshelfTabTest, ADownloadStartedFromARowMakesTheNextPressStopAll) {
    showTab(2);
    // Stands in for a row starting a download; no press of the cloud button has happened yet.
    NotificationCenter::defaultCenter().post("downing");
    EXPECT_EQ(yunImage(), "allStopBtn@2x");
    tab->clickYun();
    EXPECT_EQ(posted.back(), "allStop");
    // Puts the cloud button's state back to 0 without a press, so no start or stop is sent for it.
    NotificationCenter::defaultCenter().post("changeCloudType");
    EXPECT_EQ(tab->cloudType(), 0);
}

// The page's type is 1 while deleting and 0 otherwise, and it has to move together with the
// picture, or the button would offer the wrong action.
TEST_F(BookshelfTabTest, TheDeleteButtonTogglesThePageDeleteModeAndFlipsItsPicture) {
    showTab();
    tab->clickDel(tab->delBtn);
    EXPECT_EQ(posted.back(), "delCollection");
    EXPECT_EQ(delImage(), "two_back_lajitong");
    EXPECT_EQ(tab->contentView->cvc->type(), 1);
    tab->clickDel(tab->delBtn);
    EXPECT_EQ(delImage(), "two_lajitong");
    EXPECT_EQ(tab->contentView->cvc->type(), 0);
    tapTab(1);
    tab->clickDel(tab->delBtn);
    // The same button sends a different notification on the history page, as the page on screen
    // decides who is asked.
    EXPECT_EQ(posted.back(), "delRead");
    EXPECT_EQ(delImage(), "two_back_lajitong");
}

// In delete mode the button shows its way back, and Escape takes it as a tap would; out of it, Escape
// leaves the tab alone (it does not start deleting).
TEST_F(BookshelfTabTest, EscapeLeavesDeleteModeAndOnlyThen) {
    showTab();
    for (long page : {0L, 1L}) {
        SCOPED_TRACE(page);
        tapTab(page);
        // False means that nothing took the gesture, so it remains free for other handling.
        EXPECT_FALSE(goBackOnTopScreen());
        EXPECT_EQ(delImage(), "two_lajitong");
        tab->clickDel(tab->delBtn);
        EXPECT_EQ(delImage(), "two_back_lajitong");
        EXPECT_TRUE(goBackOnTopScreen());
        EXPECT_EQ(delImage(), "two_lajitong");
        // Each page keeps its own delete state, so the one matching the tapped page is read.
        EXPECT_EQ(page == 0 ? tab->contentView->cvc->type() : tab->contentView->hvc->type(), 0);
        // A second Escape is not taken, which shows that the first ended delete mode instead of
        // toggling it.
        EXPECT_FALSE(goBackOnTopScreen());
    }
}

TEST_F(BookshelfTabTest, DeleteOnTheDownloadsPageWithoutDownloadsOnlyTellsSo) {
    showTab(2);
    posted.clear();
    tab->clickDel(tab->delBtn);
    // Nothing is posted and the picture stays as it was, so the page never enters delete mode with
    // nothing to delete.
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(hudTexts(), std::vector<std::string>{"没有任何下载任务"});
    EXPECT_EQ(delImage(), "two_lajitong");
}

TEST_F(BookshelfTabTest, ASwipeToAnotherPageLeavesDeleteModeAndMovesTheIndicator) {
    showTab();
    tapTab(1);
    posted.clear();
    // Called directly in place of a real swipe: the first call reports the page reached, the
    // second updates the type that later presses go by.
    tab->didChangeContentScrollPage(0);
    tab->updataType(0);
    // Compares the whole log, so a second CloseLJT for the same swipe would fail as well.
    EXPECT_EQ(posted, std::vector<std::string>{"CloseLJT"});
    EXPECT_TRUE(tab->tabButton(100)->isSelected());
    EXPECT_FALSE(tab->tabButton(101)->isSelected());
    EXPECT_EQ(tab->slideImage->frame().origin.x, 0);
    EXPECT_EQ(tab->collectionType(), 0);
    posted.clear();
    // With the page unchanged there is no mode to close, so no CloseLJT may be sent.
    tab->didChangeContentScrollPage(0);  // came to rest on the page it started from
    EXPECT_TRUE(posted.empty());
}

// The page and the indicator follow the scroll view's own width, whatever the screen's width.
TEST_F(BookshelfTabTest, PagesAndIndicatorFollowTheScreenWidth) {
    for (double width : {320.0, 375.0, 414.0}) {
        SCOPED_TRACE(width);
        // Must precede showTab, as the pages are laid out from the screen's size.
        Screen::mainScreen().setPortraitSize(Size{width, 667});
        posted.clear();
        showTab();
        auto& scroll = *tab->contentView->scrollView;
        // Replays the callbacks of a real swipe in their order: drag begins, the offset moves,
        // scrolling comes to rest. The selected tab is checked only after the last one.
        tab->contentView->scrollViewWillBeginDragging(scroll);
        // Two page widths along is the third page at any width: 640 / 320 and 828 / 414 both give
        // 2.
        scroll.setContentOffset(Point{2 * width, 0});
        tab->contentView->scrollViewDidScroll(scroll);
        tab->contentView->scrollViewDidEndDecelerating(scroll);
        EXPECT_EQ(tab->selectedTabIndex(), 102);
        EXPECT_EQ(tab->collectionType(), 2);
        // The indicator moves 64 per page whatever the screen's width, so page 2 puts it at 128 in
        // all three rounds. The tolerance absorbs rounding in the scaled offset.
        EXPECT_NEAR(tab->slideImage->frame().origin.x, 128, 0.01);
    }
}

TEST_F(BookshelfTabTest, AppearingHidesTheBadgeAndLeavingUnselectsTheTabs) {
    showTab();
    tab->viewDidAppear(false);
    EXPECT_EQ(posted.back(), kShouldChangeBookshelfButtonBadgeStatus.name());
    // Enters delete mode first, so the picture check at the end proves that leaving the tab also
    // ends that mode.
    tab->clickDel(tab->delBtn);
    tab->viewWillDisappear(false);
    // No tab stays selected after leaving, including the one whose page was showing.
    for (long tag = 100; tag < 103; ++tag) EXPECT_FALSE(tab->tabButton(tag)->isSelected());
    EXPECT_EQ(delImage(), "two_lajitong");
}

}  // namespace
}  // namespace librarytest
