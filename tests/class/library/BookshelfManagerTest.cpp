// The in-memory shelf's reload: where it runs and what it tells.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <thread>

#include "class/common/Notices.h"
#include "class/store/Bookshelf1.h"
#include "class/store/BookshelfManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

using platform::NotificationCenter;
using platform::RunLoop;

namespace {

// Observes the shelf's change notification, counting posts and noting whether the latest one came
// on the main thread.
class BookshelfManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A sandbox of its own: the shelf's store must never be the user's.
        char tmpl[] = "/tmp/kuv-shelf-XXXXXX";
        // mkdtemp writes the final name into its argument, so tmpl must be a writable array and
        // not a literal.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        platform::Sandbox::setRoot(dir + "/home");
        // Makes the thread running the test count as the main one, which the thread checks below
        // rely on. The reset then drops work left by earlier tests.
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        token = kBookshelfLatestCountChanged.observe([this] {
                ++posts;
                onMain = RunLoop::main().isMainThread();
            });
    }
    // The observer goes first because it captures this fixture. Pool work is waited for before the
    // folder is deleted, so that nothing is still using the sandbox.
    void TearDown() override {
        NotificationCenter::defaultCenter().removeToken(token);
        RunLoop::main().reset();
        platform::waitForPoolIdle();
        platform::files::removeAll(dir);
    }
    std::string dir;
    uint64_t token = 0;
    int posts = 0;
    bool onMain = false;
};

TEST_F(BookshelfManagerTest, ReloadOnTheMainThreadRecountsBeforeReturning) {
    auto shelf = std::make_shared<BookshelfManager>();
    EXPECT_TRUE(shelf->getAllBookshelf().empty());
    shelf->getAllBookshelfFromDB();
    // The loop has not been turned, so a count of 1 shows that the reload ran within the call.
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(shelf->getAllBookshelf().empty());  // the stored shelves are empty until the store arrives
    EXPECT_EQ(shelf->latestCount(), 0);
    EXPECT_EQ(shelf->backTmpShelfCount(), 0);
}

TEST_F(BookshelfManagerTest, ReloadFromAnotherThreadIsQueuedOnTheMainThread) {
    auto shelf = std::make_shared<BookshelfManager>();
    // After the join the request has been made but the main loop has not run, hence the count of 0
    // that follows.
    std::thread([shelf] { shelf->getAllBookshelfFromDB(); }).join();
    EXPECT_EQ(posts, 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return posts == 1; }, 5));
    EXPECT_TRUE(onMain);
}

TEST_F(BookshelfManagerTest, AQueuedReloadOfAManagerThatWentAwayIsDropped) {
    auto shelf = std::make_shared<BookshelfManager>();
    std::thread([shelf] { shelf->getAllBookshelfFromDB(); }).join();
    // The thread and its captured copy are gone, so this drops the test's last reference. The
    // queued reload must not keep the manager alive.
    shelf.reset();
    RunLoop::main().runPending();
    EXPECT_EQ(posts, 0);
}

}  // namespace
