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
#include <mutex>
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
    const std::string shortChapter = kuvbench::chapterReply(base, kPages, 70000, [](int p) { return p; });
    gService->on("GET", "/v3/app/ios/phone/comic/chapter", [shortChapter, base](const kuvtest::RecordedRequest& r) {
        const int c = std::atoi(r.param("chapter_id").c_str()) - 9101;
        if (c < 0 || c >= kLongChapters) return kuvtest::Reply::json(shortChapter);
        return kuvtest::Reply::json(kuvbench::chapterReply(base, kLongChapterPages, 80000 + c * 100,
                                                           [c](int p) { return (c * kLongChapterPages + p) % kPages; }));
    });
    kuvbench::servePagesAndComments(*gService, gPages);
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

bool runUntil(const std::function<bool()>& pred, double seconds = 30) { return kuvbench::runUntil(pred, seconds); }
using kuvbench::settleLoaders;

std::shared_ptr<ReadComicManager> makeManager(const std::shared_ptr<BenchReader>& reader) {
    auto m = ReadComicManager::initWithComicId_ChapterId_pageId(std::string(kComicId), std::string(kChapterId),
                                                                std::string(ReadComicManager::kFirstPage));
    m->setDelegate(reader);
    reader->manager = m;
    return m;
}

// (a) ours: a new data source opened at page 1 until that page is delivered.
void BM_OpenToFirstPage(kuvbench::Stopwatch& w) {
    {
        auto reader = std::make_shared<BenchReader>();
        reader->openAt = 0;
        w.start();
        auto m = makeManager(reader);
        m->loadComic();
        m->load();
        if (!runUntil([&] { return reader->openedPageArrived || reader->failed; }) || reader->failed)
            kuvbench::fail("the first page did not arrive");
        w.stop();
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

// Decoded to what the reader's loader delivers: premultiplied BGRA at the width the screen draws the page
// (PageDownloadManager::pagePixelWidth, libwebp scaling while it decodes). Decoding the whole picture
// instead made the floor more work than the reader's own, and its ratio fell below 1.
bool decode(const std::string& bytes) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return false;
    int width = 0, height = 0;
    if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height)) return false;
    const int drawnWidth = PageDownloadManager::pagePixelWidth();
    config.output.colorspace = MODE_bgrA;
    config.options.use_threads = 1;
    if (drawnWidth < width) {
        config.options.use_scaling = 1;
        config.options.scaled_width = drawnWidth;
        config.options.scaled_height = std::max(1, int(std::lround(double(height) * drawnWidth / width)));
    }
    const bool ok = WebPDecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &config) == VP8_STATUS_OK;
    benchmark::DoNotOptimize(config.output.u.RGBA.rgba);
    WebPFreeDecBuffer(&config.output);
    return ok;
}

// An easy handle kept from one pair to the next, one a slot, each slot used by one thread at a time: its
// connection stays open between requests, as the client's transfers keep theirs. A handle made afresh for
// each page connected anew each time, more work than the client's, and the floor's ratio fell below 1.
CURL* keptHandle(size_t slot) {
    static std::mutex m;
    static std::vector<CURL*> handles;
    std::lock_guard lock(m);
    if (handles.size() <= slot) handles.resize(slot + 1, nullptr);
    if (!handles[slot]) handles[slot] = curl_easy_init();
    return handles[slot];
}

// One page fetched on the slot's kept handle (as a loader thread does) and decoded with libwebp.
bool fetchAndDecode(const std::string& url, size_t slot) {
    CURL* curl = keptHandle(slot);
    if (!curl) return false;
    auto bytes = fetch(curl, url);
    return bytes && decode(*bytes);
}

// What a loader thread does for an online page: the picture fetched and decoded, then the page's
// comments requested, on one easy handle.
bool loadPageRaw(int p) {
    CURL* curl = keptHandle(size_t(p));
    if (!curl) return false;
    auto bytes = fetch(curl, pictureUrl(p));
    bool ok = bytes && decode(*bytes);
    ok = ok && fetch(curl, gService->baseURL() + "/v3/app/ios/phone/tucao/get?image_id=" + std::to_string(70000 + p) +
                               "&last_id=100000000&page_size=200&type=next_page");
    return ok;
}

