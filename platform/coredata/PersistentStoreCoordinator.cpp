/*
 * Keeps the records of a model in one SQLite file, through a writing and a reading connection with
 * a lock each. Opening refuses foreign files, brings the tables up to the model, prepares
 * statements and only then marks the store open. StoreAccess::write holds the writer lock and
 * leaves its transaction open in a WriteTransaction, which the caller commits or which rolls back
 * when destroyed. Fetches and counts go through coordinatorRead and its statement cache. A third
 * lock guards row numbering and the table that gives a stored row one shared key object while
 * somebody holds it.
 */
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/coredata/SqliteColumns.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/coredata/StoreInternal.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramExit.h"

namespace platform {

using detail::RecordKey;
using detail::Row;
using detail::WriteItem;
using detail::bindValue;
using detail::quoteId;
using detail::readColumn;

namespace {

// Written into the metadata table of a new file and compared on each later open. With another text
// here, existing stores would be refused as NotAStore.
constexpr const char* kStoreMagic = "kuv-object-store";

// Has to agree with readColumn: booleans are read back as integers and dates as doubles. Used both
// for new tables and for columns added later, so the two get the same types.
const char* columnType(AttributeType t) {
    switch (t) {
        case AttributeType::Text: return "TEXT";
        case AttributeType::Integer64:
        case AttributeType::Boolean: return "INTEGER";
        case AttributeType::Date:
        case AttributeType::Real: return "REAL";
    }
    return "";
}

// Finalizes its statement on every way out of a scope, including early error returns. Finalizing
// null does nothing, so a failed prepare needs no special case.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt() = default;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { sqlite3_finalize(s); }
};

}  // namespace

namespace detail {

// Makes a name usable in SQL whatever characters it has: a quote inside is doubled, so a"b becomes
// "a""b".
std::string quoteId(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The type comes from the model, not from the file, and SQLite converts the stored value to it.
Value readColumn(sqlite3_stmt* st, int col, AttributeType type) {
    if (type == AttributeType::Text) {
        // A stored null is the one value whose text is no pointer at all.
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        if (!p) return Value::null();
        // The length is asked for after the text, since fetching the text may convert the value
        // and change its size. Using the length keeps text with zero bytes whole, and an empty
        // text stays distinct from null.
        return Value(std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st, col))));
    }
    // Without this test a stored null would come back as 0, false or 0.0, because the numeric
    // column calls return zero for it.
    if (sqlite3_column_type(st, col) == SQLITE_NULL) return Value::null();
    switch (type) {
        case AttributeType::Text: return Value::null();  // read above
        case AttributeType::Integer64: return Value(static_cast<long long>(sqlite3_column_int64(st, col)));
        case AttributeType::Boolean: return Value(sqlite3_column_int64(st, col) != 0);
        case AttributeType::Date:
        case AttributeType::Real: return Value(sqlite3_column_double(st, col));
    }
    return Value::null();
}

}  // namespace detail

// The connections, statements and row keys behind a coordinator. The writer's statements are used
// under writeMu and the reader's under readMu. Where locks nest, writeMu comes before readMu, and
// keyMu is taken last; keep that order to avoid a deadlock.
struct PersistentStoreCoordinator::Impl {
    // Statements of one entity, found by the address of its description. An equal description from
    // another model is therefore unknown here.
    struct EntityInfo {
        std::string table;
        std::string columns;  // Z_PK, "a", "b", ...
        sqlite3_stmt* insert = nullptr;
        sqlite3_stmt* remove = nullptr;
        sqlite3_stmt* selectOne = nullptr;  // reader
        sqlite3_stmt* maxRow = nullptr;     // writer
        // By the mask of changed attributes: bit i stands for attribute i. Filled on demand by
        // updateStatement, on the writer.
        std::unordered_map<uint64_t, sqlite3_stmt*> updates;
        // The highest row number seen in the table or handed out, so it may be ahead of what is
        // stored.
        int64_t lastRowID = 0;  // guarded by keyMu
    };

    // Read without a lock by fetches and saves. It becomes true last, after info is filled, and
    // that is why info can be read without a lock from then on.
    std::atomic<bool> open{false};
    std::string path;  // set once before open becomes true

    std::mutex writeMu;  // the one writer
    sqlite3* writer = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;

    std::mutex readMu;
    sqlite3* reader = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> readCache;  // by SQL text

    std::unordered_map<const EntityDescription*, EntityInfo> info;  // fixed once open

    std::mutex keyMu;
    // The live key of each stored row, by entity; a save adds one entry per new row.
    using RowKeys = std::unordered_map<int64_t, std::weak_ptr<RecordKey>>;
    std::unordered_map<const EntityDescription*, RowKeys> keys;
    // Goes up with each key put into the table and is set to the exact number by a sweep. A slot
    // refilled after its key expired counts again, so between sweeps this is an upper bound.
    size_t keyCount = 0;
    size_t sweepAt = 1024;

