#include "platform/foundation/SingleClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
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

// What the lock's name holds, once opened.
enum class Found {
    Lock,        // a plain file, open
    Odd,         // a link, a folder, a pipe: the client may replace it
    Unopenable,  // a plain file this user may not open at all (another user's)
    Failed,      // nothing can be opened or made there (errno says why)
};

// Opens the lock file when a plain file stands at its name (made when nothing does). The lock is
// advisory and needs no write access: a file this user may not write (made by a start run as another
// user, or read-only) is opened for reading.
Found openLockFile(int rootFd, int& fd) {
    // No link followed, and no wait on a pipe planted there.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    fd = ::openat(rootFd, kLockName, O_RDWR | O_CREAT | kFlags, 0600);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        const int denied = errno;
        fd = ::openat(rootFd, kLockName, O_RDONLY | kFlags);
        if (fd < 0 && errno == ENOENT) errno = denied;  // nothing there, and none may be made
    }
    if (fd < 0) {
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return Found::Odd;
        if (errno == EACCES || errno == EPERM) {
            struct stat st;
            if (::fstatat(rootFd, kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EACCES;
                return S_ISREG(st.st_mode) ? Found::Unopenable : Found::Odd;
            }
            errno = EACCES;
        }
        return Found::Failed;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fd = -1;
        return Found::Odd;
    }
    return Found::Lock;
}

// Whether any process holds (or waits for) a lock on the file, as the kernel lists them; nothing when
// the list cannot be read.
std::optional<bool> lockedByAnyone(const struct stat& st) {
    const std::optional<std::string> list = files::read("/proc/locks");
    if (!list) return std::nullopt;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, " %02x:%02x:%llu ", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return list->find(wanted) != std::string::npos;
}

// Takes the lock on the sandbox's folder, waiting at most kFolderLockSeconds.
bool lockFolder(int rootFd) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kFolderLockSeconds);
    for (;;) {
        if (::flock(rootFd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Moves a folder found at the lock's name aside, under a name no entry has, keeping all it holds.
bool setFolderAside(int rootFd) {
    for (int n = 0; n < 100; ++n) {
        const std::string name = n == 0 ? std::string(kSetAsideName) : std::string(kSetAsideName) + "-" + std::to_string(n);
        if (::renameat2(rootFd, kLockName, rootFd, name.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

struct Opened {
    Claim refusedOr = Claim::Refused;  // Running when another client holds what stands there
    int fd = -1;
    std::string why;
};

// Replaces what stands at the lock's name with the lock file. Two starts may find the same entry: the
// replacement is done under a lock on the sandbox's folder, so that one start never removes the lock
// file another has just made and locked.
Opened replaceAndOpenLockFile(int rootFd, const std::string& root) {
    Opened out;
    if (!lockFolder(rootFd)) {
        out.why = "another program holds a lock on the sandbox's folder " + root +
                  " (a start that could not finish?); end it, or start on another sandbox (--home)";
        return out;
    }
    const std::string lockPath = files::join(root, kLockName);
    Found found = openLockFile(rootFd, out.fd);
    // Another start may have replaced the entry meanwhile: only what is still there is replaced.
    struct stat st;
    if (found == Found::Odd && ::fstatat(rootFd, kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        bool cleared;
        if (S_ISDIR(st.st_mode)) {
            cleared = setFolderAside(rootFd);
            if (cleared)
                logf(LogLevel::Warning, "a folder stood at the lock's name %s; it is kept, with all it holds, beside it as %s…",
                     lockPath.c_str(), kSetAsideName);
        } else {
            cleared = ::unlinkat(rootFd, kLockName, 0) == 0;  // a link as the link, a pipe: nothing held
        }
        found = cleared ? openLockFile(rootFd, out.fd) : Found::Failed;
    } else if (found == Found::Odd) {
        found = openLockFile(rootFd, out.fd);  // gone meanwhile
    } else if (found == Found::Unopenable && ::fstatat(rootFd, kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Made by a start run as another user: while its client runs it holds a lock on it.
        const auto locked = lockedByAnyone(st);
        if (locked && *locked) {
            out.refusedOr = Claim::Running;
        } else if (locked && ::unlinkat(rootFd, kLockName, 0) == 0) {
            logf(LogLevel::Warning, "the lock file %s belonged to another user and no client held it; it is made anew",
                 lockPath.c_str());
            found = openLockFile(rootFd, out.fd);
        } else if (!locked) {
            out.why = "the lock file " + lockPath + " belongs to another user, and whether a client of theirs runs " +
                      "cannot be read (/proc/locks); remove it, then start again";
        }
    } else if (found == Found::Unopenable) {
        found = openLockFile(rootFd, out.fd);  // gone meanwhile
    }
    const int saved = errno;
    ::flock(rootFd, LOCK_UN);
    if (found != Found::Lock && out.fd >= 0) {
        ::close(out.fd);
        out.fd = -1;
    }
    if (out.fd < 0 && out.refusedOr == Claim::Refused && out.why.empty())
        out.why = "the lock file " + lockPath + " cannot be opened or made anew (" + std::strerror(saved) +
                  "); remove it, then start again";
    return out;
}

}  // namespace

Claim claim(const std::string& root, std::string* why) {
    auto refuse = [&](std::string text) {
        if (why) *why = std::move(text);
        return Claim::Refused;
    };
    files::makeDirectories(root);
    // The lock's folder as it is now: what is done below is done in it, whatever is swapped for its path.
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return refuse("the sandbox " + root + " cannot be opened (" + std::strerror(errno) + ")");
    // Kept open for the process's life; not handed to the programs it starts (the web engine's).
    int fd = -1;
    const Found found = openLockFile(rootFd, fd);
    if (found == Found::Odd || found == Found::Unopenable) {
        Opened opened = replaceAndOpenLockFile(rootFd, root);
        if (opened.fd < 0) {
            ::close(rootFd);
            return opened.refusedOr == Claim::Running ? Claim::Running : refuse(std::move(opened.why));
        }
        fd = opened.fd;
    } else if (found == Found::Failed) {
        const int saved = errno;
        ::close(rootFd);
        return refuse("the lock file " + files::join(root, kLockName) + " cannot be made (" + std::strerror(saved) +
                      "): is the sandbox writable?");
    }
    ::close(rootFd);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Claim::Ours;
    const int saved = errno;
    ::close(fd);
    if (saved == EWOULDBLOCK) return Claim::Running;
    return refuse("the lock file " + files::join(root, kLockName) + " cannot be locked (" + std::strerror(saved) + ")");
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
