#pragma once
// A scroll view: content size, offset, insets, paging, bouncing, zooming; drags and flicks that tests
// can simulate, reported to the delegate in the phone platform's order.
#include <memory>
#include <optional>

#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/View.h"

namespace platform {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& /*scrollView*/) {}
    virtual void scrollViewWillBeginDragging(ScrollView& /*scrollView*/) {}
    // targetContentOffset may be changed by the delegate (where a flick comes to rest).
    virtual void scrollViewWillEndDragging_withVelocity_targetContentOffset(ScrollView& /*scrollView*/,
                                                                           Point /*velocity*/,
                                                                           Point* /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging_willDecelerate(ScrollView& /*scrollView*/, bool /*decelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView& /*scrollView*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView& /*scrollView*/) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& /*scrollView*/) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView& /*scrollView*/) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView& /*scrollView*/) {}
    // The view that zooms; null (the default) means the scroll view does not zoom.
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView& /*scrollView*/) { return nullptr; }
    virtual void scrollViewWillBeginZooming_withView(ScrollView& /*scrollView*/, View* /*view*/) {}
    virtual void scrollViewDidZoom(ScrollView& /*scrollView*/) {}
    virtual void scrollViewDidEndZooming_withView_atScale(ScrollView& /*scrollView*/, View* /*view*/, double /*scale*/) {}
};

enum class ScrollViewIndicatorStyle { Default, Black, White };
enum class ScrollViewKeyboardDismissMode { None, OnDrag, Interactive };

inline constexpr double kScrollViewDecelerationRateNormal = 0.998;
inline constexpr double kScrollViewDecelerationRateFast = 0.99;

class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = {});
    static std::shared_ptr<ScrollView> create(const Rect& frame = {});

    // The delegate is held weakly.
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ScrollViewDelegate>& d) { delegate_ = d; }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s);
    // The content offset is the bounds origin.
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point p);
    // Animated: the offset applies at once; did-end-scrolling-animation follows on the run loop.
    void setContentOffset(Point p, bool animated);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& e);
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const EdgeInsets& e) { indicatorInsets_ = e; }
    // The content's coordinates start elsewhere (a strip that dropped or added pages before the ones on
    // screen): the subviews of `holder` (this view or the view inside it that holds the content) move by
    // `by`, in the holder's coordinates, and the offset with them, so nothing moves on the screen and a
    // window draws nothing again for it. A drag, flick or wheel under way goes on from where the content
    // stands; the delegate hears of the new offset.
    void shiftContent(View& holder, Point by);
    // Scrolls the least amount that makes rect (content coordinates) visible.
    void scrollRectToVisible(const Rect& rect, bool animated);
    // Smallest and largest offsets allowed by the content size and insets.
    Point minContentOffset() const;
    Point maxContentOffset() const;

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool p) { pagingEnabled_ = p; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
    bool isDirectionalLockEnabled() const { return directionalLock_; }
    void setDirectionalLockEnabled(bool d) { directionalLock_ = d; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double r) { decelerationRate_ = r; }
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
    ScrollViewIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
    void setIndicatorStyle(ScrollViewIndicatorStyle s) { indicatorStyle_ = s; }
    void flashScrollIndicators() {}
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool d) { delaysContentTouches_ = d; }
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool c) { canCancelContentTouches_ = c; }
    ScrollViewKeyboardDismissMode keyboardDismissMode() const { return keyboardDismissMode_; }
    void setKeyboardDismissMode(ScrollViewKeyboardDismissMode m) { keyboardDismissMode_ = m; }

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    // Zoom: the delegate's view for zooming is scaled by a transform; the content size follows.
    double minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(double s) { minZoom_ = s; }
    double maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(double s) { maxZoom_ = s; }
    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double scale);
    void setZoomScale(double scale, bool animated);
    // Zooms so that rect (in the zooming view's coordinates) fills the bounds, then scrolls to it.
    void zoomToRect(const Rect& rect, bool animated);
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool b) { bouncesZoom_ = b; }
    bool isZooming() const { return zooming_; }
    bool isZoomBouncing() const { return false; }

    // ---- Touch scrolling. A finger on the scroll view moves the content through its pan recognizer:
    //   will-begin-dragging, did-scroll per move, and on lifting will-end-dragging (velocity in points
    //   per millisecond, target), did-end-dragging(decelerate); when decelerating, will-begin-decelerating,
    //   then did-scroll as run-loop timers move the content to the target, and did-end-decelerating.
    // A finger lifted while moving flicks: the content runs on and slows down (paging: to the next page);
    // lifted still, the content only settles: back inside its limits after bouncing, or onto the nearest
    // page. A drag this scroll view cannot follow (across its only direction, or beyond its edge when a
    // scroll view around it can go on) is left to the views around it; a tap that does not move reaches
    // the view under the finger.
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

    // ---- Simulated gestures (tests): a thin use of the touch path. A drag of the finger by
    // `translation` (points; a finger moving up, negative y, scrolls the content up, raising the offset)
    // from the middle of the scroll view, lifted while moving when `flick`, else after holding still.
    void simulateDrag(Point translation, bool flick);
    void simulateDrag(double dy, bool flick) { simulateDrag(Point{0, dy}, flick); }
    // A status-bar tap: scrolls to the top when allowed.
    void simulateScrollToTop();
    // A two-finger pinch on the zooming view to `scale` (clamped, or bouncing back to the limits).
    void simulateZoom(double scale);
    // Settling (bouncing back, onto a page) takes this long; a flick's run lasts with its speed.
    static constexpr double kDecelerationDuration = 0.5;
    static constexpr double kMaxDecelerationDuration = 2.0;
    // A finger lifted faster than this (points per second) flicks.
    static constexpr double kFlickVelocity = 200;
    static constexpr double kScrollAnimationDuration = 0.3;
    // An animated setContentOffset slides the content there over kScrollAnimationDuration, a step a
    // frame. This puts it at the end at once (and tells the delegate the animation ended): a touch on
    // the view, or a turn that counts from where the last one was going, takes over from it.
    void finishScrollAnimation();
    bool isScrollAnimating() const { return animatingNow(); }
    // A finger put down during such a move meets the content where the move was taking it (a quick
    // click on a page's side after a turn reaches the page turned to, not the one sliding in).
    std::shared_ptr<View> hitTest(Point point) override;

    // ---- Mouse wheel and touchpad (the desktop window). Moves the content by delta (points; positive y
    // raises the offset) as a drag would: will-begin-dragging on the first step of a burst, did-scroll per
    // step; once the wheel has rested kWheelRestSeconds the drag ends (onto the next page in the wheel's
    // direction when paging). Against a limit a view that bounces is pulled past it with a finger's
    // resistance (at most kWheelMaxPull), its drag ends there and it settles back inside; one that does
    // not bounce stays inside. A vertical wheel scrolls a view that only scrolls sideways. Answers whether
    // the view took the wheel (false at a limit it cannot pull past, or where a scroll view around it
    // can go on, so that one takes it).
    bool scrollByWheel(Point delta);
    static constexpr double kWheelRestSeconds = 0.15;
    static constexpr double kWheelMaxPull = 80;

