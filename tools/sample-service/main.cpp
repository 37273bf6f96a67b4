// kuv-sample-service: a local stand-in of the comic service, so that the client runs end to end on
// this machine. Prints its base address as the first line on standard output, then serves until
// SIGINT or SIGTERM.
//
//   kuv-sample-service [--port N] [--data DIR] [--seed N] [--faults [RATE]] [--slow-ms N]
//                      [--review] [--offer-update VERSION] [--no-ad] [--comics N] [--long-comic N]
//                      [--lose-spend-answers] [--verbose]
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "SampleService.h"

namespace {

// Goes to standard error, because standard output carries the base address for whoever started the
// program. An option added to the chain in main needs its line here too.
void usage() {
    std::fprintf(stderr,
                 "usage: kuv-sample-service [--port N] [--data DIR] [--seed N] [--faults [RATE]] [--slow-ms N]\n"
                 "                          [--hold-shelf-ms N]\n"
                 "                          [--review] [--offer-update VERSION] [--no-ad] [--comics N]\n"
                 "                          [--long-comic N] [--lose-spend-answers] [--verbose]\n"
                 "  --port N        port on 127.0.0.1 (0, the default: a free port)\n"
                 "  --data DIR      folder for the generated pictures (default: $TMPDIR/kuv-sample-service)\n"
                 "  --seed N        catalogue and fault seed (default 1)\n"
                 "  --faults RATE   share of requests answered with a fault (default 0.1 when given without RATE)\n"
                 "  --slow-ms N     delay of a slow reply (default 2000)\n"
                 "  --hold-shelf-ms N   a whole-shelf sync's reply is made, then held N ms before it is sent\n"
                 "  --review        the version check says the application is in store review\n"
                 "  --offer-update VERSION   the version check offers that update\n"
                 "  --no-ad         no launch advertisement\n"
                 "  --comics N      comics in the generated catalogue (default 40, 4 to 10000; the first 40 stay\n"
                 "                  the same), e.g. 600 to sync a large shelf\n"
                 "  --long-comic N  the coin comic (10002) has N chapters (1 to 999), e.g. 900 for a long comic\n"
                 "  --damaged-update COMIC   the comic has a chapter more, released now, and its detail lists its\n"
                 "                  first chapter's entry unreadably\n"
                 "  --lose-spend-answers   every spend made (chapters, a whole book, VIP for coins, a ticket\n"
                 "                  vote, an in-app purchase confirmed) is answered by a dropped connection\n"
                 "  --verbose       one line per request on standard error\n");
}

bool parseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    // The whole text must be a number: "12x" leaves end on the "x", and an empty text leaves end
    // at the start, so both are refused. The out value is written even on failure.
    return end && end != text && *end == '\0';
}

}  // namespace

// Exit status 2 means a bad command line, 1 an unusable data folder, a failed bind or failed
// serving, and 0 a normal stop.
int main(int argc, char** argv) {
    sample::ServiceOptions options;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        double number = 0;
        // Steps i past the next argument only if it parses as a number, so a failed try leaves
        // that argument for the next turn of the loop.
        auto value = [&](double& out) { return i + 1 < argc && parseNumber(argv[i + 1], out) && (++i, true); };
        // A missing or out-of-range value makes the condition false, no later branch matches the
        // name, and the final else prints the usage. A new numeric option needs its range inside
        // the condition to behave the same way.
        if (arg == "--port" && value(number) && number >= 0 && number < 65536) {
            port = int(number);
        } else if (arg == "--data" && i + 1 < argc) {
            options.dataDir = argv[++i];
        } else if (arg == "--seed" && value(number) && number >= 0) {
            options.seed = uint64_t(number);
        } else if (arg == "--faults") {
            // RATE is optional: "--faults 0.3" takes 0.3, while "--faults --verbose" uses 0.1 and
            // leaves "--verbose" to be read as its own option. The range is therefore checked
            // separately below.
            options.faultRate = value(number) ? number : 0.1;
            if (options.faultRate < 0 || options.faultRate > 1) {
                usage();
                return 2;
            }
        } else if (arg == "--slow-ms" && value(number) && number >= 0) {
            options.slowMs = int(number);
        } else if (arg == "--hold-shelf-ms" && value(number) && number >= 0) {
            options.holdShelfMs = int(number);
        } else if (arg == "--review") {
            options.review = true;
        } else if (arg == "--offer-update" && i + 1 < argc) {
            options.offerUpdate = argv[++i];
        } else if (arg == "--comics" && value(number) && number >= 4 && number <= 10000 && number == int(number)) {
            options.comics = int(number);
        } else if (arg == "--long-comic" && value(number) && number >= 1 && number <= 999 && number == int(number)) {
            options.longComicChapters = int(number);
        } else if (arg == "--damaged-update" && value(number) && number >= 1 && number == int64_t(number)) {
            options.damagedUpdateComic = int64_t(number);
        } else if (arg == "--no-ad") {
            options.launchAd = false;
        } else if (arg == "--lose-spend-answers") {
            options.loseSpendAnswers = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else {
            usage();
            return 2;
        }
    }
    // An empty TMPDIR counts as unset and falls back to /tmp. The seed folder is added afterwards,
    // to a folder given with --data as well.
    if (options.dataDir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        options.dataDir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kuv-sample-service";
    }
    // Pictures of another seed are other pictures.
    options.dataDir += "/seed-" + std::to_string(options.seed);
    std::error_code ec;
    // With an error_code the call reports failure through ec instead of throwing, and a folder
    // that already exists is not an error.
    std::filesystem::create_directories(options.dataDir, ec);
    if (ec) {
        std::fprintf(stderr, "kuv-sample-service: cannot use the data folder %s: %s\n", options.dataDir.c_str(),
                     ec.message().c_str());
        return 1;
    }

    // The signals are taken by one thread with sigwait, so that stopping runs as ordinary code.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before any thread is started, since new threads inherit the mask. A thread with
    // these signals unblocked could take one by its default action and end the process without
    // service.stop().
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed then fails with an error, where the default
    // action would end the whole process.
    signal(SIGPIPE, SIG_IGN);

    sample::SampleService service(options);
    // Binding comes before the address is printed, because with port 0 the real port is known only
    // afterwards.
    if (service.bind(port) < 0) {
        std::fprintf(stderr, "kuv-sample-service: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("%s\n", service.baseUrl().c_str());
    // Standard output is fully buffered when it is a pipe, so without the flush a program waiting
    // for the address would not receive it while the service runs.
    std::fflush(stdout);
    std::fprintf(stderr, "kuv-sample-service: serving %s (seed %llu, pictures in %s%s)\n", service.baseUrl().c_str(),
                 static_cast<unsigned long long>(options.seed), options.dataDir.c_str(),
                 options.faultRate > 0 ? ", with faults" : "");

    // The thread uses stopSignals and service by reference, so it must be joined before main
    // returns and they are destroyed.
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        service.stop();
    });
    // Blocks while the service runs. It returns after the signal thread calls stop(), or by itself
    // when serving ends.
    bool ok = service.listen();
    // When serving ended by itself, wake the signal thread so it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    // SIGTERM is blocked in that thread, so the one just sent reaches sigwait and does not end the
    // process. Leaving main without this join would call std::terminate, as a joinable std::thread
    // does when destroyed.
    stopper.join();
    std::fprintf(stderr, "kuv-sample-service: stopped after %s\n", service.summary().c_str());
    return ok ? 0 : 1;
}
