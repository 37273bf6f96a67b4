// The fake service itself: what the other tests rely on.
#include "tests/support/FakeService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"

using namespace platform;
using kuvtest::FakeService;
using kuvtest::RecordedRequest;
using kuvtest::Reply;

namespace {

// Runs real HTTP requests through HttpClient against a FakeService on its own base URL, and checks
// both what the client receives and what the service records. A test registers routes first, then
// sends, then reads the request log. The cases cover which route wins, fixture replies and
// recorded headers, teardown while replies are unfinished, and the wait for requests running out
// of time. Each test makes its own service, so routes and counts do not carry over.
TEST(FakeService, RoutesByMethodExactPrefixAndRegexLaterWins) {
    FakeService service;
    service.onPrefix("*", "/v3/", Reply::text("prefix"));
    service.on("GET", "/v3/detail", Reply::text("exact"));
    service.onRegex("GET", R"(/v3/chapter/\d+)", [](const RecordedRequest& r) { return Reply::text("re " + r.path); });
    struct Case {
        HttpMethod method;
        std::string path;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {HttpMethod::GET, "/v3/detail?x=1", 200, "exact"},
        {HttpMethod::POST, "/v3/detail", 200, "prefix"},
        {HttpMethod::GET, "/v3/chapter/17", 200, "re /v3/chapter/17"},
        {HttpMethod::GET, "/v3/chapter/x", 200, "prefix"},
        {HttpMethod::GET, "/other", 404, "no route"},
    };
    for (const auto& c : cases) {
        HttpRequest request = HttpRequest::get(service.baseURL() + c.path);
        request.method = c.method;
        auto r = HttpClient::sendSync(request);
        ASSERT_TRUE(r.ok()) << c.path;
        EXPECT_EQ(r.response.status, c.status) << c.path;
        EXPECT_EQ(r.response.body, c.body) << c.path;
    }
    // Registering the same method and path again takes effect on a running service: the newer
    // route answers from here on.
    service.on("GET", "/v3/detail", Reply::text("override"));
    EXPECT_EQ(HttpClient::sendSync(HttpRequest::get(service.baseURL() + "/v3/detail")).response.body, "override");
    // Five table cases plus the override make six, so the request answered with 404 is counted
    // too.
    EXPECT_EQ(service.requestCount(), 6u);
    service.clearRequests();
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST(FakeService, FixtureRepliesAndRecordedHeaders) {
    FakeService service;
    service.on("GET", "/detail", Reply::fixture("net/reply.json"));
    // A missing fixture shows up as a 500 reply when the route is requested.
    service.on("GET", "/nothing", Reply::fixture("net/does-not-exist.json"));
    auto request = HttpRequest::get(service.baseURL() + "/detail");
    request.setHeader("X-Client", "kuv");
    auto r = HttpClient::sendSync(request);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.response.body, kuvtest::readFixture("net/reply.json"));
    // The comparison above would also hold if both sides were empty; finding this text shows that
    // the fixture was really read, with its non-ASCII bytes intact.
    EXPECT_NE(r.response.body.find("示例"), std::string::npos);
    EXPECT_EQ(r.response.header("Content-Type"), "application/json; charset=utf-8");
    // Set as X-Client and looked up as x-client: the lookup ignores case.
    EXPECT_EQ(service.lastRequest().header("x-client"), "kuv");
    EXPECT_EQ(HttpClient::sendSync(HttpRequest::get(service.baseURL() + "/nothing")).response.status, 500);
}

TEST(FakeService, StopsQuicklyWithAStalledReplyInFlight) {
    // Held by pointer so that the test can destroy it while both replies are still unfinished.
    auto service = std::make_unique<FakeService>();
    Reply stalled = Reply::text(std::string(100, 'x'));
    stalled.stallAfterBytes = 5;
    service->on("GET", "/stall", stalled);
    Reply late = Reply::text("late");
    late.delaySeconds = 60;
    service->on("GET", "/late", late);
    HttpResult stallResult, lateResult;
    std::thread a([&] { stallResult = HttpClient::sendSync(HttpRequest::get(service->baseURL() + "/stall")); });
    std::thread b([&] { lateResult = HttpClient::sendSync(HttpRequest::get(service->baseURL() + "/late")); });
    // Both threads read the base URL through the pointer, so the service may go only once both
    // requests have arrived.
    ASSERT_TRUE(service->waitForRequests(2));
    auto start = std::chrono::steady_clock::now();
    service.reset();
    // Without waiting for the late reply's minute, however loaded the machine.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
    // The results are written on these threads and may be read only after the joins.
    a.join();
    b.join();
    EXPECT_EQ(stallResult.errorCode(), kHttpErrorNetworkConnectionLost);
    EXPECT_EQ(lateResult.errorCode(), kHttpErrorNetworkConnectionLost);
}

TEST(FakeService, WaitForRequestsTimesOut) {
    FakeService service;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(service.waitForRequests(1, 0.2));
    // Slightly under the 0.2 s asked for, leaving room for rounding.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.19);
    // Zero requests are already there, so this succeeds with nothing received.
    EXPECT_TRUE(service.waitForRequests(0, 0.1));
    EXPECT_TRUE(service.lastRequest().target.empty());
}

}  // namespace
