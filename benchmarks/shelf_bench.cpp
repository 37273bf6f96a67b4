// The bookshelf with 600 and with 6 000 comics, made in the store by the benchmark:
// (a) opening the bookshelf tab until the shelf page's rows are laid out, on a store just opened,
//     against fetching the same records with raw SQLite into plain structs (aim <= 2);
// (b) the launch up to the tab shell with that shelf against the launch with an empty one
//     (aim <= 1.2 with 600 comics, <= 1.5 with 6 000), by the wall clock and by the main thread's CPU time (the launch's own work, less
//     swayed by a loaded machine).
// Prints the medians of paired ratios (RatioReporter.h).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/RatioReporter.h"
#include "class/common/AppGlobalData.h"
#include "class/service/SystemConfig.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/store/Bookshelf1.h"
#include "class/store/BookshelfManager.h"
#include "class/library/CollectionTableView.h"
#include "class/library/Kuv_Two_CollectionViewController.h"
#include "class/library/MyCollectionViewController.h"
#include "class/model/User.h"
#include "class/shell/AppDelegate.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/SdkReset.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/Window.h"
#include "tests/support/LoginKeyForTests.h"

namespace {

using namespace platform;

// Template arguments of the timed functions. Each size gets its own instantiation, and so its own
// static sandbox directory.
constexpr int kSmall = 600, kLarge = 6000;

// Makes the directory on the first call and returns the same path from then on. mkdtemp fills in
// the X's in place, so the template has to be a writable array. A failure gives an empty string,
// which main checks before anything builds a path from it.
std::string tempRoot() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/kuv-shelf-bench-XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "");
    }();
    return dir;
}

// A record that depends on i alone, so the store's side and the raw side hold the same data. Ids
// step by 7 and never repeat: i = 2 gives 100014. The flags overlap at multiples of 15, so all
// four combinations of the two occur.
std::shared_ptr<Bookshelf1> comic(int i) {
    auto e = std::make_shared<Bookshelf1>();
    e->comicId = std::to_string(100000 + i * 7);
    e->comicName = "漫画 " + e->comicId + " 的名字";
    e->coverUrl = "";
    e->authorId = std::to_string(i % 37);
    e->authorName = "作者 " + std::to_string(i % 37);
    e->cateId = std::to_string(i % 9);
    e->isCloud = "1";
    e->isHasUpdate = i % 3 == 0;
    e->isNotRead = i % 5 == 0;
    e->latestReadChapterId = std::to_string(2000000 + i);
    e->latestReadChapterName = "第" + std::to_string(i % 90) + "话";
    e->latestUpdateChapterId = std::to_string(2000100 + i);
    e->latestUpdateChapterName = "第" + std::to_string(i % 90 + 1) + "话";
    e->nameFirstLetter = "m";
    e->type = "1";
    e->userId = "1001";
    e->adddateTime = 1.6e9 + i;
    e->createTime = 1.6e9 + i * 11;
    e->lastReadTime = 1.65e9 + i;
    // Scatters the update times instead of letting them rise with i: i = 12 adds 95028, while i =
    // 13 adds 102947 % 100000 = 2947. The largest product, 5999 * 7919, is about 47.5 million and
    // fits an int.
    e->updateTime = 1.7e9 + (i * 7919) % 100000;
    return e;
}

// As a new process finds the sandbox.
void newProcess() {
    // Comes first: pool work left from the last round would otherwise run while the shared objects
    // below are being reset.
    waitForPoolIdle();
    AppGlobalData::resetForTests();
    UserConfig::resetForTests();
    DownloadManagerTwo::resetForTests();
    PersistenceManager::resetDatabaseManagerForTests();
    UserDefaults::standard().reloadForTests();
    resetSdkStandIns();
    NotificationCenter::defaultCenter().reset();
}

// The counterpart of newProcess at the end of a launch. The application and its windows go first,
// then the pool and the HTTP client are waited for, and the main loop runs last, so that blocks
// they posted to it run here and not inside the next timed part.
void endProcess() {
    Application::sharedApplication().reset();
    Window::resetAll();
    waitForPoolIdle();
    HttpClient::waitUntilIdle(5);
    RunLoop::main().runPending();
}

// A sandbox with a logged-in user and `count` comics on the user's shelf.
std::string makeSandbox(const std::string& name, int count) {
    // The root is set before newProcess, so that whatever starts afresh does so under this home.
    // newProcess runs twice: here for a blank start, and at the end to drop what the filling left
    // in memory, so that a timed round begins from the files.
    const std::string home = tempRoot() + "/" + name;
    Sandbox::setRoot(home);
    newProcess();
    Utility::createUserDataDirectory();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setKey(kuvtest::loginKey("bench-key"));
    // The same id that comic() writes as userId, which makes the records this user's.
    user->setUserId(std::string("1001"));
    AppGlobalData::shareAppGlobalData()->saveUser();
    DatabaseManager2::initializeDB();
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    DatabaseManager2::Bookshelf1List list;
    for (int i = 0; i < count; ++i) list.push_back(comic(i));
    // With a count of 0 the store is still initialised and the user still saved, so the empty
    // sandbox differs from a filled one only in its comics.
    if (!list.empty()) db->inMainAddBookshelfWithBookshelfList(list);
    // The loop is run on both sides of the wait: the first run lets posted blocks hand work to the
    // pool, the second takes what that work posted back.
    RunLoop::main().runPending();
    waitForPoolIdle();
    RunLoop::main().runPending();
    newProcess();
    return home;
}

