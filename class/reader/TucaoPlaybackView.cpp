/*
 * Shows a page's comment views on the overlay, either one per timer tick or as whole comment
 * pages. setTucao leads through a one-shot to showTucao and beginShowTucao, whose repeating timer
 * runs showTucaoOneByOne until the show index reaches the end of the list. A page step stops that
 * timer, and showRange then replaces what is on the overlay and leaves the show index just behind
 * the page, so that playback and paging pick up from each other. The list and the overlay are set
 * from outside.
 */
#include "class/reader/TucaoPlaybackView.h"

#include <algorithm>
#include <cmath>

#include "class/comment/TucaoView.h"
#include "class/model/TucaoDTO.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/ProgressHUD.h"

using namespace platform;

namespace {
// The names key the pending calls: a repeat cancels only its own kind, so a last and a next step
// asked within the delay both run.
constexpr const char* kLastStep = "showLastTucaoDelay";
constexpr const char* kNextStep = "showNextTucaoDelay";
}  // namespace

TucaoPlaybackView::TucaoPlaybackView(const Rect& frame) : View(frame) {}

// A repeating timer left running would end only at its next tick, when its callback finds the view
// gone.
TucaoPlaybackView::~TucaoPlaybackView() {
    if (showTucaoTimer_) showTucaoTimer_->invalidate();
    cancelPreviousPerformAll(static_cast<const View*>(this));
}

std::weak_ptr<TucaoPlaybackView> TucaoPlaybackView::weakSelf() {
    // Empty for a view that no shared pointer owns: its timers and steps then do nothing.
    return std::static_pointer_cast<TucaoPlaybackView>(weak_from_this().lock());
}

int32_t TucaoPlaybackView::tucaoNumPerPageForPicture(const std::shared_ptr<const Image>& picture) {
    if (!picture) return 0;
    const double area = picture->height() * picture->width();
    if (!std::isfinite(area) || area <= 0) return 0;
    // 320 × 480 points give 153600 / 3 / 15000 = 3.41, so 3. The upper bound keeps the cast within
    // int32_t, since converting a larger double is undefined.
    return static_cast<int32_t>(std::min(area / 3 / 15000, 2147483647.0));
}

bool TucaoPlaybackView::isDisplayTimerRunning() const { return showTucaoTimer_ && showTucaoTimer_->isValid(); }

// ---- Timed display ----

void TucaoPlaybackView::setTucao() {
    if (isDisplayTimerRunning()) return;
    auto weak = weakSelf();
    Timer::scheduled(kStartDelay, false, [weak](Timer& t) {
        if (auto self = weak.lock())
            self->showTucao(&t);
        else
            t.invalidate();
    });
}

// While the flag is set, this clears the overlay and starts the display at the current show index.
// After a page step the flag is false: the call then leaves the page shown, starts nothing and
// only sets the flag, so the next call starts the display.
void TucaoPlaybackView::showTucao(Timer* timer) {
    if (showTucaoFlag_) {
        hideAllTucaoView();
        currentTucaoPageIndex_ = 0;
        beginShowTucao();  // s stays: only the reset starts again from the first comment
    }
    if (timer) timer->invalidate();
    showTucaoFlag_ = true;
}

void TucaoPlaybackView::beginShowTucao() {
    // Tested before the running timer, so a call made off screen also stops a display in progress.
    // The ticks do not test it again.
    if (!isTucaoPageOnScreen()) {
        invalidateTucao();
        return;
    }
    if (isDisplayTimerRunning()) return;
    auto weak = weakSelf();
    showTucaoTimer_ = Timer::scheduled(kTickInterval, true, [weak](Timer& t) {
        if (auto self = weak.lock())
            self->showTucaoOneByOne(&t);
        else
            t.invalidate();
    });
}

void TucaoPlaybackView::invalidateTucao() {
    if (showTucaoTimer_) showTucaoTimer_->invalidate();
    showTucaoTimer_.reset();
}

