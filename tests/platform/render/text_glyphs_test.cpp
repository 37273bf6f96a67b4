#include <cairo.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/TextMeasure.h"

using namespace platform;

namespace {

// Under a sanitizer the heap is the sanitizer's: glibc's figures mean nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KUV_TEXT_HEAP_IS_A_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KUV_TEXT_HEAP_IS_A_SANITIZERS 1
#endif
#endif

// `count` distinct Chinese characters from the `first`th of the unified block on.
std::string chinese(int first, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += text::fromUtf16(std::u16string(1, char16_t(0x4E00 + first + i)));
    return s;
}

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A surface the size of a line of text at the window's density, drawn on through GraphicsContext.
struct TextSurface {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1200, 120);
    cairo_t* cr = cairo_create(surface);
    TextSurface() { cairo_scale(cr, 2, 2); }
    ~TextSurface() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void draw(const std::string& s, const Font& font) {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        GraphicsContext(cr).drawText(s, Rect{0, 0, 600, 60}, font);
    }
    std::vector<uint8_t> pixels() {
        cairo_surface_flush(surface);
        const uint8_t* data = cairo_image_surface_get_data(surface);
        return {data, data + size_t(cairo_image_surface_get_stride(surface)) * 120};
    }
};

// The text drawing's fonts are let go on the main loop: each case runs it on a manual clock.
class TextDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        RunLoop::main().useManualClock();
        GraphicsContext::dropKeptTextLayouts();
        // Whatever an earlier case left counted goes, so each case starts from a release.
        letGoNow();
    }
    void TearDown() override {
        RunLoop::main().reset();
        RunLoop::main().useRealClock();
    }
    // Past the bound in new glyphs, then quiet: the fonts go.
    void letGoNow() {
        const int releases = GraphicsContext::fontReleases();
        for (int i = 0; GraphicsContext::fontReleases() == releases && i < 100; ++i) {
            surface.draw(chinese(6000 + i * 600, 600), Font::systemFont(13));
            RunLoop::main().advance(GraphicsContext::kQuietSeconds);
        }
        ASSERT_GT(GraphicsContext::fontReleases(), releases);
        // The frame after a release shows its glyphs again; quiet, they are the floor.
        RunLoop::main().advance(GraphicsContext::kQuietSeconds);
    }
    TextSurface surface;
};

TEST_F(TextDrawing, NewGlyphsPastTheBoundGoOnceTheDrawingIsQuietAndTheHeapGivesThemBack) {
    // Reading comic after comic draws characters not met before: Cairo keeps each one rasterised while its
    // font lives. Three times the bound of new characters at two faces and the window's density, a text
    // every 0.2 s: nothing goes while texts come, and all of it once they stop. Sizes no other case draws:
    // glyphs the binary's other cases had rasterised at 15 points hid the growth in some orders.
    const Font faces[] = {Font::systemFont(23), Font::boldSystemFont(29)};
    const int releasesBefore = GraphicsContext::fontReleases();
    const size_t before = heapInUse();
    constexpr int kPerText = 24;
    const int texts = int(3 * GraphicsContext::kMaxDrawnGlyphs / kPerText);
    for (int i = 0; i < texts; ++i) {
        surface.draw(chinese(i * kPerText / 2, kPerText), faces[i % 2]);
        RunLoop::main().advance(GraphicsContext::kQuietSeconds / 5);
    }
    EXPECT_EQ(GraphicsContext::fontReleases(), releasesBefore) << "let go while texts were still coming";
    EXPECT_GT(GraphicsContext::drawnGlyphs(), 2 * GraphicsContext::kMaxDrawnGlyphs);
    const size_t most = heapInUse();
    RunLoop::main().advance(GraphicsContext::kQuietSeconds);
    EXPECT_EQ(GraphicsContext::fontReleases(), releasesBefore + 1);
    EXPECT_EQ(GraphicsContext::drawnGlyphs(), 0u);
#ifndef KUV_TEXT_HEAP_IS_A_SANITIZERS
    // Kept, the 770-odd glyphs of 46- and 58-pixel characters and their fonts take some 6 MB; let go, less than
    // half of that stays (the faces' own tables, the fonts this drawing holds). Without Cairo's released
    // fonts pushed out, nearly all of it stays.
    const size_t grown = most > before ? most - before : 0;
    const size_t left = heapInUse() > before ? heapInUse() - before : 0;
    EXPECT_GT(grown, size_t(2) << 20) << "grew " << grown / 1024 << " KiB";
    EXPECT_LT(left, grown * 3 / 5) << "grew " << grown / 1024 << " KiB, left " << left / 1024 << " KiB";
#else
    (void)before;
    (void)most;
#endif
}

TEST_F(TextDrawing, AScreenWhoseOwnTextPassesTheBoundIsNotLaidOutAgainAndAgain) {
    // A screen showing twice the bound in distinct glyphs, drawn first after a release and then again every
    // 1.5 s (a banner sliding): the glyphs it shows are the floor the next release counts from, so its
    // fonts do not go at every quiet moment between frames.
    const Font font = Font::systemFont(14);
    const int lines = int(2 * GraphicsContext::kMaxDrawnGlyphs / 32);
    auto frame = [&] {
        for (int i = 0; i < lines; ++i) surface.draw(chinese(200 + i * 32, 32), font);
    };
    const int releasesBefore = GraphicsContext::fontReleases();
    for (int i = 0; i < 10; ++i) {
        frame();
        RunLoop::main().advance(1.5 * GraphicsContext::kQuietSeconds);
        GraphicsContext::dropKeptTextLayouts();  // each frame lays its texts out, as after a release
    }
    EXPECT_EQ(GraphicsContext::fontReleases(), releasesBefore);
    // New text past the floor by the bound still goes.
    int steps = 0;
    for (; GraphicsContext::fontReleases() == releasesBefore && steps < 40; ++steps) {
        surface.draw(chinese(9000 + steps * 32, 32), font);
        RunLoop::main().advance(GraphicsContext::kQuietSeconds);
    }
    EXPECT_EQ(GraphicsContext::fontReleases(), releasesBefore + 1);
    EXPECT_GT(steps * 32, int(GraphicsContext::kMaxDrawnGlyphs));
}

TEST_F(TextDrawing, ATextDrawnAfterTheFontsWentLooksTheSame) {
    const Font font = Font::systemFont(15);
    const std::string title = "第12话 \"名侦探\" & <寻找> 50%";
    surface.draw(title, font);
    const std::vector<uint8_t> first = surface.pixels();
    // The same text kept in its layout, then (its layout still kept) after the fonts went.
    surface.draw(title, font);
    EXPECT_EQ(surface.pixels(), first);
    letGoNow();
    surface.draw(title, font);
    EXPECT_EQ(surface.pixels(), first);
    EXPECT_EQ(TextMeasure::sizeOfText(title, font), TextMeasure::sizeOfText(title, font));
}

}  // namespace
