/*
 * Tests the global worker pool, serial queues, delayed blocks, named threads and operation queues,
 * with attention to order, width and waits that could lock up. Gate holds blocks at a known point
 * and Recorder collects labels from whatever thread they run on, so most tests arrange an exact
 * situation instead of sleeping. The main loop is often run from the test thread to wait for a
 * counter. Blocks capture locals by reference, so a test must wait for them to finish before it
 * returns. The pool is made once a process, which is why its size is tested in a child process.
 */
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

TEST(DispatchTest, GlobalQueueRunsBlocksAndReportsOnMain) {
    // Blocks sent with dispatchMain run on the thread bound here, and only while it serves the
    // loop, as runUntil does below.
    RunLoop::main().bindToCurrentThread();
    std::atomic<int> count{0};
    int onMain = 0;
    for (int i = 0; i < 20; ++i) {
        dispatchGlobal([&] {
            // The atomic increment hands each block a different number, so exactly one sees 20 and
            // reports. The plain int is safe to share because it is both written and read on the
            // main thread.
            if (++count == 20) dispatchMain([&] { onMain = 1; });
        });
    }
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return onMain == 1; }, 5.0));
    EXPECT_EQ(count.load(), 20);
}

TEST(DispatchTest, SerialQueueRunsInOrderOneAtATime) {
    auto q = DispatchQueue::serial("test.serial");
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    for (int i = 0; i < 50; ++i) {
        q->async([&, i] {
            int now = ++inside;
            int seen = maxInside.load();
            // Raises maxInside to now unless another thread has already stored more. A failed
            // exchange reloads seen, so the comparison is repeated with the fresh value.
            while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
            }
            {
                std::lock_guard<std::mutex> lock(m);
                order.push_back(i);
            }
            --inside;
        });
    }
    bool inOwn = false;
    q->sync([&] {
        // A sync onto the queue it is already running on must run in place; waiting for its own
        // turn would never end. The outer sync also waits for the 50 blocks queued before it.
        q->sync([&] { inOwn = q->isCurrent(); });
    });
    EXPECT_TRUE(inOwn);
    EXPECT_FALSE(q->isCurrent());
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(maxInside.load(), 1);
}

// A gate that blocks the threads that wait on it until opened (no sleeping: condition variable).
class Gate {
public:
    // Notifies under the lock: the waiter may destroy the gate as soon as it returns.
    void open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Returns false on a time-out. Once opened the gate stays open, so a thread that arrives after
    // open() passes at once, and the condition also guards against spurious wake-ups.
    bool wait(double seconds = 5.0) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Collects labels from any thread; waitFor blocks until n arrived.
class Recorder {
public:
    void add(std::string s) {
        std::lock_guard<std::mutex> lock(m_);
        items_.push_back(std::move(s));
        cv_.notify_all();
    }
    // Counts what has arrived in total, so labels added before the call count too. Returns false
    // if fewer than n came in time.
    bool waitFor(size_t n, double seconds = 5.0) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return items_.size() >= n; });
    }
    // Hands out a copy made under the lock, so the caller can inspect it while other threads go on
    // adding.
    std::vector<std::string> items() {
        std::lock_guard<std::mutex> lock(m_);
        return items_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> items_;
};

size_t poolSize() { return static_cast<size_t>(globalPoolWidth()); }

// The pool's workers now: the threads of this process named as its workers.
int poolThreadsNow() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            // A thread may end between the listing and this open. The read then fails and the
            // thread is simply not counted.
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name.rfind("kuv.pool.", 0) == 0) ++n;
        }
        closedir(d);
    }
    return n;
}

