// The object store against raw SQLite doing the same work, on the shelf's own record (the Bookshelf
// entity of the store's model, all 21 attributes, set through the record class), at 600 and 6 000
// records:
// (a) the records inserted in a child context, pushed through the main-queue context and written by the
//     root's save (raw: one transaction with a prepared statement); aim <= 2x at both sizes;
// (b) all of them fetched in the shelf's order (updated first, then unread, then newest update) into a
//     fresh main-queue context, every field of every record read (raw: one prepared SELECT ... ORDER BY
//     into plain structs); aim <= 1.5x;
// (c) how much the store's fetch time per record grows from 600 to 6 000 records beyond raw SQLite's own
//     growth doing the same work: (store 6 000 / store 600) / (raw 6 000 / raw 600); aim <= 1.2x. The
//     store against itself alone is no evidence of how it scales: the machine's caches make every reader
//     of 6 000 records slower per record, and the store could move that figure by its cost at 600 alone.
// Every figure is a median of paired ratios (see RatioReporter.h).
//
// The heap keeps what it was given: no block comes from or goes back to the system while the pairs run.
// Otherwise page faults decide the figures, and not by the side that causes them: glibc's moving
// threshold makes an array of a few hundred kilobytes cost faults on every iteration or on none,
// depending on what the process freed before (the same store fetch measured 2.9 or 11.3 us a record
// depending on which figure ran first), and pages one side frees at the top of the heap are given back
// and faulted in again by the other. Each side's output structs are made once, outside the timed part,
// so neither side's figure carries the harness's own array.
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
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

