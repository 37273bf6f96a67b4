/*
 * Remembers timed changes of a view's centre, alpha and transform and works out the value to draw
 * at a given moment. The note functions add entries to one store keyed by view address,
 * presented() lays the running ones over the model's values, and animatedScreenArea() turns them
 * into rectangles to redraw. While a Frame lives its moment replaces the clock, so reads during
 * one drawing agree; its end drops what is over. The store has no lock, so its users have to stay
 * on one thread.
 */
#include "platform/uikit/Presentation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"

namespace platform {

namespace {

enum class PresentationKind { Center, Alpha, Transform, Rotation, Scale };

// One running change of one property of one view.
struct PresentationEntry {
    // The store's key is a bare address; this reference tells whether the view that made the entry
    // is still the one living there.
    std::weak_ptr<View> view;
    PresentationKind kind = PresentationKind::Center;
    // The kind decides which pair counts: points for Center, numbers for Alpha, Rotation and
    // Scale, transforms for Transform.
    Point fromPoint, toPoint;
    double fromNumber = 0, toNumber = 0;
    AffineTransform fromTransform, toTransform;
    // Seconds on the main run loop's clock, with the delay already added, so the start may lie in
    // the future.
    double start = 0, duration = 0;
    double repeats = 1;  // infinite: until the layer animation is removed
    bool autoreverses = false;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::weak_ptr<const LayerAnimation> layerAnimation;  // set for a layer animation
    // Kept beside the weak pointer because an expired pointer and one that was never set look
    // alike.
    bool fromLayer = false;