// Pinned to `pinned` of the processors allowed (before anything uses the pool, which is made once a
// process), the pool's bound and the workers it starts for blocks that never end; the exit status says
// what differed (0: nothing).
[[noreturn]] void sizePoolPinned(const cpu_set_t& allowed, int pinned, int expected, int blocks) {
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    int taken = 0;
    // Takes the first processors out of the allowed set, since asking for one outside it could be
    // refused.
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < pinned; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, &fewer);
        ++taken;
    }
    // A pid of 0 means the calling thread, and threads it starts later inherit the mask. That is
    // why this comes before the first use of the pool.
    if (sched_setaffinity(0, sizeof fewer, &fewer) != 0) _exit(2);
    if (usableProcessors() != pinned) _exit(3);
    if (globalPoolWidth() != expected) _exit(4);
    // A worker starts for each block as it is queued, up to the pool's bound. The pool's own threads are
    // counted (a sanitizer's runtime starts threads of its own beside them), once every worker that will
    // start has taken its block.
    static std::mutex m;
    // Static, so the lambda can use them without captures and they outlast this call; the blocks
    // waiting on them never return.
    static std::condition_variable never, ran;
    static int running = 0;
    for (int i = 0; i < blocks; ++i)
        dispatchGlobal([] {
            std::unique_lock<std::mutex> lock(m);
            ++running;
            ran.notify_all();
            // The condition is never true, so each block keeps its worker for good. Waiting
            // releases the mutex, which lets the next block count itself.
            never.wait(lock, [] { return false; });
        });
    {
        std::unique_lock<std::mutex> lock(m);
        // The result is not looked at: if the time runs out, the thread count below gives the
        // verdict.
        ran.wait_for(lock, std::chrono::seconds(60), [&] { return running >= expected; });
    }
    // More blocks were queued than the bound allows, so this catches a pool that grows too far as
    // well as one that stays too small.
    if (poolThreadsNow() != expected) _exit(5);
    // An operation queue made with no width takes the pool's.
    if (OperationQueue::create(0)->maxConcurrentOperationCount() != expected) _exit(6);
    // Leaves without running static destructors, which could otherwise meet workers that are still
    // blocked.
    _exit(0);
}

TEST(DispatchTest, ThePoolHasAWorkerForEachProcessorTheProcessMayRunOnNotForEachOfTheMachine) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int online = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    if (online <= 4) GTEST_SKIP() << "with 4 processors or fewer the pool has its least width either way";
    // One processor fewer than the process may use now, so that the machine has more online.
    const int pinned = std::max(1, CPU_COUNT(&allowed) - 1);
    // In this style the child runs the test program again from the start, so it makes its own
    // pool. A bare fork would copy the pool's memory without its threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(sizePoolPinned(allowed, pinned, std::max(4, pinned), 2 * online), ::testing::ExitedWithCode(0), "");
}

TEST(DispatchTest, WaitingBlocksRunHighestPriorityFirst) {
    // Occupy every worker, queue blocks of mixed priority, then free a single worker: it takes the
    // waiting blocks one after another, highest priority first, oldest first within a priority.
    Gate one, rest;
    std::atomic<size_t> started{0};
    Recorder order;
    for (size_t i = 0; i < poolSize(); ++i) {
        // One block gets a gate of its own, so exactly one worker can be freed later. The pointer
        // is captured by value because it changes with each turn of the loop.
        Gate* mine = i == 0 ? &one : &rest;
        dispatchGlobal([&started, mine] {
            ++started;
            mine->wait();
        });
    }
    // Until every worker is held, a free one could take a block as soon as it is queued, and the
    // order would prove nothing.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return started.load() == poolSize(); }, 5.0));
    // Queued from lowest to highest, so running them in order of arrival would give the wrong
    // list. The two high blocks show that age decides within a priority.
    dispatchGlobal([&] { order.add("background"); }, QueuePriority::Background);
    dispatchGlobal([&] { order.add("low"); }, QueuePriority::Low);
    dispatchGlobal([&] { order.add("default"); }, QueuePriority::Default);
    dispatchGlobal([&] { order.add("high"); }, QueuePriority::High);
    dispatchGlobal([&] { order.add("high2"); }, QueuePriority::High);
    one.open();
    bool allRan = order.waitFor(5);
    // Opened before the assertion, because a failing one leaves the test and destroys the gates
    // while workers are still waiting on them.
    rest.open();
    ASSERT_TRUE(allRan);
    EXPECT_EQ(order.items(), (std::vector<std::string>{"high", "high2", "default", "low", "background"}));
    waitForPoolIdle();
}

