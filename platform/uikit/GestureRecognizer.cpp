/*
 * Simulates touches on a view tree and turns them into gestures. One shared engine follows a
 * single finger: touch-down finds the hit view and gathers recognizers from it up to the root,
 * then each phase goes to the recognizers first and to the view only if no gesture has taken the
 * touch. Recognizers are small state machines that leave Possible through setState(), which
 * consults the delegate, waits for recognizers that must fail first, and runs the actions. Long
 * presses and multi-tap pauses finish on run loop timers, so the loop has to run for them to
 * resolve. Calls must come in the order down, moves, then up or cancel; moves and lifts without a
 * touch under way do nothing.
 */
#include "platform/uikit/GestureRecognizer.h"

#include <algorithm>
#include <typeinfo>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/View.h"

namespace platform {

// Delivers one finger's touches to the hit view and to the gesture recognizers along its superview
// chain; used by the simulate… operations of View (and by a window showing on screen).
class TouchEngine {
public:
    // The state is shared by every view tree in the process, so only one touch can be under way at
    // a time, whichever root it belongs to.
    static TouchEngine& shared() {
        static TouchEngine e;
        return e;
    }

    // Starts a touch at a point in origin's coordinates. It returns false when origin has no root
    // or nothing is hit, and then no touch is active. A touch still under way is cancelled first,
    // so its view and recognizers see an end before the new beginning.
    bool down(View& origin, Point local) {
        if (active_) cancel();
        handedOver_ = false;
        root_ = origin.rootView();
        if (!root_) return false;
        Point rootPt = origin.convertPointToRoot(local);
        hit_ = root_->hitTest(root_->convertPointFromRoot(rootPt));
        if (!hit_) {
            root_.reset();
            return false;
        }
        double now = RunLoop::main().clockSeconds();
        int count = 1;
        // A touch continues a tap series only if it comes soon after the last lift, near it and in
        // the same tree. With a lift at 1.00 s and tap count 1, a touch at 1.30 s gets count 2,
        // while one at 1.40 s starts again at 1.
        if (lastUpTime_ >= 0 && now - lastUpTime_ <= TapGestureRecognizer::kMaxTapInterval &&
            lastUpPoint_.distanceTo(rootPt) < 40 && lastRoot_.lock() == root_)
            count = lastTapCount_ + 1;
        touch_ = Touch{rootPt, rootPt, count, now + timeOffset_, TouchPhase::Began, hit_};
        startRoot_ = rootPt;
        // Kept so that the lift can tell whether the pressed view has moved in the meantime.
        hitFrame_ = frameInRoot(*hit_);
        recognizers_.clear();
        aboveControl_.clear();
        bool aboveControl = false;
        // The walk goes from the innermost view outwards, so recognizers of inner views get every
        // phase before those of the views around them.
        for (auto v = hit_; v; v = v->superview()) {
            for (auto& g : v->gestureRecognizers()) {
                if (!g->isEnabled()) continue;
                // A control keeps its own taps: taps and swipes of the views above it do not take them.
                if (aboveControl && (dynamic_cast<TapGestureRecognizer*>(g.get()) ||
                                     dynamic_cast<SwipeGestureRecognizer*>(g.get())))
                    continue;
                if (auto d = g->delegate(); d && !d->gestureRecognizer_shouldReceiveTouch(*g, touch_)) continue;
                recognizers_.push_back(g);
                // Pushed together with the recognizer, because checkCancels() reads both vectors
                // by the same index.
                aboveControl_.push_back(aboveControl);
            }
            // Set only after the control's own recognizers were gathered, so they do not count as
            // lying above it.
            if (dynamic_cast<Control*>(v.get())) aboveControl = true;
        }
        active_ = true;
        viewCancelled_ = false;
        // A new number for each touch lets a delayed lift recognize that its touch has been
        // replaced.
        ++session_;
        for (auto& g : recognizers_) {
            auto st = g->state();
            // A recognizer that is still in a final state would ignore the new touch, since the
            // subclasses start only from Possible.
            if (st == GestureRecognizerState::Ended || st == GestureRecognizerState::Failed ||
                st == GestureRecognizerState::Cancelled)
                g->reset();
            g->touchBegan(touch_);
        }
        // Recognizers come first: one that already recognized on touch-down can keep the view from
        // seeing the touch.
        if (!checkCancels()) hit_->touchesBegan({touch_});
        return true;
    }

