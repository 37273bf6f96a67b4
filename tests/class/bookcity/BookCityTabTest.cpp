// The book-city tab: its five page buttons and sliding marker over the paged content view, pages made
// the first time they are shown by a button or a swipe coming to rest on them, against the fake service
// (the pages ask it for their lists).
#include <gtest/gtest.h>

#include "class/bookcity/BookCityContentScrollView.h"
#include "class/bookcity/BookCityViewController.h"
#include "class/bookcity/BoutiqueViewController.h"
#include "class/bookcity/Kuv_Two_GetCategoryInfoViewController.h"
#include "class/bookcity/RankingViewController.h"
#include "class/bookcity/UpdateViewController.h"
#include "class/common/Utility.h"
#include "class/search/Kuv_Two_SearchViewController2.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "tests/class/detail/DetailTestSupport.h"
#include "tests/support/LayoutCheck.h"

using platform::Point;

namespace {

// Builds a tab bar controller for each test and leaves the view controller to open(), so a test
// can act before it exists. Helpers read state as whole five-entry vectors, which makes one
// comparison prove both what changed and what stayed the same. Two index schemes meet here: pages
// count from 0 to 4, while button tags and selectedTabIndex() run from 100 to 104, so tag 103
// belongs to page 3.
class BookCityTabTest : public detailtest::DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        tabs = platform::TabBarController::create();
        // The view controller is built from an index alone and never receives tabs, so the tab bar
        // check in the last test depends on this registration.
        app->setTaviTabBarController(tabs);
        W = platform::Screen::mainScreen().bounds().size.width;
        H = platform::Screen::mainScreen().bounds().size.height;
    }
    void TearDown() override {
        // The controllers are released first, then outstanding requests get a bounded time to
        // finish before the base fixture is torn down.
        city.reset();
        tabs.reset();
        platform::HttpClient::waitUntilIdle(5.0);
        DetailTest::TearDown();
    }
    // Must run before any other helper: city is null until then, and the helpers dereference it
    // unchecked.
    void open() { city = BookCityViewController::initWithTabIndex(0); }
    BookCityContentScrollView& content() { return *city->contentView; }
    platform::ScrollView& pages() { return *city->contentView->scrollView; }
    std::vector<bool> made() {
        std::vector<bool> out;
        for (int k = 0; k < 5; ++k) out.push_back(content().isPageMade(k));
        return out;
    }
    double marker() const { return city->slideImage->frame().origin.x; }
    std::vector<bool> selected() {
        std::vector<bool> out;
        for (long t = 100; t <= 104; ++t) out.push_back(city->tabButton(t)->isSelected());
        return out;
    }
    // Sends the touch-up event straight to the button, so no window or hit testing is needed.
    void tap(long tag) { city->tabButton(tag)->sendActionsForControlEvents(platform::kControlEventTouchUpInside); }
    // A user drag of the pages through the given offsets, coming to rest at the last one.
    void swipe(std::initializer_list<double> offsets) {
        // The delegate calls are made by hand in the order of a real drag: begin, offset changes,
        // rest. No deceleration is simulated, so the last offset is exactly where the pages stop.
        content().scrollViewWillBeginDragging(pages());
        for (double x : offsets) pages().setContentOffset(Point{x, 0});
        content().scrollViewDidEndDecelerating(pages());
    }

    std::shared_ptr<platform::TabBarController> tabs;
    std::shared_ptr<BookCityViewController> city;
    double W = 0, H = 0;
};

