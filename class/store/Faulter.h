#pragma once
// Pushes the changes of a context up its chain of parent contexts to the store file. Every write of
// the record store ends in one of these.
//
// Threads: a main-queue context is always touched on the main queue (a worker waits for it); a
// private-queue context is touched on its own queue: without waiting when the caller is the main
// thread, else the caller waits for its turn on that queue and runs the work itself. So a long-lived
// context shared by several workers is never used by two of them at once.
//
// Failures are logged; the unsaved changes stay in the context that failed and go with its next save.
// The person is told once (kSaveFailedNotice) when saves start failing, and again only after
// everything has been written since; the root contexts report their file's writes with the client's
// other records (platform::KeptWrites), so changes still unwritten at the end are told at the next start.
#include <functional>
#include <memory>

#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/StoreError.h"

namespace platform {
class ManagedObjectContext;
}

class Faulter {
public:
    Faulter() = delete;

    // Saves the context when the object has changes there (inserted, changed or deleted), then does
    // the same in each ancestor. Nothing when the id or the context is missing.
    static void faultObjectWithID_inContext(const platform::ManagedObjectID& objectID,
                                            const std::shared_ptr<platform::ManagedObjectContext>& context);
    // One step of the push, run on the context's queue.
    static void refreshObjectWithID_inContext(const platform::ManagedObjectID& objectID,
                                              const std::shared_ptr<platform::ManagedObjectContext>& context);
    // Saves the whole context, then each ancestor in turn ("没有改变" is logged for a level with nothing
    // to save). From a worker thread every level is saved before the call returns; from the main
    // thread private-queue levels are saved on their queues without waiting.
    static void saveContext(const std::shared_ptr<platform::ManagedObjectContext>& context);
    // Saves what is pending (a failure is ignored), forgets every object, then the same for each
    // ancestor.
    static void resetContext(const std::shared_ptr<platform::ManagedObjectContext>& context);

    // ---- the one seam every save of the record store goes through ----
    using SaveFunction = std::function<platform::StoreError(platform::ManagedObjectContext&)>;
    // What the person is told when their changes could not be written (a full disk, a file-size limit, a
    // store that could not be opened).
    static constexpr const char* kSaveFailedNotice = "数据保存失败，请检查剩余存储空间";
    // The first such notice of a run whose last run ended with changes unwritten says that too: the
    // launch's own word of it would be put away by this one (one notice is shown at a time), and the
    // person would never hear that the last run's changes were lost.
    static constexpr const char* kSaveFailedAfterLastRunNotice = "上次退出前有改动未能保存，数据保存失败，请检查剩余存储空间";
    // Saves one context (on the calling thread; the caller is on the context's queue).
    static platform::StoreError save(platform::ManagedObjectContext& context);
    // Tests put a function in place of the contexts' own save to make chosen saves fail; an empty
    // function restores the real one.
    static void setSaveFunctionForTests(SaveFunction function);
};
