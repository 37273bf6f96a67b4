#pragma once
// Shared between the store's own sources only (not for the rest of the program).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"

namespace platform {
class DispatchQueue;

namespace detail {

// The identity of one record, shared by its objects in every context of a chain (and by its ids).
// The row id is filled in once, when the root writes the record or permanent ids are obtained.
struct RecordKey {
    std::shared_ptr<const EntityDescription> entity;
    uint64_t temp = 0;  // nonzero for records inserted in memory
    std::atomic<int64_t> rowID{0};
    // Set once a root save of this coordinator deleted the row: a later deletion of it has nothing to do.
    std::atomic<bool> rowGone{false};
};

template <class V>
using KeyTable = std::unordered_map<const RecordKey*, V>;
template <class V>
using ObjectTable = std::unordered_map<const ManagedObject*, V>;

// Room for `more` entries, so a large batch does not rehash along the way. The table grows only when
// short, and then at least to twice its size: one that keeps growing batch after batch (a long-lived
// context or coordinator) is not rebuilt on every batch, as an exact reserve would rebuild it (and
// libstdc++'s reserve also shrinks a table to the size asked for).
template <class Table>
void makeRoom(Table& t, size_t more) {
    const size_t want = t.size() + more;
    if (want > t.bucket_count() * t.max_load_factor()) t.reserve(std::max(want, 2 * t.size()));
}

// A context's inserted objects (and those its observers are yet to hear of): kept in the order they
// were entered (their sequence order, as each gets the context's next number on entry), with an
// open-addressing index by record key. A save or a report takes them all in order, and a batch of
// thousands costs no node per object, no walk over cold objects to sort them, and no table walk.
class InsertedTable {
public:
    bool empty() const { return live_ == 0; }
    size_t size() const { return live_; }

    // The object entered for the key, or nullptr.
    const std::shared_ptr<ManagedObject>* find(const RecordKey* k) const {
        if (live_ == 0) return nullptr;
        size_t i = slotOf(k);
        return i == kNone ? nullptr : &order_[index_[i].pos];
    }
    // Enters an object at the end of the order (one entered before for the key leaves its place).
    void add(const RecordKey* k, std::shared_ptr<ManagedObject> o) {
        if ((used_ + 1) * 2 > index_.size()) rebuild(live_ + 1);
        // One walk from the key's home: an entry of the same key (which callers do not make) is
        // dropped on the way to the free slot.
        const size_t mask = index_.size() - 1;
        size_t i = home(k);
        std::shared_ptr<ManagedObject> gone;
        for (; index_[i].key; i = (i + 1) & mask) {
            if (index_[i].key == k) {
                gone = std::move(order_[index_[i].pos]);
                index_[i].key = tombstone();
                --live_;
            }
        }
        order_.push_back(std::move(o));
        keys_.push_back(k);
        index_[i] = {k, static_cast<uint32_t>(order_.size() - 1)};
        ++used_;
        ++live_;
    }
    bool erase(const RecordKey* k) {
        if (live_ == 0) return false;
        size_t i = slotOf(k);
        if (i == kNone) return false;
        std::shared_ptr<ManagedObject> gone = std::move(order_[index_[i].pos]);  // dropped after the update
        index_[i].key = tombstone();
        if (--live_ == 0) clear();
        return true;
    }
    void clear() {
        order_.clear();
        keys_.clear();
        if (used_) std::fill(index_.begin(), index_.end(), Slot{});
        used_ = live_ = 0;
    }
    // Room for `more` entries, growing as makeRoom does.
    void makeRoom(size_t more) {
        const size_t want = order_.size() + more;
        if (want > order_.capacity()) {
            order_.reserve(std::max(want, 2 * order_.size()));
            keys_.reserve(order_.capacity());
        }
        if ((std::max(live_ + more, used_) + 1) * 2 > index_.size()) rebuild(live_ + more);
    }
    // The objects in order; the gaps erasing left are null.
    const std::vector<std::shared_ptr<ManagedObject>>& inOrder() const { return order_; }
    // Every object in order, moved out (no reference counts change); the table is left empty.
    std::vector<std::shared_ptr<ManagedObject>> takeAll() {
        std::vector<std::shared_ptr<ManagedObject>> all;
        if (live_ != order_.size()) {
            all.reserve(live_);
            for (auto& o : order_)
                if (o) all.push_back(std::move(o));
        } else {
            all.swap(order_);
        }
        clear();
        return all;
    }

private:
    struct Slot {
        const RecordKey* key = nullptr;  // null: never used; tombstone(): erased
        uint32_t pos = 0;
    };
    static constexpr size_t kNone = ~size_t(0);
    static const RecordKey* tombstone() { return reinterpret_cast<const RecordKey*>(uintptr_t(1)); }
    size_t home(const RecordKey* k) const {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(k) >> 4) * 0x9E3779B97F4A7C15ull >> 20) &
               (index_.size() - 1);
    }
    size_t slotOf(const RecordKey* k) const {
        const size_t mask = index_.size() - 1;
        for (size_t i = home(k);; i = (i + 1) & mask) {
            if (index_[i].key == k) return i;
            if (!index_[i].key) return kNone;
        }
    }
    void place(const RecordKey* k, uint32_t pos) {
        const size_t mask = index_.size() - 1;
        size_t i = home(k);
        while (index_[i].key) i = (i + 1) & mask;  // tombstones are never reused: the rebuild drops them
        index_[i] = {k, pos};
    }
    // Room for n objects, at most half full; the order loses its gaps.
    void rebuild(size_t n);
    std::vector<std::shared_ptr<ManagedObject>> order_;
    std::vector<const RecordKey*> keys_;  // beside the order, so the index is rebuilt without the objects
    std::vector<Slot> index_;
    size_t used_ = 0;  // index slots taken, tombstones included
    size_t live_ = 0;
};

