// A writer killed in the middle of saving leaves a store whose records are each whole: one SQLite
// transaction per root save, in WAL mode, survives a killed process.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "StoreTestSupport.h"

extern char** environ;

namespace storetest {

namespace {

constexpr const char* kChildEnv = "KUV_STORE_CRASH_WRITER";
constexpr int kPerSave = 3;

std::string fieldFor(const std::string& id, int n) { return std::string(static_cast<size_t>(n % 7 + 1) * 40, 'x') + id; }

// The writer: runs in a fresh process (this test binary, exec'd with the variable set) before
// main(), inserting and saving until it is killed. Each save reports one byte on the pipe. It goes on
// from the saves already in the file.
[[noreturn]] void runWriter(const std::string& arg) {
    auto bar = arg.rfind('|');
    std::string path = arg.substr(0, bar);
    int fd = std::atoi(arg.c_str() + bar + 1);
    auto psc = PersistentStoreCoordinator::create(shelfModel());
    if (psc->addSQLiteStore(path).failed()) _exit(2);
    auto root = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    root->setPersistentStoreCoordinator(psc);
    auto child = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    child->setParentContext(root);
    const auto stored = root->executeFetchRequest(*FetchRequest::fetchRequestWithEntityName("Bookshelf"));
    if (stored.error.failed()) _exit(5);
    for (int n = static_cast<int>(stored.objects.size()) / kPerSave;; ++n) {
        for (int j = 0; j < kPerSave; ++j) {
            std::string id = std::to_string(n) + "-" + std::to_string(j);
            auto o = child->insertNewObjectForEntityForName("Bookshelf");
            o->setText("comicId", id);
            o->setText("comicName", "name " + id);
            o->setText("coverUrl", fieldFor(id, n));
            o->setInteger("chapterCount", n * 10 + j);
            o->setDate("updateTime", n + 0.5);
            o->setBool("isHasUpdate", n % 2 == 1);
        }
        if (child->save().failed() || root->save().failed()) _exit(3);
        if (write(fd, "x", 1) != 1) _exit(4);
    }
}

const bool kIsWriter = [] {
    if (const char* arg = std::getenv(kChildEnv)) runWriter(arg);
    return false;
}();

// A writer process over the test's store, reporting its saves on a pipe.
struct Writer {
    pid_t pid = -1;
    int reports = -1;
};

Writer startWriter(const std::string& path) {
    Writer w;
    int fds[2];
    if (pipe(fds) != 0) return w;
    // Everything the child needs is prepared before fork: only exec runs in between.
    std::string envEntry = std::string(kChildEnv) + "=" + path + "|" + std::to_string(fds[1]);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(envEntry.data());
    env.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=None.None";
    char* argv[] = {exe, filter, nullptr};
    w.pid = fork();
    if (w.pid == 0) {
        close(fds[0]);
        execve(exe, argv, env.data());
        _exit(127);
    }
    close(fds[1]);
    w.reports = fds[0];
    return w;
}

// Reads reports until `atLeast` saves were reported or the pipe ends; answers how many were.
int readReports(int fd, int atLeast) {
    int saves = 0;
    char buf[64];
    while (saves < atLeast) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        saves += static_cast<int>(n);
    }
    return saves;
}

// Kills the writer without warning; answers its wait status. Reports it wrote before dying are added.
int killWriter(Writer& w, int& saves) {
    kill(w.pid, SIGKILL);
    int status = 0;
    waitpid(w.pid, &status, 0);
    saves += readReports(w.reports, INT32_MAX);
    close(w.reports);
    return status;
}

// SQLite's own check of the whole file.
std::string integrityOf(const std::string& path) {
    sqlite3* db = nullptr;
    std::string answer = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        answer = "cannot check";
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            answer = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return answer;
}

// Every save in the file is whole and as the writer made it; answers how many there are.
size_t checkSaves(const std::vector<std::shared_ptr<ManagedObject>>& rows) {
    EXPECT_EQ(0u, rows.size() % kPerSave) << "a save was written in part";
    for (size_t i = 0; i < rows.size(); ++i) {
        auto& o = rows[i];
        int n = static_cast<int>(i) / kPerSave, j = static_cast<int>(i) % kPerSave;
        std::string id = std::to_string(n) + "-" + std::to_string(j);
        EXPECT_EQ(id, o->textValue("comicId"));
        EXPECT_EQ("name " + id, o->textValue("comicName"));
        EXPECT_EQ(fieldFor(id, n), o->textValue("coverUrl"));
        EXPECT_EQ(n * 10 + j, o->integerValue("chapterCount"));
        EXPECT_DOUBLE_EQ(n + 0.5, o->dateValue("updateTime"));
        EXPECT_EQ(n % 2 == 1, o->boolValue("isHasUpdate"));
        if (::testing::Test::HasFailure()) break;  // one broken save says enough
    }
    return rows.size() / kPerSave;
}

}  // namespace

