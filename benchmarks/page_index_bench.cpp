// The flat page index of a long comic: 150 chapters announcing the most pages a chapter may hold
// (10 000 each). The index is built, then every chapter's real page list arrives one page short of its
// announcement and the index follows each one, then every running number is looked up once, as a reader
// paging through the whole comic does. The baseline fills a plain vector with the final entries once and
// reads them back. Aim: the whole work within 100 ms. Prints the ratio of the best runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "benchmarks/RatioReporter.h"
#include "class/model/Comic1.h"

namespace {

constexpr int kChapters = 150;

std::shared_ptr<Comic1> longComic() {
    auto comic = Comic1::init();
    Chapter1::List chapters;
    for (int c = 0; c < kChapters; ++c) {
        auto chapter = Chapter1::init();
        chapter->setIndex(c);
        chapter->setImageCount(Chapter1::kMaxImageCount);
        chapters.push_back(chapter);
    }
    comic->setChapterList(std::move(chapters));
    return comic;
}

void BM_Index(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto comic = longComic();
        state.ResumeTiming();
        comic->initIndexMap();
        for (const auto& chapter : comic->chapterList()) {
            chapter->setImageCount(chapter->imageCount() - 1);
            comic->rebuildIndexMap();
        }
        const IndexMapList& index = *comic->im();
        int64_t sum = 0;
        for (size_t n = 0; n < index.size(); ++n) sum += index[n].pageIndex();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_VectorFill(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<IndexMap> index;
        int64_t total = 0;
        for (int c = 0; c < kChapters; ++c) {
            const int64_t count = Chapter1::kMaxImageCount - 1;
            if (total + count > Comic1::kMaxIndexedPages) break;
            total += count;
        }
        index.reserve(size_t(total));
        int64_t n = 0;
        for (int c = 0; c < kChapters && n < total; ++c)
            for (int64_t p = 0; p < Chapter1::kMaxImageCount - 1; ++p, ++n)
                index.emplace_back(int32_t(n), c, int32_t(p));
        int64_t sum = 0;
        for (const IndexMap& entry : index) sum += entry.pageIndex();
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(BM_Index)->Name("index/1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VectorFill)->Name("vector_fill/1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Index)->Name("index/2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VectorFill)->Name("vector_fill/2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Index)->Name("index/3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VectorFill)->Name("vector_fill/3")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kuvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    double ours = reporter.best("index"), raw = reporter.best("vector_fill");
    if (ours > 0 && raw > 0)
        std::printf("page index of %d chapters: %.2f ms (aim <= 100 ms), vector fill %.2f ms, ratio %.2f\n", kChapters,
                    ours, raw, ours / raw);
    return 0;
}
