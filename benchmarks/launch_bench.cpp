// Launches and exits of the built program against the sample service, each a process of its own:
// (a) twenty later launches of a logged-in reader with a 600-comic shelf: the most connections open at
//     once to the one host through a counting relay (aim <= 6) and the launch's time up to its last
//     reply, the slowest against the median (aim <= 1.5);
// (b) the exit of such a launch stopped while its work is under way: from the stop request (SIGTERM,
//     which stops the run loop) to the process's end, the slowest of twenty (aim <= 200 ms);
// (c) the shared libraries a headless launch maps: none of GTK or WebKit (aim 0).
// Prints the counts and ratios of one run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"
#include "tests/tools/sample-service/ServiceProcess.h"
#include "tests/support/LoginKeyForTests.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A relay in front of the service that counts the connections made through it. One thread polls every
// socket and takes the ends of connections before new ones, so a connection the client closed just
// before opening another is not counted as open beside it.
class CountingRelay {
public:
    explicit CountingRelay(int upstreamPort) : upstream_(upstreamPort) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = loopback(0);
        int on = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 256) != 0) return;
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~CountingRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (auto& p : pairs_) {
            close(p.client);
            close(p.server);
        }
        close(listen_);
    }

    int port() const { return port_; }
    // Starts a new count once the connections of the launch before are closed (at most 5 s).
    void restart() {
        std::unique_lock lock(mu_);
        closed_.wait_for(lock, std::chrono::seconds(5), [&] { return open_ == 0; });
        most_ = open_;
        accepted_ = 0;
        lastReply_ = Clock::time_point{};
    }
    int most() const {
        std::lock_guard lock(mu_);
        return most_;
    }
    int accepted() const {
        std::lock_guard lock(mu_);
        return accepted_;
    }
    Clock::time_point lastReply() const {
        std::lock_guard lock(mu_);
        return lastReply_;
    }

private:
    struct Pair {
        int client, server;
    };

    static sockaddr_in loopback(int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port));
        return addr;
    }

    // Copies what one side has to the other; false once either side is done.
    bool pass(int from, int to, bool reply) {
        char buf[65536];
        ssize_t n = read(from, buf, sizeof buf);
        if (n <= 0) return false;
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(to, buf + off, size_t(n - off));
            if (w <= 0) return false;
            off += w;
        }
        if (reply) {
            std::lock_guard lock(mu_);
            lastReply_ = Clock::now();
        }
        return true;
    }

    void loop() {
        while (!stop_) {
            std::vector<pollfd> fds;
            for (const auto& p : pairs_) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            fds.push_back({listen_, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 100) <= 0) continue;
            std::vector<Pair> kept;
            for (size_t i = 0; i < pairs_.size(); ++i) {
                const Pair p = pairs_[i];
                bool alive = true;
                if (fds[2 * i].revents) alive = pass(p.client, p.server, false);
                if (alive && fds[2 * i + 1].revents) alive = pass(p.server, p.client, true);
                if (alive) {
                    kept.push_back(p);
                    continue;
                }
                close(p.client);
                close(p.server);
                std::lock_guard lock(mu_);
                if (--open_ == 0) closed_.notify_all();
            }
            pairs_.swap(kept);
            if (!fds.back().revents) continue;
            int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr = loopback(upstream_);
            if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                close(server);
                close(client);
                continue;
            }
            pairs_.push_back({client, server});
            std::lock_guard lock(mu_);
            accepted_++;
            most_ = std::max(most_, ++open_);
        }
    }

    int upstream_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<Pair> pairs_;  // relay thread only
    mutable std::mutex mu_;
    std::condition_variable closed_;
    int open_ = 0, most_ = 0, accepted_ = 0;
    Clock::time_point lastReply_{};
};

struct Launch {
    pid_t pid = -1;
    Clock::time_point started;
};

