#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <set>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <zlib.h>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Reachability.h"
#include "tests/support/FakeService.h"

using namespace platform;
using kuvtest::FakeService;
using kuvtest::Reply;

namespace {

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        Reachability::clearForcedStatus();
    }
    void TearDown() override {
        Reachability::clearForcedStatus();
        RunLoop::main().reset();
    }

    std::string url(const std::string& pathAndQuery) const { return service.baseURL() + pathAndQuery; }

    // Background send, waiting on the run loop for its report.
    std::optional<HttpResult> sendAndWait(const HttpRequest& request, double timeout = 5.0) {
        std::optional<HttpResult> result;
        auto task = HttpClient::send(request, [&](const HttpResult& r) { result = r; });
        RunLoop::main().runUntil([&] { return result.has_value(); }, timeout);
        return result;
    }

    FakeService service;
};

TEST_F(HttpClientTest, GetArrivesAsSentAndReplyIsRead) {
    service.on("GET", "/v3/list", Reply::json(R"({"code":1})").withHeader("X-Served-By", "fake"));
    auto result = sendAndWait(HttpRequest::get(url("/v3/list?version=3.1&deviceId=AB&b=2&a=1&name=%E4%B8%AD&")));
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->ok()) << result->error->message;
    EXPECT_EQ(result->response.status, 200);
    EXPECT_EQ(result->response.body, R"({"code":1})");
    EXPECT_EQ(result->response.header("x-served-by"), "fake");
    EXPECT_EQ(result->response.header("Content-Type"), "application/json; charset=utf-8");

    auto req = service.lastRequest();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/v3/list?version=3.1&deviceId=AB&b=2&a=1&name=%E4%B8%AD&");
    kuvtest::Fields expected = {{"version", "3.1"}, {"deviceId", "AB"}, {"b", "2"}, {"a", "1"}, {"name", "中"}};
    EXPECT_EQ(req.queryParams, expected);
    EXPECT_NE(req.header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(HttpClientTest, FormPostArrivesAsSent) {
    service.on("POST", "/v3/comment/add", Reply::json(R"({"code":1})"));
    kuvtest::Fields fields = {{"comicid", "42"}, {"content", "好看 & funny = yes+1"}, {"empty", ""}};
    auto result = sendAndWait(HttpRequest::formPost(url("/v3/comment/add?time=1&"), fields));
    ASSERT_TRUE(result && result->ok());
    auto req = service.lastRequest();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/v3/comment/add?time=1&");
    EXPECT_EQ(req.formFields, fields);
    EXPECT_EQ(req.body, httpFormURLEncode(fields));
    EXPECT_EQ(req.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(req.header("Expect"), "");
}

TEST_F(HttpClientTest, MultipartPostArrivesByteForByte) {
    service.on("POST", "/upload", Reply::json("{}"));
    std::string picture(200000, '\0');
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = char(i * 31 + 7);
    auto request = HttpRequest::multipartPost(url("/upload"), {{"uid", "7", "", ""}, {"face", picture, "face.jpg", "image/jpeg"}},
                                              "----kuvBoundary42");
    auto result = HttpClient::sendSync(request);
    ASSERT_TRUE(result.ok()) << result.error->message;
    auto req = service.lastRequest();
    EXPECT_EQ(req.body.size(), request.body.size());
    EXPECT_TRUE(req.body == request.body);
    EXPECT_EQ(req.header("Content-Type"), "multipart/form-data; boundary=----kuvBoundary42");
}

TEST_F(HttpClientTest, UrlsReachTheServerUnchanged) {
    service.onPrefix("*", "/", Reply::text("ok"));
    struct Case {
        std::string sent;
        std::string arrives;
    };
    const Case cases[] = {
        {"/pics//page/1.webp", "/pics//page/1.webp"},
        {"/v3/detail?comicid=1?from=push&x=2", "/v3/detail?comicid=1?from=push&x=2"},
        {"/v3/list?ids=[1,2]&f=a|b,c&", "/v3/list?ids=[1,2]&f=a|b,c&"},
        {"/a/../b/./c", "/a/../b/./c"},
        {"/search?model=iPhone 6&q=中", "/search?model=iPhone%206&q=%E4%B8%AD"},
    };
    for (const auto& c : cases) {
        auto result = HttpClient::sendSync(HttpRequest::get(url(c.sent)));
        ASSERT_TRUE(result.ok()) << c.sent << ": " << result.error->message;
        EXPECT_EQ(service.lastRequest().target, c.arrives) << c.sent;
    }
    // The same through the transfer thread.
    auto result = sendAndWait(HttpRequest::get(url("//x?a=[1,2]?b=|")));
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(service.lastRequest().target, "//x?a=[1,2]?b=|");
}

TEST_F(HttpClientTest, GzipRepliesAreDecoded) {
    std::string big;
    for (int i = 0; i < 2000; ++i) big += "{\"page\":" + std::to_string(i) + "},";
    service.on("GET", "/gz", Reply::json(big).withGzip());
    auto sync = HttpClient::sendSync(HttpRequest::get(url("/gz")));
    ASSERT_TRUE(sync.ok());
    EXPECT_EQ(sync.response.body, big);
    EXPECT_EQ(sync.response.header("Content-Encoding"), "gzip");
    auto async = sendAndWait(HttpRequest::get(url("/gz")));
    ASSERT_TRUE(async && async->ok());
    EXPECT_EQ(async->response.body, big);
}

// A body sink takes the final reply's decoded bytes in order (plain, compressed, past a redirect's own
// body) and the result keeps none; a sink that refuses, or a body past the limit, fails the send.
TEST_F(HttpClientTest, ABodySinkTakesTheRepliesBytesAsTheyArrive) {
    std::string big;
    for (int i = 0; i < 30000; ++i) big += "页" + std::to_string(i) + ",";  // past one read of the connection
    service.on("GET", "/plain", Reply::text(big));
    service.on("GET", "/gz", Reply::text(big).withGzip());
    service.on("GET", "/old", Reply::text("<html>moved</html>", 302, "text/html").withHeader("Location", "/plain"));
    for (const char* path : {"/plain", "/gz", "/old"}) {
        SCOPED_TRACE(path);
        std::string got;
        size_t pieces = 0;
        auto request = HttpRequest::get(url(path));
        request.bodySink = [&](std::string_view bytes) {
            got.append(bytes);
            ++pieces;
            return true;
        };
        auto result = HttpClient::sendSync(request);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.response.status, 200);
        EXPECT_EQ(got, big);
        EXPECT_GT(pieces, 1u);
        EXPECT_TRUE(result.response.body.empty());
    }
    auto refused = HttpRequest::get(url("/plain"));
    refused.bodySink = [](std::string_view) { return false; };
    EXPECT_FALSE(HttpClient::sendSync(refused).ok());
    auto tooLarge = HttpRequest::get(url("/gz"));
    tooLarge.maxBodyBytes = big.size() - 1;
    tooLarge.bodySink = [](std::string_view) { return true; };
    auto result = HttpClient::sendSync(tooLarge);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, platform::kHttpErrorDataLengthExceedsMaximum);
}

