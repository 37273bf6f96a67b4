// The bookmark panel over the record store: the open comic's bookmarks only, oldest first until the
// order button flips them, the single row of a comic without bookmarks, the jump to a chosen bookmark,
// the swipe that deletes one, the slide in and out with its mask, and its resting place per orientation.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PageViewsTestSupport.h"
#include "ReaderTestSupport.h"
#include "class/model/BookMarkDTO.h"
#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/reader/BookMarkCoreDataTableView.h"
#include "class/reader/BookmarkManager.h"
#include "class/reader/ReadingMenuHost.h"
#include "class/store/Bookmark.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Device.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableViewCell.h"

using namespace platform;

namespace {

// A reader for the panel to call back: it presents like the fake paged reader and keeps the
// bookmarks it is asked to jump to, so a test can count the jumps and read what each one carried.
class BookmarkPagedReader : public pagetest::FakePagedReader, public ReadingMenuHost {
public:
    std::vector<std::shared_ptr<BookMarkDTO>> jumps;
    // The qualified name matters: a plain call here would reach this override again and never
    // return.
    void backPreviousPage() override { pagetest::FakePagedReader::backPreviousPage(); }
    void skipeToComicWithBookmark(const std::shared_ptr<BookMarkDTO>& b) override { jumps.push_back(b); }
};

// The same recorder on top of the strip fake, for the owner the panel has to tell apart from a
// paged reader.
class BookmarkStripReader : public pagetest::FakeStripReader, public ReadingMenuHost {
public:
    std::vector<std::shared_ptr<BookMarkDTO>> jumps;
    void skipeToComicWithBookmark(const std::shared_ptr<BookMarkDTO>& b) override { jumps.push_back(b); }
};

// Each test gets a paged reader on screen and upright settings. The orientation setting, the
// system version and the main screen are shared beyond one test, so what a sideways test changes
// is set anew in SetUp or put back in TearDown.
class BookmarkPanelTest : public readertest::ReaderTest {
protected:
    void SetUp() override {
        readertest::ReaderTest::SetUp();
        // Set for each test, because the sideways tests leave it false in the shared
        // configuration.
        UserConfig::shareUserConfigInstance()->setIsVerticalScreen(true);
        reader = std::make_shared<BookmarkPagedReader>();
        root->presentViewController(reader, false);
        systemVersion = Device::systemVersion();
    }
    void TearDown() override {
        Device::setSystemVersion(systemVersion);
        // Undoes the landscape turn of a sideways test, so the next one starts from upright
        // bounds.
        Screen::mainScreen().reset();
        readertest::ReaderTest::TearDown();
    }

    // A bookmark of comic `comic` on page `pageIndex` of chapter `chapterId`, made at `time`.
    std::shared_ptr<Bookmark> mark(const std::string& comic, const std::string& chapterId, int64_t pageIndex,
                                   double time) {
        auto c = Comic1::init();
        c->setComicId(comic);
        c->setName("comic " + comic);
        auto ch = Chapter1::init();
        ch->setChapterId(chapterId);
        ch->setName("chapter " + chapterId);
        // The same index for each chapter, whatever its id; the jump test expects this 2 back.
        ch->setIndex(2);
        auto p = Page1::init();
        p->setPageId("p" + std::to_string(pageIndex));
        // Counted from 0, while the rows count pages from 1: index 4 is shown as 第5页.
        p->setIndex(pageIndex);
        auto b = db_->addBookmarkWithComic_chapter_page(c, ch, p);
        EXPECT_TRUE(b);
        // The time is replaced after the add, so the order of the rows depends on the test's
        // numbers and not on when the bookmarks were made. A failed add has already been reported
        // above and returns null.
        if (b) b->setAddBookmarkTime(time);
        return b;
    }

