// The strip reader: set-up, data loading, the page window, scrolling, labels and jumps.
#include "class/common/Notices.h"
#include "class/reader/ReelReadViewController2.h"

#include <algorithm>
#include <cmath>

#include "class/model/Tucao.h"
#include "class/comment/TucaoView.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/model/Chapter1.h"
#include "class/model/BookMarkDTO.h"
#include "class/model/Comic1.h"
#include "class/model/User.h"
#include "class/model/Page1.h"
#include "class/model/TucaoDTO.h"
#include "class/reader/AdjustLuminanceView.h"
#include "class/reader/ComicViewScrollView.h"
#include "class/reader/GuideView.h"
#include "class/reader/LoadingFailView.h"
#include "class/reader/MenuView.h"
#include "class/reader/ReadComicManager.h"
#include "class/reader/TuCaoMenuView.h"
#include "class/reader/VerticalImageView.h"
#include "class/common/AppServices.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;
using platform::Value;

namespace {

// Either category makes isPictureBook true, which selects the picture-book prefetch distances in
// loadNextView and loadPreviousView. The comparison is exact, so the text must match the service's
// category to the character.
constexpr const char* kPictureBookCategory = "绘本";
constexpr const char* kPanelComicCategory = "四格多格";

}  // namespace

// ---- Creation -----------------------------------------------------------------------------------------

ReelReadViewController2::ReelReadViewController2() { currentMenuViewShowState_ = true; }

// Stores the ids and the shared objects and starts no loading; that waits for viewDidLoad. The
// controller has to be owned by a shared_ptr, because self() hands out shared and weak references
// to it from the first request on.
std::shared_ptr<ReelReadViewController2> ReelReadViewController2::initWithComicId_chapterId_pageId(
    const Text& comicId, const Text& chapterId, const Text& pageId) {
    auto c = std::make_shared<ReelReadViewController2>();
    c->comicId_ = comicId;
    c->chapterId_ = chapterId;
    c->pageId_ = pageId;
    c->pm_ = PersistenceManager::sharePersistenceManagerObj();
    c->newDm_ = c->pm_ ? c->pm_->databaseManager2() : nullptr;
    c->currentMenuViewShowState_ = true;
    c->readPageCount_ = 0;
    c->user_ = AppGlobalData::shareAppGlobalData()->user();
    c->isFailLoadingBool_ = false;
    return c;
}

ReelReadViewController2::~ReelReadViewController2() {
    // The data source may outlive this controller for a moment (a report on its way): it must not call back.
    if (readComicManager_) readComicManager_->setDelegate({});
}

// Needs a living shared owner, so it cannot be called from the constructor or the destructor.
std::shared_ptr<ReelReadViewController2> ReelReadViewController2::self() {
    return std::static_pointer_cast<ReelReadViewController2>(shared_from_this());
}

std::shared_ptr<ViewController> ReelReadViewController2::readerViewController() { return shared_from_this(); }

// ---- Appearance ---------------------------------------------------------------------------------------

void ReelReadViewController2::viewDidLoad() {
    view()->setBackgroundColor(Color::black());
    // The flag keeps the observers from being registered twice if the view is loaded again; a
    // doubled observer would run each update twice.
    if (!observing_) {
        observing_ = true;
        observeCommonNotifications();
        observe(kUpdateData, [](ReaderController& r) { static_cast<ReelReadViewController2&>(r).UpdateData(); });
        observe(kCheckFirstPageOrNetWork, [](ReaderController& r) {
            static_cast<ReelReadViewController2&>(r).checkFirstPageOrNetWork();
        });
    }
    // The menu and the loading overlay are put up before the request, so a report that comes back
    // at once finds the labels, the progress bar and the overlay it works on.
    loadMenuView();
    showLirraNiangLoadingView();
    requestComicManagerData();
}

void ReelReadViewController2::viewWillAppear(bool /*animated*/) {
    Application::sharedApplication().setStatusBarHidden(true, false);
    auto config = UserConfig::shareUserConfigInstance();
    // Put off with a zero delay, so the turn to landscape runs after this appearance call has
    // returned and not in the middle of it.
    if (config && !config->isVerticalScreen())
        performLater("swtichScreenToLandscape", 0, &ReelReadViewController2::swtichScreenToLandscape);
    if (auto app = AppServices::shared())
        if (auto tabs = app->taviTabBarController()) tabs->hideTabBar(true, false);
    AnalyticsSdk::beginLogPageView(kPageViewName);
    if (isToLogin_) {
        // Back from the login screen of a gate: the buy states may have changed, so nothing cached counts.
        if (readComicManager_) readComicManager_->removeComicCache();
        // The window has to be empty before the new load: comicInfoLoadDidFinishedWithError takes
        // a report that arrives while page views exist for a chapter prefetch and leaves the strip
        // as it was.
        resetVerticalImages();
        requestComicManagerData();
    } else {
        dropPagesOfAnEndedLogin();
    }
}

void ReelReadViewController2::reloadForAnotherLogin() {
    // As back from a login at the gate: nothing cached counts, the pages shown go at once and every
    // chapter is asked for again, its buy state the login in use's.
    isToLogin_ = true;
    // With isToLogin_ set, the report that ends the chapter-by-chapter load leads to one more
    // loadAllChapter before the window is built; comicInfoLoadDidFinishedWithError clears the flag
    // there.
    if (readComicManager_) readComicManager_->removeComicCache();
    resetVerticalImages();
    requestComicManagerData();
}

void ReelReadViewController2::viewDidAppear(bool /*animated*/) {
    auto app = AppServices::shared();
    // The load view belongs to the application object and is taken down at the reader's first
    // appearance; clearing the reference below makes later appearances do nothing.
    if (!app || !app->readPageLoadView()) return;
    app->readPageLoadView()->removeFromSuperview();
    app->setReadPageLoadView(nullptr);
}

void ReelReadViewController2::viewWillDisappear(bool /*animated*/) { AnalyticsSdk::endLogPageView(kPageViewName); }

// ---- Data ---------------------------------------------------------------------------------------------

void ReelReadViewController2::requestComicManagerData() {
    pagesAskedForNow();
    // The old data source is cut off before it is replaced, so a late report from it cannot be
    // taken for one from the new source.
    if (readComicManager_) readComicManager_->setDelegate({});
    auto m = ReadComicManager::initWithComicId_ChapterId_pageId(comicId_, chapterId_, pageId_);
    // Kept in the member before loadComic, since the report handlers read readComicManager_ and
    // return early when it is null.
    readComicManager_ = m;
    // Must be set before loadComic: comicInfoFinishEdWithError reads it to go on to
    // loadAllChapter, and comicInfoLoadDidFinishedWithError reads it to step through the chapters.
    m->setIsDwonLoadingAllChapter(true);
    m->setDelegate(self());
    m->setReelReadController(self());
    m->loadComic();
}

