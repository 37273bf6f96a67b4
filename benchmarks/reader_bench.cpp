// The reader's data path against the fake service: a 20-page chapter of 1080 × 1600 WebP pages.
//  (a) opening the data source at page 1 until the first page reaches the reader, against the same
//      work done directly with libcurl + libwebp: the opening window's three pages fetched, decoded and
//      their comments requested, one thread each, until the first page's are done (aim: ratio <= 1.1);
//  (b) delivering every page of a full window (five pages), against fetching and decoding them one
//      after another on one thread (aim: the window >= 2.5 x faster on an 8-core machine).
// Then steps through the whole chapter and prints the most decoded picture bytes alive at once
// (pictures being decoded included), and
// how many pages were decoded on the main thread (none: they decode on their loader threads). Last it
// steps through a comic of five chapters of 40 pages, crossing each chapter boundary as the paged
// reader does, and prints that peak too (aim: no more than the window's five pages plus 10 %).
// The comic and its chapter reply are in their caches after the first opening, as they are when a
// comic is opened from its detail page.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <webp/decode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/ClientBenchSupport.h"
#include "benchmarks/ComicPages.h"
#include "benchmarks/RatioReporter.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/reader/PageDownloadManager.h"
#include "class/reader/ReadComicManager.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/net/Reachability.h"
#include "tests/support/FakeService.h"

namespace {

constexpr int kWidth = kuvbench::kPageWidth;
constexpr int kHeight = kuvbench::kPageHeight;
constexpr int kPages = 20;
constexpr const char* kComicId = "501";
constexpr const char* kChapterId = "9001";
// The long comic: five chapters of 40 pages (ids 9101..9105), its pages drawn from the same pictures.
constexpr const char* kLongComicId = "502";
constexpr int kLongChapters = 5, kLongChapterPages = 40;
std::string longChapterId(int c) { return std::to_string(9101 + c); }
using Clock = std::chrono::steady_clock;

std::unique_ptr<kuvtest::FakeService> gService;
std::vector<std::string> gPages;

std::string pictureUrl(int p) { return gService->baseURL() + "/img/p" + std::to_string(p) + ".webp"; }

void installService() {
    gService = std::make_unique<kuvtest::FakeService>();
    const std::string base = gService->baseURL();
    std::string chapter;
    for (int p = 0; p < kPages; ++p)
        chapter += (p ? "," : "") + std::string(R"({"image_id":")") + std::to_string(70000 + p) +
                   R"(","location":"p)" + std::to_string(p) + R"(.webp","width":1080,"height":1600,"domain":")" +
                   base + R"(/img/","img05":"p)" + std::to_string(p) + R"(.webp","img50":"p)" + std::to_string(p) +
                   R"(.webp"})";
    const std::string shortDetail =
        std::string(R"({"code":1,"data":{"stateCode":1,"returnData":{"comic":{"name":"基准","is_vip":0},"chapter_list":[{"chapter_id":")") +
        kChapterId + R"(","name":"第1话","image_total":20,"is_view":1}]}}})";
    std::string longList;
    for (int c = 0; c < kLongChapters; ++c)
        longList += (c ? "," : "") + std::string(R"({"chapter_id":")") + longChapterId(c) + R"(","name":"第)" +
                    std::to_string(c + 1) + R"(话","image_total":40,"is_view":1})";
    const std::string longDetail =
        R"({"code":1,"data":{"stateCode":1,"returnData":{"comic":{"name":"长篇","is_vip":0},"chapter_list":[)" + longList +
        "]}}}";
    gService->on("GET", "/v3/app/ios/phone/comic/detail", [shortDetail, longDetail](const kuvtest::RecordedRequest& r) {
        return kuvtest::Reply::json(r.param("comic_id") == kLongComicId ? longDetail : shortDetail);
    });
    const std::string shortChapter = R"({"code":1,"data":{"stateCode":1,"returnData":[)" + chapter + "]}}";
    gService->on("GET", "/v3/app/ios/phone/comic/chapter", [shortChapter, base](const kuvtest::RecordedRequest& r) {
        const int c = std::atoi(r.param("chapter_id").c_str()) - 9101;
        if (c < 0 || c >= kLongChapters) return kuvtest::Reply::json(shortChapter);
        std::string pages;
        for (int p = 0; p < kLongChapterPages; ++p) {
            const std::string picture = "p" + std::to_string((c * kLongChapterPages + p) % kPages) + ".webp";
            pages += (p ? "," : "") + std::string(R"({"image_id":")") + std::to_string(80000 + c * 100 + p) +
                     R"(","location":")" + picture + R"(","width":1080,"height":1600,"domain":")" + base +
                     R"(/img/","img05":")" + picture + R"(","img50":")" + picture + R"("})";
        }
        return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[)" + pages + "]}}");
    });
    gService->on("GET", "/v3/app/ios/phone/tucao/get",
                 kuvtest::Reply::json(kuvbench::kTucaoReply));
    gService->onPrefix("GET", "/img/p", [](const kuvtest::RecordedRequest& r) {
        const int p = std::atoi(r.path.c_str() + 6);
        kuvtest::Reply reply;
        reply.contentType = "image/webp";
        reply.body = p >= 0 && p < kPages ? gPages[size_t(p)] : std::string();
        return reply;
    });
}