    // A duration of 0.5 with 3 repeats and autoreverse ends 3 seconds after the start; infinite
    // repeats give an infinite end.
    double end() const { return start + duration * repeats * (autoreverses ? 2 : 1); }
};

struct PresentationStore {
    bool enabled = false;
    double frameTime = -1;  // inside a Frame: the moment it draws
    std::unordered_map<const View*, std::vector<PresentationEntry>> entries;
};

// Allocated and never deleted, so it is still there for views torn down while the program exits.
PresentationStore& presentationStore() {
    static auto* s = new PresentationStore();
    return *s;
}

double presentationNowSeconds() {
    const PresentationStore& s = presentationStore();
    return s.frameTime >= 0 ? s.frameTime : RunLoop::main().clockSeconds();
}

// Each curve maps 0 to 0 and 1 to 1 and stays between them, which animatedScreenArea relies on
// when it covers just the two ends of a move. At t = 0.25, EaseIn gives 0.0625, EaseOut 0.4375 and
// EaseInOut 0.15625.
double presentationEase(AnimationCurve curve, double t) {
    switch (curve) {
        case AnimationCurve::Linear: return t;
        case AnimationCurve::EaseIn: return t * t;
        case AnimationCurve::EaseOut: return t * (2 - t);
        case AnimationCurve::EaseInOut: return t * t * (3 - 2 * t);
    }
    return t;
}

// Progress 0..1 of an entry at `now`, or -1 once it is over.
double presentationProgress(const PresentationEntry& e, double now) {
    // A layer animation counts only while the layer still lists it under some key, so removing it
    // ends the entry at once, whatever time or repeats are left.
    if (e.fromLayer) {
        auto a = e.layerAnimation.lock();
        if (!a) return -1;
        auto v = e.view.lock();
        if (!v) return -1;
        bool listed = false;
        for (const auto& key : v->layer().animationKeys())
            if (v->layer().animationForKey(key) == a) listed = true;
        if (!listed) return -1;
    }
    // Written as a negation so that a NaN duration is over too, and the division below never sees
    // zero.
    if (!(e.duration > 0)) return -1;
    double t = (now - e.start) / e.duration;
    if (t < 0) return 0;  // still in its delay: the value from before
    // An endless entry has no end in time; the layer check above is what stops it.
    if (!std::isinf(e.repeats) && now >= e.end()) return -1;
    // The whole part counts finished passes and the fraction is the place in the current one; odd
    // passes run backwards under autoreverse. With a duration of 2, 3.5 seconds in: t = 1.75, pass
    // 1, fraction 0.75, turned round to 0.25.
    double cycle = std::floor(t);
    double f = t - cycle;
    if (e.autoreverses && (long long)cycle % 2 == 1) f = 1 - f;
    return presentationEase(e.curve, f);
}

double presentationMix(double a, double b, double f) {
    return a + (b - a) * f;
}

// Walks up to the root, which must be a visible window. The view's own alpha is not tested, only
// its ancestors': a view fading out already has the model alpha 0 while it is still being drawn.
bool presentationShowingOnScreen(const View& v) {
    const View* top = &v;
    for (auto s = v.superview(); s; s = s->superview()) {
        if (s->isHidden() || s->alpha() < 0.01) return false;
        top = s.get();
    }
    auto* w = dynamic_cast<const Window*>(top);
    return w && w->isVisible() && !v.isHidden();
}

// Where a view and what it does not clip of its subviews draw, in its superview's space: none when a
// transform or a shadow takes its drawing beyond its frames.
std::optional<Rect> presentationUprightExtent(const View& v) {
    if (!v.transform().isIdentity() || v.layer().shadowOpacity > 0) return std::nullopt;
    const Rect b = v.bounds();
    // Collected in the view's own bounds coordinates, which is the space the recursive call
    // answers in for each subview. One subview without an extent leaves the whole view without
    // one.
    Rect drawn = b;
    if (!v.clipsToBounds())
        for (const auto& sub : v.subviews()) {
            if (!sub || sub->isHidden()) continue;
            const std::optional<Rect> e = presentationUprightExtent(*sub);
            if (!e) return std::nullopt;
            drawn = drawn.unionWith(*e);
        }
    const Point anchor = v.layer().anchorPoint;
    // Moves the box from bounds to superview coordinates. Bounds {0, 0, 100, 50} with the anchor
    // at (0.5, 0.5) and the centre at (200, 80) shift by (150, 55); taking off the bounds' origin
    // allows for scrolled content.
    return drawn.offsetBy(v.center().x - anchor.x * b.width() - b.x(), v.center().y - anchor.y * b.height() - b.y());
}

PresentationKind presentationKindOf(Presentation::Property p) {
    switch (p) {
        case Presentation::Property::Center:
            return PresentationKind::Center;
        case Presentation::Property::Alpha:
            return PresentationKind::Alpha;
        case Presentation::Property::Transform:
            return PresentationKind::Transform;
    }
    return PresentationKind::Center;
}

void presentationPruneIfLarge();

// A block's change: starts from what shows now (an animation of the same property in flight stops).
void presentationNoteBlockChange(View& view, Presentation::Property property,
                                 const std::function<void(PresentationEntry&)>& fill) {
    PresentationStore& s = presentationStore();
    PresentationKind kind = presentationKindOf(property);
    auto it = s.entries.find(&view);
    // Read before the erasing below, because the entries about to go are what gives the value on
    // screen.
    Presentation::Values shown = Presentation::presented(view);
    // Where nothing of the property is in flight, what shows is the value before the change (the caller's
    // `from`): the model may hold the new value already (a frame's centre is set before it is told).
    bool inFlight = false;
    if (it != s.entries.end()) {
        const double now = presentationNowSeconds();
        for (const PresentationEntry& e : it->second)
            inFlight |= e.kind == kind && e.view.lock().get() == &view && presentationProgress(e, now) >= 0;
    }
    if (it != s.entries.end()) {
        auto& list = it->second;
        // Only the block entries of this kind go; a layer animation of the same property keeps
        // running until its layer drops it.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const PresentationEntry& e) { return !e.fromLayer && e.kind == kind; }),
                   list.end());
    }
    double duration = 0, delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    // Outside a block, or in one of no duration, the erasing above was the whole task: the new
    // model value shows at once.
    if (!currentAnimationBlockTiming(duration, delay, curve)) return;
    PresentationEntry e;
    e.view = view.weak_from_this();
    // A view that no shared_ptr owns cannot be followed weakly, so its change is not animated.
    if (e.view.expired()) return;
    e.kind = kind;
    e.start = RunLoop::main().clockSeconds() + delay;
    e.duration = duration;
    e.curve = curve;
    fill(e);
    // This may erase the view's own list and leave `it` dangling, so the list is looked up afresh
    // for the push at the end.
    presentationPruneIfLarge();
    // What shows now is where the movement starts.
    if (inFlight && kind == PresentationKind::Center) e.fromPoint = shown.center;
    // A linear fade from 0 to 1 that is sent back to 0 halfway starts from 0.5, not from the
    // model's 1, and so does not jump.
    if (inFlight && kind == PresentationKind::Alpha) e.fromNumber = shown.alpha;
    if (inFlight && kind == PresentationKind::Transform) e.fromTransform = shown.transform;
    s.entries[&view].push_back(e);
}

// Drops what is over, so that a window that draws no frames (minimised) keeps no growing list.
void presentationPruneIfLarge() {
    PresentationStore& s = presentationStore();
    // Counts views, not entries. Below the limit the sweep is skipped, which keeps noting a change
    // cheap; drawn frames do the same clearing when they end.
    if (s.entries.size() < 512) return;
    double now = RunLoop::main().clockSeconds();
    for (auto it = s.entries.begin(); it != s.entries.end();) {
        auto& list = it->second;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const PresentationEntry& e) {
                                      return e.view.expired() || presentationProgress(e, now) < 0;
                                  }),
                   list.end());
        // Erasing answers the next position, so the loop has no increment of its own.
        it = list.empty() ? s.entries.erase(it) : std::next(it);
    }
}

}  // namespace

