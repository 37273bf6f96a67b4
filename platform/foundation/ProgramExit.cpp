/*
 * Counts writes of stored data behind one mutex and lets the exit wait until that count is zero. A
 * thread's outermost SaveScope and each queued token add one to the count; both give it back
 * through leaveSave, which wakes the waiting exit and runs the whenNoSaves callbacks.
 * finishSavesBeforeExit waits on the same condition variable and then seals the gate, after which
 * enterSave blocks. The savers live in a separate list with its own lock.
 */
#include "platform/foundation/ProgramExit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/KeptWrites.h"
#include "platform/foundation/Log.h"

namespace platform {

namespace {

// `changed` serves two kinds of waiter: the exit, waiting for inFlight to reach 0, and writers
// held back by `sealed`. That is why it is signalled with notify_all.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0;
    bool sealed = false;  // the exit has waited: no new write starts
    std::vector<std::function<void()>> whenNone;  // told when inFlight next reaches 0
};

struct Savers {
    std::mutex mutex;
    uint64_t next = 0;
    std::vector<std::pair<uint64_t, std::function<void()>>> all;
};

Savers& savers() {
    // Never freed, so a saver's token released during static destruction still finds the list and
    // its mutex.
    static Savers* s = new Savers();
    return *s;
}

Gate& gate() {
    static Gate* g = new Gate();  // used by threads that outlive static destruction
    return *g;
}

std::atomic<bool> gExiting{false};
// Nesting depth of SaveScope on this thread. Queued tokens leave it alone, since they may be
// released on another thread.
thread_local int tDepth = 0;

void enterSave() {
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    // The process ends within moments; this thread waits for it rather than start a write it would cut.
    g.changed.wait(lock, [&] { return !g.sealed; });
    ++g.inFlight;
}

void leaveSave() {
    Gate& g = gate();
    std::vector<std::function<void()>> done;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        // The callbacks are taken under the lock but run after it, so one may open a SaveScope or
        // call whenNoSaves without deadlocking. The swap also makes each run once.
        if (--g.inFlight == 0) done.swap(g.whenNone);
    }
    g.changed.notify_all();
    for (auto& f : done) f();
}

// The token of a save counted in: its release leaves it.
std::shared_ptr<void> leftOnRelease() {
    // The stored pointer is null, but the shared_ptr still owns its deleter, which runs when the
    // last copy goes.
    return std::shared_ptr<void>(nullptr, [](void*) { leaveSave(); });
}

}  // namespace

SaveScope::SaveScope() {
    // Only the step from 0 to 1 enters the gate. A nested scope must not block there, or the write
    // already counted would stop halfway.
    if (tDepth++ == 0) enterSave();
}

SaveScope::~SaveScope() {
    if (--tDepth == 0) leaveSave();
}

std::shared_ptr<void> queuedSave() {
    enterSave();
    return leftOnRelease();
}

std::shared_ptr<void> addSaver(std::function<void()> flush) {
    Savers& s = savers();
    std::lock_guard<std::mutex> lock(s.mutex);
    const uint64_t id = ++s.next;
    s.all.emplace_back(id, std::move(flush));
    return std::shared_ptr<void>(nullptr, [id](void*) {
        Savers& s = savers();
        std::lock_guard<std::mutex> lock(s.mutex);
        std::erase_if(s.all, [id](const auto& saver) { return saver.first == id; });
    });
}

void flushSavers() {
    std::vector<std::function<void()>> flushes;
    {
        std::lock_guard<std::mutex> lock(savers().mutex);
        // Copied so that a flush may add or release a saver without deadlocking. A saver released
        // after the copy can still be called this once.
        for (const auto& saver : savers().all) flushes.push_back(saver.second);
    }
    for (auto& flush : flushes)
        if (flush) flush();
}

void whenNoSaves(std::function<void()> done) {
    if (!done) return;
    {
        Gate& g = gate();
        std::lock_guard<std::mutex> lock(g.mutex);
        // Testing the count and queuing the callback under one lock means the last save cannot end
        // in between and leave the callback untold.
        if (g.inFlight > 0) {
            g.whenNone.push_back(std::move(done));
            return;
        }
    }
    done();
}

std::shared_ptr<void> queuedSaveUnlessSealed() {
    Gate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        if (g.sealed) return nullptr;
        ++g.inFlight;
    }
    return leftOnRelease();
}

bool isProgramExiting() { return gExiting.load(std::memory_order_relaxed); }

void beginProgramExit() { gExiting = true; }

bool finishSavesBeforeExit(double seconds) {
    beginProgramExit();
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    const auto wait = std::chrono::duration<double>(std::clamp(seconds, 0.0, 3600.0));
    const bool done = g.changed.wait_for(lock, wait, [&] { return g.inFlight == 0; });
    if (!done) {
        logf(LogLevel::Warning, "exit: %d write(s) of stored data still running or queued; leaving without them",
             g.inFlight);
        // Made before the gate closes: the marker's own write passes it.
        lock.unlock();
        KeptWrites::failed(kUnwrittenAtExitSource);
        lock.lock();
    }
    // When the wait succeeded, the lock has been held since the count was seen at 0, so no write
    // can start before the seal.
    g.sealed = true;
    return done;
}

void noteExitStep(const char* step) {
    static std::atomic<int64_t> began{0};
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    int64_t first = 0;
    // The first caller stores its time. For later ones the exchange fails and loads that time into
    // `first`, so 12,500,000 ns later prints as 12.5 ms.
    if (began.compare_exchange_strong(first, now)) {
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
        logf(LogLevel::Debug, "kuv: exit: %s at 0.0 ms (%.3f ms since 1970)", step, wall);
        return;
    }
    logf(LogLevel::Debug, "kuv: exit: %s at %.1f ms", step, double(now - first) / 1e6);
}

int savesInFlight() {
    std::lock_guard<std::mutex> lock(gate().mutex);
    return gate().inFlight;
}

// inFlight is left as it is: saves still running give back their own counts.
void resetProgramExitForTests() {
    Gate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.sealed = false;
    }
    g.changed.notify_all();
    gExiting = false;
}

}  // namespace platform
