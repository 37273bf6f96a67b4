// The strip reader against the fake service: opening (neighbouring chapters first, under the loading
// overlay), the window of page views, following the scroll in both directions, the ends of the strip,
// the slider and chapter jumps, failures, and a snapshot for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "class/common/Notices.h"
#include "ReaderTestSupport.h"
#include "class/common/TabBarControllerReader.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/model/Comic1.h"
#include "class/model/TucaoDTO.h"
#include "class/model/User.h"
#include "class/comment/TucaoView.h"
#include "platform/uikit/ProgressHUD.h"
#include "class/reader/ComicViewScrollView.h"
#include "class/reader/GuideView.h"
#include "class/reader/LoadingFailView.h"
#include "class/reader/MenuView.h"
#include "class/reader/ReelReadViewController2.h"
#include "class/reader/TuCaoEditManager.h"
#include "class/reader/TuCaoMenuView.h"
#include "class/reader/VerticalImageView.h"
#include "platform/foundation/Files.h"
#include "platform/render/Renderer.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/TabBarController.h"
#include "tests/support/LoginKeyForTests.h"

using namespace platform;
using readertest::chapterIdOf;
using readertest::hudShows;
using readertest::pageIdOf;

namespace {

// The strip reader with the steps that belong to the gates and the history counted instead of run.
class WatchedStripReader : public ReelReadViewController2 {
public:
    int gateChecks = 0;
    int historyRecords = 0;
    int guides = 0;
    void checkFirstPageOrNetWork() override { ++gateChecks; }
    void updateReadHistoryWithUtility() override { ++historyRecords; }
    void showGuideView() override { ++guides; }
    std::vector<float> progress;
    void setHUDProgress(float p) override {
        progress.push_back(p);
        ReelReadViewController2::setHUDProgress(p);
    }
};

class StripReaderTest : public readertest::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        auto config = UserConfig::shareUserConfigInstance();
        config->setIsJuanZhiModel(true);
        config->setIsVerticalScreen(true);
        AppGlobalData::shareAppGlobalData()->appStatus()->setShowComicGuideCount(3);
    }
    void TearDown() override {
        platform::RunLoop::main().useRealClock();  // a case that stopped on the manual clock
        if (reader) {
            reader->setReadComicManager(nullptr);
            reader.reset();
        }
        ReaderTest::TearDown();
    }

    // Opens the watched reader over the root screen and waits for its first window.
    std::shared_ptr<WatchedStripReader> openStrip(int c, const std::string& pageId) {
        auto r = std::make_shared<WatchedStripReader>();
        r->setComicId(comicId);
        r->setChapterId(chapterIdOf(c));
        r->setPageId(pageId);
        root->presentViewController(r, false);
        reader = r;
        EXPECT_TRUE(runUntil([&] { return !r->verticalImageList().empty() && !overlayUp(); }));
        return r;
    }
    bool overlayUp() const { return reader && reader->view()->viewWithTag(Utility::kMascotLoadingViewTag); }
    std::vector<int32_t> windowIndexes() const {
        std::vector<int32_t> out;
        for (const auto& v : reader->verticalImageList()) out.push_back(v->totalIndex());
        return out;
    }
    static std::vector<int32_t> range(int32_t from, int32_t to) {
        std::vector<int32_t> out;
        for (int32_t i = from; i <= to; ++i) out.push_back(i);
        return out;
    }
    // The pictures of the pages the data source keeps loaded: the current page and two on each side.
    bool windowHasPictures() const {
        for (const auto& v : reader->verticalImageList())
            if (std::abs(v->totalIndex() - reader->currentTotalIndex()) <= 2 && !v->comicImage()->image()) return false;
        return true;
    }
    // The window's invariants: at most five views, in flat order without holes, stacked from 0 without
    // gaps, the same views in the content view, the current view among them.
    void expectSoundWindow() const {
        const auto& list = reader->verticalImageList();
        ASSERT_FALSE(list.empty());
        std::string seen;
        for (const auto& v : list) seen += std::to_string(v->totalIndex()) + "@" + std::to_string(int(v->frame().origin.y)) + " ";
        SCOPED_TRACE("window " + seen + " current " + std::to_string(reader->currentTotalIndex()));
        EXPECT_LE(list.size(), ReelReadViewController2::kWindowSize);
        double y = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) {
                EXPECT_EQ(list[i]->totalIndex(), list[i - 1]->totalIndex() + 1);
            }
            EXPECT_DOUBLE_EQ(list[i]->frame().origin.y, y);
            // The page's content lies inside the page view.
            EXPECT_EQ(list[i]->containView()->frame(), list[i]->bounds());
            y += list[i]->frame().height();
        }
        EXPECT_EQ(reader->scrollView()->containView()->subviews().size(), list.size());
        EXPECT_DOUBLE_EQ(reader->scrollView()->contentSize().height, y);
        ASSERT_TRUE(reader->currentComicImage());
        EXPECT_EQ(reader->currentComicImage()->totalIndex(), reader->currentTotalIndex());
        EXPECT_NE(std::find(list.begin(), list.end(), reader->currentComicImage()), list.end());
    }
    // Moves the strip by dy in steps of a sixth of a page, as a finger would.
    void scrollBy(double dy) {
        auto sv = reader->scrollView();
        const double step = dy > 0 ? 80 : -80;
        for (double done = 0; std::abs(done) < std::abs(dy); done += step) {
            sv->setContentOffset(Point(0, sv->contentOffset().y + step));
            expectSoundWindow();
        }
    }
    std::string menuPosition() const { return reader->menuView()->pagePercent()->text(); }
    std::string menuTitle() const { return reader->menuView()->comicBasicInf()->text(); }

    std::shared_ptr<WatchedStripReader> reader;
};

TEST_F(StripReaderTest, TheFactoryMakesTheStripReaderInTheStripMode) {
    ReadComicManager::setReaderMakers(nullptr, nullptr);
    auto made = ReadComicManager::initReaderWithComicId_chapterId_pageId(comicId, chapterIdOf(1), pageIdOf(1, 2));
    auto strip = std::dynamic_pointer_cast<ReelReadViewController2>(made);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->comicId(), comicId);
    EXPECT_EQ(strip->chapterId(), chapterIdOf(1));
    EXPECT_EQ(strip->pageId(), pageIdOf(1, 2));
    EXPECT_TRUE(strip->currentMenuViewShowState());  // the menus start hidden
    UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(false);
    EXPECT_FALSE(std::dynamic_pointer_cast<ReelReadViewController2>(
        ReadComicManager::initReaderWithComicId_chapterId_pageId(comicId, chapterIdOf(1), pageIdOf(1, 2))));

    // Shown, it opens at that page: the labels, the slider and the pictures of the window.
    UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(true);
    root->presentViewController(made, false);
    ASSERT_TRUE(runUntil([&] { return !strip->verticalImageList().empty(); }));
    EXPECT_EQ(strip->currentTotalIndex(), 7);
    EXPECT_EQ(strip->menuView()->pagePercent()->text(), "3/5");
    EXPECT_EQ(strip->menuView()->comicBasicInf()->text(), "测试漫画-第2话");
    EXPECT_TRUE(strip->menuView()->turnPageSlider()->isEnabled());
    EXPECT_DOUBLE_EQ(strip->menuView()->turnPageSlider()->maximumValue(), 4);
    EXPECT_DOUBLE_EQ(strip->menuView()->turnPageSlider()->value(), 2);
    EXPECT_EQ(strip->tucaoMenuView()->tucaoMesLabel()->text(), "3/5  第2话");
    EXPECT_EQ(strip->tucaoMenuView()->tucaoNumLabel()->text(), "2");
    ASSERT_TRUE(runUntil([&] {
        for (const auto& v : strip->verticalImageList())
            if (!v->comicImage()->image()) return false;
        return true;
    }));
    EXPECT_EQ(mainThreadDecodes(), 0);
    EXPECT_FALSE(strip->view()->viewWithTag(Utility::kMascotLoadingViewTag));
    made->dismissViewControllerAnimated(false);
    strip->setReadComicManager(nullptr);
}