void ReelReadViewController2::comicInfoFinishEdWithError(const std::optional<ReadComicError>& error) {
    if (error) {
        // Without the comic nothing else comes for this opening (the service down or refusing): it fails
        // as a chapter that cannot be loaded does, with its retry, instead of leaving the mascot overlay
        // up for ever.
        if (!comic_) comicInfoLoadDidFinishedWithError(error);
        return;
    }
    auto m = readComicManager_;
    if (!m) return;
    comic_ = m->comic();
    if (comic_) requestCoverImageWithUrl(comic_->coverUrl());
    // Second stage of an opening: the comic is known, now its chapters are loaded one after
    // another, each ending in comicInfoLoadDidFinishedWithError.
    if (m->isDwonLoadingAllChapter()) m->loadAllChapter();
}

// Receives the end of each chapter load and decides by state what it means: a failure, one step of
// the opening load, a prefetch while reading, a reload after login, or the moment to build the
// window. The order of the tests matters, as the later ones rely on the earlier cases having
// returned.
void ReelReadViewController2::comicInfoLoadDidFinishedWithError(const std::optional<ReadComicError>& error) {
    auto m = readComicManager_;
    if (error) {
        // The page views go a little later than the failure view comes up, while comic_ and the
        // data source are dropped now. With both null, a retry through loadingCurrentPage starts
        // from requestComicManagerData.
        performLater("resetVerticalImages", kResetAfterErrorDelay, &ReelReadViewController2::resetVerticalImages);
        comic_ = nullptr;
        // The data source is the caller: it is let go once this report has returned.
        if (m) {
            m->setDelegate({});
            dispatchMain([m] {});
        }
        readComicManager_ = nullptr;
        PopUpLoadingFailView();
        return;
    }
    if (!m) return;
    if (m->isDwonLoadingAllChapter()) {
        const int64_t n = int64_t(m->toDownLoadChapterIndexs().size());
        const int64_t i = m->currentLoadChapterIndex();
        // One chapter is loaded per report. With three to load, the report for index 0 shows 1/3
        // and starts index 1, the report for index 1 shows 2/3 and starts index 2, and the report
        // for index 2 falls through to the end of the load. An empty list falls through at once.
        if (n > 0 && i < n - 1) {
            setHUDProgress(float(i + 1) / float(n));
            m->setCurrentLoadChapterIndex(int32_t(i + 1));
            m->loadChapterFromServer();
            return;
        }
        setHUDProgress(1.0f);
        // Cleared before the page request below, because that load reports to this same method and
        // must now reach the part that builds the window instead of the chapter steps.
        m->setIsDwonLoadingAllChapter(false);
        requestPageDataWithComicId_chapterId_pageId(comicId_, chapterId_, pageId_);
        loadBaseUI();
        hideLoadingFailView();
        hideLirraNiangLoadingView();
        return;
    }
    // Turns the data source's chapter and page into the flat position over the whole comic, then
    // makes the strip if there is none yet and fills it around that position. Position 0 is used
    // when there is no comic.
    auto rebuild = [this, m] {
        if (!comic_) comic_ = m->comic();
        currentTotalIndex_ = comic_ ? comic_->getCurrentTotalIndexWithChapterIndex_pageIndex(
                                          int32_t(m->chapterIndex()), int32_t(m->pageIndex()))
                                    : 0;
        initScrollView();
        refreshScrollContent();
    };
    if (!verticalImageList_.empty()) {
        // A report while reading answers a chapter prefetch, unless the reader is recovering from a failure.
        if (!isFailLoadingBool_) return;
        // refreshScrollContent fills only an empty window, so the old views have to go before the
        // rebuild.
        resetVerticalImages();
        rebuild();
        isFailLoadingBool_ = false;
        return;
    }
    if (isToLogin_) {
        // Cleared first: with every page list known the load reports at once, and that report must
        // build the window instead of starting the load over and over.
        isToLogin_ = false;
        m->loadAllChapter();
        return;
    }
    rebuild();
}

// The strip matches pictures to its pages by page id, in the method below, so the variant that
// names a page index does nothing here.
void ReelReadViewController2::pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(
    const PageBytes&, const std::optional<TucaoList>&, int64_t, const std::shared_ptr<const Image>&, bool) {}

// Hands an arrived picture and its comments to the views of that page. A ready image is set
// directly; raw bytes are decoded on another thread and set later. Views whose page id differs
// only have their current index and, at the end, nothing else touched.
void ReelReadViewController2::pageLoadDidFinishedWithPage_tucao_pageId_WithIMG_WithStatus(
    const PageBytes& data, const std::optional<TucaoList>& tucao, const Text& pageId,
    const std::shared_ptr<const Image>& image, bool status) {
    const auto config = UserConfig::shareUserConfigInstance();
    const bool displayTucao = config && config->isDisplayTuCao();
    const auto window = verticalImageList_;  // a call below may change the window
    bool currentFailed = false;
    for (const auto& v : window) {
        v->setCurrentImageTotalIndex(currentTotalIndex_);
        if (!v->page() || v->page()->pageId() != pageId) continue;
        // Counts as a failure only when neither bytes nor an image came, the page is the one on
        // screen and it shows no picture yet. A failed neighbour, or a failed reload of a picture
        // already visible, brings up no failure view.
        if (!data && !image && v->totalIndex() == currentTotalIndex_ && !v->comicImage()->image()) currentFailed = true;
        // A view that already has its picture is left alone unless status is true, which lets a
        // newly loaded picture replace the one shown.
        if (!v->comicImage()->image() || status) {
            if (image) {
                v->setPhoto(image);
            } else if (data) {
                // Not a WebP picture: decoded here off the main thread too, and shown if the page view
                // is still in the window by then.
                std::weak_ptr<VerticalImageView> weakView = v;
                // Both references are weak, so a decode still running keeps neither a closed
                // reader nor a dropped page view alive.
                std::weak_ptr<ReelReadViewController2> weak = self();
                dispatchGlobal([data, weakView, weak] {
                    auto picture = Image::decode(*data);
                    dispatchMain([picture, weakView, weak] {
                        auto s = weak.lock();
                        auto view = weakView.lock();
                        if (!s || !view || !picture) return;
                        // The view may still exist although the window has moved on; a picture is
                        // given only to a view that is part of the strip.
                        if (s->indexInWindow(view) >= 0) view->setPhoto(picture);
                    });
                });
            }
            v->setTucaoViewLists(getTucaoViewWithTucaoList(tucao));
        }
        if (displayTucao && v->totalIndex() == currentTotalIndex_) showTucao(true);
        else v->hideTucaoView();
    }
    // The page on screen could not be had (the service is gone, say): the reader says so and offers
    // to load again, rather than showing a blank page.
    if (currentFailed) PopUpLoadingFailView();
}

void ReelReadViewController2::requestPageDataWithComicId_chapterId_pageId(const Text& comicId, const Text& chapterId,
                                                                          const Text& pageId) {
    // After a failed load the data source is null, so one is made and wired here before the place
    // is set. Its loadComic comes ahead of the load at the end of this method.
    if (!readComicManager_) {
        auto m = ReadComicManager::initWithComicId_ChapterId_pageId(comicId, chapterId, pageId);
        readComicManager_ = m;
        m->setDelegate(self());
        m->setReelReadController(self());
        m->loadComic();
    }
    auto m = readComicManager_;
    if (!m) return;
    m->WithComicId_ChapterId_pageId(comicId, chapterId, pageId);
    comicId_ = comicId;
    chapterId_ = chapterId;
    m->load();
}

// ---- The strip -----------------------------------------------------------------------------------------

