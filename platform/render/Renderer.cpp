#include "platform/render/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/media/Image.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Presentation.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextMeasure.h"
#include "platform/uikit/Window.h"

namespace platform {

namespace {

constexpr double kInvisibleAlpha = 0.01;
constexpr double kOverhang = 2;  // points around a view's bounds its glyphs or antialiased edges may still touch

bool rectMissesPixels(cairo_t* cr, const Rect& r, const cairo_region_t* pixels);

// `seen`: when given, the only pixels of the frame where the label can show (pictures cover the rest): a
// text whose glyphs fall outside them is not laid out (a page's number under its picture, whose grey
// shows only at a part-covered edge).
void drawLabel(GraphicsContext& ctx, Label& label, const cairo_region_t* seen) {
    const Rect b = label.bounds();
    bool attributed = label.attributedText().has_value() && !label.attributedText()->empty();
    if (!attributed && label.text().empty()) return;
    Font font = label.font();
    int lines = label.numberOfLines();
    TextLayoutParams layoutParams;
    if (attributed)
        layoutParams.attributed = &*label.attributedText();
    else
        layoutParams.text = BoundedText::shownSource(label.text());
    layoutParams.font = font;
    layoutParams.maxWidth = b.width();
    layoutParams.numberOfLines = lines;
    layoutParams.lineBreakMode = label.lineBreakMode();
    layoutParams.alignment = label.textAlignment();
    Size size = TextMeasure::sizeOf(layoutParams);
    // One-line labels that shrink their font to fit the width.
    if (label.adjustsFontSizeToFitWidth() && lines == 1 && b.width() > 0) {
        TextLayoutParams natural = layoutParams;
        natural.maxWidth = 0;
        Size wide = TextMeasure::sizeOf(natural);
        if (wide.width > b.width()) {
            // A hair under the exact ratio: the scaled text rounds up and would be cut off again.
            double f = std::max(b.width() / wide.width * 0.98, label.minimumScaleFactor());
            font = font.withSize(font.pointSize * f);
            layoutParams.font = font;
            size = TextMeasure::sizeOf(layoutParams);
        }
    }
    double h = std::min(size.height, b.height());
    Rect textRect{b.x(), b.y() + std::max(0.0, (b.height() - h) / 2), b.width(), h};
    if (seen) {
        // Where the glyphs may land: the text's width placed as its alignment places it (the whole width
        // when that depends on the text's direction), its shadow's offset and the glyphs' overhang around.
        double x = b.x(), w = b.width();
        if (size.width < b.width()) {
            if (label.textAlignment() == TextAlignment::Center)
                x += (b.width() - size.width) / 2, w = size.width;
            else if (label.textAlignment() == TextAlignment::Left)
                w = size.width;
            else if (label.textAlignment() == TextAlignment::Right)
                x = b.maxX() - size.width, w = size.width;
        }
        Rect ink{x, textRect.y(), w, textRect.height()};
        if (!label.shadowColor().isClear()) ink = ink.unionWith(ink.offsetBy(label.shadowOffset().width, label.shadowOffset().height));
        if (rectMissesPixels(ctx.cairo(), ink.insetBy(-kOverhang, -kOverhang), seen)) return;
    }
    Color color = label.isHighlighted() ? label.highlightedTextColor() : label.textColor();
    if (!label.isEnabled()) color = color.withAlpha(color.a * 0.45);
    auto draw = [&](const Rect& r, const Color& c) {
        ctx.setFillColor(c);
        if (attributed)
            ctx.drawAttributedText(*label.attributedText(), r, font, label.textAlignment(), lines,
                                   label.lineBreakMode());
        else
            ctx.drawText(label.text(), r, font, label.textAlignment(), lines, label.lineBreakMode());
    };
    if (!label.shadowColor().isClear()) {
        Size o = label.shadowOffset();
        draw(textRect.offsetBy(o.width, o.height), label.shadowColor());
    }
    draw(textRect, color);
}

void drawShadow(GraphicsContext& ctx, View& view) {
    const Layer& layer = view.layer();
    if (layer.shadowOpacity <= 0 || layer.shadowColor.isClear()) return;
    if (view.backgroundColor().isClear()) return;  // a shadow follows the layer's filled shape
    Rect r = view.bounds().offsetBy(layer.shadowOffset.width, layer.shadowOffset.height);
    Color c = layer.shadowColor.withAlpha(layer.shadowColor.a * std::clamp(layer.shadowOpacity, 0.0, 1.0) * 0.5);
    ctx.setFillColor(c);
    // A soft edge: a few widening passes at falling alpha.
    int passes = std::clamp(int(layer.shadowRadius), 1, 4);
    for (int i = passes; i >= 1; --i) {
        ctx.setFillColor(c.withAlpha(c.a / passes));
        double grow = i * std::max(0.5, layer.shadowRadius / passes);
        ctx.fillRoundedRect(r.insetBy(-grow / 2, -grow / 2), layer.cornerRadius + grow / 2);
    }
}

// Points around a view's bounds its own drawing may reach: glyphs and strokes a little past them, a
// shadow by its offset and radius.
double ownReach(const View& view) {
    const Layer& layer = view.layer();
    double reach = kOverhang + std::max(0.0, layer.borderWidth);
    if (layer.shadowOpacity > 0) reach += std::max(0.0, layer.shadowRadius) +
                                          std::max(std::fabs(layer.shadowOffset.width), std::fabs(layer.shadowOffset.height));
    return reach;
}

// Whether anything a view draws of its own (shadow, background, picture, text, border, its draw hook)
// can land inside the current clip: a frame that draws a changed area skips the rest of the screen's
// views, their text above all, rather than laying them out for the clip to throw away.
bool ownDrawingMeetsClip(cairo_t* cr, const View& view) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const double reach = ownReach(view);
    const Rect b = view.bounds().insetBy(-reach, -reach);
    return b.maxX() > x0 && b.minX() < x1 && b.maxY() > y0 && b.minY() < y1;
}

// The values a view is drawn with; none when it draws nothing (hidden, invisible, broken geometry, which
// would leave Cairo in an error state and stop all later drawing).
std::optional<Presentation::Values> drawnValues(const View& view) {
    // In a window, running animations show their in-between values; the model holds the end state.
    const Presentation::Values shown = Presentation::enabled()
                                           ? Presentation::presented(view)
                                           : Presentation::Values{view.center(), view.alpha(), view.transform()};
    if (view.isHidden() || !(shown.alpha >= kInvisibleAlpha)) return std::nullopt;
    const Rect b = view.bounds();
    const AffineTransform& t = shown.transform;
    const Point c = shown.center;
    if (!std::isfinite(b.x()) || !std::isfinite(b.y()) || !std::isfinite(b.width()) || !std::isfinite(b.height()) ||
        !std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(t.a) || !std::isfinite(t.b) ||
        !std::isfinite(t.c) || !std::isfinite(t.d) || !std::isfinite(t.tx) || !std::isfinite(t.ty))
        return std::nullopt;
    return shown;
}

// From the superview's space to the view's bounds space, in a matrix as Cairo moves its own (the walk
// that reckons what is hidden does the same arithmetic as the drawing).
void enterBoundsSpace(cairo_matrix_t& m, const View& view, const Presentation::Values& shown) {
    const Rect b = view.bounds();
    const Point anchor = view.layer().anchorPoint;
    cairo_matrix_translate(&m, shown.center.x, shown.center.y);
    const AffineTransform& t = shown.transform;
    // A singular matrix would put Cairo in an error state: left out, as the context leaves it.
    if (!t.isIdentity() && t.a * t.d - t.b * t.c != 0) {
        cairo_matrix_t turn;
        cairo_matrix_init(&turn, t.a, t.b, t.c, t.d, t.tx, t.ty);
        cairo_matrix_multiply(&m, &turn, &m);
    }
    cairo_matrix_translate(&m, -b.width() * anchor.x - b.x(), -b.height() * anchor.y - b.y());
}

void enterBoundsSpace(GraphicsContext& ctx, const View& view, const Presentation::Values& shown) {
    const Rect b = view.bounds();
    const Point anchor = view.layer().anchorPoint;
    ctx.translate(shown.center.x, shown.center.y);
    if (!shown.transform.isIdentity()) ctx.concat(shown.transform);
    ctx.translate(-b.width() * anchor.x - b.x(), -b.height() * anchor.y - b.y());
}

// The content of an opaque clipping view (scrolled content) lands on whole device pixels, scrolled or
// not: a window that moves what it drew by a scroll shifts it by whole pixels, and a frame drawn anew
// must show the same picture (ScreenCanvas). What lands on a whole pixel is the view's content anchor
// (its content's first origin, carried along when the content's coordinates shift), so shifted content
// keeps its pixels. A surface's device scale (a high-density window's) is not in the context's matrix.
bool scrolledContentAligns(const View& view) {
    return !view.subviews().empty() && view.clipsToBounds() && view.backgroundColor().a >= 1;
}
void alignScrolledContent(cairo_matrix_t& m, double densityX, double densityY, Point anchor) {
    if (m.xy == 0 && m.yx == 0 && densityX > 0 && densityY > 0) {
        // Halves round up, wherever they lie (as ScreenCanvas reckons a move).
        const double ax = anchor.x * m.xx, ay = anchor.y * m.yy;
        m.x0 = std::floor((m.x0 + ax) * densityX + 0.5) / densityX - ax;
        m.y0 = std::floor((m.y0 + ay) * densityY + 0.5) / densityY - ay;
    }
}
void alignScrolledContent(cairo_t* cr, const View& view) {
    if (!scrolledContentAligns(view)) return;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double densityX = 1, densityY = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &densityX, &densityY);
    alignScrolledContent(m, densityX, densityY, view.contentAnchor());
    cairo_set_matrix(cr, &m);
}

