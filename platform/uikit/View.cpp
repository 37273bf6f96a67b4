#include "platform/uikit/View.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Presentation.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScreenMoves.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TopScreen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace platform {

View::View(const Rect& frame) {
    center_ = frame.center();
    bounds_ = Rect(0, 0, frame.width(), frame.height());
}

View::~View() {
    for (auto& s : subviews_)
        if (s) s->superview_.reset();
    for (auto& g : gestures_) g->attach(nullptr);
}

std::shared_ptr<View> View::create(const Rect& frame) { return std::make_shared<View>(frame); }

namespace {
std::atomic<uint64_t> g_displayGeneration{0};

// The screen area changed since the window last drew; beyond a few rectangles, their union.
constexpr size_t kMaxDamageRects = 16;
std::mutex g_damageMu;
View::ScreenDamage g_damage;
std::vector<ScreenMove> g_moves;  // guarded by g_damageMu

void addDamage(const Rect& screenRect) {
    const Rect r = screenRect.intersection(Screen::mainScreen().bounds());
    if (r.isEmpty()) return;
    {
        std::lock_guard lock(g_damageMu);
        if (!g_damage.whole) {
            if (g_damage.rects.size() >= kMaxDamageRects) {
                Rect all = g_damage.rects.front();
                for (const Rect& d : g_damage.rects) all = all.unionWith(d);
                g_damage.rects.assign(1, all);
            }
            g_damage.rects.push_back(r);
        }
    }
    g_displayGeneration.fetch_add(1, std::memory_order_relaxed);
}

Point toSuper(const View* v, Point p);
template <class Convert>
Rect boundsOfConvertedCorners(const Rect& r, Convert convert);

// Whether a view drawn over others hides all of r (in its superview's coordinates): a plain opaque
// rectangle around it.
bool covers(const View& over, const Rect& r) {
    const Color& bg = over.backgroundColor();
    if (over.isHidden() || over.alpha() < 1 || bg.a < 1 || bg.patternImage || !over.transform().isIdentity() ||
        over.layer().cornerRadius > 0)
        return false;
    const Rect f = over.frame();
    return f.minX() <= r.minX() && f.minY() <= r.minY() && f.maxX() >= r.maxX() && f.maxY() >= r.maxY();
}

// Whether a sibling drawn over v (a later subview of sup) hides all of r (in sup's coordinates).
bool coveredAbove(const View& v, const View& sup, const Rect& r) {
    const auto& siblings = sup.subviews();
    auto above = std::find_if(siblings.begin(), siblings.end(), [&v](const auto& s) { return s.get() == &v; });
    if (above == siblings.end()) return false;
    for (++above; above != siblings.end(); ++above)
        if (*above && covers(**above, r)) return true;
    return false;
}

// Where a rectangle of v (in its bounds coordinates) shows on the screen: carried up, cut by every
// ancestor that clips; nothing where a view on the way is hidden or it lies under an opaque sibling drawn
// over it, or at a root that is no window.
std::optional<Rect> shownOnScreen(const View* v, Rect r) {
    for (;;) {
        if (v->isHidden() || !(v->alpha() >= 0.01)) return std::nullopt;
        if (v->clipsToBounds()) {
            r = r.intersection(v->bounds());
            if (r.isEmpty()) return std::nullopt;
        }
        r = boundsOfConvertedCorners(r, [v](Point p) { return toSuper(v, p); });
        auto sup = v->superview();
        if (!sup) {
            if (!dynamic_cast<const Window*>(v)) return std::nullopt;
            r = r.intersection(Screen::mainScreen().bounds());
            if (r.isEmpty()) return std::nullopt;
            return r;
        }
        if (coveredAbove(*v, *sup, r)) return std::nullopt;
        v = sup.get();
    }
}

void damageFrom(const View* v, const Rect& r) {
    if (auto shown = shownOnScreen(v, r)) addDamage(*shown);
}

// ---- Scrolled content that moves as one ----
//
// A window can move what it drew of such a view instead of drawing it again: its content is the same
// picture shifted, so long as the view hides all that lies under it (opaque, clipping, square) and
// nothing between it and the screen blends, turns or scales it.

constexpr double kDrawingReach = 2;  // points around a view's bounds its glyphs or antialiased edges may touch

bool movesAsOne(const View& v) {
    const Color& bg = v.backgroundColor();
    const Layer& layer = v.layer();
    if (!v.clipsToBounds() || bg.a < 1 || bg.patternImage || layer.cornerRadius > 0 || layer.borderWidth > 0 ||
        layer.contents || !drawsOnlyItsLayer(v))
        return false;
    std::shared_ptr<View> held;  // keeps the ancestor being looked at
    for (const View* u = &v; u; held = u->superview(), u = held.get()) {
        if (u->isHidden() || u->alpha() < 1 || !u->transform().isIdentity()) return false;
        if (u != &v && u->clipsToBounds() && u->layer().cornerRadius > 0) return false;
        if (Presentation::enabled()) {
            const Presentation::Values shown = Presentation::presented(*u);
            if (!(shown.center == u->center()) || shown.alpha != u->alpha() || !(shown.transform == u->transform()))
                return false;
        }
    }
    return true;
}

// Whether a view draws anything of its own (not counting its subviews); a view not drawn yet may.
bool drawsOwnContent(const View& v) {
    const Layer& layer = v.layer();
    return !v.backgroundColor().isClear() || layer.borderWidth > 0 || layer.shadowOpacity > 0 || layer.contents ||
           !drawsOnlyItsLayer(v) || dynamic_cast<const ImageView*>(&v) || dynamic_cast<const Label*>(&v);
}

// A plain opaque or tinted fill over all of `area` with nothing else drawn: the same over every point, so
// content moving under it moves the mix alike (a dimming layer over the page).
bool uniformCover(const View& v, const Rect& frameOnScreen, const Rect& area) {
    if (Presentation::enabled()) {
        const Presentation::Values shown = Presentation::presented(v);
        if (!(shown.center == v.center()) || !(shown.transform == v.transform())) return false;
    }
    const Layer& layer = v.layer();
    if (v.backgroundColor().patternImage || layer.borderWidth > 0 || layer.shadowOpacity > 0 || layer.contents ||
        layer.cornerRadius > 0 || !drawsOnlyItsLayer(v) || dynamic_cast<const ImageView*>(&v) ||
        dynamic_cast<const Label*>(&v) || !v.transform().isIdentity())
        return false;
    for (const auto& sub : v.subviews())
        if (sub && !sub->isHidden() && sub->alpha() >= 0.01) return false;
    const Rect& f = frameOnScreen;
    return f.minX() <= area.minX() && f.minY() <= area.minY() && f.maxX() >= area.maxX() && f.maxY() >= area.maxY();
}

// Where a view and its subtree may draw, in its superview's coordinates.
std::optional<Rect> drawnExtent(const View& v) {
    if (v.isHidden()) return std::nullopt;
    if (Presentation::enabled()) {
        // A view in the middle of an animation is drawn with values the model no longer holds (a notice
        // fading out after its alpha was set to 0): it may lie anywhere over the area.
        const Presentation::Values shown = Presentation::presented(v);
        if (!(shown.center == v.center()) || shown.alpha != v.alpha() || !(shown.transform == v.transform()))
            return Rect(-1e9, -1e9, 2e9, 2e9);
    }
    if (!(v.alpha() >= 0.01)) return std::nullopt;
    std::optional<Rect> inBounds;
    auto add = [&](const Rect& r) { inBounds = inBounds ? inBounds->unionWith(r) : r; };
    if (drawsOwnContent(v)) {
        const Layer& layer = v.layer();
        double reach = kDrawingReach + std::max(0.0, layer.borderWidth);
        if (layer.shadowOpacity > 0)
            reach += std::max(0.0, layer.shadowRadius) +
                     std::max(std::fabs(layer.shadowOffset.width), std::fabs(layer.shadowOffset.height));
        add(v.bounds().insetBy(-reach, -reach));
    }
    for (const auto& sub : v.subviews())
        if (sub)
            if (auto e = drawnExtent(*sub)) add(*e);
    if (inBounds && v.clipsToBounds()) {
        *inBounds = inBounds->intersection(v.bounds().insetBy(-kDrawingReach, -kDrawingReach));
        if (inBounds->isEmpty()) return std::nullopt;
    }
    if (!inBounds) return std::nullopt;
    return boundsOfConvertedCorners(*inBounds, [&v](Point p) { return toSuper(&v, p); });
}

// A rectangle of v (bounds coordinates) in screen points, clipped by nothing.
Rect unclippedOnScreen(const View* v, Rect r) {
    std::shared_ptr<View> held;
    for (const View* u = v; u; held = u->superview(), u = held.get())
        r = boundsOfConvertedCorners(r, [u](Point p) { return toSuper(u, p); });
    return r;
}

// A view over a moving area that draws nothing itself, clips nothing and stands still (a bar's holder
// over the whole screen): its subviews are looked at one by one, so what lies between them (most of the
// strip under a bar with a button at its other end) is moved and not drawn again.
constexpr size_t kMaxSubviewsLookedAtApart = 16;

bool drawnAsItsSubviewsApart(const View& v) {
    if (v.isHidden() || !(v.alpha() >= 0.01) || drawsOwnContent(v) || v.clipsToBounds() ||
        v.subviews().size() > kMaxSubviewsLookedAtApart)
        return false;
    if (Presentation::enabled()) {
        const Presentation::Values shown = Presentation::presented(v);
        if (!(shown.center == v.center()) || shown.alpha != v.alpha() || !(shown.transform == v.transform()))
            return false;
    }
    return true;
}

// The screen areas (points) that views drawn over v reach inside `area`: what a move must draw again.
std::vector<Rect> drawnOver(const View& v, const Rect& area) {
    std::vector<Rect> out;
    std::function<void(const View&, const View*)> consider = [&](const View& over, const View* sup) {
        if (uniformCover(over, sup ? unclippedOnScreen(sup, over.frame()) : over.frame(), area)) return;
        if (drawnAsItsSubviewsApart(over)) {
            for (const auto& sub : over.subviews())
                if (sub) consider(*sub, &over);
            return;
        }
        auto e = drawnExtent(over);
        if (!e) return;
        const Rect r = (sup ? unclippedOnScreen(sup, *e) : *e).intersection(area);
        if (!r.isEmpty()) out.push_back(r);
    };
    const View* u = &v;
    std::shared_ptr<View> held;
    for (auto sup = u->superview(); sup; held = sup, u = held.get(), sup = sup->superview()) {
        const auto& siblings = sup->subviews();
        auto at = std::find_if(siblings.begin(), siblings.end(), [u](const auto& s) { return s.get() == u; });
        if (at == siblings.end()) continue;
        for (++at; at != siblings.end(); ++at)
            if (*at) consider(**at, sup.get());
    }
    // Windows above the one v is in.
    const auto windows = Window::windows();
    auto at = std::find_if(windows.begin(), windows.end(), [u](const auto& w) { return w.get() == u; });
    if (at != windows.end())
        for (++at; at != windows.end(); ++at)
            if (*at) consider(**at, nullptr);
    return out;
}

// Records a move of `area` (the content moved by from - to + shifted); the damage taken so far that
// lies in it moves with it. A second moving area in one frame is drawn again whole instead.
void addMove(const Rect& area, Point frameOrigin, Point from, Point to, Point anchor, Point shifted = {}) {
    {
        std::lock_guard lock(g_damageMu);
        if (!g_damage.whole) {
            const Point by{from.x - to.x + shifted.x, from.y - to.y + shifted.y};
            auto& moves = g_moves;
            auto same = std::find_if(moves.begin(), moves.end(),
                                     [&](const auto& m) { return m.area == area && m.frameOrigin == frameOrigin; });
            if (same == moves.end() && !moves.empty()) {
                g_damage.rects.push_back(area);
            } else {
                // Earlier damage inside the area now lies where the move took it (a point of slack for
                // the pixel the window rounds a move to).
                const size_t before = g_damage.rects.size();
                for (size_t i = 0; i < before && !(by == Point{}); ++i) {
                    const Rect r = g_damage.rects[i].intersection(area);
                    if (r.isEmpty()) continue;
                    const Rect moved = r.offsetBy(by.x, by.y).insetBy(-1, -1).intersection(area);
                    if (!moved.isEmpty()) g_damage.rects.push_back(moved);
                }
                if (same == moves.end()) {
                    moves.push_back({area, frameOrigin, from, to, shifted, anchor});
                } else {
                    same->to = to;
                    same->shifted = same->shifted + shifted;
                    same->anchor = anchor;
                }
            }
            if (g_damage.rects.size() > kMaxDamageRects) {
                Rect all = g_damage.rects.front();
                for (const Rect& d : g_damage.rects) all = all.unionWith(d);
                g_damage.rects.assign(1, all);
            }
        }
    }
    g_displayGeneration.fetch_add(1, std::memory_order_relaxed);
}

// The bounds' origin of v moved (its size kept): recorded as a move when its content moves as one.
bool damageAsMove(const View& v, Point from, Point to) {
    if (!movesAsOne(v)) return false;
    auto area = shownOnScreen(&v, v.bounds());
    if (!area) return true;  // nothing of it shows: nothing to draw
    const Point by{from.x - to.x, from.y - to.y};
    // Views over the area stay where they are: their place, and where the move carries their pixels.
    const std::vector<Rect> over = drawnOver(v, *area);
    addMove(*area, unclippedOnScreen(&v, Rect(to.x, to.y, 0, 0)).origin, from, to, v.contentAnchor());
    for (const Rect& r : over) {
        addDamage(r);
        addDamage(r.offsetBy(by.x, by.y).insetBy(-1, -1).intersection(*area));
    }
    return true;
}

// Whether the screen shows v as its model says (no animation of it running).
bool unanimated(const View& v) {
    if (!Presentation::enabled()) return true;
    const Presentation::Values shown = Presentation::presented(v);
    return shown.center == v.center() && shown.alpha == v.alpha() && shown.transform == v.transform();
}

// A view that shows nothing of itself but its subviews, where they are (no fill, picture, text, clip or
// kept picture; untransformed, anchored at its middle, not animated): its frame's size may change under
// them unseen.
bool showsOnlyItsSubviews(const View& v) {
    const Layer& layer = v.layer();
    return v.transform().isIdentity() && !v.clipsToBounds() && !drawsOwnContent(v) && !layer.shouldRasterize &&
           layer.anchorPoint == Point(0.5, 0.5) && unanimated(v);
}
}  // namespace

