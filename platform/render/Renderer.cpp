#include "platform/render/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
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

void drawLabel(GraphicsContext& ctx, Label& label) {
    const Rect b = label.bounds();
    bool attributed = label.attributedText().has_value() && !label.attributedText()->empty();
    if (!attributed && label.text().empty()) return;
    Font font = label.font();
    int lines = label.numberOfLines();
    TextLayoutSpec layoutSpec;
    if (attributed)
        layoutSpec.attributed = &*label.attributedText();
    else
        layoutSpec.text = BoundedText::shownSource(label.text());
    layoutSpec.font = font;
    layoutSpec.maxWidth = b.width();
    layoutSpec.numberOfLines = lines;
    layoutSpec.lineBreakMode = label.lineBreakMode();
    layoutSpec.alignment = label.textAlignment();
    Size size = TextMeasure::sizeOf(layoutSpec);
    // One-line labels that shrink their font to fit the width.
    if (label.adjustsFontSizeToFitWidth() && lines == 1 && b.width() > 0) {
        TextLayoutSpec natural = layoutSpec;
        natural.maxWidth = 0;
        Size wide = TextMeasure::sizeOf(natural);
        if (wide.width > b.width()) {
            // A hair under the exact ratio: the scaled text rounds up and would be cut off again.
            double f = std::max(b.width() / wide.width * 0.98, label.minimumScaleFactor());
            font = font.withSize(font.pointSize * f);
            layoutSpec.font = font;
            size = TextMeasure::sizeOf(layoutSpec);
        }
    }
    double h = std::min(size.height, b.height());
    Rect textRect{b.x(), b.y() + std::max(0.0, (b.height() - h) / 2), b.width(), h};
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

constexpr double kOverhang = 2;  // points around a view's bounds its glyphs or antialiased edges may still touch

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

// Whether anything a view draws of its own (shadow, background, picture, text, border, its draw hook)
// can land inside the current clip: a frame that draws a changed area skips the rest of the screen's
// views, their text above all, rather than laying them out for the clip to throw away.
bool ownDrawingMeetsClip(cairo_t* cr, const View& view) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const Layer& layer = view.layer();
    // Glyphs and strokes may reach a little past the bounds; a shadow reaches by its offset and radius.
    double reach = kOverhang + std::max(0.0, layer.borderWidth);
    if (layer.shadowOpacity > 0) reach += std::max(0.0, layer.shadowRadius) +
                                          std::max(std::fabs(layer.shadowOffset.width), std::fabs(layer.shadowOffset.height));
    const Rect b = view.bounds().insetBy(-reach, -reach);
    return b.maxX() > x0 && b.minX() < x1 && b.maxY() > y0 && b.minY() < y1;
}

}  // namespace

