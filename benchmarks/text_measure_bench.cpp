// A comment row whose text is 1 MB without a break point (one letter repeated, and combining marks),
// measured as the comment list does (bold 13, 300 points wide, no line limit), against a plain Pango
// layout of an ordinary text of the size the row shows (words of five letters, as many bytes as the
// bounded text keeps). Aim: the row within 50 ms. Prints the times and the ratio of the best runs.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <string>

#include "benchmarks/RatioReporter.h"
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

void measureRow(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        TextMeasure::clearCache();
        benchmark::DoNotOptimize(TextMeasure::sizeOfText(text, kFont, kWidth, 0, LineBreakMode::TruncatingTail));
    }
}

void BM_LongWord(benchmark::State& state) { measureRow(state, repeated("A", 1 << 20)); }
void BM_Marks(benchmark::State& state) { measureRow(state, std::string("a") + repeated("\u0301", 1 << 20)); }

void BM_PlainPango(benchmark::State& state) {
    const std::string text = repeated("abcde ", BoundedText::kMaxShownBytes);
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* d = TextMeasure::createFontDescription(kFont);
    for (auto _ : state) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, d);
        pango_layout_set_width(layout, int(kWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, text.data(), int(text.size()));
        int w = 0, h = 0;
        pango_layout_get_size(layout, &w, &h);
        benchmark::DoNotOptimize(h);
        g_object_unref(layout);
    }
    pango_font_description_free(d);
    g_object_unref(context);
    g_object_unref(map);
}

}  // namespace

BENCHMARK(BM_LongWord)->Name("long_word/1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Marks)->Name("marks/1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPango)->Name("plain_pango/1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongWord)->Name("long_word/2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Marks)->Name("marks/2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPango)->Name("plain_pango/2")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kuvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double word = reporter.best("long_word"), marks = reporter.best("marks"), plain = reporter.best("plain_pango");
    if (word > 0 && marks > 0 && plain > 0)
        std::printf("1 MB unbroken comment row: %.2f ms, 1 MB of marks: %.2f ms (aim <= 50 ms); plain Pango "
                    "of the shown size %.2f ms, ratio %.2f\n",
                    word, marks, plain, word / plain);
    return 0;
}