TEST_F(HttpClientTest, ErrorStatusIsAReplyNotAFailure) {
    service.on("GET", "/broken", Reply::text("<html>Internal Server Error</html>", 500, "text/html"));
    service.on("GET", "/missing", Reply::json(R"({"code":-1,"msg":"没有"})", 404));
    auto result = sendAndWait(HttpRequest::get(url("/broken")));
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->response.status, 500);
    EXPECT_EQ(result->response.body, "<html>Internal Server Error</html>");
    auto sync = HttpClient::sendSync(HttpRequest::get(url("/missing")));
    ASSERT_TRUE(sync.ok());
    EXPECT_EQ(sync.response.status, 404);
    EXPECT_EQ(sync.response.body, R"({"code":-1,"msg":"没有"})");
}

TEST_F(HttpClientTest, RedirectsAreFollowed) {
    service.on("GET", "/old", Reply::text("", 302).withHeader("Location", "/new?x=1"));
    service.on("GET", "/new", Reply::text("moved here"));
    auto result = sendAndWait(HttpRequest::get(url("/old")));
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->response.status, 200);
    EXPECT_EQ(result->response.body, "moved here");
    EXPECT_EQ(result->response.finalURL, url("/new?x=1"));
}

// A form post carries what it sends in its body (the login key, a password): a redirect would send that
// body again to wherever the answer points, another host included. A post is answered by the redirect
// itself and nothing goes on.
TEST_F(HttpClientTest, AFormPostIsNeverSentOnByARedirect) {
    FakeService elsewhere;
    elsewhere.on("POST", "/took", Reply::text("taken"));
    for (int status : {307, 308, 302}) {
        SCOPED_TRACE(status);
        service.on("POST", "/upload", Reply::text("", status).withHeader("Location", elsewhere.baseURL() + "/took"));
        auto result = sendAndWait(HttpRequest::formPost(url("/upload"), {{"key", "K&1"}, {"password", "p@ss"}}));
        ASSERT_TRUE(result && result->ok());
        EXPECT_EQ(result->response.status, status);
        EXPECT_EQ(elsewhere.requestCount(), 0u);
        auto sync = HttpClient::sendSync(HttpRequest::formPost(url("/upload"), {{"key", "K&1"}}));
        ASSERT_TRUE(sync.ok());
        EXPECT_EQ(sync.response.status, status);
        EXPECT_EQ(elsewhere.requestCount(), 0u);
    }
}

