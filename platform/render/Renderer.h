#pragma once
// Draws a view tree with Cairo and Pango: backgrounds (colours and patterns), borders, corner radii,
// layer contents, pictures with content modes, labels with fonts and attributed ranges, buttons through
// their title and image subviews, alpha, hidden views, clipping and transforms, then each view's own
// drawRect. The result is a picture (RGBA) or a PNG file.
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/Color.h"
#include "platform/uikit/View.h"

namespace platform {

class GraphicsContext;

struct RenderOptions {
    double scale = 0;                  // pixels per point; 0: the main screen's scale
    Color background = Color::white();  // under the tree (clear for a transparent picture)
    bool layoutFirst = true;           // lays out the tree (layoutIfNeeded) before drawing
};

class Renderer {
public:
    // The view drawn in its own bounds (its frame's size, its transform ignored). Null for a view of no
    // size or one too large to draw.
    static ImagePtr render(View& view, const RenderOptions& options = {});
    // Every visible window, lowest level first, over the main screen's bounds.
    static ImagePtr renderScreen(const RenderOptions& options = {});
    // Every visible window, lowest level first, into a context in screen points (layout first unless
    // asked not to), over the screen filled with `under` (nothing under them when clear). Within the
    // context's clip, nothing is drawn that opaque views drawn later cover whole: neither a view's own
    // drawing nor `under`. The desktop window draws its frames with this.
    static void drawScreen(GraphicsContext& context, bool layoutFirst = true, const Color& under = Color::clear());
    // The same, given up as soon as `giveUp` answers true: it is asked before each view is drawn, and once
    // it answers true nothing more is drawn (what was drawn is left as it is, half a screen). Answers
    // whether the screen was drawn whole. A view's kept picture (shouldRasterize) given up half drawn is
    // drawn anew the next time.
    static bool drawScreenUnlessGivenUp(GraphicsContext& context, const std::function<bool()>& giveUp,
                                        bool layoutFirst = true, const Color& under = Color::clear());
    // Draws view and its subtree into a context whose user space is the view's superview space
    // (position, transform, alpha applied); hidden views draw nothing.
    static void drawViewInSuperview(GraphicsContext& context, View& view);
    // Draws the view's own content and subtree in its own coordinates (bounds space).
    static void drawViewContent(GraphicsContext& context, View& view);

    // Largest side in pixels a render accepts.
    static constexpr int kMaxSide = 16384;
};

}  // namespace platform
