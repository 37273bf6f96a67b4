// The screen kept as last drawn: a frame after a scroll moves what was drawn and draws only the band
// that came into sight and what lies over the strip, and shows exactly what a frame drawn anew shows, at
// whole and fractional scales and offsets; a frame with nothing changed draws nothing.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/render/ClipRecording.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenCanvas.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScreenMoves.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/Window.h"
#include "tests/support/CountedView.h"

using namespace platform;

namespace {

// A page picture: opaque, with detail in every row and column so a shift by one pixel shows.
ImagePtr pagePicture(int w, int h, int seed) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 7 + seed * 40);
            p[1] = uint8_t(y * 5 + x);
            p[2] = uint8_t((x ^ y) * 3 + seed);
            p[3] = 255;
        }
    return Image::fromRGBA(w, h, rgba.data(), rgba.size(), 1);
}

// Each slot's picture decoded at the slot's size in whole pixels at the scale, as the reader decodes a
// page for the width it is drawn; each with a detail of its own.
void fillSlotsAt(const std::vector<std::pair<std::shared_ptr<ImageView>, Rect>>& slots, double scale) {
    int seed = 0;
    for (const auto& [picture, slot] : slots)
        picture->setImage(pagePicture(int(std::lround(slot.width() * scale)), int(std::lround(slot.height() * scale)), seed++));
}

class ScreenCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        Screen::mainScreen().reset();
        Window::resetAll();
        window = Window::create(Screen::mainScreen().bounds());
        window->setBackgroundColor(Color::white());
        window->makeKeyAndVisible();
        // The strip: an opaque clipping scroll view of pages, each a picture with its number.
        strip = ScrollView::create(Rect(10, 30.5, 300, 410));
        strip->setBackgroundColor(Color::black());
        window->addSubview(strip);
        double y = 0;
        for (int i = 0; i < 12; ++i) {
            auto page = View::create(Rect(0, y, 300, 150));
            page->setBackgroundColor(Color(0.2 + 0.05 * i, 0.3, 0.6, 1));
            auto picture = ImageView::create(Rect(7.3, 5, 280, 120));
            page->addSubview(picture);
            pictures.push_back(picture);
            auto number = Label::create(Rect(0, 128, 300, 20));
            number->setText("第" + std::to_string(i + 1) + "页");
            number->setTextAlignment(TextAlignment::Center);
            page->addSubview(number);
            auto corner = View::create(Rect(250, 20, 30, 30));
            corner->setBackgroundColor(Color(1, 1, 0, 0.6));
            corner->layer().cornerRadius = 9;
            page->addSubview(corner);
            strip->addSubview(page);
            y += 152;  // a gap shows the strip's own background
        }
        strip->setContentSize(Size(300, y));
        // Over the strip: a counter that stays put, and a dimming layer over everything.
        counter = Label::create(Rect(40, 400, 120, 22));
        counter->setText("3/12");
        counter->setBackgroundColor(Color(1, 1, 1, 0.5));
        window->addSubview(counter);
        auto dim = View::create(window->bounds());
        dim->setBackgroundColor(Color::black());
        dim->setAlpha(0.25);
        dim->setUserInteractionEnabled(false);
        window->addSubview(dim);
    }
    void TearDown() override { Window::resetAll(); }

    // A window's placement of the screen, and how far its frames may differ from frames drawn anew.
    struct PlacementCase {
        double scale, dx, dy;
        int density;
        int tolerance;
    };
    // The placement of a case, with the pages decoded for its pixels.
    ScreenPlacement placeFor(const PlacementCase& c) {
        ScreenPlacement placed;
        placed.scale = c.scale;
        placed.dx = c.dx;
        placed.dy = c.dy;
        placed.density = c.density;
        decodeForScale(c.scale * c.density);
        return placed;
    }

    // Pages decoded at the size they are drawn, as the reader's are: painted one to one.
    void decodeForScale(double pixelsPerPoint) {
        int seed = 0;
        for (auto& picture : pictures)
            picture->setImage(pagePicture(int(std::lround(280 * pixelsPerPoint)), int(std::lround(120 * pixelsPerPoint)),
                                          seed++));
    }

    // Sizes the canvas for the whole screen at the placement and draws it whole, as a window's first frame
    // is drawn; gives the canvas's size in pixels.
    static std::pair<int, int> drawFirstFrame(ScreenCanvas& canvas, const ScreenPlacement& placed) {
        const Rect screen = Screen::mainScreen().bounds();
        const int w = int(std::ceil((screen.width() * placed.scale + 2 * placed.dx) * placed.density));
        const int h = int(std::ceil((screen.height() * placed.scale + 2 * placed.dy) * placed.density));
        canvas.resize(w, h, placed.density);
        takeScreenFrameDamage();
        canvas.drawFrame({}, placed);
        return {w, h};
    }

    // A frame of the screen drawn from nothing at this placement, every text laid out anew.
    static std::vector<uint8_t> freshFrame(const ScreenPlacement& placed, int w, int h) {
        GraphicsContext::dropKeptTextLayouts();
        ScreenCanvas fresh;
        fresh.resize(w, h, placed.density);
        fresh.drawFrame({}, placed);
        return pixels(fresh);
    }
    static std::vector<uint8_t> pixels(const ScreenCanvas& c) {
        cairo_surface_t* s = c.surface();
        cairo_surface_flush(s);
        const int h = cairo_image_surface_get_height(s), stride = cairo_image_surface_get_stride(s);
        const int rowBytes = cairo_image_surface_get_width(s) * 4;
        std::vector<uint8_t> out(size_t(h) * size_t(rowBytes));
        for (int y = 0; y < h; ++y)
            std::memcpy(&out[size_t(y) * size_t(rowBytes)], cairo_image_surface_get_data(s) + size_t(y) * size_t(stride),
                        size_t(rowBytes));
        return out;
    }
    // The first row that differs (-1: none), allowing `edgeTolerance` levels on the pixels that `edge`
    // covers only in part (outside `inner`, inside `outer`): there what lies around and the clipped view
    // are mixed, and Cairo mixes them by a hair differently when the frame is drawn within a smaller clip.
    static int firstDifferentRowOffEdge(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int rowBytes,
                                        const PixelRect& outer, const PixelRect& inner, int edgeTolerance,
                                        int tolerance) {
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::abs(int(a[i]) - int(b[i])) <= tolerance) continue;
            const int x = int(i % size_t(rowBytes)) / 4, y = int(i / size_t(rowBytes));
            const bool inOuter = x >= outer.x0 && x < outer.x1 && y >= outer.y0 && y < outer.y1;
            const bool inInner = x >= inner.x0 && x < inner.x1 && y >= inner.y0 && y < inner.y1;
            if (inOuter && !inInner && std::abs(int(a[i]) - int(b[i])) <= edgeTolerance) continue;
            return firstDifferentRow(a, b, rowBytes);
        }
        return -1;
    }
    // The first row that differs (-1: none).
    static int firstDifferentRow(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int rowBytes) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) {
                if (std::getenv("KUV_CANVAS_TRACE")) {
                    int n = 0, maxd = 0, x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
                    for (size_t j = 0; j < a.size(); ++j)
                        if (a[j] != b[j]) {
                            ++n;
                            maxd = std::max(maxd, std::abs(int(a[j]) - int(b[j])));
                            const int x = int(j % size_t(rowBytes)) / 4, y = int(j / size_t(rowBytes));
                            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                        }
                    std::fprintf(stderr, "differs: %d bytes, max %d, x %d..%d y %d..%d\n", n, maxd, x0, x1, y0, y1);
                }
                return int(i / size_t(rowBytes));
            }
        return -1;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> strip;
    std::shared_ptr<Label> counter;
    std::vector<std::shared_ptr<ImageView>> pictures;
};

