#include "platform/net/HttpClient.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <optional>
#include <map>
#include <set>
#include <utility>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Reachability.h"

namespace platform {

using SteadyClock = std::chrono::steady_clock;

// A service that took a request and sent back nothing for this long counts as unreachable (a caller's
// shorter wait, such as the launch's, says nothing of the service), and the requests still waiting for
// one of its connections end at once with a time-out: they would meet the same silence. Otherwise a
// request waits for a connection until its deadline, which counts from the send: a service that holds
// its six connections cannot make the requests behind them wait without bound.
constexpr double kSilentServiceSeconds = HttpRequest::kDefaultTimeout;

struct HttpTask::State {
    std::mutex mu;
    HttpCompletion completion;            // dropped on cancel, detach or report
    std::atomic<bool> silenced{false};    // cancelled or detached: never report
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finished{false};
    // The multi handle a blocking send with this stopper polls on its caller's thread (guarded by mu):
    // cancel() wakes it.
    void* directMulti = nullptr;

    HttpCompletion takeCompletion() {
        std::lock_guard lock(mu);
        return std::move(completion);
    }
};

namespace {

void ensureCurlGlobal() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Every transfer shares one name cache and the TLS sessions; the open connections are the transfer
// thread's multi handle's, which keeps them alive between requests.
class SessionShare {
public:
    static CURLSH* get() {
        static SessionShare share;
        return share.handle_;
    }

private:
    SessionShare() {
        ensureCurlGlobal();
        handle_ = curl_share_init();
        if (!handle_) return;
        curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~SessionShare() {
        if (handle_) curl_share_cleanup(handle_);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<SessionShare*>(user)->locks_[size_t(data) % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<SessionShare*>(user)->locks_[size_t(data) % kLocks].unlock();
    }

    static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
    std::mutex locks_[kLocks];
    CURLSH* handle_ = nullptr;
};

// "scheme://host:port" of an address, lower case: the connections of one such key are limited.
std::string hostKey(const std::string& url) {
    std::string key = url;
    if (CURLU* u = curl_url()) {
        if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            char* scheme = nullptr;
            char* host = nullptr;
            char* port = nullptr;
            curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
            curl_url_get(u, CURLUPART_HOST, &host, 0);
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
            key = std::string(scheme ? scheme : "") + "://" + (host ? host : "") + ":" + (port ? port : "");
            curl_free(scheme);
            curl_free(host);
            curl_free(port);
        }
        curl_url_cleanup(u);
    }
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return key;
}

// Set by HttpClient::shutDown: every transfer stops and no new one starts. Constant-initialised.
std::atomic<bool> gClosed{false};

// curl refuses spaces, control characters and raw non-ASCII bytes; every other byte goes as given,
// so the server sees "//", a second "?", "|", "[" and "]" unchanged.
std::string prepareURL(const std::string& url) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

bool hasHTTPScheme(const std::string& url) {
    auto lower = url.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// Replies are decompressed here rather than by curl: the decoded bytes are counted against the
// request's limit as they arrive, and a compressed stream that stops before its end is a cut transfer,
// not a complete reply.
class BodyDecoder {
public:
    enum class Kind { Identity, Zlib };

    BodyDecoder() = default;
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;
    ~BodyDecoder() { reset(); }

    void reset() {
        if (inited_) inflateEnd(&zs_);
        inited_ = false;
        started_ = false;
        ended_ = true;
        rawFallbackTried_ = false;
        kind_ = Kind::Identity;
    }

    // Chooses the decoding from the reply's Content-Encoding; unknown encodings pass through as bytes.
    void begin(std::string_view encoding) {
        reset();
        started_ = true;
        std::string e;
        for (char c : encoding) {
            if (c != ' ' && c != '\t') e.push_back(char(std::tolower(static_cast<unsigned char>(c))));
        }
        if (e == "gzip" || e == "x-gzip" || e == "deflate") {
            kind_ = Kind::Zlib;
            ended_ = false;
            rawFallbackTried_ = e != "deflate";
        }
    }
    bool started() const { return started_; }
    bool identity() const { return kind_ == Kind::Identity; }
    // A compressed stream still waiting for its end.
    bool incomplete() const { return kind_ == Kind::Zlib && !ended_; }

    // Appends the decoded bytes to out; false on corrupt data or when out would pass the limit
    // (tooLarge tells which).
    bool feed(const char* data, size_t n, std::string& out, size_t limit, bool& tooLarge) {
        if (kind_ == Kind::Identity) {
            if (out.size() + n > limit) {
                tooLarge = true;
                return false;
            }
            out.append(data, n);
            return true;
        }
        if (!inited_ && !init(15 + 32)) return false;
        zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        zs_.avail_in = uInt(n);
        unsigned char buf[16384];
        while (zs_.avail_in > 0) {
            if (ended_) {
                // Concatenated gzip members decode as one body.
                if (inflateReset(&zs_) != Z_OK) return false;
                ended_ = false;
            }
            zs_.next_out = buf;
            zs_.avail_out = sizeof buf;
            int rc = inflate(&zs_, Z_NO_FLUSH);
            size_t produced = sizeof buf - zs_.avail_out;
            if (rc == Z_DATA_ERROR && zs_.total_out == 0 && !rawFallbackTried_) {
                // "deflate" is often sent without its zlib wrapper.
                rawFallbackTried_ = true;
                inflateEnd(&zs_);
                inited_ = false;
                if (!init(-15)) return false;
                zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
                zs_.avail_in = uInt(n);
                continue;
            }
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
            if (out.size() + produced > limit) {
                tooLarge = true;
                return false;
            }
            out.append(reinterpret_cast<const char*>(buf), produced);
            if (rc == Z_STREAM_END) {
                ended_ = true;
            } else if (rc == Z_BUF_ERROR && produced == 0) {
                return false;  // input left that the stream cannot take: corrupt
            }
        }
        return true;
    }

private:
    bool init(int windowBits) {
        zs_ = z_stream{};
        if (inflateInit2(&zs_, windowBits) != Z_OK) return false;
        inited_ = true;
        return true;
    }

    z_stream zs_{};
    bool inited_ = false;
    bool started_ = false;
    bool ended_ = true;
    bool rawFallbackTried_ = false;
    Kind kind_ = Kind::Identity;
};

// Reply headers beyond this are not a reply the client can use.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// The most a transfer reads from its connection at once (curl's default is 16 KiB).
constexpr long kReadRoom = 100 * 1024;

// One transfer: the easy handle and everything it points into.
struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string url;
    std::string body;
    double timeout = HttpRequest::kDefaultTimeout;
    size_t maxBodyBytes = HttpRequest::kDefaultMaxBodyBytes;
    size_t headerBytes = 0;
    BodyDecoder decoder;
    bool tooLarge = false;
    bool badBody = false;
    bool badHeaders = false;
    // The request's body sink (see HttpRequest::bodySink), the decoded bytes handed to it, and whether
    // it refused them.
    std::function<bool(std::string_view)> sink;
    size_t sunk = 0;
    bool sinkRefused = false;
    std::string sinkScratch;  // a compressed reply's decoded piece on its way to the sink
    HttpResponse response;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    SteadyClock::time_point lastActivity = SteadyClock::now();
    // When it was sent: the wait for a connection counts against the deadline. (Not against the
    // inactivity time-out: a busy host's queue of pictures is no silence.)
    SteadyClock::time_point sentAt{};
    double deadline = HttpRequest::kDefaultDeadline;
    uint64_t silencesAtSend = 0;  // the host's silences when it was sent (HostSlots)
    curl_off_t lastUp = 0;
    curl_off_t lastDown = 0;
    bool timedOut = false;
    std::shared_ptr<HttpTask::State> state;  // a background send's, or a blocking send's stopper
    std::string host;                         // hostKey(url)

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
    }

