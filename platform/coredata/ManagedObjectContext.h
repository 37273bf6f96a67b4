#pragma once
// A scratch pad of objects over a parent context or, for a root context, over a coordinator.
//
// Chains: a root context is attached to the coordinator and is the only one that writes the file;
// every other context has a parent, and save() moves its inserted, changed and deleted objects into
// the parent (under the parent's lock, then waiting for the parent's queue to report them). Fetches in a context see the unsaved state of the
// context and of all its ancestors merged over the store: objects inserted above are found, objects
// deleted above are not.
//
// Merge: in-memory values win, property by property. Saving into a parent (or into the file) writes
// only the attributes that were changed, so two contexts that change different attributes of one
// record both keep their change.
//
// Threads:
//  - A main-queue context belongs to the main thread: use it and its objects on the main thread only.
//    perform() posts to the main run loop; performAndWait() runs at once on the main thread and waits
//    for the main loop from any other thread.
//  - A private-queue context has its own serial queue: use it and its objects inside its perform
//    blocks, or directly from the one thread that owns it for the moment (callers must not overlap).
//    performAndWait() runs at once when already on that queue.
// Each context also guards its state with its own lock, so misuse cannot corrupt memory; a context
// never holds its lock while it waits for another queue or runs caller code. A save holds the context
// until its changes have arrived in the parent (fetches through it wait that long, so they never miss
// them), but not while it waits for the parent's queue, so a main-thread fetch cannot deadlock with a
// worker's save that waits for the main queue.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/StoreError.h"

namespace platform {

class PersistentStoreCoordinator;
namespace detail {
struct ContextCore;
struct ContextAccess;
}  // namespace detail

enum class ConcurrencyType { PrivateQueue, MainQueue };

// Only in-memory-wins-by-property is implemented; the others are accepted and behave the same.
enum class MergePolicy { Error, MergeByPropertyStoreTrump, MergeByPropertyObjectTrump, Overwrite, Rollback };

struct FetchResult {
    std::vector<std::shared_ptr<ManagedObject>> objects;
    StoreError error;
    bool ok() const { return error.ok(); }
};

// What changed in a context since its observers were last told.
struct ContextChanges {
    std::vector<std::shared_ptr<ManagedObject>> inserted;
    std::vector<std::shared_ptr<ManagedObject>> updated;
    std::vector<std::shared_ptr<ManagedObject>> deleted;
    bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
    bool touchesEntity(std::string_view entityName) const;
};

class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    using Block = std::function<void()>;
    using ChangeObserver = std::function<void(const ContextChanges&)>;

    static std::shared_ptr<ManagedObjectContext> create(ConcurrencyType type);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    ConcurrencyType concurrencyType() const { return type_; }

    // Set once, before use: either a coordinator (root) or a parent.
    void setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> psc);
    void setParentContext(std::shared_ptr<ManagedObjectContext> parent);
    std::shared_ptr<ManagedObjectContext> parentContext() const;
    // The coordinator at the root of the chain (nullptr when there is none).
    std::shared_ptr<PersistentStoreCoordinator> persistentStoreCoordinator() const;
    void setMergePolicy(MergePolicy p);
    MergePolicy mergePolicy() const;
    void setName(std::string name);
    std::string name() const;

    // Run a block on the context's queue: asynchronously, or waiting for it.
    void perform(Block block);
    void performAndWait(const Block& block);

    // Inserts a new object of the entity (nullptr and a log line when the chain has no model or the
    // entity is unknown).
    std::shared_ptr<ManagedObject> insertNewObjectForEntityForName(std::string_view entityName);
    template <class T>
    std::shared_ptr<T> insertNewObject(std::string_view entityName) {
        // The object's own reference is handed on, not copied.
        std::shared_ptr<ManagedObject> o = insertNewObjectForEntityForName(entityName);
        T* t = dynamic_cast<T*>(o.get());
        return t ? std::shared_ptr<T>(std::move(o), t) : nullptr;
    }
    // Deletes an object of this context (an object inserted here and not yet saved simply goes away).
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    FetchResult executeFetchRequest(const FetchRequest& request);
    size_t countForFetchRequest(const FetchRequest& request, StoreError* error = nullptr);

    // The object of an id in this context: the one registered here, else a copy of the ancestors'
    // unsaved object, else the stored row. nullptr when none exists (or it is deleted here or above).
    std::shared_ptr<ManagedObject> objectWithID(const ManagedObjectID& id);
    std::shared_ptr<ManagedObject> existingObjectWithID(const ManagedObjectID& id, StoreError* error = nullptr);
    // Only an object already registered in this context.
    std::shared_ptr<ManagedObject> objectRegisteredForID(const ManagedObjectID& id) const;

    bool hasChanges() const;
    std::vector<std::shared_ptr<ManagedObject>> insertedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> updatedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> deletedObjects() const;
    size_t registeredObjectCount() const;

    // Child: moves the changes into the parent, then lets the parent report them on its queue (waiting
    // for it, when it has observers to tell). Root: writes them to the store in one transaction.
    // Nothing to save is success. On failure the changes stay here.
    StoreError save();

    // Drops the object's unsaved changes and reloads it from the parent or store (mergeChanges: keeps
    // its changed attributes and reloads the others).
    void refreshObject(const std::shared_ptr<ManagedObject>& object, bool mergeChanges);
    // Forgets every object and change; objects handed out before are detached.
    void reset();

    // Tells the observers what changed since they were last told. Main-queue contexts do this by
    // themselves on the next main-loop turn after a change, and every context does it on save and
    // when a child's save arrives.
    void processPendingChanges();
    // Observers run on the context's thread, outside its lock, and hear of changes made after they
    // were added (a context nobody observes keeps no record of them). The token removes the observer.
    uint64_t addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(uint64_t token);

private:
    friend struct detail::ContextAccess;
    explicit ManagedObjectContext(ConcurrencyType type);
    StoreError saveRoot(const std::shared_ptr<PersistentStoreCoordinator>& psc);
    ConcurrencyType type_;
    std::shared_ptr<detail::ContextCore> core_;
};

}  // namespace platform
