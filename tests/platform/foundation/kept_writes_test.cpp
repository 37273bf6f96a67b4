// Writes of the client's records on a disk that fills up: a file-size limit cuts every write past its
// first kilobyte, as a full disk does part-way through a write.
#include "platform/foundation/KeptWrites.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

using platform::KeptWrites;
using platform::RunLoop;
using platform::Sandbox;
namespace files = platform::files;

namespace {

// While it lives, no file may grow past one kilobyte.
struct DiskFull {
    DiskFull() {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
        struct rlimit small = saved;
        small.rlim_cur = 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~DiskFull() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    struct rlimit saved {};
    void (*previous)(int) = SIG_DFL;
};

class KeptWritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kuv-kept-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        Sandbox::setRoot(dir_ + "/home");
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        RunLoop::main().useManualClock();
        KeptWrites::resetForTests();
        KeptWrites::setFailureListener([this] { ++told_; });
    }
    void TearDown() override {
        files::setDiskForTests(std::nullopt);
        RunLoop::main().useRealClock();
        RunLoop::main().reset();
        KeptWrites::setFailureListener({});
        files::removeAll(dir_);
        KeptWrites::resetForTests();
    }
    // As the next process finds the sandbox: nothing in memory, the markers on the disk.
    static void nextStart() {
        KeptWrites::resetForTests();
        platform::UserDefaults::standard().reloadForTests();
    }
    std::string file(const std::string& name) const { return files::join(Sandbox::documents(), name); }
    // A disk with `bytes` bytes and `fileCount` new files left (the fault-injecting file layer).
    static void disk(uint64_t bytes, uint64_t fileCount = 1000) { files::setDiskForTests(files::TestDisk{bytes, fileCount}); }
    // The main loop's time passes (its manual clock) while nothing else writes.
    static void timePasses(double seconds) {
        RunLoop::main().runPending();
        RunLoop::main().advance(seconds);
    }
    std::string dir_;
    int told_ = 0;
};

TEST_F(KeptWritesTest, AWriteThatFailsIsKeptToldOnceAndWrittenWhenThereIsRoomAgain) {
    const std::string status = file("AppStatus.txt"), user = file("User.txt"), small = file("small.txt");
    ASSERT_TRUE(KeptWrites::write(status, "old status", 0600, true));
    const std::string bigStatus(8 * 1024, 's'), bigUser(4 * 1024, 'u');
    {
        DiskFull full;
        EXPECT_FALSE(KeptWrites::write(status, bigStatus, 0600, true));
        EXPECT_FALSE(KeptWrites::write(user, bigUser, 0600, true));
        // A write that fits goes through; the kept ones, tried with it, still do not.
        EXPECT_TRUE(KeptWrites::write(small, "fits", 0600, true));
    }
    EXPECT_EQ(told_, 1);
    EXPECT_EQ(KeptWrites::keptCount(), 2u);
    EXPECT_TRUE(KeptWrites::isKept(status));
    EXPECT_TRUE(KeptWrites::anythingUnwritten());
    EXPECT_EQ(files::read(status).value_or(""), "old status");  // whole, as it was
    EXPECT_FALSE(files::exists(user));

    // Room again: the next try writes both, the latest bytes of each.
    EXPECT_TRUE(KeptWrites::retry());
    EXPECT_EQ(files::read(status).value_or(""), bigStatus);
    EXPECT_EQ(files::read(user).value_or(""), bigUser);
    EXPECT_EQ(KeptWrites::keptCount(), 0u);
    EXPECT_FALSE(KeptWrites::anythingUnwritten());

    // All written: a new failure is told anew, and a later write of its path replaces what is kept.
    {
        DiskFull full;
        EXPECT_FALSE(KeptWrites::write(status, bigStatus + "2", 0600, true));
    }
    EXPECT_EQ(told_, 2);
    EXPECT_TRUE(KeptWrites::write(status, "newest", 0600, true));
    EXPECT_FALSE(KeptWrites::isKept(status));
    EXPECT_TRUE(KeptWrites::retry());
    EXPECT_EQ(files::read(status).value_or(""), "newest");
    nextStart();
    EXPECT_FALSE(KeptWrites::leftByLastRun());
}