// ---- (a) the tab ----

template <int kComics>
void BM_TabOpen(kuvbench::Stopwatch& w) {
    // Filled once per size, on the first call and before the stopwatch starts. Later calls skip
    // makeSandbox and the root it sets, so the root is set again below.
    static const std::string home = makeSandbox("tab-" + std::to_string(kComics), kComics);
    Sandbox::setRoot(home);
    {
        newProcess();
        DatabaseManager2::initializeDB();
        auto manager = AppGlobalData::shareAppGlobalData()->bookshelfManager();
        manager->getAllBookshelfFromDB();  // the launch's first fill, before the tab exists
        w.start();

        auto tab = MyCollectionViewController::initWithTabIndex(0);
        auto table = tab->contentView->cvc->collectionTabelView;
        table->layoutIfNeeded();
        // Every record must be counted by the table, but only the cells in view need to exist. The
        // result is kept in a flag, so that a failure is reported after the clock has stopped.
        const bool laidOut = table->count() == kComics && !table->visibleCells().empty();

        w.stop();
        // Taking the page down is left out of the figure.
        tab.reset();
        table.reset();
        RunLoop::main().runPending();
        if (!laidOut) kuvbench::fail("rows not laid out");
    }
}

// Mirrors the SELECT in BM_RawFetch: columns 0-13 are the texts, 14 and 15 the flags, 16-19 the
// dates. userId is stored but not fetched.
struct Row {
    std::string texts[14];
    bool update = false, unread = false;
    double dates[4] = {};
};

