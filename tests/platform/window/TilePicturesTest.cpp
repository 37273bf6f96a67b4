// The window's tile pictures, drawn as GTK's renderer draws them (each node into the frame), without a
// display: what they show is the backing's pixels where and when they were taken, and a copy nothing
// draws any more is used again; a frame that changes most of the screen is one picture of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/window/ScreenTiles.h"
#include "platform/window/TilePictures.h"

using namespace platform;

namespace {

constexpr int kWidth = 2 * ScreenTiles::kTileWidth + 40, kHeight = 2 * ScreenTiles::kTileHeight + 24;

// A picture whose every pixel differs from its neighbours' (a shifted tile would not match), opaque.
void paintPattern(cairo_surface_t* s, uint32_t seed, const PixelRect& r) {
    cairo_surface_flush(s);
    auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride))[x] = 0xff000000u | ((uint32_t(x) * 2654435761u + uint32_t(y) * 40503u + seed) & 0xffffffu);
    cairo_surface_mark_dirty(s);
}

// A backing of the tests' size, painted with the pattern whole.
cairo_surface_t* patternedBacking() {
    cairo_surface_t* backing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    paintPattern(backing, 1, {0, 0, kWidth, kHeight});
    return backing;
}

// The nodes drawn one after another into a frame of their own, as GTK's Cairo renderer does.
cairo_surface_t* drawn(const std::vector<GskRenderNode*>& nodes, int density) {
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(frame);
    cairo_scale(cr, density, density);
    for (GskRenderNode* n : nodes)
        if (n) gsk_render_node_draw(n, cr);
    cairo_destroy(cr);
    cairo_surface_flush(frame);
    return frame;
}

// How many pixels of the two pictures differ.
long differing(cairo_surface_t* a, cairo_surface_t* b) {
    long n = 0;
    for (int y = 0; y < kHeight; ++y) {
        const auto* ra = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a) + size_t(y) * size_t(cairo_image_surface_get_stride(a)));
        const auto* rb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b) + size_t(y) * size_t(cairo_image_surface_get_stride(b)));
        for (int x = 0; x < kWidth; ++x) n += ra[x] != rb[x];
    }
    return n;
}

class TilePicturesTest : public ::testing::TestWithParam<int> {};

TEST_P(TilePicturesTest, ShowTheBackingAsTakenAndRenewOnlyTilesWhosePixelsChanged) {
    const int density = GetParam();
    g_type_ensure(GSK_TYPE_CAIRO_NODE);  // GTK's start registers its node types; this test has no start
    ScreenTiles tiles;
    tiles.resize(kWidth, kHeight);
    ASSERT_EQ(tiles.count(), 9);
    cairo_surface_t* backing = patternedBacking();

    TilePictures pictures;
    pictures.reset(tiles.count());
    for (int i = 0; i < tiles.count(); ++i) EXPECT_TRUE(pictures.renew(i, backing, tiles.tile(i), density)) << i;
    cairo_surface_t* first = drawn(pictures.nodes(), density);
    EXPECT_EQ(differing(first, backing), 0);

    // The backing changes in one tile (the middle one, at its edges too) and, to the same pixels, in another.
    cairo_surface_t* before = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    paintPattern(before, 1, {0, 0, kWidth, kHeight});
    const PixelRect middle = tiles.tile(4);
    paintPattern(backing, 7, middle);
    paintPattern(backing, 1, tiles.tile(8));
    GskRenderNode* oldMiddle = gsk_render_node_ref(pictures.nodes()[4]);
    std::vector<bool> renewed;
    for (int i = 0; i < tiles.count(); ++i) renewed.push_back(pictures.renew(i, backing, tiles.tile(i), density));
    EXPECT_EQ(renewed, std::vector<bool>({false, false, false, false, true, false, false, false, false}));
    cairo_surface_t* second = drawn(pictures.nodes(), density);
    EXPECT_EQ(differing(second, backing), 0);
    EXPECT_GT(differing(second, before), 0);

    // The node let go of still draws the pixels it was made from, whatever the backing shows since.
    paintPattern(backing, 9, {0, 0, kWidth, kHeight});
    cairo_surface_t* old = drawn({oldMiddle}, density);
    long outside = 0, inside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto px = [&](cairo_surface_t* s) {
                return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + size_t(y) * size_t(cairo_image_surface_get_stride(s)))[x];
            };
            const bool in = x >= middle.x0 && x < middle.x1 && y >= middle.y0 && y < middle.y1;
            if (in) inside += px(old) != px(before);
            else outside += px(old) != 0;
        }
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(outside, 0);

    // Once nothing draws it, its copy serves the next tile of its size.
    const size_t spare = pictures.spareCopies();
    gsk_render_node_unref(oldMiddle);
    EXPECT_EQ(pictures.spareCopies(), spare + 1);
    // The tile renewed takes it and gives back the copy it showed.
    EXPECT_TRUE(pictures.renew(4, backing, middle, density));
    EXPECT_EQ(pictures.spareCopies(), spare + 1);
    for (int i = 0; i < tiles.count(); ++i) pictures.renew(i, backing, tiles.tile(i), density);
    cairo_surface_t* third = drawn(pictures.nodes(), density);
    EXPECT_EQ(differing(third, backing), 0);

    for (cairo_surface_t* s : {first, second, before, old, third, backing}) cairo_surface_destroy(s);
}

