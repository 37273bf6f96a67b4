#include "platform/coredata/ManagedObjectContext.h"

#include <algorithm>

#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/coredata/StoreInternal.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

using detail::ContextAccess;
using detail::ContextCore;
using detail::RecordKey;
using detail::StoreAccess;
using A = detail::ContextAccess;

namespace detail {

std::shared_ptr<RecordKey> newTemporaryKey(std::shared_ptr<const EntityDescription> entity) {
    static std::atomic<uint64_t> counter{0};
    auto k = std::make_shared<RecordKey>();
    k->entity = std::move(entity);
    k->temp = ++counter;
    return k;
}

void ContextCore::noteUpdated(ManagedObject& o) {
    auto self = o.shared_from_this();
    if (!A::inserted(o) && !A::deleted(o)) {
        A::updated(o) = true;
        updated[A::key(o).get()] = self;
    }
    if (!observers.empty() && !pendingInserted.find(A::key(o).get())) {
        pendingUpdated[&o] = std::move(self);
        schedulePendingLocked();
    }
}

void ContextCore::schedulePendingLocked() {
    if (type != ConcurrencyType::MainQueue || !alive) return;
    // A task is pending while its copy of the token lives; a task the run loop dropped unrun (a reset)
    // releases it, so the next change schedules again.
    if (scheduleToken && scheduleToken.use_count() > 1) return;
    scheduleToken = std::make_shared<char>(0);
    std::weak_ptr<ManagedObjectContext> w = owner;
    dispatchMain([w, token = scheduleToken] {
        if (auto c = w.lock()) c->processPendingChanges();
    });
}

}  // namespace detail

bool ContextChanges::touchesEntity(std::string_view entityName) const {
    for (auto* list : {&inserted, &updated, &deleted})
        for (auto& o : *list)
            if (o && o->entity() && o->entity()->name() == entityName) return true;
    return false;
}