// Stands in for the paged reader: asks for the window as soon as the chapter is known.
class BenchReader : public ReadComicManagerDelegate {
public:
    std::weak_ptr<ReadComicManager> manager;
    bool chapterReady = false;
    int chapterLoads = 0;
    bool failed = false;
    int delivered = 0;
    int64_t openAt = -1;  // the page the window opens at once the chapter is known (-1: none)
    bool openedPageArrived = false;  // the page opened at, not merely its neighbours
    std::vector<int64_t> seen;

    void comicInfoFinishEdWithError(const std::optional<ReadComicError>& e) override { failed |= e.has_value(); }
    void comicInfoLoadDidFinishedWithError(const std::optional<ReadComicError>& e) override {
        failed |= e.has_value();
        ++chapterLoads;
        if (chapterReady) return;  // the detail reply's own chapter request answers a second time
        chapterReady = true;
        if (auto m = manager.lock(); m && openAt >= 0) m->getPageWithIndex_WihtBool(openAt, false);
    }
    void pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(const PageBytes& data,
                                                                          const std::optional<TucaoList>&,
                                                                          int64_t index,
                                                                          const std::shared_ptr<const platform::Image>& img,
                                                                          bool) override {
        if (!data || !img) failed = true;
        ++delivered;
        if (index == openAt) openedPageArrived = true;
        seen.push_back(index);
    }
    void pageLoadDidFinishedWithPage_tucao_pageId_WithIMG_WithStatus(const PageBytes&, const std::optional<TucaoList>&,
                                                                       const std::optional<std::string>&,
                                                                       const std::shared_ptr<const platform::Image>&,
                                                                       bool) override {}
};

bool runUntil(const std::function<bool()>& pred, double seconds = 30) {
    return platform::RunLoop::main().runUntil(pred, seconds);
}

void settleLoaders() {
    runUntil([] { return PageDownloadManager::runningLoadThreads() == 0; });
    platform::RunLoop::main().runPending();
}

std::shared_ptr<ReadComicManager> makeManager(const std::shared_ptr<BenchReader>& reader) {
    auto m = ReadComicManager::initWithComicId_ChapterId_pageId(std::string(kComicId), std::string(kChapterId),
                                                                std::string(ReadComicManager::kFirstPage));
    m->setDelegate(reader);
    reader->manager = m;
    return m;
}

// (a) ours: a new data source opened at page 1 until that page is delivered.
void BM_OpenToFirstPage(benchmark::State& state) {
    for (auto _ : state) {
        auto reader = std::make_shared<BenchReader>();
        reader->openAt = 0;
        const auto start = Clock::now();
        auto m = makeManager(reader);
        m->loadComic();
        m->load();
        if (!runUntil([&] { return reader->openedPageArrived || reader->failed; }) || reader->failed)
            state.SkipWithError("the first page did not arrive");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        m.reset();
        settleLoaders();
    }
}

struct Fetched {
    std::string body;
};

size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<Fetched*>(user)->body.append(data, size * n);
    return size * n;
}

// One GET on the given easy handle; the body, or none.
std::optional<std::string> fetch(CURL* curl, const std::string& url) {
    Fetched out;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    if (curl_easy_perform(curl) != CURLE_OK || out.body.empty()) return std::nullopt;
    return std::move(out.body);
}

bool decode(const std::string& bytes) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return false;
    config.output.colorspace = MODE_RGBA;
    config.options.use_threads = 1;
    const bool ok = WebPDecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &config) == VP8_STATUS_OK;
    benchmark::DoNotOptimize(config.output.u.RGBA.rgba);
    WebPFreeDecBuffer(&config.output);
    return ok;
}