    ~Impl() { close(); }

    // Also the way out of a failed open: it copes with any part still null and leaves the object
    // as new, so another open can be tried. Statements are finalized before their connections are
    // closed.
    void close() {
        for (auto& [e, i] : info) {
            sqlite3_finalize(i.insert);
            sqlite3_finalize(i.remove);
            sqlite3_finalize(i.selectOne);
            sqlite3_finalize(i.maxRow);
            for (auto& [m, s] : i.updates) sqlite3_finalize(s);
        }
        info.clear();
        for (auto& [sql, s] : readCache) sqlite3_finalize(s);
        readCache.clear();
        sqlite3_finalize(begin);
        sqlite3_finalize(commit);
        sqlite3_finalize(rollback);
        begin = commit = rollback = nullptr;
        if (reader) sqlite3_close_v2(reader);
        if (writer) sqlite3_close_v2(writer);
        reader = writer = nullptr;
        open = false;
    }

    // Takes the connection's latest message, so call it before any other statement runs on that
    // connection and replaces the message.
    static StoreError sqlError(sqlite3* db, const std::string& what) {
        return StoreError::make(StoreError::Code::SQLite, what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
    }

    static int exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

    StoreError openStore(const std::string& p, const ManagedObjectModel& model);
    StoreError migrate(const ManagedObjectModel& model);
    sqlite3_stmt* updateStatement(const EntityDescription& e, EntityInfo& ei, uint64_t mask);
};

// The order matters: the writer creates the file and migrates it before the reader opens it, and
// statements are prepared when the tables and columns exist. Each failure closes what was opened
// so far. Called with both the writer and reader locks held.
StoreError PersistentStoreCoordinator::Impl::openStore(const std::string& p, const ManagedObjectModel& model) {
    // The file is the client's own: a symbolic link planted at it, at its journal or for a folder on the
    // way fails the open (SQLite's no-follow flag refuses the first two), nothing written where it points.
    const std::optional<std::string> own = files::pathForOpening(p);
    if (!own)
        return StoreError::make(StoreError::Code::CannotOpen, p + ": a symbolic link or a file stands on the way");
    // NOMUTEX turns off SQLite's own locking of a connection, so writeMu and readMu are what keeps
    // two threads from using one at once.
    constexpr int kOwnFile = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    int rc = sqlite3_open_v2(own->c_str(), &writer, kOwnFile | SQLITE_OPEN_CREATE, nullptr);
    // SQLite may hand out a connection even when opening fails. It carries the message and still
    // has to be closed; without one the text comes from the result code.
    if (rc != SQLITE_OK) {
        auto err = StoreError::make(StoreError::Code::CannotOpen, p + ": " + (writer ? sqlite3_errmsg(writer) : sqlite3_errstr(rc)));
        close();
        return err;
    }
    // Waits up to five seconds for a lock that another connection holds before giving up as busy.
    sqlite3_busy_timeout(writer, 5000);
    // The journal mode is the first statement that reads the file: a foreign file fails here.
    rc = exec(writer, "PRAGMA journal_mode=WAL");
    if (rc != SQLITE_OK) {
        auto code = (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) ? StoreError::Code::NotAStore : StoreError::Code::CannotOpen;
        auto err = StoreError::make(code, p + ": " + sqlite3_errmsg(writer));
        close();
        return err;
    }
    // With a write-ahead journal this level syncs at checkpoints, not at each commit. A power cut
    // may lose the last saves but leaves the file consistent.
    exec(writer, "PRAGMA synchronous=NORMAL");
    // The journal stays small while the program runs: it is folded back into the file every
    // kCheckpointPages pages, and a journal grown past kJournalLimitBytes is cut back when it restarts.
    exec(writer, "PRAGMA wal_autocheckpoint=" + std::to_string(PersistentStoreCoordinator::kCheckpointPages));
    exec(writer, "PRAGMA journal_size_limit=" + std::to_string(PersistentStoreCoordinator::kJournalLimitBytes));
    if (auto err = migrate(model); err.failed()) {
        close();
        return err;
    }
    // Opened without the create flag, as the file exists by now. In WAL mode this second
    // connection can read while a save is being written.
    rc = sqlite3_open_v2(own->c_str(), &reader, kOwnFile, nullptr);
    if (rc != SQLITE_OK) {
        auto err = StoreError::make(StoreError::Code::CannotOpen, p + ": reader: " + (reader ? sqlite3_errmsg(reader) : sqlite3_errstr(rc)));
        close();
        return err;
    }
    sqlite3_busy_timeout(reader, 5000);

    // IMMEDIATE takes the write lock at the start, so a save meets a competing writer here and not
    // halfway through its rows.
    sqlite3_prepare_v3(writer, "BEGIN IMMEDIATE", -1, SQLITE_PREPARE_PERSISTENT, &begin, nullptr);
    sqlite3_prepare_v3(writer, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &commit, nullptr);
    sqlite3_prepare_v3(writer, "ROLLBACK", -1, SQLITE_PREPARE_PERSISTENT, &rollback, nullptr);
    for (auto& e : model.entities()) {
        EntityInfo& ei = info[e.get()];
        ei.table = quoteId(e->name());
        // Z_PK is column 0, so attribute i is read from column i+1. For an entity Bookmark with
        // comicId and pageIndex the insert is INSERT INTO "Bookmark" (Z_PK,"comicId","pageIndex")
        // VALUES (?,?,?). Code that reads or binds whole rows relies on this order.
        ei.columns = "Z_PK";
        std::string marks = "?";
        for (auto& a : e->attributes()) {
            ei.columns += ',';
            ei.columns += quoteId(a.name);
            marks += ",?";
        }
        std::string sql = "INSERT INTO " + ei.table + " (" + ei.columns + ") VALUES (" + marks + ")";
        sqlite3_prepare_v3(writer, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &ei.insert, nullptr);
        sql = "DELETE FROM " + ei.table + " WHERE Z_PK=?";
        sqlite3_prepare_v3(writer, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &ei.remove, nullptr);
        sql = "SELECT " + ei.columns + " FROM " + ei.table + " WHERE Z_PK=?";
        sqlite3_prepare_v3(reader, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &ei.selectOne, nullptr);
        sql = "SELECT max(Z_PK) FROM " + ei.table;
        sqlite3_prepare_v3(writer, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &ei.maxRow, nullptr);
        // For an empty table max() gives one row holding null, which reads as 0, so the first new
        // record becomes row 1.
        if (ei.maxRow && sqlite3_step(ei.maxRow) == SQLITE_ROW) ei.lastRowID = sqlite3_column_int64(ei.maxRow, 0);
        // A statement left on its row would keep a read transaction open on the writer.
        sqlite3_reset(ei.maxRow);
        // A failed prepare leaves its pointer null, so one test after all four is enough. Later
        // code uses these statements without checking them.
        if (!ei.insert || !ei.remove || !ei.selectOne || !ei.maxRow) {
            auto err = sqlError(writer, "preparing statements of " + e->name());
            close();
            return err;
        }
    }
    if (!begin || !commit || !rollback) {
        auto err = sqlError(writer, "preparing transactions");
        close();
        return err;
    }
    // The path is set before the flag, because storePath reads it without a lock as soon as it
    // sees the store open.
    path = p;
    open = true;
    return {};
}

// Brings the file up to the model by adding only: missing tables, columns and indexes. Tables and
// columns that the model no longer names stay with their data, and the type of an existing column
// is not changed. The changes share one transaction, so a failure leaves the tables as they were.
StoreError PersistentStoreCoordinator::Impl::migrate(const ManagedObjectModel& model) {
    std::set<std::string> tables;
    {
        // The block ends the statement before the transaction starts.
        Stmt st;
        if (sqlite3_prepare_v2(writer, "SELECT name FROM sqlite_master WHERE type='table'", -1, &st.s, nullptr) != SQLITE_OK) {
            int rc = sqlite3_errcode(writer);
            auto code = (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) ? StoreError::Code::NotAStore : StoreError::Code::CannotOpen;
            return StoreError::make(code, sqlite3_errmsg(writer));
        }
        int rc;
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW)
            tables.insert(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)));
        if (rc != SQLITE_DONE) return StoreError::make(StoreError::Code::NotAStore, sqlite3_errmsg(writer));
    }
    // A file without tables is new and goes on. One with tables but without the metadata table
    // belongs to another program and is refused before any table is touched.
    if (!tables.empty() && !tables.count("Z_METADATA"))
        return StoreError::make(StoreError::Code::NotAStore, "the file holds a database of something else");
    if (tables.count("Z_METADATA")) {
        Stmt st;
        std::string magic;
        // If the query fails or finds no row, magic stays empty and the comparison below refuses
        // the file.
        if (sqlite3_prepare_v2(writer, "SELECT Z_VALUE FROM Z_METADATA WHERE Z_KEY='store'", -1, &st.s, nullptr) == SQLITE_OK &&
            sqlite3_step(st.s) == SQLITE_ROW && sqlite3_column_text(st.s, 0))
            magic = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        if (magic != kStoreMagic) return StoreError::make(StoreError::Code::NotAStore, "the file's metadata is not a store's");
    }

    if (exec(writer, "BEGIN IMMEDIATE") != SQLITE_OK) return sqlError(writer, "starting the migration");
    // Copies the message before rolling back, since the rollback would replace it.
    auto fail = [&](const std::string& what) {
        auto err = StoreError::make(StoreError::Code::Migration, what + ": " + sqlite3_errmsg(writer));
        exec(writer, "ROLLBACK");
        return err;
    };
    // Reached only for a file that had no tables, as the check above refused the others.
    if (!tables.count("Z_METADATA")) {
        if (exec(writer, "CREATE TABLE Z_METADATA (Z_KEY TEXT PRIMARY KEY, Z_VALUE)") != SQLITE_OK ||
            exec(writer, std::string("INSERT INTO Z_METADATA VALUES ('store','") + kStoreMagic + "')") != SQLITE_OK)
            return fail("creating the metadata");
    }
    for (auto& e : model.entities()) {
        std::string table = quoteId(e->name());
        if (!tables.count(e->name())) {
            // An INTEGER PRIMARY KEY is SQLite's own row id, so looking up a record by Z_PK needs
            // no extra index.
            std::string sql = "CREATE TABLE " + table + " (Z_PK INTEGER PRIMARY KEY";
            for (auto& a : e->attributes()) sql += ", " + quoteId(a.name) + " " + columnType(a.type);
            sql += ")";
            if (exec(writer, sql) != SQLITE_OK) return fail("creating " + e->name());
            // A table made just now has all its columns; the comparison below is for tables that
            // were there before.
            continue;
        }
        std::set<std::string> columns;
        {
            Stmt st;
            std::string sql = "PRAGMA table_info(" + table + ")";
            if (sqlite3_prepare_v2(writer, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) return fail("reading " + e->name());
            while (sqlite3_step(st.s) == SQLITE_ROW)
                columns.insert(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 1)));
        }
        for (auto& a : e->attributes()) {
            if (columns.count(a.name)) continue;
            // The column gets no default clause, so rows stored earlier read back null in it; the
            // attribute's defaultValue is not applied to them.
            std::string sql = "ALTER TABLE " + table + " ADD COLUMN " + quoteId(a.name) + " " + columnType(a.type);
            if (exec(writer, sql) != SQLITE_OK) return fail("adding " + e->name() + "." + a.name);
            logf(LogLevel::Info, "store: migrated %s: added %s", e->name().c_str(), a.name.c_str());
        }
    }
    // The model's indexes, named by their keys (a file opened before an index was declared gets it now).
    for (auto& e : model.entities()) {
        for (auto& keys : e->indexes()) {
            // The name is built from the entity and its keys in order: an index of Comic on date,
            // then title, is Z_Comic_date_title. The same keys in another order give a second
            // index, and IF NOT EXISTS makes later opens skip those already there.
            std::string name = "Z_" + e->name(), columns;
            for (auto& k : keys) {
                // Reported with its own text and not through fail, because SQLite has no error to
                // quote at this point.
                if (e->indexOfAttribute(k) < 0) {
                    exec(writer, "ROLLBACK");
                    return StoreError::make(StoreError::Code::Migration, "an index of " + e->name() + " on " + k + ", which it lacks");
                }
                name += "_" + k;
                columns += (columns.empty() ? "" : ",") + quoteId(k);
            }
            if (keys.empty()) continue;
            const std::string sql = "CREATE INDEX IF NOT EXISTS " + quoteId(name) + " ON " + quoteId(e->name()) + " (" + columns + ")";
            if (exec(writer, sql) != SQLITE_OK) return fail("indexing " + e->name());
        }
    }
    if (exec(writer, "COMMIT") != SQLITE_OK) return fail("finishing the migration");
    return {};
}

