/*
 * Builds the readers' scroll view around one content view and turns a lone single tap into a
 * delayed post of the menu notice; the destructor cancels calls still pending on the view.
 */
#include "class/reader/ComicViewScrollView.h"

#include "class/common/Notices.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ScreenMoves.h"

using namespace platform;

ComicViewScrollView::ComicViewScrollView(const Rect& frame) : ScrollView(frame) {
    // It draws nothing of its own: the window may move what it drew of the strip as one picture.
    static const bool declared = (declareDrawsOnlyItsLayer(typeid(ComicViewScrollView)), true);
    (void)declared;
}

ComicViewScrollView::~ComicViewScrollView() { cancelPreviousPerformAll(static_cast<const View*>(this)); }

std::shared_ptr<ComicViewScrollView> ComicViewScrollView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<ComicViewScrollView>(frame);
    view->containView_ = View::create(frame);
    view->addSubview(view->containView_);
    return view;
}

// Only the first touch's tap count is read, so the second tap of a double tap posts nothing. A
// view not owned by a shared_ptr cannot be locked and stays silent.
void ComicViewScrollView::touchesEnded(const Touches& touches) {
    if (touches.empty() || touches.front().tapCount != 1) return;
    auto self = weak_from_this().lock();
    if (!self) return;
    performAfterDelay(self, "toggleBars", "", kToggleDelay,
                      [] { kPictureViewToolBar.post(); });
}