    void move(Point rootPt) {
        if (!active_) return;
        touch_.previousLocationInWindow = touch_.locationInWindow;
        touch_.locationInWindow = rootPt;
        touch_.phase = TouchPhase::Moved;
        // Simulated moves may all happen at one reading of the run loop clock. Each move therefore
        // adds a sixtieth of a second, which gives the pan recognizer a time difference to compute
        // velocity from.
        timeOffset_ += 1.0 / 60;
        touch_.timestamp = RunLoop::main().clockSeconds() + timeOffset_;
        // A copy, because an action may cancel the touch, and finish() then clears recognizers_.
        // In that case viewCancelled_ stays true after finish(), so checkCancels() returns before
        // the emptied hit_ is used.
        auto rs = recognizers_;
        for (auto& g : rs) g->touchMoved(touch_);
        if (!checkCancels()) hit_->touchesMoved({touch_});
    }

    void up(Point rootPt) {
        if (!active_) return;
        // Checked before any recognizer hears of the lift, since a tap would otherwise fire for a
        // view that is no longer under the finger.
        if (hitWentAway(rootPt)) {
            // Once only: a control that leaves again when pressed would otherwise be chased for ever.
            if (handedOver_)
                cancel();
            else
                handOver(rootPt);
            return;
        }
        touch_.previousLocationInWindow = touch_.locationInWindow;
        touch_.locationInWindow = rootPt;
        touch_.phase = TouchPhase::Ended;
        auto rs = recognizers_;
        // Holds the view through the recognizers' actions, which may remove it from the tree.
        auto hit = hit_;
        for (auto& g : rs) g->touchEnded(touch_);
        // A tap that recognized on this lift and cancels touches makes the view receive
        // touchesCancelled instead of touchesEnded.
        if (!checkCancels()) hit->touchesEnded({touch_});
        // Only a real lift is remembered; cancel() leaves these fields alone, so a cancelled touch
        // neither extends a tap series nor counts as the last touch. This has to precede finish(),
        // which drops root_.
        lastUpTime_ = RunLoop::main().clockSeconds();
        lastUpPoint_ = rootPt;
        lastTapCount_ = touch_.tapCount;
        lastRoot_ = root_;
        finish();
    }

    void cancel() {
        if (!active_) return;
        touch_.phase = TouchPhase::Cancelled;
        auto rs = recognizers_;
        for (auto& g : rs) g->touchCancelled(touch_);
        // A view that already lost the touch to a gesture was told then and is not told twice.
        if (!viewCancelled_) hit_->touchesCancelled({touch_});
        viewCancelled_ = true;
        finish();
    }

    // A continuous gesture began: the other recognizers of the touch that may not run with it fail.
    void recognizerBegan(GestureRecognizer* g) {
        // Discrete gestures such as tap and swipe do not shut out the others; only a continuous
        // one does.
        if (!active_ || !g->isContinuous()) return;
        auto rs = recognizers_;
        for (auto& o : rs) {
            // A recognizer with a held-back recognition is spared: it has already matched its
            // gesture and is settled by the recognizers it waits for.
            if (o.get() == g || o->state() != GestureRecognizerState::Possible || o->hasPendingRecognition()) continue;
            auto d1 = g->delegate();
            auto d2 = o->delegate();
            // Consent from either delegate is enough, and with no delegate on either side the
            // other recognizer fails.
            bool simultaneous =
                (d1 && d1->gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(*g, *o)) ||
                (d2 && d2->gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(*o, *g));
            if (!simultaneous) o->fail();
        }
    }

    bool active() const { return active_; }
    double lastUpTime() const { return lastUpTime_; }
    uint64_t session() const { return session_; }
    Point lastRootPoint() const { return touch_.locationInWindow; }
    std::shared_ptr<View> root() const { return root_; }

private:
    static Rect frameInRoot(const View& v) { return v.convertRect_toView(v.bounds(), nullptr); }

