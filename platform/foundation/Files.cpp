#include "platform/foundation/Files.h"
#include "platform/foundation/AtomicTemporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/Value.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The sandbox root chosen by setRoot (empty: not chosen yet, the environment decides on first use).
std::mutex& sandboxMutex() {
    static std::mutex m;
    return m;
}
std::string& sandboxRoot() {
    static std::string root;
    return root;
}
std::atomic<uint64_t> sandboxGeneration{0};

// A standard directory is made on demand: tests remove whole roots between cases.
std::string ensured(const std::string& path) {
    if (!files::isDirectory(path)) files::makeDirectories(path);
    return path;
}

bool plainDirectoryAt(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The plain way, for the root and for paths outside the sandbox (the person's own).
bool makeDirectoriesAnywhere(const std::string& path) {
    if (path.empty()) return false;
    if (plainDirectoryAt(path)) return true;
    std::error_code ec;
    fs::create_directories(path, ec);
    return plainDirectoryAt(path);
}

// Made under the sandbox lock, before the root is chosen: the plain way (the root is the person's choice).
void makeStandardDirectories(const std::string& root) {
    for (const char* sub : {"Documents", "Library/Caches", "Library/Application Support", "Library/Preferences",
                            "tmp"}) {
        if (!makeDirectoriesAnywhere(files::join(root, sub)))
            logf(LogLevel::Warning, "sandbox: cannot make %s in %s", sub, root.c_str());
    }
}

// Large files go out in pieces of this size: one write of a whole picture has the kernel fill large
// fresh page-cache blocks, which measured about a quarter more CPU time for a download of forty
// chapters than pieces this size (what the curl program writes too).
constexpr size_t kWritePiece = size_t(16) << 10;

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, std::min(left, kWritePiece));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

double mtimeOf(const struct stat& st) {
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

FileInfo infoFrom(const std::string& path, const struct stat& st) {
    FileInfo fi;
    fi.name = files::lastPathComponent(path);
    fi.path = path;
    fi.isDirectory = S_ISDIR(st.st_mode);
    fi.size = fi.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    fi.modified = mtimeOf(st);
    return fi;
}

std::string stripTrailingSlashes(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

// ---- Sandbox ----

std::string Sandbox::defaultRoot() {
    std::string home = envText("KUV_HOME");
    if (!home.empty()) return stripTrailingSlashes(home);
    std::string xdg = envText("XDG_DATA_HOME");
    if (!xdg.empty()) return files::join(xdg, "kuv");
    std::string user = envText("HOME");
    if (user.empty()) user = "/tmp";
    return files::join(user, ".local/share/kuv");
}

std::string Sandbox::root() {
    std::lock_guard<std::mutex> lock(sandboxMutex());
    std::string& r = sandboxRoot();
    if (r.empty()) {
        r = defaultRoot();
        makeStandardDirectories(r);
    }
    return r;
}

void Sandbox::setRoot(const std::string& path) {
    std::string r = path.empty() ? defaultRoot() : stripTrailingSlashes(path);
    makeStandardDirectories(r);
    std::lock_guard<std::mutex> lock(sandboxMutex());
    sandboxRoot() = r;
    ++sandboxGeneration;
}

uint64_t Sandbox::generation() { return sandboxGeneration.load(); }

std::string Sandbox::documents() { return ensured(files::join(root(), "Documents")); }
std::string Sandbox::caches() { return ensured(files::join(root(), "Library/Caches")); }
std::string Sandbox::applicationSupport() { return ensured(files::join(root(), "Library/Application Support")); }
std::string Sandbox::temporary() { return ensured(files::join(root(), "tmp")); }
std::string Sandbox::library() { return ensured(files::join(root(), "Library")); }
std::string Sandbox::preferences() { return ensured(files::join(root(), "Library/Preferences")); }

// ---- Bundle ----

namespace {

std::mutex& bundleMutex() {
    static std::mutex m;
    return m;
}
std::string& bundleResourcesOverride() {
    static std::string p;
    return p;
}

std::string executableDirectory() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    return files::deletingLastPathComponent(buf);
}

// Info.json is read again only when its path, size or time changes; versions are asked for often.
struct InfoCache {
    std::string path;
    double modified = -1;
    uint64_t size = 0;
    Value info;
};

Value bundleInfo() {
    std::string path = files::join(Bundle::resourcesPath(), "Info.json");
    auto fi = files::info(path);
    std::lock_guard<std::mutex> lock(bundleMutex());
    static InfoCache cache;
    if (!fi) {
        cache = InfoCache{};
        return Value();
    }
    if (cache.path != path || cache.modified != fi->modified || cache.size != fi->size) {
        cache.path = path;
        cache.modified = fi->modified;
        cache.size = fi->size;
        auto bytes = files::read(path);
        cache.info = bytes ? Value::parseJSON(*bytes) : Value();
        if (!cache.info.isMap()) {
            logf(LogLevel::Warning, "bundle: %s is not a JSON object; using the default keys", path.c_str());
            cache.info = Value();
        }
    }
    return cache.info;
}

std::string infoText(const char* key, const char* fallback) {
    Value v = bundleInfo()[key];
    std::string s = v.isText() || v.isNumber() ? v.stringValue() : std::string();
    return s.empty() ? std::string(fallback) : s;
}

}  // namespace

std::string Bundle::resourcesPath() {
    {
        std::lock_guard<std::mutex> lock(bundleMutex());
        if (!bundleResourcesOverride().empty()) return bundleResourcesOverride();
    }
    std::string env = envText("KUV_RESOURCES");
    if (!env.empty()) return stripTrailingSlashes(env);
#ifdef KUV_SOURCE_RESOURCES_DIR
    if (files::isDirectory(KUV_SOURCE_RESOURCES_DIR)) return KUV_SOURCE_RESOURCES_DIR;
#endif
    return files::join(executableDirectory(), "resources");
}

void Bundle::setResourcesPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(bundleMutex());
    bundleResourcesOverride() = path.empty() ? std::string() : stripTrailingSlashes(path);
}

std::string Bundle::pathForResource(const std::string& name, const std::string& ext) {
    if (name.empty()) return "";
    std::string file = ext.empty() ? name : name + "." + ext;
    std::string path = files::join(resourcesPath(), file);
    return files::exists(path) ? path : "";
}

std::string Bundle::identifier() { return infoText("CFBundleIdentifier", "com.kuv.comic"); }
std::string Bundle::shortVersion() { return infoText("CFBundleShortVersionString", "1.0"); }
std::string Bundle::buildVersion() { return infoText("CFBundleVersion", "1"); }

// ---- files ----

namespace files {

std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    size_t end = a.size();
    while (end > 1 && a[end - 1] == '/') --end;
    size_t start = 0;
    while (start < b.size() && b[start] == '/') ++start;
    std::string out = a.substr(0, end);
    if (out != "/") out += '/';
    out += b.substr(start);
    return out;
}

bool isSafeId(std::string_view id, std::string_view suffix, std::initializer_list<std::string_view> reserved) {
    constexpr size_t kNameMax = 255;  // bytes of one file name on the file systems the sandbox lives on
    if (id.empty() || id.front() == '.' || id.size() + suffix.size() > kNameMax) return false;
    if (id.find('/') != std::string_view::npos || id.find('\0') != std::string_view::npos) return false;
    if (suffix.find('/') != std::string_view::npos || suffix.find('\0') != std::string_view::npos) return false;
    std::string name(id);
    name += suffix;
    for (std::string_view own : reserved)
        if (name == own) return false;
    return true;
}

std::optional<std::string> joinId(const std::string& dir, std::string_view id, std::string_view suffix,
                                  std::initializer_list<std::string_view> reserved) {
    if (dir.empty() || !isSafeId(id, suffix, reserved)) return std::nullopt;
    std::string name(id);
    name += suffix;
    return join(dir, name);
}

namespace {

// The sandbox root as chosen, without choosing or making it (empty: none chosen yet).
std::string chosenSandboxRoot() {
    std::lock_guard<std::mutex> lock(sandboxMutex());
    return sandboxRoot();
}

enum class OwnFolder { Outside, Refused, Missing, Reached };

std::mutex gFolderReachedMutex;
std::function<void(const std::string&)> gFolderReached;
std::atomic<bool> gFolderReachedHookSet{false};

void folderReachedForTests(const std::string& dir) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(gFolderReachedMutex);
        hook = gFolderReached;
    }
    if (hook) hook(dir);
}

