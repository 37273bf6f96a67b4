/*
 * Turns a fetch request on a context into a list of record ids grouped in sections, and makes the
 * objects of rows only when they are asked for. performFetch has to come first: it registers the
 * change observer and fills ids_, sections_ and objects_. ids_ and objects_ run in parallel, and a
 * section is an offset and a count into both. Later, a context change that touches the entity
 * builds the listing again, and contextChanged compares it with the old one to tell the delegate
 * what was deleted, inserted, moved or updated.
 */
#include "platform/coredata/FetchedResultsController.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/coredata/SqliteColumns.h"
#include "platform/coredata/StoreInternal.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace platform {

// Nothing is read or observed until performFetch. The controller has to live in a shared_ptr,
// because performFetch and contextChanged take weak and shared pointers to it from itself.
std::shared_ptr<FetchedResultsController> FetchedResultsController::create(std::shared_ptr<FetchRequest> request,
                                                                           std::shared_ptr<ManagedObjectContext> context,
                                                                           std::string sectionNameKeyPath,
                                                                           std::string cacheName) {
    std::shared_ptr<FetchedResultsController> c(new FetchedResultsController());
    c->request_ = std::move(request);
    c->context_ = std::move(context);
    c->sectionKey_ = std::move(sectionNameKeyPath);
    c->cacheName_ = std::move(cacheName);
    return c;
}

// The ids, sort keys and section keys of the matching rows are all a fetch needs, so the controllers
// read just those columns through a connection of their own (the coordinator's reader reads every
// column): one per thread and store, while a controller there uses it. It reads the same committed
// state the coordinator's reader would, under the same locks. Any trouble with it falls back to the
// coordinator's fetch.
struct FetchedResultsController::Reader {
    // Weak, so a reader does not keep a coordinator alive. Once the coordinator is gone lock()
    // gives null, so a new one at the same address is not taken for it.
    std::weak_ptr<PersistentStoreCoordinator> psc;
    std::string path;
    sqlite3* db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements;

    ~Reader() { close(); }
    void close() {
        // Statements go before the connection: sqlite3_close refuses to close one that still has
        // unfinalized statements.
        for (auto& [sql, st] : statements) sqlite3_finalize(st);
        statements.clear();
        if (db) sqlite3_close(db);
        db = nullptr;
    }
    // Ready for the coordinator's store file (opened on first use, again when the store changed).
    bool openFor(const std::shared_ptr<PersistentStoreCoordinator>& coordinator) {
        const std::string storePath = coordinator->storePath();
        if (db && psc.lock() == coordinator && path == storePath) return true;
        close();
        psc = coordinator;
        path = storePath;
        if (path.empty()) return false;
        const auto own = files::pathForOpening(path);  // no link planted since the store was opened
        // Without the create flag a missing file fails to open instead of becoming an empty
        // database. NOMUTEX turns off SQLite's own locking of the connection, so two threads must
        // not use it at once.
        if (!own || sqlite3_open_v2(own->c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                    nullptr) != SQLITE_OK) {
            // SQLite usually hands back a connection even when opening fails, and it has to be
            // closed too. db is then null, so the next call tries again.
            close();
            return false;
        }
        // Waits up to 5 seconds for another connection's lock before a read gives up as busy.
        sqlite3_busy_timeout(db, 5000);
        return true;
    }
    sqlite3_stmt* statement(const std::string& sql) {
        auto it = statements.find(sql);
        if (it != statements.end()) return it->second;
        // When 16 statements are cached, a new text drops them all. A pointer from an earlier call
        // may then be finalized, so use a statement before asking for the next.
        if (statements.size() >= 16) {
            for (auto& [k, st] : statements) sqlite3_finalize(st);
            statements.clear();
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return nullptr;
        }
        return statements[sql] = st;
    }
    // The calling thread's reader of the coordinator's store, shared by its controllers there and
    // closed with the last of them (nullptr when it cannot be opened).
    static std::shared_ptr<Reader> forStore(const std::shared_ptr<PersistentStoreCoordinator>& coordinator) {
        // Weak entries leave the controllers as owners of their readers. Dead entries are erased
        // on the way through the list, and the iterator advances only past those that stay.
        thread_local std::vector<std::weak_ptr<Reader>> readers;
        std::shared_ptr<Reader> found;
        for (auto it = readers.begin(); it != readers.end();) {
            auto reader = it->lock();
            if (!reader) {
                it = readers.erase(it);
                continue;
            }
            if (reader->psc.lock() == coordinator) found = reader;
            ++it;
        }
        if (!found) {
            found = std::make_shared<Reader>();
            readers.push_back(found);
        }
        return found->openFor(coordinator) ? found : nullptr;
    }
};

