/*
 * Holds the tab's three pages in one horizontally paged scroll view and turns its callbacks into
 * reports for the delegate. initWithFrame makes the view and its scroll view; loadContentViews has
 * to follow, since it adds the pages to that scroll view. During a finger drag each scroll step
 * goes out as a delta, and once the movement has come to rest the page number goes out and drag
 * reporting stops.
 */
#include "class/library/MyCollectionContentScrollView.h"

#include "class/download/Kuv_Two_DownLoadViewController.h"
#include "class/library/Kuv_Two_CollectionViewController.h"
#include "class/library/Kuv_Two_HistoryViewController.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"

using namespace platform;

namespace {

double screenWidth() { return Screen::mainScreen().bounds().size.width; }

}  // namespace

std::shared_ptr<MyCollectionContentScrollView> MyCollectionContentScrollView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<MyCollectionContentScrollView>(frame);
    view->commInit();
    return view;
}

// Needs an object already owned by a shared_ptr, because shared_from_this supplies the scroll
// view's delegate, so a constructor could not call it.
void MyCollectionContentScrollView::commInit() {
    if (scrollView) return;
    isDrag_ = false;
    const Size own = bounds().size;
    scrollView = ScrollView::create(Rect(0, 0, own.width, own.height));
    scrollView->setPagingEnabled(true);
    scrollView->setShowsHorizontalScrollIndicator(false);
    scrollView->setShowsVerticalScrollIndicator(false);
    scrollView->setBounces(false);
    scrollView->setContentSize(Size{kPageCount * screenWidth(), own.height});
    scrollView->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(
        std::static_pointer_cast<MyCollectionContentScrollView>(shared_from_this())));
    addSubview(scrollView);
}

void MyCollectionContentScrollView::loadContentViews() {
    if (cvc) return;
    const double w = screenWidth(), h = bounds().size.height;
    cvc = Kuv_Two_CollectionViewController::initWithNibName_bundle_WithFrame(Kuv_Two_CollectionViewController::kNibName,
                                                                             Rect(0, 0, w, h));
    scrollView->addSubview(cvc->view());
    hvc = Kuv_Two_HistoryViewController::initWithNibName_bundle_WithFrame(Kuv_Two_HistoryViewController::kNibName,
                                                                         Rect(w, 0, w, h));
    scrollView->addSubview(hvc->view());
    dvc = Kuv_Two_DownLoadViewController::initWithNibName_bundle_WithFrame(Kuv_Two_DownLoadViewController::kNibName,
                                                                          "", Rect(2 * w, 0, w, h));
    scrollView->addSubview(dvc->view());
}

void MyCollectionContentScrollView::scrollViewWillBeginDragging(ScrollView& sv) {
    isDrag_ = true;
    pointX_ = static_cast<float>(sv.contentOffset().x);
}

void MyCollectionContentScrollView::scrollViewDidScroll(ScrollView& sv) {
    // Offsets set by code, as on a tab tap, arrive with no drag begun and are not reported; the
    // controller moves its indicator itself then.
    if (!isDrag_) return;
    const float x = static_cast<float>(sv.contentOffset().x);
    // Deltas count from the previous callback: offsets 0, 10 and 25 report 10 and then 15.
    if (auto d = delegate.lock()) d->contentViewDidScroll(x - pointX_);
    pointX_ = x;
}

void MyCollectionContentScrollView::scrollViewDidEndDecelerating(ScrollView& sv) {
    // By the scroll view's own width, so every screen width gives the right page.
    const double width = sv.bounds().size.width;
    // The cast drops the fraction: offset 750 on a 375-point width gives page 2. A width of zero
    // gives page 0 instead of a division by zero.
    const int64_t page = width > 0 ? static_cast<int64_t>(sv.contentOffset().x / width) : 0;
    if (auto d = delegate.lock()) {
        // The order matters: the controller's didChangeContentScrollPage resets delType_, which
        // updataType then reads to choose the picture.
        d->didChangeContentScrollPage(page);
        d->updataType(static_cast<int32_t>(page));
    }
    isDrag_ = false;
}
