#pragma once
// The pictures the window hands GTK, one a tile of the screen (ScreenTiles.h): each a node drawing a copy
// of the tile's pixels, made anew only when the tile's pixels changed. No display needed: tests draw the
// nodes into images of their own.
#include <cairo.h>
#include <gtk/gtk.h>

#include <cstddef>
#include <vector>

#include "platform/render/ScreenCanvas.h"

namespace platform {

struct TileCopy;

class TilePictures {
public:
    TilePictures() = default;
    TilePictures(const TilePictures&) = delete;
    TilePictures& operator=(const TilePictures&) = delete;
    ~TilePictures();

    // `count` tiles, none with a picture yet.
    void reset(int count);
    // Makes tile `index`'s picture anew from the backing's pixels in `tile` (a node placed at the tile
    // in points of `density` pixels), unless its picture shows those pixels already; answers whether it
    // did. New copies are made like `memoryLike` (an image in the display's shared memory) when given.
    bool renew(int index, cairo_surface_t* backing, const PixelRect& tile, int density, cairo_surface_t* memoryLike = nullptr);
    // One a tile (null for a tile with no picture yet), held by this until renewed or reset.
    const std::vector<GskRenderNode*>& nodes() const { return nodes_; }
    // Copies that nothing draws any more, kept to be used again.
    size_t spareCopies() const;

private:
    std::vector<GskRenderNode*> nodes_;
    std::vector<TileCopy*> shown_;  // the copy each node draws
};

}  // namespace platform