std::shared_ptr<RecordKey> newTemporaryKey(std::shared_ptr<const EntityDescription> entity);

// Converts a value to the attribute's stored type (null stays null).
Value coerce(AttributeType type, const Value& v);
// Whether a value is of the attribute's stored type already, and so is stored as it is.
inline bool isOfType(AttributeType type, const Value& v) {
    switch (type) {
        case AttributeType::Text: return v.isText();
        case AttributeType::Integer64: return v.isInt();
        case AttributeType::Boolean: return v.isBool();
        case AttributeType::Date:
        case AttributeType::Real: return v.isReal();
    }
    return false;
}
// A value already of the attribute's type is taken as it is, inline; others are converted.
inline Value coerce(AttributeType type, Value&& v) {
    if (isOfType(type, v)) return std::move(v);
    return coerce(type, static_cast<const Value&>(v));
}
// Orders two values of an attribute's type; null first.
int compareValues(AttributeType type, const Value& a, const Value& b);

// A fetch's sort keys as attribute indices of its entity; false (with `error` set) for a key the entity lacks.
struct SortKey {
    size_t index;
    AttributeType type;
    bool ascending;
};
inline bool sortKeysOf(const EntityDescription& entity, const FetchRequest& request, std::vector<SortKey>& keys,
                       StoreError& error) {
    keys.clear();
    for (auto& sd : request.sortDescriptors()) {
        int i = entity.indexOfAttribute(sd.key);
        if (i < 0) {
            error = StoreError::make(StoreError::Code::UnknownKey, "sort key " + sd.key + " of " + entity.name());
            return false;
        }
        keys.push_back({static_cast<size_t>(i), entity.attributes()[static_cast<size_t>(i)].type, sd.ascending});
    }
    return true;
}

