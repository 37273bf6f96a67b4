#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramExit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

namespace {

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

constexpr double kManualClockSlack = 1e-6;

// A repeating timer needs some period, or advance() and run() would spin on it forever.
constexpr double kMinimumTimerInterval = 0.0001;

// While runUntil() waits, it looks at its predicate at least this often, so a predicate that another
// thread makes true without posting anything is still seen (the loop sleeps on a condition variable).
constexpr double kPredicateRecheckSeconds = 0.01;

// A task that throws is reported and the loop goes on: one bad reply must not end the program.
template <class F>
void runGuarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        logf(LogLevel::Error, "run loop: task threw: %s", e.what());
    } catch (...) {
        log(LogLevel::Error, "run loop: task threw");
    }
}

}  // namespace

// Work that waits for its due time: a plain task, a timer firing, or a cancellable delayed perform.
struct PerformKey {
    std::weak_ptr<void> target;
    const void* raw = nullptr;
    std::string operation;
    std::string argument;
};

struct RunLoop::Impl {
    using Key = std::pair<double, uint64_t>;  // (due time on the loop's clock, sequence)

    struct Delayed {
        Task task;
        uint64_t timerId = 0;               // non-zero: fire that timer
        std::optional<PerformKey> perform;  // set: a delayed perform (target held weakly)
    };

    struct TimerSlot {
        std::shared_ptr<Timer> timer;  // the loop keeps a scheduled timer alive until it is invalidated
        Key key;
    };

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> ready;
    std::map<Key, Delayed> delayed;
    std::unordered_map<uint64_t, TimerSlot> timers;
    uint64_t sequence = 0;
    uint64_t nextTimerId = 1;
    std::atomic<bool> stopRequested{false};  // written under the mutex; read between tasks without it
    std::atomic<bool> quitRequested{false};
    bool closed = false;  // close(): posts are dropped unrun
    std::function<void()> wakeHandler;  // an outside loop driving this one
    std::atomic<std::thread::id> mainThread{};

    bool manual = false;
    double manualNow = 0;   // manual clock reading
    double manualBase = 0;  // manual clock reading when it was switched on
    double wallBase = 0;    // wall time when the manual clock was switched on

    double clockLocked() const { return manual ? manualNow : steadySeconds(); }

    void insertDelayedLocked(double due, Delayed d) {
        delayed.emplace(Key{due, ++sequence}, std::move(d));
    }

    // Takes the earliest delayed item if it is due at `limit`. Timer bookkeeping (rescheduling a
    // repeating timer, dropping a fired one-shot) happens here, under the lock.
    struct Picked {
        Task task;
        std::shared_ptr<Timer> timer;
        std::function<void(Timer&)> timerFire;
        bool oneShot = false;
        std::shared_ptr<void> performTarget;
        std::vector<Task> dropped;
        double due = 0;
        bool valid = false;
    };

    Picked pickDelayedLocked(double limit) {
        Picked p;
        while (!delayed.empty()) {
            auto it = delayed.begin();
            if (it->first.first > limit) return p;
            double due = it->first.first;
            Delayed item = std::move(it->second);
            delayed.erase(it);
            p.due = due;
            if (item.timerId != 0) {
                auto slot = timers.find(item.timerId);
                if (slot == timers.end()) continue;
                std::shared_ptr<Timer> timer = slot->second.timer;
                if (!timer->valid_) continue;
                p.timer = timer;
                p.timerFire = timer->fire_;
                if (timer->repeats_) {
                    double interval = std::max(timer->interval_, kMinimumTimerInterval);
                    double next = due + interval;
                    double nowClock = manual ? due : steadySeconds();
                    if (next <= nowClock) {
                        // The loop was busy: skip the missed firings instead of bursting them.
                        next += interval * std::ceil((nowClock - next) / interval);
                        if (next <= nowClock) next += interval;
                    }
                    Key key{next, ++sequence};
                    delayed.emplace(key, Delayed{nullptr, item.timerId, std::nullopt});
                    slot->second.key = key;
                } else {
                    p.oneShot = true;
                    timers.erase(slot);
                }
                p.valid = true;
                return p;
            }
            if (item.perform) {
                p.performTarget = item.perform->target.lock();
                if (!p.performTarget) {
                    // The target went away: the call is dropped (destroyed outside the lock).
                    p.dropped.push_back(std::move(item.task));
                    continue;
                }
            }
            p.task = std::move(item.task);
            p.valid = true;
            return p;
        }
        return p;
    }