// (a) baseline: the opening window's pages (1, 2, 3) loaded directly, one thread each, until the first
// page's picture and comments are in.
void BM_RawFirstPage(kuvbench::Stopwatch& w) {
    {
        std::atomic<bool> ok{true};
        std::atomic<bool> firstDone{false};
        w.start();
        std::vector<std::thread> threads;
        for (int p : {0, 1, 2})
            threads.emplace_back([&, p] {
                if (!loadPageRaw(p)) ok = false;
                if (p == 0) {
                    w.stop();  // the first page is in; the others finish untimed
                    firstDone = true;
                }
            });
        for (auto& t : threads) t.join();
        if (!ok || !firstDone) kuvbench::fail("fetch or decode failed");
    }
}

// (b) ours: a full window (pages 5, 6, 7, 4, 3) of new loaders until all five are delivered.
void BM_WindowParallel(kuvbench::Stopwatch& w) {
    {
        auto reader = std::make_shared<BenchReader>();
        auto m = makeManager(reader);
        m->loadComic();
        m->load();
        if (!runUntil([&] { return reader->chapterReady; })) kuvbench::fail("no chapter");
        m->setPageIndex(0);
        w.start();
        m->getPageWithIndex_WihtBool(5, false);
        if (!runUntil([&] { return reader->delivered >= 5 || reader->failed; }) || reader->failed)
            kuvbench::fail("the window did not arrive");
        w.stop();
        m.reset();
        settleLoaders();
    }
}

// (b) baseline: the same five pages fetched and decoded one after another on one thread.
void BM_WindowOneThread(kuvbench::Stopwatch& w) {
    {
        w.start();
        for (int p : {5, 6, 7, 4, 3})
            if (!fetchAndDecode(pictureUrl(p), 0)) kuvbench::fail("fetch or decode failed");
        w.stop();
    }
}

// (b) reference: the same five pages fetched and decoded by five plain threads with libcurl + libwebp,
// the most this machine gives right now (other work shares its cores).
void BM_WindowRawThreads(kuvbench::Stopwatch& w) {
    {
        std::atomic<bool> ok{true};
        w.start();
        std::vector<std::thread> threads;
        size_t slot = 0;
        for (int p : {5, 6, 7, 4, 3})
            threads.emplace_back([&ok, p, slot = slot++] {
                if (!fetchAndDecode(pictureUrl(p), slot)) ok = false;
            });
        for (auto& t : threads) t.join();
        w.stop();
        if (!ok) kuvbench::fail("fetch or decode failed");
    }
}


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

// Optional argument: the number of pairs per figure (default 12).
int main(int argc, char** argv) {
    const size_t pairs = kuvbench::pairsArgument(argc, argv, 12);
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
    // Waiting for pages and working on several threads is what is measured: wall time.
    constexpr auto wall = kuvbench::Timing::Wall;
    kuvbench::printRatio("(a) first page: data source / libcurl + libwebp",
                         kuvbench::pairedRatio(pairs, BM_OpenToFirstPage, BM_RawFirstPage, wall), 1.1);
    // (b) as a speed-up: the one thread's time over the loader threads' (aim >= 2.5, that is a ratio <= 0.4).
    kuvbench::printRatio("(b) window of 5: loader threads / one thread",
                         kuvbench::pairedRatio(pairs, BM_WindowParallel, BM_WindowOneThread, wall), 0.4);
    kuvbench::printRatio("    reference: five plain threads with libcurl + libwebp / one thread",
                         kuvbench::pairedRatio(pairs, BM_WindowRawThreads, BM_WindowOneThread, wall), 0);
    const int64_t peak = peakWhileStepping();
    const int64_t crossingPeak = peakAcrossChapters();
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
