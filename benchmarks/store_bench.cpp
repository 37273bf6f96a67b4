// The object store against raw SQLite doing the same work, on the shelf's own record (the Bookshelf
// entity of the store's model, all 21 attributes, set through the record class), at the client's size: a
// shelf holds at most 600 comics. The contexts are driven as the client drives them: a worker context
// whose blocks run on its queue's threads saves into the main-queue context (which the shelf's lists
// observe), the main thread saves that into the root, and the root writes the file on its own queue; the
// coordinator, the root and the main context live through every cycle, as the client's live.
// (a) 600 records inserted in a new worker, pushed, saved and written (raw: one transaction with a
//     statement prepared on a connection kept open); aim <= 2x;
// (b) all of them fetched in the shelf's order into the long-lived main context on the main thread, every
//     field of every record read (raw: one prepared SELECT ... ORDER BY into plain structs); aim <= 1.5x;
// (c) the shelf of 600 cleared as the client clears entries: each record the main context holds (the
//     shelf's page fetched them) deleted there, the main thread saving into the root, the root writing on
//     its queue (raw: one transaction deleting each row by its id with a statement kept prepared);
//     aim <= 2x.
// Each figure is a median of paired ratios of the process's CPU time, all threads (see RatioReporter.h).
//
// The heap keeps what it was given: no block comes from or goes back to the system while the pairs run.
// Otherwise page faults decide the figures, and not by the side that causes them: glibc's moving
// threshold makes an array of a few hundred kilobytes cost faults on every iteration or on none,
// depending on what the process freed before, and pages one side frees at the top of the heap are given
// back and faulted in again by the other. Each side's output structs are made once, outside the timed
// part, so neither side's figure carries the harness's own array.
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "benchmarks/RatioReporter.h"
#include "class/store/Bookshelf.h"
#include "class/store/StoreModel.h"
#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace platform;

// Every attribute of the shelf record, in the entity's order.
struct Shelf {
    double adddateTime = 0;
    std::string authorId, authorName, cateId, comicId, comicName, coverUrl;
    double createTime = 0;
    std::string isCloud;
    bool isHasUpdate = false, isNotRead = false;
    std::string lastReadImageId;
    double lastReadTime = 0;
    std::string latestReadChapterId, latestReadChapterName, latestUpdateChapterId, latestUpdateChapterName,
        nameFirstLetter, type;
    double updateTime = 0;
    std::string userId;
};

const std::vector<Shelf>& input(int records) {
    static std::map<int, std::vector<Shelf>> made;
    auto [it, fresh] = made.try_emplace(records);
    if (fresh) {
        std::vector<Shelf>& v = it->second;
        for (int i = 0; i < records; ++i) {
            Shelf s;
            std::string id = std::to_string(100000 + i * 7);
            s.adddateTime = 1.6e9 + i;
            s.authorId = std::to_string(i % 37);
            s.authorName = "作者 " + s.authorId;
            s.cateId = std::to_string(i % 9);
            s.comicId = id;
            s.comicName = "漫画 " + id + " 的名字";
            s.coverUrl = "https://img.example.com/cover/" + id + "/big.webp";
            s.createTime = 1.6e9 + i * 11;
            s.isCloud = "1";
            s.isHasUpdate = i % 3 == 0;
            s.isNotRead = i % 5 == 0;
            s.lastReadImageId = std::to_string(9000000 + i * 13);
            s.lastReadTime = 1.65e9 + i;
            s.latestReadChapterId = std::to_string(2000000 + i);
            s.latestReadChapterName = "第" + std::to_string(i % 90) + "话";
            s.latestUpdateChapterId = std::to_string(2000100 + i);
            s.latestUpdateChapterName = "第" + std::to_string(i % 90 + 1) + "话";
            s.nameFirstLetter = std::string(1, char('a' + i % 26));
            s.type = "1";
            s.updateTime = 1.7e9 + (i * 7919) % 100000;
            s.userId = "1001";
            v.push_back(std::move(s));
        }
    }
    return it->second;
}

