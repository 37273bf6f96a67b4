#include "platform/uikit/GraphicsContext.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Allocator.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/TextMeasure.h"
#include "platform/uikit/View.h"

namespace platform {

namespace {

std::atomic<int64_t> gFormsMade{0};
std::atomic<int64_t> gFormsAlive{0};

// A picture drawn at most this fraction of its pixels (both ways) is drawn from a copy at its drawn size:
// a frame that draws it again (a banner sliding, a list scrolled) copies its pixels instead of
// interpolating every one of them anew.
constexpr double kScaledCopyBelow = 0.9;

// A Cairo surface over a premultiplied BGRA picture's own pixels (not copied); the picture must outlive it.
cairo_surface_t* surfaceOver(const Image& image) {
    if (image.isEmpty() || image.pixelFormat() != PixelFormat::PremultipliedBGRA) return nullptr;
    const int stride = int(image.bytesPerRow());
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.pixelWidth()) != stride) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<unsigned char*>(image.data()),
                                                            CAIRO_FORMAT_ARGB32, image.pixelWidth(),
                                                            image.pixelHeight(), stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    gFormsMade.fetch_add(1);
    gFormsAlive.fetch_add(1);
    return s;
}

void releaseSurface(cairo_surface_t*& s) {
    if (!s) return;
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    s = nullptr;
    gFormsAlive.fetch_sub(1);
}

// What the renderer keeps of a picture (see Image::Drawable): a surface over its premultiplied pixels
// (the picture's own when it is decoded, else a premultiplied upright copy made once) and, for each size
// the picture is drawn at much smaller than its pixels, or larger when its encoded bytes hold more (a page
// zoomed in), a copy at that size (a few at most), made once off the main thread (Image::rendition: decoded
// again at that size, or scaled with an area-averaging filter).
class CairoDrawable final : public Image::Drawable {
public:
    struct Copy {
        int width = 0, height = 0;
        ImagePtr pixels;                    // none while it is being made
        cairo_surface_t* surface = nullptr;
        std::chrono::steady_clock::time_point used;
        // Set when the copy is given up before it is made: its making stops.
        std::shared_ptr<std::atomic<bool>> dropped = std::make_shared<std::atomic<bool>>(false);
    };
    // Sizes kept at once; a made copy drawn within the last kCopyInUse is not given up for another size
    // (one still being made is: while a zoom moves, only the last size asked for matters).
    static constexpr size_t kMaxCopies = 3;
    static constexpr std::chrono::seconds kCopyInUse{2};

    ~CairoDrawable() override {
        for (Copy& c : copies) {
            c.dropped->store(true);
            releaseSurface(c.surface);
        }
        releaseSurface(surface);
    }
    int64_t byteCount() const override {
        int64_t n = held ? int64_t(held->byteCount()) : 0;
        for (const Copy& c : copies) n += c.pixels ? int64_t(c.pixels->byteCount()) : 0;
        return n;
    }
    Copy* copyOfSize(int width, int height) {
        for (Copy& c : copies)
            if (c.width == width && c.height == height) return &c;
        return nullptr;
    }

    const Image* base = nullptr;  // the pixels of `surface`: the picture itself or `held`
    int opaque = -1;              // whether no pixel has alpha, once asked (-1: not yet)
    ImagePtr held;
    cairo_surface_t* surface = nullptr;
    std::vector<Copy> copies;
};

CairoDrawable* drawableFor(const Image& image) {
    if (auto* d = dynamic_cast<CairoDrawable*>(image.drawable())) return d->surface ? d : nullptr;
    auto d = std::make_unique<CairoDrawable>();
    if (image.pixelFormat() != PixelFormat::PremultipliedBGRA || image.orientation() != ImageOrientation::Up) {
        // A picture made from straight pixels, or one taken sideways (drawn upright, as the platform
        // shows it): converted once, kept with it.
        ImagePtr upright = image.orientation() == ImageOrientation::Up ? image.shared_from_this()
                                                                       : image.fixedOrientation();
        d->held = upright ? upright->toPremultipliedBGRA() : nullptr;
        d->base = d->held.get();
    } else {
        d->base = &image;
    }
    if (d->base) d->surface = surfaceOver(*d->base);
    CairoDrawable* raw = d.get();
    image.countDrawableBytes(d->byteCount());
    image.setDrawable(std::move(d));
    return raw->surface ? raw : nullptr;
}

