// kuv: starts the application object with AppDelegate and runs the main run loop.
//
// With a display (and the window built) the client shows in a desktop window; without one, or with
// --headless, the launch runs as on the phone with nothing on screen, and --snapshot writes a picture
// of the screen once the launch has settled (in a window too: the picture the window shows).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/pay/KuvInAppPurchaseManager.h"
#include "class/reader/PageDownloadManager.h"
#include "class/shell/AppDelegate.h"
#include "class/store/DatabaseManager2.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SingleClient.h"
#include "platform/media/ImageDownloader.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/DesktopHandoff.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextMeasure.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WebView.h"
#include "platform/uikit/TopScreen.h"
#include "platform/uikit/ViewController.h"
#ifdef KUV_HAVE_WINDOW
#include "platform/window/DesktopWindow.h"
#endif

namespace {

constexpr double kSettleSeconds = 1.0;  // longer than the launch's animations and fades

struct Options {
    std::optional<std::string> home;
    std::optional<std::string> snapshot;
    std::optional<double> exitAfter;
    double snapshotAfter = kSettleSeconds;
    bool headless = false;
    bool help = false;
};

const char* kUsage =
    "Usage: kuv [--headless] [--home DIR] [--snapshot FILE] [--snapshot-after SECONDS] [--exit-after SECONDS]\n"
    "           [--help]\n"
    "\n"
    "  --headless            no window even when a display is there ($WAYLAND_DISPLAY or $DISPLAY);\n"
    "                        without a display every run is headless\n"
    "  --home DIR            the sandbox root (default: $KUV_HOME, else the user's data directory)\n"
    "  --snapshot FILE       write a PNG of the screen once the launch has settled (in a window too)\n"
    "  --snapshot-after SECONDS  when to take it instead (e.g. after the launch advertisement, 6)\n"
    "  --exit-after SECONDS  leave after that long (headless runs use it; a window closes)\n"
    "  --help                show this text\n"
    "\n"
    "In the window: the mouse is a finger (Ctrl+drag pinches), the wheel scrolls what is under the\n"
    "pointer, Escape goes back, Left/Right and Page Up/Down turn pages; typing goes to the text field\n"
    "being edited through the desktop's input method. Minimising or hiding the window sends the client to\n"
    "the background (an open reader keeps its place), showing it brings it back; losing the keyboard's\n"
    "focus makes it inactive. Closing the window (or Ctrl+W, Ctrl+Q) or a stop (SIGTERM, SIGHUP, SIGQUIT,\n"
    "Ctrl-C) goes through the background to the end and ends the program. Each change of the screen on top\n"
    "is logged on standard error as \"kuv: screen <ClassName>\", each step of the life cycle as\n"
    "\"kuv: application ...\".\n"
    "\n"
    "One client runs on a sandbox: a second start there brings the running client's window to the front\n"
    "(status 0) or, headless or when the running one has no window, says so (status 3); it writes nothing.\n"
    "A start that cannot take the sandbox's lock says why and ends (status 4).\n"
    "\n"
    "The service's addresses come from config.json in the sandbox's Library/Application Support or from\n"
    "KUV_API_BASE, KUV_PAY_BASE, KUV_WEB_BASE, KUV_IMAGE_HOST, KUV_TRACKING_HOST, KUV_REACHABILITY_HOST;\n"
    "the pay channels' and the recommendation SDK's servers from KUV_PAY_PROCESSOR and KUV_RECOMMEND_SERVICE.\n";

// Answers the options, or an error text.
std::optional<std::string> parse(int argc, char** argv, Options& out) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string name = arg, value;
        bool inlineValue = false;
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        auto takeValue = [&]() -> std::optional<std::string> {
            if (inlineValue) return value;
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (name == "--help" || name == "-h") {
            if (inlineValue) return "--help takes no value";
            out.help = true;
        } else if (name == "--headless") {
            if (inlineValue) return "--headless takes no value";
            out.headless = true;
        } else if (name == "--home") {
            auto v = takeValue();
            if (!v || v->empty()) return "--home needs a directory";
            out.home = *v;
        } else if (name == "--snapshot") {
            auto v = takeValue();
            if (!v || v->empty()) return "--snapshot needs a file name";
            out.snapshot = *v;
        } else if (name == "--exit-after" || name == "--snapshot-after") {
            auto v = takeValue();
            if (!v || v->empty()) return name + " needs a number of seconds";
            char* end = nullptr;
            errno = 0;
            double seconds = std::strtod(v->c_str(), &end);
            if (errno != 0 || end == v->c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0)
                return name + " needs a number of seconds, not \"" + *v + "\"";
            if (name == "--exit-after")
                out.exitAfter = seconds;
            else
                out.snapshotAfter = seconds;
        } else {
            return "unknown option \"" + arg + "\"";
        }
    }
    return std::nullopt;
}

