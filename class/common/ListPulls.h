#pragma once
// The catalogue's list pages carry a pull-down header and, below the rows, a pull-up footer: the
// table's vertical offset picks the strip a drag belongs to (below 0: the header), and a strip that
// shows "no more" ignores drags.
#include <memory>

#include "class/common/ZorRefreshTableHeaderView.h"

namespace platform {
class ScrollView;
}

// The strip a drag at the scroll view's offset belongs to; none when that strip is missing.
std::shared_ptr<ZorRefreshTableHeaderView> stripForOffset(const platform::ScrollView& scrollView,
                                                          const std::shared_ptr<ZorRefreshTableHeaderView>& header,
                                                          const std::shared_ptr<ZorRefreshTableHeaderView>& footer);
// Hands the scroll view's scroll or end of drag to the strip unless it shows "no more".
void forwardScrollToStrip(const std::shared_ptr<ZorRefreshTableHeaderView>& strip, platform::ScrollView& scrollView);
void forwardDragEndToStrip(const std::shared_ptr<ZorRefreshTableHeaderView>& strip, platform::ScrollView& scrollView);
