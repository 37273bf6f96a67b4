// Forty chapters of forty pages downloaded as a person's "download all" does (the records registered,
// then the whole list handed to the download manager, which fetches each chapter's page list, pictures
// and on-page comments and writes every file), against the curl program fetching the same files from
// the same server, two at a time (the least wall time for the same files: one at a time, curl's wall
// time once came out above the client's), each written straight into its own file (no temporary file
// and rename: the least work for the same output; the client's temporary file and rename, which keep
// a half-written file from ever looking whole, are part of what the ratio counts against it).
// Pairs alternate which side goes first; the wall time and the CPU time are compared (the client: this
// process's CPU time; curl: its own user + system time). The service runs in a child process, so
// neither side's CPU time includes serving. Then the peak memory of downloading a 10-page and a
// 40-page chapter (aim: the same for both: pages are written as they come, none is kept).
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/ClientBenchSupport.h"
#include "benchmarks/RatioReporter.h"
#include "class/common/AppGlobalData.h"
#include "class/common/Notices.h"
#include "class/common/Utility.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/download/DownloadTaskTwo.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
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

constexpr int kChapters = 40;
constexpr int kPages = 40;
constexpr const char* kCurl = "/usr/bin/curl";

std::string gBase;     // the service's address
std::string gRoot;     // the benchmark's temporary folder
size_t gPictureBytes = 0;

// A page-sized picture: flat panels with noise in them, about the size of a real page's WebP.
std::string makePicture() {
    const int w = 900, h = 1300;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    uint32_t seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t panel = uint8_t(((x / 300) * 70 + (y / 260) * 40) & 0xff);
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            const uint8_t noise = uint8_t(seed >> 27);  // 0..31
            p[0] = uint8_t(panel + noise);
            p[1] = uint8_t(panel / 2 + noise);
            p[2] = uint8_t(255 - panel + noise);
            p[3] = 255;
        }
    auto img = platform::Image::fromRGBA(w, h, px.data(), px.size());
    return img ? img->webpData(75) : std::string();
}

std::string pageId(int64_t chapter, int p) { return std::to_string(chapter * 100 + p + 1); }
constexpr int64_t kShortChapter = 9000010;  // the one chapter of ten pages
int pageCount(int64_t chapter) { return chapter == kShortChapter ? 10 : kPages; }
std::string tucaoJson(const std::string& id) {
    return R"({"code":1,"data":{"returnData":[{"tucao_id":"t)" + id +
           R"(","content":"好看","user_id":"9","x":3,"y":4,"width":60,"height":20,"ceate_time":1700000000}]}})";
}

// The service, in a child process of its own until the parent closes `alive` (or dies). Answers the
// child's id; its address arrives on the pipe.
pid_t startService(const std::string& picture, std::string& base) {
    int addr[2], alive[2];
    if (::pipe(addr) != 0 || ::pipe(alive) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(addr[0]);
        ::close(alive[1]);
        kuvtest::FakeService service;
        const std::string url = service.baseURL();
        service.on("GET", "/v3/app/ios/phone/comic/chapter", [url](const kuvtest::RecordedRequest& r) {
            const int64_t chapter = std::atoll(r.param("chapter_id").c_str());
            std::string list;
            for (int p = 0; p < pageCount(chapter); ++p)
                list += (p ? "," : "") + std::string(R"({"image_id":")") + pageId(chapter, p) + R"(","img50":")" + url +
                        "/pic/" + pageId(chapter, p) + R"(.webp","width":900,"height":1300})";
            return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[)" + list + "]}}");
        });
        service.on("GET", "/v3/app/ios/phone/tucao/get",
                   [](const kuvtest::RecordedRequest& r) { return kuvtest::Reply::json(tucaoJson(r.param("image_id"))); });
        service.onPrefix("GET", "/pic/", [&picture](const kuvtest::RecordedRequest&) {
            kuvtest::Reply reply;
            reply.contentType = "image/webp";
            reply.body = picture;
            return reply;
        });
        const std::string line = url + "\n";
        if (::write(addr[1], line.data(), line.size()) != ssize_t(line.size())) ::_exit(1);
        ::close(addr[1]);
        // Serves until the parent goes; the recorded requests are dropped as they pile up.
        pollfd p{alive[0], POLLIN, 0};
        while (::poll(&p, 1, 500) == 0) service.clearRequests();
        ::_exit(0);
    }
    ::close(addr[1]);
    ::close(alive[0]);  // alive[1] stays open in this process for its whole life
    char buffer[256] = {};
    size_t n = 0;
    while (n < sizeof buffer - 1) {
        const ssize_t got = ::read(addr[0], buffer + n, sizeof buffer - 1 - n);
        if (got <= 0) break;
        n += size_t(got);
        if (std::memchr(buffer, '\n', n)) break;
    }
    ::close(addr[0]);
    base.assign(buffer, n);
    while (!base.empty() && (base.back() == '\n' || base.back() == '\r')) base.pop_back();
    return base.empty() ? -1 : pid;
}