TEST_F(ScreenCanvasTest, AScrolledFrameShowsWhatAFrameDrawnAnewShows) {
    // At a scale whose pixels are binary fractions of a point every position is exact and the frames are
    // the same to the bit. Elsewhere the same edge lands on a pixel by a rounding that differs in the
    // last bits from one position to the next, and antialiased edges (glyphs, round corners) may differ
    // by a few levels; a picture put one pixel off would differ by far more.
    const PlacementCase cases[] = {{2, 0, 0, 1, 0}, {1, 0, 0, 2, 0}, {1.5, 0, 0, 1, 0}, {1.37, 3.3, 1.7, 1, 3}, {0.9, 0, 0, 1, 3}};
    // Whole and fractional points, down and up, a step past the screen, back to the top.
    const double steps[] = {37, 0.5, 13.25, -20, 1.3, 0.7, 290, 2, -151.6, 44.4, -500};
    for (const PlacementCase& c : cases) {
        const ScreenPlacement placed = placeFor(c);
        strip->setContentOffset(Point(0, 0));
        ScreenCanvas canvas;
        const auto [w, h] = drawFirstFrame(canvas, placed);
        int64_t moved = 0;
        for (double step : steps) {
            const double to = std::max(0.0, strip->contentOffset().y + step);
            strip->setContentOffset(Point(0, to));
            const ScreenFrameDamage damage = takeScreenFrameDamage();
            moved += int64_t(damage.moves.size());
            const int64_t copiedBefore = canvas.pixelsCopied(), drawnBefore = canvas.pixelsDrawn();
            canvas.drawFrame(damage, placed);
            const std::vector<uint8_t> want = freshFrame(placed, w, h);
            const Rect shown = strip->frame();
            ASSERT_EQ(firstDifferentRowOffEdge(pixels(canvas), want, w * 4, placed.pixelsOf(shown),
                                               placed.pixelsInside(shown), 3, c.tolerance),
                      -1)
                << "scale " << c.scale << " density " << c.density << " offset " << to;
            // A short step copies most of the strip and draws a band and what lies over it; one that
            // moves the content less than a pixel may leave it where it was (the renderer puts it on whole
            // pixels), copying nothing.
            if (std::abs(step) < 50) {
                if (std::abs(step) * c.scale * c.density >= 1)
                    EXPECT_GT(canvas.pixelsCopied() - copiedBefore, 0) << c.scale << " " << to;
                EXPECT_LT(canvas.pixelsDrawn() - drawnBefore, int64_t(w) * h / 2) << c.scale << " " << to;
            }
        }
        EXPECT_GT(moved, 0);
    }
}

TEST_F(ScreenCanvasTest, ChangesBeforeAndAfterAScrollInOneFrameAreBothShown) {
    ScreenPlacement placed;
    placed.scale = 2;
    decodeForScale(2);
    ScreenCanvas canvas;
    const auto [w, h] = drawFirstFrame(canvas, placed);
    // A page changes, the strip moves, another page changes and the counter's text too, then the strip
    // moves again: one frame.
    strip->subviews()[1]->setBackgroundColor(Color(0, 1, 0, 1));
    strip->setContentOffset(Point(0, 40));
    strip->subviews()[2]->setBackgroundColor(Color(1, 0, 1, 1));
    counter->setText("4/12");
    strip->setContentOffset(Point(0, 61.5));
    const ScreenFrameDamage damage = takeScreenFrameDamage();
    EXPECT_EQ(damage.moves.size(), 1u);
    canvas.drawFrame(damage, placed);
    EXPECT_EQ(firstDifferentRow(pixels(canvas), freshFrame(placed, w, h), w * 4), -1);
}