    void touch() { lastActivity = SteadyClock::now(); }
    double idleSeconds(SteadyClock::time_point now) const {
        return std::chrono::duration<double>(now - lastActivity).count();
    }
    bool overdue(SteadyClock::time_point now) const { return idleSeconds(now) >= timeout; }
    // Seconds a send not yet started may still wait for a connection.
    double waitLeft(SteadyClock::time_point now) const {
        return deadline - std::chrono::duration<double>(now - sentAt).count();
    }
    bool heardNothing() const { return headerBytes == 0 && lastDown == 0 && response.body.empty() && sunk == 0; }
    bool stopRequested() const { return gClosed.load() || (state && state->stopRequested.load()); }
};

// A plain body whose length the reply declares gets its room at once (never past the request's
// limit), instead of growing chunk by chunk and being copied at each growth; a page picture is a few
// hundred kilobytes arriving in pieces of up to kReadRoom.
void reserveDeclaredLength(Transfer& t) {
    if (!t.decoder.identity() || t.sink) return;
    const std::string declared = t.response.header("Content-Length");
    if (declared.empty() || declared.size() > 19) return;
    size_t length = 0;
    for (char c : declared) {
        if (c < '0' || c > '9') return;
        length = length * 10 + size_t(c - '0');
    }
    t.response.body.reserve(std::min(length, t.maxBodyBytes));
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->touch();
    if (!t->decoder.started()) {
        t->decoder.begin(t->response.header("Content-Encoding"));
        reserveDeclaredLength(*t);
    }
    if (t->sink) {
        // Straight from curl's buffer to the sink when nothing is to be decoded.
        std::string_view piece(data, n);
        if (!t->decoder.identity()) {
            t->sinkScratch.clear();
            if (!t->decoder.feed(data, n, t->sinkScratch, t->maxBodyBytes - t->sunk, t->tooLarge)) {
                if (!t->tooLarge) t->badBody = true;
                return 0;
            }
            piece = t->sinkScratch;
        } else if (n > t->maxBodyBytes - t->sunk) {
            t->tooLarge = true;
            return 0;
        }
        if (piece.empty()) return n;
        if (!t->sink(piece)) {
            t->sinkRefused = true;
            return 0;
        }
        t->sunk += piece.size();
        return n;
    }
    if (!t->decoder.feed(data, n, t->response.body, t->maxBodyBytes, t->tooLarge)) {
        if (!t->tooLarge) t->badBody = true;
        return 0;  // curl ends the transfer with a write error
    }
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    t->touch();
    t->headerBytes += n;
    if (t->headerBytes > kMaxHeaderBytes) {
        t->badHeaders = true;
        return 0;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new reply begins (after a redirect or an interim 1xx): keep only the last one's headers.
        t->response.headers.clear();
        t->headerBytes = n;
        t->decoder.reset();
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
    return n;
}

// Counts upload progress as activity, and ends a transfer that has been idle for its time-out or
// whose owner asked it to stop.
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (ulnow != t->lastUp || dlnow != t->lastDown) {
        t->lastUp = ulnow;
        t->lastDown = dlnow;
        t->touch();
    }
    if (t->stopRequested()) return 1;
    if (t->overdue(SteadyClock::now())) {
        t->timedOut = true;
        return 1;
    }
    return 0;
}

// Prepares the easy handle; answers an error result when the request cannot be sent at all.
std::optional<HttpResult> setUp(Transfer& t, const HttpRequest& request) {
    if (request.url.empty() || !hasHTTPScheme(request.url))
        return HttpResult::failure(kHttpErrorBadURL, request.url);
    // A blocking send brings a pooled handle (its connections stay with its multi handle).
    if (t.easy)
        curl_easy_reset(t.easy);
    else
        t.easy = curl_easy_init();
    if (!t.easy) return HttpResult::failure(kHttpErrorUnknown, "curl_easy_init");
    t.url = prepareURL(request.url);
    t.timeout = request.timeoutSeconds > 0 ? request.timeoutSeconds : HttpRequest::kDefaultTimeout;
    t.maxBodyBytes = request.maxBodyBytes > 0 ? request.maxBodyBytes : HttpRequest::kDefaultMaxBodyBytes;
    t.deadline = request.deadlineSeconds > 0 ? request.deadlineSeconds : HttpRequest::kDefaultDeadline;
    t.host = hostKey(t.url);
    t.sink = request.bodySink;
    t.touch();
    if (t.sentAt == SteadyClock::time_point{}) t.sentAt = t.lastActivity;
    // What is left of the deadline once a connection is had (a blocking send sets up after its wait).
    const double deadline = std::max(1e-3, t.deadline - std::chrono::duration<double>(t.lastActivity - t.sentAt).count());

    CURL* e = t.easy;
    if (CURLSH* share = SessionShare::get()) curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A form post carries what it sends (the login key, a password) in its body, which a followed 307 or
    // 308 would send again to whatever host the answer names: a post is answered by the redirect itself.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.method == HttpMethod::POST ? 0L : 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 16L);
    // Decoded by onBody, so only what it decodes is asked for.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    long timeoutMs = std::max(1L, long(std::llround(t.timeout * 1000)));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, long(std::llround(deadline * 1000))));
    // The inactivity time-out is onProgress's (and the transfer thread's sweep): curl's low-speed limit
    // would also end a transfer that is never idle that long but averages under a byte a second.
    // Reads of up to 100 KiB instead of curl's 16 KiB: a page picture of a few hundred kilobytes comes in
    // a few reads and callbacks rather than fifteen, each with its own poll (9-15 % of a download's CPU).
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReadRoom);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);