TEST_F(StripReaderTest, TheTabBarOpensTheStripReaderAtThePage) {
    ReadComicManager::setReaderMakers(nullptr, nullptr);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({std::make_shared<ViewController>()});
    window->setRootViewController(tabs);
    ASSERT_TRUE(presentVCWichComicID_withChapterID_withPageID(*tabs, comicId, chapterIdOf(2), pageIdOf(2, 1)));
    std::shared_ptr<ReelReadViewController2> shown;
    ASSERT_TRUE(runUntil([&] {
        shown = std::dynamic_pointer_cast<ReelReadViewController2>(tabs->presentedViewController());
        return shown && !shown->verticalImageList().empty();
    }));
    EXPECT_EQ(shown->currentTotalIndex(), 11);
    EXPECT_TRUE(runUntil([&] { return bool(shown->currentComicImage()->comicImage()->image()); }));
    shown->backPreviousPage();
    EXPECT_TRUE(runUntil([&] { return !tabs->presentedViewController(); }));
    // Closed, nothing keeps the reader: its views, data source and page loaders go with it.
    std::weak_ptr<ReelReadViewController2> gone = shown;
    shown.reset();
    waitForLoaders();
    EXPECT_TRUE(runUntil([&] { return gone.expired(); }, 2));
}

TEST_F(StripReaderTest, TheWindowAroundTheOpenedPage) {
    struct Case {
        int chapter, page;
        std::vector<int32_t> window;
    } cases[] = {
        {0, 0, range(0, 2)},    // the first page
        {0, 1, range(0, 3)},    // the second
        {1, 2, range(5, 9)},    // inside
        {2, 4, range(12, 14)},  // the last
        {2, 3, range(11, 14)},  // the second-to-last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.chapter) + "/" + std::to_string(c.page));
        auto r = openStrip(c.chapter, pageIdOf(c.chapter, c.page));
        EXPECT_EQ(windowIndexes(), c.window);
        EXPECT_EQ(r->currentTotalIndex(), c.chapter * 5 + c.page);
        expectSoundWindow();
        // The current page is where the strip stands.
        EXPECT_DOUBLE_EQ(r->scrollView()->contentOffset().y, r->currentComicImage()->frame().origin.y);
        EXPECT_TRUE(runUntil([&] { return windowHasPictures(); }));
        r->dismissViewControllerAnimated(false);
        waitForLoaders();
        reader->setReadComicManager(nullptr);
        reader.reset();
    }
}

TEST_F(StripReaderTest, ScrollingDownTheWholeComicAndBackUpKeepsFiveViews) {
    serve([&] { chapters = {readertest::pagesOnly(4), readertest::pagesOnly(4), readertest::pagesOnly(4)}; });
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    EXPECT_EQ(menuPosition(), "1/4");
    ASSERT_TRUE(runUntil([&] { return windowHasPictures(); }));
    std::vector<std::weak_ptr<VerticalImageView>> first(r->verticalImageList().begin(), r->verticalImageList().end());
    for (int guard = 0; r->currentTotalIndex() < 11 && guard < 200; ++guard) scrollBy(80);
    // The views that left the window are gone, pictures and all.
    runUntil([] { return false; }, 0.2);
    for (const auto& v : first) EXPECT_TRUE(v.expired());
    EXPECT_EQ(r->currentTotalIndex(), 11);
    EXPECT_EQ(windowIndexes(), range(7, 11));
    r->UpdateData();
    EXPECT_EQ(menuPosition(), "4/4");
    EXPECT_EQ(menuTitle(), "测试漫画-第3话");
    for (int guard = 0; r->currentTotalIndex() > 0 && guard < 200; ++guard) scrollBy(-80);
    EXPECT_EQ(r->currentTotalIndex(), 0);
    EXPECT_EQ(windowIndexes(), range(0, 4));
    r->UpdateData();
    EXPECT_EQ(menuPosition(), "1/4");
    EXPECT_EQ(menuTitle(), "测试漫画-第1话");
    // Pictures follow the window; none are decoded on the main thread.
    EXPECT_TRUE(runUntil([&] { return windowHasPictures(); }));
    EXPECT_EQ(mainThreadDecodes(), 0);
}

TEST_F(StripReaderTest, OpenedAtTheLastPageTheStripGrowsBackToTheFirst) {
    auto r = openStrip(2, pageIdOf(2, 4));
    EXPECT_EQ(windowIndexes(), range(12, 14));
    for (int guard = 0; r->currentTotalIndex() > 0 && guard < 300; ++guard) scrollBy(-80);
    EXPECT_EQ(r->currentTotalIndex(), 0);
    EXPECT_EQ(windowIndexes(), range(0, 4));
}

TEST_F(StripReaderTest, ThePageChangesOnlyPastItsEdgeByMoreThanAPoint) {
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    auto sv = r->scrollView();
    const double h = sv->frame().height();
    const double bottom = r->currentComicImage()->frame().height();  // 480 at 320 points wide
    // The current page is the one a person sees most of, the one across the screen's middle. Its middle
    // resting one point below the edge: no change; 2.5 points below it, the next page is over more than
    // half of the screen (a line a third down would still lie on the first) and is the current one.
    sv->setContentOffset(Point(0, bottom + 1 - h / 2));
    EXPECT_EQ(r->currentTotalIndex(), 0);
    sv->setContentOffset(Point(0, bottom + 2.5 - h / 2));
    EXPECT_EQ(r->currentTotalIndex(), 1);
    EXPECT_EQ(windowIndexes(), range(0, 3));
    // The strip stays where it was moved to: the middle 2.5 points below the new page's top edge.
    EXPECT_NEAR(sv->contentOffset().y + h / 2, r->currentComicImage()->frame().origin.y + 2.5, 0.01);
    // The history is recorded a second after the step, once.
    EXPECT_TRUE(runUntil([&] { return r->historyRecords == 1; }, 3));
}