// A change still unwritten when the run ends (or is killed) is known to the next start, once; a writer
// that keeps its changes itself (the store) reports the same way.
TEST_F(KeptWritesTest, AChangeUnwrittenAtTheEndIsKnownAtTheNextStartOnce) {
    struct Case {
        const char* name;
        bool fileWriteFails, storeFails, writtenBeforeTheEnd;
        bool told;
    } cases[] = {
        {"a record still unwritten", true, false, false, true},
        {"the store still unwritten", false, true, false, true},
        {"a record written again before the end", true, false, true, false},
        {"the store written again before the end", false, true, true, false},
        {"nothing failed", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nextStart();
        {
            DiskFull full;
            if (c.fileWriteFails) EXPECT_FALSE(KeptWrites::write(file("User.txt"), std::string(4096, 'u'), 0600, true));
            if (c.storeFails) KeptWrites::failed("reading.root");
            // The program's end tries once more while the disk is still full.
            EXPECT_EQ(KeptWrites::retry(), !c.fileWriteFails && !c.storeFails);
        }
        if (c.writtenBeforeTheEnd) {
            if (c.fileWriteFails) EXPECT_TRUE(KeptWrites::retry());
            if (c.storeFails) KeptWrites::written("reading.root");
        }
        nextStart();
        EXPECT_EQ(KeptWrites::leftByLastRun(), c.told);
        EXPECT_EQ(KeptWrites::leftByLastRun(), c.told);  // the same answer through the run
        nextStart();
        EXPECT_FALSE(KeptWrites::leftByLastRun());  // told once
    }
}

// Settings set while the disk is full stay in memory and reach the file with the program's last try,
// without another setting being set; with the disk full to the end the next start knows it.
TEST_F(KeptWritesTest, SettingsSetOnAFullDiskAreWrittenByTheLastTry) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.reloadForTests();
    defaults.setString("before", "kept");
    {
        DiskFull full;
        defaults.setString(std::string(8 * 1024, 'x'), "big");
        defaults.setInteger(4, "count");
    }
    EXPECT_EQ(told_, 1);
    EXPECT_TRUE(KeptWrites::retry());  // what the program's end does
    nextStart();
    EXPECT_FALSE(KeptWrites::leftByLastRun());
    EXPECT_EQ(defaults.integerForKey("count"), 4);
    EXPECT_EQ(defaults.stringForKey("big").value_or("").size(), 8u * 1024u);

    {
        DiskFull full;
        defaults.setString(std::string(8 * 1024, 'y'), "big");
        EXPECT_FALSE(KeptWrites::retry());
    }
    nextStart();
    EXPECT_TRUE(KeptWrites::leftByLastRun());
    EXPECT_EQ(defaults.stringForKey("big").value_or("").substr(0, 1), "x");
}

// What is kept goes to the disk with the first write that finds room, and with the first save of a
// reporting writer (the store) that goes through: no retry, no timer in between.
TEST_F(KeptWritesTest, AWriteOrAStoreSaveThatFindsRoomWritesTheKeptOnes) {
    for (const bool byStoreSave : {false, true}) {
        SCOPED_TRACE(byStoreSave ? "a store save goes through" : "a file write goes through");
        nextStart();
        const std::string status = file(byStoreSave ? "AppStatus2.txt" : "AppStatus.txt");
        const std::string bigStatus(8 * 1024, byStoreSave ? 't' : 's');
        disk(1024);
        EXPECT_FALSE(KeptWrites::write(status, bigStatus, 0600, true));
        if (byStoreSave) KeptWrites::failed("reading.root", true);
        EXPECT_TRUE(KeptWrites::isKept(status));
        disk(1 << 20);  // room again
        if (byStoreSave)
            KeptWrites::written("reading.root");
        else
            EXPECT_TRUE(KeptWrites::write(file("small.txt"), "fits", 0600, true));
        EXPECT_EQ(files::read(status).value_or(""), bigStatus);
        EXPECT_FALSE(KeptWrites::anythingUnwritten());
        files::setDiskForTests(std::nullopt);
        nextStart();
        EXPECT_FALSE(KeptWrites::leftByLastRun());
    }
}

