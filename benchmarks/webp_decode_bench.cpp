// Decoding a 1600 × 2400 WebP page the way the reader decodes its pages (platform::Image's stoppable,
// part-by-part decoding, asked whether to stop between parts) against libwebp's one-shot decoding alone
// with the same output (premultiplied BGRA, the drawing surface's layout) and threaded decoding. Prints
// the median of paired ratios; it should stay at or below 1.05.
#include <benchmark/benchmark.h>

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "benchmarks/RatioReporter.h"
#include "platform/media/Image.h"

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 2400;

// A comic-like page: a paper tone, panels with ink borders, shaded gradients and some texture.
const std::string& pageBytes() {
    static const std::string bytes = [] {
        std::vector<uint8_t> px(size_t(kWidth) * kHeight * 4);
        uint32_t seed = 12345;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                uint8_t* p = &px[(size_t(y) * kWidth + x) * 4];
                const int panelX = x % 800, panelY = y % 600;
                const bool border = panelX < 12 || panelX > 788 || panelY < 12 || panelY > 588;
                const double shade = 0.5 + 0.5 * std::sin(x * 0.013) * std::cos(y * 0.009);
                const int noise = int(seed >> 28);
                p[0] = border ? 20 : uint8_t(std::clamp(int(240 * shade) + noise, 0, 255));
                p[1] = border ? 20 : uint8_t(std::clamp(int(220 * shade) + noise, 0, 255));
                p[2] = border ? 25 : uint8_t(std::clamp(int(200 * (1 - shade)) + noise, 0, 255));
                p[3] = 255;
            }
        }
        auto img = platform::Image::fromRGBA(kWidth, kHeight, px.data(), px.size());
        return img ? img->webpData(80) : std::string();
    }();
    return bytes;
}

bool decodeOurs() {
    static const std::function<bool()> keepGoing = [] { return false; };
    auto img = platform::Image::decodeWebP(pageBytes(), keepGoing);
    benchmark::DoNotOptimize(img);
    return img != nullptr;
}

bool decodeRaw() {
    const std::string& bytes = pageBytes();
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    config.output.colorspace = MODE_bgrA;
    config.options.use_threads = 1;
    bool ok = WebPDecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &config) == VP8_STATUS_OK;
    benchmark::DoNotOptimize(config.output.u.RGBA.rgba);
    WebPFreeDecBuffer(&config.output);
    return ok;
}

void BM_PlatformImage(benchmark::State& state) {
    for (auto _ : state)
        if (!decodeOurs()) state.SkipWithError("decode failed");
}

void BM_RawLibwebp(benchmark::State& state) {
    for (auto _ : state)
        if (!decodeRaw()) state.SkipWithError("decode failed");
}

// Each side's own times, for reference; the ratio comes from the pairs in main.
BENCHMARK(BM_PlatformImage)->Name("platform_image")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawLibwebp)->Name("raw_libwebp")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (pageBytes().empty()) {
        std::fprintf(stderr, "could not make the WebP page\n");
        return 1;
    }
    std::printf("page: %d x %d WebP, %zu bytes\n", kWidth, kHeight, pageBytes().size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto timed = [](bool (*decode)()) {
        return [decode](kuvbench::Stopwatch& w) {
            w.start();
            bool ok = decode();
            w.stop();
            if (!ok) std::fprintf(stderr, "decode failed\n");
        };
    };
    kuvbench::printRatio("platform::Image / libwebp", kuvbench::pairedRatio(30, timed(decodeOurs), timed(decodeRaw)),
                         1.05);
    return 0;
}