    if (request.method == HttpMethod::POST) {
        t.body = request.body;
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.data());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    // A pooled connection the server closed without answering makes curl send the request again; a
    // form post (a purchase, a comment) or a request that spends must reach the server at most once,
    // so it gets a connection of its own.
    if (request.method == HttpMethod::POST || request.sentAtMostOnce) curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        if (value.empty()) line = name + ";";  // curl's way to send an empty header
        t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    // No "Expect: 100-continue" round trip for large bodies.
    t.headerList = curl_slist_append(t.headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    return std::nullopt;
}

int mapCurlCode(CURLcode code, const Transfer& t) {
    if (t.tooLarge) return kHttpErrorDataLengthExceedsMaximum;
    if (t.sinkRefused) return kHttpErrorUnknown;
    if (t.badBody || t.badHeaders) return kHttpErrorBadServerResponse;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return kHttpErrorTimedOut;
        case CURLE_ABORTED_BY_CALLBACK:
            if (t.timedOut) return kHttpErrorTimedOut;
            return t.stopRequested() ? kHttpErrorCancelled : kHttpErrorUnknown;
        case CURLE_COULDNT_CONNECT: return kHttpErrorCannotConnectToHost;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return kHttpErrorCannotFindHost;
        case CURLE_URL_MALFORMAT: return kHttpErrorBadURL;
        case CURLE_UNSUPPORTED_PROTOCOL: {
            // The scheme was checked before sending: with no status line read, the server's bytes were
            // not HTTP; after one, a redirect led to an address of another scheme.
            long status = 0;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
            return status == 0 ? kHttpErrorBadServerResponse : kHttpErrorBadURL;
        }
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING: return kHttpErrorBadServerResponse;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE: return kHttpErrorNetworkConnectionLost;
        default: return kHttpErrorUnknown;
    }
}

