// Decoding a 1600 × 2400 WebP page the way the reader decodes its pages (platform::Image's stoppable,
// part-by-part decoding at the width the page is drawn, asked whether to stop between parts, with the
// threaded decoding the reader uses) against the floor: libwebp's one-shot decoding alone, single-threaded,
// at the same width into the same output (premultiplied BGRA, the drawing surface's layout), timed on the
// calling thread's clock. Ours is timed on the process's clock, so libwebp's worker thread counts. Pairs
// alternate which side goes first; prints the median of the per-pair ratios with its spread, the whole
// page and the page at the reader's drawn width (640 pixels: a phone screen of 320 points at scale 2).
#include <benchmark/benchmark.h>

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <ctime>
#include <string>
#include <vector>

#include "benchmarks/RatioReporter.h"
#include "platform/media/Image.h"
#include "platform/media/PixelBuffers.h"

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

// The reader's page width in pixels (PageDownloadManager::pagePixelWidth on a phone screen at scale 2).
constexpr int kDrawnWidth = 640;

bool decodeOurs(int width) {
    static const std::function<bool()> keepGoing = [] { return false; };
    static const auto shared = std::make_shared<const std::string>(pageBytes());
    auto img = platform::Image::decodeWebPFitting(shared, width, keepGoing);
    benchmark::DoNotOptimize(img);
    return img != nullptr;
}

// The floor: one-shot, single-threaded, scaled while decoding when narrower, into a buffer kept from one
// decoding to the next (the reader's pool keeps its buffers too).
bool decodeRaw(int width) {
    static std::vector<uint8_t> pixels;
    const std::string& bytes = pageBytes();
    const int w = width > 0 ? std::min(width, kWidth) : kWidth;
    const int h = int(std::lround(double(kHeight) * w / kWidth));
    pixels.resize(size_t(w) * size_t(h) * 4);
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    config.output.colorspace = MODE_bgrA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = w * 4;
    config.output.u.RGBA.size = pixels.size();
    config.options.use_threads = 0;
    if (w != kWidth) {
        config.options.use_scaling = 1;
        config.options.scaled_width = w;
        config.options.scaled_height = h;
    }
    bool ok = WebPDecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &config) == VP8_STATUS_OK;
    benchmark::DoNotOptimize(pixels.data());
    WebPFreeDecBuffer(&config.output);
    return ok;
}

void BM_PlatformImage(benchmark::State& state) {
    for (auto _ : state)
        if (!decodeOurs(int(state.range(0)))) state.SkipWithError("decode failed");
}

void BM_RawLibwebp(benchmark::State& state) {
    for (auto _ : state)
        if (!decodeRaw(int(state.range(0)))) state.SkipWithError("decode failed");
}

// Ours on the process's clock, the floor on the thread's, paired and alternated.
void printAgainstFloor(const char* what, int width, size_t pairs) {
    auto time = [](clockid_t clock, auto&& work) {
        timespec a{}, b{};
        clock_gettime(clock, &a);
        if (!work()) kuvbench::fail("decode failed");
        clock_gettime(clock, &b);
        return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
    };
    auto ours = [&] { return time(CLOCK_PROCESS_CPUTIME_ID, [&] { return decodeOurs(width); }); };
    auto floor = [&] { return time(CLOCK_THREAD_CPUTIME_ID, [&] { return decodeRaw(width); }); };
    ours();
    floor();
    std::vector<double> ratios, o, f;
    for (size_t i = 0; i < pairs; ++i) {
        double a, b;
        if (i % 2 == 0) {
            a = ours();
            b = floor();
        } else {
            b = floor();
            a = ours();
        }
        o.push_back(a);
        f.push_back(b);
        if (b > 0) ratios.push_back(a / b);
    }
    double load = 0;
    if (FILE* l = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(l, "%lf", &load) != 1) load = 0;
        std::fclose(l);
    }
    std::printf("ratio %s = %.3f (p10 %.3f, p90 %.3f over %zu pairs; median %.4g ms vs the floor's %.4g ms; load average "
                "%.1f)\n",
                what, kuvbench::detail::percentile(ratios, 0.5), kuvbench::detail::percentile(ratios, 0.1),
                kuvbench::detail::percentile(ratios, 0.9), ratios.size(), kuvbench::detail::percentile(o, 0.5) * 1e3,
                kuvbench::detail::percentile(f, 0.5) * 1e3, load);
}

// Each side's own times, for reference; the ratio comes from the pairs in main.
BENCHMARK(BM_PlatformImage)->Name("platform_image")->Arg(0)->Arg(kDrawnWidth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawLibwebp)->Name("raw_libwebp")->Arg(0)->Arg(kDrawnWidth)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (pageBytes().empty()) {
        std::fprintf(stderr, "could not make the WebP page\n");
        return 1;
    }
    std::printf("page: %d x %d WebP, %zu bytes\n", kWidth, kHeight, pageBytes().size());
    // As while a reader is open: a page's buffer goes back to the pool and serves the next page.
    platform::pixelbuffers::SpareHold readerOpen;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printAgainstFloor("platform::Image / the floor, whole page", 0, 30);
    printAgainstFloor("platform::Image / the floor, at the drawn width", kDrawnWidth, 30);
    return 0;
}