TEST_F(ScreenCanvasTest, AStandingScreenDrawsNothingAndATranslucentStripIsDrawnAgain) {
    ScreenPlacement placed;
    placed.scale = 2;
    decodeForScale(2);
    const Rect screen = Screen::mainScreen().bounds();
    const int w = int(screen.width() * 2), h = int(screen.height() * 2);
    ScreenCanvas canvas;
    canvas.resize(w, h, 1);
    canvas.drawFrame(takeScreenFrameDamage(), placed);
    const int64_t drawn = canvas.pixelsDrawn();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(canvas.drawFrame(takeScreenFrameDamage(), placed).empty());
    EXPECT_EQ(canvas.pixelsDrawn(), drawn);
    // A strip that shows what lies under it cannot be moved as a picture: its area is drawn again.
    strip->setBackgroundColor(Color(0, 0, 0, 0.5));
    canvas.drawFrame(takeScreenFrameDamage(), placed);
    strip->setContentOffset(Point(0, 30));
    const ScreenFrameDamage damage = takeScreenFrameDamage();
    EXPECT_TRUE(damage.moves.empty());
    canvas.drawFrame(damage, placed);
    EXPECT_EQ(firstDifferentRow(pixels(canvas), freshFrame(placed, w, h), w * 4), -1);
}

// The labels over a moving strip are drawn at every frame from layouts kept from the frame before: a
// change of their text, face, alignment, width, breaking or lines, or of the scale the screen is drawn
// at, shows as a frame with every text laid out anew shows it.
TEST_F(ScreenCanvasTest, ALabelOverAMovingStripShowsItsChangesAsTextLaidOutAnew) {
    counter->setNumberOfLines(0);
    counter->setLineBreakMode(LineBreakMode::WordWrapping);
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"nothing", [] {}},
        {"text of the same length", [&] { counter->setText("4/12"); }},
        {"longer text", [&] { counter->setText("12/12 10:45"); }},
        {"face", [&] { counter->setFont(Font::boldSystemFont(19)); }},
        {"alignment", [&] { counter->setTextAlignment(TextAlignment::Center); }},
        {"width", [&] { counter->setFrame(Rect(40, 392, 70, 30)); }},
        {"breaking", [&] { counter->setLineBreakMode(LineBreakMode::TruncatingTail); }},
        {"lines", [&] { counter->setNumberOfLines(1); }},
        {"breaking back", [&] { counter->setLineBreakMode(LineBreakMode::WordWrapping); }},
    };
    for (const double scale : {2.0, 1.5, 2.0}) {
        ScreenPlacement placed;
        placed.scale = scale;
        decodeForScale(scale);
        ScreenCanvas canvas;
        const auto [w, h] = drawFirstFrame(canvas, placed);
        for (const auto& [what, change] : changes) {
            change();
            strip->setContentOffset(Point(0, strip->contentOffset().y + 17.5));
            const ScreenFrameDamage damage = takeScreenFrameDamage();
            ASSERT_EQ(damage.moves.size(), 1u) << what;
            canvas.drawFrame(damage, placed);
            ASSERT_EQ(firstDifferentRow(pixels(canvas), freshFrame(placed, w, h), w * 4), -1)
                << "scale " << scale << ", changed: " << what;
        }
        counter->setText("3/12");
        counter->setFont(Font::systemFont(Font::kDefaultSize));
        counter->setFrame(Rect(40, 400, 120, 22));
        counter->setTextAlignment(TextAlignment::Left);
        counter->setNumberOfLines(0);
        counter->setLineBreakMode(LineBreakMode::WordWrapping);
        strip->setContentOffset(Point(0, 0));
    }
}

// A translucent label over a moving strip whose glyphs reach to the top and bottom of its line box (and a
// hair past it): each frame drawn into the copy shows what a frame drawn anew shows, at whole and
// fractional scales and at a label's whole and fractional places.
TEST_F(ScreenCanvasTest, TallAndDeepGlyphsOverAMovingStripShowAsTextDrawnAnew) {
    const Rect screen = Screen::mainScreen().bounds();
    const char* texts[] = {"第二页", "abcdef", "gjpqy", "ÅÉÎ|", "第12页 gy"};
    // At a scale whose pixels are not binary fractions of a point, the strip's mix under the label may differ
    // by a few levels, as in the test above; a glyph drawn differently differs by tens.
    const struct {
        double scale;
        Rect frame;
        int tolerance;
    } cases[] = {{2, Rect(40, 400, 120, 22), 0}, {2, Rect(40, 399.3, 120, 21.6), 0}, {1.5, Rect(40, 400, 120, 22), 0},
                 {1.37, Rect(40.2, 400.45, 120, 22), 3}, {2, Rect(40, 380, 120, 14), 0}};
    for (const auto& c : cases) {
        ScreenPlacement placed;
        placed.scale = c.scale;
        const int w = int(std::ceil(screen.width() * c.scale)), h = int(std::ceil(screen.height() * c.scale));
        decodeForScale(c.scale);
        counter->setFrame(c.frame);
        for (const char* text : texts) {
            counter->setText(text);
            strip->setContentOffset(Point(0, 0));
            ScreenCanvas canvas;
            canvas.resize(w, h, 1);
            takeScreenFrameDamage();
            canvas.drawFrame({}, placed);
            for (double step : {17.5, 3.0, 0.5, -11.25, 40.0, 24.5, -25.0}) {
                strip->setContentOffset(Point(0, strip->contentOffset().y + step));
                const ScreenFrameDamage damage = takeScreenFrameDamage();
                ASSERT_EQ(damage.moves.size(), 1u) << text;
                canvas.drawFrame(damage, placed);
                // The label's background edges that cover their pixels in part may be mixed a level apart
                // (see firstDifferentRowOffEdge); its glyphs, whole or cut, not at all.
                ASSERT_EQ(firstDifferentRowOffEdge(pixels(canvas), freshFrame(placed, w, h), w * 4,
                                                   placed.pixelsOf(c.frame), placed.pixelsInside(c.frame), 1,
                                                   c.tolerance),
                          -1)
                    << "scale " << c.scale << " label at " << c.frame.y() << " text " << text << " offset "
                    << strip->contentOffset().y;
            }
        }
    }
}

