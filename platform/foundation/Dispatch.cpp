#include "platform/foundation/Dispatch.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/RunLoop.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

// A block that throws must not take the worker (and the process) down with it.
void runGuarded(const Block& block, const char* where) {
    try {
        block();
    } catch (const std::exception& e) {
        logf(LogLevel::Error, "%s: block threw: %s", where, e.what());
    } catch (...) {
        logf(LogLevel::Error, "%s: block threw", where);
    }
}

void nameThread(const std::string& name) {
    if (name.empty()) return;
    std::string shortName = name.substr(0, 15);  // the kernel keeps 15 characters
    pthread_setname_np(pthread_self(), shortName.c_str());
}

std::chrono::steady_clock::duration toDuration(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    seconds = std::min(seconds, 1e7);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Counts user blocks submitted to the pool and to serial queues that have not finished yet.
class IdleTracker {
public:
    void begin() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++outstanding_;
    }
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--outstanding_ == 0) idle_.notify_all();
    }
    bool waitIdle(double timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return idle_.wait_for(lock, toDuration(timeout), [&] { return outstanding_ == 0; });
    }
    bool isIdle() {
        std::lock_guard<std::mutex> lock(mutex_);
        return outstanding_ == 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    long outstanding_ = 0;
};

IdleTracker& idleTracker() {
    static IdleTracker* t = new IdleTracker();
    return *t;
}

// The bounded worker pool behind every queue. Waiting jobs are taken highest priority first, FIFO within
// a priority. Never destroyed (detached workers may outlive static destruction).
//
// A worker that waits for other queued work (a serial queue's sync, an operation queue's wait) does not
// count against the bound while it waits: otherwise workers that all wait for a block still queued
// behind them would wait forever. A stand-in worker starts when jobs are waiting, and the extra workers
// end once the waits are over.
}  // namespace