// ---- Views hidden under opaque ones ----------------------------------------------------------------------
//
// A frame that draws a changed area draws nothing of a view's own that opaque views drawn after it cover
// there, and only the uncovered pixels of one they cover in part: a picture sliding over a page does not
// fill the backgrounds of every view under it anew at each frame. Reckoned in the surface's pixels, with
// what a view may draw taken outward and what it covers inward, so a pixel is left out only where a later
// view paints it opaquely whole (the picture is the same as drawing everything). Views with nothing to draw
// in the changed area, themselves or their subviews, are not visited at all.

struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    PixelBox meet(const PixelBox& o) const {
        PixelBox r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        return r.empty() ? PixelBox{} : r;
    }
    cairo_rectangle_int_t cairoRect() const { return {x0, y0, x1 - x0, y1 - y0}; }
};

// Beyond this many pixels nothing is reckoned (a far-off view is never a cover).
constexpr int kFarPixels = 1 << 24;
constexpr PixelBox kEverywhere{-kFarPixels, -kFarPixels, kFarPixels, kFarPixels};

// The pixels of the surface (user space with the identity matrix, times the device scale) a rectangle of
// the matrix's user space reaches (outward) or covers whole (inward; none unless the matrix keeps axes).
PixelBox pixelsOfRect(const cairo_matrix_t& m, double densityX, double densityY, const Rect& r, bool inward) {
    if (inward && (m.xy != 0 || m.yx != 0)) return {};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (Point p : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.minX(), r.maxY()}, Point{r.maxX(), r.maxY()}}) {
        double x = p.x, y = p.y;
        cairo_matrix_transform_point(&m, &x, &y);
        x *= densityX;
        y *= densityY;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    auto clamped = [](double v) { return int(std::clamp(v, double(-kFarPixels), double(kFarPixels))); };
    // A hair of slack: an edge on a pixel's border up to rounding is on it.
    constexpr double kSlack = 1e-6;
    if (inward)
        return PixelBox{clamped(std::ceil(x0 - kSlack)), clamped(std::ceil(y0 - kSlack)), clamped(std::floor(x1 + kSlack)),
                        clamped(std::floor(y1 + kSlack))}
            .meet(kEverywhere);
    return PixelBox{clamped(std::floor(x0)), clamped(std::floor(y0)), clamped(std::ceil(x1)), clamped(std::ceil(y1))};
}

// The part of a view's bounds its own drawing paints opaque whatever lies under it: an opaque colour
// fills the bounds (between the rounded corners' arcs, the band of full height). None for a colour
// with alpha or a pattern (its picture may have holes).
std::optional<Rect> opaqueArea(const View& view) {
    const Color bg = view.backgroundColor();
    if (bg.patternImage || !(bg.a >= 1)) return std::nullopt;
    const Rect b = view.bounds();
    const double radius = std::max(0.0, view.layer().cornerRadius);
    if (radius <= 0) return b;
    return Rect{b.x(), b.y() + radius, b.width(), b.height() - 2 * radius};
}

