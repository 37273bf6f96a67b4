#include "platform/render/ScreenCanvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/render/Renderer.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/Screen.h"

namespace platform {

PixelRect PixelRect::intersection(const PixelRect& o) const {
    PixelRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    return r.empty() ? PixelRect{} : r;
}

PixelRect ScreenPlacement::pixelsOf(const Rect& r) const {
    auto px = [this](double offset, double v) { return (offset + v * scale) * density; };
    return {int(std::floor(px(dx, r.minX()))), int(std::floor(px(dy, r.minY()))), int(std::ceil(px(dx, r.maxX()))),
            int(std::ceil(px(dy, r.maxY())))};
}

PixelRect ScreenPlacement::pixelsInside(const Rect& r) const {
    // A hair of slack: an edge that lands on a pixel's border up to rounding is on it.
    constexpr double kSlack = 1e-6;
    auto px = [this](double offset, double v) { return (offset + v * scale) * density; };
    return {int(std::ceil(px(dx, r.minX()) - kSlack)), int(std::ceil(px(dy, r.minY()) - kSlack)),
            int(std::floor(px(dx, r.maxX()) + kSlack)), int(std::floor(px(dy, r.maxY()) + kSlack))};
}

namespace {
// The renderer puts scrolled content on whole device pixels, up to half a pixel from where its points
// land (and a scroll view inside scrolled content by as much again): damage reckoned in points is grown by
// a pixel each way so it holds the edge pixels such content draws (a clear banner's edge row in a scroll
// view at a fractional scale would otherwise keep what it showed before).
PixelRect grownByAlignment(const PixelRect& r) {
    if (r.empty()) return r;
    return {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1};
}

// Joins each two overlapping rectangles whose box holds no more pixels than the two apart (a label's place
// and where a move carried it): the seams of the frame's clip then cut fewer texts, which are drawn the
// dearer way when cut (GraphicsContext's text drawing).
void joinOverlappingDamage(std::vector<PixelRect>& rects) {
    auto area = [](const PixelRect& r) { return int64_t(r.width()) * r.height(); };
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < rects.size() && !joined; ++i)
            for (size_t j = i + 1; j < rects.size() && !joined; ++j) {
                const PixelRect& a = rects[i];
                const PixelRect& b = rects[j];
                if (a.intersection(b).empty()) continue;
                const PixelRect box{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
                if (area(box) > area(a) + area(b)) continue;
                rects[i] = box;
                rects.erase(rects.begin() + std::ptrdiff_t(j));
                joined = true;
            }
    }
}
}  // namespace

ScreenCanvas::~ScreenCanvas() { release(); }