    static void runPicked(Picked& p) {
        if (p.timer) {
            if (p.timerFire) runGuarded([&] { p.timerFire(*p.timer); });
            p.timerFire = nullptr;
            if (p.oneShot) p.timer->invalidate();
            p.timer.reset();
            return;
        }
        if (p.task) runGuarded(p.task);
        p.task = nullptr;
        p.performTarget.reset();
    }

    // Moves every pending due time by shift (when the loop changes clocks).
    void shiftDelayedLocked(double shift) {
        std::map<Key, Delayed> moved;
        for (auto& [key, item] : delayed) {
            Key k{key.first + shift, key.second};
            if (item.timerId != 0) {
                auto slot = timers.find(item.timerId);
                if (slot != timers.end()) slot->second.key = k;
            }
            moved.emplace(k, std::move(item));
        }
        delayed.swap(moved);
    }

    // Marks a timer invalid and takes its callback (to be destroyed outside the lock).
    static std::function<void(Timer&)> disarmLocked(Timer& t) {
        t.valid_ = false;
        std::function<void(Timer&)> f = std::move(t.fire_);
        t.fire_ = nullptr;
        return f;
    }

    bool runReadyOnce() {
        Task task;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (ready.empty()) return false;
            task = std::move(ready.front());
            ready.pop_front();
        }
        runGuarded(task);
        return true;
    }

    // Tells an outside loop driving this one that there is work (outside the lock).
    void wakeOutside() {
        std::function<void()> wake;
        {
            std::lock_guard<std::mutex> lock(mutex);
            wake = wakeHandler;
        }
        if (wake) wake();
    }

    bool nextDueLocked(double& due) const {
        if (delayed.empty()) return false;
        due = delayed.begin()->first.first;
        return true;
    }
};

double now() {
    RunLoop::Impl& impl = RunLoop::main().impl();
    std::lock_guard<std::mutex> lock(impl.mutex);
    if (impl.manual) return impl.wallBase + (impl.manualNow - impl.manualBase);
    return wallSeconds();
}

RunLoop::RunLoop() : impl_(new Impl) {}

RunLoop::~RunLoop() { delete impl_; }

RunLoop& RunLoop::main() {
    // Never destroyed: worker threads may still post to it while the process exits.
    static RunLoop* loop = [] {
        auto* l = new RunLoop();
        l->impl_->mainThread.store(std::this_thread::get_id());
        return l;
    }();
    return *loop;
}

void RunLoop::bindToCurrentThread() { impl_->mainThread.store(std::this_thread::get_id()); }

bool RunLoop::isMainThread() const { return impl_->mainThread.load() == std::this_thread::get_id(); }

void RunLoop::post(Task task) {
    if (!task) return;
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->closed) {
            impl_->ready.push_back(std::move(task));
            queued = true;
        }
    }
    if (!queued) return;  // a closed loop's: the task goes with this frame, outside the lock
    impl_->wake.notify_all();
    impl_->wakeOutside();
}

void RunLoop::postAfter(double seconds, Task task) {
    if (!task) return;
    if (!(seconds > 0)) {  // no delay (or NaN): in line with plain posts
        post(std::move(task));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->closed) return;  // the task goes with this frame, outside the lock
        impl_->insertDelayedLocked(impl_->clockLocked() + seconds, Impl::Delayed{std::move(task), 0, std::nullopt});
    }
    impl_->wake.notify_all();
    impl_->wakeOutside();
}

int RunLoop::runPending() { return runReady(false, -1); }

int RunLoop::runTurn(double seconds) { return runReady(true, seconds); }