// A transfer that timed out: when nothing at all came back from its service for kSilentServiceSeconds,
// the service counts as unreachable and the sends waiting for its connections end (defined below).
void noteSilence(const Transfer& t);

HttpResult finish(Transfer& t, CURLcode code) {
    HttpResult result;
    if (code == CURLE_OPERATION_TIMEDOUT || (code == CURLE_ABORTED_BY_CALLBACK && t.timedOut)) noteSilence(t);
    // Whether the service listens is known from its requests: a refusal says it is down, any reply
    // that it is up (the status line and the like ask the monitor, which then needs no probing).
    if (code == CURLE_COULDNT_CONNECT) Reachability::noteEndpoint(t.url, false);
    if (code != CURLE_OK) {
        std::string detail = t.errorBuffer[0] ? std::string(t.errorBuffer) : curl_easy_strerror(code);
        result = HttpResult::failure(mapCurlCode(code, t), detail);
        logf(LogLevel::Debug, "HTTP %s failed: %d %s", t.url.c_str(), result.error->code,
             result.error->message.c_str());
        return result;
    }
    if (t.decoder.incomplete()) {
        result = HttpResult::failure(kHttpErrorNetworkConnectionLost, "the compressed reply ended early");
        logf(LogLevel::Debug, "HTTP %s failed: compressed reply cut short", t.url.c_str());
        return result;
    }
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (status > 0) Reachability::noteEndpoint(t.url, true);
    result.response = std::move(t.response);
    result.response.status = int(status);
    result.response.finalURL = effective ? effective : t.url;
    return result;
}

// Hands the result to the main run loop; the completion runs unless the task was cancelled or
// detached by then (checked on the main thread, right before calling).
void report(const std::shared_ptr<HttpTask::State>& state, HttpResult result) {
    if (!state || state->silenced || gClosed) return;
    dispatchMain([state, result = std::move(result)] {
        if (state->silenced) return;
        HttpCompletion completion = state->takeCompletion();
        state->finished = true;
        if (completion) completion(result);
    });
}

// The transfer thread's outcome to the background task's owner.
void complete(Transfer& t, HttpResult result) { report(t.state, std::move(result)); }

HttpResult stoppedResult() { return HttpResult::failure(kHttpErrorCancelled, "cancelled"); }

// The connections one host may have busy at once, counted across the transfer thread and the blocking
// sends that run on their callers' threads. Blocking sends wait for a slot in the order they asked;
// the transfer thread only tries, and is woken when a blocking send gives back a slot of a host it
// could not start.
void wakeEngine();

class HostSlots {
public:
    static HostSlots& shared() {
        static HostSlots* slots = new HostSlots();  // outlives every thread that may still send at exit
        return *slots;
    }

    // Transfer thread: takes a slot if one is free.
    bool tryTake(const std::string& host) {
        std::lock_guard lock(mu_);
        auto& h = hosts_[host];
        if (h.busy < kMaxConnectionsPerHost && h.waiters.empty()) {
            h.busy++;
            return true;
        }
        h.engineWaits = true;
        return false;
    }

    enum class Turn { Got, Stopped, TimedOut };
    // Blocking send: waits its turn for a slot, until giveUpAt at the latest, and no longer once the
    // host has fallen silent since the send (`silencesAtSend`); Stopped when stopped (stopper or shut
    // down) first.
    Turn take(const std::string& host, const std::function<bool()>& stopped, SteadyClock::time_point giveUpAt,
              uint64_t silencesAtSend) {
        std::unique_lock lock(mu_);
        auto& h = hosts_[host];
        const uint64_t me = ++sequence_;
        h.waiters.push_back(me);
        const Turn turn = [&] {
            for (;;) {
                if (stopped()) return Turn::Stopped;
                if (silences_[host] != silencesAtSend) return Turn::TimedOut;
                if (h.waiters.front() == me && h.busy < kMaxConnectionsPerHost) return Turn::Got;
                if (SteadyClock::now() >= giveUpAt) return Turn::TimedOut;
                changed_.wait_until(lock, giveUpAt);
            }
        }();
        const bool got = turn == Turn::Got;
        h.waiters.erase(std::find(h.waiters.begin(), h.waiters.end(), me));
        bool wake = false;
        if (got)
            h.busy++;
        else
            wake = h.waiters.empty() && std::exchange(h.engineWaits, false);  // its turn again
        lock.unlock();
        changed_.notify_all();  // the next in line may be first now
        if (wake) wakeEngine();
        return turn;
    }