TEST_F(HttpClientTest, StalledReplyTimesOutAfterInactivityWhileSteadyOneSucceeds) {
    service.on("GET", "/stall", Reply::text(std::string(1000, 's')).stallAfter(100));
    // 3 s in all, never 1 s without a byte.
    service.on("GET", "/steady", Reply::text(std::string(10, 'x')).trickle(1, 0.3));

    auto stallRequest = HttpRequest::get(url("/stall"));
    stallRequest.timeoutSeconds = 1;
    auto steadyRequest = HttpRequest::get(url("/steady"));
    steadyRequest.timeoutSeconds = 1;

    // A byte every 1.1 s, under one byte a second on average, is never idle for 1.5 s: it succeeds too.
    service.on("GET", "/slow", Reply::text(std::string(8, 'y')).trickle(1, 1.1));
    auto slowRequest = HttpRequest::get(url("/slow"));
    slowRequest.timeoutSeconds = 1.5;

    std::optional<HttpResult> stallResult, steadyResult, slowResult;
    auto start = std::chrono::steady_clock::now();
    double stallSeconds = 0;
    auto t1 = HttpClient::send(stallRequest, [&](const HttpResult& r) {
        stallResult = r;
        stallSeconds = secondsSince(start);
    });
    auto t2 = HttpClient::send(steadyRequest, [&](const HttpResult& r) { steadyResult = r; });
    auto t3 = HttpClient::send(slowRequest, [&](const HttpResult& r) { slowResult = r; });
    HttpResult slowSync;
    std::thread blocking([&] { slowSync = HttpClient::sendSync(slowRequest); });
    bool reported = RunLoop::main().runUntil([&] { return stallResult && steadyResult && slowResult; }, 20);
    blocking.join();
    ASSERT_TRUE(reported);
    ASSERT_FALSE(stallResult->ok());
    EXPECT_EQ(stallResult->errorCode(), kHttpErrorTimedOut);
    EXPECT_GE(stallSeconds, 0.9);
    // Cut by its own time-out, not the default one a loaded machine is still well within.
    EXPECT_LT(stallSeconds, HttpRequest::kDefaultTimeout);
    ASSERT_TRUE(steadyResult->ok()) << steadyResult->error->message;
    EXPECT_EQ(steadyResult->response.body, std::string(10, 'x'));
    ASSERT_TRUE(slowResult->ok()) << slowResult->error->message;
    EXPECT_EQ(slowResult->response.body, std::string(8, 'y'));
    ASSERT_TRUE(slowSync.ok()) << slowSync.error->message;
    EXPECT_EQ(slowSync.response.body, std::string(8, 'y'));
    EXPECT_GE(secondsSince(start), 7.5);
}

TEST_F(HttpClientTest, BlockingSendTimesOutWithNoReply) {
    // A reply that never starts and one that stops mid-body, with two time-outs.
    Reply silent = Reply::text("late");
    silent.delaySeconds = 30;
    service.on("GET", "/silent", silent);
    Reply stalled = Reply::text(std::string(1000, 's'));
    stalled.stallAfterBytes = 10;
    service.on("GET", "/stall", stalled);
    struct Case {
        const char* path;
        double timeout;
    };
    for (const Case& c : {Case{"/silent", 1}, Case{"/stall", 2}}) {
        auto request = HttpRequest::get(url(c.path));
        request.timeoutSeconds = c.timeout;
        auto start = std::chrono::steady_clock::now();
        auto result = HttpClient::sendSync(request);
        double took = secondsSince(start);
        EXPECT_EQ(result.errorCode(), kHttpErrorTimedOut) << c.path;
        EXPECT_GE(took, c.timeout - 0.1) << c.path;
        // Well before the silent reply's 30 s (the stalled one never ends): the time-out cut it.
        EXPECT_LT(took, 20) << c.path;
    }
}

TEST_F(HttpClientTest, CancelledTaskNeverReports) {
    service.on("GET", "/slow", Reply::text("slow").withDelay(0.3));
    service.on("GET", "/slower", Reply::text("slower").withDelay(0.8));
    for (bool fromWorker : {false, true}) {
        service.clearRequests();
        int reports = 0;
        auto task = HttpClient::send(HttpRequest::get(url("/slow")), [&](const HttpResult&) { reports++; });
        ASSERT_TRUE(service.waitForRequests(1));
        if (fromWorker)
            std::thread([task] { task->cancel(); }).join();
        else
            task->cancel();
        EXPECT_TRUE(task->isCancelled());
        // A later request that ends after the cancelled one would have: by then, its report would be in.
        bool done = false;
        auto other = HttpClient::send(HttpRequest::get(url("/slower")), [&](const HttpResult&) { done = true; });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 5));
        RunLoop::main().runPending();
        EXPECT_EQ(reports, 0) << fromWorker;
        EXPECT_FALSE(task->isFinished());
        EXPECT_TRUE(other->isFinished());
        EXPECT_TRUE(HttpClient::waitUntilIdle(2));
    }
}

TEST_F(HttpClientTest, CancelAfterTheReplyWasQueuedStillSilencesIt) {
    service.on("GET", "/fast", Reply::text("fast"));
    int reports = 0;
    auto task = HttpClient::send(HttpRequest::get(url("/fast")), [&](const HttpResult&) { reports++; });
    // Let the transfer finish and its report be queued for the main thread, then cancel before it runs.
    ASSERT_TRUE(service.waitForRequests(1));
    ASSERT_TRUE(HttpClient::waitUntilIdle(5));  // the main loop does not run meanwhile
    task->cancel();
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(reports, 0);
}

TEST_F(HttpClientTest, BlockingSendWithAStopper) {
    service.on("GET", "/page", Reply::text("picture"));
    // Headers and a few bytes, then nothing until the client leaves: only a stop ends it before the
    // minute-long time-out.
    service.on("GET", "/held", Reply::text("picture bytes").stallAfter(3));
    auto request = [&](const std::string& path) {
        auto r = HttpRequest::get(url(path));
        r.timeoutSeconds = 60;
        return r;
    };

    // Not stopped: an ordinary blocking send.
    auto stopper = HttpTask::makeStopper();
    HttpResult plain = HttpClient::sendSync(request("/page"), stopper);
    ASSERT_TRUE(plain.ok()) << plain.error->message;
    EXPECT_EQ(plain.response.body, "picture");
    EXPECT_FALSE(stopper->isCancelled());

    // Stopped while the reply is held: the send ends with the cancellation.
    service.clearRequests();
    stopper = HttpTask::makeStopper();
    std::optional<HttpResult> held;
    std::thread sender([&, stopper] { held = HttpClient::sendSync(request("/held"), stopper); });
    ASSERT_TRUE(service.waitForRequests(1));
    stopper->cancel();
    sender.join();
    ASSERT_TRUE(held && held->error);
    EXPECT_EQ(held->error->code, kHttpErrorCancelled);

    // Stopped before it starts: nothing is sent.
    service.clearRequests();
    HttpResult early = HttpClient::sendSync(request("/page"), stopper);
    ASSERT_TRUE(early.error);
    EXPECT_EQ(early.error->code, kHttpErrorCancelled);
    EXPECT_EQ(service.requestCount(), 0u);
}

