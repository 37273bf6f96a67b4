/*
 * Keeps one process-wide handler behind a mutex and passes messages to it, or logs them as errors
 * while no handler is set.
 */
#include "class/store/UserNotice.h"

#include <mutex>

#include "platform/foundation/Log.h"

namespace {

// Function-local: common may fill the handler while the program's statics are being made.
std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}
UserNotice::Handler& handlerSlot() {
    static UserNotice::Handler h;
    return h;
}

}  // namespace

void UserNotice::setHandler(Handler handler) {
    std::lock_guard lock(handlerMutex());
    handlerSlot() = std::move(handler);
}

void UserNotice::show(const std::string& message, const std::optional<std::string>& title) {
    Handler handler;
    {
        // The handler is copied under the lock and called after its release, so a handler may
        // itself call setHandler or show.
        std::lock_guard lock(handlerMutex());
        handler = handlerSlot();
    }
    if (handler) return handler(message, title);
    platform::logf(platform::LogLevel::Error, "UserNotice (no handler): %s: %s", title.value_or("").c_str(), message.c_str());
}
