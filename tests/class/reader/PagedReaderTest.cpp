// The paged reader against the fake service: opening at a position, the flat page index over all
// chapters, the slots and the window of page views, turns inside a chapter, the slider, chapter jumps,
// retries, the loading overlay, failures, and a snapshot for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "class/common/Notices.h"
#include "class/store/StoreNotices.h"
#include "class/service/LoginGeneration.h"
#include "ReaderTestSupport.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/model/Chapter1.h"
#include "class/model/ChapterInfoDTO.h"
#include "class/model/Comic1.h"
#include "class/model/ComicInfoDTO.h"
#include "class/reader/ComicViewManager.h"
#include "class/reader/GuessYouLikeView.h"
#include "class/reader/GuideView.h"
#include "class/reader/LoadingFailView.h"
#include "class/reader/MenuView.h"
#include "class/reader/PictureImageView.h"
#include "class/reader/PictureScrollView.h"
#include "class/reader/ComicViewScrollView.h"
#include "class/reader/ReadHomePageController2.h"
#include "class/reader/TuCaoMenuView.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScreenMoves.h"
#include "platform/uikit/Slider.h"
#include "platform/window/ScreenInput.h"

using namespace platform;
using readertest::chapterIdOf;
using readertest::hudShows;
using readertest::pageIdOf;

namespace {

// The paged reader with the steps that belong to the history and the guide counted instead of run.
class WatchedPagedReader : public ReadHomePageController2 {
public:
    int historyRecords = 0;
    std::vector<int64_t> recordedTurns;
    int guides = 0;
    void waitRoading() override {
        ++historyRecords;
        recordedTurns.push_back(pageIndex1());
    }
    void showGuideView() override { ++guides; }
    int landscapeSwitches = 0;
    void swtichScreenToLandscape() override { ++landscapeSwitches; }
    std::vector<std::string> heard;
    void applicationExitNotification() override { heard.push_back("exit"); }
    void tucaoMenuNotication(const std::shared_ptr<TucaoView>&) override { heard.push_back("tucao"); }
    std::vector<bool> loginHeardOnMain;
    void loginSuccessed() override {
        heard.push_back("login");
        loginHeardOnMain.push_back(RunLoop::main().isMainThread());
    }
    void reachabilityChanged(const Notification& n) override {
        heard.push_back("network");
        ReadHomePageController2::reachabilityChanged(n);
    }
};

class PagedReaderTest : public readertest::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        auto config = UserConfig::shareUserConfigInstance();
        config->setIsJuanZhiModel(false);
        config->setIsVerticalScreen(true);
        AppGlobalData::shareAppGlobalData()->appStatus()->setShowComicGuideCount(3);
        ReadHomePageController2::resetLoadingProgressForTests();
    }
    void TearDown() override {
        if (reader) {
            reader->dismissViewControllerAnimated(false);
            waitForLoaders();
            reader->setReadComicManager(nullptr);
            reader.reset();
        }
        ReaderTest::TearDown();
    }

    // Opens the watched reader over the root screen and waits until the page on screen is placed.
    std::shared_ptr<WatchedPagedReader> openPaged(int c, const std::string& pageId) {
        auto r = std::make_shared<WatchedPagedReader>();
        r->setComicId(comicId);
        r->setChapterId(chapterIdOf(c));
        r->setPageId(pageId);
        root->presentViewController(r, false);
        reader = r;
        EXPECT_TRUE(runUntil([&] { return r->page() && r->comicViewManager()->pageViewAt(r->currentPageIndex()); }));
        return r;
    }
    bool overlayUp() const { return reader && reader->view()->viewWithTag(Utility::kMascotLoadingViewTag); }
    // Slots that hold a live page view.
    std::vector<int64_t> liveSlots() const {
        std::vector<int64_t> out;
        const auto& slots = reader->comicViewManager()->pictureImageViewArray();
        for (size_t k = 0; k < slots.size(); ++k)
            if (slots[k]) out.push_back(int64_t(k));
        return out;
    }
    static std::vector<int64_t> range(int64_t from, int64_t to) {
        std::vector<int64_t> out;
        for (int64_t i = from; i <= to; ++i) out.push_back(i);
        return out;
    }
    bool currentHasPicture() const {
        auto v = reader->comicViewManager()->pageViewAt(reader->currentPageIndex());
        return v && v->imageView()->image();
    }
    std::string counter() const { return reader->menuView()->pagePercent()->text(); }
    std::string title() const { return reader->menuView()->comicBasicInf()->text(); }
    const Slider& slider() const { return *reader->menuView()->turnPageSlider(); }

    std::shared_ptr<WatchedPagedReader> reader;
};