bool writeSnapshot(const std::string& path) {
    if (platform::Snapshot::writeScreenPNG(path)) {
        std::printf("kuv: snapshot written to %s\n", path.c_str());
        std::fflush(stdout);
        return true;
    }
    std::fprintf(stderr, "kuv: could not write the snapshot to %s\n", path.c_str());
    return false;
}

// The heap's own figures beside the picture cache's (benchmarks/mixed_soak_window.sh).
void logHeapFigures() {
    const platform::allocator::Figures heap = platform::allocator::figures();
    std::fprintf(stderr, "kuv: heap in-use %zu bytes free %zu bytes arenas %d mapped %zu bytes\n", heap.inUse,
                 heap.heldFree, heap.arenas, heap.mapped);
}

// Diagnostics (SIGUSR1): every label with text, every text field, text box with text and web page showing on screen, with its place in screen
// points, so a person or a window test can read what the screen says without reading pixels.
void logScreenTexts() {
    const platform::Rect screen = platform::Screen::mainScreen().bounds();
    std::vector<std::pair<std::weak_ptr<platform::WebView>, platform::Rect>> pages;
    std::function<void(const std::shared_ptr<platform::View>&)> visit = [&](const std::shared_ptr<platform::View>& v) {
        if (!v || v->isHidden() || v->alpha() < 0.01) return;
        const char* kind = nullptr;
        std::string text;
        if (auto label = std::dynamic_pointer_cast<platform::Label>(v)) {
            kind = "label";
            text = label->text();
        } else if (auto field = std::dynamic_pointer_cast<platform::TextField>(v)) {
            kind = "field";
            text = field->text();
        } else if (auto box = std::dynamic_pointer_cast<platform::TextView>(v)) {
            kind = "box";
            text = box->text();
        } else if (auto web = std::dynamic_pointer_cast<platform::WebView>(v)) {
            pages.push_back({web, v->convertRect_toView(v->bounds(), nullptr)});
        }
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        platform::Rect r = v->convertRect_toView(v->bounds(), nullptr);
        bool shown = kind && (!text.empty() || std::strcmp(kind, "field") == 0);
        if (shown && !r.intersection(screen).isEmpty())
            std::fprintf(stderr, "kuv: %s %.0f,%.0f,%.0f,%.0f %s\n", kind, r.x(), r.y(), r.width(), r.height(),
                         text.c_str());
        for (auto& sub : v->subviews()) visit(sub);
    };
    for (auto& w : platform::Window::windows()) visit(w);
    // Web pages last, each with its title as the page's script answers it: the script's answer runs the
    // loop, which may change the views, so not during the walk.
    for (auto& [weak, r] : pages) {
        auto web = weak.lock();
        if (!web || r.intersection(screen).isEmpty()) continue;
        std::string title = web->stringByEvaluatingJavaScriptFromString("document.title");
        for (char& c : title)
            if (c == '\n' || c == '\r') c = ' ';
        std::fprintf(stderr, "kuv: web %.0f,%.0f,%.0f,%.0f %s\n", r.x(), r.y(), r.width(), r.height(), title.c_str());
    }
#ifdef KUV_HAVE_WINDOW
    // What the window drew so far (benchmarks/read_window.sh).
    const platform::DesktopWindow::FrameCounts counts = platform::DesktopWindow::frameCounts();
    std::fprintf(stderr, "kuv: frames %llu drawn, %llu tiles handed over, %lld pixels drawn, %lld copied, %lld pages decoded, "
                 "%.1f ms painting, %.1f ms drawing the screen\n",
                 static_cast<unsigned long long>(counts.frames), static_cast<unsigned long long>(counts.tiles),
                 static_cast<long long>(counts.pixelsDrawn), static_cast<long long>(counts.pixelsCopied),
                 static_cast<long long>(PageDownloadManager::decodedPictures()), counts.paintingSeconds * 1000,
                 counts.drawingSeconds * 1000);
#endif
    // The in-memory picture cache's decoded bytes (benchmarks/soak_window.sh, beside the process's memory).
    if (auto pictures = platform::ImageDownloader::shared())
        std::fprintf(stderr, "kuv: picture cache %zu bytes\n", pictures->memoryCacheBytes());
    // The glyphs the text drawing keeps rasterised (this thread's fonts) and the text measures' cache.
    std::fprintf(stderr, "kuv: text glyphs %zu fonts let go %d measure cache %zu bytes\n",
                 platform::GraphicsContext::drawnGlyphs(), platform::GraphicsContext::fontReleases(),
                 platform::TextMeasure::cacheBytes());
    logHeapFigures();
    std::fprintf(stderr, "kuv: texts end\n");
    std::fflush(stderr);
}

