#include "class/store/AccountSyncTask.h"

#include <atomic>
#include <deque>
#include <exception>
#include <map>
#include <mutex>

#include "class/store/ShelfSession.h"
#include "platform/foundation/Log.h"

namespace {

// The syncs of one queue: the one under way and those waiting for it.
struct Lane {
    bool busy = false;
    std::deque<std::shared_ptr<AccountSyncTask>> waiting;
};

std::mutex& lanesMutex() {
    static std::mutex m;
    return m;
}

// Keyed by the queue; a lane lives while a task holding its queue is under way or waiting.
std::map<const platform::OperationQueue*, Lane>& lanes() {
    static std::map<const platform::OperationQueue*, Lane> all;
    return all;
}

std::atomic<size_t>& inFlightCount() {
    static std::atomic<size_t> n{0};
    return n;
}

// A step that throws must not leave the lane busy for good.
void guarded(const char* step, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        platform::logf(platform::LogLevel::Error, "account sync %s threw: %s", step, e.what());
    } catch (...) {
        platform::logf(platform::LogLevel::Error, "account sync %s threw", step);
    }
}

}  // namespace

size_t AccountSyncTask::inFlight() { return inFlightCount().load(); }

std::shared_ptr<AccountSyncTask> AccountSyncTask::self() {
    return std::static_pointer_cast<AccountSyncTask>(shared_from_this());
}

void AccountSyncTask::main() {
    completion_ = takeCompletionBlock();
    auto* queue = platform::OperationQueue::current();
    if (!queue) {
        // Started by hand rather than by a queue: every step here, in order.
        login_ = loginInUse();
        guarded("prepare", [this] { prepare(); });
        guarded("request", [this] { request(); });
        finish();
        return;
    }
    queue_ = queue->shared_from_this();
    ++inFlightCount();
    {
        std::lock_guard lock(lanesMutex());
        Lane& lane = lanes()[queue_.get()];
        if (lane.busy) {
            lane.waiting.push_back(self());
            return;
        }
        lane.busy = true;
    }
    begin();
}

void AccountSyncTask::begin() {
    // Before the read step: what it reads is this login's or newer, never older.
    login_ = loginInUse();
    guarded("prepare", [this] { prepare(); });
    platform::dispatchGlobal([task = self()] {
        guarded("request", [&] { task->request(); });
        auto step = platform::BlockOperation::create([task] { task->finish(); });
        step->setQueuePriority(task->queuePriority());
        task->queue_->addOperation(step);
    });
}

void AccountSyncTask::finish() {
    if (const auto login = SameLogin::check(login_.generation())) {
        guarded("merge", [this, &login] { merge(*login); });
    } else {
        platform::log(platform::LogLevel::Info, "account sync: the login changed meanwhile, its reply is dropped");
        guarded("abandon", [this] { abandon(); });
    }
    if (auto completion = std::exchange(completion_, nullptr)) guarded("completion", completion);
    if (!queue_) return;

    std::shared_ptr<AccountSyncTask> next;
    {
        std::lock_guard lock(lanesMutex());
        auto it = lanes().find(queue_.get());
        if (it != lanes().end()) {
            if (it->second.waiting.empty()) {
                lanes().erase(it);
            } else {
                next = it->second.waiting.front();
                it->second.waiting.pop_front();
            }
        }
    }
    if (next) {
        auto step = platform::BlockOperation::create([next] { next->begin(); });
        step->setQueuePriority(next->queuePriority());
        next->queue_->addOperation(step);
    }
    --inFlightCount();
}