TEST_F(PagedReaderTest, TheFactoryMakesThePagedReaderWhichOpensAtThePage) {
    ReadComicManager::setReaderMakers(nullptr, nullptr);
    auto made = std::dynamic_pointer_cast<ReadHomePageController2>(
        ReadComicManager::initReaderWithComicId_chapterId_pageId(comicId, chapterIdOf(1), pageIdOf(1, 2)));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->comicId(), comicId);
    EXPECT_EQ(made->chapterId(), chapterIdOf(1));
    EXPECT_EQ(made->pageId(), pageIdOf(1, 2));
    EXPECT_FALSE(made->readComicManager());  // loads nothing before it is shown

    root->presentViewController(made, false);
    EXPECT_TRUE(made->view()->viewWithTag(Utility::kMascotLoadingViewTag));
    ASSERT_TRUE(runUntil([&] { return made->page() != nullptr; }));
    // One slot per page of the comic; the second chapter's third page is flat index 7.
    EXPECT_EQ(made->imageViewNum(), 15);
    EXPECT_EQ(made->comicViewManager()->slotCount(), 15);
    EXPECT_EQ(made->currentChapterIndex(), 1);
    EXPECT_EQ(made->noncePageIndex(), 2);
    EXPECT_EQ(made->currentPageIndex(), 7);
    EXPECT_EQ(made->comicViewManager()->pageIndex(), 7);
    EXPECT_EQ(made->pageId(), pageIdOf(1, 2));
    EXPECT_EQ(made->menuView()->pagePercent()->text(), "3/5");
    EXPECT_EQ(made->menuView()->comicBasicInf()->text(), "测试漫画-第2话");
    EXPECT_TRUE(made->menuView()->turnPageSlider()->isEnabled());
    EXPECT_DOUBLE_EQ(made->menuView()->turnPageSlider()->maximumValue(), 4);
    EXPECT_DOUBLE_EQ(made->menuView()->turnPageSlider()->value(), 2);
    ASSERT_EQ(made->chapterDTOList().size(), 3u);
    EXPECT_EQ(made->chapterDTOList()[2]->chapterId(), chapterIdOf(2));
    EXPECT_EQ(made->comicDTO()->name(), "测试漫画");
    EXPECT_EQ(made->comicDTO()->comicId(), comicId);
    // The page on screen gets its picture, decoded off the main thread; then the overlay goes.
    ASSERT_TRUE(runUntil([&] {
        auto v = made->comicViewManager()->pageViewAt(7);
        return v && v->imageView()->image() && !made->view()->viewWithTag(Utility::kMascotLoadingViewTag);
    }));
    EXPECT_EQ(mainThreadDecodes(), 0);
    made->dismissViewControllerAnimated(false);
    waitForLoaders();
    made->setReadComicManager(nullptr);
}

TEST_F(PagedReaderTest, OpeningPositions) {
    struct Case {
        std::vector<int> pages;
        int chapter;
        std::string pageId;
        int64_t flat, nonce, slots;
        std::string counter;
        double sliderMax;
    } cases[] = {
        {{5, 3, 4}, 1, pageIdOf(1, 1), 6, 1, 12, "2/3", 2},              // the worked example
        {{5, 3, 4}, 2, ReadComicManager::kLastPage, 11, 3, 12, "4/4", 3}, // the last page of the chapter
        {{5, 3, 4}, 0, ReadComicManager::kFirstPage, 0, 0, 12, "1/5", 4},
        {{1}, 0, ReadComicManager::kFirstPage, 0, 0, 1, "1/1", 0},         // one chapter of one page
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter + " " + c.pageId);
        std::vector<readertest::ServedChapter> served;
        for (int n : c.pages) served.push_back(readertest::pagesOnly(n));
        serveChapters(std::move(served));
        serve([&] {
            comicId = "7" + std::to_string(++serial);  // a comic of its own: no cached replies of another case
        });
        auto r = openPaged(c.chapter, c.pageId);
        EXPECT_EQ(r->currentPageIndex(), c.flat);
        EXPECT_EQ(r->noncePageIndex(), c.nonce);
        EXPECT_EQ(r->imageViewNum(), c.slots);
        EXPECT_EQ(r->comicViewManager()->slotCount(), c.slots);
        EXPECT_EQ(counter(), c.counter);
        EXPECT_DOUBLE_EQ(slider().maximumValue(), c.sliderMax);
        EXPECT_DOUBLE_EQ(slider().value(), double(c.nonce));
        r->dismissViewControllerAnimated(false);
        waitForLoaders();
        r->setReadComicManager(nullptr);
        reader.reset();
    }
}

TEST_F(PagedReaderTest, TurnsInsideTheChapterMoveThePositionAndKeepFiveLivePages) {
    serve([&] { chapters = {readertest::pagesOnly(9), readertest::pagesOnly(3)}; });
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    EXPECT_EQ(liveSlots(), range(0, 2));
    for (int64_t k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        r->comicViewManager()->locationWithCurrentIndex(k);
        EXPECT_EQ(r->currentPageIndex(), k);
        EXPECT_EQ(r->noncePageIndex(), k);
        EXPECT_EQ(r->pageId(), pageIdOf(0, int(k)));
        EXPECT_EQ(counter(), std::to_string(k + 1) + "/9");
        EXPECT_LE(liveSlots().size(), 5u);
        EXPECT_LE(r->readComicManager()->pageCache().size(), 5u);
    }
    EXPECT_EQ(liveSlots(), range(6, 10));
    EXPECT_TRUE(runUntil([&] { return currentHasPicture(); }));
    // Back again.
    r->comicViewManager()->locationWithCurrentIndex(3);
    EXPECT_EQ(r->currentPageIndex(), 3);
    EXPECT_EQ(liveSlots(), range(1, 5));
    // A turn to the page on screen only refreshes the position.
    r->requestPageWithIndex(3);
    EXPECT_EQ(r->currentPageIndex(), 3);
    EXPECT_EQ(counter(), "4/9");
    // A turn before the first page of the first chapter stays where it is.
    r->comicViewManager()->locationWithCurrentIndex(0);
    r->requestPageWithIndex(-1);
    EXPECT_EQ(r->currentPageIndex(), 0);
}

