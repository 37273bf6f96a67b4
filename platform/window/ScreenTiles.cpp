/*
 * Splits a picture into a grid of tiles and remembers which ones changed. Damage arrives in
 * points, becomes pixels and marks each tile it touches; takeMarked() hands those indices out and
 * clears them. resize() must come first, as it sets the grid.
 */
#include "platform/window/ScreenTiles.h"

#include <algorithm>
#include <cmath>

namespace platform {

void ScreenTiles::resize(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    // Rounded up: one pixel past a full tile adds a column, which tile() cuts at the picture's
    // edge.
    columns_ = (width_ + kTileWidth - 1) / kTileWidth;
    rows_ = (height_ + kTileHeight - 1) / kTileHeight;
    // Old marks index the old grid, so all tiles start marked.
    marked_.assign(static_cast<size_t>(count()), true);
}

PixelRect ScreenTiles::tile(int index) const {
    const int x = index % columns_ * kTileWidth, y = index / columns_ * kTileHeight;
    return {x, y, std::min(x + kTileWidth, width_), std::min(y + kTileHeight, height_)};
}

void ScreenTiles::markAll() { std::fill(marked_.begin(), marked_.end(), true); }

void ScreenTiles::mark(const PixelRect& p) {
    const PixelRect r{std::max(p.x0, 0), std::max(p.y0, 0), std::min(p.x1, width_), std::min(p.y1, height_)};
    if (r.empty()) return;
    // x1 and y1 are exclusive; without the -1 a rectangle ending on a tile's border would mark its
    // neighbour.
    for (int row = r.y0 / kTileHeight; row <= (r.y1 - 1) / kTileHeight; ++row)
        for (int column = r.x0 / kTileWidth; column <= (r.x1 - 1) / kTileWidth; ++column)
            marked_[static_cast<size_t>(row * columns_ + column)] = true;
}

std::vector<PixelRect> ScreenTiles::markDamage(const View::ScreenDamage& damage, const ScreenPlacement& placement) {
    std::vector<PixelRect> pixels;
    if (damage.whole) {
        markAll();
        pixels.push_back({0, 0, width_, height_});
        return pixels;
    }
    for (const Rect& r : damage.rects) {
        PixelRect p = placement.pixelsOf(r);
        if (p.empty()) continue;
        mark(p);
        // Not clipped here: mark() trims only its own copy.
        pixels.push_back(p);
    }
    return pixels;
}

std::vector<int> ScreenTiles::takeMarked() {
    std::vector<int> out;
    for (int i = 0; i < count(); ++i)
        if (marked_[static_cast<size_t>(i)]) {
            out.push_back(i);
            marked_[static_cast<size_t>(i)] = false;
        }
    return out;
}

}  // namespace platform