// The wheel and a finger through page edges, down and back up, by whole notches, by a touchpad's uneven
// steps and by a finger's moves, with the window dropping a view at its far end: every step moves what
// is on screen by all of itself (a page that stays in sight is exactly that much higher or lower), none
// is undone at a page's edge and none is taken again.
TEST_F(StripReaderTest, EveryStepOfTheWheelOrAFingerMovesTheStripByAllOfItselfAcrossPageEdges) {
    const Point middle = Screen::mainScreen().bounds().center();
    struct Case {
        const char* name;
        bool finger;
        std::vector<double> steps;  // taken in turn, round and round
    } cases[] = {
        {"notches", false, {60}},
        {"a touchpad", false, {37.25, 60, 13.5, 97, 4, 71.75}},
        {"a finger", true, {15, 22.5, 9, 31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = openStrip(1, pageIdOf(1, 2));
        ASSERT_EQ(windowIndexes(), range(5, 9));
        auto sv = r->scrollView();
        auto onScreen = [&](const std::shared_ptr<VerticalImageView>& v) {
            return v->frame().origin.y * sv->zoomScale() - sv->contentOffset().y;
        };
        int pagesCrossed = 0;
        for (double direction : {1.0, -1.0}) {
            // The finger goes down on the far side of the screen from where it moves to, and is put down
            // again there before it would leave the screen.
            const double reach = middle.y - 20;
            Point finger{middle.x, middle.y + direction * reach};
            if (c.finger) screenInput.pointerDown(finger);
            for (size_t i = 0; i < (c.finger ? 60 : 25); ++i) {
                const double step = direction * c.steps[i % c.steps.size()];
                if (c.finger && std::abs(finger.y - step - middle.y) > reach) {
                    screenInput.pointerUp(finger);
                    ASSERT_TRUE(runUntil([&] { return !sv->isDragging() && !sv->isDecelerating(); }));
                    finger.y = middle.y + direction * reach;
                    screenInput.pointerDown(finger);
                }
                const auto page = r->currentComicImage();
                const double before = onScreen(page);
                const int64_t current = r->currentTotalIndex();
                if (c.finger) {
                    finger.y -= step;
                    screenInput.pointerMoved(finger);
                } else {
                    ASSERT_TRUE(screenInput.wheel(middle, {0, step})) << "step " << i;
                }
                const auto& list = r->verticalImageList();
                ASSERT_NE(std::find(list.begin(), list.end(), page), list.end()) << "step " << i;
                EXPECT_NEAR(onScreen(page), before - step, 1e-6) << "step " << i << " from page " << current;
                if (r->currentTotalIndex() != current) ++pagesCrossed;
                expectSoundWindow();
            }
            if (c.finger) screenInput.pointerUp(finger);
            ASSERT_TRUE(runUntil([&] { return !sv->isDragging() && !sv->isDecelerating(); }));
        }
        // Out past the window's first views and back again.
        EXPECT_GE(pagesCrossed, 4);
        r->dismissViewControllerAnimated(false);
        waitForLoaders();
        reader->setReadComicManager(nullptr);
        reader.reset();
    }
}

TEST_F(StripReaderTest, NothingMovesWhileZoomedOutOrZooming) {
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    auto sv = r->scrollView();
    sv->setMinimumZoomScale(0.5);
    sv->setZoomScale(0.8);
    sv->setContentOffset(Point(0, 2000));
    EXPECT_EQ(r->currentTotalIndex(), 0);
    EXPECT_EQ(windowIndexes(), range(0, 2));
}

TEST_F(StripReaderTest, PullingPastAnEndByMoreThanThirtyPointsRunsTheGateAfterATenthOfASecond) {
    serve([&] {
        chapters = {readertest::pagesOnly(1)};
        chapterOverrides[chapterIdOf(0)] = [this] {  // a page twice as tall as wide: taller than the screen
            std::string reply = chapterReply(0);
            reply.replace(reply.find("\"height\":18"), 11, "\"height\":36");
            return kuvtest::Reply::json(reply);
        };
    });
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    auto sv = r->scrollView();
    const double h = sv->frame().height();
    const double content = sv->contentSize().height;
    ASSERT_GE(content, h);  // one page taller than the screen
    struct Case {
        double offset;
        bool gate;
    } cases[] = {{-31, true}, {-30, false}, {content - h + 31, true}, {content - h + 30, false}, {10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        r->gateChecks = 0;
        sv->setContentOffset(Point(0, c.offset));
        EXPECT_EQ(r->currentTotalIndex(), 0);  // one page: never another current page
        r->scrollViewDidEndDragging_willDecelerate(*sv, true);
        EXPECT_EQ(r->gateChecks, 0);  // not at once
        runUntil([&] { return r->gateChecks > 0; }, 0.5);
        EXPECT_EQ(r->gateChecks, c.gate ? 1 : 0);
    }
}

TEST_F(StripReaderTest, TheSliderRebuildsTheWindowWithItsPictures) {
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(runUntil([&] { return windowHasPictures(); }));
    // A page whose neighbours are loaded already: they come to the new views too.
    r->menuView()->turnPageSlider()->setValue(1);
    r->menuView()->quickTurnPage();
    ASSERT_TRUE(runUntil([&] { return !r->verticalImageList().empty(); }));
    EXPECT_EQ(r->currentTotalIndex(), 1);
    EXPECT_EQ(windowIndexes(), range(0, 3));
    expectSoundWindow();
    EXPECT_TRUE(runUntil([&] { return windowHasPictures(); }));
    EXPECT_EQ(menuPosition(), "2/5");
    // A page the chapter does not have keeps the page on screen.
    r->quickTurnPage(9);
    ASSERT_TRUE(runUntil([&] { return !r->verticalImageList().empty(); }));
    EXPECT_EQ(r->currentTotalIndex(), 1);
    EXPECT_TRUE(runUntil([&] { return windowHasPictures(); }));
}

TEST_F(StripReaderTest, AChapterJumpLoadsItsNeighboursAndOpensItsFirstPage) {
    chapters.assign(9, readertest::pagesOnly(2));
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    // The opened chapter and three after it, each fetched once, one after another.
    EXPECT_EQ(chapterRequestIds(),
              (std::vector<std::string>{chapterIdOf(0), chapterIdOf(1), chapterIdOf(2), chapterIdOf(3)}));
    r->skipeToChapterWithChapterId(chapterIdOf(6));
    EXPECT_TRUE(r->verticalImageList().empty());
    EXPECT_TRUE(overlayUp());
    ASSERT_TRUE(runUntil([&] { return !r->verticalImageList().empty() && !overlayUp(); }));
    EXPECT_EQ(r->currentTotalIndex(), 12);
    EXPECT_EQ(windowIndexes(), range(10, 14));
    EXPECT_EQ(r->chapterId(), chapterIdOf(6));
    EXPECT_EQ(r->pageId(), pageIdOf(6, 0));
    EXPECT_TRUE(r->currentMenuViewShowState());
    EXPECT_EQ(r->scrollView()->containView()->subviews().size(), 5u);
}

// A chapter picked from the list after reading into another opens at its own first page, whether its
// pages are known already (a neighbour fetched with the first chapter) or fetched for the jump.
TEST_F(StripReaderTest, AChapterPickedAfterReadingOnOpensAtItsFirstPage) {
    chapters.assign(9, readertest::pagesOnly(3));
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    r->quickTurnPage(2);
    ASSERT_TRUE(runUntil([&] { return r->currentTotalIndex() == 2 && !r->verticalImageList().empty(); }));
    for (int c : {2, 7}) {
        SCOPED_TRACE(c);
        r->skipeToChapterWithChapterId(chapterIdOf(c));
        ASSERT_TRUE(runUntil([&] { return !r->verticalImageList().empty() && !overlayUp() && r->chapterId() == chapterIdOf(c); }));
        EXPECT_EQ(r->currentTotalIndex(), 3 * c);
        EXPECT_EQ(r->pageId(), pageIdOf(c, 0));
        EXPECT_EQ(menuPosition(), "1/3");
        r->quickTurnPage(1);
        ASSERT_TRUE(runUntil([&] { return r->currentTotalIndex() == 3 * c + 1; }));
    }
}

TEST_F(StripReaderTest, ChaptersFetchedAroundTheOpenedOneByCategory) {
    struct Case {
        std::string category;
        int from, to;  // the chapters whose page lists are known before the strip is shown
    } cases[] = {{"少年", 4, 10}, {"四格多格", 1, 13}};
    chapters.assign(15, readertest::pagesOnly(2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        serve([&] { cateId = c.category; });
        ComicCache::shareComicCacheObj()->removeCacheComicWithComicId(comicId);
        auto r = openStrip(7, ReadComicManager::kFirstPage);
        const auto& list = r->comic()->chapterList();
        for (int i = 0; i < int(list.size()); ++i)
            EXPECT_EQ(bool(list[size_t(i)]->pageList()), i >= c.from && i <= c.to) << i;
        r->dismissViewControllerAnimated(false);
        waitForLoaders();
        reader->setReadComicManager(nullptr);
        reader.reset();
    }
}

TEST_F(StripReaderTest, TheLoadingOverlayCountsTheChaptersFetched) {
    chapters.assign(6, readertest::pagesOnly(2));
    // First from the detail request, then with the comic cached: the same four chapters, one after another.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        service.clearRequests();
        auto r = openStrip(0, ReadComicManager::kFirstPage);
        EXPECT_EQ(r->progress, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
        // (The second time the chapter replies are answered from their cache, which may refresh itself.)
        if (round == 0) {
            EXPECT_EQ(chapterRequestIds(),
                      (std::vector<std::string>{chapterIdOf(0), chapterIdOf(1), chapterIdOf(2), chapterIdOf(3)}));
        }
        EXPECT_EQ(requestsTo("comic/detail"), round == 0 ? 1u : 0u);
        EXPECT_EQ(windowIndexes(), range(0, 2));
        r->dismissViewControllerAnimated(false);
        waitForLoaders();
        reader->setReadComicManager(nullptr);
        reader.reset();
        ComicCache::shareComicCacheObj()->removeCacheComicWithComicId(comicId);  // chapter replies stay cached
        ComicCache::shareComicCacheObj()->cacheComic(Comic1::initWithDetailReply(detailJson(), comicId), LoginGeneration::current());
    }
}

TEST_F(StripReaderTest, ReachingAChapterPrefetchesTheChaptersAhead) {
    struct Case {
        std::string category;
        std::string prefetched;  // the chapter asked for when the strip reaches chapter 3
    } cases[] = {{"少年", chapterIdOf(5)}, {"四格多格", chapterIdOf(7)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        chapters.assign(12, readertest::pagesOnly(2));
        serve([&] { cateId = c.category; });
        ComicCache::shareComicCacheObj()->removeCacheComicWithComicId(comicId);
        service.clearRequests();
        auto r = openStrip(0, ReadComicManager::kFirstPage);
        const auto before = chapterRequestIds();
        EXPECT_EQ(std::find(before.begin(), before.end(), c.prefetched), before.end());
        // Flat page 6 is chapter 3's first page: it joins the window when the strip stands at page 4.
        for (int guard = 0; r->currentTotalIndex() < 4 && guard < 100; ++guard) scrollBy(80);
        EXPECT_TRUE(runUntil([&] {
            const auto ids = chapterRequestIds();
            return std::find(ids.begin(), ids.end(), c.prefetched) != ids.end();
        }));
        r->dismissViewControllerAnimated(false);
        waitForLoaders();
        reader->setReadComicManager(nullptr);
        reader.reset();
    }
}

TEST_F(StripReaderTest, PicturesOfEveryQualityAreDecodedOffTheMainThread) {
    // Quality 3 serves PNG pictures, which the page loader hands over undecoded.
    AppGlobalData::shareAppGlobalData()->appStatus()->setReadStatus(3);
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    EXPECT_TRUE(runUntil([&] { return windowHasPictures(); }));
    EXPECT_EQ(r->currentComicImage()->comicImage()->image()->width(), 4);
    EXPECT_EQ(mainThreadDecodes(), 0);
    // A new quality loads the window's pages again.
    const size_t before = requestsTo("/img/");
    AppGlobalData::shareAppGlobalData()->appStatus()->setReadStatus(1);
    r->UpdateDataWithPhtotStatus(true);
    EXPECT_TRUE(runUntil([&] {
        for (const auto& v : r->verticalImageList())
            if (!v->comicImage()->image() || v->comicImage()->image()->width() != 12) return false;
        return true;
    }));
    EXPECT_EQ(requestsTo("/img/"), before + 3);
}

// A finger that keeps the strip moving never lets it rest: the pages coming into view are asked for as
// they come, not only once the scrolling stops.
TEST_F(StripReaderTest, PagesComingIntoViewLoadWhileTheStripIsStillMoving) {
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(runUntil([&] { return windowHasPictures(); }));
    scrollBy(1500);
    ASSERT_GE(r->currentTotalIndex(), 3);
    EXPECT_TRUE(runUntil([&] { return windowHasPictures(); }, 5));
}

TEST_F(StripReaderTest, TheLabelsFollowHalfASecondAfterTheStripStops) {
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    auto sv = r->scrollView();
    sv->setContentOffset(Point(0, 500));
    EXPECT_EQ(r->currentTotalIndex(), 1);
    EXPECT_EQ(menuPosition(), "1/5");
    r->scrollViewDidEndDecelerating(*sv);
    EXPECT_EQ(menuPosition(), "1/5");
    EXPECT_TRUE(runUntil([&] { return menuPosition() == "2/5"; }, 2));
    EXPECT_EQ(r->pageId(), pageIdOf(0, 1));
    // A drag that ends without decelerating updates them at once.
    sv->setContentOffset(Point(0, sv->contentOffset().y + 500));
    EXPECT_EQ(r->currentTotalIndex(), 2);
    r->scrollViewDidEndDragging_willDecelerate(*sv, false);
    EXPECT_EQ(menuPosition(), "3/5");
}

TEST_F(StripReaderTest, TheGreyCoverOfAModeSwitchGoesWhenTheReaderAppears) {
    auto cover = View::create(Screen::mainScreen().bounds());
    window->addSubview(cover);
    app->setReadPageLoadView(cover);
    openStrip(0, ReadComicManager::kFirstPage);
    EXPECT_FALSE(app->readPageLoadView());
    EXPECT_FALSE(cover->superview());
}

TEST_F(StripReaderTest, TheDimmingOverlayLiesOverEverything) {
    UserConfig::shareUserConfigInstance()->setIsNightModel(true);
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(r->luminanceView());
    EXPECT_EQ(r->view()->subviews().back(), r->luminanceView());
    EXPECT_DOUBLE_EQ(r->luminanceView()->alpha(), 0.6);
    EXPECT_FALSE(r->luminanceView()->isUserInteractionEnabled());
    ASSERT_TRUE(r->tucaoMenuView());
    EXPECT_TRUE(r->isShowTucao());
    EXPECT_TRUE(r->isPlayTucao());
    // The page on screen carries its on-page comments.
    EXPECT_TRUE(runUntil([&] { return r->currentComicImage()->tucaoViewLists().size() == 2; }));
}

// The guide comes at the first opening only (the shared count then rises to 1), and again after a switch
// of reading mode; a second comic opens without it.
TEST_F(StripReaderTest, TheGuideAtTheFirstWindowBuildOnly) {
    struct Case {
        int64_t count;
        bool modeSwitched;
        int guides;
        int64_t countAfter;
    } cases[] = {{0, false, 1, 1}, {1, false, 0, 1}, {2, false, 0, 2}, {3, true, 1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.modeSwitched ? " switched" : ""));
        auto status = AppGlobalData::shareAppGlobalData()->appStatus();
        status->setShowComicGuideCount(c.count);
        app->setIsChangeReadModel(c.modeSwitched);
        auto r = openStrip(0, ReadComicManager::kFirstPage);
        EXPECT_EQ(r->guides, 0);  // 0.6 s later
        runUntil([&] { return r->guides > 0; }, 1.0);
        EXPECT_EQ(r->guides, c.guides);
        EXPECT_EQ(status->showComicGuideCount(), c.countAfter);
        EXPECT_FALSE(app->isChangeReadModel());
        r->dismissViewControllerAnimated(false);
        waitForLoaders();
        reader->setReadComicManager(nullptr);
        reader.reset();
    }
}

TEST_F(StripReaderTest, TheGuideComesOverTheStrip) {
    AppGlobalData::shareAppGlobalData()->appStatus()->setShowComicGuideCount(0);
    ReadComicManager::setReaderMakers(nullptr, nullptr);
    auto made = std::dynamic_pointer_cast<ReelReadViewController2>(
        ReadComicManager::initReaderWithComicId_chapterId_pageId(comicId, chapterIdOf(0), ReadComicManager::kFirstPage));
    ASSERT_TRUE(made);
    root->presentViewController(made, false);
    auto guide = [&] {
        for (const auto& v : made->view()->subviews())
            if (std::dynamic_pointer_cast<GuideView>(v)) return true;
        return false;
    };
    ASSERT_TRUE(runUntil([&] { return !made->verticalImageList().empty(); }));
    EXPECT_FALSE(guide());
    EXPECT_TRUE(runUntil(guide, 2));
    made->dismissViewControllerAnimated(false);
    made->setReadComicManager(nullptr);
}

TEST_F(StripReaderTest, TheNotificationsOfThePageViewsReachTheReader) {
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    kCheckFirstPageOrNetWork.post();
    EXPECT_EQ(r->gateChecks, 1);
    r->scrollView()->setContentOffset(Point(0, 500));
    EXPECT_EQ(menuPosition(), "1/5");
    kUpdateData.post();
    EXPECT_EQ(menuPosition(), "2/5");
}

TEST_F(StripReaderTest, AfterARetryTheNextChapterReportRebuildsTheWindowOnce) {
    auto r = openStrip(0, pageIdOf(0, 2));
    const auto old = r->verticalImageList();
    r->setIsFailLoadingBool(true);
    r->comicInfoLoadDidFinishedWithError(std::nullopt);
    EXPECT_FALSE(r->isFailLoadingBool());
    EXPECT_EQ(windowIndexes(), range(0, 4));
    EXPECT_NE(r->verticalImageList().front(), old.front());
    expectSoundWindow();  // the old views are gone from the strip
    // Another report while reading answers a prefetch: nothing changes.
    const auto now = r->verticalImageList();
    r->comicInfoLoadDidFinishedWithError(std::nullopt);
    EXPECT_EQ(r->verticalImageList(), now);
}

TEST_F(StripReaderTest, BackFromTheLoginTheComicAndItsChaptersLoadAgain) {
    auto r = openStrip(1, ReadComicManager::kFirstPage);
    service.clearRequests();
    r->setIsToLogin(true);
    r->viewWillAppear(false);
    EXPECT_TRUE(r->verticalImageList().empty());
    ASSERT_TRUE(runUntil([&] { return !r->verticalImageList().empty() && !r->isToLogin(); }));
    EXPECT_EQ(requestsTo("comic/detail"), 1u);  // the cached comic was dropped
    EXPECT_EQ(r->currentTotalIndex(), 5);
    expectSoundWindow();
}

TEST_F(StripReaderTest, TheCoverIsFetchedOnceTheComicIsKnown) {
    service.on("GET", "/v3/app/ios/phone/comic/detail", [this](const kuvtest::RecordedRequest&) {
        std::lock_guard<std::mutex> lock(servedMutex);
        std::string reply = detailJson().toJSON();
        const std::string id = "\"comic_id\":\"" + comicId + "\"";
        reply.replace(reply.find(id), id.size(), id + ",\"cover\":\"" + service.baseURL() + "/img/cover_c.png\"");
        return kuvtest::Reply::json(reply);
    });
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(runUntil([&] { return bool(r->coverImage()); }));
    EXPECT_EQ(r->coverImage()->width(), 4);
    EXPECT_EQ(requestsTo("cover_c.png"), 1u);
}

TEST_F(StripReaderTest, APageWithoutWidthIsLeftOutOfTheStrip) {
    serve([&] {
        chapters = {readertest::pagesOnly(4)};
        chapterOverrides[chapterIdOf(0)] = [this] {
            std::string reply = chapterReply(0);
            const std::string id = "\"image_id\":\"" + pageIdOf(0, 1) + "\"";
            auto at = reply.find(id);
            auto w = reply.find("\"width\":12", at);
            reply.replace(w, 10, "\"width\":0");
            return kuvtest::Reply::json(reply);
        };
    });
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    EXPECT_EQ(windowIndexes(), (std::vector<int32_t>{0, 2}));
    // Steps over the missing page go on with the next one that has a view.
    for (int guard = 0; r->currentTotalIndex() < 3 && guard < 100; ++guard)
        r->scrollView()->setContentOffset(Point(0, r->scrollView()->contentOffset().y + 80));
    EXPECT_EQ(r->currentTotalIndex(), 3);
    EXPECT_EQ(windowIndexes(), (std::vector<int32_t>{0, 2, 3}));
}

TEST_F(StripReaderTest, AChapterThatCannotBeLoadedShowsTheFailView) {
    serve([&] {
        chapterOverrides[chapterIdOf(1)] = [] {
            return kuvtest::Reply::json("not gzip at all").withHeader("Content-Encoding", "gzip");
        };
    });
    auto r = std::make_shared<WatchedStripReader>();
    r->setComicId(comicId);
    r->setChapterId(chapterIdOf(1));
    r->setPageId(ReadComicManager::kFirstPage);
    root->presentViewController(r, false);
    reader = r;
    ASSERT_TRUE(runUntil([&] { return r->view()->viewWithTag(ReelReadViewController2::kLoadingFailViewTag) != nullptr; }));
    EXPECT_FALSE(r->readComicManager());
    EXPECT_FALSE(r->comic());
    EXPECT_TRUE(r->verticalImageList().empty());
    runUntil([] { return false; }, 0.3);  // the late reset and the data source's release run
    EXPECT_TRUE(r->verticalImageList().empty());
}

// The comic's own request fails (the service refusing it): the opening fails visibly, with its retry,
// instead of waiting under the mascot overlay for ever.
TEST_F(StripReaderTest, AComicThatCannotBeLoadedShowsTheFailViewAndItsRetryOpensIt) {
    std::atomic<bool> refuse{true};  // read on the service's threads
    service.on("GET", "/v3/app/ios/phone/comic/detail", [this, &refuse](const kuvtest::RecordedRequest&) {
        if (refuse) return kuvtest::Reply::dropConnection();
        std::lock_guard<std::mutex> lock(servedMutex);
        return kuvtest::Reply::json(detailJson().toJSON());
    });
    auto r = std::make_shared<WatchedStripReader>();
    r->setComicId(comicId);
    r->setChapterId(chapterIdOf(1));
    r->setPageId(ReadComicManager::kFirstPage);
    root->presentViewController(r, false);
    reader = r;
    std::shared_ptr<LoadingFailView> fail;
    ASSERT_TRUE(runUntil([&] {
        return (fail = r->view()->viewWithTagAs<LoadingFailView>(ReelReadViewController2::kLoadingFailViewTag)) != nullptr;
    }, 10)) << "the opening failed without a word";
    EXPECT_FALSE(r->comic());
    refuse = false;
    fail->reloadBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return !r->verticalImageList().empty() && !overlayUp(); }, 10));
    EXPECT_TRUE(r->comic());
}

TEST_F(StripReaderTest, TheFailViewRetriesOneSecondLaterAndItsBackButtonClosesTheReader) {
    serve([&] {
        chapterOverrides[chapterIdOf(1)] = [] {
            return kuvtest::Reply::json("not gzip at all").withHeader("Content-Encoding", "gzip");
        };
    });
    auto r = std::make_shared<WatchedStripReader>();
    r->setComicId(comicId);
    r->setChapterId(chapterIdOf(1));
    r->setPageId(ReadComicManager::kFirstPage);
    root->presentViewController(r, false);
    reader = r;
    std::shared_ptr<LoadingFailView> fail;
    ASSERT_TRUE(runUntil([&] {
        return (fail = r->view()->viewWithTagAs<LoadingFailView>(ReelReadViewController2::kLoadingFailViewTag)) != nullptr;
    }));
    EXPECT_EQ(fail->delegate().get(), static_cast<LoadingFailViewDelegate*>(r.get()));
    EXPECT_TRUE(r->menuView()->isHidden());  // showing it hides the menus

    // The chapter answers again: the retry waits 1.0 s, then the reader loads from the comic.
    // The wait is counted on the manual clock: a busy machine stalling the loop near the second must
    // not make the retry look early.
    serve([&] { chapterOverrides.clear(); });
    const size_t before = requestsTo("comic/detail");
    auto& loop = platform::RunLoop::main();
    loop.useManualClock();
    fail->reloadBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_TRUE(r->isFailLoadingBool());
    EXPECT_TRUE(fail->networkNotice()->isHidden());
    EXPECT_FALSE(fail->loadingIndicatorView()->isHidden());
    loop.advance(0.9);
    EXPECT_EQ(requestsTo("comic/detail"), before);
    EXPECT_FALSE(r->readComicManager());
    loop.advance(0.2);
    loop.useRealClock();
    ASSERT_TRUE(runUntil([&] { return !r->verticalImageList().empty() && !overlayUp(); }));
    EXPECT_FALSE(r->view()->viewWithTag(ReelReadViewController2::kLoadingFailViewTag));
    EXPECT_EQ(r->chapter()->chapterId(), chapterIdOf(1));

    // A second failure and its back button: the pending retry is dropped and the reader closes.
    r->PopUpLoadingFailView();
    fail = r->view()->viewWithTagAs<LoadingFailView>(ReelReadViewController2::kLoadingFailViewTag);
    ASSERT_TRUE(fail);
    fail->reloadBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    fail->cancelBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_TRUE(runUntil([&] { return !root->presentedViewController(); }));
    auto manager = r->readComicManager();
    runUntil([] { return false; }, 1.2);
    EXPECT_EQ(r->readComicManager(), manager);  // no retry ran after the back button
}

// The page on screen cannot be had (the service lost its pictures, or is gone): the fail view says so
// instead of a blank page, and its retry brings the pictures once they are there again.
TEST_F(StripReaderTest, APageOnScreenThatCannotBeLoadedShowsTheFailViewAndTheRetryBringsIt) {
    picturesGone = true;
    auto r = std::make_shared<WatchedStripReader>();
    r->setComicId(comicId);
    r->setChapterId(chapterIdOf(1));
    r->setPageId(ReadComicManager::kFirstPage);
    root->presentViewController(r, false);
    reader = r;
    std::shared_ptr<LoadingFailView> fail;
    ASSERT_TRUE(runUntil([&] {
        return (fail = r->view()->viewWithTagAs<LoadingFailView>(ReelReadViewController2::kLoadingFailViewTag)) != nullptr;
    }));
    EXPECT_FALSE(fail->networkNotice()->isHidden());
    EXPECT_EQ(fail->networkNotice()->text(), "加载失败，请重新加载");

    picturesGone = false;
    waitForLoaders();
    fail->reloadBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return !r->verticalImageList().empty() && windowHasPictures(); }, 15));
    EXPECT_FALSE(r->view()->viewWithTag(ReelReadViewController2::kLoadingFailViewTag));
}

