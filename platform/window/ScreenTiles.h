#pragma once
// The window's picture of the screen in tiles. GTK repaints a widget whole when it asks for a frame,
// and a frame of one big picture is a new picture everywhere: the window hands GTK the screen as a
// grid of tile pictures instead and makes anew only the tiles that changed, so GTK (which compares a
// frame's pictures with the last frame's) repaints only those (a frame that changes most of the screen
// goes as one picture: TilePictures.h). No GTK here, so tests check which
// tiles a change reaches without a display.
#include <vector>

#include "platform/render/ScreenCanvas.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/View.h"

namespace platform {

class ScreenTiles {
public:
    // Pixels. Wide tiles: a scroll of the strip renews nearly every tile at each frame, and GTK's
    // work goes by the tile; a slide of the banner still renews only the rows it spans.
    static constexpr int kTileWidth = 256, kTileHeight = 128;

    // A picture of width × height pixels: every tile is new.
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    int count() const { return columns_ * rows_; }
    PixelRect tile(int index) const;

    void markAll();
    // Marks the tiles a rectangle of pixels reaches.
    void mark(const PixelRect& pixels);
    // The screen's damage in the window's pixels (all of it when whole), marked; returns the rectangles.
    std::vector<PixelRect> markDamage(const View::ScreenDamage& damage, const ScreenPlacement& placement);
    bool isMarked(int index) const { return marked_[static_cast<size_t>(index)]; }
    // The marked tiles, in order, and none marked from now on.
    std::vector<int> takeMarked();

private:
    int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    std::vector<bool> marked_;
};

}  // namespace platform
