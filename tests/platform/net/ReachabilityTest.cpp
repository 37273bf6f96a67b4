#include "platform/net/Reachability.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "tests/support/FakeService.h"

using namespace platform;

namespace {

class ReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        NotificationCenter::defaultCenter().reset();
        Reachability::clearForcedStatus();
    }
    void TearDown() override {
        Reachability::clearForcedStatus();
        NotificationCenter::defaultCenter().reset();
        RunLoop::main().reset();
    }
};

TEST_F(ReachabilityTest, LoopbackHostsAreReachableOverWiFi) {
    for (const char* host : {"127.0.0.1", "localhost", "http://127.0.0.1:8080/v3/", "::1"}) {
        auto r = Reachability::reachabilityWithHostName(host);
        EXPECT_EQ(r->currentReachabilityStatus(), ReachableViaWiFi) << host;
        EXPECT_TRUE(r->isReachable()) << host;
        EXPECT_TRUE(r->isReachableViaWiFi()) << host;
    }
}

TEST_F(ReachabilityTest, AHostThatDoesNotResolveIsNotReachable) {
    auto r = Reachability::reachabilityWithHostName("http://kuv-no-such-host.invalid/v3/");
    // Off the main thread the query waits for the name lookup.
    int fromWorker = -1;
    std::thread([&] { fromWorker = r->currentReachabilityStatus(); }).join();
    EXPECT_EQ(fromWorker, NotReachable);
    // The main thread never waits for a lookup; it answers from the one just made.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return r->currentReachabilityStatus() == NotReachable; }, 10));
    EXPECT_FALSE(r->isReachable());
    // A reachable host beside it keeps its own answer.
    EXPECT_EQ(Reachability::reachabilityWithHostName("localhost")->currentReachabilityStatus(), ReachableViaWiFi);
}

TEST_F(ReachabilityTest, ForcedStatusWinsForEveryHostOnEveryThread) {
    auto r = Reachability::reachabilityWithHostName("127.0.0.1");
    struct Case {
        int forced;
        bool reachable;
        bool wifi;
    };
    const Case cases[] = {{NotReachable, false, false}, {ReachableViaWWAN, true, false}, {ReachableViaWiFi, true, true}};
    for (const auto& c : cases) {
        Reachability::forceStatus(c.forced);
        ASSERT_EQ(Reachability::forcedStatus(), c.forced);
        EXPECT_EQ(r->currentReachabilityStatus(), c.forced);
        EXPECT_EQ(r->isReachable(), c.reachable);
        EXPECT_EQ(r->isReachableViaWiFi(), c.wifi);
        int fromWorker = -1;
        std::thread([&] { fromWorker = Reachability::reachabilityForInternetConnection()->currentReachabilityStatus(); })
            .join();
        EXPECT_EQ(fromWorker, c.forced);
    }
    Reachability::clearForcedStatus();
    EXPECT_FALSE(Reachability::forcedStatus().has_value());
    EXPECT_EQ(r->currentReachabilityStatus(), ReachableViaWiFi);
}

TEST_F(ReachabilityTest, NotifierReportsItsStatusThenEveryChangeOnTheMainThread) {
    auto r = Reachability::reachabilityWithHostName("127.0.0.1");
    struct Seen {
        int status;
        bool mainThread;
        bool fromR;
    };
    std::vector<Seen> seen;
    NotificationCenter::defaultCenter().addObserver(kReachabilityChangedNotification, [&](const Notification& n) {
        const int* status = n.info<int>("status");
        seen.push_back({status ? *status : -1, RunLoop::main().isMainThread(), n.object.get() == r.get()});
    });
    EXPECT_STREQ(kReachabilityChangedNotification, "kNetworkReachabilityChangedNotification");
    ASSERT_TRUE(r->startNotifier());
    // The status as the notifier starts.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 1; }, 5));

    Reachability::forceStatus(NotReachable);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 2; }, 5));
    Reachability::forceStatus(ReachableViaWWAN);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 3; }, 5));
    Reachability::clearForcedStatus();  // back to what loopback really is
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 4; }, 5));

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].status, ReachableViaWiFi);
    EXPECT_EQ(seen[1].status, NotReachable);
    EXPECT_EQ(seen[2].status, ReachableViaWWAN);
    EXPECT_EQ(seen[3].status, ReachableViaWiFi);
    for (const auto& s : seen) {
        EXPECT_TRUE(s.mainThread);
        EXPECT_TRUE(s.fromR);
    }
}