// Gives the statement that writes just the attributes in the mask, made at first use. With
// attributes a, b and c, mask 5 (binary 101) gives SET "a"=?,"c"=? and then WHERE Z_PK=?. Values
// must be bound in rising attribute order, the row number last. The mask needs at least one
// attribute's bit. Null means the prepare failed. Use the result before the next call, which may
// empty the cache.
sqlite3_stmt* PersistentStoreCoordinator::Impl::updateStatement(const EntityDescription& e, EntityInfo& ei, uint64_t mask) {
    auto it = ei.updates.find(mask);
    if (it != ei.updates.end()) return it->second;
    if (ei.updates.size() >= 64) {  // many distinct sets of changed columns: start over rather than grow
        for (auto& [m, s] : ei.updates) sqlite3_finalize(s);
        ei.updates.clear();
    }
    std::string sql = "UPDATE " + ei.table + " SET ";
    bool first = true;
    auto& attrs = e.attributes();
    for (size_t i = 0; i < attrs.size(); ++i) {
        if (!(mask & (uint64_t(1) << i))) continue;
        if (!first) sql += ",";
        first = false;
        sql += quoteId(attrs[i].name) + "=?";
    }
    sql += " WHERE Z_PK=?";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(writer, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) return nullptr;
    ei.updates[mask] = st;
    return st;
}

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)), impl_(std::make_unique<Impl>()) {}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