    // How often the host has fallen silent (noteSilence): a send remembers it and waits no longer once it
    // has changed.
    uint64_t silences(const std::string& host) {
        std::lock_guard lock(mu_);
        auto it = silences_.find(host);
        return it == silences_.end() ? 0 : it->second;
    }
    void fallSilent(const std::string& host) {
        {
            std::lock_guard lock(mu_);
            ++silences_[host];
        }
        changed_.notify_all();
        wakeEngine();
    }

    // Wakes the transfer thread when it waits for a slot of this host.
    void give(const std::string& host) {
        bool wake = false;
        {
            std::lock_guard lock(mu_);
            auto it = hosts_.find(host);
            if (it == hosts_.end()) return;
            auto& h = it->second;
            if (h.busy > 0) h.busy--;
            wake = std::exchange(h.engineWaits, false);
            if (h.busy == 0 && h.waiters.empty()) hosts_.erase(it);
        }
        changed_.notify_all();
        if (wake) wakeEngine();
    }

    // A stop was asked for (cancel, shut down): waiting blocking sends look again.
    void poke() {
        { std::lock_guard lock(mu_); }
        changed_.notify_all();
    }

private:
    struct Host {
        int busy = 0;
        std::deque<uint64_t> waiters;  // blocking sends, in the order they asked
        bool engineWaits = false;
    };
    std::mutex mu_;
    std::condition_variable changed_;
    std::map<std::string, Host> hosts_;
    std::map<std::string, uint64_t> silences_;  // kept for good: one count per host ever silent
    uint64_t sequence_ = 0;
};

void noteSilence(const Transfer& t) {
    if (!t.heardNothing()) return;
    const double silent = t.idleSeconds(SteadyClock::now());
    if (silent < kSilentServiceSeconds) return;
    Reachability::noteEndpointSilent(t.url, silent);
    HostSlots::shared().fallSilent(t.host);
}

// A blocking send's own curl handles: a multi handle (which keeps the connections alive) with its easy
// handle, lent to one send at a time and kept per host between sends. The slots bound them to
// kMaxConnectionsPerHost per host.
struct DirectHandle {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
};

class DirectHandles {
public:
    static DirectHandles& shared() {
        static DirectHandles* handles = new DirectHandles();  // never destroyed: see HostSlots
        return *handles;
    }

    DirectHandle lend(const std::string& host) {
        {
            std::lock_guard lock(mu_);
            auto& idle = idle_[host];
            if (!idle.empty()) {
                DirectHandle h = idle.back();
                idle.pop_back();
                active_.insert(h.multi);
                return h;
            }
        }
        DirectHandle h{curl_multi_init(), curl_easy_init()};
        if (!h.multi || !h.easy) {
            if (h.multi) curl_multi_cleanup(h.multi);
            if (h.easy) curl_easy_cleanup(h.easy);
            return {};
        }
        std::lock_guard lock(mu_);
        active_.insert(h.multi);
        return h;
    }

    void giveBack(const std::string& host, DirectHandle h) {
        curl_easy_reset(h.easy);  // nothing left pointing into the finished send
        std::lock_guard lock(mu_);
        active_.erase(h.multi);
        idle_[host].push_back(h);
    }

    // Shut down: every blocking send polling now looks at its stop at once.
    void wakeAll() {
        std::lock_guard lock(mu_);
        for (CURLM* m : active_) curl_multi_wakeup(m);
    }

private:
    std::mutex mu_;
    std::map<std::string, std::vector<DirectHandle>> idle_;
    std::set<CURLM*> active_;
};

// Set when the engine is destroyed at exit. Objects of static lifetime made before it (the shared image
// downloader, managers holding requests) cancel or send in their own destructors after that: they must
// not reach the destroyed engine. Constant-initialised, so it stays readable through static teardown.
std::atomic<bool> gEngineGone{false};

// The transfer thread: one curl multi handle, started on first use, joined at exit. Every background
// send runs here, so connections are kept alive and reused between them; a host's sends start while
// its slots allow (shared with the blocking sends), the rest wait their turn in the order sent.
class Engine {
public:
    static Engine& shared() {
        static Engine engine;
        return engine;
    }

    void add(std::unique_ptr<Transfer> t) {
        active_++;
        {
            std::lock_guard lock(mu_);
            pending_.push_back(std::move(t));
            if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
        }
        curl_multi_wakeup(multi_);
    }

    void wake() { curl_multi_wakeup(multi_); }
    int active() const { return active_.load(); }

    bool waitUntilIdle(double timeoutSeconds) {
        std::unique_lock lock(mu_);
        return idle_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return active_ == 0; });
    }

    ~Engine() {
        gEngineGone = true;
        quit_ = true;
        curl_multi_wakeup(multi_);
        if (thread_.joinable()) thread_.join();
        for (auto& [easy, t] : running_) curl_multi_remove_handle(multi_, easy);
        running_.clear();
        waiting_.clear();
        pending_.clear();
        curl_multi_cleanup(multi_);
    }