TEST_F(StripReaderTest, LoadingAgainWithTheComicKnownRebuildsTheStripWhereItStands) {
    auto r = openStrip(1, pageIdOf(1, 2));
    auto manager = r->readComicManager();
    const auto oldFirst = r->verticalImageList().front();
    r->loadingCurrentPage();
    EXPECT_TRUE(r->verticalImageList().empty() || r->verticalImageList().front() != oldFirst);
    EXPECT_TRUE(r->menuView()->isHidden());
    ASSERT_TRUE(runUntil([&] { return !r->verticalImageList().empty() && !overlayUp(); }));
    EXPECT_EQ(r->readComicManager(), manager);  // the same data source, aimed again
    EXPECT_EQ(r->chapter()->chapterId(), chapterIdOf(1));
    EXPECT_EQ(r->currentComicImage()->page()->pageId(), pageIdOf(1, 2));
}

TEST_F(StripReaderTest, NoComicLeavesTheOverlayUpAndItsTapShowsTheMenus) {
    service.on("GET", "/v3/app/ios/phone/comic/detail",
               [](const kuvtest::RecordedRequest&) { return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":0}})"); });
    auto r = std::make_shared<WatchedStripReader>();
    r->setComicId(comicId);
    r->setChapterId(chapterIdOf(0));
    r->setPageId(ReadComicManager::kFirstPage);
    root->presentViewController(r, false);
    reader = r;
    ASSERT_TRUE(runUntil([&] { return requestsTo("comic/detail") > 0; }));
    runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(overlayUp());
    EXPECT_TRUE(r->verticalImageList().empty());
    EXPECT_TRUE(r->menuView()->isHidden());
    kPictureViewToolBar.post();
    EXPECT_FALSE(r->menuView()->isHidden());
    EXPECT_FALSE(r->currentMenuViewShowState());
}

