// Writes of the client's records on a disk that fills up: a file-size limit cuts every write past its
// first kilobyte, as a full disk does part-way through a write.
#include "platform/foundation/KeptWrites.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"

using platform::KeptWrites;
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
        KeptWrites::resetForTests();
        KeptWrites::setFailureListener([this] { ++told_; });
    }
    void TearDown() override {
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

}  // namespace