// One page fetched with its own easy handle (as a loader thread does) and decoded with libwebp.
bool fetchAndDecode(const std::string& url) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    auto bytes = fetch(curl, url);
    curl_easy_cleanup(curl);
    return bytes && decode(*bytes);
}

// What a loader thread does for an online page: the picture fetched and decoded, then the page's
// comments requested, on one easy handle.
bool loadPageRaw(int p) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    auto bytes = fetch(curl, pictureUrl(p));
    bool ok = bytes && decode(*bytes);
    ok = ok && fetch(curl, gService->baseURL() + "/v3/app/ios/phone/tucao/get?image_id=" + std::to_string(70000 + p) +
                               "&last_id=100000000&page_size=200&type=next_page");
    curl_easy_cleanup(curl);
    return ok;
}

// (a) baseline: the opening window's pages (1, 2, 3) loaded directly, one thread each, until the first
// page's picture and comments are in.
void BM_RawFirstPage(benchmark::State& state) {
    for (auto _ : state) {
        std::atomic<bool> ok{true};
        std::atomic<bool> firstDone{false};
        const auto start = Clock::now();
        Clock::time_point firstAt;
        std::vector<std::thread> threads;
        for (int p : {0, 1, 2})
            threads.emplace_back([&, p] {
                if (!loadPageRaw(p)) ok = false;
                if (p == 0) {
                    firstAt = Clock::now();
                    firstDone = true;
                }
            });
        for (auto& t : threads) t.join();
        if (!ok || !firstDone) state.SkipWithError("fetch or decode failed");
        state.SetIterationTime(std::chrono::duration<double>(firstAt - start).count());
    }
}

// (b) ours: a full window (pages 5, 6, 7, 4, 3) of new loaders until all five are delivered.
void BM_WindowParallel(benchmark::State& state) {
    for (auto _ : state) {
        auto reader = std::make_shared<BenchReader>();
        auto m = makeManager(reader);
        m->loadComic();
        m->load();
        if (!runUntil([&] { return reader->chapterReady; })) state.SkipWithError("no chapter");
        m->setPageIndex(0);
        const auto start = Clock::now();
        m->getPageWithIndex_WihtBool(5, false);
        if (!runUntil([&] { return reader->delivered >= 5 || reader->failed; }) || reader->failed)
            state.SkipWithError("the window did not arrive");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        m.reset();
        settleLoaders();
    }
}

// (b) baseline: the same five pages fetched and decoded one after another on one thread.
void BM_WindowOneThread(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int p : {5, 6, 7, 4, 3})
            if (!fetchAndDecode(pictureUrl(p))) state.SkipWithError("fetch or decode failed");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// (b) reference: the same five pages fetched and decoded by five plain threads with libcurl + libwebp,
// the most this machine gives right now (other work shares its cores).
void BM_WindowRawThreads(benchmark::State& state) {
    for (auto _ : state) {
        std::atomic<bool> ok{true};
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int p : {5, 6, 7, 4, 3})
            threads.emplace_back([&ok, p] {
                if (!fetchAndDecode(pictureUrl(p))) ok = false;
            });
        for (auto& t : threads) t.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!ok) state.SkipWithError("fetch or decode failed");
    }
}

// Alternating runs; the best time of each side is compared (these machines are noisy).
#define KUV_READER_BENCH(fn, name)                                                                                \
    BENCHMARK(fn)->Name(name)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12)
KUV_READER_BENCH(BM_OpenToFirstPage, "open_first_page/1");
KUV_READER_BENCH(BM_RawFirstPage, "raw_first_page/1");
KUV_READER_BENCH(BM_WindowParallel, "window_parallel/1");
KUV_READER_BENCH(BM_WindowOneThread, "window_one_thread/1");
KUV_READER_BENCH(BM_WindowRawThreads, "window_raw_threads/1");
KUV_READER_BENCH(BM_OpenToFirstPage, "open_first_page/2");
KUV_READER_BENCH(BM_RawFirstPage, "raw_first_page/2");
KUV_READER_BENCH(BM_WindowParallel, "window_parallel/2");
KUV_READER_BENCH(BM_WindowOneThread, "window_one_thread/2");
KUV_READER_BENCH(BM_WindowRawThreads, "window_raw_threads/2");