TEST_F(PagedReaderTest, OnlyAPageRestedOnForASecondIsRecordedAndTurnsHideTheMenus) {
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(runUntil([&] { return r->historyRecords > 0; }, 2));  // the opening turn
    r->historyRecords = 0;
    r->recordedTurns.clear();
    kPictureViewToolBar.post();
    EXPECT_FALSE(r->menuView()->isHidden());
    // The second is counted on the manual clock: a loop stalled on a busy machine must not make the
    // record look early.
    auto& loop = platform::RunLoop::main();
    loop.useManualClock();
    for (int64_t k : {1, 2, 3}) r->comicViewManager()->locationWithCurrentIndex(k);
    EXPECT_TRUE(r->menuView()->isHidden());
    EXPECT_TRUE(r->currentMenuViewShowState());
    loop.advance(0.9);
    EXPECT_EQ(r->historyRecords, 0);
    loop.advance(0.2);
    loop.advance(0.3);
    loop.useRealClock();
    EXPECT_TRUE(runUntil([&] { return r->historyRecords > 0; }, 1));
    EXPECT_EQ(r->recordedTurns, std::vector<int64_t>{3});
}

TEST_F(PagedReaderTest, TheSliderJumpsInsideTheChapter) {
    auto r = openPaged(1, ReadComicManager::kFirstPage);
    r->quickTurnPage(4);
    EXPECT_EQ(r->currentPageIndex(), 9);
    EXPECT_EQ(r->noncePageIndex(), 4);
    EXPECT_EQ(r->comicViewManager()->pageIndex(), 9);
    EXPECT_EQ(counter(), "5/5");
    EXPECT_EQ(r->pageId(), pageIdOf(1, 4));
    EXPECT_EQ(liveSlots(), range(7, 11));
    EXPECT_TRUE(runUntil([&] { return currentHasPicture(); }));
    // The menu's slider reaches the reader the same way.
    r->menuView()->turnPageSlider()->setValue(1.4);
    r->menuView()->quickTurnPage();
    EXPECT_EQ(r->currentPageIndex(), 6);
}

TEST_F(PagedReaderTest, AChapterChosenOpensItsFirstPageWithOneSlotPerPage) {
    auto r = openPaged(0, pageIdOf(0, 3));
    service.clearRequests();
    const auto before = r->readComicManager();
    r->skipeToChapterWithChapterId(chapterIdOf(2));
    EXPECT_NE(r->readComicManager(), before);  // a new data source
    EXPECT_TRUE(overlayUp());
    ASSERT_TRUE(runUntil([&] { return r->currentChapterIndex() == 2 && r->page(); }));
    EXPECT_EQ(r->currentPageIndex(), 10);
    EXPECT_EQ(r->imageViewNum(), 15);
    EXPECT_EQ(r->comicViewManager()->slotCount(), 15);
    EXPECT_EQ(r->chapterDTOList().size(), 3u);
    EXPECT_EQ(counter(), "1/5");
    EXPECT_EQ(title(), "测试漫画-第3话");
    EXPECT_EQ(liveSlots(), range(8, 12));
    EXPECT_TRUE(runUntil([&] { return !overlayUp(); }));
    // The comic loaded again from its cache gives the same slots.
    r->comicInfoFinishEdWithError(std::nullopt);
    EXPECT_EQ(r->comicViewManager()->slotCount(), 15);
}

// What the detail reply says the first chapter holds; it holds 4. Each count gets a fixture of its own:
// the fake's threads read the served chapters, which a case must not change under a late request.
class PagedReaderAnnouncedCount : public PagedReaderTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(PagedReaderAnnouncedCount, SlotsFollowTheRealPageCountOfAChapter) {
    serve([&] {
        chapters = {readertest::pagesOnly(4), readertest::pagesOnly(5)};
        chapters[0].announced = GetParam();
    });
    auto r = openPaged(0, ReadComicManager::kLastPage);
    // The slots follow the chapter's real list, so none stands for a page that does not exist, and an
    // absurd count sizes nothing before that list comes.
    EXPECT_EQ(r->imageViewNum(), 9);
    EXPECT_EQ(r->comicViewManager()->slotCount(), 9);
    EXPECT_EQ(r->currentPageIndex(), 3);
    EXPECT_EQ(counter(), "4/4");
    EXPECT_EQ(r->comicViewManager()->pageNumberInChapterForSlot(4), 1);  // the next chapter's first page
    EXPECT_TRUE(runUntil([&] { return currentHasPicture(); }));
}

INSTANTIATE_TEST_SUITE_P(Counts, PagedReaderAnnouncedCount,
                         ::testing::Values(int64_t(7), int64_t(2), int64_t(2e9), int64_t(-5), INT64_MAX, INT64_MIN));

