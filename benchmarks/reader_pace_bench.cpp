// The page loader at any reading pace: the paged window steps through a 200-page chapter of
// 1080 × 1600 WebP pages served by a local server, one page every 1 ms (a held key, a slider dragged
// end to end), 5 ms (a fast flick) and 50 ms (quick reading). For each pace it prints
//  - the most decoded picture bytes alive at once, pictures being decoded included, against the
//    window's five pages (aim: <= 1.10, the window plus 10 %);
//  - the most loader threads at work at once (aim: <= 8), and the threads made during the walk (the pool
//    made before it stays: none);
//  - the growth of the resident size over the walk, once the last window is in (aim: <= 100 MB), and
//    its peak during the walk.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/ClientBenchSupport.h"
#include "benchmarks/ComicPages.h"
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
#include "platform/net/Reachability.h"
#include "tests/support/FakeService.h"

namespace {

constexpr int kPages = 200;
constexpr int kPictures = 20;  // distinct pictures; page p shows picture p % kPictures
constexpr int kWindowPages = 5;
constexpr const char* kComicId = "601";
constexpr const char* kChapterId = "9601";
using Clock = std::chrono::steady_clock;

std::unique_ptr<kuvtest::FakeService> gService;
std::vector<std::string> gPictures;

void installService() {
    gService = std::make_unique<kuvtest::FakeService>();
    const std::string base = gService->baseURL();
    gService->on("GET", "/v3/app/ios/phone/comic/detail",
                 kuvtest::Reply::json(std::string(R"({"code":1,"data":{"stateCode":1,"returnData":{"comic":{"name":"长篇","is_vip":0},"chapter_list":[{"chapter_id":")") +
                                      kChapterId + R"(","name":"第1话","image_total":200,"is_view":1}]}}})"));
    gService->on("GET", "/v3/app/ios/phone/comic/chapter",
                 kuvtest::Reply::json(kuvbench::chapterReply(base, kPages, 60000, [](int p) { return p % kPictures; })));
    kuvbench::servePagesAndComments(*gService, gPictures);
}

// Stands in for the paged reader; like its page views it keeps no picture of its own beyond a report.
class PaceReader : public ReadComicManagerDelegate {
public:
    bool chapterReady = false;
    bool failed = false;
    int delivered = 0;

    void comicInfoFinishEdWithError(const std::optional<ReadComicError>& e) override { failed |= e.has_value(); }
    void comicInfoLoadDidFinishedWithError(const std::optional<ReadComicError>& e) override {
        failed |= e.has_value();
        chapterReady = true;
    }
    void pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(const PageBytes&, const std::optional<TucaoList>&,
                                                                          int64_t, const std::shared_ptr<const platform::Image>&,
                                                                          bool) override {
        ++delivered;
    }
    void pageLoadDidFinishedWithPage_tucao_pageId_WithIMG_WithStatus(const PageBytes&, const std::optional<TucaoList>&,
                                                                       const std::optional<std::string>&,
                                                                       const std::shared_ptr<const platform::Image>&,
                                                                       bool) override {}
};

bool runUntil(const std::function<bool()>& pred, double seconds = 60) { return kuvbench::runUntil(pred, seconds); }
using kuvbench::settleLoaders;

struct Walk {
    int64_t peakDecodedBytes = 0;
    int peakThreads = 0;
    int threadsStarted = 0;
    long rssGrowthKb = 0;
    long rssPeakKb = 0;
    double seconds = 0;
    int64_t decoded = 0;
    bool ok = false;
};

// The window stepped over every page, one step every stepMs with the run loop turning in between,
// then the last window waited for.
Walk walk(double stepMs) {
    Walk w;
    auto reader = std::make_shared<PaceReader>();
    auto m = ReadComicManager::initWithComicId_ChapterId_pageId(std::string(kComicId), std::string(kChapterId),
                                                                std::string(ReadComicManager::kFirstPage));
    m->setDelegate(reader);
    m->loadComic();
    m->load();
    if (!runUntil([&] { return reader->chapterReady || reader->failed; }) || reader->failed) return w;
    settleLoaders();

    PageDownloadManager::resetPeakDecodedBytes();
    PageDownloadManager::resetPeakLoadThreads();
    const int startedBefore = PageDownloadManager::startedLoadThreads();
    const int64_t decodedBefore = PageDownloadManager::decodedPictures();
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak resident size starts from now
    const long rssBefore = kuvbench::statusKb("VmRSS:");
    const auto start = Clock::now();
    for (int64_t p = 0; p < kPages; ++p) {
        m->getPageWithIndex_WihtBool(p, false);
        runUntil([] { return false; }, stepMs / 1000.0);
    }
    w.ok = runUntil([&] {
        for (const auto& loader : m->pageCache())
            if (!loader->isLoadFinish()) return false;
        return true;
    });
    settleLoaders();
    w.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    w.peakDecodedBytes = PageDownloadManager::peakDecodedBytes();
    w.peakThreads = PageDownloadManager::peakLoadThreads();
    w.threadsStarted = PageDownloadManager::startedLoadThreads() - startedBefore;
    w.decoded = PageDownloadManager::decodedPictures() - decodedBefore;
    w.rssGrowthKb = kuvbench::statusKb("VmRSS:") - rssBefore;
    w.rssPeakKb = kuvbench::statusKb("VmHWM:") - rssBefore;
    m.reset();
    settleLoaders();
    return w;
}

}  // namespace

int main() {
    kuvbench::ClientSandbox sandbox("reader-pace-bench");
    if (!sandbox.ok()) return 1;
    for (int p = 0; p < kPictures; ++p) gPictures.push_back(kuvbench::makeComicPage(p));
    if (gPictures.front().empty()) {
        std::fprintf(stderr, "could not make the WebP pages\n");
        return 1;
    }
    installService();
    kuvbench::connectClient(gService->baseURL());

    std::printf("chapter: %d pages of %d x %d WebP (%.1f MB decoded each); window: %d pages\n", kPages,
                kuvbench::kPageWidth, kuvbench::kPageHeight, kuvbench::kDecodedPageBytes / 1e6, kWindowPages);
    int failures = 0;
    for (double stepMs : {1.0, 5.0, 50.0}) {
        const Walk w = walk(stepMs);
        if (!w.ok) {
            std::printf("step %4.0f ms: the walk did not finish\n", stepMs);
            ++failures;
            continue;
        }
        const double pages = double(w.peakDecodedBytes) / kuvbench::kDecodedPageBytes;
        std::printf("step %4.0f ms: %.2f s, %lld decodings started (a dropped page's is given up)\n", stepMs, w.seconds, static_cast<long long>(w.decoded));
        std::printf("  peak decoded bytes: %.1f MB = %.2f pages, %.2f x the window's %d (aim <= 1.10)\n",
                    double(w.peakDecodedBytes) / 1e6, pages, pages / kWindowPages, kWindowPages);
        std::printf("  peak loader threads at work: %d (aim <= %d); threads made during the walk: %d (the pool stays: "
                    "%d made since the process started)\n",
                    w.peakThreads, PageDownloadManager::kMaxLoaderThreads, w.threadsStarted,
                    PageDownloadManager::startedLoadThreads());
        std::printf("  RSS growth over the walk: %.1f MB (aim <= 100), peak %.1f MB above the start\n",
                    double(w.rssGrowthKb) / 1024, double(w.rssPeakKb) / 1024);
    }
    gService.reset();
    return failures == 0 ? 0 : 1;
}