// Pages are decoded at the size the strip draws their pictures (the strip's width, the page's height less
// the gap under it, at the screen's scale), not at the picture's own proportions: drawing a page, and each
// band of it that a scroll brings into sight, copies its pixels one to one instead of scaling them.
TEST_F(StripReaderTest, PagesAreDecodedAtTheSizeTheStripDrawsThem) {
    // Served larger than the screen in the pages' proportions (12 × 18), with detail in every row.
    const int W = 800, H = 1200;
    std::vector<uint8_t> rgba(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &rgba[(size_t(y) * W + size_t(x)) * 4];
            p[0] = uint8_t(y * 3), p[1] = uint8_t(x * 5 + y), p[2] = uint8_t((x ^ y) * 7), p[3] = 255;
        }
    webp50 = Image::fromRGBA(W, H, rgba.data(), rgba.size())->webpData(90);
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(runUntil([&] { return windowHasPictures(); }));
    const double scale = Screen::mainScreen().scale();
    int pictures = 0;
    for (const auto& v : r->verticalImageList()) {
        const ImagePtr picture = v->comicImage()->image();
        if (!picture) continue;
        ++pictures;
        const Rect f = v->comicImage()->frame();
        EXPECT_EQ(picture->pixelWidth(), std::lround(f.width() * scale)) << v->totalIndex();
        EXPECT_EQ(picture->pixelHeight(), std::lround(f.height() * scale)) << v->totalIndex();
        EXPECT_LT(picture->pixelHeight(), std::lround(double(H) * picture->pixelWidth() / W)) << "the gap is not in the picture";
        // Laid out (comments placed, counted) as the whole picture is.
        EXPECT_DOUBLE_EQ(picture->width(), W);
        EXPECT_DOUBLE_EQ(picture->height(), H);
    }
    EXPECT_GE(pictures, 3);
    // The page drawn by the renderer at the screen's scale shows the decoded pixels themselves.
    const auto view = r->currentComicImage()->comicImage();
    const ImagePtr picture = view->image();
    RenderOptions options;
    options.scale = scale;
    const ImagePtr drawn = Renderer::render(*view, options);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(drawn->pixelWidth(), picture->pixelWidth());
    ASSERT_EQ(drawn->pixelHeight(), picture->pixelHeight());
    int differing = 0;
    for (int y = 0; y < picture->pixelHeight(); ++y)
        for (int x = 0; x < picture->pixelWidth(); ++x)
            if (!(drawn->pixel(x, y) == picture->pixel(x, y))) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST_F(StripReaderTest, SnapshotOfTheStripBetweenTwoPages) {
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(runUntil([&] { return windowHasPictures(); }));
    // Half of page 1 and more of page 2 on screen, the page gap between them: page 2, across the
    // screen's middle, is the current one.
    r->scrollView()->setContentOffset(Point(0, 240));
    EXPECT_EQ(r->currentTotalIndex(), 1);
    const std::string dir = Sandbox::temporary() + "/strip-snapshots";
    platform::files::makeDirectories(dir);
    EXPECT_TRUE(Snapshot::writePNG(r->view(), dir + "/strip_reader.png"));
    if (const char* look = std::getenv("KUV_SNAPSHOT_DIR"); look && *look) {
        platform::files::makeDirectories(look);
        EXPECT_TRUE(Snapshot::writePNG(r->view(), std::string(look) + "/strip_reader.png"));
    }
    platform::files::removeAll(dir);
}

}  // namespace

