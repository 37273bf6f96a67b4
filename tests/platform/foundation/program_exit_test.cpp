#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform;

namespace {

class ProgramExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        // What the exit counts as unwritten is marked in the sandbox, for the next start.
        char tmpl[] = "/tmp/kuv-exit-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        Sandbox::setRoot(dir_ + "/home");
        KeptWrites::resetForTests();
    }
    void TearDown() override {
        resetProgramExitForTests();
        if (other.joinable()) other.join();
        RunLoop::main().reset();
        waitForPoolIdle(10);
        files::removeAll(dir_);
        KeptWrites::resetForTests();
    }
    // As the next process finds the sandbox.
    static bool nextStartIsTold() {
        KeptWrites::resetForTests();
        return KeptWrites::leftByLastRun();
    }
    static bool waitFor(const std::function<bool()>& pred) { return RunLoop::main().runUntil(pred, 10); }

    std::thread other;
    std::string dir_;
};

// The exit waits for a write under way on another thread, and only for that: it returns once the write
// has ended, and long work sees the exit begin meanwhile.
TEST_F(ProgramExitTest, TheExitWaitsForAWriteUnderWayAndNothingElse) {
    std::atomic<bool> writing{false}, release{false}, written{false};
    other = std::thread([&] {
        SaveScope saving;
        SaveScope nested;  // a write inside a write counts once
        writing = true;
        while (!release) std::this_thread::yield();
        written = true;
    });
    ASSERT_TRUE(waitFor([&] { return writing.load(); }));
    EXPECT_EQ(savesInFlight(), 1);
    EXPECT_FALSE(isProgramExiting());

    std::atomic<bool> finished{false}, inTime{false};
    std::thread exit([&] {
        inTime = finishSavesBeforeExit(10);
        finished = true;
    });
    ASSERT_TRUE(waitFor([] { return isProgramExiting(); }));
    EXPECT_FALSE(finished.load());
    release = true;
    exit.join();
    EXPECT_TRUE(inTime.load());
    EXPECT_TRUE(written.load());
    EXPECT_EQ(savesInFlight(), 0);
}

// A save handed to a queue keeps the exit waiting until it has run, or until it is dropped unrun.
TEST_F(ProgramExitTest, AQueuedSaveHoldsTheExitUntilItRunsOrIsDropped) {
    auto queue = DispatchQueue::serial("test.exit");
    std::atomic<bool> release{false}, ran{false};
    queue->async([&] {
        while (!release) std::this_thread::yield();
    });
    queue->async([&, save = queuedSave()] { ran = true; });
    auto dropped = queuedSave();
    EXPECT_EQ(savesInFlight(), 2);

    std::atomic<bool> finished{false};
    std::thread exit([&] {
        finishSavesBeforeExit(10);
        finished = true;
    });
    ASSERT_TRUE(waitFor([] { return isProgramExiting(); }));
    release = true;
    ASSERT_TRUE(waitFor([] { return savesInFlight() == 1; }));
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(finished.load());
    dropped.reset();
    exit.join();
    EXPECT_TRUE(finished.load());
    waitForPoolIdle(10);
}

// A write that outlasts the bound is left behind (the caller ends the process under it), and once the
// exit has waited no new write starts: it waits for the end instead of being cut half-way.
TEST_F(ProgramExitTest, AfterTheBoundTheExitGoesOnAndNoNewWriteStarts) {
    std::atomic<bool> writing{false}, release{false};
    std::thread slow([&] {
        SaveScope saving;
        writing = true;
        while (!release) std::this_thread::yield();
    });
    ASSERT_TRUE(waitFor([&] { return writing.load(); }));
    EXPECT_FALSE(finishSavesBeforeExit(0.05));
    release = true;
    slow.join();

    std::atomic<bool> started{false};
    other = std::thread([&] {
        SaveScope saving;
        started = true;
    });
    EXPECT_FALSE(RunLoop::main().runUntil([&] { return started.load(); }, 0.2));
    resetProgramExitForTests();  // tests go on after an exit: the waiting write starts
    other.join();
    EXPECT_TRUE(started.load());
    EXPECT_FALSE(isProgramExiting());
    // The write left behind is gone with the process: the next start (a process of its own, so after
    // the exit's gate) says so.
    EXPECT_TRUE(nextStartIsTold());
}