    // Whether the view the finger went down on left the place under it while the finger was held (a
    // table reloaded and gave its cell to another row, a screen rebuilt its controls): it is no longer
    // in the tree, or it moved and the lift is not on it.
    bool hitWentAway(Point rootPt) const {
        if (!hit_ || !root_ || viewCancelled_) return false;
        // Only a tap: a drag (the finger moved, or a gesture took the touch) ends where it is.
        if (startRoot_.distanceTo(rootPt) > TapGestureRecognizer::kMaxMovement) return false;
        for (auto& g : recognizers_)
            if (g->state() == GestureRecognizerState::Began || g->state() == GestureRecognizerState::Changed) return false;
        bool attached = false;
        for (auto v = hit_; v; v = v->superview())
            if (v == root_) attached = true;
        // The same frame means the view has not left its place, so the lift is handled normally.
        if (attached && frameInRoot(*hit_) == hitFrame_) return false;
        return !attached || !hit_->bounds().contains(hit_->convertPointFromRoot(rootPt));
    }

    // The touch goes to the view that now stands where the pressed one stood (the same kind of view
    // in the same place: the rebuilt control, the cell now showing the pressed row); with none there,
    // the touch is cancelled, so a lift never acts on something the finger did not press.
    void handOver(Point rootPt) {
        auto root = root_;
        const Point start = startRoot_;
        const Rect frame = hitFrame_;
        const View& was = *hit_;
        // Taken before cancel(), which releases the pressed view. The type_info object itself
        // lives as long as the program, so the reference stays valid even if the view is
        // destroyed.
        const std::type_info& kind = typeid(was);
        // Ends the old touch for the old view and resets its recognizers, so those shared by both
        // views, for instance on a common superview, can follow the replayed touch from the start.
        cancel();
        auto now = root->hitTest(root->convertPointFromRoot(start));
        if (!now) return;
        const View& nowView = *now;
        if (typeid(nowView) != kind || !(frameInRoot(nowView) == frame)) return;
        if (!down(*root, root->convertPointFromRoot(start))) return;
        // Must follow down(), which clears the flag. The up() below then cancels if the new view
        // goes away as well, rather than handing over again.
        handedOver_ = true;
        if (!(rootPt == start)) move(rootPt);
        up(rootPt);
    }

    // Returns true when the view must not get the current phase. The first time a gesture is found
    // to own the touch, it also sends the view its one touchesCancelled; later calls return at
    // once through viewCancelled_.
    bool checkCancels() {
        if (viewCancelled_) return true;
        // A control keeps a click however long it is held: a gesture of a view above it (a long press,
        // recognised by time alone) takes the control's touch only once the finger has left its place.
        const bool stillClick = startRoot_.distanceTo(touch_.locationInWindow) <= TapGestureRecognizer::kMaxMovement;
        for (size_t i = 0; i < recognizers_.size(); ++i) {
            auto& g = recognizers_[i];
            if (stillClick && aboveControl_[i]) continue;
            auto st = g->state();
            if (g->cancelsTouchesInView() &&
                (st == GestureRecognizerState::Began || st == GestureRecognizerState::Changed ||
                 st == GestureRecognizerState::Ended)) {
                viewCancelled_ = true;
                auto t = touch_;
                t.phase = TouchPhase::Cancelled;
                // During touch-down the view has not yet received touchesBegan, so there is
                // nothing to cancel.
                if (touch_.phase != TouchPhase::Began) hit_->touchesCancelled({t});
                return true;
            }
        }
        return false;
    }

    void finish() {
        // Only final states are reset. A double tap between its taps, or a single tap waiting for
        // that double tap to fail, is still Possible and must keep its progress after the finger
        // is up.
        for (auto& g : recognizers_) {
            auto st = g->state();
            if (st == GestureRecognizerState::Ended || st == GestureRecognizerState::Failed ||
                st == GestureRecognizerState::Cancelled)
                g->reset();
        }
        recognizers_.clear();
        aboveControl_.clear();
        hit_.reset();
        root_.reset();
        active_ = false;
        timeOffset_ = 0;
    }

