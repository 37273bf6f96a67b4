#include "platform/window/TilePictures.h"

#include <cassert>
#include <cstring>

namespace platform {

// A tile's copy of the backing's pixels, held by the tile that shows it and by the node that draws it
// (and whatever copies GTK or Cairo make of the node's pattern). The node draws it through a pattern
// that hands Cairo the copy when it paints: a picture painted from a plain image would have Cairo keep
// it copy-on-write, and a copy let go or used again is then copied once more, into fresh cleared memory.
struct TileCopy {
    cairo_surface_t* surface = nullptr;
    int holders = 1;
};

namespace {

constexpr size_t kSpareTilePixels = 64;

// Copies nothing holds any more, kept for the next tiles (no fresh memory to clear or fault in): shared by
// the window's pictures, on the main thread.
std::vector<cairo_surface_t*>& spareTileCopies() {
    static auto* spare = new std::vector<cairo_surface_t*>();
    return *spare;
}

void releaseTileCopy(TileCopy* c) {
    assert(c->holders > 0);
    if (--c->holders > 0) return;
    std::vector<cairo_surface_t*>& spare = spareTileCopies();
    if (spare.size() < kSpareTilePixels) spare.push_back(c->surface);
    else cairo_surface_destroy(c->surface);
    delete c;
}

cairo_surface_t* acquireTileCopy(cairo_pattern_t*, void* data, cairo_surface_t*, const cairo_rectangle_int_t*) {
    return cairo_surface_reference(static_cast<TileCopy*>(data)->surface);
}
void releaseAcquiredTileCopy(cairo_pattern_t*, void*, cairo_surface_t* surface) { cairo_surface_destroy(surface); }
cairo_status_t copyTileCopyPattern(cairo_pattern_t*, void* data, const cairo_pattern_t*) {
    ++static_cast<TileCopy*>(data)->holders;
    return CAIRO_STATUS_SUCCESS;
}
void finishTileCopyPattern(cairo_pattern_t*, void* data) { releaseTileCopy(static_cast<TileCopy*>(data)); }

cairo_surface_t* newTileSurface(int width, int height, cairo_surface_t* memoryLike) {
    std::vector<cairo_surface_t*>& spare = spareTileCopies();
    for (size_t k = spare.size(); k-- > 0;) {
        cairo_surface_t* surface = spare[k];
        if (cairo_image_surface_get_width(surface) != width || cairo_image_surface_get_height(surface) != height) continue;
        spare.erase(spare.begin() + std::ptrdiff_t(k));
        return surface;
    }
    cairo_surface_t* surface = nullptr;
    if (cairo_surface_t* shared = memoryLike) {
        surface = cairo_surface_create_similar_image(shared, CAIRO_FORMAT_ARGB32, width, height);
        if (surface && (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || !cairo_image_surface_get_data(surface))) {
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
    }
    if (!surface) surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    return surface;
}

// Whether two pictures' pixels in a rectangle are the same.
bool samePixels(cairo_surface_t* a, int ax, int ay, cairo_surface_t* b, int bx, int by, int width, int height) {
    const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    const unsigned char* pa = cairo_image_surface_get_data(a) + size_t(ay) * size_t(sa) + size_t(ax) * 4;
    const unsigned char* pb = cairo_image_surface_get_data(b) + size_t(by) * size_t(sb) + size_t(bx) * 4;
    for (int y = 0; y < height; ++y)
        if (std::memcmp(pa + size_t(y) * size_t(sa), pb + size_t(y) * size_t(sb), size_t(width) * 4) != 0) return false;
    return true;
}

// Whether the backing surface's pixels in the tile are those of the tile's picture.
bool showsTheSame(cairo_surface_t* backing, const PixelRect& t, const TileCopy* shown) {
    if (!shown) return false;
    cairo_surface_t* kept = shown->surface;
    if (cairo_image_surface_get_width(kept) != t.width() || cairo_image_surface_get_height(kept) != t.height()) return false;
    return samePixels(kept, 0, 0, backing, t.x0, t.y0, t.width(), t.height());
}

// A node over `at` (points) painted from a pattern of the backing's pixels at `density`; takes the pattern.
GskRenderNode* patternNode(const graphene_rect_t& at, cairo_pattern_t* pattern, int density) {
    GskRenderNode* node = gsk_cairo_node_new(&at);
    cairo_t* cr = gsk_cairo_node_get_draw_context(node);
    // Points of the node to the pattern's pixels.
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, density, density);
    cairo_matrix_translate(&m, -at.origin.x, -at.origin.y);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_pattern_destroy(pattern);
    return node;
}

// Makes the tile's picture anew from the backing surface: a node of its own, which the renderers
// know unchanged for as long as the same node comes back. `shown` becomes the copy it draws.
GskRenderNode* tileNode(cairo_surface_t* backing, const PixelRect& t, int density, TileCopy*& shown,
                        cairo_surface_t* memoryLike) {
    // A copy: the node keeps drawing it while the backing changes under later frames.
    auto* copy = new TileCopy{newTileSurface(t.width(), t.height(), memoryLike)};
    cairo_surface_t* surface = copy->surface;
    const int from = cairo_image_surface_get_stride(backing), to = cairo_image_surface_get_stride(surface);
    const unsigned char* src = cairo_image_surface_get_data(backing) + size_t(t.y0) * size_t(from) + size_t(t.x0) * 4;
    unsigned char* dst = cairo_image_surface_get_data(surface);
    for (int y = 0; y < t.height(); ++y)
        std::memcpy(dst + size_t(y) * size_t(to), src + size_t(y) * size_t(from), size_t(t.width()) * 4);
    cairo_surface_mark_dirty(surface);
    const float d = float(density);
    graphene_rect_t at = GRAPHENE_RECT_INIT(float(t.x0) / d, float(t.y0) / d, float(t.width()) / d, float(t.height()) / d);
    cairo_pattern_t* pattern = cairo_pattern_create_raster_source(copy, CAIRO_CONTENT_COLOR_ALPHA, t.width(), t.height());
    cairo_raster_source_pattern_set_acquire(pattern, acquireTileCopy, releaseAcquiredTileCopy);
    cairo_raster_source_pattern_set_copy(pattern, copyTileCopyPattern);
    cairo_raster_source_pattern_set_finish(pattern, finishTileCopyPattern);
    ++copy->holders;  // the pattern's, let go with it
    GskRenderNode* node = patternNode(at, pattern, density);
    if (shown) releaseTileCopy(shown);
    shown = copy;  // the tile's hold, from `new`
    return node;
}

// The whole node's pattern holds the backing (a reference) for as long as Cairo or GTK keep the pattern.
cairo_surface_t* acquireBacking(cairo_pattern_t*, void* data, cairo_surface_t*, const cairo_rectangle_int_t*) {
    return cairo_surface_reference(static_cast<cairo_surface_t*>(data));
}
cairo_status_t copyBackingPattern(cairo_pattern_t*, void* data, const cairo_pattern_t*) {
    cairo_surface_reference(static_cast<cairo_surface_t*>(data));
    return CAIRO_STATUS_SUCCESS;
}
void finishBackingPattern(cairo_pattern_t*, void* data) { cairo_surface_destroy(static_cast<cairo_surface_t*>(data)); }

// A node of the whole backing as it is when drawn.
GskRenderNode* wholeNode(cairo_surface_t* backing, int density) {
    const int width = cairo_image_surface_get_width(backing), height = cairo_image_surface_get_height(backing);
    const float d = float(density);
    graphene_rect_t at = GRAPHENE_RECT_INIT(0, 0, float(width) / d, float(height) / d);
    // Given at paint time, as the tiles' copies are: a picture painted from an image would be kept
    // copy-on-write, and the backing's next change would copy it.
    cairo_pattern_t* pattern =
        cairo_pattern_create_raster_source(cairo_surface_reference(backing), CAIRO_CONTENT_COLOR_ALPHA, width, height);
    cairo_raster_source_pattern_set_acquire(pattern, acquireBacking, releaseAcquiredTileCopy);
    cairo_raster_source_pattern_set_copy(pattern, copyBackingPattern);
    cairo_raster_source_pattern_set_finish(pattern, finishBackingPattern);
    return patternNode(at, pattern, density);
}

}  // namespace

TilePictures::~TilePictures() { reset(0); }

void TilePictures::reset(int count) {
    for (GskRenderNode* n : nodes_)
        if (n) gsk_render_node_unref(n);
    for (TileCopy* c : shown_)
        if (c) releaseTileCopy(c);
    nodes_.assign(size_t(count), nullptr);
    shown_.assign(size_t(count), nullptr);
    for (GskRenderNode* n : whole_) gsk_render_node_unref(n);
    whole_.clear();
    if (before_) cairo_surface_destroy(before_);
    before_ = nullptr;
    keptValid_ = false;
    // Copies of the old size serve no tile of the new one.
    for (cairo_surface_t* p : spareTileCopies()) cairo_surface_destroy(p);
    spareTileCopies().clear();
}

bool TilePictures::renew(int index, cairo_surface_t* backing, const PixelRect& tile, int density, cairo_surface_t* memoryLike) {
    GskRenderNode*& n = nodes_[size_t(index)];
    TileCopy*& shown = shown_[size_t(index)];
    if (n && showsTheSame(backing, tile, shown)) return false;
    if (n) gsk_render_node_unref(n);
    n = tileNode(backing, tile, density, shown, memoryLike);
    return true;
}

void TilePictures::beforeDrawing(cairo_surface_t* backing, ScreenTiles& reach, bool everything) {
    // The tiles' copies tell what changed.
    keep(backing, reach, everything, !whole_.empty());
}

void TilePictures::keepBeforeDrawing(cairo_surface_t* backing, ScreenTiles& reach, bool everything) {
    keep(backing, reach, everything, true);
}

std::vector<int> TilePictures::changedTiles(ScreenTiles& tiles, cairo_surface_t* backing) {
    const bool comparable = keptComparable(backing, tiles.count());
    keptValid_ = false;
    std::vector<int> changed;
    for (int i : tiles.takeMarked())
        if (!keptSame(comparable, i, tiles.tile(i), backing)) changed.push_back(i);
    return changed;
}

bool TilePictures::keptComparable(cairo_surface_t* backing, int count) const {
    return keptValid_ && before_ && cairo_image_surface_get_width(before_) == cairo_image_surface_get_width(backing) &&
           cairo_image_surface_get_height(before_) == cairo_image_surface_get_height(backing) && kept_.size() == size_t(count);
}

bool TilePictures::keptSame(bool comparable, int i, const PixelRect& t, cairo_surface_t* backing) const {
    return comparable && kept_[size_t(i)] && samePixels(before_, t.x0, t.y0, backing, t.x0, t.y0, t.width(), t.height());
}

void TilePictures::keep(cairo_surface_t* backing, ScreenTiles& reach, bool everything, bool needed) {
    if (everything) reach.markAll();
    const std::vector<int> reached = reach.takeMarked();
    keptValid_ = false;
    kept_.assign(size_t(reach.count()), false);
    // A frame that changes most tiles is handed over whole anyway.
    if (!needed || reached.empty() || (!everything && reached.size() * 4 >= size_t(reach.count()) * 3)) return;
    const int width = cairo_image_surface_get_width(backing), height = cairo_image_surface_get_height(backing);
    if (width != reach.width() || height != reach.height()) return;
    // One picture kept for the next time (no fresh memory to clear and fault in at every such frame).
    if (before_ && (cairo_image_surface_get_width(before_) != width || cairo_image_surface_get_height(before_) != height)) {
        cairo_surface_destroy(before_);
        before_ = nullptr;
    }
    if (!before_) before_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(before_);
    cairo_surface_flush(backing);
    const int from = cairo_image_surface_get_stride(backing), to = cairo_image_surface_get_stride(before_);
    for (int i : reached) {
        const PixelRect t = reach.tile(i);
        for (int y = t.y0; y < t.y1; ++y)
            std::memcpy(cairo_image_surface_get_data(before_) + size_t(y) * size_t(to) + size_t(t.x0) * 4,
                        cairo_image_surface_get_data(backing) + size_t(y) * size_t(from) + size_t(t.x0) * 4, size_t(t.width()) * 4);
        kept_[size_t(i)] = true;
    }
    cairo_surface_mark_dirty(before_);
    keptValid_ = true;
}

bool TilePictures::update(ScreenTiles& tiles, cairo_surface_t* backing, int density, cairo_surface_t* memoryLike) {
    renewed_ = 0;
    const bool comparable = keptComparable(backing, tiles.count());
    keptValid_ = false;
    std::vector<int> changed;
    for (int i : tiles.takeMarked()) {
        const PixelRect t = tiles.tile(i);
        const bool same = whole_.empty() ? nodes_[size_t(i)] && showsTheSame(backing, t, shown_[size_t(i)])
                                         : keptSame(comparable, i, t, backing);
        if (!same) changed.push_back(i);
    }
    if (changed.empty()) return false;
    if (changed.size() * 4 >= size_t(tiles.count()) * 3) {
        for (GskRenderNode* n : whole_) gsk_render_node_unref(n);
        whole_.assign(1, wholeNode(backing, density));
        renewed_ = 1;
        return true;
    }
    if (!whole_.empty()) {
        // Back to tiles: their pictures were left as they were while the whole was shown.
        for (GskRenderNode* n : whole_) gsk_render_node_unref(n);
        whole_.clear();
        for (int i = 0; i < tiles.count(); ++i) renewed_ += renew(i, backing, tiles.tile(i), density, memoryLike);
        return true;
    }
    for (int i : changed) {
        GskRenderNode*& n = nodes_[size_t(i)];
        if (n) gsk_render_node_unref(n);
        n = tileNode(backing, tiles.tile(i), density, shown_[size_t(i)], memoryLike);
        ++renewed_;
    }
    return true;
}

size_t TilePictures::spareCopies() const { return spareTileCopies().size(); }

GskRenderNode* TilePictures::wholeBacking(cairo_surface_t* backing, int density) { return wholeNode(backing, density); }

}  // namespace platform