TEST_F(PagedReaderTest, TheRetryReloadsThePageOfTheCurrentChapter) {
    auto r = openPaged(2, pageIdOf(2, 1));
    ASSERT_TRUE(runUntil([&] { return currentHasPicture(); }));
    service.clearRequests();
    r->loadingCurrentPage();
    EXPECT_EQ(r->readComicManager()->pageIndex(), 1);
    const auto& cache = r->readComicManager()->pageCache();
    ASSERT_FALSE(cache.empty());
    EXPECT_EQ(cache.front()->pageId(), pageIdOf(2, 1));
    EXPECT_EQ(r->currentPageIndex(), 11);
    // Without the comic the whole position is asked for again.
    r->setComic(nullptr);
    r->loadingCurrentPage();
    EXPECT_TRUE(runUntil([&] { return requestsTo("comic/chapter") > 0; }));
    EXPECT_EQ(chapterRequestIds().back(), chapterIdOf(2));
    EXPECT_TRUE(r->menuView()->isHidden());
}

TEST_F(PagedReaderTest, AChapterLoadFailureWithoutNetworkShowsTheFailView) {
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(runUntil([&] { return !overlayUp(); }));
    const ReadComicError error = ReadComicError::make(-1, "down");
    // A page on screen stays, with or without a network (a neighbouring chapter failed while one reads).
    for (bool online : {true, false}) {
        Reachability::forceStatus(online ? ReachableViaWiFi : NotReachable);
        r->comicInfoLoadDidFinishedWithError(error);
        EXPECT_TRUE(r->comic()) << (online ? "online" : "offline");
        EXPECT_FALSE(r->comicViewManager()->loadingFailView()) << (online ? "online" : "offline");
    }
    // Waiting under its loading view, it says the chapter failed.
    r->createLoadingView();
    r->comicInfoLoadDidFinishedWithError(error);
    EXPECT_FALSE(r->comic());
    ASSERT_TRUE(r->comicViewManager()->loadingFailView());
    // Its retry comes back to the reader a second later and asks for the whole position again.
    Reachability::forceStatus(ReachableViaWiFi);
    service.clearRequests();
    r->comicViewManager()->reloadCurrentPage();
    EXPECT_FALSE(r->comicViewManager()->loadingFailView());
    EXPECT_TRUE(runUntil([&] { return r->comic() != nullptr; }, 3));
    EXPECT_EQ(title(), "测试漫画-第1话");
    EXPECT_TRUE(runUntil([&] { return currentHasPicture(); }));
}

// Opened while the service refuses (the host reachable, the service down): the comic and its chapter
// fail, and the reader says so with its retry instead of waiting under its loading view for ever.
TEST_F(PagedReaderTest, TheReaderOpenedWhileTheServiceRefusesFailsVisiblyInsteadOfLoadingForEver) {
    service.stop();
    auto r = std::make_shared<WatchedPagedReader>();
    r->setComicId(comicId);
    r->setChapterId(chapterIdOf(1));
    r->setPageId(ReadComicManager::kFirstPage);
    root->presentViewController(r, false);
    reader = r;
    ASSERT_TRUE(runUntil([&] { return r->comicViewManager() && r->comicViewManager()->loadingFailView(); }, 10))
        << "the opening failed without a word";
    EXPECT_FALSE(overlayUp()) << "the loading view stays over the failure";
    EXPECT_FALSE(r->comic());
}

// A chapter that fails while the reader still waits for it under its loading view fails visibly even
// with a network.
TEST_F(PagedReaderTest, AChapterFailingWhileTheReaderWaitsForItShowsTheFailViewWithANetwork) {
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    r->createLoadingView();  // as when a chapter is asked for
    r->comicInfoLoadDidFinishedWithError(ReadComicError::make(-1, "refused"));
    ASSERT_TRUE(r->comicViewManager()->loadingFailView());
    EXPECT_FALSE(overlayUp());
    // Its retry fails too (the service still down): said again, not left blank.
    r->comicViewManager()->hideLoadingFailView();
    r->comicInfoLoadDidFinishedWithError(ReadComicError::make(-1, "refused"));
    EXPECT_TRUE(r->comicViewManager()->loadingFailView());
}