std::shared_ptr<PersistentStoreCoordinator> PersistentStoreCoordinator::create(std::shared_ptr<const ManagedObjectModel> model) {
    // Without a model the coordinator gets an empty one, so later code can use model_ without a
    // null test. Such a store has no entities to fetch or save.
    if (!model) model = ManagedObjectModel::create();
    return std::shared_ptr<PersistentStoreCoordinator>(new PersistentStoreCoordinator(std::move(model)));
}

// Opens the single store of this coordinator. After a failure it is closed again and may be given
// another path; after a success a second call is an error.
StoreError PersistentStoreCoordinator::addSQLiteStore(const std::string& path) {
    SaveScope saving;  // opening may migrate the file
    // Takes both locks together, in a way that cannot deadlock with code that holds one of them,
    // and keeps other users of the connections out while they are set up.
    std::scoped_lock lock(impl_->writeMu, impl_->readMu);
    if (impl_->open) return StoreError::make(StoreError::Code::InvalidArgument, "the coordinator already has a store");
    if (path.empty()) {
        auto err = StoreError::make(StoreError::Code::CannotOpen, "empty store path");
        logf(LogLevel::Error, "store: %s", err.description().c_str());
        return err;
    }
    auto err = impl_->openStore(path, *model_);
    if (err.failed()) logf(LogLevel::Error, "store: cannot add the store: %s", err.description().c_str());
    return err;
}

