/*
 * Drives the main run loop from the test thread: posted and delayed tasks, stop and quit, work
 * handed over by other threads, timers and delayed performs. Queued work runs when a test calls
 * runPending, runTurn, runUntil, run or advance, so state can be checked between steps. Tests of
 * exact timing switch to a manual clock that advance() moves, and many measure from its reading at
 * the start. The others use real time, with generous limits where they wait for something to
 * happen.
 */
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::RunLoop;
using platform::Timer;

namespace {

// The loop is shared by the whole process, so each test starts and ends with an empty queue and
// the real clock. Binding comes first, because the loop may have been left to another thread.
class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop().bindToCurrentThread();
        loop().useRealClock();
        loop().reset();
    }
    void TearDown() override {
        // Emptied before the clock is switched back: a switch keeps the remaining delays, and
        // leftover tasks may refer to locals of the finished test.
        loop().reset();
        loop().useRealClock();
    }
    static RunLoop& loop() { return RunLoop::main(); }
};

TEST_F(RunLoopTest, PostedTasksRunInOrder) {
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) loop().post([&seen, i] { seen.push_back(i); });
    EXPECT_EQ(loop().runPending(), 5);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(loop().runPending(), 0);
}

TEST_F(RunLoopTest, RunPendingDoesNotChaseTasksPostedWhileRunning) {
    int runs = 0;
    // Each run posts itself again, so a runPending() that went on until the queue was empty would
    // never return. The copy still queued at the end is dropped by TearDown.
    std::function<void()> again = [&] {
        ++runs;
        loop().post(again);
    };
    loop().post(again);
    EXPECT_EQ(loop().runPending(), 1);
    EXPECT_EQ(loop().runPending(), 1);
    EXPECT_EQ(runs, 2);
}

TEST_F(RunLoopTest, RunUntilWakesForPostFromAnotherThread) {
    // A plain bool is enough: the posted task sets it and the predicate reads it, both on the main
    // thread. The poster thread merely hands over the reference.
    bool done = false;
    // Posts an empty task, so the loop may wake with the predicate still false and has to go on
    // waiting.
    std::thread worker([] { platform::dispatchMain([] {}); });
    std::thread poster([&done] { platform::dispatchMain([&done] { done = true; }); });
    EXPECT_TRUE(loop().runUntil([&] { return done; }, 5.0));
    worker.join();
    poster.join();
    EXPECT_TRUE(loop().isMainThread());
}

TEST_F(RunLoopTest, RunUntilTimesOutWhenNothingHappens) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loop().runUntil([] { return false; }, 0.05));
    // Guards against giving up early, for example by returning as soon as the queue is found
    // empty.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST_F(RunLoopTest, ManualClockFiresDelayedWorkInTimeOrderAtItsDueTime) {
    loop().useManualClock();
    double t0 = loop().clockSeconds();
    std::vector<std::pair<int, double>> seen;
    // Makes a task that notes its tag and the time since t0. The tag is copied because the
    // parameter is gone by the time the task runs.
    auto record = [&](int tag) { return [&, tag] { seen.emplace_back(tag, loop().clockSeconds() - t0); }; };
    loop().postAfter(3, record(3));
    loop().postAfter(1, record(1));
    loop().postAfter(2, [&, record] {
        record(2)();
        // Posted at 2, so this falls due at 2.5, inside the window that ends at 4, and must run
        // before the task due at 3. The next one falls due at 7.
        loop().postAfter(0.5, record(25));  // falls due inside the window
        loop().postAfter(5, record(7));     // does not
    });
    // The clock stops at each due time on the way, so a task reads its own due time and not 4.
    loop().advance(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].first, 1);
    EXPECT_DOUBLE_EQ(seen[0].second, 1);
    EXPECT_EQ(seen[1].first, 2);
    EXPECT_DOUBLE_EQ(seen[1].second, 2);
    EXPECT_EQ(seen[2].first, 25);
    EXPECT_DOUBLE_EQ(seen[2].second, 2.5);
    EXPECT_EQ(seen[3].first, 3);
    EXPECT_DOUBLE_EQ(seen[3].second, 3);
    EXPECT_DOUBLE_EQ(loop().clockSeconds() - t0, 4);
    // From 4 to 7, just reaching the task that was posted at 2 with a delay of 5.
    loop().advance(3);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[4].first, 7);
}