// The record's fields through the record class, as the shelf's own code sets them: under one hold of
// the record's lock.
void setShelf(Bookshelf& o, const Shelf& r) {
    ManagedObject::EditScope editing(o);
    o.setAdddateTime(r.adddateTime);
    o.setAuthorId(r.authorId);
    o.setAuthorName(r.authorName);
    o.setCateId(r.cateId);
    o.setComicId(r.comicId);
    o.setComicName(r.comicName);
    o.setCoverUrl(r.coverUrl);
    o.setCreateTime(r.createTime);
    o.setIsCloud(r.isCloud);
    o.setIsHasUpdate(r.isHasUpdate);
    o.setIsNotRead(r.isNotRead);
    o.setLastReadImageId(r.lastReadImageId);
    o.setLastReadTime(r.lastReadTime);
    o.setLatestReadChapterId(r.latestReadChapterId);
    o.setLatestReadChapterName(r.latestReadChapterName);
    o.setLatestUpdateChapterId(r.latestUpdateChapterId);
    o.setLatestUpdateChapterName(r.latestUpdateChapterName);
    o.setNameFirstLetter(r.nameFirstLetter);
    o.setType(r.type);
    o.setUpdateTime(r.updateTime);
    o.setUserId(r.userId);
}

// The columns in the entity's order, for both sides' SQL.
constexpr const char* kColumns =
    "adddateTime, authorId, authorName, cateId, comicId, comicName, coverUrl, createTime, isCloud, isHasUpdate, "
    "isNotRead, lastReadImageId, lastReadTime, latestReadChapterId, latestReadChapterName, latestUpdateChapterId, "
    "latestUpdateChapterName, nameFirstLetter, type, updateTime, userId";

void bindShelf(sqlite3_stmt* st, int first, const Shelf& r) {
    int n = first;
    auto text = [&](const std::string& s) { sqlite3_bind_text(st, n++, s.data(), static_cast<int>(s.size()), SQLITE_STATIC); };
    sqlite3_bind_double(st, n++, r.adddateTime);
    text(r.authorId);
    text(r.authorName);
    text(r.cateId);
    text(r.comicId);
    text(r.comicName);
    text(r.coverUrl);
    sqlite3_bind_double(st, n++, r.createTime);
    text(r.isCloud);
    sqlite3_bind_int(st, n++, r.isHasUpdate);
    sqlite3_bind_int(st, n++, r.isNotRead);
    text(r.lastReadImageId);
    sqlite3_bind_double(st, n++, r.lastReadTime);
    text(r.latestReadChapterId);
    text(r.latestReadChapterName);
    text(r.latestUpdateChapterId);
    text(r.latestUpdateChapterName);
    text(r.nameFirstLetter);
    text(r.type);
    sqlite3_bind_double(st, n++, r.updateTime);
    text(r.userId);
}

// The record's values read back into the plain struct.
Shelf readShelf(const Bookshelf& o) {
    Shelf s;
    s.adddateTime = o.adddateTime();
    s.authorId = o.authorId();
    s.authorName = o.authorName();
    s.cateId = o.cateId();
    s.comicId = o.comicId();
    s.comicName = o.comicName();
    s.coverUrl = o.coverUrl();
    s.createTime = o.createTime();
    s.isCloud = o.isCloud();
    s.isHasUpdate = o.isHasUpdate();
    s.isNotRead = o.isNotRead();
    s.lastReadImageId = o.lastReadImageId();
    s.lastReadTime = o.lastReadTime();
    s.latestReadChapterId = o.latestReadChapterId();
    s.latestReadChapterName = o.latestReadChapterName();
    s.latestUpdateChapterId = o.latestUpdateChapterId();
    s.latestUpdateChapterName = o.latestUpdateChapterName();
    s.nameFirstLetter = o.nameFirstLetter();
    s.type = o.type();
    s.updateTime = o.updateTime();
    s.userId = o.userId();
    return s;
}

constexpr int kRecords = 600;

std::shared_ptr<ManagedObjectModel> model() {
    static auto m = StoreModel::create();
    return m;
}

const std::string& tempDir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/kuv-store-bench-XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "");
    }();
    return dir;
}

std::string tempPath(const char* name, int records) { return tempDir() + "/" + std::to_string(records) + name; }

void removeStore(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
}

// A store file's path with nothing left there from an earlier run.
std::string emptyStorePath(const char* name, int records) {
    std::string path = tempPath(name, records);
    removeStore(path);
    return path;
}

