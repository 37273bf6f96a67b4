/*
 * Runs one editing session for an on-page comment, from laying a clear overlay over the reader to
 * taking it away. The setters supply the text, the anchor point or an existing comment view, and
 * must be called before showTucaoMenuView, which reads them to fill the record and open the menu.
 * The menu's confirm, delete and cancel calls come back here, refresh the record's position from
 * the view and pass it to the weakly held reader. Closing folds the menu, and a timer then removes
 * the overlay, after which this editor cannot be shown again.
 */
#include "class/reader/TuCaoEditManager.h"

#include <cmath>

#include "class/comment/TucaoView.h"
#include "class/common/Utility.h"
#include "class/model/TucaoDTO.h"
#include "class/reader/ReaderController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/View.h"

using namespace platform;

namespace {

// Drops the fraction toward zero, so 12.8 gives 12 and -3.7 gives -3. NaN and infinity become 0,
// since converting them to an integer is undefined.
int64_t truncated(double v) { return std::isfinite(v) ? static_cast<int64_t>(std::trunc(v)) : 0; }

}  // namespace

std::shared_ptr<TuCaoEditManager> TuCaoEditManager::initWithScreenState_withParentPointer(
    int screenState, const std::shared_ptr<ReaderController>& reader) {
    (void)screenState;  // the main screen's bounds already turn with the reader
    auto manager = std::make_shared<TuCaoEditManager>();
    manager->reader_ = reader;
    // Without a reader the size is zero and the overlay is attached to nothing.
    manager->screen_ = reader ? reader->turnedScreenSize() : Size();
    manager->tucaoEditView_ = View::create(Rect(0, 0, manager->screen_.width, manager->screen_.height));
    manager->tucaoEditView_->setBackgroundColor(Color::clear());
    if (reader) reader->view()->addSubview(manager->tucaoEditView_);
    return manager;
}

TuCaoEditManager::~TuCaoEditManager() {
    // A replaced editor takes its overlay with it.
    if (shrinkTimer_) shrinkTimer_->invalidate();
    if (tucaoEditView_) tucaoEditView_->removeFromSuperview();
}

bool TuCaoEditManager::isShowing() const { return tucaoEditView_ && tucaoEditView_->superview(); }

// Picks a quarter turn by the quadrant of the anchor: top left 90 degrees, bottom left 0, top
// right 180, bottom right 270. On a 320 by 568 screen the halves are 160 and 284, so (100, 100)
// gives 90 degrees and (100, 400) gives 0.
double TuCaoEditManager::rotationForAnchor(Point p, Size s) {
    const double hw = s.width / 2, hh = s.height / 2;
    if (p.x < hw && p.y < hh) return M_PI / 2;
    if (p.x <= hw && p.y >= hh) return 0;
    if (p.x > hw && p.y < hh) return M_PI;
    return 3 * M_PI / 2;
}