void View::shiftContent(View& holder, Point by) {
    if (by == Point{}) return;
    // Quiet only where the step cannot show: between this view and the holder each view on the way shows
    // only its subviews, and what lies beside the way draws nothing (it would stay while the offset moved).
    bool quiet = movesAsOne(*this);
    for (const View* u = &holder; quiet && u != this;) {
        auto sup = u->superview();
        if (!sup || !showsOnlyItsSubviews(*u)) {
            quiet = false;
            break;
        }
        for (const auto& s : sup->subviews())
            if (s && s.get() != u && drawnExtent(*s)) quiet = false;
        u = sup.get();
    }
    for (const auto& s : holder.subviews())
        if (quiet && s && !unanimated(*s)) quiet = false;
    if (!quiet) {
        const Point moved = holder.convertPoint_toView(by, this) - holder.convertPoint_toView(Point{}, this);
        for (const auto& s : holder.subviews())
            if (s) s->setCenter(s->center() + by);
        contentAnchor_ = contentAnchor_ + moved;
        setBounds(Rect(bounds_.origin + moved, bounds_.size));
        damageFrom(this, bounds_);  // its content lands on pixels of its new anchor: drawn anew
        return;
    }
    for (const auto& s : holder.subviews())
        if (s) s->center_ = s->center_ + by;
    holder.noteRasterChange();
    const Point from = bounds_.origin;
    bounds_.origin = from + by;
    contentAnchor_ = contentAnchor_ + by;
    if (auto area = shownOnScreen(this, bounds_))
        addMove(*area, unclippedOnScreen(this, Rect(bounds_.origin.x, bounds_.origin.y, 0, 0)).origin, from,
                bounds_.origin, contentAnchor_, by);
}