// sortRowsByKeys for up to three keys that are all numbers (integers, booleans, reals, dates): each
// row's keys and its order become words that compare as plain unsigned integers, in one entry with the
// row, and the entries themselves are sorted. A large fetch's sort then walks one array in order rather
// than jumping from each index to its keys. False (nothing done) for other keys, or a real that is not
// a number, which no such word can place.
template <class Keys, class ValueAt, class OrderOf>
bool sortRowsByNumberKeys(std::vector<uint32_t>& rows, const Keys& keys, ValueAt valueAt, OrderOf orderOf) {
    constexpr size_t kMaxKeys = 3;
    const size_t nk = keys.size();
    if (nk == 0 || nk > kMaxKeys) return false;
    for (size_t k = 0; k < nk; ++k)
        if (keys[k].type == AttributeType::Text) return false;
    // Per key: a word that puts a null first (ascending) or last (descending), then the value's word;
    // then the row's order, for ties.
    struct Entry {
        uint64_t w[2 * kMaxKeys + 1];
        uint32_t row;
    };
    const size_t words = 2 * nk + 1;
    std::vector<Entry> entries(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        Entry& e = entries[i];
        e.row = rows[i];
        for (size_t k = 0; k < nk; ++k) {
            const Value& v = valueAt(e.row, k);
            const bool null = v.isNullOrMissing();
            uint64_t word = 0;
            if (!null) {
                if (keys[k].type == AttributeType::Integer64 || keys[k].type == AttributeType::Boolean) {
                    word = static_cast<uint64_t>(v.longLongValue()) ^ (uint64_t(1) << 63);
                } else {
                    double d = v.doubleValue();
                    if (d != d) return false;
                    if (d == 0) d = 0;  // -0 and 0 are equal
                    uint64_t bits;
                    std::memcpy(&bits, &d, sizeof bits);
                    word = bits >> 63 ? ~bits : bits | (uint64_t(1) << 63);
                }
            }
            e.w[2 * k] = keys[k].ascending ? !null : null;
            e.w[2 * k + 1] = keys[k].ascending || null ? word : ~word;
        }
        e.w[2 * nk] = static_cast<uint64_t>(orderOf(e.row));
    }
    std::sort(entries.begin(), entries.end(), [words](const Entry& a, const Entry& b) {
        for (size_t j = 0; j < words; ++j)
            if (a.w[j] != b.w[j]) return a.w[j] < b.w[j];
        return false;
    });
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = entries[i].row;
    return true;
}

// Sorts `rows` (indices of candidates) by sort keys read out of their values once, so the sort compares
// plain numbers and texts in place; ties keep `orderOf(row)`'s order. `valueAt(row, k)` gives the value
// of key k (`keys[k].type`, `keys[k].ascending`) for a row.
template <class Keys, class ValueAt, class OrderOf>
void sortRowsByKeys(std::vector<uint32_t>& rows, const Keys& keys, ValueAt valueAt, OrderOf orderOf) {
    if (sortRowsByNumberKeys(rows, keys, valueAt, orderOf)) return;
    struct Cell {
        bool null;
        int64_t i;
        double d;
        const std::string* text;
    };
    const size_t nk = keys.size();
    const size_t n = rows.size();
    std::vector<Cell> cells(n * nk);
    std::vector<std::string> spilled;  // texts of values that are not stored as text
    spilled.reserve(n * nk);
    for (uint32_t r : rows) {
        for (size_t k = 0; k < nk; ++k) {
            const Value& v = valueAt(r, k);
            Cell& cell = cells[size_t(r) * nk + k];
            cell = {v.isNullOrMissing(), 0, 0, nullptr};
            if (cell.null) continue;
            switch (keys[k].type) {
                case AttributeType::Text: cell.text = v.isText() ? &v.text() : &spilled.emplace_back(v.stringValue()); break;
                case AttributeType::Integer64:
                case AttributeType::Boolean: cell.i = v.longLongValue(); break;
                case AttributeType::Date:
                case AttributeType::Real: cell.d = v.doubleValue(); break;
            }
        }
    }
    auto compare = [](const Cell& a, const Cell& b, AttributeType type) {
        if (a.null || b.null) return a.null == b.null ? 0 : (a.null ? -1 : 1);
        switch (type) {
            case AttributeType::Text: {
                int c = a.text->compare(*b.text);
                return c < 0 ? -1 : (c > 0 ? 1 : 0);
            }
            case AttributeType::Integer64:
            case AttributeType::Boolean: return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
            case AttributeType::Date:
            case AttributeType::Real: return a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
        }
        return 0;
    };
    std::sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
        for (size_t k = 0; k < nk; ++k) {
            int r = compare(cells[size_t(a) * nk + k], cells[size_t(b) * nk + k], keys[k].type);
            if (r != 0) return keys[k].ascending ? r < 0 : r > 0;
        }
        return orderOf(a) < orderOf(b);
    });
}

struct Row {
    int64_t rowID = 0;
    std::vector<Value> values;
};

struct WriteItem {
    enum class Kind { Insert, Update, Delete } kind = Kind::Insert;
    // Everything is the written object's own (it outlives the write), so no reference counts change.
    const EntityDescription* entity = nullptr;
    int64_t rowID = 0;
    uint64_t mask = 0;                               // attributes to write (Update)
    // The object's own values, read under its context's lock. Their address and count are taken while
    // the items are gathered, so the write reaches them without reading the object again.
    const Value* values = nullptr;
    size_t count = 0;
    const std::shared_ptr<RecordKey>* key = nullptr;  // Insert: a key without a row id gets one in the transaction
    RecordKey* record = nullptr;                      // Insert: the same key, reached without the object
};

