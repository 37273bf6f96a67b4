#pragma once
// What the client benchmarks share: a throw-away sandbox for the client's files, the client pointed at
// a local service, and the process's memory figures.
#include <curl/curl.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/reader/PageDownloadManager.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Reachability.h"

namespace kuvbench {

// A figure of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 when missing.
inline long statusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// The client's home in a new temporary folder, the main run loop on this thread and libcurl ready;
// all removed again at the end. Quiet logs; the heap bounded as the client bounds it at its start.
class ClientSandbox {
public:
    explicit ClientSandbox(const std::string& name) {
        platform::allocator::configure();
        platform::setLogLevel(platform::LogLevel::Warning);
        std::string pattern = "/tmp/kuv-" + name + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        root_ = pattern;
        platform::Sandbox::setRoot(root_ + "/home");
        platform::RunLoop::main().bindToCurrentThread();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
    ~ClientSandbox() {
        if (root_.empty()) return;
        platform::waitForPoolIdle();
        platform::files::removeAll(root_);
        curl_global_cleanup();
    }
    ClientSandbox(const ClientSandbox&) = delete;
    ClientSandbox& operator=(const ClientSandbox&) = delete;

    bool ok() const { return !root_.empty(); }

private:
    std::string root_;
};

// The client talks to the service at baseURL, is online, has its store ready and reads in high quality.
inline void connectClient(const std::string& baseURL) {
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, baseURL + "/");
    platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    Utility::createUserDataDirectory();
    PersistenceManager::resetDatabaseManagerForTests();
    DatabaseManager2::initializeDB();
    AppGlobalData::shareAppGlobalData()->appStatus()->setReadStatus(1);
}

// Runs the main loop until pred holds or the seconds pass; whether it held.
inline bool runUntil(const std::function<bool()>& pred, double seconds = 60) {
    return platform::RunLoop::main().runUntil(pred, seconds);
}

// Until no page loader thread runs any more, and the main loop's work they left is done.
inline void settleLoaders() {
    runUntil([] { return PageDownloadManager::runningLoadThreads() == 0; });
    platform::RunLoop::main().runPending();
}

}  // namespace kuvbench
