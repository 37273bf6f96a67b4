// The paged page scroller: the five-view window across chapter boundaries, turning by flick and by the
// page views' notification, delivered pages (the mended placeholder number of a failed page), the
// failure overlay with its retry, and the comment relay; on the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "class/common/Notices.h"
#include "PageViewsTestSupport.h"
#include "class/model/Tucao.h"
#include "class/model/Comic1.h"
#include "class/reader/ComicViewManager.h"
#include "class/reader/ComicViewScrollView.h"
#include "class/reader/LoadingFailView.h"
#include "class/reader/PictureImageView.h"
#include "class/reader/PictureScrollView.h"
#include "class/reader/TuCaoMenuView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/foundation/Device.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/Screen.h"

using namespace platform;
using pagetest::bandedPagePicture;
using pagetest::FakePagedReader;
using pagetest::placeholders;

namespace {

class PagedScrollerTest : public pagetest::PageViewsTest {
protected:
    void SetUp() override {
        pagetest::PageViewsTest::SetUp();
        reader = FakePagedReader::init();
        comic = Comic1::init();
        Chapter1::List chapters;
        for (int64_t count : {3, 4, 2}) {  // slots 0-2, 3-6, 7-8
            auto c = Chapter1::init();
            c->setImageCount(count);
            chapters.push_back(c);
        }
        comic->setChapterList(chapters);
        manager = ComicViewManager::initWithSupPointer(reader);
        manager->setComic(comic);
        manager->setPictureImageViewArray(ComicViewManager::PageViews(9));
        manager->setupScrollViewContentSize();
        // A window onto the screen, so that taps reach the page views as a finger would.
        root = View::create(Rect(0, 0, 320, 568));
        root->addSubview(manager->comicView());
    }
    // Slots holding a page view, and the page views lying in the scroll view.
    std::vector<int64_t> liveSlots() const {
        std::vector<int64_t> out;
        for (int64_t k = 0; k < manager->slotCount(); ++k)
            if (manager->pageViewAt(k)) out.push_back(k);
        return out;
    }
    size_t pageViewsInScrollView() const {
        size_t n = 0;
        for (auto& v : manager->scrollView()->subviews()) n += std::dynamic_pointer_cast<PictureImageView>(v) != nullptr;
        return n;
    }
    int64_t placeholderNumber(int64_t k) const {
        auto view = manager->pageViewAt(k);
        auto p = placeholders(view);
        return p.empty() ? -1 : p.back()->index();
    }
    static PageBytes png(int w = 600, int h = 900) {
        return std::make_shared<const std::string>(bandedPagePicture(w, h)->pngData());
    }
    static TucaoList tucaos(int n) {
        TucaoList list;
        for (int i = 0; i < n; ++i) {
            auto t = Tucao::init();
            t->setTucaoId("t" + std::to_string(i));
            t->setContent("吐槽" + std::to_string(i));
            t->setX(40 * i);
            t->setY(60 * i);
            t->setWidth(200);
            t->setHeight(40);
            list.push_back(t);
        }
        return list;
    }