// The pixels an image view's picture paints opaque whole (`m`: its bounds space to the surface's user
// space): the background under it, and views under it, are never seen (a banner's slots fill their whole
// frame with their pictures at every frame of a slide; a page's number under its picture). Along an axis
// whose edges do not both fall on whole pixels, a pixel short of them, so rounding where a picture drawn one
// to one lands never shows one.
PixelBox pictureCover(const cairo_matrix_t& m, double dx, double dy, const View& view) {
    const auto* iv = dynamic_cast<const ImageView*>(&view);
    if (!iv) return {};
    const ImagePtr img = iv->displayedImage();
    if (!img || img->isEmpty() || !GraphicsContext::paintsOpaque(img)) return {};
    const Rect b = view.bounds();
    const Rect drawn = GraphicsContext::rectForContentMode({img->width(), img->height()}, b, view.contentMode());
    const double radius = std::max(0.0, view.layer().cornerRadius);
    // Copied one to one, the picture fills whole device pixels to its edges, wherever its edges fall in
    // points (a page at a scale such as 1.71): it hides all under them, within the bounds when they clip.
    if (GraphicsContext::DevicePixels p; GraphicsContext::drawnOneToOne(img, drawn, m, dx, dy, p)) {
        PixelBox cover{p.x0, p.y0, p.x1, p.y1};
        if (view.clipsToBounds())
            cover = cover.meet(pixelsOfRect(m, dx, dy, radius > 0 ? Rect{b.x(), b.y() + radius, b.width(), b.height() - 2 * radius} : b, true));
        return cover.empty() ? PixelBox{} : cover;
    }
    Rect shown = drawn.intersection(b);
    // Clipped to rounded corners: the band of full height is whole.
    if (view.clipsToBounds() && radius > 0) shown = shown.intersection(Rect{b.x(), b.y() + radius, b.width(), b.height() - 2 * radius});
    if (shown.isEmpty()) return {};
    const PixelBox inner = pixelsOfRect(m, dx, dy, shown, true);
    if (inner.empty()) return {};
    const PixelBox outer = pixelsOfRect(m, dx, dy, shown, false);
    const int insetX = inner.x0 == outer.x0 && inner.x1 == outer.x1 ? 0 : 1;
    const int insetY = inner.y0 == outer.y0 && inner.y1 == outer.y1 ? 0 : 1;
    const PixelBox cover{inner.x0 + insetX, inner.y0 + insetY, inner.x1 - insetX, inner.y1 - insetY};
    return cover.empty() ? PixelBox{} : cover;
}

PixelBox pictureCover(cairo_t* cr, const View& view) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double dx = 1, dy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &dx, &dy);
    return pictureCover(m, dx, dy, view);
}

// The screen's edges in the surface's pixels while a screen is drawn (drawScreen; none elsewhere): the
// screen is shown out to the whole pixels it touches, so a clip that reaches its edge reaches that whole
// pixel, not a part of it (at a scale such as 1.709 the screen ends inside a pixel, and each view clipped
// there would blend into that pixel over the ones under it: all of them drawn at every frame).
struct ScreenEdges {
    bool set = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // where the screen's points end, in pixels
};
thread_local ScreenEdges t_screenEdges;

// A clipping rectangle (`m`: its space to the surface's user space) with its edges that lie on or beyond
// the screen's moved out to the whole pixel there; unchanged under a turned matrix or outside a screen.
Rect clipReachingScreenPixels(const cairo_matrix_t& m, double densityX, double densityY, const Rect& r) {
    const ScreenEdges& s = t_screenEdges;
    if (!s.set || m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0) || !(densityX > 0) || !(densityY > 0)) return r;
    constexpr double kSlack = 1e-6;
    double x0 = (m.x0 + r.minX() * m.xx) * densityX, x1 = (m.x0 + r.maxX() * m.xx) * densityX;
    double y0 = (m.y0 + r.minY() * m.yy) * densityY, y1 = (m.y0 + r.maxY() * m.yy) * densityY;
    bool moved = false;
    auto out = [&](double& v, bool low, double edge) {
        if (low ? v <= edge + kSlack : v >= edge - kSlack) {
            const double whole = low ? std::floor(edge + kSlack) : std::ceil(edge - kSlack);
            if (low ? whole < v : whole > v) v = whole, moved = true;
        }
    };
    out(x0, true, s.x0), out(x1, false, s.x1), out(y0, true, s.y0), out(y1, false, s.y1);
    if (!moved) return r;
    const double px0 = (x0 / densityX - m.x0) / m.xx, px1 = (x1 / densityX - m.x0) / m.xx;
    const double py0 = (y0 / densityY - m.y0) / m.yy, py1 = (y1 / densityY - m.y0) / m.yy;
    return Rect{px0, py0, px1 - px0, py1 - py0};
}

// The same for the context's current matrix and target: a fill whose edge lies on the screen's edge fills
// that whole edge pixel, as a clip there takes it in (a fill cut inside the pixel would blend the screen's
// colour into it, and its clip would take Cairo's general path through a mask).
Rect rectReachingScreenPixels(cairo_t* cr, const Rect& r) {
    if (!t_screenEdges.set) return r;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double dx = 1, dy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &dx, &dy);
    return clipReachingScreenPixels(m, dx, dy, r);
}

// Storage an occlusion keeps from frame to frame (one per thread, taken by the frame being drawn): the walk
// lists the same few dozen views at every frame, and its lists then cost no allocations.
struct OcclusionStorage {
    struct Slot {
        const View* view = nullptr;
        uint32_t entry = 0;
    };
    std::vector<Slot> index;
    std::vector<size_t> drawing;
};

struct ScreenOcclusion {
    struct Entry {
        const View* view;
        PixelBox reach;      // all the view's own drawing may touch (within its clipping superviews)
        PixelBox cover;      // what it paints opaque whole
        PixelBox pictureCover;  // what its picture paints opaque whole: hides only views it hides whole
        size_t size = 1;     // entries of its subtree, itself included
        bool border = false;  // a border, stroked over its subviews: never left out
        bool visited = false;  // anything to draw, itself or its subviews
        bool hidden = false;   // its own drawing left out
        cairo_region_t* partly = nullptr;    // drawn in part: the pixels left
        // A label the pictures hide in part, drawn whole: the pixels the pictures leave, where its text may show.
        cairo_region_t* textSeen = nullptr;
    };
    PixelBox frame;  // the frame's clip
    double densityX = 1, densityY = 1;
    std::vector<Entry> entries;  // in the order drawn
    // What nothing drawn covers opaque, the pictures included (the screen's colour under them: an opaque
    // picture replaces every pixel it covers whole, so the colour under it never shows).
    cairo_region_t* screenLeft = nullptr;