namespace {

// ---- Writing and editing one's own on-page comments ----

std::shared_ptr<TucaoView> commentOnPage(const std::shared_ptr<VerticalImageView>& page, const std::string& id) {
    if (!page) return nullptr;
    for (const auto& v : page->tucaoViewLists())
        if (v && v->tucaoDTO() && v->tucaoDTO()->tucaoId() == id) return v;
    return nullptr;
}

std::shared_ptr<TucaoDTO> screenBox(const std::string& id, int64_t x, int64_t y, int64_t w, int64_t h) {
    auto dto = TucaoDTO::init();
    dto->setTucaoId(id);
    dto->setContent(std::string("一句吐槽"));
    dto->setX(x);
    dto->setY(y);
    dto->setWidth(w);
    dto->setHeight(h);
    return dto;
}

void logInAs(const std::string& userId) {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setKey(kuvtest::loginKey(std::string("key-") + userId));
    user->setUserId(userId);
}

}  // namespace

TEST_F(StripReaderTest, AWrittenCommentIsSentInPicturePixelsAndShownOnItsOwnPageOnly) {
    logInAs("9");
    service.on("POST", "/v3/app/ios/phone/tucao/add", kuvtest::Reply::json(R"({"code":1,"message":"ok","tucao_id":"77"})"));
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(runUntil([&] { return windowHasPictures(); }));
    auto page = r->currentComicImage();
    const double s = page->comicImage()->bounds().width() / page->comicImage()->image()->width();
    const double shift = r->scrollView()->contentOffset().y - page->frame().origin.y;

    r->publishTucao(screenBox("", 10, 20, 60, 30));
    ASSERT_TRUE(runUntil([&] { return hudShows(r->view(), "吐槽发布成功!"); }));
    auto sent = service.lastRequest("/v3/app/ios/phone/tucao/add");
    EXPECT_EQ(sent.path, "/v3/app/ios/phone/tucao/add");
    EXPECT_EQ(sent.formField("x"), std::to_string(int64_t(10 / s)));
    EXPECT_EQ(sent.formField("y"), std::to_string(int64_t(std::clamp(20 + shift, 0.0, page->frame().height()) / s)));
    EXPECT_EQ(sent.formField("w"), std::to_string(int64_t(60 / s)));
    EXPECT_EQ(sent.formField("h"), std::to_string(int64_t(30 / s)));
    EXPECT_EQ(sent.formField("image_id"), *r->page()->pageId());
    EXPECT_EQ(sent.formField("content"), "一句吐槽");
    auto shown = commentOnPage(page, "77");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isOwnTucao());

    // A reply that arrives after the reader has moved on is not put on the page now on screen.
    service.on("POST", "/v3/app/ios/phone/tucao/add",
               kuvtest::Reply::json(R"({"code":1,"tucao_id":"78"})").withDelay(0.5));
    r->publishTucao(screenBox("", 10, 20, 60, 30));
    scrollBy(page->frame().height() + 10);
    ASSERT_NE(r->currentComicImage(), page);
    ASSERT_TRUE(runUntil([&] { return hudShows(r->view(), "吐槽发布成功!") && requestsTo("tucao/add") == 2; }));
    runUntil([] { return false; }, 0.7);
    EXPECT_FALSE(commentOnPage(r->currentComicImage(), "78"));
}