TEST(DispatchTest, GlobalQueueSyncRunsOnCallerAndIsCurrentInside) {
    auto q = DispatchQueue::global(QueuePriority::High);
    EXPECT_EQ(q, DispatchQueue::global(QueuePriority::High));
    EXPECT_NE(q, DispatchQueue::global(QueuePriority::Low));
    std::thread::id caller = std::this_thread::get_id();
    std::thread::id ran;
    bool current = false;
    // The block runs on the calling thread, yet isCurrent must be true inside it and false again
    // afterwards.
    q->sync([&] {
        ran = std::this_thread::get_id();
        current = q->isCurrent();
    });
    EXPECT_EQ(ran, caller);
    EXPECT_TRUE(current);
    EXPECT_FALSE(q->isCurrent());
    EXPECT_FALSE(q->label().empty());
}

TEST(DispatchTest, SerialSyncFromAnotherThreadWaitsForEarlierBlocks) {
    auto q = DispatchQueue::serial("test.sync");
    EXPECT_EQ(q->label(), "test.sync");
    Gate gate;
    Recorder order;
    q->async([&] {
        gate.wait();
        order.add("first");
    });
    std::atomic<bool> syncDone{false};
    std::thread caller([&] {
        q->sync([&] { order.add("sync"); });
        syncDone = true;
    });
    // This call races with the sync from the other thread, so either may be queued first. For that
    // reason only the first label is checked at the end.
    q->async([&] { order.add("after-sync?"); });
    gate.open();
    caller.join();
    EXPECT_TRUE(syncDone.load());
    ASSERT_TRUE(order.waitFor(3));
    auto items = order.items();
    EXPECT_EQ(items[0], "first");
}

TEST(DispatchTest, SerialQueuesDoNotBlockEachOther) {
    auto a = DispatchQueue::serial("a");
    auto b = DispatchQueue::serial("b");
    Gate gate;
    Recorder done;
    // Queue a is stuck until the gate opens. The label from b arriving meanwhile shows that one
    // held serial queue does not hold another.
    a->async([&] {
        gate.wait();
        done.add("a");
    });
    b->async([&] { done.add("b"); });
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(done.items().front(), "b");
    gate.open();
    EXPECT_TRUE(done.waitFor(2));
}

TEST(DispatchTest, AfterRunsLaterInRealTime) {
    auto q = DispatchQueue::serial("after");
    Recorder r;
    auto start = std::chrono::steady_clock::now();
    // Uses the steady clock, which changes to the system time do not move. Only running too early
    // is marked in the label; running late on a busy machine is tolerated up to waitFor's limit.
    auto waited = [start](int ms) { return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(ms); };
    q->after(0.03, [&] { r.add(std::string(q->isCurrent() ? "on-queue" : "elsewhere") + (waited(30) ? "" : " early")); });
    DispatchQueue::global()->after(0.01, [&] { r.add(std::string("global") + (waited(10) ? "" : " early")); });
    ASSERT_TRUE(r.waitFor(2));
    auto items = r.items();
    // The two blocks run on different queues and a busy machine may swap them, so the labels are
    // sorted before comparing.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"global", "on-queue"}));
}

TEST(DispatchTest, DetachedThreadRunsWithItsName) {
    Recorder r;
    detachThread(
        [&] {
            char name[32] = {0};
            pthread_getname_np(pthread_self(), name, sizeof name);
            r.add(name);
        },
        "kuv.download.worker");
    ASSERT_TRUE(r.waitFor(1));
    EXPECT_EQ(r.items().front(), "kuv.download.wo");  // the kernel keeps 15 characters
}

TEST(DispatchTest, WaitForPoolIdleWaitsForPoolAndSerialBlocks) {
    std::atomic<int> done{0};
    auto q = DispatchQueue::serial("idle");
    for (int i = 0; i < 10; ++i) {
        dispatchGlobal([&] { ++done; });
        q->async([&] { ++done; });
    }
    // Must wait for the serial queue's blocks as well as the pool's: ten of each make the 20
    // expected below.
    waitForPoolIdle();
    EXPECT_EQ(done.load(), 20);
}

// Pool work that waits for the main thread (as a store change of user does) finishes while the main
// thread waits for the pool, instead of both waiting until the time-out.
TEST(DispatchTest, WaitForPoolIdleOnTheMainThreadServesTheMainLoop) {
    RunLoop::main().bindToCurrentThread();
    std::atomic<bool> ranOnMain{false}, finished{false};
    dispatchGlobal([&] {
        // The worker blocks here until the main thread runs the inner block, while the main thread
        // is itself inside waitForPoolIdle. This ends only if that wait serves the main loop.
        EXPECT_TRUE(dispatchMainSync([&] { ranOnMain = RunLoop::main().isMainThread(); }));
        finished = true;
    });
    EXPECT_TRUE(waitForPoolIdle(3));
    EXPECT_TRUE(ranOnMain.load());
    EXPECT_TRUE(finished.load());
}