int64_t ReelReadViewController2::indexCount() const {
    // Length of the comic's flat page index, and 0 without a comic or an index, which makes the
    // range test in entryAt refuse each position.
    return comic_ && comic_->im() ? int64_t(comic_->im()->size()) : 0;
}

bool ReelReadViewController2::isPictureBook() const {
    if (!comic_ || !comic_->cate_id()) return false;
    return *comic_->cate_id() == kPictureBookCategory || *comic_->cate_id() == kPanelComicCategory;
}

// Resolves a flat position to its chapter and page. If the index lists three pages of chapter 0
// and then those of chapter 1, position 3 gives chapter 1, page 0. A chapter without a page list,
// or a null page, yields nothing, and the callers skip that position.
std::optional<ReelReadViewController2::Entry> ReelReadViewController2::entryAt(int64_t totalIndex) const {
    if (totalIndex < 0 || totalIndex >= indexCount()) return std::nullopt;
    const IndexMap map = (*comic_->im())[size_t(totalIndex)];
    const auto& chapters = comic_->chapterList();
    if (map.chapterIndex() < 0 || size_t(map.chapterIndex()) >= chapters.size()) return std::nullopt;
    auto chapter = chapters[size_t(map.chapterIndex())];
    if (!chapter || !chapter->pageList()) return std::nullopt;
    const auto& pages = *chapter->pageList();
    if (map.pageIndex() < 0 || size_t(map.pageIndex()) >= pages.size() || !pages[size_t(map.pageIndex())])
        return std::nullopt;
    return Entry{chapter, pages[size_t(map.pageIndex())], map.chapterIndex(), map.pageIndex()};
}

std::shared_ptr<VerticalImageView> ReelReadViewController2::makePageView(int32_t k, const Entry& e, double width,
                                                                         bool minimumHeight, double y) const {
    // The frame depends on the page's own data and may not exist. The null view that results
    // leaves a hole in the window, which the loading loops step over.
    auto frame = VerticalImageView::stripFrameForPage(*e.page, width, minimumHeight,
                                                      Screen::mainScreen().bounds().height());
    if (!frame) return nullptr;
    frame->origin.y = y;
    // Type "1" selects the strip format; pagePictureDrawnPixels makes the same test, and the two
    // must agree or the computed size would not match what is drawn.
    const bool stripFormat = comic_ && comic_->type() == std::string("1");
    return VerticalImageView::initWithFrame_totalIndex_page1_verticalComic(*frame, k, e.page, stripFormat);
}

// As makePageView lays the page out at the strip's width, at the screen's scale.
std::pair<int, int> ReelReadViewController2::pagePictureDrawnPixels(const Page1& page) const {
    const Rect screen = Screen::mainScreen().bounds();
    const double width = scrollView_ ? scrollView_->frame().width() : screen.width();
    const auto frame = VerticalImageView::stripFrameForPage(page, width, isPortrait(), screen.height());
    if (!frame) return {0, 0};
    const bool stripFormat = comic_ && comic_->type() == std::string("1");
    const Size picture = VerticalImageView::pictureSizeInFrame(&page, *frame, stripFormat);
    const double scale = Screen::mainScreen().scale();
    // Points become pixels at the screen's scale: a picture drawn at 320 by 480 points on a screen
    // of scale 2 gives 640 by 960.
    const long w = std::lround(picture.width * scale), h = std::lround(picture.height * scale);
    // Checked while the sides are still long, before they are narrowed to int. A pair of zeros
    // tells the caller that no usable size is known.
    if (!(w > 0 && h > 0 && w <= Image::kMaxSide && h <= Image::kMaxSide)) return {0, 0};
    return {int(w), int(h)};
}

// Position within the loaded window, not within the comic. A view dropped from the window, or a
// null one, gives -1, which the callers use to ignore stale views.
long ReelReadViewController2::indexInWindow(const std::shared_ptr<VerticalImageView>& view) const {
    auto it = std::find(verticalImageList_.begin(), verticalImageList_.end(), view);
    return it == verticalImageList_.end() ? -1 : long(it - verticalImageList_.begin());
}

void ReelReadViewController2::initScrollView() {
    // The strip is made once and kept through reloads; only its page views are replaced.
    if (scrollView_) return;
    const Rect screen = Screen::mainScreen().bounds();
    auto sv = ComicViewScrollView::initWithFrame(Rect(0, 0, screen.width(), screen.height()));
    sv->setShowsHorizontalScrollIndicator(false);
    sv->setShowsVerticalScrollIndicator(false);
    sv->setDirectionalLockEnabled(false);
    sv->setPagingEnabled(false);
    sv->setDelegate(self());
    sv->setScrollEnabled(true);
    sv->setMultipleTouchEnabled(true);
    sv->setDecelerationRate(kDecelerationRate);
    sv->setMinimumZoomScale(kMinimumZoomScale);
    sv->setMaximumZoomScale(kMaximumZoomScale);
    sv->setBounces(true);
    sv->setBouncesZoom(false);
    // The root's black, on the strip itself: an opaque strip is moved by copying what was drawn of it.
    sv->setBackgroundColor(Color::black());
    scrollView_ = sv;
    auto root = view();
    root->addSubview(sv);
    // The new strip lands on top of what is already there, so the overlays are raised over it
    // again. The order of these three calls sets their stacking: comment bar lowest, then the
    // menu, then the dimming layer.
    if (tucaoMenuView_) root->bringSubviewToFront(tucaoMenuView_);
    if (menuView_) root->bringSubviewToFront(menuView_);
    if (luminanceView_) root->bringSubviewToFront(luminanceView_);
}

// Builds a fresh window of up to five views, two on either side of the current page. At position 5
// of a long comic it takes 3 to 7; at position 0 it takes 0 to 2. A window that already has views
// is left alone, so callers wanting a rebuild must empty it first.
void ReelReadViewController2::refreshScrollContent() {
    if (!verticalImageList_.empty() || !scrollView_) return;
    const int32_t q = currentTotalIndex_;
    const int64_t n = indexCount();
    const double width = Screen::mainScreen().bounds().width();
    const auto& content = scrollView_->containView();
    double y = 0;
    currentComicImage_ = nullptr;
    for (int64_t k = int64_t(q) - 2; k <= int64_t(q) + 2; ++k) {
        if (k < 0 || k >= n) continue;
        auto e = entryAt(k);
        if (!e) continue;
        auto v = makePageView(int32_t(k), *e, width, true, y);
        if (!v) continue;
        content->addSubview(v);
        verticalImageList_.push_back(v);
        // Added only for pages that got a view, so a skipped page leaves no gap in the strip.
        y += v->frame().height();
        if (k == q) currentComicImage_ = v;
    }
    if (!currentComicImage_) return;
    scrollView_->setContentSize(Size(width, y));
    content->setFrame(Rect(0, 0, width, y));
    // Opens the strip at the top edge of the current page, past the one or two pages stacked
    // before it.
    scrollView_->setContentOffset(Point(0, currentComicImage_->frame().origin.y));
    // True marks a fresh window: its pictures are asked for even when the labels already show the
    // right page.
    updateData(true);
    // Lays the views out once more for the present orientation. They were made above with the
    // minimum height whatever the orientation, and animateLayoutWithCurrentScreenState applies
    // that minimum in portrait only.
    didRotate(isPortrait());
    scheduleGuide(kGuideDelay, kTipDelay, kGuideShowsAtMost);
}