// The machine's processors online are not the process's: one pinned to a few cores (taskset, a
// container's cpuset) would get as many workers as the machine has cores, taking turns on the few.
int usableProcessors() {
    for (int size = 1024; size <= 1 << 16; size *= 4) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool known = sched_getaffinity(0, bytes, set) == 0;
        const int count = known ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (known) return std::max(1, count);
        if (errno != EINVAL) break;  // EINVAL: a mask larger than this set
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int globalPoolWidth() { return std::max(4, usableProcessors()); }

namespace {

class ThreadPool {
public:
    static ThreadPool& shared() {
        static ThreadPool* pool = new ThreadPool();
        return *pool;
    }

    void submit(QueuePriority p, Block job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            size_t i = static_cast<size_t>(p);
            queues_[i < queues_.size() ? i : 2].push_back(std::move(job));
            ++queued_;
            startWorkerIfNeededLocked();
        }
        cv_.notify_one();
    }

    size_t size() const { return maxWorkers_; }

    // Brackets a wait of the calling thread; only a pool worker's wait changes anything.
    void blockingBegin() {
        if (!tIsWorker) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++blocked_;
            startWorkerIfNeededLocked();
        }
        cv_.notify_one();
    }
    void blockingEnd() {
        if (!tIsWorker) return;
        std::lock_guard<std::mutex> lock(mutex_);
        --blocked_;
    }

private:
    ThreadPool() : maxWorkers_(static_cast<size_t>(globalPoolWidth())) {}

    // Workers start lazily, up to the bound, when more jobs wait than idle workers can take.
    void startWorkerIfNeededLocked() {
        if (queued_ <= idleWorkers_ || workers_ >= maxWorkers_ + blocked_) return;
        ++workers_;
        std::thread([this, index = workers_] { workerLoop(index); }).detach();
    }

    void workerLoop(size_t index) {
        tIsWorker = true;
        nameThread("kuv.pool." + std::to_string(index));
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // A stand-in whose blocked worker has resumed ends here, so the bound holds again.
            if (workers_ > maxWorkers_ + blocked_) {
                --workers_;
                if (queued_ > 0) cv_.notify_one();  // it may have been woken for a job: pass it on
                return;
            }
            Block job;
            for (size_t i = queues_.size(); i-- > 0;) {
                if (!queues_[i].empty()) {
                    job = std::move(queues_[i].front());
                    queues_[i].pop_front();
                    --queued_;
                    break;
                }
            }
            if (!job) {
                ++idleWorkers_;
                cv_.wait(lock);
                --idleWorkers_;
                continue;
            }
            lock.unlock();
            runGuarded(job, "dispatch");
            job = nullptr;  // captures are released outside the lock
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::array<std::deque<Block>, 4> queues_;  // index = QueuePriority
    size_t queued_ = 0;
    size_t workers_ = 0;
    size_t idleWorkers_ = 0;
    size_t blocked_ = 0;  // workers waiting inside blockingBegin/End
    size_t maxWorkers_ = 4;
    static thread_local bool tIsWorker;
};

thread_local bool ThreadPool::tIsWorker = false;

// Marks a wait of the calling thread for work that may need a pool worker (see ThreadPool).
struct PoolWait {
    PoolWait() { ThreadPool::shared().blockingBegin(); }
    ~PoolWait() { ThreadPool::shared().blockingEnd(); }
    PoolWait(const PoolWait&) = delete;
    PoolWait& operator=(const PoolWait&) = delete;
};

// The queues whose block the calling thread is running, innermost last (a block may sync onto
// another queue).
thread_local std::vector<const DispatchQueue*> tCurrentQueues;

struct CurrentQueueScope {
    explicit CurrentQueueScope(const DispatchQueue* q) { tCurrentQueues.push_back(q); }
    ~CurrentQueueScope() { tCurrentQueues.pop_back(); }
};

// The label of the innermost queue that carries saves whose work the calling thread is running.
thread_local const std::string* tSavesQueue = nullptr;

// Marks the calling thread while it runs work of a queue that carries saves (a null label marks nothing).
struct SavesQueueScope {
    explicit SavesQueueScope(const std::string* label) : previous(tSavesQueue) {
        if (label) tSavesQueue = label;
    }
    ~SavesQueueScope() { tSavesQueue = previous; }
    SavesQueueScope(const SavesQueueScope&) = delete;
    SavesQueueScope& operator=(const SavesQueueScope&) = delete;
    const std::string* previous;
};

bool isRunningOn(const DispatchQueue* q) {
    return std::find(tCurrentQueues.begin(), tCurrentQueues.end(), q) != tCurrentQueues.end();
}

// One thread that hands delayed blocks to their queues when they fall due (real time).
class AfterScheduler {
public:
    static AfterScheduler& shared() {
        static AfterScheduler* s = new AfterScheduler();
        return *s;
    }

    void schedule(double seconds, std::shared_ptr<DispatchQueue> queue, Block block) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto due = std::chrono::steady_clock::now() + toDuration(seconds);
            pending_.emplace(std::make_pair(due, ++sequence_), Entry{std::move(queue), std::move(block)});
            if (!started_) {
                started_ = true;
                std::thread([this] { loop(); }).detach();
            }
        }
        cv_.notify_one();
    }

