#include "platform/foundation/SingleClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"

namespace platform::singleclient {

namespace {

constexpr char kAskToPresent[] = "present\n";
constexpr char kAnswerFront[] = "front\n";
constexpr char kAnswerNoWindow[] = "nowindow\n";

// The socket's address; nothing when the path does not fit one (the later start then only says that
// the client runs).
std::optional<sockaddr_un> clientSocketAddress(const std::string& root) {
    const std::string path = files::join(root, kSocketName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

void sendClientText(int fd, const char* text) {
    const size_t size = std::strlen(text);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(fd, text + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

// Reads up to a newline or `limit` bytes, waiting at most until the deadline.
std::string receiveClientLine(int fd, std::chrono::steady_clock::time_point deadline, size_t limit = 64) {
    std::string line;
    while (line.size() < limit && (line.empty() || line.back() != '\n')) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char c = 0;
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line += c;
    }
    return line;
}

}  // namespace

namespace {

// The lock file when a plain file stands at its name (made when nothing does); -1 otherwise, with errno
// EEXIST when something else stands there (a link, a folder, a pipe) that the client may replace.
int openLockFile(int rootFd) {
    // No link followed, and no wait on a pipe planted there.
    const int fd = ::openat(rootFd, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO) errno = EEXIST;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

// Replaces what stands at the lock's name with the lock file. Two starts may find the same planted entry:
// the replacement is done under a lock on the sandbox's folder, so that one start never removes the
// lock file another has just made and locked (a plain file there is never removed).
int replaceAndOpenLockFile(int rootFd, const std::string& root) {
    if (::flock(rootFd, LOCK_EX) != 0) return -1;
    int fd = openLockFile(rootFd);
    if (fd < 0 && errno == EEXIST) {
        struct stat st;
        // Only while no plain file stands there: another start may have replaced the entry meanwhile.
        if (::fstatat(rootFd, kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
            // A link goes as the link, a folder with what is in it, no link inside followed.
            files::removeAll(files::join(root, kLockName));
        }
        fd = openLockFile(rootFd);
    }
    const int saved = errno;
    ::flock(rootFd, LOCK_UN);
    errno = saved;
    return fd;
}

}  // namespace

Claim claim(const std::string& root) {
    files::makeDirectories(root);
    // The lock's folder as it is now: what is done below is done in it, whatever is swapped for its path.
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return Claim::Failed;
    // Kept open for the process's life; not handed to the programs it starts (the web engine's).
    int fd = openLockFile(rootFd);
    if (fd < 0 && errno == EEXIST) fd = replaceAndOpenLockFile(rootFd, root);
    ::close(rootFd);
    if (fd < 0) return Claim::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Claim::Ours;
    const bool taken = errno == EWOULDBLOCK;
    ::close(fd);
    return taken ? Claim::Running : Claim::Failed;
}

void answerLaterStarts(const std::string& root, bool windowed, std::function<void()> present) {
    auto address = clientSocketAddress(root);
    if (!address) return;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return;
    // What an earlier client left (killed before it could remove it); the lock says none is running.
    ::unlink(address->sun_path);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::listen(listener, 4) != 0) {
        ::close(listener);
        return;
    }
    std::thread([listener, windowed, present = std::move(present)] {
        for (;;) {
            const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            if (receiveClientLine(peer, deadline) == kAskToPresent) {
                if (present) RunLoop::main().post(present);
                sendClientText(peer, windowed ? kAnswerFront : kAnswerNoWindow);
            }
            ::close(peer);
        }
    }).detach();
}

std::optional<bool> askRunningClient(const std::string& root, double timeoutSeconds) {
    auto address = clientSocketAddress(root);
    if (!address) return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<bool> answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
        sendClientText(fd, kAskToPresent);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
        const std::string reply = receiveClientLine(fd, deadline);
        if (reply == kAnswerFront) answer = true;
        else if (reply == kAnswerNoWindow) answer = false;
    }
    ::close(fd);
    return answer;
}

}  // namespace platform::singleclient