    bool active_ = false, viewCancelled_ = false, handedOver_ = false;
    uint64_t session_ = 0;
    // Held strongly for the length of the touch, so a view removed by a handler can still receive
    // the remaining phases.
    std::shared_ptr<View> root_, hit_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::vector<bool> aboveControl_;  // by recognizer: its view lies above a control the finger is on
    Touch touch_;
    Point startRoot_;  // where the finger went down, and the frame of the view it pressed then
    Rect hitFrame_;
    double timeOffset_ = 0;
    // Negative until the first lift, which both the tap count and secondsSinceLastTouch() test
    // for.
    double lastUpTime_ = -1;
    Point lastUpPoint_;
    int lastTapCount_ = 0;
    // Weak, so remembering the last tap does not keep a closed view tree alive.
    std::weak_ptr<View> lastRoot_;
};

bool touchUnderway() { return TouchEngine::shared().active(); }

double secondsSinceLastTouch() {
    const double up = TouchEngine::shared().lastUpTime();
    return up < 0 ? -1 : RunLoop::main().clockSeconds() - up;
}

// ---- View's simulated touches ---------------------------------------------------------------------------

void View::simulateTap(Point point, int taps) {
    auto& e = TouchEngine::shared();
    // A tap's action may drop the last reference to this view while later taps still need it.
    auto keep = weak_from_this().lock();
    for (int i = 0; i < taps; ++i) {
        if (!e.down(*this, point)) return;
        // Lifts at the root point recorded on touch-down, so a view that shifts when pressed does
        // not shift the finger with it.
        e.up(e.lastRootPoint());
    }
}

// Returns while the finger is still down; the lift comes from the run loop. A long press
// recognizer sets its own timer during down(), so it begins only if seconds outlasts its minimum
// duration.
void View::simulateLongPress(Point point, double seconds) {
    auto& e = TouchEngine::shared();
    if (!e.down(*this, point)) return;
    uint64_t session = e.session();
    Point rootPt = e.lastRootPoint();
    dispatchAfter(seconds, [session, rootPt] {
        auto& en = TouchEngine::shared();
        // The touch may have been cancelled or replaced while waiting, and the lift must not end
        // someone else's touch.
        if (en.active() && en.session() == session) en.up(rootPt);
    });
}

void View::simulateSwipe(Point start, unsigned direction, double distance) {
    Point d{0, 0};
    // The bits match SwipeDirection, with y growing downwards. If opposite bits are both set, the
    // later line wins. A horizontal and a vertical bit together give a diagonal, which a swipe
    // recognizer rejects as not straight enough.
    if (direction & 1) d.x = distance;
    if (direction & 2) d.x = -distance;
    if (direction & 4) d.y = -distance;
    if (direction & 8) d.y = distance;
    simulatePan(start, start + d, 3);
}

void View::simulatePan(Point from, Point to, int steps) {
    auto& e = TouchEngine::shared();
    if (!e.down(*this, from)) return;
    steps = std::max(steps, 1);
    // From x 0 to 40 in 4 steps the finger visits 10, 20, 30 and 40. Each point is converted when
    // it is used, so the path follows this view's coordinates if the view moves during the drag.
    for (int i = 1; i <= steps; ++i) {
        double f = double(i) / steps;
        Point p{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
        e.move(convertPointToRoot(p));
    }
    e.up(convertPointToRoot(to));
}

// Drives the pinch recognizers directly instead of going through the touch engine, so the hit view
// gets no touches and delegates are not asked whether to receive one. Every enabled pinch
// recognizer from the hit view to the root takes part.
void View::simulatePinch(Point center, double scale, int steps) {
    auto root = rootView();
    if (!root) return;
    Point rootPt = convertPointToRoot(center);
    auto hit = root->hitTest(root->convertPointFromRoot(rootPt));
    if (!hit) return;
    std::vector<std::shared_ptr<PinchGestureRecognizer>> pinches;
    for (auto v = hit; v; v = v->superview())
        for (auto& g : v->gestureRecognizers())
            if (auto p = std::dynamic_pointer_cast<PinchGestureRecognizer>(g); p && p->isEnabled()) pinches.push_back(p);
    steps = std::max(steps, 1);
    for (auto& p : pinches) {
        p->reset();
        p->pinchBegan(rootPt);
    }
    for (int i = 1; i <= steps; ++i) {
        double s = 1 + (scale - 1) * double(i) / steps;
        // The velocity is the change of scale per second at 60 steps a second. Scale 2 in 4 steps
        // sends 1.25, 1.5, 1.75 and 2, each with velocity 15.
        for (auto& p : pinches) p->pinchChanged(s, (scale - 1) * 60 / steps);
    }
    for (auto& p : pinches) {
        p->pinchEnded();
        // Puts the scale back to 1, so the final value can only be read in the action for Ended.
        p->reset();
    }
}

// These four give a caller the single phases. Move, up and cancel act on the engine's current
// touch, even if it was started through another view; this view only supplies the coordinates.
void View::simulateTouchDown(Point point) { TouchEngine::shared().down(*this, point); }
void View::simulateTouchMove(Point point) { TouchEngine::shared().move(convertPointToRoot(point)); }
void View::simulateTouchUp(Point point) { TouchEngine::shared().up(convertPointToRoot(point)); }
void View::simulateTouchCancel() { TouchEngine::shared().cancel(); }

// ---- GestureRecognizer --------------------------------------------------------------------------------

GestureRecognizer::~GestureRecognizer() = default;

uint64_t GestureRecognizer::addTarget(const std::shared_ptr<void>& target, Action action) {
    uint64_t id = nextId_++;
    // The raw pointer is stored beside the target as a key for removeTarget() to compare, which
    // needs no live object.
    actions_.push_back({id, true, target, target.get(), std::move(action)});
    return id;
}

uint64_t GestureRecognizer::addAction(Action action) {
    uint64_t id = nextId_++;
    actions_.push_back({id, false, {}, nullptr, std::move(action)});
    return id;
}

void GestureRecognizer::removeTarget(const void* target) {
    // Entries from addAction() have a null key, so without the hasTarget test
    // removeTarget(nullptr) would remove them too.
    std::erase_if(actions_, [target](const Entry& e) { return e.hasTarget && e.targetKey == target; });
}

void GestureRecognizer::removeAction(uint64_t id) {
    std::erase_if(actions_, [id](const Entry& e) { return e.id == id; });
}

void GestureRecognizer::setEnabled(bool e) {
    enabled_ = e;
    if (!e) {
        // A gesture in progress reports Cancelled to its actions before it is reset. One that had
        // not begun is forgotten silently.
        auto st = state_;
        if (st == GestureRecognizerState::Began || st == GestureRecognizerState::Changed)
            setState(GestureRecognizerState::Cancelled);
        reset();
    }
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this) return;
    // Both directions are stored as weak references, so recognizers that refer to each other do
    // not keep each other alive.
    required_.push_back(other);
    other->dependents_.push_back(weak_from_this());
}

Point GestureRecognizer::locationInView(const View* view) const {
    // Without a view the answer is in root coordinates.
    return view ? view->convertPointFromRoot(location_) : location_;
}

void GestureRecognizer::touchBegan(const Touch& t) {
    location_ = t.locationInWindow;
    touches_ = 1;
}
void GestureRecognizer::touchMoved(const Touch& t) { location_ = t.locationInWindow; }
void GestureRecognizer::touchEnded(const Touch& t) {
    location_ = t.locationInWindow;
    touches_ = 0;
}
void GestureRecognizer::touchCancelled(const Touch&) {
    touches_ = 0;
    if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Cancelled);
    else if (state_ == GestureRecognizerState::Possible)
        fail();
}

