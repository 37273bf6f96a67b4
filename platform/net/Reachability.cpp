#include "platform/net/Reachability.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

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
const char* const kEndpointReachabilityChangedNotification = "kuvEndpointReachabilityChanged";

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kLookupFreshSeconds = 30.0;
constexpr auto kPollInterval = std::chrono::seconds(2);
// A down endpoint is tried again this often, for as long as it was asked about within kEndpointWanted.
constexpr auto kProbeInterval = std::chrono::seconds(3);
constexpr auto kEndpointWanted = std::chrono::seconds(90);
constexpr int kProbeTimeoutMs = 2000;

std::atomic<int> gForced{-1};
// Added to the monitor's clock by tests, so "asked about lately" can be passed without waiting.
std::atomic<int64_t> gClockSkipNanos{0};

SteadyClock::time_point reachabilityMonitorNow() { return SteadyClock::now() + std::chrono::nanoseconds(gClockSkipNanos.load()); }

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

// "http://a.b:8080/x" → "a.b:8080", "http://a.b/" → "a.b:80", "a.b:81" → "a.b:81", "a.b" → "".
std::string endpointKey(std::string name) {
    std::string scheme;
    if (auto p = name.find("://"); p != std::string::npos) {
        scheme = name.substr(0, p);
        name = name.substr(p + 3);
    }
    if (auto p = name.find_first_of("/?#"); p != std::string::npos) name = name.substr(0, p);
    if (auto p = name.rfind('@'); p != std::string::npos) name = name.substr(p + 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string host = name, port;
    if (!name.empty() && name.front() == '[') {
        auto close = name.find(']');
        if (close == std::string::npos) return {};
        host = name.substr(0, close + 1);
        if (close + 1 < name.size() && name[close + 1] == ':') port = name.substr(close + 2);
    } else if (std::count(name.begin(), name.end(), ':') == 1) {
        host = name.substr(0, name.find(':'));
        port = name.substr(name.find(':') + 1);
    }
    if (host.empty()) return {};
    if (port.empty()) port = scheme == "http" ? "80" : scheme == "https" ? "443" : "";
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return {};
    return host + ":" + port;
}

// A connection attempt to "host:port", bounded by kProbeTimeoutMs: whether something accepts there.
bool acceptsConnections(const std::string& endpoint) {
    const auto colon = endpoint.rfind(':');
    std::string host = endpoint.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), endpoint.substr(colon + 1).c_str(), &hints, &res) != 0 || !res) return false;
    bool ok = false;
    for (addrinfo* a = res; a && !ok; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int rc = connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, kProbeTimeoutMs) == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
        }
        close(fd);
    }
    freeaddrinfo(res);
    return ok;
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
        lookups_[host] = Lookup{ok, reachabilityMonitorNow()};
        return ok ? ReachableViaWiFi : NotReachable;
    }

    // The status of a name: its host's, and not reachable while its endpoint (if it names one) is down.
    int statusOfName(const std::string& name, bool mayWait) {
        int s = status(bareHost(name), mayWait);
        if (s == NotReachable || gForced.load() >= 0) return s;
        const std::string endpoint = endpointKey(name);
        if (endpoint.empty()) return s;
        std::lock_guard lock(mu_);
        auto it = endpoints_.find(endpoint);
        if (it == endpoints_.end()) return s;  // never heard of: the requests will tell
        it->second.askedAt = reachabilityMonitorNow();
        if (!it->second.down) return s;
        // Asked about while down: tried again soon (at once when the last try is old).
        if (reachabilityMonitorNow() - it->second.triedAt >= kProbeInterval) kicked_ = true;
        startThread();
        cv_.notify_all();
        return NotReachable;
    }

    // The transport's word, or a probe's.
    void note(const std::string& endpoint, bool reached, bool probed) {
        if (endpoint.empty()) return;
        bool changed = false;
        {
            std::lock_guard lock(mu_);
            auto [it, added] = endpoints_.try_emplace(endpoint);
            Endpoint& e = it->second;
            if (added) e.askedAt = reachabilityMonitorNow() - kEndpointWanted;  // nobody asked yet
            changed = e.down == reached;
            // A first refusal is news; a first reply of an endpoint never seen down is not.
            if (added) changed = !reached;
            e.down = !reached;
            if (probed || !reached) e.triedAt = reachabilityMonitorNow();
            if (e.down) {
                startThread();
                cv_.notify_all();
            }
        }
        if (changed)
            dispatchMain([endpoint, reached] {
                NotificationCenter::defaultCenter().post(kEndpointReachabilityChangedNotification, nullptr,
                                                         {{"endpoint", endpoint}, {"reachable", reached}});
            });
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
            return std::chrono::duration<double>(reachabilityMonitorNow() - at).count() < kLookupFreshSeconds;
        }
    };
    struct Endpoint {
        bool down = false;
        SteadyClock::time_point askedAt;  // the last status query that named it
        SteadyClock::time_point triedAt;  // the last refusal or probe
    };
    // Some endpoint is down and was asked about lately (mu_ held): the loop wakes to try it again.
    bool wantedDownEndpoints() const {
        const auto now = reachabilityMonitorNow();
        for (const auto& [endpoint, e] : endpoints_)
            if (e.down && now - e.askedAt < kEndpointWanted) return true;
        return false;
    }
    struct Watched {
        std::weak_ptr<Reachability> reachability;
        int lastStatus = -1;
    };

    Monitor() { RunLoop::main(); }  // constructed first, so it outlives this monitor's last post

    void startThread() {  // mu_ held
        if (!thread_.joinable())
            thread_ = std::thread([this] {
                // Named for itself: it may be started from a thread with another name (a request that
                // found its endpoint down), whose name it would otherwise carry.
                pthread_setname_np(pthread_self(), "reachability");
                loop();
            });
    }

    void loop() {
        std::unique_lock lock(mu_);
        while (!quit_) {
            auto due = [&] { return quit_ || kicked_; };
            const bool probing = wantedDownEndpoints();
            if (watched_.empty() && !probing)
                // Nothing to watch: sleep until a lookup is wanted, or a down endpoint is asked about.
                cv_.wait(lock, [&] { return due() || wantedDownEndpoints(); });
            else
                cv_.wait_for(lock, probing ? std::min<SteadyClock::duration>(kPollInterval, kProbeInterval) : kPollInterval,
                             due);
            if (quit_) break;
            kicked_ = false;
            std::set<std::string> hosts;
            hosts.swap(toLookUp_);
            std::vector<std::pair<const Reachability*, std::weak_ptr<Reachability>>> watched;
            for (auto& [key, w] : watched_) watched.emplace_back(key, w.reachability);
            std::vector<std::string> probes;
            const auto now = reachabilityMonitorNow();
            for (auto& [endpoint, e] : endpoints_)
                if (e.down && now - e.askedAt < kEndpointWanted && now - e.triedAt >= kProbeInterval) {
                    e.triedAt = now;
                    probes.push_back(endpoint);
                }
            lock.unlock();

            for (const auto& endpoint : probes)
                if (acceptsConnections(endpoint)) note(endpoint, true, true);
            for (const auto& host : hosts) status(host, true);
            for (auto& [key, weak] : watched) {
                auto r = weak.lock();
                if (!r) continue;
                int now = statusOfName(r->hostName(), true);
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
    std::map<std::string, Endpoint> endpoints_;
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
    return Monitor::shared().statusOfName(host_, !RunLoop::main().isMainThread());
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

void Reachability::noteEndpoint(const std::string& url, bool reached) {
    Monitor::shared().note(endpointKey(url), reached, false);
}

std::string Reachability::endpointOf(const std::string& nameOrUrl) { return endpointKey(nameOrUrl); }

void Reachability::skipClockForTests(double seconds) {
    gClockSkipNanos += int64_t(seconds * 1e9);
    Monitor::shared().kick();
}

std::optional<int> Reachability::forcedStatus() {
    int forced = gForced.load();
    if (forced < 0) return std::nullopt;
    return forced;
}

}  // namespace platform