TEST_F(PagedReaderTest, TheOverlayWaitsForThePageOnScreenAndCountsTheFirstArrivals) {
    auto r = openPaged(1, pageIdOf(1, 2));
    ASSERT_TRUE(runUntil([&] { return !overlayUp(); }));
    // The reader's own loads are over, so none of them lands during the steps below; time is the loop's
    // own clock from here, whatever the machine's load.
    waitForLoaders();
    platform::RunLoop::main().useManualClock();
    auto bytes = std::make_shared<const std::string>(webp50);
    auto picture = Image::decode(webp50);
    // An earlier arrival of the page on screen leaves its removal pending: a new overlay outlives it.
    r->pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(bytes, TucaoList{}, 2, picture, false);
    platform::RunLoop::main().advance(0.3);
    ReadHomePageController2::resetLoadingProgressForTests();
    r->createLoadingView();
    auto bar = std::dynamic_pointer_cast<ProgressView>(r->view()->viewWithTag(Utility::kMascotProgressTag));
    ASSERT_TRUE(bar);
    // Neighbours first: 1/3, then 2/3; the overlay stays.
    r->pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(bytes, TucaoList{}, 3, picture, false);
    EXPECT_NEAR(bar->progress(), 1.0 / 3, 1e-9);
    r->pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(bytes, TucaoList{}, 1, picture, false);
    EXPECT_NEAR(bar->progress(), 2.0 / 3, 1e-9);
    EXPECT_TRUE(overlayUp());
    // A page of the chapter lands in its own flat slot.
    ASSERT_TRUE(r->comicViewManager()->pageViewAt(8));
    EXPECT_TRUE(r->comicViewManager()->pageViewAt(8)->imageView()->image());
    // The page on screen: full, and the overlay goes half a second later.
    r->pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(bytes, TucaoList{}, 2, picture, false);
    EXPECT_DOUBLE_EQ(bar->progress(), 1.0);
    EXPECT_TRUE(overlayUp());
    platform::RunLoop::main().advance(0.4);
    EXPECT_TRUE(overlayUp());
    platform::RunLoop::main().advance(0.1);
    EXPECT_FALSE(overlayUp());
    platform::RunLoop::main().useRealClock();
}

TEST_F(PagedReaderTest, AMissingPictureOnScreenShowsTheFailViewAndAPngIsDecodedForItsSlot) {
    auto r = openPaged(0, pageIdOf(0, 2));
    r->pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(nullptr, std::nullopt, 2, nullptr, false);
    EXPECT_TRUE(r->comicViewManager()->loadingFailView());
    // A picture without a decoded form (not WebP) is decoded away from the main thread, then shown.
    r->pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(std::make_shared<const std::string>(png),
                                                                      std::nullopt, 3, nullptr, true);
    auto v = r->comicViewManager()->pageViewAt(3);
    ASSERT_TRUE(v);
    EXPECT_TRUE(runUntil([&] { return v->imageView()->image() && v->imageView()->image()->width() == 4; }));
}

// The failure overlay's 重新加载, clicked in the window once the pictures can be had again, brings the
// page on screen.
TEST_F(PagedReaderTest, TheReloadButtonBringsAFailedPageOnceThePicturesAreBack) {
    picturesGone = true;
    auto r = openPaged(0, pageIdOf(0, 1));
    ASSERT_TRUE(runUntil([&] { return r->comicViewManager()->loadingFailView() && !overlayUp(); }, 20));
    waitForLoaders();
    picturesGone = false;
    readertest::clickOn(r->comicViewManager()->loadingFailView()->reloadBtn());
    EXPECT_FALSE(r->comicViewManager()->loadingFailView()) << "the click reached the overlay's button";
    EXPECT_TRUE(runUntil([&] { return currentHasPicture(); }, 20));
    EXPECT_FALSE(r->comicViewManager()->loadingFailView());
}

TEST_F(PagedReaderTest, TheQualityButtonCarriesTheRedDotUntilItWasUsed) {
    struct Case {
        bool used;
        bool dot;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.used);
        if (c.used) UserDefaults::standard().setBool(true, MenuView::kFirstBtnKey);
        else UserDefaults::standard().removeObjectForKey(MenuView::kFirstBtnKey);
        auto r = ReadHomePageController2::initWithComicId_chapterId_pageId(comicId, chapterIdOf(0), "kFirstPage");
        r->view();
        auto dot = r->menuView()->readStatusBtn()->viewWithTag(ReadHomePageController2::kRedDotTag);
        EXPECT_EQ(dot != nullptr, c.dot);
        // The point marks the quality button's corner; the picture's middle stays clear.
        if (dot) {
            EXPECT_FALSE(dot->frame().contains(r->menuView()->readStatusBtn()->bounds().center()));
        }
        EXPECT_EQ(r->menuView()->modelStateBtn()->imageForState(kControlStateNormal)->name(), "turnpage_2");
        EXPECT_FALSE(r->menuView()->turnPageSlider()->isEnabled());
        EXPECT_FALSE(r->menuView()->isHidden());  // the tool bars start shown
    }
}

TEST_F(PagedReaderTest, TheDimmingOverlayLiesOverEverythingAndTheGuideComes) {
    UserConfig::shareUserConfigInstance()->setIsNightModel(true);
    AppGlobalData::shareAppGlobalData()->appStatus()->setShowComicGuideCount(0);
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(r->luminanceView());
    EXPECT_EQ(r->view()->subviews().back(), r->luminanceView());
    EXPECT_DOUBLE_EQ(r->luminanceView()->alpha(), 0.6);
    EXPECT_FALSE(r->luminanceView()->isUserInteractionEnabled());
    EXPECT_TRUE(runUntil([&] { return r->guides == 1; }, 2));
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->appStatus()->showComicGuideCount(), 1);
    r->showMenuView(false);
    EXPECT_EQ(r->view()->subviews().back(), r->luminanceView());
}