// Stacks the window's views without gaps from the given top. Heights of 400, 500 and 600 from top
// 0 land at 0, 400 and 900.
void ReelReadViewController2::refreshFrameOfScrollView(double top) {
    if (!scrollView_) return;
    double y = top;
    for (const auto& v : verticalImageList_) {
        Rect f = v->frame();
        f.origin = Point(0, y);
        v->setFrame(f);
        y += f.height();
    }
    // Page frames stay in unzoomed units, while the content view's frame and the content size
    // carry the zoom. With a total height of 1500 and a zoom of 2, both become 3000 high. The
    // total is y minus top, so it is the same wherever the stacking began.
    const double z = scrollView_->zoomScale();
    const auto& content = scrollView_->containView();
    const Rect cf = content->frame();
    const double width = scrollView_->frame().width() * z;
    content->setFrame(Rect(cf.origin.x, cf.origin.y, width, (y - top) * z));
    scrollView_->setContentSize(Size(width, (y - top) * z));
}

void ReelReadViewController2::resetVerticalImages() {
    // currentComicImage_ is not touched here and may still name a removed view until
    // refreshScrollContent sets it again. indexInWindow gives -1 for such a view, so scrolling in
    // between changes no page.
    for (const auto& v : verticalImageList_) v->removeFromSuperview();
    verticalImageList_.clear();
}

void ReelReadViewController2::rearmHistory() {
    // Cancels the pending record and starts the delay anew, so pages that are merely passed
    // through are not recorded, only the one where the steps stop for the whole delay.
    cancelPreviousPerform(static_cast<const void*>(this), "updateReadHistoryWithUtility", "");
    performLater("updateReadHistoryWithUtility", kHistoryDelay, &ReelReadViewController2::updateReadHistoryWithUtility);
}

void ReelReadViewController2::prefetchChapter(int64_t chapterIndex, const Text& pageId) {
    auto m = readComicManager_;
    if (!m || !comic_) return;
    const auto& chapters = comic_->chapterList();
    if (chapterIndex < 0 || size_t(chapterIndex) >= chapters.size() || !chapters[size_t(chapterIndex)]) return;
    // Prefetching moves the reader's own data source to the other chapter and loads it. The
    // members chapterId_ and pageId_ stay as they are, and the resulting report is ignored because
    // the window has views by then.
    m->WithComicId_ChapterId_pageId(comicId_, chapters[size_t(chapterIndex)]->chapterId(), pageId);
    m->load();
}

void ReelReadViewController2::loadNextView() {
    if (!scrollView_) return;
    // Example: after a step from page 4 to 5 the window holds 2 to 6, so k starts at max(7, 6) = 7
    // and ends at 5 + 2 = 7. Page 2 is dropped, page 7 appended, and the window is 3 to 7 around
    // the current page.
    const int64_t a = currentTotalIndex_;
    const int64_t n = indexCount();
    // Normally one page, a + 2. After a page that got no view the window may end before a + 1: the
    // pages up to a + 2 behind that hole are added too, or they could never be scrolled to.
    int64_t k = verticalImageList_.empty() ? a + 2 : std::max<int64_t>(verticalImageList_.back()->totalIndex() + 1, a + 1);
    bool added = false;
    for (; k <= a + 2 && k < n; ++k) {
        auto e = entryAt(k);
        if (!e) continue;
        // The y of 0 is provisional; restackKeepingThePageOnScreen gives the view its place once
        // the loop is done.
        if (auto v = makePageView(int32_t(k), *e, scrollView_->frame().width(), isPortrait(), 0)) {
            // The farthest view goes first, so the window never holds more than five.
            if (verticalImageList_.size() >= kWindowSize && verticalImageList_.front() != currentComicImage_) {
                verticalImageList_.front()->removeFromSuperview();
                verticalImageList_.erase(verticalImageList_.begin());
            }
            verticalImageList_.push_back(v);
            scrollView_->containView()->addSubview(v);
            added = true;
        }
        // Meeting a chapter's first page is the moment to fetch a later chapter, so its page list
        // is there before the reader arrives. Without a network the prefetch is skipped.
        if (e->page->index() == 0 && Utility::isExistenceNetwork()) {
            const int64_t next = e->chapterIndex + (isPictureBook() ? kPrefetchAheadPictureBook : kPrefetchAhead);
            if (comic_ && next < int64_t(comic_->chapterList().size())) prefetchChapter(next, ReadComicManager::kFirstPage);
        }
    }
    // An unchanged window needs no new layout, and the history delay is not restarted for it.
    if (!added) return;
    restackKeepingThePageOnScreen();
}

void ReelReadViewController2::loadPreviousView() {
    if (!scrollView_) return;
    const int64_t a = currentTotalIndex_;
    // Positions 0 and 1 have no page two steps back, so there is nothing further to add.
    if (a < 2) return;
    // Mirrors the forward step: the pages from before the window's first view down to a - 2. (Testing
    // the window's last view here instead would stop a window opened at the end of a comic from ever
    // growing backward, leaving the pages before it out of reach.)
    int64_t k = verticalImageList_.empty() ? a - 2 : std::min<int64_t>(verticalImageList_.front()->totalIndex() - 1, a - 1);
    bool added = false;
    // Runs downward because each view goes in at the front. After a step back from 6 to 5 the
    // window is 4 to 8, so k is 3: page 8 is dropped and the window becomes 3 to 7.
    for (; k >= a - 2 && k >= 0; --k) {
        auto e = entryAt(k);
        if (!e) continue;
        if (auto v = makePageView(int32_t(k), *e, scrollView_->frame().width(), isPortrait(), 0)) {
            if (verticalImageList_.size() >= kWindowSize && verticalImageList_.back() != currentComicImage_) {
                verticalImageList_.back()->removeFromSuperview();
                verticalImageList_.pop_back();
            }
            // Inserted at the front to keep the window in flat page order. The page steps in
            // scrollViewDidScroll take the neighbouring entry, and the stacking follows the same
            // order.
            verticalImageList_.insert(verticalImageList_.begin(), v);
            scrollView_->containView()->addSubview(v);
            added = true;
        }
        // Going backward, a chapter is entered at its last page, so that page is what triggers the
        // prefetch of an earlier chapter.
        if (e->page->index() == int64_t(e->chapter->pageList()->size()) - 1 && Utility::isExistenceNetwork()) {
            const int64_t previous =
                e->chapter->index() - (isPictureBook() ? kPrefetchBackPictureBook : kPrefetchBack);
            if (previous >= 0) prefetchChapter(previous, e->page->pageId());
        }
    }
    if (!added) return;
    restackKeepingThePageOnScreen();
}