int RunLoop::runReady(bool yieldToStop, double seconds) {
    using clock = std::chrono::steady_clock;
    const auto until = seconds >= 0 ? clock::now() + std::chrono::duration_cast<clock::duration>(
                                                         std::chrono::duration<double>(std::min(seconds, 1e7)))
                                    : clock::time_point::max();
    int ran = 0;
    // Whether this call returns before its next task: at the program's end, and for a turn also at a stop
    // or once its time is used (the rest stays queued for the next turn).
    auto enough = [&] {
        if (impl_->quitRequested.load(std::memory_order_relaxed)) return true;
        if (!yieldToStop) return false;
        return impl_->stopRequested.load(std::memory_order_relaxed) || (ran > 0 && clock::now() >= until);
    };
    // Tasks queued before this call; what they post waits for the next round, so a task that re-posts
    // itself cannot keep this call from returning.
    size_t budget;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        budget = impl_->ready.size();
    }
    for (size_t i = 0; i < budget; ++i) {
        if (enough()) return ran;
        Task task;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            if (impl_->ready.empty()) break;
            task = std::move(impl_->ready.front());
            impl_->ready.pop_front();
        }
        runGuarded(task);
        ++ran;
    }
    // Delayed work that is due now (real clock; with a manual clock only what advance() made due).
    double limit;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        limit = impl_->clockLocked();
    }
    for (;;) {
        if (enough()) return ran;
        Impl::Picked picked;
        {
            std::unique_lock<std::mutex> lock(impl_->mutex);
            picked = impl_->pickDelayedLocked(limit);
        }
        if (!picked.valid) break;
        Impl::runPicked(picked);
        ++ran;
    }
    return ran;
}

bool RunLoop::runUntil(const std::function<bool()>& pred, double timeoutSeconds) {
    using clock = std::chrono::steady_clock;
    if (!(timeoutSeconds >= 0)) timeoutSeconds = 0;
    auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                       std::chrono::duration<double>(std::min(timeoutSeconds, 1e7)));
    for (;;) {
        if (pred && pred()) return true;
        int ran = runPending();
        if (pred && pred()) return true;
        if (clock::now() >= deadline) return false;
        if (ran > 0) continue;
        std::unique_lock<std::mutex> lock(impl_->mutex);
        if (!impl_->ready.empty()) continue;
        // With no predicate there is nothing to look at again: the loop sleeps until work is posted or
        // falls due, or the time-out (one wake a frame for a caller pacing frames, as a display's clock).
        auto until = pred ? std::min(deadline, clock::now() + std::chrono::duration_cast<clock::duration>(
                                                                  std::chrono::duration<double>(kPredicateRecheckSeconds)))
                          : deadline;
        double due;
        if (!impl_->manual && impl_->nextDueLocked(due)) {
            double wait = std::max(0.0, due - steadySeconds());
            until = std::min(until, clock::now() + std::chrono::duration_cast<clock::duration>(
                                                       std::chrono::duration<double>(wait)));
        }
        impl_->wake.wait_until(lock, until);
    }
}

void RunLoop::run() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopRequested = false;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            if (impl_->stopRequested || impl_->quitRequested) {
                impl_->stopRequested = false;
                return;
            }
        }
        int ran = runTurn(-1);
        if (ran > 0) continue;
        std::unique_lock<std::mutex> lock(impl_->mutex);
        if (impl_->stopRequested || impl_->quitRequested || !impl_->ready.empty()) continue;
        double due;
        if (!impl_->manual && impl_->nextDueLocked(due)) {
            double wait = std::max(0.0, due - steadySeconds());
            impl_->wake.wait_for(lock, std::chrono::duration<double>(std::min(wait, 3600.0)));
        } else {
            impl_->wake.wait(lock);
        }
    }
}

void RunLoop::stop() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopRequested = true;
    }
    impl_->wake.notify_all();
    impl_->wakeOutside();
}

void RunLoop::quit() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->quitRequested = true;
    }
    impl_->wake.notify_all();
    impl_->wakeOutside();
}

bool RunLoop::isQuitting() const { return impl_->quitRequested.load(); }

void RunLoop::setWakeHandler(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->wakeHandler = std::move(wake);
}

double RunLoop::secondsUntilNextWork() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->stopRequested || impl_->quitRequested || !impl_->ready.empty()) return 0;
    double due;
    if (impl_->manual || !impl_->nextDueLocked(due)) return -1;
    return std::max(0.0, due - steadySeconds());
}

bool RunLoop::stopPending() const { return impl_->stopRequested.load() || impl_->quitRequested.load(); }

bool RunLoop::takeStopRequest() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    bool requested = impl_->stopRequested || impl_->quitRequested;
    impl_->stopRequested = false;
    return requested;
}

