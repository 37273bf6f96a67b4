#include "platform/net/Reachability.h"

#include <cmath>
#include <arpa/inet.h>
#include <cmath>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cmath>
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
// A down endpoint is tried again this often, for as long as it was asked about within kEndpointWanted.
constexpr auto kProbeInterval = std::chrono::seconds(3);
constexpr auto kEndpointWanted = std::chrono::seconds(90);
constexpr int kProbeTimeoutMs = 2000;
// Where the kernel's news of route changes cannot be heard, watched statuses are read this often instead.
constexpr int kFallbackPollMs = 2000;

std::atomic<int> gForced{-1};
// The kernel told of a change to links, addresses or routes: the routing table is read again.
std::atomic<bool> gRoutesChanged{false};
// The monitor's passes that looked at something (routes, names, endpoints), for tests.
std::atomic<uint64_t> gChecks{0};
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
    if (gRoutesChanged.exchange(false) || readAt == SteadyClock::time_point{} || now - readAt >= std::chrono::seconds(1)) {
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

// The stream addresses of "host:port" ("[v6]:port" too), to be freed with freeaddrinfo; null when the
// name does not resolve.
addrinfo* resolveEndpoint(const std::string& endpoint) {
    const auto colon = endpoint.rfind(':');
    std::string host = endpoint.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), endpoint.substr(colon + 1).c_str(), &hints, &res) != 0) return nullptr;
    return res;
}

