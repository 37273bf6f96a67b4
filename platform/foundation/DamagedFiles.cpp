/*
 * Moves a file that could not be read to a suffixed name next to it, and remembers its path until
 * someone collects the list. One mutex guards both the list and the listener; keepBeside adds to
 * the list and takeKeptThisRun empties it.
 */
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
std::function<void()>& listener() {
    static std::function<void()> l;
    return l;
}

}  // namespace

bool keepBeside(const std::string& path, Telling telling) {
    std::function<void()> tell;
    if (telling == Telling::Noted) {
        std::lock_guard lock(noteMutex());
        noted().push_back(path);
        // The listener is copied under the lock and called after it is released, so it may itself
        // call takeKeptThisRun without deadlocking on this mutex.
        tell = listener();
    }
    const std::string beside = path + kSuffix;
    files::removeFile(beside);
    const bool moved = files::rename(path, beside);
    logf(LogLevel::Error, "%s cannot be read; %s", path.c_str(), moved ? "kept beside it" : "it could not be moved");
    if (tell) tell();
    return moved;
}

void setKeptListener(std::function<void()> l) {
    std::lock_guard lock(noteMutex());
    listener() = std::move(l);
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
