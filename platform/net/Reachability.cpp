#include "platform/net/Reachability.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

const char* const kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kLookupFreshSeconds = 30.0;
constexpr auto kPollInterval = std::chrono::seconds(2);

std::atomic<int> gForced{-1};

// "http://a.b:80/x" or "a.b:80" → "a.b"; "[::1]:80" → "::1".
std::string bareHost(std::string host) {
    if (auto p = host.find("://"); p != std::string::npos) host = host.substr(p + 3);
    if (auto p = host.find_first_of("/?#"); p != std::string::npos) host = host.substr(0, p);
    if (auto p = host.rfind('@'); p != std::string::npos) host = host.substr(p + 1);
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        return host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    if (std::count(host.begin(), host.end(), ':') == 1) host = host.substr(0, host.find(':'));
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host;
}

bool isIPLiteral(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host.ends_with(".localhost") || host == "::1") return true;
    unsigned char buf[4];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 && buf[0] == 127;
}

// A default route (IPv4 or IPv6) that leaves through an interface other than loopback.
bool readDefaultRoute() {
    {
        std::ifstream in("/proc/net/route");
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
            if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
            unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
            if (iface != "lo" && dest == "00000000" && mask == "00000000" && (f & 1)) return true;
        }
    }
    std::ifstream in6("/proc/net/ipv6_route");
    std::string line;
    while (std::getline(in6, line)) {
        std::istringstream fields(line);
        std::string dest, prefix, src, srcPrefix, next, metric, ref, use, flags, iface;
        if (!(fields >> dest >> prefix >> src >> srcPrefix >> next >> metric >> ref >> use >> flags >> iface))
            continue;
        unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        if (iface != "lo" && prefix == "00" && dest == std::string(32, '0') && (f & 1) && !(f & 0x200))
            return true;  // 0x200: a reject route
    }
    return false;
}

// The routing table, read at most once a second (status queries come before most requests).
bool hasDefaultRoute() {
    static std::mutex mu;
    static SteadyClock::time_point readAt;
    static bool cached = false;
    std::lock_guard lock(mu);
    auto now = SteadyClock::now();
    if (readAt == SteadyClock::time_point{} || now - readAt >= std::chrono::seconds(1)) {
        cached = readDefaultRoute();
        readAt = now;
    }
    return cached;
}

bool resolves(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (res) freeaddrinfo(res);
    return rc == 0;
}

// Watches started notifiers and does every name lookup, on a thread of its own.
class Monitor {
public:
    static Monitor& shared() {
        static Monitor monitor;
        return monitor;
    }

    // Status of a host; waits for a name lookup only when `mayWait`.
    int status(const std::string& host, bool mayWait) {
        if (int forced = gForced.load(); forced >= 0) return forced;
        if (isLoopbackHost(host)) return ReachableViaWiFi;
        if (!hasDefaultRoute()) return NotReachable;
        if (host.empty() || isIPLiteral(host)) return ReachableViaWiFi;
        {
            std::lock_guard lock(mu_);
            auto it = lookups_.find(host);
            if (it != lookups_.end() && it->second.fresh()) return it->second.resolves ? ReachableViaWiFi : NotReachable;
            if (!mayWait) {
                // Answer from the last lookup (or from the route alone) and refresh in the background.
                toLookUp_.insert(host);
                kicked_ = true;
                startThread();
                cv_.notify_all();
                return (it == lookups_.end() || it->second.resolves) ? ReachableViaWiFi : NotReachable;
            }
        }
        bool ok = resolves(host);
        std::lock_guard lock(mu_);
        lookups_[host] = Lookup{ok, SteadyClock::now()};
        return ok ? ReachableViaWiFi : NotReachable;
    }

    // A started notifier reports its status once, at the next pass (which comes at once), then changes.
    void watch(const std::shared_ptr<Reachability>& r) {
        std::lock_guard lock(mu_);
        watched_[r.get()] = Watched{r, -1};
        kicked_ = true;
        startThread();
        cv_.notify_all();
    }

    void unwatch(const Reachability* r) {
        std::lock_guard lock(mu_);
        watched_.erase(r);
    }

    void kick() {
        std::lock_guard lock(mu_);
        lookups_.clear();
        kicked_ = true;
        cv_.notify_all();
    }

    ~Monitor() {
        {
            std::lock_guard lock(mu_);
            quit_ = true;
            cv_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Lookup {
        bool resolves = false;
        SteadyClock::time_point at;
        bool fresh() const {
            return std::chrono::duration<double>(SteadyClock::now() - at).count() < kLookupFreshSeconds;
        }
    };
    struct Watched {
        std::weak_ptr<Reachability> reachability;
        int lastStatus = -1;
    };

    Monitor() { RunLoop::main(); }  // constructed first, so it outlives this monitor's last post

    void startThread() {  // mu_ held
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    }

    void loop() {
        std::unique_lock lock(mu_);
        while (!quit_) {
            auto due = [&] { return quit_ || kicked_; };
            if (watched_.empty())
                cv_.wait(lock, due);  // nothing to watch: sleep until a lookup is wanted
            else
                cv_.wait_for(lock, kPollInterval, due);
            if (quit_) break;
            kicked_ = false;
            std::set<std::string> hosts;
            hosts.swap(toLookUp_);
            std::vector<std::pair<const Reachability*, std::weak_ptr<Reachability>>> watched;
            for (auto& [key, w] : watched_) watched.emplace_back(key, w.reachability);
            lock.unlock();

            for (const auto& host : hosts) status(host, true);
            for (auto& [key, weak] : watched) {
                auto r = weak.lock();
                if (!r) continue;
                int now = status(bareHost(r->hostName()), true);
                bool changed = false;
                {
                    std::lock_guard relock(mu_);
                    auto it = watched_.find(key);
                    if (it != watched_.end() && it->second.lastStatus != now) {
                        it->second.lastStatus = now;
                        changed = true;
                    }
                }
                if (changed) {
                    std::weak_ptr<Reachability> target = r;
                    dispatchMain([target, now] {
                        auto live = target.lock();
                        if (!live || !live->isNotifying()) return;
                        NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, live,
                                                                 {{"status", now}});
                    });
                }
            }
            lock.lock();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, Lookup> lookups_;
    std::set<std::string> toLookUp_;
    std::map<const Reachability*, Watched> watched_;
    std::thread thread_;
    bool kicked_ = false;
    bool quit_ = false;
};

}  // namespace

Reachability::Reachability(std::string host) : host_(std::move(host)) {}

Reachability::~Reachability() {
    if (notifying_) Monitor::shared().unwatch(this);
}

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& host) {
    return std::shared_ptr<Reachability>(new Reachability(host));
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    return std::shared_ptr<Reachability>(new Reachability(""));
}

int Reachability::currentReachabilityStatus() {
    return Monitor::shared().status(bareHost(host_), !RunLoop::main().isMainThread());
}

bool Reachability::startNotifier() {
    if (notifying_.exchange(true)) return true;
    Monitor::shared().watch(shared_from_this());
    return true;
}

void Reachability::stopNotifier() {
    if (!notifying_.exchange(false)) return;
    Monitor::shared().unwatch(this);
}

void Reachability::forceStatus(int status) {
    gForced = std::clamp(status, 0, 2);
    Monitor::shared().kick();
}

void Reachability::clearForcedStatus() {
    gForced = -1;
    Monitor::shared().kick();
}

std::optional<int> Reachability::forcedStatus() {
    int forced = gForced.load();
    if (forced < 0) return std::nullopt;
    return forced;
}

}  // namespace platform
