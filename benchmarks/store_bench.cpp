// The object store against raw SQLite doing the same work: 600 shelf-sized records (10 attributes)
// inserted in a child context, pushed through the main-queue context and written by the root's save
// (raw: one transaction with a prepared statement), then all 600 fetched sorted by update time
// (raw: one prepared SELECT ... ORDER BY into plain structs). Prints the ratios; aim: insert-and-save
// <= 3x, fetch <= 2x.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/RatioReporter.h"
#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace platform;

constexpr int kRecords = 600;

struct Shelf {
    std::string comicId, comicName, coverUrl, authorName, latestReadChapterId, latestReadChapterName, userId;
    bool isHasUpdate = false, isNotRead = false;
    double updateTime = 0;
};

const std::vector<Shelf>& input() {
    static const std::vector<Shelf> rows = [] {
        std::vector<Shelf> v;
        for (int i = 0; i < kRecords; ++i) {
            std::string id = std::to_string(100000 + i * 7);
            v.push_back({id, "漫画 " + id + " 的名字", "https://img.example.com/cover/" + id + "/big.webp",
                         "作者 " + std::to_string(i % 37), std::to_string(2000000 + i), "第" + std::to_string(i % 90) + "话",
                         "user-1001", i % 3 == 0, i % 5 == 0, 1.7e9 + (i * 7919) % 100000});
        }
        return v;
    }();
    return rows;
}

// The record's fields, in the same order on both sides.
void setShelf(ManagedObject& o, const Shelf& r) {
    o.setText("comicId", r.comicId);
    o.setText("comicName", r.comicName);
    o.setText("coverUrl", r.coverUrl);
    o.setText("authorName", r.authorName);
    o.setText("latestReadChapterId", r.latestReadChapterId);
    o.setText("latestReadChapterName", r.latestReadChapterName);
    o.setText("userId", r.userId);
    o.setBool("isHasUpdate", r.isHasUpdate);
    o.setBool("isNotRead", r.isNotRead);
    o.setDate("updateTime", r.updateTime);
}

void bindShelf(sqlite3_stmt* st, int first, const Shelf& r) {
    int n = first;
    for (auto* s : {&r.comicId, &r.comicName, &r.coverUrl, &r.authorName, &r.latestReadChapterId,
                    &r.latestReadChapterName, &r.userId})
        sqlite3_bind_text(st, n++, s->data(), static_cast<int>(s->size()), SQLITE_STATIC);
    sqlite3_bind_int(st, n++, r.isHasUpdate);
    sqlite3_bind_int(st, n++, r.isNotRead);
    sqlite3_bind_double(st, n++, r.updateTime);
}

std::shared_ptr<ManagedObjectModel> model() {
    static auto m = [] {
        auto m = ManagedObjectModel::create();
        m->addEntity(EntityDescription("Bookshelf", {{"comicId", AttributeType::Text},
                                                     {"comicName", AttributeType::Text},
                                                     {"coverUrl", AttributeType::Text},
                                                     {"authorName", AttributeType::Text},
                                                     {"latestReadChapterId", AttributeType::Text},
                                                     {"latestReadChapterName", AttributeType::Text},
                                                     {"userId", AttributeType::Text},
                                                     {"isHasUpdate", AttributeType::Boolean},
                                                     {"isNotRead", AttributeType::Boolean},
                                                     {"updateTime", AttributeType::Date}}));
        return m;
    }();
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
            auto o = child->insertNewObjectForEntityForName("Bookshelf");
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
            auto o = root->insertNewObjectForEntityForName("Bookshelf");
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
    request->setSortDescriptors({{"updateTime", false}});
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
                 "CREATE TABLE IF NOT EXISTS Bookshelf (Z_PK INTEGER PRIMARY KEY, comicId TEXT, comicName TEXT, coverUrl "
                 "TEXT, authorName TEXT, latestReadChapterId TEXT, latestReadChapterName TEXT, userId TEXT, isHasUpdate "
                 "INTEGER, isNotRead INTEGER, updateTime REAL)",
                 nullptr, nullptr, nullptr);
    return db;
}

void BM_RawInsertSave(benchmark::State& state) {
    const auto& rows = input();
    const std::string path = tempPath("raw-insert.sqlite");
    for (auto _ : state) {
        state.PauseTiming();
        removeStore(path);
        sqlite3* db = openRaw(path);
        state.ResumeTiming();

        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Bookshelf VALUES (?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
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
        sqlite3_prepare_v2(db, "INSERT INTO Bookshelf VALUES (NULL,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (auto& r : input()) {
            bindShelf(st, 1, r);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(st);
    }
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v3(db,
                       "SELECT Z_PK, comicId, comicName, coverUrl, authorName, latestReadChapterId, latestReadChapterName, "
                       "userId, isHasUpdate, isNotRead, updateTime FROM Bookshelf ORDER BY updateTime DESC",
                       -1, SQLITE_PREPARE_PERSISTENT, &sel, nullptr);
    auto text = [&](int col) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(sel, col));
        return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(sel, col)));
    };
    for (auto _ : state) {
        std::vector<std::pair<int64_t, Shelf>> out;
        out.reserve(kRecords);
        while (sqlite3_step(sel) == SQLITE_ROW) {
            Shelf s{text(1), text(2), text(3), text(4), text(5), text(6), text(7),
                    sqlite3_column_int(sel, 8) != 0, sqlite3_column_int(sel, 9) != 0, sqlite3_column_double(sel, 10)};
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
        if (a > 0 && b > 0) std::printf("ratio %s store / raw SQLite = %.2f (aim <= %.0f)\n", what, a / b, aim);
    };
    ratio("store_insert_save", "raw_insert_save", "insert-and-save", 3);
    ratio("store_fetch", "raw_fetch", "fetch sorted", 2);
    return 0;
}