bool PersistentStoreCoordinator::hasStore() const { return impl_->open; }

// Folds the journal back into the file and cuts it to zero length. False means that it was not
// done, be it for a save or fetch in progress, no open store or an SQLite error; the data then
// stays in the journal, where SQLite still reads it.
bool PersistentStoreCoordinator::checkpoint() {
    auto& im = *impl_;
    // Never waits: at the program's end a save cut by the exit's time-out may still hold the writer.
    std::unique_lock<std::mutex> write(im.writeMu, std::try_to_lock);
    if (!write.owns_lock()) return false;
    // Holding the reader's lock means no fetch of this coordinator is in the middle of its rows,
    // which would keep the journal from being cut.
    std::unique_lock<std::mutex> read(im.readMu, std::try_to_lock);
    if (!read.owns_lock() || !im.open) return false;
    // A reader of another connection (a results controller's) keeps the journal: no wait for it either.
    sqlite3_busy_timeout(im.writer, 0);
    int logFrames = -1, folded = -1;
    const int rc = sqlite3_wal_checkpoint_v2(im.writer, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &folded);
    // Back to the usual five seconds, on success and failure alike; otherwise later saves would
    // fail at once when the file is busy.
    sqlite3_busy_timeout(im.writer, 5000);
    if (rc != SQLITE_OK) {
        logf(LogLevel::Warning, "store: the journal was not folded back: %s", sqlite3_errmsg(im.writer));
        return false;
    }
    return true;
}

std::string PersistentStoreCoordinator::storePath() const { return impl_->open ? impl_->path : std::string(); }