// A turn under the dimming, the tool bars hidden, asks the window to draw only what changed: the slide
// moves the pages and the counter shows the new page, but the menu and the dimming, already over
// everything, are not raised again (which would draw the whole screen anew at every turn).
TEST_F(PagedReaderTest, ATurnUnderTheDimmingDoesNotDrawTheWholeScreenAgain) {
    UserConfig::shareUserConfigInstance()->setIsNightModel(true);
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(runUntil([&] { return currentHasPicture() && !overlayUp(); }));
    r->showMenuView(true);
    // The first turn lays out the window of pages around the new one; the turns after it are a reader's.
    kTurnToNextPage.post(std::string("right"));
    runUntil([] { return false; }, 0.5);
    const Rect screen = Screen::mainScreen().bounds();
    for (int turn = 2; turn <= 4; ++turn) {
        takeScreenFrameDamage();
        kTurnToNextPage.post(std::string("right"));
        const ScreenFrameDamage d = takeScreenFrameDamage();
        EXPECT_EQ(r->currentPageIndex(), turn);
        EXPECT_FALSE(d.damage.whole);
        for (const Rect& marked : d.damage.rects)
            EXPECT_LT(marked.width() * marked.height(), screen.width() * screen.height() / 4)
                << "turn " << turn << " marked " << marked.x() << "," << marked.y() << " " << marked.width() << "x" << marked.height();
        EXPECT_EQ(r->view()->subviews().back(), r->luminanceView());
        runUntil([] { return false; }, 0.4);  // the slide ends
    }
    // Shown again, the tool bars come over the pages and the dimming stays over them.
    r->showMenuView(false);
    EXPECT_FALSE(r->menuView()->isHidden());
    const auto& subviews = r->view()->subviews();
    ASSERT_GE(subviews.size(), 2u);
    EXPECT_EQ(subviews[subviews.size() - 2], r->menuView());
    EXPECT_EQ(subviews.back(), r->luminanceView());
}

TEST_F(PagedReaderTest, TheGreyCoverOfAModeSwitchGoesAndClosingLetsTheReaderGo) {
    auto cover = View::create(Screen::mainScreen().bounds());
    window->addSubview(cover);
    app->setReadPageLoadView(cover);
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    EXPECT_FALSE(app->readPageLoadView());
    EXPECT_FALSE(cover->superview());
    ASSERT_TRUE(runUntil([&] { return currentHasPicture(); }));
    r->backPreviousPage();
    EXPECT_TRUE(runUntil([&] { return !root->presentedViewController(); }));
    std::weak_ptr<ReadHomePageController2> gone = r;
    r.reset();
    reader.reset();
    waitForLoaders();
    EXPECT_TRUE(runUntil([&] { return gone.expired(); }, 3));
}

TEST_F(PagedReaderTest, ALandscapeReaderTurnsHalfASecondAfterItsAppearanceBegins) {
    UserConfig::shareUserConfigInstance()->setIsVerticalScreen(false);
    auto r = std::make_shared<WatchedPagedReader>();
    r->setComicId(comicId);
    r->setChapterId(chapterIdOf(0));
    r->setPageId(ReadComicManager::kFirstPage);
    reader = r;
    // The half second on the loop's own clock, whatever the machine's load.
    platform::RunLoop::main().useManualClock();
    root->presentViewController(r, false);
    EXPECT_EQ(r->getCurrentScreenState(), 1);
    EXPECT_EQ(r->landscapeSwitches, 0);
    platform::RunLoop::main().advance(0.4);
    EXPECT_EQ(r->landscapeSwitches, 0);
    platform::RunLoop::main().advance(0.1);
    EXPECT_EQ(r->landscapeSwitches, 1);
    platform::RunLoop::main().useRealClock();
    EXPECT_TRUE(runUntil([&] { return r->page() != nullptr; }));
}

// In landscape the pages fill the turned window: a click at its right side lands on the page shown, for
// the page opened and for the pages turned to with the keys.
TEST_F(PagedReaderTest, ALandscapeReaderFillsTheTurnedWindow) {
    UserConfig::shareUserConfigInstance()->setIsVerticalScreen(false);
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(runUntil([] { return Screen::mainScreen().bounds().width() == 568; }));
    followScreen();
    ASSERT_TRUE(runUntil([&] { return currentHasPicture(); }));
    EXPECT_EQ(r->comicViewManager()->comicView()->frame(), Rect(0, 0, 568, 320));
    for (int turn = 0; turn < 3; ++turn) {
        SCOPED_TRACE(turn);
        auto page = r->comicViewManager()->pageViewAt(r->currentPageIndex());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->frame().size, Size(568, 320));
        ASSERT_TRUE(runUntil([&] { return !overlayUp(); }));  // the loading mascot takes clicks while it shows
        const Point right(540, 160);
        auto hit = window->hitTest(right);
        ASSERT_TRUE(hit);
        EXPECT_TRUE(hit->isDescendantOfView(page->scrollView().get())) << "the page takes a click at its right side";
        const int64_t before = r->currentPageIndex();
        EXPECT_TRUE(ScreenInput().key(InputKey::Right));
        ASSERT_TRUE(runUntil([&] { return r->currentPageIndex() == before + 1; }));
    }
    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::Portrait);
    followScreen();
}