void RunLoop::useManualClock() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->manual) return;
    // The manual clock starts at a whole second (so times a test adds up stay exact) and pending
    // delayed work keeps its remaining delay.
    double real = steadySeconds();
    double start = std::ceil(real);
    impl_->shiftDelayedLocked(start - real);
    impl_->manual = true;
    impl_->manualNow = start;
    impl_->manualBase = start;
    impl_->wallBase = wallSeconds();
}

void RunLoop::useRealClock() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->manual) return;
        // Pending work keeps its remaining delay, now counted in real time.
        impl_->shiftDelayedLocked(steadySeconds() - impl_->manualNow);
        impl_->manual = false;
    }
    impl_->wake.notify_all();
}

bool RunLoop::hasManualClock() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->manual;
}

double RunLoop::clockSeconds() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->clockLocked();
}

void RunLoop::advance(double seconds) {
    double target;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->manual) {
            log(LogLevel::Warning, "run loop: advance() needs the manual clock; ignored");
            return;
        }
        if (!(seconds > 0)) seconds = 0;
        target = impl_->manualNow + seconds;
    }
    for (;;) {
        // What is already posted runs at the current moment, before later delayed work.
        while (impl_->runReadyOnce()) {
        }
        Impl::Picked picked;
        {
            std::unique_lock<std::mutex> lock(impl_->mutex);
            // Steps a test adds up (0.29 + 0.01) can land a rounding error short of a due time
            // written as one sum (0.3), depending on the clock's starting value; work due within
            // a microsecond of the target counts as due.
            picked = impl_->pickDelayedLocked(target + kManualClockSlack);
            if (picked.valid && picked.due > impl_->manualNow) impl_->manualNow = picked.due;
        }
        if (!picked.valid) break;
        Impl::runPicked(picked);
    }
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->manual && target > impl_->manualNow) impl_->manualNow = target;
    }
    while (impl_->runReadyOnce()) {
    }
}

void RunLoop::reset() {
    std::deque<Task> ready;
    std::map<Impl::Key, Impl::Delayed> delayed;
    std::unordered_map<uint64_t, Impl::TimerSlot> timers;
    std::vector<std::function<void(Timer&)>> callbacks;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        ready.swap(impl_->ready);
        delayed.swap(impl_->delayed);
        timers.swap(impl_->timers);
        for (auto& [id, slot] : timers) callbacks.push_back(Impl::disarmLocked(*slot.timer));
        impl_->stopRequested = false;
        impl_->quitRequested = false;
        impl_->closed = false;
    }
    // Destroyed outside the lock: their captures may post or schedule again.
}

void RunLoop::close() {
    std::deque<Task> ready;
    std::map<Impl::Key, Impl::Delayed> delayed;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->closed = true;
        ready.swap(impl_->ready);
        delayed.swap(impl_->delayed);
    }
    // Destroyed outside the lock; a thread waiting in dispatchMainSync for one of them goes on.
}

bool RunLoop::isClosed() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->closed;
}

// ---- main-queue helpers ----

void dispatchMain(RunLoop::Task task) { RunLoop::main().post(std::move(task)); }

void dispatchAfter(double seconds, RunLoop::Task task) { RunLoop::main().postAfter(seconds, std::move(task)); }

// Deadlocks if the main thread is itself blocked waiting for the caller (as on the phone platform).
bool dispatchMainSync(const RunLoop::Task& task) {
    if (!task) return true;
    RunLoop& loop = RunLoop::main();
    if (loop.isMainThread()) {
        task();
        return true;
    }
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool ran = false;
    };
    // Signals when the posted task is destroyed: after it ran, or when close() or reset() dropped it
    // unrun, so the caller is never left waiting for a task that no longer exists.
    struct Signal {
        std::shared_ptr<State> state;
        ~Signal() {
            std::lock_guard<std::mutex> lock(state->m);
            state->done = true;
            state->cv.notify_all();
        }
    };
    auto state = std::make_shared<State>();
    std::shared_ptr<Signal> signal(new Signal{state});
    loop.post([signal, &task] {
        task();
        std::lock_guard<std::mutex> lock(signal->state->m);
        signal->state->ran = true;
    });
    signal.reset();
    std::unique_lock<std::mutex> lock(state->m);
    state->cv.wait(lock, [&] { return state->done; });
    if (state->ran) return true;
    lock.unlock();
    // Dropped by the exit's closed loop: work of a queue that carries saves did not reach the main
    // thread, so what it was to write is lost with the process, and the next start is told.
    if (loop.isClosed() && savesQueueOfThisThread()) {
        logf(LogLevel::Error, "exit: a save on %s needed the main thread after its loop closed; it is unwritten",
             savesQueueOfThisThread()->c_str());
        KeptWrites::failed(kUnwrittenAtExitSource);
    }
    return false;
}