uint64_t View::displayGeneration() { return g_displayGeneration.load(std::memory_order_relaxed); }

void View::noteDisplayChange() {
    {
        std::lock_guard lock(g_damageMu);
        g_damage.whole = true;
        g_damage.rects.clear();
        g_moves.clear();
    }
    g_displayGeneration.fetch_add(1, std::memory_order_relaxed);
}

void Presentation::markScreenArea(const Rect& rect) { addDamage(rect); }

std::optional<Rect> Presentation::shownScreenArea(const View& view, const Rect& rect) { return shownOnScreen(&view, rect); }

View::ScreenDamage View::takeScreenDamage() {
    ScreenFrameDamage taken = takeScreenFrameDamage();
    if (!taken.damage.whole)
        for (const ScreenMove& m : taken.moves) taken.damage.rects.push_back(m.area);
    return std::move(taken.damage);
}

ScreenFrameDamage takeScreenFrameDamage() {
    std::lock_guard lock(g_damageMu);
    ScreenFrameDamage taken{std::exchange(g_damage, View::ScreenDamage{}), std::exchange(g_moves, {})};
    if (taken.damage.whole) taken.moves.clear();
    return taken;
}

namespace {
std::mutex g_layerOnlyMu;
std::vector<const std::type_info*>& layerOnlyClasses() {
    static auto* classes =
        new std::vector<const std::type_info*>{&typeid(View), &typeid(Window), &typeid(ScrollView), &typeid(Button)};
    return *classes;
}
}  // namespace