void GestureRecognizer::reset() {
    // Changes state directly: no action runs and no dependent is told. Code that must inform
    // dependents calls fail() first.
    state_ = GestureRecognizerState::Possible;
    pendingRecognition_ = false;
    touches_ = 0;
}

bool GestureRecognizer::waitingOnRequired() const {
    for (auto& w : required_) {
        auto r = w.lock();
        // Only a recognizer in the middle of a gesture blocks. A single tap waits for a double tap
        // that has counted one tap, but not for a disabled recognizer or one that has seen no
        // touch.
        if (r && r->isEnabled() && r->state() == GestureRecognizerState::Possible && r->isTracking()) return true;
    }
    return false;
}

void GestureRecognizer::fail() {
    // The guard keeps dependents from being told twice and ends the recursion if two recognizers
    // require each other.
    if (state_ == GestureRecognizerState::Failed) return;
    // Set before the dependents are told, because their waitingOnRequired() reads this state.
    state_ = GestureRecognizerState::Failed;
    pendingRecognition_ = false;
    auto deps = dependents_;
    for (auto& w : deps)
        if (auto d = w.lock()) d->requiredDidFail();
}

// Completes a recognition that setState() held back, once nothing blocks it any more. The delegate
// already agreed at that time and is not asked again. The touch may be long over, so the
// recognizer resets itself here.
void GestureRecognizer::requiredDidFail() {
    if (!pendingRecognition_ || waitingOnRequired()) return;
    pendingRecognition_ = false;
    auto keep = weak_from_this().lock();
    state_ = GestureRecognizerState::Ended;
    runActions();
    reset();
}