struct Owner : std::enable_shared_from_this<Owner> {
    std::shared_ptr<HttpTask> task;
    std::string reply;
    static inline int alive = 0;
    static inline int callsIntoOwner = 0;
    Owner() { alive++; }
    ~Owner() { alive--; }
    void load(const std::string& address) {
        std::weak_ptr<Owner> weak = weak_from_this();
        task = HttpClient::send(HttpRequest::get(address), [weak](const HttpResult& r) {
            if (auto self = weak.lock()) {
                callsIntoOwner++;
                self->reply = r.response.body;
            }
        });
    }
};

TEST_F(HttpClientTest, OwnerDestroyedMidTransferHearsNothing) {
    service.on("GET", "/slow", Reply::text("slow").withDelay(0.3));
    Owner::callsIntoOwner = 0;
    std::shared_ptr<HttpTask> keptHandle;
    {
        auto owner = std::make_shared<Owner>();
        owner->load(url("/slow"));
        keptHandle = owner->task;  // the handle outlives the owner: the weak capture protects it
        auto second = std::make_shared<Owner>();
        second->load(url("/slow"));  // the owner takes its handle with it
        ASSERT_TRUE(service.waitForRequests(2));
    }
    EXPECT_EQ(Owner::alive, 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return keptHandle->isFinished(); }, 5));
    ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::activeTransferCount() == 0; }, 5));
    RunLoop::main().runPending();
    EXPECT_EQ(Owner::callsIntoOwner, 0);
}

// Made before the transfer thread, an object of static lifetime outlives it at exit; its teardown may
// still cancel its transfer and send (the shared image downloader cancels its fetches there).
struct LateOwner {
    std::shared_ptr<HttpTask> task;
    std::string address;
    ~LateOwner() {
        task->cancel();
        bool quiet = HttpClient::activeTransferCount() == 0 && HttpClient::waitUntilIdle(1);
        auto late = HttpClient::send(HttpRequest::get(address), [](const HttpResult&) {});
        HttpClient::fireAndForget(address);
        std::_Exit(quiet ? 0 : 1);
    }
};

TEST_F(HttpClientTest, TeardownAtExitAfterTheTransferThreadEndedLeavesItAlone) {
    // A fresh process, so that the owner is made before the transfer thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    service.on("GET", "/slow", Reply::text("slow").withDelay(5));
    EXPECT_EXIT(
        {
            static LateOwner owner;
            owner.address = url("/slow");
            owner.task = HttpClient::send(HttpRequest::get(owner.address), [](const HttpResult&) {});
            service.waitForRequests(1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HttpClientTest, DroppedHandleDetachesButTheRequestIsStillSent) {
    service.on("GET", "/log", Reply::text("ok").withDelay(0.1));
    int reports = 0;
    HttpClient::send(HttpRequest::get(url("/log?event=open")), [&](const HttpResult&) { reports++; }).reset();
    HttpClient::fireAndForget(url("/log?event=fire"));
    ASSERT_TRUE(service.waitForRequests(2));
    ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::activeTransferCount() == 0; }, 5));
    RunLoop::main().runPending();
    EXPECT_EQ(reports, 0);
}

