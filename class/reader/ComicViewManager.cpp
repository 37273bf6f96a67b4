/*
 * Runs the paged reader's horizontal strip of pages: each page has a numbered slot, and just the
 * slots within kWindowReach of the page being read hold a view. A turn or a jump stores the new
 * slot in pageIndex_, builds and prunes the views around it, then asks the reading controller for
 * the page. The result comes in through the delivery method, which compares its slot with
 * pageIndex_ to choose between picture, placeholder and failure overlay. The overlay's retry goes
 * back to the controller after a delay. Slot frames, content size and scroll offset all derive
 * from the scroll view's width, so that has to be set before any of them.
 */
#include "class/reader/ComicViewManager.h"

#include "class/common/Notices.h"

#include <algorithm>
#include <string_view>

#include "class/model/Tucao.h"
#include "class/comment/TucaoView.h"
#include "class/common/UserConfig.h"
#include "class/model/Comic1.h"
#include "class/model/TucaoDTO.h"
#include "class/reader/ComicViewScrollView.h"
#include "class/reader/PictureImageView.h"
#include "class/reader/PictureScrollView.h"
#include "class/reader/ReaderHosts.h"
#include "class/reader/TuCaoMenuView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

using namespace platform;

// The screen's bounds follow the interface, which a landscape reader may already have turned when it is
// made: swapping them would lay a landscape reader out upright. Its upright size, turned, does not.
Size ComicViewManager::readingScreenSize() {
    const Size upright = Screen::mainScreen().portraitSize();
    auto config = UserConfig::shareUserConfigInstance();
    // A missing config counts as landscape. An upright size of 375 by 667 is returned unchanged
    // for portrait and as 667 by 375 for landscape.
    const bool portrait = config && config->isVerticalScreen();
    return portrait ? upright : Size(upright.height, upright.width);
}

ComicViewManager::ComicViewManager() = default;

// A delayed reload may still be pending, so it is withdrawn here together with the notification
// observers.
ComicViewManager::~ComicViewManager() {
    NotificationCenter::defaultCenter().removeObserver(this);
    cancelPreviousPerformAll(this);
    pictureImageViewArray_.clear();
    comic_.reset();
    readHomeController_.reset();
}

// Managers have to be made here rather than with the bare constructor: initScrollView needs
// comicView_ to exist and a shared owner to register the delegate and observers. The comment menu
// is built just when the config asks for it and its nib loads. Without a controller the menu is
// laid out as portrait.
std::shared_ptr<ComicViewManager> ComicViewManager::initWithSupPointer(const std::shared_ptr<PagedReaderHost>& controller) {
    auto manager = std::make_shared<ComicViewManager>();
    const Size screen = readingScreenSize();
    manager->comicView_ = View::create(Rect(0, 0, screen.width, screen.height));
    if (!manager->scrollView_) manager->initScrollView();
    auto config = UserConfig::shareUserConfigInstance();
    if (config && config->bHideBottomMenu()) {
        if (auto menu = TuCaoMenuView::loadFromNib()) {
            manager->tucaoMenuView_ = menu;
            menu->setFrame_withMainController_reelRead(manager->comicView_->frame(), controller, {});
            manager->comicView_->addSubview(menu);
            menu->layoutSubviewsWithScreenState(controller && controller->getCurrentScreenState() != 0);
        }
        manager->isShowTucao_ = config->isDisplayTuCao();
        manager->isplayTucao_ = true;
    }
    manager->readHomeController_ = controller;
    return manager;
}

void ComicViewManager::initScrollView() {
    if (!comicView_) return;
    const Size screen = readingScreenSize();
    // One page gap wider than the screen: paging moves by the view's full width, so every resting
    // offset shows one whole page with the gap beyond the screen's edge.
    scrollView_ = ComicViewScrollView::initWithFrame(Rect(0, 0, screen.width + kPageGap, screen.height));
    scrollView_->setTag(kScrollViewTag);
    scrollView_->setAutoresizingMask(kAutoresizingAll);
    scrollView_->setMultipleTouchEnabled(true);
    scrollView_->setScrollEnabled(true);
    scrollView_->setDirectionalLockEnabled(false);
    scrollView_->setCanCancelContentTouches(true);
    scrollView_->setDelaysContentTouches(true);
    scrollView_->setClipsToBounds(true);
    scrollView_->setAlwaysBounceHorizontal(true);
    scrollView_->setBounces(false);
    scrollView_->setBouncesZoom(false);
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setBackgroundColor(Color::black());
    comicView_->addSubview(scrollView_);

    auto self = weak_from_this().lock();
    if (!self) return;  // made without its factory: nothing to observe for
    scrollView_->setDelegate(self);
    // The notification blocks hold the manager weakly, so a registration does not keep a closed
    // reader alive through its block.
    std::weak_ptr<ComicViewManager> weak = self;
    kTurnToNextPage.observe(self, [weak](const std::string& direct) {
        if (auto self = weak.lock()) self->turnToNextPage(direct);
    });
    kBendi.observe(self, [weak] {
        if (auto self = weak.lock()) self->bendi();
    });
}