TEST_F(RunLoopTest, ManualStepsThatAddUpToADelayReachIt) {
    // Whatever the clock reads, steps summing to a delay fire what falls due at its end, and not before.
    loop().useManualClock();
    // The clock is not put back between passes, so its reading keeps growing, by steps of up to
    // 2^23 seconds.
    for (int start = 0; start < 40; ++start) {
        loop().advance(double(1 << (start % 24)) + 0.123 * start);  // readings of many magnitudes
        bool fired = false;
        // At large readings 0.3 added at once and 0.29 plus 0.01 added in turn can round to
        // different doubles. A bare comparison of due time and clock could then leave the task
        // waiting.
        loop().postAfter(0.3, [&] { fired = true; });
        loop().advance(0.29);
        ASSERT_FALSE(fired) << "start " << start;
        loop().advance(0.01);
        ASSERT_TRUE(fired) << "start " << start;
    }
}

TEST_F(RunLoopTest, RealDelayedTaskWakesRunUntil) {
    bool fired = false;
    platform::dispatchAfter(0.02, [&] { fired = true; });
    // A delayed task runs from the loop, never inside the call that schedules it.
    EXPECT_FALSE(fired);
    EXPECT_TRUE(loop().runUntil([&] { return fired; }, 5.0));
}

TEST_F(RunLoopTest, RunReturnsAfterStopAndKeepsRunningPostedWork) {
    std::vector<int> seen;
    loop().post([&] { seen.push_back(1); });
    loop().postAfter(0.01, [&] {
        seen.push_back(2);
        loop().stop();
    });
    std::thread other([&] { loop().post([&] { seen.push_back(3); }); });
    // Joined before run() starts, so task 3 is surely queued behind task 1 and does not race with
    // the stop.
    other.join();
    loop().run();
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 2}));
}

// A stop is heard between two tasks of the loop's turn, the rest of the queue waiting for the next run
// (a window's close or a signal does not wait for the launch's whole batch), and a turn bounded in time
// leaves the rest for the next turn once its time is used; runPending() alone (a test's, an end waiting for
// its saves) still runs what is ready whatever a task asked.
TEST_F(RunLoopTest, AStopOrATurnsTimeEndsTheTurnBetweenTwoTasks) {
    std::vector<int> seen;
    loop().post([&] {
        seen.push_back(1);
        loop().stop();
    });
    loop().post([&] { seen.push_back(2); });
    loop().postAfter(0, [&] { seen.push_back(3); });
    // The stop takes effect after task 1. Tasks 2 and 3 stay queued, and the next run() does them
    // before it reaches the new stop.
    loop().run();
    EXPECT_EQ(seen, (std::vector<int>{1}));
    loop().post([&] { loop().stop(); });
    loop().run();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

    struct Case {
        double seconds;
        int firstTurn;
    };
    // A limit of 0 still runs one task, so a turn always makes progress when work is ready. A
    // negative limit means no limit, and 3600 seconds is simply not used up.
    for (const Case& c : {Case{0, 1}, Case{-1, 3}, Case{3600, 3}}) {
        seen.clear();
        for (int i = 1; i <= 3; ++i) loop().post([&seen, i] { seen.push_back(i); });
        EXPECT_EQ(loop().runTurn(c.seconds), c.firstTurn) << c.seconds;
        EXPECT_EQ(int(seen.size()), c.firstTurn) << c.seconds;
        // An unlimited turn picks up the remainder: two tasks after the limit of 0, none after the
        // others.
        EXPECT_EQ(loop().runTurn(-1), 3 - c.firstTurn) << c.seconds;
        EXPECT_EQ(seen, (std::vector<int>{1, 2, 3})) << c.seconds;
    }

    seen.clear();
    loop().post([&] {
        seen.push_back(1);
        loop().stop();
    });
    loop().post([&] { seen.push_back(2); });
    // Both tasks run in spite of the stop, which is not lost but stays pending for whoever asks
    // next.
    EXPECT_EQ(loop().runPending(), 2);
    EXPECT_TRUE(loop().stopPending());
    EXPECT_EQ(loop().runTurn(-1), 0);
    // Taking the request also clears it, as the check below shows.
    EXPECT_TRUE(loop().takeStopRequest());
    EXPECT_FALSE(loop().stopPending());
}

// The program's end: a quit asked for from another thread before the loop runs is not forgotten, and
// one asked for by a task ends the loop at the next task, leaving the rest of the queue unrun.
TEST_F(RunLoopTest, QuitEndsTheLoopAtTheNextTaskEvenBeforeItRuns) {
    std::vector<int> seen;
    loop().post([&] { seen.push_back(1); });
    // Asked for and joined before run() starts. A loop that cleared the flag on entry would run
    // task 1 and then wait for work that never comes.
    std::thread other([&] { loop().quit(); });
    other.join();
    loop().run();
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(loop().isQuitting());

    // Quitting outlasts run() and is cleared by reset(), which also drops task 1; otherwise 1
    // would turn up in the list below.
    loop().reset();
    EXPECT_FALSE(loop().isQuitting());
    loop().post([&] {
        seen.push_back(2);
        loop().quit();
    });
    loop().post([&] { seen.push_back(3); });
    loop().postAfter(0, [&] { seen.push_back(4); });
    loop().run();
    EXPECT_EQ(seen, (std::vector<int>{2}));
}