void TuCaoEditManager::showTucaoMenuView() {
    // The overlay is gone for good once shrinkMenu has run, so a closed editor ignores this call.
    if (!tucaoEditView_) return;
    const double W = screen_.width;
    std::shared_ptr<TucaoView> view;
    if (currentTuCaoView_ && currentTuCaoView_->tucaoDTO()) {
        view = currentTuCaoView_;
        const Rect f = view->frame();
        auto dto = view->tucaoDTO();
        dto->setX(truncated(f.origin.x));
        dto->setY(truncated(f.origin.y));
        dto->setWidth(truncated(f.width()));
        dto->setHeight(truncated(f.height()));
        // The view is given the truncated numbers, so that it and the record agree on whole
        // points.
        view->setCurrentViewRect(Rect(double(dto->x()), double(dto->y()), double(dto->width()), double(dto->height())));
        // An existing comment anchors the menu at its centre; a new one keeps the point that was
        // set, which is also its top left corner.
        tucaoLocationPoint_ = view->center();
    } else {
        auto dto = TucaoDTO::init();
        dto->setX(truncated(tucaoLocationPoint_.x));
        dto->setY(truncated(tucaoLocationPoint_.y));
        dto->setContent(tucaoStr_);
        // The text may use what is left to the right of the anchor less 5 points, and at least 1.
        // With a width of 320 and x = 300 that is 15, and the 5 added back below let the box end
        // at 320.
        const Size text = Utility::heightForText_withFont_lineBreakMode_withWidth(
            tucaoStr_, Font::systemFont(kNewTextFontSize), LineBreakMode::TruncatingTail,
            std::max(1.0, W - double(dto->x()) - 5));
        dto->setWidth(truncated(text.width + 5));
        dto->setHeight(truncated(std::min(text.height, kTextBound)));
        view = TucaoView::initWithTucao(dto);
        view->setCurrentViewRect(Rect(double(dto->x()), double(dto->y()), double(dto->width()), double(dto->height())));
        // Kept so that the menu's later calls find the new comment just as they find an existing
        // one.
        currentTuCaoView_ = view;
    }
    tucaoEditMenuView_ = TucaoEditMenuView::initWithFrame_withRotation_withStartPoint_withLabel(
        Rect(0, 0, screen_.width, screen_.height), rotationForAnchor(tucaoLocationPoint_, screen_), Point(), view);
    tucaoEditMenuView_->delegate = std::static_pointer_cast<TucaoMenuViewDelegate>(shared_from_this());
    tucaoEditView_->addSubview(tucaoEditMenuView_);
}

void TuCaoEditManager::hideEditTuCaoView() {
    // The timer doubles as the mark that closing has begun, so a second call does not restart the
    // delay.
    if (!tucaoEditMenuView_ || shrinkTimer_) return;
    tucaoEditMenuView_->setExpanding(false);
    // A weak hold keeps the pending timer from prolonging the editor's life.
    std::weak_ptr<TuCaoEditManager> weak = shared_from_this();
    shrinkTimer_ = Timer::scheduled(kShrinkSeconds, false, [weak](Timer&) {
        if (auto self = weak.lock()) self->shrinkMenu();
    });
}

void TuCaoEditManager::shrinkMenu() {
    // This method is public and may run ahead of the timer, which must then not fire later.
    if (shrinkTimer_) shrinkTimer_->invalidate();
    shrinkTimer_ = nullptr;
    if (tucaoEditView_) tucaoEditView_->removeFromSuperview();
    tucaoEditView_ = nullptr;
    tucaoEditMenuView_ = nullptr;
}

// Reads the position afresh, so a move since the menu opened is picked up; width and height stay
// as showTucaoMenuView set them.
std::shared_ptr<TucaoDTO> TuCaoEditManager::transRectFromCurrentView() {
    if (!currentTuCaoView_ || !currentTuCaoView_->tucaoDTO()) return nullptr;
    auto dto = currentTuCaoView_->tucaoDTO();
    const Rect f = currentTuCaoView_->frame();
    dto->setX(truncated(f.origin.x));
    dto->setY(truncated(f.origin.y));
    return dto;
}

void TuCaoEditManager::confirmPubTuCao() {
    auto record = transRectFromCurrentView();
    auto reader = reader_.lock();
    if (!record || !reader) return;
    // A published comment is sent as an edit, a new one as a publication. The overlay stays up
    // here, as closing it is left to the reader.
    if (isPublished_) reader->confirmEdit(record);
    else reader->publishTucao(record);
}

void TuCaoEditManager::deleteTuCaoView() {
    auto record = transRectFromCurrentView();
    // A new comment has nothing to delete on the reader's side, so the editor just closes.
    if (!isPublished_) {
        hideEditTuCaoView();
        return;
    }
    if (auto reader = reader_.lock(); reader && record) reader->deleteTucao(record);
}

void TuCaoEditManager::cancleEditTuCao() {
    auto record = transRectFromCurrentView();
    if (isPublished_)
        if (auto reader = reader_.lock(); reader && record) reader->cancelEdit(record);
    // Closes in either case, even when the reader is gone or there is no record to hand back.
    hideEditTuCaoView();
}