TEST_F(BookCityTabTest, StartSelectsTheBoutiqueAndMakesOnlyItsPage) {
    open();
    EXPECT_EQ(city->tabIndex(), 0);
    EXPECT_EQ(city->selectedTabIndex(), 100);
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_EQ(marker(), 0);
    EXPECT_EQ(made(), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_EQ(pages().contentOffset().x, 0);

    // The pages sit below the 64-point button row and above the 48-point tab bar.
    EXPECT_EQ(content().frame(), platform::Rect(0, 64, W, H - 112));
    EXPECT_EQ(content().superview(), city->view());
    // Five pages wide but only as tall as the frame, which leaves no vertical distance to scroll.
    EXPECT_EQ(pages().contentSize(), (platform::Size{5 * W, H - 112}));
    EXPECT_TRUE(pages().isPagingEnabled());
    EXPECT_EQ(content().b1->view()->superview(), city->contentView->scrollView);
    EXPECT_EQ(content().b1->view()->frame(), platform::Rect(0, 0, W, H - 112));

    // The selected title is larger and green, the others grey.
    for (long t = 100; t <= 104; ++t) {
        SCOPED_TRACE(t);
        auto button = city->tabButton(t);
        const auto sel = button->attributedTitleForState(platform::kControlStateSelected);
        const auto normal = button->attributedTitleForState(platform::kControlStateNormal);
        // Fatal assertions here and on the runs below stop the test before a missing title is
        // dereferenced or position 0 of an empty one is read.
        ASSERT_TRUE(sel && normal);
        EXPECT_EQ(sel->string(), button->titleForState(platform::kControlStateNormal));
        ASSERT_FALSE(sel->runs().empty());
        ASSERT_FALSE(normal->runs().empty());
        EXPECT_EQ(sel->fontAt(0)->pointSize, 21);
        EXPECT_EQ(*sel->colorAt(0), Utility::colorWithHexString("7cad16"));
        EXPECT_EQ(normal->fontAt(0)->pointSize, 16);
        EXPECT_EQ(*normal->colorAt(0), Utility::colorWithHexString("666666"));
    }
    // The view has to be in the window, with queued work run, before the screen is checked.
    nav->pushViewController(city, false);
    platform::RunLoop::main().runPending();
    EXPECT_SCREEN_OK(window, "bookcity");
}

TEST_F(BookCityTabTest, AButtonJumpsToItsPageAndMakesOnlyThatPage) {
    open();
    tap(103);
    EXPECT_EQ(pages().contentOffset().x, 3 * W);
    // Jumping from page 0 to page 3 passes over pages 1 and 2 without making them.
    EXPECT_EQ(made(), (std::vector<bool>{true, false, false, true, false}));
    // The marker moves a fifth of the screen width per page: 320 / 5 = 64, and 3 * 64 = 192.
    EXPECT_EQ(marker(), 192);
    EXPECT_EQ(city->selectedTabIndex(), 103);
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, false, true, false}));
    EXPECT_EQ(content().b4->view()->frame(), platform::Rect(3 * W, 0, W, H - 112));
    EXPECT_EQ(content().b4->view()->superview(), city->contentView->scrollView);
    // The jump changes the content offset too, but must not be taken for a user's drag.
    EXPECT_FALSE(content().isDrag());

    // The page already shown: re-selected, nothing else.
    auto category = content().b4;
    tap(103);
    // Compares identity, not contents: a page made a second time would be a different object.
    EXPECT_EQ(content().b4, category);
    EXPECT_EQ(marker(), 192);
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, false, true, false}));

    // Every page in turn, each made once and kept.
    tap(101);
    tap(102);
    tap(104);
    // The parentheses matter: they select the count-and-value constructor, giving five true
    // entries.
    EXPECT_EQ(made(), (std::vector<bool>(5, true)));
    EXPECT_TRUE(content().b2->searchTextField());
    auto update = content().b3;
    tap(102);
    EXPECT_EQ(content().b3, update);
    EXPECT_EQ(marker(), 128);
}