// ---- Slots ----

void ComicViewManager::setPictureImageViewArray(PageViews v) {
    // Views carried over into the new array stay on screen with their pictures. The others must
    // leave the scroll view here, since after the assignment the manager has no pointer left to
    // remove them by.
    for (auto& old : pictureImageViewArray_) {
        if (!old || std::find(v.begin(), v.end(), old) != v.end()) continue;
        old->hideTucaoView();
        old->removeFromSuperview();
    }
    pictureImageViewArray_ = std::move(v);
}

// Null means either an index outside the slots or a slot whose view is not built, so callers need
// a single check.
std::shared_ptr<PictureImageView> ComicViewManager::pageViewAt(int64_t k) const {
    if (k < 0 || k >= slotCount()) return nullptr;
    return pictureImageViewArray_[size_t(k)];
}

// Slots are spaced by the full scroll view width, while the page itself leaves the gap free on its
// right. With a width of 385 and a gap of 10, slot 2 starts at 770 and is 375 wide.
Rect ComicViewManager::frameForSlot(int64_t k) const {
    const Rect b = scrollView_ ? scrollView_->bounds() : Rect();
    return Rect(double(k) * b.width(), 0, b.width() - kPageGap, b.height());
}

// The slot under the left edge of the visible area, not under its middle: the division is
// truncated. At a width of 400, offset 800 gives 2 but 799 still gives 1, so the value is exact
// just when scrolling has come to rest.
int64_t ComicViewManager::centerPhotoIndex() const {
    if (!scrollView_ || scrollView_->tag() != kScrollViewTag) return 0;
    const double w = scrollView_->frame().width();
    if (!(w > 0)) return 0;
    return int64_t(scrollView_->contentOffset().x / w);
}

// Turns a slot, counted from 0 across all loaded chapters, into a page number counted from 1
// within its chapter, by taking off the length of each chapter before it. With chapters of 10, 20
// and 30 pages, slot 34 starts as 35, becomes 25, then 5, and stops in the third chapter. A null
// chapter counts as having no pages.
int64_t ComicViewManager::pageNumberInChapterForSlot(int64_t k) const {
    int64_t p = k + 1;
    if (!comic_ || comic_->chapterList().empty()) return p;
    const auto& chapters = comic_->chapterList();
    const int64_t first = chapters.front() ? chapters.front()->imageCount() : 0;
    if (first > 0 && k < first) return p;
    for (const auto& chapter : chapters) {
        const int64_t count = chapter ? chapter->imageCount() : 0;
        if (count >= p) break;
        p -= count;
    }
    return p;
}

// Can be called for any index: one outside the slots or already filled is left alone, so callers
// may loop over the whole window without checking its ends. The new view has no picture yet, just
// its page number, until the page is delivered.
void ComicViewManager::createImageViewdWithpageIndex(int64_t k) {
    if (k < 0 || k >= slotCount() || pictureImageViewArray_[size_t(k)] || !scrollView_) return;
    const Size screen = readingScreenSize();
    auto view = PictureImageView::initWithFrame(Rect(0, 0, screen.width, screen.height));
    pictureImageViewArray_[size_t(k)] = view;
    view->setPageIndex(k);
    view->setPhoto_withNoncePageIndex(nullptr, pageNumberInChapterForSlot(k));
    if (!view->superview()) scrollView_->addSubview(view);
    view->setFrame(frameForSlot(k));
}

