/*
 * Holds five screen-wide pages in one paging scroll view and turns its scroll callbacks into
 * reports for a weakly held owner. The owner loads the first page once and asks for a later one
 * after jumping to it; a swipe that comes to rest asks for its page here. The drag flag and the
 * last offset tie the three callbacks together: a drag's start sets both, each reported scroll
 * moves the offset on, and the end of the deceleration clears the flag.
 */
#include "class/bookcity/BookCityContentScrollView.h"

#include "class/bookcity/BoutiqueViewController.h"
#include "class/bookcity/Kuv_Two_GetCategoryInfoViewController.h"
#include "class/bookcity/RankingViewController.h"
#include "class/bookcity/UpdateViewController.h"
#include "class/search/Kuv_Two_SearchViewController2.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {

double screenWidth() { return Screen::mainScreen().bounds().size.width; }

}  // namespace

std::shared_ptr<BookCityContentScrollView> BookCityContentScrollView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<BookCityContentScrollView>(frame);
    view->isDrag_ = false;
    // Runs after make_shared because commInit calls shared_from_this, which needs an owning
    // pointer and so could not work from the constructor.
    view->commInit();
    return view;
}

void BookCityContentScrollView::commInit() {
    // A second call would otherwise stack another scroll view over the first and lose the pages in
    // it.
    if (scrollView) return;
    const Size own = bounds().size;
    scrollView = ScrollView::create(Rect(0, 0, own.width, own.height));
    scrollView->setPagingEnabled(true);
    scrollView->setShowsHorizontalScrollIndicator(false);
    scrollView->setShowsVerticalScrollIndicator(false);
    // Uses the screen's width, as pageFrame does, so the last page ends where the content ends: on
    // a 320-point screen, 5 * 320 = 1600.
    scrollView->setContentSize(Size{kPageCount * screenWidth(), own.height});
    scrollView->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(
        std::static_pointer_cast<BookCityContentScrollView>(shared_from_this())));
    scrollView->setBounces(false);
    addSubview(scrollView);
}

Rect BookCityContentScrollView::pageFrame(int index) {
    const Rect screen = Screen::mainScreen().bounds();
    return Rect(index * screen.size.width, 0, screen.size.width, screen.size.height - kBottomRoom - kTopRoom);
}

void BookCityContentScrollView::loadContentViews() {
    if (b1) return;
    b1 = BoutiqueViewController::initWithFrame_Text(pageFrame(0), "精品");
    scrollView->addSubview(b1->view());
}

bool BookCityContentScrollView::isPageMade(int index) const {
    switch (index) {
    case 0: return b1 != nullptr;
    case 1: return b2 != nullptr;
    case 2: return b3 != nullptr;
    case 3: return b4 != nullptr;
    case 4: return b5 != nullptr;
    default: return false;
    }
}

bool BookCityContentScrollView::makePageIfNeeded(int index) {
    // Page 0 is refused because loadContentViews makes it.
    if (index < 1 || index >= kPageCount || isPageMade(index) || !scrollView) return false;
    const Rect frame = pageFrame(index);
    std::shared_ptr<View> pageView;
    switch (index) {
    case 1: b2 = Kuv_Two_SearchViewController2::initWithFrame(frame); pageView = b2->view(); break;
    case 2: b3 = UpdateViewController::initWithFrame(frame); pageView = b3->view(); break;
    case 3: b4 = Kuv_Two_GetCategoryInfoViewController::initWithFrame(frame); pageView = b4->view(); break;
    case 4: b5 = RankingViewController::initWithFrame(frame); pageView = b5->view(); break;
    default: return false;
    }
    scrollView->addSubview(pageView);
    return true;
}

void BookCityContentScrollView::scrollViewWillBeginDragging(ScrollView& sv) {
    isDrag_ = true;
    pointX_ = static_cast<float>(sv.contentOffset().x);
}

void BookCityContentScrollView::scrollViewDidScroll(ScrollView& sv) {
    // Offsets set by code outside a drag (a button's jump) report nothing.
    if (!isDrag_) return;
    auto d = delegate.lock();
    if (!d) return;
    const float x = static_cast<float>(sv.contentOffset().x);
    // Reports the step since the previous callback, not since the drag began: offsets 0, 10, 25
    // give 10, then 15.
    d->contentViewDidScroll(x - pointX_);
    pointX_ = x;
}

void BookCityContentScrollView::scrollViewDidEndDecelerating(ScrollView& sv) {
    const double width = screenWidth();
    // The cast drops the fraction: offset 640 on a 320-point screen is page 2, while 639 is still
    // page 1.
    const int64_t page = width > 0 ? static_cast<int64_t>(sv.contentOffset().x / width) : 0;
    if (auto d = delegate.lock()) d->didChangeContentScrollPage(page);
    isDrag_ = false;
    // A page is made only when the pages came to rest exactly on its boundary.
    for (int k = 1; k < kPageCount; ++k)
        if (pointX_ == static_cast<float>(k * width)) makePageIfNeeded(k);
}
