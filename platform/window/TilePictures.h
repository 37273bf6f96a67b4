#pragma once
// The pictures the window hands GTK, one a tile of the screen (ScreenTiles.h): each a node drawing a copy
// of the tile's pixels, made anew only when the tile's pixels changed. A frame that changes most of the
// screen (a scroll) is handed over as one node drawing the screen's own picture instead: GTK's Cairo
// renderer then copies it straight into its frame, where a tile's node is first drawn into a cleared
// picture of its own and then laid over the frame, and no copy of ours is made. No display needed:
// tests draw the nodes into images of their own.
#include <cairo.h>
#include <gtk/gtk.h>

#include <cstddef>
#include <vector>

#include "platform/render/ScreenCanvas.h"
#include "platform/window/ScreenTiles.h"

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
    // Before a frame's drawing, the tiles it may change marked in `reach` (taken), all of them when it
    // draws everything anew (after input, which may change nothing): while one node shows the whole
    // backing there are no tile copies to compare with, so when the frame may change fewer than most tiles,
    // or everything, those tiles' pixels are kept until the next update, which then hands over only what
    // changed.
    void beforeDrawing(cairo_surface_t* backing, ScreenTiles& reach, bool everything);
    // For frames put on the window straight from the backing (no tile pictures): the same pixels kept
    // before the frame's drawing, with or without a whole node shown...
    void keepBeforeDrawing(cairo_surface_t* backing, ScreenTiles& reach, bool everything);
    // ...and after it, the tiles marked in `tiles` (taken) whose pixels differ from those kept: all the
    // marked tiles of a frame that kept none (one that changes most of them, a scroll).
    std::vector<int> changedTiles(ScreenTiles& tiles, cairo_surface_t* backing);
    // The frame's pictures from the backing, for the tiles marked in `tiles` (taken) whose pixels are not
    // those shown already: most of the tiles, and one node shows the whole backing; fewer, and those
    // tiles get pictures of their own (all tiles that changed since, when the whole was shown). Answers
    // whether the frame shows anything new. New copies are made like `memoryLike` (an image in the
    // display's shared memory) when given.
    bool update(ScreenTiles& tiles, cairo_surface_t* backing, int density, cairo_surface_t* memoryLike = nullptr);
    // Pictures made by the last update (the whole one counts one).
    int renewed() const { return renewed_; }
    // Makes tile `index`'s picture anew from the backing's pixels in `tile` (a node placed at the tile
    // in points of `density` pixels), unless its picture shows those pixels already; answers whether it
    // did.
    bool renew(int index, cairo_surface_t* backing, const PixelRect& tile, int density, cairo_surface_t* memoryLike = nullptr);
    // What GTK is handed: one a tile (null for a tile with no picture yet), or the one of the whole
    // backing. Held by this until the next update or reset.
    const std::vector<GskRenderNode*>& nodes() const { return whole_.empty() ? nodes_ : whole_; }
    // Whether that is one node of the whole backing. It draws the backing's pixels as they are when GTK
    // draws it (no copy of them): right after the frame's nodes are taken, and while the backing stays as
    // it was (the window changes its picture only as it makes a frame, and a change makes a new node).
    bool showsWhole() const { return !whole_.empty(); }
    // Copies that nothing draws any more, kept to be used again.
    size_t spareCopies() const;
    // A node drawing the whole backing's pixels as they are when GTK draws it (a new reference).
    static GskRenderNode* wholeBacking(cairo_surface_t* backing, int density);

private:
    // Keeps the backing's pixels in the tiles marked in `reach` (taken; all when `everything`) when
    // `needed` and the frame may change fewer than most tiles, or everything.
    void keep(cairo_surface_t* backing, ScreenTiles& reach, bool everything, bool needed);
    // Whether the kept pixels can be set against `backing` now (kept for this frame, at its size).
    bool keptComparable(cairo_surface_t* backing, int count) const;
    // Whether tile i (at t) was kept and its pixels are as they were.
    bool keptSame(bool comparable, int i, const PixelRect& t, cairo_surface_t* backing) const;

    std::vector<GskRenderNode*> nodes_;
    std::vector<TileCopy*> shown_;  // the copy each node draws
    std::vector<GskRenderNode*> whole_;  // one node of the whole backing, or none
    cairo_surface_t* before_ = nullptr;  // the backing's pixels in the tiles kept before a frame's drawing
    bool keptValid_ = false;              // whether it holds them for the coming update (else left for reuse)
    std::vector<bool> kept_;              // which tiles those are
    int renewed_ = 0;
};

}  // namespace platform