private:
    struct Entry {
        std::shared_ptr<DispatchQueue> queue;
        Block block;
    };
    using Key = std::pair<std::chrono::steady_clock::time_point, uint64_t>;

    void loop() {
        nameThread("kuv.after");
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (pending_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto it = pending_.begin();
            if (it->first.first > std::chrono::steady_clock::now()) {
                cv_.wait_until(lock, it->first.first);
                continue;
            }
            Entry entry = std::move(it->second);
            pending_.erase(it);
            lock.unlock();
            entry.queue->async(std::move(entry.block));
            entry = Entry{};
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<Key, Entry> pending_;
    uint64_t sequence_ = 0;
    bool started_ = false;
};

// What the queues on the shared pool have in common: a label, delayed blocks through the after
// scheduler, and "current" meaning a block of this queue runs on the calling thread.
class PoolQueue : public DispatchQueue {
public:
    void after(double seconds, Block block) override {
        if (!block) return;
        AfterScheduler::shared().schedule(seconds, shared_from_this(), std::move(block));
    }

    bool isCurrent() const override { return isRunningOn(this); }
    const std::string& label() const override { return label_; }
    void setCarriesSaves(bool carries) { carriesSaves_ = carries; }

protected:
    explicit PoolQueue(std::string label) : label_(std::move(label)) {}
    // What marks a thread running this queue's block, or nullptr.
    const std::string* savesLabel() const { return carriesSaves_.load() ? &label_ : nullptr; }
    std::string label_;
    std::atomic<bool> carriesSaves_{false};
};

class GlobalQueue final : public PoolQueue {
public:
    GlobalQueue(QueuePriority p, std::string label) : PoolQueue(std::move(label)), priority_(p) {}

    void async(Block block) override {
        if (!block) return;
        idleTracker().begin();
        ThreadPool::shared().submit(priority_, [this, block = std::move(block)]() mutable {
            {
                CurrentQueueScope scope(this);
                runGuarded(block, label_.c_str());
                block = nullptr;
            }
            idleTracker().end();
        });
    }

    // A concurrent queue never has to wait its turn: the block runs on the caller's thread.
    void sync(const Block& block) override {
        if (!block) return;
        CurrentQueueScope scope(this);
        block();
    }

private:
    QueuePriority priority_;
};

// Runs its blocks one at a time, in order, on pool threads. A sync caller waits for its turn and then
// runs its block on its own thread, so it never ties up a pool worker while waiting.
class SerialQueue final : public PoolQueue {
public:
    explicit SerialQueue(std::string label) : PoolQueue(std::move(label)) {}

    void async(Block block) override {
        if (!block) return;
        // On a queue that carries saves every block counts as a queued save from now until it has run
        // (ProgramExit.h): the exit and the way to the background wait for it, whoever queued it.
        if (carriesSaves_.load())
            block = [b = std::move(block), save = queuedSaveUnlessSealed()] { b(); };
        idleTracker().begin();
        bool schedule = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(Item{std::move(block), nullptr});
            if (!busy_) {
                busy_ = true;
                schedule = true;
            }
        }
        if (schedule) scheduleDrain();
    }

    void sync(const Block& block) override {
        if (!block) return;
        if (isRunningOn(this)) {  // already on this queue: waiting would deadlock
            block();
            return;
        }
        auto turn = std::make_shared<Turn>();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!busy_) {
                busy_ = true;
            } else {
                items_.push_back(Item{nullptr, turn});
                lock.unlock();
                PoolWait wait;  // the blocks ahead of this one may need this worker's place
                lock.lock();
                turnReady_.wait(lock, [&] { return turn->go; });
            }
        }
        {
            CurrentQueueScope scope(this);
            SavesQueueScope saves(savesLabel());
            runGuarded(block, label_.c_str());
        }
        release();
    }

private:
    struct Turn {
        bool go = false;  // guarded by the queue's mutex
    };
    struct Item {
        Block block;
        std::shared_ptr<Turn> turn;  // set: a sync caller waiting for its turn
    };

    void scheduleDrain() {
        auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
        ThreadPool::shared().submit(QueuePriority::Default, [self] { self->drainOne(); });
    }

    // Runs the next item; the queue stays busy until release().
    void drainOne() {
        Item item;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (items_.empty()) {
                busy_ = false;
                return;
            }
            item = std::move(items_.front());
            items_.pop_front();
            if (item.turn) {
                // Hand the queue to the waiting sync caller; it releases it when done.
                item.turn->go = true;
                turnReady_.notify_all();
                return;
            }
        }
        {
            CurrentQueueScope scope(this);
            SavesQueueScope saves(savesLabel());
            runGuarded(item.block, label_.c_str());
            item.block = nullptr;
        }
        idleTracker().end();
        release();
    }

    void release() {
        bool more;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            more = !items_.empty();
            if (!more) busy_ = false;
        }
        if (more) scheduleDrain();
    }

    std::mutex mutex_;
    std::condition_variable turnReady_;
    std::deque<Item> items_;
    bool busy_ = false;  // a block of this queue is running or scheduled
};

}  // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::global(QueuePriority p) {
    static const std::array<std::shared_ptr<DispatchQueue>, 4>* queues = [] {
        auto* q = new std::array<std::shared_ptr<DispatchQueue>, 4>{
            std::make_shared<GlobalQueue>(QueuePriority::Background, "global.background"),
            std::make_shared<GlobalQueue>(QueuePriority::Low, "global.low"),
            std::make_shared<GlobalQueue>(QueuePriority::Default, "global.default"),
            std::make_shared<GlobalQueue>(QueuePriority::High, "global.high"),
        };
        return q;
    }();
    size_t i = static_cast<size_t>(p);
    if (i >= queues->size()) i = static_cast<size_t>(QueuePriority::Default);
    return (*queues)[i];
}

