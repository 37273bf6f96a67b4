#include "platform/uikit/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/RunLoop.h"

namespace platform {

// The scroll view's pan: before it begins it asks the scroll view whether it can follow the drag, and
// fails (leaving the touch to the views around) when it cannot.
class ScrollViewPan : public PanGestureRecognizer {
public:
    void touchBegan(const Touch& t) override {
        if (state() == GestureRecognizerState::Possible) start_ = t.locationInWindow;
        auto sv = dynamic_cast<ScrollView*>(view());
        caught_ = sv && sv->touchCatch();
        PanGestureRecognizer::touchBegan(t);
    }
    void touchEnded(const Touch& t) override {
        const bool dragged = state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed;
        PanGestureRecognizer::touchEnded(t);
        auto sv = dynamic_cast<ScrollView*>(view());
        if (caught_ && !dragged && sv) sv->touchCaughtReleased();
        caught_ = false;
    }
    void touchMoved(const Touch& t) override {
        if (state() == GestureRecognizerState::Possible && isTracking() &&
            start_.distanceTo(t.locationInWindow) >= kMinMovement) {
            auto sv = dynamic_cast<ScrollView*>(view());
            if (!sv || !sv->touchDragShouldBegin(t.locationInWindow - start_)) {
                fail();
                return;
            }
        }
        PanGestureRecognizer::touchMoved(t);
    }

private:
    Point start_;
    bool caught_ = false;
};


ScrollView::ScrollView(const Rect& frame) : View(frame), pan_(std::make_shared<ScrollViewPan>()) {
    setClipsToBounds(true);
    pan_->addAction(&ScrollView::followPan);
    addGestureRecognizer(pan_);
}

std::shared_ptr<ScrollView> ScrollView::create(const Rect& frame) { return std::make_shared<ScrollView>(frame); }

void ScrollView::setContentSize(Size s) {
    contentSize_ = s;
    contentOffsetDidChange();
}

void ScrollView::setContentInset(const EdgeInsets& e) { contentInset_ = e; }

Point ScrollView::minContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maxContentOffset() const {
    Point mn = minContentOffset();
    Rect b = bounds();
    return {std::max(mn.x, contentSize_.width + contentInset_.right - b.width()),
            std::max(mn.y, contentSize_.height + contentInset_.bottom - b.height())};
}

Point ScrollView::clampOffset(Point p) const {
    Point mn = minContentOffset(), mx = maxContentOffset();
    return {std::clamp(p.x, mn.x, mx.x), std::clamp(p.y, mn.y, mx.y)};
}

bool ScrollView::canScrollHorizontally() const {
    return alwaysBounceHorizontal_ ||
           contentSize_.width + contentInset_.left + contentInset_.right > bounds().width();
}

bool ScrollView::canScrollVertically() const {
    return alwaysBounceVertical_ ||
           contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().height();
}

void ScrollView::notifyDidScroll() {
    contentOffsetDidChange();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point p) {
    Rect b = bounds();
    // Only this move is the finger's: what the delegate does on hearing of it is not.
    const bool finger = std::exchange(followingFinger_, false);
    if (b.origin == p) return;
    // Moved by something other than the finger during a drag (the delegate stacking the content anew under
    // it): the finger holds the content where it is now, or its next move would take the content back to
    // where it stood at the drag's start, a page off once the delegate moved it by one.
    if (dragging_ && !finger) {
        dragStartOffset_.x += p.x - b.origin.x;
        dragStartOffset_.y += p.y - b.origin.y;
    }
    b.origin = p;
    View::setBounds(b);
    notifyDidScroll();
}

void ScrollView::shiftContent(View& holder, Point by) {
    if (by == Point{}) return;
    const Point before = contentOffset();
    View::shiftContent(holder, by);
    const Point moved = contentOffset() - before;
    dragStartOffset_ = dragStartOffset_ + moved;
    decelerationFrom_ = decelerationFrom_ + moved;
    decelerationTo_ = decelerationTo_ + moved;
    wheelStart_ = wheelStart_ + moved;
    notifyDidScroll();
}

void ScrollView::setContentOffset(Point p, bool animated) {
    if (!animated || contentOffset() == p) {
        setContentOffset(p);
        return;
    }
    // The move is drawn: the content slides there a step a frame, as a settling drag does, and the
    // delegate hears the animation's end once it is there.
    finishScrollAnimation();
    decelerating_ = false;
    scrollAnimating_ = true;
    decelerationFrom_ = contentOffset();
    decelerationTo_ = p;
    decelerationStart_ = RunLoop::main().clockSeconds();
    decelerationDuration_ = kScrollAnimationDuration;
    animationGeneration_ = ++motionGeneration_;
    decelerationStep(animationGeneration_);
}

std::shared_ptr<View> ScrollView::hitTest(Point point) {
    if (animatingNow() && pointInside(point)) finishScrollAnimation();
    return View::hitTest(point);
}

void ScrollView::finishScrollAnimation() {
    if (!animatingNow()) {
        scrollAnimating_ = false;
        return;
    }
    auto keep = weak_from_this().lock();
    ++motionGeneration_;
    setContentOffset(decelerationTo_);
    scrollAnimating_ = false;
    if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(*this);
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
    Point off = contentOffset();
    Rect b = bounds();
    if (r.minX() < off.x)
        off.x = r.minX();
    else if (r.maxX() > off.x + b.width())
        off.x = std::max(r.maxX() - b.width(), r.minX() - (b.width() - std::min(b.width(), r.width())));
    if (r.minY() < off.y)
        off.y = r.minY();
    else if (r.maxY() > off.y + b.height())
        off.y = r.maxY() - b.height();
    setContentOffset(clampOffset(off), animated);
}

Point ScrollView::rubberBand(Point p) const {
    Point c = clampOffset(p);
    if (!bounces_) return c;
    // Beyond the limits the content follows the finger at half the distance.
    return {c.x + (p.x - c.x) / 2, c.y + (p.y - c.y) / 2};
}

// ---- Touch scrolling ------------------------------------------------------------------------------------

void ScrollView::followPan(GestureRecognizer& g) {
    auto sv = dynamic_cast<ScrollView*>(g.view());
    auto& pan = static_cast<PanGestureRecognizer&>(g);
    if (!sv) return;
    switch (g.state()) {
    case GestureRecognizerState::Began:
        sv->touchDragBegan();
        sv->touchDragMoved(pan.translationInView(nullptr));
        break;
    case GestureRecognizerState::Changed:
        sv->touchDragMoved(pan.translationInView(nullptr));
        break;
    case GestureRecognizerState::Ended:
        sv->touchDragEnded(pan.velocityInView(nullptr));
        break;
    case GestureRecognizerState::Cancelled:
        sv->touchDragCancelled();
        break;
    default:
        break;
    }
}

bool ScrollView::canGoOn(double delta, bool horizontal) const {
    const double cur = horizontal ? contentOffset().x : contentOffset().y;
    const double mn = horizontal ? minContentOffset().x : minContentOffset().y;
    const double mx = horizontal ? maxContentOffset().x : maxContentOffset().y;
    return delta > 0 ? cur < mx - 0.5 : cur > mn + 0.5;
}

bool ScrollView::outerCanGoOn(double delta, bool horizontal) const {
    for (auto p = superview(); p; p = p->superview()) {
        auto outer = dynamic_cast<const ScrollView*>(p.get());
        if (outer && outer->isScrollEnabled() &&
            (horizontal ? outer->canScrollHorizontally() : outer->canScrollVertically()) &&
            outer->canGoOn(delta, horizontal))
            return true;
    }
    return false;
}

bool ScrollView::touchDragShouldBegin(Point translation) const {
    if (!scrollEnabled_ || isHidden() || !isUserInteractionEnabled()) return false;
    const bool horizontal = std::fabs(translation.x) > std::fabs(translation.y);
    if (horizontal ? !canScrollHorizontally() : !canScrollVertically()) return false;
    const double delta = horizontal ? -translation.x : -translation.y;
    if (canGoOn(delta, horizontal)) return true;
    // At its edge: a scroll view around it that can go on takes the drag; else this one bounces.
    if (outerCanGoOn(delta, horizontal)) return false;
    // Else this one bounces; a paging one that cannot bounce still takes the drag, so that it settles
    // on its page and its delegate learns the drag was against the end.
    return bounces_ || pagingEnabled_;
}

bool ScrollView::touchCatch() {
    // A finger put down during an animated move (a page turned by a click) finds the content where the
    // move was taking it: quick clicks each act from the page the last one turned to.
    caughtSettlingTo_.reset();
    finishScrollAnimation();
    // A finger put down on moving content stops it where it is.
    if (!decelerating_) return false;
    if (pagingEnabled_) caughtSettlingTo_ = decelerationTo_;
    ++motionGeneration_;
    decelerating_ = false;
    return true;
}

void ScrollView::touchCaughtReleased() {
    // Lifted without dragging: the content settles (inside its limits, onto a page) or stays stopped.
    auto keep = weak_from_this().lock();
    const Point now = contentOffset();
    dragStartOffset_ = now;
    flickFromShift_ = {};
    caughtSettlingTo_.reset();
    double duration = kDecelerationDuration;
    const Point target = touchDragTarget(now, {0, 0}, &duration);
    if (!(target == now)) {
        decelerating_ = true;
        decelerateTo(target, duration);
    } else if (auto d = delegate()) {
        d->scrollViewDidEndDecelerating(*this);
    }
}

void ScrollView::touchDragBegan() {
    auto keep = weak_from_this().lock();
    ++motionGeneration_;  // a new drag stops any deceleration or animation in progress
    decelerating_ = false;
    if (keyboardDismissMode_ != ScrollViewKeyboardDismissMode::None) endEditing(true);
    tracking_ = dragging_ = true;
    dragStartOffset_ = contentOffset();
    flickFromShift_ = caughtSettlingTo_ ? *caughtSettlingTo_ - dragStartOffset_ : Point{};
    caughtSettlingTo_.reset();
    dragAxis_ = 0;
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::touchDragMoved(Point translation) {
    if (!dragging_) return;
    auto keep = weak_from_this().lock();
    Point delta{-translation.x, -translation.y};
    if (!canScrollHorizontally()) delta.x = 0;
    if (!canScrollVertically()) delta.y = 0;
    if (directionalLock_) {
        if (dragAxis_ == 0 && (delta.x != 0 || delta.y != 0)) dragAxis_ = std::fabs(delta.x) >= std::fabs(delta.y) ? 1 : 2;
        if (dragAxis_ == 1) delta.y = 0;
        if (dragAxis_ == 2) delta.x = 0;
    }
    followingFinger_ = true;
    setContentOffset(rubberBand({dragStartOffset_.x + delta.x, dragStartOffset_.y + delta.y}));
}

Point ScrollView::touchDragTarget(Point now, Point v, double* duration) const {
    *duration = kDecelerationDuration;
    if (!canScrollHorizontally()) v.x = 0;
    if (!canScrollVertically()) v.y = 0;
    if (dragAxis_ == 1) v.y = 0;
    if (dragAxis_ == 2) v.x = 0;
    if (pagingEnabled_) {
        const Rect b = bounds();
        // A flick turns one page from where the drag began (the finger moving left shows the next page);
        // else the content settles on the nearest page.
        auto page = [](double from, double cur, double vel, double size) {
            if (size <= 0) return cur;
            if (std::fabs(vel) >= kFlickVelocity) return (std::floor(from / size + 0.5) + (vel < 0 ? 1 : -1)) * size;
            return std::floor(cur / size + 0.5) * size;
        };
        const Point from = dragStartOffset_ + flickFromShift_;
        return clampOffset({page(from.x, now.x, v.x, b.width()), page(from.y, now.y, v.y, b.height())});
    }
    const Point inside = clampOffset(now);
    if (!(inside == now)) return inside;  // bounced: back inside the limits
    const double speed = std::hypot(v.x, v.y);
    if (speed < kFlickVelocity) return now;
    // The run of a flick: the speed falls by the deceleration rate each millisecond, so the content goes
    // on by v · r / (1 − r) milliseconds' worth, and stops at the limits.
    const double k = decelerationRate_ / (1 - decelerationRate_) / 1000;
    const Point target = clampOffset({now.x - v.x * k, now.y - v.y * k});
    const double distance = std::hypot(target.x - now.x, target.y - now.y);
    *duration = std::clamp(2 * distance / speed, 0.2, kMaxDecelerationDuration);
    return target;
}

void ScrollView::touchDragEnded(Point velocityPerSecond) {
    if (!dragging_) return;
    auto keep = weak_from_this().lock();
    auto d = delegate();
    const Point now = contentOffset();
    double duration = kDecelerationDuration;
    Point target = touchDragTarget(now, velocityPerSecond, &duration);
    if (d)
        d->scrollViewWillEndDragging_withVelocity_targetContentOffset(
            *this, {velocityPerSecond.x / 1000, velocityPerSecond.y / 1000}, &target);
    // A paging view always settles after a drag, also on the page it stands on (a drag against its
    // last page that does not move it): its delegate learns where the drag came to rest.
    const bool decelerate = !(target == now) || pagingEnabled_;
    tracking_ = dragging_ = false;
    if (d) d->scrollViewDidEndDragging_willDecelerate(*this, decelerate);
    if (!decelerate) return;
    decelerating_ = true;
    if (d) d->scrollViewWillBeginDecelerating(*this);
    decelerateTo(target, duration);
}

void ScrollView::touchDragCancelled() {
    // A cancelled touch ends the drag where it is; the content still settles inside its limits.
    touchDragEnded({0, 0});
}

void ScrollView::decelerateTo(Point target, double duration) {
    decelerationFrom_ = contentOffset();
    decelerationTo_ = target;
    decelerationStart_ = RunLoop::main().clockSeconds();
    decelerationDuration_ = std::max(duration, 1e-3);
    decelerationStep(++motionGeneration_);
}

// One frame of the deceleration, on a run-loop timer: the content eases out towards the target.
constexpr double kFrame = 1.0 / 60;
void ScrollView::decelerationStep(uint64_t generation) {
    if (generation != motionGeneration_) return;
    auto keep = weak_from_this().lock();
    const double elapsed = RunLoop::main().clockSeconds() - decelerationStart_;
    const double t = elapsed / decelerationDuration_;
    if (elapsed + kFrame / 2 >= decelerationDuration_) {  // no later frame would come before the end
        if (animatingNow()) {
            finishScrollAnimation();
            return;
        }
        setContentOffset(decelerationTo_);
        decelerating_ = false;
        if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
        return;
    }
    if (t > 0) {
        // A drag settling eases out; an animated move eases in and out.
        const double f = !animatingNow() ? 1 - std::pow(1 - t, 3)
                         : t < 0.5        ? 4 * t * t * t
                                          : 1 - std::pow(2 - 2 * t, 3) / 2;
        setContentOffset({decelerationFrom_.x + (decelerationTo_.x - decelerationFrom_.x) * f,
                          decelerationFrom_.y + (decelerationTo_.y - decelerationFrom_.y) * f});
    }
    std::weak_ptr<View> weak = weak_from_this();
    dispatchAfter(kFrame, [weak, generation] {
        if (auto sv = std::static_pointer_cast<ScrollView>(weak.lock())) sv->decelerationStep(generation);
    });
}

void ScrollView::simulateDrag(Point translation, bool flick) {
    if (!scrollEnabled_ || isHidden() || !isUserInteractionEnabled()) return;
    auto keep = weak_from_this().lock();
    // The finger, as the touch engine would hand it to the scroll view's pan: four quick moves, then
    // lifted at once (a flick) or after holding still.
    const Point start = convertPointToRoot(bounds().center());
    double time = RunLoop::main().clockSeconds();
    Touch touch{start, start, 1, time, TouchPhase::Began, weak_from_this()};
    pan_->reset();
    pan_->touchBegan(touch);
    const int steps = 4;
    auto moveTo = [&](Point p, double dt) {
        touch.previousLocationInWindow = touch.locationInWindow;
        touch.locationInWindow = p;
        touch.timestamp = time += dt;
        touch.phase = TouchPhase::Moved;
        pan_->touchMoved(touch);
    };
    for (int i = 1; i <= steps; ++i)
        moveTo({start.x + translation.x * i / steps, start.y + translation.y * i / steps}, 1.0 / 60);
    if (!flick) moveTo(touch.locationInWindow, 0.25);
    touch.phase = TouchPhase::Ended;
    pan_->touchEnded(touch);
    pan_->reset();
}

void ScrollView::simulateScrollToTop() {
    if (!scrollsToTop_) return;
    auto d = delegate();
    if (d && !d->scrollViewShouldScrollToTop(*this)) return;
    auto keep = weak_from_this().lock();
    ++motionGeneration_;
    setContentOffset({contentOffset().x, minContentOffset().y});
    uint64_t gen = ++motionGeneration_;
    std::weak_ptr<View> weak = weak_from_this();
    dispatchAfter(kScrollAnimationDuration, [weak, gen] {
        auto sv = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!sv || sv->motionGeneration_ != gen) return;
        if (auto dd = sv->delegate()) dd->scrollViewDidScrollToTop(*sv);
    });
}

void ScrollView::setZoomScale(double scale) {
    auto d = delegate();
    auto zv = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!zv) return;
    double s = std::clamp(scale, minZoom_, std::max(minZoom_, maxZoom_));
    zoomScale_ = s;
    Rect zb = zv->bounds();
    zv->setTransform(AffineTransform::makeScale(s, s));
    zv->setCenter({zb.width() * s / 2, zb.height() * s / 2});
    contentSize_ = {zb.width() * s, zb.height() * s};
    setContentOffset(clampOffset(contentOffset()));
    contentOffsetDidChange();
    d->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool animated) {
    setZoomScale(scale);
    if (!animated) return;
    uint64_t gen = ++motionGeneration_;
    std::weak_ptr<View> weak = weak_from_this();
    dispatchAfter(kScrollAnimationDuration, [weak, gen] {
        auto sv = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!sv || sv->motionGeneration_ != gen) return;
        if (auto dd = sv->delegate()) {
            auto zv = dd->viewForZoomingInScrollView(*sv);
            dd->scrollViewDidEndZooming_withView_atScale(*sv, zv.get(), sv->zoomScale_);
        }
    });
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    Rect b = bounds();
    double s = std::min(b.width() / rect.width(), b.height() / rect.height());
    setZoomScale(s, animated);
    double z = zoomScale_;
    setContentOffset(clampOffset({rect.midX() * z - b.width() / 2, rect.midY() * z - b.height() / 2}));
}