    std::shared_ptr<FakePagedReader> reader;
    std::shared_ptr<Comic1> comic;
    std::shared_ptr<ComicViewManager> manager;
    std::shared_ptr<View> root;
};

TEST_F(PagedScrollerTest, GeometryOfTheScrollViewAndItsSlots) {
    EXPECT_EQ(manager->comicView()->frame(), Rect(0, 0, 320, 568));
    auto sv = manager->scrollView();
    EXPECT_EQ(sv->tag(), 888);
    EXPECT_EQ(sv->frame(), Rect(0, 0, 350, 568));
    EXPECT_TRUE(sv->isPagingEnabled());
    EXPECT_EQ(sv->contentSize(), Size(350 * 9, 568));
    EXPECT_EQ(manager->frameForSlot(4), Rect(1400, 0, 320, 568));
    // The comment tool bar is made while its setting is on (the default), and playback with it.
    ASSERT_NE(manager->tucaoMenuView(), nullptr);
    EXPECT_TRUE(manager->isShowTucao());
    EXPECT_TRUE(manager->isplayTucao());
}

TEST_F(PagedScrollerTest, FiveViewWindowMovesAcrossChapterBoundaries) {
    manager->locationWithCurrentIndex(2);  // last page of the first chapter
    EXPECT_EQ(liveSlots(), (std::vector<int64_t>{0, 1, 2, 3, 4}));
    // Placeholders number the pages inside their chapters: 1 2 3 | 1 2.
    EXPECT_EQ(placeholderNumber(0), 1);
    EXPECT_EQ(placeholderNumber(2), 3);
    EXPECT_EQ(placeholderNumber(3), 1);
    EXPECT_EQ(placeholderNumber(4), 2);
    EXPECT_EQ(reader->requests, std::vector<int64_t>{2});
    EXPECT_EQ(manager->scrollView()->contentOffset().x, 700);

    kTurnToNextPage.post(std::string("right"));
    EXPECT_EQ(manager->pageIndex(), 3);
    EXPECT_EQ(liveSlots(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(pageViewsInScrollView(), 5u);
    EXPECT_EQ(manager->pageViewAt(5)->frame(), Rect(1750, 0, 320, 568));
    EXPECT_EQ(reader->requests, (std::vector<int64_t>{2, 3}));

    manager->locationWithCurrentIndex(7);  // first page of the last chapter
    EXPECT_EQ(liveSlots(), (std::vector<int64_t>{5, 6, 7, 8}));
    EXPECT_EQ(pageViewsInScrollView(), 4u);
    EXPECT_EQ(placeholderNumber(6), 4);
    EXPECT_EQ(placeholderNumber(7), 1);
    EXPECT_EQ(placeholderNumber(8), 2);

    // The neighbours come back to the fitted scale.
    auto next = manager->pageViewAt(8);
    next->setPhoto_withNoncePageIndex(bandedPagePicture(600, 900), 0);
    next->scrollView()->setZoomScale(1.5);
    manager->moveToPhotoAtIndex_animated(7, true);
    EXPECT_DOUBLE_EQ(next->scrollView()->zoomScale(), 1.0);

    // A new slot list (another chapter's count) takes the old page views out of the scroll view.
    manager->setPictureImageViewArray(ComicViewManager::PageViews(4));
    EXPECT_EQ(pageViewsInScrollView(), 0u);
    manager->setupScrollViewContentSize();
    EXPECT_EQ(manager->scrollView()->contentSize(), Size(350 * 4, 568));
}

TEST_F(PagedScrollerTest, TurningAtEitherEndAsksForTheChapterBeyond) {
    manager->locationWithCurrentIndex(0);
    kTurnToNextPage.post(std::string("left"));
    EXPECT_EQ(reader->requests, (std::vector<int64_t>{0, -1}));
    EXPECT_EQ(manager->pageIndex(), 0);

    manager->locationWithCurrentIndex(8);
    kTurnToNextPage.post(std::string("right"));
    EXPECT_EQ(reader->requests.back(), 9);
    EXPECT_EQ(manager->pageIndex(), 8);

    // "bendi" asks for the page before without moving.
    kBendi.post();
    EXPECT_EQ(reader->requests.back(), 7);
    EXPECT_EQ(manager->pageIndex(), 8);
    EXPECT_EQ(manager->scrollView()->contentOffset().x, 350 * 8);
}

TEST_F(PagedScrollerTest, APageViewTapTurnsThePageThroughTheNotification) {
    manager->locationWithCurrentIndex(4);
    auto current = manager->pageViewAt(4);
    current->setPhoto_withNoncePageIndex(bandedPagePicture(400, 1000), 0);  // fills the screen
    root->simulateTap(Point(300, 300));  // right column
    advance(0.3);
    EXPECT_EQ(manager->pageIndex(), 5);
    EXPECT_EQ(reader->requests.back(), 5);
    advance(1.0);
    root->simulateTap(Point(20, 300));  // left column of the new page: back to 4
    advance(0.3);
    EXPECT_EQ(manager->pageIndex(), 4);
}

TEST_F(PagedScrollerTest, FlicksMoveTheWindowOrAskBeyondTheEnds) {
    manager->locationWithCurrentIndex(0);
    manager->scrollView()->simulateDrag(Point(-200, 0), true);  // to slot 1
    advance(0.5);
    EXPECT_EQ(manager->pageIndex(), 1);
    EXPECT_EQ(reader->requests.back(), 1);
    EXPECT_EQ(liveSlots(), (std::vector<int64_t>{0, 1, 2, 3}));

    manager->locationWithCurrentIndex(0);
    manager->scrollView()->simulateDrag(Point(-100, 0), false);  // settles back on slot 0
    advance(0.5);
    EXPECT_EQ(reader->requests.back(), -1);
    EXPECT_EQ(manager->pageIndex(), 0);
}

TEST_F(PagedScrollerTest, DeliveredPagesShowTheirPictureAndOnlyInsideTheWindow) {
    manager->locationWithCurrentIndex(3);
    manager->currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(png(), tucaos(3), 3, nullptr, false);
    auto current = manager->pageViewAt(3);
    ASSERT_TRUE(current->imageView()->image());
    EXPECT_EQ(current->imageView()->image()->width(), 600);
    EXPECT_TRUE(placeholders(current).empty());
    EXPECT_EQ(current->tucaoViewLists().size(), 3u);
    // The current page plays its comments: the first 3.0 s after it arrived.
    advance(2.99);
    EXPECT_EQ(current->currentTucaoShowIndex(), 0);
    advance(0.01);
    EXPECT_EQ(current->currentTucaoShowIndex(), 1);

    // Without bytes the loader's decoded picture is used.
    manager->currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(nullptr, TucaoList{}, 4,
                                                                    bandedPagePicture(300, 450), false);
    EXPECT_EQ(manager->pageViewAt(4)->imageView()->image()->width(), 300);

    // Outside the window: dropped.
    manager->currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(png(), std::nullopt, 8, nullptr, false);
    EXPECT_EQ(manager->pageViewAt(8), nullptr);
    EXPECT_EQ(pageViewsInScrollView(), 5u);

    // A reload after a change of quality replaces a picture already shown.
    manager->currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(png(300, 450), std::nullopt, 3, nullptr, true);
    EXPECT_EQ(current->imageView()->image()->width(), 300);
    EXPECT_TRUE(current->tucaoViewLists().empty());  // the page's comment list is replaced too
}

TEST_F(PagedScrollerTest, AFailedPageAwayFromTheCurrentOneKeepsItsOwnPageNumber) {
    manager->locationWithCurrentIndex(2);
    // Slots 3 and 4 are the first two pages of the second chapter.
    manager->currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(nullptr, std::nullopt, 3, nullptr, false);
    manager->currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(nullptr, std::nullopt, 4, nullptr, false);
    EXPECT_EQ(placeholderNumber(3), 1);
    EXPECT_EQ(placeholderNumber(4), 2);
    EXPECT_EQ(placeholders(manager->pageViewAt(4)).size(), 1u);
    EXPECT_EQ(manager->loadingFailView(), nullptr);  // no overlay for a page that is not on screen
}

TEST_F(PagedScrollerTest, FailureOverlayForTheCurrentPageAndItsRetry) {
    manager->locationWithCurrentIndex(1);
    manager->currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(nullptr, std::nullopt, 1, nullptr, false);
    auto overlay = manager->loadingFailView();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->tag(), 101002);
    EXPECT_EQ(overlay->frame(), manager->comicView()->bounds());
    EXPECT_EQ(reader->menus, std::vector<bool>{true});  // the reading menus hide

    // A second failure switches the same overlay to its failed state.
    overlay->loadingIndicatorViewAnimation();
    manager->currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(nullptr, std::nullopt, 1, nullptr, false);
    size_t overlays = 0;
    for (auto& v : manager->comicView()->subviews()) overlays += v->tag() == 101002;
    EXPECT_EQ(overlays, 1u);
    EXPECT_FALSE(overlay->networkNotice()->isHidden());
    EXPECT_TRUE(overlay->loadingIndicatorView()->isHidden());

    // Reload: the overlay goes at once, the controller reloads 1.0 s later.
    overlay->reloadBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_EQ(manager->loadingFailView(), nullptr);
    advance(0.99);
    EXPECT_EQ(reader->reloads, 0);
    advance(0.01);
    EXPECT_EQ(reader->reloads, 1);

    // Fails again, then the page arrives: the overlay goes.
    manager->currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(nullptr, std::nullopt, 1, nullptr, false);
    ASSERT_NE(manager->loadingFailView(), nullptr);
    manager->currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(png(), std::nullopt, 1, nullptr, false);
    EXPECT_EQ(manager->loadingFailView(), nullptr);

    // Cancel leaves the reader and drops a pending reload.
    manager->currentChapterLoadFail();
    manager->loadingFailView()->reloadBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    manager->currentChapterLoadFail();
    manager->loadingFailView()->cancelBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_EQ(reader->backs, 1);
    advance(2.0);
    EXPECT_EQ(reader->reloads, 1);
}

TEST_F(PagedScrollerTest, CommentRelayActsOnTheCurrentPageView) {
    manager->locationWithCurrentIndex(0);
    manager->currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(png(), tucaos(2), 0, nullptr, false);
    auto current = manager->pageViewAt(0);
    advance(5.0);
    EXPECT_EQ(current->currentTucaoShowIndex(), 2);

    manager->showTucao(false);
    EXPECT_FALSE(manager->isShowTucao());
    for (auto& v : current->currentDisplayTucaoViewList()) EXPECT_TRUE(v->isHidden());
    manager->showTucao(true);  // playback had begun: the comments shown appear again
    for (auto& v : current->currentDisplayTucaoViewList()) EXPECT_FALSE(v->isHidden());

    manager->playTucao(false);
    EXPECT_FALSE(manager->isplayTucao());
    EXPECT_FALSE(current->isDisplayTimerRunning());

    manager->updateTucaoMenuWithBasicMes_dIndex_tucaoNum("第1话", "3/9", 2);
    EXPECT_EQ(manager->tucaoMenuView()->tucaoMesLabel()->text(), "第1话  3/9");
    EXPECT_EQ(manager->tucaoMenuView()->tucaoNumLabel()->text(), "2");
    manager->hideTucaoMenu();
    EXPECT_TRUE(manager->tucaoMenuView()->isMenuFolded());

    // Without the tool bar setting there is no tool bar and no playback of its own.
    UserConfig::shareUserConfigInstance()->setBHideBottomMenu(false);
    auto plain = ComicViewManager::initWithSupPointer(reader);
    EXPECT_EQ(plain->tucaoMenuView(), nullptr);
    plain->setPictureImageViewArray(ComicViewManager::PageViews(2));
    plain->locationWithCurrentIndex(0);
    plain->currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(png(), tucaos(2), 0, nullptr, false);
    advance(5.0);
    EXPECT_EQ(plain->pageViewAt(0)->currentTucaoShowIndex(), 0);
}

// Whatever system version the device reports, the screen's bounds here turn with the interface: the
// turned scroller fills the landscape screen.
TEST_F(PagedScrollerTest, RotationFillsTheTurnedScreenOnEverySystemVersion) {
    for (const char* version : {"7.0", "8.0"}) {
        SCOPED_TRACE(version);
        Device::setSystemVersion(version);
        Screen::mainScreen().setLandscape(true);
        manager->animateLayoutWithCurrentScreenState(1);
        EXPECT_EQ(manager->comicView()->frame(), Rect(0, 0, 568, 320));
        EXPECT_EQ(manager->scrollView()->frame(), Rect(0, 0, 598, 320));
        Screen::mainScreen().setLandscape(false);
        manager->animateLayoutWithCurrentScreenState(0);
        EXPECT_EQ(manager->comicView()->frame(), Rect(0, 0, 320, 568));
    }
    Device::setSystemVersion("7.0");
}

TEST_F(PagedScrollerTest, RotationKeepsTheCurrentSlot) {
    manager->locationWithCurrentIndex(5);
    Screen::mainScreen().setLandscape(true);  // bounds 568 × 320
    Device::setSystemVersion("8.0");
    manager->set_rotating(true);
    manager->animateLayoutWithCurrentScreenState(1);
    Device::setSystemVersion("7.0");
    EXPECT_FALSE(manager->rotating());
    EXPECT_EQ(manager->scrollView()->frame(), Rect(0, 0, 598, 320));
    EXPECT_EQ(manager->scrollView()->contentOffset().x, 598 * 5);
    EXPECT_EQ(manager->pageIndex(), 5);
    EXPECT_EQ(manager->pageViewAt(6)->frame(), Rect(598 * 6, 0, 568, 320));
}

}  // namespace
