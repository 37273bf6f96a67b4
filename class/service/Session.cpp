#include "class/service/Session.h"

#include <mutex>

#include "platform/foundation/Log.h"

namespace {

// Function-local: common may provide the session while the program's statics are being made.
std::mutex& providerMutex() {
    static std::mutex m;
    return m;
}

Session::Provider& providerSlot() {
    static Session::Provider p;
    return p;
}

}  // namespace

std::shared_ptr<Session> Session::current() {
    Provider provider;
    {
        std::lock_guard lock(providerMutex());
        provider = providerSlot();
    }
    // Called outside the lock: the provider may make the session, which may read its own records.
    std::shared_ptr<Session> session = provider ? provider() : nullptr;
    if (!session) platform::log(platform::LogLevel::Error, "Session: no session provided");
    return session;
}

void Session::setProvider(Provider provider) {
    std::lock_guard lock(providerMutex());
    providerSlot() = std::move(provider);
}
