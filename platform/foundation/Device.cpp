/*
 * Answers questions about the machine the program runs on: versions and names, screen, stored
 * identifiers, network address and battery. One Facts object under one mutex holds what callers
 * have set; getters prefer a set value and otherwise give a fixed default or ask the system
 * (uname, gethostname, files under /sys). Those system reads happen after the mutex is released.
 * The two identifiers differ: their files in the sandbox's library folder are read, or made, while
 * it is held.
 */
#include "platform/foundation/Device.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

namespace platform {

namespace {

// An empty optional means that nothing was set. A value set to the empty string counts as set and
// is returned as it is; only netRoot treats empty as unset.
struct Facts {
    std::optional<std::string> systemVersion;
    std::optional<std::string> model;
    std::optional<std::string> machine;
    std::optional<std::string> name;
    double width = 320, height = 568, scale = 2;
    std::string netRoot;
    std::optional<double> batteryLevel;
    bool batteryMonitoring = false;
    // Identifiers read from the sandbox; a new sandbox root reads its own.
    struct StoredId {
        std::string path, id;
        uint64_t generation = 0;
    } deviceId, vendorId;
};

std::mutex& factsMutex() {
    static std::mutex m;
    return m;
}
Facts& facts() {
    static Facts f;
    return f;
}

std::string unameMachine() {
    struct utsname u;
    if (::uname(&u) != 0) return "";
    return u.machine;
}

std::string hostName() {
    char buf[256] = {0};
    // A name cut short may come back without its closing NUL, so the last byte of the zeroed
    // buffer is kept out of the call.
    if (::gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

bool isUuidText(const std::string& s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        // The groups are 8-4-4-4-12 characters long, which puts the dashes at these four places;
        // the other 32 must be hexadecimal digits, in either case.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// Reads the identifier stored at path, or makes and stores a new one. Called with factsMutex held,
// so two threads never make two identifiers.
std::string storedIdentifier(const std::string& path, Facts::StoredId& cache) {
    uint64_t generation = Sandbox::generation();
    // The generation is compared as well as the path, so a sandbox set up anew at the same path is
    // read again rather than answered from the cache.
    if (path == cache.path && generation == cache.generation && !cache.id.empty()) return cache.id;
    std::string id;
    if (auto bytes = files::read(path)) {
        // The file is written with a newline after the identifier, and the check below wants
        // exactly 36 characters, so trailing white space comes off first.
        std::string t = *bytes;
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
        // keepBeside can call the kept-file listener on this thread while factsMutex is held, so
        // that listener must not call a Device method that takes the mutex.
        if (isUuidText(t)) id = t;
        // One there that is no identifier: kept beside before a new one is written over it.
        else damagedfiles::keepBeside(path);
    }
    if (id.empty()) {
        id = text::uuid();
        if (!files::writeAtomic(path, id + "\n", 0600)) {
            logf(LogLevel::Warning, "device: cannot store the identifier in %s", path.c_str());
            return id;  // usable for this run, not kept
        }
    }
    cache.path = path;
    cache.id = id;
    cache.generation = generation;
    return id;
}

}  // namespace

std::string Device::systemVersion() {
    std::lock_guard<std::mutex> lock(factsMutex());
    return facts().systemVersion.value_or("7.0");
}

void Device::setSystemVersion(const std::string& version) {
    std::lock_guard<std::mutex> lock(factsMutex());
    facts().systemVersion = version;
}

std::string Device::systemName() { return "Linux"; }

std::string Device::model() {
    std::lock_guard<std::mutex> lock(factsMutex());
    return facts().model.value_or("Linux");
}

void Device::setModel(const std::string& model) {
    std::lock_guard<std::mutex> lock(factsMutex());
    facts().model = model;
}

std::string Device::machineIdentifier() {
    {
        std::lock_guard<std::mutex> lock(factsMutex());
        if (facts().machine) return *facts().machine;
    }
    return unameMachine();
}

void Device::setMachineIdentifier(const std::string& identifier) {
    std::lock_guard<std::mutex> lock(factsMutex());
    facts().machine = identifier;
}

std::string Device::name() {
    {
        std::lock_guard<std::mutex> lock(factsMutex());
        if (facts().name) return *facts().name;
    }
    return hostName();
}

void Device::setName(const std::string& name) {
    std::lock_guard<std::mutex> lock(factsMutex());
    facts().name = name;
}

double Device::screenWidth() {
    std::lock_guard<std::mutex> lock(factsMutex());
    return facts().width;
}

double Device::screenHeight() {
    std::lock_guard<std::mutex> lock(factsMutex());
    return facts().height;
}

double Device::screenScale() {
    std::lock_guard<std::mutex> lock(factsMutex());
    return facts().scale;
}

void Device::setScreenSize(double width, double height) {
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes;
    // "width <= 0" would let it through. A refused call changes neither value.
    if (!(width > 0) || !(height > 0)) return;
    std::lock_guard<std::mutex> lock(factsMutex());
    facts().width = width;
    facts().height = height;
}

void Device::setScreenScale(double scale) {
    // Refuses NaN in the same way as setScreenSize.
    if (!(scale > 0)) return;
    std::lock_guard<std::mutex> lock(factsMutex());
    facts().scale = scale;
}

std::string Device::persistentIdentifier() {
    std::string path = files::join(Sandbox::library(), ".device-identifier");
    std::lock_guard<std::mutex> lock(factsMutex());
    return storedIdentifier(path, facts().deviceId);
}

// Has its own file and its own cache entry, so losing or damaging one identifier leaves the other
// as it was.
std::string Device::identifierForVendor() {
    std::string path = files::join(Sandbox::library(), ".vendor-identifier");
    std::lock_guard<std::mutex> lock(factsMutex());
    return storedIdentifier(path, facts().vendorId);
}

std::string Device::hardwareAddress(const std::string& interfaceName) {
    // A name with a slash or a dot-dot would leave the interface folder.
    if (interfaceName.empty() || interfaceName.find('/') != std::string::npos || interfaceName == "." ||
        interfaceName == "..")
        return "";
    std::string root;
    {
        std::lock_guard<std::mutex> lock(factsMutex());
        root = facts().netRoot.empty() ? "/sys/class/net" : facts().netRoot;
    }
    auto bytes = files::read(files::join(files::join(root, interfaceName), "address"));
    if (!bytes) return "";
    unsigned b[6];
    char tail = 0;
    std::string t = *bytes;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    // The final %c catches text after the sixth pair: it would make the count 7, so a longer
    // address is refused. %2x also accepts a single digit, so "1:2:3:4:5:6" passes the scan and
    // only the length, 12 digits and 5 colons, turns it away.
    if (std::sscanf(t.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6 ||
        t.size() != 17)
        return "";
    // Room for 17 characters and the NUL. The result is in upper case whatever the file holds:
    // "0a:1b" at the start becomes "0A:1B".
    char out[18];
    std::snprintf(out, sizeof out, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return out;
}

void Device::setNetRootForTests(const std::string& path) {
    std::lock_guard<std::mutex> lock(factsMutex());
    facts().netRoot = path;
}

void Device::setBatteryMonitoringEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(factsMutex());
    facts().batteryMonitoring = enabled;
}

bool Device::isBatteryMonitoringEnabled() {
    std::lock_guard<std::mutex> lock(factsMutex());
    return facts().batteryMonitoring;
}

// Gives a fraction from 0 to 1 when read from the system (a capacity of 87 gives 0.87), or -1 when
// unknown. Monitoring is checked first, so while it is off even a level set by a test is not
// returned.
double Device::batteryLevel() {
    {
        std::lock_guard<std::mutex> lock(factsMutex());
        if (!facts().batteryMonitoring) return -1;
        if (facts().batteryLevel) return *facts().batteryLevel;
    }
    std::error_code ec;
    const std::filesystem::path root("/sys/class/power_supply");
    // With ec passed, a folder that cannot be opened gives an empty range instead of an exception,
    // and the result is -1.
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        std::ifstream type(entry.path() / "type");
        std::string kind;
        // Mains adapters are listed in this folder too, so the type decides.
        if (!(type >> kind) || kind != "Battery") continue;
        std::ifstream capacity(entry.path() / "capacity");
        int percent = -1;
        // A battery whose capacity is missing or out of range is passed over, and the next one is
        // tried.
        if (capacity >> percent && percent >= 0 && percent <= 100) return percent / 100.0;
    }
    return -1;
}

void Device::setBatteryLevelForTests(double level) {
    std::lock_guard<std::mutex> lock(factsMutex());
    // Only a level below -1 clears the setting and lets the system be read again; -1 itself is
    // stored, which lets a test stand for an unknown level.
    if (level < -1) facts().batteryLevel.reset();
    else facts().batteryLevel = level;
}

void Device::reset() {
    std::lock_guard<std::mutex> lock(factsMutex());
    // This also forgets the cached identifiers, but their files stay, so the next call reads the
    // stored ones back.
    facts() = Facts{};
}

}  // namespace platform
