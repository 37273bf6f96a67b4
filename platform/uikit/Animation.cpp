/*
 * Supplies the timing side of view and layer animation. Block animations run their closure
 * immediately, with duration, delay and curve on a stack that code inside the closure can query,
 * and completions are scheduled with dispatchAfter. The begin/commit style keeps its settings on a
 * second stack until the commit. Layer forwards its geometry and appearance to its view and keeps
 * keyed animation objects, whose end values can be applied as soon as they are added. A global
 * switch reduces block and begin/commit timings to zero.
 */
#include "platform/uikit/Animation.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Presentation.h"

namespace platform {

// ---- Block animations ---------------------------------------------------------------------------------

namespace {
// Settings of one begin/commit block, changed by the setters while it is open and used up by
// commitAnimations.
struct Context {
    std::string id;
    double duration = 0.2;
    double delay = 0;
    double repeatCount = 0;
    bool autoreverses = false;
    std::function<void(const std::string&)> willStart;
    std::function<void(const std::string&, bool)> didStop;
    AnimationCurve curve = AnimationCurve::EaseInOut;
};
struct BlockTiming {
    double duration = 0, delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
};
// Both vectors serve as stacks: the last entry is the innermost block, and outer ones become
// current again when it is popped.
std::vector<Context> g_contexts;          // begin/commit blocks
std::vector<BlockTiming> g_blockTimings;  // animate… blocks being run
bool g_enabled = true;

// The curve is a two-bit number in bits 16 and 17 of the options. For 2 << 16, the shift and mask
// give 2, so EaseOut; 0 falls to the default, EaseInOut.
AnimationCurve curveOf(unsigned options) {
    switch ((options >> 16) & 3u) {
        case 1: return AnimationCurve::EaseIn;
        case 2: return AnimationCurve::EaseOut;
        case 3: return AnimationCurve::Linear;
        default: return AnimationCurve::EaseInOut;
    }
}

// Number of passes to wait for. Counts below 1 mean one pass, and reversing doubles it: a count of
// 0 with autoreverse gives 2, a count of 3 gives 6.
double repeats(double count, bool autoreverse) {
    return std::max(1.0, count) * (autoreverse ? 2 : 1);
}
}  // namespace

void View::animateWithDuration(double duration, const Animations& animations, Completion completion) {
    animateWithDuration(duration, 0, kAnimationOptionNone, animations, std::move(completion));
}

// The closure has finished when this returns; the completion is left to the run loop, even for a
// zero duration. Property changes made in the closure therefore take effect on the model at once.
void View::animateWithDuration(double duration, double delay, unsigned options, const Animations& animations,
                               Completion completion) {
    if (!g_enabled) duration = delay = 0;
    // Pushed around the call so that setters inside the closure can find this timing through
    // currentAnimationBlockTiming. A nested call pushes its own entry, and the outer timing is
    // back in force once that is popped.
    g_blockTimings.push_back({duration, delay, curveOf(options)});
    if (animations) animations();
    g_blockTimings.pop_back();
    // A repeating animation never finishes by itself.
    if (options & kAnimationOptionRepeat) return;
    if (!completion) return;
    // A delay of 0.1 and a duration of 0.25 with autoreverse give 0.6 seconds: one delay, then a
    // pass each way.
    double total = delay + duration * ((options & kAnimationOptionAutoreverse) ? 2 : 1);
    dispatchAfter(total, [c = std::move(completion)] { c(true); });
}

// The two unnamed doubles are ignored, and the change is timed like a plain block with the curve
// from the options.
void View::animateWithDuration_spring(double duration, double delay, double, double, unsigned options,
                                      const Animations& animations, Completion completion) {
    animateWithDuration(duration, delay, options, animations, std::move(completion));
}

// The repeat bit is cleared because a repeating block returns before scheduling its completion,
// and a caller of a transition would then wait for it in vain.
void View::transitionWithView(const std::shared_ptr<View>&, double duration, unsigned options,
                              const Animations& animations, Completion completion) {
    animateWithDuration(duration, 0, options & ~unsigned(kAnimationOptionRepeat), animations, std::move(completion));
}

// Capturing by reference works because the closure runs before this call returns. With a null
// view, or a source that has no superview, nothing is swapped but the completion is still
// scheduled.
void View::transitionFromView_toView(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to,
                                     double duration, unsigned options, Completion completion) {
    animateWithDuration(
        duration, 0, options & ~unsigned(kAnimationOptionRepeat),
        [&] {
            if (!from || !to) return;
            if (auto sup = from->superview()) {
                // The new view goes in first, since the old one marks its place among the siblings
                // and loses that place on removal.
                sup->insertSubview_aboveSubview(to, from);
                from->removeFromSuperview();
            }
        },
        std::move(completion));
}

void View::performWithoutAnimation(const Animations& animations) {
    // Puts back the earlier value instead of true, so a nested call, or one made while animations
    // are off, does not turn them on.
    bool was = g_enabled;
    g_enabled = false;
    if (animations) animations();
    g_enabled = was;
}

void View::beginAnimations(const std::string& animationId) {
    Context c;
    c.id = animationId;
    g_contexts.push_back(std::move(c));
}

// Like the setters after it, this changes the innermost open block and does nothing when no block
// is open.
void View::setAnimationDuration(double d) {
    if (!g_contexts.empty()) g_contexts.back().duration = d;
}
void View::setAnimationDelay(double d) {
    if (!g_contexts.empty()) g_contexts.back().delay = d;
}
void View::setAnimationCurve(AnimationCurve c) {
    if (!g_contexts.empty()) g_contexts.back().curve = c;
}
void View::setAnimationRepeatCount(double n) {
    if (!g_contexts.empty()) g_contexts.back().repeatCount = n;
}
void View::setAnimationRepeatAutoreverses(bool r) {
    if (!g_contexts.empty()) g_contexts.back().autoreverses = r;
}
void View::setAnimationBeginsFromCurrentState(bool) {}
void View::setAnimationWillStart(std::function<void(const std::string&)> handler) {
    if (!g_contexts.empty()) g_contexts.back().willStart = std::move(handler);
}
void View::setAnimationDidStop(std::function<void(const std::string&, bool)> handler) {
    if (!g_contexts.empty()) g_contexts.back().didStop = std::move(handler);
}

// Closes the innermost block and schedules its callbacks from the settings it has at this moment,
// so the setters must come before the commit. Without an open block it does nothing.
void View::commitAnimations() {
    if (g_contexts.empty()) return;
    Context c = std::move(g_contexts.back());
    g_contexts.pop_back();
    if (!g_enabled) c.duration = c.delay = 0;
    // Comes before the repeat check, so an endless block still reports its start.
    if (c.willStart) dispatchAfter(c.delay, [f = c.willStart, id = c.id] { f(id); });
    // An infinite repeat count has no end time to schedule, so the stop handler is not called.
    if (std::isinf(c.repeatCount)) return;
    if (c.didStop) {
        // A duration of 0.2 repeated 3 times with autoreverse lasts 1.2 seconds, plus the delay
        // once.
        double total = c.delay + c.duration * repeats(c.repeatCount, c.autoreverses);
        dispatchAfter(total, [f = c.didStop, id = c.id] { f(id, true); });
    }
}

void View::setAnimationsEnabled(bool enabled) { g_enabled = enabled; }
bool View::areAnimationsEnabled() { return g_enabled; }

// A running closure takes precedence over an open begin/commit block, whichever of them was
// started last.
double View::inheritedAnimationDuration() {
    if (!g_enabled) return 0;
    if (!g_blockTimings.empty()) return g_blockTimings.back().duration;
    if (!g_contexts.empty()) return g_contexts.back().duration;
    return 0;
}

// Answers whether changes made now should animate. The outputs can be filled in even when the
// result is false, as happens with a zero duration, so callers must go by the result.
bool currentAnimationBlockTiming(double& duration, double& delay, AnimationCurve& curve) {
    if (!g_enabled) return false;
    if (!g_blockTimings.empty()) {
        duration = g_blockTimings.back().duration;
        delay = g_blockTimings.back().delay;
        curve = g_blockTimings.back().curve;
    } else if (!g_contexts.empty()) {
        duration = g_contexts.back().duration;
        delay = g_contexts.back().delay;
        curve = g_contexts.back().curve;
    } else {
        return false;
    }
    return duration > 0;
}

// ---- Layer ----------------------------------------------------------------------------------------------

bool Layer::masksToBounds() const { return view_->clipsToBounds(); }
// The layer stores none of these properties itself: they are read from and written to the view, so
// the two cannot disagree.
void Layer::setMasksToBounds(bool m) { view_->setClipsToBounds(m); }
double Layer::opacity() const { return view_->alpha(); }
void Layer::setOpacity(double o) { view_->setAlpha(o); }
Point Layer::position() const { return view_->center(); }
void Layer::setPosition(Point p) { view_->setCenter(p); }
Rect Layer::bounds() const { return view_->bounds(); }
void Layer::setBounds(const Rect& r) { view_->setBounds(r); }
Rect Layer::frame() const { return view_->frame(); }
void Layer::setFrame(const Rect& r) { view_->setFrame(r); }
AffineTransform Layer::affineTransform() const { return view_->transform(); }
void Layer::setAffineTransform(const AffineTransform& t) { view_->setTransform(t); }
bool Layer::isHidden() const { return view_->isHidden(); }
void Layer::setHidden(bool h) { view_->setHidden(h); }
Color Layer::backgroundColor() const { return view_->backgroundColor(); }
void Layer::setBackgroundColor(const Color& c) { view_->setBackgroundColor(c); }

namespace {
// Gives animations added without a key distinct names, such as animation-1 and animation-2, so
// they do not replace one another.
uint64_t g_animationSerial = 0;

void notifyStop(const std::shared_ptr<LayerAnimation>& a, bool finished) {
    if (a->delegate) a->delegate->animationDidStop_finished(*a, finished);
    if (a->completion) a->completion(finished);
}
}  // namespace

// Stores the animation under its key, applies its end state if it asks for that, and schedules the
// start and stop notices. An infinite animation gets no stop notice from here and stays until it
// is removed.
void Layer::addAnimation(std::shared_ptr<LayerAnimation> animation, const std::string& keyIn) {
    if (!animation) return;
    std::string key = keyIn.empty() ? "animation-" + std::to_string(++g_animationSerial) : keyIn;
    // A key holds one animation at a time; the one it replaces is told it stopped unfinished.
    removeAnimationForKey(key);
    animations_.emplace_back(key, animation);
    if (Presentation::enabled()) Presentation::noteLayerAnimation(*view_, *animation);
    if (animation->keepsEndState()) animation->applyEndState(*this);
    // Held weakly so that a long animation does not keep the view alive. If the view is gone by
    // the end, the stop is still reported as finished.
    std::weak_ptr<View> weakView = view_->weak_from_this();
    if (animation->delegate) {
        dispatchAfter(animation->beginTime, [animation] {
            if (animation->delegate) animation->delegate->animationDidStart(*animation);
        });
    }
    double total = animation->totalDuration();
    if (std::isinf(total)) return;
    dispatchAfter(total, [weakView, animation, key] {
        auto v = weakView.lock();
        if (v) {
            auto& list = v->layer().animations_;
            // Both key and object must match: the key may since have been given to another
            // animation, which this older timer must not remove.
            auto it = std::find_if(list.begin(), list.end(),
                                   [&](auto& e) { return e.first == key && e.second == animation; });
            if (it == list.end()) return;  // removed earlier: already told
            if (animation->removedOnCompletion) list.erase(it);
        }
        notifyStop(animation, true);
    });
}

void Layer::removeAnimationForKey(const std::string& key) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& e) { return e.first == key; });
    if (it == animations_.end()) return;
    // Copied out before the erase, which destroys the list's own reference. The notice goes
    // through dispatchMain and carries that copy, so the animation lives until it is told.
    auto a = it->second;
    animations_.erase(it);
    dispatchMain([a] { notifyStop(a, false); });
}

