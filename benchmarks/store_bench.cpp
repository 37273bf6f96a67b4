// The object store against raw SQLite doing the same work, on the shelf's own record (the Bookshelf
// entity of the store's model, all 21 attributes, set through the record class):
// (a) 600 shelf records inserted in a child context, pushed through the main-queue context and written
//     by the root's save (raw: one transaction with a prepared statement); aim <= 2x;
// (b) all 600 fetched in the shelf's order (updated first, then unread, then newest update) into a fresh
//     main-queue context, as fully populated records (raw: one prepared SELECT ... ORDER BY into plain
//     structs); aim <= 1.5x.
// Prints the ratios of the best runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

constexpr int kRecords = 600;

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

const std::vector<Shelf>& input() {
    static const std::vector<Shelf> rows = [] {
        std::vector<Shelf> v;
        for (int i = 0; i < kRecords; ++i) {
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
        return v;
    }();
    return rows;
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

std::string tempPath(const char* name) { return tempDir() + "/" + name; }

void removeStore(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
}

void removeTempDir() {
    if (tempDir().empty()) return;
    for (const char* name : {"ours-insert.sqlite", "ours-fetch.sqlite", "raw-insert.sqlite", "raw-fetch.sqlite"})
        removeStore(tempPath(name));
    rmdir(tempDir().c_str());
}

// ---- Ours ----

void BM_StoreInsertSave(benchmark::State& state) {
    RunLoop::main().bindToCurrentThread();
    const auto& rows = input();
    const std::string path = tempPath("ours-insert.sqlite");
    for (auto _ : state) {
        state.PauseTiming();
        removeStore(path);
        auto psc = PersistentStoreCoordinator::create(model());
        psc->addSQLiteStore(path);
        auto root = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
        root->setPersistentStoreCoordinator(psc);
        auto main = ManagedObjectContext::create(ConcurrencyType::MainQueue);
        main->setParentContext(root);
        auto child = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
        child->setParentContext(main);
        state.ResumeTiming();

        for (auto& r : rows) {
            auto o = child->insertNewObject<Bookshelf>("Bookshelf");
            setShelf(*o, r);
        }
        bool ok = child->save().ok() && main->save().ok() && root->save().ok();
        if (!ok) state.SkipWithError("save failed");

        state.PauseTiming();
        child.reset();
        main.reset();
        root.reset();
        psc.reset();
        RunLoop::main().runPending();
        state.ResumeTiming();
    }
}

const std::string& fetchStorePath() {
    static const std::string path = [] {
        std::string p = tempPath("ours-fetch.sqlite");
        removeStore(p);
        auto psc = PersistentStoreCoordinator::create(model());
        psc->addSQLiteStore(p);
        auto root = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
        root->setPersistentStoreCoordinator(psc);
        for (auto& r : input()) {
            auto o = root->insertNewObject<Bookshelf>("Bookshelf");
            setShelf(*o, r);
        }
        root->save();
        return p;
    }();
    return path;
}

void BM_StoreFetch(benchmark::State& state) {
    RunLoop::main().bindToCurrentThread();
    auto psc = PersistentStoreCoordinator::create(model());
    psc->addSQLiteStore(fetchStorePath());
    auto root = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    root->setPersistentStoreCoordinator(psc);
    auto request = FetchRequest::fetchRequestWithEntityName("Bookshelf");
    request->setSortDescriptors(StoreModel::bookshelfOrder());
    {
        // Once, untimed: the fetched records hold every field as it was stored.
        auto main = ManagedObjectContext::create(ConcurrencyType::MainQueue);
        main->setParentContext(root);
        size_t same = 0;
        for (auto& o : main->executeFetchRequest(*request).objects) {
            Shelf s = readShelf(static_cast<const Bookshelf&>(*o));
            const Shelf& in = input()[static_cast<size_t>(std::stoi(s.comicId) - 100000) / 7];
            same += s.comicName == in.comicName && s.userId == in.userId && s.updateTime == in.updateTime &&
                    s.isNotRead == in.isNotRead && s.latestUpdateChapterName == in.latestUpdateChapterName;
        }
        if (same != static_cast<size_t>(kRecords)) state.SkipWithError("the fetched records differ from the stored ones");
    }
    for (auto _ : state) {
        // A fresh main-queue context each time, as a page opening its table does.
        auto main = ManagedObjectContext::create(ConcurrencyType::MainQueue);
        main->setParentContext(root);
        auto result = main->executeFetchRequest(*request);
        if (result.objects.size() != static_cast<size_t>(kRecords)) state.SkipWithError("fetch failed");
        benchmark::DoNotOptimize(result.objects.data());
    }
}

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

void BM_RawInsertSave(benchmark::State& state) {
    const auto& rows = input();
    const std::string path = tempPath("raw-insert.sqlite");
    for (auto _ : state) {
        state.PauseTiming();
        removeStore(path);
        sqlite3* db = openRaw(path);
        state.ResumeTiming();

        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kInsertSQL.c_str(), -1, &st, nullptr);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        int64_t pk = 0;
        for (auto& r : rows) {
            sqlite3_bind_int64(st, 1, ++pk);
            bindShelf(st, 2, r);
            if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
            sqlite3_reset(st);
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("commit failed");
        sqlite3_finalize(st);

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

void BM_RawFetch(benchmark::State& state) {
    const std::string path = tempPath("raw-fetch.sqlite");
    removeStore(path);
    sqlite3* db = openRaw(path);
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kInsertSQL.c_str(), -1, &st, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (auto& r : input()) {
            sqlite3_bind_null(st, 1);
            bindShelf(st, 2, r);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(st);
    }
    sqlite3_stmt* sel = nullptr;
    const std::string sql = std::string("SELECT Z_PK, ") + kColumns +
                            " FROM Bookshelf ORDER BY isHasUpdate DESC, isNotRead DESC, updateTime DESC";
    sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &sel, nullptr);
    auto text = [&](int col) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(sel, col));
        return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(sel, col)));
    };
    for (auto _ : state) {
        std::vector<std::pair<int64_t, Shelf>> out;
        out.reserve(kRecords);
        while (sqlite3_step(sel) == SQLITE_ROW) {
            Shelf s;
            int c = 1;
            s.adddateTime = sqlite3_column_double(sel, c++);
            s.authorId = text(c++);
            s.authorName = text(c++);
            s.cateId = text(c++);
            s.comicId = text(c++);
            s.comicName = text(c++);
            s.coverUrl = text(c++);
            s.createTime = sqlite3_column_double(sel, c++);
            s.isCloud = text(c++);
            s.isHasUpdate = sqlite3_column_int(sel, c++) != 0;
            s.isNotRead = sqlite3_column_int(sel, c++) != 0;
            s.lastReadImageId = text(c++);
            s.lastReadTime = sqlite3_column_double(sel, c++);
            s.latestReadChapterId = text(c++);
            s.latestReadChapterName = text(c++);
            s.latestUpdateChapterId = text(c++);
            s.latestUpdateChapterName = text(c++);
            s.nameFirstLetter = text(c++);
            s.type = text(c++);
            s.updateTime = sqlite3_column_double(sel, c++);
            s.userId = text(c++);
            out.emplace_back(sqlite3_column_int64(sel, 0), std::move(s));
        }
        sqlite3_reset(sel);
        if (out.size() != static_cast<size_t>(kRecords)) state.SkipWithError("fetch failed");
        benchmark::DoNotOptimize(out.data());
    }
    sqlite3_finalize(sel);
    sqlite3_close(db);
}

// Alternating runs; the best time of each side is compared (these machines are noisy).
BENCHMARK(BM_StoreInsertSave)->Name("store_insert_save/1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawInsertSave)->Name("raw_insert_save/1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreFetch)->Name("store_fetch/1")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawFetch)->Name("raw_fetch/1")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StoreInsertSave)->Name("store_insert_save/2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawInsertSave)->Name("raw_insert_save/2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreFetch)->Name("store_fetch/2")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawFetch)->Name("raw_fetch/2")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StoreInsertSave)->Name("store_insert_save/3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawInsertSave)->Name("raw_insert_save/3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreFetch)->Name("store_fetch/3")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawFetch)->Name("raw_fetch/3")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (tempDir().empty()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    kuvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    removeTempDir();
    auto ratio = [&](const char* ours, const char* raw, const char* what, double aim) {
        double a = reporter.best(ours), b = reporter.best(raw);
        if (a > 0 && b > 0) std::printf("ratio %s store / raw SQLite = %.2f (aim <= %g)\n", what, a / b, aim);
    };
    ratio("store_insert_save", "raw_insert_save", "insert-and-save", 2);
    ratio("store_fetch", "raw_fetch", "fetch sorted", 1.5);
    return 0;
}