// Sets just the flag. The note functions do not test it, so their callers have to ask enabled()
// first, and entries already held stay.
void Presentation::setEnabled(bool enabled) {
    presentationStore().enabled = enabled;
}
bool Presentation::enabled() {
    return presentationStore().enabled;
}

// Also ends a pinned frame moment, but leaves the enabled flag as it was.
void Presentation::reset() {
    presentationStore().entries.clear();
    presentationStore().frameTime = -1;
}

// Animations of views that show nowhere (hidden, clipped away, covered) need no frames.
bool Presentation::isAnimating() { return !animatedScreenArea().empty(); }

// The filler runs only inside a timed block. If a move is in flight, the start it sets is then
// replaced by the centre that shows.
void Presentation::noteCenter(View& view, Point from, Point to) {
    presentationNoteBlockChange(view, Property::Center, [&](PresentationEntry& e) {
        e.fromPoint = from;
        e.toPoint = to;
    });
}

void Presentation::noteAlpha(View& view, double from, double to) {
    presentationNoteBlockChange(view, Property::Alpha, [&](PresentationEntry& e) {
        e.fromNumber = from;
        e.toNumber = to;
    });
}

void Presentation::noteTransform(View& view, const AffineTransform& from, const AffineTransform& to) {
    presentationNoteBlockChange(view, Property::Transform, [&](PresentationEntry& e) {
        e.fromTransform = from;
        e.toTransform = to;
    });
}

// Turns a basic animation with a positive duration into an entry, taking absent values from the
// model. Other kinds of animation leave no entry, and unlike a block's change this one does not
// remove earlier entries.
void Presentation::noteLayerAnimation(View& view, const LayerAnimation& animation) {
    auto* basic = dynamic_cast<const BasicAnimation*>(&animation);
    if (!basic || !(basic->duration > 0)) return;
    PresentationEntry e;
    e.view = view.weak_from_this();
    if (e.view.expired()) return;
    e.fromLayer = true;
    // Held weakly, so remembering the animation does not keep it alive once the layer lets go of
    // it.
    e.layerAnimation = std::static_pointer_cast<const LayerAnimation>(animation.shared_from_this());
    e.start = RunLoop::main().clockSeconds() + basic->beginTime;
    e.duration = basic->duration;
    // A repeat count below 1, such as 0, still plays once; fractions above 1 and infinity pass
    // through.
    e.repeats = std::max(1.0, basic->repeatCount);
    e.autoreverses = basic->autoreverses;
    e.curve = basic->timingFunction;
    auto number = [](const AnimationValue& v, double fallback) {
        auto d = std::get_if<double>(&v);
        return d ? *d : fallback;
    };
    // An explicit end wins, then a relative one, else nothing moves: from 0.2, a byValue of 0.5
    // ends at 0.7.
    auto target = [&](double from) {
        if (auto d = std::get_if<double>(&basic->toValue)) return *d;
        if (auto d = std::get_if<double>(&basic->byValue)) return from + *d;
        return from;
    };
    const std::string& k = basic->keyPath;
    const AffineTransform t = view.transform();
    if (k == "opacity") {
        e.kind = PresentationKind::Alpha;
        e.fromNumber = number(basic->fromValue, view.alpha());
        e.toNumber = target(e.fromNumber);
    } else if (k == "position" || k == "position.x" || k == "position.y") {
        e.kind = PresentationKind::Center;
        Point c = view.center();
        // A lone number moves one axis and the other stays at the model's centre: position.x to 30
        // with the centre at (10, 20) gives (30, 20).
        auto point = [&](const AnimationValue& v, Point fallback) {
            if (auto p = std::get_if<Point>(&v)) return *p;
            if (auto d = std::get_if<double>(&v)) return k == "position.x" ? Point{*d, c.y} : Point{c.x, *d};
            return fallback;
        };
        e.fromPoint = point(basic->fromValue, c);
        e.toPoint = point(basic->toValue, c);
    } else if (k == "transform.rotation" || k == "transform.rotation.z") {
        e.kind = PresentationKind::Rotation;
        e.fromNumber = number(basic->fromValue, t.rotationAngle());
        e.toNumber = target(e.fromNumber);
    } else if (k == "transform.scale") {
        e.kind = PresentationKind::Scale;
        e.fromNumber = number(basic->fromValue, t.scaleX());
        e.toNumber = target(e.fromNumber);
    } else if (k == "transform") {
        e.kind = PresentationKind::Transform;
        auto tr = [&](const AnimationValue& v, const AffineTransform& fallback) {
            auto p = std::get_if<AffineTransform>(&v);
            return p ? *p : fallback;
        };
        e.fromTransform = tr(basic->fromValue, t);
        e.toTransform = tr(basic->toValue, t);
    } else {
        // Changes under another key path are not followed, and the view draws with its model
        // values.
        return;
    }
    presentationPruneIfLarge();
    // Added at the end, so where two entries change the same property the newer one has the last
    // word in presented().
    presentationStore().entries[&view].push_back(e);
}