// The copy of width × height pixels when it is there; otherwise asks for it (made on a pool thread,
// kept once it is back) when there is room for another size, and answers null meanwhile.
cairo_surface_t* scaledCopy(const Image& image, CairoDrawable& d, int width, int height) {
    const auto now = std::chrono::steady_clock::now();
    if (CairoDrawable::Copy* c = d.copyOfSize(width, height)) {
        c->used = now;
        return c->surface;
    }
    if (d.copies.size() >= CairoDrawable::kMaxCopies) {
        auto givenUp = d.copies.end();
        for (auto c = d.copies.begin(); c != d.copies.end(); ++c)
            if ((!c->surface || now - c->used >= CairoDrawable::kCopyInUse) &&
                (givenUp == d.copies.end() || c->used < givenUp->used))
                givenUp = c;
        // Every size kept is made and still drawn: this one is drawn from the picture itself.
        if (givenUp == d.copies.end()) return nullptr;
        const int64_t before = d.byteCount();
        givenUp->dropped->store(true);
        releaseSurface(givenUp->surface);
        d.copies.erase(givenUp);
        image.countDrawableBytes(d.byteCount() - before);
    }
    d.copies.push_back(CairoDrawable::Copy{width, height, nullptr, nullptr, now});
    std::weak_ptr<const Image> owner = image.weak_from_this();
    ImagePtr source = d.held ? d.held : image.shared_from_this();
    dispatchGlobal([owner, source = std::move(source), width, height, dropped = d.copies.back().dropped]() mutable {
        ImagePtr copy = dropped->load() ? nullptr : source->rendition(width, height, [&] { return dropped->load(); });
        source.reset();
        dispatchMain([owner, copy = std::move(copy), width, height]() mutable {
            ImagePtr image = owner.lock();
            if (!image) return;
            auto* d = dynamic_cast<CairoDrawable*>(image->drawable());
            CairoDrawable::Copy* c = d ? d->copyOfSize(width, height) : nullptr;
            if (!c || c->surface) return;
            cairo_surface_t* s = copy ? surfaceOver(*copy) : nullptr;
            if (!s) {
                d->copies.erase(d->copies.begin() + (c - d->copies.data()));
                return;
            }
            const int64_t before = d->byteCount();
            c->pixels = std::move(copy);
            c->surface = s;
            image->countDrawableBytes(d->byteCount() - before);
            // Frames drawn meanwhile used the full picture: the sharper copy shows on the next one.
            View::noteDisplayChange();
        });
    });
    return nullptr;
}

bool finiteRect(const Rect& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

}  // namespace

GraphicsContext::GraphicsContext(cairo_t* cr) : cr_(cr) {}

void GraphicsContext::saveGState() {
    cairo_save(cr_);
    state_.push_back(state_.back());
}

void GraphicsContext::restoreGState() {
    if (state_.size() <= 1) return;  // unbalanced restore: ignore rather than corrupt the stack
    cairo_restore(cr_);
    state_.pop_back();
}

void GraphicsContext::translate(double x, double y) { cairo_translate(cr_, x, y); }
void GraphicsContext::scale(double sx, double sy) {
    if (sx != 0 && sy != 0) cairo_scale(cr_, sx, sy);
}
void GraphicsContext::rotate(double radians) { cairo_rotate(cr_, radians); }
void GraphicsContext::concat(const AffineTransform& t) {
    if (t.a * t.d - t.b * t.c == 0) return;  // a singular matrix would put Cairo in an error state
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}
void GraphicsContext::setFillColor(const Color& c) { state_.back().fill = c; }
void GraphicsContext::setStrokeColor(const Color& c) { state_.back().stroke = c; }
void GraphicsContext::setLineWidth(double w) { cairo_set_line_width(cr_, std::max(0.0, w)); }
void GraphicsContext::setLineCap(LineCap cap) {
    cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}
void GraphicsContext::setLineDash(const std::vector<double>& lengths, double phase) {
    cairo_set_dash(cr_, lengths.empty() ? nullptr : lengths.data(), int(lengths.size()), phase);
}
void GraphicsContext::setAlpha(double a) { state_.back().alpha = std::clamp(a, 0.0, 1.0); }

void GraphicsContext::setSource(const Color& c) {
    cairo_set_source_rgba(cr_, c.r, c.g, c.b, std::clamp(c.a * state_.back().alpha, 0.0, 1.0));
}