// A frame that changes most tiles (a scroll) is one node of the whole backing; a frame that changes a
// few is tiles again, all of them showing the backing as it is then (those changed while the whole was
// shown too); a redraw of everything that changes nothing hands over nothing.
TEST_P(TilePicturesTest, AFrameChangingMostTilesIsOneNodeOfTheWholeAndNoTileIsLeftStaleAfterIt) {
    const int density = GetParam();
    g_type_ensure(GSK_TYPE_CAIRO_NODE);
    ScreenTiles tiles;
    tiles.resize(kWidth, kHeight);
    ASSERT_EQ(tiles.count(), 9);
    cairo_surface_t* backing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    TilePictures pictures;
    pictures.reset(tiles.count());
    uint32_t seed = 1;
    // Paints the tiles listed anew, marks them and makes the frame; answers what it drew.
    auto frame = [&](std::vector<int> changed, bool& shownNew) {
        ++seed;
        for (int i : changed) {
            paintPattern(backing, seed, tiles.tile(i));
            tiles.mark(tiles.tile(i));
        }
        shownNew = pictures.update(tiles, backing, density);
        return drawn(pictures.nodes(), density);
    };
    const struct Step {
        const char* what;
        std::vector<int> changed;
        bool whole;
        int renewed;
    } steps[] = {
        {"the first frame", {0, 1, 2, 3, 4, 5, 6, 7, 8}, true, 1},
        // No tile had a copy: all get one.
        {"one tile", {4}, false, 9},
        {"seven tiles of nine", {0, 1, 2, 3, 4, 5, 6}, true, 1},
        // Tiles 1-6 changed while the whole was shown, 0 too and again now: those seven are made anew, 7
        // and 8 keep theirs.
        {"one tile after the whole", {0}, false, 7},
        {"two tiles", {2, 8}, false, 2},
        {"every tile", {0, 1, 2, 3, 4, 5, 6, 7, 8}, true, 1},
        // Tiles 3, 5 and 8 changed only while the whole was shown: made anew with the six that change now.
        {"six tiles of nine", {0, 1, 2, 4, 6, 7}, false, 9},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        bool shownNew = false;
        cairo_surface_t* shown = frame(step.changed, shownNew);
        EXPECT_TRUE(shownNew);
        EXPECT_EQ(pictures.showsWhole(), step.whole);
        EXPECT_EQ(pictures.nodes().size(), step.whole ? 1u : 9u);
        EXPECT_EQ(pictures.renewed(), step.renewed);
        EXPECT_EQ(differing(shown, backing), 0);
        cairo_surface_destroy(shown);
    }

    // A frame that may change everything, or a few tiles (an animation's last values drawn again once it
    // ended), and draws the pixels shown already, while the whole is shown and while tiles are: nothing
    // new. Drawn to pixels that differ in one tile: that tile (all, coming back from the whole).
    ScreenTiles reach;
    reach.resize(kWidth, kHeight);
    for (bool everything : {true, false})
        for (bool whole : {true, false}) {
            SCOPED_TRACE(std::string(everything ? "everything" : "two tiles") + (whole ? ", whole" : ", tiles"));
            if (whole) {
                bool shownNew = false;
                cairo_surface_destroy(frame({0, 1, 2, 3, 4, 5, 6, 7, 8}, shownNew));
            }
            ASSERT_EQ(pictures.showsWhole(), whole);
            const std::vector<GskRenderNode*> nodes = pictures.nodes();
            for (bool differs : {false, true}) {
                reach.mark(tiles.tile(5));
                reach.mark(tiles.tile(6));
                pictures.beforeDrawing(backing, reach, everything);
                if (differs) paintPattern(backing, 99 + seed++, tiles.tile(5));
                if (everything) tiles.markAll();
                tiles.mark(tiles.tile(5));
                tiles.mark(tiles.tile(6));
                EXPECT_EQ(pictures.update(tiles, backing, density), differs);
            }
            EXPECT_FALSE(pictures.showsWhole());
            EXPECT_EQ(pictures.renewed(), whole ? 9 : 1);
            cairo_surface_t* shown = drawn(pictures.nodes(), density);
            EXPECT_EQ(differing(shown, backing), 0);
            cairo_surface_destroy(shown);
        }
    // No tile marked: nothing new.
    EXPECT_FALSE(pictures.update(tiles, backing, density));
    cairo_surface_destroy(backing);
}

