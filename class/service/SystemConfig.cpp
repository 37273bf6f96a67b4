/*
 * Answers where each server is and what the app and the device are called. The address getters ask
 * configured(), which tries the test override, the environment and then the remembered
 * config.json; an address not set there is derived from another getter's, down to the API base
 * with its local default. Each getter then brings the result to its own form: a base ending in a
 * slash, a site without one, or a bare host. The settings share one mutex, taken inside
 * configured(), so no getter may be called while it is held.
 */
#include "class/service/SystemConfig.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>

#include "class/service/HttpBaseService.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

namespace {

// Nothing points at an outside host: without configuration everything goes to a local service.
constexpr const char* kDefaultApiBase = "http://127.0.0.1:8080/";

// The mutex guards the overrides and the remembered file together, since one lookup may read both.
struct ConfigState {
    std::mutex mutex;
    std::map<std::string, std::string> overrides;  // by environment variable name
    // The remembered config.json and what it was read from.
    std::string path;
    // A change of sandbox generation forces a new read even when path, time and size are the same.
    uint64_t generation = 0;
    // -1 stands for no file, so a file that appears later differs and is read.
    double modified = -1;
    uint64_t size = 0;
    bool loaded = false;
    platform::Value file;
};

// Function-local, so it is built on first use, even when another static's initialiser asks for a
// setting.
ConfigState& state() {
    static ConfigState s;
    return s;
}

// The value of one setting: test override, environment, config.json; none when unset or empty.
std::optional<std::string> configured(const char* envName, const char* fileKey) {
    ConfigState& s = state();
    std::lock_guard lock(s.mutex);
    if (auto it = s.overrides.find(envName); it != s.overrides.end()) return it->second;
    // A variable set to nothing counts as unset, and config.json is still asked.
    if (const char* env = std::getenv(envName); env && *env) return std::string(env);

    // Runs with the mutex held: configFilePath must not read a setting itself, or it would lock
    // the same non-recursive mutex again.
    std::string path = SystemConfig::configFilePath();
    uint64_t generation = platform::Sandbox::generation();
    auto info = platform::files::info(path);
    double modified = info ? info->modified : -1;
    uint64_t size = info ? info->size : 0;
    // The file's details are checked on each lookup that gets this far, but it is parsed again
    // only when one of them differs. An edit is thus picked up without a restart.
    if (!s.loaded || s.path != path || s.generation != generation || s.modified != modified || s.size != size) {
        s.path = path;
        s.generation = generation;
        s.modified = modified;
        s.size = size;
        // Set before the read, so a missing or malformed file is remembered too, and the warning
        // comes once per change instead of at every lookup.
        s.loaded = true;
        // Emptied first: settings of a file since deleted or broken must not live on.
        s.file = platform::Value();
        if (info) {
            auto bytes = platform::files::read(path);
            platform::Value parsed = bytes ? platform::Value::parseJSON(*bytes) : platform::Value();
            if (parsed.isMap())
                s.file = std::move(parsed);
            else
                platform::logf(platform::LogLevel::Warning, "config: %s is not a JSON object; using the defaults",
                               path.c_str());
        }
    }
    // v refers into the shared cache, so its text is copied out before the lock is released. A
    // JSON number is not text and counts as unset.
    const platform::Value& v = s.file[fileKey];
    if (v.isText() && !v.text().empty()) return v.text();
    return std::nullopt;
}

std::string withTrailingSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

std::string withoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// "http://host:port/path" -> "host:port"; a bare host stays as it is.
std::string hostPortOf(const std::string& address) {
    std::string rest = address;
    // The scheme goes first; otherwise the next search would stop at the slashes of "://" and
    // leave "http:".
    if (auto scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
    // The path is cut before the "@" search, so an "@" within the path is not taken for the end of
    // a user part.
    if (auto slash = rest.find('/'); slash != std::string::npos) rest = rest.substr(0, slash);
    if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    return rest;
}

// "host:port" -> "host" ("[::1]:80" -> "::1").
std::string hostOnly(const std::string& hostPort) {
    // A bracketed IPv6 address has colons of its own, so it ends at "]" and not at the first
    // colon.
    if (!hostPort.empty() && hostPort.front() == '[') {
        auto close = hostPort.find(']');
        // In "[::1]:80" the bracket closes at index 4, so 3 characters are taken from index 1:
        // "::1".
        return close == std::string::npos ? hostPort.substr(1) : hostPort.substr(1, close - 1);
    }
    auto colon = hostPort.find(':');
    return colon == std::string::npos ? hostPort : hostPort.substr(0, colon);
}

}  // namespace

std::string SystemConfig::configFilePath() {
    return platform::files::join(platform::Sandbox::applicationSupport(), kConfigFileName);
}

std::string SystemConfig::getWebServiceUrlBase() {
    return withTrailingSlash(configured(kApiBaseEnv, "apiBase").value_or(kDefaultApiBase));
}

std::string SystemConfig::getPayWebServiceUrlBase() {
    // One local service answers both unless the pay server is configured apart.
    if (auto pay = configured(kPayBaseEnv, "payBase")) return withTrailingSlash(*pay);
    return getWebServiceUrlBase();
}

std::string SystemConfig::getWebSiteBase() {
    if (auto web = configured(kWebBaseEnv, "webBase")) return withoutTrailingSlash(*web);
    return withoutTrailingSlash(getWebServiceUrlBase());
}

std::string SystemConfig::getImageHost() {
    if (auto host = configured(kImageHostEnv, "imageHost")) return hostPortOf(*host);
    return hostPortOf(getWebServiceUrlBase());
}

std::string SystemConfig::getTrackingHost() {
    if (auto host = configured(kTrackingHostEnv, "trackingHost")) return hostPortOf(*host);
    return hostPortOf(getWebServiceUrlBase());
}

std::string SystemConfig::getReachabilityHost() {
    if (auto host = configured(kReachabilityHostEnv, "reachabilityHost")) return hostOnly(hostPortOf(*host));
    return hostOnly(hostPortOf(getWebSiteBase()));
}

std::string SystemConfig::getServicePhone() { return configured(kServicePhoneEnv, "servicePhone").value_or(""); }

std::string SystemConfig::getWebServiceVersion() { return buildVersion(); }
std::string SystemConfig::buildVersion() { return platform::Bundle::buildVersion(); }
std::string SystemConfig::appVersion() { return platform::Bundle::shortVersion(); }

std::optional<std::string> SystemConfig::deviceName() {
    return deviceNameForMachine(platform::Device::machineIdentifier());
}

std::optional<std::string> SystemConfig::deviceNameForMachine(const std::string& machine) {
    // Exact identifiers are tried before the family names below, so "iPad2,5" gives "iPad Mini"
    // and not just "iPad".
    static const std::unordered_map<std::string, std::string> kNames = {
        {"i386", "Simulator"},
        {"iPod1,1", "iPod Touch"},   {"iPod2,1", "iPod Touch"},   {"iPod3,1", "iPod Touch"},
        {"iPod4,1", "iPod Touch"},   {"iPhone1,1", "iPhone"},     {"iPhone1,2", "iPhone"},
        {"iPhone2,1", "iPhone"},     {"iPad1,1", "iPad"},         {"iPad3,1", "iPad"},
        {"iPad3,4", "iPad"},         {"iPad2,1", "iPad 2"},       {"iPad2,5", "iPad Mini"},
        {"iPad4,4", "iPad Mini"},    {"iPad4,5", "iPad Mini"},    {"iPad4,1", "iPad Air"},
        {"iPad4,2", "iPad Air"},     {"iPhone3,1", "iPhone 4"},   {"iPhone3,3", "iPhone 4"},
        {"iPhone4,1", "iPhone 4S"},  {"iPhone5,1", "iPhone 5"},   {"iPhone5,2", "iPhone 5"},
        {"iPhone5,3", "iPhone 5c"},  {"iPhone5,4", "iPhone 5c"},  {"iPhone6,1", "iPhone 5s"},
        {"iPhone6,2", "iPhone 5s"},  {"iPhone7,1", "iPhone 6 Plus"}, {"iPhone7,2", "iPhone 6"},
    };
    if (auto it = kNames.find(machine); it != kNames.end()) return it->second;
    // A later model of a known family.
    if (machine.find("iPod") != std::string::npos) return std::string("iPod Touch");
    if (machine.find("iPad") != std::string::npos) return std::string("iPad");
    // An unlisted "iPhone12,1" ends here as "iPhone"; a machine of no known family gets none.
    if (machine.find("iPhone") != std::string::npos) return std::string("iPhone");
    return std::nullopt;
}

// Passing none removes the override, and the environment and the file count again.
void SystemConfig::setOverrideForTests(const std::string& envName, std::optional<std::string> value) {
    ConfigState& s = state();
    std::lock_guard lock(s.mutex);
    if (value)
        s.overrides[envName] = *value;
    else
        s.overrides.erase(envName);
}

void SystemConfig::resetForTests() {
    ConfigState& s = state();
    std::lock_guard lock(s.mutex);
    s.overrides.clear();
    // Makes the next lookup that reaches the file read it again, even if it has not changed.
    s.loaded = false;
    s.file = platform::Value();
}

std::string SystemConfig::webPathSegment(const std::string& text) {
    // The escape keeps '.', so the two dot segments are spelled out.
    if (text == ".") return "%2E";
    // Only a text that is nothing but the dots is special; "a..b" takes the ordinary escape below.
    if (text == "..") return "%2E%2E";
    return HttpBaseService::encodeURL(text);
}

std::string SystemConfig::comicShareLink(const std::string& comicId) {
    return getWebSiteBase() + "/c/" + webPathSegment(comicId) + ".html";
}

std::string SystemConfig::comicMobileAddress(const std::string& comicId) {
    return getWebSiteBase() + "/c/" + webPathSegment(comicId);
}

std::string SystemConfig::partnerLogoutURL() { return getWebSiteBase() + "/yto/cas/logout"; }

// Puts back the single slash that getWebSiteBase took off.
std::string SystemConfig::webHomePage() { return getWebSiteBase() + "/"; }
