#include "platform/foundation/DamagedFiles.h"

#include <mutex>
#include <utility>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace platform::damagedfiles {

namespace {

std::mutex& noteMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& noted() {
    static std::vector<std::string> list;
    return list;
}

}  // namespace

bool keepBeside(const std::string& path) {
    {
        std::lock_guard lock(noteMutex());
        noted().push_back(path);
    }
    const std::string beside = path + kSuffix;
    files::removeFile(beside);
    const bool moved = files::rename(path, beside);
    logf(LogLevel::Error, "%s cannot be read; %s", path.c_str(), moved ? "kept beside it" : "it could not be moved");
    return moved;
}

std::vector<std::string> takeKeptThisRun() {
    std::lock_guard lock(noteMutex());
    return std::exchange(noted(), {});
}

void resetForTests() {
    std::lock_guard lock(noteMutex());
    noted().clear();
}

}  // namespace platform::damagedfiles