bool runUntil(const std::function<bool()>& pred, double seconds = 300) {
    return platform::RunLoop::main().runUntil(pred, seconds);
}

std::shared_ptr<DatabaseManager2> store() { return PersistenceManager::sharePersistenceManagerObj()->databaseManager2(); }

// Under `perf record --control fifo:CTL`, with KUV_PERF_CTL=CTL the client's timed part alone is recorded.
void perfControl(const char* command) {
    static const char* fifo = std::getenv("KUV_PERF_CTL");
    if (!fifo) return;
    const int fd = ::open(fifo, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::string line = std::string(command) + "\n";
    if (::write(fd, line.data(), line.size()) < 0) {
    }
    ::close(fd);
}

double monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double processCpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Output {
    size_t files = 0;
    uintmax_t bytes = 0;
};
Output measure(const std::string& dir) {
    Output out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        ++out.files;
        out.bytes += it->file_size(ec);
    }
    return out;
}

struct Sample {
    double wall = 0, cpu = 0;
    Output output;
};

// Registers a comic's chapters as the detail page does (untimed: that is the chooser's work, not the
// download's) and returns their records.
std::vector<std::shared_ptr<DownloadChapter1>> registerChapters(const std::string& comicId,
                                                                const std::vector<int64_t>& chapters) {
    auto db = store();
    auto comic = DownloadComic1::init();
    comic->setComicId(comicId);
    std::vector<std::shared_ptr<DownloadChapter1>> records;
    int64_t pages = 0;
    for (size_t i = 0; i < chapters.size(); ++i) {
        auto r = DownloadChapter1::init();
        r->setChapterId(std::to_string(chapters[i]));
        r->setChapterName(std::string("第") + std::to_string(i + 1) + "话");
        r->setComicId(comicId);
        r->setChapterIndex(int64_t(i));
        r->setImageCount(pageCount(chapters[i]));
        r->setPageCompleteIds(std::string());
        r->setTucaoCompleteIds(std::string());
        r->setIsFinishDownload(false);
        pages += pageCount(chapters[i]);
        records.push_back(r);
    }
    comic->setDownloadingChapterCount(int64_t(chapters.size()));
    comic->setDownloadingPageCount(pages);
    db->inMainAddDownlaodComicWithComic(comic);
    db->inMainAddDownlaodChapterList(records);
    return records;
}