void GraphicsContext::beginPath() { cairo_new_path(cr_); }
void GraphicsContext::moveTo(Point p) { cairo_move_to(cr_, p.x, p.y); }
void GraphicsContext::lineTo(Point p) { cairo_line_to(cr_, p.x, p.y); }
void GraphicsContext::addArc(Point c, double radius, double a0, double a1, bool clockwise) {
    if (radius <= 0) return;
    if (clockwise)
        cairo_arc(cr_, c.x, c.y, radius, a0, a1);
    else
        cairo_arc_negative(cr_, c.x, c.y, radius, a0, a1);
}
void GraphicsContext::addRect(const Rect& r) {
    if (finiteRect(r)) cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
}
void GraphicsContext::addRoundedRect(const Rect& rect, double radius) {
    Rect r = rect.standardized();
    if (!finiteRect(r)) return;
    double rad = std::min({radius, r.width() / 2, r.height() / 2});
    if (rad <= 0) {
        addRect(r);
        return;
    }
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x1 - rad, y0 + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr_, x1 - rad, y1 - rad, rad, 0, M_PI / 2);
    cairo_arc(cr_, x0 + rad, y1 - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr_, x0 + rad, y0 + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}
void GraphicsContext::addEllipseInRect(const Rect& rect) {
    Rect r = rect.standardized();
    if (!finiteRect(r) || r.width() <= 0 || r.height() <= 0) return;
    cairo_save(cr_);
    cairo_translate(cr_, r.midX(), r.midY());
    cairo_scale(cr_, r.width() / 2, r.height() / 2);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr_);
}
void GraphicsContext::closePath() { cairo_close_path(cr_); }
void GraphicsContext::fillPath() {
    setSource(state_.back().fill);
    cairo_fill(cr_);
}
void GraphicsContext::strokePath() {
    setSource(state_.back().stroke);
    cairo_stroke(cr_);
}
void GraphicsContext::clip() { cairo_clip(cr_); }

void GraphicsContext::fillRect(const Rect& r) {
    beginPath();
    addRect(r);
    fillPath();
}
void GraphicsContext::strokeRect(const Rect& r) {
    beginPath();
    addRect(r);
    strokePath();
}
void GraphicsContext::fillRoundedRect(const Rect& r, double radius) {
    beginPath();
    addRoundedRect(r, radius);
    fillPath();
}
void GraphicsContext::strokeRoundedRect(const Rect& r, double radius) {
    beginPath();
    addRoundedRect(r, radius);
    strokePath();
}
void GraphicsContext::fillEllipseInRect(const Rect& r) {
    beginPath();
    addEllipseInRect(r);
    fillPath();
}
void GraphicsContext::strokeEllipseInRect(const Rect& r) {
    beginPath();
    addEllipseInRect(r);
    strokePath();
}
void GraphicsContext::clipToRect(const Rect& r) {
    beginPath();
    addRect(r);
    clip();
}
void GraphicsContext::clipToRoundedRect(const Rect& r, double radius) {
    beginPath();
    addRoundedRect(r, radius);
    clip();
}

void GraphicsContext::fillRectWithColor(const Rect& r, const Color& c) {
    if (c.patternImage && !c.patternImage->isEmpty()) {
        CairoDrawable* d = drawableFor(*c.patternImage);
        if (!d) return;
        cairo_surface_t* s = d->surface;
        cairo_save(cr_);
        cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        double sc = c.patternImage->scale() > 0 ? c.patternImage->scale() : 1;
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, sc, sc);  // pattern space: pixels per point
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(cr_, p);
        cairo_new_path(cr_);
        addRect(r);
        cairo_clip(cr_);
        cairo_paint_with_alpha(cr_, state_.back().alpha);
        cairo_pattern_destroy(p);
        cairo_restore(cr_);
        return;
    }
    if (c.isClear()) return;
    Color saved = state_.back().fill;
    state_.back().fill = c;
    fillRect(r);
    state_.back().fill = saved;
}

namespace {
// Whether a picture of pw × ph pixels drawn dw × dh (the matrix's units) is copied one to one.
bool oneToOneSize(double dw, double dh, int pw, int ph) { return std::fabs(dw - pw) < 0.5 && std::fabs(dh - ph) < 0.5; }
// The whole device pixel a one-to-one picture's corner is copied to (halves round up, wherever they lie: a
// shift by whole pixels shifts the result alike).
double oneToOneCorner(double offset, double scale, double at, double density) {
    return std::floor((offset + scale * at) * density + 0.5);
}
}  // namespace

bool GraphicsContext::drawnOneToOne(const ImagePtr& image, const Rect& rect, const cairo_matrix_t& m, double densityX,
                                    double densityY, DevicePixels& out) {
    if (!image || image->isEmpty() || !finiteRect(rect) || rect.width() == 0 || rect.height() == 0) return false;
    if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return false;
    CairoDrawable* d = drawableFor(*image);
    if (!d) return false;
    const int pw = d->base->pixelWidth(), ph = d->base->pixelHeight();
    if (!oneToOneSize(std::fabs(rect.width() * m.xx), std::fabs(rect.height() * m.yy), pw, ph)) return false;
    const double x = oneToOneCorner(m.x0, m.xx, rect.x(), densityX), y = oneToOneCorner(m.y0, m.yy, rect.y(), densityY);
    constexpr double kFar = 1 << 24;
    if (!(std::fabs(x) < kFar) || !(std::fabs(y) < kFar)) return false;
    out = {int(x), int(y), int(x) + pw, int(y) + ph};
    return true;
}