void TucaoPlaybackView::showTucaoOneByOne(Timer* /*timer*/) {
    const int64_t count = int64_t(tucaoViewLists_.size());
    // The setter takes any value, and a negative index would turn into a huge size_t below.
    if (currentTucaoShowIndex_ < 0) currentTucaoShowIndex_ = 0;
    if (currentTucaoShowIndex_ >= count) {
        invalidateTucao();  // the display has ended; what is shown stays
        return;
    }
    auto view = tucaoViewLists_[size_t(currentTucaoShowIndex_)];
    if (currentDisplayTucaoViewList_.size() < kRingSize) {
        // A null entry takes its slot and its tick too, which keeps slots in step with list
        // positions: in a run from 0, position 20 falls on slot 0 and replaces position 0.
        currentDisplayTucaoViewList_.push_back(view);
    } else {
        // The slot of the comment shown kRingSize ticks ago: the new one replaces the oldest.
        auto& slot = currentDisplayTucaoViewList_[size_t(currentTucaoShowIndex_) % kRingSize];
        // With the index set back, a view can meet itself in its slot; it then stays on the
        // overlay.
        if (slot && slot != view) slot->removeFromSuperview();
        slot = view;
    }
    if (view) {
        setTucaoDisplayFrameWithView(view);
        if (containView_) containView_->addSubview(view);
        showAnimationWithLabelWithView_withDelay(view, kFadeDelay);
    }
    ++currentTucaoShowIndex_;
}

void TucaoPlaybackView::showAnimationWithLabelWithView_withDelay(const std::shared_ptr<View>& view, double delay) {
    if (!view) return;
    // Set outside the animation block, so that a view shown before, with alpha already 1, fades in
    // from clear again.
    view->setAlpha(0);
    View::beginAnimations(kFadeAnimationName);
    View::setAnimationDelay(delay);
    View::setAnimationDuration(kFadeDuration);
    View::setAnimationCurve(AnimationCurve::EaseIn);
    view->setAlpha(1);
    View::commitAnimations();
}

void TucaoPlaybackView::playTucao(bool flag) {
    if (flag)
        beginShowTucao();
    else
        invalidateTucao();
}

// ---- Hiding ----

void TucaoPlaybackView::hideTucaoView() {
    // After a page step the flag is false and this loop is skipped; the page's views then leave
    // only through the hideAllTucaoView at the end.
    if (showTucaoFlag_) {
        for (auto& v : tucaoViewLists_)
            if (v && v->superview()) v->removeFromSuperview();
        invalidateTucao();
    }
    currentTucaoShowIndex_ = 0;
    currentTucaoPageIndex_ = 0;
    showTucaoFlag_ = true;
    currentDisplayTucaoViewList_.clear();
    invalidateTucao();
    if (resetTakesCommentViewsOff()) hideAllTucaoView();
}

void TucaoPlaybackView::hideAllTucaoView() {
    if (!containView_) return;
    std::vector<std::shared_ptr<View>> subviews = containView_->subviews();  // removal changes the list
    for (auto& v : subviews)
        if (std::dynamic_pointer_cast<TucaoView>(v)) v->removeFromSuperview();
}

void TucaoPlaybackView::showOrHideCurrentTucao(bool hidden) {
    if (!containView_) return;
    for (auto& v : containView_->subviews())
        if (std::dynamic_pointer_cast<TucaoView>(v)) v->setHidden(hidden);
}

bool TucaoPlaybackView::setTucaoDisplayFrameWithView(const std::shared_ptr<TucaoView>& view) {
    if (!view) return false;
    auto picture = tucaoPicture();
    // A picture that has not arrived has no size to scale by: leave the comment where it is.
    if (!picture || !(picture->width() > 0) || !(picture->height() > 0)) return false;
    const double w = bounds().width();
    // The height follows the picture's proportions: a 640 × 960 picture in a view 320 wide gives
    // 320 × 480.
    const Rect r(0, 0, w, w / (picture->width() / picture->height()));
    return view->setViewSizeWithRect_imageView(r, picture);
}

// ---- Comment pages ----

int64_t TucaoPlaybackView::perPage() const {
    // A small picture gives no whole comment per page; a page still shows one, so none is left out.
    return std::max<int64_t>(1, tucaoNumPerPage_);
}

// Both ends are clamped to the list: with 7 comments, [6, 9) shows position 6 alone and sets the
// show index to 7.
void TucaoPlaybackView::showRange(int64_t a, int64_t b) {
    const int64_t count = int64_t(tucaoViewLists_.size());
    const int64_t end = std::min(b, count);
    hideAllTucaoView();
    currentDisplayTucaoViewList_.clear();
    for (int64_t i = std::max<int64_t>(a, 0); i < end; ++i) {
        auto& v = tucaoViewLists_[size_t(i)];
        if (!v) continue;
        // showOrHideCurrentTucao may have hidden this view earlier.
        v->setHidden(false);
        setTucaoDisplayFrameWithView(v);
        if (containView_) containView_->addSubview(v);
        currentDisplayTucaoViewList_.push_back(v);
    }
    // The next page (and a resumed display) starts right after this page's last comment.
    currentTucaoShowIndex_ = std::max<int64_t>(end, 0);
}