// Downloads the chapters to the end through the manager; whether every one finished. With timing
// given, the wall and CPU time from the hand-over to the last chapter's finish.
bool downloadChapters(const std::string& comicId, const std::vector<int64_t>& chapters, Sample* timing = nullptr) {
    auto records = registerChapters(comicId, chapters);
    auto manager = DownloadManagerTwo::shareDownloadManagerObj();
    size_t finished = 0;
    const uint64_t token = kDownloadFinish.observe([&](const DownloadChange& change) {
        if (change.comicId == comicId) ++finished;
    });
    perfControl("enable");
    const double wall0 = monotonicNow(), cpu0 = processCpuNow();
    manager->beginDownloadChapterList_WithImgType(records, "1");
    auto queue = manager->taskQueue();
    const bool ended = runUntil([&] { return finished == chapters.size() && queue->operationCount() == 0; });
    if (timing) {
        timing->wall = monotonicNow() - wall0;
        timing->cpu = processCpuNow() - cpu0;
    }
    perfControl("disable");
    platform::NotificationCenter::defaultCenter().removeToken(token);
    if (!ended) return false;
    for (const auto& r : records) {
        auto stored = store()->inMainGetDownloadChapterWithChapterId(r->chapterId());
        if (!stored || !stored->isFinishDownload()) return false;
    }
    return true;
}

std::vector<int64_t> chapterIds(int run) {
    std::vector<int64_t> ids;
    for (int c = 1; c <= kChapters; ++c) ids.push_back(int64_t(80000 + run) * 1000 + c);
    return ids;
}

int gRun = 0;

Sample clientSide() {
    const int run = ++gRun;
    const std::string comicId = std::to_string(80000 + run);
    Sample s;
    if (!downloadChapters(comicId, chapterIds(run), &s)) kuvbench::fail("the chapters did not complete");
    const std::string dir = PersistenceManager::comicDirWithComicId(comicId);
    s.output = measure(dir);
    platform::files::removeAll(dir);
    ::sync();  // the next side does not pay for this side's write-back
    return s;
}

// curl fetches the same files in the same order as the manager (a chapter's page list, its pictures,
// their comments, then the next chapter), two transfers at a time, each written into its own file in the
// chapter's folder as it comes. Fetching one at a time, curl's wall time once came out above the client's,
// so that is not the least wall time for the same output.
Sample curlSide() {
    const int run = ++gRun;
    const std::string dir = gRoot + "/curl/" + std::to_string(run);
    const std::string config = gRoot + "/curl-" + std::to_string(run) + ".cfg";
    {
        std::ofstream cfg(config);
        const std::string api = gBase + "/v3/app/ios/phone/";
        for (int64_t chapter : chapterIds(run)) {
            const std::string at = dir + "/" + std::to_string(chapter) + "/";
            cfg << "url = \"" << api << "comic/chapter?chapter_id=" << chapter << "&imgtype=1\"\n"
                << "output = \"" << at << "chapterInfo.txt\"\n";
            for (int p = 0; p < pageCount(chapter); ++p)
                cfg << "url = \"" << gBase << "/pic/" << pageId(chapter, p) << ".webp\"\noutput = \"" << at
                    << pageId(chapter, p) << ".png\"\n";
            for (int p = 0; p < pageCount(chapter); ++p)
                cfg << "url = \"" << api << "tucao/get?image_id=" << pageId(chapter, p) << "&type=all\"\noutput = \""
                    << at << pageId(chapter, p) << ".txt\"\n";
        }
    }
    Sample s;
    const double wall0 = monotonicNow();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(kCurl, kCurl, "--silent", "--show-error", "--no-progress-meter", "--fail", "--create-dirs", "--parallel",
                "--parallel-max", "2", "--config", config.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        kuvbench::fail("curl did not fetch every file");
    s.wall = monotonicNow() - wall0;
    s.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    s.output = measure(dir);
    platform::files::removeAll(dir);
    ::unlink(config.c_str());
    ::sync();
    return s;
}

std::string loadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The resident peak above what was resident before, while one chapter downloads.
long peakKbWhileDownloading(int64_t chapter) {
    platform::waitForPoolIdle(10);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    const long before = kuvbench::statusKb("VmRSS:");
    if (!downloadChapters(std::to_string(900000 + chapter), {chapter})) return -1;
    return kuvbench::statusKb("VmHWM:") - before;
}

void printRatio(const char* what, const std::vector<double>& ours, const std::vector<double>& base) {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / base[i]);
    using kuvbench::detail::percentile;
    std::printf("ratio %s client / curl = %.3f (p10 %.3f, p90 %.3f over %zu pairs; median %.0f ms vs %.0f ms; "
                "aim <= 1.5)\n",
                what, percentile(ratios, 0.5), percentile(ratios, 0.1), percentile(ratios, 0.9), ratios.size(),
                percentile(ours, 0.5) * 1e3, percentile(base, 0.5) * 1e3);
}