namespace {

uint64_t allBits(size_t n) { return n >= 64 ? ~uint64_t(0) : ((uint64_t(1) << n) - 1); }

// The context's object for a record, or nullptr: an inserted one, else a registered one. An entry whose
// object nobody holds any more goes.
std::shared_ptr<ManagedObject> lookupLocked(ContextCore& c, const RecordKey* k) {
    if (auto* o = c.inserted.find(k)) return *o;
    auto it = c.registered.find(k);
    if (it == c.registered.end()) return nullptr;
    if (auto o = it->second.object.lock()) return o;
    c.registered.erase(it);
    return nullptr;
}

// Enters an object that is not (or no longer) inserted into the registry, keeping its sequence.
void addToRegistryLocked(ContextCore& c, const std::shared_ptr<ManagedObject>& o) {
    c.registered[A::key(*o).get()] = {A::key(*o), o};
    // Forget objects nobody holds any more. Those with unsaved changes are held by their tables, so they
    // are not counted: a large batch of changes would otherwise walk the whole registry again and again
    // without finding anything to forget.
    const size_t held = c.updated.size() + c.deleted.size();
    if (c.registered.size() >= c.sweepAt + held) {
        for (auto it = c.registered.begin(); it != c.registered.end();) {
            if (it->second.object.expired()) it = c.registered.erase(it);
            else ++it;
        }
        c.sweepAt = std::max<size_t>(256, (c.registered.size() - std::min(held, c.registered.size())) * 2);
    }
}

void registerLocked(ContextCore& c, const std::shared_ptr<ManagedObject>& o) {
    A::sequence(*o) = c.nextSequence++;
    addToRegistryLocked(c, o);
}

// Enters an object inserted here. The inserted table holds it until it is saved, and finds it by its key,
// so it enters the registry only if it stays in this context once saved: a batch that moves on into the
// parent and is written costs no registry entry on the way.
void enterInsertedLocked(ContextCore& c, const std::shared_ptr<ManagedObject>& o) {
    A::inserted(*o) = true;
    A::changedMask(*o) = allBits(A::entity(*o)->attributes().size());
    A::sequence(*o) = c.nextSequence++;
    c.inserted.add(A::key(*o).get(), o);
}

// An object of the record class, of no values yet.
std::shared_ptr<ManagedObject> makeBareObject(const std::shared_ptr<const EntityDescription>& entity,
                                              std::shared_ptr<RecordKey> key, const std::shared_ptr<ContextCore>& core,
                                              const ManagedObjectFactory* factory) {
    std::shared_ptr<ManagedObject> o;
    if (factory) {
        if (*factory) o = (*factory)();
        if (!o) o = std::make_shared<ManagedObject>();
    } else {
        o = entity->makeObject();
    }
    A::entity(*o) = entity;
    A::key(*o) = std::move(key);
    A::core(*o) = core;
    return o;
}

std::shared_ptr<ManagedObject> makeObject(const std::shared_ptr<const EntityDescription>& entity,
                                          std::shared_ptr<RecordKey> key, std::vector<Value> values,
                                          const std::shared_ptr<ContextCore>& core,
                                          const ManagedObjectFactory* factory = nullptr) {
    auto o = makeBareObject(entity, std::move(key), core, factory);
    values.resize(entity->attributes().size(), Value::null());
    A::values(*o) = std::move(values);
    return o;
}

// An object whose values are read from above only when first used.
std::shared_ptr<ManagedObject> makeFault(const std::shared_ptr<const EntityDescription>& entity,
                                         std::shared_ptr<RecordKey> key, const std::shared_ptr<ContextCore>& core,
                                         const ManagedObjectFactory* factory) {
    auto o = makeBareObject(entity, std::move(key), core, factory);
    A::fault(*o) = true;
    return o;
}

std::shared_ptr<ContextCore> parentCore(ContextCore& c) {
    std::lock_guard<detail::ContextMutex> lock(c.mu);
    return c.parent ? A::core(*c.parent) : nullptr;
}

// The context and its ancestors, nearest first.
std::vector<std::shared_ptr<ContextCore>> chainOf(const std::shared_ptr<ContextCore>& core) {
    std::vector<std::shared_ptr<ContextCore>> chain;
    for (auto c = core; c && chain.size() < 64; c = parentCore(*c)) chain.push_back(c);
    return chain;
}

std::shared_ptr<PersistentStoreCoordinator> coordinatorOf(const std::shared_ptr<ContextCore>& core) {
    auto chain = chainOf(core);
    auto& root = *chain.back();
    std::lock_guard<detail::ContextMutex> lock(root.mu);
    return root.coordinator;
}

// Waits for saves in progress in the chain's non-root contexts (the root keeps its changes visible
// while it writes, and main-thread fetches must not wait for the disk).
std::vector<std::unique_lock<std::recursive_mutex>> holdSaves(const std::vector<std::shared_ptr<ContextCore>>& chain) {
    std::vector<std::unique_lock<std::recursive_mutex>> held;
    held.reserve(chain.size());
    for (size_t i = 0; i + 1 < chain.size(); ++i) held.emplace_back(chain[i]->saveMu);
    return held;
}

// Where c's ancestors stand on a record in their unsaved state: one of them deleted it, one holds it
// (its values then in `out`), or none holds it; `psc` is left as the chain's coordinator. Called with c's
// lock held.
enum class AboveState { Deleted, Held, NotHeld };
AboveState stateAbove(ContextCore& c, const RecordKey* key, std::vector<Value>& out,
                      std::shared_ptr<PersistentStoreCoordinator>& psc) {
    std::shared_ptr<ContextCore> p = parentCore(c);
    {
        std::lock_guard<detail::ContextMutex> lock(c.mu);
        psc = c.coordinator;
    }
    while (p) {
        std::lock_guard<detail::ContextMutex> lock(p->mu);
        if (auto o = lookupLocked(*p, key)) {
            if (A::deleted(*o)) return AboveState::Deleted;
            if (A::fault(*o)) p->fireFaultLocked(*o);
            out = A::values(*o);
            return AboveState::Held;
        }
        psc = p->coordinator;
        p = p->parent ? A::core(*p->parent) : nullptr;
    }
    return AboveState::NotHeld;
}

// The record's current values as seen from above c (its ancestors' unsaved state, else the store).
// False when an ancestor deleted it or it exists nowhere. Called with c's lock held.
bool valuesFromAbove(ContextCore& c, const std::shared_ptr<RecordKey>& key, std::vector<Value>& out) {
    std::shared_ptr<PersistentStoreCoordinator> psc;
    switch (stateAbove(c, key.get(), out, psc)) {
        case AboveState::Deleted: return false;
        case AboveState::Held: return true;
        case AboveState::NotHeld: break;
    }
    int64_t row = key->rowID.load(std::memory_order_acquire);
    if (!psc || !row) return false;
    return StoreAccess::fetchRow(*psc, *key->entity, row, out);
}

// A deleted fault somebody outside the context holds gets its values before the deletion leaves the
// context (after that they could no longer be read); `ownRefs` are the context's own references to it.
void fillHeldFaultLocked(ContextCore& c, const std::shared_ptr<ManagedObject>& o, long ownRefs) {
    if (!A::fault(*o)) return;
    if (c.pendingDeleted.count(o.get())) ++ownRefs;
    if (o.use_count() > ownRefs) c.fireFaultLocked(*o);
}

void detachLocked(ManagedObject& o) {
    A::detached(o) = true;
    A::inserted(o) = false;
    A::updated(o) = false;
    A::changedMask(o) = 0;
}

// Detaches every object of the context and forgets them and the unsaved changes.
void forgetObjectsLocked(ContextCore& core) {
    for (auto& [k, o] : core.deleted) fillHeldFaultLocked(core, o, 1);
    for (auto& [k, entry] : core.registered)
        if (auto o = entry.object.lock()) detachLocked(*o);
    for (auto& o : core.inserted.inOrder())
        if (o) detachLocked(*o);
    core.registered.clear();
    core.inserted.clear();
    core.updated.clear();
    core.deleted.clear();
    core.pendingInserted.clear();
    core.pendingUpdated.clear();
    core.pendingDeleted.clear();
}

struct PushItem {
    enum class Kind { Insert, Update, Delete } kind;
    std::shared_ptr<RecordKey> key;  // none when the object comes along (it has its own)
    uint64_t mask = 0;
    std::vector<Value> values;
    // An inserted object nobody else holds moves into the parent itself, its values with it.
    std::shared_ptr<ManagedObject> object;
};

// The entries of a table in order of registration. A context's sequence numbers are unique and those
// of a batch of changes are mostly dense, so each entry goes straight to its number's slot instead of
// being sorted; sparse numbers (or a clash, which should not happen) fall back to a sort.
template <class Map>
std::vector<const std::shared_ptr<ManagedObject>*> sequenceOrder(const Map& m) {
    std::vector<const std::shared_ptr<ManagedObject>*> order;
    if (m.empty()) return order;
    uint64_t lo = UINT64_MAX, hi = 0;
    for (auto& [k, o] : m) {
        uint64_t s = A::sequence(*o);
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    }
    if (hi - lo < 2 * m.size()) {
        order.assign(static_cast<size_t>(hi - lo) + 1, nullptr);
        bool clash = false;
        for (auto& [k, o] : m) {
            auto& slot = order[static_cast<size_t>(A::sequence(*o) - lo)];
            if (slot) {
                clash = true;
                break;
            }
            slot = &o;
        }
        if (!clash) {
            order.erase(std::remove(order.begin(), order.end(), nullptr), order.end());
            return order;
        }
        order.clear();
    }
    order.reserve(m.size());
    for (auto& [k, o] : m) order.push_back(&o);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return A::sequence(**a) < A::sequence(**b); });
    return order;
}