void GraphicsContext::drawImage(const ImagePtr& image, const Rect& rect) {
    if (!image || image->isEmpty() || !finiteRect(rect) || rect.width() == 0 || rect.height() == 0) return;
    CairoDrawable* d = drawableFor(*image);
    if (!d) return;
    cairo_surface_t* s = d->surface;
    int pw = d->base->pixelWidth(), ph = d->base->pixelHeight();
    // The filter by what the frame needs: pixels drawn one to one are copied; a picture drawn much
    // smaller, or larger while its encoded bytes hold more pixels (a page decoded at its drawn size, then
    // zoomed in), comes from its copy at that size (asked for once, the picture itself standing in until
    // it is there); anything else is interpolated.
    cairo_filter_t filter = CAIRO_FILTER_GOOD;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy == 0 && m.yx == 0) {
        const double dw = std::fabs(rect.width() * m.xx), dh = std::fabs(rect.height() * m.yy);
        const bool oneToOne = oneToOneSize(dw, dh, pw, ph);
        const bool muchSmaller = dw <= pw * kScaledCopyBelow && dh <= ph * kScaledCopyBelow;
        // Copies larger than the pictures' own pixels only up to what the encoded picture holds.
        const double detail = d->base == image.get() ? std::min(double(image->fullPixelWidth()) / std::max(dw, 1.0),
                                                                double(image->fullPixelHeight()) / std::max(dh, 1.0))
                                                     : 0;
        const double enlarged = std::min(1.0, detail);
        const bool moreDetail = !oneToOne && !muchSmaller && (dw > pw + 0.5 || dh > ph + 0.5) &&
                                image->fullPixelWidth() > pw && dw * enlarged > pw + 0.5;
        filter = oneToOne ? CAIRO_FILTER_FAST : CAIRO_FILTER_BILINEAR;
        if (muchSmaller || moreDetail) {
            const double f = muchSmaller ? 1.0 : enlarged;
            const int tw = std::max(1, int(std::lround(dw * f))), th = std::max(1, int(std::lround(dh * f)));
            if (cairo_surface_t* copy = scaledCopy(*image, *d, tw, th)) {
                s = copy;
                pw = tw;
                ph = th;
                filter = f == 1.0 ? CAIRO_FILTER_FAST : CAIRO_FILTER_BILINEAR;
            }
        }
    }
    cairo_save(cr_);
    if (filter == CAIRO_FILTER_FAST && m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0) {
        // One to one: copied at whole device pixels with no transform, so the picture is the same
        // wherever a scroll puts it (a window moving what it drew relies on that) and the copy is a blit.
        double densityX = 1, densityY = 1;
        cairo_surface_get_device_scale(cairo_get_target(cr_), &densityX, &densityY);
        const double x = oneToOneCorner(m.x0, m.xx, rect.x(), densityX);
        const double y = oneToOneCorner(m.y0, m.yy, rect.y(), densityY);
        cairo_identity_matrix(cr_);
        cairo_scale(cr_, 1 / densityX, 1 / densityY);
        cairo_translate(cr_, x, y);
        cairo_set_source_surface(cr_, s, 0, 0);
        // An opaque picture drawn whole replaces what is under it.
        if (state_.back().alpha >= 1 && cairo_surface_get_content(s) == CAIRO_CONTENT_COLOR)
            cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, 0, 0, pw, ph);
        cairo_clip(cr_);
        cairo_paint_with_alpha(cr_, state_.back().alpha);
        cairo_restore(cr_);
        return;
    }
    cairo_translate(cr_, rect.x(), rect.y());
    cairo_scale(cr_, rect.width() / pw, rect.height() / ph);
    cairo_set_source_surface(cr_, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), filter);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, 0, 0, pw, ph);
    cairo_clip(cr_);
    cairo_paint_with_alpha(cr_, state_.back().alpha);
    cairo_restore(cr_);
}

int64_t GraphicsContext::drawableFormsMade() { return gFormsMade.load(); }
int64_t GraphicsContext::drawableFormsAlive() { return gFormsAlive.load(); }