void Renderer::drawViewContent(GraphicsContext& ctx, View& view) {
    const Rect b = view.bounds();
    const Layer& layer = view.layer();
    double radius = std::max(0.0, layer.cornerRadius);
    const bool meetsClip = ownDrawingMeetsClip(ctx.cairo(), view);
    // A clipping view outside the clip hides its subviews too.
    if (!meetsClip && view.clipsToBounds()) return;

    if (meetsClip) drawShadow(ctx, view);

    // Background, inside the rounded corners.
    Color bg = view.backgroundColor();
    if (meetsClip && !bg.isClear()) {
        ctx.saveGState();
        if (radius > 0) ctx.clipToRoundedRect(b, radius);
        ctx.fillRectWithColor(b, bg);
        ctx.restoreGState();
    }

    ctx.saveGState();
    if (view.clipsToBounds()) {
        if (radius > 0)
            ctx.clipToRoundedRect(b, radius);
        else
            ctx.clipToRect(b);
    }
    if (meetsClip) {
        if (layer.contents && !layer.contents->isEmpty()) ctx.drawImage(layer.contents, b, view.contentMode());
        if (auto* iv = dynamic_cast<ImageView*>(&view)) {
            ImagePtr img = iv->displayedImage();
            if (img && !img->isEmpty()) ctx.drawImage(img, b, view.contentMode());
        }
        if (auto* label = dynamic_cast<Label*>(&view)) drawLabel(ctx, *label);

        ctx.saveGState();
        view.drawRect(ctx, b);
        ctx.restoreGState();
        view.clearNeedsDisplay();
    }

    // Subviews in order: later ones on top. Copy the list: a draw hook must not change the tree, but
    // if it does the copy keeps this loop safe.
    std::vector<std::shared_ptr<View>> subviews = view.subviews();
    // The content of an opaque clipping view (scrolled content) lands on whole device pixels, scrolled
    // or not: a window that moves what it drew by a scroll shifts it by whole pixels, and a frame drawn
    // anew must show the same picture (ScreenCanvas).
    if (!subviews.empty() && view.clipsToBounds() && bg.a >= 1) {
        cairo_matrix_t m;
        cairo_get_matrix(ctx.cairo(), &m);
        // A surface's device scale (a high-density window's) is not in the context's matrix.
        double densityX = 1, densityY = 1;
        cairo_surface_get_device_scale(cairo_get_target(ctx.cairo()), &densityX, &densityY);
        if (m.xy == 0 && m.yx == 0 && densityX > 0 && densityY > 0) {
            // Halves round up, wherever they lie (as ScreenCanvas reckons a move).
            m.x0 = std::floor(m.x0 * densityX + 0.5) / densityX;
            m.y0 = std::floor(m.y0 * densityY + 0.5) / densityY;
            cairo_set_matrix(ctx.cairo(), &m);
        }
    }
    for (auto& sub : subviews)
        if (sub) drawViewInSuperview(ctx, *sub);
    ctx.restoreGState();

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

void Renderer::drawViewInSuperview(GraphicsContext& ctx, View& view) {
    // In a window, running animations show their in-between values; the model holds the end state.
    const Presentation::Values shown = Presentation::enabled()
                                           ? Presentation::presented(view)
                                           : Presentation::Values{view.center(), view.alpha(), view.transform()};
    if (view.isHidden() || !(shown.alpha >= kInvisibleAlpha)) return;
    const Rect b = view.bounds();
    // A view with broken geometry would leave Cairo in an error state and stop all later drawing.
    const AffineTransform& t = shown.transform;
    const Point c = shown.center;
    if (!std::isfinite(b.x()) || !std::isfinite(b.y()) || !std::isfinite(b.width()) || !std::isfinite(b.height()) ||
        !std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(t.a) || !std::isfinite(t.b) ||
        !std::isfinite(t.c) || !std::isfinite(t.d) || !std::isfinite(t.tx) || !std::isfinite(t.ty))
        return;
    cairo_t* cr = ctx.cairo();
    ctx.saveGState();
    Point anchor = view.layer().anchorPoint;
    ctx.translate(c.x, c.y);
    if (!t.isIdentity()) ctx.concat(t);
    ctx.translate(-b.width() * anchor.x - b.x(), -b.height() * anchor.y - b.y());
    bool group = shown.alpha < 1;
    if (group) cairo_push_group(cr);
    drawViewContent(ctx, view);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::clamp(shown.alpha, 0.0, 1.0));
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
    if (options.layoutFirst) view.layoutIfNeeded();
    Rect b = view.bounds();
    return renderArea(b.size, options, [&](GraphicsContext& ctx) {
        if (view.isHidden()) return;
        ctx.translate(-b.x(), -b.y());
        bool group = view.alpha() < 1;
        if (group) cairo_push_group(ctx.cairo());
        drawViewContent(ctx, view);
        if (group) {
            cairo_pop_group_to_source(ctx.cairo());
            cairo_paint_with_alpha(ctx.cairo(), std::clamp(view.alpha(), 0.0, 1.0));
        }
    });
}

void Renderer::drawScreen(GraphicsContext& ctx, bool layoutFirst) {
    auto windows = Window::windows();
    if (layoutFirst)
        for (auto& w : windows) w->layoutIfNeeded();
    for (auto& w : windows)
        if (w) drawViewInSuperview(ctx, *w);
}

ImagePtr Renderer::renderScreen(const RenderOptions& options) {
    Rect screen = Screen::mainScreen().bounds();
    return renderArea(screen.size, options, [&](GraphicsContext& ctx) { drawScreen(ctx, options.layoutFirst); });
}

}  // namespace platform
