#pragma once
// The main run loop: the thread that runs screens, replies and notifications.
// Time comes from a Clock: real time in the program, a ManualClock in tests (advance() fires due work).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Seconds since 1970 (the platform's date type).
double now();

class Clock {
public:
    virtual ~Clock() = default;
    virtual double seconds() const = 0;  // monotonic seconds
};

class RunLoop {
public:
    using Task = std::function<void()>;

    // The main run loop; the thread that first calls main() (or bindToCurrentThread) is the main thread.
    static RunLoop& main();
    // Makes the calling thread the main thread (tests call this in SetUp; the program in main()).
    void bindToCurrentThread();
    bool isMainThread() const;

    // Thread-safe: queue a task for the loop (FIFO among tasks posted with the same due time).
    void post(Task task);
    // Runs after the delay measured on the loop's clock.
    void postAfter(double seconds, Task task);

    // Runs the loop until stop() (the program), or until pred() is true or timeout elapses (tests:
    // timeout counted in real seconds even with a manual clock). Answers whether pred became true.
    void run();
    bool runUntil(const std::function<bool()>& pred, double timeoutSeconds = 5.0);
    // Runs every task that is ready now, without waiting. Answers how many ran.
    int runPending();
    // One turn of the loop that owns the thread (run(), the desktop window's loop): as runPending(), but
    // it returns before its next task once stop() was called, or once `seconds` (negative: no bound) of
    // tasks have run, the rest left queued. A stop, a key or a window's close is then heard between two
    // tasks rather than after a whole batch of the launch's work.
    int runTurn(double seconds);
    void stop();
    // The program's end (any thread): like stop(), but it takes effect at the next task boundary even
    // with tasks still queued, and it is never forgotten: a run() that starts later returns at once.
    void quit();
    bool isQuitting() const;

    // Clock: real by default. With a manual clock, delayed work fires only as the test advances it.
    void useManualClock();
    void useRealClock();
    bool hasManualClock() const;
    // Manual clock only: moves time forward by seconds, running every timer and delayed task that falls
    // due, in time order (each at its own due time), plus tasks they post that are due.
    void advance(double seconds);
    double clockSeconds() const;  // the loop's clock now (monotonic)

    // Drops every queued and delayed task and timer (tests between cases); a closed loop opens again.
    void reset();
    // At exit, once the loop has run for the last time: queued and delayed tasks are dropped unrun and
    // so is every later post, so no thread is left waiting for the main thread (dispatchMainSync
    // answers false without running its task).
    void close();
    bool isClosed() const;

    // ---- Driven by an outside event loop (the desktop window's) instead of run(). The wake handler
    // is called, on any thread, after each post, postAfter and stop(), so that loop can wake up and
    // call runPending(); null removes it.
    void setWakeHandler(std::function<void()> wake);
    // Seconds until the next work falls due: 0 when a task is ready or a stop is pending, negative
    // when nothing waits (sleep until woken). A manual clock's delayed work never falls due by itself.
    double secondsUntilNextWork() const;
    // Answers whether stop() was called since the last look, and forgets it.
    bool takeStopRequest();
    // Whether stop() (or quit()) was called and not yet taken.
    bool stopPending() const;

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    int runReady(bool yieldToStop, double seconds);
    RunLoop();
    ~RunLoop();
    Impl* impl_;
};

// The platform's dispatch on the main queue.
void dispatchMain(RunLoop::Task task);                   // asynchronous
void dispatchAfter(double seconds, RunLoop::Task task);  // on the main loop
// Synchronous hop: runs at once when already on the main thread, else waits until the main loop ran it
// (or dropped it unrun: a closed loop at exit, a reset between tests). Answers whether the task ran; a
// caller goes on without what the task was to do. A hop of a queue that carries saves dropped by the
// exit's closed loop is counted as unwritten (the next start tells the person).
// Deadlocks when the main thread is itself blocked waiting for the caller (as on the phone platform).
[[nodiscard]] bool dispatchMainSync(const RunLoop::Task& task);

// Posts fn(target) to the main loop, holding the target weakly: when the target is gone by then, the
// call is dropped, so a late reply never reaches a freed screen.
template <class T, class F>
void dispatchMainWeak(const std::shared_ptr<T>& target, F fn) {
    std::weak_ptr<T> weak = target;
    dispatchMain([weak, fn = std::move(fn)]() mutable {
        if (auto strong = weak.lock()) fn(*strong);
    });
}

// For observers of notices that may be posted from a worker: runs fn(target) at once on the main
// thread, else posts it there as dispatchMainWeak does.
template <class T, class F>
void onMainWeak(const std::shared_ptr<T>& target, F fn) {
    if (!target) return;
    if (RunLoop::main().isMainThread())
        fn(*target);
    else
        dispatchMainWeak(target, std::move(fn));
}

// Delayed perform keyed by (target, operation, argument), as the platform's delayed perform with its
// cancel-previous: the target is held weakly; a call whose target is gone is dropped.
void performAfterDelay(const std::shared_ptr<void>& target, const std::string& operation,
                       const std::string& argument, double seconds, RunLoop::Task task);
// Cancels the pending calls that match target, operation and argument exactly.
void cancelPreviousPerform(const void* target, const std::string& operation, const std::string& argument);
// Cancels every pending call for the target.
void cancelPreviousPerformAll(const void* target);

// A one-shot or repeating timer on the main run loop. The timer keeps its callback (and whatever it
// captures, e.g. its target) alive until invalidated or, for one-shot timers, fired.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, std::function<void(Timer&)> fire);
    void invalidate();
    bool isValid() const;
    void fire();  // fires now (does not change the schedule)
    double interval() const { return interval_; }
    ~Timer();

private:
    Timer() = default;
    double interval_ = 0;
    bool repeats_ = false;
    std::function<void(Timer&)> fire_;
    uint64_t id_ = 0;
    bool valid_ = false;
    friend struct RunLoop::Impl;
    void schedule();
};

}  // namespace platform
