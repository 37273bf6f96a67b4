#pragma once
// Queues and threads: global concurrent queues (a bounded pool), serial queues, operation queues.
// No busy waiting anywhere.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace platform {

using Block = std::function<void()>;

enum class QueuePriority { Background, Low, Default, High };

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    virtual ~DispatchQueue() = default;
    // The process-wide concurrent queue for a priority (all share one bounded thread pool).
    static std::shared_ptr<DispatchQueue> global(QueuePriority p = QueuePriority::Default);
    // A new serial queue: blocks run one at a time in submission order on pool threads.
    static std::shared_ptr<DispatchQueue> serial(const std::string& label);

    virtual void async(Block block) = 0;
    // Runs the block and waits for it; runs at once when called from this serial queue itself.
    virtual void sync(const Block& block) = 0;
    virtual void after(double seconds, Block block) = 0;  // real time
    virtual bool isCurrent() const = 0;                   // the calling thread is running this queue's block
    virtual const std::string& label() const = 0;
};

// A serial queue that carries saves (see savesQueueOfThisThread): each block given to it counts as a
// queued save until it has run (ProgramExit.h), so the exit and the way to the background wait for it.
// A type of its own, made only with the mark: a queue that writes the person's records is declared as
// one, and a plain serial queue put in its place does not compile.
class SavesQueue : public DispatchQueue {
public:
    static std::shared_ptr<SavesQueue> make(const std::string& label);

protected:
    SavesQueue() = default;
};

inline void dispatchGlobal(Block block, QueuePriority p = QueuePriority::Default) {
    DispatchQueue::global(p)->async(std::move(block));
}

// The label of the queue that carries saves whose block or operation the calling thread is running
// (the innermost one), or nullptr. A queue that carries saves (the store's, the page-read log's) must
// never wait for the network: a save queued behind a request would wait as long as the service does,
// and a quit meanwhile would lose it. The transport refuses a blocking send from such a thread in test
// and debug builds, which is how a breach of that rule shows.
const std::string* savesQueueOfThisThread();

// The processors this process may run on (its affinity: pinned to a few cores, those few), at least one.
int usableProcessors();
// The bound of the global pool's workers, and the width of an operation queue made with none: the
// processors this process may use, at least 4. More workers than those only take turns on them.
int globalPoolWidth();

// A detached thread running the block (the platform's detached thread).
void detachThread(Block block, const std::string& name = "");

// Waits until every block submitted so far to the global pool and every serial queue has finished (tests,
// the exit; never on a pool thread; on the main thread its loop runs meanwhile). False on time-out.
bool waitForPoolIdle(double timeoutSeconds = 10.0);

class OperationQueue;

enum class OperationPriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

// A unit of work; subclass and override main(), or use BlockOperation.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation() = default;
    virtual void main() {}
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const { return executing_; }
    bool isFinished() const { return finished_; }
    void setQueuePriority(OperationPriority p) { priority_ = p; }
    OperationPriority queuePriority() const { return priority_; }
    // Runs after main() on the same thread (also for a cancelled operation, which skips main()).
    void setCompletionBlock(Block b) { completion_ = std::move(b); }
    void start();  // runs now on the calling thread (what a queue does)
    // An operation that writes stored data: from this call until it has run (or is dropped unrun) the
    // program's exit waits for it as for a queued save (ProgramExit.h), so a write queued just before a
    // stop is not lost behind the work ahead of it. A queue that carries saves calls it for every
    // operation it is given; after the exit has finished waiting it counts nothing (queuedSaveUnlessSealed).
    void countAsQueuedSave();

protected:
    // For an operation whose work goes on after main() returns: takes the completion block (called from
    // main(), on the queue's thread), so the operation runs it itself once its work is really done.
    Block takeCompletionBlock() { return std::exchange(completion_, nullptr); }

private:
    std::shared_ptr<void> queuedSave_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
    OperationPriority priority_ = OperationPriority::Normal;
    Block completion_;
};

class BlockOperation : public Operation {
public:
    static std::shared_ptr<BlockOperation> create(Block b);
    void main() override;

private:
    Block block_;
};

// An operation queue with a width (maxConcurrentOperationCount). A waiting higher-priority operation
// runs before waiting normal ones; equal priorities run in submission order.
class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    static std::shared_ptr<OperationQueue> create(int maxConcurrent = 1, const std::string& name = "");
    virtual ~OperationQueue() = default;
    virtual void addOperation(std::shared_ptr<Operation> op) = 0;
    virtual void addOperationWithBlock(Block b) = 0;
    virtual void cancelAllOperations() = 0;
    virtual size_t operationCount() const = 0;  // waiting + running
    virtual void setMaxConcurrentOperationCount(int n) = 0;
    virtual int maxConcurrentOperationCount() const = 0;
    virtual void setSuspended(bool s) = 0;
    virtual bool isSuspended() const = 0;
    virtual void waitUntilAllOperationsAreFinished() = 0;  // never from one of its own operations
    // Whether it is a queue that carries saves (SavesOperationQueue).
    virtual bool carriesSaves() const = 0;
    // The queue running the calling thread's operation, or nullptr.
    static OperationQueue* current();
};

// An operation queue that carries saves (see savesQueueOfThisThread): its operations run marked, and
// each counts as a queued save from its adding until it has run (Operation::countAsQueuedSave). As
// SavesQueue, a type of its own, made only with the mark.
class SavesOperationQueue : public OperationQueue {
public:
    static std::shared_ptr<SavesOperationQueue> create(int maxConcurrent = 1, const std::string& name = "");

protected:
    SavesOperationQueue() = default;
};

}  // namespace platform