namespace detail {

// A read of an entity's rows matching the predicate (null: all): the statement, kept prepared on the
// reading connection by its text, is bound and handed to `use` with the reading lock held, then reset.
template <class Use>
StoreError coordinatorRead(PersistentStoreCoordinator& psc, const EntityDescription& entity, const Predicate* predicate,
                           const std::string& selection, const std::string& what, Use&& use) {
    auto& im = psc.impl();
    if (!im.open) return StoreError::make(StoreError::Code::NoStore, "the coordinator has no store");
    auto ei = im.info.find(&entity);
    if (ei == im.info.end()) return StoreError::make(StoreError::Code::UnknownEntity, entity.name());
    // The text holds placeholders while the values go to binds, so fetches that differ only in
    // their values can share one cached statement.
    std::string sql = "SELECT " + selection + " FROM " + ei->second.table;
    std::vector<Value> binds;
    if (predicate && predicate->kind() != Predicate::Kind::True) {
        std::string where;
        // A predicate that cannot be put into SQL for this entity fails the read; it is not
        // dropped, as that would return too many rows.
        if (!predicate->appendSQL(entity, where, binds))
            return StoreError::make(StoreError::Code::UnknownKey, "predicate " + predicate->description() + " on " + entity.name());
        sql += " WHERE " + where;
    }
    std::lock_guard<std::mutex> lock(im.readMu);
    // Emptied only when a new text is about to come in; a text already cached keeps the cache at
    // its size.
    if (im.readCache.size() >= 128 && !im.readCache.count(sql)) {  // bounded: start over rather than grow
        for (auto& [k, s] : im.readCache) sqlite3_finalize(s);
        im.readCache.clear();
    }
    // A reference into the map, so the prepare below stores its result straight in the cache. A
    // failed one is erased again, or a null statement would stay under this text.
    sqlite3_stmt*& st = im.readCache[sql];
    if (!st) {
        if (sqlite3_prepare_v3(im.reader, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            auto err = PersistentStoreCoordinator::Impl::sqlError(im.reader, "preparing " + what);
            sqlite3_finalize(st);
            im.readCache.erase(sql);
            return err;
        }
    }
    for (size_t i = 0; i < binds.size(); ++i) bindValue(st, static_cast<int>(i + 1), binds[i]);
    StoreError err;
    // The message is taken before the reset and before the lock is released, while it still
    // belongs to this read.
    if (!use(st)) err = PersistentStoreCoordinator::Impl::sqlError(im.reader, "running " + what);
    // The reset ends the read transaction. Without it the reader would stay on an old state of the
    // file and hold up the journal's checkpoint.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return err;
}

// Appends to out and does not clear it. When the read fails midway, the rows read until then
// remain in out, so look at the error first.
StoreError StoreAccess::fetchRows(PersistentStoreCoordinator& psc, const EntityDescription& entity,
                                  const Predicate* predicate, std::vector<Row>& out) {
    const std::string columns = [&] {
        auto ei = psc.impl().info.find(&entity);
        // An unknown entity gives an empty list here; coordinatorRead finds the same and returns
        // the error before it builds any SQL.
        return ei == psc.impl().info.end() ? std::string() : ei->second.columns;
    }();
    return coordinatorRead(psc, entity, predicate, columns, "a fetch of " + entity.name(), [&](sqlite3_stmt* st) {
        auto& attrs = entity.attributes();
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            Row r;
            r.rowID = sqlite3_column_int64(st, 0);
            r.values.reserve(attrs.size());
            for (size_t i = 0; i < attrs.size(); ++i) r.values.push_back(readColumn(st, static_cast<int>(i + 1), attrs[i].type));
            out.push_back(std::move(r));
        }
        // The loop also ends on an error, so only SQLITE_DONE means that all rows were read.
        return rc == SQLITE_DONE;
    });
}

// The count is 0 after any failure, so only the returned error tells an empty result from a failed
// one.
StoreError StoreAccess::countRows(PersistentStoreCoordinator& psc, const EntityDescription& entity,
                                  const Predicate* predicate, size_t& count) {
    count = 0;
    return coordinatorRead(psc, entity, predicate, "COUNT(*)", "a count of " + entity.name(), [&](sqlite3_stmt* st) {
        if (sqlite3_step(st) != SQLITE_ROW) return false;
        count = static_cast<size_t>(sqlite3_column_int64(st, 0));
        return true;
    });
}

// Reads one row by number with a statement prepared at opening, past the cache. False covers a
// missing row, an unknown entity, a closed store and a failed read alike. out is replaced only
// when the row is found.
bool StoreAccess::fetchRow(PersistentStoreCoordinator& psc, const EntityDescription& entity, int64_t rowID,
                           std::vector<Value>& out) {
    auto& im = psc.impl();
    // Row numbers start at 1; zero marks a record that has not been given one yet.
    if (!im.open || rowID <= 0) return false;
    auto ei = im.info.find(&entity);
    if (ei == im.info.end()) return false;
    std::lock_guard<std::mutex> lock(im.readMu);
    sqlite3_stmt* st = ei->second.selectOne;
    sqlite3_bind_int64(st, 1, rowID);
    bool found = false;
    if (sqlite3_step(st) == SQLITE_ROW) {
        auto& attrs = entity.attributes();
        out.clear();
        out.reserve(attrs.size());
        for (size_t i = 0; i < attrs.size(); ++i) out.push_back(readColumn(st, static_cast<int>(i + 1), attrs[i].type));
        found = true;
    }
    sqlite3_reset(st);
    return found;
}

WriteTransaction::~WriteTransaction() { rollback(); }

// May be called at any time, also after commit, when nothing is left to do. If a save got the lock
// but could not begin, only the lock is released.
void WriteTransaction::rollback() {
    if (open_ && psc_) {
        sqlite3_stmt* st = psc_->impl().rollback;
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    open_ = false;
    if (lock_.owns_lock()) lock_.unlock();
}

// With no open transaction there is nothing to write and the result is success. Otherwise the
// transaction is over on return, whether it worked or not, and the writer is free for the next
// save.
StoreError WriteTransaction::commit() {
    if (!open_ || !psc_) return {};
    auto& im = psc_->impl();
    // Cleared before the step, so the destructor does not roll back a second time.
    open_ = false;
    int rc = sqlite3_step(im.commit);
    sqlite3_reset(im.commit);
    if (rc == SQLITE_DONE) {
        lock_.unlock();
        return {};
    }
    // A failed COMMIT can leave the transaction open, and the next BEGIN on this connection would
    // then fail, so it is rolled back here. The message is copied first because the rollback
    // replaces it.
    auto err = PersistentStoreCoordinator::Impl::sqlError(im.writer, "committing a save");
    sqlite3_step(im.rollback);
    sqlite3_reset(im.rollback);
    lock_.unlock();
    return err;
}

namespace {
// Runs with keyMu held. The next sweep is due at twice the surviving keys but not below 1024: 1500
// live keys set it to 3000, 100 live keys to 1024. Its cost is so spread over the many keys added
// in between.
void sweepKeysLocked(PersistentStoreCoordinator::Impl& im) {
    if (im.keyCount < im.sweepAt) return;
    size_t live = 0;  // forget keys nobody holds any more
    for (auto& [e, m] : im.keys) {
        for (auto it = m.begin(); it != m.end();) {
            if (it->second.expired()) it = m.erase(it);
            else ++it, ++live;
        }
    }
    im.keyCount = live;
    im.sweepAt = std::max<size_t>(1024, live * 2);
}
}  // namespace

// Writes the items in order inside one transaction and leaves it open: on success the caller must
// call tx.commit(). On an error tx still holds the writer lock and whatever was begun, until it is
// rolled back or destroyed.
StoreError StoreAccess::write(PersistentStoreCoordinator& psc, const std::vector<WriteItem>& items, WriteTransaction& tx) {
    auto& im = psc.impl();
    if (!im.open) return StoreError::make(StoreError::Code::NoStore, "the coordinator has no store");
    tx.lock_ = std::unique_lock<std::mutex>(im.writeMu);
    tx.psc_ = &psc;
    int rc = sqlite3_step(im.begin);
    sqlite3_reset(im.begin);
    if (rc != SQLITE_DONE) return PersistentStoreCoordinator::Impl::sqlError(im.writer, "starting a save");
    tx.open_ = true;
    using EntityInfo = PersistentStoreCoordinator::Impl::EntityInfo;
    // Items come in runs of one entity: its statements are looked up once per run.
    const EntityDescription* infoOf = nullptr;
    EntityInfo* ei = nullptr;
    // Remembers a miss as well as a hit, so a run of items with an unknown entity is looked up
    // once. The result is null for such an entity.
    auto infoFor = [&](const EntityDescription* e) -> EntityInfo* {
        if (e != infoOf) {
            auto it = im.info.find(e);
            infoOf = e;
            ei = it == im.info.end() ? nullptr : &it->second;
        }
        return ei;
    };

    // New rows are numbered inside the transaction, past whatever another writer of the file may have
    // added since this coordinator looked: each entity's last stored row is read first, then every new
    // row gets its number under one hold of the key lock.
    std::vector<std::pair<EntityInfo*, int64_t>> stored;  // entities with new rows, their last stored row
    for (auto& item : items) {
        // A record that already has a row number keeps it and needs no new one.
        if (item.kind != WriteItem::Kind::Insert || !item.record || item.record->rowID.load(std::memory_order_acquire))
            continue;
        EntityInfo* e = infoFor(item.entity);
        if (!e) return StoreError::make(StoreError::Code::UnknownEntity, item.entity ? item.entity->name() : "");
        // A plain search is enough, since the list has one entry per entity and not per row.
        if (std::find_if(stored.begin(), stored.end(), [&](auto& s) { return s.first == e; }) != stored.end()) continue;
        int64_t last = 0;
        if (sqlite3_step(e->maxRow) == SQLITE_ROW) last = sqlite3_column_int64(e->maxRow, 0);
        sqlite3_reset(e->maxRow);
        stored.emplace_back(e, last);
    }
    if (!stored.empty()) {
        std::lock_guard<std::mutex> keys(im.keyMu);
        // Takes the larger of the two, so a number is not given out twice. If this coordinator is
        // at 7 and the file at 9, the next row is 10; if the file is at 5, it is 8. Numbers of a
        // save that was rolled back leave gaps.
        for (auto& [e, last] : stored) e->lastRowID = std::max(e->lastRowID, last);
        const EntityDescription* keysOf = nullptr;
        PersistentStoreCoordinator::Impl::RowKeys* keyMap = nullptr;
        for (size_t k = 0; k < items.size(); ++k) {
            const WriteItem& item = items[k];
            if (item.kind != WriteItem::Kind::Insert || !item.record) continue;
            int64_t expected = 0;
            EntityInfo* e = infoFor(item.entity);
            // Only a record still at 0 takes the number, and the counter moves only if it did. A
            // record listed twice is therefore numbered once.
            if (!item.record->rowID.compare_exchange_strong(expected, e->lastRowID + 1)) continue;
            ++e->lastRowID;
            if (item.entity != keysOf) {
                keysOf = item.entity;
                keyMap = &im.keys[keysOf];
                detail::makeRoom(*keyMap, items.size() - k);
            }
            // Enters the record's existing key, so a later fetch of this row finds the same key
            // object and does not make a second one. The table holds it weakly and does not keep
            // it alive.
            keyMap->insert_or_assign(e->lastRowID, *item.key);
            ++im.keyCount;
        }
        // Saves alone must keep the table in bounds too: a coordinator the program keeps open may write
        // for a long time between fetches.
        sweepKeysLocked(im);
    }

    for (size_t k = 0; k < items.size(); ++k) {
        const WriteItem& item = items[k];
        EntityInfo* e = infoFor(item.entity);
        if (!e) return StoreError::make(StoreError::Code::UnknownEntity, item.entity ? item.entity->name() : "");
        int64_t rowID = item.rowID;
        // A new record's number was given out above and is in the record; an insert without a
        // record brings its own in the item.
        if (item.kind == WriteItem::Kind::Insert && item.record) rowID = item.record->rowID.load(std::memory_order_acquire);
        // An item may carry fewer values than the entity has attributes; the rest are written as
        // null. The null is static because the function returns a reference.
        auto value = [&](size_t i) -> const Value& {
            static const Value kNull = Value::null();
            return i < item.count ? item.values[i] : kNull;
        };
        sqlite3_stmt* st = nullptr;
        // SQLite numbers parameters from 1. The binds below must follow the order in which the SQL
        // was built: the row number first for an insert, last for an update.
        int n = 1;
        auto& attrs = item.entity->attributes();
        switch (item.kind) {
            case WriteItem::Kind::Insert:
                st = e->insert;
                sqlite3_bind_int64(st, n++, rowID);
                for (size_t i = 0; i < attrs.size(); ++i) bindValue(st, n++, value(i));
                break;
            case WriteItem::Kind::Update:
                st = im.updateStatement(*item.entity, *e, item.mask);
                // Leaves the switch only; the test after it returns the error.
                if (!st) break;
                for (size_t i = 0; i < attrs.size(); ++i)
                    if (item.mask & (uint64_t(1) << i)) bindValue(st, n++, value(i));
                sqlite3_bind_int64(st, n++, item.rowID);
                break;
            case WriteItem::Kind::Delete:
                st = e->remove;
                sqlite3_bind_int64(st, n++, item.rowID);
                break;
        }
        if (!st) return PersistentStoreCoordinator::Impl::sqlError(im.writer, "preparing a save of " + item.entity->name());
        // Every parameter is bound again for each row, so none needs clearing.
        rc = sqlite3_step(st);
        sqlite3_reset(st);
        // SQLITE_DONE does not say that a row was hit: an update or delete of a row that is no
        // longer there also ends this way and counts as success.
        if (rc != SQLITE_DONE) return PersistentStoreCoordinator::Impl::sqlError(im.writer, "saving " + item.entity->name());
    }
    return {};
}

namespace {
// Gives the live key of a row, or makes one if there is none or nobody holds the old one any more.
// Call it with keyMu held; otherwise two threads could each make a key for the same row.
std::shared_ptr<RecordKey> keyForRowLocked(PersistentStoreCoordinator::Impl& im, PersistentStoreCoordinator::Impl::RowKeys& keys,
                                           const std::shared_ptr<const EntityDescription>& entity, int64_t rowID) {
    auto& slot = keys[rowID];
    if (auto k = slot.lock()) return k;
    auto k = std::make_shared<RecordKey>();
    k->entity = entity;
    k->rowID.store(rowID, std::memory_order_release);
    slot = k;
    ++im.keyCount;
    return k;
}

}  // namespace

// The sweep comes after the lookup, and k holds the key meanwhile, so the entry just made is not
// swept away.
std::shared_ptr<RecordKey> StoreAccess::keyForRow(PersistentStoreCoordinator& psc,
                                                  const std::shared_ptr<const EntityDescription>& entity, int64_t rowID) {
    auto& im = psc.impl();
    std::lock_guard<std::mutex> lock(im.keyMu);
    auto k = keyForRowLocked(im, im.keys[entity.get()], entity, rowID);
    sweepKeysLocked(im);
    return k;
}

// The same for a whole fetch under one hold of the lock. Keys are appended to out in the order of
// the rows, so with an empty out key i belongs to row i. Sweeping waits until the loop is done,
// when out holds all the keys.
void StoreAccess::keysForRows(PersistentStoreCoordinator& psc, const std::shared_ptr<const EntityDescription>& entity,
                              const std::vector<Row>& rows, std::vector<std::shared_ptr<RecordKey>>& out) {
    auto& im = psc.impl();
    std::lock_guard<std::mutex> lock(im.keyMu);
    auto& keys = im.keys[entity.get()];
    out.reserve(out.size() + rows.size());
    for (auto& r : rows) out.push_back(keyForRowLocked(im, keys, entity, r.rowID));
    sweepKeysLocked(im);
}

}  // namespace detail
}  // namespace platform