TEST_F(StoreTest, WriterKilledWhileSavingLeavesAConsistentStore) {
    ASSERT_FALSE(kIsWriter);
    Writer w = startWriter(path_);
    ASSERT_GE(w.pid, 0);
    // Let it get well into its loop, then kill it without warning.
    int saves = readReports(w.reports, 40);
    ASSERT_GE(saves, 40) << "the writer stopped early";
    int status = killWriter(w, saves);
    ASSERT_TRUE(WIFSIGNALED(status));

    Chain c = makeChain();
    ASSERT_TRUE(c.psc->hasStore());
    auto rows = c.root->executeFetchRequest(*all("Bookshelf", {{"chapterCount"}})).objects;
    ASSERT_GE(rows.size(), static_cast<size_t>(saves * kPerSave));
    checkSaves(rows);
    // And it takes new writes.
    shelf(c.main, "after");
    saveChainAndWait(c);
    EXPECT_EQ(rows.size() + 1, fetchFromDisk("Bookshelf").size());
}

// Kill after kill at random moments, most of them inside a save: after each, the file opens, SQLite finds
// it whole, every save the writer reported is there and none is there in part. KUV_STORE_KILLS sets the
// number of kills (a long run: a few hundred).
TEST_F(StoreTest, WriterKilledAgainAndAgainAtRandomMomentsKeepsEveryCommittedSave) {
    ASSERT_FALSE(kIsWriter);
    const char* asked = std::getenv("KUV_STORE_KILLS");
    const int kills = asked ? std::max(1, std::atoi(asked)) : 15;
    std::mt19937 random(std::random_device{}());
    int committed = 0;
    for (int round = 0; round < kills; ++round) {
        Writer w = startWriter(path_);
        ASSERT_GE(w.pid, 0);
        int saves = readReports(w.reports, 1 + static_cast<int>(random() % 4));
        ASSERT_GE(saves, 1) << "the writer stopped early (round " << round << ")";
        usleep(static_cast<useconds_t>(random() % 4000));
        int status = killWriter(w, saves);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ", status " << status;
        committed += saves;

        ASSERT_EQ("ok", integrityOf(path_)) << "round " << round;
        auto root = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
        auto psc = openStore();
        ASSERT_TRUE(psc->hasStore()) << "round " << round;
        root->setPersistentStoreCoordinator(psc);
        auto rows = root->executeFetchRequest(*all("Bookshelf", {{"chapterCount"}})).objects;
        size_t inFile = checkSaves(rows);
        // A save may have committed in the moment between its commit and its report.
        ASSERT_GE(inFile, static_cast<size_t>(committed)) << "round " << round;
        ASSERT_LE(inFile, static_cast<size_t>(committed) + 1) << "round " << round;
        committed = static_cast<int>(inFile);
        if (HasFailure()) return;
    }
}

}  // namespace storetest