TEST(DispatchTest, WorkersWaitingForQueuedWorkDoNotStarveIt) {
    // Every worker waits for work queued behind it: a serial queue's sync behind an async block of
    // that queue, or an operation queue's wait for an operation that has not started. Stand-in workers
    // run the queued work, so every wait ends.
    for (bool operations : {false, true}) {
        SCOPED_TRACE(operations ? "operation queue wait" : "serial queue sync");
        auto serial = DispatchQueue::serial("store");
        auto ops = OperationQueue::create(1, "downloads");
        Gate gate;
        std::atomic<size_t> started{0}, finished{0};
        // Fills every worker with a block that will wait for other work. The gate keeps them from
        // starting that wait until the work has been queued.
        for (size_t i = 0; i < poolSize(); ++i) {
            dispatchGlobal([&] {
                ++started;
                gate.wait();
                if (operations)
                    ops->waitUntilAllOperationsAreFinished();
                else
                    serial->sync([] {});
                ++finished;
            });
        }
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return started.load() == poolSize(); }, 5.0));
        // Queued only once all workers are held, so none of them can have taken it early. From
        // here on the waits can end only if an extra thread runs this work.
        std::atomic<bool> ran{false};
        if (operations)
            ops->addOperationWithBlock([&] { ran = true; });
        else
            serial->async([&] { ran = true; });
        gate.open();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return finished.load() == poolSize(); }, 5.0));
        EXPECT_TRUE(ran.load());
        waitForPoolIdle();
    }
    // The stand-ins are gone again: no more than the bound of blocks run side by side.
    Gate gate;
    std::atomic<size_t> inside{0}, most{0}, done{0};
    for (size_t i = 0; i < 2 * poolSize(); ++i) {
        dispatchGlobal([&] {
            size_t now = ++inside;
            size_t seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            gate.wait();
            --inside;
            ++done;
        });
    }
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return inside.load() == poolSize(); }, 5.0));
    // Expects the time-out: for 0.2 seconds the main loop watches for one block too many, giving a
    // surplus worker time to show itself.
    EXPECT_FALSE(RunLoop::main().runUntil([&] { return inside.load() > poolSize(); }, 0.2));
    gate.open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load() == 2 * poolSize(); }, 5.0));
    EXPECT_EQ(most.load(), poolSize());
}

TEST(DispatchTest, ThrowingBlockDoesNotTakeTheWorkerDown) {
    auto q = DispatchQueue::serial("throws");
    Recorder r;
    // The exception must stop at the queue. If it left the worker's thread function, the whole
    // program would be terminated.
    q->async([] { throw std::runtime_error("bad reply"); });
    q->async([&] { r.add("next"); });
    EXPECT_TRUE(r.waitFor(1));
}

// ---- operation queues ----

TEST(OperationQueueTest, WidthOneRunsOneAtATimeInPriorityOrder) {
    auto queue = OperationQueue::create(1, "pages");
    EXPECT_EQ(queue->maxConcurrentOperationCount(), 1);
    // Suspended while the six are added, so all are waiting when the choice begins. Otherwise the
    // first one added would start at once, whatever its priority.
    queue->setSuspended(true);
    EXPECT_TRUE(queue->isSuspended());
    Recorder order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    struct Item {
        const char* tag;
        OperationPriority priority;
    };
    const Item items[] = {
        {"n1", OperationPriority::Normal}, {"low", OperationPriority::Low},
        {"n2", OperationPriority::Normal}, {"high", OperationPriority::High},
        {"vh", OperationPriority::VeryHigh}, {"vl", OperationPriority::VeryLow},
    };
    for (const auto& item : items) {
        std::string tag = item.tag;
        auto op = BlockOperation::create([&, tag] {
            // At width one the counter should never pass 1. Any overlap is remembered in the flag,
            // so a brief one is caught too.
            if (++inside > 1) overlapped = true;
            order.add(tag);
            --inside;
        });
        op->setQueuePriority(item.priority);
        queue->addOperation(op);
    }
    EXPECT_EQ(queue->operationCount(), 6u);
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue->operationCount(), 0u);
    EXPECT_FALSE(overlapped.load());
    // Highest priority first; n1 comes before n2 because it was added earlier at the same
    // priority.
    EXPECT_EQ(order.items(), (std::vector<std::string>{"vh", "high", "n1", "n2", "low", "vl"}));
}