FetchedResultsController::~FetchedResultsController() {
    if (context_ && observerToken_) context_->removeChangeObserver(observerToken_);
}

namespace {

using detail::ContextCore;
using detail::RecordKey;
using A = detail::ContextAccess;

// The context and its ancestors, nearest first (as the context's own fetch walks them).
std::vector<std::shared_ptr<ContextCore>> chainOf(const ManagedObjectContext& context) {
    std::vector<std::shared_ptr<ContextCore>> chain;
    // The limit of 64 ends the walk even if the parents form a loop. The chain already holds c, so
    // the locked mutex outlives the lock although c is reassigned under it.
    for (auto c = A::core(context); c && chain.size() < 64;) {
        chain.push_back(c);
        std::lock_guard<detail::ContextMutex> lock(c->mu);
        c = c->parent ? A::core(*c->parent) : nullptr;
    }
    return chain;
}

// Rows whose objects are made together when the request sets no batch size.
constexpr size_t kDefaultBatch = 20;

}  // namespace

// The context's fetch up to its order (the same records, the same unsaved changes of the chain laid
// over the store, the same order), keeping each record's id and section key instead of making its
// object.
FetchedResultsController::Listing FetchedResultsController::list() {
    Listing out;
    auto chain = chainOf(*context_);
    std::shared_ptr<PersistentStoreCoordinator> psc;
    {
        // The coordinator is taken from the outermost context, the last of the chain.
        std::lock_guard<detail::ContextMutex> lock(chain.back()->mu);
        psc = chain.back()->coordinator;
    }
    // Without a section key even a failed listing has its one empty section; with a key a failure
    // leaves no sections.
    auto oneSection = [&] {
        if (sectionKey_.empty()) out.sections.assign(1, FetchedResultsSectionInfo{});
    };
    if (!psc) {
        out.error = StoreError::make(StoreError::Code::NoCoordinator, "the context has no coordinator");
        oneSection();
        return out;
    }
    const FetchRequest& request = *request_;
    auto entity = psc->managedObjectModel()->entityNamed(request.entityName());
    if (!entity) {
        out.error = StoreError::make(StoreError::Code::UnknownEntity, request.entityName());
        oneSection();
        return out;
    }
    std::vector<detail::SortKey> sortKeys;
    if (!detail::sortKeysOf(*entity, request, sortKeys, out.error)) {
        oneSection();
        return out;
    }
    // A negative index, for a section key that is not an attribute, does not fail the fetch: the
    // rows then share one section with an empty name.
    const int sectionIndex = sectionKey_.empty() ? -1 : entity->indexOfAttribute(sectionKey_);
    const Predicate* pred = request.predicate().get();
    // The attributes a row needs here, in the order its candidate keeps them: the sort keys, then the
    // section key.
    std::vector<size_t> needed;
    // Gives an attribute its place in a row's run, adding it on first use. Sort keys on attributes
    // 5 and 2 with section attribute 5 make needed {5, 2}: the sort keys get slots 0 and 1, the
    // section slot 0, and width is 2.
    auto slotOf = [&](size_t attribute) {
        auto at = std::find(needed.begin(), needed.end(), attribute);
        if (at != needed.end()) return size_t(at - needed.begin());
        needed.push_back(attribute);
        return needed.size() - 1;
    };
    // From here on a sort key's index is a slot in the run, no longer an attribute's number in the
    // entity.
    for (auto& k : sortKeys) k.index = slotOf(k.index);
    const size_t sectionSlot = sectionIndex < 0 ? SIZE_MAX : slotOf(size_t(sectionIndex));
    auto& attrs = entity->attributes();
    const size_t width = needed.size();
    // The needed values of every candidate, one run of `width` each (a run per record, not a list).
    std::vector<Value> cells;
    auto append = [&](const std::vector<Value>& all) {
        for (size_t a : needed) cells.push_back(a < all.size() ? all[a] : Value::null());
    };

    struct Candidate {
        std::shared_ptr<RecordKey> key;
        size_t at;  // its run in cells
        // The row id for stored rows, or the number the overlay passes for added ones. It orders
        // the rows when there are no sort keys and is handed to the sort otherwise.
        uint64_t order;
        bool removed = false;
    };
    std::vector<Candidate> cands;
    std::vector<uint32_t> sorted;
    // The narrow read of the matching rows through the controller's connection; false when it cannot
    // be done (the coordinator's fetch is used then).
    std::vector<detail::Row> rows;
    auto readNarrow = [&]() -> bool {
        if (!reader_ || reader_->psc.lock() != psc || !reader_->openFor(psc)) reader_ = Reader::forStore(psc);
        Reader* reader = reader_.get();
        if (!reader) return false;
        // Z_PK is column 0, so slot j is read from column j + 1.
        std::string sql = "SELECT Z_PK";
        for (size_t a : needed) sql += "," + detail::quoteId(attrs[a].name);
        sql += " FROM " + detail::quoteId(entity->name());
        std::vector<Value> binds;
        if (pred && pred->kind() != Predicate::Kind::True) {
            std::string where;
            // A predicate that cannot be written as SQL gives up before a row is read, so rows and
            // cells are still empty for the fallback.
            if (!pred->appendSQL(*entity, where, binds)) return false;
            sql += " WHERE " + where;
        }
        sqlite3_stmt* st = reader->statement(sql);
        if (!st) return false;
        for (size_t i = 0; i < binds.size(); ++i) detail::bindValue(st, int(i + 1), binds[i]);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            rows.emplace_back();
            rows.back().rowID = sqlite3_column_int64(st, 0);
            for (size_t j = 0; j < width; ++j) cells.push_back(detail::readColumn(st, int(j + 1), attrs[needed[j]].type));
        }
        // Reset on success and on failure alike: a cached statement left in the middle of its rows
        // would keep its read of the database open.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc != SQLITE_DONE) {
            logf(LogLevel::Warning, "store: fetched results: reading %s: %s", entity->name().c_str(), sqlite3_errmsg(reader->db));
            // Rows read before the error are dropped, since the fallback fills the same two
            // vectors and would list them twice. Closing makes the next read open a fresh
            // connection.
            rows.clear();
            cells.clear();
            reader->close();
            return false;
        }
        return true;
    };
    {
        // First the save locks of the contexts below the outermost one, then the state locks of
        // the whole chain, nearest first. They are held across the store read and the overlay, so
        // both see one state of the chain. Code that takes several of these locks in another order
        // could deadlock with this.
        std::vector<std::unique_lock<std::recursive_mutex>> saves;
        saves.reserve(chain.size());
        for (size_t i = 0; i + 1 < chain.size(); ++i) saves.emplace_back(chain[i]->saveMu);
        std::vector<std::unique_lock<detail::ContextMutex>> locks;
        for (auto& c : chain) locks.emplace_back(c->mu);

        if (!psc->hasStore()) {
            // A missing store does not end the listing, because the contexts may hold unsaved
            // records to show.
            out.error = StoreError::make(StoreError::Code::NoStore, "the coordinator has no store");
        } else if (!readNarrow()) {
            // This fetch returns whole rows. Their needed values are copied to cells in the layout
            // of the narrow read, and the rest is freed at once.
            out.error = detail::StoreAccess::fetchRows(*psc, *entity, pred, rows);
            for (auto& r : rows) {
                append(r.values);
                r.values = {};
            }
        }
        // Only an unknown key stops here. After other errors the unsaved changes are still laid
        // over what was read, and the error goes out with the listing.
        if (out.error.code == StoreError::Code::UnknownKey) {
            oneSection();
            return out;
        }
        std::vector<std::shared_ptr<RecordKey>> keys;
        // keys[i] belongs to rows[i]. From here on records are matched by the address of their
        // RecordKey, here and in contextChanged, so one record must come with the same key object
        // each time.
        detail::StoreAccess::keysForRows(*psc, entity, rows, keys);
        cands.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            cands.push_back({std::move(keys[i]), i * width, static_cast<uint64_t>(rows[i].rowID), false});

        bool anyChanges = false;
        for (auto& c : chain) anyChanges = anyChanges || !c->inserted.empty() || !c->updated.empty() || !c->deleted.empty();
        // With nothing unsaved in the chain the index is not built.
        if (anyChanges) {
            std::unordered_map<const RecordKey*, size_t> index;
            index.reserve(cands.size());
            for (size_t i = 0; i < cands.size(); ++i) index[cands[i].key.get()] = i;
            // Outermost context first, so the change of a nearer context is applied later and
            // wins.
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                ContextCore& c = **it;
                // The callbacks hide a candidate, replace its values, or add one and return its
                // position. Hiding is just a mark until the chain is done, because index refers to
                // positions in cands and a nearer context may bring the record back.
                detail::overlayUnsavedChanges(
                    c, entity, pred, index, [&](size_t i) { cands[i].removed = true; },
                    [&](size_t i, const std::vector<Value>& all) {
                        for (size_t j = 0; j < width; ++j)
                            cells[cands[i].at + j] = needed[j] < all.size() ? all[needed[j]] : Value::null();
                        cands[i].removed = false;
                    },
                    [&](const std::shared_ptr<RecordKey>& key, const std::vector<Value>& all, uint64_t order) {
                        // The run's start is taken before append makes cells grow. Positions are
                        // kept instead of pointers, which the growth could invalidate.
                        cands.push_back({key, cells.size(), order, false});
                        append(all);
                        return cands.size() - 1;
                    });
            }
        }
    }
    // Erasing moves candidates but not cells; each candidate still finds its run through its own
    // start.
    cands.erase(std::remove_if(cands.begin(), cands.end(), [](const Candidate& c) { return c.removed; }), cands.end());
    sorted.resize(cands.size());
    for (uint32_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    if (!sortKeys.empty()) {
        detail::sortRowsByKeys(
            sorted, sortKeys, [&](uint32_t r, size_t k) -> const Value& { return cells[cands[r].at + sortKeys[k].index]; },
            [&](uint32_t r) { return cands[r].order; });
    } else {
        std::sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) { return cands[a].order < cands[b].order; });
    }
    // The limit comes after the overlay and the sort, not in the SQL. With limit 2, stored rows a,
    // b, c and an unsaved delete of a, the result is b and c; a limit in the SQL would have left b
    // alone.
    if (request.fetchLimit() && sorted.size() > request.fetchLimit()) sorted.resize(request.fetchLimit());

    out.ids.reserve(sorted.size());
    if (sectionKey_.empty()) {  // one section, present even while empty
        out.sections.assign(1, FetchedResultsSectionInfo{});
        out.sections[0].count = sorted.size();
        for (uint32_t i : sorted) out.ids.push_back(A::makeID(std::move(cands[i].key)));
    } else {
        // Sections in the order their first rows come, each holding its rows in order.
        std::unordered_map<std::string, size_t> byName;
        // Rows of one name are gathered even when they are not neighbours. Rows named B, A, B give
        // section B with offset 0 and count 2, then A with offset 2 and count 1, so ids may differ
        // from the sorted order.
        std::vector<std::vector<uint32_t>> members;
        for (uint32_t i : sorted) {
            std::string name = sectionSlot == SIZE_MAX ? std::string() : cells[cands[i].at + sectionSlot].stringValue();
            auto it = byName.find(name);
            if (it == byName.end()) {
                it = byName.emplace(name, out.sections.size()).first;
                out.sections.emplace_back();
                out.sections.back().indexTitle = name.substr(0, name.empty() ? 0 : 1);
                out.sections.back().name = std::move(name);
                members.emplace_back();
            }
            members[it->second].push_back(i);
        }
        for (size_t s = 0; s < out.sections.size(); ++s) {
            out.sections[s].offset = out.ids.size();
            out.sections[s].count = members[s].size();
            for (uint32_t i : members[s]) out.ids.push_back(A::makeID(std::move(cands[i].key)));
        }
    }
    // Unsaved rows are a usable result without a store, so the missing store is reported only when
    // nothing was found.
    if (out.error.code == StoreError::Code::NoStore && !out.ids.empty()) out.error = {};
    return out;
}