TEST_F(RunLoopTest, DispatchMainSyncRunsAtOnceOnMainAndWaitsFromOtherThreads) {
    int order = 0;
    // On the main thread the block runs inside the call. Queueing it and waiting would block the
    // very thread that has to run it.
    EXPECT_TRUE(platform::dispatchMainSync([&] { order = 1; }));
    EXPECT_EQ(order, 1);

    std::atomic<bool> returned{false};
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&] {
        EXPECT_TRUE(platform::dispatchMainSync([&] { ranOnMain = loop().isMainThread(); }));
        returned = true;
    });
    // The worker is blocked until the loop runs its block, so the loop has to turn here before the
    // join; joining first would hang.
    EXPECT_TRUE(loop().runUntil([&] { return returned.load(); }, 5.0));
    worker.join();
    EXPECT_TRUE(ranOnMain.load());
}

TEST_F(RunLoopTest, WeakMainDispatchIsDroppedWhenTargetIsGone) {
    struct Screen {
        int replies = 0;
    };
    auto alive = std::make_shared<Screen>();
    auto freed = std::make_shared<Screen>();
    std::weak_ptr<Screen> watch = freed;
    platform::dispatchMainWeak(alive, [](Screen& s) { ++s.replies; });
    platform::dispatchMainWeak(freed, [](Screen& s) { ++s.replies; });
    freed.reset();
    EXPECT_TRUE(watch.expired());  // the queued call does not keep it alive
    // Both queued calls count as run, although the second finds its target gone and does nothing.
    EXPECT_EQ(loop().runPending(), 2);
    EXPECT_EQ(alive->replies, 1);
}

TEST_F(RunLoopTest, ZeroDelayKeepsPostOrderAndAdvanceNeedsManualClock) {
    std::vector<int> seen;
    loop().post([&] { seen.push_back(1); });
    // A zero delay takes its place in the same order as plain posts, between 1 and 3.
    loop().postAfter(0, [&] { seen.push_back(2); });
    loop().post([&] { seen.push_back(3); });
    loop().advance(1);  // real clock: ignored, nothing runs
    EXPECT_TRUE(seen.empty());
    loop().runPending();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunLoopTest, ThrowingTaskIsReportedAndTheLoopGoesOn) {
    bool after = false;
    loop().post([] { throw std::runtime_error("bad reply"); });
    loop().post([&] { after = true; });
    // The throwing task is counted like any other, and its exception does not leave runPending().
    EXPECT_EQ(loop().runPending(), 2);
    EXPECT_TRUE(after);
}

TEST_F(RunLoopTest, SwitchingClocksKeepsRemainingDelays) {
    loop().useManualClock();
    EXPECT_TRUE(loop().hasManualClock());
    bool fired = false;
    loop().postAfter(0.05, [&] { fired = true; });
    // The limit of runUntil() is measured in real time even under the manual clock; otherwise this
    // wait would not end.
    EXPECT_FALSE(loop().runUntil([&] { return fired; }, 0.1));  // manual time stands still
    // The 0.05 seconds still to go are carried over to the real clock. Keeping the bare due time
    // would compare readings of two unrelated clocks.
    loop().useRealClock();
    EXPECT_FALSE(loop().hasManualClock());
    EXPECT_TRUE(loop().runUntil([&] { return fired; }, 5.0));
}

TEST_F(RunLoopTest, NowFollowsTheManualClock) {
    loop().useManualClock();
    double before = platform::now();
    EXPECT_GT(before, 1.6e9);  // seconds since 1970
    loop().advance(90);
    // Not an exact comparison: doubles of this size, above 1.6e9, lie about 2.4e-7 apart, so the
    // difference can be off by a rounding step.
    EXPECT_NEAR(platform::now() - before, 90, 1e-6);
}