    ScreenOcclusion() {
        entries.swap(spareEntries());
        entries.clear();
        std::swap(storage_, spareStorage());
        storage_.index.clear();
    }
    ScreenOcclusion(const ScreenOcclusion&) = delete;
    ScreenOcclusion& operator=(const ScreenOcclusion&) = delete;
    ~ScreenOcclusion() {
        for (Entry& e : entries) {
            if (e.partly) cairo_region_destroy(e.partly);
            if (e.textSeen) cairo_region_destroy(e.textSeen);
        }
        if (screenLeft) cairo_region_destroy(screenLeft);
        entries.clear();
        entries.swap(spareEntries());
        std::swap(storage_, spareStorage());
    }

    // The view's entry (null when the walk did not list it).
    const Entry* find(const View* view) const {
        const std::vector<OcclusionStorage::Slot>& index = storage_.index;
        if (index.empty()) return nullptr;
        const size_t mask = index.size() - 1;
        for (size_t i = slotOf(view) & mask;; i = (i + 1) & mask) {
            if (index[i].view == view) return &entries[index[i].entry];
            if (!index[i].view) return nullptr;
        }
    }

    // Walks a view as the drawing does (the same skips, places and clips) and lists it and its subtree.
    // `m` is its superview's matrix.
    void collect(const View& view, cairo_matrix_t m, const PixelBox& outer, const PixelBox& inner, bool inGroup) {
        const auto shown = drawnValues(view);
        if (!shown) return;
        enterBoundsSpace(m, view, *shown);
        const bool group = inGroup || shown->alpha < 1;
        const Rect b = view.bounds();
        const double reach = ownReach(view);
        const size_t at = entries.size();
        entries.push_back({.view = &view,
                           .reach = pixelsOfRect(m, densityX, densityY, b.insetBy(-reach, -reach), false).meet(outer),
                           .border = view.layer().borderWidth > 0 && !view.layer().borderColor.isClear()});
        if (auto area = opaqueArea(view); area && !group) {
            // A fill without rounded corners reaches the whole pixels along the screen's edge (fillBackground).
            if (!(view.layer().cornerRadius > 0)) area = clipReachingScreenPixels(m, densityX, densityY, *area);
            entries[at].cover = pixelsOfRect(m, densityX, densityY, *area, true).meet(inner);
        }
        else if (!group)
            entries[at].pictureCover = pictureCover(m, densityX, densityY, view).meet(inner);
        // A clipping view outside the frame hides its subviews too (as in the drawing).
        const bool meetsFrame = !entries[at].reach.meet(frame).empty();
        if (!view.subviews().empty() && (meetsFrame || !view.clipsToBounds())) {
            PixelBox subOuter = outer, subInner = inner;
            if (view.clipsToBounds()) {
                subOuter = subOuter.meet(pixelsOfRect(m, densityX, densityY, b, false));
                const double radius = std::max(0.0, view.layer().cornerRadius);
                const Rect clip = radius > 0 ? b.insetBy(radius, radius) : clipReachingScreenPixels(m, densityX, densityY, b);
                subOuter = subOuter.meet(pixelsOfRect(m, densityX, densityY, clip, false));
                subInner = subInner.meet(pixelsOfRect(m, densityX, densityY, clip, true));
            }
            if (scrolledContentAligns(view)) alignScrolledContent(m, densityX, densityY, view.contentAnchor());
            for (const auto& sub : view.subviews())
                if (sub) collect(*sub, m, subOuter, subInner, group);
        }
        entries[at].size = entries.size() - at;
    }

    // From the last drawn to the first: what the later ones cover decides what is left of each.
    void decide() {
        const size_t n = entries.size();
        std::vector<size_t>& drawing = storage_.drawing;  // views drawing anything of their own before each entry
        drawing.assign(n + 1, 0);
        cairo_region_t* covered = cairo_region_create();
        // With the pictures' covers too. A view they hide in part is drawn whole: its edge pixels drawn
        // through a clip may come out a level apart from the same drawn whole.
        cairo_region_t* coveredWithPictures = cairo_region_create();
        for (size_t i = n; i-- > 0;) {
            Entry& e = entries[i];
            const PixelBox own = e.reach.meet(frame);
            bool left = !own.empty(), whole = false;
            if (left && !cairo_region_is_empty(coveredWithPictures)) {
                const cairo_rectangle_int_t r = own.cairoRect();
                switch (cairo_region_contains_rectangle(coveredWithPictures, &r)) {
                    case CAIRO_REGION_OVERLAP_IN:
                        e.hidden = true;
                        left = e.border;
                        whole = true;
                        break;
                    case CAIRO_REGION_OVERLAP_PART:
                        if (dynamic_cast<const Label*>(e.view)) {
                            e.textSeen = cairo_region_create_rectangle(&r);
                            cairo_region_subtract(e.textSeen, coveredWithPictures);
                        }
                        break;
                    case CAIRO_REGION_OVERLAP_OUT: break;
                }
            }
            if (left && !whole && !cairo_region_is_empty(covered)) {
                const cairo_rectangle_int_t r = own.cairoRect();
                switch (cairo_region_contains_rectangle(covered, &r)) {
                    case CAIRO_REGION_OVERLAP_IN:
                        e.hidden = true;
                        left = e.border;
                        break;
                    case CAIRO_REGION_OVERLAP_PART:
                        e.partly = cairo_region_create_rectangle(&r);
                        cairo_region_subtract(e.partly, covered);
                        break;
                    case CAIRO_REGION_OVERLAP_OUT: break;
                }
            }
            drawing[i] = left ? 1 : 0;
            const PixelBox cover = e.cover.meet(frame);
            if (!cover.empty()) {
                const cairo_rectangle_int_t r = cover.cairoRect();
                cairo_region_union_rectangle(covered, &r);
                cairo_region_union_rectangle(coveredWithPictures, &r);
            }
            const PixelBox picture = e.pictureCover.meet(frame);
            if (!picture.empty()) {
                const cairo_rectangle_int_t r = picture.cairoRect();
                cairo_region_union_rectangle(coveredWithPictures, &r);
            }
        }
        // Counts before each entry: a subtree draws something when its span counts any.
        size_t sum = 0;
        for (size_t i = 0; i <= n; ++i) {
            const size_t here = i < n ? drawing[i] : 0;
            drawing[i] = sum;
            sum += here;
        }
        for (size_t i = 0; i < n; ++i) entries[i].visited = drawing[i + entries[i].size] > drawing[i];
        buildIndex();
        const cairo_rectangle_int_t all = frame.cairoRect();
        screenLeft = cairo_region_create_rectangle(&all);
        cairo_region_subtract(screenLeft, covered);
        cairo_region_destroy(coveredWithPictures);
        cairo_region_destroy(covered);
    }

private:
    static size_t slotOf(const View* view) { return size_t((uintptr_t(view) >> 4) * 0x9E3779B97F4A7C15ull >> 32); }
    // The views' entries by address, in a table at most half full (the first entry of a view listed twice wins).
    void buildIndex() {
        std::vector<OcclusionStorage::Slot>& index = storage_.index;
        size_t slots = 16;
        while (slots < 2 * entries.size()) slots *= 2;
        index.assign(slots, {});
        const size_t mask = slots - 1;
        for (size_t e = 0; e < entries.size(); ++e)
            for (size_t i = slotOf(entries[e].view) & mask;; i = (i + 1) & mask) {
                if (index[i].view == entries[e].view) break;
                if (!index[i].view) {
                    index[i] = {entries[e].view, uint32_t(e)};
                    break;
                }
            }
    }
    static std::vector<Entry>& spareEntries() {
        thread_local std::vector<Entry> spare;
        return spare;
    }
    static OcclusionStorage& spareStorage() {
        thread_local OcclusionStorage spare;
        return spare;
    }
    OcclusionStorage storage_;
};