TEST_F(StripReaderTest, CancelAndRefusedOrFailedEditsPutTheOwnCommentBackWhereItWas) {
    logInAs("9");
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(runUntil([&] { return windowHasPictures() && commentOnPage(r->currentComicImage(), "1"); }));
    auto page = r->currentComicImage();
    auto expectBackAtOldPlace = [&](const std::string& what) {
        SCOPED_TRACE(what);
        auto back = commentOnPage(page, "1");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->tucaoDTO()->x(), 3);
        EXPECT_EQ(back->tucaoDTO()->y(), 4);
        EXPECT_EQ(back->tucaoDTO()->width(), 60);
        EXPECT_TRUE(back->isOwnTucao());
    };
    auto startEditing = [&] {
        ASSERT_TRUE(runUntil([&] { return !r->tucaoEditorShowing(); })) << "the last editor has gone";
        auto own = commentOnPage(page, "1");
        EXPECT_TRUE(own && own->isOwnTucao());
        r->showTucaoEditViewWithTucaoView(own);
        EXPECT_TRUE(r->tucaoEditorShowing());
        EXPECT_FALSE(commentOnPage(page, "1")) << "off the page while edited";
    };

    startEditing();
    r->tucaoEditManager()->cancleEditTuCao();
    expectBackAtOldPlace("cancel");

    struct Case {
        const char* what;
        const char* path;
        kuvtest::Reply reply;
        const char* notice;
        bool isDelete;
        bool dropped;
    } cases[] = {
        {"refused edit", "/v3/app/ios/phone/tucao/edit", kuvtest::Reply::json(R"({"code":0,"message":"不能修改"})"),
         "不能修改", false, false},
        {"dropped edit", "/v3/app/ios/phone/tucao/edit", kuvtest::Reply::dropConnection(),
         "吐槽更新失败，请检查网络是否通畅", false, true},
        {"refused delete", "/v3/app/ios/phone/tucao/delete", kuvtest::Reply::json(R"({"code":0,"message":"不能删除"})"),
         "不能删除", true, false},
        {"dropped delete", "/v3/app/ios/phone/tucao/delete", kuvtest::Reply::dropConnection(),
         "吐槽删除失败，请检查网络是否通畅", true, true},
    };
    for (auto& c : cases) {
        service.on("GET", c.path, c.reply);
        startEditing();
        if (c.isDelete) r->deleteTucao(screenBox("1", 3, 4, 60, 20));
        else r->confirmEdit(screenBox("1", 100, 100, 50, 20));
        ASSERT_TRUE(runUntil([&] { return hudShows(r->view(), c.notice); })) << c.what;
        if (c.dropped) {
            // The editor stays with the comment for another try; its return puts the comment back.
            EXPECT_TRUE(r->tucaoEditorShowing()) << c.what;
            EXPECT_FALSE(commentOnPage(page, "1")) << c.what;
            r->tucaoEditManager()->cancleEditTuCao();
        }
        expectBackAtOldPlace(c.what);
    }

    // Done by the server: an edit shows at the new place, a delete leaves it gone.
    service.on("GET", "/v3/app/ios/phone/tucao/edit", kuvtest::Reply::json(R"({"code":1})"));
    startEditing();
    r->confirmEdit(screenBox("1", 250, 100, 50, 20));
    ASSERT_TRUE(runUntil([&] { return hudShows(r->view(), "吐槽更新成功!"); }));
    auto moved = commentOnPage(page, "1");
    ASSERT_TRUE(moved);
    EXPECT_EQ(service.lastRequest("/v3/app/ios/phone/tucao/edit").param("tucao_id"), "1");
    EXPECT_EQ(service.lastRequest("/v3/app/ios/phone/tucao/edit").param("x"), std::to_string(moved->tucaoDTO()->x()));
    EXPECT_NE(moved->tucaoDTO()->x(), 3);

    service.on("GET", "/v3/app/ios/phone/tucao/delete", kuvtest::Reply::json(R"({"code":1})"));
    startEditing();
    r->deleteTucao(moved->tucaoDTO());
    ASSERT_TRUE(runUntil([&] { return hudShows(r->view(), "吐槽删除成功!"); }));
    EXPECT_FALSE(commentOnPage(page, "1"));
}

