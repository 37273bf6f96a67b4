#pragma once
// Whether a host can be reached, and over what: 0 none, 1 mobile data ("WWAN"), 2 Wi-Fi.
// On Linux: Wi-Fi when the host is loopback, or when a non-loopback default route exists and the host
// resolves; none otherwise. Name lookups run off the main thread; a status query on the main thread
// never waits for one (it answers from the last lookup and refreshes it in the background).
// The program and tests can force a status for every host; forced 0 also makes HttpClient fail
// every request at once.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace platform {

enum NetworkStatus : int { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

// Posted on the main thread by a started notifier once with its status as it starts, then whenever the
// status changes; the object is the Reachability, userInfo "status" holds the status (int).
extern const char* const kReachabilityChangedNotification;  // "kNetworkReachabilityChangedNotification"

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

    bool isNotifying() const { return notifying_; }

private:
    explicit Reachability(std::string host);
    std::string host_;
    std::atomic<bool> notifying_{false};
};

}  // namespace platform