TEST_F(HttpClientTest, TransportFailuresMapToPlatformCodes) {
    // A port nobody listens on: a stopped service's.
    std::string refused;
    {
        FakeService gone;
        refused = gone.baseURL() + "/x";
    }
    service.on("GET", "/drop", Reply::dropConnection());
    // Replies the server garbles: not HTTP, a status line of no known version, a body that is not the
    // gzip it claims to be; and a redirect to an address that is not HTTP.
    service.on("GET", "/not-http", Reply::rawBytes("hello there\r\n\r\n"));
    service.on("GET", "/bad-status-line", Reply::rawBytes("HTTP/1.1 abc\r\n\r\n"));
    service.on("GET", "/bad-gzip",
               Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 5\r\n\r\nnotgz"));
    service.on("GET", "/to-ftp", Reply::text("", 302).withHeader("Location", "ftp://127.0.0.1/file"));
    struct Case {
        std::string address;
        int code;
    };
    const Case cases[] = {
        {refused, kHttpErrorCannotConnectToHost},
        {url("/drop"), kHttpErrorNetworkConnectionLost},
        {url("/not-http"), kHttpErrorBadServerResponse},
        {url("/bad-status-line"), kHttpErrorBadServerResponse},
        {url("/bad-gzip"), kHttpErrorBadServerResponse},
        {url("/to-ftp"), kHttpErrorBadURL},
        {"", kHttpErrorBadURL},
        {"not a url", kHttpErrorBadURL},
        {"ftp://127.0.0.1/file", kHttpErrorBadURL},
    };
    for (const auto& c : cases) {
        auto sync = HttpClient::sendSync(HttpRequest::get(c.address));
        EXPECT_EQ(sync.errorCode(), c.code) << "sync " << c.address;
        EXPECT_FALSE(sync.error ? sync.error->message.empty() : true);
        auto async = sendAndWait(HttpRequest::get(c.address));
        ASSERT_TRUE(async) << c.address;
        EXPECT_EQ(async->errorCode(), c.code) << "async " << c.address;
    }
}

TEST_F(HttpClientTest, UnknownHostIsCannotFindHost) {
    auto request = HttpRequest::get("http://kuv-no-such-host.invalid/v3/list");
    request.timeoutSeconds = 3;
    auto result = HttpClient::sendSync(request);
    if (result.errorCode() == kHttpErrorTimedOut) GTEST_SKIP() << "no name server answers on this machine";
    EXPECT_EQ(result.errorCode(), kHttpErrorCannotFindHost);
}

TEST_F(HttpClientTest, ForcedOfflineFailsAtOnceWithoutTouchingTheNetwork) {
    service.on("GET", "/x", Reply::text("ok"));
    Reachability::forceStatus(NotReachable);
    auto sync = HttpClient::sendSync(HttpRequest::get(url("/x")));
    EXPECT_EQ(sync.errorCode(), kHttpErrorNotConnectedToInternet);
    auto async = sendAndWait(HttpRequest::get(url("/x")), 1);
    ASSERT_TRUE(async);
    EXPECT_EQ(async->errorCode(), kHttpErrorNotConnectedToInternet);
    EXPECT_EQ(service.requestCount(), 0u);

    Reachability::forceStatus(ReachableViaWWAN);  // mobile data still sends
    EXPECT_TRUE(HttpClient::sendSync(HttpRequest::get(url("/x"))).ok());
    Reachability::clearForcedStatus();
    EXPECT_TRUE(HttpClient::sendSync(HttpRequest::get(url("/x"))).ok());
    EXPECT_EQ(service.requestCount(), 2u);
}

TEST_F(HttpClientTest, BlockingSendsWorkFromManyThreadsAtOnce) {
    service.onPrefix("GET", "/page/", [](const kuvtest::RecordedRequest& r) { return Reply::text(r.path); });
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            auto r = HttpClient::sendSync(HttpRequest::get(url("/page/" + std::to_string(i))));
            if (r.ok() && r.response.body == "/page/" + std::to_string(i)) good++;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 6);
}

TEST_F(HttpClientTest, BlockingSendsOfDifferentThreadsReuseOneConnection) {
    service.on("GET", "/a", Reply::text("a"));
    for (int i = 0; i < 3; ++i)
        std::thread([&] { EXPECT_TRUE(HttpClient::sendSync(HttpRequest::get(url("/a"))).ok()); }).join();
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].clientPort, requests[1].clientPort);
    EXPECT_EQ(requests[1].clientPort, requests[2].clientPort);
}

TEST_F(HttpClientTest, BackgroundSendsReuseOneConnection) {
    service.on("GET", "/a", Reply::text("a"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sendAndWait(HttpRequest::get(url("/a")))->ok());
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].clientPort, requests[2].clientPort);
}

// Thirty sends to one host, background or blocking: at most six connections are open at once, the
// rest wait and start in the order sent, and the six connections carry them all. The server answers one
// request at a time, the lowest it holds, once it holds as many as the client may send at once and the
// client has taken in the answer before, so the order and the counts do not depend on timing.
TEST_F(HttpClientTest, AtMostSixConnectionsPerHostTheRestWaitInOrder) {
    constexpr int kSends = 30;
    for (bool blocking : {false, true}) {
        FakeService server;
        std::mutex mu;
        std::condition_variable cv;
        std::set<int> held;
        std::vector<int> arrived;
        size_t mostHeld = 0;
        int answered = 0;
        int heard = 0;  // answers the client has taken in
        auto hear = [&] {
            std::lock_guard lock(mu);
            heard++;
            cv.notify_all();
        };
        bool stuck = false;
        server.onPrefix("GET", "/q/", [&](const kuvtest::RecordedRequest& r) {
            const int i = std::stoi(r.path.substr(3));
            std::unique_lock lock(mu);
            held.insert(i);
            arrived.push_back(i);
            mostHeld = std::max(mostHeld, held.size());
            cv.notify_all();
            const bool turn = cv.wait_for(lock, std::chrono::seconds(30), [&] {
                const size_t full = std::min(kMaxConnectionsPerHost, kSends - answered);
                return held.size() >= full && *held.begin() == i && heard == answered;
            });
            if (!turn) stuck = true;
            held.erase(i);
            answered++;
            cv.notify_all();
            return Reply::text(std::to_string(i));
        });
        auto address = [&](int i) { return server.baseURL() + "/q/" + std::to_string(i); };

        std::vector<int> completed;
        std::vector<std::shared_ptr<HttpTask>> tasks;
        std::vector<std::thread> threads;
        std::atomic<int> blockingDone{0};
        for (int i = 0; i < kSends; ++i) {
            if (blocking) {
                threads.emplace_back([&, i] {
                    auto r = HttpClient::sendSync(HttpRequest::get(address(i)));
                    if (r.ok() && r.response.body == std::to_string(i)) blockingDone++;
                    hear();
                });
            } else {
                tasks.push_back(HttpClient::send(HttpRequest::get(address(i)), [&, i](const HttpResult& r) {
                    if (r.ok() && r.response.body == std::to_string(i)) completed.push_back(i);
                    hear();
                }));
            }
        }
        for (auto& t : threads) t.join();
        if (!blocking) ASSERT_TRUE(RunLoop::main().runUntil([&] { return completed.size() == size_t(kSends); }, 60));

        std::lock_guard lock(mu);
        EXPECT_FALSE(stuck) << blocking;
        EXPECT_EQ(mostHeld, size_t(kMaxConnectionsPerHost)) << blocking;
        std::set<int> ports;
        for (const auto& r : server.requests()) ports.insert(r.clientPort);
        EXPECT_EQ(ports.size(), size_t(kMaxConnectionsPerHost)) << "connections reused, " << blocking;
        if (blocking) {
            EXPECT_EQ(blockingDone.load(), kSends);
            continue;
        }
        // The first six go out together; each later one only once an earlier one is done, in order.
        std::vector<int> inOrder(kSends);
        std::iota(inOrder.begin(), inOrder.end(), 0);
        EXPECT_EQ(completed, inOrder);
        ASSERT_EQ(arrived.size(), size_t(kSends));
        std::vector<int> firstSix(arrived.begin(), arrived.begin() + kMaxConnectionsPerHost);
        std::sort(firstSix.begin(), firstSix.end());
        EXPECT_EQ(firstSix, std::vector<int>(inOrder.begin(), inOrder.begin() + kMaxConnectionsPerHost));
        EXPECT_EQ(std::vector<int>(arrived.begin() + kMaxConnectionsPerHost, arrived.end()),
                  std::vector<int>(inOrder.begin() + kMaxConnectionsPerHost, inOrder.end()));
    }
}