// A queue that carries saves counts each block and operation given to it as a queued save, whoever
// queued it; the word that no save is left comes once the last of them has run, and a saver is asked
// to hand on its changes until its token goes.
TEST_F(ProgramExitTest, AQueueThatCarriesSavesCountsWhatItIsGivenAndTheLastOneTellsTheWaiter) {
    auto serial = SavesQueue::make("test.saves");
    auto operations = SavesOperationQueue::create(1, "test.saves.operations");
    auto plain = DispatchQueue::serial("test.plain");
    std::atomic<bool> release{false};
    auto hold = [&] {
        while (!release) std::this_thread::yield();
    };
    serial->async(hold);
    operations->addOperationWithBlock(hold);
    plain->async(hold);  // carries no saves: not counted
    EXPECT_EQ(savesInFlight(), 2);

    std::atomic<int> told{0};
    whenNoSaves([&] { ++told; });
    EXPECT_EQ(told.load(), 0);
    int flushes = 0;
    auto saver = addSaver([&] { ++flushes; });
    flushSavers();
    EXPECT_EQ(flushes, 1);

    release = true;
    ASSERT_TRUE(waitFor([&] { return told.load() == 1; }));
    EXPECT_EQ(savesInFlight(), 0);
    whenNoSaves([&] { ++told; });  // none left: told at once
    EXPECT_EQ(told.load(), 2);
    saver.reset();
    flushSavers();
    EXPECT_EQ(flushes, 1);
    waitForPoolIdle(10);
}

// A write that ends within the exit's wait leaves nothing to tell.
TEST_F(ProgramExitTest, AWriteEndedInTimeLeavesNothingToTell) {
    std::atomic<bool> writing{false}, release{false};
    other = std::thread([&] {
        SaveScope saving;
        writing = true;
        while (!release) std::this_thread::yield();
    });
    ASSERT_TRUE(waitFor([&] { return writing.load(); }));
    release = true;
    EXPECT_TRUE(finishSavesBeforeExit(30));
    EXPECT_FALSE(nextStartIsTold());
}

// Once the exit has closed the main loop, a hop to it is dropped unrun and says so: the caller cannot
// take it for done. Dropped from a queue that carries saves (a store step on its way to a main-queue
// context), what it was to write is counted as unwritten; another thread's hop (a read, a screen's
// state) counts nothing.
TEST_F(ProgramExitTest, AHopToTheClosedMainLoopSaysItDidNotRunAndASavesHopIsToldAtTheNextStart) {
    struct Case {
        const char* what;
        bool carriesSaves;
    } cases[] = {{"a queue that carries saves", true}, {"a plain queue", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string label = std::string("test.hop.") + (c.carriesSaves ? "saves" : "plain");
        std::shared_ptr<DispatchQueue> queue;
        if (c.carriesSaves)
            queue = SavesQueue::make(label);
        else
            queue = DispatchQueue::serial(label);
        std::atomic<bool> closed{false}, returned{false}, answer{true}, ran{false};
        queue->async([&] {
            while (!closed) std::this_thread::yield();
            answer = dispatchMainSync([&] { ran = true; });
            returned = true;
        });
        RunLoop::main().close();
        closed = true;
        ASSERT_TRUE(waitFor([&] { return returned.load(); }));
        EXPECT_FALSE(answer.load());
        EXPECT_FALSE(ran.load());
        EXPECT_EQ(nextStartIsTold(), c.carriesSaves);
        RunLoop::main().reset();
    }
    // A loop reset between tests drops a hop too, but no exit lost anything.
    auto queue = SavesQueue::make("test.hop.reset");
    std::atomic<bool> returned{false}, answer{true};
    queue->async([&] {
        answer = dispatchMainSync([] {});
        returned = true;
    });
    while (RunLoop::main().secondsUntilNextWork() != 0) std::this_thread::yield();  // posted, not run
    RunLoop::main().reset();
    while (!returned) std::this_thread::yield();
    EXPECT_FALSE(answer.load());
    EXPECT_FALSE(nextStartIsTold());
}

}  // namespace