TEST_F(RunLoopTest, ResetDropsQueuedWorkAndTimers) {
    loop().useManualClock();
    int ran = 0;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    loop().post([&] { ++ran; });
    loop().postAfter(1, [&] { ++ran; });
    // The timer's callback becomes the last holder of captured once the test lets go of it.
    auto timer = Timer::scheduled(1, true, [captured](Timer&) {});
    captured.reset();
    loop().reset();
    EXPECT_FALSE(timer->isValid());
    // The callback is released although the test still holds the timer itself, so reset() ends
    // timers and does not just forget them.
    EXPECT_TRUE(watch.expired());
    loop().advance(5);
    EXPECT_EQ(loop().runPending(), 0);
    EXPECT_EQ(ran, 0);
}

// ---- timers ----

TEST_F(RunLoopTest, RepeatingTimerFiresOncePerPeriodUntilInvalidated) {
    loop().useManualClock();
    double t0 = loop().clockSeconds();
    std::vector<double> at;
    auto timer = Timer::scheduled(2.0, true, [&](Timer&) { at.push_back(loop().clockSeconds() - t0); });
    EXPECT_TRUE(timer->isValid());
    EXPECT_DOUBLE_EQ(timer->interval(), 2.0);
    loop().advance(1.9);
    EXPECT_TRUE(at.empty());
    // From 1.9 to 10 in one step. Periods that were passed over are not merged: each fires at its
    // own time, including the one due exactly at the end.
    loop().advance(8.1);  // t = 10: five periods
    EXPECT_EQ(at, (std::vector<double>{2, 4, 6, 8, 10}));
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    loop().advance(10);
    EXPECT_EQ(at.size(), 5u);
}

TEST_F(RunLoopTest, OneShotTimerFiresOnceThenIsInvalid) {
    loop().useManualClock();
    int fired = 0;
    bool validInside = false;
    auto timer = Timer::scheduled(0.355, false, [&](Timer& t) {
        ++fired;
        // The timer still counts as valid during its only firing and becomes invalid after the
        // callback has returned.
        validInside = t.isValid();
    });
    loop().advance(0.35);
    EXPECT_EQ(fired, 0);
    // Now at 0.36, just past the due time of 0.355.
    loop().advance(0.01);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(validInside);
    EXPECT_FALSE(timer->isValid());
    loop().advance(5);
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, TimerKeepsItsCallbackAliveUntilInvalidated) {
    loop().useManualClock();
    struct Target {
        int ticks = 0;
    };
    auto target = std::make_shared<Target>();
    std::weak_ptr<Target> watch = target;
    // The returned pointer is kept only weakly, so the loop becomes the timer's sole owner when
    // this statement ends.
    std::weak_ptr<Timer> timerWatch = Timer::scheduled(1, true, [target](Timer&) { ++target->ticks; });
    target.reset();
    // Nobody but the loop holds the timer, and the timer holds its target.
    loop().advance(3);
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(watch.lock()->ticks, 3);
    ASSERT_FALSE(timerWatch.expired());
    // lock() holds the timer just for this statement. Once invalidated, the loop lets it go and
    // the timer releases its target, so both weak pointers expire.
    timerWatch.lock()->invalidate();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(timerWatch.expired());
}

TEST_F(RunLoopTest, TimerCanInvalidateItselfWhileFiring) {
    loop().useManualClock();
    int fired = 0;
    auto holder = std::make_shared<int>(0);
    std::weak_ptr<int> watch = holder;
    // The callback holds the last reference to holder and ends its own timer, so it must not be
    // destroyed before its call has returned.
    std::weak_ptr<Timer> weakTimer = Timer::scheduled(1, true, [&fired, holder](Timer& t) {
        if (++fired == 2) t.invalidate();
    });
    holder.reset();
    // Long enough for ten firings, so stopping at two is the timer's own doing.
    loop().advance(10);
    EXPECT_EQ(fired, 2);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(weakTimer.expired());
}

TEST_F(RunLoopTest, FireRunsNowWithoutChangingTheSchedule) {
    loop().useManualClock();
    int fired = 0;
    auto timer = Timer::scheduled(1, true, [&](Timer&) { ++fired; });
    // An extra call at time 0. The regular one at 1 still comes, which makes two.
    timer->fire();
    EXPECT_EQ(fired, 1);
    loop().advance(1);
    EXPECT_EQ(fired, 2);
    timer->invalidate();
    timer->fire();  // an invalid timer does nothing
    EXPECT_EQ(fired, 2);
}

TEST_F(RunLoopTest, TimersAndDelayedTasksInterleaveByDueTime) {
    loop().useManualClock();
    std::vector<std::string> seen;
    auto timer = Timer::scheduled(1, true, [&](Timer&) { seen.push_back("tick"); });
    loop().postAfter(1.5, [&] { seen.push_back("task"); });
    loop().postAfter(1.0, [&] { seen.push_back("same-time"); });  // after the timer: later sequence
    loop().advance(2);
    // The timer falls due at 1 and 2, the tasks at 1 and 1.5. With equal due times the one
    // scheduled first goes first.
    EXPECT_EQ(seen, (std::vector<std::string>{"tick", "same-time", "task", "tick"}));
    timer->invalidate();
}

