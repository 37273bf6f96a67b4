#pragma once
// Class operations only: the base addresses of the servers, the versions sent with every request, the
// fixed capacities of the caches and lists, and the device model name.
//
// The addresses are configuration. Each one is taken from, in this order: an override set by a test,
// its environment variable, the file "config.json" in the sandbox's Library/Application Support, and
// last a default on 127.0.0.1. config.json is one JSON object:
//   {"apiBase": "http://127.0.0.1:8080/", "payBase": "...", "webBase": "...",
//    "imageHost": "...", "trackingHost": "...", "reachabilityHost": "..."}
// The file is read again when the sandbox root changes or the file itself changes; a missing or
// damaged file counts as empty.
#include <cstdint>
#include <optional>
#include <string>

class SystemConfig {
public:
    SystemConfig() = delete;

    // The API base: a plain-HTTP address ending with "/" (KUV_API_BASE, "apiBase").
    static std::string getWebServiceUrlBase();
    // The pay server's base: ending with "/" (KUV_PAY_BASE, "payBase").
    static std::string getPayWebServiceUrlBase();
    // The service's web site, without a trailing "/" so that paths such as "/c/12.html" join on
    // directly (KUV_WEB_BASE, "webBase").
    static std::string getWebSiteBase();
    // Addresses on the web site that name an id from a reply build it only through these: the id stands
    // as one segment of the path, escaped, so that it cannot climb out of its folder ("..", "/") or add a
    // query or a fragment to the address a person opens or shares.
    static std::string webPathSegment(const std::string& text);
    // The comic's page on the mobile web site that shares carry: "/c/" + id + ".html".
    static std::string comicShareLink(const std::string& comicId);
    // The comic's mobile address: "/c/" + id.
    static std::string comicMobileAddress(const std::string& comicId);
    // The partner site's logout page, and the web site's home page it returns to.
    static std::string partnerLogoutURL();
    static std::string webHomePage();
    // Host (with an optional port) of the page pictures (KUV_IMAGE_HOST, "imageHost").
    static std::string getImageHost();
    // Host of the install-tracking endpoint (KUV_TRACKING_HOST, "trackingHost").
    static std::string getTrackingHost();
    // Host probed by the reachability checks (KUV_REACHABILITY_HOST, "reachabilityHost"); by default
    // the web site's host.
    static std::string getReachabilityHost();
    // The customer-service telephone number ("" when none is configured).
    static std::string getServicePhone();

    static std::string getWebServiceVersion();  // the same text as buildVersion
    static std::string buildVersion();          // the package's "CFBundleVersion"
    static std::string appVersion();            // the package's "CFBundleShortVersionString"

    static int64_t getComicCacheMaxCount() { return 10; }
    static int64_t getMaxBookshelfCapacity() { return 600; }
    static int64_t getMaxBookTmpshelfCapacity() { return 10; }
    static int64_t getMaxReadInfoCapacity() { return 30; }

    // The device model name of the machine identifier (none for an unknown machine, such as a
    // 64-bit simulator or this computer).
    static std::optional<std::string> deviceName();
    static std::optional<std::string> deviceNameForMachine(const std::string& machineIdentifier);

    // Environment variable names of the addresses.
    static constexpr const char* kApiBaseEnv = "KUV_API_BASE";
    static constexpr const char* kPayBaseEnv = "KUV_PAY_BASE";
    static constexpr const char* kWebBaseEnv = "KUV_WEB_BASE";
    static constexpr const char* kImageHostEnv = "KUV_IMAGE_HOST";
    static constexpr const char* kTrackingHostEnv = "KUV_TRACKING_HOST";
    static constexpr const char* kReachabilityHostEnv = "KUV_REACHABILITY_HOST";
    static constexpr const char* kServicePhoneEnv = "KUV_SERVICE_PHONE";
    static constexpr const char* kConfigFileName = "config.json";

    // Tests: set (or with none, clear) the value of one address by its environment variable name;
    // it wins over the environment and the file.
    static void setOverrideForTests(const std::string& envName, std::optional<std::string> value);
    // Tests: drop every override and the remembered file.
    static void resetForTests();
    // The config.json this process reads.
    static std::string configFilePath();
};