// A connection attempt to "host:port", bounded by kProbeTimeoutMs: whether something accepts there.
bool acceptsConnections(const std::string& endpoint) {
    addrinfo* res = resolveEndpoint(endpoint);
    if (!res) return false;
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

// Whether something at "host:port" answers an HTTP request within kProbeTimeoutMs (any byte back, or
// the connection closed): a service that accepts connections and then says nothing is not reached.
bool answersRequests(const std::string& endpoint) {
    addrinfo* res = resolveEndpoint(endpoint);
    if (!res) return false;
    const std::string ask = "HEAD / HTTP/1.1\r\nHost: " + endpoint + "\r\nConnection: close\r\n\r\n";
    bool answered = false;
    for (addrinfo* a = res; a && !answered; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        timeval limit{kProbeTimeoutMs / 1000, (kProbeTimeoutMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0 &&
            send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == ssize_t(ask.size())) {
            pollfd p{fd, POLLIN, 0};
            answered = poll(&p, 1, kProbeTimeoutMs) == 1;
        }
        close(fd);
    }
    freeaddrinfo(res);
    return answered;
}

// The kernel's news of links, addresses and routes coming and going (no privileges needed to listen);
// -1 where a sandbox forbids it: the monitor then says so once and reads watched statuses every two
// seconds instead.
int openRouteChanges() {
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl at{};
    at.nl_family = AF_NETLINK;
    at.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return fd;
    std::fprintf(stderr, "kuv: reachability: no news of route changes (%s)\n", std::strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
}

// Reads all the news there is; whether there was any (news lost to a full buffer counts as news).
bool drainRouteChanges(int fd) {
    bool any = false;
    char buf[8192];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0 || (n < 0 && errno == ENOBUFS)) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return any;
    }
}

// Watches started notifiers and does every name lookup, on a thread of its own. It sleeps until it is
// asked for something, the kernel tells of a route change, or a down endpoint someone asks about is due
// another try: an idle program with the network up wakes it never.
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
                wake();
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
        wake();
        return NotReachable;
    }

    // The transport's word, or a probe's. `silentFor`: not refused, but nothing came back from it for
    // that many seconds (0: a refusal or a reply).
    void note(const std::string& endpoint, bool reached, bool probed, double silentFor = 0) {
        if (endpoint.empty()) return;
        bool changed = false;
        {
            std::lock_guard lock(mu_);
            auto [it, added] = endpoints_.try_emplace(endpoint);
            Endpoint& e = it->second;
            const auto now = reachabilityMonitorNow();
            if (added) e.askedAt = now - kEndpointWanted;  // nobody asked yet
            // A reply it gave meanwhile (to another request) says it answers: a slow reply is no silence.
            if (silentFor > 0 && !added && now - e.repliedAt < std::chrono::duration<double>(silentFor)) return;
            if (reached) e.repliedAt = now;
            changed = e.down == reached;
            // A first refusal is news; a first reply of an endpoint never seen down is not.
            if (added) changed = !reached;
            e.down = !reached;
            // A silent one comes back only with an answer: that it accepts connections it showed already.
            e.silent = !reached && (silentFor > 0 || (probed && e.silent));
            if (probed || !reached) e.triedAt = now;
            // A watched name may carry this endpoint: its status is read again. A down endpoint someone
            // asked about lately is tried again in a while: the loop works out when.
            if (changed && !watched_.empty()) recheck_ = true;
            if (recheck_ || e.down) {
                startThread();
                wake();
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
        recheck_ = true;
        startThread();
        wake();
    }

    void unwatch(const Reachability* r) {
        std::lock_guard lock(mu_);
        watched_.erase(r);
    }

    // The forced status changed: every name is looked at again.
    void kick() {
        std::lock_guard lock(mu_);
        lookups_.clear();
        recheck_ = true;
        wake();
    }

    // The monitor's clock moved: what falls due is worked out again (and nothing else is done).
    void clockMoved() {
        std::lock_guard lock(mu_);
        wake();
    }

    ~Monitor() {
        {
            std::lock_guard lock(mu_);
            quit_ = true;
            wake();
        }
        if (thread_.joinable()) thread_.join();
        if (wake_ >= 0) close(wake_);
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
        bool silent = false;                // down because it answered nothing, though it accepted
        SteadyClock::time_point askedAt;    // the last status query that named it
        SteadyClock::time_point triedAt;    // the last refusal, silence or probe
        SteadyClock::time_point repliedAt;  // the last reply that came from it
    };
    struct Watched {
        std::weak_ptr<Reachability> reachability;
        int lastStatus = -1;
    };

    Monitor() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) { RunLoop::main(); }  // constructed first, so it outlives this monitor's last post

    void wake() {  // any thread
        const uint64_t one = 1;
        if (wake_ >= 0) {
            [[maybe_unused]] auto n = write(wake_, &one, sizeof one);
        }
    }

    void startThread() {  // mu_ held
        if (!thread_.joinable())
            thread_ = std::thread([this] {
                // Named for itself: it may be started from a thread with another name (a request that
                // found its endpoint down), whose name it would otherwise carry.
                pthread_setname_np(pthread_self(), "reachability");
                loop();
            });
    }

    // How long the loop may sleep (mu_ held): until the next try of a down endpoint someone asks about,
    // else for good.
    std::optional<SteadyClock::duration> sleepFor() const {
        const auto now = reachabilityMonitorNow();
        std::optional<SteadyClock::duration> wait;
        for (const auto& [endpoint, e] : endpoints_)
            if (e.down && now - e.askedAt < kEndpointWanted) {
                const auto left = std::max(SteadyClock::duration::zero(), e.triedAt + kProbeInterval - now);
                wait = wait ? std::min(*wait, left) : left;
            }
        return wait;
    }

    void loop() {
        const int routes = openRouteChanges();
        std::unique_lock lock(mu_);
        while (!quit_) {
            if (!kicked_ && !recheck_) {
                const auto wait = sleepFor();
                int timeoutMs =
                    wait ? int(std::min(std::ceil(std::chrono::duration<double, std::milli>(*wait).count()), 3600e3)) : -1;
                // Without the kernel's news (a sandbox that forbids it), watched statuses are read again
                // now and then, so a network that comes or goes is still told.
                const bool polling = routes < 0 && !watched_.empty();
                if (polling && (timeoutMs < 0 || timeoutMs > kFallbackPollMs)) timeoutMs = kFallbackPollMs;
                if (timeoutMs != 0) {
                    lock.unlock();
                    pollfd fds[2] = {{wake_, POLLIN, 0}, {routes, POLLIN, 0}};
                    poll(fds, routes >= 0 ? 2 : 1, timeoutMs);
                    uint64_t woken;
                    [[maybe_unused]] auto n = read(wake_, &woken, sizeof woken);
                    const bool news = routes >= 0 && (fds[1].revents & (POLLIN | POLLERR)) && drainRouteChanges(routes);
                    lock.lock();
                    if (polling && !(fds[0].revents & POLLIN)) recheck_ = true;
                    if (news) {
                        // A new network may name hosts otherwise, and reach or not what it did not.
                        gRoutesChanged = true;
                        lookups_.clear();
                        recheck_ = true;
                    }
                    if (quit_) break;
                }
            }
            kicked_ = false;
            const auto now = reachabilityMonitorNow();
            std::set<std::string> hosts;
            hosts.swap(toLookUp_);
            std::vector<std::pair<std::string, bool>> probes;  // the endpoint, and whether it was silent
            for (auto& [endpoint, e] : endpoints_)
                if (e.down && now - e.askedAt < kEndpointWanted && now - e.triedAt >= kProbeInterval) {
                    e.triedAt = now;
                    probes.emplace_back(endpoint, e.silent);
                }
            // A name looked up anew may change a watched status.
            const bool recheck = recheck_ || !hosts.empty();
            recheck_ = false;
            if (!recheck && probes.empty()) continue;  // woken for nothing due: sleeps again
            ++gChecks;
            std::vector<std::pair<const Reachability*, std::weak_ptr<Reachability>>> watched;
            if (recheck)
                for (auto& [key, w] : watched_) watched.emplace_back(key, w.reachability);
            lock.unlock();

            for (const auto& [endpoint, silent] : probes)
                if (silent ? answersRequests(endpoint) : acceptsConnections(endpoint)) note(endpoint, true, true);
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
        if (routes >= 0) close(routes);
    }

    std::mutex mu_;
    const int wake_;  // written to wake the loop from its poll
    std::map<std::string, Lookup> lookups_;
    std::set<std::string> toLookUp_;
    std::map<const Reachability*, Watched> watched_;
    std::map<std::string, Endpoint> endpoints_;
    std::thread thread_;
    bool kicked_ = false;   // a lookup or a try is wanted now
    bool recheck_ = false;  // the watched statuses are read again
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

void Reachability::noteEndpointSilent(const std::string& url, double seconds) {
    Monitor::shared().note(endpointKey(url), false, false, std::max(seconds, 1e-3));
}

std::string Reachability::endpointOf(const std::string& nameOrUrl) { return endpointKey(nameOrUrl); }

void Reachability::skipClockForTests(double seconds) {
    gClockSkipNanos += int64_t(seconds * 1e9);
    Monitor::shared().clockMoved();
}

uint64_t Reachability::checksForTests() { return gChecks.load(); }

std::optional<int> Reachability::forcedStatus() {
    int forced = gForced.load();
    if (forced < 0) return std::nullopt;
    return forced;
}

}  // namespace platform