void Layer::removeAllAnimations() {
    // The list is taken over first, so the layer is empty before a stop notice is handed out.
    // Clearing afterwards gives the moved-from vector a definite state.
    auto list = std::move(animations_);
    animations_.clear();
    for (auto& e : list) dispatchMain([a = e.second] { notifyStop(a, false); });
}

std::shared_ptr<LayerAnimation> Layer::animationForKey(const std::string& key) const {
    for (auto& e : animations_)
        if (e.first == key) return e.second;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& e : animations_) keys.push_back(e.first);
    return keys;
}

// ---- Animations ------------------------------------------------------------------------------------------

double LayerAnimation::totalDuration() const {
    // Returned as infinity for addAnimation to recognize, since such an animation has no end to
    // schedule.
    if (std::isinf(repeatCount)) return repeatCount;
    // With beginTime 0.5, duration 1, repeatCount 2 and autoreverse this is 4.5: the start offset
    // counts once, the passes four times.
    return beginTime + duration * std::max(1.0, repeatCount) * (autoreverses ? 2 : 1);
}

// Sets the property named by the key path, provided the value holds the matching type. An unknown
// path or a mismatch, such as a Point for "opacity", changes nothing and returns false.
bool LayerAnimation::applyValue(Layer& layer, const std::string& k, const AnimationValue& v) {
    const double* d = std::get_if<double>(&v);
    const Point* p = std::get_if<Point>(&v);
    if (k == "opacity" && d) {
        layer.setOpacity(*d);
    } else if (k == "position" && p) {
        layer.setPosition(*p);
    } else if (k == "position.x" && d) {
        layer.setPosition({*d, layer.position().y});
    } else if (k == "position.y" && d) {
        layer.setPosition({layer.position().x, *d});
    } else if (k == "bounds" && std::holds_alternative<Rect>(v)) {
        layer.setBounds(std::get<Rect>(v));
    } else if (k == "bounds.size" && std::holds_alternative<Size>(v)) {
        Rect b = layer.bounds();
        b.size = std::get<Size>(v);
        layer.setBounds(b);
    } else if (k == "transform" && std::holds_alternative<AffineTransform>(v)) {
        layer.setAffineTransform(std::get<AffineTransform>(v));
    } else if ((k == "transform.rotation" || k == "transform.rotation.z") && d) {
        // Rotation replaces the angle rather than adding to it, while the current scale on both
        // axes is carried over.
        AffineTransform t = layer.affineTransform();
        layer.setAffineTransform(AffineTransform::makeScale(t.scaleX(), t.scaleY()).concat(AffineTransform::makeRotation(*d)));
    } else if (k == "transform.scale" && d) {
        double angle = layer.affineTransform().rotationAngle();
        layer.setAffineTransform(AffineTransform::makeScale(*d, *d).concat(AffineTransform::makeRotation(angle)));
    } else if ((k == "transform.scale.x" || k == "transform.scale.y") && d) {
        AffineTransform t = layer.affineTransform();
        // The axis not named keeps its scale: with scales 2 and 3, setting "transform.scale.x" to
        // 5 gives 5 and 3, and the angle is kept.
        double sx = k == "transform.scale.x" ? *d : t.scaleX(), sy = k == "transform.scale.y" ? *d : t.scaleY();
        layer.setAffineTransform(AffineTransform::makeScale(sx, sy).concat(AffineTransform::makeRotation(t.rotationAngle())));
    } else if (k == "backgroundColor" && std::holds_alternative<Color>(v)) {
        layer.setBackgroundColor(std::get<Color>(v));
    } else if (k == "cornerRadius" && d) {
        layer.cornerRadius = *d;
    } else if (k == "borderWidth" && d) {
        layer.borderWidth = *d;
    } else {
        return false;
    }
    return true;
}

