// On-page comment playback on the manual clock: timing, the ring of 20, comment pages (with the mended
// stepping rules), hiding and the edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReaderViewsTestSupport.h"
#include "platform/uikit/ProgressHUD.h"

using namespace platform;
using readertest::makeTucao;
using readertest::makeTucaoViews;
using readertest::pagePicture;
using readertest::TestPageView;

namespace {

class TucaoPlaybackTest : public readertest::ReaderViewsTest {
protected:
    std::shared_ptr<TestPageView> page(int comments, std::shared_ptr<const Image> picture = pagePicture()) {
        auto view = TestPageView::make(Rect(0, 0, 320, 480), std::move(picture));
        view->setTucaoViewLists(makeTucaoViews(comments));
        return view;
    }
    static std::vector<int> range(int from, int to) {  // [from, to)
        std::vector<int> r;
        for (int i = from; i < to; ++i) r.push_back(i);
        return r;
    }
    static std::string notice(const std::shared_ptr<TestPageView>& view) {
        auto hud = ProgressHUD::HUDForView(view);
        return hud && hud->isShowing() ? hud->labelText() : std::string();
    }
};

TEST_F(TucaoPlaybackTest, CommentsPerPageFromThePictureSize) {
    EXPECT_EQ(TucaoPlaybackView::tucaoNumPerPageForPicture(pagePicture(600, 900)), 12);
    EXPECT_EQ(TucaoPlaybackView::tucaoNumPerPageForPicture(pagePicture(100, 100)), 0);
    EXPECT_EQ(TucaoPlaybackView::tucaoNumPerPageForPicture(pagePicture(300, 450)), 3);  // 135000 / 45000
    EXPECT_EQ(TucaoPlaybackView::tucaoNumPerPageForPicture(nullptr), 0);
    EXPECT_EQ(TucaoPlaybackView::tucaoNumPerPageForPicture(Image::named("no-such-picture")), 0);
}

TEST_F(TucaoPlaybackTest, FirstCommentAfterThreeSecondsThenEveryTwo) {
    auto view = page(5);
    view->setTucao();
    EXPECT_FALSE(view->isDisplayTimerRunning());
    advance(1.0);
    EXPECT_TRUE(view->isDisplayTimerRunning());
    advance(1.99);
    EXPECT_EQ(view->commentViewsOnOverlay(), 0u);
    advance(0.01);  // 3.0 s
    EXPECT_EQ(view->shownPositions(), range(0, 1));
    EXPECT_EQ(view->tucaoViewLists()[0]->alpha(), 1.0);  // faded in (end state)
    EXPECT_EQ(view->currentTucaoShowIndex(), 1);
    advance(1.99);
    EXPECT_EQ(view->shownPositions(), range(0, 1));
    advance(0.01);  // 5.0 s
    EXPECT_EQ(view->shownPositions(), range(0, 2));
    advance(6.0);  // 11.0 s: all five
    EXPECT_EQ(view->shownPositions(), range(0, 5));
    EXPECT_TRUE(view->isDisplayTimerRunning());
    advance(2.0);  // the tick past the end stops the display; the comments stay
    EXPECT_FALSE(view->isDisplayTimerRunning());
    EXPECT_EQ(view->shownPositions(), range(0, 5));
}

TEST_F(TucaoPlaybackTest, TheRingHoldsAtMostTwentyAndReplacesTheOldest) {
    auto view = page(25);
    view->setTucao();
    advance(3.0 + 2.0 * 19);  // the 20th comment
    EXPECT_EQ(view->shownPositions(), range(0, 20));
    EXPECT_EQ(view->currentDisplayTucaoViewList().size(), 20u);
    advance(2.0);  // the 21st replaces the 1st
    EXPECT_EQ(view->shownPositions(), range(1, 21));
    EXPECT_EQ(view->currentDisplayTucaoViewList()[0], view->tucaoViewLists()[20]);
    advance(2.0);  // the 22nd replaces the 2nd
    EXPECT_EQ(view->shownPositions(), range(2, 22));
    for (int i = 0; i < 5; ++i) {
        advance(2.0);
        EXPECT_LE(view->commentViewsOnOverlay(), 20u);
    }
    EXPECT_EQ(view->shownPositions(), range(5, 25));
    EXPECT_EQ(view->currentDisplayTucaoViewList().size(), 20u);
    EXPECT_FALSE(view->isDisplayTimerRunning());
}

TEST_F(TucaoPlaybackTest, StartingTwiceWithinASecondRunsOneDisplay) {
    auto view = page(5);
    view->setTucao();
    advance(0.5);
    view->setTucao();
    advance(2.5);  // 3.0 s
    EXPECT_EQ(view->shownPositions(), range(0, 1));
    advance(0.5);  // a second display timer would have added one at 3.5 s
    EXPECT_EQ(view->shownPositions(), range(0, 1));
    advance(1.5);
    EXPECT_EQ(view->shownPositions(), range(0, 2));
}

TEST_F(TucaoPlaybackTest, APageNotOnScreenKeepsNoDisplayTimer) {
    auto view = page(5);
    view->onScreen = false;
    view->setTucao();
    advance(1.0);
    EXPECT_FALSE(view->isDisplayTimerRunning());
    advance(10.0);
    EXPECT_EQ(view->commentViewsOnOverlay(), 0u);
    // Resuming does not start it either.
    view->playTucao(true);
    EXPECT_FALSE(view->isDisplayTimerRunning());
}

TEST_F(TucaoPlaybackTest, PauseKeepsWhatIsShownAndResumeContinues) {
    auto view = page(5);
    view->setTucao();
    advance(5.0);  // two shown
    view->playTucao(false);
    EXPECT_FALSE(view->isDisplayTimerRunning());
    advance(10.0);
    EXPECT_EQ(view->shownPositions(), range(0, 2));
    view->playTucao(true);
    advance(2.0);
    EXPECT_EQ(view->shownPositions(), range(0, 3));
}

TEST_F(TucaoPlaybackTest, NoCommentsEndTheDisplayAtTheFirstTick) {
    auto view = page(0);
    view->setTucao();
    advance(3.0);
    EXPECT_FALSE(view->isDisplayTimerRunning());
    view->showNextPageTucao();
    advance(0.2);
    EXPECT_EQ(notice(view), "");  // an empty list never says it is on the last page
    EXPECT_EQ(view->currentTucaoPageIndex(), -1);
}

// One step of the comment tool bar and what shows 0.2 s later.
struct Step {
    char dir;                  // 'p' previous, 'n' next
    std::vector<int> shown;    // positions on the overlay afterwards
    int64_t page;              // currentTucaoPageIndex afterwards
    const char* notice;        // the HUD text, or ""
};

void runSteps(TucaoPlaybackTest* t, const std::shared_ptr<TestPageView>& view, const std::vector<Step>& steps,
              void (*advanceFn)(double)) {
    (void)t;
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("step " + std::to_string(i++) + " " + s.dir);
        if (s.dir == 'p')
            view->showLastPageTucao();
        else
            view->showNextPageTucao();
        EXPECT_FALSE(view->showTucaoFlag());
        EXPECT_FALSE(view->isDisplayTimerRunning());
        advanceFn(0.19);
        advanceFn(0.01);
        EXPECT_EQ(view->shownPositions(), s.shown);
        EXPECT_EQ(view->currentTucaoPageIndex(), s.page);
        auto hud = ProgressHUD::HUDForView(view);
        std::string text = hud && hud->isShowing() ? hud->labelText() : "";
        EXPECT_EQ(text, s.notice);
        advanceFn(1.5);  // the notice goes
        EXPECT_EQ(ProgressHUD::HUDForView(view), nullptr);
    }
}