// A bar kept as a picture (Layer::shouldRasterize) over a moving strip: its views are drawn once and the
// picture laid over at each frame, which shows what the bar drawn directly shows; a change inside it (a
// label's text, a subview hidden, its own size, a fractional move) draws it again once.
TEST_F(ScreenCanvasTest, ABarKeptAsAPictureOverAMovingStripIsDrawnOnceAndShowsItsChanges) {
    auto bar = View::create(Rect(20.25, 380, 180, 24));
    bar->setBackgroundColor(Color(0, 0, 0, 0.5));
    bar->layer().shouldRasterize = true;
    auto text = Label::create(Rect(4, 2, 120, 20));
    text->setText("第3话 3/12 <&>");
    text->setTextColor(Color::white());
    bar->addSubview(text);
    auto drawn = std::make_shared<ClipRecording>(Rect(130, 4, 40, 16));
    drawn->setBackgroundColor(Color(1, 0.8, 0, 0.7));
    bar->addSubview(drawn);
    window->insertSubview(bar, 2);  // over the strip and the counter, under the dimming layer
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"nothing", [] {}},
        {"text", [&] { text->setText("第3话 4/12 \"评论\""); }},
        {"a subview hidden", [&] { drawn->setHidden(true); }},
        {"a subview shown", [&] { drawn->setHidden(false); }},
        {"its size", [&] { bar->setFrame(Rect(20.25, 376, 200, 28)); }},
        {"a fractional move", [&] { bar->setFrame(Rect(21.6, 370.3, 200, 28)); }},
    };
    for (const double scale : {2.0, 1.5}) {
        ScreenPlacement placed;
        placed.scale = scale;
        decodeForScale(scale);
        ScreenCanvas canvas;
        const auto [w, h] = drawFirstFrame(canvas, placed);
        for (const auto& [what, change] : changes) {
            const int before = drawn->calls;
            change();
            for (int step = 0; step < 3; ++step) {
                strip->setContentOffset(Point(0, strip->contentOffset().y + 13.5));
                canvas.drawFrame(takeScreenFrameDamage(), placed);
                ASSERT_EQ(firstDifferentRow(pixels(canvas), freshFrame(placed, w, h), w * 4), -1)
                    << "scale " << scale << ", changed: " << what;
            }
            // Drawn again once for a change that shows in it, never for the strip's moves.
            EXPECT_LE(drawn->calls - before, std::string(what) == "nothing" || drawn->isHidden() ? 0 : 1) << what;
            // The same as the bar drawn directly (the two ways of laying it over round a level apart).
            bar->layer().shouldRasterize = false;
            const std::vector<uint8_t> direct = freshFrame(placed, w, h);
            bar->layer().shouldRasterize = true;
            ASSERT_EQ(firstDifferentRowOffEdge(pixels(canvas), direct, w * 4, {}, {}, 0, 2), -1)
                << "scale " << scale << ", changed: " << what;
        }
        text->setText("第3话 3/12 <&>");
        bar->setFrame(Rect(20.25, 380, 180, 24));
        strip->setContentOffset(Point(0, 0));
    }
}

// A bar's holder over the whole strip that draws nothing itself, with a bar at one corner and a button at
// the other: a move of the strip draws again only the band that came into sight and what the two
// reach, not the box around both, and shows what a frame drawn anew shows.
TEST_F(ScreenCanvasTest, AMoveUnderAHolderOfTwoBarsDrawsOnlyTheBarsAgain) {
    auto holder = View::create(window->bounds());
    window->addSubview(holder);
    auto bar = View::create(Rect(10, 40, 110, 15));
    bar->setBackgroundColor(Color(0, 0, 0, 0.5));
    auto text = Label::create(Rect(2, 0, 100, 15));
    text->setFont(Font::systemFont(9));
    text->setTextColor(Color::white());
    text->setText("12:30 第3页");
    bar->addSubview(text);
    holder->addSubview(bar);
    auto button = View::create(Rect(262, 395, 45, 45));
    button->setBackgroundColor(Color(1, 1, 1, 0.4));
    button->layer().cornerRadius = 8;
    holder->addSubview(button);
    auto folded = View::create(Rect(262, 200, 45, 45));  // hidden, as a bar's folded buttons are
    folded->setBackgroundColor(Color::white());
    folded->setHidden(true);
    holder->addSubview(folded);
    ScreenPlacement placed;
    placed.scale = 2;
    decodeForScale(2);
    ScreenCanvas canvas;
    const auto [w, h] = drawFirstFrame(canvas, placed);
    const int64_t stripPixels = int64_t(strip->frame().width() * 2) * int64_t(strip->frame().height() * 2);
    for (double step : {10.0, 7.5, -4.0}) {
        strip->setContentOffset(Point(0, strip->contentOffset().y + step));
        const ScreenFrameDamage damage = takeScreenFrameDamage();
        ASSERT_EQ(damage.moves.size(), 1u);
        const int64_t drawnBefore = canvas.pixelsDrawn();
        canvas.drawFrame(damage, placed);
        EXPECT_EQ(firstDifferentRow(pixels(canvas), freshFrame(placed, w, h), w * 4), -1) << "step " << step;
        // The band, the two bars and the counter where they are and where the copy took them: under a
        // quarter of the strip; the box around the bars would be nearly all of it.
        EXPECT_LT(canvas.pixelsDrawn() - drawnBefore, stripPixels / 4) << "step " << step;
    }
}