bool rectMissesPixels(cairo_t* cr, const Rect& r, const cairo_region_t* pixels) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double dx = 1, dy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &dx, &dy);
    const PixelBox box = pixelsOfRect(m, dx, dy, r, false);
    if (box.empty()) return true;
    const cairo_rectangle_int_t c = box.cairoRect();
    return cairo_region_contains_rectangle(pixels, &c) == CAIRO_REGION_OVERLAP_OUT;
}

// The occlusion of the screen being drawn (drawScreen), for the views in it; none elsewhere.
thread_local const ScreenOcclusion* t_occlusion = nullptr;

// A view that clips its content and subviews: to its bounds, rounded as its corners are.
void clipToBounds(GraphicsContext& ctx, const Rect& b, double radius) {
    if (radius > 0) {
        ctx.clipToRoundedRect(b, radius);
        return;
    }
    cairo_matrix_t m;
    cairo_get_matrix(ctx.cairo(), &m);
    double dx = 1, dy = 1;
    cairo_surface_get_device_scale(cairo_get_target(ctx.cairo()), &dx, &dy);
    ctx.clipToRect(clipReachingScreenPixels(m, dx, dy, b));
}

// Clips to a region of the surface's pixels, whatever the current matrix.
void clipToPixels(cairo_t* cr, const cairo_region_t* region) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double dx = 1, dy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &dx, &dy);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    for (int i = 0, n = cairo_region_num_rectangles(region); i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        cairo_rectangle(cr, r.x / dx, r.y / dy, r.width / dx, r.height / dy);
    }
    cairo_clip(cr);
    cairo_set_matrix(cr, &m);
}

// The opacity a view drawn as one fill paints its background at (drawsAsOneFill); 1 otherwise.
thread_local double t_fillOpacity = 1;

// Whether all a view draws is its background, one fill of one colour: a plain view with nothing in it,
// no picture, border, shadow, draw hook or kept picture (a screen-wide dimming over the reader). Drawn
// translucent, its colour painted at the opacity inside its bounds gives the pixels of a group painted at
// that opacity (its antialiased edge pixels a step off at most), without clearing and blending a picture
// as large as the box around the frame's changed area at every frame.
bool drawsAsOneFill(const View& view) {
    const Layer& layer = view.layer();
    const Color& bg = view.backgroundColor();
    return typeid(view) == typeid(View) && view.subviews().empty() && !bg.isClear() && !bg.patternImage &&
           !(layer.contents && !layer.contents->isEmpty()) && !(layer.borderWidth > 0 && !layer.borderColor.isClear()) &&
           !(layer.shadowOpacity > 0 && !layer.shadowColor.isClear()) && !layer.shouldRasterize;
}

struct PremultipliedPixel {
    unsigned a = 0, r = 0, g = 0, b = 0;
};

// A colour as the surface stores it (8 bits a channel, premultiplied), then times an opacity as a group
// painted at that opacity multiplies it (the opacity in 16 bits taken to 8, each channel multiplied and
// rounded as pixman does). The colour's pixel is asked of Cairo once for the last colour.
PremultipliedPixel fadedPixel(const Color& c, double opacity) {
    struct Last {
        double r = -1, g = -1, b = -1, a = -1;
        PremultipliedPixel pixel;
    };
    thread_local Last last;
    const double a = std::clamp(c.a, 0.0, 1.0);
    if (last.r != c.r || last.g != c.g || last.b != c.b || last.a != a) {
        cairo_surface_t* one = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* pc = cairo_create(one);
        cairo_set_operator(pc, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(pc, c.r, c.g, c.b, a);
        cairo_paint(pc);
        cairo_destroy(pc);
        cairo_surface_flush(one);
        const uint32_t v = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(one));
        cairo_surface_destroy(one);
        last = {c.r, c.g, c.b, a, PremultipliedPixel{v >> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff}};
    }
    const unsigned m = unsigned(std::clamp(opacity, 0.0, 1.0) * 65535.0 + 0.5) >> 8;
    auto times = [m](unsigned x) {
        const unsigned t = x * m + 0x80;
        return (t + (t >> 8)) >> 8;
    };
    const PremultipliedPixel& p = last.pixel;
    return {times(p.a), times(p.r), times(p.g), times(p.b)};
}