private:
    Engine() {
        RunLoop::main();  // constructed first, so it outlives this engine's last report
        ensureCurlGlobal();
        multi_ = curl_multi_init();
        // curl's own limit counts idle kept-alive connections too: a fresh connection (a form post)
        // closes an idle one rather than passing the limit.
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, long(kMaxConnectionsPerHost));
    }

    // New sends join their host's queue, in the order they were sent.
    void adoptPending() {
        std::vector<std::unique_ptr<Transfer>> batch;
        {
            std::lock_guard lock(mu_);
            batch.swap(pending_);
        }
        for (auto& t : batch) waiting_[t->host].push_back(std::move(t));
    }

    // Starts waiting transfers while their host has a free slot. Those that may wait no longer leave the
    // queue first: cancelled ones, ones whose deadline passed before they had a connection,
    // and every one of a host that fell silent since they were sent.
    void startWaiting() {
        const auto now = SteadyClock::now();
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            auto& queue = it->second;
            int& running = runningPerHost_[it->first];
            const uint64_t silences = HostSlots::shared().silences(it->first);
            for (auto q = queue.begin(); q != queue.end();) {
                Transfer& w = **q;
                std::optional<HttpResult> ended;
                if (w.stopRequested())
                    ended = stoppedResult();
                else if (w.silencesAtSend != silences)
                    ended = HttpResult::failure(kHttpErrorTimedOut, "the service answers nothing");
                else if (w.waitLeft(now) <= 0)
                    ended = HttpResult::failure(kHttpErrorTimedOut, "no connection before the deadline");
                if (!ended) {
                    ++q;
                    continue;
                }
                complete(w, std::move(*ended));
                finished(w);
                q = queue.erase(q);
            }
            while (!queue.empty() && HostSlots::shared().tryTake(queue.front()->host)) {
                std::unique_ptr<Transfer> t = std::move(queue.front());
                queue.pop_front();
                // The deadline counts from the send: the transfer has what the wait left of it.
                const double left = std::max(1e-3, t->deadline - std::chrono::duration<double>(now - t->sentAt).count());
                curl_easy_setopt(t->easy, CURLOPT_TIMEOUT_MS, std::max(1L, long(std::llround(left * 1000))));
                t->touch();  // the inactivity time-out counts from the start, not from the wait
                CURL* easy = t->easy;
                if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
                    HostSlots::shared().give(t->host);
                    complete(*t, HttpResult::failure(kHttpErrorUnknown, "curl_multi_add_handle"));
                    finished(*t);
                    continue;
                }
                running++;
                running_.emplace(easy, std::move(t));
            }
            if (queue.empty() && running == 0) {
                runningPerHost_.erase(it->first);
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Milliseconds until the first waiting transfer may wait no longer; -1 when none waits.
    long nextWaitEndMs() const {
        const auto now = SteadyClock::now();
        long next = -1;
        for (const auto& [host, queue] : waiting_)
            for (const auto& t : queue) {
                const long ms = std::max(0L, long(std::ceil(t->waitLeft(now) * 1000)));
                if (next < 0 || ms < next) next = ms;
            }
        return next;
    }

    void drop(CURL* easy) {
        auto it = running_.find(easy);
        if (it == running_.end()) return;
        std::unique_ptr<Transfer> t = std::move(it->second);
        running_.erase(it);
        curl_multi_remove_handle(multi_, easy);
        auto slot = runningPerHost_.find(t->host);
        if (slot != runningPerHost_.end() && slot->second > 0) slot->second--;
        HostSlots::shared().give(t->host);
        finished(*t);
    }

    void finished(const Transfer&) {
        if (--active_ == 0) {
            std::lock_guard lock(mu_);
            idle_.notify_all();
        }
    }

    // Answers whether any transfer ended, which may free a slot for a waiting one.
    bool collectFinished() {
        bool any = false;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            CURLcode code = msg->data.result;
            auto it = running_.find(easy);
            if (it == running_.end()) continue;
            complete(*it->second, finish(*it->second, code));
            drop(easy);
            any = true;
        }
        return any;
    }

    // Stops cancelled transfers and fails idle ones; answers ms until the next inactivity deadline.
    long sweep(bool& ended) {
        auto now = SteadyClock::now();
        long nextMs = -1;
        std::vector<CURL*> gone;
        for (auto& [easy, t] : running_) {
            if (t->stopRequested()) {
                complete(*t, stoppedResult());
                gone.push_back(easy);
            } else if (t->overdue(now)) {
                t->timedOut = true;
                noteSilence(*t);
                complete(*t, HttpResult::failure(kHttpErrorTimedOut, "no data for the time-out"));
                gone.push_back(easy);
            } else {
                long ms = long(std::ceil((t->timeout - t->idleSeconds(now)) * 1000));
                if (nextMs < 0 || ms < nextMs) nextMs = ms;
            }
        }
        for (CURL* easy : gone) drop(easy);
        ended = ended || !gone.empty();
        return nextMs;
    }

    void loop() {
        while (!quit_) {
            adoptPending();
            bool ended = true;
            long deadlineMs = -1;
            // A transfer that ends frees its host's slot: the next waiting one starts in the same round.
            for (int round = 0; ended && round < 4 && !quit_; ++round) {
                startWaiting();
                int stillRunning = 0;
                curl_multi_perform(multi_, &stillRunning);
                ended = collectFinished();
                deadlineMs = sweep(ended);
            }
            long waitMs = 60000;
            long curlMs = -1;
            curl_multi_timeout(multi_, &curlMs);
            if (curlMs >= 0) waitMs = std::min(waitMs, curlMs);
            if (deadlineMs >= 0) waitMs = std::min(waitMs, std::max(1L, deadlineMs));
            if (const long waitEnd = nextWaitEndMs(); waitEnd >= 0) waitMs = std::min(waitMs, std::max(1L, waitEnd));
            if (!running_.empty()) waitMs = std::min(waitMs, 1000L);
            if (ended) waitMs = 0;
            if (quit_) break;
            curl_multi_poll(multi_, nullptr, 0, int(waitMs), nullptr);
        }
    }

    CURLM* multi_ = nullptr;
    std::mutex mu_;
    std::vector<std::unique_ptr<Transfer>> pending_;
    // Transfer thread only:
    std::map<std::string, std::deque<std::unique_ptr<Transfer>>> waiting_;  // by host, in the order sent
    std::map<std::string, int> runningPerHost_;
    std::map<CURL*, std::unique_ptr<Transfer>> running_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<int> active_{0};
    std::condition_variable idle_;
};