TEST_F(BookCityTabTest, ASwipeMovesTheMarkerByAFifthAndSelectsThePageWhereItRests) {
    open();
    // Spelled out instead of using swipe(), so the state can be checked in the middle of the drag.
    content().scrollViewWillBeginDragging(pages());
    pages().setContentOffset(Point{100, 0});
    // The marker travels at a fifth of the content's speed: 100 / 5 = 20.
    EXPECT_FLOAT_EQ(marker(), 20);
    pages().setContentOffset(Point{W, 0});
    EXPECT_FLOAT_EQ(marker(), W / 5);
    // Reaching the page boundary is not enough; the page is made only once scrolling has ended.
    EXPECT_FALSE(content().isPageMade(1));
    content().scrollViewDidEndDecelerating(pages());
    EXPECT_FALSE(content().isDrag());
    EXPECT_TRUE(content().isPageMade(1));
    EXPECT_EQ(city->selectedTabIndex(), 101);
    EXPECT_EQ(selected(), (std::vector<bool>{false, true, false, false, false}));
    EXPECT_EQ(marker(), 64);

    // Back to the boutique: nothing made; to a page that exists: nothing new.
    auto search = content().b2;
    swipe({W / 2, 0});
    EXPECT_EQ(city->selectedTabIndex(), 100);
    EXPECT_EQ(marker(), 0);
    swipe({W / 2, W});
    EXPECT_EQ(content().b2, search);
    EXPECT_EQ(made(), (std::vector<bool>{true, true, false, false, false}));
}

TEST_F(BookCityTabTest, AFingerFlickedAcrossThePagesTurnsOneAndSelectsIt) {
    open();
    // Simulated touches go through the window, so here the view must really be on screen, unlike
    // in the tests that call the delegate directly.
    nav->pushViewController(city, false);
    platform::RunLoop::main().runPending();
    // Across the boutique's own list (which only scrolls down), below its carousel: the pages take it.
    window->simulatePan(Point{W - 40, H - 120}, Point{W - 140, H - 120});
    // Offset and selection are settled only after deceleration, so a timeout ends the test here.
    // The finger moved 100 points, under a third of a 320-point page, yet a whole page turns.
    ASSERT_TRUE(runUntil([&] { return !pages().isDecelerating(); }));
    EXPECT_EQ(pages().contentOffset().x, W);
    EXPECT_EQ(city->selectedTabIndex(), 101);
    EXPECT_EQ(made(), (std::vector<bool>{true, true, false, false, false}));
    // And back with a finger moving right.
    window->simulatePan(Point{40, H - 120}, Point{140, H - 120});
    ASSERT_TRUE(runUntil([&] { return !pages().isDecelerating(); }));
    EXPECT_EQ(city->selectedTabIndex(), 100);
}

TEST_F(BookCityTabTest, ASwipeLeftFromTheRankingsMakesTheCategories) {
    open();
    tap(104);
    EXPECT_EQ(made(), (std::vector<bool>{true, false, false, false, true}));
    // With W at 320 the offsets are 1230, then 960, which is page 3. Page 2 is never reached and
    // stays unmade.
    swipe({4 * W - 50, 3 * W});
    EXPECT_EQ(city->selectedTabIndex(), 103);
    EXPECT_EQ(marker(), 192);
    EXPECT_EQ(made(), (std::vector<bool>{true, false, false, true, true}));
}

TEST_F(BookCityTabTest, ASwipeThatRestsOffAPageBoundaryMakesNothing) {
    open();
    // At 330 the nearest page is 1, so its button is selected, but 330 is not a multiple of 320
    // and page 1 is not made.
    swipe({W + 10});
    EXPECT_EQ(city->selectedTabIndex(), 101);
    EXPECT_EQ(made(), (std::vector<bool>{true, false, false, false, false}));
}

TEST_F(BookCityTabTest, AppearingShowsTheTabBar) {
    open();
    // Hidden beforehand, so the check cannot pass merely because the bar was visible all along.
    tabs->hideTabBar(true, false);
    city->viewWillAppear(false);
    EXPECT_FALSE(tabs->isTabBarHidden());
}

}  // namespace
