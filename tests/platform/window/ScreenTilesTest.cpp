// What the window hands GTK as changed: the tiles a change of the screen reaches. A banner's slide
// makes anew only the tiles over the banner; the window's other pictures stay as they were.
#include <gtest/gtest.h>

#include "platform/uikit/ImageCarousel.h"
#include "platform/uikit/Presentation.h"
#include "platform/window/ScreenTiles.h"
#include "tests/platform/window/PresentedWindowTest.h"

using namespace platform;

namespace {

// The union of the marked tiles, and how many there are.
struct MarkedTiles {
    PixelRect area;
    size_t count = 0;
};
MarkedTiles take(ScreenTiles& tiles) {
    MarkedTiles m;
    bool first = true;
    for (int i : tiles.takeMarked()) {
        const PixelRect t = tiles.tile(i);
        m.area = first ? t
                       : PixelRect{std::min(m.area.x0, t.x0), std::min(m.area.y0, t.y0), std::max(m.area.x1, t.x1),
                                   std::max(m.area.y1, t.y1)};
        first = false;
        ++m.count;
    }
    return m;
}

bool within(const PixelRect& inner, const PixelRect& outer) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

using ScreenTilesTest = windowtest::PresentedWindowTest;

class BannerSlots : public ImageCarouselDelegate {};

TEST_F(ScreenTilesTest, ACarouselSlideRenewsTheTilesOverItsOwnFrameOnly) {
    const Rect banner(0, 64, 320, 150);
    auto slots = std::make_shared<BannerSlots>();
    auto carousel = ImageCarousel::create(banner, 3, slots);
    carousel->setAutoScrollInterval(1);
    window->addSubview(carousel);
    // A window at a fractional scale, the screen centred with a margin, and at a double density.
    for (const ScreenPlacement placed : {ScreenPlacement{1.71, 0, 0, 1}, ScreenPlacement{1.5, 7.5, 3, 2}}) {
        SCOPED_TRACE(placed.scale);
        const Rect screen = Screen::mainScreen().bounds();
        const PixelRect window = placed.pixelsOf(screen);
        ScreenTiles tiles;
        tiles.resize(window.x1, window.y1);
        EXPECT_EQ(take(tiles).count, size_t(tiles.count()));  // a new size: every tile
        {
            Presentation::Frame frame;
        }
        View::takeScreenDamage();

        // Every frame of the slide, as the window draws them.
        const PixelRect own = placed.pixelsOf(banner);
        carousel->scrollToNextSlot(true);
        int renewing = 0;
        for (int frame = 0; frame < 5; ++frame) {
            advance(ImageCarousel::kScrollSeconds / 4);
            Presentation::Frame drawing;
            for (const Rect& r : Presentation::animatedScreenArea()) Presentation::markScreenArea(r);
            const auto damage = View::takeScreenDamage();
            ASSERT_FALSE(damage.whole);
            for (const PixelRect& p : tiles.markDamage(damage, placed)) EXPECT_TRUE(within(p, own));
            const MarkedTiles m = take(tiles);
            if (m.count == 0) continue;
            ++renewing;
            // The tiles over the banner, grown at most to the tiles' edges: never the window.
            EXPECT_TRUE(within(m.area, PixelRect{own.x0 / ScreenTiles::kTileWidth * ScreenTiles::kTileWidth,
                                                 own.y0 / ScreenTiles::kTileHeight * ScreenTiles::kTileHeight,
                                                 own.x1 + ScreenTiles::kTileWidth, own.y1 + ScreenTiles::kTileHeight}));
            EXPECT_LT(m.count, size_t(tiles.count()) / 2);
        }
        EXPECT_GE(renewing, 3);  // the slide's frames, not only its end
        // Resting between slides: its timer runs, nothing is renewed.
        advance(0.5);
        {
            Presentation::Frame drawing;
        }
        tiles.markDamage(View::takeScreenDamage(), placed);
        EXPECT_EQ(take(tiles).count, 0u);
    }
}

TEST_F(ScreenTilesTest, WholeDamageRenewsEveryTileAndEdgesStayInside) {
    constexpr int W = ScreenTiles::kTileWidth, H = ScreenTiles::kTileHeight;
    constexpr double w = W, h = H;
    ScreenTiles tiles;
    tiles.resize(2 * W + 44, H + 72);  // tiles at the right and bottom edges are cut short
    EXPECT_EQ(tiles.count(), 6);
    EXPECT_EQ(tiles.tile(5), (PixelRect{2 * W, H, 2 * W + 44, H + 72}));
    take(tiles);
    struct Case {
        const char* name;
        View::ScreenDamage damage;
        size_t marked;
    };
    View::ScreenDamage whole;
    whole.whole = true;
    const Case cases[] = {
        {"nothing", {}, 0},
        {"the whole screen", whole, 6},
        {"one pixel", {false, {Rect(w + 2, 10, 1, 1)}}, 1},
        {"across a tile edge", {false, {Rect(w - 8, h - 8, 20, 20)}}, 4},
        {"past the window's edges", {false, {Rect(-50, -50, 8 * w, 60)}}, 3},
        {"outside the window", {false, {Rect(4 * w, 4 * h, 10, 10)}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tiles.markDamage(c.damage, ScreenPlacement{});
        EXPECT_EQ(take(tiles).count, c.marked);
    }
}

}  // namespace