protected:
    // Called after every change of the content offset (subclasses tile their content here).
    virtual void contentOffsetDidChange() {}
    void boundsSizeDidChange(Size oldSize) override;
    void notifyDidScroll();

private:
    friend class ScrollViewPan;
    static void followPan(GestureRecognizer& g);
    // Touch scrolling (kept apart from other ways of scrolling).
    bool touchDragShouldBegin(Point translation) const;
    bool touchCatch();
    void touchCaughtReleased();
    void touchDragBegan();
    void touchDragMoved(Point translation);
    void touchDragEnded(Point velocityPerSecond);
    void touchDragCancelled();
    Point touchDragTarget(Point now, Point velocityPerSecond, double* duration) const;
    void decelerateTo(Point target, double duration);
    void decelerationStep(uint64_t generation);
    bool canGoOn(double delta, bool horizontal) const;
    bool outerCanGoOn(double delta, bool horizontal) const;

    Point clampOffset(Point p) const;
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    Point rubberBand(Point p) const;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    Size contentSize_;
    EdgeInsets contentInset_, indicatorInsets_;
    bool scrollEnabled_ = true, pagingEnabled_ = false, bounces_ = true;
    bool alwaysBounceVertical_ = false, alwaysBounceHorizontal_ = false;
    bool directionalLock_ = false, scrollsToTop_ = true;
    double decelerationRate_ = kScrollViewDecelerationRateNormal;
    bool showsH_ = true, showsV_ = true;
    ScrollViewIndicatorStyle indicatorStyle_ = ScrollViewIndicatorStyle::Default;
    bool delaysContentTouches_ = true, canCancelContentTouches_ = true;
    ScrollViewKeyboardDismissMode keyboardDismissMode_ = ScrollViewKeyboardDismissMode::None;
    bool tracking_ = false, dragging_ = false, decelerating_ = false;
    double minZoom_ = 1, maxZoom_ = 1, zoomScale_ = 1;
    bool bouncesZoom_ = true, zooming_ = false;
    uint64_t motionGeneration_ = 0;
    std::shared_ptr<PanGestureRecognizer> pan_;
    Point dragStartOffset_;
    // A paging view caught by a finger (or a key's swipe) while it settled onto a page: where it was
    // going, and then, for the drag that follows, how far that page lies from where the drag began. A
    // flick turns one page on from the page the last turn was taking it to, not from wherever the
    // settling had got to: quick turns each count, none is lost by being rounded back.
    std::optional<Point> caughtSettlingTo_;
    Point flickFromShift_;
    bool followingFinger_ = false;  // the offset being set is where the finger took the content
    int dragAxis_ = 0;  // with the directional lock: 1 horizontal, 2 vertical, 0 both
    Point decelerationFrom_, decelerationTo_;
    double decelerationStart_ = 0, decelerationDuration_ = 0;
    // An animated setContentOffset under way (it moves by the deceleration's steps, and ends by telling
    // the delegate its scrolling animation ended).
    bool scrollAnimating_ = false;
    uint64_t animationGeneration_ = 0;  // a later motion (a drag, the wheel, a settling) ends it
    bool animatingNow() const { return scrollAnimating_ && animationGeneration_ == motionGeneration_; }

    // The wheel burst in progress: its start offset and the generation it rests with.
    bool wheeling_ = false;
    Point wheelStart_;
    void endWheel();
};

}  // namespace platform
