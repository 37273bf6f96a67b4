#include "platform/sdk/OutsideApps.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

constexpr size_t kKeep = 500;

struct State {
    std::mutex mutex;
    std::shared_ptr<OutsideApps::ReturnHandler> handler;
    std::map<std::string, bool> installed;
    bool hold = false;
    std::deque<OutsideApps::Return> held;
    std::deque<std::string> opened;
    std::deque<OutsideApps::Return> delivered;
};

State& state() {
    static State* s = new State;  // lives for the process; returns may arrive during exit
    return *s;
}

template <class T>
void pushBounded(std::deque<T>& d, T v) {
    d.push_back(std::move(v));
    while (d.size() > kKeep) d.pop_front();
}

void deliver(OutsideApps::Return r) {
    dispatchMain([r]() mutable {
        std::shared_ptr<OutsideApps::ReturnHandler> handler;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            handler = state().handler;
        }
        if (handler && *handler)
            r.handled = (*handler)(r.url, r.sourceApplication);
        else
            log(LogLevel::Warning, "outside apps: no open-URL entry for " + r.url);
        std::lock_guard<std::mutex> lock(state().mutex);
        pushBounded(state().delivered, std::move(r));
    });
}

}  // namespace

void OutsideApps::setReturnHandler(ReturnHandler handler) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().handler = handler ? std::make_shared<ReturnHandler>(std::move(handler)) : nullptr;
}

bool OutsideApps::isInstalled(const std::string& app) {
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = state().installed.find(app);
    return it == state().installed.end() ? true : it->second;
}

void OutsideApps::setInstalled(const std::string& app, bool installed) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().installed[app] = installed;
}

void OutsideApps::switchTo(const std::string& app, const std::string& outgoingURL, const std::string& returnURL) {
    Return r{returnURL, app, false};
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!outgoingURL.empty()) pushBounded(state().opened, outgoingURL);
        if (returnURL.empty()) return;
        if (state().hold) {
            pushBounded(state().held, std::move(r));
            return;
        }
    }
    deliver(std::move(r));
}

void OutsideApps::setHoldReturns(bool hold) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().hold = hold;
}

std::vector<OutsideApps::Return> OutsideApps::heldReturns() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return {state().held.begin(), state().held.end()};
}

bool OutsideApps::releaseNextReturn() {
    Return r;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().held.empty()) return false;
        r = std::move(state().held.front());
        state().held.pop_front();
    }
    deliver(std::move(r));
    return true;
}

void OutsideApps::dropHeldReturns() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().held.clear();
}

std::vector<std::string> OutsideApps::openedURLs() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return {state().opened.begin(), state().opened.end()};
}

std::vector<OutsideApps::Return> OutsideApps::deliveredReturns() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return {state().delivered.begin(), state().delivered.end()};
}

void OutsideApps::reset() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().handler.reset();
    state().installed.clear();
    state().hold = false;
    state().held.clear();
    state().opened.clear();
    state().delivered.clear();
}

}  // namespace platform
