#include "platform/foundation/Files.h"
#include "platform/foundation/AtomicTemporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

bool makeDirectoriesAnywhere(const std::string& path) {
    if (path.empty()) return false;
    if (files::isDirectory(path)) return true;
    std::error_code ec;
    fs::create_directories(path, ec);
    return files::isDirectory(path);
}

// Made under the sandbox lock, before the root is chosen: the plain way (the root is the person's choice).
void makeStandardDirectories(const std::string& root) {
    for (const char* sub : {"Documents", "Library/Caches", "Library/Application Support", "Library/Preferences",
                            "tmp"}) {
        if (!makeDirectoriesAnywhere(files::join(root, sub)))
            logf(LogLevel::Warning, "sandbox: cannot make %s in %s", sub, root.c_str());
    }
}

bool writeAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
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

bool exists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The sandbox root as chosen, without choosing or making it (empty: none chosen yet).
std::string chosenSandboxRoot() {
    std::lock_guard<std::mutex> lock(sandboxMutex());
    return sandboxRoot();
}

enum class OwnFolder { Outside, Refused, Missing, Reached };

// Walks from the sandbox root down to `dir`, each folder opened where it is (O_NOFOLLOW), making the
// missing ones when `make`. The client writes below its root only through its own folders: a symbolic
// link (or a file) planted anywhere on the way is Refused, so nothing where it points is made or written.
// The root itself is the person's choice and is taken as it is. Outside: `dir` is not below the root.
OwnFolder walkOwnFolders(const std::string& dir, bool make) {
    const std::string root = chosenSandboxRoot();
    const std::string d = stripTrailingSlashes(dir);
    if (root.empty() || d.empty()) return OwnFolder::Outside;
    if (d == root) return OwnFolder::Reached;
    const size_t start = root == "/" ? 1 : root.size() + 1;
    if (d.size() < start || d.compare(0, root.size(), root) != 0 || (root != "/" && d[root.size()] != '/'))
        return OwnFolder::Outside;
    if (make && !isDirectory(root) && !makeDirectoriesAnywhere(root)) return OwnFolder::Missing;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return OwnFolder::Missing;
    OwnFolder result = OwnFolder::Reached;
    size_t pos = start;
    while (pos <= d.size()) {
        size_t end = d.find('/', pos);
        if (end == std::string::npos) end = d.size();
        const std::string name = d.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            result = OwnFolder::Refused;
            break;
        }
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (!make) {
                result = OwnFolder::Missing;
                break;
            }
            if (::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
                result = OwnFolder::Missing;
                break;
            }
            next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            result = OwnFolder::Refused;
            break;
        }
        ::close(fd);
        fd = next;
    }
    ::close(fd);
    if (result == OwnFolder::Refused)
        logf(LogLevel::Warning, "files: a symbolic link or a file stands on the way to %s; nothing made or written",
             d.c_str());
    return result;
}

}  // namespace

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
    // Without trailing slashes, which would have a link at the path followed: a symbolic link there goes
    // as the link, and nothing where it points (links further down are never followed either).
    const std::string at = stripTrailingSlashes(path);
    std::error_code ec;
    fs::remove_all(at, ec);
    struct stat st;
    return ::lstat(at.c_str(), &st) != 0;
}

bool removeFile(const std::string& path) {
    if (path.empty()) return false;
    if (::remove(path.c_str()) == 0) return true;
    return errno == ENOENT;
}

bool rename(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool copy(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || !exists(from)) return false;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return false;
    std::error_code ec;
    if (isDirectory(from))
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    else
        fs::copy_file(from, to, fs::copy_options::none, ec);
    if (ec) {
        removeAll(to);  // no half copy is left behind
        return false;
    }
    return true;
}

std::optional<std::string> read(const std::string& path) {
    if (path.empty()) return std::nullopt;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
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

bool writeAtomic(const std::string& path, const std::string& bytes, unsigned mode, bool durable) {
    if (path.empty() || path.back() == '/') return false;
    SaveScope saving;  // the exit lets it end rather than leave a temporary file behind
    std::string dir = deletingLastPathComponent(path);
    if (dir.empty()) dir = ".";
    if (walkOwnFolders(dir, false) == OwnFolder::Refused) return false;
    // The temporary file sits in the same folder so that the rename cannot cross file systems. Its name
    // is the client's own pattern, the only one the launch's sweep removes.
    std::string tmpl = join(dir, std::string(kTemporaryPrefix) + "XXXXXX");
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    std::string tmp(name.data());
    const bool injectedFailure = writeShouldFail(path);  // asked with the temporary in place
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 &&
              (injectedFailure ? (writeAll(fd, bytes.substr(0, bytes.size() / 2)), false) : writeAll(fd, bytes)) &&
              (!durable || ::fsync(fd) == 0);
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    if (!durable) return true;
    // Makes the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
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
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return 0;
    }
    size_t removed = 0;
    while (struct dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth <= 0) continue;
            // O_NOFOLLOW: a folder replaced by a link since the look above is not entered.
            const int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) removed += sweepTemporariesAt(sub, depth - 1, before);
        } else if (S_ISREG(st.st_mode) && isOwnTemporary(name)) {
            const double modified = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
            if (modified < before && ::unlinkat(fd, e->d_name, 0) == 0) ++removed;
        }
    }
    ::closedir(d);
    return removed;
}
}  // namespace

size_t removeStaleTemporaries(const std::string& dir, int depth, double before) {
    if (dir.empty()) return 0;
    // A file's time comes from the kernel's coarse clock (a tick behind the one `before` was read
    // from) or, on some file systems, whole seconds: a save this run began just after `before` can
    // look older than it. Only what is clearly older was left by an earlier run.
    constexpr double kFileClockSlack = 2.0;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? 0 : sweepTemporariesAt(fd, depth, before - kFileClockSlack);
}

std::vector<FileInfo> list(const std::string& dir) {
    std::vector<FileInfo> out;
    if (dir.empty()) return out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = join(dir, name);
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) continue;
        out.push_back(infoFrom(path, st));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
    return out;
}

std::optional<FileInfo> info(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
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
    if (walkOwnFolders(deletingLastPathComponent(path), false) == OwnFolder::Refused) return false;
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

uint64_t directorySize(const std::string& path) {
    if (path.empty()) return 0;
    std::error_code ec;
    uint64_t total = 0;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (it->is_regular_file(fec) && !it->is_symlink(fec)) {
            uint64_t n = it->file_size(fec);
            if (!fec) total += n;
        }
    }
    return total;
}

uint64_t freeSpace(const std::string& path) {
    struct statvfs sv;
    if (path.empty() || ::statvfs(path.c_str(), &sv) != 0) return 0;
    return static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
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