// An open write transaction: holds the one writer until commit() or destruction (which rolls back).
class WriteTransaction {
public:
    WriteTransaction() = default;
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    StoreError commit();
    // Rolls back what it wrote and lets the writer go at once, as its end would: a failed save calls it
    // before it takes its context's lock again, so the writer is never held while that lock is awaited.
    void rollback();

private:
    friend struct StoreAccess;
    PersistentStoreCoordinator* psc_ = nullptr;
    std::unique_lock<std::mutex> lock_;
    bool open_ = false;
};

// A context's lock: recursive, as a context's code calls into itself.
using ContextMutex = std::recursive_mutex;

struct ContextCore {
    ContextMutex mu;
    // Held for the whole of a save. Fetches and lookups below a non-root context take it too, so they
    // never look between a child's changes leaving it and arriving in its parent.
    std::recursive_mutex saveMu;
    ConcurrencyType type = ConcurrencyType::PrivateQueue;
    bool alive = true;
    std::weak_ptr<ManagedObjectContext> owner;
    std::shared_ptr<DispatchQueue> queue;  // private contexts
    std::shared_ptr<ManagedObjectContext> parent;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;  // root only
    MergePolicy mergePolicy = MergePolicy::MergeByPropertyObjectTrump;
    // A root save has written its rows and not yet committed them: an object it inserted that gets
    // deleted meanwhile must be deleted from the file by the next save instead of simply going.
    bool writing = false;
    struct InsertCache {
        std::shared_ptr<const EntityDescription> entity;
        ManagedObjectFactory factory;
        std::vector<Value> defaults;
    } insertCache;  // the entity inserted last
    std::string name;

    // Every object made or entered here, inserted ones too, so a lookup has one place to look. Unchanged
    // objects are held weakly so a context does not grow without bound; the entry holds the record's
    // key, so the address it is found by names no other record while the entry is there.
    struct Registered {
        std::shared_ptr<RecordKey> key;
        std::weak_ptr<ManagedObject> object;
    };
    KeyTable<Registered> registered;
    size_t sweepAt = 256;
    // Objects with unsaved changes are held strongly until saved.
    InsertedTable inserted;
    KeyTable<std::shared_ptr<ManagedObject>> updated, deleted;
    uint64_t nextSequence = 1;

    // Not yet told to observers; the inserted ones in the order they came, as they are told.
    InsertedTable pendingInserted;
    ObjectTable<std::shared_ptr<ManagedObject>> pendingUpdated, pendingDeleted;
    std::shared_ptr<char> scheduleToken;  // held by the scheduled processing task
    std::vector<std::pair<uint64_t, ManagedObjectContext::ChangeObserver>> observers;
    uint64_t nextObserver = 1;

    // A change was made to object (already applied); records it and schedules the observers.
    void noteUpdated(ManagedObject& object);
    // Gives a fault of this context its values, as seen from above (nulls once the record exists nowhere).
    void fireFaultLocked(ManagedObject& object);
    void schedulePendingLocked();
};

// Reaches into the private parts of objects, ids and contexts on behalf of the store's sources.
struct ContextAccess {
    static std::shared_ptr<RecordKey> key(const ManagedObjectID& id) { return id.key_; }
    static ManagedObjectID makeID(std::shared_ptr<RecordKey> k) { return ManagedObjectID(std::move(k)); }
    static std::shared_ptr<RecordKey>& key(ManagedObject& o) { return o.key_; }
    static std::shared_ptr<const EntityDescription>& entity(ManagedObject& o) { return o.entity_; }
    static std::shared_ptr<ContextCore>& core(ManagedObject& o) { return o.core_; }
    static std::vector<Value>& values(ManagedObject& o) { return o.values_; }
    static uint64_t& changedMask(ManagedObject& o) { return o.changedMask_; }
    static uint64_t& editCount(ManagedObject& o) { return o.editCount_; }
    static uint64_t& sequence(ManagedObject& o) { return o.sequence_; }
    static bool& inserted(ManagedObject& o) { return o.inserted_; }
    static bool& updated(ManagedObject& o) { return o.updated_; }
    static bool& deleted(ManagedObject& o) { return o.deleted_; }
    static bool& detached(ManagedObject& o) { return o.detached_; }
    static bool& fault(ManagedObject& o) { return o.fault_; }
    static void awakeFromInsert(ManagedObject& o) { o.awakeFromInsert(); }
    static void awakeFromFetch(ManagedObject& o) { o.awakeFromFetch(); }
    static const std::shared_ptr<ContextCore>& core(const ManagedObjectContext& c) { return c.core_; }
};