void performAfterDelay(const std::shared_ptr<void>& target, const std::string& operation,
                       const std::string& argument, double seconds, RunLoop::Task task) {
    if (!target || !task) return;
    RunLoop& loop = RunLoop::main();
    RunLoop::Impl& impl = loop.impl();
    if (!(seconds > 0)) seconds = 0;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        PerformKey key{target, target.get(), operation, argument};
        impl.insertDelayedLocked(impl.clockLocked() + seconds, RunLoop::Impl::Delayed{std::move(task), 0, std::move(key)});
    }
    impl.wake.notify_all();
    impl.wakeOutside();
}

namespace {

template <class Match>
void cancelPerforms(Match match) {
    RunLoop::Impl& impl = RunLoop::main().impl();
    std::vector<RunLoop::Task> dropped;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        for (auto it = impl.delayed.begin(); it != impl.delayed.end();) {
            if (it->second.perform && match(*it->second.perform)) {
                dropped.push_back(std::move(it->second.task));
                it = impl.delayed.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace

void cancelPreviousPerform(const void* target, const std::string& operation, const std::string& argument) {
    if (!target) return;
    cancelPerforms([&](const PerformKey& k) {
        return k.raw == target && k.operation == operation && k.argument == argument;
    });
}

void cancelPreviousPerformAll(const void* target) {
    if (!target) return;
    cancelPerforms([&](const PerformKey& k) { return k.raw == target; });
}

// ---- Timer ----

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, std::function<void(Timer&)> fire) {
    std::shared_ptr<Timer> timer(new Timer());
    timer->interval_ = (interval > 0) ? interval : 0;  // also catches NaN
    timer->repeats_ = repeats;
    timer->fire_ = std::move(fire);
    timer->schedule();
    return timer;
}

void Timer::schedule() {
    RunLoop::Impl& impl = RunLoop::main().impl();
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        id_ = impl.nextTimerId++;
        valid_ = true;
        double delay = repeats_ ? std::max(interval_, kMinimumTimerInterval) : interval_;
        RunLoop::Impl::Key key{impl.clockLocked() + delay, ++impl.sequence};
        impl.delayed.emplace(key, RunLoop::Impl::Delayed{nullptr, id_, std::nullopt});
        impl.timers[id_] = RunLoop::Impl::TimerSlot{shared_from_this(), key};
    }
    impl.wake.notify_all();
    impl.wakeOutside();
}

void Timer::invalidate() {
    RunLoop::Impl& impl = RunLoop::main().impl();
    std::shared_ptr<Timer> keep;  // the loop's reference; released last, after the lock
    std::function<void(Timer&)> callback;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        valid_ = false;
        callback = std::move(fire_);
        fire_ = nullptr;
        auto slot = impl.timers.find(id_);
        if (slot != impl.timers.end()) {
            impl.delayed.erase(slot->second.key);
            keep = std::move(slot->second.timer);
            impl.timers.erase(slot);
        }
    }
    // `callback` and `keep` go out of scope here; `keep` may be the last owner of this timer.
}

bool Timer::isValid() const {
    RunLoop::Impl& impl = RunLoop::main().impl();
    std::lock_guard<std::mutex> lock(impl.mutex);
    return valid_;
}

void Timer::fire() {
    std::function<void(Timer&)> callback;
    {
        RunLoop::Impl& impl = RunLoop::main().impl();
        std::lock_guard<std::mutex> lock(impl.mutex);
        if (!valid_) return;
        callback = fire_;
    }
    // Keeps this timer alive even if the callback invalidates it.
    std::shared_ptr<Timer> self = weak_from_this().lock();
    if (callback) callback(*this);
}

Timer::~Timer() = default;

}  // namespace platform