// A banner of opaque pictures slides over a page: each frame shows what a frame drawn anew shows, and the
// page's view under the banner is drawn only in the column where two pictures meet within a pixel (at a
// fractional scale, on a high-density surface too).
TEST_F(ScreenCanvasTest, ASlideOfOpaquePicturesDrawsNothingUnderThemButWhereTheyMeet) {
    auto page = std::make_shared<ClipRecording>(Rect(30, 60, 200, 70));
    page->setBackgroundColor(Color(0.9, 0.1, 0.1, 1));
    window->insertSubview(page, 1);
    auto banner = View::create(Rect(20.3, 50.6, 280, 100));
    banner->setClipsToBounds(true);
    window->insertSubview(banner, 2);
    auto slides = View::create(Rect(0, 0, 560, 100));
    banner->addSubview(slides);
    for (int i = 0; i < 2; ++i) {
        auto slot = ImageView::create(Rect(280.0 * i, 0, 280, 100));
        slot->setBackgroundColor(Color::white(0.93));
        slot->setClipsToBounds(true);
        slot->setContentMode(ContentMode::ScaleAspectFill);
        slot->setImage(pagePicture(300, 110, i));
        slides->addSubview(slot);
    }
    for (const auto& [scale, density] : {std::pair{1.71, 1}, std::pair{1.37, 2}}) {
        ScreenPlacement placed;
        placed.scale = scale;
        placed.density = density;
        slides->setFrame(Rect(0, 0, 560, 100));
        ScreenCanvas canvas;
        const auto [w, h] = drawFirstFrame(canvas, placed);
        page->calls = 0;
        page->widest = 0;
        for (double x : {-13.37, -61.2, -140.55, -222.9, -279.6, -280.0}) {
            slides->setFrame(Rect(x, 0, 560, 100));
            canvas.drawFrame(takeScreenFrameDamage(), placed);
            ASSERT_EQ(firstDifferentRow(pixels(canvas), freshFrame(placed, w, h), w * 4), -1) << scale << " at " << x;
        }
        EXPECT_GT(page->calls, 0);
        EXPECT_LE(page->widest, 1.0) << scale;
    }
}

// A banner (a paging scroll view of pictures, clear or opaque under them) inside a scroll view, at a
// fractional place: each frame of a slide shows what a frame drawn anew shows, its edge rows too.
TEST_F(ScreenCanvasTest, ASlideOfABannerInAScrollViewShowsWhatAFrameDrawnAnewShows) {
    auto home = ScrollView::create(Rect(0, 20, 320, 300));
    home->setBackgroundColor(Color(0.95, 0.95, 0.9, 1));
    window->insertSubview(home, 2);
    home->setContentSize(Size(320, 900));
    auto banner = ScrollView::create(Rect(10.3, 40.6, 280, 100.4));
    banner->setPagingEnabled(true);
    home->addSubview(banner);
    for (int i = 0; i < 3; ++i) {
        auto slot = ImageView::create(Rect(280.0 * i, 0, 280, 100.4));
        slot->setBackgroundColor(Color::white(0.93));
        slot->setClipsToBounds(true);
        slot->setContentMode(ContentMode::ScaleAspectFill);
        slot->setImage(pagePicture(300, 110, i));
        banner->addSubview(slot);
    }
    banner->setContentSize(Size(840, 100.4));
    const struct {
        double scale;
        int density;
        Color under;
        double homeOffset;
    } cases[] = {{1.37, 1, Color::black(), 0}, {1.37, 1, Color::clear(), 0}, {1.37, 2, Color::black(), 0},
                 {1.37, 1, Color::black(), 13.3}, {1.71, 1, Color::black(), 7.5}, {2, 1, Color::black(), 0}};
    for (const auto& c : cases) {
        ScreenPlacement placed;
        placed.scale = c.scale;
        placed.density = c.density;
        banner->setBackgroundColor(c.under);
        home->setContentOffset(Point(0, c.homeOffset));
        banner->setContentOffset(Point(0, 0));
        ScreenCanvas canvas;
        const auto [w, h] = drawFirstFrame(canvas, placed);
        for (double x : {13.37, 61.2, 140.55, 222.9, 279.6, 280.0, 333.3, 560.0, 420.5}) {
            banner->setContentOffset(Point(x, 0));
            canvas.drawFrame(takeScreenFrameDamage(), placed);
            // Pictures drawn scaled (and, at a scale whose pixels are not binary fractions of a point, every
            // edge) may be mixed a few levels apart, as in the tests above; a row left as it was differs by tens.
            const int tolerance = 3;
            ASSERT_EQ(firstDifferentRowOffEdge(pixels(canvas), freshFrame(placed, w, h), w * 4, {}, {}, 0, tolerance), -1)
                << c.scale << " density " << c.density << " under " << c.under.a << " home at " << c.homeOffset
                << ", banner at " << x;
        }
    }
}

// A view raised where it already is drawn last (the reader's dimming, raised again at every turn), or
// lowered where it is drawn first, changes nothing on the screen and marks nothing; a real change of the
// order marks the view's area.
TEST_F(ScreenCanvasTest, RaisingAViewAlreadyOnTopMarksNothing) {
    const auto dim = window->subviews().back();
    takeScreenFrameDamage();
    window->bringSubviewToFront(dim);
    window->sendSubviewToBack(strip);
    EXPECT_TRUE(takeScreenFrameDamage().empty());
    window->bringSubviewToFront(counter);  // now over the dimming
    EXPECT_FALSE(takeScreenFrameDamage().empty());
    window->bringSubviewToFront(dim);
    EXPECT_FALSE(takeScreenFrameDamage().empty());
    window->sendSubviewToBack(counter);
    EXPECT_FALSE(takeScreenFrameDamage().empty());
    EXPECT_EQ(window->subviews().front(), counter);
}

