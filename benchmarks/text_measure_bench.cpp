// A comment row whose text is 1 MB without a break point (one letter repeated, and combining marks), or
// 1 MB of emoji, or of tabs between letters, measured as the comment list does (bold 13, 300 points
// wide, no line limit), against a plain Pango layout of an ordinary text of the size the row shows
// (words of five letters, as many bytes as the bounded text keeps). Aim: the row within 50 ms. Prints
// the medians of paired ratios (RatioReporter.h).
//
// Also the price of the text drawing letting its fonts go (past its bound of glyphs, GraphicsContext.cpp):
// a screen of Chinese text drawn at the window's density right after a release, against the same screen
// laid out anew with the fonts kept (the least work for the same pixels), on the main thread's clock.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/RatioReporter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/TextMeasure.h"

namespace {

using namespace platform;

const Font kFont = Font::named("Helvetica-Bold", 13);
constexpr double kWidth = 300;

std::string repeated(const std::string& unit, size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += unit;
    return s;
}

void measureRow(kuvbench::Stopwatch& w, const std::string& text) {
    {
        w.start();
        TextMeasure::clearCache();
        benchmark::DoNotOptimize(TextMeasure::sizeOfText(text, kFont, kWidth, 0, LineBreakMode::TruncatingTail));
        w.stop();
    }
}

void BM_LongWord(kuvbench::Stopwatch& w) { measureRow(w, repeated("A", 1 << 20)); }
void BM_Marks(kuvbench::Stopwatch& w) { measureRow(w, std::string("a") + repeated("\u0301", 1 << 20)); }
// Shapes the fuzz target found slow: a megabyte of emoji, and of tabs between letters.
void BM_Emoji(kuvbench::Stopwatch& w) { measureRow(w, repeated("\U0001F468", 1 << 20)); }
void BM_Tabs(kuvbench::Stopwatch& w) { measureRow(w, repeated("\t\t\t\t)\t\t\t\t\t", 1 << 20)); }

void BM_PlainPango(kuvbench::Stopwatch& w) {
    const std::string text = repeated("abcde ", BoundedText::kMaxShownBytes);
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* d = TextMeasure::createFontDescription(kFont);
    {
        w.start();
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, d);
        pango_layout_set_width(layout, int(kWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, text.data(), int(text.size()));
        int width = 0, h = 0;
        pango_layout_get_size(layout, &width, &h);
        benchmark::DoNotOptimize(h);
        g_object_unref(layout);
        w.stop();
    }
    pango_font_description_free(d);
    g_object_unref(context);
    g_object_unref(map);
}

// A text at the reply limit (16 MiB) in each shape that used to cost a scan of the whole source per
// measure, measured again as a list measures a row at each layout (the size cached), against the same
// measure of the text already cut to what is shown of it. Aim: under 5 ms a measure, a ratio near 1.
constexpr size_t kReplyLimit = 16u << 20;

struct Shape {
    const char* name;
    std::string text;
};

std::vector<Shape> replyLimitShapes() {
    return {{"spaces", repeated(" ", kReplyLimit)},
            {"no-break spaces", repeated("\u00A0", kReplyLimit)},
            {"tabs", repeated("\t", kReplyLimit)},
            {"joiners", repeated("a\u200D", kReplyLimit)},
            {"marks", std::string("a") + repeated("\u0301", kReplyLimit)},
            {"broken UTF-8", repeated("a\xff\xfe", kReplyLimit)}};
}

void remeasure(kuvbench::Stopwatch& w, const std::string& text) {
    w.start();
    benchmark::DoNotOptimize(TextMeasure::sizeOfText(text, kFont, kWidth, 0, LineBreakMode::TruncatingTail));
    w.stop();
}

// A comic's page as the window shows it (320 x 568 points at 2 pixels a point): a title, an introduction,
// twenty chapter names and six comment rows, some 400 distinct characters at four faces.
struct TextScreen {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 1136);
    std::vector<std::pair<std::string, Font>> labels;
    TextScreen() {
        auto chinese = [](int first, int count) {
            std::string s;
            for (int i = 0; i < count; ++i) s += text::fromUtf16(std::u16string(1, char16_t(0x4E00 + first + i * 7)));
            return s;
        };
        labels.push_back({chinese(0, 8), Font::boldSystemFont(17)});
        labels.push_back({chinese(60, 120), Font::systemFont(13)});
        for (int i = 0; i < 20; ++i) labels.push_back({"第" + std::to_string(i + 1) + "话 " + chinese(900 + i * 5, 6), Font::systemFont(14)});
        for (int i = 0; i < 6; ++i) labels.push_back({chinese(1700 + i * 40, 40), Font::boldSystemFont(12)});
    }
    ~TextScreen() { cairo_surface_destroy(surface); }
    void draw() {
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        GraphicsContext context(cr);
        double y = 0;
        for (const auto& [text, font] : labels) {
            y += context.drawText(text, Rect{10, y, 300, 200}, font).height;
            if (y > 560) y = 0;
        }
        cairo_destroy(cr);
    }
};