// Replaces the earlier result even when the listing fails. A missing store with no rows returns
// false too, but is not logged.
bool FetchedResultsController::performFetch(StoreError* error) {
    if (error) *error = {};
    if (!request_ || !context_) {
        if (error) *error = StoreError::make(StoreError::Code::InvalidArgument, "no fetch request or context");
        return false;
    }
    // Registered once, however often performFetch is called. The observer holds the controller
    // weakly, since the controller owns the context and a strong pointer back would keep both
    // alive.
    if (!observerToken_) {
        std::weak_ptr<FetchedResultsController> weak = weak_from_this();
        observerToken_ = context_->addChangeObserver([weak](const ContextChanges& changes) {
            if (auto self = weak.lock()) self->contextChanged(changes);
        });
    }
    auto r = list();
    ids_ = std::move(r.ids);
    sections_ = std::move(r.sections);
    objects_.assign(ids_.size(), nullptr);
    // Set after a failure too, so a later change in the context can still fill the listing.
    fetched_ = true;
    if (r.error.failed() && r.error.code != StoreError::Code::NoStore) {
        if (error) *error = r.error;
        logf(LogLevel::Warning, "store: fetched results: %s", r.error.description().c_str());
        return false;
    }
    if (error) *error = r.error;
    return r.error.ok();
}