// An open folder, closed when it goes.
struct OwnFolderFd {
    int fd = -1;
    OwnFolderFd() = default;
    explicit OwnFolderFd(int f) : fd(f) {}
    OwnFolderFd(const OwnFolderFd&) = delete;
    OwnFolderFd& operator=(const OwnFolderFd&) = delete;
    OwnFolderFd(OwnFolderFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    OwnFolderFd& operator=(OwnFolderFd&& o) noexcept {
        if (this != &o) {
            if (fd >= 0) ::close(fd);
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~OwnFolderFd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Walks from the sandbox root down to `dir`, each folder opened where it is (O_NOFOLLOW), making the
// missing ones when `make`. The client reaches below its root only through its own folders: a symbolic
// link (or a file) planted anywhere on the way is Refused, so nothing where it points is made, written
// or read. The root itself is the person's choice and is taken as it is. Outside: `dir` is not below
// the root. On Reached, `reached` holds the folder's descriptor: whatever is done in it is done
// relative to it, so a link swapped in for a folder after the walk is never followed.
OwnFolder walkOwnFolders(const std::string& dir, bool make, OwnFolderFd* reached = nullptr) {
    const std::string root = chosenSandboxRoot();
    const std::string d = stripTrailingSlashes(dir);
    if (root.empty() || d.empty()) return OwnFolder::Outside;
    const size_t start = root == "/" ? 1 : root.size() + 1;
    if (d != root &&
        (d.size() < start || d.compare(0, root.size(), root) != 0 || (root != "/" && d[root.size()] != '/')))
        return OwnFolder::Outside;
    if (make && !plainDirectoryAt(root) && !makeDirectoriesAnywhere(root)) return OwnFolder::Missing;
    OwnFolderFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.fd < 0) return OwnFolder::Missing;
    OwnFolder result = OwnFolder::Reached;
    size_t pos = start;
    while (d != root && pos <= d.size()) {
        size_t end = d.find('/', pos);
        if (end == std::string::npos) end = d.size();
        const std::string name = d.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            result = OwnFolder::Refused;
            break;
        }
        int next = ::openat(fd.fd, name.c_str(), kFolderFlags);
        if (next < 0 && errno == ENOENT) {
            if (!make) {
                result = OwnFolder::Missing;
                break;
            }
            if (::mkdirat(fd.fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
                result = OwnFolder::Missing;
                break;
            }
            next = ::openat(fd.fd, name.c_str(), kFolderFlags);
        }
        if (next < 0) {
            result = OwnFolder::Refused;
            break;
        }
        fd = OwnFolderFd(next);
        if (gFolderReachedHookSet.load(std::memory_order_relaxed)) folderReachedForTests(d.substr(0, end));
    }
    if (result == OwnFolder::Refused)
        logf(LogLevel::Warning, "files: a symbolic link or a file stands on the way to %s; nothing done there",
             d.c_str());
    if (result == OwnFolder::Reached && reached) *reached = std::move(fd);
    return result;
}

// A folder opened for work inside it: below the sandbox root through the walk (refused when a link or
// a file stands on the way), elsewhere as the person's path says.
struct OpenedFolder {
    OwnFolderFd fd;
    bool own = false;  // below the sandbox root: links there are not the client's files
    OwnFolder state = OwnFolder::Missing;
    bool ok() const { return fd.fd >= 0; }
};

OpenedFolder openFolder(const std::string& dir, bool make) {
    OpenedFolder out;
    out.state = walkOwnFolders(dir, make, &out.fd);
    out.own = out.state != OwnFolder::Outside;
    if (out.state == OwnFolder::Outside) {
        if (make) makeDirectoriesAnywhere(dir);
        out.fd = OwnFolderFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (out.fd.fd < 0) out.state = OwnFolder::Missing;
    }
    return out;
}

// The folder holding `path`, open, and the entry's name in it. Every call below resolves the path
// once, here, and then works relative to the descriptor.
struct EntryPlace {
    OpenedFolder folder;
    std::string name;
    bool ok() const { return folder.ok() && !name.empty(); }
    bool refused() const { return folder.state == OwnFolder::Refused; }
    int fd() const { return folder.fd.fd; }
};

EntryPlace placeOf(const std::string& path, bool make = false) {
    EntryPlace p;
    const std::string at = stripTrailingSlashes(path);
    if (at.empty()) return p;
    if (at == "/") {  // the file system's root, as itself
        p.name = ".";
        p.folder = openFolder("/", false);
        return p;
    }
    std::string dir = files::deletingLastPathComponent(at);
    if (dir.empty()) dir = ".";
    p.name = files::lastPathComponent(at);
    p.folder = openFolder(dir, make);
    // ".." would lead out of the folder just checked.
    if (p.folder.own && (p.name == ".." || p.name == ".")) {
        p.folder.state = OwnFolder::Refused;
        p.folder.fd = OwnFolderFd();
    }
    return p;
}

// The entry itself, never what a link there points at. Below the sandbox root a link is not one of the
// client's files and answers as absent; elsewhere the link is followed as the person meant.
bool statAt(const EntryPlace& p, struct stat& st) {
    if (!p.ok()) return false;
    if (p.folder.own) return ::fstatat(p.fd(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode);
    return ::fstatat(p.fd(), p.name.c_str(), &st, 0) == 0;
}

// Removes the entry `name` of the folder `dir` and all below it; a link goes as the link, no folder is
// entered through one.
bool removeTreeAt(int dir, const char* name) {
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir, name, 0) == 0 || errno == ENOENT;
    const int sub = ::openat(dir, name, kFolderFlags);
    if (sub < 0) return false;
    DIR* d = ::fdopendir(sub);
    if (!d) {
        ::close(sub);
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    for (const auto& n : names) ok = removeTreeAt(::dirfd(d), n.c_str()) && ok;
    ::closedir(d);
    return (::unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

// Each entry that is not a folder in the open folder `fd` (taken over) and in the folders below it down to
// `depth` levels, told with the folder it stands in (`dir`) and its own status (a link is told as the
// link): no folder is entered through a link, not even one put in place of a folder since it was looked at.
void walkTreeAt(int fd, int depth, const std::function<void(int dir, const char* name, const struct stat&)>& visit) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    while (struct dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st;
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            visit(::dirfd(d), e->d_name, st);
        } else if (depth > 0) {
            const int sub = ::openat(::dirfd(d), e->d_name, kFolderFlags);  // O_NOFOLLOW
            if (sub >= 0) walkTreeAt(sub, depth - 1, visit);
        }
    }
    ::closedir(d);
}

// Bytes of the regular files in the open folder `fd` (taken over) and below it, no link followed.
uint64_t sizeOfTreeAt(int fd) {
    uint64_t total = 0;
    walkTreeAt(fd, std::numeric_limits<int>::max(), [&](int, const char*, const struct stat& st) {
        if (S_ISREG(st.st_mode)) total += static_cast<uint64_t>(st.st_size);
    });
    return total;
}

// Copies the regular file open as `in` to a new entry `name` of `dir` (made with O_EXCL, so nothing
// that is there, a link included, is written through).
bool copyFileFd(int in, const struct stat& st, int dir, const char* name) {
    const int out = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!writeAll(out, std::string(buf, static_cast<size_t>(n)))) {
            ok = false;
            break;
        }
    }
    ok = ::fchmod(out, st.st_mode & 07777) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    return ok;
}

// Copies the entry open as `in` (taken over) to `name` in `dir`: files and folders only; a link met
// inside a copied folder fails the copy (the client copies no link into its sandbox, nor out of it).
bool copyTreeFd(int in, int dir, const char* name) {
    struct stat st;
    if (::fstat(in, &st) != 0) {
        ::close(in);
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        const bool ok = copyFileFd(in, st, dir, name);
        ::close(in);
        return ok;
    }
    if (!S_ISDIR(st.st_mode) || ::mkdirat(dir, name, 0700) != 0) {
        ::close(in);
        return false;
    }
    const int made = ::openat(dir, name, kFolderFlags);
    DIR* d = ::fdopendir(in);
    if (!d || made < 0) {
        if (d) ::closedir(d); else ::close(in);
        if (made >= 0) ::close(made);
        return false;
    }
    bool ok = true;
    while (ok) {
        struct dirent* e = ::readdir(d);
        if (!e) break;
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        ok = sub >= 0 && copyTreeFd(sub, made, e->d_name);
    }
    ok = ::fchmod(made, st.st_mode & 07777) == 0 && ok;
    ::closedir(d);
    ::close(made);
    return ok;
}

std::string randomTemporaryName() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char raw[6];
    if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
        static std::atomic<uint64_t> counter{0};
        uint64_t v = (static_cast<uint64_t>(::getpid()) << 32) ^ ++counter ^
                     static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (auto& c : raw) c = static_cast<unsigned char>(v >>= 5);
    }
    std::string name(kTemporaryPrefix);
    for (unsigned char c : raw) name += kLetters[c % (sizeof kLetters - 1)];
    return name;
}

}  // namespace