// Fills the view's background but in the pixels its picture will cover opaque: the bounds with the cover
// cut out, one path filled even-odd, whose edges are the bounds' own (the same coverage at them as the
// bounds filled whole) and the cover's whole pixels.
void fillBackground(GraphicsContext& ctx, const View& view, const Color& bg) {
    const Rect b = view.bounds();
    cairo_t* cr = ctx.cairo();
    if (t_fillOpacity < 1) {
        // The colour at the opacity as the pixel a group of it painted at the opacity gives (the opacity
        // folded into the colour rounds otherwise), painted as one solid colour inside the bounds: the same
        // pixels but where the bounds' edges cut them, without the general compositing of a picture.
        const Rect filled = rectReachingScreenPixels(cr, b);
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, filled.x(), filled.y(), filled.width(), filled.height());
        cairo_clip(cr);
        const PremultipliedPixel p = fadedPixel(bg, t_fillOpacity);
        if (p.a > 0)
            cairo_set_source_rgba(cr, double(p.r) / p.a, double(p.g) / p.a, double(p.b) / p.a, p.a / 255.0);
        else
            cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        return;
    }
    const PixelBox cover = bg.patternImage ? PixelBox{} : pictureCover(cr, view);
    const Rect filled = rectReachingScreenPixels(cr, b);
    if (cover.empty()) {
        ctx.fillRectWithColor(filled, bg);
        return;
    }
    ctx.saveGState();
    ctx.setFillColor(bg);
    ctx.beginPath();
    ctx.addRect(filled);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double dx = 1, dy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &dx, &dy);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, cover.x0 / dx, cover.y0 / dy, (cover.x1 - cover.x0) / dx, (cover.y1 - cover.y0) / dy);
    cairo_set_matrix(cr, &m);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    ctx.fillPath();
    ctx.restoreGState();
}

// ---- Kept pictures (Layer::shouldRasterize) --------------------------------------------------------------
//
// A view that asks for it is drawn with its subtree once into a picture of device pixels, which later
// frames lay over where the view shows: a bar of labels over a moving strip is not laid out and painted
// again at every frame. The picture is drawn at the same fraction of a device pixel as the view shows, so
// laying it over puts every pixel where drawing the view there would; it is drawn again when something in
// the subtree changed (View::noteRasterChange), the scale or that fraction changed, or a view in it is in
// the middle of an animation.

struct KeptPicture {
    cairo_surface_t* surface = nullptr;
    Rect area;                          // what it holds, in the view's bounds space
    double scaleX = 0, scaleY = 0;      // the user matrix's scale it was drawn at
    double densityX = 0, densityY = 0;  // the target's device scale
    double phaseX = 0, phaseY = 0;      // where in a device pixel the area's corner falls
    KeptPicture() = default;
    KeptPicture(const KeptPicture&) = delete;
    KeptPicture& operator=(const KeptPicture&) = delete;
    ~KeptPicture() {
        if (surface) cairo_surface_destroy(surface);
    }
};

thread_local const View* t_makingKept = nullptr;  // the view whose kept picture is being drawn
// The frame being drawn may be given up (drawScreenUnlessGivenUp): asked before each view, and once it
// answered true the rest of the frame draws nothing.
thread_local const std::function<bool()>* t_giveUp = nullptr;
thread_local bool t_givenUp = false;
bool frameGivenUp() {
    if (!t_giveUp) return false;
    if (!t_givenUp && (*t_giveUp)()) t_givenUp = true;
    return t_givenUp;
}

Rect toSuperview(const View& v, const Rect& r) {
    const Presentation::Values shown{v.center(), v.alpha(), v.transform()};
    cairo_matrix_t m;
    cairo_matrix_init_identity(&m);
    enterBoundsSpace(m, v, shown);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (Point p : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.minX(), r.maxY()}, Point{r.maxX(), r.maxY()}}) {
        double x = p.x, y = p.y;
        cairo_matrix_transform_point(&m, &x, &y);
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// All a view and its subtree may draw, in its bounds space.
Rect keptExtent(const View& view) {
    const double reach = ownReach(view);
    Rect r = view.bounds().insetBy(-reach, -reach);
    if (view.clipsToBounds()) return r;
    for (const auto& sub : view.subviews())
        if (sub && !sub->isHidden() && sub->alpha() >= kInvisibleAlpha) r = r.unionWith(toSuperview(*sub, keptExtent(*sub)));
    return r;
}

// Whether a view under `view` shows values its model no longer holds (an animation in flight).
bool subtreeInFlight(const View& view) {
    if (!Presentation::enabled()) return false;
    for (const auto& sub : view.subviews()) {
        if (!sub) continue;
        const Presentation::Values shown = Presentation::presented(*sub);
        if (!(shown.center == sub->center()) || shown.alpha != sub->alpha() || !(shown.transform == sub->transform()) ||
            subtreeInFlight(*sub))
            return true;
    }
    return false;
}

void drawViewContentItself(GraphicsContext& ctx, View& view);

// Lays the view's kept picture over the context, drawing it first when it is out of date. False when the
// view is drawn directly instead (turned or skewed, an animation inside it, a picture too large).
bool drawKept(GraphicsContext& ctx, View& view) {
    cairo_t* cr = ctx.cairo();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return false;
    if (subtreeInFlight(view)) {
        view.layer().rasterStale = true;
        return false;
    }
    double dx = 1, dy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &dx, &dy);
    const Rect area = keptExtent(view);
    // The area's corner in the target's device pixels, and the whole pixel the picture starts at.
    const double px = (m.xx * area.minX() + m.x0) * dx, py = (m.yy * area.minY() + m.y0) * dy;
    if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > kFarPixels || std::fabs(py) > kFarPixels) return false;
    const double ox = std::floor(px), oy = std::floor(py);
    const double phaseX = px - ox, phaseY = py - oy;
    const double pw = std::ceil(area.width() * m.xx * dx + phaseX), ph = std::ceil(area.height() * m.yy * dy + phaseY);
    if (!(pw >= 1) || !(ph >= 1) || pw > Renderer::kMaxSide || ph > Renderer::kMaxSide) return false;
    {
        // Nothing of it in the clip: nothing drawn, and the picture is not made for it.
        double cx0, cy0, cx1, cy1;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
        cairo_restore(cr);
        if (cx1 * dx <= ox || cx0 * dx >= ox + pw || cy1 * dy <= oy || cy0 * dy >= oy + ph) return true;
    }
    Layer& layer = view.layer();
    auto* kept = static_cast<KeptPicture*>(layer.rasterPicture.get());
    const bool fits = kept && kept->surface && kept->area == area && kept->scaleX == m.xx && kept->scaleY == m.yy &&
                      kept->densityX == dx && kept->densityY == dy && kept->phaseX == phaseX && kept->phaseY == phaseY &&
                      cairo_image_surface_get_width(kept->surface) == int(pw) &&
                      cairo_image_surface_get_height(kept->surface) == int(ph);
    if (!fits || layer.rasterStale) {
        if (!kept) {
            auto made = std::make_shared<KeptPicture>();
            kept = made.get();
            layer.rasterPicture = std::move(made);
        }
        if (!fits) {
            if (kept->surface) cairo_surface_destroy(kept->surface);
            kept->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(pw), int(ph));
            if (cairo_surface_status(kept->surface) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(kept->surface);
                kept->surface = nullptr;
                return false;
            }
            cairo_surface_set_device_scale(kept->surface, dx, dy);
            kept->area = area;
            kept->scaleX = m.xx, kept->scaleY = m.yy, kept->densityX = dx, kept->densityY = dy;
            kept->phaseX = phaseX, kept->phaseY = phaseY;
        }
        cairo_t* kc = cairo_create(kept->surface);
        cairo_set_operator(kc, CAIRO_OPERATOR_CLEAR);
        cairo_paint(kc);
        cairo_set_operator(kc, CAIRO_OPERATOR_OVER);
        // The same matrix moved by the whole device pixels where the picture starts.
        cairo_matrix_t km = m;
        km.x0 -= ox / dx;
        km.y0 -= oy / dy;
        cairo_set_matrix(kc, &km);
        {
            GraphicsContext kctx(kc);
            // Drawn whole: nothing in it is left out for the frame being drawn.
            const ScreenOcclusion* screen = std::exchange(t_occlusion, nullptr);
            const View* making = std::exchange(t_makingKept, &view);
            // The screen's edges where they fall in the picture (its first pixel is the target's (ox, oy)).
            const ScreenEdges edges = t_screenEdges;
            if (edges.set) t_screenEdges = {true, edges.x0 - ox, edges.y0 - oy, edges.x1 - ox, edges.y1 - oy};
            drawViewContentItself(kctx, view);
            t_screenEdges = edges;
            t_makingKept = making;
            t_occlusion = screen;
        }
        cairo_destroy(kc);
        cairo_surface_flush(kept->surface);
        // A picture left half drawn by a frame given up is drawn again the next time.
        layer.rasterStale = t_givenUp;
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, kept->surface, ox / dx, oy / dy);
    cairo_paint(cr);
    cairo_restore(cr);
    return true;
}

}  // namespace