// Walks all slots, not just the neighbours, because a jump can leave views far from the new
// position. With a reach of 2 and i at 7, slots 5 to 9 survive.
void ComicViewManager::releaseOutsideWindow(int64_t i) {
    for (int64_t k = 0; k < slotCount(); ++k) {
        auto& view = pictureImageViewArray_[size_t(k)];
        if (!view) continue;
        if (k < i - kWindowReach || k > i + kWindowReach) {
            view->removeFromSuperview();
            view.reset();
        } else {
            // Comment playback of every page in the window, the current one included, starts over.
            view->hideTucaoView();
        }
    }
    // The neighbours lose their zoom so that a page the reader comes back to is shown at normal
    // size.
    if (i + 1 < slotCount())
        if (auto next = pageViewAt(i + 1)) next->killScrollViewZoom();
    if (i >= 1)
        if (auto prev = pageViewAt(i - 1)) prev->killScrollViewZoom();
}

// Does not touch pageIndex_ or the scroll offset; both are left to the caller. The page is
// requested last, when its view already exists, because a delivery to an empty slot is dropped.
void ComicViewManager::moveToPhotoAtIndex_animated(int64_t i, bool /*animated*/) {
    if (i >= slotCount() || i < 0) return;
    for (int64_t k = i - kWindowReach; k <= i + kWindowReach; ++k) createImageViewdWithpageIndex(k);
    releaseOutsideWindow(i);
    loadScrollViewWithPage(i);
}

// Lets through real slots only. Requests that cross a chapter, with -1 or the slot count, go
// straight to the controller instead.
void ComicViewManager::loadScrollViewWithPage(int64_t i) {
    if (i < 0 || i >= slotCount()) return;
    if (auto controller = readHomeController()) controller->requestPageWithIndex(i);
}

void ComicViewManager::layoutScrollViewSubviews() {
    for (int64_t k = pageIndex_ - kWindowReach; k <= pageIndex_ + kWindowReach; ++k) {
        if (k < 0 || k >= slotCount()) continue;
        auto view = pageViewAt(k);
        if (!view) {
            createImageViewdWithpageIndex(k);
            continue;
        }
        // Views that already exist slide to their new place, for instance after a change of width;
        // those created above are placed there at once.
        const Rect slot = frameForSlot(k);
        if (!(view->frame() == slot)) View::animateWithDuration(kReplaceAnimationSeconds, [view, slot] { view->setFrame(slot); });
    }
}

void ComicViewManager::setupScrollViewContentSize() {
    if (!scrollView_) return;
    const Rect b = scrollView_->bounds();
    // Five slots at a width of 385 give 1925, which lets the last page come to rest exactly at
    // offset 1540.
    const Size size(b.width() * double(slotCount()), b.height());
    if (!(scrollView_->contentSize() == size)) scrollView_->setContentSize(size);
}

void ComicViewManager::locationWithCurrentIndex(int64_t i) {
    // Set before the move, because the request goes out inside it and a delivered page is treated
    // as current or not by comparing with pageIndex_.
    pageIndex_ = i;
    moveToPhotoAtIndex_animated(i, false);
    if (!scrollView_) return;
    const Rect f = scrollView_->frame();
    scrollView_->scrollRectToVisible(Rect(f.width() * double(i), 0, f.width(), f.height()), false);
}

// Used on rotation: rebuilds the window and scrolls as locationWithCurrentIndex does, but requests
// nothing from the controller, since the surviving views keep their pictures.
void ComicViewManager::locationWithChangeScreenIndex(int64_t i) {
    if (i < 0 || i >= slotCount()) return;
    pageIndex_ = i;
    for (int64_t k = i - kWindowReach; k <= i + kWindowReach; ++k) createImageViewdWithpageIndex(k);
    releaseOutsideWindow(i);
    if (!scrollView_) return;
    const Rect f = scrollView_->frame();
    scrollView_->scrollRectToVisible(Rect(f.width() * double(pageIndex_), 0, f.width(), f.height()), false);
}

// ---- Turning ----

void ComicViewManager::scrollViewDidEndDecelerating(ScrollView& /*scrollView*/) {
    const int64_t c = centerPhotoIndex();
    if (c != pageIndex_) {
        pageIndex_ = c;
        moveToPhotoAtIndex_animated(c, true);
        return;
    }
    // The flick settled on the slot it started from: at either end that means crossing chapters.
    auto controller = readHomeController();
    if (!controller) return;
    // -1 and the slot count lie just outside the slots and tell the controller which way to cross.
    // With five slots, a flick that settles again on slot 4 asks for 5.
    if (c == 0)
        controller->requestPageWithIndex(-1);
    else if (c == slotCount() - 1)
        controller->requestPageWithIndex(slotCount());
}