void setFolderReachedForTests(std::function<void(const std::string& dir)> reached) {
    std::lock_guard<std::mutex> lock(gFolderReachedMutex);
    gFolderReached = std::move(reached);
    gFolderReachedHookSet = static_cast<bool>(gFolderReached);
}

namespace {
std::mutex gDiskMutex;
std::optional<TestDisk> gDisk;
std::atomic<bool> gDiskSet{false};
thread_local int tLastWriteError = 0;

// What one write took from the test disk, given back unless kept (the write went through).
class DiskDraw {
public:
    DiskDraw() = default;
    DiskDraw(const DiskDraw&) = delete;
    DiskDraw& operator=(const DiskDraw&) = delete;
    ~DiskDraw() {
        if (!kept_) giveBack(bytes_, file_ ? 1 : 0);
    }
    // A new file; false (ENOSPC) when the disk has none left.
    bool takeFile() {
        if (!gDiskSet.load()) return true;
        std::lock_guard<std::mutex> lock(gDiskMutex);
        if (!gDisk) return true;
        if (gDisk->freeFiles == 0) return fail();
        --gDisk->freeFiles;
        file_ = true;
        return true;
    }
    // `n` bytes of space; false (ENOSPC) when fewer are left.
    bool takeBytes(uint64_t n) {
        if (!gDiskSet.load()) return true;
        std::lock_guard<std::mutex> lock(gDiskMutex);
        if (!gDisk) return true;
        if (gDisk->freeBytes < n) return fail();
        gDisk->freeBytes -= n;
        bytes_ += n;
        return true;
    }
    void keep() { kept_ = true; }
    // A file replaced or removed gives its space and its inode back.
    static void giveBack(uint64_t bytes, uint64_t fileCount) {
        if (!gDiskSet.load()) return;
        std::lock_guard<std::mutex> lock(gDiskMutex);
        if (!gDisk) return;
        gDisk->freeBytes += bytes;
        gDisk->freeFiles += fileCount;
    }

private:
    static bool fail() {
        errno = ENOSPC;
        return false;
    }
    uint64_t bytes_ = 0;
    bool file_ = false;
    bool kept_ = false;
};

// The size of the regular file `name` of the open folder, when there is one (what replacing or removing
// it gives back to the test disk).
std::optional<uint64_t> regularSizeAt(int dir, const char* name) {
    if (!gDiskSet.load()) return std::nullopt;
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}
}  // namespace