void Renderer::drawViewContent(GraphicsContext& ctx, View& view) {
    if (view.layer().shouldRasterize && t_makingKept != &view && drawKept(ctx, view)) return;
    drawViewContentItself(ctx, view);
}

namespace {
void drawViewContentItself(GraphicsContext& ctx, View& view) {
    const Rect b = view.bounds();
    const Layer& layer = view.layer();
    double radius = std::max(0.0, layer.cornerRadius);
    const bool meetsClip = ownDrawingMeetsClip(ctx.cairo(), view);
    // A clipping view outside the clip hides its subviews too.
    if (!meetsClip && view.clipsToBounds()) return;

    // Its own drawing, unless opaque views drawn later cover it in the frame's changed area.
    const cairo_region_t* left = nullptr;
    bool covered = false;
    const cairo_region_t* textSeen = nullptr;
    if (meetsClip && t_occlusion) {
        if (const ScreenOcclusion::Entry* e = t_occlusion->find(&view)) {
            covered = e->hidden;
            left = e->partly;
            textSeen = e->textSeen;
        }
    }
    if (meetsClip && !covered) {
        ctx.saveGState();
        if (left) clipToPixels(ctx.cairo(), left);
        drawShadow(ctx, view);
        // Background, inside the rounded corners.
        Color bg = view.backgroundColor();
        if (!bg.isClear()) {
            ctx.saveGState();
            if (radius > 0) ctx.clipToRoundedRect(b, radius);
            fillBackground(ctx, view, bg);
            ctx.restoreGState();
        }
        if (view.clipsToBounds()) clipToBounds(ctx, b, radius);
        if (layer.contents && !layer.contents->isEmpty()) ctx.drawImage(layer.contents, b, view.contentMode());
        if (auto* iv = dynamic_cast<ImageView*>(&view)) {
            ImagePtr img = iv->displayedImage();
            if (img && !img->isEmpty()) ctx.drawImage(img, b, view.contentMode());
        }
        if (auto* label = dynamic_cast<Label*>(&view)) drawLabel(ctx, *label, textSeen);

        ctx.saveGState();
        view.drawRect(ctx, b);
        ctx.restoreGState();
        ctx.restoreGState();
    }
    if (meetsClip) view.clearNeedsDisplay();

    // Subviews in order: later ones on top. Copy the list: a draw hook must not change the tree, but
    // if it does the copy keeps this loop safe.
    std::vector<std::shared_ptr<View>> subviews = view.subviews();
    if (!subviews.empty()) {
        ctx.saveGState();
        if (view.clipsToBounds()) clipToBounds(ctx, b, radius);
        alignScrolledContent(ctx.cairo(), view);
        for (auto& sub : subviews)
            if (sub) Renderer::drawViewInSuperview(ctx, *sub);
        ctx.restoreGState();
    }

    // The border lies over the content, as a layer draws it.
    if (meetsClip && layer.borderWidth > 0 && !layer.borderColor.isClear()) {
        ctx.saveGState();
        ctx.setStrokeColor(layer.borderColor);
        ctx.setLineWidth(layer.borderWidth);
        Rect inner = b.insetBy(layer.borderWidth / 2, layer.borderWidth / 2);
        ctx.strokeRoundedRect(inner, std::max(0.0, radius - layer.borderWidth / 2));
        ctx.restoreGState();
    }
}
}  // namespace

void Renderer::drawViewInSuperview(GraphicsContext& ctx, View& view) {
    if (frameGivenUp()) return;
    // Nothing of it or its subviews to draw in the screen's changed area.
    if (t_occlusion) {
        const ScreenOcclusion::Entry* e = t_occlusion->find(&view);
        if (!e || !e->visited) return;
    }
    const auto shown = drawnValues(view);
    if (!shown) return;
    cairo_t* cr = ctx.cairo();
    ctx.saveGState();
    enterBoundsSpace(ctx, view, *shown);
    const double alpha = std::clamp(shown->alpha, 0.0, 1.0);
    if (alpha < 1 && drawsAsOneFill(view)) {
        const double outer = std::exchange(t_fillOpacity, alpha);
        drawViewContent(ctx, view);
        t_fillOpacity = outer;
        ctx.restoreGState();
        return;
    }
    bool group = alpha < 1;
    if (group) cairo_push_group(cr);
    drawViewContent(ctx, view);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    ctx.restoreGState();
}

