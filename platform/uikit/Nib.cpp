/*
 * Keeps one process-wide table of builders by name, which registering, removing, asking and
 * loading reach under the same lock.
 */
#include "platform/uikit/Nib.h"

#include <map>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/uikit/View.h"

namespace platform {

namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, NibRegistry::Builder> builders;
};
// Made on first use, so a static NibRegistration in another source file finds it ready whatever
// the order of static setup.
Registry& registry() {
    static Registry r;
    return r;
}
}  // namespace

void NibRegistry::registerNib(const std::string& name, Builder builder) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A second builder under the same name replaces the first.
    r.builders[name] = std::move(builder);
}

void NibRegistry::unregisterNib(const std::string& name) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.builders.erase(name);
}

bool NibRegistry::hasNib(const std::string& name) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.builders.count(name) > 0;
}

std::vector<std::shared_ptr<View>> NibRegistry::loadNibNamed(const std::string& name,
                                                             const std::shared_ptr<void>& owner) {
    // Copied out under the lock and called after it is released, so a builder may load or register
    // other nibs; the mutex is not recursive.
    Builder b;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.builders.find(name);
        if (it != r.builders.end()) b = it->second;
    }
    if (!b) {
        logf(LogLevel::Warning, "Could not load the nib \"%s\": no such nib", name.c_str());
        return {};
    }
    return b(owner);
}

}  // namespace platform
