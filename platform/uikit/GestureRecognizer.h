#pragma once
// Gesture recognizers: tap (with tap count), long press (duration, allowed movement), swipe (direction),
// pan and pinch, with target–action and a tag. Tests drive them through View::simulate… touches.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "platform/uikit/Geometry.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/TargetAction.h"

namespace platform {

class View;
class GestureRecognizer;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };
inline constexpr GestureRecognizerState kGestureRecognized = GestureRecognizerState::Ended;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& /*g*/) { return true; }
    virtual bool gestureRecognizer_shouldReceiveTouch(GestureRecognizer& /*g*/, const Touch& /*touch*/) {
        return true;
    }
    virtual bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer& /*g*/,
                                                                                     GestureRecognizer& /*other*/) {
        return false;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer& recognizer)>;
    virtual ~GestureRecognizer();

    // Target–action: the target is held weakly (its actions are dropped once it is gone).
    uint64_t addTarget(const std::shared_ptr<void>& target, Action action);
    uint64_t addAction(Action action);
    void removeTarget(const void* target);
    void removeAction(uint64_t id);

    GestureRecognizerState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    View* view() const { return view_; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool d) { delaysTouchesBegan_ = d; }
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool d) { delaysTouchesEnded_ = d; }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& d) { delegate_ = d; }

    // This recognizer waits until `other` fails before it recognizes (and fails when other recognizes).
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The gesture's location (the current touch, or the centre of the touches) in a view's coordinates.
    Point locationInView(const View* view) const;
    size_t numberOfTouches() const { return touches_; }

    // Touch input (sent by the touch engine).
    virtual void touchBegan(const Touch& touch);
    virtual void touchMoved(const Touch& touch);
    virtual void touchEnded(const Touch& touch);
    virtual void touchCancelled(const Touch& touch);
    // Back to Possible, forgetting the gesture so far.
    virtual void reset();
    // Still waiting on the gesture (a pending multi-tap, a long press not yet begun…).
    virtual bool isTracking() const { return false; }
    // Whether recognizing this gesture makes other recognizers of the same touch fail.
    virtual bool isContinuous() const { return false; }
    bool hasPendingRecognition() const { return pendingRecognition_; }

protected:
    GestureRecognizer() = default;
    // Moves to a new state, running the actions when it is Began, Changed, Ended or Cancelled. Moving from
    // Possible to Began or Ended asks the delegate's should-begin first (false: Failed). Recognizing waits
    // for required failures.
    void setState(GestureRecognizerState s);
    void fail();
    Point location_;  // root coordinates
    size_t touches_ = 0;

private:
    friend class View;
    friend class TouchEngine;
    void attach(View* v) { view_ = v; }
    void runActions();
    void requiredDidFail();
    void requiredDidRecognize();
    bool waitingOnRequired() const;
    using Entry = TargetActionEntry<GestureRecognizer>;
    std::vector<Entry> actions_;
    uint64_t nextId_ = 1;
    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    bool enabled_ = true;
    long tag_ = 0;
    View* view_ = nullptr;
    bool cancelsTouchesInView_ = true, delaysTouchesBegan_ = false, delaysTouchesEnded_ = true;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<GestureRecognizer>> required_;    // must fail first
    std::vector<std::weak_ptr<GestureRecognizer>> dependents_;  // wait on this one
    bool pendingRecognition_ = false;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<TapGestureRecognizer> create(Action action = {});
    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n < 1 ? 1 : n; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }
    // Longest pause between the taps of one gesture, and the farthest a finger may move.
    static constexpr double kMaxTapInterval = 0.35;
    static constexpr double kMaxMovement = 10;

    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
    void reset() override;
    bool isTracking() const override { return taps_ > 0 || down_; }

private:
    int tapsRequired_ = 1, touchesRequired_ = 1;
    int taps_ = 0;
    bool down_ = false;
    Point start_;
    uint64_t waitGeneration_ = 0;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<LongPressGestureRecognizer> create(Action action = {});
    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double d) { minimumPressDuration_ = d; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double m) { allowableMovement_ = m; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n; }

    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
    void touchCancelled(const Touch& touch) override;
    void reset() override;
    bool isTracking() const override { return down_; }
    bool isContinuous() const override { return true; }

private:
    double minimumPressDuration_ = 0.5, allowableMovement_ = 10;
    int touchesRequired_ = 1;
    bool down_ = false;
    Point start_;
    uint64_t generation_ = 0;
};

enum SwipeDirection : unsigned {
    kSwipeDirectionRight = 1 << 0,
    kSwipeDirectionLeft = 1 << 1,
    kSwipeDirectionUp = 1 << 2,
    kSwipeDirectionDown = 1 << 3,
};

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<SwipeGestureRecognizer> create(Action action = {});
    unsigned direction() const { return direction_; }
    void setDirection(unsigned d) { direction_ = d; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n; }
    static constexpr double kMinDistance = 30;

    void touchBegan(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
    void reset() override;
    bool isTracking() const override { return down_; }

private:
    unsigned direction_ = kSwipeDirectionRight;
    int touchesRequired_ = 1;
    bool down_ = false;
    Point start_;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<PanGestureRecognizer> create(Action action = {});
    size_t minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(size_t n) { minTouches_ = n; }
    size_t maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(size_t n) { maxTouches_ = n; }
    // Movement since the gesture began (or since the last setTranslation), in the view's coordinates.
    Point translationInView(const View* view) const;
    void setTranslation_inView(Point translation, const View* view);
    // Points per second.
    Point velocityInView(const View* view) const;
    static constexpr double kMinMovement = 10;

    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
    void touchCancelled(const Touch& touch) override;
    void reset() override;
    bool isTracking() const override { return down_; }
    bool isContinuous() const override { return true; }

private:
    size_t minTouches_ = 1, maxTouches_ = std::numeric_limits<size_t>::max();
    bool down_ = false;
    Point start_, base_, last_;
    double lastTime_ = 0;
    Point velocity_;
};

class PinchGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<PinchGestureRecognizer> create(Action action = {});
    double scale() const { return scale_; }
    void setScale(double s) { scale_ = s; }
    double velocity() const { return velocity_; }
    bool isContinuous() const override { return true; }
    void reset() override;

    // Sent by the touch engine for a two-finger pinch around center (root coordinates).
    void pinchBegan(Point center);
    void pinchChanged(double scale, double velocity);
    void pinchEnded();

private:
    double scale_ = 1, velocity_ = 0;
};

// Whether a finger is on the screen now, and how long ago (run loop seconds) the last one was lifted;
// a negative answer when none ever was. What comes up by itself (a prompt) waits for a quiet moment.
bool touchUnderway();
double secondsSinceLastTouch();

}  // namespace platform