// The window grew (and may have dropped a view at its other end): the views are stacked anew and the
// strip follows the current page, so what is on screen stays where the scroll left it. Putting the
// current-page line back on the page's edge instead would undo the part of a step past the edge (up
// to a whole wheel notch), and the strip would jump back at every page.
void ReelReadViewController2::restackKeepingThePageOnScreen() {
    // The views kept from the window before all move by the same distance (views come and go only at its
    // ends): they are stacked where they stand, and the strip's content then shifts with the offset by
    // that distance, which shows nothing new.
    double by = 0;
    // The sum of the heights now before the current view, less its old top, is how far it would
    // move if stacked from 0. If a 300-point view before it was dropped and its top was 900, the
    // sum is 600 and the distance is -300.
    if (currentComicImage_) {
        for (const auto& v : verticalImageList_) {
            if (v == currentComicImage_) break;
            by += v->frame().height();
        }
        by -= currentComicImage_->frame().origin.y;
    }
    // Starting at minus the distance leaves the current view where it was: in that example
    // stacking begins at 300, and 300 plus 600 is the old 900.
    refreshFrameOfScrollView(-by);
    rearmHistory();
    // Comes after the frames are set, since it moves the finished stack and the scroll offset
    // together by the same distance.
    if (scrollView_) scrollView_->shiftContent(*scrollView_->containView(), Point(0, by));
}

// Changes the view and the flat position together, and must run before loadNextView or
// loadPreviousView, which extend the window around the new position.
void ReelReadViewController2::makeCurrent(const std::shared_ptr<VerticalImageView>& v) {
    currentComicImage_ = v;
    currentTotalIndex_ = v->totalIndex();
    auto config = UserConfig::shareUserConfigInstance();
    if (config && config->isDisplayTuCao()) showTucao(true);
}

// Follows the scroll and moves the current page by at most one per call, each step extending the
// window in its direction. A longer jump of the offset is caught up over the following calls.
void ReelReadViewController2::scrollViewDidScroll(ScrollView& sv) {
    // A pinch moves the offset without anyone turning pages, so nothing is followed during one,
    // nor while the strip is smaller than its natural size.
    if (sv.isZooming() || sv.zoomScale() < 1.0) return;
    currentMenuViewShowState_ = true;
    showMenuView(true);
    if (!currentComicImage_) return;
    const float y = float(sv.contentOffset().y);
    const double h = sv.frame().height();
    const double z = sv.zoomScale();
    // The current page is the one across the screen's middle: the page a person sees most of, whose
    // number the status line and the slider then name.
    const double line = y + h / 2;
    const Rect f = currentComicImage_->frame();
    const double top = f.origin.y, height = f.height();
    const long at = indexInWindow(currentComicImage_);
    // Page frames are unzoomed, so they are multiplied by z to compare with the offset. With a
    // 600-point screen, offset 250 and a page top at 600, the line is 550, below 599, and the page
    // before becomes current. The one-point margin keeps the page from flipping to and fro at an
    // edge. The test on y ignores a pull past the top.
    if (std::floor(line) < std::trunc(top * z) - 1 && y > 0) {
        // The page before must be in the window as well as in the comic; without a view for it
        // there is nothing to make current.
        if (currentTotalIndex_ >= 1 && at > 0) {
            makeCurrent(verticalImageList_[size_t(at - 1)]);
            loadPreviousView();
            askForTheWindowsPictures();
        }
        return;
    }
    // The mirror test at the lower edge: for a page from 0 to 800 the line has to reach 802 before
    // the next page takes over.
    if (std::trunc(line) > std::floor(top * z + height * z) + 1) {
        if (currentTotalIndex_ < indexCount() - 1 && at >= 0 && size_t(at) + 1 < verticalImageList_.size()) {
            makeCurrent(verticalImageList_[size_t(at + 1)]);
            loadNextView();
            askForTheWindowsPictures();
        }
    }
}

// A strip kept moving never comes to rest, so the pages that came into the window are asked for now;
// the labels still wait for the rest.
void ReelReadViewController2::askForTheWindowsPictures() {
    if (readComicManager_) readComicManager_->getPageWithTotalIndex_WihtBool(currentTotalIndex_, false);
}

void ReelReadViewController2::scrollViewDidEndDragging_willDecelerate(ScrollView& sv, bool decelerate) {
    // A drag that ends at rest is followed by no deceleration, so the labels are brought up to
    // date here instead of in scrollViewDidEndDecelerating.
    if (!decelerate) UpdateData();
    const double y = sv.contentOffset().y;
    // Fires when the strip was pulled past an end by more than the slack. With a 600-point strip
    // over 3000 points of content, that is an offset under minus the slack or over 2400 plus the
    // slack. What happens then depends on the current page and is decided in
    // checkFirstPageOrNetWork.
    if (y < -kEndPullSlack || y + sv.frame().height() > sv.contentSize().height + kEndPullSlack)
        performLater("checkFirstPageOrNetWork", kEndGateDelay, &ReelReadViewController2::checkFirstPageOrNetWork);
}

void ReelReadViewController2::scrollViewDidEndDecelerating(ScrollView& /*sv*/) {
    // The labels wait a little after the strip has come to rest; the pictures do not, as they were
    // asked for at each page step.
    performLater("UpdateData", kLabelsAfterDecelerationDelay, &ReelReadViewController2::UpdateData);
}

std::shared_ptr<View> ReelReadViewController2::viewForZoomingInScrollView(ScrollView& /*sv*/) {
    return scrollView_ ? scrollView_->containView() : nullptr;
}

// ---- Labels and jumps ------------------------------------------------------------------------------------

void ReelReadViewController2::UpdateData() { updateData(false); }

// Copies the current position into the chapter, page and id members, which the retry, the jumps
// and the menu work from. A position that cannot be resolved leaves the last known place standing.
void ReelReadViewController2::takePlaceOnScreen() {
    auto e = entryAt(currentTotalIndex_);
    if (!e) return;
    chapter_ = e->chapter;
    page_ = e->page;
    chapterId_ = chapter_->chapterId();
    pageId_ = page_->pageId();
}

void ReelReadViewController2::updateData(bool windowBuilt) {
    // Past this test chapter_, page_ and the page list are known to exist, which the rest of the
    // method relies on without checking again.
    if (!entryAt(currentTotalIndex_)) return;
    takePlaceOnScreen();
    const int64_t count = int64_t(chapter_->pageList()->size());
    const std::string title = (comic_ && comic_->name() ? *comic_->name() : std::string()) + "-" +
                              chapter_->name().value_or(std::string());
    // Page indexes count from 0 and the label from 1: index 4 in a chapter of 20 pages reads
    // "5/20".
    const std::string position = std::to_string(page_->index() + 1) + "/" + std::to_string(count);
    auto m = readComicManager_;
    if (menuView_ && menuView_->pagePercent() && menuView_->comicBasicInf() &&
        menuView_->pagePercent()->text() == position && menuView_->comicBasicInf()->text() == title) {
        // The labels already say so. A fresh window still needs its pictures: pictures already loaded
        // are handed over only while they are asked for, and the views that got them may be gone.
        if (windowBuilt && m) m->getPageWithTotalIndex_WihtBool(currentTotalIndex_, false);
        return;
    }
    if (comic_ && menuView_ && menuView_->comicBasicInf()) menuView_->comicBasicInf()->setText(title);
    if (count <= 0) return;
    if (menuView_) {
        if (auto slider = menuView_->turnPageSlider()) {
            slider->setEnabled(true);
            // The slider's values are page indexes, so 20 pages give a maximum of 19. It is set
            // ahead of the value further down, so the new index is not set against the range of
            // the chapter read before.
            slider->setMaximumValue(double(count - 1));
        }
        if (menuView_->pagePercent()) menuView_->pagePercent()->setText(position);
    }
    if (page_->index() >= 0 && page_->index() < count)
        updateTucaoMenuWithBasicMes_dIndex_tucaoNum(position, chapter_->name(), page_->tucaoTotal());
    if (menuView_ && menuView_->turnPageSlider()) menuView_->turnPageSlider()->setValue(double(page_->index()));
    if (m) m->getPageWithTotalIndex_WihtBool(currentTotalIndex_, false);
}