// Space back for a moment, then the process killed: the kept change was written meanwhile by the main
// loop's own look for room, not by a later write.
TEST_F(KeptWritesTest, AKeptChangeIsWrittenWhenSpaceReturnsWithoutAnotherWrite) {
    const std::string user = file("User.txt");
    disk(100);
    EXPECT_FALSE(KeptWrites::write(user, std::string(4096, 'u'), 0600, true));
    timePasses(3 * KeptWrites::kPollSeconds);  // still full: nothing goes, nothing is lost
    EXPECT_TRUE(KeptWrites::isKept(user));
    EXPECT_FALSE(files::exists(user));
    disk(1 << 20);
    timePasses(KeptWrites::kPollSeconds);
    EXPECT_EQ(files::read(user).value_or("").size(), 4096u);
    EXPECT_FALSE(KeptWrites::anythingUnwritten());
    nextStart();  // killed here
    EXPECT_FALSE(KeptWrites::leftByLastRun());
}

// The reserve made at launch is given up when a record cannot be written for want of space: the
// record is written, the person told once, and the reserve is made again once the disk has room.
TEST_F(KeptWritesTest, TheReserveIsSpentOnTheRecordsAndMadeAgainWhenSpaceReturns) {
    constexpr uint64_t kReserve = 64 * 1024;
    disk(kReserve + 2048);
    KeptWrites::prepare(kReserve);
    EXPECT_TRUE(KeptWrites::reserveInPlace());
    EXPECT_EQ(files::freeSpace(Sandbox::root()), 2048u);

    const std::string status = file("AppStatus.txt"), user = file("User.txt");
    EXPECT_TRUE(KeptWrites::write(status, std::string(8 * 1024, 's'), 0600, true));
    EXPECT_TRUE(KeptWrites::write(user, std::string(8 * 1024, 'u'), 0600, true));
    EXPECT_EQ(told_, 1);
    EXPECT_FALSE(KeptWrites::reserveInPlace());
    EXPECT_FALSE(KeptWrites::anythingUnwritten());
    EXPECT_EQ(files::read(status).value_or("").size(), 8u * 1024u);

    timePasses(3 * KeptWrites::kPollSeconds);  // no room for it yet
    EXPECT_FALSE(KeptWrites::reserveInPlace());
    disk(4 * kReserve);
    timePasses(KeptWrites::kPollSeconds);
    EXPECT_TRUE(KeptWrites::reserveInPlace());
    // The whole reserve taken again; the part of it still held when it was made whole is given back.
    EXPECT_GE(files::freeSpace(Sandbox::root()), 3 * kReserve);
    EXPECT_LT(files::freeSpace(Sandbox::root()), 4 * kReserve);

    // Spent again on a later full disk, and told again.
    disk(0);
    EXPECT_TRUE(KeptWrites::write(status, std::string(9 * 1024, 's'), 0600, true));
    EXPECT_EQ(told_, 2);
    nextStart();
    EXPECT_FALSE(KeptWrites::leftByLastRun());
}

// The store reports a save that failed for want of space: the reserve's room is its at once.
TEST_F(KeptWritesTest, AStoreSaveThatFailsForWantOfSpaceIsTriedAgainInTheReservesRoom) {
    disk(64 * 1024 + 100);
    KeptWrites::prepare(64 * 1024);
    disk(100);  // what the reserve holds comes back when it goes
    int tries = 0;
    KeptWrites::failed("reading.root", true, [&] { ++tries; });
    EXPECT_EQ(tries, 1);
    EXPECT_GE(files::freeSpace(Sandbox::root()), 16u * 1024u);  // a quarter of the reserve, at least
    // Its save failed again: another piece, until it goes.
    KeptWrites::failed("reading.root", true, [&] { ++tries; });
    EXPECT_EQ(tries, 2);
    EXPECT_GE(files::freeSpace(Sandbox::root()), 32u * 1024u);
    KeptWrites::written("reading.root");
    EXPECT_FALSE(KeptWrites::anythingUnwritten());
    EXPECT_EQ(told_, 1);
}

