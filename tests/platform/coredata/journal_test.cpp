// The store's journal and failing saves: the journal stays bounded while saves go on and is folded
// back at the end; a save that fails part-way leaves nothing of itself and the next save works.
#include <sqlite3.h>
#include <sys/stat.h>

#include "StoreTestSupport.h"

namespace storetest {

namespace {

long journalTestFileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// Runs SQL on a connection of its own, as another program on the file would.
void execOnStoreFile(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(SQLITE_OK, rc) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

}  // namespace

TEST_F(StoreTest, TheJournalStaysBoundedWhileSavingAndIsFoldedBackAtTheEnd) {
    Chain c = makeChain();
    ASSERT_TRUE(c.psc->hasStore());
    const std::string journal = path_ + "-wal";
    long largest = 0;
    // Many saves, as a long reading session makes: each changes a few rows of about a page each and
    // adds one, so the journal takes several pages a save.
    std::vector<std::shared_ptr<Bookshelf>> rows;
    for (int i = 0; i < 60; ++i) rows.push_back(shelf(c.main, std::to_string(i), std::string(3000, 'x')));
    saveChainAndWait(c);
    for (int round = 0; round < 300; ++round) {
        for (int k = 0; k < 12; ++k)
            rows[size_t((round * 12 + k) % 60)]->setComicName("round " + std::to_string(round) + std::string(3000, 'y'));
        shelf(c.main, "new " + std::to_string(round));
        saveChainAndWait(c);
        if (HasFatalFailure()) return;
        largest = std::max(largest, journalTestFileBytes(journal));
    }
    // Folded back on its own along the way, and cut back to its limit (with a checkpoint's worth of room).
    EXPECT_GT(largest, 0);
    RecordProperty("largestJournalBytes", std::to_string(largest));
    EXPECT_LE(largest, PersistentStoreCoordinator::kJournalLimitBytes +
                           long(PersistentStoreCoordinator::kCheckpointPages + 64) * 4096);

    ASSERT_TRUE(c.psc->checkpoint());
    EXPECT_EQ(0, journalTestFileBytes(journal)) << "the journal was not folded back";
    // What the journal held is in the file itself now.
    auto disk = fetchFromDisk("Bookshelf");
    EXPECT_EQ(60u + 300u, disk.size());
}

TEST_F(StoreTest, TheEndsCheckpointWaitsForNoOtherReaderOfTheFile) {
    Chain c = makeChain();
    shelf(c.main, "1");
    saveChainAndWait(c);
    // A second program reading the file holds the journal: the fold is refused at once, not waited for.
    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path_.c_str(), &other));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN; SELECT count(*) FROM Bookshelf;", nullptr, nullptr, nullptr));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.psc->checkpoint());
    // Not the store's busy wait of five seconds, which a loaded machine's delays stay well within.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(c.psc->checkpoint());
    EXPECT_EQ(0, journalTestFileBytes(path_ + "-wal"));
}

// A save that fails in the middle (a trigger on the file refuses one of its rows): none of its rows
// reach the file, and the coordinator takes the next save, so no transaction was left open.
TEST_F(StoreTest, ASaveThatFailsHalfWayStoresNothingAndTheNextSaveWorks) {
    Chain c = makeChain();
    shelf(c.main, "before");
    saveChainAndWait(c);
    execOnStoreFile(path_, "CREATE TRIGGER refuse BEFORE INSERT ON Bookshelf WHEN NEW.comicId = 'bad' "
                      "BEGIN SELECT RAISE(ABORT, 'planted failure'); END;");
    if (HasFatalFailure()) return;

    shelf(c.main, "good 1");
    shelf(c.main, "bad");
    shelf(c.main, "good 2");
    ASSERT_TRUE(c.main->save().ok());
    std::atomic<bool> done{false};
    StoreError failed;
    c.root->perform([&] {
        failed = c.root->save();
        done = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 10));
    EXPECT_TRUE(failed.failed());
    EXPECT_EQ(std::vector<std::string>{"before"}, ids(fetchFromDisk("Bookshelf")));

    // The next save, of another chain on the same coordinator, goes through.
    Chain next = makeChain(c.psc);
    shelf(next.main, "after");
    saveChainAndWait(next);
    auto disk = ids(fetchFromDisk("Bookshelf", {{"comicId"}}));
    EXPECT_EQ((std::vector<std::string>{"after", "before"}), disk);
}

}  // namespace storetest