Launch spawn(const std::string& home, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {KUV_PROGRAM, "--headless", "--home", home};
    args.insert(args.end(), extra.begin(), extra.end());
    Launch l;
    l.started = Clock::now();
    l.pid = fork();
    if (l.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return l;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The GTK and WebKit libraries a running process has mapped.
std::set<std::string> windowLibrariesMapped(pid_t pid) {
    std::set<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string path = line.substr(slash);
        std::string name = path.substr(path.rfind('/') + 1);
        if (name.rfind("libgtk", 0) == 0 || name.rfind("libwebkit", 0) == 0 || name.rfind("libjavascriptcore", 0) == 0)
            found.insert(name);
    }
    return found;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Logs the test reader in, puts 600 comics on the reader's cloud shelf and leaves the login in the
// sandbox, as the program saves it.
bool prepareReader(const std::string& base, const std::string& home) {
    using platform::HttpClient;
    using platform::HttpRequest;
    auto login = HttpClient::sendSync(
        HttpRequest::get(base + "v3/app/ios/phone/member/login?username=test&password=test123&version=1.0.0&"));
    if (!login.ok()) return false;
    platform::Value reply = platform::Value::parseJSON(login.response.body);
    const std::string key = reply["data"]["returnData"]["key"].stringValue();
    const std::string userId = reply["data"]["returnData"]["user"]["user_id"].stringValue();
    if (key.empty()) return false;
    std::string records;
    for (int i = 0; i < 600; ++i) records += std::to_string(10001 + i) + "|add|" + std::to_string(1600000000 + i) + ".000000|1^";
    const std::string data = platform::text::base64Encode(records);
    auto shelf = HttpClient::sendSync(
        HttpRequest::formPost(base + "v3/app/ios/phone/fav/index?", {{"key", key}, {"data", data}, {"query", "2"}}));
    if (!shelf.ok() || shelf.response.status != 200) return false;

    platform::Sandbox::setRoot(home);
    Utility::createUserDataDirectory();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setKey(kuvtest::loginKey(key));
    user->setUserId(userId);
    return AppGlobalData::shareAppGlobalData()->saveUser();
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    kuvtest::ServiceProcess service({"--comics", "600", "--no-ad"});
    if (!service.started()) {
        std::fprintf(stderr, "bench_launch: the sample service did not start\n");
        return 1;
    }
    CountingRelay relay(service.port());
    if (relay.port() <= 0) return 1;
    const std::string base = "http://127.0.0.1:" + std::to_string(relay.port()) + "/";
    const std::string hostPort = "127.0.0.1:" + std::to_string(relay.port());
    setenv("KUV_API_BASE", base.c_str(), 1);
    setenv("KUV_PAY_BASE", base.c_str(), 1);
    setenv("KUV_WEB_BASE", base.substr(0, base.size() - 1).c_str(), 1);
    setenv("KUV_IMAGE_HOST", hostPort.c_str(), 1);
    setenv("KUV_TRACKING_HOST", hostPort.c_str(), 1);
    setenv("KUV_REACHABILITY_HOST", "127.0.0.1", 1);

    char tmpl[] = "/tmp/kuv-launch-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string home = std::string(tmpl) + "/home";
    if (!prepareReader(base, home)) {
        std::fprintf(stderr, "bench_launch: could not log the reader in\n");
        return 1;
    }
    // The first launch (the welcome screen) brings the 600-comic shelf down into the store.
    waitFor(spawn(home, {"--exit-after", "6"}).pid);

    // (a) later launches.
    constexpr int kLaunches = 20;
    std::vector<double> times;
    int mostOpen = 0, mostAccepted = 0;
    for (int i = 0; i < kLaunches; ++i) {
        relay.restart();
        Launch l = spawn(home, {"--exit-after", "4"});
        waitFor(l.pid);
        const Clock::time_point last = relay.lastReply();
        const double t = last == Clock::time_point{} ? 0 : secondsBetween(l.started, last);
        times.push_back(t);
        mostOpen = std::max(mostOpen, relay.most());
        mostAccepted = std::max(mostAccepted, relay.accepted());
        std::printf("launch %2d: up to its last reply %.3f s, %d connections at most at once, %d opened\n", i + 1, t,
                    relay.most(), relay.accepted());
        std::fflush(stdout);
    }
    const double med = median(times);
    const double slowest = *std::max_element(times.begin(), times.end());

    // (b) exits with the launch's work under way (the shelf sync, the first lists, the pictures).
    std::vector<double> exits;
    std::set<std::string> windowLibraries;
    const double stopAfter[] = {0.3, 0.6, 1.0, 1.5, 2.0};
    for (int i = 0; i < 20; ++i) {
        const double after = stopAfter[i % 5];
        Launch l = spawn(home, {"--exit-after", "30"});
        std::this_thread::sleep_for(std::chrono::duration<double>(after));
        // (c) by then the launch has mapped all it loads up front.
        for (auto& name : windowLibrariesMapped(l.pid)) windowLibraries.insert(name);
        const Clock::time_point stop = Clock::now();
        kill(l.pid, SIGTERM);
        waitFor(l.pid);
        exits.push_back(secondsBetween(stop, Clock::now()) * 1000);
        std::printf("exit stopped %.1f s into the launch: %.0f ms\n", after, exits.back());
        std::fflush(stdout);
    }

    std::printf("\nlater launches: at most %d connections open at once to the host (aim <= 6), at most %d opened in one launch\n",
                mostOpen, mostAccepted);
    std::printf("later launches: slowest / median up to the last reply %.3f / %.3f s = %.2f (aim <= 1.5)\n", slowest, med,
                med > 0 ? slowest / med : 0.0);
    std::printf("exit after the run loop stops: median %.0f ms, slowest of %zu %.0f ms (aim <= 200 ms)\n", median(exits),
                exits.size(), *std::max_element(exits.begin(), exits.end()));
    std::printf("headless launches: %zu GTK or WebKit libraries mapped (aim 0)", windowLibraries.size());
    for (auto& name : windowLibraries) std::printf(" %s", name.c_str());
    std::printf("\n");
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}