bool ScreenCanvas::resize(int width, int height, int density, cairo_surface_t* memoryLike) {
    if (surface_ && cairo_image_surface_get_width(surface_) == width && cairo_image_surface_get_height(surface_) == height &&
        density_ == density)
        return false;
    release();
    if (memoryLike) {
        surface_ = cairo_surface_create_similar_image(memoryLike, CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
        if (surface_ && (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS || !cairo_image_surface_get_data(surface_))) {
            cairo_surface_destroy(surface_);
            surface_ = nullptr;
        }
    }
    if (!surface_) surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
    density_ = std::max(1, density);
    cairo_surface_set_device_scale(surface_, density_, density_);
    whole_ = true;
    complete_ = false;
    return true;
}

void ScreenCanvas::release() {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = nullptr;
    whole_ = true;
    complete_ = false;
}

PixelRect ScreenCanvas::copyWithin(const PixelRect& inside, int dx, int dy) {
    const PixelRect to = inside.intersection(PixelRect{inside.x0 + dx, inside.y0 + dy, inside.x1 + dx, inside.y1 + dy});
    if (to.empty()) return {};
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const size_t stride = size_t(cairo_image_surface_get_stride(surface_));
    const size_t rowBytes = size_t(to.width()) * 4;
    auto row = [&](int y) {
        unsigned char* dst = data + size_t(y) * stride + size_t(to.x0) * 4;
        const unsigned char* src = data + size_t(y - dy) * stride + size_t(to.x0 - dx) * 4;
        std::memmove(dst, src, rowBytes);
    };
    // Rows in the order that reads each before it is written over.
    if (dy > 0)
        for (int y = to.y1 - 1; y >= to.y0; --y) row(y);
    else
        for (int y = to.y0; y < to.y1; ++y) row(y);
    cairo_surface_mark_dirty_rectangle(surface_, to.x0, to.y0, to.width(), to.height());
    pixelsCopied_ += int64_t(to.width()) * to.height();
    return to;
}

std::vector<PixelRect> ScreenCanvas::drawFrame(const ScreenFrameDamage& frame, const ScreenPlacement& placed,
                                               const std::function<bool()>& giveUp) {
    const View::ScreenDamage& damage = frame.damage;
    std::vector<PixelRect> changed;
    if (!surface_) return changed;
    const PixelRect all{0, 0, cairo_image_surface_get_width(surface_), cairo_image_surface_get_height(surface_)};
    const bool whole = whole_ || damage.whole;
    std::vector<PixelRect> draw;
    if (whole) {
        draw.push_back(all);
    } else {
        for (const auto& move : frame.moves) {
            const PixelRect outer = placed.pixelsOf(move.area).intersection(all);
            if (outer.empty()) continue;
            // The renderer puts scrolled content's origin on a whole device pixel: the picture moves by
            // the difference of the two origins so rounded. An origin a hair off half way between two
            // pixels may round the other way in the renderer's arithmetic: such a move is drawn anew.
            bool tie = false;
            auto device = [&](double offset, double frame, double origin, double anchor) {
                const double v = (offset + (frame - origin + anchor) * placed.scale) * placed.density;
                const double off = std::fabs(v - std::floor(v) - 0.5);
                tie |= off > 0 && off < 1e-6;
                return long(std::floor(v + 0.5));
            };
            // What lands on a whole pixel is the content's anchor (View::contentAnchor), which moved with
            // content shifted inside the view: the picture moves by the difference of the anchor's pixels.
            const Point anchorFrom = move.anchor - move.shifted;
            const int dx = int(device(placed.dx, move.frameOrigin.x, move.to.x, move.anchor.x) -
                               device(placed.dx, move.frameOrigin.x, move.from.x, anchorFrom.x));
            const int dy = int(device(placed.dy, move.frameOrigin.y, move.to.y, move.anchor.y) -
                               device(placed.dy, move.frameOrigin.y, move.from.y, anchorFrom.y));
            // The same picture where it was (the content's coordinates moved with the offset): nothing
            // changed.
            if (dx == 0 && dy == 0 && !tie) continue;
            changed.push_back(outer);
            // The pixels moved: those the area covers whole, and the edge pixels it shares only with what
            // lies outside the screen (black, the same all along) when the move runs along that edge: there
            // the content moves by whole pixels past an edge that stays (a strip at a scale such as 1.71 ends
            // a part of a pixel short of the surface's last column, which would be drawn at every frame).
            PixelRect inner = placed.pixelsInside(move.area).intersection(all);
            if (!inner.empty()) {
                const Rect screen = Screen::mainScreen().bounds();
                if (dx == 0) {
                    if (move.area.minX() <= screen.minX()) inner.x0 = outer.x0;
                    if (move.area.maxX() >= screen.maxX()) inner.x1 = outer.x1;
                }
                if (dy == 0) {
                    if (move.area.minY() <= screen.minY()) inner.y0 = outer.y0;
                    if (move.area.maxY() >= screen.maxY()) inner.y1 = outer.y1;
                }
            }
            const PixelRect kept = inner.empty() || tie ? PixelRect{} : copyWithin(inner, dx, dy);
            if (kept.empty()) {
                draw.push_back(outer);
                continue;
            }
            // What came into sight, and the area's edge pixels that it shares with what lies around.
            if (kept.y0 > outer.y0) draw.push_back({outer.x0, outer.y0, outer.x1, kept.y0});
            if (kept.y1 < outer.y1) draw.push_back({outer.x0, kept.y1, outer.x1, outer.y1});
            if (kept.x0 > outer.x0) draw.push_back({outer.x0, kept.y0, kept.x0, kept.y1});
            if (kept.x1 < outer.x1) draw.push_back({kept.x1, kept.y0, outer.x1, kept.y1});
        }
        for (const Rect& r : damage.rects) {
            const PixelRect p = grownByAlignment(placed.pixelsOf(r)).intersection(all);
            if (p.empty()) continue;
            draw.push_back(p);
            changed.push_back(p);
        }
    }
    whole_ = false;
    if (draw.empty()) return changed;
    joinOverlappingDamage(draw);
    if (whole) changed.assign(1, all);
    const double d = density_;
    cairo_t* cr = cairo_create(surface_);
    // Only the changed pixels are drawn (user space is device pixels / density).
    for (const PixelRect& p : draw) {
        cairo_rectangle(cr, p.x0 / d, p.y0 / d, p.width() / d, p.height() / d);
        pixelsDrawn_ += int64_t(p.width()) * p.height();
    }
    cairo_clip(cr);
    if (whole) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    // The screen out to the whole pixels it touches (the renderer takes clips along its edges there too).
    const Rect b = Screen::mainScreen().bounds();
    const PixelRect screen = placed.pixelsOf(b);
    cairo_rectangle(cr, screen.x0 / d, screen.y0 / d, screen.width() / d, screen.height() / d);
    cairo_clip(cr);
    cairo_translate(cr, placed.dx, placed.dy);
    cairo_scale(cr, placed.scale, placed.scale);
    bool drawnWhole;
    {
        GraphicsContext ctx(cr);
        // Asked once more at the end: a frame whose picture is to be shown is handed on after it (the
        // window's own paint of it), which can be given up too.
        drawnWhole = Renderer::drawScreenUnlessGivenUp(ctx, giveUp, false, Color::white()) && !(giveUp && giveUp());
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    if (!drawnWhole) {
        // Half a screen: drawn again whole by the next frame, and nothing of it to show meanwhile.
        whole_ = true;
        complete_ = false;
        return {};
    }
    complete_ = true;  // an incomplete picture is always drawn whole
    return changed;
}

}  // namespace platform