INSTANTIATE_TEST_SUITE_P(Densities, TilePicturesTest, ::testing::Values(1, 2));

}  // namespace

// Frames put on the window straight from the backing: the tiles a frame may change are kept before it
// draws (all of them after input, which may change nothing), and only those whose pixels then differ are
// named; a frame that may change most tiles (a scroll) keeps none and names every tile it marked.
TEST(TilePicturesStraight, AFrameNamesOnlyTheTilesWhosePixelsChanged) {
    ScreenTiles tiles, reach;
    tiles.resize(kWidth, kHeight);
    reach.resize(kWidth, kHeight);
    ASSERT_EQ(tiles.count(), 9);
    cairo_surface_t* backing = patternedBacking();
    TilePictures pictures;
    pictures.reset(tiles.count());
    uint32_t seed = 10;
    const struct Case {
        const char* what;
        bool everything;
        std::vector<int> reached, painted, marked, named;
    } cases[] = {
        {"everything drawn again, nothing changed", true, {}, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {}},
        {"everything drawn again, one tile changed", true, {}, {4}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {4}},
        {"two tiles drawn, one changed", false, {5, 6}, {5}, {5, 6}, {5}},
        {"two tiles drawn, none changed", false, {5, 6}, {}, {5, 6}, {}},
        {"two tiles reached, three drawn", false, {5, 6}, {6, 8}, {5, 6, 8}, {6, 8}},
        {"seven tiles reached (a scroll), none changed", false, {0, 1, 2, 3, 4, 5, 6}, {}, {0, 1, 2, 3, 4, 5, 6},
         {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i : c.reached) reach.mark(tiles.tile(i));
        pictures.keepBeforeDrawing(backing, reach, c.everything);
        for (int i : c.painted) paintPattern(backing, ++seed, tiles.tile(i));
        for (int i : c.marked) tiles.mark(tiles.tile(i));
        EXPECT_EQ(pictures.changedTiles(tiles, backing), c.named);
        // Nothing kept for the next frame: without a keep of its own it names what it marks.
        tiles.mark(tiles.tile(2));
        EXPECT_EQ(pictures.changedTiles(tiles, backing), std::vector<int>{2});
    }
    EXPECT_TRUE(pictures.nodes().empty() || pictures.nodes()[0] == nullptr);
    cairo_surface_destroy(backing);
}