Rect GraphicsContext::rectForContentMode(Size img, const Rect& b, ContentMode mode) {
    double w = img.width, h = img.height;
    if (w <= 0 || h <= 0) return b;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            double f = mode == ContentMode::ScaleAspectFit ? std::min(b.width() / w, b.height() / h)
                                                           : std::max(b.width() / w, b.height() / h);
            double sw = w * f, sh = h * f;
            return {b.x() + (b.width() - sw) / 2, b.y() + (b.height() - sh) / 2, sw, sh};
        }
        case ContentMode::Center: return {b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h};
        case ContentMode::Top: return {b.x() + (b.width() - w) / 2, b.y(), w, h};
        case ContentMode::Bottom: return {b.x() + (b.width() - w) / 2, b.maxY() - h, w, h};
        case ContentMode::Left: return {b.x(), b.y() + (b.height() - h) / 2, w, h};
        case ContentMode::Right: return {b.maxX() - w, b.y() + (b.height() - h) / 2, w, h};
        case ContentMode::TopLeft: return {b.x(), b.y(), w, h};
        case ContentMode::TopRight: return {b.maxX() - w, b.y(), w, h};
        case ContentMode::BottomLeft: return {b.x(), b.maxY() - h, w, h};
        case ContentMode::BottomRight: return {b.maxX() - w, b.maxY() - h, w, h};
    }
    return b;
}

bool GraphicsContext::paintsOpaque(const ImagePtr& image) {
    if (!image || image->isEmpty()) return false;
    CairoDrawable* d = drawableFor(*image);
    if (!d || !d->base) return false;
    // Asked of the picture once (a decoder that knew it has no alpha told it; else its pixels are looked
    // at). Copies at other sizes are made from the same pixels, so they are opaque alike.
    if (d->opaque < 0) d->opaque = d->base->hasAlpha() ? 0 : 1;
    return d->opaque == 1;
}

void GraphicsContext::drawImage(const ImagePtr& image, const Rect& bounds, ContentMode mode) {
    if (!image || image->isEmpty()) return;
    Rect r = rectForContentMode({image->width(), image->height()}, bounds, mode);
    drawImage(image, r);
}

namespace {

// Cairo keeps a font it was handed back (up to this many of them, the least recently released going first)
// with every glyph it rasterised for it, in case the font is asked for again.
constexpr int kCairoReleasedFontsKept = 256;

// Has Cairo let go of the fonts it keeps after their release, with their glyphs: as many placeholder fonts
// (of a face of their own, without glyphs) released after them push them out. Cairo offers no other way.
void flushReleasedCairoFonts() {
    cairo_font_face_t* face = cairo_user_font_face_create();
    cairo_matrix_t ctm;
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    for (int i = 0; i < kCairoReleasedFontsKept; ++i) {
        cairo_matrix_t size;
        cairo_matrix_init_scale(&size, i + 1, i + 1);
        cairo_scaled_font_destroy(cairo_scaled_font_create(face, &size, &ctm, options));
    }
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(face);
}

// The text drawing of a thread: its fonts, its kept layouts and the glyphs drawn with them.
//
// Glyphs. Cairo keeps every glyph it has rasterised for a font (its image, and a copy in the compositor's
// cache) for as long as the font lives, up to some sixteen thousand glyphs over all fonts, and Pango keeps
// its fonts, their fallback lists and their metrics as long as its font map. Reading comic after comic
// (titles, introductions, chapters and comments in characters not met before) grew the process by some
// 11 KB a new Chinese glyph, 20 MB over an hour. The main thread's drawing counts the distinct glyphs it
// has shown with its fonts; once they pass what the screen showed after the last release by
// kMaxDrawnGlyphs, and no new text has been drawn for kQuietSeconds, it lets the fonts go with their
// glyphs: a new font map for the thread and for the measuring, the kept layouts dropped, Cairo's released
// fonts flushed, the freed pages handed back. Never in a frame; and what the screen shows again in the
// first half second after a release is the floor, so a screen whose own text passes the bound is not laid
// out again and again. The next frame pays for the fonts and glyphs it shows again (a few ms).
//
// Layouts. Plain texts drawn again unchanged (a label over a moving strip is drawn at every frame) keep
// their laid-out Pango layout: laying a text out and shaping it costs several times showing it. A kept
// layout is told the drawing's transform and the surface's font options (pango_cairo_update_layout) only
// when they differ from those it was laid out for: Pango counts any transform other than the identity as
// a change and lays the text out again, even when only the translation (which a layout does not depend
// on) moved. So it shows what a fresh layout would. Per thread (Pango objects are not shared between
// threads); short texts only, the most recently drawn kept.
class TextDrawing {
public:
    static constexpr size_t kMaxKept = 48;
    static constexpr size_t kMaxTextBytes = 512;