// A reader's strip or pager fills the screen, which at a scale such as 1.709 ends a part of a pixel short of
// the surface's last column and row. A move along such an edge (the strip down, the pager sideways) moves
// the edge pixels with the rest: each frame shows what a frame drawn anew shows, and draws the band that
// came into sight and what lies over the strip, never the screen's length of edge pixels, whose clip
// would take in every view on the screen (a mark in the pages' top corner, far from the band, is not drawn).
TEST_F(ScreenCanvasTest, AScreenWideStripMovedAlongTheScreensEdgeMovesItsEdgePixelsToo) {
    const Rect screen = Screen::mainScreen().bounds();
    for (const bool sideways : {false, true}) {
        auto pages = ScrollView::create(screen);
        pages->setBackgroundColor(Color::black());
        window->insertSubview(pages, 1);  // over the fixture's strip, under the counter and the dimming
        std::vector<std::pair<std::shared_ptr<ImageView>, Rect>> slots;
        for (int i = 0; i < 4; ++i) {
            const Rect slot = sideways ? Rect(screen.width() * i + 5, 40, screen.width() - 10, 300)
                                       : Rect(0, 310.0 * i, screen.width(), 300);
            auto picture = ImageView::create(slot);
            pages->addSubview(picture);
            slots.emplace_back(picture, slot);
        }
        pages->setContentSize(sideways ? Size(screen.width() * 4, screen.height()) : Size(screen.width(), 1240));
        auto mark = std::make_shared<ClipRecording>(Rect(12, 12, 20, 20));
        mark->setBackgroundColor(Color(0.1, 0.9, 0.2, 1));
        pages->addSubview(mark);
        for (const double scale : {1.709, 1.37}) {
            ScreenPlacement placed;
            placed.scale = scale;
            fillSlotsAt(slots, scale);
            pages->setContentOffset(Point(0, 0));
            ScreenCanvas canvas;
            const auto [w, h] = drawFirstFrame(canvas, placed);
            int markCalls = 0;  // in the moved frames (a frame drawn anew draws it too)
            double at = 0;
            for (const double step : {7.0, 13.3, 21.55, 2.0, 30.0}) {
                at += step;
                pages->setContentOffset(sideways ? Point(at, 0) : Point(0, at));
                const ScreenFrameDamage damage = takeScreenFrameDamage();
                ASSERT_EQ(damage.moves.size(), 1u);
                const int before = mark->calls;
                canvas.drawFrame(damage, placed);
                markCalls += mark->calls - before;
                // The screen's part-covered edge pixels drawn within the band mix what lies under them by another
                // share than a frame drawn whole does (so before moves took them along too); elsewhere the
                // frame is what a frame drawn anew shows.
                ASSERT_EQ(firstDifferentRowOffEdge(pixels(canvas), freshFrame(placed, w, h), w * 4, placed.pixelsOf(screen),
                                                   placed.pixelsInside(screen), 255, 3),
                          -1)
                    << (sideways ? "sideways" : "down") << " at scale " << scale << ", offset " << at;
            }
            EXPECT_EQ(markCalls, 0) << (sideways ? "sideways" : "down") << " at scale " << scale;
        }
        pages->removeFromSuperview();
    }
}

// A screen-wide strip of pictures drawn one to one at a scale where the screen ends inside a pixel (the
// window's 1.709): the screen shows out to that whole pixel, so the pictures cover it and what lies under
// them (each page's number) is not drawn at a scrolled frame, and the frame is what a frame drawn anew
// shows.
TEST_F(ScreenCanvasTest, PicturesAcrossAScreenEndingInsideAPixelHideWhatLiesUnderThemToTheEdge) {
    const Rect screen = Screen::mainScreen().bounds();
    auto pages = ScrollView::create(screen);
    pages->setBackgroundColor(Color::black());
    window->insertSubview(pages, 1);  // over the fixture's strip, under the counter and the dimming
    std::vector<std::pair<std::shared_ptr<ImageView>, Rect>> slots;
    std::vector<std::shared_ptr<ClipRecording>> under;
    for (int i = 0; i < 4; ++i) {
        const Rect slot(0, 310.37 * i, screen.width(), 300.21);
        // Across the screen, within the picture's rows (and the few points its drawing may reach beyond).
        auto number = std::make_shared<ClipRecording>(slot.insetBy(0, 5));
        number->setBackgroundColor(Color(0.5, 0.5, 0.5, 1));
        pages->addSubview(number);
        under.push_back(number);
        auto picture = ImageView::create(slot);
        pages->addSubview(picture);
        slots.emplace_back(picture, slot);
    }
    pages->setContentSize(Size(screen.width(), 1245));
    // Scales where the screen ends past the middle of a pixel, so the pictures, decoded at their width in
    // whole pixels, fill it.
    for (const double scale : {1.709, 1.455}) {
        ScreenPlacement placed;
        placed.scale = scale;
        ASSERT_GT(screen.width() * scale - std::floor(screen.width() * scale), 0.5);
        fillSlotsAt(slots, scale);
        pages->setContentOffset(Point(0, 0));
        ScreenCanvas canvas;
        const auto [w, h] = drawFirstFrame(canvas, placed);
        int underCalls = 0;
        double at = 0;
        for (const double step : {7.0, 13.3, 21.55, 2.0, 30.0, 11.1}) {
            at += step;
            pages->setContentOffset(Point(0, at));
            const ScreenFrameDamage damage = takeScreenFrameDamage();
            for (const auto& n : under) n->calls = 0;
            canvas.drawFrame(damage, placed);
            for (const auto& n : under) underCalls += n->calls;
            // Within the 3 levels Cairo's mixing at fractional places allows; the screen's part-covered edge
            // pixels drawn within the band mix a picture's edge and the gap under them by another share than
            // a frame drawn whole does.
            ASSERT_EQ(firstDifferentRowOffEdge(pixels(canvas), freshFrame(placed, w, h), w * 4, placed.pixelsOf(screen),
                                               placed.pixelsInside(screen), 255, 3),
                      -1)
                << "at scale " << scale << ", offset " << at;
        }
        EXPECT_EQ(underCalls, 0) << "at scale " << scale;
    }
    pages->removeFromSuperview();
}

