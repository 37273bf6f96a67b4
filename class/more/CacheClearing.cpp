#include "class/more/CacheClearing.h"

#include <cassert>
#include <memory>
#include <mutex>

#include "class/common/Utility.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace cacheclearing {

namespace {
bool g_underway = false;  // main thread only
std::mutex g_hookMu;
std::function<void()> g_beforeRemoval;

bool insideCacheFolder(const std::string& folder, const std::string& cache) {
    return !cache.empty() && folder.size() > cache.size() && folder.compare(0, cache.size(), cache) == 0 &&
           folder.find("/../") == std::string::npos && folder.find("/./") == std::string::npos;
}
}  // namespace

std::vector<std::string> folders() {
    return {Utility::commonCacheDirectory(), Utility::comicCacheDirectory(), Utility::pageCacheDirectory(),
            Utility::chapterCacheDirectory(), Utility::chapterJsonCacheDirectory()};
}

void removeFolders() {
    // On the main thread a large cache would hold the window for as long as the disk takes.
    assert(!platform::RunLoop::main().isMainThread() && "the cache is cleared off the main thread");
    std::function<void()> hook;
    {
        std::lock_guard lock(g_hookMu);
        hook = g_beforeRemoval;
    }
    if (hook) hook();
    const std::string cache = Utility::appCacheDirectory();
    for (const auto& folder : folders()) {
        if (folder.empty()) continue;
        if (!insideCacheFolder(folder, cache)) {
            assert(false && "a folder outside the client's cache folder");
            platform::logf(platform::LogLevel::Error, "cache clearing: %s is not a cache folder; left", folder.c_str());
            continue;
        }
        // The chapter replies have a lock of their own, held by their readers and writers.
        if (folder == Utility::chapterJsonCacheDirectory()) Utility::removeJsonCacheDir();
        else Utility::deleteDir(folder);  // a link goes as the link: nothing is entered through one
    }
}

bool start(std::function<void()> done) {
    if (g_underway) return false;
    g_underway = true;
    platform::dispatchGlobal([done = std::move(done)]() mutable {
        removeFolders();
        platform::dispatchMain([done = std::move(done)] {
            g_underway = false;
            if (done) done();
        });
    });
    return true;
}

bool underway() { return g_underway; }

void setBeforeRemovalForTests(std::function<void()> hook) {
    std::lock_guard lock(g_hookMu);
    g_beforeRemoval = std::move(hook);
}

}  // namespace cacheclearing