void setDiskForTests(std::optional<TestDisk> disk) {
    std::lock_guard<std::mutex> lock(gDiskMutex);
    gDisk = disk;
    gDiskSet = disk.has_value();
}

std::optional<TestDisk> diskForTests() {
    std::lock_guard<std::mutex> lock(gDiskMutex);
    return gDisk;
}

int lastWriteError() { return tLastWriteError; }

bool exists(const std::string& path) {
    struct stat st;
    return !path.empty() && statAt(placeOf(path), st);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && statAt(placeOf(path), st) && S_ISDIR(st.st_mode);
}

bool makeDirectories(const std::string& path) {
    if (path.empty()) return false;
    switch (walkOwnFolders(path, true)) {
        case OwnFolder::Reached: return true;
        case OwnFolder::Refused:
        case OwnFolder::Missing: return false;
        case OwnFolder::Outside: break;
    }
    return makeDirectoriesAnywhere(path);
}

bool removeAll(const std::string& path) {
    if (path.empty()) return false;
    // A symbolic link at the path goes as the link, and nothing where it points (links further down are
    // never followed either). A folder on the way that is missing leaves nothing to remove.
    EntryPlace p = placeOf(path);
    if (p.folder.state == OwnFolder::Missing) return true;
    return p.ok() && removeTreeAt(p.fd(), p.name.c_str());
}

