// kuv: starts the application object with AppDelegate and runs the main run loop.
//
// There is no on-screen window backend yet, so every run is headless: the launch runs as on the
// phone, and --snapshot writes a picture of the screen once the launch has settled.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "class/common/AppGlobalData.h"
#include "class/common/AppStatus.h"
#include "class/pay/KuvInAppPurchaseManager.h"
#include "class/shell/AppDelegate.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/Application.h"

namespace {

constexpr double kSettleSeconds = 1.0;  // longer than the launch's animations and fades

struct Options {
    std::optional<std::string> home;
    std::optional<std::string> snapshot;
    std::optional<double> exitAfter;
    double snapshotAfter = kSettleSeconds;
    bool help = false;
};

const char* kUsage =
    "Usage: kuv [--home DIR] [--snapshot FILE] [--snapshot-after SECONDS] [--exit-after SECONDS] [--help]\n"
    "\n"
    "  --home DIR            the sandbox root (default: $KUV_HOME, else the user's data directory)\n"
    "  --snapshot FILE       write a PNG of the screen once the launch has settled\n"
    "  --snapshot-after SECONDS  when to take it instead (e.g. after the launch advertisement, 6)\n"
    "  --exit-after SECONDS  leave the run loop after that long (headless runs use it)\n"
    "  --help                show this text\n"
    "\n"
    "The service's addresses come from config.json in the sandbox's Library/Application Support or from\n"
    "KUV_API_BASE, KUV_PAY_BASE, KUV_WEB_BASE, KUV_IMAGE_HOST, KUV_TRACKING_HOST, KUV_REACHABILITY_HOST.\n";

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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (auto error = parse(argc, argv, options)) {
        std::fprintf(stderr, "kuv: %s\n\n%s", error->c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    // Ctrl-C and a polite kill end the run loop; a thread of its own waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread([stopSignals] {
        int signal = 0;
        if (sigwait(&stopSignals, &signal) == 0) platform::RunLoop::main().stop();
    }).detach();

    if (options.home)
        platform::Sandbox::setRoot(*options.home);
    else if (const char* env = std::getenv("KUV_HOME"); env && *env)
        platform::Sandbox::setRoot(env);
    else
        platform::Sandbox::setRoot(platform::Sandbox::defaultRoot());

    std::fprintf(stderr, "kuv: sandbox %s; no on-screen window here, running headless\n",
                 platform::Sandbox::root().c_str());

    auto& loop = platform::RunLoop::main();
    loop.bindToCurrentThread();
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
    loop.run();

    // Let the short background jobs and transfers finish, then leave without tearing down the
    // process-wide objects that worker threads may still be using.
    if (auto monitor = delegate->reachability()) monitor->stopNotifier();
    platform::waitForPoolIdle(2.0);
    platform::HttpClient::waitUntilIdle(2.0);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