// Rebuilds the table untimed on every call, then reads it through a new connection, so that no
// page cached by the writing connection helps the timed part.
template <int kComics>
void BM_RawFetch(kuvbench::Stopwatch& w) {
    const std::string path = tempRoot() + "/raw.sqlite";
    // Both sizes share this path. Rows left from an earlier call would add to the new ones and
    // break the count at the end, and a leftover journal could be applied to the new file.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path + suffix).c_str());
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE Bookshelf (Z_PK INTEGER PRIMARY KEY, comicId TEXT, comicName TEXT, coverUrl TEXT, "
                 "authorId TEXT, authorName TEXT, cateId TEXT, isCloud TEXT, lastReadImageId TEXT, latestReadChapterId "
                 "TEXT, latestReadChapterName TEXT, latestUpdateChapterId TEXT, latestUpdateChapterName TEXT, "
                 "nameFirstLetter TEXT, type TEXT, isHasUpdate INTEGER, isNotRead INTEGER, adddateTime REAL, createTime "
                 "REAL, lastReadTime REAL, updateTime REAL, userId TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Bookshelf VALUES (NULL,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
    // One transaction for all rows; otherwise SQLite would commit each insert on its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kComics; ++i) {
        auto e = comic(i);
        // The INSERT names no columns, so the binding order must follow the CREATE TABLE: texts
        // 1-14, flags 15 and 16, dates 17-20, userId 21. Z_PK is given as NULL and numbered by
        // SQLite.
        int n = 1;
        for (const std::string* s : {&e->comicId, &e->comicName, &e->coverUrl, &e->authorId, &e->authorName, &e->cateId,
                                     &e->isCloud, &e->lastReadImageId, &e->latestReadChapterId, &e->latestReadChapterName,
                                     &e->latestUpdateChapterId, &e->latestUpdateChapterName, &e->nameFirstLetter, &e->type})
            sqlite3_bind_text(ins, n++, s->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, n++, e->isHasUpdate);
        sqlite3_bind_int(ins, n++, e->isNotRead);
        for (const auto* d : {&e->adddateTime, &e->createTime, &e->lastReadTime, &e->updateTime})
            sqlite3_bind_double(ins, n++, d->value_or(0));
        sqlite3_bind_text(ins, n++, e->userId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(ins);
    sqlite3_close(db);
    {
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        // The open stays outside, but SQLite reads the schema when the first statement is
        // prepared, so that cost is timed.
        w.start();
        sqlite3_stmt* sel = nullptr;
        // Updated comics come first, then unread ones, then the newest created. With 600 comics
        // the first row is i = 585, the highest multiple of 15.
        sqlite3_prepare_v2(db,
                           "SELECT comicId, comicName, coverUrl, authorId, authorName, cateId, isCloud, lastReadImageId, "
                           "latestReadChapterId, latestReadChapterName, latestUpdateChapterId, latestUpdateChapterName, "
                           "nameFirstLetter, type, isHasUpdate, isNotRead, adddateTime, createTime, lastReadTime, "
                           "updateTime FROM Bookshelf ORDER BY isHasUpdate DESC, isNotRead DESC, createTime DESC",
                           -1, &sel, nullptr);
        std::vector<Row> out;
        out.reserve(kComics);
        while (sqlite3_step(sel) == SQLITE_ROW) {
            Row r;
            for (int c = 0; c < 14; ++c) {
                auto p = reinterpret_cast<const char*>(sqlite3_column_text(sel, c));
                // A NULL column gives a null pointer and a length of 0, hence an empty string. The
                // length is asked for after the text, so it counts the bytes of the UTF-8 form.
                r.texts[c].assign(p ? p : "", size_t(sqlite3_column_bytes(sel, c)));
            }
            r.update = sqlite3_column_int(sel, 14) != 0;
            r.unread = sqlite3_column_int(sel, 15) != 0;
            for (int d = 0; d < 4; ++d) r.dates[d] = sqlite3_column_double(sel, 16 + d);
            out.push_back(std::move(r));
        }
        sqlite3_finalize(sel);
        // Keeps the compiler from dropping the rows, which are otherwise used only for their
        // number.
        benchmark::DoNotOptimize(out.data());
        w.stop();
        sqlite3_close(db);
        if (out.size() != size_t(kComics)) kuvbench::fail("fetch failed");
    }
}

// ---- (b) the launch ----

void launchUntilTabShell(kuvbench::Stopwatch& w, const std::string& home) {
    {
        // Shared by both sides of the launch ratio, so only the sandbox differs. The root is set
        // each time because the two sides use different homes.
        Sandbox::setRoot(home);
        newProcess();
        w.start();

        auto delegate = std::make_shared<AppDelegate>();
        const bool launched = Application::sharedApplication().launch(delegate, Value::map()) && delegate->v22();

        w.stop();
        delegate.reset();
        // Clears up before a failure is reported, and outside the timed part.
        endProcess();
        if (!launched) kuvbench::fail("no tab shell");
    }
}

template <int kComics>
void BM_LaunchShelf(kuvbench::Stopwatch& w) {
    static const std::string home = makeSandbox("launch-shelf-" + std::to_string(kComics), kComics);
    launchUntilTabShell(w, home);
}

void BM_LaunchEmpty(kuvbench::Stopwatch& w) {
    static const std::string home = makeSandbox("launch-empty", 0);
    launchUntilTabShell(w, home);
}


}  // namespace

// Optional argument: the number of pairs per figure (default 10).
int main(int argc, char** argv) {
    const size_t pairs = kuvbench::pairsArgument(argc, argv, 10);
    // This call creates the directory, so a failure ends the program before any sandbox is made.
    if (tempRoot().empty()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    RunLoop::main().bindToCurrentThread();
    // Nothing answers here: the launch's requests fail at once and in the background.
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, "http://127.0.0.1:9/");
    SystemConfig::setOverrideForTests(SystemConfig::kPayBaseEnv, "http://127.0.0.1:9/");
    SystemConfig::setOverrideForTests(SystemConfig::kWebBaseEnv, "http://127.0.0.1:9");
    // The launch's requests fail on other threads meanwhile: the wall clock, as a person waits.
    constexpr auto wall = kuvbench::Timing::Wall;
    kuvbench::printRatio("bookshelf tab with 600 comics / raw SQLite fetch",
                         kuvbench::pairedRatio(pairs, BM_TabOpen<kSmall>, BM_RawFetch<kSmall>, wall), 2);
    kuvbench::printRatio("bookshelf tab with 6 000 comics / raw SQLite fetch",
                         kuvbench::pairedRatio(pairs, BM_TabOpen<kLarge>, BM_RawFetch<kLarge>, wall), 2);
    kuvbench::printRatio("launch to the tab shell, 600 comics / empty shelf",
                         kuvbench::pairedRatio(pairs, BM_LaunchShelf<kSmall>, BM_LaunchEmpty, wall), 1.2);
    kuvbench::printRatio("launch to the tab shell, 6 000 comics / empty shelf",
                         kuvbench::pairedRatio(pairs, BM_LaunchShelf<kLarge>, BM_LaunchEmpty, wall), 1.5);
    // The same pairs measured again by the main thread's CPU time, which leaves out time spent
    // waiting and work on other threads.
    constexpr auto mainCpu = kuvbench::Timing::ThreadCpu;
    kuvbench::printRatio("launch to the tab shell, 600 comics / empty shelf, main-thread CPU",
                         kuvbench::pairedRatio(pairs, BM_LaunchShelf<kSmall>, BM_LaunchEmpty, mainCpu), 1.2);
    kuvbench::printRatio("launch to the tab shell, 6 000 comics / empty shelf, main-thread CPU",
                         kuvbench::pairedRatio(pairs, BM_LaunchShelf<kLarge>, BM_LaunchEmpty, mainCpu), 1.5);
    // Background work is finished and the shared objects are reset before the directory they
    // worked in is deleted.
    endProcess();
    newProcess();
    files::removeAll(tempRoot());
    return 0;
}
