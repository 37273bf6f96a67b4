// The flat page index of a long comic: 150 chapters announcing the most pages a chapter may hold
// (10 000 each). The index is built, then every chapter's real page list arrives one page short of its
// announcement and the index follows each one, then every running number is looked up once, as a reader
// paging through the whole comic does. The baseline fills a plain vector with the final entries once and
// reads them back. Aim: the whole work within 100 ms. Prints the median of paired ratios (RatioReporter.h).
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

void BM_Index(kuvbench::Stopwatch& w) {
    {
        auto comic = longComic();
        w.start();
        comic->initIndexMap();
        for (const auto& chapter : comic->chapterList()) {
            chapter->setImageCount(chapter->imageCount() - 1);
            comic->rebuildIndexMap();
        }
        const IndexMapList& index = *comic->im();
        int64_t sum = 0;
        for (size_t n = 0; n < index.size(); ++n) sum += index[n].pageIndex();
        benchmark::DoNotOptimize(sum);
        w.stop();
    }
}

void BM_VectorFill(kuvbench::Stopwatch& w) {
    {
        w.start();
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
        w.stop();
    }
}

}  // namespace


// Optional argument: the number of pairs (default 10).
int main(int argc, char** argv) {
    const auto r = kuvbench::pairedRatio(kuvbench::pairsArgument(argc, argv, 10), BM_Index, BM_VectorFill);
    std::printf("page index of %d chapters: %.2f ms (aim <= 100 ms), vector fill %.2f ms\n", kChapters,
                r.oursSeconds * 1e3, r.baseSeconds * 1e3);
    kuvbench::printRatio("page index / vector fill", r, 0);
    return 0;
}