// A blocking send's transfer, polled on the calling thread with the transfer thread's rules: the
// inactivity time-out, and a stop (the stopper's cancel or the shut-down wakes the poll) ends it at once.
HttpResult runDirect(Transfer& t, const DirectHandle& handle, const HttpRequest& request) {
    t.easy = handle.easy;
    if (auto failed = setUp(t, request)) return *failed;
    if (curl_multi_add_handle(handle.multi, t.easy) != CURLM_OK)
        return HttpResult::failure(kHttpErrorUnknown, "curl_multi_add_handle");
    if (t.state) {
        std::lock_guard lock(t.state->mu);
        t.state->directMulti = handle.multi;
    }
    std::optional<HttpResult> result;
    while (!result) {
        int running = 0;
        curl_multi_perform(handle.multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(handle.multi, &left))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) result = finish(t, msg->data.result);
        if (result) break;
        if (t.stopRequested()) {
            result = stoppedResult();
            break;
        }
        const auto now = SteadyClock::now();
        if (t.overdue(now)) {
            t.timedOut = true;
            noteSilence(t);
            result = HttpResult::failure(kHttpErrorTimedOut, "no data for the time-out");
            break;
        }
        long waitMs = 1000;
        long curlMs = -1;
        curl_multi_timeout(handle.multi, &curlMs);
        if (curlMs >= 0) waitMs = std::min(waitMs, curlMs);
        waitMs = std::min(waitMs, std::max(1L, long(std::ceil((t.timeout - t.idleSeconds(now)) * 1000))));
        curl_multi_poll(handle.multi, nullptr, 0, int(waitMs), nullptr);
    }
    if (t.state) {
        std::lock_guard lock(t.state->mu);
        t.state->directMulti = nullptr;
    }
    curl_multi_remove_handle(handle.multi, t.easy);
    return std::move(*result);
}

void wakeEngine() {
    if (!gEngineGone) Engine::shared().wake();
}

// A queue that carries saves never waits for the network (platform/foundation/Dispatch.h): in test and
// debug builds a blocking send from one is refused at once, with an error in the log naming the queue
// and the address, so the caller that breaks the rule fails where it is tried rather than by a quit
// losing the saves queued behind it.
std::optional<HttpResult> refuseOnQueueThatCarriesSaves([[maybe_unused]] const HttpRequest& request) {
#ifdef NDEBUG
    return std::nullopt;
#else
    const std::string* queue = savesQueueOfThisThread();
    if (!queue) return std::nullopt;
    logf(LogLevel::Error, "HTTP: a blocking request to %s refused on %s, a queue that carries saves",
         request.url.c_str(), queue->c_str());
    return HttpResult::failure(kHttpErrorUnknown, "a blocking request on a queue that carries saves");
#endif
}

bool forcedOffline() {
    auto forced = Reachability::forcedStatus();
    return forced && *forced == NotReachable;
}

}  // namespace

HttpTask::HttpTask(std::shared_ptr<State> state) : state_(std::move(state)) {}

HttpTask::~HttpTask() {
    // Detach: the transfer runs on unseen; its completion is dropped here, on the owner's thread.
    state_->silenced = true;
    HttpCompletion dropped = state_->takeCompletion();
}