void declareDrawsOnlyItsLayer(const std::type_info& viewClass) {
    std::lock_guard lock(g_layerOnlyMu);
    auto& classes = layerOnlyClasses();
    if (std::find_if(classes.begin(), classes.end(), [&](const auto* t) { return *t == viewClass; }) == classes.end())
        classes.push_back(&viewClass);
}

bool drawsOnlyItsLayer(const View& view) {
    const std::type_info& type = typeid(view);
    std::lock_guard lock(g_layerOnlyMu);
    const auto& classes = layerOnlyClasses();
    return std::find_if(classes.begin(), classes.end(), [&](const auto* t) { return *t == type; }) != classes.end();
}

void View::setNeedsDisplay() {
    needsDisplay_ = true;
    noteRasterChange();
    damageFrom(this, bounds_);
}

void View::setNeedsDisplayInRect(const Rect& rect) {
    needsDisplay_ = true;
    noteRasterChange();
    damageFrom(this, rect);
}

void View::noteRasterChange() const {
    std::shared_ptr<View> held;  // keeps the ancestor being looked at
    for (const View* u = this; u; held = u->superview(), u = held.get())
        if (u->layer_.shouldRasterize) u->layer_.rasterStale = true;
}

void View::damageInSuperview(const Rect& rect, bool evenIfHidden) const {
    // A change in a kept picture's subtree, shown or not (a hidden label's new text shows when it does).
    if (auto sup = superview()) sup->noteRasterChange();
    if (!evenIfHidden && (hidden_ || !(alpha_ >= 0.01))) return;
    if (auto sup = superview()) {
        if (!coveredAbove(*this, *sup, rect)) damageFrom(sup.get(), rect);
    }
    else if (dynamic_cast<const Window*>(this))
        addDamage(rect);
}