#ifdef KUV_WINDOW_PROGRAM
bool displayNamed() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

// The path of a program in this program's folder, or empty when it is not there.
std::string besideThisProgram(const char* name) {
    std::string self(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) return {};
    self.resize(static_cast<size_t>(n));
    auto slash = self.rfind('/');
    if (slash == std::string::npos) return {};
    std::string path = self.substr(0, slash + 1) + name;
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}
#endif

// The process's end, from the main thread once its loop has stopped or from the signal thread on a
// stop, whatever the main thread is doing then (the launch itself runs before the loop does, and a
// task may be long): transfers stop, long work is abandoned, and what is being written to the store
// or to a file ends whole first. Process-wide objects are not torn down, since worker threads may
// still use them. The first caller ends the process; a later one waits for that.
[[noreturn]] void leave(int status) {
    static std::atomic<bool> leaving{false};
    if (leaving.exchange(true)) {
        // The main thread, once its loop has stopped under the other caller: its queue is dropped, so no
        // thread is left waiting for it meanwhile.
        if (platform::RunLoop::main().isMainThread()) platform::RunLoop::main().close();
        for (;;) pause();
    }
    // Changes a failed save of the store kept get one more try, which the exit waits for.
    DatabaseManager2::writeKeptChangesBeforeExit();
    platform::noteExitStep("kept changes written");
    platform::Application::finishBeforeExit(2.0);
    platform::noteExitStep("transfers stopped, saves finished");
    // After the last save: the store's journal goes back into its file, as no connection is closed.
    DatabaseManager2::checkpointStore();
    platform::noteExitStep("store checkpointed");
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// Set by the loop's first task: before it the launch is running and no screen holds anything of the
// user's yet, so a stop then leaves at once.
std::atomic<bool> gLoopRunning{false};
// How long the end of the application may wait for the writes the screens queue on the way out.
constexpr double kEndSeconds = 2.0;
// How long a stop waits for the main thread to begin that end; a main thread busy for longer is left
// as it is. A desktop gives a process several seconds to end before it kills it (a session's logout and
// systemd wait well beyond this, 90 s by default), and a loaded machine may leave the main thread
// unscheduled for a second or more: with the end's own bound this stays under ten seconds.
constexpr double kMainThreadGraceSeconds = 5.0;

struct Ending {
    std::mutex mutex;
    std::condition_variable changed;
    bool begun = false;
};
Ending& ending() {
    static auto* e = new Ending();  // used by the signal thread up to the process's end
    return *e;
}

// The end of a run on the main thread, once its loop has stopped: the application terminates (the open
// reader keeps its place on its way to the background) and its writes end, then the process.
[[noreturn]] void endOnMainThread(int status) {
    {
        std::lock_guard<std::mutex> lock(ending().mutex);
        ending().begun = true;
    }
    ending().changed.notify_all();
    platform::Application::sharedApplication().endLifeCycle(kEndSeconds);
    platform::noteExitStep("application ended, its writes done");
    leave(status);
}

// A stop (SIGTERM, Ctrl-C) arrives on the signal thread: the main thread's loop stops and the main
// thread ends the application, as every callback of the application runs there. This thread waits for
// that within bounds and then leaves, whatever the main thread is doing.
[[noreturn]] void stopFromSignal() {
    platform::noteExitStep("stop received");
    if (gLoopRunning.load()) {
        platform::RunLoop::main().stop();
        std::unique_lock<std::mutex> lock(ending().mutex);
        if (ending().changed.wait_for(lock, std::chrono::duration<double>(kMainThreadGraceSeconds),
                                      [] { return ending().begun; })) {
            // The main thread ends the process itself; this is the bound should its end get stuck.
            ending().changed.wait_for(lock, std::chrono::duration<double>(kEndSeconds + 0.5), [] { return false; });
        }
    }
    leave(0);
}

// What the application goes through, on standard error for a person watching and for the window test.
void logLifeCycle() {
    static const std::pair<const char*, const char*> kSteps[] = {
        {platform::kApplicationWillResignActiveNotification, "resigns active"},
        {platform::kApplicationDidEnterBackgroundNotification, "enters the background"},
        // From here a process in the background may be ended unseen and nothing the person did is lost.
        {platform::kApplicationBackgroundSavesWrittenNotification, "has what was done on disk"},
        {platform::kApplicationWillEnterForegroundNotification, "enters the foreground"},
        {platform::kApplicationDidBecomeActiveNotification, "becomes active"},
        {platform::kApplicationWillTerminateNotification, "terminates"},
    };
    for (const auto& step : kSteps)
        platform::NotificationCenter::defaultCenter().addObserver(step.first, [text = step.second](const platform::Notification&) {
            std::fprintf(stderr, "kuv: application %s\n", text);
            std::fflush(stderr);
        });
}

}  // namespace

