/*
 * Fills the version check's query and keeps its parsed reply. The name comes from a packaged
 * resource, read again for each query, and the version from SystemConfig.
 */
#include "class/service/CheckVersionService.h"

#include "class/service/SystemConfig.h"
#include "platform/foundation/Files.h"

namespace {

// The package's "CFBundleName" from Info.json of the resources; the program's name when absent.
std::string bundleName() {
    const std::string path = platform::Bundle::pathForResource("Info", "json");
    if (!path.empty()) {
        if (auto bytes = platform::files::read(path)) {
            const platform::Value info = platform::Value::parseJSON(*bytes);
            const platform::Value& name = info["CFBundleName"];
            // A name that is not text, or is empty, ends at the same fallback as a missing file.
            if (name.isText() && !name.text().empty()) return name.text();
        }
    }
    return "kuv";
}

}  // namespace

std::shared_ptr<CheckVersionService> CheckVersionService::init() { return std::make_shared<CheckVersionService>(); }

std::string CheckVersionService::path() { return "v3/app/ios/phone/version/newVersion"; }

platform::Value CheckVersionService::parameter() {
    // One reading serves both "v" and "fromv", so the two can't differ within a request.
    const std::string shortVersion = SystemConfig::appVersion();
    return platform::Value::map({{"target", bundleName()}, {"v", shortVersion}, {"fromv", shortVersion}});
}

void CheckVersionService::parseResponseString(const std::string& text) { data_ = parseReplyMap(text); }