// ---- Geometry ---------------------------------------------------------------------------------------

Rect View::frame() const {
    Rect local(-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height());
    if (transform_.isIdentity()) return local.offsetBy(center_.x, center_.y);
    return transform_.apply(local).offsetBy(center_.x, center_.y);
}

void View::setFrame(const Rect& f) {
    Size old = bounds_.size;
    Point oldCenter = center_;
    const Rect oldFrame = frame();
    center_ = f.center();
    if (Presentation::enabled() && !(oldCenter == center_)) Presentation::noteCenter(*this, oldCenter, center_);
    if (transform_.isIdentity()) {
        bounds_.size = f.size;
    } else {
        // Undefined on the platform for a non-identity transform; keep the frame's size unscaled.
        double sx = transform_.scaleX(), sy = transform_.scaleY();
        bounds_.size = Size(sx ? f.width() / sx : f.width(), sy ? f.height() / sy : f.height());
    }
    if (!(old == bounds_.size)) applyAutoresizing(old);
    if (!(oldCenter == center_) || !(old == bounds_.size)) {
        // Only the size of a view that shows nothing but its subviews: they stay where they are (those
        // that resize with it mark their own change), so nothing on the screen changed.
        if (oldFrame.origin == frame().origin && showsOnlyItsSubviews(*this)) {
            if (auto sup = superview()) sup->noteRasterChange();
            return;
        }
        damageInSuperview(oldFrame);
        damageInSuperview(frame());
    }
}

void View::setBounds(const Rect& b) {
    Size old = bounds_.size;
    if (!(bounds_ == b)) {
        noteRasterChange();
        // Scrolled content or a new size: the view's area before and after, or the move of what it drew.
        const Rect before = frame();
        const Point from = bounds_.origin;
        bounds_ = b;
        if (!(old == b.size) || !damageAsMove(*this, from, b.origin)) {
            damageInSuperview(before);
            if (!(frame() == before)) damageInSuperview(frame());
        }
    }
    bounds_ = b;
    if (!(old == bounds_.size)) applyAutoresizing(old);
}

void View::setCenter(Point c) {
    if (center_ == c) return;
    if (Presentation::enabled()) Presentation::noteCenter(*this, center_, c);
    damageInSuperview(frame());
    center_ = c;
    damageInSuperview(frame());
}

void View::setTransform(const AffineTransform& t) {
    if (transform_ == t) return;
    if (Presentation::enabled()) Presentation::noteTransform(*this, transform_, t);
    damageInSuperview(frame());
    transform_ = t;
    damageInSuperview(frame());
}