void removeTempDir() {
    if (tempDir().empty()) return;
    for (const char* name : {"ours-insert.sqlite", "ours-fetch.sqlite", "ours-delete.sqlite", "raw-insert.sqlite",
                             "raw-fetch.sqlite", "raw-delete.sqlite"})
        removeStore(tempPath(name, kRecords));
    rmdir(tempDir().c_str());
}

// ---- Ours ----

// Waits on the main thread's loop (which answers the worker's push) until `done`. The queues report
// back as the client's do, by posting to the main loop, which wakes it at once: a flag set without a post
// is seen only at the loop's periodic recheck, and on this machine each of those timed-out waits costs
// the process 0.1-0.5 ms of CPU, which is neither the store's work nor the client's.
void runMainUntil(const std::atomic<bool>& done) {
    if (!RunLoop::main().runUntil([&] { return done.load(); }, 60)) kuvbench::fail("the store's queues did not answer");
}

// The client's chain over a store file: the coordinator, its root context and the main-queue context.
struct Chain {
    std::shared_ptr<PersistentStoreCoordinator> psc;
    std::shared_ptr<ManagedObjectContext> root, main;
};

Chain openChain(const std::string& path) {
    Chain c;
    c.psc = PersistentStoreCoordinator::create(model());
    c.psc->addSQLiteStore(path);
    c.root = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    c.root->setPersistentStoreCoordinator(c.psc);
    c.main = ManagedObjectContext::create(ConcurrencyType::MainQueue);
    c.main->setParentContext(c.root);
    return c;
}

// The main thread saves the main context into the root, and the root writes the file on its queue.
bool saveMainThroughRoot(const Chain& chain) {
    std::atomic<bool> written{false};
    bool ok = chain.main->save().ok(), rootOk = false;
    chain.root->perform([&] {
        rootOk = chain.root->save().ok();
        dispatchMain([&] { written = true; });
    });
    runMainUntil(written);
    return ok && rootOk;
}

// The client's coordinator and its root and main contexts live as long as the program, so a save meets
// the tables that earlier saves left behind; only the worker context is made for each task. After each
// cycle its rows are removed, untimed, as the client removes shelf entries (deleted in the main context and
// saved through the root), so that every cycle writes 600 rows into an empty table, as raw SQLite's does.
// Removing them through another connection would make the store's own drop its page cache at every
// cycle, which the client, its file's only writer, never meets.
class StoreInsert {
public:
    explicit StoreInsert(int records) : rows_(input(records)), all_(FetchRequest::fetchRequestWithEntityName("Bookshelf")) {
        chain_ = openChain(emptyStorePath("ours-insert.sqlite", records));
        // The shelf's lists observe the main context.
        chain_.main->addChangeObserver([this](const ContextChanges& changes) { told_ += changes.inserted.size(); });
    }
    ~StoreInsert() {
        chain_ = {};
        waitForPoolIdle(10);
        RunLoop::main().runPending();
    }

    void operator()(kuvbench::Stopwatch& w) {
        told_ = 0;
        auto worker = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
        worker->setParentContext(chain_.main);
        std::atomic<bool> pushed{false};
        bool ok = true;
        double t[6];
        w.start();
        t[0] = cpuNow(CLOCK_PROCESS_CPUTIME_ID);
        double insertCpu = 0, pushCpu = 0, mainCpu = 0, rootCpu = 0;
        worker->perform([&] {
            const double a = cpuNow(CLOCK_THREAD_CPUTIME_ID);
            for (auto& r : rows_) {
                auto o = worker->insertNewObject<Bookshelf>("Bookshelf");
                setShelf(*o, r);
            }
            const double b = cpuNow(CLOCK_THREAD_CPUTIME_ID);
            ok = worker->save().ok();
            insertCpu = b - a;
            pushCpu = cpuNow(CLOCK_THREAD_CPUTIME_ID) - b;
            dispatchMain([&] { pushed = true; });
        });
        runMainUntil(pushed);
        t[1] = cpuNow(CLOCK_PROCESS_CPUTIME_ID);
        {
            std::atomic<bool> written{false};
            const double a = cpuNow(CLOCK_THREAD_CPUTIME_ID);
            ok = chain_.main->save().ok() && ok;
            mainCpu = cpuNow(CLOCK_THREAD_CPUTIME_ID) - a;
            t[2] = cpuNow(CLOCK_PROCESS_CPUTIME_ID);
            chain_.root->perform([&] {
                const double r0 = cpuNow(CLOCK_THREAD_CPUTIME_ID);
                ok = chain_.root->save().ok() && ok;
                rootCpu = cpuNow(CLOCK_THREAD_CPUTIME_ID) - r0;
                dispatchMain([&] { written = true; });
            });
            runMainUntil(written);
        }
        t[3] = cpuNow(CLOCK_PROCESS_CPUTIME_ID);
        w.stop();
        steps_.push_back({insertCpu, pushCpu, t[1] - t[0] - insertCpu - pushCpu, mainCpu, rootCpu,
                          t[3] - t[2] - rootCpu});
        if (!ok || told_ != rows_.size()) kuvbench::fail("store save");
        worker.reset();
        waitForPoolIdle(10);
        RunLoop::main().runPending();
        {
            auto all = chain_.main->executeFetchRequest(*all_);
            if (all.objects.size() != rows_.size()) kuvbench::fail("the store's rows before clearing");
            for (auto& o : all.objects) chain_.main->deleteObject(o);
        }
        if (!saveMainThroughRoot(chain_)) kuvbench::fail("clearing the store");
        RunLoop::main().runPending();
    }