// The → key on the last page of the comic: the end-of-comic panel, or without network the notice that
// this was the last chapter.
TEST_F(PagedReaderTest, TheKeyPastTheLastPageOfTheComicShowsItsEnd) {
    serve([&] { chapters = {readertest::pagesOnly(3), readertest::pagesOnly(3)}; });
    for (bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        auto r = openPaged(1, ReadComicManager::kLastPage);
        ASSERT_EQ(r->currentPageIndex(), 5);
        ASSERT_TRUE(runUntil([&] { return !overlayUp(); }));  // keys go to the loading mascot while it covers the page
        Reachability::forceStatus(online ? ReachableViaWiFi : NotReachable);
        EXPECT_TRUE(ScreenInput().key(InputKey::Right));
        EXPECT_TRUE(runUntil([&] {
            if (online) return r->view()->viewWithTag(GuessYouLikeView::kTag) != nullptr;
            return hudShows(r->view(), "已经是最后一章了");
        }));
        EXPECT_EQ(r->currentPageIndex(), 5);
        EXPECT_EQ(counter(), "3/3");
        Reachability::forceStatus(ReachableViaWiFi);
        r->dismissViewControllerAnimated(false);
        waitForLoaders();
        r->setReadComicManager(nullptr);
        reader.reset();
    }
}

// Quick presses of → run past the last page while the turns still slide: the reader comes to rest on
// the last page, showing it, with its counter.
TEST_F(PagedReaderTest, QuickKeyTurnsPastTheLastPageRestOnItWithItsCounter) {
    serve([&] { chapters = {readertest::pagesOnly(8)}; });
    auto r = openPaged(0, pageIdOf(0, 2));
    auto m = r->comicViewManager();
    ASSERT_TRUE(runUntil([&] { return !overlayUp(); }));  // keys go to the loading mascot while it covers the page
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(ScreenInput().key(InputKey::Right));
        RunLoop::main().runUntil([] { return false; }, 0.05);
    }
    ASSERT_TRUE(runUntil([&] { return !m->scrollView()->isDecelerating() && r->currentPageIndex() == 7; }));
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(m->centerPhotoIndex(), 7);
    EXPECT_EQ(m->pageIndex(), 7);
    EXPECT_EQ(r->currentPageIndex(), 7);
    EXPECT_EQ(counter(), "8/8");
    auto page = m->pageViewAt(7);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isDescendantOfView(m->scrollView().get()));
    EXPECT_EQ(page->frame().origin.x, m->scrollView()->contentOffset().x) << "the page shows where the view stands";
    EXPECT_TRUE(runUntil([&] { return currentHasPicture(); }));
}

// Quick clicks on the page's right side, through the window's hit testing, turn a page each; a double
// click in its middle zooms the page there instead of showing the menus.
TEST_F(PagedReaderTest, TenQuickClicksOnTheNextPageSideTurnTenPagesAndADoubleClickInTheMiddleZooms) {
    serve([&] { chapters = {readertest::pagesOnly(12)}; });
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    auto m = r->comicViewManager();
    ASSERT_TRUE(runUntil([&] { return !overlayUp(); }));  // clicks go to the loading mascot while it covers the page
    const Rect screen = Screen::mainScreen().bounds();
    const Point next(screen.width() - 20, screen.height() / 2);
    for (int i = 0; i < 10; ++i) {
        readertest::clickAt(next);
        RunLoop::main().runUntil([] { return false; }, 0.06);
    }
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(r->currentPageIndex(), 10);
    EXPECT_EQ(m->pageIndex(), 10);
    EXPECT_EQ(counter(), "11/12");

    const bool hidden = r->currentMenuViewShowState();
    const Point middle = screen.center();
    readertest::clickAt(middle);
    readertest::clickAt(middle);
    RunLoop::main().runUntil([] { return false; }, 1.0);
    auto page = m->pageViewAt(10);
    ASSERT_TRUE(page);
    EXPECT_DOUBLE_EQ(page->scrollView()->zoomScale(), PictureScrollView::kMaximumZoomScale);
    EXPECT_EQ(r->currentMenuViewShowState(), hidden) << "the double click showed or hid the menus";
    EXPECT_EQ(r->currentPageIndex(), 10);
}

TEST_F(PagedReaderTest, BackFromTheLoginTheComicLoadsAgainWithoutItsCachedReplies) {
    auto r = openPaged(1, pageIdOf(1, 3));
    service.clearRequests();
    r->setIsToLogin(true);
    r->viewWillAppear(false);
    EXPECT_FALSE(r->isToLogin());
    EXPECT_TRUE(runUntil([&] { return requestsTo("comic/detail") == 1; }));
    // The position stays where it was, on the same number of slots.
    r->viewDidAppear(false);
    EXPECT_TRUE(runUntil([&] { return requestsTo("comic/chapter") > 0 && r->page(); }));
    EXPECT_EQ(r->currentPageIndex(), 8);
    EXPECT_EQ(r->comicViewManager()->slotCount(), 15);
}

TEST_F(PagedReaderTest, TapTurnsStillWorkAfterAScreenWasShownOverTheReader) {
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    kTurnToNextPage.post(std::string("right"));
    EXPECT_EQ(r->currentPageIndex(), 1);
    // A login or top-up screen over the reader, then closed again.
    auto over = std::make_shared<ViewController>();
    r->presentViewController(over, false);
    over->dismissViewControllerAnimated(false);
    kTurnToNextPage.post(std::string("right"));
    EXPECT_EQ(r->currentPageIndex(), 2);
    EXPECT_EQ(counter(), "3/5");
}

