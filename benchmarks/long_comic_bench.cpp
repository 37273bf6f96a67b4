// A long comic's detail page and chapter chooser, driven as the client drives them against the sample
// service (a process, `--long-comic N`): a comic of 900 chapters against the same comic with 100, each
// step's main-thread CPU per chapter, 900 over 100 (aim <= 1.5: no step grows faster than the chapters;
// a step that walks every chapter for every chapter shows about 9). The steps:
//   (a) the page pushed until its rows are built from the detail reply;
//   (b) every row scrolled into sight (each row's cell filled: title, marks, download button);
//   (c) the chooser opened over the rows and its chapter states (asked again after a login) applied;
//   (d) every chapter chosen and handed to the page, until the rows show them all registered;
//   (e) one download change of the comic, with every chapter pending: the rows read again.
// Pairs alternate which comic goes first; the line gives the median of the pair ratios and its spread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/ClientBenchSupport.h"
#include "benchmarks/RatioReporter.h"
#include "class/bookcity/BookCityRoutes.h"
#include "class/common/AppGlobalData.h"
#include "class/common/Notices.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/download/DownloadComicViewController.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/model/AppStatus.h"
#include "class/model/Comic1.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/service/SystemConfig.h"
#include "class/shell/AppDelegate.h"
#include "class/store/ComicCache.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/DownloadComic1.h"
#include "class/store/PersistenceManager.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tests/tools/sample-service/ServiceProcess.h"

namespace {

using namespace platform;

constexpr const char* kComicId = "10002";  // the comic `--long-comic` lengthens
constexpr int kLong = 900, kShort = 100;
constexpr int kSteps = 5;
const char* const kStepNames[kSteps] = {
    "(a) detail page to its rows", "(b) every row scrolled into sight", "(c) chooser's chapter states",
    "(d) every chapter registered", "(e) one download change, all pending"};

struct Screens {
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationController> nav;
};

double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Waits for the transfers under way and runs what their replies left on the main loop (untimed).
void settle() {
    HttpClient::waitUntilIdle(10);
    waitForPoolIdle(10);
    RunLoop::main().runPending();
}

// Forgets the comic: its cached copy, its download records and the download manager's list.
void forget() {
    DownloadManagerTwo::shareDownloadManagerObj()->cancelAllDownload();
    settle();
    ComicCache::shareComicCacheObj()->removeCacheComicWithComicId(kComicId);
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    db->inMainDelAllDownloadChapter();
    auto comic = DownloadComic1::init();
    comic->setComicId(std::string(kComicId));
    db->inMainDelDownLoadComic(std::vector<std::shared_ptr<DownloadComic1>>{comic});
    settle();
}

bool allRows(const ComicHomePageController2& page, size_t n, const std::function<bool(const DownloadChapterDTO&)>& p) {
    if (page.chapterList().size() != n) return false;
    for (const auto& r : page.chapterList())
        if (!r || !p(*r)) return false;
    return true;
}

// One pass over the steps with the service at baseURL serving `chapters` chapters; each step's
// main-thread CPU seconds into `out`.
void runSide(Screens& s, const std::string& baseURL, int chapters, double out[kSteps]) {
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, baseURL + "/");
    forget();
    const size_t n = size_t(chapters);
    double t = 0;

    // (a)
    auto dto = ComicInfoDTO::init();
    dto->setComicId(std::string(kComicId));
    t = threadCpu();
    auto page = ComicHomePageController2::initWithComicInfoDTO(dto);
    s.nav->pushViewController(page, false);
    if (!kuvbench::runUntil([&] { return page->comic1() && page->chapterList().size() == n; }, 30)) {
        std::fprintf(stderr, "comic %s, %zu rows of %zu, view %d, network %d, top %d\n",
                     page->comic1() ? "read" : "not read", page->chapterList().size(), n, int(page->isViewLoaded()),
                     int(Utility::isExistenceNetwork()), int(s.nav->topViewController() == page));
        kuvbench::fail("the detail page's rows");
    }
    out[0] = threadCpu() - t;
    settle();

    // (b)
    auto table = page->tableView;
    const double step = std::max(40.0, table->frame().size.height);
    t = threadCpu();
    for (double y = 0; y < double(n + 1) * 40; y += step) {
        table->setContentOffset(Point(0, y));
        table->layoutIfNeeded();
    }
    out[1] = threadCpu() - t;
    table->setContentOffset(Point(0, 0));
    table->layoutIfNeeded();