namespace {
// A serial queue with the mark, behind the type that says so.
class MarkedSerialQueue final : public SavesQueue {
public:
    explicit MarkedSerialQueue(const std::string& label) : queue_(std::make_shared<SerialQueue>(label)) {
        queue_->setCarriesSaves(true);
    }
    void async(Block block) override { queue_->async(std::move(block)); }
    void sync(const Block& block) override { queue_->sync(block); }
    void after(double seconds, Block block) override { queue_->after(seconds, std::move(block)); }
    bool isCurrent() const override { return queue_->isCurrent(); }
    const std::string& label() const override { return queue_->label(); }

private:
    std::shared_ptr<SerialQueue> queue_;
};
}  // namespace

std::shared_ptr<SavesQueue> SavesQueue::make(const std::string& label) {
    return std::make_shared<MarkedSerialQueue>(label);
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(const std::string& label) {
    return std::make_shared<SerialQueue>(label);
}

const std::string* savesQueueOfThisThread() { return tSavesQueue; }

void detachThread(Block block, const std::string& name) {
    if (!block) return;
    std::thread([block = std::move(block), name]() mutable {
        nameThread(name);
        runGuarded(block, name.empty() ? "thread" : name.c_str());
    }).detach();
}

bool waitForPoolIdle(double timeoutSeconds) {
    // On the main thread the main loop keeps running meanwhile: pool work may wait for the main thread
    // (dispatchMainSync), which a blocked main thread would hold until the time-out.
    RunLoop& main = RunLoop::main();
    const bool idle = main.isMainThread() ? main.runUntil([] { return idleTracker().isIdle(); }, timeoutSeconds)
                                          : idleTracker().waitIdle(timeoutSeconds);
    if (idle) return true;
    log(LogLevel::Warning, "waitForPoolIdle: timed out");
    return false;
}

// ---- operations ----

namespace {
thread_local OperationQueue* tCurrentOperationQueue = nullptr;
}

void Operation::countAsQueuedSave() {
    if (!queuedSave_) queuedSave_ = queuedSaveUnlessSealed();
}

void Operation::start() {
    // Claimed once: an operation never runs twice, even if two threads start it.
    bool expected = false;
    if (finished_.load() || !executing_.compare_exchange_strong(expected, true)) return;
    if (finished_.load()) {
        executing_ = false;
        return;
    }
    if (!cancelled_.load()) {
        try {
            main();
        } catch (const std::exception& e) {
            logf(LogLevel::Error, "operation threw: %s", e.what());
        } catch (...) {
            log(LogLevel::Error, "operation threw");
        }
    }
    finished_ = true;
    executing_ = false;
    queuedSave_.reset();
    if (completion_) {
        Block completion = std::move(completion_);
        completion_ = nullptr;
        runGuarded(completion, "operation completion");
    }
}

std::shared_ptr<BlockOperation> BlockOperation::create(Block b) {
    auto op = std::make_shared<BlockOperation>();
    op->block_ = std::move(b);
    return op;
}

void BlockOperation::main() {
    if (block_) block_();
    block_ = nullptr;  // release what the block captured once it ran
}

namespace {

template <class Base>
class OperationQueueImpl final : public Base {
public:
    OperationQueueImpl(int width, std::string name, bool carriesSaves)
        : width_(normalise(width)), name_(std::move(name)), carriesSaves_(carriesSaves) {}

    void addOperation(std::shared_ptr<Operation> op) override {
        if (!op || op->isFinished() || op->isExecuting()) return;
        // As for a serial queue's blocks: an operation on a queue that carries saves is a queued save.
        if (carriesSaves_) op->countAsQueuedSave();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(Waiting{std::move(op), ++sequence_});
        }
        pump();
    }

    void addOperationWithBlock(Block b) override {
        if (!b) return;
        addOperation(BlockOperation::create(std::move(b)));
    }

    void cancelAllOperations() override {
        std::vector<std::shared_ptr<Operation>> all;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& w : waiting_) all.push_back(w.op);
            for (auto& r : running_) all.push_back(r);
        }
        for (auto& op : all) op->cancel();
        pump();  // cancelled waiting operations finish at once (completion only)
    }

    size_t operationCount() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_.size() + running_.size();
    }

    void setMaxConcurrentOperationCount(int n) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            width_ = normalise(n);
        }
        pump();
    }

    int maxConcurrentOperationCount() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return width_;
    }

    void setSuspended(bool s) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            suspended_ = s;
        }
        if (!s) pump();
    }

    bool isSuspended() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return suspended_;
    }

    bool carriesSaves() const override { return carriesSaves_; }

    void waitUntilAllOperationsAreFinished() override {
        PoolWait wait;
        std::unique_lock<std::mutex> lock(mutex_);
        allDone_.wait(lock, [&] { return waiting_.empty() && running_.empty(); });
    }