// The record's fields through the record class, as the shelf's own code sets them.
void setShelf(Bookshelf& o, const Shelf& r) {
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

constexpr int kSizes[] = {600, 6000};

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

void removeTempDir() {
    if (tempDir().empty()) return;
    for (int records : kSizes)
        for (const char* name : {"ours-insert.sqlite", "ours-fetch.sqlite", "raw-insert.sqlite", "raw-fetch.sqlite"})
            removeStore(tempPath(name, records));
    rmdir(tempDir().c_str());
}

// ---- Ours ----

void storeInsertSave(kuvbench::Stopwatch& w, int records) {
    const auto& rows = input(records);
    const std::string path = tempPath("ours-insert.sqlite", records);
    removeStore(path);
    auto psc = PersistentStoreCoordinator::create(model());
    psc->addSQLiteStore(path);
    auto root = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    root->setPersistentStoreCoordinator(psc);
    auto main = ManagedObjectContext::create(ConcurrencyType::MainQueue);
    main->setParentContext(root);
    auto child = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    child->setParentContext(main);

    w.start();
    for (auto& r : rows) {
        auto o = child->insertNewObject<Bookshelf>("Bookshelf");
        setShelf(*o, r);
    }
    bool ok = child->save().ok() && main->save().ok() && root->save().ok();
    w.stop();
    if (!ok) {
        std::fprintf(stderr, "store save failed\n");
        std::exit(1);
    }
    child.reset();
    main.reset();
    root.reset();
    psc.reset();
    RunLoop::main().runPending();
}

// A store of `records` shelf records, opened for fetching.
class StoreFetch {
public:
    explicit StoreFetch(int records) : records_(records) {
        out_.reserve(static_cast<size_t>(records));
        const std::string path = tempPath("ours-fetch.sqlite", records);
        removeStore(path);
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
        psc_ = PersistentStoreCoordinator::create(model());
        psc_->addSQLiteStore(path);
        root_ = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
        root_->setPersistentStoreCoordinator(psc_);
        request_ = FetchRequest::fetchRequestWithEntityName("Bookshelf");
        request_->setSortDescriptors(StoreModel::bookshelfOrder());
    }

    // Fetches into a fresh main-queue context, as a page opening its table does, and reads every field.
    void operator()(kuvbench::Stopwatch& w) {
        w.start();
        auto main = ManagedObjectContext::create(ConcurrencyType::MainQueue);
        main->setParentContext(root_);
        auto result = main->executeFetchRequest(*request_);
        for (auto& o : result.objects) out_.push_back(readShelf(static_cast<const Bookshelf&>(*o)));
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
    std::shared_ptr<PersistentStoreCoordinator> psc_;
    std::shared_ptr<ManagedObjectContext> root_;
    std::shared_ptr<FetchRequest> request_;
};

// ---- Raw SQLite ----

sqlite3* openRaw(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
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

void rawInsertSave(kuvbench::Stopwatch& w, int records) {
    const auto& rows = input(records);
    const std::string path = tempPath("raw-insert.sqlite", records);
    removeStore(path);
    sqlite3* db = openRaw(path);

    w.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kInsertSQL.c_str(), -1, &st, nullptr);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    int64_t pk = 0;
    bool ok = true;
    for (auto& r : rows) {
        sqlite3_bind_int64(st, 1, ++pk);
        bindShelf(st, 2, r);
        ok &= sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    ok &= sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_finalize(st);
    w.stop();
    sqlite3_close(db);
    if (!ok) {
        std::fprintf(stderr, "raw insert failed\n");
        std::exit(1);
    }
}

class RawFetch {
public:
    explicit RawFetch(int records) : records_(records) {
        out_.reserve(static_cast<size_t>(records));
        const std::string path = tempPath("raw-fetch.sqlite", records);
        removeStore(path);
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

}  // namespace

// Optional argument: the number of pairs per figure (default 15).
int main(int argc, char** argv) {
    const size_t pairs = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 15;
    // See the top of this file. No block of this benchmark comes near these sizes.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    if (tempDir().empty()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    RunLoop::main().bindToCurrentThread();
    std::map<int, std::unique_ptr<StoreFetch>> ours;
    std::map<int, std::unique_ptr<RawFetch>> raws;
    for (int records : kSizes) {
        std::string what = std::to_string(records) + " records, insert-and-save store / raw SQLite";
        kuvbench::printRatio(what.c_str(),
                             kuvbench::pairedRatio(
                                 pairs, [&](kuvbench::Stopwatch& w) { storeInsertSave(w, records); },
                                 [&](kuvbench::Stopwatch& w) { rawInsertSave(w, records); }),
                             2);
        ours[records] = std::make_unique<StoreFetch>(records);
        raws[records] = std::make_unique<RawFetch>(records);
        what = std::to_string(records) + " records, fetch store / raw SQLite";
        kuvbench::PairedRatio r = kuvbench::pairedRatio(pairs * 4, *ours[records], *raws[records]);
        kuvbench::printRatio(what.c_str(), r, 1.5);
        std::printf("  store fetch %.2f us a record, raw %.2f\n", r.oursSeconds * 1e6 / records,
                    r.baseSeconds * 1e6 / records);
    }
    // Each round runs the four fetches back to back, in an order that turns with the round, and takes
    // the store's growth per record over raw SQLite's. One round first, untimed, to warm up.
    const int small = kSizes[0], large = kSizes[1];
    auto once = [](auto& side) {
        kuvbench::Stopwatch w;
        side(w);
        return w.seconds();
    };
    std::vector<double> growth, ownGrowth, rawGrowth;
    for (size_t i = 0; i <= pairs * 2; ++i) {
        double t[4] = {0, 0, 0, 0};  // store large, store small, raw large, raw small
        for (size_t k = 0; k < 4; ++k) {
            switch ((k + i) % 4) {
                case 0: t[0] = once(*ours[large]); break;
                case 1: t[1] = once(*ours[small]); break;
                case 2: t[2] = once(*raws[large]); break;
                default: t[3] = once(*raws[small]); break;
            }
        }
        if (i == 0 || t[1] <= 0 || t[2] <= 0 || t[3] <= 0) continue;
        const double perRecord = double(small) / large;
        ownGrowth.push_back(t[0] / t[1] * perRecord);
        rawGrowth.push_back(t[2] / t[3] * perRecord);
        growth.push_back((t[0] / t[1]) / (t[2] / t[3]));
    }
    using kuvbench::detail::percentile;
    std::printf("ratio store fetch per record growth over raw SQLite's, %d / %d records = %.3f (p10 %.3f, p90 %.3f over "
                "%zu rounds; aim <= 1.2)\n",
                large, small, percentile(growth, 0.5), percentile(growth, 0.1), percentile(growth, 0.9), growth.size());
    std::printf("  per record %d / %d: store %.3f (p10 %.3f, p90 %.3f), raw %.3f (p10 %.3f, p90 %.3f)\n", large, small,
                percentile(ownGrowth, 0.5), percentile(ownGrowth, 0.1), percentile(ownGrowth, 0.9),
                percentile(rawGrowth, 0.5), percentile(rawGrowth, 0.1), percentile(rawGrowth, 0.9));
    ours.clear();
    raws.clear();
    RunLoop::main().runPending();
    removeTempDir();
    return 0;
}
