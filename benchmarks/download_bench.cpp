// A 40-page chapter downloaded through the download manager from the fake service (page list, then
// each picture and each page's on-page comments, every file written and counted in the records),
// against the same requests made one after another with libcurl and the same files written the same
// safe way, temporary file then rename (aim: ratio <= 1.2). Then the peak memory of downloading a
// 10-page and a 40-page chapter (aim: the same for both: pages are written as they come, none is kept).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "class/common/Notices.h"
#include "benchmarks/ClientBenchSupport.h"
#include "benchmarks/RatioReporter.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic1.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/net/Reachability.h"
#include "tests/support/FakeService.h"

namespace {

constexpr int kPages = 40;
using Clock = std::chrono::steady_clock;

std::unique_ptr<kuvtest::FakeService> gService;
std::string gPicture;
std::string gRoot;
int gRun = 0;

// A page-sized picture of noise (so it compresses as little as a real page).
std::string makePicture() {
    const int w = 900, h = 1300;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    uint32_t seed = 7;
    for (size_t i = 0; i < px.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        px[i] = (i % 4 == 3) ? 255 : uint8_t(seed >> 24);
    }
    auto img = platform::Image::fromRGBA(w, h, px.data(), px.size());
    return img ? img->webpData(75) : std::string();
}

std::string pageId(int chapter, int p) { return std::to_string(chapter * 1000 + p + 1); }
std::string tucaoJson(const std::string& id) {
    return R"({"code":1,"data":{"returnData":[{"tucao_id":"t)" + id +
           R"(","content":"好看","user_id":"9","x":3,"y":4,"width":60,"height":20,"ceate_time":1700000000}]}})";
}

void installService() {
    gService = std::make_unique<kuvtest::FakeService>();
    gService->on("GET", "/v3/app/ios/phone/comic/chapter", [](const kuvtest::RecordedRequest& r) {
        const int chapter = std::atoi(r.param("chapter_id").c_str());
        const int pages = chapter % 100 == 10 ? 10 : kPages;  // chapters ending in 10 have ten pages
        std::string list;
        for (int p = 0; p < pages; ++p)
            list += (p ? "," : "") + std::string(R"({"image_id":")") + pageId(chapter, p) + R"(","img50":")" +
                    gService->baseURL() + "/pic/" + pageId(chapter, p) + R"(.webp","width":900,"height":1300})";
        return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[)" + list + "]}}");
    });
    gService->on("GET", "/v3/app/ios/phone/tucao/get",
                 [](const kuvtest::RecordedRequest& r) { return kuvtest::Reply::json(tucaoJson(r.param("image_id"))); });
    gService->onPrefix("GET", "/pic/", [](const kuvtest::RecordedRequest&) {
        kuvtest::Reply reply;
        reply.contentType = "image/webp";
        reply.body = gPicture;
        return reply;
    });
}

bool runUntil(const std::function<bool()>& pred, double seconds = 120) {
    return platform::RunLoop::main().runUntil(pred, seconds);
}

std::shared_ptr<DatabaseManager2> store() { return PersistenceManager::sharePersistenceManagerObj()->databaseManager2(); }

// Registers a chapter as the detail page does and downloads it to the end.
bool downloadChapter(int chapter, int pages) {
    auto db = store();
    const std::string comicId = std::to_string(700 + chapter);
    auto comic = DownloadComic1::init();
    comic->setComicId(comicId);
    db->inMainAddDownlaodComicWithComic(comic);
    auto r = DownloadChapter1::init();
    r->setChapterId(std::to_string(chapter));
    r->setChapterName(std::string("章"));
    r->setComicId(comicId);
    r->setImageCount(pages);
    r->setPageCompleteIds(std::string());
    r->setTucaoCompleteIds(std::string());
    db->inMainAddDownlaodChapter(r);
    // The wait listens for the chapter's finish instead of reading the store on every loop turn, which
    // would hold up the main thread that the download's saves go through.
    auto& center = platform::NotificationCenter::defaultCenter();
    bool finished = false;
    const uint64_t token = kDownloadFinish.observe([&](const DownloadChange& change) {
        if (change.chapterId == r->chapterId()) finished = true;
    });
    DownloadManagerTwo::shareDownloadManagerObj()->beginDownloadChapter_WithImgType(r, "1");
    // Done when the chapter is announced finished and its last task has ended (its save included).
    auto queue = DownloadManagerTwo::shareDownloadManagerObj()->taskQueue();
    const bool ended = runUntil([&] { return finished && queue->operationCount() == 0; });
    center.removeToken(token);
    auto stored = db->inMainGetDownloadChapterWithChapterId(r->chapterId());
    return ended && stored && stored->isFinishDownload();
}