private:
    struct Waiting {
        std::shared_ptr<Operation> op;
        uint64_t sequence;
    };

    static int normalise(int width) {
        // Zero or negative: as wide as the pool (the platform's default count).
        return width > 0 ? width : globalPoolWidth();
    }

    // Starts what may start now: cancelled waiting operations at once (they only complete), then the
    // highest-priority waiting ones while the width allows. With keepOne (a worker whose operation
    // just ended) the first of them is handed back to run on that worker rather than through the pool:
    // a queue working through many operations then keeps its thread instead of waking another one
    // for each.
    std::shared_ptr<Operation> pump(bool keepOne = false) {
        std::vector<std::shared_ptr<Operation>> toStart;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (suspended_) return nullptr;
            for (auto it = waiting_.begin(); it != waiting_.end();) {
                if (it->op->isCancelled()) {
                    toStart.push_back(it->op);
                    running_.push_back(it->op);
                    it = waiting_.erase(it);
                } else {
                    ++it;
                }
            }
            size_t busy = running_.size() - toStart.size();
            while (busy < static_cast<size_t>(width_) && !waiting_.empty()) {
                auto best = waiting_.begin();
                for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
                    int p = static_cast<int>(it->op->queuePriority());
                    int bp = static_cast<int>(best->op->queuePriority());
                    if (p > bp || (p == bp && it->sequence < best->sequence)) best = it;
                }
                toStart.push_back(best->op);
                running_.push_back(best->op);
                waiting_.erase(best);
                ++busy;
            }
        }
        std::shared_ptr<Operation> kept;
        if (toStart.empty()) return kept;
        auto self = std::static_pointer_cast<OperationQueueImpl>(this->shared_from_this());
        for (auto& op : toStart) {
            idleTracker().begin();
            if (keepOne && !kept) {
                kept = op;
                continue;
            }
            ThreadPool::shared().submit(QueuePriority::Default,
                                        [self, op]() mutable { self->runOnWorker(std::move(op)); });
        }
        return kept;
    }

    // Runs the operation, then whatever the queue hands this worker when it ends.
    void runOnWorker(std::shared_ptr<Operation> op) {
        while (op) {
            OperationQueue* previous = tCurrentOperationQueue;
            tCurrentOperationQueue = this;
            SavesQueueScope saves(carriesSaves_ ? &name_ : nullptr);
            try {
                op->start();
            } catch (const std::exception& e) {
                logf(LogLevel::Error, "operation queue %s: operation threw: %s", name_.c_str(), e.what());
            } catch (...) {
                logf(LogLevel::Error, "operation queue %s: operation threw", name_.c_str());
            }
            tCurrentOperationQueue = previous;
            auto next = finished(op);
            op = nullptr;  // released before the next one runs, as when each had its own job
            idleTracker().end();
            op = std::move(next);
        }
    }

    std::shared_ptr<Operation> finished(const std::shared_ptr<Operation>& op) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = std::find(running_.begin(), running_.end(), op);
            if (it != running_.end()) running_.erase(it);
            if (waiting_.empty() && running_.empty()) allDone_.notify_all();
        }
        return pump(true);
    }

    mutable std::mutex mutex_;
    std::condition_variable allDone_;
    std::vector<Waiting> waiting_;
    std::vector<std::shared_ptr<Operation>> running_;
    uint64_t sequence_ = 0;
    int width_;
    bool suspended_ = false;
    std::string name_;
    const bool carriesSaves_;
};

}  // namespace

std::shared_ptr<OperationQueue> OperationQueue::create(int maxConcurrent, const std::string& name) {
    return std::make_shared<OperationQueueImpl<OperationQueue>>(maxConcurrent, name, false);
}

std::shared_ptr<SavesOperationQueue> SavesOperationQueue::create(int maxConcurrent, const std::string& name) {
    return std::make_shared<OperationQueueImpl<SavesOperationQueue>>(maxConcurrent, name, true);
}

OperationQueue* OperationQueue::current() { return tCurrentOperationQueue; }

}  // namespace platform