// The pairs, their ratios and the peak memory of a short and a long chapter.
void runPairs(size_t pairs) {
    // One untimed pair first: the store, the connection and the program's files warmed alike.
    clientSide();
    curlSide();
    std::vector<double> cw, cc, bw, bc;
    Output client, floor;
    for (size_t i = 0; i < pairs; ++i) {
        Sample a, b;
        if (i % 2 == 0) {
            a = clientSide();
            b = curlSide();
        } else {
            b = curlSide();
            a = clientSide();
        }
        cw.push_back(a.wall);
        cc.push_back(a.cpu);
        bw.push_back(b.wall);
        bc.push_back(b.cpu);
        client = a.output;
        floor = b.output;
        std::printf("  pair %zu: wall %.0f / %.0f ms, cpu %.0f / %.0f ms\n", i + 1, a.wall * 1e3, b.wall * 1e3,
                    a.cpu * 1e3, b.cpu * 1e3);
    }
    std::printf("written a run: client %zu files, %ju bytes; curl %zu files, %ju bytes\n", client.files, client.bytes,
                floor.files, floor.bytes);
    printRatio("wall", cw, bw);
    printRatio("cpu", cc, bc);
    std::printf("load at the end %s\n", loadAverage().c_str());

    const long short10 = peakKbWhileDownloading(kShortChapter);
    const long long40 = peakKbWhileDownloading(9000040);
    std::printf("peak memory above the start while downloading: 10 pages %ld KiB, %d pages %ld KiB "
                "(aim: independent of the chapter's length)\n",
                short10, kPages, long40);
}

}  // namespace

// Optional argument: the number of pairs (default 6).
int main(int argc, char** argv) {
    const size_t pairs = kuvbench::pairsArgument(argc, argv, 6);
    if (::access(kCurl, X_OK) != 0) kuvbench::fail("no curl program at /usr/bin/curl");
    // The service is forked before this process starts any thread.
    const std::string picture = makePicture();
    if (picture.empty()) return 1;
    gPictureBytes = picture.size();
    const pid_t service = startService(picture, gBase);
    if (service < 0) kuvbench::fail("the service did not start");

    platform::setLogLevel(platform::LogLevel::Warning);
    char tmpl[] = "/tmp/kuv-download-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    gRoot = tmpl;
    platform::Sandbox::setRoot(gRoot + "/home");
    platform::RunLoop::main().bindToCurrentThread();
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, gBase + "/");
    platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    Utility::createUserDataDirectory();
    Utility::createComicBookDirectory();
    PersistenceManager::resetDatabaseManagerForTests();
    DatabaseManager2::initializeDB();
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);  // no status-bar notices

    std::printf("%d chapters of %d pages (%zu bytes each) and one comment file a page; load %s\n", kChapters, kPages,
                gPictureBytes, loadAverage().c_str());
    if (const char* only = std::getenv("KUV_BENCH_CLIENT_ONLY")) {
        // Comparing two builds of the client: its side alone, the given number of times.
        for (int i = 0, n = std::atoi(only); i < n; ++i) {
            const Sample a = clientSide();
            std::printf("client: wall %.0f ms, cpu %.0f ms\n", a.wall * 1e3, a.cpu * 1e3);
        }
    } else {
        runPairs(pairs);
    }
    DownloadManagerTwo::resetForTests();
    platform::files::removeAll(gRoot);
    ::kill(service, SIGTERM);
    ::waitpid(service, nullptr, 0);
    return 0;
}