// Another program fills the room each piece of the reserve gives back (the disk stays full to the end):
// what is left of the reserve still writes the later records and the end's, for want of bytes as for want
// of files.
TEST_F(KeptWritesTest, TheReserveOutlastsAProgramThatFillsTheRoomItGivesBack) {
    constexpr uint64_t kReserve = 256 * 1024;
    struct Case {
        const char* name;
        files::TestDisk full;  // the disk as the other program leaves it each time
    };
    for (const Case& c : {Case{"no byte left", {0, 1000}}, Case{"no file left", {1 << 20, 0}}}) {
        SCOPED_TRACE(c.name);
        Sandbox::setRoot(dir_ + "/" + (c.full.freeFiles ? "bytes" : "files"));
        KeptWrites::resetForTests();
        told_ = 0;
        disk(2 * kReserve);
        KeptWrites::prepare(kReserve);
        const std::string place = file("Place.txt"), shelf = file("Shelf.txt"), log = file("ReadLog.txt");
        ASSERT_TRUE(KeptWrites::write(place, "chapter 1", 0600, true));
        files::setDiskForTests(c.full);
        EXPECT_TRUE(KeptWrites::write(place, "chapter 2, page 4", 0600, true));
        files::setDiskForTests(c.full);  // the room given back is taken
        EXPECT_TRUE(KeptWrites::write(shelf, "comic 10019 added", 0600, true));
        files::setDiskForTests(c.full);
        EXPECT_TRUE(KeptWrites::write(log, std::string(20 * 1024, 'p'), 0600, true));
        files::setDiskForTests(c.full);
        EXPECT_TRUE(KeptWrites::write(place, "chapter 3, page 7", 0600, true));  // at the end
        EXPECT_TRUE(KeptWrites::retry());
        EXPECT_EQ(told_, 1);
        nextStart();
        EXPECT_FALSE(KeptWrites::leftByLastRun());
        EXPECT_EQ(files::read(place).value_or(""), "chapter 3, page 7");
        EXPECT_EQ(files::read(shelf).value_or(""), "comic 10019 added");
        EXPECT_EQ(files::read(log).value_or("").size(), 20u * 1024u);
    }
}

// A disk out of inodes with bytes to spare: each write is written through the reserve's spare files, the
// reserve is not made again while no file could be spared for it (the next write would only draw on it
// again and tell the person again), and it is made whole once files can be made again.
TEST_F(KeptWritesTest, OnADiskOutOfFilesThePersonIsToldOnceWhileReadingGoesOn) {
    constexpr uint64_t kReserve = 256 * 1024;
    disk(2 * kReserve);
    KeptWrites::prepare(kReserve);
    const std::string place = file("Place.txt");
    ASSERT_TRUE(KeptWrites::write(place, "page 1", 0600, true));
    disk(8 << 20, 0);
    for (int page = 2; page <= 6; ++page) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(KeptWrites::write(place, "page " + std::to_string(page), 0600, true));
        timePasses(2 * KeptWrites::kPollSeconds);
    }
    EXPECT_EQ(told_, 1);
    EXPECT_FALSE(KeptWrites::reserveInPlace());
    EXPECT_EQ(files::read(place).value_or(""), "page 6");
    disk(8 << 20, 100);
    timePasses(2 * KeptWrites::kPollSeconds);
    EXPECT_TRUE(KeptWrites::reserveInPlace());
}

// With no file left to make on the disk the next start still hears of a change left unwritten: the
// marker is a byte of a file made when the sandbox was first used.
TEST_F(KeptWritesTest, WithNoFreeInodeAnUnwrittenChangeIsStillKnownAtTheNextStart) {
    const std::string user = file("User.txt");
    EXPECT_TRUE(KeptWrites::write(user, "old", 0600, true));
    disk(1 << 20, 0);
    EXPECT_FALSE(KeptWrites::write(user, "new", 0600, true));
    EXPECT_FALSE(KeptWrites::retry());  // the program's end, the disk still without a file to give
    nextStart();
    EXPECT_TRUE(KeptWrites::leftByLastRun());
    EXPECT_EQ(files::read(user).value_or(""), "old");
}