void ComicViewManager::turnToNextPage(const std::string& direct) {
    // A turn made while the last one still slides counts from the page that one turns to.
    if (scrollView_) scrollView_->finishScrollAnimation();
    // Any text other than "left" turns forward.
    const int64_t d = direct == "left" ? centerPhotoIndex() - 1 : centerPhotoIndex() + 1;
    // Past either end pageIndex_ stays as it is and the strip does not scroll; the controller
    // alone decides what follows.
    if (d < 0 || d > slotCount() - 1) {
        if (auto controller = readHomeController()) controller->requestPageWithIndex(d);
        return;
    }
    if (d == pageIndex_) return;
    pageIndex_ = d;
    moveToPhotoAtIndex_animated(d, true);
    if (!scrollView_) return;
    const Rect f = scrollView_->frame();
    scrollView_->scrollRectToVisible(Rect(double(d) * f.width(), 0, f.width(), f.height()), true);
}

// On slot 0 the index passed is -1, which the move ignores.
void ComicViewManager::bendi() { moveToPhotoAtIndex_animated(pageIndex_ - 1, true); }

void ComicViewManager::alertView_clickedButtonAtIndex(AlertView& alert, long /*buttonIndex*/) {
    if (alert.tag() == kBendiAlertTag) bendi();
}

// ---- Delivered pages ----

std::vector<std::shared_ptr<TucaoView>> ComicViewManager::getTucaoViewWithTucaoList(const std::optional<TucaoList>& list) {
    std::vector<std::shared_ptr<TucaoView>> views;
    if (!list) return views;
    views.reserve(list->size());
    for (const auto& tucao : *list) {
        if (!tucao) continue;
        views.push_back(TucaoView::initWithTucao(tucao->makeTucaoDTO()));
    }
    return views;
}

void ComicViewManager::currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(
    const PageBytes& data, const std::optional<TucaoList>& tucaoList, int64_t k,
    const std::shared_ptr<const Image>& picture, bool status) {
    // The reader may have moved on while the page was loading. Its slot then has no view and the
    // delivery is dropped; the page is requested again when its slot becomes current.
    auto view = pageViewAt(k);
    if (!view) return;
    view->setPageIndex(k);
    view->setCurrentImagePageIndex(pageIndex_);
    // Missing bytes mark a failure, even if a picture was passed. The overlay is raised for the
    // current page alone, so a neighbour that fails to load does not cover the page being read.
    if (!data && k == pageIndex_) {
        PopUpLoadingFailView();
        return;
    }
    if (k == pageIndex_) hideLoadingFailView();

    std::shared_ptr<const Image> shown = picture;
    // The bytes are decoded here only when no picture came with them (the readers decode off the main thread).
    if (data && !picture) {
        if (auto decoded = Image::decode(std::string_view(*data))) {
            shown = decoded;
            platform::log("加载jpg");
        }
    }
    if (status) view->setSingleFlag(true);
    // A page that failed away from the current slot keeps its placeholder, numbered as its own page.
    view->setPhoto_withNoncePageIndex(shown, pageNumberInChapterForSlot(k));
    view->setTucaoViewLists(getTucaoViewWithTucaoList(tucaoList));
    // Comments are attached to each delivered page but start on the current one only, and only
    // while both the show and the play switch are on.
    if (k == pageIndex_) {
        if (isplayTucao_ && isShowTucao_) view->setTucao();
    } else {
        view->hideTucaoView();
    }
}

// ---- Rotation ----

void ComicViewManager::animateLayoutWithCurrentScreenState(int state) {
    if (!comicView_ || !scrollView_) return;
    // The screen's bounds have turned with the interface whatever the system version, so the size for
    // the state is the upright size, turned for landscape; swapping the turned bounds again (as for a
    // screen that kept its upright bounds) would leave the pages on the left part of the window.
    const Size upright = Screen::mainScreen().portraitSize();
    const Size s = state != 0 ? Size(upright.height, upright.width) : upright;
    comicView_->setFrame(Rect(0, 0, s.width, s.height));
    scrollView_->setFrame(Rect(0, 0, s.width + kPageGap, s.height));
    if (tucaoMenuView_) tucaoMenuView_->layoutSubviewsWithScreenState(state != 0);
    for (auto& view : pictureImageViewArray_)
        if (view) view->rotateToOrientation(state);
    if (slotCount() > 0) {
        setupScrollViewContentSize();
        locationWithChangeScreenIndex(pageIndex_);
    }
    if (auto overlay = comicView_->viewWithTag(kLoadingFailViewTag)) overlay->setFrame(comicView_->frame());
    rotating_ = false;
    layoutScrollViewSubviews();
}