std::shared_ptr<BasicAnimation> BasicAnimation::create(const std::string& keyPath) {
    auto a = std::make_shared<BasicAnimation>();
    a->keyPath = keyPath;
    return a;
}

// toValue decides the end state when it is set, and byValue is then ignored. Otherwise a numeric
// byValue is added to the start: from 10 by 5 ends at 15. With neither, the layer is left alone.
void BasicAnimation::applyEndState(Layer& layer) const {
    if (!std::holds_alternative<std::monostate>(toValue)) {
        applyValue(layer, keyPath, toValue);
    } else if (auto by = std::get_if<double>(&byValue)) {
        double from = 0;
        if (auto f = std::get_if<double>(&fromValue)) from = *f;
        applyValue(layer, keyPath, from + *by);
    }
}

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::create(const std::string& keyPath) {
    auto a = std::make_shared<KeyframeAnimation>();
    a->keyPath = keyPath;
    return a;
}

// A non-empty path takes precedence and moves the position, whatever keyPath says; otherwise the
// last key value is applied. With both empty nothing changes.
void KeyframeAnimation::applyEndState(Layer& layer) const {
    if (!path.empty())
        applyValue(layer, "position", path.back());
    else if (!keyValues.empty())
        applyValue(layer, keyPath, keyValues.back());
}

std::shared_ptr<AnimationGroup> AnimationGroup::create() { return std::make_shared<AnimationGroup>(); }

// Children are applied in list order, so when two set the same property the later one wins. Null
// entries are skipped.
void AnimationGroup::applyEndState(Layer& layer) const {
    for (auto& a : animations)
        if (a) a->applyEndState(layer);
}

std::shared_ptr<Transition> Transition::create(const std::string& type, const std::string& subtype) {
    auto t = std::make_shared<Transition>();
    t->type = type;
    t->subtype = subtype;
    return t;
}

}  // namespace platform