// Starts from the model and applies the running entries in the order they were added. Finished
// entries are passed over, not erased, so reading leaves the store unchanged.
Presentation::Values Presentation::presented(const View& view) {
    Values v{view.center(), view.alpha(), view.transform()};
    PresentationStore& s = presentationStore();
    if (s.entries.empty()) return v;
    auto it = s.entries.find(&view);
    if (it == s.entries.end()) return v;
    double now = presentationNowSeconds();
    for (const PresentationEntry& e : it->second) {
        if (e.view.lock().get() != &view) continue;  // an address reused by a newer view
        double f = presentationProgress(e, now);
        if (f < 0) continue;
        switch (e.kind) {
            case PresentationKind::Center:
                v.center = {presentationMix(e.fromPoint.x, e.toPoint.x, f),
                            presentationMix(e.fromPoint.y, e.toPoint.y, f)};
                break;
            case PresentationKind::Alpha:
                v.alpha = presentationMix(e.fromNumber, e.toNumber, f);
                break;
            case PresentationKind::Transform: {
                const AffineTransform& a = e.fromTransform;
                const AffineTransform& b = e.toTransform;
                // Mixes the matrix element by element: from scale 1 to scale 3, halfway gives 2.
                v.transform = {presentationMix(a.a, b.a, f),   presentationMix(a.b, b.b, f),
                               presentationMix(a.c, b.c, f),   presentationMix(a.d, b.d, f),
                               presentationMix(a.tx, b.tx, f), presentationMix(a.ty, b.ty, f)};
                break;
            }
            case PresentationKind::Rotation: {
                // Keeps the scale found so far and puts in the new angle; the Scale case does the
                // reverse, so a turn and a scaling that run together both show, in either order.
                double sx = v.transform.scaleX(), sy = v.transform.scaleY();
                v.transform = AffineTransform::makeScale(sx, sy).concat(
                    AffineTransform::makeRotation(presentationMix(e.fromNumber, e.toNumber, f)));
                break;
            }
            case PresentationKind::Scale: {
                double sc = presentationMix(e.fromNumber, e.toNumber, f);
                v.transform = AffineTransform::makeScale(sc, sc).concat(AffineTransform::makeRotation(v.transform.rotationAngle()));
                break;
            }
        }
    }
    return v;
}

