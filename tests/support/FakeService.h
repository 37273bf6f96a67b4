#pragma once
// A fake of the service for tests: an HTTP/1.1 server on 127.0.0.1 with a free port, running on its
// own threads. A test registers the replies it needs and reads back every request that arrived,
// exactly as sent (raw target, query and form fields in order, headers, body bytes).
//
// Replies can be delayed, stalled mid-body, trickled, gzipped, dropped (connection closed with no
// reply) and carry any status. stop() (and the destructor) is quick even with a stalled reply in flight.
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kuvtest {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string target;  // the raw request target, as sent: path and query
    std::string path;    // raw, up to the first "?"
    std::string query;   // raw, after the first "?" ("" when none)
    Fields queryParams;  // the query split on "&" and "=", percent-decoded, in order
    Fields formFields;   // from an application/x-www-form-urlencoded body, in order
    Fields headers;      // in order, names as sent
    std::string body;    // bytes (a chunked body is reassembled)
    int clientPort = 0;  // the client's side of the connection: equal ports mean a reused connection

    std::string header(std::string_view name) const;  // case-insensitive; "" when absent
    std::string param(std::string_view name) const;   // first query parameter of that name
    std::string formField(std::string_view name) const;
    // A parameter as the service reads it: the address's value when the address has one, else the form's
    // (a key in both is the address's, whatever the form says).
    std::string serviceParam(std::string_view name) const;
    bool hasParam(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    Fields headers;  // extra headers

    double delaySeconds = 0;         // wait before sending anything
    bool gzip = false;               // send the body gzip-compressed ("Content-Encoding: gzip")
    bool closeWithoutReply = false;  // close the connection without sending a byte
    std::string raw;                 // when set: these bytes instead of a reply, then the connection closes
    // Send the headers and this many body bytes, then hang until the client leaves or the server stops.
    long stallAfterBytes = -1;
    // Send the body in pieces of chunkBytes, one every chunkIntervalSeconds (a slow but steady reply).
    size_t chunkBytes = 0;
    double chunkIntervalSeconds = 0;

    static Reply json(std::string body, int status = 200);
    static Reply text(std::string body, int status = 200, std::string contentType = "text/plain; charset=utf-8");
    // The body of a file under tests/fixtures/ (a missing file gives a 500 naming it).
    static Reply fixture(const std::string& relativePath, int status = 200);

    // A reply that closes the connection without sending a byte.
    static Reply dropConnection() {
        Reply r;
        r.closeWithoutReply = true;
        return r;
    }

    // Bytes sent as they are instead of an HTTP reply (garbled or truncated replies), then a close.
    static Reply rawBytes(std::string bytes) {
        Reply r;
        r.raw = std::move(bytes);
        return r;
    }

    Reply& withStatus(int code) { status = code; return *this; }
    Reply& withDelay(double seconds) { delaySeconds = seconds; return *this; }
    Reply& stallAfter(long bytes) { stallAfterBytes = bytes; return *this; }
    Reply& trickle(size_t bytes, double intervalSeconds) {
        chunkBytes = bytes;
        chunkIntervalSeconds = intervalSeconds;
        return *this;
    }
    Reply& withGzip() { gzip = true; return *this; }
    Reply& withHeader(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// Path of a file under tests/fixtures/.
std::string fixturePath(const std::string& relativePath);
// Contents of a file under tests/fixtures/ ("" when missing).
std::string readFixture(const std::string& relativePath);

class FakeService {
public:
    FakeService();   // starts listening at once
    // Listens on that port: a service started again where a stopped one was (isRunning() says whether
    // the port could be had).
    explicit FakeService(int port);
    ~FakeService();  // stops
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    bool isRunning() const;
    int port() const;
    // "http://127.0.0.1:<port>" (no trailing "/").
    std::string baseURL() const;

    // Routes, matched against the raw path (without the query); method "*" matches any method.
    // Later registrations win over earlier ones, so a test can override a default.
    void on(const std::string& method, const std::string& path, Reply reply);
    void on(const std::string& method, const std::string& path, Handler handler);
    void onPrefix(const std::string& method, const std::string& prefix, Reply reply);
    void onPrefix(const std::string& method, const std::string& prefix, Handler handler);
    void onRegex(const std::string& method, const std::string& pattern, Handler handler);
    void clearRoutes();
    // Without a matching route the reply is 404 "no route".

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    // The CPU its connections' threads spent reading and answering requests so far, in seconds: a benchmark
    // that serves its client in its own process sets the client's CPU apart from the service's with it.
    double servingCpuSeconds() const;
    RecordedRequest lastRequest() const;  // empty when none arrived
    // The last request to this raw path, empty when none: a client that loads other things meanwhile
    // (pages, their comments) may have sent more since.
    RecordedRequest lastRequest(std::string_view path) const;
    // Waits (real time) until at least n requests arrived; answers whether they did.
    bool waitForRequests(size_t n, double timeoutSeconds = 5.0) const;
    void clearRequests();

    void stop();
    // Listens again on the same port with the same routes (after stop(): the service back where it was);
    // answers whether it could.
    bool restart();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace kuvtest