// A service that takes requests and answers nothing: the six sent first hold its connections until
// their time-out; then it counts as unreachable, and the sends waiting behind them (background and
// blocking) end at once instead of each taking a connection and the same wait in turn. It is reachable
// again once it answers, which accepting a probe's connection alone does not show.
TEST_F(HttpClientTest, AServiceThatAcceptsAndNeverAnswersIsUnreachableAndNothingWaitsOnIt) {
    FakeService server;
    server.onPrefix("*", "/", Reply::text("late").withDelay(600));
    auto monitor = Reachability::reachabilityWithHostName(server.baseURL());
    EXPECT_EQ(monitor->currentReachabilityStatus(), ReachableViaWiFi);

    constexpr int kQueued = 12, kBlocking = 2;
    std::vector<std::optional<HttpResult>> results(kMaxConnectionsPerHost + kQueued);
    std::vector<std::shared_ptr<HttpTask>> tasks;
    auto sendOne = [&](int i) {
        tasks.push_back(HttpClient::send(HttpRequest::get(server.baseURL() + "/q/" + std::to_string(i)),
                                         [&results, i](const HttpResult& r) { results[i] = r; }));
    };
    for (int i = 0; i < kMaxConnectionsPerHost; ++i) sendOne(i);
    ASSERT_TRUE(server.waitForRequests(kMaxConnectionsPerHost, 20));
    for (int i = kMaxConnectionsPerHost; i < kMaxConnectionsPerHost + kQueued; ++i) sendOne(i);
    std::atomic<int> blockingTimedOut{0};
    std::vector<std::thread> blocking;
    for (int i = 0; i < kBlocking; ++i)
        blocking.emplace_back([&, i] {
            auto r = HttpClient::sendSync(HttpRequest::get(server.baseURL() + "/b/" + std::to_string(i)));
            if (r.errorCode() == kHttpErrorTimedOut) blockingTimedOut++;
        });
    const bool ended = RunLoop::main().runUntil(
        [&] { return std::all_of(results.begin(), results.end(), [](const auto& r) { return r.has_value(); }); }, 120);
    for (auto& t : blocking) t.join();
    ASSERT_TRUE(ended);
    for (const auto& r : results) EXPECT_EQ(r->errorCode(), kHttpErrorTimedOut);
    EXPECT_EQ(blockingTimedOut.load(), kBlocking);
    size_t reached = 0;
    for (const auto& r : server.requests()) reached += r.method == "GET";
    EXPECT_EQ(reached, size_t(kMaxConnectionsPerHost));  // none of those waiting took a connection
    EXPECT_EQ(monitor->currentReachabilityStatus(), NotReachable);
    // Tried again while asked about: a connection it accepts does not make it reachable. (Each pass of the
    // monitor begins after the last one's tries ended.)
    for (int pass = 0; pass < 2; ++pass) {
        const uint64_t checks = Reachability::checksForTests();
        Reachability::skipClockForTests(5);
        EXPECT_EQ(monitor->currentReachabilityStatus(), NotReachable);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return Reachability::checksForTests() > checks; }, 30));
    }
    EXPECT_EQ(monitor->currentReachabilityStatus(), NotReachable);

    server.clearRoutes();
    server.onPrefix("*", "/", Reply::text("here"));
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return monitor->currentReachabilityStatus() == ReachableViaWiFi; }, 60));
}