template <class Map>
std::vector<std::shared_ptr<ManagedObject>> bySequence(const Map& m) {
    std::vector<std::shared_ptr<ManagedObject>> v;
    auto order = sequenceOrder(m);
    v.reserve(order.size());
    for (auto* o : order) v.push_back(*o);
    return v;
}

// The inserted objects are kept in order already.
std::vector<std::shared_ptr<ManagedObject>> bySequence(const detail::InsertedTable& t) {
    std::vector<std::shared_ptr<ManagedObject>> v;
    v.reserve(t.size());
    for (auto& o : t.inOrder())
        if (o) v.push_back(o);
    return v;
}

// bySequence for a table about to be emptied: its pointers move out (no reference counts change) and
// it is cleared at once.
template <class Map>
std::vector<std::shared_ptr<ManagedObject>> takeBySequence(Map& m) {
    std::vector<std::shared_ptr<ManagedObject>> v;
    auto order = sequenceOrder(m);
    v.reserve(order.size());
    for (auto* o : order) v.push_back(std::move(*const_cast<std::shared_ptr<ManagedObject>*>(o)));
    m.clear();
    return v;
}

// Deletes an object of the context (its lock held). One inserted here and not yet written simply goes;
// one whose insert a root save is writing right now stays as a deletion, so the next save removes the
// row that save is committing.
void deleteLocked(ContextCore& c, const std::shared_ptr<ManagedObject>& o) {
    const RecordKey* k = A::key(*o).get();
    c.updated.erase(k);
    c.pendingUpdated.erase(o.get());
    if (A::inserted(*o) && !c.writing) {
        c.inserted.erase(k);
        c.registered.erase(k);
        if (!c.pendingInserted.erase(k) && !c.observers.empty()) c.pendingDeleted[o.get()] = o;
        detachLocked(*o);
        A::deleted(*o) = true;
    } else if (!A::deleted(*o)) {
        bool told = true;  // observers heard of the object before (an unreported insert is not reported gone)
        const bool wasInserted = A::inserted(*o);
        if (wasInserted) {
            c.inserted.erase(k);
            A::inserted(*o) = false;
            told = !c.pendingInserted.erase(k);
        }
        A::deleted(*o) = true;
        A::updated(*o) = false;
        c.deleted[k] = o;
        if (wasInserted) addToRegistryLocked(c, o);  // it was found through the inserted table until now
        if (told && !c.observers.empty()) c.pendingDeleted[o.get()] = o;
    }
}