TEST_F(ReachabilityTest, UnchangedStatusAndStoppedNotifiersPostNothing) {
    auto watched = Reachability::reachabilityWithHostName("127.0.0.1");
    auto stopped = Reachability::reachabilityWithHostName("localhost");
    int fromWatched = 0, fromStopped = 0;
    NotificationCenter::defaultCenter().addObserver(kReachabilityChangedNotification, [&](const Notification& n) {
        if (n.object.get() == watched.get()) fromWatched++;
        if (n.object.get() == stopped.get()) fromStopped++;
    });
    watched->startNotifier();
    stopped->startNotifier();
    stopped->stopNotifier();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return fromWatched == 1; }, 5));  // its starting status

    Reachability::forceStatus(ReachableViaWiFi);  // what loopback already is: no change
    Reachability::forceStatus(NotReachable);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return fromWatched == 2; }, 5));
    Reachability::forceStatus(NotReachable);  // the same again
    Reachability::forceStatus(ReachableViaWWAN);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return fromWatched == 3; }, 5));
    RunLoop::main().runPending();
    EXPECT_EQ(fromWatched, 3);
    EXPECT_EQ(fromStopped, 0);
}

TEST_F(ReachabilityTest, ADestroyedNotifierIsForgotten) {
    int posts = 0;
    NotificationCenter::defaultCenter().addObserver(kReachabilityChangedNotification,
                                                    [&](const Notification&) { posts++; });
    {
        auto r = Reachability::reachabilityWithHostName("127.0.0.1");
        r->startNotifier();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return posts == 1; }, 5));  // its starting status
    }
    auto other = Reachability::reachabilityWithHostName("127.0.0.1");
    other->startNotifier();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return posts == 2; }, 5));
    // A change now is told by the live notifier only.
    Reachability::forceStatus(NotReachable);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return posts == 3; }, 5));
    RunLoop::main().runPending();
    EXPECT_EQ(posts, 3);
}

// A listening socket on a given local port, taking no connection by itself: accepted() counts the ones
// that came.
class ReachabilityListener {
public:
    explicit ReachabilityListener(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0;
    }
    ~ReachabilityListener() { close(fd_); }
    bool ok() const { return ok_; }
    int accepted() {
        for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0;) {
            close(c);
            ++accepted_;
        }
        return accepted_;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    int accepted_ = 0;
};