// A label a picture covers in part is drawn with its text where the text shows beside the picture (a
// label whose text lies wholly under pictures is not laid out at all).
TEST_F(ScreenCanvasTest, ALabelHalfUnderAPictureKeepsTheTextThatShows) {
    auto label = Label::create(Rect(20.3, 470.6, 200, 40));
    label->setText("88888888");
    label->setTextAlignment(TextAlignment::Left);
    label->setTextColor(Color::black());
    label->setBackgroundColor(Color(0.8, 0.8, 0.8, 1));
    window->addSubview(label);
    auto picture = ImageView::create(Rect(110.2, 465.1, 180, 52));
    window->addSubview(picture);
    for (const double scale : {2.0, 1.709}) {
        picture->setImage(pagePicture(int(std::lround(180 * scale)), int(std::lround(52 * scale)), 3));
        ScreenPlacement placed;
        placed.scale = scale;
        ScreenCanvas canvas;
        const auto [w, h] = drawFirstFrame(canvas, placed);
        const std::vector<uint8_t> shown = pixels(canvas);
        // The label's part left of the picture: its grey, dimmed, and dark glyphs on it.
        const PixelRect beside = placed.pixelsInside(Rect(20.3, 470.6, 89, 40));
        int dark = 0;
        for (int y = beside.y0; y < beside.y1; ++y)
            for (int x = beside.x0; x < beside.x1; ++x) dark += shown[(size_t(y) * size_t(w) + size_t(x)) * 4 + 1] < 60;
        EXPECT_GT(dark, 20) << "at scale " << scale;
        EXPECT_EQ(firstDifferentRow(shown, freshFrame(placed, w, h), w * 4), -1) << "at scale " << scale;
    }
}

// The strip's content re-based, as the reader's window of pages moves on: the page before the ones on
// screen leaves for after them, and the content's coordinates shift back by its height (a fraction of a
// pixel too, as the reader's page heights are) with the offset (ScrollView::shiftContent), the pages held
// in a view inside the strip (the reader's) or by the strip itself. Each frame shows what a frame drawn
// anew shows; a re-base alone draws and copies nothing, and a step of the wheel with a re-base draws no
// more than the same step alone (a row either way where the band's edge rounds apart).
TEST_F(ScreenCanvasTest, ARebasedStripShowsTheSamePixelsAndDrawsOnlyWhatCameIntoSight) {
    const double shift = -152.37;
    for (const bool inHolder : {false, true}) {
        std::shared_ptr<View> holder = strip;
        if (inHolder) {
            holder = View::create(Rect(0, 0, 300, 12 * 152));
            for (const auto& page : std::vector<std::shared_ptr<View>>(strip->subviews())) holder->addSubview(page);
            strip->addSubview(holder);
        }
        auto rebase = [&] {
            const auto first = holder->subviews().front();
            first->removeFromSuperview();
            first->setFrame(Rect(0, holder->subviews().back()->frame().maxY() + 2, 300, 150));
            holder->addSubview(first);
            const double height = first->frame().maxY() + shift;
            if (inHolder) holder->setFrame(Rect(0, 0, 300, height));
            strip->setContentSize(Size(300, height));
            strip->shiftContent(*holder, Point(0, shift));
        };
        const PlacementCase cases[] = {{2, 0, 0, 1, 0}, {1, 0, 0, 2, 0}, {1.37, 3.3, 1.7, 1, 3}};
        for (const PlacementCase& c : cases) {
            const ScreenPlacement placed = placeFor(c);
            strip->setContentOffset(Point(0, 400));
            ScreenCanvas canvas;
            const auto [w, h] = drawFirstFrame(canvas, placed);
            int64_t drawnByTheStep = 0;
            for (const std::string what : {"a step", "a step and a re-base", "a re-base"}) {
                if (what != "a re-base") strip->setContentOffset(Point(0, strip->contentOffset().y + 20));
                if (what != "a step") rebase();
                const int64_t drawnBefore = canvas.pixelsDrawn(), copiedBefore = canvas.pixelsCopied();
                canvas.drawFrame(takeScreenFrameDamage(), placed);
                const Rect shown = strip->frame();
                ASSERT_EQ(firstDifferentRowOffEdge(pixels(canvas), freshFrame(placed, w, h), w * 4, placed.pixelsOf(shown),
                                                   placed.pixelsInside(shown), 3, c.tolerance),
                          -1)
                    << "scale " << c.scale << " density " << c.density << ", " << what << (inHolder ? ", in a holder" : "");
                const int64_t drawn = canvas.pixelsDrawn() - drawnBefore;
                if (what == "a step") drawnByTheStep = drawn;
                if (what == "a step and a re-base") EXPECT_LE(drawn, drawnByTheStep + 2 * w) << c.scale << " " << inHolder;
                if (what == "a re-base") {
                    EXPECT_EQ(drawn, 0) << c.scale << " " << inHolder;
                    EXPECT_EQ(canvas.pixelsCopied() - copiedBefore, 0) << c.scale << " " << inHolder;
                }
            }
        }
    }
}