// Applies a child's saved changes to the parent context, under the parent's lock. Answers whether the
// parent now has changes to report to its observers.
bool applyChildChanges(const std::shared_ptr<ContextCore>& pc, std::vector<PushItem>& items) {
    std::lock_guard<detail::ContextMutex> lock(pc->mu);
    const EntityDescription* factoryOf = nullptr;  // the record class is looked up once per entity run
    ManagedObjectFactory factory;
    // A large save arrives in one go: its tables grow once instead of rehashing along the way.
    pc->inserted.makeRoom(items.size());
    size_t toRegister = 0;  // moved inserts enter only the inserted table
    for (auto& item : items) toRegister += !item.object;
    if (toRegister) detail::makeRoom(pc->registered, toRegister);
    if (!pc->observers.empty()) pc->pendingInserted.makeRoom(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        auto& item = items[i];
        const RecordKey* key = item.object ? A::key(*item.object).get() : item.key.get();
        const auto& entity = key->entity;
        if (entity.get() != factoryOf) {
            factoryOf = entity.get();
            factory = entity->objectFactory();
        }
        auto o = lookupLocked(*pc, key);
        if (item.object && o) {  // the parent has the record already: only the values are wanted
            item.key = A::key(*item.object);
            item.values = std::move(A::values(*item.object));
            detachLocked(*item.object);
            item.object.reset();
        }
        if (!o && item.kind == PushItem::Kind::Insert) {
            if (item.object) {
                o = std::move(item.object);
                A::core(*o) = pc;
                A::updated(*o) = false;
                A::deleted(*o) = false;
            } else {
                o = makeObject(entity, item.key, std::move(item.values), pc, &factory);
            }
            enterInsertedLocked(*pc, o);
            if (!pc->observers.empty()) pc->pendingInserted.add(key, o);
            continue;
        }
        if (!o && item.kind == PushItem::Kind::Delete) {
            // A deletion needs the record's id, not its values: none is read from the file for it (a
            // fault takes them from above only if somebody asks).
            std::vector<Value> vals;
            std::shared_ptr<PersistentStoreCoordinator> psc;
            const AboveState above = stateAbove(*pc, key, vals, psc);
            if (above == AboveState::Deleted) continue;
            if (above == AboveState::NotHeld &&
                (!psc || !item.key->rowID.load(std::memory_order_acquire) || item.key->rowGone.load()))
                continue;  // stored nowhere: nothing to delete
            o = above == AboveState::Held ? makeObject(entity, item.key, std::move(vals), pc, &factory)
                                          : makeFault(entity, item.key, pc, &factory);
            registerLocked(*pc, o);
            deleteLocked(*pc, o);
            continue;
        }
        if (!o) {
            std::vector<Value> vals;
            if (!valuesFromAbove(*pc, item.key, vals)) {
                if (item.kind != PushItem::Kind::Delete)
                    logf(LogLevel::Warning, "store: a saved change to %s names a record that is gone",
                         entity->name().c_str());
                continue;
            }
            o = makeObject(entity, item.key, std::move(vals), pc, &factory);
            registerLocked(*pc, o);
        }
        if (item.kind == PushItem::Kind::Delete) {
            deleteLocked(*pc, o);
            continue;
        }
        if (A::deleted(*o)) continue;  // deleted here meanwhile: the deletion wins
        uint64_t mask = item.kind == PushItem::Kind::Insert ? allBits(entity->attributes().size()) : item.mask;
        auto& vals = A::values(*o);
        for (size_t i = 0; i < vals.size() && i < item.values.size(); ++i)
            if (mask & (uint64_t(1) << i)) vals[i] = std::move(item.values[i]);
        A::changedMask(*o) |= mask;
        ++A::editCount(*o);
        if (!A::inserted(*o)) {
            A::updated(*o) = true;
            pc->updated[item.key.get()] = o;
        }
        if (!pc->observers.empty() && !pc->pendingInserted.find(key)) pc->pendingUpdated[o.get()] = o;
    }
    return !pc->pendingInserted.empty() || !pc->pendingUpdated.empty() || !pc->pendingDeleted.empty();
}

}  // namespace

namespace detail {

void ContextCore::fireFaultLocked(ManagedObject& o) {
    std::vector<Value> vals;
    if (!valuesFromAbove(*this, A::key(o), vals)) vals.clear();
    vals.resize(A::entity(o)->attributes().size(), Value::null());
    A::values(o) = std::move(vals);
    A::fault(o) = false;
}

}  // namespace detail

// ---- Context ----

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type) : type_(type), core_(std::make_shared<ContextCore>()) {
    core_->type = type;
    if (type == ConcurrencyType::PrivateQueue) core_->queue = DispatchQueue::serial("store.context");
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(ConcurrencyType type) {
    std::shared_ptr<ManagedObjectContext> c(new ManagedObjectContext(type));
    c->core_->owner = c;
    return c;
}

ManagedObjectContext::~ManagedObjectContext() {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    core_->alive = false;
    // Objects with changes hold the core and the core holds them: break the ring.
    forgetObjectsLocked(*core_);
    core_->observers.clear();
    core_->parent.reset();
    core_->coordinator.reset();
}

void ManagedObjectContext::setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> psc) {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    if (psc && core_->parent) {
        log(LogLevel::Error, "store: a context has either a parent or a coordinator, not both");
        return;
    }
    core_->coordinator = std::move(psc);
    core_->insertCache = {};
}