TEST_F(PagedReaderTest, TheReaderHearsItsNotifications) {
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    auto& center = NotificationCenter::defaultCenter();
    kApplicationExit.post();
    kPopUpTucaoEditView.post(std::shared_ptr<TucaoView>());
    LoginGeneration::advance();  // a login: its notice comes once the login in use has changed
    kLoginSuccessed.post();
    center.post(kReachabilityChangedNotification);
    EXPECT_EQ(r->heard, (std::vector<std::string>{"exit", "tucao", "login", "network"}));
    // A tap on the page shows the tool bars; a second one hides them again.
    r->showMenuView(true);
    kPictureViewToolBar.post();
    EXPECT_FALSE(r->menuView()->isHidden());
    kPictureViewToolBar.post();
    EXPECT_TRUE(r->menuView()->isHidden());
    EXPECT_TRUE(r->currentMenuViewShowState());
}

// The store tells a change of account from its worker (the sync's end): the reader hears it on the main
// thread, once the main loop runs, and drops the earlier login's pages there.
TEST_F(PagedReaderTest, AChangeOfAccountToldFromTheStoresWorkerReachesTheReaderOnTheMainThread) {
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    LoginGeneration::advance();
    auto queue = db_->backgroundTaskQueue();
    queue->addOperationWithBlock([] { kUserIsLoginOrLogOut.post(); });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(r->loginHeardOnMain.empty()) << "the reader heard it on the store's worker";
    ASSERT_TRUE(runUntil([&] { return !r->loginHeardOnMain.empty(); }));
    EXPECT_EQ(r->loginHeardOnMain, std::vector<bool>{true});
}

// Without a network the picture-quality button only says why it cannot switch; with one again it offers
// the qualities.
TEST_F(PagedReaderTest, WithoutANetworkThePictureQualityCannotBeSwitched) {
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    auto& center = NotificationCenter::defaultCenter();
    const auto tapQuality = [&] { r->menuView()->readStatusBtn()->sendActionsForControlEvents(kControlEventTouchUpInside); };
    Reachability::forceStatus(NotReachable);
    center.post(kReachabilityChangedNotification);
    tapQuality();
    EXPECT_FALSE(ActionSheet::visibleSheet());
    const auto huds = hudTexts();
    EXPECT_NE(std::find(huds.begin(), huds.end(), "无法切换,请到优质的网络环境下阅读^_^"), huds.end());
    Reachability::forceStatus(ReachableViaWiFi);
    center.post(kReachabilityChangedNotification);
    tapQuality();
    EXPECT_TRUE(ActionSheet::visibleSheet());
    ActionSheet::dismissAll();
}

TEST_F(PagedReaderTest, TheCoverIsFetchedOnceTheComicIsKnown) {
    service.on("GET", "/v3/app/ios/phone/comic/detail", [this](const kuvtest::RecordedRequest&) {
        std::lock_guard<std::mutex> lock(servedMutex);
        std::string reply = detailJson().toJSON();
        const std::string id = "\"comic_id\":\"" + comicId + "\"";
        reply.replace(reply.find(id), id.size(), id + ",\"cover\":\"" + service.baseURL() + "/img/cover_c.png\"");
        return kuvtest::Reply::json(reply);
    });
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    ASSERT_TRUE(runUntil([&] { return bool(r->coverImage()); }));
    EXPECT_EQ(r->coverImage()->width(), 4);
}

TEST_F(PagedReaderTest, SnapshotOfThePagedReaderWithAPage) {
    auto r = openPaged(1, pageIdOf(1, 2));
    ASSERT_TRUE(runUntil([&] { return currentHasPicture() && !overlayUp(); }));
    r->showMenuView(false);
    const std::string dir = Sandbox::temporary() + "/paged-snapshots";
    platform::files::makeDirectories(dir);
    EXPECT_TRUE(Snapshot::writePNG(r->view(), dir + "/paged_reader.png"));
    if (const char* look = std::getenv("KUV_SNAPSHOT_DIR"); look && *look) {
        platform::files::makeDirectories(look);
        EXPECT_TRUE(Snapshot::writePNG(r->view(), std::string(look) + "/paged_reader.png"));
    }
    platform::files::removeAll(dir);
}

}  // namespace

namespace {

// The slider's quick turn past the pages the first chapter is known to hold (its list said fewer than came):
// the turn is refused with the first chapter's notice and the scroller stood on the page again, once; the
// report of that standing must not turn into itself without end.
TEST_F(PagedReaderTest, AQuickTurnTheFirstChapterCannotTakeIsRefusedOnce) {
    serve([&] { chapters = {readertest::pagesOnly(9), readertest::pagesOnly(3)}; });
    auto r = openPaged(0, ReadComicManager::kFirstPage);
    const int64_t slots = r->comicViewManager()->slotCount();
    ASSERT_GT(slots, 1);
    ASSERT_TRUE(r->comic());
    r->comic()->chapterList()[0]->setImageCount(1);
    r->quickTurnPage(slots - 1);
    EXPECT_EQ(r->currentChapterIndex(), 0);
}

}  // namespace