void BM_ScreenAfterRelease(kuvbench::Stopwatch& w, TextScreen& screen) {
    GraphicsContext::letFontsGo();
    w.start();
    screen.draw();
    w.stop();
}

void BM_ScreenFontsKept(kuvbench::Stopwatch& w, TextScreen& screen) {
    GraphicsContext::dropKeptTextLayouts();
    w.start();
    screen.draw();
    w.stop();
}

}  // namespace


// Optional argument: the number of pairs per figure (default 10).
int main(int argc, char** argv) {
    const size_t pairs = kuvbench::pairsArgument(argc, argv, 10);
    const auto word = kuvbench::pairedRatio(pairs, BM_LongWord, BM_PlainPango);
    const auto marks = kuvbench::pairedRatio(pairs, BM_Marks, BM_PlainPango);
    const auto emoji = kuvbench::pairedRatio(pairs, BM_Emoji, BM_PlainPango);
    const auto tabs = kuvbench::pairedRatio(pairs, BM_Tabs, BM_PlainPango);
    std::printf("1 MB comment rows (aim <= 50 ms): unbroken %.2f ms, marks %.2f ms, emoji %.2f ms, tabs %.2f ms\n",
                word.oursSeconds * 1e3, marks.oursSeconds * 1e3, emoji.oursSeconds * 1e3, tabs.oursSeconds * 1e3);
    kuvbench::printRatio("1 MB unbroken row / plain Pango of the shown size", word, 0);
    kuvbench::printRatio("1 MB of marks / plain Pango of the shown size", marks, 0);
    kuvbench::printRatio("1 MB of emoji / plain Pango of the shown size", emoji, 0);
    kuvbench::printRatio("1 MB of tabs / plain Pango of the shown size", tabs, 0);
    for (const Shape& shape : replyLimitShapes()) {
        const std::string cut = BoundedText::shownSource(shape.text);
        TextMeasure::sizeOfText(shape.text, kFont, kWidth, 0, LineBreakMode::TruncatingTail);
        const auto r = kuvbench::pairedRatio(
            pairs, [&](kuvbench::Stopwatch& w) { remeasure(w, shape.text); },
            [&](kuvbench::Stopwatch& w) { remeasure(w, cut); });
        std::printf("16 MiB of %s, measured again (aim < 5 ms): %.3f ms\n", shape.name, r.oursSeconds * 1e3);
        const std::string what = "16 MiB of " + std::string(shape.name) + " / the same text cut when it arrives";
        kuvbench::printRatio(what.c_str(), r, 0);
    }
    platform::RunLoop::main().bindToCurrentThread();
    TextScreen screen;
    screen.draw();
    const auto release = kuvbench::pairedRatio(
        pairs, [&](kuvbench::Stopwatch& w) { BM_ScreenAfterRelease(w, screen); },
        [&](kuvbench::Stopwatch& w) { BM_ScreenFontsKept(w, screen); }, kuvbench::Timing::ThreadCpu);
    std::printf("a screen of text right after the fonts went: %.2f ms (laid out anew, fonts kept: %.2f ms)\n",
                release.oursSeconds * 1e3, release.baseSeconds * 1e3);
    kuvbench::printRatio("a screen's text after a release / laid out anew with the fonts kept", release, 0);
    return 0;
}