void ScrollView::simulateZoom(double scale) {
    auto d = delegate();
    auto zv = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!zv || !scrollEnabled_) return;
    auto keep = weak_from_this().lock();
    zooming_ = true;
    d->scrollViewWillBeginZooming_withView(*this, zv.get());
    double from = zoomScale_;
    const int steps = 3;
    for (int i = 1; i <= steps; ++i) {
        double s = from + (scale - from) * i / steps;
        if (!bouncesZoom_) s = std::clamp(s, minZoom_, std::max(minZoom_, maxZoom_));
        // While the fingers are down the scale may pass the limits (it bounces back after).
        double lo = minZoom_, hi = maxZoom_;
        minZoom_ = std::min(lo, s);
        maxZoom_ = std::max(hi, s);
        setZoomScale(s);
        minZoom_ = lo;
        maxZoom_ = hi;
    }
    zooming_ = false;
    double final = std::clamp(scale, minZoom_, std::max(minZoom_, maxZoom_));
    if (final != zoomScale_) setZoomScale(final);
    d->scrollViewDidEndZooming_withView_atScale(*this, zv.get(), zoomScale_);
}

void ScrollView::boundsSizeDidChange(Size) { contentOffsetDidChange(); }

// ---- Mouse wheel --------------------------------------------------------------------------------------