TEST(OperationQueueTest, CancelAllRunsOnlyTheCompletionOfWaitingOperations) {
    auto queue = OperationQueue::create(1);
    Gate gate;
    std::atomic<bool> firstStarted{false};
    Recorder log;
    auto first = BlockOperation::create([&] {
        firstStarted = true;
        gate.wait();
        log.add("first-main");
    });
    first->setCompletionBlock([&] { log.add("first-done"); });
    queue->addOperation(first);
    // The first operation has to be running before the cancel, or its main would be skipped like
    // the others. At width one it then keeps the other three waiting.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return firstStarted.load(); }, 5.0));
    std::vector<std::shared_ptr<BlockOperation>> waiting;
    for (int i = 0; i < 3; ++i) {
        auto op = BlockOperation::create([&, i] { log.add("main" + std::to_string(i)); });
        op->setCompletionBlock([&, i] { log.add("done" + std::to_string(i)); });
        waiting.push_back(op);
        queue->addOperation(op);
    }
    queue->cancelAllOperations();
    gate.open();
    queue->waitUntilAllOperationsAreFinished();
    auto items = log.items();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::count(items.begin(), items.end(), "main" + std::to_string(i)), 0);
        // The completion block runs exactly once even for an operation whose main never ran, so
        // code that counts completions still reaches its total.
        EXPECT_EQ(std::count(items.begin(), items.end(), "done" + std::to_string(i)), 1);
        EXPECT_TRUE(waiting[i]->isCancelled());
        EXPECT_TRUE(waiting[i]->isFinished());
    }
    // The running one was told too; it had already started, so its main ran to the end.
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(std::count(items.begin(), items.end(), "first-main"), 1);
    EXPECT_EQ(std::count(items.begin(), items.end(), "first-done"), 1);
}

TEST(OperationQueueTest, SubclassSeesItsQueueAndChecksCancellation) {
    // Stops itself half-way: turns 0 and 1 each add a step, turn 1 then cancels, and turn 2 sees
    // the cancellation and returns. That leaves steps at 2 instead of 3, showing that cancel does
    // not interrupt main but has to be asked for.
    struct Fetch : Operation {
        OperationQueue* seenQueue = nullptr;
        bool sawCancel = false;
        int steps = 0;
        void main() override {
            seenQueue = OperationQueue::current();
            for (int i = 0; i < 3; ++i) {
                if (isCancelled()) {
                    sawCancel = true;
                    return;
                }
                ++steps;
                if (i == 1) cancel();
            }
        }
    };
    auto queue = OperationQueue::create(2, "fetch");
    auto op = std::make_shared<Fetch>();
    // Outside an operation there is no current queue, so the test thread gets null where main gets
    // its own queue.
    EXPECT_EQ(OperationQueue::current(), nullptr);
    queue->addOperation(op);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(op->seenQueue, queue.get());
    EXPECT_TRUE(op->sawCancel);
    EXPECT_EQ(op->steps, 2);
    EXPECT_FALSE(op->isExecuting());
    EXPECT_TRUE(op->isFinished());
    queue->addOperation(op);  // a finished operation is not run again
    // Adding null is ignored: the count below stays at 0.
    queue->addOperation(nullptr);
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(OperationQueueTest, WiderQueueRunsOperationsSideBySide) {
    auto queue = OperationQueue::create(3);
    Gate gate;
    std::atomic<int> running{0};
    for (int i = 0; i < 3; ++i) {
        queue->addOperationWithBlock([&] {
            ++running;
            gate.wait();
        });
    }
    // Each operation stays at the gate after counting itself, so 3 can be reached only if all
    // three run at the same time.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return running.load() == 3; }, 5.0));
    gate.open();
    queue->waitUntilAllOperationsAreFinished();
    queue->setMaxConcurrentOperationCount(0);  // the default width
    EXPECT_GE(queue->maxConcurrentOperationCount(), 4);
}

}  // namespace