std::shared_ptr<HttpTask> HttpTask::makeStopper() {
    auto state = std::make_shared<State>();
    state->silenced = true;  // nothing is ever reported through it
    return std::make_shared<HttpTask>(state);
}

void HttpTask::cancel() {
    state_->silenced = true;
    state_->stopRequested = true;
    HttpCompletion dropped = state_->takeCompletion();
    {
        std::lock_guard lock(state_->mu);
        if (state_->directMulti) curl_multi_wakeup(static_cast<CURLM*>(state_->directMulti));
    }
    HostSlots::shared().poke();
    if (!gEngineGone) Engine::shared().wake();
}

bool HttpTask::isCancelled() const { return state_->stopRequested.load(); }
bool HttpTask::isFinished() const { return state_->finished.load(); }

HttpResult HttpClient::sendSync(const HttpRequest& request) { return sendSync(request, nullptr); }

HttpResult HttpClient::sendSync(const HttpRequest& request, const std::shared_ptr<HttpTask>& stopper) {
    if (auto refused = refuseOnQueueThatCarriesSaves(request)) return *refused;
    const std::shared_ptr<HttpTask::State> state = stopper ? stopper->state_ : nullptr;
    if (state && state->stopRequested) return stoppedResult();
    if (forcedOffline()) return HttpResult::failure(kHttpErrorNotConnectedToInternet);
    if (gEngineGone || gClosed) return HttpResult::failure(kHttpErrorCancelled, "the program is ending");
    if (request.url.empty() || !hasHTTPScheme(request.url)) return HttpResult::failure(kHttpErrorBadURL, request.url);
    // On the calling thread, which waits anyway: no hop to the transfer thread and back. The host's
    // limit is shared with the transfer thread; the connections stay alive in a pooled handle.
    ensureCurlGlobal();
    Transfer t;
    t.state = state;
    const std::string host = hostKey(prepareURL(request.url));
    t.sentAt = SteadyClock::now();
    const double deadline = request.deadlineSeconds > 0 ? request.deadlineSeconds : HttpRequest::kDefaultDeadline;
    const auto giveUpAt =
        t.sentAt + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(deadline));
    const auto turn = HostSlots::shared().take(host, [&] { return t.stopRequested(); }, giveUpAt,
                                               HostSlots::shared().silences(host));
    if (turn != HostSlots::Turn::Got) {
        if (state) state->finished = true;
        if (turn == HostSlots::Turn::TimedOut)
            return HttpResult::failure(kHttpErrorTimedOut, "no connection before the deadline");
        return stoppedResult();
    }
    DirectHandle handle = DirectHandles::shared().lend(host);
    HttpResult result = handle.easy ? runDirect(t, handle, request) : HttpResult::failure(kHttpErrorUnknown, "curl_easy_init");
    if (handle.easy) {
        t.easy = nullptr;  // the handle goes back to the pool, not to the transfer's clean-up
        DirectHandles::shared().giveBack(host, handle);
    }
    HostSlots::shared().give(host);
    if (state) state->finished = true;
    return result;
}

std::shared_ptr<HttpTask> HttpClient::send(const HttpRequest& request, HttpCompletion completion) {
    auto state = std::make_shared<HttpTask::State>();
    state->completion = std::move(completion);
    auto task = std::make_shared<HttpTask>(state);
    if (forcedOffline()) {
        report(state, HttpResult::failure(kHttpErrorNotConnectedToInternet));
        return task;
    }
    if (gEngineGone || gClosed) {
        report(state, HttpResult::failure(kHttpErrorCancelled, "the program is ending"));
        return task;
    }
    auto t = std::make_unique<Transfer>();
    t->state = state;
    if (auto failed = setUp(*t, request)) {
        report(state, std::move(*failed));
        return task;
    }
    t->silencesAtSend = HostSlots::shared().silences(t->host);
    Engine::shared().add(std::move(t));
    return task;
}

void HttpClient::fireAndForget(const std::string& url) {
    if (forcedOffline() || gEngineGone || gClosed) return;
    auto t = std::make_unique<Transfer>();
    t->state = std::make_shared<HttpTask::State>();
    t->state->silenced = true;
    if (setUp(*t, HttpRequest::get(url))) return;
    t->silencesAtSend = HostSlots::shared().silences(t->host);
    Engine::shared().add(std::move(t));
}

int HttpClient::activeTransferCount() { return gEngineGone ? 0 : Engine::shared().active(); }

bool HttpClient::waitUntilIdle(double timeoutSeconds) {
    return gEngineGone || Engine::shared().waitUntilIdle(timeoutSeconds);
}

void HttpClient::shutDown() {
    gClosed = true;
    DirectHandles::shared().wakeAll();
    HostSlots::shared().poke();
    if (!gEngineGone) Engine::shared().wake();
}

void HttpClient::reopenForTests() { gClosed = false; }

bool HttpClient::isShutDown() { return gClosed.load(); }

}  // namespace platform
