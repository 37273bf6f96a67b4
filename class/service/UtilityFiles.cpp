// UtilityBase: where the system keeps its files, the few file-system calls every subsystem uses, the
// network checks and identifiers.
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "class/service/SystemConfig.h"
#include "class/service/UtilityBase.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/net/Reachability.h"

namespace {

// Extended attributes that mark an item as excluded from backup: the old system's own attribute
// (one byte of 1) and the flag set for the later systems.
constexpr const char* kLegacyBackupAttribute = "user.com.apple.MobileBackup";
constexpr const char* kExcludedFromBackupAttribute = "user.kuv.excluded-from-backup";

std::string slashed(const std::string& dir) { return dir.empty() ? std::string() : dir + "/"; }

// A folder of the application's cache; empty while there is no sandbox.
std::string appCacheSubdirectory(const char* name) {
    std::string base = UtilityBase::appCacheDirectory();
    return base.empty() ? base : base + name + "/";
}

}  // namespace

std::string UtilityBase::getAppHomeDirectory() { return platform::Sandbox::root(); }

std::string UtilityBase::getDocumentDirectory() { return slashed(platform::Sandbox::documents()); }

std::string UtilityBase::getCacheDirectory() { return platform::Sandbox::caches(); }

std::string UtilityBase::applicationSupportDirectory() { return slashed(platform::Sandbox::applicationSupport()); }

std::string UtilityBase::userDataDirectory() {
    std::string base = platform::Sandbox::documents();
    if (base.empty()) return std::string();
    return base + "/" + platform::Bundle::identifier() + "/userData/";
}

std::string UtilityBase::supportDataDirectory() {
    std::string base = platform::Sandbox::applicationSupport();
    if (base.empty()) return std::string();
    return base + "/" + platform::Bundle::identifier() + "/SupportData/";
}

std::string UtilityBase::comicBookDirectory() {
    std::string version = platform::Device::systemVersion();
    // Systems before 5.0.1 had no backup exclusion, so offline comics lived in the cache there.
    bool oldSystem = (!version.empty() && version[0] == '4') || version == "5.0";
    std::string base = oldSystem ? appCacheDirectory() : supportDataDirectory();
    if (base.empty()) return std::string();
    return base + "ComicBook/";
}

std::string UtilityBase::appCacheDirectory() {
    std::string caches = getCacheDirectory();
    if (caches.empty()) return std::string();
    return caches + "/appCache/";
}

std::string UtilityBase::commonCacheDirectory() { return appCacheSubdirectory("common"); }

std::string UtilityBase::chapterCacheDirectory() { return appCacheSubdirectory("chapter"); }

std::string UtilityBase::comicCacheDirectory() { return appCacheSubdirectory("comic"); }

std::string UtilityBase::pageCacheDirectory() { return appCacheSubdirectory("page"); }

std::string UtilityBase::bookCityCacheDirectory() { return appCacheSubdirectory("bookCity"); }

std::string UtilityBase::appTmpDirectory() {
    std::string tmp = platform::Sandbox::temporary();
    if (tmp.empty()) return std::string();
    std::string dir = tmp + "/comicTmpCache";
    if (!platform::files::makeDirectories(dir)) platform::files::makeDirectories(dir);
    return dir;
}

void UtilityBase::removeTmpDir() {
    std::string tmp = platform::Sandbox::temporary();
    if (!tmp.empty()) platform::files::removeAll(tmp + "/comicTmpCache");
}

void UtilityBase::createUserDataDirectory() {
    std::string dir = userDataDirectory();
    if (!dir.empty() && !isFileExist(dir)) createDir(dir);
}

void UtilityBase::createSupportDataDirectory() {
    std::string dir = supportDataDirectory();
    if (dir.empty() || isFileExist(dir)) return;
    createDir(dir);
    if (platform::Device::systemVersion() == "5.0.1")
        addSkipBackupAttributeForIos501ToItemAtURL(dir);
    else
        addSkipBackupAttributeForIos51AndLaterToItemAtURL(dir);
}

void UtilityBase::createComicBookDirectory() {
    std::string dir = comicBookDirectory();
    if (!dir.empty() && !isFileExist(dir)) createDir(dir);
}

bool UtilityBase::isFileExist(const std::string& path) { return !path.empty() && platform::files::exists(path); }

void UtilityBase::createDir(const std::string& path) {
    if (!path.empty()) platform::files::makeDirectories(path);
}

void UtilityBase::deleteDir(const std::string& path) {
    if (!path.empty()) platform::files::removeAll(path);
}

bool UtilityBase::addSkipBackupAttributeForIos501ToItemAtURL(const std::string& path) {
    if (!isFileExist(path)) return false;
    const unsigned char one = 1;
    return ::setxattr(path.c_str(), kLegacyBackupAttribute, &one, 1, 0) == 0;
}

bool UtilityBase::addSkipBackupAttributeForIos51AndLaterToItemAtURL(const std::string& path) {
    if (!isFileExist(path)) return false;
    const char value = '1';
    if (::setxattr(path.c_str(), kExcludedFromBackupAttribute, &value, 1, 0) == 0) return true;
    std::string error = std::strerror(errno);
    platform::logf(platform::LogLevel::Error, "Error excluding %s from backup %s",
                   platform::files::lastPathComponent(path).c_str(), error.c_str());
    return false;
}

bool UtilityBase::isExcludedFromBackup(const std::string& path) {
    if (path.empty()) return false;
    char value = 0;
    if (::getxattr(path.c_str(), kExcludedFromBackupAttribute, &value, 1) == 1 && value == '1') return true;
    return ::getxattr(path.c_str(), kLegacyBackupAttribute, &value, 1) == 1 && value == 1;
}

// The web host's status, and none while the service's own address is known to refuse connections: a
// route to the host says nothing of the service on it (a loopback host is always reachable), and a
// caller told "online" would send what cannot arrive and take the silence for an answer. An address
// never heard of counts as reachable; the first reply or successful probe makes it so again.
static int utilityServiceNetworkStatus() {
    auto monitor = platform::Reachability::reachabilityWithHostName(SystemConfig::getReachabilityHost());
    int status = monitor ? monitor->currentReachabilityStatus() : platform::NotReachable;
    if (status != platform::NotReachable &&
        !platform::Reachability::reachabilityWithHostName(SystemConfig::getWebServiceUrlBase())->isReachable())
        return platform::NotReachable;
    return status;
}

bool UtilityBase::isExistenceNetwork() {
    switch (utilityServiceNetworkStatus()) {
        case platform::NotReachable:
            platform::log("没有网络");
            return false;
        case platform::ReachableViaWWAN:
        case platform::ReachableViaWiFi:
            return true;
        default:
            return false;
    }
}

bool UtilityBase::isExistenceWifi() { return utilityServiceNetworkStatus() == platform::ReachableViaWiFi; }

std::string UtilityBase::generateUUID() {
    // One generator per thread, seeded from the system's entropy.
    thread_local std::mt19937_64 engine([] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }());
    unsigned char bytes[16];
    for (int i = 0; i < 16; i += 8) {
        uint64_t r = engine();
        std::memcpy(bytes + i, &r, 8);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the standard variant
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

uint64_t UtilityBase::totalDiskSpace() { return platform::files::totalSpace(getAppHomeDirectory()); }

uint64_t UtilityBase::freeDiskSpace() { return platform::files::freeSpace(getAppHomeDirectory()); }

double UtilityBase::fileSizeOfDir(const std::string& path) {
    if (path.empty()) return 0;
    return static_cast<double>(platform::files::directorySize(path)) / 1048576.0;
}
