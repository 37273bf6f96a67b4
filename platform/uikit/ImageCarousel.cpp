/*
 * Shows one picture slot at a time by sliding a strip that holds the slots side by side, each as
 * wide as the carousel. The index of the shown slot sets the strip's offset, the bright dot and
 * the index given to the delegate. Swipes and a repeating timer step that index through the same
 * scrolling code, wrapping at either end. Slots are built only once a shared_ptr owns the
 * carousel, since the gesture and timer handlers take a weak reference from it.
 */
#include "platform/uikit/ImageCarousel.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"

namespace platform {

ImageCarousel::ImageCarousel(const Rect& frame) : View(frame) { setClipsToBounds(true); }

ImageCarousel::~ImageCarousel() {
    if (timer_) timer_->invalidate();
}

std::shared_ptr<ImageCarousel> ImageCarousel::create(const Rect& frame, size_t slotCount,
                                                     const std::weak_ptr<ImageCarouselDelegate>& delegate) {
    // The delegate has to be in place before setSlotCount, which asks it for the pictures straight
    // away.
    auto c = std::make_shared<ImageCarousel>(frame);
    c->delegate_ = delegate;
    c->setSlotCount(slotCount);
    return c;
}

void ImageCarousel::setSlotCount(size_t count) {
    // Subviews need the carousel's shared owner, so they are made here rather than in the constructor.
    if (!content_) {
        content_ = View::create(bounds());
        content_->setBackgroundColor(Color::clear());
        addSubview(content_);
        dots_ = View::create();
        dots_->setBackgroundColor(Color::clear());
        dots_->setUserInteractionEnabled(false);
        addSubview(dots_);
    }
    // Later slot counts reuse the recognizers; adding them again would make one swipe move two
    // slots.
    if (!gesturesAdded_) {
        gesturesAdded_ = true;
        std::weak_ptr<ImageCarousel> weak = std::static_pointer_cast<ImageCarousel>(shared_from_this());
        auto tap = TapGestureRecognizer::create([weak](GestureRecognizer& g) {
            auto self = weak.lock();
            if (!self || g.state() != GestureRecognizerState::Ended || self->slots_.empty()) return;
            if (auto d = self->delegate_.lock()) d->imageCarousel_didTapSlot(*self, self->current_);
        });
        addGestureRecognizer(tap);
        auto left = SwipeGestureRecognizer::create([weak](GestureRecognizer&) {
            if (auto self = weak.lock()) {
                self->scrollToNextSlot(true);
                self->userMoved();
            }
        });
        left->setDirection(kSwipeDirectionLeft);
        addGestureRecognizer(left);
        auto right = SwipeGestureRecognizer::create([weak](GestureRecognizer&) {
            if (auto self = weak.lock()) {
                self->scrollToPreviousSlot(true);
                self->userMoved();
            }
        });
        right->setDirection(kSwipeDirectionRight);
        addGestureRecognizer(right);
    }
    for (auto& s : slots_) s->removeFromSuperview();
    slots_.clear();
    for (size_t i = 0; i < count; ++i) {
        auto iv = ImageView::create();
        iv->setContentMode(ContentMode::ScaleAspectFill);
        iv->setClipsToBounds(true);
        iv->setBackgroundColor(Color::white(0.93));
        content_->addSubview(iv);
        slots_.push_back(iv);
    }
    current_ = 0;
    build();
    reloadData();
    // Runs after the slots exist, as their number decides whether a timer is made. It also
    // restarts scrolling that stopAutoScroll had ended.
    startAutoScroll();
}

void ImageCarousel::reloadData() {
    // Holds the carousel while the delegate runs, in case a callback drops its last outside owner.
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    if (!d) return;
    for (size_t i = 0; i < slots_.size(); ++i) d->imageCarousel_loadImageForSlot(*this, *slots_[i], i);
}

std::shared_ptr<ImageView> ImageCarousel::slotImageView(size_t index) const {
    return index < slots_.size() ? slots_[index] : nullptr;
}

void ImageCarousel::build() {
    dots_->removeAllSubviews();
    for (size_t i = 0; i < slots_.size(); ++i) {
        auto dot = View::create(Rect{double(i) * (kDotSize + kDotSpacing), 0, kDotSize, kDotSize});
        dot->layer().cornerRadius = kDotSize / 2;
        dots_->addSubview(dot);
    }
    layoutSubviews();
    updateDots();
}

void ImageCarousel::layoutSubviews() {
    if (!content_) return;
    Rect b = bounds();
    double w = b.width(), h = b.height();
    // Shifts the strip left by one width per slot passed: at width 320 with 4 slots, slot 2 gives
    // x = -640 and a strip 1280 wide.
    content_->setFrame({-double(current_) * w, 0, w * double(std::max<size_t>(1, slots_.size())), h});
    for (size_t i = 0; i < slots_.size(); ++i) slots_[i]->setFrame({double(i) * w, 0, w, h});
    size_t n = slots_.size();
    // Three dots take 3 * 7 + 2 * 6 = 33 points. Zero is handled apart because n - 1 is unsigned
    // and would wrap to a huge number.
    double dotsW = n ? double(n) * kDotSize + double(n - 1) * kDotSpacing : 0;
    dots_->setFrame({w - dotsW - 10, h - kDotSize - 8, dotsW, kDotSize});
    dots_->setHidden(n < 2);
}

void ImageCarousel::updateDots() {
    const auto& dots = dots_->subviews();
    for (size_t i = 0; i < dots.size(); ++i)
        dots[i]->setBackgroundColor(i == current_ ? Color::white() : Color::white(1, 0.45));
}

void ImageCarousel::scrollToSlot(size_t index, bool animated) {
    if (slots_.empty() || index >= slots_.size()) return;
    // Compared before current_ is overwritten, so scrolling to the slot already shown realigns the
    // strip without telling the delegate.
    bool changed = index != current_;
    current_ = index;
    double w = bounds().width();
    Rect target{-double(index) * w, 0, content_->frame().width(), content_->frame().height()};
    if (animated)
        View::animateWithDuration(kScrollSeconds, [this, target] { content_->setFrame(target); });
    else
        content_->setFrame(target);
    updateDots();
    if (changed) {
        auto keep = shared_from_this();
        if (auto d = delegate_.lock()) d->imageCarousel_didScrollToSlot(*this, current_);
    }
}

void ImageCarousel::scrollToNextSlot(bool animated) {
    if (slots_.empty()) return;
    scrollToSlot((current_ + 1) % slots_.size(), animated);
}

void ImageCarousel::scrollToPreviousSlot(bool animated) {
    if (slots_.empty()) return;
    // Adding the size first keeps the unsigned index from going below zero: with 4 slots, 0
    // becomes (0 + 4 - 1) % 4 = 3.
    scrollToSlot((current_ + slots_.size() - 1) % slots_.size(), animated);
}

void ImageCarousel::setAutoScrollInterval(double seconds) {
    interval_ = seconds;
    // A positive interval starts the timer even when scrolling was stopped; 0 or less while
    // running ends it, because startAutoScroll stops first and then returns.
    if (isAutoScrolling() || seconds > 0) startAutoScroll();
}

void ImageCarousel::startAutoScroll() {
    stopAutoScroll();
    if (interval_ <= 0 || slots_.size() < 2) return;
    std::weak_ptr<ImageCarousel> weak = std::static_pointer_cast<ImageCarousel>(shared_from_this());
    timer_ = Timer::scheduled(interval_, true, [weak](Timer& t) {
        auto self = weak.lock();
        if (!self) {
            t.invalidate();
            return;
        }
        self->scrollToNextSlot(true);
    });
}

void ImageCarousel::stopAutoScroll() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

bool ImageCarousel::isAutoScrolling() const { return timer_ && timer_->isValid(); }

// A finger moved the slots: the next automatic move waits a whole interval again.
void ImageCarousel::userMoved() {
    // Restarting swaps in a new timer with the full interval; the check keeps a swipe from
    // reviving scrolling that was stopped.
    if (isAutoScrolling()) startAutoScroll();
}

}  // namespace platform
