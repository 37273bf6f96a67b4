#include "platform/foundation/KeptWrites.h"

#include <map>
#include <mutex>
#include <set>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace platform {

namespace {

constexpr const char* kMarkerPrefix = "Unkept-";
// The marker of the kept file writes; the reporting writers' markers carry their own names.
constexpr const char* kFilesSource = "files";

struct Kept {
    std::string bytes;
    unsigned mode = 0600;
    bool durable = true;
};

struct State {
    std::mutex mutex;
    bool read = false;        // the markers of the sandbox have been read
    uint64_t generation = 0;  // of the sandbox the state belongs to
    bool lastRunLeft = false;
    std::set<std::string> marked;  // markers this run made
    std::map<std::string, Kept> kept;
    std::set<std::string> failedSources;
    bool told = false;
    std::function<void()> listener;
};

State& state() {
    static auto* s = new State();  // used up to the process's end, also by the exit's last try
    return *s;
}

std::string markerPath(const std::string& source) { return files::join(Sandbox::library(), kMarkerPrefix + source); }

// With the mutex held: a new sandbox (tests) starts afresh; the first use in a sandbox reads and removes
// the markers the run before left there, before this run makes any of its own.
void ensureSandboxLocked(State& s) {
    const uint64_t generation = Sandbox::generation();
    if (s.read && s.generation == generation) return;
    s.read = true;
    s.generation = generation;
    s.marked.clear();
    s.kept.clear();
    s.failedSources.clear();
    s.told = false;
    s.lastRunLeft = false;
    const std::string prefix = kMarkerPrefix;
    for (const auto& entry : files::list(Sandbox::library())) {
        if (entry.isDirectory || entry.name.compare(0, prefix.size(), prefix) != 0) continue;
        s.lastRunLeft = true;
        files::removeFile(entry.path);
    }
}

bool unwrittenLocked(const State& s) { return !s.kept.empty() || !s.failedSources.empty(); }

// With the mutex held. The listener runs outside it, so it may call back in.
std::function<void()> markFailedLocked(State& s, const std::string& source) {
    if (s.marked.count(source) == 0) {
        if (files::writeAtomic(markerPath(source), std::string(), 0600, false))
            s.marked.insert(source);
        else
            logf(LogLevel::Error, "kept writes: the marker of %s could not be made", source.c_str());
    }
    if (s.told) return {};
    s.told = true;
    return s.listener;
}

void markWrittenLocked(State& s, const std::string& source) {
    if (s.marked.erase(source) > 0) files::removeFile(markerPath(source));
    if (!unwrittenLocked(s)) s.told = false;  // all written: a later failure is told anew
}

// With the mutex held: tries every kept write; the file marker goes once none is left.
void retryLocked(State& s) {
    for (auto it = s.kept.begin(); it != s.kept.end();) {
        if (files::writeAtomic(it->first, it->second.bytes, it->second.mode, it->second.durable))
            it = s.kept.erase(it);
        else
            ++it;
    }
    if (s.kept.empty()) markWrittenLocked(s, kFilesSource);
}

}  // namespace

bool KeptWrites::write(const std::string& path, const std::string& bytes, unsigned mode, bool durable) {
    auto& s = state();
    std::function<void()> tell;
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ensureSandboxLocked(s);
        s.kept.erase(path);  // these bytes are newer than any kept for the path
        ok = files::writeAtomic(path, bytes, mode, durable);
        if (ok) {
            if (!s.kept.empty()) retryLocked(s);  // there is room again: the kept ones go too
            else markWrittenLocked(s, kFilesSource);
        } else {
            s.kept[path] = Kept{bytes, mode, durable};
            logf(LogLevel::Warning, "kept writes: %s could not be written; kept for the next try", path.c_str());
            tell = markFailedLocked(s, kFilesSource);
        }
    }
    if (tell) tell();
    return ok;
}

bool KeptWrites::isKept(const std::string& path) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    return s.kept.count(path) > 0;
}

size_t KeptWrites::keptCount() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    return s.kept.size();
}

bool KeptWrites::retry() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    if (!s.kept.empty()) retryLocked(s);
    return !unwrittenLocked(s);
}

void KeptWrites::failed(const std::string& source) {
    auto& s = state();
    std::function<void()> tell;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ensureSandboxLocked(s);
        s.failedSources.insert(source);
        tell = markFailedLocked(s, source);
    }
    if (tell) tell();
}

void KeptWrites::written(const std::string& source) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    if (s.failedSources.erase(source) == 0) return;  // nothing of its own was unwritten
    markWrittenLocked(s, source);
    if (!s.kept.empty()) retryLocked(s);  // its write went through: there may be room for the kept ones
}

bool KeptWrites::anythingUnwritten() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    return unwrittenLocked(s);
}

bool KeptWrites::leftByLastRun() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    return s.lastRunLeft;
}

void KeptWrites::setFailureListener(std::function<void()> listener) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.listener = std::move(listener);
}

void KeptWrites::resetForTests() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.read = false;
    ensureSandboxLocked(s);
}

}  // namespace platform
