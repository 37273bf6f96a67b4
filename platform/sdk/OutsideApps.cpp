/*
 * Plays the round trip to another application: switchTo records the outgoing URL and either parks
 * the returning URL in the held queue or sends it to the open-URL handler through the main run
 * loop. Held returns go out one at a time through releaseNextReturn and take the same delivery
 * path. Each delivered return is recorded with the handler's answer. One mutex guards all the
 * state, and it is not held while the handler runs.
 */
#include "platform/sdk/OutsideApps.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

// Applies separately to the held, opened and delivered queues; the 501st element pushes out the
// oldest.
constexpr size_t kOutsideKeep = 500;

struct OutsideState {
    std::mutex mutex;
    // Shared so that a delivery can keep the handler alive while it runs, even if another one is
    // set meanwhile.
    std::shared_ptr<OutsideApps::ReturnHandler> handler;
    std::map<std::string, bool> installed;
    bool hold = false;
    std::deque<OutsideApps::Return> held;
    std::deque<std::string> opened;
    std::deque<OutsideApps::Return> delivered;
};

OutsideState& outsideState() {
    static OutsideState* s = new OutsideState;  // lives for the process; returns may arrive during exit
    return *s;
}

template <class T>
void outsidePushBounded(std::deque<T>& d, T v) {
    d.push_back(std::move(v));
    while (d.size() > kOutsideKeep) d.pop_front();
}

void outsideDeliver(OutsideApps::Return r) {
    dispatchMain([r]() mutable {
        std::shared_ptr<OutsideApps::ReturnHandler> handler;
        {
            std::lock_guard<std::mutex> lock(outsideState().mutex);
            // Looked up at delivery, not when the return was queued, so a handler set in between
            // is the one that gets the URL. The lock ends before the call because the handler may
            // call back into OutsideApps, and std::mutex cannot be locked twice by one thread.
            handler = outsideState().handler;
        }
        if (handler && *handler)
            r.handled = (*handler)(r.url, r.sourceApplication);
        else
            log(LogLevel::Warning, "outside apps: no open-URL entry for " + r.url);
        std::lock_guard<std::mutex> lock(outsideState().mutex);
        outsidePushBounded(outsideState().delivered, std::move(r));
    });
}

}  // namespace

void OutsideApps::setReturnHandler(ReturnHandler handler) {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    outsideState().handler = handler ? std::make_shared<ReturnHandler>(std::move(handler)) : nullptr;
}

bool OutsideApps::isInstalled(const std::string& app) {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    auto it = outsideState().installed.find(app);
    // A name with no mark counts as installed, including names outside the known constants.
    return it == outsideState().installed.end() ? true : it->second;
}

void OutsideApps::setInstalled(const std::string& app, bool installed) {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    outsideState().installed[app] = installed;
}

void OutsideApps::switchTo(const std::string& app, const std::string& outgoingURL, const std::string& returnURL) {
    Return r{returnURL, app, false};
    {
        std::lock_guard<std::mutex> lock(outsideState().mutex);
        // Recorded before the return URL is looked at, so a one-way hand-off with no way back
        // still appears in openedURLs.
        if (!outgoingURL.empty()) outsidePushBounded(outsideState().opened, outgoingURL);
        if (returnURL.empty()) return;
        if (outsideState().hold) {
            outsidePushBounded(outsideState().held, std::move(r));
            return;
        }
    }
    outsideDeliver(std::move(r));
}

void OutsideApps::setHoldReturns(bool hold) {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    // Affects later switchTo calls; returns already held stay until they are released or dropped.
    outsideState().hold = hold;
}

std::vector<OutsideApps::Return> OutsideApps::heldReturns() {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    return {outsideState().held.begin(), outsideState().held.end()};
}

bool OutsideApps::releaseNextReturn() {
    Return r;
    {
        std::lock_guard<std::mutex> lock(outsideState().mutex);
        if (outsideState().held.empty()) return false;
        r = std::move(outsideState().held.front());
        outsideState().held.pop_front();
    }
    // Goes out even while holding is still on, which lets a test step through the returns one by
    // one. Called after the lock is released, as switchTo does.
    outsideDeliver(std::move(r));
    return true;
}

void OutsideApps::dropHeldReturns() {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    outsideState().held.clear();
}

std::vector<std::string> OutsideApps::openedURLs() {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    return {outsideState().opened.begin(), outsideState().opened.end()};
}

std::vector<OutsideApps::Return> OutsideApps::deliveredReturns() {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    return {outsideState().delivered.begin(), outsideState().delivered.end()};
}

void OutsideApps::reset() {
    std::lock_guard<std::mutex> lock(outsideState().mutex);
    outsideState().handler.reset();
    outsideState().installed.clear();
    outsideState().hold = false;
    outsideState().held.clear();
    outsideState().opened.clear();
    outsideState().delivered.clear();
}

}  // namespace platform