// Each rectangle covers the whole sweep of an entry, not its place at this moment, so what was
// drawn before is repainted as well. An empty answer is what isAnimating() takes as nothing left
// to draw.
std::vector<Rect> Presentation::animatedScreenArea() {
    std::vector<Rect> out;
    const double now = presentationNowSeconds();
    for (auto& [raw, list] : presentationStore().entries)
        for (const PresentationEntry& e : list) {
            auto v = e.view.lock();
            if (!v || presentationProgress(e, now) < 0 || !presentationShowingOnScreen(*v)) continue;
            const Rect b = v->bounds();
            // Where the view can be, in its superview's coordinates: around each centre it passes, as
            // large as any turn or scale of it can make it.
            double reach = std::hypot(b.width(), b.height()) / 2;
            // A view of 60 by 80 has a half diagonal of 50; scaled up to 2 it can reach 100 from
            // its centre. The floor of 1 covers the unscaled size when it shrinks.
            if (e.kind == PresentationKind::Scale)
                reach *= std::max({1.0, std::fabs(e.fromNumber), std::fabs(e.toNumber)});
            // The lengths of (a, b) and (c, d) are the scales along the two axes. The largest of
            // them, at least 1, widens the reach, and the largest shift is added on top.
            if (e.kind == PresentationKind::Transform)
                reach *= std::max({1.0, std::hypot(e.fromTransform.a, e.fromTransform.b), std::hypot(e.toTransform.a, e.toTransform.b),
                                   std::hypot(e.fromTransform.c, e.fromTransform.d), std::hypot(e.toTransform.c, e.toTransform.d)}) +
                         std::max({std::fabs(e.fromTransform.tx), std::fabs(e.toTransform.tx), std::fabs(e.fromTransform.ty),
                                   std::fabs(e.toTransform.ty)});
            Rect area = Rect{v->center().x - reach, v->center().y - reach, 2 * reach, 2 * reach};
            // A view that neither turns nor scales (no animation of either) fades where its drawing's
            // extent lies and moves as that extent: the box of it at the start and at the end covers every
            // place it passes (the curves stay between the two). A page fading or sliding beside the screen
            // then asks for no frames, where the circle of its half diagonal reached into the screen.
            const bool turning = std::any_of(list.begin(), list.end(), [&](const PresentationEntry& other) {
                // The view is compared too, since a list may hold entries of an older view that
                // had the same address.
                return other.kind != PresentationKind::Center && other.kind != PresentationKind::Alpha &&
                       other.view.lock() == v && presentationProgress(other, now) >= 0;
            });
            const std::optional<Rect> extent = turning ? std::nullopt : presentationUprightExtent(*v);
            if (e.kind == PresentationKind::Center && extent) {
                // The extent was measured at the model's centre, so it is shifted by the
                // difference: with the model at x = 300 and a start at x = 100, the box moves 200
                // to the left.
                auto at = [&](Point c) { return extent->offsetBy(c.x - v->center().x, c.y - v->center().y); };
                area = at(e.fromPoint).unionWith(at(e.toPoint));
            } else if (e.kind == PresentationKind::Alpha && extent) {
                // A fade stays where the view is (a move of it at the same time sweeps its own area).
                area = *extent;
            } else if (e.kind == PresentationKind::Center) {
                // A view that turns or has no extent gets a full square around both ends, joined
                // with the one around the model's centre.
                for (Point c : {e.fromPoint, e.toPoint}) area = area.unionWith(Rect{c.x - reach, c.y - reach, 2 * reach, 2 * reach});
            }
            auto sup = v->superview();
            // A window has no superview to clip or hide it, so its area goes out as it is.
            if (!sup) {
                out.push_back(area);
                continue;
            }
            // The area is in the superview's coordinates, so the superview is the one asked; a
            // part that does not show adds no rectangle.
            if (auto shown = shownScreenArea(*sup, area)) out.push_back(*shown);
        }
    return out;
}

// Frames must not nest: the inner one's end would put the outer one back on the running clock.
Presentation::Frame::Frame() {
    presentationStore().frameTime = RunLoop::main().clockSeconds();
}

Presentation::Frame::~Frame() {
    PresentationStore& s = presentationStore();
    // Judged by the moment that was drawn, not by the clock now, so an entry still running in this
    // frame outlasts it.
    double now = s.frameTime;
    for (auto it = s.entries.begin(); it != s.entries.end();) {
        auto& list = it->second;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const PresentationEntry& e) {
                                      return e.view.expired() || presentationProgress(e, now) < 0;
                                  }),
                   list.end());
        it = list.empty() ? s.entries.erase(it) : std::next(it);
    }
    // Negative means no frame: later reads use the live clock again.
    s.frameTime = -1;
}

}  // namespace platform