void ReelReadViewController2::UpdateDataWithPhtotStatus(bool /*changed*/) {
    // Asks with true, where the ordinary requests for the window pass false. The argument of this
    // method is not used, so the reload is the same for either value.
    if (readComicManager_) readComicManager_->getPageWithTotalIndex_WihtBool(currentTotalIndex_, true);
}

void ReelReadViewController2::quickTurnPage(int64_t k) {
    if (!chapter_ || !comic_ || !comic_->im()) return;
    // Finds the flat position of page k within the chapter being read. A page the index does not
    // know leaves the position unchanged.
    if (auto found = comic_->im()->totalIndexOf(chapter_->index(), k)) currentTotalIndex_ = *found;
    // Runs before the window is emptied: it moves chapter_, page_ and the ids to the target page,
    // and the lines below read them.
    UpdateData();
    // Emptied so that the report of the load at the end builds a new window around the target
    // instead of being taken for a prefetch.
    resetVerticalImages();
    // A jump is a page step: the page is recorded once the reader rests on it.
    rearmHistory();
    auto m = readComicManager_;
    if (!m || !page_ || !chapter_) return;
    // The rebuild works out its position from the data source's chapter and page indexes, so both
    // have to name the target before the load.
    m->setPageIndex(page_->index());
    m->setChapterIndex(chapter_->index());
    m->WithComicId_ChapterId_pageId(comicId_, chapterId_, page_->pageId());
    m->load();
}

void ReelReadViewController2::skipeToChapterWithChapterId(const Text& chapterId) {
    // As with a page jump, the window must be empty for the load's report to build a new one.
    resetVerticalImages();
    chapterId_ = chapterId;
    pageId_ = ReadComicManager::kFirstPage;
    showLirraNiangLoadingView();
    // The existing data source is moved to the chapter's first page and keeps the comic; if a
    // failed load has removed it, the opening starts over with the ids just set.
    if (auto m = readComicManager_) {
        m->WithComicId_ChapterId_pageId(comicId_, chapterId_, pageId_);
        m->loadAllChapter();
    } else {
        requestComicManagerData();
    }
    showMenuView(true);
}

// ---- Orientation -------------------------------------------------------------------------------------------

void ReelReadViewController2::didRotate(bool portrait) {
    const Rect screen = Screen::mainScreen().bounds();
    const Rect bounds(0, 0, screen.width(), screen.height());
    view()->setBounds(bounds);
    if (scrollView_) {
        scrollView_->setFrame(bounds);
        scrollView_->setBounds(bounds);
    }
    if (luminanceView_) luminanceView_->setFrame(bounds);
    // Comes after the strip has its new frame, because the page heights are worked out from the
    // strip's width.
    animateLayoutWithCurrentScreenState(portrait ? 0 : 1);
    if (menuView_) menuView_->layoutSubviewsWithScreenState(portrait ? 0 : 1);
}

// Gives the pages their heights for the present width, stacks them again and returns to the top of
// the current page. A position inside a page is not kept across this.
void ReelReadViewController2::animateLayoutWithCurrentScreenState(int state) {
    if (tucaoMenuView_) tucaoMenuView_->layoutSubviewsWithScreenState(state != 0);
    if (!scrollView_) return;
    const double width = std::trunc(scrollView_->frame().width());
    // Least height of a page in portrait, a third of the screen and 20 points: 242 on a screen 667
    // points high.
    const double least = std::trunc(Screen::mainScreen().bounds().height() / 3 + 20);
    for (const auto& v : verticalImageList_) {
        const auto& page = v->page();
        // A page without a positive width would mean dividing by zero; its view keeps the frame it
        // has and is only stacked anew.
        if (!page || page->width() <= 0) continue;
        // Keeps the page's proportions: 800 by 1200 at a strip width of 375 gives 562.5, cut to
        // 562.
        double h = std::trunc(float(double(page->height()) * width / double(page->width())));
        if (isPortrait()) h = std::max(h, least);
        // The origin is provisional, as refreshFrameOfScrollView below places the views one under
        // another.
        v->setFrame(Rect(0, 0, width, h));
        v->layoutScrollViewAnimated(false);
    }
    refreshFrameOfScrollView();
    double top = 0;
    for (const auto& v : verticalImageList_)
        if (v->totalIndex() == currentTotalIndex_) top = std::trunc(v->frame().origin.y);
    scrollView_->setContentOffset(Point(0, top));
}

// ---- Overlays ----------------------------------------------------------------------------------------------

void ReelReadViewController2::showLirraNiangLoadingView() { showMascotLoadingOverlay(); }

void ReelReadViewController2::hideLirraNiangLoadingView() {
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(view(), false);
}

void ReelReadViewController2::setHUDProgress(float progress) {
    // The bar is looked up in the loading overlay by tag, so progress reported while no overlay is
    // up has no effect.
    if (auto bar = std::dynamic_pointer_cast<ProgressView>(view()->viewWithTag(Utility::kMascotProgressTag)))
        bar->setProgress(progress);
}

void ReelReadViewController2::loadBaseUI() {
    // Reached from the end of the opening load and from each label update, whichever comes first;
    // the guard keeps a second bar and a second dimming layer from being added.
    if (baseUILoaded_) return;
    baseUILoaded_ = true;
    auto root = view();
    auto config = UserConfig::shareUserConfigInstance();
    // The comment bar exists only with this setting on. Otherwise tucaoMenuView_ stays null, which
    // is why its uses in this class test it first.
    if (config && config->bHideBottomMenu()) {
        tucaoMenuView_ = TuCaoMenuView::loadFromNib();
        // The bar can serve either kind of reader; the paged host is left empty and this reader is
        // passed as the strip host.
        tucaoMenuView_->setFrame_withMainController_reelRead(root->frame(), std::weak_ptr<PagedReaderHost>(),
                                                              std::weak_ptr<StripReaderHost>(self()));
        root->addSubview(tucaoMenuView_);
        tucaoMenuView_->layoutSubviewsWithScreenState(getCurrentScreenState() != 0);
        isShowTucao_ = config->isDisplayTuCao();
        isPlayTucao_ = true;
    }
    luminanceView_ = View::create(root->bounds());
    // The layer covers the whole reader from the top of the stack, so it must let touches through
    // or neither the strip nor the menu could be used.
    luminanceView_->setUserInteractionEnabled(false);
    luminanceView_->setBackgroundColor(Color::black());
    // Night mode sets a fixed 0.6 and takes precedence over the stored dimming, which is bounded
    // before use. Without a configuration the layer is fully transparent.
    luminanceView_->setAlpha(config && config->isNightModel() ? 0.6 : UserConfig::boundedDimming(config ? config->luminanceValue() : 0.0));
    if (menuView_)
        menuView_->changeReadStatusBtnBGImg_WithBool(AppGlobalData::shareAppGlobalData()->appStatus()->readStatus(),
                                                     false);
    root->addSubview(luminanceView_);
    root->bringSubviewToFront(luminanceView_);
    if (menuView_) menuView_->layoutSubviewsWithScreenState(getCurrentScreenState());
}