    ~TextDrawing() {
        for (auto& e : kept_) release(e);
        if (fontMap_) g_object_unref(fontMap_);
    }
    // The layout for the text, configured as the parameters say and current for the drawing (a new
    // reference), its glyphs counted.
    PangoLayout* take(cairo_t* cr, const TextLayoutParams& params) {
        const bool keepable = !params.attributed && params.text.size() <= kMaxTextBytes;
        if (keepable) {
            auto hit = std::find_if(kept_.begin(), kept_.end(), [&](const Entry& e) { return matches(e, params); });
            if (hit != kept_.end()) {
                std::rotate(kept_.begin(), hit, hit + 1);  // most recent first
                Entry& e = kept_.front();
                if (!sameDrawing(e, cr)) {
                    // Another transform is another font, whose glyphs are rasterised anew.
                    pango_cairo_update_layout(cr, e.layout);
                    noteDrawing(e, cr);
                    count(e.layout);
                }
                return PANGO_LAYOUT(g_object_ref(e.layout));
            }
        }
        if (!fontMap_) fontMap_ = pango_cairo_font_map_new();
        PangoContext* context = pango_font_map_create_context(fontMap_);
        pango_cairo_update_context(cr, context);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        PangoLayout* layout = pango_layout_new(context);
        g_object_unref(context);
        TextMeasure::configureLayout(layout, params);
        count(layout);
        if (keepable) {
            if (kept_.size() >= kMaxKept) {
                release(kept_.back());
                kept_.pop_back();
            }
            kept_.insert(kept_.begin(), Entry{params.text, params.font, params.maxWidth, params.numberOfLines,
                                              params.lineBreakMode, params.alignment, PANGO_LAYOUT(g_object_ref(layout))});
            noteDrawing(kept_.front(), cr);
        }
        return layout;
    }
    void drop() {
        for (auto& e : kept_) release(e);
        kept_.clear();
    }
    size_t glyphs() const { return glyphs_.size(); }
    int releases() const { return releases_; }
    void letFontsGoNow() { letFontsGo(); }
    static TextDrawing& forThisThread() {
        thread_local TextDrawing drawing;
        return drawing;
    }

private:
    struct Entry {
        std::string text;
        Font font;
        double maxWidth;
        int lines;
        LineBreakMode mode;
        TextAlignment alignment;
        PangoLayout* layout;
        // What the layout was last made current for: the transform's linear part, the surface's font options.
        double xx = 0, yx = 0, xy = 0, yy = 0;
        cairo_font_options_t* surfaceOptions = nullptr;
    };
    struct Glyph {
        const void* font;
        PangoGlyph glyph;
        bool operator==(const Glyph&) const = default;
    };
    struct GlyphHash {
        size_t operator()(const Glyph& g) const {
            return std::hash<const void*>()(g.font) ^ (size_t(g.glyph) * 0x9E3779B97F4A7C15ull);
        }
    };