// The screen's own colour shows wherever nothing drawn covers it opaque: a frame shows exactly what the
// screen drawn over its colour painted whole shows, with pictures one to one at fractional places, a picture
// scaled, a translucent one and gaps between them, drawn whole and after a picture moved.
TEST_F(ScreenCanvasTest, TheScreensColourShowsWhereNothingOpaqueCoversIt) {
    window->setBackgroundColor(Color::clear());
    strip->setHidden(true);
    counter->setHidden(true);
    auto holder = View::create(Rect(0, 20.3, 320, 500));
    window->insertSubview(holder, 1);  // under the dimming
    const Rect oneToOne(0, 7.31, 320, 150.6), scaled(30.2, 170.45, 200.3, 120.2), faint(100, 300.7, 150, 80);
    auto a = ImageView::create(oneToOne), b = ImageView::create(scaled), c = ImageView::create(faint);
    for (const auto& v : {a, b, c}) holder->addSubview(v);
    std::vector<uint8_t> rgba(40 * 30 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = i % 4 == 3 ? 120 : uint8_t(i * 13);
    c->setImage(Image::fromRGBA(40, 30, rgba.data(), rgba.size(), 1));
    b->setImage(pagePicture(97, 61, 5));
    for (const double scale : {2.0, 1.709, 1.5}) {
        ScreenPlacement placed;
        placed.scale = scale;
        a->setFrame(oneToOne);
        a->setImage(pagePicture(int(std::lround(oneToOne.width() * scale)), int(std::lround(oneToOne.height() * scale)), 1));
        ScreenCanvas canvas;
        const auto [canvasW, canvasH] = drawFirstFrame(canvas, placed);
        const int w = canvasW, h = canvasH;
        // The same screen drawn over its colour painted first in all its pixels.
        auto want = [&] {
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_t* cr = cairo_create(s);
            const PixelRect screen = placed.pixelsOf(Screen::mainScreen().bounds());
            cairo_rectangle(cr, screen.x0, screen.y0, screen.width(), screen.height());
            cairo_clip(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            cairo_scale(cr, scale, scale);
            {
                GraphicsContext ctx(cr);
                Renderer::drawScreen(ctx, false);
            }
            cairo_destroy(cr);
            cairo_surface_flush(s);
            std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
            for (int y = 0; y < h; ++y)
                std::memcpy(&out[size_t(y) * size_t(w) * 4], cairo_image_surface_get_data(s) + size_t(y) * size_t(cairo_image_surface_get_stride(s)),
                            size_t(w) * 4);
            cairo_surface_destroy(s);
            return out;
        };
        EXPECT_EQ(firstDifferentRow(pixels(canvas), want(), w * 4), -1) << "drawn whole at scale " << scale;
        for (const double y : {11.0, 3.37, 15.5}) {
            a->setFrame(Rect(0, y, oneToOne.width(), oneToOne.height()));
            canvas.drawFrame(takeScreenFrameDamage(), placed);
            EXPECT_EQ(firstDifferentRow(pixels(canvas), want(), w * 4), -1) << "moved to " << y << " at scale " << scale;
        }
    }
    holder->removeFromSuperview();
}

}  // namespace


// A frame may be given up for input (the window's first frame): once asked to, it draws no more views,
// shows nothing (no pixels changed, the picture not complete), and the next frame draws the whole screen
// as a frame drawn anew does, a view's kept picture left half drawn included. Given up at the first ask,
// half way (inside a kept picture) and after the last view.
TEST_F(ScreenCanvasTest, AFrameGivenUpDrawsNoMoreViewsShowsNothingAndTheNextDrawsTheWholeScreen) {
    // The third page is kept as a picture, with two painted views in it; one more painted view lies on top
    // of everything (drawn last).
    auto kept = strip->subviews()[2];
    kept->layer().shouldRasterize = true;
    auto inKeptFirst = std::make_shared<kuvtest::CountedView>(Rect(20, 10, 80, 60));
    auto inKeptSecond = std::make_shared<kuvtest::CountedView>(Rect(120, 10, 80, 60));
    kept->addSubview(inKeptFirst);
    kept->addSubview(inKeptSecond);
    auto last = std::make_shared<kuvtest::CountedView>(Rect(200, 500, 60, 40));
    window->addSubview(last);
    strip->setContentOffset(Point(0, 240));  // the kept page in sight

    struct GiveUpCase {
        const char* name;
        // Whether the frame is given up at this ask (counted from 1): once the first view in the kept
        // picture has drawn, once the view on top has.
        std::function<bool(int ask, bool keptBegun, bool lastDrawn)> at;
        int keptFirstDrawn, lastDrawn;  // their drawings in the frame given up
    };
    const std::vector<GiveUpCase> cases = {
        {"at the first ask", [](int ask, bool, bool) { return ask == 1; }, 0, 0},
        {"inside the kept picture", [](int, bool keptBegun, bool) { return keptBegun; }, 1, 0},
        {"after the last view", [](int, bool, bool lastDrawn) { return lastDrawn; }, 1, 1},
    };
    const ScreenPlacement placed = placeFor({1.5, 7, 3, 1, 0});
    for (const GiveUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenCanvas canvas;
        const Rect screen = Screen::mainScreen().bounds();
        const int w = int(std::ceil((screen.width() * placed.scale + 2 * placed.dx) * placed.density));
        const int h = int(std::ceil((screen.height() * placed.scale + 2 * placed.dy) * placed.density));
        canvas.resize(w, h, placed.density);
        takeScreenFrameDamage();
        kept->layer().rasterPicture.reset();
        inKeptFirst->drawn = inKeptSecond->drawn = last->drawn = 0;
        bool keptBegun = false;
        inKeptFirst->onDraw = [&] { keptBegun = true; };
        int asks = 0;
        const std::function<bool()> giveUp = [&] { return c.at(++asks, keptBegun, last->drawn > 0); };
        EXPECT_TRUE(canvas.drawFrame({}, placed, giveUp).empty());
        EXPECT_FALSE(canvas.complete());
        EXPECT_EQ(inKeptFirst->drawn, c.keptFirstDrawn);
        EXPECT_EQ(inKeptSecond->drawn, c.keptFirstDrawn && c.lastDrawn ? 1 : 0) << "a view drawn after the frame was given up";
        EXPECT_EQ(last->drawn, c.lastDrawn) << "a view drawn after the frame was given up";
        // The next frame, nothing given up: the whole screen, as drawn anew.
        takeScreenFrameDamage();
        const std::vector<PixelRect> changed = canvas.drawFrame({}, placed);
        EXPECT_TRUE(canvas.complete());
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0], (PixelRect{0, 0, w, h}));
        EXPECT_EQ(inKeptSecond->drawn, 1) << "the kept picture left half drawn was shown";
        kept->layer().rasterPicture.reset();
        const std::vector<uint8_t> anew = freshFrame(placed, w, h);
        EXPECT_EQ(firstDifferentRow(pixels(canvas), anew, w * 4), -1);
        // And a frame with nothing changed after it draws nothing.
        EXPECT_TRUE(canvas.drawFrame(takeScreenFrameDamage(), placed).empty());
    }
}