void BM_Manager(kuvbench::Stopwatch& w) {
    {
        const int chapter = 1000 + 100 * (++gRun);
        w.start();
        if (!downloadChapter(chapter, kPages)) kuvbench::fail("the chapter did not complete");
        w.stop();
    }
}

size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}
bool fetch(CURL* curl, const std::string& url, std::string& out) {
    out.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    return curl_easy_perform(curl) == CURLE_OK && !out.empty();
}
// Written as the client must write its files (a temporary file beside it, then renamed into place, so
// a crash leaves a file whole or absent; no sync to disk on either side): the same work, so the ratio
// measures the client's overhead and not the safety the client is required to have.
bool writeFile(const std::string& path, const std::string& bytes) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), std::streamsize(bytes.size()));
        if (!f.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// The same requests one after another on one handle, each reply written to its file.
void BM_RawCurl(kuvbench::Stopwatch& w) {
    CURL* curl = curl_easy_init();
    const std::string api = gService->baseURL() + "/v3/app/ios/phone/";
    {
        const int chapter = 1000 + 100 * (++gRun);
        const std::string dir = gRoot + "/raw/" + std::to_string(chapter) + "/";
        w.start();
        platform::files::makeDirectories(dir);
        std::string body;
        bool ok = fetch(curl, api + "comic/chapter?chapter_id=" + std::to_string(chapter), body);
        ok = ok && writeFile(dir + "chapterInfo.txt", body);
        for (int p = 0; p < kPages && ok; ++p) {
            const std::string id = pageId(chapter, p);
            ok = fetch(curl, gService->baseURL() + "/pic/" + id + ".webp", body) && writeFile(dir + id + ".png", body);
        }
        for (int p = 0; p < kPages && ok; ++p) {
            const std::string id = pageId(chapter, p);
            ok = fetch(curl, api + "tucao/get?image_id=" + id + "&type=all", body) && writeFile(dir + id + ".txt", body);
        }
        w.stop();
        if (!ok) kuvbench::fail("a request failed");
    }
    curl_easy_cleanup(curl);
}


// The resident peak above what was resident before, while one chapter downloads.
long peakKbWhileDownloading(int chapter, int pages) {
    platform::waitForPoolIdle(10);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    const long before = kuvbench::statusKb("VmRSS:");
    if (!downloadChapter(chapter, pages)) return -1;
    return kuvbench::statusKb("VmHWM:") - before;
}

}  // namespace

// Optional argument: the number of pairs (default 8).
int main(int argc, char** argv) {
    const size_t pairs = kuvbench::pairsArgument(argc, argv, 8);
    platform::setLogLevel(platform::LogLevel::Warning);
    char tmpl[] = "/tmp/kuv-download-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    gRoot = tmpl;
    platform::Sandbox::setRoot(gRoot + "/home");
    platform::RunLoop::main().bindToCurrentThread();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    gPicture = makePicture();
    if (gPicture.empty()) return 1;
    installService();
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, gService->baseURL() + "/");
    platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    Utility::createUserDataDirectory();
    Utility::createComicBookDirectory();
    PersistenceManager::resetDatabaseManagerForTests();
    DatabaseManager2::initializeDB();
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);  // no status-bar notices

    std::printf("chapter: %d pages of %zu bytes, one comment file each\n", kPages, gPicture.size());
    // Waiting on the service and the disk is part of the work: wall time.
    const auto r = kuvbench::pairedRatio(pairs, BM_Manager, BM_RawCurl, kuvbench::Timing::Wall);
    kuvbench::printRatio("chapter through the manager / plain libcurl + write", r, 1.2);
    const long short10 = peakKbWhileDownloading(90010, 10);
    const long long40 = peakKbWhileDownloading(90040, kPages);
    std::printf("peak memory above the start while downloading: 10 pages %ld KiB, %d pages %ld KiB "
                "(aim: independent of the chapter's length)\n",
                short10, kPages, long40);
    DownloadManagerTwo::resetForTests();
    gService.reset();
    platform::files::removeAll(gRoot);
    return 0;
}