    // Each step's CPU time, medians over the cycles: the worker's inserts, its save into the main context,
    // the rest of the process while the worker ran (the hand-off's wake-ups), the main thread's save into
    // the root, the root's write, and the rest while the root wrote.
    void printSteps() const {
        if (steps_.empty()) return;
        const char* names[6] = {"worker inserts", "worker save to main", "hand-off to main", "main save to root",
                                "root write", "hand-off to root"};
        std::printf("insert steps, per record (medians over %zu cycles):", steps_.size());
        for (int k = 0; k < 6; ++k) {
            std::vector<double> v;
            for (auto& s : steps_) v.push_back(s[size_t(k)]);
            std::printf(" %s %.2f us;", names[k], kuvbench::detail::percentile(v, 0.5) / double(rows_.size()) * 1e6);
        }
        std::printf("\n");
    }

private:
    static double cpuNow(clockid_t clock) {
        timespec ts{};
        clock_gettime(clock, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
    const std::vector<Shelf>& rows_;
    std::shared_ptr<FetchRequest> all_;
    Chain chain_;
    size_t told_ = 0;
    std::vector<std::array<double, 6>> steps_;
};

// The shelf cleared through the client's chain: the records are written untimed through the same
// chain (so the root, as the client's, holds none of them once written) and fetched into the main
// context, as the shelf's page holds them; then each is deleted there and the main thread saves into
// the root, which writes the file on its queue.
class StoreDelete {
public:
    explicit StoreDelete(int records) : rows_(input(records)), all_(FetchRequest::fetchRequestWithEntityName("Bookshelf")) {
        chain_ = openChain(emptyStorePath("ours-delete.sqlite", records));
        chain_.main->addChangeObserver([this](const ContextChanges& changes) { told_ += changes.deleted.size(); });
    }
    ~StoreDelete() {
        held_.clear();
        chain_ = {};
        waitForPoolIdle(10);
        RunLoop::main().runPending();
    }

    void operator()(kuvbench::Stopwatch& w) {
        for (auto& r : rows_) {
            auto o = chain_.main->insertNewObject<Bookshelf>("Bookshelf");
            setShelf(*o, r);
        }
        if (!saveMainThroughRoot(chain_)) kuvbench::fail("filling the store");
        RunLoop::main().runPending();
        held_ = chain_.main->executeFetchRequest(*all_).objects;
        if (held_.size() != rows_.size()) kuvbench::fail("the store's rows before clearing");
        told_ = 0;
        w.start();
        for (auto& o : held_) chain_.main->deleteObject(o);
        const bool ok = saveMainThroughRoot(chain_);
        w.stop();
        if (!ok || told_ != rows_.size()) kuvbench::fail("clearing the store");
        held_.clear();
        RunLoop::main().runPending();
    }

private:
    const std::vector<Shelf>& rows_;
    std::shared_ptr<FetchRequest> all_;
    Chain chain_;
    std::vector<std::shared_ptr<ManagedObject>> held_;
    size_t told_ = 0;
};

// A store of `records` shelf records, opened for fetching.
class StoreFetch {
public:
    explicit StoreFetch(int records) : records_(records) {
        out_.reserve(static_cast<size_t>(records));
        const std::string path = emptyStorePath("ours-fetch.sqlite", records);
        {
            auto psc = PersistentStoreCoordinator::create(model());
            psc->addSQLiteStore(path);
            auto root = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
            root->setPersistentStoreCoordinator(psc);
            for (auto& r : input(records)) {
                auto o = root->insertNewObject<Bookshelf>("Bookshelf");
                setShelf(*o, r);
            }
            root->save();
        }
        RunLoop::main().runPending();
        chain_ = openChain(path);
        request_ = FetchRequest::fetchRequestWithEntityName("Bookshelf");
        request_->setSortDescriptors(StoreModel::bookshelfOrder());
    }

    // Fetches into the main context on the main thread, as the shelf's page does, and reads every field;
    // the records are let go again, as the page lets go of them.
    void operator()(kuvbench::Stopwatch& w) {
        w.start();
        {
            auto result = chain_.main->executeFetchRequest(*request_);
            for (auto& o : result.objects) out_.push_back(readShelf(static_cast<const Bookshelf&>(*o)));
        }
        w.stop();
        check(out_);
        out_.clear();
    }

    void check(const std::vector<Shelf>& out) const {
        size_t same = 0;
        for (const Shelf& s : out) {
            const Shelf& in = input(records_)[static_cast<size_t>(std::stoi(s.comicId) - 100000) / 7];
            same += s.comicName == in.comicName && s.userId == in.userId && s.updateTime == in.updateTime &&
                    s.isNotRead == in.isNotRead && s.latestUpdateChapterName == in.latestUpdateChapterName;
        }
        if (same != static_cast<size_t>(records_)) {
            std::fprintf(stderr, "the fetched records differ from the stored ones\n");
            std::exit(1);
        }
    }

private:
    int records_;
    std::vector<Shelf> out_;
    Chain chain_;
    std::shared_ptr<FetchRequest> request_;
};

// ---- Raw SQLite ----

sqlite3* openRaw(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // The store's own journal settings: its journal folded back as often, and cut back as far.
    const std::string checkpoint = "PRAGMA wal_autocheckpoint=" + std::to_string(PersistentStoreCoordinator::kCheckpointPages);
    const std::string limit = "PRAGMA journal_size_limit=" + std::to_string(PersistentStoreCoordinator::kJournalLimitBytes);
    sqlite3_exec(db, checkpoint.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, limit.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS Bookshelf (Z_PK INTEGER PRIMARY KEY, adddateTime REAL, authorId TEXT, "
                 "authorName TEXT, cateId TEXT, comicId TEXT, comicName TEXT, coverUrl TEXT, createTime REAL, isCloud "
                 "TEXT, isHasUpdate INTEGER, isNotRead INTEGER, lastReadImageId TEXT, lastReadTime REAL, "
                 "latestReadChapterId TEXT, latestReadChapterName TEXT, latestUpdateChapterId TEXT, "
                 "latestUpdateChapterName TEXT, nameFirstLetter TEXT, type TEXT, updateTime REAL, userId TEXT)",
                 nullptr, nullptr, nullptr);
    return db;
}

const std::string kInsertSQL = std::string("INSERT INTO Bookshelf (Z_PK, ") + kColumns +
                               ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

// One connection kept open with its statement prepared, as the store keeps its own; the rows are
// numbered on from the last cycle's, as the store numbers them, and removed after each cycle, untimed.
class RawInsert {
public:
    explicit RawInsert(int records) : rows_(input(records)) {
        const std::string path = emptyStorePath("raw-insert.sqlite", records);
        db_ = openRaw(path);
        sqlite3_prepare_v3(db_, kInsertSQL.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr);
    }
    ~RawInsert() {
        sqlite3_finalize(st_);
        sqlite3_close(db_);
    }

    void operator()(kuvbench::Stopwatch& w) {
        w.start();
        bool ok = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (auto& r : rows_) {
            sqlite3_bind_int64(st_, 1, ++pk_);
            bindShelf(st_, 2, r);
            ok &= sqlite3_step(st_) == SQLITE_DONE;
            sqlite3_reset(st_);
        }
        ok &= sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        w.stop();
        ok &= sqlite3_exec(db_, "DELETE FROM Bookshelf", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok) kuvbench::fail("raw insert");
    }

private:
    const std::vector<Shelf>& rows_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    int64_t pk_ = 0;
};

// The same rows written untimed, then deleted by their ids in one transaction.
class RawDelete {
public:
    explicit RawDelete(int records) : rows_(input(records)) {
        db_ = openRaw(emptyStorePath("raw-delete.sqlite", records));
        sqlite3_prepare_v3(db_, kInsertSQL.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr);
        sqlite3_prepare_v3(db_, "DELETE FROM Bookshelf WHERE Z_PK = ?", -1, SQLITE_PREPARE_PERSISTENT, &delete_, nullptr);
    }
    ~RawDelete() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(delete_);
        sqlite3_close(db_);
    }

    void operator()(kuvbench::Stopwatch& w) {
        bool ok = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        ids_.clear();
        for (auto& r : rows_) {
            ids_.push_back(++pk_);
            sqlite3_bind_int64(insert_, 1, pk_);
            bindShelf(insert_, 2, r);
            ok &= sqlite3_step(insert_) == SQLITE_DONE;
            sqlite3_reset(insert_);
        }
        ok &= sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        w.start();
        ok &= sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (int64_t id : ids_) {
            sqlite3_bind_int64(delete_, 1, id);
            ok &= sqlite3_step(delete_) == SQLITE_DONE && sqlite3_changes(db_) == 1;
            sqlite3_reset(delete_);
        }
        ok &= sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        w.stop();
        if (!ok) kuvbench::fail("raw delete");
    }

private:
    const std::vector<Shelf>& rows_;
    std::vector<int64_t> ids_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
    int64_t pk_ = 0;
};

class RawFetch {
public:
    explicit RawFetch(int records) : records_(records) {
        out_.reserve(static_cast<size_t>(records));
        const std::string path = emptyStorePath("raw-fetch.sqlite", records);
        db_ = openRaw(path);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, kInsertSQL.c_str(), -1, &st, nullptr);
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        for (auto& r : input(records)) {
            sqlite3_bind_null(st, 1);
            bindShelf(st, 2, r);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(st);
        const std::string sql = std::string("SELECT Z_PK, ") + kColumns +
                                " FROM Bookshelf ORDER BY isHasUpdate DESC, isNotRead DESC, updateTime DESC";
        sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &sel_, nullptr);
    }
    ~RawFetch() {
        sqlite3_finalize(sel_);
        sqlite3_close(db_);
    }

    void operator()(kuvbench::Stopwatch& w) {
        auto text = [&](int col) {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(sel_, col));
            return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(sel_, col)));
        };
        w.start();
        std::vector<std::pair<int64_t, Shelf>>& out = out_;
        while (sqlite3_step(sel_) == SQLITE_ROW) {
            Shelf s;
            int c = 1;
            s.adddateTime = sqlite3_column_double(sel_, c++);
            s.authorId = text(c++);
            s.authorName = text(c++);
            s.cateId = text(c++);
            s.comicId = text(c++);
            s.comicName = text(c++);
            s.coverUrl = text(c++);
            s.createTime = sqlite3_column_double(sel_, c++);
            s.isCloud = text(c++);
            s.isHasUpdate = sqlite3_column_int(sel_, c++) != 0;
            s.isNotRead = sqlite3_column_int(sel_, c++) != 0;
            s.lastReadImageId = text(c++);
            s.lastReadTime = sqlite3_column_double(sel_, c++);
            s.latestReadChapterId = text(c++);
            s.latestReadChapterName = text(c++);
            s.latestUpdateChapterId = text(c++);
            s.latestUpdateChapterName = text(c++);
            s.nameFirstLetter = text(c++);
            s.type = text(c++);
            s.updateTime = sqlite3_column_double(sel_, c++);
            s.userId = text(c++);
            out.emplace_back(sqlite3_column_int64(sel_, 0), std::move(s));
        }
        sqlite3_reset(sel_);
        w.stop();
        if (out.size() != static_cast<size_t>(records_)) {
            std::fprintf(stderr, "raw fetch failed\n");
            std::exit(1);
        }
        out.clear();
    }