// The required gesture won, so the held-back one is dropped: a completed double tap makes the
// waiting single tap fail.
void GestureRecognizer::requiredDidRecognize() {
    if (pendingRecognition_) {
        pendingRecognition_ = false;
        fail();
    }
}

void GestureRecognizer::setState(GestureRecognizerState s) {
    // An action may release the last outside reference to this recognizer.
    auto keep = weak_from_this().lock();
    bool starting = state_ == GestureRecognizerState::Possible &&
                    (s == GestureRecognizerState::Began || s == GestureRecognizerState::Ended);
    if (starting) {
        if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) {
            fail();
            return;
        }
        if (waitingOnRequired()) {
            // The state remains Possible while waiting; the flag alone marks the match.
            // requiredDidFail() or requiredDidRecognize() settles it later.
            pendingRecognition_ = true;
            return;
        }
    }
    if (s == GestureRecognizerState::Failed) {
        fail();
        return;
    }
    state_ = s;
    if (starting) {
        // Dependents and competing recognizers are settled before the actions run, so an action
        // sees the outcome already decided.
        auto deps = dependents_;
        for (auto& w : deps)
            if (auto d = w.lock()) d->requiredDidRecognize();
        TouchEngine::shared().recognizerBegan(this);
    }
    if (s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed ||
        s == GestureRecognizerState::Ended || s == GestureRecognizerState::Cancelled)
        runActions();
}

void GestureRecognizer::runActions() {
    // The filter accepts every entry, so an action is run for each reported state and has to read
    // state() to tell Began from Ended.
    runTargetActions(actions_, *this, [](const Entry&) { return true; });
}

// ---- Tap ------------------------------------------------------------------------------------------------

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::create(Action action) {
    // Shared ownership from the start is required: the timers, setState() and
    // requireGestureRecognizerToFail() depend on weak_from_this().
    std::shared_ptr<TapGestureRecognizer> g(new TapGestureRecognizer());
    if (action) g->addAction(std::move(action));
    return g;
}

void TapGestureRecognizer::touchBegan(const Touch& t) {
    if (state() != GestureRecognizerState::Possible || hasPendingRecognition()) return;
    GestureRecognizer::touchBegan(t);
    // Later taps of a sequence have to land within 40 points of the first one. start_ therefore
    // keeps the first tap's place and is set only when taps_ is 0.
    if (taps_ > 0 && start_.distanceTo(t.locationInWindow) > 40) {
        fail();
        return;
    }
    if (taps_ == 0) start_ = t.locationInWindow;
    down_ = true;
    // Makes the timeout set by the previous lift stale, since the next tap has arrived.
    ++waitGeneration_;
}

void TapGestureRecognizer::touchMoved(const Touch& t) {
    GestureRecognizer::touchMoved(t);
    if (down_ && state() == GestureRecognizerState::Possible && !hasPendingRecognition() &&
        start_.distanceTo(t.locationInWindow) > kMaxMovement)
        fail();
}

void TapGestureRecognizer::touchEnded(const Touch& t) {
    GestureRecognizer::touchEnded(t);
    if (!down_ || state() != GestureRecognizerState::Possible || hasPendingRecognition()) return;
    down_ = false;
    ++taps_;
    // For a double tap, the first lift makes taps_ 1 and starts the wait below; the second makes
    // it 2 and recognizes.
    if (taps_ >= tapsRequired_) {
        setState(GestureRecognizerState::Ended);
        return;
    }
    // Wait for the next tap of the sequence; without one the gesture fails.
    uint64_t gen = ++waitGeneration_;
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    dispatchAfter(kMaxTapInterval, [weak, gen] {
        auto g = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
        // A new touch or a reset has changed the generation, and then this timeout has nothing
        // left to do.
        if (!g || g->waitGeneration_ != gen || g->state() != GestureRecognizerState::Possible || g->down_) return;
        // Failing is what releases a single tap waiting on this recognizer. The reset must follow
        // here because no touch is under way whose finish() would do it.
        g->fail();
        g->reset();
    });
}

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    taps_ = 0;
    down_ = false;
    ++waitGeneration_;
}