void TucaoPlaybackView::schedulePageStep(const char* step, void (TucaoPlaybackView::*run)()) {
    invalidateTucao();
    showTucaoFlag_ = false;
    // A step asked again within the delay replaces the pending one.
    cancelPreviousPerform(static_cast<const View*>(this), step, "");
    auto self = weakSelf().lock();
    if (!self) return;
    std::weak_ptr<TucaoPlaybackView> weak = self;
    performAfterDelay(self, step, "", kPageStepDelay, [weak, run] {
        if (auto strong = weak.lock()) ((*strong).*run)();
    });
}

void TucaoPlaybackView::showLastPageTucao() { schedulePageStep(kLastStep, &TucaoPlaybackView::showLastTucaoDelay); }

void TucaoPlaybackView::showNextPageTucao() { schedulePageStep(kNextStep, &TucaoPlaybackView::showNextTucaoDelay); }

// With 7 comments and 3 per page, page 2 steps back to [3, 6) and page 1 to [0, 3), which is
// stored as -2; a further step only shows the notice. From 0, with no page shown, it opens page 0
// and stores -1.
void TucaoPlaybackView::showLastTucaoDelay() {
    int64_t& p = currentTucaoPageIndex_;
    if (p < 0) {
        showNotice(kFirstPageNotice);
        return;
    }
    const int64_t n = perPage();
    const int64_t count = int64_t(tucaoViewLists_.size());
    // The list may have shrunk since the page was shown: at page 2 with 3 per page and 5 comments
    // left, 6 > 5 lowers p to 1, and the step shows [0, 3).
    if (n * p > count) p = p - 1;
    const int64_t q = p - 1;
    if (q < 0) {
        showRange(0, n);
        p = -1;
    } else {
        showRange(n * q, n * p);
        p = q == 0 ? -2 : q;
    }
}

void TucaoPlaybackView::showNextTucaoDelay() {
    const int64_t count = int64_t(tucaoViewLists_.size());
    // The show index is shared with playback, so a display that has run to the end also gives the
    // notice. An empty list passes on without one.
    if (count > 0 && currentTucaoShowIndex_ >= count) {
        showNotice(kLastPageNotice);
        return;
    }
    const int64_t n = perPage();
    int64_t& p = currentTucaoPageIndex_;
    // The first step out of playback opens page 0 however far playback had come, and the show
    // index moves back to that page's end.
    if (p == 0) {
        showRange(0, n);
        p = -1;
        return;
    }
    // Comment page 0 is shown in both -1 and -2, so both go on to page 1.
    const int64_t c = p < 0 ? 0 : p;
    p = c + 1;
    showRange(n * (c + 1), n * (c + 2));
}

void TucaoPlaybackView::showNotice(const char* text) {
    auto self = weak_from_this().lock();
    if (!self) return;
    ProgressHUD::showTextAddedTo(self, text, kNoticeSeconds);
}

// ---- After writing, editing or deleting ----

void TucaoPlaybackView::showNewOrEditedTucao(const std::shared_ptr<TucaoDTO>& dto) {
    if (!dto) return;
    auto view = TucaoView::initWithTucao(dto);
    setTucaoDisplayFrameWithView(view);
    // The view joins the end of the list but not the ring, so later ticks do not replace it unless
    // playback reaches its position. An earlier view of the same comment stays listed until
    // deleteTucao drops it.
    tucaoViewLists_.push_back(view);
    if (containView_) containView_->addSubview(view);
}

// Matches by comment id, not by object, and erases the first match from the list only; the overlay
// and the ring are left as they are.
void TucaoPlaybackView::deleteTucao(const std::shared_ptr<TucaoDTO>& dto) {
    if (!dto) return;
    auto it = std::find_if(tucaoViewLists_.begin(), tucaoViewLists_.end(), [&](const std::shared_ptr<TucaoView>& v) {
        return v && v->tucaoDTO() && v->tucaoDTO()->tucaoId() == dto->tucaoId();
    });
    if (it != tucaoViewLists_.end()) tucaoViewLists_.erase(it);
}