int main(int argc, char** argv) {
    // The heap's bounds, before any thread allocates (platform/foundation/Allocator.cpp says why).
    platform::allocator::configure();
    Options options;
    if (auto error = parse(argc, argv, options)) {
        std::fprintf(stderr, "kuv: %s\n\n%s", error->c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

#ifdef KUV_WINDOW_PROGRAM
    // A windowed run becomes the window program (same process, same arguments); this one never maps
    // GTK or WebKit. Where that program is missing, the run goes on headless.
    if (!options.headless && displayNamed()) {
        std::string partner = besideThisProgram(KUV_WINDOW_PROGRAM);
        if (!partner.empty()) {
            std::fflush(nullptr);
            execv(partner.c_str(), argv);
            std::fprintf(stderr, "kuv: could not start %s (%s); running headless\n", partner.c_str(),
                         std::strerror(errno));
        }
    }
#endif

    // Ctrl-C, a polite kill, a closing terminal or a logout (SIGHUP, often right after SIGTERM) and
    // Ctrl-\ end the process through the application's end (see stopFromSignal()); a signal that comes
    // while that end runs changes nothing. SIGUSR1 asks for the texts on screen. The handler only
    // passes the signal on through a pipe to a thread of its own: threads the libraries start before
    // main (WebKit's) may take the signal, so blocking it here would not keep it from them.
    static int signalPipe[2] = {-1, -1};
    if (pipe(signalPipe) == 0) {
        struct sigaction action {};
        action.sa_handler = [](int signal) {
            unsigned char byte = static_cast<unsigned char>(signal);
            int saved = errno;
            [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
            errno = saved;
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) sigaction(signal, &action, nullptr);
        std::thread([] {
            for (;;) {
                unsigned char byte = 0;
                ssize_t n = read(signalPipe[0], &byte, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n != 1) return;
                if (byte != SIGUSR1) stopFromSignal();
                platform::RunLoop::main().post(logScreenTexts);
            }
        }).detach();
    }

    if (options.home)
        platform::Sandbox::setRoot(*options.home);
    else if (const char* env = std::getenv("KUV_HOME"); env && *env)
        platform::Sandbox::setRoot(env);
    else
        platform::Sandbox::setRoot(platform::Sandbox::defaultRoot());

    // One client per sandbox: a second start hands over to the running one and touches nothing.
    const std::string sandboxRoot = platform::Sandbox::root();
    std::string refusal;
    const auto claim = platform::singleclient::claim(sandboxRoot, &refusal);
    if (claim == platform::singleclient::Claim::Running) {
        // A start that would have had a window hands over to the running client's; a headless one (a
        // script, a snapshot) leaves the person's window where it is.
        bool wouldShowWindow = false;
#ifdef KUV_HAVE_WINDOW
        wouldShowWindow = !options.headless && platform::DesktopWindow::displayNamed();
#endif
        const auto answer = wouldShowWindow ? platform::singleclient::askRunningClient(sandboxRoot) : std::nullopt;
        if (answer && *answer) {
            std::fprintf(stderr, "kuv: the client already runs on the sandbox %s; its window comes to the front\n",
                         sandboxRoot.c_str());
            return 0;
        }
        std::fprintf(stderr,
                     "kuv: the client already runs on the sandbox %s%s; this start ends without touching it\n",
                     sandboxRoot.c_str(), answer ? " without a window" : "");
        return 3;
    }
    if (claim == platform::singleclient::Claim::Refused) {
        // Two clients on one sandbox would write over each other: without the lock the start ends.
        std::fprintf(stderr, "kuv: the sandbox %s cannot be locked for this client: %s; this start ends without touching it\n",
                     sandboxRoot.c_str(), refusal.c_str());
        return 4;
    }

    auto& loop = platform::RunLoop::main();
    loop.bindToCurrentThread();

    bool windowed = false;
#ifdef KUV_HAVE_WINDOW
    if (!options.headless && platform::DesktopWindow::displayNamed()) {
        platform::DesktopWindowOptions windowOptions;
        windowOptions.iconPath = platform::Bundle::pathForResource("AppIcon", "png");
        windowed = platform::DesktopWindow::open(windowOptions);
        if (!windowed) std::fprintf(stderr, "kuv: the display could not be opened; running headless\n");
    }
#endif
    if (claim == platform::singleclient::Claim::Ours)
        platform::singleclient::answerLaterStarts(sandboxRoot, windowed, [] {
            if (platform::bringToFront()) std::fprintf(stderr, "kuv: a later start brought the window to the front\n");
        });
    if (windowed)
        std::fprintf(stderr, "kuv: sandbox %s; in a window\n", platform::Sandbox::root().c_str());
    else
        std::fprintf(stderr, "kuv: sandbox %s; %s, running headless\n", platform::Sandbox::root().c_str(),
                     options.headless ? "--headless" : "no display");

    // Where the client is, for a person watching and for the window test.
    std::string lastScreen;
    platform::setScreenChangeHandler([&lastScreen] {
        auto top = platform::topScreenController();
        // A screen still sliding into its navigation takes no clicks yet: it is told once it is in place
        // (the end of its appearance notes the change again).
        if (top) {
            auto nav = top->navigationController();
            if (nav && nav->isTransitioning() && nav->topViewController() == top) return;
        }
        std::string name = top ? platform::controllerClassName(*top) : std::string("none");
        if (name == lastScreen) return;
        lastScreen = name;
        std::fprintf(stderr, "kuv: screen %s\n", name.c_str());
        std::fflush(stderr);
    });
    logLifeCycle();
    auto delegate = AppDelegate::init();
    platform::Application::sharedApplication().launch(delegate, platform::Value::map());
    // Store purchases the pay server has not confirmed yet are sent to it again.
    KuvInAppPurchaseManager::recoverUnfinishedPurchases();
    const long long launches = AppGlobalData::shareAppGlobalData()->appStatus()->appOpenCount();
    std::fprintf(stderr, "kuv: launch %lld%s\n", launches,
                 launches == 1 ? " (the first: welcome screen over the tab shell)"
                                : " (a later one: the tab shell, under the launch advertisement when there is one)");

    int status = 0;
    bool snapshotDone = !options.snapshot;
    auto snapshotOnce = [&] {
        if (snapshotDone) return;
        snapshotDone = true;
        if (!writeSnapshot(*options.snapshot)) status = 1;
    };
    if (options.snapshot) loop.postAfter(options.snapshotAfter, snapshotOnce);
    if (options.exitAfter) loop.postAfter(*options.exitAfter, [&] {
        snapshotOnce();  // an early exit still leaves its picture
        loop.stop();
    });
    loop.post([] { gLoopRunning = true; });
#ifdef KUV_HAVE_WINDOW
    if (windowed)
        platform::DesktopWindow::run();
    else
        loop.run();
#else
    loop.run();
#endif

    // The window closed, the run's time is up or a stop came.
    platform::noteExitStep("run loop ended");
    endOnMainThread(status);
}