// ---- Long press -----------------------------------------------------------------------------------------

std::shared_ptr<LongPressGestureRecognizer> LongPressGestureRecognizer::create(Action action) {
    std::shared_ptr<LongPressGestureRecognizer> g(new LongPressGestureRecognizer());
    if (action) g->addAction(std::move(action));
    return g;
}

void LongPressGestureRecognizer::touchBegan(const Touch& t) {
    if (state() != GestureRecognizerState::Possible) return;
    GestureRecognizer::touchBegan(t);
    down_ = true;
    start_ = t.locationInWindow;
    uint64_t gen = ++generation_;
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    // The timer, not a touch event, starts the gesture. Competing recognizers fail at that moment,
    // but the hit view is told of a cancelled touch only at the next move or lift, when
    // checkCancels() runs.
    dispatchAfter(minimumPressDuration_, [weak, gen] {
        auto g = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        if (!g || g->generation_ != gen || !g->down_ || g->state() != GestureRecognizerState::Possible) return;
        g->setState(GestureRecognizerState::Began);
    });
}

void LongPressGestureRecognizer::touchMoved(const Touch& t) {
    if (!down_) return;
    GestureRecognizer::touchMoved(t);
    if (state() == GestureRecognizerState::Possible) {
        // The limit applies only until the press begins. Afterwards any movement is reported as
        // Changed, however far it goes.
        if (start_.distanceTo(t.locationInWindow) > allowableMovement_) {
            ++generation_;
            fail();
        }
    } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Changed);
    }
}

void LongPressGestureRecognizer::touchEnded(const Touch& t) {
    if (!down_) return;
    GestureRecognizer::touchEnded(t);
    down_ = false;
    ++generation_;
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Ended);
    else if (state() == GestureRecognizerState::Possible)
        fail();
}

void LongPressGestureRecognizer::touchCancelled(const Touch& t) {
    down_ = false;
    // Outdates the timer, so a press cancelled early cannot begin later.
    ++generation_;
    GestureRecognizer::touchCancelled(t);
}

void LongPressGestureRecognizer::reset() {
    GestureRecognizer::reset();
    down_ = false;
    ++generation_;
}

// ---- Swipe ----------------------------------------------------------------------------------------------

std::shared_ptr<SwipeGestureRecognizer> SwipeGestureRecognizer::create(Action action) {
    std::shared_ptr<SwipeGestureRecognizer> g(new SwipeGestureRecognizer());
    if (action) g->addAction(std::move(action));
    return g;
}

void SwipeGestureRecognizer::touchBegan(const Touch& t) {
    if (state() != GestureRecognizerState::Possible) return;
    GestureRecognizer::touchBegan(t);
    down_ = true;
    start_ = t.locationInWindow;
}

// Judges the whole swipe at the lift from its start and end points alone; the path and the speed
// between them play no part.
void SwipeGestureRecognizer::touchEnded(const Touch& t) {
    if (!down_) return;
    GestureRecognizer::touchEnded(t);
    down_ = false;
    if (state() != GestureRecognizerState::Possible) return;
    double dx = t.locationInWindow.x - start_.x, dy = t.locationInWindow.y - start_.y;
    unsigned dir;
    double along, across;
    // The larger component chooses the axis. An equal split counts as horizontal but fails below,
    // because it is not straight enough.
    if (std::fabs(dx) >= std::fabs(dy)) {
        dir = dx > 0 ? kSwipeDirectionRight : kSwipeDirectionLeft;
        along = std::fabs(dx);
        across = std::fabs(dy);
    } else {
        dir = dy > 0 ? kSwipeDirectionDown : kSwipeDirectionUp;
        along = std::fabs(dy);
        across = std::fabs(dx);
    }
    // With dx 60 and dy 20 the swipe is 60 long and 20 across, within the allowed 30, so it counts
    // as right. With dy 40 it fails. direction_ is a mask and may accept several directions.
    if (along >= kMinDistance && across <= along * 0.5 && (direction_ & dir))
        setState(GestureRecognizerState::Ended);
    else
        fail();
}