inline void InsertedTable::rebuild(size_t n) {
    size_t cap = 16;
    while (cap < 2 * (n + 1)) cap *= 2;
    if (live_ != order_.size()) {
        size_t to = 0;
        for (size_t from = 0; from < order_.size(); ++from) {
            if (!order_[from]) continue;
            order_[to] = std::move(order_[from]);
            keys_[to++] = keys_[from];
        }
        order_.resize(to);
        keys_.resize(to);
    }
    index_.assign(cap, Slot{});
    for (size_t p = 0; p < order_.size(); ++p) place(keys_[p], static_cast<uint32_t>(p));
    used_ = live_ = order_.size();
}

// Coordinator services for contexts (implemented in PersistentStoreCoordinator.cpp).
struct StoreAccess {
    // Rows of an entity matching the predicate (null: all), in row order.
    static StoreError fetchRows(PersistentStoreCoordinator& psc, const EntityDescription& entity,
                                const Predicate* predicate, std::vector<Row>& out);
    // How many rows of an entity match the predicate (null: all), counted by the store: no row is read out.
    static StoreError countRows(PersistentStoreCoordinator& psc, const EntityDescription& entity,
                                const Predicate* predicate, size_t& count);
    static bool fetchRow(PersistentStoreCoordinator& psc, const EntityDescription& entity, int64_t rowID,
                         std::vector<Value>& out);
    // Begins a transaction in tx and writes the items into it; commit happens through tx.
    static StoreError write(PersistentStoreCoordinator& psc, const std::vector<WriteItem>& items, WriteTransaction& tx);
    // The one live key of a stored row (made when none is alive).
    static std::shared_ptr<RecordKey> keyForRow(PersistentStoreCoordinator& psc,
                                                const std::shared_ptr<const EntityDescription>& entity, int64_t rowID);
    // keyForRow for many rows under one lock.
    static void keysForRows(PersistentStoreCoordinator& psc, const std::shared_ptr<const EntityDescription>& entity,
                            const std::vector<Row>& rows, std::vector<std::shared_ptr<RecordKey>>& out);
};

// Lays one context's unsaved changes over a fetch's candidates (`index`: record key to candidate): an
// object of the entity no longer matching (deleted, or failing the predicate) drops its listed candidate,
// a matching one refreshes it, and a new match is added after the stored records, in the order its
// objects were made. Inserted objects come in the order they were made, as a fetch lays them.
template <class Drop, class Refresh, class Add>
void overlayUnsavedChanges(ContextCore& c, const std::shared_ptr<const EntityDescription>& entity, const Predicate* pred,
                           std::unordered_map<const RecordKey*, size_t>& index, Drop drop, Refresh refresh, Add add) {
    using A = ContextAccess;
    auto overlay = [&](const std::shared_ptr<ManagedObject>& o, bool present) {
        if (A::entity(*o) != entity) return;
        const RecordKey* k = A::key(*o).get();
        auto found = index.find(k);
        const bool match = present && (!pred || pred->evaluate(*entity, A::values(*o)));
        if (!match) {
            if (found != index.end()) drop(found->second);
        } else if (found != index.end()) {
            refresh(found->second, A::values(*o));
        } else {
            const int64_t row = A::key(*o)->rowID.load(std::memory_order_acquire);
            const uint64_t order = row ? static_cast<uint64_t>(row) : (uint64_t(1) << 62) + A::key(*o)->temp;
            index[k] = add(A::key(*o), A::values(*o), order);
        }
    };
    for (auto& o : c.inserted.inOrder())
        if (o) overlay(o, true);
    for (auto& [k, o] : c.updated) overlay(o, true);
    for (auto& [k, o] : c.deleted) overlay(o, false);
}

}  // namespace detail
}  // namespace platform