    std::shared_ptr<BookmarkManager> open(const std::shared_ptr<ViewController>& owner, const std::string& comic) {
        // The panel starts at the right edge with no width, Rect(320, 0, 0, 568) on the upright
        // screen, which is also the frame it has once it has slid out.
        const Rect screen = Screen::mainScreen().bounds();
        auto panel = BookmarkManager::initWithFrame_parentPointer_withComicID(
            Rect(screen.width(), 0, 0, screen.height()), owner, comic);
        panel->bookmarkTableView()->layoutIfNeeded();
        return panel;
    }

    // The rows as "chapter_page" texts, top to bottom.
    static std::vector<std::string> rows(const std::shared_ptr<BookmarkManager>& panel) {
        auto table = panel->bookmarkTableView();
        table->layoutIfNeeded();
        std::vector<std::string> out;
        const long n = table->tableView_numberOfRowsInSection(*table, 0);
        for (long r = 0; r < n; ++r) {
            auto cell = table->cellForRowAtIndexPath(IndexPath::forRow_inSection(r, 0));
            // A placeholder keeps the later rows at their own positions, so a missing cell shows
            // up in the comparison instead of shortening the list.
            if (!cell) { out.push_back("no cell"); continue; }
            // Only a bookmark's cell has the place label; the single row of a comic without
            // bookmarks is read from the cell's plain text label.
            if (auto place = cell->viewWithTagAs<Label>(BookMarkCoreDataTableView::kPlaceTag)) out.push_back(place->text());
            else out.push_back(cell->textLabel()->text());
        }
        return out;
    }
    bool closed(const std::shared_ptr<BookmarkManager>& panel) {
        // Both the panel's view and the mask must have left their superviews; one alone does not
        // count as closed.
        return runUntil([&] { return !panel->mybookmarkView()->superview() && !panel->mengbanBtn()->superview(); }, 3);
    }