private:
    int records_;
    std::vector<std::pair<int64_t, Shelf>> out_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* sel_ = nullptr;
};

// One process's figures, as the process running them prints them for the one that gathers them.
void printFigure(const char* name, const kuvbench::PairedRatio& r) {
    std::printf("figure %s %.6f %.9f %.9f\n", name, r.median, r.oursSeconds, r.baseSeconds);
}

// `only` names one figure to measure alone (for a profile of it), or is empty for all three.
int runOneProcess(size_t pairs, const std::string& only) {
    // See the top of this file. No block of this benchmark comes near these sizes.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    if (tempDir().empty()) kuvbench::fail("cannot make a temporary directory");
    RunLoop::main().bindToCurrentThread();
    {
        std::string what = std::to_string(kRecords) + " records, insert-and-save store / raw SQLite";
        if (only.empty() || only == "insert") {
            StoreInsert ours(kRecords);
            RawInsert raw(kRecords);
            const auto r = kuvbench::pairedRatio(pairs, ours, raw);
            kuvbench::printRatio(what.c_str(), r, 2);
            printFigure("insert", r);
            ours.printSteps();
        }
        if (only.empty() || only == "fetch") {
            StoreFetch ours(kRecords);
            RawFetch raw(kRecords);
            what = std::to_string(kRecords) + " records, fetch-and-read store / raw SQLite";
            const auto r = kuvbench::pairedRatio(pairs * 4, ours, raw);
            kuvbench::printRatio(what.c_str(), r, 1.5);
            printFigure("fetch", r);
        }
        if (only.empty() || only == "delete") {
            StoreDelete ours(kRecords);
            RawDelete raw(kRecords);
            what = std::to_string(kRecords) + " records, delete-and-save store / raw SQLite";
            const auto r = kuvbench::pairedRatio(pairs, ours, raw);
            kuvbench::printRatio(what.c_str(), r, 2);
            printFigure("delete", r);
        }
    }
    RunLoop::main().runPending();
    removeTempDir();
    return 0;
}

}  // namespace