// A send waiting for a connection has its deadline too: behind six slow replies, one whose deadline is
// shorter than their time ends at its deadline without reaching the server, and the host is not called
// silent for it.
TEST_F(HttpClientTest, ASendWaitingForAConnectionEndsAtItsDeadline) {
    FakeService server;
    server.onPrefix("GET", "/slow/", Reply::text("slow").withDelay(600));
    server.on("GET", "/hasty", Reply::text("hasty"));
    std::vector<std::shared_ptr<HttpTask>> held;
    for (int i = 0; i < kMaxConnectionsPerHost; ++i) {
        auto request = HttpRequest::get(server.baseURL() + "/slow/" + std::to_string(i));
        request.timeoutSeconds = 120;
        held.push_back(HttpClient::send(request, [](const HttpResult&) {}));
    }
    ASSERT_TRUE(server.waitForRequests(kMaxConnectionsPerHost, 20));
    auto hasty = HttpRequest::get(server.baseURL() + "/hasty");
    hasty.deadlineSeconds = 0.5;
    auto background = sendAndWait(hasty, 60);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->errorCode(), kHttpErrorTimedOut);
    EXPECT_EQ(HttpClient::sendSync(hasty).errorCode(), kHttpErrorTimedOut);
    EXPECT_EQ(server.lastRequest("/hasty").path, "");
    EXPECT_EQ(Reachability::reachabilityWithHostName(server.baseURL())->currentReachabilityStatus(), ReachableViaWiFi);
    for (auto& task : held) task->cancel();
}

// At exit every transfer stops at once: blocking sends waiting for a server that never answers and
// those still waiting for a free connection return cancelled, a background send is never heard of,
// and later sends fail at once until the client is opened again.
TEST_F(HttpClientTest, ShutDownCancelsBlockingSendsRunningAndQueued) {
    Reply silent = Reply::text("never");
    silent.delaySeconds = 600;
    service.on("GET", "/silent", silent);
    std::vector<int> codes(kMaxConnectionsPerHost + 1, 0);
    std::vector<std::thread> threads;
    int reports = 0;
    auto background = HttpClient::send(HttpRequest::get(url("/silent")), [&](const HttpResult&) { reports++; });
    ASSERT_TRUE(service.waitForRequests(1));
    for (size_t i = 0; i < codes.size(); ++i)
        threads.emplace_back([&, i] { codes[i] = HttpClient::sendSync(HttpRequest::get(url("/silent"))).errorCode(); });
    // Five more fill the host's connections; the last two wait for one.
    ASSERT_TRUE(service.waitForRequests(size_t(kMaxConnectionsPerHost), 10));
    HttpClient::shutDown();
    for (auto& t : threads) t.join();
    for (int code : codes) EXPECT_EQ(code, kHttpErrorCancelled);
    EXPECT_EQ(HttpClient::sendSync(HttpRequest::get(url("/silent"))).errorCode(), kHttpErrorCancelled);
    EXPECT_TRUE(HttpClient::waitUntilIdle(10));
    RunLoop::main().runPending();
    EXPECT_EQ(reports, 0);
    HttpClient::reopenForTests();
    service.on("GET", "/ok", Reply::text("ok"));
    EXPECT_TRUE(HttpClient::sendSync(HttpRequest::get(url("/ok"))).ok());
}

}  // namespace

