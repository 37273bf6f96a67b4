/*
 * Routes a list's scrolling to its pull-down or pull-up strip. The caller picks the strip with
 * stripForOffset and hands it to a forwarder, which ignores a null strip.
 */
#include "class/common/ListPulls.h"

#include "platform/uikit/ScrollView.h"

namespace {
// Must stay equal to the value _showState gives for "no more".
constexpr int kNoMoreState = 2;
}

std::shared_ptr<ZorRefreshTableHeaderView> stripForOffset(const platform::ScrollView& scrollView,
                                                          const std::shared_ptr<ZorRefreshTableHeaderView>& header,
                                                          const std::shared_ptr<ZorRefreshTableHeaderView>& footer) {
    // An offset of -30 picks the header; exactly 0 already picks the footer.
    return scrollView.contentOffset().y < 0 ? header : footer;
}

void forwardScrollToStrip(const std::shared_ptr<ZorRefreshTableHeaderView>& strip, platform::ScrollView& scrollView) {
    if (strip && strip->_showState() != kNoMoreState) strip->zorRefreshScrollViewDidScroll(scrollView);
}

void forwardDragEndToStrip(const std::shared_ptr<ZorRefreshTableHeaderView>& strip, platform::ScrollView& scrollView) {
    if (strip && strip->_showState() != kNoMoreState) strip->zorRefreshScrollViewDidEndDragging(scrollView);
}