void View::setAlpha(double a) {
    if (alpha_ == a) return;
    if (Presentation::enabled()) Presentation::noteAlpha(*this, alpha_, a);
    damageInSuperview(frame(), true);
    alpha_ = a;
}

void View::setHidden(bool h) {
    if (hidden_ != h) damageInSuperview(frame(), true);
    hidden_ = h;
}

void View::setBackgroundColor(const Color& c) {
    if (backgroundColor_ == c) return;  // re-set by timers and updates: nothing to draw
    backgroundColor_ = c;
    setNeedsDisplay();
}

void View::setContentMode(ContentMode m) {
    contentMode_ = m;
    setNeedsDisplay();
}

Color View::tintColor() const {
    if (hasTint_) return tintColor_;
    if (auto s = superview()) return s->tintColor();
    return Color(0, 0.478, 1.0, 1);
}

void View::setTintColor(const Color& c) {
    tintColor_ = c;
    hasTint_ = true;
}

namespace {
// One axis of autoresizing: position p and length l inside a superview length that changes from oldL to
// newL; flexible parts share the change in proportion to their sizes (equally when all are zero).
void resizeAxis(double& p, double& l, double oldL, double newL, bool flexStart, bool flexLen, bool flexEnd) {
    double delta = newL - oldL;
    if (delta == 0 || (!flexStart && !flexLen && !flexEnd)) return;
    double end = oldL - p - l;
    double parts[3] = {flexStart ? std::max(p, 0.0) : 0, flexLen ? std::max(l, 0.0) : 0,
                       flexEnd ? std::max(end, 0.0) : 0};
    double sum = parts[0] + parts[1] + parts[2];
    int count = int(flexStart) + int(flexLen) + int(flexEnd);
    auto share = [&](int i, bool flex) {
        if (!flex) return 0.0;
        return sum > 0 ? delta * parts[i] / sum : delta / count;
    };
    double ds = share(0, flexStart), dl = share(1, flexLen);
    p += ds;
    l += dl;
}
}  // namespace

void View::applyAutoresizing(Size oldSize) {
    if (autoresizesSubviews_) {
        auto subs = subviews_;
        for (auto& s : subs) {
            unsigned m = s->autoresizingMask_;
            if (m == kAutoresizingNone) continue;
            Rect f = s->frame();
            double x = f.x(), w = f.width(), y = f.y(), h = f.height();
            resizeAxis(x, w, oldSize.width, bounds_.width(), m & kAutoresizingFlexibleLeftMargin,
                       m & kAutoresizingFlexibleWidth, m & kAutoresizingFlexibleRightMargin);
            resizeAxis(y, h, oldSize.height, bounds_.height(), m & kAutoresizingFlexibleTopMargin,
                       m & kAutoresizingFlexibleHeight, m & kAutoresizingFlexibleBottomMargin);
            s->setFrame(Rect(x, y, w, h));
        }
    }
    setNeedsLayout();
    boundsSizeDidChange(oldSize);
}

// ---- Tree -------------------------------------------------------------------------------------------

bool View::isDescendantOfView(const View* view) const {
    if (!view) return false;
    for (const View* v = this; v; v = v->superview_.lock().get())
        if (v == view) return true;
    return false;
}

std::shared_ptr<View> View::rootView() {
    std::shared_ptr<View> v = weak_from_this().lock();
    while (v) {
        auto s = v->superview();
        if (!s) break;
        v = s;
    }
    return v;
}

std::shared_ptr<Window> View::window() const {
    const View* v = this;
    std::shared_ptr<View> s;
    while ((s = v->superview_.lock())) v = s.get();
    if (!dynamic_cast<const Window*>(v)) return nullptr;
    return std::static_pointer_cast<Window>(const_cast<View*>(v)->weak_from_this().lock());
}

void View::moveToWindow(Window* w, bool before) {
    if (before)
        willMoveToWindow(w);
    else
        didMoveToWindow();
    auto subs = subviews_;
    for (auto& s : subs) s->moveToWindow(w, before);
}