// A service on the loopback host stops and starts again on its port: the route to the host says
// reachable throughout, the service's own address says what its requests found, and once it listens
// again the monitor finds it by itself, trying only while someone asks.
TEST_F(ReachabilityTest, AServicesAddressIsNotReachableWhileItRefusesAndIsFoundAgainWhenItListens) {
    auto service = std::make_unique<kuvtest::FakeService>();
    const std::string base = service->baseURL();
    const int port = service->port();
    std::vector<bool> told;
    NotificationCenter::defaultCenter().addObserver(kEndpointReachabilityChangedNotification, [&](const Notification& n) {
        const std::string* endpoint = n.info<std::string>("endpoint");
        const bool* reachable = n.info<bool>("reachable");
        if (endpoint && *endpoint == "127.0.0.1:" + std::to_string(port) && reachable) told.push_back(*reachable);
    });
    EXPECT_EQ(Reachability::endpointOf(base + "/v3/"), "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(Reachability::endpointOf("http://a.b/x"), "a.b:80");
    EXPECT_EQ(Reachability::endpointOf("127.0.0.1"), "");

    auto named = Reachability::reachabilityWithHostName(base + "/v3/");
    EXPECT_EQ(HttpClient::sendSync(HttpRequest::get(base + "/v3/anything")).response.status, 404);
    EXPECT_EQ(named->currentReachabilityStatus(), ReachableViaWiFi);

    service.reset();
    auto refused = HttpClient::sendSync(HttpRequest::get(base + "/v3/anything"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(named->currentReachabilityStatus(), NotReachable);
    EXPECT_EQ(Reachability::reachabilityWithHostName("127.0.0.1")->currentReachabilityStatus(), ReachableViaWiFi)
        << "the host alone is still reachable";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return told.size() == 1; }, 5));
    EXPECT_FALSE(told[0]);

    // Listening again: asked about while it was down, it is tried until found.
    ReachabilityListener back(port);
    ASSERT_TRUE(back.ok());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return told.size() == 2; }, 10)) << "the service back was not found";
    EXPECT_TRUE(told[1]);
    EXPECT_EQ(named->currentReachabilityStatus(), ReachableViaWiFi);
    EXPECT_GE(back.accepted(), 1);
    // Found up, it is tried no more.
    const int tries = back.accepted();
    RunLoop::main().runUntil([] { return false; }, 4);
    EXPECT_EQ(back.accepted(), tries);

    // Three more addresses refuse a request: one nobody asks about, one last asked about longer ago
    // than the monitor keeps trying, one asked about now. Listening again, only the last is tried.
    struct Down {
        int port;
        std::string base;
    };
    std::vector<Down> down;
    {
        kuvtest::FakeService a, b, c;  // alive together, so the three ports differ
        for (auto* gone : {&a, &b, &c}) down.push_back(Down{gone->port(), gone->baseURL()});
    }
    auto refuse = [](const Down& d) { EXPECT_FALSE(HttpClient::sendSync(HttpRequest::get(d.base + "/v3/anything")).ok()); };
    const Down never = down[0], before = down[1], now = down[2];
    refuse(never);
    refuse(before);
    EXPECT_EQ(Reachability::reachabilityWithHostName(before.base + "/v3/")->currentReachabilityStatus(), NotReachable);
    Reachability::skipClockForTests(91);
    refuse(now);
    EXPECT_EQ(Reachability::reachabilityWithHostName(now.base + "/v3/")->currentReachabilityStatus(), NotReachable);
    std::vector<std::string> found;
    NotificationCenter::defaultCenter().addObserver(kEndpointReachabilityChangedNotification, [&](const Notification& n) {
        const std::string* endpoint = n.info<std::string>("endpoint");
        const bool* reachable = n.info<bool>("reachable");
        if (endpoint && reachable && *reachable) found.push_back(*endpoint);
    });
    ReachabilityListener neverBack(never.port), beforeBack(before.port), nowBack(now.port);
    ASSERT_TRUE(neverBack.ok() && beforeBack.ok() && nowBack.ok());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !found.empty(); }, 10)) << "the address asked about was not tried";
    EXPECT_EQ(found, std::vector<std::string>{"127.0.0.1:" + std::to_string(now.port)});
    EXPECT_GE(nowBack.accepted(), 1);
    // Long enough for another try of anything still wanted.
    RunLoop::main().runUntil([] { return false; }, 4);
    EXPECT_EQ(neverBack.accepted(), 0) << "an address nobody asked about was tried";
    EXPECT_EQ(beforeBack.accepted(), 0) << "an address not asked about for over 90 s was tried";
}