std::shared_ptr<ManagedObject> FetchedResultsController::objectAt(size_t i) const {
    if (i >= ids_.size()) return nullptr;
    if (objects_[i]) return objects_[i];
    // Objects are made for the whole batch around the row. With batches of 20 and 52 ids, row 47
    // makes the missing objects of rows 40 to 51.
    const size_t batch = request_ && request_->fetchBatchSize() ? request_->fetchBatchSize() : kDefaultBatch;
    const size_t from = i - i % batch, to = std::min(ids_.size(), from + batch);
    for (size_t j = from; j < to; ++j)
        if (!objects_[j]) objects_[j] = context_->objectWithID(ids_[j]);
    return objects_[i];
}

// Makes the object of every row. Rows that yield none are skipped, so positions here need not
// match the rows.
std::vector<std::shared_ptr<ManagedObject>> FetchedResultsController::fetchedObjects() const {
    std::vector<std::shared_ptr<ManagedObject>> out;
    out.reserve(ids_.size());
    for (size_t i = 0; i < ids_.size(); ++i)
        if (auto o = objectAt(i)) out.push_back(std::move(o));
    return out;
}

size_t FetchedResultsController::numberOfObjectsInSection(size_t section) const {
    return section < sections_.size() ? sections_[section].count : 0;
}

