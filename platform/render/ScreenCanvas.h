#pragma once
// The screen as last drawn, kept in a picture of device pixels: a frame draws only what changed into
// it. Scrolled content that moves as one (ScreenMoves.h) is moved by copying its pixels by
// the whole pixels of the scroll, and only what comes into sight and what lies over it is drawn; when
// nothing changed nothing is drawn. The desktop window draws its frames here, and so do the frame
// benchmarks; no display is needed.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/uikit/Geometry.h"
#include "platform/uikit/ScreenMoves.h"
#include "platform/uikit/View.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

// A rectangle of whole device pixels, [x0, x1) × [y0, y1).
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    PixelRect intersection(const PixelRect& o) const;
    bool operator==(const PixelRect&) const = default;
};

// Where the screen's points land in the device pixels: pixel = (offset + point × scale) × density.
struct ScreenPlacement {
    double scale = 1, dx = 0, dy = 0;
    int density = 1;
    // The whole pixels a rectangle of the screen touches (so no seam is left half drawn).
    PixelRect pixelsOf(const Rect& screenRect) const;
    // The whole pixels a rectangle of the screen covers entirely.
    PixelRect pixelsInside(const Rect& screenRect) const;
};

class ScreenCanvas {
public:
    ScreenCanvas() = default;
    ~ScreenCanvas();
    ScreenCanvas(const ScreenCanvas&) = delete;
    ScreenCanvas& operator=(const ScreenCanvas&) = delete;

    // A picture of width × height device pixels (user space in pixels / density); a new size is drawn
    // whole at the next frame. Returns whether the size changed. Made like `memoryLike` when given (an
    // image in the display's shared memory, which the display server can read without a copy of ours).
    bool resize(int width, int height, int density, cairo_surface_t* memoryLike = nullptr);
    // The picture (null before the first resize or after release).
    cairo_surface_t* surface() const { return surface_; }
    // The next frame draws everything.
    void invalidate() { whole_ = true; }
    // Gives the picture back (a closed reader's frames); the next resize makes a new one.
    void release();

    // One frame: the damage taken from the views applied (the area outside the screen black, the
    // screen white under its views). Returns the device pixels that changed, copied or drawn.
    // A frame may be given up: `giveUp` is asked before each view is drawn and once after the last (an
    // empty one never answers true), and once it answers true nothing more is drawn. The picture is then half a screen: complete()
    // answers false, nothing changed is returned, and the next frame draws everything.
    std::vector<PixelRect> drawFrame(const ScreenFrameDamage& damage, const ScreenPlacement& placement,
                                     const std::function<bool()>& giveUp = {});
    // Whether the picture is a whole frame: false for a new picture until its first frame, and after a
    // frame given up until one is drawn whole. Nothing of a picture that is not may be shown.
    bool complete() const { return complete_; }

    // Device pixels drawn and copied by the frames so far.
    int64_t pixelsDrawn() const { return pixelsDrawn_; }
    int64_t pixelsCopied() const { return pixelsCopied_; }

private:
    // Moves the pixels of `inside` by (dx, dy) within it; returns where they landed.
    PixelRect copyWithin(const PixelRect& inside, int dx, int dy);

    cairo_surface_t* surface_ = nullptr;
    int density_ = 1;
    bool whole_ = true;
    bool complete_ = false;
    int64_t pixelsDrawn_ = 0, pixelsCopied_ = 0;
};

}  // namespace platform