bool ScrollView::scrollByWheel(Point delta) {
    if (!scrollEnabled_ || isHidden() || !isUserInteractionEnabled()) return false;
    const Point asked = delta;
    bool canX = canScrollHorizontally(), canY = canScrollVertically();
    if (!canY && canX && delta.x == 0) delta = {delta.y, 0};
    if (!canX) delta.x = 0;
    if (!canY) delta.y = 0;
    if (delta == Point{0, 0}) return false;
    const Point from = contentOffset(), inside = clampOffset(from);
    if (inside == from && clampOffset({from.x + delta.x, from.y + delta.y}) == from) {
        // Against a limit, as a finger's drag there: a scroll view around that can go on takes the wheel;
        // else this one pulls past its end when it bounces, or (paging) takes a drag that settles on its page.
        const bool horizontal = std::fabs(asked.x) > std::fabs(asked.y);
        if (outerCanGoOn(horizontal ? asked.x : asked.y, horizontal) || !(bounces_ || pagingEnabled_)) return false;
    }
    // Past a limit the content follows with the finger's resistance (the pull so far undone first), at most
    // kWheelMaxPull, so that the drag ending at rest reaches what acts on a pull past the end.
    const Point pulled = rubberBand({from.x + (from.x - inside.x) + delta.x, from.y + (from.y - inside.y) + delta.y});
    const Point mn = minContentOffset(), mx = maxContentOffset();
    const Point to{std::clamp(pulled.x, mn.x - kWheelMaxPull, mx.x + kWheelMaxPull),
                   std::clamp(pulled.y, mn.y - kWheelMaxPull, mx.y + kWheelMaxPull)};
    auto keep = weak_from_this().lock();
    auto d = delegate();
    if (!wheeling_) {
        wheeling_ = true;
        wheelStart_ = from;
        decelerating_ = false;
        tracking_ = dragging_ = true;
        if (d) d->scrollViewWillBeginDragging(*this);
    }
    uint64_t gen = ++motionGeneration_;
    setContentOffset(to);
    std::weak_ptr<View> weak = weak_from_this();
    dispatchAfter(kWheelRestSeconds, [weak, gen] {
        auto sv = std::static_pointer_cast<ScrollView>(weak.lock());
        if (sv && sv->motionGeneration_ == gen) sv->endWheel();
    });
    return true;
}

