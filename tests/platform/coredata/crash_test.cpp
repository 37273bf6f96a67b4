// A writer killed in the middle of saving leaves a store whose records are each whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "StoreTestSupport.h"

extern char** environ;

namespace storetest {

namespace {

constexpr const char* kChildEnv = "KUV_STORE_CRASH_WRITER";
constexpr int kPerSave = 3;

std::string fieldFor(const std::string& id, int n) { return std::string(static_cast<size_t>(n % 7 + 1) * 40, 'x') + id; }

// The writer: runs in a fresh process (this test binary, exec'd with the variable set) before
// main(), inserting and saving until it is killed. Each save reports one byte on the pipe.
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
    for (int n = 0;; ++n) {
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

}  // namespace

TEST_F(StoreTest, WriterKilledWhileSavingLeavesAConsistentStore) {
    ASSERT_FALSE(kIsWriter);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    // Everything the child needs is prepared before fork: only exec runs in between.
    std::string envEntry = std::string(kChildEnv) + "=" + path_ + "|" + std::to_string(fds[1]);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(envEntry.data());
    env.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=None.None";
    char* argv[] = {exe, filter, nullptr};

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        execve(exe, argv, env.data());
        _exit(127);
    }
    close(fds[1]);
    // Let it get well into its loop, then kill it without warning.
    int saves = 0;
    char buf[64];
    while (saves < 40) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        saves += static_cast<int>(n);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    ASSERT_GE(saves, 40) << "the writer stopped early, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status));

    Chain c = makeChain();
    ASSERT_TRUE(c.psc->hasStore());
    auto rows = c.root->executeFetchRequest(*all("Bookshelf", {{"chapterCount"}})).objects;
    ASSERT_GE(rows.size(), static_cast<size_t>(saves * kPerSave));
    EXPECT_EQ(0u, rows.size() % kPerSave) << "a save was written in part";
    for (size_t i = 0; i < rows.size(); ++i) {
        auto& o = rows[i];
        int n = static_cast<int>(i) / kPerSave, j = static_cast<int>(i) % kPerSave;
        std::string id = std::to_string(n) + "-" + std::to_string(j);
        ASSERT_EQ(id, o->textValue("comicId"));
        EXPECT_EQ("name " + id, o->textValue("comicName"));
        EXPECT_EQ(fieldFor(id, n), o->textValue("coverUrl"));
        EXPECT_EQ(n * 10 + j, o->integerValue("chapterCount"));
        EXPECT_DOUBLE_EQ(n + 0.5, o->dateValue("updateTime"));
        EXPECT_EQ(n % 2 == 1, o->boolValue("isHasUpdate"));
    }
    // And it takes new writes.
    shelf(c.main, "after");
    saveChainAndWait(c);
    EXPECT_EQ(rows.size() + 1, fetchFromDisk("Bookshelf").size());
}

}  // namespace storetest
