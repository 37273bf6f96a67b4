#pragma once
// Whether a host can be reached, and over what: 0 none, 1 mobile data ("WWAN"), 2 Wi-Fi.
// On Linux: Wi-Fi when the host is loopback, or when a non-loopback default route exists and the host
// resolves; none otherwise. Name lookups run off the main thread; a status query on the main thread
// never waits for one (it answers from the last lookup and refreshes it in the background).
// Started notifiers are read again when the kernel tells of a change to links, addresses or routes
// (a netlink socket the monitor's thread sleeps on), not on a timer: an idle program wakes for nothing.
// Where a sandbox forbids that socket, they are read every two seconds instead.
// The program and tests can force a status for every host; forced 0 also makes HttpClient fail
// every request at once.
// A name that carries a port or a scheme ("127.0.0.1:8080", "http://a.b/") names a service's endpoint
// too: a route to its host says nothing about whether the service listens there (loopback always
// answers), so such a query is also not reachable while the endpoint is known to refuse connections.
// What is known comes from the transport's own requests (HttpClient tells every connection refused,
// every request left without a word for the standard time-out, and every reply), and, while the endpoint is down and someone asked about it lately, from a
// connection attempt every few seconds on the monitor's thread; an endpoint nobody asks about is never
// probed, so an idle program makes no connections.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

enum NetworkStatus : int { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

// Posted on the main thread by a started notifier once with its status as it starts, then whenever the
// status changes; the object is the Reachability, userInfo "status" holds the status (int).
extern const char* const kReachabilityChangedNotification;  // "kNetworkReachabilityChangedNotification"
// Posted on the main thread when an endpoint is found down or back; userInfo "endpoint" holds its
// "host:port" (text), "reachable" whether it answers now (bool).
extern const char* const kEndpointReachabilityChangedNotification;

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    static std::shared_ptr<Reachability> reachabilityWithHostName(const std::string& host);
    // Any host: the default route alone decides.
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    ~Reachability();

    const std::string& hostName() const { return host_; }

    // Cheap and synchronous (see above).
    int currentReachabilityStatus();
    bool isReachable() { return currentReachabilityStatus() != NotReachable; }
    bool isReachableViaWiFi() { return currentReachabilityStatus() == ReachableViaWiFi; }

    // Watches the status off the main thread and posts kReachabilityChangedNotification: the status as
    // it starts, then each change.
    bool startNotifier();
    void stopNotifier();

    static void forceStatus(int status);
    static void clearForcedStatus();
    static std::optional<int> forcedStatus();

    // The transport's word on an endpoint (any thread): url is a request's address (or "host:port");
    // reached: a reply came (any status), or false: the connection was refused.
    static void noteEndpoint(const std::string& url, bool reached);
    // The transport's word that an endpoint took a request and answered nothing for `seconds`: it counts
    // as not reachable (unless it replied to something meanwhile) until it answers again, a probe's
    // request included; accepting a connection is not enough.
    static void noteEndpointSilent(const std::string& url, double seconds);
    // "host:port" of a name or address that carries a port or a scheme (the scheme's port then), else "".
    static std::string endpointOf(const std::string& nameOrUrl);

    bool isNotifying() const { return notifying_; }

    // Tests: moves the monitor's clock forward (how long ago an endpoint was asked about or tried).
    static void skipClockForTests(double seconds);
    // Tests: how many times the monitor has looked at something (routes and watched names, name lookups,
    // connection attempts) since the program started.
    static uint64_t checksForTests();

private:
    explicit Reachability(std::string host);
    std::string host_;
    std::atomic<bool> notifying_{false};
};

}  // namespace platform