    // Adds the layout's glyphs to those drawn with these fonts; on the main thread, a count past the
    // bound has the fonts let go once the drawing has been quiet.
    void count(PangoLayout* layout) {
        const size_t before = glyphs_.size();
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        do {
            PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
            if (!run) continue;
            for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
                const PangoGlyph g = run->glyphs->glyphs[i].glyph;
                if (g == PANGO_GLYPH_EMPTY || (g & PANGO_GLYPH_UNKNOWN_FLAG)) continue;
                glyphs_.insert(Glyph{run->item->analysis.font, g});
            }
        } while (pango_layout_iter_next_run(it));
        pango_layout_iter_free(it);
        if (glyphs_.size() == before) return;
        RunLoop& loop = RunLoop::main();
        if (!loop.isMainThread()) return;
        lastNewGlyph_ = loop.clockSeconds();
        if (settling_) {
            // The screen drawn again after a release: what it shows in its first moments is the floor.
            if (settleStart_ < 0) settleStart_ = lastNewGlyph_;
            if (lastNewGlyph_ - settleStart_ <= kSettleSeconds)
                floor_ = glyphs_.size();
            else
                settling_ = false;
        }
        if (pendingCheck_.expired() && glyphs_.size() > floor_ + GraphicsContext::kMaxDrawnGlyphs)
            checkAfter(GraphicsContext::kQuietSeconds);
    }
    // The check on the main loop. It holds a token this drawing watches: a check dropped unrun (a loop
    // reset between tests) lets the next new glyph post another.
    void checkAfter(double seconds) {
        auto token = std::make_shared<int>(0);
        pendingCheck_ = token;
        RunLoop::main().postAfter(seconds, [token] { forThisThread().whenQuiet(); });
    }
    // On the main loop, kQuietSeconds after new glyphs past the bound were drawn: waits on while new ones
    // come, then lets the fonts go.
    void whenQuiet() {
        pendingCheck_.reset();
        const double quietFor = RunLoop::main().clockSeconds() - lastNewGlyph_;
        if (quietFor < GraphicsContext::kQuietSeconds) {
            checkAfter(GraphicsContext::kQuietSeconds - quietFor);
            return;
        }
        if (glyphs_.size() > floor_ + GraphicsContext::kMaxDrawnGlyphs) letFontsGo();
    }
    void letFontsGo() {
        drop();
        glyphs_.clear();
        if (fontMap_) g_object_unref(fontMap_);
        fontMap_ = nullptr;
        TextMeasure::renewFonts();
        flushReleasedCairoFonts();
        ++releases_;
        floor_ = 0;
        settling_ = true;  // the glyphs the screen shows again make the next floor
        settleStart_ = -1;
        dispatchGlobal([] { allocator::giveBack(); }, QueuePriority::Background);
    }
    static bool matches(const Entry& e, const TextLayoutParams& s) {
        return e.maxWidth == s.maxWidth && e.lines == s.numberOfLines && e.mode == s.lineBreakMode &&
               e.alignment == s.alignment && e.font == s.font && e.text == s.text;
    }
    static bool sameDrawing(const Entry& e, cairo_t* cr) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (m.xx != e.xx || m.yx != e.yx || m.xy != e.xy || m.yy != e.yy || !e.surfaceOptions) return false;
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_surface_get_font_options(cairo_get_target(cr), options);
        const bool same = cairo_font_options_equal(options, e.surfaceOptions);
        cairo_font_options_destroy(options);
        return same;
    }
    static void noteDrawing(Entry& e, cairo_t* cr) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        e.xx = m.xx, e.yx = m.yx, e.xy = m.xy, e.yy = m.yy;
        if (!e.surfaceOptions) e.surfaceOptions = cairo_font_options_create();
        cairo_surface_get_font_options(cairo_get_target(cr), e.surfaceOptions);
    }
    static void release(Entry& e) {
        g_object_unref(e.layout);
        if (e.surfaceOptions) cairo_font_options_destroy(e.surfaceOptions);
    }
    std::vector<Entry> kept_;
    PangoFontMap* fontMap_ = nullptr;
    std::unordered_set<Glyph, GlyphHash> glyphs_;
    int releases_ = 0;
    // The release's bookkeeping (main thread): glyphs the screen showed after the last release, whether
    // that count is still being taken and since when, when a new glyph was last drawn, the check on the loop.
    static constexpr double kSettleSeconds = 0.5;
    size_t floor_ = 0;
    bool settling_ = false;
    double settleStart_ = -1;
    double lastNewGlyph_ = 0;
    std::weak_ptr<int> pendingCheck_;
};

}  // namespace

namespace {
// Whether one rectangle of the current clip holds all of `ink` (user space): a clip of several rectangles
// whose seams miss the text, or whose rectangle holds it whole, leaves its glyphs as they are drawn whole.
bool clipHoldsWhole(cairo_t* cr, const Rect& ink) {
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    bool holds = false;
    if (list->status == CAIRO_STATUS_SUCCESS) {
        // A hair of slack for the round trip through the device's fixed point.
        constexpr double kSlack = 1e-3;
        for (int i = 0; i < list->num_rectangles && !holds; ++i) {
            const cairo_rectangle_t& r = list->rectangles[i];
            holds = r.x <= ink.minX() + kSlack && r.y <= ink.minY() + kSlack && r.x + r.width >= ink.maxX() - kSlack &&
                    r.y + r.height >= ink.maxY() - kSlack;
        }
    }
    cairo_rectangle_list_destroy(list);
    return holds;
}
}  // namespace