namespace {

ImagePtr imageFromSurface(cairo_surface_t* s, double scale) {
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    if (!data || w <= 0 || h <= 0) return nullptr;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        uint8_t* out = rgba.data() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            uint32_t p = row[x];
            uint32_t a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, bl = p & 0xff;
            if (a != 0 && a != 255) {  // un-premultiply
                r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
                g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
                bl = std::min<uint32_t>(255, (bl * 255 + a / 2) / a);
            }
            out[4 * x] = uint8_t(r);
            out[4 * x + 1] = uint8_t(g);
            out[4 * x + 2] = uint8_t(bl);
            out[4 * x + 3] = uint8_t(a);
        }
    }
    return Image::fromRGBA(w, h, rgba.data(), rgba.size(), scale);
}

template <class Draw>
ImagePtr renderArea(Size points, const RenderOptions& options, Draw&& draw) {
    double scale = options.scale > 0 ? options.scale : Screen::mainScreen().scale();
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    double pw = std::ceil(points.width * scale), ph = std::ceil(points.height * scale);
    if (!(pw >= 1) || !(ph >= 1) || pw > Renderer::kMaxSide || ph > Renderer::kMaxSide) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(pw), int(ph));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    {
        GraphicsContext ctx(cr);
        ctx.fillRectWithColor(Rect{0, 0, points.width, points.height}, options.background);
        draw(ctx);
    }
    cairo_destroy(cr);
    ImagePtr image = imageFromSurface(surface, scale);
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace

ImagePtr Renderer::render(View& view, const RenderOptions& options) {
    // A picture of one view, made while a frame is drawn (a draw hook), is drawn whole whatever that frame does.
    struct Restore {
        const std::function<bool()>* giveUp;
        bool givenUp;
        ~Restore() { t_giveUp = giveUp, t_givenUp = givenUp; }
    } restore{std::exchange(t_giveUp, nullptr), std::exchange(t_givenUp, false)};
    if (options.layoutFirst) view.layoutIfNeeded();
    Rect b = view.bounds();
    return renderArea(b.size, options, [&](GraphicsContext& ctx) {
        if (view.isHidden()) return;
        // A picture of one view (a draw hook may make one while the screen is drawn) leaves nothing out,
        // and has no screen's edges in it.
        const ScreenOcclusion* screen = std::exchange(t_occlusion, nullptr);
        const ScreenEdges edges = std::exchange(t_screenEdges, ScreenEdges{});
        ctx.translate(-b.x(), -b.y());
        bool group = view.alpha() < 1;
        if (group) cairo_push_group(ctx.cairo());
        drawViewContent(ctx, view);
        if (group) {
            cairo_pop_group_to_source(ctx.cairo());
            cairo_paint_with_alpha(ctx.cairo(), std::clamp(view.alpha(), 0.0, 1.0));
        }
        t_screenEdges = edges;
        t_occlusion = screen;
    });
}

void Renderer::drawScreen(GraphicsContext& ctx, bool layoutFirst, const Color& under) {
    auto windows = Window::windows();
    if (layoutFirst)
        for (auto& w : windows) w->layoutIfNeeded();
    cairo_t* cr = ctx.cairo();
    // The frame's clip in the surface's pixels, then what is left of each view in it.
    ScreenOcclusion occlusion;
    const ScreenEdges outerEdges = t_screenEdges;
    ScreenEdges screenEdges;
    {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        double x0, y0, x1, y1, dx = 1, dy = 1;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        cairo_surface_get_device_scale(cairo_get_target(cr), &dx, &dy);
        cairo_restore(cr);
        occlusion.densityX = dx;
        occlusion.densityY = dy;
        occlusion.frame = PixelBox{int(std::floor(std::max(x0 * dx, double(-kFarPixels)))), int(std::floor(std::max(y0 * dy, double(-kFarPixels)))),
                                   int(std::ceil(std::min(x1 * dx, double(kFarPixels)))), int(std::ceil(std::min(y1 * dy, double(kFarPixels))))};
        if (occlusion.frame.empty()) return;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0) {
            const Rect b = Screen::mainScreen().bounds();
            screenEdges = {true, (m.x0 + b.minX() * m.xx) * dx, (m.y0 + b.minY() * m.yy) * dy, (m.x0 + b.maxX() * m.xx) * dx,
                           (m.y0 + b.maxY() * m.yy) * dy};
        }
        t_screenEdges = screenEdges;
        for (auto& w : windows)
            if (w) occlusion.collect(*w, m, kEverywhere, kEverywhere, false);
        occlusion.decide();
    }
    if (!under.isClear() && !cairo_region_is_empty(occlusion.screenLeft)) {
        ctx.saveGState();
        clipToPixels(cr, occlusion.screenLeft);
        const Rect b = Screen::mainScreen().bounds();
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        ctx.fillRectWithColor(clipReachingScreenPixels(m, occlusion.densityX, occlusion.densityY, Rect{0, 0, b.width(), b.height()}), under);
        ctx.restoreGState();
    }
    const ScreenOcclusion* outer = std::exchange(t_occlusion, &occlusion);
    for (auto& w : windows)
        if (w) drawViewInSuperview(ctx, *w);
    t_occlusion = outer;
    t_screenEdges = outerEdges;
}

bool Renderer::drawScreenUnlessGivenUp(GraphicsContext& ctx, const std::function<bool()>& giveUp, bool layoutFirst,
                                       const Color& under) {
    const std::function<bool()>* outer = std::exchange(t_giveUp, giveUp ? &giveUp : nullptr);
    const bool outerGivenUp = std::exchange(t_givenUp, false);
    drawScreen(ctx, layoutFirst, under);
    const bool whole = !t_givenUp;
    t_giveUp = outer;
    t_givenUp = outerGivenUp;
    return whole;
}

ImagePtr Renderer::renderScreen(const RenderOptions& options) {
    Rect screen = Screen::mainScreen().bounds();
    return renderArea(screen.size, options, [&](GraphicsContext& ctx) { drawScreen(ctx, options.layoutFirst); });
}

}  // namespace platform