TEST_F(StripReaderTest, WritingIsRefusedWithANoticeUntilThePictureHasLoaded) {
    logInAs("9");
    auto r = openStrip(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(runUntil([&] { return windowHasPictures(); }));
    r->currentComicImage()->comicImage()->setImage(nullptr);
    r->publishTucao(screenBox("", 10, 20, 60, 30));
    EXPECT_TRUE(hudShows(r->view(), ReaderController::kTucaoPictureNotReadyNotice));
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(requestsTo("tucao/add"), 0u);
}

// The first-use guide shown, then the loading overlay over the reader (as a retry or a chapter jump
// shows it): the guide stays on top, where a tap reaches it and takes it away, rather than under the overlay
// where the tap is lost.
TEST_F(StripReaderTest, TheGuideStaysAboveALoadingOverlayThatComesAfterIt) {
    auto r = openStrip(1, pageIdOf(1, 0));
    ASSERT_TRUE(runUntil([&] { return !overlayUp(); }));
    r->ReelReadViewController2::showGuideView();  // the reader's own, which the watched one only counts
    auto guideOnScreen = [&] {
        for (const auto& v : r->view()->subviews())
            if (std::dynamic_pointer_cast<GuideView>(v)) return true;
        return false;
    };
    ASSERT_TRUE(guideOnScreen());
    r->showLirraNiangLoadingView();
    ASSERT_TRUE(overlayUp());
    readertest::clickAt(r->view()->convertPointToRoot(r->view()->bounds().center()));
    EXPECT_FALSE(guideOnScreen()) << "the tap on the guide was taken by the overlay over it";
    r->hideLirraNiangLoadingView();
}