// A reader of a kept file reads what was kept, not the stale disk; a removal drops what was kept.
TEST_F(KeptWritesTest, AReaderOfAKeptFileReadsTheKeptBytes) {
    const std::string log = file("log.txt"), fresh = file("fresh.txt");
    EXPECT_TRUE(KeptWrites::write(log, "page 1", 0600, true));
    disk(0);
    EXPECT_FALSE(KeptWrites::write(log, "page 1, page 2", 0600, true));
    EXPECT_FALSE(KeptWrites::write(fresh, "first", 0600, true));
    EXPECT_EQ(KeptWrites::read(log).value_or(""), "page 1, page 2");
    EXPECT_EQ(KeptWrites::read(fresh).value_or(""), "first");
    EXPECT_TRUE(KeptWrites::exists(fresh));
    EXPECT_FALSE(files::exists(fresh));

    EXPECT_TRUE(KeptWrites::remove(fresh));
    EXPECT_FALSE(KeptWrites::exists(fresh));
    disk(1 << 20);
    EXPECT_TRUE(KeptWrites::retry());
    EXPECT_FALSE(files::exists(fresh));  // not brought back
    EXPECT_EQ(files::read(log).value_or(""), "page 1, page 2");
}

}  // namespace

namespace {

// Once on a real small file system (a tmpfs the runner mounts, its path in KUV_TEST_SMALL_DISK, e.g.
// `mount -t tmpfs -o size=8m,nr_inodes=64 tmpfs DIR`): the disk is filled to its last byte and inode by
// the test, then the client's records are written, through the reserve, or told at the next start.
class KeptWritesOnASmallDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* dir = std::getenv("KUV_TEST_SMALL_DISK");
        if (!dir || !*dir) GTEST_SKIP() << "KUV_TEST_SMALL_DISK names no small file system";
        dir_ = std::string(dir) + "/kept-test";
        ASSERT_TRUE(files::makeDirectories(dir_));
        Sandbox::setRoot(dir_ + "/home");
        KeptWrites::resetForTests();
        KeptWrites::setFailureListener([this] { ++told_; });
    }
    void TearDown() override {
        if (dir_.empty()) return;
        KeptWrites::setFailureListener({});
        KeptWrites::resetForTests();
        files::removeAll(dir_);
    }
    // Takes every byte and every inode left (files of the test's own, outside the sandbox).
    void fillTheDisk() {
        const std::string filler = dir_ + "/filler";
        ASSERT_TRUE(files::makeDirectories(filler));
        const std::string chunk(64 * 1024, 'f');
        for (;; ++fillers_) {
            const std::string path = filler + "/" + std::to_string(fillers_);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0) break;  // no inode left
            while (::write(fd, chunk.data(), chunk.size()) == ssize_t(chunk.size())) {
            }  // until no byte is left
            ::close(fd);
        }
        ASSERT_LT(files::freeSpace(dir_), 4096u);
    }
    std::string dir_;
    int told_ = 0;
    int fillers_ = 0;  // filler files made so far: a later fill adds new ones
};

TEST_F(KeptWritesOnASmallDiskTest, TheReserveWritesTheRecordsOrTheNextStartIsTold) {
    for (const bool reserve : {true, false}) {
        SCOPED_TRACE(reserve ? "with the reserve" : "without one");
        Sandbox::setRoot(dir_ + (reserve ? "/home1" : "/home2"));
        KeptWrites::resetForTests();
        told_ = 0;
        const std::string user = files::join(Sandbox::documents(), "User.txt");
        ASSERT_TRUE(KeptWrites::write(user, "old", 0600, true));
        if (reserve) KeptWrites::prepare(1 << 20);
        fillTheDisk();
        const std::string record(32 * 1024, 'r');
        EXPECT_EQ(KeptWrites::write(user, record, 0600, true), reserve);
        fillTheDisk();  // the room the reserve gave back is taken, as the disk stays full
        EXPECT_EQ(KeptWrites::write(files::join(Sandbox::documents(), "New.txt"), "new", 0600, true), reserve);
        EXPECT_EQ(told_, 1);
        EXPECT_EQ(KeptWrites::retry(), reserve);  // the end
        KeptWrites::resetForTests();              // the next start, the disk still full
        EXPECT_EQ(KeptWrites::leftByLastRun(), !reserve);
        EXPECT_EQ(files::read(user).value_or(""), reserve ? record : std::string("old"));
        files::removeAll(dir_ + "/filler");
    }
}

}  // namespace