Size GraphicsContext::drawLayoutText(const std::string* plain, const AttributedString* attributed, const Rect& rect,
                                     const Font& font, TextAlignment alignment, int lines, LineBreakMode mode) {
    if (!finiteRect(rect)) return {};
    TextLayoutParams layoutParams;
    if (plain) layoutParams.text = BoundedText::shownSource(*plain);
    layoutParams.attributed = attributed;
    layoutParams.font = font;
    layoutParams.maxWidth = rect.width() > 0 ? rect.width() : 0;
    layoutParams.numberOfLines = lines;
    layoutParams.lineBreakMode = mode;
    layoutParams.alignment = alignment;
    const std::string& text = attributed ? attributed->string() : layoutParams.text;
    if (text.empty()) return {};

    PangoLayout* layout = TextDrawing::forThisThread().take(cr_, layoutParams);
    Size used = TextMeasure::layoutSize(layout, lines);

    cairo_save(cr_);
    cairo_pattern_t* shown = nullptr;
    if (rect.height() > 0) {
        // Lines beyond the limit (or the rectangle) are cut, as a label cuts them.
        double clipH = std::min(rect.height(), used.height > 0 ? used.height : rect.height());
        const Rect box{rect.x() - 1, rect.y(), (rect.width() > 0 ? rect.width() : used.width) + 2, clipH};
        // Cairo rasterises a glyph that the clip cuts a little differently from the same glyph drawn whole,
        // in its uncut rows too: text that a frame's changed area cuts (the window draws only damage into
        // the screen it kept) would differ from the text drawn whole. Such text is drawn whole within its
        // own box into a group, and the group is shown through the clip.
        PangoRectangle inkExtents;
        pango_layout_get_extents(layout, &inkExtents, nullptr);
        // The pixels the ink's outlines touch: a device pixel around them (upright drawing; under a turned
        // one the clip is no list of rectangles and the text takes the group).
        cairo_matrix_t m;
        cairo_get_matrix(cr_, &m);
        double densityX = 1, densityY = 1;
        cairo_surface_get_device_scale(cairo_get_target(cr_), &densityX, &densityY);
        const double perPixel = std::min(std::fabs(m.xx) * densityX, std::fabs(m.yy) * densityY);
        const double inkSlack = perPixel > 0 ? 1 / perPixel : 1;
        const Rect ink = Rect{rect.x() + pango_units_to_double(inkExtents.x), rect.y() + pango_units_to_double(inkExtents.y),
                              pango_units_to_double(inkExtents.width), pango_units_to_double(inkExtents.height)}
                             .insetBy(-inkSlack, -inkSlack)
                             .intersection(box);
        const bool cut = !ink.isEmpty() && !clipHoldsWhole(cr_, ink);
        if (cut) cairo_reset_clip(cr_);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, box.x(), box.y(), box.width(), box.height());
        cairo_clip(cr_);
        if (cut) {
            // The group spans only the pixels the ink touches, not the whole box (a page's big placeholder number).
            const double x0 = std::floor((m.x0 + ink.minX() * m.xx) * densityX), x1 = std::ceil((m.x0 + ink.maxX() * m.xx) * densityX);
            const double y0 = std::floor((m.y0 + ink.minY() * m.yy) * densityY), y1 = std::ceil((m.y0 + ink.maxY() * m.yy) * densityY);
            if (m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0) {
                cairo_identity_matrix(cr_);
                cairo_rectangle(cr_, x0 / densityX, y0 / densityY, (x1 - x0) / densityX, (y1 - y0) / densityY);
                cairo_set_matrix(cr_, &m);
                cairo_clip(cr_);
            }
            cairo_push_group(cr_);
        }
        setSource(state_.back().fill);
        cairo_move_to(cr_, rect.x(), rect.y());
        pango_cairo_show_layout(cr_, layout);
        if (cut) shown = cairo_pop_group(cr_);
    } else {
        setSource(state_.back().fill);
        cairo_move_to(cr_, rect.x(), rect.y());
        pango_cairo_show_layout(cr_, layout);
    }
    cairo_restore(cr_);
    if (shown) {
        cairo_save(cr_);
        cairo_set_source(cr_, shown);
        cairo_paint(cr_);
        cairo_restore(cr_);
        cairo_pattern_destroy(shown);
    }
    g_object_unref(layout);
    return used;
}

void GraphicsContext::dropKeptTextLayouts() { TextDrawing::forThisThread().drop(); }

size_t GraphicsContext::drawnGlyphs() { return TextDrawing::forThisThread().glyphs(); }

int GraphicsContext::fontReleases() { return TextDrawing::forThisThread().releases(); }

void GraphicsContext::letFontsGo() { TextDrawing::forThisThread().letFontsGoNow(); }

Size GraphicsContext::drawText(const std::string& text, const Rect& rect, const Font& font, TextAlignment alignment,
                               int numberOfLines, LineBreakMode mode) {
    return drawLayoutText(&text, nullptr, rect, font, alignment, numberOfLines, mode);
}

Size GraphicsContext::drawAttributedText(const AttributedString& text, const Rect& rect, const Font& baseFont,
                                         TextAlignment alignment, int numberOfLines, LineBreakMode mode) {
    return drawLayoutText(nullptr, &text, rect, baseFont, alignment, numberOfLines, mode);
}

Size GraphicsContext::drawTextAtPoint(const std::string& text, Point p, const Font& font) {
    return drawLayoutText(&text, nullptr, Rect{p.x, p.y, 0, 0}, font, TextAlignment::Left, 0,
                          LineBreakMode::Clipping);
}

}  // namespace platform