// Up and idle, the monitor looks at nothing: not the routes of a watched host, not an address that
// refused once and nobody asks about. Two minutes pass on its clock (and a few seconds of real time,
// longer than any polling it ever did); a change it is told of still comes at once.
TEST_F(ReachabilityTest, NothingIsLookedAtWhileIdleAndUp) {
    Reachability::skipClockForTests(91);  // addresses earlier tests asked about are no longer wanted
    auto watched = Reachability::reachabilityWithHostName("127.0.0.1");
    int posts = 0;
    NotificationCenter::defaultCenter().addObserver(kReachabilityChangedNotification, [&](const Notification& n) {
        if (n.object.get() == watched.get()) posts++;
    });
    watched->startNotifier();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return posts == 1; }, 5));  // its starting status
    Reachability::noteEndpoint("http://127.0.0.1:1/v3/", false);           // refused; nobody asks about it
    RunLoop::main().runUntil([] { return false; }, 0.2);

    const uint64_t checks = Reachability::checksForTests();
    for (int step = 0; step < 24; ++step) {
        Reachability::skipClockForTests(5);
        RunLoop::main().runUntil([] { return false; }, 0.125);
    }
    EXPECT_EQ(Reachability::checksForTests(), checks) << "the monitor looked at something while idle and up";
    EXPECT_EQ(posts, 1);

    Reachability::forceStatus(NotReachable);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return posts == 2; }, 5));
    EXPECT_GT(Reachability::checksForTests(), checks);
}

// A user and network namespace of this process's own can be made (no privileges needed where the
// system allows it), and `ip` is there to change its links and routes.
bool canChangeRoutesInANamespace() {
    if (access("/usr/sbin/ip", X_OK) != 0 && access("/sbin/ip", X_OK) != 0 && access("/usr/bin/ip", X_OK) != 0)
        return false;
    pid_t child = fork();
    if (child == 0) _exit(unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a fresh network namespace (a process of its own, only its loopback there, down): a host away from
// this machine has no route until a link with a default route comes, and has none again once the route
// goes. The monitor hears of each from the kernel; 0 when both changes were told, else what went wrong.
int routeChangesInANamespace() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::perror("unshare");
        return 2;
    }
    // Root within the namespace, so the `ip` it runs may change its links.
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    auto ip = [](const char* command) {
        if (std::system((std::string("PATH=/usr/sbin:/sbin:/usr/bin:/bin ip ") + command).c_str()) == 0) return true;
        std::fprintf(stderr, "ip %s failed\n", command);
        return false;
    };

    auto away = Reachability::reachabilityWithHostName("192.0.2.10");
    std::vector<int> told;
    NotificationCenter::defaultCenter().addObserver(kReachabilityChangedNotification, [&](const Notification& n) {
        if (const int* status = n.info<int>("status"); status && n.object.get() == away.get()) told.push_back(*status);
    });
    away->startNotifier();
    if (!RunLoop::main().runUntil([&] { return told.size() == 1; }, 5) || told[0] != NotReachable) {
        std::fprintf(stderr, "no starting status, or a route where there is none\n");
        return 3;
    }
    // Links and an address come first: still no default route, so nothing to tell.
    if (!ip("link add kuv0 type veth peer name kuv1") || !ip("link set kuv1 up") || !ip("link set kuv0 up") ||
        !ip("addr add 10.77.0.1/24 dev kuv0"))
        return 4;
    RunLoop::main().runUntil([] { return false; }, 0.5);
    if (told.size() != 1) {
        std::fprintf(stderr, "a status told before any default route\n");
        return 5;
    }
    if (!ip("route add default via 10.77.0.2 dev kuv0")) return 4;
    if (!RunLoop::main().runUntil([&] { return told.size() == 2; }, 5) || told[1] != ReachableViaWiFi) {
        std::fprintf(stderr, "the default route that came was not noticed\n");
        return 6;
    }
    if (!ip("route del default")) return 4;
    if (!RunLoop::main().runUntil([&] { return told.size() == 3; }, 5) || told[2] != NotReachable) {
        std::fprintf(stderr, "the default route that went was not noticed\n");
        return 7;
    }
    return 0;
}

TEST_F(ReachabilityTest, ARouteThatComesOrGoesIsNoticedFromTheKernelsWord) {
    if (!canChangeRoutesInANamespace()) GTEST_SKIP() << "no unprivileged network namespaces, or no ip, here";
    // A fresh process, single-threaded as a new namespace needs, whose monitor starts inside it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(routeChangesInANamespace()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