// ---- Failure overlay ----

std::shared_ptr<LoadingFailView> ComicViewManager::loadingFailView() const {
    return comicView_ ? comicView_->viewWithTagAs<LoadingFailView>(kLoadingFailViewTag) : nullptr;
}

// At most one overlay exists, found by its tag in comicView_. A repeated failure puts the one on
// show back into its failed state, and the controller's menu is brought up only when the overlay
// is first added.
void ComicViewManager::PopUpLoadingFailView() {
    if (!comicView_) return;
    if (auto shown = loadingFailView()) {
        shown->loadingFail();
        return;
    }
    auto overlay = LoadingFailView::loadFromNib();
    if (!overlay) return;
    overlay->setTag(kLoadingFailViewTag);
    overlay->layoutSubviewsWithRect_withParentPoint(comicView_->bounds(), {});
    overlay->setDelegate(weak_from_this());
    comicView_->addSubview(overlay);
    if (auto controller = readHomeController()) controller->showMenuView(true);
}

void ComicViewManager::hideLoadingFailView() {
    if (auto overlay = loadingFailView()) overlay->removeFromSuperview();
}

void ComicViewManager::reloadCurrentPage() {
    if (auto overlay = loadingFailView()) overlay->loadingIndicatorViewAnimation();
    // The earlier request is withdrawn first, so several quick taps on retry lead to one load,
    // timed from the last tap.
    cancelPreviousPerform(this, kWaitRoadingOperation, "");
    if (auto self = weak_from_this().lock()) {
        std::weak_ptr<ComicViewManager> weak = self;
        performAfterDelay(self, kWaitRoadingOperation, "", kReloadDelay, [weak] {
            if (auto strong = weak.lock()) strong->waitRoading();
        });
    }
    hideLoadingFailView();
}

// The pending retry is withdrawn before going back, or it would reload a page the reader has just
// left.
void ComicViewManager::cancelLoadCurrentPage() {
    cancelPreviousPerform(this, kWaitRoadingOperation, "");
    if (auto controller = readHomeController()) controller->backPreviousPage();
}

void ComicViewManager::waitRoading() {
    if (auto controller = readHomeController()) controller->loadingCurrentPage();
}

void ComicViewManager::currentChapterLoadFail() { PopUpLoadingFailView(); }

// Empties the slots but keeps the array's length, so the slot numbers stay valid and the views can
// be built again on demand.
void ComicViewManager::dropPageViews() {
    for (auto& view : pictureImageViewArray_) {
        if (!view) continue;
        view->removeFromSuperview();
        view.reset();
    }
}

// ---- Comment relay ----

void ComicViewManager::showTucao(bool flag) {
    auto view = pageViewAt(pageIndex_);
    if (!flag) {
        // Clearing the switch also keeps pages delivered later from starting their comments; the
        // call below hides those on the current page.
        isShowTucao_ = false;
        if (view) view->showOrHideCurrentTucao(true);
        return;
    }
    if (!view || view->currentTucaoShowIndex() < 1) {
        // Set even when the slot has no view yet: the delivery method reads it and starts the
        // comments once the page arrives.
        isShowTucao_ = true;
        if (view) view->setTucao();
    } else {
        view->showOrHideCurrentTucao(false);
    }
}

void ComicViewManager::playTucao(bool flag) {
    // Remembered as well as passed on, so that a page delivered later follows the same choice.
    isplayTucao_ = flag;
    if (auto view = pageViewAt(pageIndex_)) view->playTucao(flag);
}

void ComicViewManager::previous() {
    if (auto view = pageViewAt(pageIndex_)) view->showLastPageTucao();
}

void ComicViewManager::nextBtn() {
    if (auto view = pageViewAt(pageIndex_)) view->showNextPageTucao();
}

void ComicViewManager::hideTucaoMenu() {
    if (tucaoMenuView_) tucaoMenuView_->hideTucaoMenu();
}

void ComicViewManager::updateTucaoMenuWithBasicMes_dIndex_tucaoNum(const std::string& message, const std::string& text,
                                                                   int64_t count) {
    if (!tucaoMenuView_) return;
    tucaoMenuView_->tucaoMesLabel()->setText(message + "  " + text);
    tucaoMenuView_->tucaoNumLabel()->setText(std::to_string(count));
}

void ComicViewManager::resetComicViewWhenTucao() {
    if (auto view = pageViewAt(pageIndex_)) view->layoutScrollViewAnimated(false);
}