void View::insertAt(const std::shared_ptr<View>& view, size_t index) {
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    std::shared_ptr<View> keep = view;
    auto oldSuper = view->superview();
    if (oldSuper.get() == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t from = size_t(it - subviews_.begin());
        subviews_.erase(it);
        if (index > from) index--;
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + long(index), view);
        view->damageInSuperview(view->frame());
        return;
    }
    Window* oldWindow = view->window().get();
    Window* newWindow = window().get();
    if (!newWindow && dynamic_cast<Window*>(this)) newWindow = static_cast<Window*>(this);
    bool windowChanges = oldWindow != newWindow;
    view->willMoveToSuperview(this);
    if (windowChanges) view->moveToWindow(newWindow, true);
    if (oldSuper) oldSuper->removeSubviewInternal(view.get());
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + long(index), view);
    view->superview_ = weak_from_this();
    // Subviews added while `view` was being made (in its constructor, before anything owned it) could
    // not learn their superview then; they do now, or touches and conversions would stop at them.
    for (auto& child : view->subviews_)
        if (child->superview_.expired()) child->superview_ = view;
    view->damageInSuperview(view->frame());
    if (dynamic_cast<Window*>(this)) noteScreenChange();
    didAddSubview(view.get());
    view->didMoveToSuperview();
    if (windowChanges) view->moveToWindow(newWindow, false);
    setNeedsLayout();
}

void View::removeSubviewInternal(View* v) {
    willRemoveSubview(v);
    v->damageInSuperview(v->frame());
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [v](auto& s) { return s.get() == v; });
    if (it != subviews_.end()) subviews_.erase(it);
    v->superview_.reset();
}

void View::addSubview(const std::shared_ptr<View>& view) { insertAt(view, subviews_.size() + 1); }

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) { insertAt(view, index); }

void View::insertSubview_aboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(view);
    insertAt(view, size_t(it - subviews_.begin()) + 1);
}

void View::insertSubview_belowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(view);
    insertAt(view, size_t(it - subviews_.begin()));
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    // Already drawn last: the screen shows the same, nothing to draw again.
    if (it == subviews_.end() || std::next(it) == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
    keep->damageInSuperview(keep->frame());
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end() || it == subviews_.begin()) return;
    auto keep = *it;
    // Marked where it shows before it goes under the others (after, an opaque sibling may hide it, and
    // the screen would keep showing it there).
    keep->damageInSuperview(keep->frame());
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
}

void View::exchangeSubviewAtIndex_withSubviewAtIndex(size_t a, size_t b) {
    if (a >= subviews_.size() || b >= subviews_.size()) return;
    std::swap(subviews_[a], subviews_[b]);
    subviews_[a]->damageInSuperview(subviews_[a]->frame());
    subviews_[b]->damageInSuperview(subviews_[b]->frame());
}

void View::removeFromSuperview() {
    auto sup = superview();
    if (!sup) return;
    std::shared_ptr<View> keep;
    for (auto& s : sup->subviews_)
        if (s.get() == this) keep = s;
    Responder* fr = Responder::currentFirstResponder();
    if (auto* frView = dynamic_cast<View*>(fr); frView && frView->isDescendantOfView(this)) frView->resignFirstResponder();
    Window* w = window().get();
    willMoveToSuperview(nullptr);
    if (w) moveToWindow(nullptr, true);
    sup->removeSubviewInternal(this);
    didMoveToSuperview();
    if (w) moveToWindow(nullptr, false);
    sup->setNeedsLayout();
    if (dynamic_cast<Window*>(sup.get())) noteScreenChange();
}

void View::removeAllSubviews() {
    auto subs = subviews_;
    for (auto& s : subs) s->removeFromSuperview();
}

std::shared_ptr<View> View::viewWithTag(long tag) {
    if (tag_ == tag) return weak_from_this().lock();
    for (auto& s : subviews_)
        if (auto v = s->viewWithTag(tag)) return v;
    return nullptr;
}

// ---- Layout -----------------------------------------------------------------------------------------

void View::setNeedsLayout() {
    needsLayout_ = true;
    // The way down to it, so a walk of a tree with nothing to lay out stops at its root.
    for (std::shared_ptr<View> u = superview(); u && !u->subtreeNeedsLayout_; u = u->superview())
        u->subtreeNeedsLayout_ = true;
    if (layoutScheduled_) return;
    std::weak_ptr<View> weak = weak_from_this();
    if (weak.expired()) return;  // not owned yet (inside a constructor): laid out when asked
    layoutScheduled_ = true;
    RunLoop::main().post([weak] {
        if (auto v = weak.lock()) {
            v->layoutScheduled_ = false;
            v->layoutIfNeeded();
        }
    });
}