    std::shared_ptr<BookmarkPagedReader> reader;
    std::string systemVersion;
};

// Bookmarks are added as chapters 101, 102, 103 but timed 300, 100, 200, so neither the order of
// adding nor the chapter id gives the expected 102, 103, 101. Comic 20's bookmark shares the time
// of chapter 103's and would show up among the rows if the comic were not filtered.
TEST_F(BookmarkPanelTest, ListsOnlyTheOpenComicOldestFirstAndTheOrderButtonFlipsIt) {
    mark("10", "101", 0, 1700000300);
    mark("10", "102", 4, 1700000100);
    mark("20", "201", 1, 1700000200);
    mark("10", "103", 9, 1700000200);
    auto panel = open(reader, "10");
    const std::vector<std::string> oldest{"10_chapter 102_第5页", "10_chapter 103_第10页", "10_chapter 101_第1页"};
    // Reversing is enough because no two bookmarks of comic 10 have the same time.
    const std::vector<std::string> newest(oldest.rbegin(), oldest.rend());
    EXPECT_EQ(rows(panel), oldest);
    EXPECT_EQ(panel->bookmarkType(), 0);

    // Type 0 is oldest first and 1 is newest first; the button's images change with it, and a
    // second press must bring back both the order and the image.
    panel->sortBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_EQ(panel->bookmarkType(), 1);
    EXPECT_EQ(rows(panel), newest);
    EXPECT_EQ(panel->sortBtn()->backgroundImageForState(kControlStateNormal)->name(), "catalogue_sort_up");
    EXPECT_EQ(panel->sortBtn()->backgroundImageForState(kControlStateHighlighted)->name(), "catalogue_sort_up_pressed");

    panel->sortBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_EQ(panel->bookmarkType(), 0);
    EXPECT_EQ(rows(panel), oldest);
    EXPECT_EQ(panel->sortBtn()->backgroundImageForState(kControlStateNormal)->name(), "catalogue_sort_down");
}

TEST_F(BookmarkPanelTest, ARowShowsTheComicThePlaceAndTheDay) {
    mark("10", "101", 3, 1700000000);  // 2023-11-14 UTC
    auto panel = open(reader, "10");
    auto cell = panel->bookmarkTableView()->cellForRowAtIndexPath(IndexPath::forRow_inSection(0, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "bookmark");
    EXPECT_EQ(cell->viewWithTagAs<Label>(BookMarkCoreDataTableView::kNameTag)->text(), "comic 10");
    EXPECT_EQ(cell->viewWithTagAs<Label>(BookMarkCoreDataTableView::kPlaceTag)->text(), "10_chapter 101_第4页");
    // Formatted by the same function instead of written out, since the day can differ by time
    // zone: this moment is 22:13:20 UTC, already the 15th at UTC+8.
    EXPECT_EQ(cell->viewWithTagAs<Label>(BookMarkCoreDataTableView::kDateTag)->text(),
              DateFormat::formatDate(1700000000, "yyyy-MM-dd"));
    EXPECT_EQ(panel->bookmarkTableView()->tableView_heightForRowAtIndexPath(
                  *panel->bookmarkTableView(), IndexPath::forRow_inSection(0, 0)), 57);
}

TEST_F(BookmarkPanelTest, AComicWithoutBookmarksShowsOneRowAndTheOrderButtonOnlySwapsImages) {
    // Another comic's bookmark keeps the store from being empty, so the single row has to come
    // from the filter on comic 10.
    mark("20", "201", 1, 1700000200);
    auto panel = open(reader, "10");
    EXPECT_EQ(rows(panel), (std::vector<std::string>{"您目前还没有添加任何标签！"}));
    auto cell = panel->bookmarkTableView()->cellForRowAtIndexPath(IndexPath::forRow_inSection(0, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "Default");
    EXPECT_EQ(cell->textLabel()->font().name, "Helvetica");
    EXPECT_EQ(cell->textLabel()->font().pointSize, 14);
    panel->sortBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_EQ(panel->sortBtn()->backgroundImageForState(kControlStateNormal)->name(), "catalogue_sort_up");
    EXPECT_EQ(rows(panel), (std::vector<std::string>{"您目前还没有添加任何标签！"}));
    // The row cannot be chosen or deleted.
    panel->bookmarkTableView()->simulateSelectRowAtIndexPath(IndexPath::forRow_inSection(0, 0));
    EXPECT_FALSE(panel->bookmarkTableView()->simulateSwipeToDelete(IndexPath::forRow_inSection(0, 0)));
    // The condition is never true, so the run loop turns for the whole half second and a late jump
    // or close would have time to appear.
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_TRUE(reader->jumps.empty());
    EXPECT_TRUE(panel->mybookmarkView()->superview());
}

TEST_F(BookmarkPanelTest, ChoosingABookmarkClosesThePanelAndJumpsThere) {
    mark("10", "101", 0, 1700000100);
    mark("10", "102", 6, 1700000200);
    auto panel = open(reader, "10");
    // Row 1 is the later of the two bookmarks, chapter 102 at page index 6.
    panel->bookmarkTableView()->simulateSelectRowAtIndexPath(IndexPath::forRow_inSection(1, 0));
    // The jump is checked without turning the run loop: it comes with the choice itself, before
    // the panel has slid out.
    ASSERT_EQ(reader->jumps.size(), 1u);
    const auto& b = *reader->jumps[0];
    EXPECT_EQ(b.comicId(), "10");
    EXPECT_EQ(b.comicName(), "comic 10");
    EXPECT_EQ(b.chapterId(), "102");
    EXPECT_EQ(b.chapterName(), "chapter 102");
    EXPECT_EQ(b.chapterIndex(), 2);
    EXPECT_EQ(b.pageId(), "p6");
    EXPECT_EQ(b.pageIndex(), 6);
    EXPECT_EQ(b.addBookmarkTime(), 1700000200);
    EXPECT_FALSE(b.coverUrl());
    // The mask stops taking taps once closing has begun, so a second tap cannot start another
    // close.
    EXPECT_FALSE(panel->mengbanBtn()->isEnabled());
    // The owner may let its panel go at once; the panel still slides out and leaves.
    std::weak_ptr<BookmarkManager> weak = panel;
    // The view and the mask are held separately, as they can no longer be reached through the
    // panel after the reset.
    auto view = panel->mybookmarkView();
    auto mask = panel->mengbanBtn();
    panel.reset();
    EXPECT_TRUE(runUntil([&] { return !view->superview() && !mask->superview(); }, 3));
    EXPECT_EQ(view->frame(), Rect(320, 0, 0, 568));
    // Whatever kept the panel alive for the slide has to let go of it afterwards; a lasting owner
    // would keep the weak pointer valid.
    EXPECT_TRUE(runUntil([&] { return !weak.lock(); }, 1));
}

TEST_F(BookmarkPanelTest, APanelStillClosingDoesNotJumpForTheNextOne) {
    mark("10", "101", 0, 1700000100);
    mark("10", "102", 6, 1700000200);
    auto first = open(reader, "10");
    // Not waited for, so the second panel opens on the same reader while the first is still
    // sliding out.
    first->mengbanBtnClick();
    auto second = open(reader, "10");
    second->bookmarkTableView()->simulateSelectRowAtIndexPath(IndexPath::forRow_inSection(0, 0));
    // A count of 2 would mean that the closing panel had also passed on the second one's choice.
    ASSERT_EQ(reader->jumps.size(), 1u);
    EXPECT_EQ(reader->jumps[0]->chapterId(), "101");
    EXPECT_TRUE(closed(first));
    EXPECT_TRUE(closed(second));
}

TEST_F(BookmarkPanelTest, TheStripReaderGetsTheJumpToo) {
    mark("10", "101", 0, 1700000100);
    auto strip = std::make_shared<BookmarkStripReader>();
    // The fixture's paged reader has to go first, as a view controller presents one other at a
    // time.
    root->dismissViewControllerAnimated(false);
    root->presentViewController(strip, false);
    auto panel = open(strip, "10");
    // The panel sorts its owner by kind: a strip reader fills this pointer and leaves the paged
    // reader's empty.
    EXPECT_EQ(panel->reelReadVC(), strip);
    EXPECT_FALSE(panel->readHomeController());
    panel->bookmarkTableView()->simulateSelectRowAtIndexPath(IndexPath::forRow_inSection(0, 0));
    ASSERT_EQ(strip->jumps.size(), 1u);
    EXPECT_EQ(strip->jumps[0]->chapterId(), "101");
}

TEST_F(BookmarkPanelTest, ATapOnTheMaskClosesWithoutAJump) {
    mark("10", "101", 0, 1700000100);
    auto panel = open(reader, "10");
    // The panel covers 90 to 320 of the upright width, while the mask covers the whole screen.
    EXPECT_EQ(panel->mybookmarkView()->frame(), Rect(90, 0, 230, 568));
    EXPECT_EQ(panel->mengbanBtn()->frame(), Rect(0, 0, 320, 568));
    // The tap is sent to the reader's view, at x 30 and so left of the panel's edge at 90; it has
    // to find the mask by itself.
    reader->view()->simulateTap(Point(30, 300));
    EXPECT_TRUE(closed(panel));
    EXPECT_TRUE(reader->jumps.empty());
}

TEST_F(BookmarkPanelTest, SwipingARowDeletesItsBookmark) {
    mark("10", "101", 0, 1700000100);
    mark("10", "102", 1, 1700000200);
    auto panel = open(reader, "10");
    EXPECT_TRUE(panel->bookmarkTableView()->simulateSwipeToDelete(IndexPath::forRow_inSection(0, 0)));
    EXPECT_EQ(panel->bookmarkTableView()->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(
                  *panel->bookmarkTableView(), IndexPath::forRow_inSection(0, 0)), "删除");
    // The swipe only offers the deletion; this second step carries it out on row 0, the oldest
    // bookmark, chapter 101.
    panel->bookmarkTableView()->commitDeletionOfRowAtIndexPath(IndexPath::forRow_inSection(0, 0));
    EXPECT_EQ(rows(panel), (std::vector<std::string>{"10_chapter 102_第2页"}));
    // Asked of the store again, so that a row gone from the table alone would not pass.
    auto left = db_->getBookmarkWithComic(std::string("10"));
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ((*left)[0]->chapterId(), "102");
}

TEST_F(BookmarkPanelTest, SidewaysThePanelRestsAt250WithItsOrderButtonStillOnScreen) {
    UserConfig::shareUserConfigInstance()->setIsVerticalScreen(false);
    Device::setSystemVersion("8.0");
    Screen::mainScreen().setLandscape(true);  // system version 8 and later: bounds follow the screen
    auto panel = open(reader, "10");
    // Fitted to the screen: from 250 to the right edge.
    EXPECT_EQ(panel->mybookmarkView()->frame(), Rect(250, 0, 318, 320));
    EXPECT_EQ(panel->mengbanBtn()->frame(), Rect(0, 0, 568, 320));
    const Rect sort = panel->sortBtn()->frame();
    EXPECT_EQ(sort.x(), 568 - 260 - sort.width());
    EXPECT_EQ(sort.y(), 15);
    // The button's x is relative to the panel. Its right edge is at 568 - 260 = 308 there, so at
    // 250 + 308 = 558 on screen, 10 short of the edge.
    EXPECT_LT(panel->mybookmarkView()->frame().x() + sort.maxX(), 568);
    panel->mengbanBtnClick();
    EXPECT_TRUE(closed(panel));
    EXPECT_EQ(panel->mybookmarkView()->frame(), Rect(568, 0, 0, 320));
}

TEST_F(BookmarkPanelTest, SidewaysWithUprightBoundsThePanelUsesTheLongSide) {
    // Before system version 8 the reported bounds stay upright while the reader lies sideways.
    UserConfig::shareUserConfigInstance()->setIsVerticalScreen(false);
    // Built directly, since open() takes its frame from the screen's bounds, which are upright
    // here and would give 320 by 568 instead of the long side.
    auto panel = BookmarkManager::initWithFrame_parentPointer_withComicID(Rect(568, 0, 0, 320), reader, "10");
    EXPECT_EQ(panel->mybookmarkView()->frame(), Rect(150, 0, 418, 320));
    EXPECT_EQ(panel->mengbanBtn()->frame(), Rect(0, 0, 568, 320));
    // Here the button's right edge is at 568 - 150 = 418, the panel's full width, so it ends flush
    // with the screen's edge at 150 + 418 = 568.
    EXPECT_EQ(panel->sortBtn()->frame().x(), 568 - 150 - panel->sortBtn()->frame().width());
    EXPECT_EQ(panel->seperatorView()->frame().width(), 418);
    panel->mengbanBtnClick();
    EXPECT_TRUE(closed(panel));
    EXPECT_EQ(panel->mybookmarkView()->frame(), Rect(568, 0, 0, 320));
}

TEST_F(BookmarkPanelTest, UnusedOrderHelpersSortNewestOrOldestFirst) {
    std::vector<std::shared_ptr<BookMarkDTO>> list;
    for (double t : {200.0, 100.0, 300.0}) {
        auto b = BookMarkDTO::init();
        b->setAddBookmarkTime(t);
        list.push_back(b);
    }
    // A null entry must neither break the comparison nor move ahead of a bookmark; it stays in the
    // last place.
    list.push_back(nullptr);
    // Turns 200, 100, 300 into 300, 200, 100, and the call below turns that around to 100, 200,
    // 300. Both sort the list in place and need no panel.
    BookmarkManager::sortBookmarkByPositiveUpdate(list);
    EXPECT_EQ(*list[0]->addBookmarkTime(), 300);
    EXPECT_EQ(*list[2]->addBookmarkTime(), 100);
    EXPECT_FALSE(list[3]);
    BookmarkManager::sortBookmarkByAntitionUpdate(list);
    EXPECT_EQ(*list[0]->addBookmarkTime(), 100);
    EXPECT_EQ(*list[2]->addBookmarkTime(), 300);
}

}  // namespace