// Row 0 of a section with offset 2 is flat row 2. A path outside the listing gives null.
std::shared_ptr<ManagedObject> FetchedResultsController::objectAtIndexPath(const IndexPath& p) const {
    if (p.section < 0 || p.row < 0 || size_t(p.section) >= sections_.size() ||
        size_t(p.row) >= sections_[p.section].count)
        return nullptr;
    return objectAt(sections_[p.section].offset + size_t(p.row));
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const std::shared_ptr<ManagedObject>& o) const {
    if (!o) return std::nullopt;
    // Compares ids, so an object this controller did not make is found as well. The search is
    // linear over the rows.
    const ManagedObjectID id = o->objectID();
    for (size_t s = 0; s < sections_.size(); ++s)
        for (size_t r = 0; r < sections_[s].count; ++r)
            if (ids_[sections_[s].offset + r] == id) return IndexPath{long(s), long(r)};
    return std::nullopt;
}

void FetchedResultsController::contextChanged(const ContextChanges& changes) {
    if (!fetched_ || !request_ || !changes.touchesEntity(request_->entityName())) return;
    auto self = shared_from_this();  // a delegate may drop its controller while being told
    auto r = list();
    // A failed listing keeps the old rows and tells the delegate nothing.
    if (r.error.failed() && r.error.code != StoreError::Code::NoStore) {
        logf(LogLevel::Warning, "store: fetched results: %s", r.error.description().c_str());
        return;
    }
    using Key = const RecordKey*;
    auto keyOf = [](const ManagedObjectID& id) -> Key { return A::key(id).get(); };
    // The new listing is in place before the delegate is called, so its questions to the
    // controller are answered with the new rows.
    auto oldSections = std::move(sections_);
    auto oldIds = std::move(ids_);
    auto oldObjects = std::move(objects_);
    sections_ = std::move(r.sections);
    ids_ = std::move(r.ids);
    objects_.assign(ids_.size(), nullptr);

    // Rows are told apart by their records, not their objects: a row's object is made only when asked.
    std::unordered_map<Key, IndexPath> oldPlace, newPlace;
    std::unordered_map<Key, size_t> oldFlat;
    oldPlace.reserve(oldIds.size());
    oldFlat.reserve(oldIds.size());
    newPlace.reserve(ids_.size());
    for (size_t s = 0; s < oldSections.size(); ++s)
        for (size_t i = 0; i < oldSections[s].count; ++i) {
            Key k = keyOf(oldIds[oldSections[s].offset + i]);
            oldPlace[k] = {long(s), long(i)};
            oldFlat[k] = oldSections[s].offset + i;
        }
    for (size_t s = 0; s < sections_.size(); ++s)
        for (size_t i = 0; i < sections_[s].count; ++i) newPlace[keyOf(ids_[sections_[s].offset + i])] = {long(s), long(i)};
    // Objects already made keep their rows.
    for (size_t i = 0; i < ids_.size(); ++i) {
        auto f = oldFlat.find(keyOf(ids_[i]));
        // What remains in oldObjects belongs to records no longer listed; their delete reports
        // take it from there.
        if (f != oldFlat.end()) objects_[i] = std::move(oldObjects[f->second]);
    }
    std::unordered_set<Key> updated;
    for (auto& o : changes.updated)
        if (o) updated.insert(keyOf(o->objectID()));
    // A child's save arriving from another thread can change objects after this report was taken, so
    // the new fetch may already show changes reported only next time. An object whose section or whose
    // place among the other unreported objects changed is handled as updated now.
    {
        std::vector<std::pair<Key, size_t>> seq;  // unreported records in their new order, with old rank
        for (size_t s = 0; s < sections_.size(); ++s)
            for (size_t i = 0; i < sections_[s].count; ++i) {
                Key k = keyOf(ids_[sections_[s].offset + i]);
                auto op = oldPlace.find(k);
                if (op == oldPlace.end() || updated.count(k)) continue;
                if (oldSections[op->second.section].name != sections_[s].name) updated.insert(k);
                else seq.emplace_back(k, oldFlat[k]);
            }
        // Those outside a longest run in old order moved.
        std::vector<size_t> tails, tailAt, prev(seq.size(), SIZE_MAX);
        for (size_t i = 0; i < seq.size(); ++i) {
            size_t rank = seq[i].second;
            size_t pos = std::lower_bound(tails.begin(), tails.end(), rank) - tails.begin();
            if (pos == tails.size()) {
                tails.push_back(rank);
                tailAt.push_back(i);
            } else {
                tails[pos] = rank;
                tailAt[pos] = i;
            }
            if (pos > 0) prev[i] = tailAt[pos - 1];
        }
        std::vector<bool> inRun(seq.size(), false);
        for (size_t i = tailAt.empty() ? SIZE_MAX : tailAt.back(); i != SIZE_MAX; i = prev[i]) inRun[i] = true;
        for (size_t i = 0; i < seq.size(); ++i)
            if (!inRun[i]) updated.insert(seq[i].first);
    }

    // An updated object moved when its section changed or its place among the steady objects did.
    auto steady = [&](Key k) { return oldPlace.count(k) && newPlace.count(k) && !updated.count(k); };
    // A rank counts the steady records before a row, so shifts caused by others are not taken for
    // moves. If A is deleted from A B C D and C is updated, C goes from row 2 to row 1 but has
    // rank 1 both times, which makes it an Update.
    std::unordered_map<Key, std::pair<size_t, size_t>> ranks;  // old rank, new rank
    {
        size_t n = 0;
        for (auto& id : oldIds) {
            if (steady(keyOf(id))) ++n;
            else ranks[keyOf(id)].first = n;
        }
        n = 0;
        for (auto& id : ids_) {
            if (steady(keyOf(id))) ++n;
            else ranks[keyOf(id)].second = n;
        }
    }

    // Sections are compared by name, as an index shifts when a section before it comes or goes.
    std::unordered_set<std::string> oldNames, newNames;
    for (auto& s : oldSections) oldNames.insert(s.name);
    for (auto& s : sections_) newNames.insert(s.name);

    // The object a report carries: the row's own when made, else the one the change came with, else
    // the context's.
    std::unordered_map<Key, std::shared_ptr<ManagedObject>> changed;
    // emplace keeps the first object seen for a record, so inserted wins over updated and updated
    // over deleted.
    for (auto* list : {&changes.inserted, &changes.updated, &changes.deleted})
        for (auto& o : *list)
            if (o) changed.emplace(keyOf(o->objectID()), o);
    // made refers to the row's slot, so an object found for a report also stays as the object of
    // its row.
    auto objectFor = [&](const ManagedObjectID& id, std::shared_ptr<ManagedObject>& made) -> std::shared_ptr<ManagedObject> {
        if (made) return made;
        auto c = changed.find(keyOf(id));
        if (c != changed.end()) return made = c->second;
        if (auto o = context_->objectRegisteredForID(id)) return made = o;
        return made = context_->objectWithID(id);
    };

    struct ObjectChange {
        std::shared_ptr<ManagedObject> object;
        std::optional<IndexPath> from, to;
        FetchedResultsChangeType type;
    };
    std::vector<ObjectChange> objectChanges;
    // Deletes come first, in old order with only an old place. Inserts, moves and updates follow
    // in new order; an update carries just its old place.
    for (size_t i = 0; i < oldIds.size(); ++i) {
        Key k = keyOf(oldIds[i]);
        if (!newPlace.count(k))
            objectChanges.push_back({objectFor(oldIds[i], oldObjects[i]), oldPlace[k], std::nullopt,
                                     FetchedResultsChangeType::Delete});
    }
    for (size_t i = 0; i < ids_.size(); ++i) {
        Key k = keyOf(ids_[i]);
        auto op = oldPlace.find(k);
        if (op == oldPlace.end()) {
            objectChanges.push_back({objectFor(ids_[i], objects_[i]), std::nullopt, newPlace[k], FetchedResultsChangeType::Insert});
            continue;
        }
        if (!updated.count(k)) continue;
        const IndexPath& from = op->second;
        const IndexPath& to = newPlace[k];
        bool sectionChanged = oldSections[from.section].name != sections_[to.section].name;
        auto& rk = ranks[k];
        auto type = sectionChanged || rk.first != rk.second ? FetchedResultsChangeType::Move : FetchedResultsChangeType::Update;
        objectChanges.push_back({objectFor(ids_[i], objects_[i]), from, type == FetchedResultsChangeType::Move ? std::optional(to) : std::nullopt, type});
    }

    bool sectionsChanged = oldNames != newNames;
    if (objectChanges.empty() && !sectionsChanged) return;
    // Without a delegate the new rows stay in place unreported. The strong pointer keeps the
    // delegate alive through the calls below.
    auto d = delegate_.lock();
    if (!d) return;
    d->controllerWillChangeContent(*this);
    // Deleted sections are reported with their old index, inserted ones with their new index, and
    // both before the object changes.
    for (size_t s = 0; s < oldSections.size(); ++s)
        if (!newNames.count(oldSections[s].name))
            d->controllerDidChangeSection(*this, oldSections[s], s, FetchedResultsChangeType::Delete);
    for (size_t s = 0; s < sections_.size(); ++s)
        if (!oldNames.count(sections_[s].name))
            d->controllerDidChangeSection(*this, sections_[s], s, FetchedResultsChangeType::Insert);
    for (auto& c : objectChanges) d->controllerDidChangeObject(*this, c.object, c.from, c.type, c.to);
    d->controllerDidChangeContent(*this);
}

}  // namespace platform