void View::layoutIfNeeded() {
    if (!needsLayout_ && !subtreeNeedsLayout_) return;
    subtreeNeedsLayout_ = false;
    if (needsLayout_) {
        needsLayout_ = false;
        auto vc = viewController();
        if (vc) vc->viewWillLayoutSubviews();
        layoutSubviews();
        if (vc) vc->viewDidLayoutSubviews();
    }
    auto subs = subviews_;
    for (auto& s : subs) s->layoutIfNeeded();
}

Size View::sizeThatFits(Size) const { return bounds_.size; }

void View::sizeToFit() {
    Rect f = frame();
    Size s = sizeThatFits(bounds_.size);
    setFrame(Rect(f.origin, s));
}

// ---- Hit testing and coordinates ---------------------------------------------------------------------

namespace {
Point toSuper(const View* v, Point p) {
    Rect b = v->bounds();
    Point rel{p.x - b.x() - b.width() / 2, p.y - b.y() - b.height() / 2};
    Point t = v->transform().apply(rel);
    return {t.x + v->center().x, t.y + v->center().y};
}
Point fromSuper(const View* v, Point q) {
    Rect b = v->bounds();
    Point rel{q.x - v->center().x, q.y - v->center().y};
    Point t = v->transform().isIdentity() ? rel : v->transform().inverted().apply(rel);
    return {t.x + b.x() + b.width() / 2, t.y + b.y() + b.height() / 2};
}
// The upright rectangle around a rectangle's four corners once each is converted (a turned view's
// rectangle grows to hold the turned one).
template <class Convert>
Rect boundsOfConvertedCorners(const Rect& r, Convert convert) {
    Point a = convert(Point{r.minX(), r.minY()});
    Point b = convert(Point{r.maxX(), r.maxY()});
    Point c = convert(Point{r.maxX(), r.minY()});
    Point d = convert(Point{r.minX(), r.maxY()});
    double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
    double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
    return {x0, y0, x1 - x0, y1 - y0};
}
}  // namespace

bool View::pointInside(Point point) const { return bounds_.contains(point); }

std::shared_ptr<View> View::hitTest(Point point) {
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    if (!pointInside(point)) return nullptr;
    auto subs = subviews_;
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (auto hit = (*it)->hitTest(fromSuper(it->get(), point))) return hit;
    }
    return weak_from_this().lock();
}

Point View::convertPointToRoot(Point p) const {
    const View* v = this;
    while (v) {
        p = toSuper(v, p);
        v = v->superview_.lock().get();
    }
    return p;
}

Point View::convertPointFromRoot(Point p) const {
    std::vector<const View*> chain;
    for (const View* v = this; v; v = v->superview_.lock().get()) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuper(*it, p);
    return p;
}

Point View::convertPoint_toView(Point p, const View* view) const {
    Point root = convertPointToRoot(p);
    return view ? view->convertPointFromRoot(root) : root;
}

Point View::convertPoint_fromView(Point p, const View* view) const {
    Point root = view ? view->convertPointToRoot(p) : p;
    return convertPointFromRoot(root);
}

Rect View::convertRect_toView(const Rect& r, const View* view) const {
    return boundsOfConvertedCorners(r, [&](Point p) { return convertPoint_toView(p, view); });
}

Rect View::convertRect_fromView(const Rect& r, const View* view) const {
    return boundsOfConvertedCorners(r, [&](Point p) { return convertPoint_fromView(p, view); });
}

// ---- Gestures, responders ----------------------------------------------------------------------------

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    if (!g) return;
    if (g->view() && g->view() != this) g->view()->removeGestureRecognizer(g.get());
    if (std::find(gestures_.begin(), gestures_.end(), g) != gestures_.end()) return;
    g->attach(this);
    gestures_.push_back(g);
}

void View::removeGestureRecognizer(const GestureRecognizer* g) {
    auto it = std::find_if(gestures_.begin(), gestures_.end(), [g](auto& x) { return x.get() == g; });
    if (it == gestures_.end()) return;
    (*it)->attach(nullptr);
    gestures_.erase(it);
}

bool View::endEditing(bool force) {
    auto* fr = dynamic_cast<View*>(Responder::currentFirstResponder());
    if (!fr || !fr->isDescendantOfView(this)) return false;
    if (fr->resignFirstResponder()) return true;
    if (force) {
        setFirstResponderRaw(nullptr);
        return true;
    }
    return false;
}

Responder* View::nextResponder() const {
    if (auto vc = viewController_.lock()) return vc.get();
    return superview_.lock().get();
}

}  // namespace platform