    // (c) The chooser asks for the chapter states when somebody logs in from it.
    page->optionExecute();
    kuvbench::runUntil([&] { return std::dynamic_pointer_cast<DownloadComicViewController>(s.nav->topViewController()) != nullptr; });
    auto chooser = std::dynamic_pointer_cast<DownloadComicViewController>(s.nav->topViewController());
    if (!chooser) kuvbench::fail("no chooser");
    settle();
    for (const auto& r : page->chapterList()) r->setBuyed(-7);  // what the reply replaces
    t = threadCpu();
    kLoginSuccessed.post();
    if (!kuvbench::runUntil([&] { return allRows(*page, n, [](const auto& r) { return r.buyed() != -7; }); }, 30))
        kuvbench::fail("the chooser's chapter states");
    out[2] = threadCpu() - t;
    settle();
    chooser->selectAllChapter();
    std::vector<std::string> ids;
    for (const auto& r : chooser->chapterList())
        if (r->isSelected() && r->chapterId()) ids.push_back(*r->chapterId());
    s.nav->popViewControllerAnimated(false);
    chooser.reset();
    settle();

    // (d) As the chooser's confirmation hands them over.
    t = threadCpu();
    kToDownLoadChapterList.post(ChaptersToDownload{kComicId, ids});
    if (!kuvbench::runUntil([&] { return allRows(*page, n, [](const auto& r) { return r.downloadStatus() != 0; }); }, 60))
        kuvbench::fail("the chapters' registration");
    out[3] = threadCpu() - t;

    // (e) At once, while the list still holds (nearly) every chapter.
    t = threadCpu();
    kDownloadUpdate.post(DownloadChange{kComicId, "", std::nullopt});
    RunLoop::main().runPending();
    out[4] = threadCpu() - t;

    s.nav->popViewControllerAnimated(false);
    page.reset();
    forget();
}

}  // namespace

// Optional argument: the number of pairs (default 8).
int main(int argc, char** argv) {
    const size_t pairs = kuvbench::pairsArgument(argc, argv, 8);
    kuvbench::ClientSandbox sandbox("long-comic-bench");
    if (!sandbox.ok()) kuvbench::fail("no sandbox");
    kuvtest::ServiceProcess longer({"--long-comic", std::to_string(kLong), "--no-ad"});
    kuvtest::ServiceProcess shorter({"--long-comic", std::to_string(kShort), "--no-ad"});
    if (!longer.started() || !shorter.started()) kuvbench::fail("the sample service did not start");
    // The client's base address carries no slash at its end (the service's own does).
    auto base = [](const kuvtest::ServiceProcess& p) { return "http://127.0.0.1:" + std::to_string(p.port()); };
    kuvbench::connectClient(base(longer));
    registerBookCityRoutes();
    Screens s;
    s.app = AppDelegate::init();
    Application::sharedApplication().setDelegate(s.app);
    s.window = Window::create();
    auto root = ViewController::create();
    s.nav = NavigationController::initWithRootViewController(root);
    s.nav->setNavigationBarHidden(true);
    s.window->setRootViewController(s.nav);
    s.window->makeKeyAndVisible();
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);

    double warm[kSteps];
    runSide(s, base(longer), kLong, warm);
    runSide(s, base(shorter), kShort, warm);
    std::vector<double> ratios[kSteps], longT[kSteps], shortT[kSteps];
    for (size_t i = 0; i < pairs; ++i) {
        double l[kSteps], sh[kSteps];
        if (i % 2 == 0) {
            runSide(s, base(longer), kLong, l);
            runSide(s, base(shorter), kShort, sh);
        } else {
            runSide(s, base(shorter), kShort, sh);
            runSide(s, base(longer), kLong, l);
        }
        for (int k = 0; k < kSteps; ++k) {
            if (sh[k] <= 0) continue;
            ratios[k].push_back((l[k] / kLong) / (sh[k] / kShort));
            longT[k].push_back(l[k]);
            shortT[k].push_back(sh[k]);
        }
    }
    for (int k = 0; k < kSteps; ++k) {
        using kuvbench::detail::percentile;
        std::printf("ratio %s, per chapter, 900 / 100 chapters = %.3f (p10 %.3f, p90 %.3f over %zu pairs; median "
                    "%.4g ms vs %.4g ms; aim <= 1.5)\n",
                    kStepNames[k], percentile(ratios[k], 0.5), percentile(ratios[k], 0.1), percentile(ratios[k], 0.9),
                    ratios[k].size(), percentile(longT[k], 0.5) * 1e3, percentile(shortT[k], 0.5) * 1e3);
    }
    s.nav.reset();
    s.window.reset();
    Window::resetAll();
    Application::sharedApplication().setDelegate(nullptr);
    s.app.reset();
    settle();
    return 0;
}
