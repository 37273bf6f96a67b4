#pragma once
// One SQLite store file under a model. Each entity is a table (column Z_PK is the row id, one column per
// attribute). WAL journal; writes come only from root contexts' saves, one transaction per save, one
// writer at a time; reads use their own connection so they never wait for a write in progress.
//
// Durability: each root context's save is one SQLite transaction, in WAL mode with synchronous=NORMAL.
// A save that returned is in the file even if the process is killed right after; a process killed
// during a save leaves none of that save. After a power cut the last saves before it may be rolled back
// (the WAL is not synced at every commit), but never in part, and the file stays whole.
//
// Opening an older file runs a lightweight migration: tables of new entities are created and new
// attributes are added as columns, keeping every row. A file that cannot be opened or is not a store
// leaves the coordinator without a store: fetches answer no records, saves of root contexts fail.
#include <memory>
#include <string>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/StoreError.h"

namespace platform {

class PersistentStoreCoordinator : public std::enable_shared_from_this<PersistentStoreCoordinator> {
public:
    static std::shared_ptr<PersistentStoreCoordinator> create(std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
    PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

    // Opens (or creates) the store file and migrates it to the model. On failure the error is logged
    // and answered, and the coordinator stays without a store. A second store is refused.
    StoreError addSQLiteStore(const std::string& path);
    bool hasStore() const;
    // Folds the journal back into the store file and empties it, when no save or read of this
    // coordinator is under way and no other connection reads (it waits for none). Answers whether it did.
    // While the program runs the journal is folded back every kCheckpointPages pages on its own and
    // is kept to about kJournalLimitBytes.
    bool checkpoint();
    static constexpr int kCheckpointPages = 256;
    static constexpr long kJournalLimitBytes = 1L << 20;
    std::string storePath() const;  // "" without a store
    const std::shared_ptr<const ManagedObjectModel>& managedObjectModel() const { return model_; }

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
    std::shared_ptr<const ManagedObjectModel> model_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