TEST_F(TucaoPlaybackTest, CommentPagesStepForwardAndBack) {
    // 30 comments, 12 a page: pages [0, 12), [12, 24), [24, 30).
    auto view = page(30);
    ASSERT_EQ(view->tucaoNumPerPage(), 12);
    view->setTucao();
    advance(3.0);  // playing, one shown
    const char* first = TucaoPlaybackView::kFirstPageNotice;
    const char* last = TucaoPlaybackView::kLastPageNotice;
    runSteps(this, view,
             {
                 {'p', range(0, 12), -1, ""},      // from playback back to page 0
                 {'p', range(0, 12), -1, first},   // nothing before it
                 {'n', range(12, 24), 1, ""},      // from page 0 to page 1, not page 2
                 {'n', range(24, 30), 2, ""},
                 {'n', range(24, 30), 2, last},
                 {'p', range(12, 24), 1, ""},
                 {'p', range(0, 12), -2, ""},
                 {'p', range(0, 12), -2, first},
                 {'n', range(12, 24), 1, ""},      // from page 0 reached backwards, page 1 too
             },
             &advance);
}

TEST_F(TucaoPlaybackTest, NextFromPlaybackShowsPageZeroAndNoCommentIsSkipped) {
    struct Case {
        int comments;
        std::vector<std::vector<int>> pages;  // what each next shows until the last-page notice
    } cases[] = {
        {26, {range(0, 12), range(12, 24), range(24, 26)}},
        {25, {range(0, 12), range(12, 24), range(24, 25)}},
        {24, {range(0, 12), range(12, 24)}},
        {12, {range(0, 12)}},
        {1, {range(0, 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comments);
        auto view = page(c.comments);
        for (const auto& shown : c.pages) {
            view->showNextPageTucao();
            advance(0.2);
            EXPECT_EQ(view->shownPositions(), shown);
            EXPECT_EQ(notice(view), "");
            advance(1.5);
        }
        view->showNextPageTucao();
        advance(0.2);
        EXPECT_EQ(notice(view), TucaoPlaybackView::kLastPageNotice);
        advance(1.5);
    }
}

TEST_F(TucaoPlaybackTest, ASmallPictureStillShowsOneCommentAPage) {
    auto view = page(3, pagePicture(100, 100));
    ASSERT_EQ(view->tucaoNumPerPage(), 0);
    std::vector<std::vector<int>> expected = {{0}, {1}, {2}};
    for (const auto& shown : expected) {
        view->showNextPageTucao();
        advance(0.2);
        EXPECT_EQ(view->shownPositions(), shown);
        advance(1.5);
    }
    view->showNextPageTucao();
    advance(0.2);
    EXPECT_EQ(notice(view), TucaoPlaybackView::kLastPageNotice);
    advance(1.5);
    view->showLastPageTucao();
    advance(0.2);
    EXPECT_EQ(view->shownPositions(), std::vector<int>{1});
}

TEST_F(TucaoPlaybackTest, ARepeatedStepWithinTheDelayRunsOnce) {
    auto view = page(30);
    view->showNextPageTucao();
    advance(0.1);
    view->showNextPageTucao();  // replaces the pending one
    advance(0.1);
    EXPECT_EQ(view->commentViewsOnOverlay(), 0u);
    advance(0.1);
    EXPECT_EQ(view->shownPositions(), range(0, 12));
    EXPECT_EQ(view->currentTucaoPageIndex(), -1);
}

TEST_F(TucaoPlaybackTest, ResumingAfterAPageContinuesRightAfterIt) {
    auto view = page(30);
    view->showNextPageTucao();
    advance(0.2);
    ASSERT_EQ(view->currentTucaoShowIndex(), 12);
    view->playTucao(true);
    advance(2.0);
    // The page's views were the ring; the display appends the next comment after them.
    EXPECT_EQ(view->shownPositions(), range(0, 13));
}

TEST_F(TucaoPlaybackTest, AfterPagingTheFirstOneShotOnlyRearms) {
    auto view = page(30);
    view->setTucao();
    advance(0.5);
    view->showNextPageTucao();
    advance(0.2);
    ASSERT_EQ(view->shownPositions(), range(0, 12));
    advance(0.3);  // the one-shot fires with the flag clear: the page stays
    EXPECT_TRUE(view->showTucaoFlag());
    EXPECT_FALSE(view->isDisplayTimerRunning());
    EXPECT_EQ(view->shownPositions(), range(0, 12));
    view->setTucao();  // a later start clears the overlay and resumes at s
    advance(1.0);
    EXPECT_EQ(view->commentViewsOnOverlay(), 0u);
    advance(2.0);
    EXPECT_EQ(view->shownPositions(), std::vector<int>{12});
    EXPECT_EQ(view->currentTucaoPageIndex(), 0);
}

TEST_F(TucaoPlaybackTest, HidingResets) {
    auto view = page(30);
    view->setTucao();
    advance(7.0);  // three shown
    view->hideTucaoView();
    EXPECT_EQ(view->currentTucaoShowIndex(), 0);
    EXPECT_EQ(view->currentTucaoPageIndex(), 0);
    EXPECT_TRUE(view->showTucaoFlag());
    EXPECT_TRUE(view->currentDisplayTucaoViewList().empty());
    EXPECT_FALSE(view->isDisplayTimerRunning());
    EXPECT_EQ(view->commentViewsOnOverlay(), 0u);
    advance(10.0);
    EXPECT_EQ(view->commentViewsOnOverlay(), 0u);

    // From a comment page too; a new start plays from the first comment again.
    view->showNextPageTucao();
    advance(0.2);
    view->hideTucaoView();
    EXPECT_EQ(view->commentViewsOnOverlay(), 0u);
    EXPECT_EQ(view->currentTucaoPageIndex(), 0);
    view->setTucao();
    advance(3.0);
    EXPECT_EQ(view->shownPositions(), range(0, 1));
}

TEST_F(TucaoPlaybackTest, StripResetAfterPagingLeavesThePageShown) {
    auto view = page(30);
    view->takesOff = false;
    view->showNextPageTucao();
    advance(0.2);
    view->hideTucaoView();  // the flag was clear: nothing is taken off
    EXPECT_EQ(view->shownPositions(), range(0, 12));
    EXPECT_EQ(view->currentTucaoShowIndex(), 0);
    EXPECT_TRUE(view->currentDisplayTucaoViewList().empty());

    // While playing, the strip reset takes the played comments off.
    view->hideAllTucaoView();
    view->setTucao();
    advance(5.0);
    ASSERT_EQ(view->commentViewsOnOverlay(), 2u);
    view->hideTucaoView();
    EXPECT_EQ(view->commentViewsOnOverlay(), 0u);
}

TEST_F(TucaoPlaybackTest, HideAndShowTheCommentsOnScreen) {
    auto view = page(5);
    view->setTucao();
    advance(5.0);
    view->showOrHideCurrentTucao(true);
    for (int i : view->shownPositions()) EXPECT_TRUE(view->tucaoViewLists()[size_t(i)]->isHidden());
    view->showOrHideCurrentTucao(false);
    for (int i : view->shownPositions()) EXPECT_FALSE(view->tucaoViewLists()[size_t(i)]->isHidden());
    EXPECT_EQ(view->currentTucaoShowIndex(), 2);
    view->hideAllTucaoView();
    EXPECT_EQ(view->commentViewsOnOverlay(), 0u);
    EXPECT_EQ(view->currentTucaoShowIndex(), 2);
    EXPECT_EQ(view->currentDisplayTucaoViewList().size(), 2u);
}

TEST_F(TucaoPlaybackTest, PlacementScalesFromPicturePixelsToTheViewWidth) {
    auto view = page(0);
    auto dto = makeTucao(1);
    dto->setX(60);
    dto->setY(90);
    dto->setWidth(150);
    dto->setHeight(60);
    auto comment = TucaoView::initWithTucao(dto);
    ASSERT_TRUE(view->setTucaoDisplayFrameWithView(comment));
    // 600 × 900 shown 320 wide: 1.875 picture pixels a point.
    EXPECT_EQ(comment->frame(), Rect(32, 48, 80, 32));
}

TEST_F(TucaoPlaybackTest, APictureThatHasNotArrivedSkipsThePlacement) {
    for (auto picture : {std::shared_ptr<const Image>(), Image::named("no-such-picture")}) {
        auto view = page(3, picture);
        auto comment = view->tucaoViewLists()[0];
        comment->setFrame(Rect(1, 2, 3, 4));
        EXPECT_FALSE(view->setTucaoDisplayFrameWithView(comment));
        EXPECT_EQ(comment->frame(), Rect(1, 2, 3, 4));
        view->setTucao();
        advance(3.0);  // still played, just not placed
        EXPECT_EQ(view->shownPositions(), range(0, 1));
        view->showNextPageTucao();
        advance(0.2);
        EXPECT_EQ(view->shownPositions(), range(0, 1));  // one a page without a picture size
        view->hideTucaoView();
    }
}

TEST_F(TucaoPlaybackTest, NewEditedAndDeletedComments) {
    auto view = page(3);
    view->setTucao();
    advance(3.0);
    auto fresh = makeTucao(99);
    view->showNewOrEditedTucao(fresh);
    ASSERT_EQ(view->tucaoViewLists().size(), 4u);
    EXPECT_EQ(view->tucaoViewLists()[3]->tucaoDTO(), fresh);
    EXPECT_EQ(view->tucaoViewLists()[3]->superview(), view->containView());
    EXPECT_EQ(view->tucaoViewLists()[3]->alpha(), 1.0);
    EXPECT_EQ(view->currentDisplayTucaoViewList().size(), 1u);  // not in the ring

    auto unknown = makeTucao(1234);
    view->deleteTucao(unknown);
    EXPECT_EQ(view->tucaoViewLists().size(), 4u);
    auto sameId = TucaoDTO::init();
    sameId->setTucaoId("t1");
    view->deleteTucao(sameId);
    ASSERT_EQ(view->tucaoViewLists().size(), 3u);
    EXPECT_EQ(*view->tucaoViewLists()[1]->tucaoDTO()->tucaoId(), "t2");
    view->deleteTucao(nullptr);
    view->showNewOrEditedTucao(nullptr);
    EXPECT_EQ(view->tucaoViewLists().size(), 3u);
}

TEST_F(TucaoPlaybackTest, APageViewThatGoesAwayStopsItsTimers) {
    std::weak_ptr<TestPageView> weak;
    {
        auto view = page(5);
        weak = view;
        view->setTucao();
        advance(3.0);
        view->showNextPageTucao();
        view->setTucao();
    }
    EXPECT_TRUE(weak.expired());  // no pending start or step keeps it
    advance(30.0);  // what was pending finds nothing to fire at
    // A page that goes away while its display runs stops that timer at once, not at its next tick.
    std::shared_ptr<Timer> display;
    {
        auto view = page(5);
        view->setTucao();
        advance(3.0);
        display = view->showTucaoTimer();
        ASSERT_TRUE(display && display->isValid());
    }
    EXPECT_FALSE(display->isValid());
}

}  // namespace