// ---- Menus and the comment bar ---------------------------------------------------------------------------

void ReelReadViewController2::loadMenuView() {
    if (menuView_) return;
    menuView_ = MenuView::loadFromNib();
    auto config = UserConfig::shareUserConfigInstance();
    menuView_->showReadingMode(config && config->isJuanZhiModel());
    menuView_->setReelReadController(self());
    // Disabled until updateData knows the number of pages in the chapter and can give the slider
    // its range.
    if (auto slider = menuView_->turnPageSlider()) slider->setEnabled(false);
    menuView_->setFrame(view()->bounds());
    view()->addSubview(menuView_);
    // Starts hidden, in step with currentMenuViewShowState_, which is true from construction.
    menuView_->hide();
    menuView_->layoutSubviewsWithScreenState(getCurrentScreenState());
}

void ReelReadViewController2::showMenuView(bool hidden) {
    if (menuView_) {
        if (hidden) {
            menuView_->hide();
            // A hidden menu is moved behind the strip as well, and brought to the front again when
            // it is shown.
            view()->sendSubviewToBack(menuView_);
        } else {
            menuView_->show();
            view()->bringSubviewToFront(menuView_);
            if (tucaoMenuView_) tucaoMenuView_->hideTucaoMenu();
        }
        // The menu's bars say where the reader is: the info line and its toggle would lie over them.
        if (tucaoMenuView_) tucaoMenuView_->setHidden(!hidden);
    }
    // Records the hidden state even while no menu exists, so the toggle in toolBarsNotification
    // works from the last request.
    currentMenuViewShowState_ = hidden;
}

// The member means "hidden": when it is true, false is passed on and the menu appears.
void ReelReadViewController2::toolBarsNotification() { showMenuView(!currentMenuViewShowState_); }

void ReelReadViewController2::updateTucaoMenuWithBasicMes_dIndex_tucaoNum(const std::string& position,
                                                                         const Text& chapterName, int64_t tucaoNum) {
    // The labels can be due before the end of the opening load has made the bar, so it is made
    // here if needed.
    loadBaseUI();
    if (!tucaoMenuView_) return;
    if (tucaoMenuView_->tucaoMesLabel())
        tucaoMenuView_->tucaoMesLabel()->setText(position + "  " + chapterName.value_or(std::string()));
    if (tucaoMenuView_->tucaoNumLabel()) tucaoMenuView_->tucaoNumLabel()->setText(std::to_string(tucaoNum));
}

std::vector<std::shared_ptr<TucaoView>> ReelReadViewController2::getTucaoViewWithTucaoList(
    const std::optional<TucaoList>& list) const {
    std::vector<std::shared_ptr<TucaoView>> views;
    // No list and an empty list both give no views, so the caller can hand the result to a page
    // view either way.
    if (!list) return views;
    views.reserve(list->size());
    for (const auto& tucao : *list)
        if (tucao) views.push_back(TucaoView::initWithTucao(tucao->makeTucaoDTO()));
    return views;
}

void ReelReadViewController2::showTucao(bool show) {
    // The wish is kept even when no page is on screen yet; the display itself needs a current page
    // view.
    isShowTucao_ = show;
    if (!currentComicImage_) return;
    if (show) currentComicImage_->setTucao();
    else currentComicImage_->hideTucaoView();
}

void ReelReadViewController2::playTucao(bool flag) {
    isPlayTucao_ = flag;
    if (currentComicImage_) currentComicImage_->playTucao(flag);
}

void ReelReadViewController2::previous() {
    if (currentComicImage_) currentComicImage_->showLastPageTucao();
}

void ReelReadViewController2::nextBtn() {
    if (currentComicImage_) currentComicImage_->showNextPageTucao();
}

void ReelReadViewController2::PopUpLoadingFailView() {
    auto root = view();
    // The tag allows one failure view at a time: a further failure is reported to the view already
    // up instead of covering it with another.
    if (auto existing = std::dynamic_pointer_cast<LoadingFailView>(root->viewWithTag(kLoadingFailViewTag))) {
        existing->loadingFail();
        return;
    }
    auto fail = LoadingFailView::loadFromNib();
    if (!fail) return;
    fail->setTag(kLoadingFailViewTag);
    fail->layoutSubviewsWithRect_withParentPoint(root->bounds(), {});
    fail->setDelegate(std::static_pointer_cast<LoadingFailViewDelegate>(self()));
    root->addSubview(fail);
    root->bringSubviewToFront(fail);
    showMenuView(true);
}

void ReelReadViewController2::reloadCurrentPage() {
    if (auto fail = view()->viewWithTagAs<LoadingFailView>(kLoadingFailViewTag)) fail->loadingIndicatorViewAnimation();
    // Lets the next successful report rebuild the strip even though page views exist; without it
    // that report would be taken for a prefetch and ignored.
    isFailLoadingBool_ = true;
    // Repeated taps on retry restart the delay, so a single reload follows the last one.
    cancelPreviousPerform(static_cast<const void*>(this), "waitRoading", "");
    performLater("waitRoading", kRetryDelay, &ReelReadViewController2::waitRoading);
}

void ReelReadViewController2::cancelLoadCurrentPage() {
    // The pending retry is cancelled before leaving, so it does not start a load for a reader
    // being closed.
    cancelPreviousPerform(static_cast<const void*>(this), "waitRoading", "");
    backPreviousPage();
}

void ReelReadViewController2::waitRoading() { loadingCurrentPage(); }

void ReelReadViewController2::loadingCurrentPage() {
    // Both still exist when only a page's picture failed, and the chapters are then loaded again
    // at the current place. After a failed chapter load both are null, and the opening starts from
    // the beginning.
    if (comic_ && readComicManager_) {
        resetVerticalImages();
        readComicManager_->WithComicId_ChapterId_pageId(comicId_, chapterId_, pageId_);
        showLirraNiangLoadingView();
        readComicManager_->loadAllChapter();
    } else {
        requestComicManagerData();
    }
    showMenuView(true);
}

void ReelReadViewController2::hideLoadingFailView() {
    if (auto fail = view()->viewWithTag(kLoadingFailViewTag)) fail->removeFromSuperview();
}

// ---- Gates ---------------------------------------------------------------------------------------------------