// Steps the paged window through the whole chapter, one page at a time, each page waited for.
int64_t peakWhileStepping() {
    settleLoaders();
    PageDownloadManager::resetPeakDecodedBytes();
    auto reader = std::make_shared<BenchReader>();
    auto m = makeManager(reader);
    m->loadComic();
    m->load();
    runUntil([&] { return reader->chapterReady; });
    for (int64_t p = 0; p < kPages; ++p) {
        m->getPageWithIndex_WihtBool(p, false);
        runUntil([&] { return !m->pageCache().empty() && m->pageCache()[0]->isLoadFinish(); });
    }
    m.reset();
    settleLoaders();
    return PageDownloadManager::peakDecodedBytes();
}

// Steps through the long comic page by page, crossing into each next chapter at its first page as the
// paged reader does (the data source aimed at the chapter, then the window asked for), each page waited for.
int64_t peakAcrossChapters() {
    settleLoaders();
    PageDownloadManager::resetPeakDecodedBytes();
    auto reader = std::make_shared<BenchReader>();
    auto m = ReadComicManager::initWithComicId_ChapterId_pageId(std::string(kLongComicId), longChapterId(0),
                                                                std::string(ReadComicManager::kFirstPage));
    m->setDelegate(reader);
    reader->manager = m;
    m->loadComic();
    m->load();
    runUntil([&] { return reader->chapterReady; });
    for (int c = 0; c < kLongChapters; ++c) {
        if (c > 0) {
            const int loads = reader->chapterLoads;
            m->WithComicId_ChapterId_pageId(std::string(kLongComicId), longChapterId(c),
                                            std::string(ReadComicManager::kFirstPage));
            m->load();
            runUntil([&] { return reader->chapterLoads > loads; });
        }
        for (int64_t p = 0; p < kLongChapterPages; ++p) {
            m->getPageWithIndex_WihtBool(p, false);
            runUntil([&] { return !m->pageCache().empty() && m->pageCache()[0]->isLoadFinish(); });
        }
    }
    m.reset();
    settleLoaders();
    return PageDownloadManager::peakDecodedBytes();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kuvbench::ClientSandbox sandbox("reader-bench");
    if (!sandbox.ok()) return 1;
    for (int p = 0; p < kPages; ++p) gPages.push_back(kuvbench::makeComicPage(p));
    if (gPages.front().empty()) {
        std::fprintf(stderr, "could not make the WebP pages\n");
        return 1;
    }
    installService();
    kuvbench::connectClient(gService->baseURL());

    std::printf("chapter: %d pages of %d x %d WebP, %zu bytes each on average\n", kPages, kWidth, kHeight,
                [] {
                    size_t n = 0;
                    for (const auto& p : gPages) n += p.size();
                    return n / gPages.size();
                }());
    kuvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int64_t peak = peakWhileStepping();
    const int64_t crossingPeak = peakAcrossChapters();
    benchmark::Shutdown();

    const double open = reporter.best("open_first_page"), raw = reporter.best("raw_first_page");
    const double window = reporter.best("window_parallel"), serial = reporter.best("window_one_thread");
    const double rawThreads = reporter.best("window_raw_threads");
    if (open > 0 && raw > 0)
        std::printf("(a) first page: data source / libcurl + libwebp = %.3f (best %.2f ms vs %.2f ms; aim <= 1.1)\n",
                    open / raw, open, raw);
    if (window > 0 && serial > 0)
        std::printf("(b) window of 5: one thread / loader threads = %.2f x faster (best %.2f ms vs %.2f ms; aim >= 2.5)\n",
                    serial / window, window, serial);
    if (rawThreads > 0 && serial > 0)
        std::printf("    reference: five plain threads with libcurl + libwebp are %.2f x faster (best %.2f ms)\n",
                    serial / rawThreads, rawThreads);
    const double onePage = double(kWidth) * kHeight * 4;
    std::printf("peak decoded bytes stepping through %d pages: %lld (%.1f pages of %.1f MB)\n", kPages,
                static_cast<long long>(peak), double(peak) / onePage, onePage / 1e6);
    std::printf("peak decoded bytes stepping through %d chapters of %d pages across their boundaries: %lld "
                "(%.1f pages; aim <= %.1f, the window of five plus 10 %%)\n",
                kLongChapters, kLongChapterPages, static_cast<long long>(crossingPeak), double(crossingPeak) / onePage,
                5 * 1.1);
    std::printf("pages decoded on the main thread: %lld\n",
                static_cast<long long>(PageDownloadManager::mainThreadDecodes()));
    gService.reset();
    return 0;
}
