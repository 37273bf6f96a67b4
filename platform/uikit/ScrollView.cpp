#include "platform/uikit/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"

namespace platform {

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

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
    if (b.origin == p) return;
    b.origin = p;
    View::setBounds(b);
    notifyDidScroll();
}

void ScrollView::setContentOffset(Point p, bool animated) {
    if (!animated || contentOffset() == p) {
        setContentOffset(p);
        return;
    }
    setContentOffset(p);
    uint64_t gen = ++motionGeneration_;
    std::weak_ptr<View> weak = weak_from_this();
    dispatchAfter(kScrollAnimationDuration, [weak, gen] {
        auto sv = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!sv || sv->motionGeneration_ != gen) return;
        if (auto d = sv->delegate()) d->scrollViewDidEndScrollingAnimation(*sv);
    });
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

void ScrollView::simulateDrag(Point translation, bool flick) {
    if (!scrollEnabled_ || isHidden() || !isUserInteractionEnabled()) return;
    auto keep = weak_from_this().lock();
    Point delta{-translation.x, -translation.y};
    if (!canScrollHorizontally()) delta.x = 0;
    if (!canScrollVertically()) delta.y = 0;
    if (directionalLock_) {
        if (std::fabs(delta.x) >= std::fabs(delta.y))
            delta.y = 0;
        else
            delta.x = 0;
    }
    ++motionGeneration_;  // a new drag stops any deceleration or animation in progress
    decelerating_ = false;
    if (keyboardDismissMode_ != ScrollViewKeyboardDismissMode::None) endEditing(true);
    tracking_ = dragging_ = true;
    auto d = delegate();
    if (d) d->scrollViewWillBeginDragging(*this);
    Point start = contentOffset();
    const int steps = 4;
    for (int i = 1; i <= steps; ++i) {
        Point raw{start.x + delta.x * i / steps, start.y + delta.y * i / steps};
        setContentOffset(rubberBand(raw));
    }
    Point now = contentOffset();
    Point velocity = flick ? Point{delta.x / 100, delta.y / 100} : Point{0, 0};  // points per millisecond
    Point target;
    if (pagingEnabled_) {
        Rect b = bounds();
        auto page = [&](double from, double cur, double dv, double size) {
            if (size <= 0) return cur;
            if (flick && dv != 0) return (std::floor(from / size + 0.5) + (dv > 0 ? 1 : -1)) * size;
            return std::floor(cur / size + 0.5) * size;
        };
        target = clampOffset({page(start.x, now.x, delta.x, b.width()), page(start.y, now.y, delta.y, b.height())});
    } else if (flick) {
        target = clampOffset({now.x + delta.x, now.y + delta.y});  // momentum carries it as far again
    } else {
        target = clampOffset(now);
    }
    if (d) d->scrollViewWillEndDragging_withVelocity_targetContentOffset(*this, velocity, &target);
    bool decelerate = !(target == now);
    tracking_ = dragging_ = false;
    if (d) d->scrollViewDidEndDragging_willDecelerate(*this, decelerate);
    if (!decelerate) return;
    decelerating_ = true;
    if (d) d->scrollViewWillBeginDecelerating(*this);
    uint64_t gen = ++motionGeneration_;
    std::weak_ptr<View> weak = weak_from_this();
    dispatchAfter(kDecelerationDuration, [weak, gen, target] {
        auto sv = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!sv || sv->motionGeneration_ != gen) return;
        sv->setContentOffset(target);
        sv->decelerating_ = false;
        if (auto dd = sv->delegate()) dd->scrollViewDidEndDecelerating(*sv);
    });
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
    bool canX = canScrollHorizontally(), canY = canScrollVertically();
    if (!canY && canX && delta.x == 0) delta = {delta.y, 0};
    if (!canX) delta.x = 0;
    if (!canY) delta.y = 0;
    Point from = contentOffset();
    Point to = clampOffset({from.x + delta.x, from.y + delta.y});
    if (to == from) return false;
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
    Point now = contentOffset(), target = now;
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
    bool decelerate = !(target == now);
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