void ManagedObjectContext::setParentContext(std::shared_ptr<ManagedObjectContext> parent) {
    for (auto c = parent; c; c = c->parentContext()) {
        if (c.get() == this) {
            log(LogLevel::Error, "store: a context cannot be its own ancestor");
            return;
        }
    }
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    if (parent && core_->coordinator) {
        log(LogLevel::Error, "store: a context has either a parent or a coordinator, not both");
        return;
    }
    core_->parent = std::move(parent);
    core_->insertCache = {};
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::parentContext() const {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    return core_->parent;
}

std::shared_ptr<PersistentStoreCoordinator> ManagedObjectContext::persistentStoreCoordinator() const {
    return coordinatorOf(core_);
}

void ManagedObjectContext::setMergePolicy(MergePolicy p) {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    core_->mergePolicy = p;
}

MergePolicy ManagedObjectContext::mergePolicy() const {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    return core_->mergePolicy;
}

void ManagedObjectContext::setName(std::string name) {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    core_->name = std::move(name);
}

std::string ManagedObjectContext::name() const {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    return core_->name;
}

void ManagedObjectContext::perform(Block block) {
    if (!block) return;
    auto self = shared_from_this();  // the context lives until its block has run
    if (type_ == ConcurrencyType::MainQueue) {
        dispatchMain([self, b = std::move(block)] { b(); });
        return;
    }
    // A root's blocks are its saves to the file: the exit waits until they have run.
    bool root;
    {
        std::lock_guard<detail::ContextMutex> lock(core_->mu);
        root = core_->coordinator != nullptr;
    }
    std::shared_ptr<void> save = root ? queuedSave() : nullptr;
    core_->queue->async([self, b = std::move(block), save = std::move(save)] { b(); });
}

void ManagedObjectContext::performAndWait(const Block& block) {
    if (!block) return;
    if (type_ == ConcurrencyType::MainQueue) {
        // Unrun only at the exit, once the main loop has closed (counted there when it carried a save).
        if (!dispatchMainSync(block)) log(LogLevel::Warning, "context: a block for the main queue was dropped at exit");
    } else if (core_->queue->isCurrent()) {
        block();
    } else {
        core_->queue->sync(block);
    }
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObjectForEntityForName(std::string_view entityName) {
    // Registers a new object as inserted, under the lock.
    auto enter = [&](const std::shared_ptr<ManagedObject>& o) {
        enterInsertedLocked(*core_, o);
        if (!core_->observers.empty()) {
            core_->pendingInserted.add(A::key(*o).get(), o);
            core_->schedulePendingLocked();
        }
    };
    std::shared_ptr<ManagedObject> o;
    {
        // Inserts come in runs of one entity: its description, class and defaults are kept at hand,
        // and the object is made and entered under the one lock.
        std::lock_guard<detail::ContextMutex> lock(core_->mu);
        auto& cache = core_->insertCache;
        if (cache.entity && cache.entity->name() == entityName) {
            o = makeObject(cache.entity, detail::newTemporaryKey(cache.entity), cache.defaults, core_, &cache.factory);
            enter(o);
        }
    }
    if (!o) {
        auto psc = persistentStoreCoordinator();
        auto entity = psc ? psc->managedObjectModel()->entityNamed(entityName) : nullptr;
        if (!entity) {
            logf(LogLevel::Error, "store: cannot insert %.*s: %s", static_cast<int>(entityName.size()), entityName.data(),
                 psc ? "no such entity" : "the context has no coordinator");
            return nullptr;
        }
        ManagedObjectFactory factory = entity->objectFactory();
        std::vector<Value> values;
        values.reserve(entity->attributes().size());
        for (auto& a : entity->attributes()) values.push_back(detail::coerce(a.type, a.defaultValue));
        {
            std::lock_guard<detail::ContextMutex> lock(core_->mu);
            core_->insertCache = {entity, factory, values};
        }
        o = makeObject(entity, detail::newTemporaryKey(entity), std::move(values), core_, &factory);
        std::lock_guard<detail::ContextMutex> lock(core_->mu);
        enter(o);
    }
    A::awakeFromInsert(*o);
    return o;
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& o) {
    if (!o) return;
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    if (A::core(*o) != core_ || A::detached(*o)) {
        log(LogLevel::Warning, "store: deleteObject with an object of another context");
        return;
    }
    deleteLocked(*core_, o);
    core_->schedulePendingLocked();
}

FetchResult ManagedObjectContext::executeFetchRequest(const FetchRequest& request) {
    FetchResult result;
    auto chain = chainOf(core_);
    std::shared_ptr<PersistentStoreCoordinator> psc;
    {
        std::lock_guard<detail::ContextMutex> lock(chain.back()->mu);
        psc = chain.back()->coordinator;
    }
    if (!psc) {
        result.error = StoreError::make(StoreError::Code::NoCoordinator, "the context has no coordinator");
        return result;
    }
    auto entity = psc->managedObjectModel()->entityNamed(request.entityName());
    if (!entity) {
        result.error = StoreError::make(StoreError::Code::UnknownEntity, request.entityName());
        return result;
    }
    std::vector<detail::SortKey> sortKeys;
    if (!detail::sortKeysOf(*entity, request, sortKeys, result.error)) return result;
    const Predicate* pred = request.predicate().get();

    struct Candidate {
        std::shared_ptr<RecordKey> key;
        std::vector<Value> values;
        uint64_t order;
        bool removed = false;
    };
    std::vector<Candidate> cands;
    std::unordered_map<const RecordKey*, size_t> index;
    std::vector<std::shared_ptr<ManagedObject>> fresh;

    {
        auto saves = holdSaves(chain);
        // Nearest first, as everywhere: a context never waits for a descendant's lock.
        std::vector<std::unique_lock<detail::ContextMutex>> locks;
        for (auto& c : chain) locks.emplace_back(c->mu);

        std::vector<detail::Row> rows;
        if (psc->hasStore()) {
            result.error = StoreAccess::fetchRows(*psc, *entity, pred, rows);
        } else {
            result.error = StoreError::make(StoreError::Code::NoStore, "the coordinator has no store");
        }
        if (result.error.code == StoreError::Code::UnknownKey) return result;
        std::vector<std::shared_ptr<RecordKey>> keys;
        StoreAccess::keysForRows(*psc, entity, rows, keys);
        cands.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            cands.push_back({std::move(keys[i]), std::move(rows[i].values), static_cast<uint64_t>(rows[i].rowID), false});

        // Overlay every context's unsaved changes, from the root down to this one.
        bool anyChanges = false;
        for (auto& c : chain) anyChanges = anyChanges || !c->inserted.empty() || !c->updated.empty() || !c->deleted.empty();
        if (anyChanges) {
            index.reserve(cands.size());
            for (size_t i = 0; i < cands.size(); ++i) index[cands[i].key.get()] = i;
        }
        for (auto it = chain.rbegin(); anyChanges && it != chain.rend(); ++it) {
            ContextCore& c = **it;
            detail::overlayUnsavedChanges(
                c, entity, pred, index, [&](size_t i) { cands[i].removed = true; },
                [&](size_t i, const std::vector<Value>& all) {
                    cands[i].values = all;
                    cands[i].removed = false;
                },
                [&](const std::shared_ptr<RecordKey>& key, const std::vector<Value>& all, uint64_t order) {
                    cands.push_back({key, all, order, false});
                    return cands.size() - 1;
                });
        }

        cands.erase(std::remove_if(cands.begin(), cands.end(), [](const Candidate& c) { return c.removed; }), cands.end());
        std::vector<uint32_t> sorted(cands.size());
        for (uint32_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
        if (!sortKeys.empty()) {
            detail::sortRowsByKeys(
                sorted, sortKeys, [&](uint32_t r, size_t k) -> const Value& { return cands[r].values[sortKeys[k].index]; },
                [&](uint32_t r) { return cands[r].order; });
        } else {
            std::sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) { return cands[a].order < cands[b].order; });
        }
        if (request.fetchLimit() && sorted.size() > request.fetchLimit()) sorted.resize(request.fetchLimit());

        // The objects of this context: registered ones keep their unsaved changes, others take the
        // merged values.
        ContextCore& x = *core_;
        const ManagedObjectFactory factory = entity->objectFactory();
        result.objects.reserve(sorted.size());
        detail::makeRoom(x.registered, sorted.size());
        for (uint32_t i : sorted) {
            Candidate& cand = cands[i];
            auto o = lookupLocked(x, cand.key.get());
            if (o) {
                if (!A::inserted(*o) && !A::deleted(*o) && A::changedMask(*o) == 0) {
                    A::values(*o) = std::move(cand.values);
                    A::fault(*o) = false;
                }
            } else {
                o = makeObject(entity, cand.key, std::move(cand.values), core_, &factory);
                registerLocked(x, o);
                fresh.push_back(o);
            }
            result.objects.push_back(std::move(o));
        }
    }
    for (auto& o : fresh) A::awakeFromFetch(*o);
    if (result.error.code == StoreError::Code::NoStore && !result.objects.empty()) result.error = {};
    return result;
}

size_t ManagedObjectContext::countForFetchRequest(const FetchRequest& request, StoreError* error) {
    // With no unsaved change anywhere up the chain the store's own count is the answer: no record is
    // read or made. Otherwise the fetch lays the changes over the stored records, as any fetch does.
    auto chain = chainOf(core_);
    std::shared_ptr<PersistentStoreCoordinator> psc;
    {
        std::lock_guard<detail::ContextMutex> lock(chain.back()->mu);
        psc = chain.back()->coordinator;
    }
    auto entity = psc ? psc->managedObjectModel()->entityNamed(request.entityName()) : nullptr;
    std::vector<detail::SortKey> sortKeys;
    StoreError keyError;
    if (entity && psc->hasStore() && detail::sortKeysOf(*entity, request, sortKeys, keyError)) {
        auto saves = holdSaves(chain);
        std::vector<std::unique_lock<detail::ContextMutex>> locks;
        for (auto& c : chain) locks.emplace_back(c->mu);
        bool anyChanges = false;
        for (auto& c : chain) anyChanges = anyChanges || !c->inserted.empty() || !c->updated.empty() || !c->deleted.empty();
        if (!anyChanges) {
            size_t count = 0;
            StoreError e = StoreAccess::countRows(*psc, *entity, request.predicate().get(), count);
            if (request.fetchLimit() && count > request.fetchLimit()) count = request.fetchLimit();
            if (error) *error = e;
            return e.ok() ? count : 0;
        }
    }
    auto r = executeFetchRequest(request);
    if (error) *error = r.error;
    return r.objects.size();
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectRegisteredForID(const ManagedObjectID& id) const {
    auto key = A::key(id);
    if (!key) return nullptr;
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    return lookupLocked(*core_, key.get());
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectWithID(const ManagedObjectID& id) {
    auto key = A::key(id);
    if (!key) return nullptr;
    std::shared_ptr<ManagedObject> o;
    {
        auto saves = holdSaves(chainOf(core_));
        std::lock_guard<detail::ContextMutex> lock(core_->mu);
        if ((o = lookupLocked(*core_, key.get()))) return o;
        std::vector<Value> vals;
        if (!valuesFromAbove(*core_, key, vals)) return nullptr;
        o = makeObject(key->entity, key, std::move(vals), core_);
        registerLocked(*core_, o);
    }
    A::awakeFromFetch(*o);
    return o;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::existingObjectWithID(const ManagedObjectID& id, StoreError* error) {
    auto o = objectWithID(id);
    if (error) {
        *error = o ? StoreError{} : StoreError::make(StoreError::Code::ObjectNotFound, id.URIRepresentation());
    }
    return o;
}

bool ManagedObjectContext::hasChanges() const {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    return !core_->inserted.empty() || !core_->updated.empty() || !core_->deleted.empty();
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::insertedObjects() const {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    return bySequence(core_->inserted);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::updatedObjects() const {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    return bySequence(core_->updated);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::deletedObjects() const {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    return bySequence(core_->deleted);
}

size_t ManagedObjectContext::registeredObjectCount() const {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    size_t n = core_->inserted.size();
    for (auto& [k, entry] : core_->registered)
        if (!entry.object.expired()) ++n;
    return n;
}

StoreError ManagedObjectContext::save() {
    processPendingChanges();
    std::unique_lock<std::recursive_mutex> saving(core_->saveMu);
    std::shared_ptr<ManagedObjectContext> parent;
    std::shared_ptr<PersistentStoreCoordinator> psc;
    {
        std::lock_guard<detail::ContextMutex> lock(core_->mu);
        parent = core_->parent;
        psc = core_->coordinator;
        if (core_->inserted.empty() && core_->updated.empty() && core_->deleted.empty()) return {};
    }
    if (!parent && !psc) return StoreError::make(StoreError::Code::NoCoordinator, "the context has no parent or coordinator");
    if (!parent) return saveRoot(psc);

    std::vector<PushItem> items;
    std::vector<std::shared_ptr<ManagedObject>> inserted, updated, deleted;
    {
        std::lock_guard<detail::ContextMutex> lock(core_->mu);
        ContextCore& c = *core_;
        inserted = c.inserted.takeAll();
        updated = takeBySequence(c.updated);
        deleted = takeBySequence(c.deleted);
        items.reserve(inserted.size() + updated.size() + deleted.size());
        // Objects that only this save still holds are going away (inserted ones move into the parent).
        auto forget = [&](ManagedObject& o) { c.registered.erase(A::key(o).get()); };
        // A going object's values move instead of copying.
        auto take = [&](std::shared_ptr<ManagedObject>& o) {
            if (o.use_count() > 1) return A::values(*o);
            forget(*o);
            detachLocked(*o);
            return std::move(A::values(*o));
        };
        for (auto& o : inserted) {
            A::inserted(*o) = false;
            A::changedMask(*o) = 0;
            if (o.use_count() == 1) {
                // The object moves into the parent, its key with it.
                items.push_back({PushItem::Kind::Insert, nullptr, 0, {}, std::move(o)});
            } else {  // it stays here, saved, and is found through the registry from now on
                addToRegistryLocked(c, o);
                items.push_back({PushItem::Kind::Insert, A::key(*o), 0, A::values(*o), nullptr});
            }
        }
        for (auto& o : updated) {
            uint64_t mask = A::changedMask(*o);
            A::updated(*o) = false;
            A::changedMask(*o) = 0;
            items.push_back({PushItem::Kind::Update, A::key(*o), mask, take(o), nullptr});
        }
        for (auto& o : deleted) {
            fillHeldFaultLocked(c, o, 1);
            items.push_back({PushItem::Kind::Delete, A::key(*o), 0, {}, nullptr});
            forget(*o);
            detachLocked(*o);
        }
    }
    // The changes move into the parent under its lock right here, while this save still holds its
    // saving lock, so a fetch in the chain never sees them missing from both. Only the parent's change
    // reports run on its queue, after the saving lock is released: holding it across that hop
    // deadlocks against a main-thread fetch waiting for this save.
    bool toReport = applyChildChanges(A::core(*parent), items);
    saving.unlock();
    // A parent nobody observes (a root) has nothing to report: no need to wait for its queue, which may
    // be busy writing the file.
    if (toReport) parent->performAndWait([&] { parent->processPendingChanges(); });
    return {};
}

StoreError ManagedObjectContext::saveRoot(const std::shared_ptr<PersistentStoreCoordinator>& psc) {
    SaveScope saving;  // the exit waits for the transaction rather than cut it
    if (!psc->hasStore()) {
        auto err = StoreError::make(StoreError::Code::NoStore, "the coordinator has no store");
        logf(LogLevel::Warning, "store: save failed: %s", err.description().c_str());
        return err;
    }
    struct Written {
        std::shared_ptr<ManagedObject> object;
        detail::WriteItem::Kind kind;
        uint64_t editCount;
    };
    std::vector<detail::WriteItem> items;
    std::vector<Written> written;
    detail::WriteTransaction tx;
    StoreError err;
    {
        // Rows are written straight from the objects under the lock; the commit (where the disk is
        // touched) happens after it is released, and fetches keep seeing these changes in memory until
        // they are committed and cleared below.
        std::lock_guard<detail::ContextMutex> lock(core_->mu);
        ContextCore& c = *core_;
        items.reserve(c.inserted.size() + c.updated.size() + c.deleted.size());
        written.reserve(items.capacity());
        for (auto& o : c.inserted.inOrder()) {
            if (!o) continue;  // a gap an erase left
            auto& key = A::key(*o);
            auto& values = A::values(*o);
            items.push_back({detail::WriteItem::Kind::Insert, key->entity.get(), key->rowID.load(), 0, values.data(),
                             values.size(), &key, key.get()});
            uint64_t edits = A::editCount(*o);
            written.push_back({o, detail::WriteItem::Kind::Insert, edits});
        }
        for (auto& o : bySequence(c.updated)) {
            auto& key = A::key(*o);
            int64_t row = key->rowID.load(std::memory_order_acquire);
            if (!row || !A::changedMask(*o)) continue;
            auto& values = A::values(*o);
            items.push_back({detail::WriteItem::Kind::Update, key->entity.get(), row, A::changedMask(*o), values.data(),
                             values.size(), nullptr, nullptr});
            written.push_back({o, detail::WriteItem::Kind::Update, A::editCount(*o)});
        }
        for (auto& o : bySequence(c.deleted)) {
            fillHeldFaultLocked(c, o, 2);  // the table's reference and this list's
            auto& key = A::key(*o);
            int64_t row = key->rowID.load(std::memory_order_acquire);
            if (row) items.push_back({detail::WriteItem::Kind::Delete, key->entity.get(), row, 0, nullptr, 0, nullptr, nullptr});
            written.push_back({o, detail::WriteItem::Kind::Delete, 0});
        }
        if (!items.empty()) err = StoreAccess::write(*psc, items, tx);
        c.writing = err.ok() && !written.empty();
    }
    if (err.ok()) err = tx.commit();
    else tx.rollback();
    {
        std::lock_guard<detail::ContextMutex> lock(core_->mu);
        ContextCore& c = *core_;
        c.writing = false;
        if (err.failed()) {
            logf(LogLevel::Warning, "store: save failed: %s", err.description().c_str());
            return err;
        }
        // The written inserts leave the inserted table; when they are all it has (the usual case:
        // nothing was inserted meanwhile), it is cleared at once instead of entry by entry.
        size_t insertsDone = 0;
        for (auto& w : written) {
            ManagedObject& o = *w.object;
            const RecordKey* k = A::key(o).get();
            if (w.kind == detail::WriteItem::Kind::Delete) {
                if (k->rowID.load(std::memory_order_acquire)) A::key(o)->rowGone.store(true);
                c.deleted.erase(k);
                c.registered.erase(k);
                detachLocked(o);
                continue;
            }
            if (A::detached(o) || A::deleted(o)) continue;
            const bool wasInserted = A::inserted(o);
            if (wasInserted) {
                A::inserted(o) = false;
                ++insertsDone;
            }
            if (A::editCount(o) == w.editCount) {
                if (!c.updated.empty()) c.updated.erase(k);
                A::updated(o) = false;
                A::changedMask(o) = 0;
            } else {  // changed again while the file was written: save those next time
                A::updated(o) = true;
                c.updated[k] = w.object;
            }
            // It leaves the inserted table below. One that only this save and that table hold goes away
            // with `written` and is never looked up again; any other stays, found through the registry.
            if (wasInserted && w.object.use_count() > 2) addToRegistryLocked(c, w.object);
        }
        if (insertsDone == c.inserted.size()) {
            c.inserted.clear();
        } else {
            for (auto& w : written)
                if (w.kind != detail::WriteItem::Kind::Delete && !A::detached(*w.object) && !A::deleted(*w.object))
                    c.inserted.erase(A::key(*w.object).get());
        }
    }
    // The written records nobody else holds go away with `written`, outside the lock.
    return {};
}

void ManagedObjectContext::refreshObject(const std::shared_ptr<ManagedObject>& o, bool mergeChanges) {
    if (!o) return;
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    if (A::core(*o) != core_ || A::detached(*o) || A::inserted(*o)) return;
    std::vector<Value> vals;
    if (!valuesFromAbove(*core_, A::key(*o), vals)) return;
    auto& mine = A::values(*o);
    if (A::fault(*o)) {  // nothing of its own to keep
        mine.assign(vals.size(), Value::null());
        A::fault(*o) = false;
    }
    uint64_t keep = mergeChanges ? A::changedMask(*o) : 0;
    for (size_t i = 0; i < mine.size() && i < vals.size(); ++i)
        if (!(keep & (uint64_t(1) << i))) mine[i] = std::move(vals[i]);
    if (!mergeChanges) {
        const RecordKey* k = A::key(*o).get();
        core_->updated.erase(k);
        core_->deleted.erase(k);
        A::updated(*o) = false;
        A::deleted(*o) = false;
        A::changedMask(*o) = 0;
    }
}

void ManagedObjectContext::reset() {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    forgetObjectsLocked(*core_);
}

void ManagedObjectContext::processPendingChanges() {
    ContextChanges changes;
    std::vector<ChangeObserver> observers;
    {
        std::lock_guard<detail::ContextMutex> lock(core_->mu);
        core_->scheduleToken.reset();
        changes.inserted = core_->pendingInserted.takeAll();
        changes.updated = takeBySequence(core_->pendingUpdated);
        changes.deleted = takeBySequence(core_->pendingDeleted);
        if (changes.empty()) return;
        for (auto& [t, f] : core_->observers) observers.push_back(f);
    }
    for (auto& f : observers) f(changes);
}

uint64_t ManagedObjectContext::addChangeObserver(ChangeObserver observer) {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    uint64_t t = core_->nextObserver++;
    core_->observers.emplace_back(t, std::move(observer));
    return t;
}

void ManagedObjectContext::removeChangeObserver(uint64_t token) {
    std::lock_guard<detail::ContextMutex> lock(core_->mu);
    auto& v = core_->observers;
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.first == token; }), v.end());
}

}  // namespace platform