void ReelReadViewController2::checkFirstPageOrNetWork() {
    // The flat-index entry may be missing (an empty or short index): nothing to decide then.
    const auto e = entryAt(currentTotalIndex_);
    if (!e || !comic_) return;
    const int64_t count = int64_t(comic_->chapterList().size());
    // The chapter whose lock is to be checked is the following one, or the present one at the end
    // of the comic: of 10 chapters, index 3 gives 4 and index 9 stays 9.
    const int64_t gateIndex = e->chapterIndex + 1 < count ? e->chapterIndex + 1 : e->chapterIndex;
    auto app = AppServices::shared();
    auto notice = [&app](const char* text) {
        if (app) app->openLumoView_DelayTime(text, 1);
    };
    // Tested ahead of the last page, so a comic of a single page gets the first-chapter notice.
    if (e->pageIndex == 0 && e->chapterIndex == 0) {
        notice(kFirstChapterNotice);
        return;
    }
    const int64_t pages = e->chapter->pageList() ? int64_t(e->chapter->pageList()->size()) : 0;
    // The end of the comic is handled before the general network test, because offline it has a
    // notice of its own.
    if (e->chapterIndex == count - 1 && e->pageIndex == pages - 1) {
        if (Utility::isExistenceNetwork()) showGuessYouLikeView();
        else notice(kLastChapterNotice);
        return;
    }
    if (!Utility::isExistenceNetwork()) {
        notice(kNoNetworkNotice);
        return;
    }
    // Reached with a network and away from both ends: the kind of gate is worked out from the
    // chapter and the present time, then shown for that chapter.
    if (auto next = chapterAt(gateIndex)) showGate(gateForChapter(*next, platform::now()), gateIndex);
}

void ReelReadViewController2::continueAfterUnlockAtChapter(int64_t chapterIndex) {
    const auto c = chapterAt(chapterIndex);
    if (!c) return;
    // The place is set first, since requestComicManagerData creates a new data source from these
    // members.
    chapterId_ = c->chapterId();
    pageId_ = ReadComicManager::kFirstPage;
    // The old page views leave the strip with the window.
    resetVerticalImages();
    showLirraNiangLoadingView();
    requestComicManagerData();
}

// The chapter after the one on screen, or the one on screen when it is the last.
static int64_t chapterAfter(const std::shared_ptr<Chapter1>& chapter, int64_t count) {
    // With 10 chapters, index 3 gives 4 and index 9 stays 9. A null chapter counts as index 0.
    const int64_t at = chapter ? chapter->index() : 0;
    return at + 1 < count ? at + 1 : at;
}

void ReelReadViewController2::success() {
    if (!comic_) return;
    // Done ahead of the reload at the end of this method, so that a reply cached before the
    // purchase is not what the new load reads.
    if (comicId_) Utility::removeJsonCacheWithComicId_withChapterID(*comicId_, std::nullopt);
    const int64_t at = chapterAfter(chapter_, int64_t(comic_->chapterList().size()));
    if (auto c = chapterAt(at)) c->setIs_view(1);
    // Posted before the reload, with the comic's id and the chapter's index in the list, not its
    // id.
    kBuyCoinSuccess.post(ChaptersBought{comicId_.value_or(std::string()), {at}});
    continueAfterUnlockAtChapter(at);
}

void ReelReadViewController2::backRefeshVIPchapter() {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    // The user is read afresh from the shared data, and nothing is opened unless the VIP mark
    // there is the text "1".
    if (!comic_ || !user || user->vipUser() != std::string("1")) return;
    const int64_t at = chapterAfter(chapter_, int64_t(comic_->chapterList().size()));
    if (auto c = chapterAt(at)) c->setIs_view(1);
    continueAfterUnlockAtChapter(at);
}

void ReelReadViewController2::shareUnlocked() {
    if (readComicManager_) readComicManager_->buySuccessAndRefreshChapterDataWithArray(std::nullopt);
    if (!comic_) return;
    const auto& chapters = comic_->chapterList();
    for (const auto& c : chapters) {
        // A share opens the chapters of type 3 all at once, not just the one the reader stopped
        // at; other types keep their state.
        if (!c || c->type() != 3) continue;
        c->setIs_view(1);
        // The cached reply still says locked.
        if (comicId_) Utility::removeJsonCacheWithComicId_withChapterID(*comicId_, c->chapterId());
    }
    // On to the chapter after the one being read, when there is one.
    const int64_t at = chapter_ ? indexOfChapter(chapter_->chapterId()) : -1;
    // An unknown chapter gives -1 and the last one has no successor; in both cases the chapters
    // stay marked as open and the reader remains where it is.
    if (at >= 0 && at + 1 < int64_t(chapters.size())) continueAfterUnlockAtChapter(at + 1);
}

// ---- History, orientation, notices ----------------------------------------------------------------------------

void ReelReadViewController2::updateReadHistoryWithUtility() {
    // Runs when the history delay has passed; before the first window there is no page to record.
    if (currentComicImage_) recordReadPage(false);
}

void ReelReadViewController2::swtichScreenToLandscape() {
    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::LandscapeRight, false);
    didRotate(false);
}

void ReelReadViewController2::showTip() { popUpNotificationViewWithNotice("已经切换成卷纸模式"); }

// ---- Bookmarks ---------------------------------------------------------------------------------------------------

void ReelReadViewController2::skipeToComicWithBookmark(const std::shared_ptr<BookMarkDTO>& b) {
    if (!b || !checkBookMark(b->chapterId())) return;
    resetVerticalImages();
    showMenuView(true);
    chapterId_ = b->chapterId();
    pageId_ = b->pageId();
    if (b->comicId() == comicId_ && readComicManager_) {
        // Names the page to the data source before its chapters load, for the rebuild takes its
        // position from there.
        readComicManager_->setPageIndex(b->pageIndex());
        readComicManager_->WithComicId_ChapterId_pageId(b->comicId(), b->chapterId(), b->pageId());
        showLirraNiangLoadingView();
        readComicManager_->loadAllChapter();
        return;
    }
    comicId_ = b->comicId();
    // Cleared for the change of comic: comicInfoFinishEdWithError passes an error on only while no
    // comic is held, so keeping the old one would hide a failure to load the new one.
    comic_ = nullptr;
    showLirraNiangLoadingView();
    requestComicManagerData();
}

// One scale for both axes: the strip shows each picture at the strip's width.
std::optional<ReaderController::PictureMapping> ReelReadViewController2::pictureMapping() const {
    if (!currentComicImage_ || !scrollView_) return std::nullopt;
    const auto& picture = currentComicImage_->comicImage();
    if (!picture || !picture->image()) return std::nullopt;
    const double pw = picture->image()->width(), bw = picture->bounds().width();
    // Written as negated comparisons so that a width that is not a number is refused along with
    // zero and negative ones, before the division below.
    if (!(pw > 0) || !(bw > 0)) return std::nullopt;
    PictureMapping m;
    // A picture 800 pixels wide drawn 400 points wide gives 0.5 for both axes.
    m.sx = m.sy = bw / pw;
    // How far the strip has moved into the current page: an offset of 1300 over a page whose top
    // is at 1000 gives 300. It is negative while the page's top is still below the screen's upper
    // edge.
    m.yShift = scrollView_->contentOffset().y - currentComicImage_->frame().origin.y;
    m.yLimit = currentComicImage_->frame().height();
    return m;
}

std::shared_ptr<TucaoPlaybackView> ReelReadViewController2::tucaoPageView() const { return currentComicImage_; }

std::shared_ptr<TuCaoMenuView> ReelReadViewController2::tucaoInfoLine() const { return tucaoMenuView_; }

ReaderController::Text ReelReadViewController2::tucaoPageIdOnScreen() const {
    if (!currentComicImage_ || !currentComicImage_->page()) return std::nullopt;
    return currentComicImage_->page()->pageId();
}