// The raw SQLite side's cost swings from one process to the next (where the heap and the file land)
// while the store's is steady: one process's ratio can be off by half. The figures are gathered from
// several processes of this program, each printing its own, and the median over them is printed with
// each side's own cost per record.
//   bench_store [pairs (15)] [processes (5)]        one process alone: bench_store [pairs] --one
//   one figure alone in one process (to profile it): bench_store [pairs] --one insert|fetch|delete
int main(int argc, char** argv) {
    const size_t pairs = kuvbench::pairsArgument(argc, argv, 15);
    if (argc >= 3 && std::string(argv[2]) == "--one") return runOneProcess(pairs, argc >= 4 ? argv[3] : "");
    const long processes = argc >= 3 ? std::max(1L, std::atol(argv[2])) : 5;
    std::map<std::string, std::vector<std::vector<double>>> figures;  // name -> per process {ratio, ours, base}
    for (long i = 0; i < processes; ++i) {
        const std::string command = "/proc/" + std::to_string(getpid()) + "/exe " + std::to_string(pairs) + " --one";
        FILE* child = popen(command.c_str(), "r");
        if (!child) kuvbench::fail("cannot start a process of the benchmark");
        char line[512];
        while (std::fgets(line, sizeof line, child)) {
            char name[32];
            double ratio, ours, base;
            if (std::sscanf(line, "figure %31s %lf %lf %lf", name, &ratio, &ours, &base) == 4)
                figures[name].push_back({ratio, ours, base});
            else
                std::printf("process %ld: %s", i + 1, line);
        }
        if (pclose(child) != 0) kuvbench::fail("a process of the benchmark failed");
    }
    auto median = [](std::vector<double> v) { return kuvbench::detail::percentile(std::move(v), 0.5); };
    auto label = [](const std::string& name) {
        return name == "insert" ? "insert-and-save" : name == "delete" ? "delete-and-save" : "fetch-and-read";
    };
    for (const auto& [name, runs] : figures) {
        std::vector<double> ratios, ours, base;
        for (const auto& f : runs) {
            ratios.push_back(f[0]);
            ours.push_back(f[1]);
            base.push_back(f[2]);
        }
        const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("ratio %d records, %s store / raw SQLite, median over %zu processes = %.3f (processes' medians "
                    "%.3f to %.3f; aim <= %g); per record: store %.2f us, raw SQLite %.2f us (medians over the "
                    "processes)\n",
                    kRecords, label(name), runs.size(), median(ratios), *lo, *hi, name == "fetch" ? 1.5 : 2.0, median(ours) / kRecords * 1e6,
                    median(base) / kRecords * 1e6);
    }
    return 0;
}