void ScrollView::endWheel() {
    if (!wheeling_) return;
    wheeling_ = false;
    auto keep = weak_from_this().lock();
    auto d = delegate();
    // Pulled past a limit, the content settles back inside it, as after a finger's drag.
    Point now = contentOffset(), target = clampOffset(now);
    if (pagingEnabled_) {
        // The wheel turns one page per burst, like a flick.
        Rect b = bounds();
        auto page = [](double start, double cur, double size) {
            if (size <= 0) return cur;
            double base = std::floor(start / size + 0.5);
            if (cur > start) return (base + 1) * size;
            if (cur < start) return (base - 1) * size;
            return base * size;
        };
        target = clampOffset({page(wheelStart_.x, now.x, b.width()), page(wheelStart_.y, now.y, b.height())});
    }
    if (d) d->scrollViewWillEndDragging_withVelocity_targetContentOffset(*this, {0, 0}, &target);
    // A paging view always settles, also on the page it stands on, so its delegate learns where it rests.
    bool decelerate = !(target == now) || pagingEnabled_;
    tracking_ = dragging_ = false;
    if (d) d->scrollViewDidEndDragging_willDecelerate(*this, decelerate);
    if (!decelerate) return;
    decelerating_ = true;
    if (d) d->scrollViewWillBeginDecelerating(*this);
    setContentOffset(target);
    decelerating_ = false;
    if (d) d->scrollViewDidEndDecelerating(*this);
}

}  // namespace platform
