#include "LenientServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

namespace sample {

namespace {

// Longest request line looked at; a longer one goes to the library as it came (which refuses it).
constexpr size_t kMaxRequestLine = 8192;
// How often a connection waiting for its next request looks whether the server stops.
constexpr int kIdleSliceMs = 10;

bool waitFor(socket_t sock, short events, int timeoutMs) {
    pollfd p{sock, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

int millis(time_t sec, time_t usec) { return int(sec * 1000 + usec / 1000); }

void addressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
        inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        port = ntohs(a.sin6_port);
    }
    ip = text;
}

// A connection's socket as the library reads it, with the bytes already taken from the socket (the
// mended request line and whatever came with it) handed out first.
class MendingStream : public httplib::Stream {
public:
    MendingStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs)
        : sock_(sock), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

    bool is_readable() const override { return pos_ < buffer_.size() || waitFor(sock_, POLLIN, readTimeoutMs_); }
    bool is_writable() const override { return waitFor(sock_, POLLOUT, writeTimeoutMs_); }

    ssize_t read(char* ptr, size_t size) override {
        if (pos_ < buffer_.size()) {
            const size_t n = std::min(size, buffer_.size() - pos_);
            std::memcpy(ptr, buffer_.data() + pos_, n);
            pos_ += n;
            if (pos_ == buffer_.size()) {
                buffer_.clear();
                pos_ = 0;
            }
            return ssize_t(n);
        }
        return receive(ptr, size, readTimeoutMs_);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        for (;;) {
            const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) addressOf(addr, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) addressOf(addr, ip, port);
    }
    socket_t socket() const override { return sock_; }

    // Waits up to `timeoutMs` for the next request to begin, giving up early when `running` turns false.
    bool waitForRequest(int timeoutMs, const std::function<bool()>& running) const {
        if (pos_ < buffer_.size()) return true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (running()) {
            if (waitFor(sock_, POLLIN, kIdleSliceMs)) return true;
            if (std::chrono::steady_clock::now() > until) return false;
        }
        return false;
    }

    // Takes the next request line from the socket and mends it. False when the peer closed or stalled
    // before a whole line arrived.
    bool mendNextRequestLine() {
        if (pos_ > 0) {
            buffer_.erase(0, pos_);
            pos_ = 0;
        }
        size_t end;
        while ((end = buffer_.find('\n')) == std::string::npos) {
            if (buffer_.size() >= kMaxRequestLine) return true;
            char chunk[4096];
            const ssize_t n = receive(chunk, sizeof chunk, readTimeoutMs_);
            if (n <= 0) return false;
            buffer_.append(chunk, size_t(n));
        }
        buffer_.replace(0, end, LenientServer::mendRequestLine(buffer_.substr(0, end)));
        return true;
    }

private:
    ssize_t receive(char* ptr, size_t size, int timeoutMs) {
        if (!waitFor(sock_, POLLIN, timeoutMs)) return -1;
        for (;;) {
            const ssize_t n = ::recv(sock_, ptr, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    socket_t sock_;
    int readTimeoutMs_, writeTimeoutMs_;
    std::string buffer_;
    size_t pos_ = 0;
};

}  // namespace

std::string LenientServer::mendRequestLine(const std::string& line) {
    // "METHOD SP target SP version": only the target's query is touched.
    const size_t start = line.find(' ');
    if (start == std::string::npos) return line;
    const size_t stop = line.find(' ', start + 1);
    const size_t targetEnd = stop == std::string::npos ? line.size() : stop;
    const size_t query = line.find('?', start + 1);
    if (query == std::string::npos || query >= targetEnd) return line;
    std::string out = line;
    for (size_t i = query + 1; i < targetEnd; ++i)
        if (out[i] == '?') out[i] = '&';
    return out;
}

bool LenientServer::process_and_close_socket(socket_t sock) {
    MendingStream strm(sock, millis(read_timeout_sec_, read_timeout_usec_), millis(write_timeout_sec_, write_timeout_usec_));
    const auto running = [this] { return svr_sock_ != INVALID_SOCKET; };
    bool ret = false;
    for (size_t left = keep_alive_max_count_; left > 0 && running(); --left) {
        if (!strm.waitForRequest(int(keep_alive_timeout_sec_ * 1000), running)) break;
        if (!strm.mendNextRequestLine()) break;
        bool closed = false;
        ret = process_request(strm, left == 1, closed, nullptr);
        if (!ret || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ret;
}

}  // namespace sample