TEST_F(HttpClientTest, ASpendingRequestWhoseConnectionDropsIsSentOnlyOnce) {
    // The first request leaves a pooled connection; a post, or a GET that spends (a purchase the
    // service takes by GET), must not be replayed on a fresh one when the server drops it, since the
    // server may already have acted on it.
    service.on("GET", "/ok", Reply::text("ok"));
    service.on("POST", "/buy", Reply::dropConnection());
    service.on("GET", "/buy", Reply::dropConnection());
    HttpRequest spendingGet = HttpRequest::get(url("/buy?chapter=7"));
    spendingGet.sentAtMostOnce = true;
    const struct {
        const char* what;
        HttpRequest request;
    } cases[] = {
        {"form post", HttpRequest::formPost(url("/buy"), {{"chapter_id", "7"}})},
        {"spending GET", spendingGet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.clearRequests();
        ASSERT_FALSE(HttpClient::sendSync(HttpRequest::get(url("/ok"))).error);
        auto result = HttpClient::sendSync(c.request);
        EXPECT_TRUE(result.error);
        size_t sent = 0;
        for (const auto& r : service.requests()) sent += r.path == "/buy";
        EXPECT_EQ(sent, 1u);
    }
}

namespace {

// zlib in the three wrappings a server may use: gzip (31), zlib (15) or raw deflate (-15).
std::string compress(const std::string& data, int windowBits) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&zs, uLong(data.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string rawReply(const std::string& encoding, const std::string& body, bool withLength) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: " + encoding + "\r\n";
    if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return head + "Connection: close\r\n\r\n" + body;
}

}  // namespace

TEST_F(HttpClientTest, CompressedRepliesOfEachWrappingDecode) {
    const std::string json = R"({"code":1,"data":")" + std::string(5000, 'x') + R"("})";
    service.on("GET", "/gzip", Reply::rawBytes(rawReply("gzip", compress(json, 31), true)));
    service.on("GET", "/zlib", Reply::rawBytes(rawReply("deflate", compress(json, 15), true)));
    service.on("GET", "/raw", Reply::rawBytes(rawReply("deflate", compress(json, -15), false)));
    service.on("GET", "/two-members",
               Reply::rawBytes(rawReply("gzip", compress(json, 31) + compress("tail", 31), true)));
    for (const char* path : {"/gzip", "/zlib", "/raw"}) {
        auto result = HttpClient::sendSync(HttpRequest::get(url(path)));
        ASSERT_TRUE(result.ok()) << path << " " << result.error->message;
        EXPECT_EQ(result.response.body, json) << path;
    }
    auto joined = HttpClient::sendSync(HttpRequest::get(url("/two-members")));
    ASSERT_TRUE(joined.ok());
    EXPECT_EQ(joined.response.body, json + "tail");
}

TEST_F(HttpClientTest, ACompressedReplyCutShortFailsInsteadOfArrivingPartly) {
    const std::string gz = compress(std::string(200000, 'a') + "tail of a long list", 31);
    // No length to tell the cut: only the compressed stream's own end can.
    service.on("GET", "/cut", Reply::rawBytes(rawReply("gzip", gz.substr(0, gz.size() / 2), false)));
    auto sync = HttpClient::sendSync(HttpRequest::get(url("/cut")));
    EXPECT_EQ(sync.errorCode(), kHttpErrorNetworkConnectionLost);
    auto async = sendAndWait(HttpRequest::get(url("/cut")));
    ASSERT_TRUE(async);
    EXPECT_EQ(async->errorCode(), kHttpErrorNetworkConnectionLost);
}

TEST_F(HttpClientTest, RepliesPastTheSizeLimitFailWithoutHoldingThemWhole) {
    // About 20 KB on the wire that would expand to 20 MB: past the 16 MB default for API replies.
    const std::string bomb = compress(std::string(20u << 20, '0'), 31);
    ASSERT_LT(bomb.size(), 40000u);
    service.on("GET", "/bomb", Reply::rawBytes(rawReply("gzip", bomb, true)));
    service.on("GET", "/plain", Reply::text(std::string(3000, 'p')));

    auto sync = HttpClient::sendSync(HttpRequest::get(url("/bomb")));
    EXPECT_EQ(sync.errorCode(), kHttpErrorDataLengthExceedsMaximum);
    EXPECT_TRUE(sync.response.body.empty());
    // Inflating 16 MB takes seconds in an unoptimised build on a busy machine.
    auto async = sendAndWait(HttpRequest::get(url("/bomb")), 30);
    ASSERT_TRUE(async);
    EXPECT_EQ(async->errorCode(), kHttpErrorDataLengthExceedsMaximum);

    // A request may set its own limit; an uncompressed body counts the same way.
    auto small = HttpRequest::get(url("/plain"));
    small.maxBodyBytes = 1000;
    EXPECT_EQ(HttpClient::sendSync(small).errorCode(), kHttpErrorDataLengthExceedsMaximum);
    small.maxBodyBytes = 3000;
    EXPECT_TRUE(HttpClient::sendSync(small).ok());
}

TEST_F(HttpClientTest, ATricklingServerFailsTheSendAtItsDeadline) {
    // Never idle for the inactivity time-out, but never done either.
    service.on("GET", "/trickle", Reply::text(std::string(1000, 't')).trickle(1, 0.2));
    auto request = HttpRequest::get(url("/trickle"));
    request.deadlineSeconds = 1;
    auto sync = HttpClient::sendSync(request);
    EXPECT_EQ(sync.errorCode(), kHttpErrorTimedOut);
    auto async = sendAndWait(request, 10);
    ASSERT_TRUE(async);
    EXPECT_EQ(async->errorCode(), kHttpErrorTimedOut);
}

TEST_F(HttpClientTest, HeadersWithoutEndAreABadReply) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 3000; ++i) head += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
    service.on("GET", "/headers", Reply::rawBytes(head + "\r\n{}"));
    EXPECT_EQ(HttpClient::sendSync(HttpRequest::get(url("/headers"))).errorCode(), kHttpErrorBadServerResponse);
}

// A queue that carries saves never waits for the network: a blocking send made while the thread runs
// work of such a queue is refused at once, before anything leaves, with the queue named in the log. The
// same send from an ordinary queue, or handed on from the marked one to the pool, goes out.
TEST(HttpClientSavesQueueTest, ABlockingSendFromAQueueThatCarriesSavesIsRefused) {
    FakeService service;
    service.on("GET", "/ping", Reply::json(R"({"code":1})"));
    const HttpRequest ping = HttpRequest::get(service.baseURL() + "/ping");
    struct Case {
        const char* name;
        bool refused;
        std::function<void(const std::function<void()>&)> runOn;  // runs the send where the case says
    };
    auto marked = SavesQueue::make("test.saves");
    auto plain = DispatchQueue::serial("test.plain");
    auto operations = SavesOperationQueue::create(1, "test.saves.operations");
    const Case cases[] = {
        {"a block of a marked serial queue", true, [&](const auto& send) { marked->async(send); }},
        {"a sync onto a marked serial queue", true,
         [&](const auto& send) { dispatchGlobal([&marked, send] { marked->sync(send); }); }},
        {"an operation of a marked operation queue", true,
         [&](const auto& send) { operations->addOperationWithBlock(send); }},
        {"a block of an ordinary serial queue", false, [&](const auto& send) { plain->async(send); }},
        {"the pool, handed on from a marked queue", false,
         [&](const auto& send) { marked->async([send] { dispatchGlobal(send); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        LogCapture log;
        std::atomic<bool> done{false};
        std::optional<HttpResult> result;
        c.runOn([&] {
            result = HttpClient::sendSync(ping);
            done = true;
        });
        ASSERT_TRUE(waitForPoolIdle(10));
        ASSERT_TRUE(done.load());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->ok(), !c.refused);
        EXPECT_EQ(service.requests().size(), c.refused ? 0u : 1u);
        EXPECT_EQ(log.contains("a queue that carries saves"), c.refused);
        if (c.refused) EXPECT_TRUE(log.contains("test.saves"));
    }
    EXPECT_EQ(savesQueueOfThisThread(), nullptr);
}