void SwipeGestureRecognizer::reset() {
    GestureRecognizer::reset();
    down_ = false;
}

// ---- Pan ------------------------------------------------------------------------------------------------

std::shared_ptr<PanGestureRecognizer> PanGestureRecognizer::create(Action action) {
    std::shared_ptr<PanGestureRecognizer> g(new PanGestureRecognizer());
    if (action) g->addAction(std::move(action));
    return g;
}

void PanGestureRecognizer::touchBegan(const Touch& t) {
    if (state() != GestureRecognizerState::Possible) return;
    GestureRecognizer::touchBegan(t);
    down_ = true;
    // start_ measures the distance needed to begin, base_ is the zero point of the translation,
    // and last_ follows the finger.
    start_ = base_ = last_ = t.locationInWindow;
    lastTime_ = t.timestamp;
    velocity_ = {};
}

void PanGestureRecognizer::touchMoved(const Touch& t) {
    if (!down_) return;
    GestureRecognizer::touchMoved(t);
    // The lower bound avoids a division by zero when two moves carry the same time. A move of 30
    // points in one sixtieth of a second gives 1800 points per second.
    double dt = std::max(t.timestamp - lastTime_, 1.0 / 60);
    velocity_ = {(t.locationInWindow.x - last_.x) / dt, (t.locationInWindow.y - last_.y) / dt};
    last_ = t.locationInWindow;
    lastTime_ = t.timestamp;
    if (state() == GestureRecognizerState::Possible) {
        // The translation counts from touch-down, so a pan that begins 12 points away already
        // reports 12 in its first action.
        if (start_.distanceTo(last_) >= kMinMovement) setState(GestureRecognizerState::Began);
    } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Changed);
    }
}

// Leaves last_ and velocity_ as the last move set them, so the action for Ended can still read how
// fast the finger was going.
void PanGestureRecognizer::touchEnded(const Touch& t) {
    if (!down_) return;
    GestureRecognizer::touchEnded(t);
    down_ = false;
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Ended);
    else if (state() == GestureRecognizerState::Possible)
        fail();
}

void PanGestureRecognizer::touchCancelled(const Touch& t) {
    down_ = false;
    GestureRecognizer::touchCancelled(t);
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    down_ = false;
    velocity_ = {};
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    if (!view) return last_ - base_;
    // Both points are converted with the view's present position, so its origin cancels out and a
    // view that follows the finger still gets the finger's full travel.
    return view->convertPointFromRoot(last_) - view->convertPointFromRoot(base_);
}

void PanGestureRecognizer::setTranslation_inView(Point translation, const View*) {
    // Moves the zero point instead of storing an offset. With the finger at x 150 and a
    // translation of 0, base_ becomes 150, and a move to 160 then reports 10.
    base_ = last_ - translation;
}

Point PanGestureRecognizer::velocityInView(const View*) const { return velocity_; }

// ---- Pinch ----------------------------------------------------------------------------------------------

std::shared_ptr<PinchGestureRecognizer> PinchGestureRecognizer::create(Action action) {
    std::shared_ptr<PinchGestureRecognizer> g(new PinchGestureRecognizer());
    if (action) g->addAction(std::move(action));
    return g;
}

void PinchGestureRecognizer::reset() {
    GestureRecognizer::reset();
    scale_ = 1;
    velocity_ = 0;
}

// Only records the centre and two touches. The gesture begins with the first pinchChanged(), so
// actions do not run yet.
void PinchGestureRecognizer::pinchBegan(Point center) {
    location_ = center;
    touches_ = 2;
}

void PinchGestureRecognizer::pinchChanged(double scale, double velocity) {
    // Stored before the state changes, so the actions read the new values. The scale is relative
    // to the start of the pinch, not to the previous step.
    scale_ = scale;
    velocity_ = velocity;
    if (state() == GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Began);
    else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Changed);
}

void PinchGestureRecognizer::pinchEnded() {
    touches_ = 0;
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Ended);
    else if (state() == GestureRecognizerState::Possible)
        fail();
}

}  // namespace platform