TEST_F(RunLoopTest, RealTimeRepeatingTimerFires) {
    int fired = 0;
    auto timer = Timer::scheduled(0.005, true, [&](Timer&) { ++fired; });
    // Asks for at least three, so a further firing before the predicate is read does no harm.
    EXPECT_TRUE(loop().runUntil([&] { return fired >= 3; }, 5.0));
    timer->invalidate();
}

// ---- delayed performs ----

struct Page {
    std::vector<std::string> calls;
};

TEST_F(RunLoopTest, DelayedPerformsFireInTimeOrder) {
    loop().useManualClock();
    auto page = std::make_shared<Page>();
    // The tasks use a raw pointer so that they do not keep the page alive. That holds because a
    // perform is dropped once its target is gone.
    Page* p = page.get();
    platform::performAfterDelay(page, "showNext", "", 0.4, [p] { p->calls.push_back("next@0.4"); });
    platform::performAfterDelay(page, "showLast", "", 0.2, [p] { p->calls.push_back("last@0.2"); });
    // Same target and operation as the first perform but a different argument. Neither replaces
    // the other.
    platform::performAfterDelay(page, "showNext", "2", 0.3, [p] { p->calls.push_back("next2@0.3"); });
    loop().advance(1);
    EXPECT_EQ(page->calls, (std::vector<std::string>{"last@0.2", "next2@0.3", "next@0.4"}));
}

TEST_F(RunLoopTest, CancelPreviousPerformRemovesExactlyTheMatchingCalls) {
    loop().useManualClock();
    auto page = std::make_shared<Page>();
    auto other = std::make_shared<Page>();
    Page* p = page.get();
    Page* o = other.get();
    struct Case {
        std::shared_ptr<Page> target;
        const char* op;
        const char* arg;
        const char* tag;
    };
    // Two identical entries, then ones that differ from them in argument, in operation or in
    // target, to show that a cancel compares all three.
    const Case cases[] = {
        {page, "step", "", "step"},         {page, "step", "", "step-again"}, {page, "step", "1", "step-1"},
        {page, "other", "", "other"},       {other, "step", "", "o-step"},
    };
    for (const auto& c : cases) {
        Page* sink = c.target == page ? p : o;
        std::string tag = c.tag;
        platform::performAfterDelay(c.target, c.op, c.arg, 0.2, [sink, tag] { sink->calls.push_back(tag); });
    }
    // Removes both matching entries, not just the first. The cancel after it matches nothing and
    // changes nothing.
    platform::cancelPreviousPerform(page.get(), "step", "");
    platform::cancelPreviousPerform(page.get(), "missing", "");
    loop().advance(1);
    EXPECT_EQ(page->calls, (std::vector<std::string>{"step-1", "other"}));
    EXPECT_EQ(other->calls, (std::vector<std::string>{"o-step"}));

    platform::performAfterDelay(page, "a", "", 0.2, [p] { p->calls.push_back("a"); });
    platform::performAfterDelay(page, "b", "x", 0.2, [p] { p->calls.push_back("b"); });
    platform::performAfterDelay(other, "a", "", 0.2, [o] { o->calls.push_back("a"); });
    // Goes by target alone: "a" and "b" are both dropped whatever their argument, while the other
    // page keeps its own "a".
    platform::cancelPreviousPerformAll(page.get());
    loop().advance(1);
    // Still the two calls from the first half.
    EXPECT_EQ(page->calls.size(), 2u);
    EXPECT_EQ(other->calls, (std::vector<std::string>{"o-step", "a"}));
}

TEST_F(RunLoopTest, DelayedPerformIsDroppedWhenItsTargetIsGone) {
    loop().useManualClock();
    int ran = 0;
    auto page = std::make_shared<Page>();
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    // The task owns captured by value, so the weak pointer shows whether the dropped task was
    // really freed and not merely skipped.
    platform::performAfterDelay(page, "step", "", 0.2, [&ran, captured] { ++ran; });
    captured.reset();
    // The page goes before the 0.2 seconds are up, so the waiting perform did not keep it alive.
    page.reset();
    loop().advance(1);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(watch.expired());
    platform::performAfterDelay(nullptr, "step", "", 0.2, [&ran] { ++ran; });  // nil target: nothing
    loop().advance(1);
    EXPECT_EQ(ran, 0);
}

}  // namespace