bool removeFile(const std::string& path) {
    if (path.empty()) return false;
    EntryPlace p = placeOf(path);
    if (p.folder.state == OwnFolder::Missing) return true;
    if (!p.ok()) return false;
    const auto size = regularSizeAt(p.fd(), p.name.c_str());
    if (::unlinkat(p.fd(), p.name.c_str(), 0) == 0) {
        if (size) DiskDraw::giveBack(*size, 1);
        return true;
    }
    if (errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    return ::unlinkat(p.fd(), p.name.c_str(), AT_REMOVEDIR) == 0;  // an empty folder goes too
}

bool rename(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    EntryPlace a = placeOf(from), b = placeOf(to);
    return a.ok() && b.ok() && ::renameat(a.fd(), a.name.c_str(), b.fd(), b.name.c_str()) == 0;
}

bool copy(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    EntryPlace src = placeOf(from), dst = placeOf(to);
    if (!src.ok() || !dst.ok()) return false;
    // Below the sandbox root a link at the source is not the client's file; a file the person names
    // outside it is theirs to name through a link.
    const int in = ::openat(src.fd(), src.name.c_str(),
                            O_RDONLY | O_NONBLOCK | O_CLOEXEC | (src.folder.own ? O_NOFOLLOW : 0));
    if (in < 0) return false;
    struct stat st;
    if (::fstatat(dst.fd(), dst.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        ::close(in);
        return false;  // something (a link included) already stands there
    }
    if (!copyTreeFd(in, dst.fd(), dst.name.c_str())) {
        removeTreeAt(dst.fd(), dst.name.c_str());  // no half copy is left behind
        return false;
    }
    return true;
}

std::optional<std::string> read(const std::string& path) {
    if (path.empty()) return std::nullopt;
    EntryPlace p = placeOf(path);
    if (!p.ok()) return std::nullopt;
    // Below the sandbox root only a regular file of the client's own is read: a link planted there (to
    // a key of the person's, say) is refused, and a pipe cannot hold the read up.
    const int fd = ::openat(p.fd(), p.name.c_str(), O_RDONLY | O_CLOEXEC | (p.folder.own ? O_NOFOLLOW | O_NONBLOCK : 0));
    if (fd < 0) {
        if (p.folder.own && errno == ELOOP) logf(LogLevel::Warning, "files: %s is a symbolic link; not read", path.c_str());
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (p.folder.own && !S_ISREG(st.st_mode))) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<std::string> pathForOpening(const std::string& path) {
    EntryPlace p = placeOf(path);
    if (!p.ok()) return std::nullopt;
    struct stat st;
    if (::fstatat(p.fd(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        logf(LogLevel::Warning, "files: %s is a symbolic link; not opened", path.c_str());
        return std::nullopt;
    }
    // The folder's own path, as the kernel knows the folder opened (no link in it).
    char buf[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(p.fd());
    const ssize_t n = ::readlink(self.c_str(), buf, sizeof buf - 1);
    if (n <= 0 || buf[0] != '/') return std::nullopt;
    return join(std::string(buf, static_cast<size_t>(n)), p.name);
}

namespace {
std::mutex gWriteFailureMutex;
std::function<bool(const std::string&)> gWriteFailure;
bool writeShouldFail(const std::string& path) {
    std::lock_guard<std::mutex> lock(gWriteFailureMutex);
    return gWriteFailure && gWriteFailure(path);
}
}  // namespace

void setWriteFailureForTests(std::function<bool(const std::string& path)> fails) {
    std::lock_guard<std::mutex> lock(gWriteFailureMutex);
    gWriteFailure = std::move(fails);
}


namespace {

// The kernel's name for an open folder ("... (deleted)" once it is removed); nothing when it cannot say.
std::optional<std::string> kernelNameOf(int fd) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    char buf[4096];
    const ssize_t n = ::readlink(self, buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf || buf[0] != '/') return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

// The temporary file in the open folder `dir`, written, then renamed to `name`; `path` names the file for
// the tests' hooks. `stillThere`, when given, is asked right before the rename: false fails the write.
template <typename Check>
bool writeAtomicAt(int dir, const std::string& name, const std::string& path, const std::string& bytes, unsigned mode,
                   bool durable, const Check& stillThere) {
    tLastWriteError = 0;
    std::string tmp;
    int fd = -1;
    DiskDraw draw;
    if (!draw.takeFile()) {
        tLastWriteError = errno;
        return false;
    }
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        tmp = randomTemporaryName();
        fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            tLastWriteError = errno;
            return false;
        }
    }
    if (fd < 0) return false;
    const bool injectedFailure = writeShouldFail(path);  // asked with the temporary in place
    const bool fits = draw.takeBytes(bytes.size());
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 &&
              (injectedFailure || !fits ? (writeAll(fd, bytes.substr(0, bytes.size() / 2)), errno = ENOSPC, false)
                                        : writeAll(fd, bytes)) &&
              (!durable || ::fsync(fd) == 0);
    if (!ok) tLastWriteError = errno;
    ok = (::close(fd) == 0) && ok;
    const auto replaced = regularSizeAt(dir, name.c_str());
    // A link at the file itself is replaced, never written through.
    if (ok) ok = stillThere() && ::renameat(dir, tmp.c_str(), dir, name.c_str()) == 0;
    if (!ok) {
        if (tLastWriteError == 0) tLastWriteError = errno ? errno : EIO;
        ::unlinkat(dir, tmp.c_str(), 0);
        return false;
    }
    draw.keep();
    if (replaced) DiskDraw::giveBack(*replaced, 1);
    if (durable) ::fsync(dir);  // makes the rename itself durable
    return true;
}

}  // namespace

bool overwriteInPlace(const std::string& path, uint64_t offset, std::string_view bytes) {
    tLastWriteError = 0;
    EntryPlace p = placeOf(path);
    if (!p.ok()) return false;
    SaveScope saving;
    const int fd = ::openat(p.fd(), p.name.c_str(), O_WRONLY | O_CLOEXEC | (p.folder.own ? O_NOFOLLOW | O_NONBLOCK : 0));
    if (fd < 0) {
        tLastWriteError = errno;
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && offset + bytes.size() <= static_cast<uint64_t>(st.st_size);
    if (ok) {
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
        ok = ok && ::fdatasync(fd) == 0;
        if (!ok) tLastWriteError = errno;
    }
    ::close(fd);
    return ok;
}

bool makeReserveFile(const std::string& path, uint64_t bytes) {
    tLastWriteError = 0;
    if (path.empty() || path.back() == '/') return false;
    EntryPlace p = placeOf(path);
    if (!p.ok()) return false;
    DiskDraw draw;
    if (!draw.takeFile() || !draw.takeBytes(bytes)) {
        tLastWriteError = errno;
        return false;
    }
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        tmp = randomTemporaryName();
        fd = ::openat(p.fd(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            tLastWriteError = errno;
            return false;
        }
    }
    if (fd < 0) return false;
    // Allocated, not a hole: the space is the file's until it is removed. A file system that cannot
    // allocate ahead gets the bytes written.
    int rc = bytes == 0 ? 0 : ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    bool ok = rc == 0;
    if (!ok && rc != ENOSPC && rc != EDQUOT) {
        const std::string zeros(64 * 1024, '\0');
        ok = true;
        for (uint64_t done = 0; ok && done < bytes; done += zeros.size())
            ok = writeAll(fd, std::string_view(zeros).substr(0, static_cast<size_t>(std::min<uint64_t>(zeros.size(), bytes - done))));
        if (!ok) rc = errno;
    }
    if (!ok) tLastWriteError = rc;
    ok = (::close(fd) == 0) && ok;
    const auto replaced = regularSizeAt(p.fd(), p.name.c_str());
    if (ok) ok = ::renameat(p.fd(), tmp.c_str(), p.fd(), p.name.c_str()) == 0;
    if (!ok) {
        ::unlinkat(p.fd(), tmp.c_str(), 0);
        return false;
    }
    draw.keep();
    if (replaced) DiskDraw::giveBack(*replaced, 1);
    return true;
}

bool shrinkReserveFile(const std::string& path, uint64_t bytes) {
    EntryPlace p = placeOf(path);
    if (!p.ok()) return false;
    const int fd = ::openat(p.fd(), p.name.c_str(), O_WRONLY | O_CLOEXEC | (p.folder.own ? O_NOFOLLOW | O_NONBLOCK : 0));
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && bytes <= static_cast<uint64_t>(st.st_size) &&
              ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    ::close(fd);
    if (ok) DiskDraw::giveBack(static_cast<uint64_t>(st.st_size) - bytes, 0);
    return ok;
}

bool writeAtomic(const std::string& path, const std::string& bytes, unsigned mode, bool durable) {
    if (path.empty() || path.back() == '/') return false;
    SaveScope saving;  // the exit lets it end rather than leave a temporary file behind
    // The folder is opened once; the temporary file is made, renamed and synced relative to it, so a
    // link swapped in for the folder meanwhile is not followed. The temporary sits in the same folder so
    // that the rename cannot cross file systems; its name is the client's own pattern, the only one the
    // launch's sweep removes.
    EntryPlace p = placeOf(path);
    if (!p.ok()) return false;
    return writeAtomicAt(p.fd(), p.name, path, bytes, mode, durable, [] { return true; });
}

KeptFolder::KeptFolder(int fd, std::string path, std::string where)
    : fd_(fd), path_(std::move(path)), where_(std::move(where)) {}

KeptFolder::~KeptFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<KeptFolder> KeptFolder::open(const std::string& dir, bool make) {
    OwnFolderFd fd;
    if (walkOwnFolders(dir, make, &fd) != OwnFolder::Reached) return nullptr;
    auto where = kernelNameOf(fd.fd);
    if (!where) return nullptr;
    return std::shared_ptr<KeptFolder>(new KeptFolder(fd.release(), stripTrailingSlashes(dir), std::move(*where)));
}

std::optional<std::string> KeptFolder::entryName(const std::string& file) const {
    if (file.size() <= path_.size() + 1 || file.compare(0, path_.size(), path_) != 0 || file[path_.size()] != '/')
        return std::nullopt;
    std::string name = file.substr(path_.size() + 1);
    if (name[0] == '.' || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return std::nullopt;
    return name;
}

// The descriptor keeps the folder, not its place: this check is what keeps a file in the sandbox.
bool KeptFolder::stillInPlace() const {
    const auto now = kernelNameOf(fd_);
    if (now && *now == where_) return true;
    logf(LogLevel::Warning, "files: %s was removed, moved or replaced by a link; nothing written there",
         path_.c_str());
    return false;
}

bool KeptFolder::writeAtomic(const std::string& file, const std::string& bytes, unsigned mode, bool durable) const {
    const auto name = entryName(file);
    if (!name) return false;
    SaveScope saving;
    if (gFolderReachedHookSet.load(std::memory_order_relaxed)) folderReachedForTests(path_);
    return writeAtomicAt(fd_, *name, file, bytes, mode, durable, [this] { return stillInPlace(); });
}

std::unique_ptr<KeptFolder::NewFile> KeptFolder::newFile(const std::string& file, unsigned mode) const {
    auto name = entryName(file);
    if (!name) return nullptr;
    if (gFolderReachedHookSet.load(std::memory_order_relaxed)) folderReachedForTests(path_);
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        tmp = randomTemporaryName();
        fd = ::openat(fd_, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return nullptr;
    }
    if (fd < 0) return nullptr;
    if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
        ::close(fd);
        ::unlinkat(fd_, tmp.c_str(), 0);
        return nullptr;
    }
    return std::unique_ptr<NewFile>(
        new NewFile(shared_from_this(), fd, std::move(tmp), std::move(*name), writeShouldFail(file)));
}

KeptFolder::NewFile::NewFile(std::shared_ptr<const KeptFolder> folder, int fd, std::string tmp, std::string name,
                             bool injected)
    : folder_(std::move(folder)), fd_(fd), tmp_(std::move(tmp)), name_(std::move(name)), injected_(injected) {}

KeptFolder::NewFile::~NewFile() { drop(); }

void KeptFolder::NewFile::drop() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlinkat(folder_->fd_, tmp_.c_str(), 0);
}

bool KeptFolder::NewFile::write(std::string_view bytes) {
    if (failed_ || fd_ < 0) return false;
    if (head_.size() < 64) head_.append(bytes.substr(0, 64 - head_.size()));
    // A full disk (tests): part of the bytes goes, then the write fails as on a full file system.
    if (!failed_ && injected_) {
        writeAll(fd_, bytes.substr(0, bytes.size() / 2));
        failed_ = true;
    }
    if (!failed_ && !writeAll(fd_, bytes)) failed_ = true;
    return !failed_;
}

bool KeptFolder::NewFile::commit() {
    if (fd_ < 0) return false;
    SaveScope saving;
    bool ok = !failed_;
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (ok) ok = folder_->stillInPlace() && ::renameat(folder_->fd_, tmp_.c_str(), folder_->fd_, name_.c_str()) == 0;
    if (!ok) ::unlinkat(folder_->fd_, tmp_.c_str(), 0);
    return ok;
}

bool isOwnTemporary(std::string_view name) {
    const std::string_view prefix = kTemporaryPrefix;
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

namespace {
// The sweep of one folder, open as `fd` (taken over): its entries are looked at where they are, never
// through a symbolic link, and only regular files of the client's own temporary name go.
size_t sweepTemporariesAt(int fd, int depth, double before) {
    size_t removed = 0;
    walkTreeAt(fd, depth, [&](int dir, const char* name, const struct stat& st) {
        // A link bearing the temporary's name goes too, as the link (its own time decides), and nothing
        // where it points.
        if (!(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) || !isOwnTemporary(name)) return;
        const double modified = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
        if (modified < before && ::unlinkat(dir, name, 0) == 0) ++removed;
    });
    return removed;
}

// The folder `dir` itself, open: below the sandbox root through the walk, elsewhere with no link at its
// last name (a linked folder is not entered).
int openFolderNoLink(const std::string& dir) {
    EntryPlace p = placeOf(dir);
    if (!p.ok()) return -1;
    return ::openat(p.fd(), p.name.c_str(), kFolderFlags);
}
}  // namespace

size_t removeStaleTemporaries(const std::string& dir, int depth, double before) {
    if (dir.empty()) return 0;
    // A file's time comes from the kernel's coarse clock (a tick behind the one `before` was read
    // from) or, on some file systems, whole seconds: a save this run began just after `before` can
    // look older than it. Only what is clearly older was left by an earlier run.
    constexpr double kFileClockSlack = 2.0;
    const int fd = openFolderNoLink(dir);
    return fd < 0 ? 0 : sweepTemporariesAt(fd, depth, before - kFileClockSlack);
}

namespace {
// One folder of the walk below, open as `fd` (taken over): links go, folders are entered without
// following a link.
size_t removeLinksAt(int fd, int depth) {
    size_t removed = 0;
    walkTreeAt(fd, depth, [&](int dir, const char* name, const struct stat& st) {
        if (S_ISLNK(st.st_mode) && ::unlinkat(dir, name, 0) == 0) ++removed;
    });
    return removed;
}
}  // namespace

size_t removeLinksWithin(const std::string& dir, int depth) {
    if (dir.empty()) return 0;
    const int fd = openFolderNoLink(dir);
    return fd < 0 ? 0 : removeLinksAt(fd, depth);
}

std::optional<std::string> folderForLibrary(const std::string& dir) {
    if (!makeDirectories(dir)) return std::nullopt;
    auto path = pathForOpening(dir);
    if (!path) return std::nullopt;
    // Deep enough for the engines' own trees (a cache's version, partition and record folders).
    removeLinksWithin(dir, 12);
    return path;
}

std::vector<FileInfo> list(const std::string& dir) {
    std::vector<FileInfo> out;
    if (dir.empty()) return out;
    const std::string base = stripTrailingSlashes(dir);
    OpenedFolder folder = openFolder(base, false);
    if (!folder.ok()) return out;
    const int fd = ::dup(folder.fd.fd);
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!d) {
        if (fd >= 0) ::close(fd);
        return out;
    }
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (folder.own) {
            // A link below the sandbox root is not one of the client's files.
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
        } else if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 &&
                   ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        out.push_back(infoFrom(join(base, name), st));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
    return out;
}

std::optional<FileInfo> info(const std::string& path) {
    struct stat st;
    if (path.empty() || !statAt(placeOf(path), st)) return std::nullopt;
    return infoFrom(stripTrailingSlashes(path), st);
}

bool setModified(const std::string& path, double secondsSince1970) {
    if (path.empty() || !std::isfinite(secondsSince1970)) return false;
    double whole = std::floor(secondsSince1970);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time stays
    times[1].tv_sec = static_cast<time_t>(whole);
    times[1].tv_nsec = static_cast<long>((secondsSince1970 - whole) * 1e9);
    // The client's own file only: a link there has its own time set, and none is set through a folder
    // replaced by a link.
    EntryPlace p = placeOf(path);
    return p.ok() && ::utimensat(p.fd(), p.name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

uint64_t directorySize(const std::string& path) {
    if (path.empty()) return 0;
    const int fd = openFolderNoLink(path);
    return fd < 0 ? 0 : sizeOfTreeAt(fd);
}

uint64_t freeSpace(const std::string& path) {
    if (gDiskSet.load()) {
        std::lock_guard<std::mutex> lock(gDiskMutex);
        if (gDisk) return gDisk->freeBytes;
    }
    struct statvfs sv;
    if (path.empty() || ::statvfs(path.c_str(), &sv) != 0) return 0;
    return static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
}

uint64_t freeFiles(const std::string& path) {
    if (gDiskSet.load()) {
        std::lock_guard<std::mutex> lock(gDiskMutex);
        if (gDisk) return gDisk->freeFiles;
    }
    struct statvfs sv;
    if (path.empty() || ::statvfs(path.c_str(), &sv) != 0) return 0;
    if (sv.f_files == 0) return UINT64_MAX;  // a file system that counts no inodes has no bound on them
    return static_cast<uint64_t>(sv.f_favail);
}

uint64_t totalSpace(const std::string& path) {
    struct statvfs sv;
    if (path.empty() || ::statvfs(path.c_str(), &sv) != 0) return 0;
    return static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize;
}

std::string lastPathComponent(const std::string& path) {
    if (path.empty()) return "";
    std::string p = stripTrailingSlashes(path);
    if (p == "/") return "/";
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string deletingLastPathComponent(const std::string& path) {
    if (path.empty()) return "";
    std::string p = stripTrailingSlashes(path);
    if (p == "/") return "/";
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return "";
    std::string parent = p.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    return parent.empty() ? "/" : parent;
}

std::string pathExtension(const std::string& path) {
    std::string name = lastPathComponent(path);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return name.substr(dot + 1);
}

}  // namespace files

}  // namespace platform
