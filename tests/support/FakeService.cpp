/*
 * Serves HTTP/1.1 on the loopback address from background threads and keeps what arrived for a
 * test to inspect. One thread accepts connections and gives each its own thread, which loops
 * through reading a request, recording it, picking a handler and sending the reply. Routes and
 * recorded requests are shared with the test's thread under one mutex, the connection list is
 * under another. Stopping rests on a flag plus an event descriptor that the blocking waits poll
 * beside their socket, so a delayed or stalled reply ends promptly. Threads are joined before the
 * descriptors they poll are closed.
 */
#include "tests/support/FakeService.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/common_interface_defs.h>
// The checks are nested because a preprocessor without __has_feature could not parse a call to it
// in the same condition.
#define KUV_TEST_TSAN 1
#endif
#endif

namespace kuvtest {

namespace {

// 1 MiB. Tested while the blank line ending the head is still missing, so it bounds the head and
// not the body.
constexpr size_t kMaxHeadBytes = 1 << 20;

// Folds A to Z and leaves other bytes alone, so the result does not depend on the process locale
// as tolower would.
char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool namesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
    return true;
}

// The first match wins when a name repeats. An absent name and one with an empty value both give
// "", so use hasParam to tell them apart for the query.
std::string find(const Fields& fields, std::string_view name, bool caseInsensitive) {
    for (const auto& [n, v] : fields)
        if (caseInsensitive ? namesEqual(n, name) : n == name) return v;
    return {};
}

// Gives -1 for anything that is not a hex digit; percentDecode checks for that before it combines
// two digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "a%2Fb+c" becomes "a/b c": 2 * 16 + 15 = 47, the code of "/". An incomplete or non-hex escape
// such as "%2" or "%zz" is kept as it stands, so malformed input shows up in the recorded fields
// instead of vanishing.
std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out.push_back(char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            // Skips the two digits; the loop's own increment passes the "%".
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Splits first and decodes after, so an encoded "%26" or "%3D" stays inside its value.
// "a=1&&b&c=x=y" gives (a, 1), (b, ""), (c, x=y): empty pieces are dropped, a piece without "="
// gets an empty value, and only the first "=" separates.
Fields parseURLEncoded(std::string_view s) {
    Fields out;
    while (!s.empty()) {
        auto amp = s.find('&');
        std::string_view piece = s.substr(0, amp);
        if (!piece.empty()) {
            auto eq = piece.find('=');
            if (eq == std::string_view::npos)
                out.emplace_back(percentDecode(piece), "");
            else
                out.emplace_back(percentDecode(piece.substr(0, eq)), percentDecode(piece.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        s.remove_prefix(amp + 1);
    }
    return out;
}

std::string gzipCompress(const std::string& data) {
    z_stream zs{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own wrapper.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return data;
    std::string out;
    // Room for the worst case, so the single deflate call with Z_FINISH can complete without a
    // loop; the buffer is cut to total_out afterwards.
    out.resize(deflateBound(&zs, data.size()) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        // Any other code still gets a phrase, so the status line keeps its three parts.
        default: return "Status";
    }
}

}  // namespace

std::string RecordedRequest::header(std::string_view name) const { return find(headers, name, true); }
std::string RecordedRequest::param(std::string_view name) const { return find(queryParams, name, false); }
std::string RecordedRequest::formField(std::string_view name) const { return find(formFields, name, false); }
std::string RecordedRequest::serviceParam(std::string_view name) const {
    // Tests for presence, not for a non-empty value: with "?id=" in the address and id=7 in the
    // form the answer is "".
    return hasParam(name) ? param(name) : formField(name);
}
bool RecordedRequest::hasParam(std::string_view name) const {
    return std::any_of(queryParams.begin(), queryParams.end(), [&](const auto& p) { return p.first == name; });
}

std::string fixturePath(const std::string& relativePath) {
    return std::string(KUV_FIXTURES_DIR) + "/" + relativePath;
}

std::string readFixture(const std::string& relativePath) {
    std::ifstream in(fixturePath(relativePath), std::ios::binary);
    // A missing file and an empty one look the same to the caller here; Reply::fixture tells them
    // apart.
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Leaves contentType at the default of Reply, which is JSON.
Reply Reply::json(std::string body, int status) {
    Reply r;
    r.body = std::move(body);
    r.status = status;
    return r;
}

Reply Reply::text(std::string body, int status, std::string contentType) {
    Reply r;
    r.body = std::move(body);
    r.status = status;
    r.contentType = std::move(contentType);
    return r;
}

Reply Reply::fixture(const std::string& relativePath, int status) {
    std::ifstream in(fixturePath(relativePath), std::ios::binary);
    // The requested status is dropped in this case, so a mistyped path shows up as a 500 in the
    // test instead of an empty body.
    if (!in) return text("missing fixture " + relativePath, 500);
    std::ostringstream ss;
    ss << in.rdbuf();
    Reply r;
    r.body = ss.str();
    r.status = status;
    auto ends = [&](const char* ext) { return relativePath.ends_with(ext); };
    if (ends(".json")) r.contentType = "application/json; charset=utf-8";
    else if (ends(".webp")) r.contentType = "image/webp";
    else if (ends(".png")) r.contentType = "image/png";
    else if (ends(".jpg") || ends(".jpeg")) r.contentType = "image/jpeg";
    else if (ends(".html")) r.contentType = "text/html; charset=utf-8";
    else r.contentType = "application/octet-stream";
    return r;
}

struct FakeService::Impl {
    enum class Match { Exact, Prefix, Regex };
    // `regex` is filled for Match::Regex routes and stays empty for the others, which compare
    // `path`.
    struct Route {
        std::string method;
        Match match;
        std::string path;
        std::regex regex;
        Handler handler;
    };
    // Owned through a unique_ptr so its address holds while the vector grows; the connection's
    // thread keeps a raw pointer to it. Once that thread runs, `fd` is changed under connMu, and
    // -1 means it is closed.
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    };

    int listenFd = -1;
    // An eventfd that stop() writes to and nobody reads, so once signalled it stays readable for
    // every thread polling it.
    int wakeFd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    std::thread acceptThread;
    std::atomic<int64_t> servingNanos{0};  // servingCpuSeconds

    // Measures the calling thread, so it has to be called on the connection's own thread. 2 s and
    // 5 ns give 2000000005.
    static int64_t threadCpuNanos() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    mutable std::mutex mu;  // routes and requests
    mutable std::condition_variable arrived;
    std::vector<Route> routes;
    std::vector<RecordedRequest> requests;

    // Guards `connections` and their descriptors. It is apart from `mu`, and no code here holds
    // both at once, so there is no lock order to keep.
    std::mutex connMu;
    std::vector<std::unique_ptr<Connection>> connections;

    // On the port given (0: one the system picks).
    bool start(int onPort = 0) {
        // Needed for restart(), since stop() leaves the flag set and the new threads would quit at
        // once.
        stopping = false;
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // On this and the later failures `running` stays false and no thread is started; the
        // descriptors already opened are closed by stop().
        if (wakeFd < 0 || listenFd < 0) return false;
        int one = 1;
        // Lets a restarted service bind its old port while earlier connections on it are still in
        // TIME_WAIT.
        setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(onPort));
        if (bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
        if (listen(listenFd, 64) != 0) return false;
        socklen_t len = sizeof addr;
        // With port 0 the system chooses at bind, so the real number has to be read back before
        // baseURL() can give it.
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        running = true;
        // Started last, when the descriptors and the port are in place for it to use.
        acceptThread = std::thread([this] { acceptLoop(); });
        return true;
    }

    void stop() {
        // The exchange lets one caller do the work; a later call, such as the destructor's after
        // an explicit stop(), returns at once.
        if (stopping.exchange(true)) return;
        if (wakeFd >= 0) {
            uint64_t one = 1;
            [[maybe_unused]] auto n = write(wakeFd, &one, sizeof one);  // stays readable: wakes every poll
        }
        // Joined before the connections are collected, so no new one can be added behind the swap
        // below.
        if (acceptThread.joinable()) acceptThread.join();
        std::vector<std::unique_ptr<Connection>> all;
        {
            std::lock_guard lock(connMu);
            for (auto& c : connections)
                if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);  // unblocks a send to a client that stopped reading
            // The list is moved out so the joins happen without connMu: each ending thread takes
            // that lock in closeConnection and would otherwise deadlock with this one. `all` keeps
            // the Connection objects alive until their threads are done.
            all.swap(connections);
        }
        for (auto& c : all)
            if (c->thread.joinable()) c->thread.join();
        // Closed after the joins, because until then the threads may still poll these descriptors
        // and the system could reuse the numbers.
        if (listenFd >= 0) close(listenFd);
        if (wakeFd >= 0) close(wakeFd);
        listenFd = wakeFd = -1;
        running = false;
        // Ends a waitForRequests that would otherwise sit out its timeout; its condition looks at
        // `stopping` too.
        arrived.notify_all();
    }

    // Waits up to `seconds`; answers true when the server is stopping.
    bool sleepUnlessStopped(double seconds) {
        // Without a delay there is no poll, just the current state of the flag.
        if (seconds <= 0) return stopping;
        pollfd p{wakeFd, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!stopping) {
            // Worked out again on each pass, so a poll cut short by a signal does not change the
            // total wait. The cast drops fractions, so less than 1 ms left counts as done.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            poll(&p, 1, int(left.count()));
        }
        return true;
    }

    // Joining under the lock cannot deadlock here: `done` is set while closeConnection holds
    // connMu, so a thread seen as done by the holder has already released it.
    void reapFinished() {  // connMu held
        for (auto it = connections.begin(); it != connections.end();) {
            if ((*it)->done->load()) {
                if ((*it)->thread.joinable()) (*it)->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    void acceptLoop() {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        while (!stopping) {
            if (poll(fds, 2, -1) < 0) continue;
            // The stop signal is looked at before the listening socket, so a connection arriving
            // at the same moment is not taken on.
            if (stopping || (fds[1].revents & POLLIN)) break;
            if (!(fds[0].revents & POLLIN)) continue;
            int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // Held until the thread is stored in its Connection, so even one that finishes
            // immediately cannot be marked done before then.
            std::lock_guard lock(connMu);
            // Finished connections are cleaned up when a new one comes in, so the list does not
            // grow with a client that reconnects often.
            reapFinished();
            auto conn = std::make_unique<Connection>();
            conn->fd = fd;
            Connection* raw = conn.get();
            connections.push_back(std::move(conn));
            raw->thread = std::thread([this, raw] { serveConnection(raw); });
        }
    }

    // The last act of a connection's thread. Closing and setting -1 happen under the same lock as
    // the shutdown in stop(), which therefore cannot hit a descriptor number that has since been
    // reused.
    void closeConnection(Connection* c) {
        std::lock_guard lock(connMu);
        if (c->fd >= 0) close(c->fd);
        c->fd = -1;
        c->done->store(true);
    }

    // Reads more bytes into buf; false when the client left or the server stops.
    bool readMore(int fd, std::string& buf) {
        // The socket is blocking, so waiting happens in poll, where the wake descriptor can end
        // it, and not in recv.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        while (true) {
            if (stopping) return false;
            if (poll(fds, 2, -1) < 0) continue;
            if (stopping || (fds[1].revents & POLLIN)) return false;
            // A hangup or error also leaves the loop, so that recv reports it as a return of 0 or
            // less.
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) break;
        }
        char chunk[16384];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf.append(chunk, size_t(n));
        return true;
    }

    bool sendAll(int fd, std::string_view data) {
        while (!data.empty()) {
            if (stopping) return false;
            // MSG_NOSIGNAL turns a write to a departed client into an error return; the default
            // SIGPIPE would kill the test process. send may take part of the data, hence the loop.
            ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(size_t(n));
        }
        return true;
    }

    // Reads one request from the connection; false when there is none (client gone, bad input, stop).
    bool readRequest(int fd, std::string& buf, RecordedRequest& req) {
        size_t headEnd;
        // `buf` outlives the call: it may already hold bytes of this request that came in with the
        // previous one, so it is searched before any read.
        while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
            if (buf.size() > kMaxHeadBytes || !readMore(fd, buf)) return false;
        }
        std::string_view head(buf.data(), headEnd);
        auto lineEnd = head.find("\r\n");
        std::string_view requestLine = head.substr(0, lineEnd);
        auto sp1 = requestLine.find(' ');
        // The target lies between the first and the last space. In "GET /a?b=1 HTTP/1.1" these are
        // at 3 and 10, so the target is the 6 characters from 4 on. Fewer than two spaces ends the
        // connection.
        auto sp2 = requestLine.rfind(' ');
        if (sp1 == std::string_view::npos || sp2 == sp1) return false;
        req.method = std::string(requestLine.substr(0, sp1));
        req.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
        auto q = req.target.find('?');
        req.path = req.target.substr(0, q);
        req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
        req.queryParams = parseURLEncoded(req.query);

        // A request line with no headers after it leaves nothing to scan.
        std::string_view rest = lineEnd == std::string_view::npos ? std::string_view{} : head.substr(lineEnd + 2);
        while (!rest.empty()) {
            auto e = rest.find("\r\n");
            std::string_view line = rest.substr(0, e);
            auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
                req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
            }
            if (e == std::string_view::npos) break;
            rest.remove_prefix(e + 2);
        }
        // Must come after the header loop, because `head`, `rest` and `line` are views into this
        // buffer. The 4 is the blank line's two CRLFs.
        buf.erase(0, headEnd + 4);

        // Such a client may hold the body back until it gets this interim answer, so it goes out
        // before the body is read.
        if (namesEqual(req.header("Expect"), "100-continue") && !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
            return false;

        if (req.header("Transfer-Encoding").find("chunked") != std::string::npos) {
            while (true) {
                size_t e;
                while ((e = buf.find("\r\n")) == std::string::npos)
                    if (!readMore(fd, buf)) return false;
                // Parsed as hex, stopping at the first other character, so a chunk extension after
                // ";" is ignored.
                size_t size = std::strtoul(buf.substr(0, e).c_str(), nullptr, 16);
                buf.erase(0, e + 2);
                // The 2 is the CRLF after the data. For "4\r\nWiki\r\n0\r\n\r\n" the first round
                // waits for 6 bytes and keeps 4; the second has size 0, removes the final CRLF and
                // ends.
                while (buf.size() < size + 2)
                    if (!readMore(fd, buf)) return false;
                req.body.append(buf, 0, size);
                buf.erase(0, size + 2);
                if (size == 0) break;  // trailers are not used by our client
            }
        } else if (auto length = req.header("Content-Length"); !length.empty()) {
            size_t size = std::strtoul(length.c_str(), nullptr, 10);
            while (buf.size() < size)
                if (!readMore(fd, buf)) return false;
            req.body = buf.substr(0, size);
            // Bytes past the declared length stay in the buffer as the start of the next request.
            buf.erase(0, size);
        }
        if (req.header("Content-Type").starts_with("application/x-www-form-urlencoded"))
            req.formFields = parseURLEncoded(req.body);
        return true;
    }

    Reply route(const RecordedRequest& req) {
        Handler handler;
        {
            std::lock_guard lock(mu);
            // Goes from the newest route to the oldest, which is what lets a later registration
            // override an earlier one, even a broad prefix over an exact path.
            for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
                if (it->method != "*" && it->method != req.method) continue;
                bool hit = false;
                switch (it->match) {
                    case Match::Exact: hit = req.path == it->path; break;
                    case Match::Prefix: hit = req.path.starts_with(it->path); break;
                    // regex_match needs the whole path to fit: "/a" does not match "/a/b".
                    case Match::Regex: hit = std::regex_match(req.path, it->regex); break;
                }
                if (hit) {
                    handler = it->handler;
                    break;
                }
            }
        }
        if (!handler) return Reply::text("no route", 404);
        // Called on a copy after the lock is released, so a handler may block, add routes or read
        // requests() without holding up or deadlocking the others.
        return handler(req);
    }

    // Sends the reply; false when the connection must end.
    bool respond(int fd, const Reply& reply, const RecordedRequest& req, bool keepAlive) {
        // The cases are tried in order: delay, close, raw bytes, then a regular reply. The delay
        // thus applies to dropped and raw replies too.
        if (sleepUnlessStopped(reply.delaySeconds)) return false;
        if (reply.closeWithoutReply) return false;
        if (!reply.raw.empty()) {
            sendAll(fd, reply.raw);
            return false;
        }
        // Compressed before the length is taken, so Content-Length and the stall and chunk sizes
        // count bytes as sent.
        std::string body = reply.gzip ? gzipCompress(reply.body) : reply.body;
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
        if (!reply.contentType.empty()) head += "Content-Type: " + reply.contentType + "\r\n";
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        if (reply.gzip) head += "Content-Encoding: gzip\r\n";
        for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
        head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        // Cleared after Content-Length is written, so a HEAD answer announces the size a GET would
        // have had.
        if (req.method == "HEAD") body.clear();

        if (reply.stallAfterBytes >= 0) {
            // The head has already announced the full length, so the client goes on waiting for
            // the rest. 0 sends the head alone, and a count past the end sends the whole body.
            // Stalling takes precedence over trickling.
            size_t part = std::min(body.size(), size_t(reply.stallAfterBytes));
            if (!sendAll(fd, head) || !sendAll(fd, std::string_view(body).substr(0, part))) return false;
            // Hang until the client gives up or the server stops.
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            char sink[4096];
            while (!stopping) {
                if (poll(fds, 2, -1) < 0) continue;
                if (fds[1].revents & POLLIN) break;
                // Whatever the client still sends is thrown away; a recv of 0 or less means it has
                // left.
                if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
                    if (recv(fd, sink, sizeof sink, 0) <= 0) break;
            }
            return false;
        }
        if (reply.chunkBytes > 0) {
            if (!sendAll(fd, head)) return false;
            // Timed pieces under a plain Content-Length, not chunked transfer coding. 10 bytes
            // with chunkBytes 4 go out as 4, 4 and 2, with a wait before the second and the third.
            for (size_t at = 0; at < body.size(); at += reply.chunkBytes) {
                if (at > 0 && sleepUnlessStopped(reply.chunkIntervalSeconds)) return false;
                if (!sendAll(fd, std::string_view(body).substr(at, reply.chunkBytes))) return false;
            }
            return true;
        }
        return sendAll(fd, head + body);
    }

    void serveConnection(Connection* c) {
        int fd = c->fd;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        std::string buf;
        // Counted after each answer (a connection waiting for its next request takes no CPU).
        int64_t counted = threadCpuNanos();
        auto count = [&] {
            const int64_t now = threadCpuNanos();
            servingNanos += now - counted;
            counted = now;
        };
        while (!stopping) {
            RecordedRequest req;
            req.clientPort = ntohs(peer.sin_port);
            if (!readRequest(fd, buf, req)) break;
            {
                std::lock_guard lock(mu);
                // Recorded before the handler runs, so a test can see a request whose reply is
                // still delayed or held. It also means waitForRequests may return before the
                // client has its answer.
                requests.push_back(req);
            }
            arrived.notify_all();
            Reply reply = route(req);
            bool keepAlive = !namesEqual(req.header("Connection"), "close");
            const bool answered = respond(fd, reply, req, keepAlive);
            count();
            // Leaves when the reply ended the connection or the client asked to close; otherwise
            // the same thread and buffer serve the next request.
            if (!answered || !keepAlive) break;
        }
        // Takes in the CPU spent on a last read that brought no request.
        count();
        closeConnection(c);
    }

    void addRoute(const std::string& method, Match match, const std::string& path, Handler handler) {
        Route r{method, match, path, {}, std::move(handler)};
        // Compiled before the lock is taken, so a malformed pattern throws in the test's own
        // thread and leaves the routes untouched.
        if (match == Match::Regex) r.regex = std::regex(path);
        std::lock_guard lock(mu);
        routes.push_back(std::move(r));
    }
};

namespace {
// Under ThreadSanitizer every report is symbolized before it can be found suppressed (fontconfig's threads
// give some in every process that lays out text), and the first symbolization reads the program's debug
// lines: seconds, which landing inside a case's timed wait failed it. A service is made before any case
// waits on the clock, so that cost is paid here, once a process.
void readSymbolsOnce() {
#ifdef KUV_TEST_TSAN
    // The symbolized text is discarded; what matters is that the sanitizer has loaded its symbols
    // by the time the call returns.
    static std::once_flag once;
    std::call_once(once, [] {
        char line[256];
        __sanitizer_symbolize_pc(reinterpret_cast<void*>(&readSymbolsOnce), "%F %L", line, sizeof line);
    });
#endif
}
}  // namespace

FakeService::FakeService() : impl_(std::make_shared<Impl>()) {
    readSymbolsOnce();
    // The result is not passed on; isRunning() tells whether the port was bound.
    impl_->start();
}

FakeService::FakeService(int port) : impl_(std::make_shared<Impl>()) {
    readSymbolsOnce();
    impl_->start(port);
}

FakeService::~FakeService() { impl_->stop(); }

// stop() sets `stopping` first and clears `running` last, so this turns false as soon as a stop
// begins.
bool FakeService::isRunning() const { return impl_->running && !impl_->stopping; }
int FakeService::port() const { return impl_->port; }
std::string FakeService::baseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeService::on(const std::string& method, const std::string& path, Reply reply) {
    // The reply is captured by value, so each matching request gets a fresh copy of it.
    on(method, path, Handler([reply](const RecordedRequest&) { return reply; }));
}
void FakeService::on(const std::string& method, const std::string& path, Handler handler) {
    impl_->addRoute(method, Impl::Match::Exact, path, std::move(handler));
}
void FakeService::onPrefix(const std::string& method, const std::string& prefix, Reply reply) {
    onPrefix(method, prefix, Handler([reply](const RecordedRequest&) { return reply; }));
}
void FakeService::onPrefix(const std::string& method, const std::string& prefix, Handler handler) {
    impl_->addRoute(method, Impl::Match::Prefix, prefix, std::move(handler));
}
void FakeService::onRegex(const std::string& method, const std::string& pattern, Handler handler) {
    impl_->addRoute(method, Impl::Match::Regex, pattern, std::move(handler));
}
void FakeService::clearRoutes() {
    std::lock_guard lock(impl_->mu);
    impl_->routes.clear();
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(impl_->mu);
    // A copy made under the lock, so the test can walk through it while more requests arrive.
    return impl_->requests;
}
double FakeService::servingCpuSeconds() const { return double(impl_->servingNanos.load()) / 1e9; }
size_t FakeService::requestCount() const {
    std::lock_guard lock(impl_->mu);
    return impl_->requests.size();
}
RecordedRequest FakeService::lastRequest() const {
    std::lock_guard lock(impl_->mu);
    return impl_->requests.empty() ? RecordedRequest{} : impl_->requests.back();
}
RecordedRequest FakeService::lastRequest(std::string_view path) const {
    std::lock_guard lock(impl_->mu);
    for (auto it = impl_->requests.rbegin(); it != impl_->requests.rend(); ++it)
        if (it->path == path) return *it;
    return {};
}
// `n` counts what was recorded since the last clearRequests(), not since this call: with 2 already
// there, waiting for one more takes n = 3. The count is checked again after the wait because a
// stop ends it too.
bool FakeService::waitForRequests(size_t n, double timeoutSeconds) const {
    std::unique_lock lock(impl_->mu);
    return impl_->arrived.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                   [&] { return impl_->requests.size() >= n || impl_->stopping; }) &&
           impl_->requests.size() >= n;
}
void FakeService::clearRequests() {
    std::lock_guard lock(impl_->mu);
    impl_->requests.clear();
}

void FakeService::stop() { impl_->stop(); }

bool FakeService::restart() {
    const int port = impl_->port;
    impl_->stop();
    // start() does not touch the routes, the recorded requests or the CPU total, so they carry
    // over.
    return impl_->start(port);
}

}  // namespace kuvtest
