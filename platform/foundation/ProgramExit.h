#pragma once
// The program's end. What the exit waits for is the writing of stored data and nothing else: a
// request, a decode, a merge of the server's shelf or the main thread's own work is abandoned (the
// process ends under it), so no slow server or long task can hold the exit.
//
// Every write of stored data (a store transaction, an atomic file write, a store save queued for its
// queue) holds a SaveScope while it runs. The exit waits, for a bounded time, until none is held and
// then lets no new one start: a write either ends whole before the process ends or never begins.

#include <functional>
#include <memory>

namespace platform {

class SaveScope {
public:
    // Once the exit has finished waiting, a new scope never returns: the process is about to end and
    // the write it guards must not start. A scope opened inside another on the same thread passes.
    SaveScope();
    ~SaveScope();
    SaveScope(const SaveScope&) = delete;
    SaveScope& operator=(const SaveScope&) = delete;
};

// A save queued to run later (a block that writes, given to a queue): it counts as running from now
// until the token is released, when the block has run or was dropped unrun. Like a SaveScope, it never
// returns once the exit has finished waiting.
std::shared_ptr<void> queuedSave();
// The same for what a queue that carries saves is given, which may be work that writes nothing (a sync
// step, a request's answer): once the exit has finished waiting it answers null at once rather than
// hold the thread, and any write in that work still waits for the end at its own SaveScope.
std::shared_ptr<void> queuedSaveUnlessSealed();

// Savers: what keeps a person's changes in memory for a while (a store's main contexts) hands them to
// its writers when asked, as saves counted above. The application asks every saver on its way to the
// background and then holds its background time until no write is running or queued (Application.h),
// since a process in the background may be ended without a word. The saver stays until the token goes.
[[nodiscard]] std::shared_ptr<void> addSaver(std::function<void()> flush);
// Asks every saver to hand its changes on (main thread).
void flushSavers();
// Calls `done` once no write of stored data is running or queued: at once on the calling thread when
// none is, else on the thread whose write ends last (which must not wait for anything there).
void whenNoSaves(std::function<void()> done);

// The exit has begun: long work stops at its next check (its results could not be kept anyway).
bool isProgramExiting();
void beginProgramExit();

// Begins the exit, waits until no SaveScope is held (at most `seconds`) and from then on keeps new ones
// from starting. Answers false when a write was still running or queued at the time-out (it is cut: the
// store's transaction rolls back and an atomic write leaves the old file); what it held is then counted
// as unwritten (KeptWrites, source kUnwrittenAtExitSource), so the next start tells the person.
// Saves that need the main thread (a store step's hop to a main-queue context) run only while its loop
// does: the application's exit waits with the loop turning (Application::finishBeforeExit).
bool finishSavesBeforeExit(double seconds);

// The name under which a save the exit could not wait for is counted as unwritten.
inline constexpr const char* kUnwrittenAtExitSource = "exit";

// The exit's steps at debug level (KUV_LOG_LEVEL=debug: "kuv: exit: <step> at N ms"), each with the
// milliseconds since the first, which also carries the time of day: where an exit's time goes on a busy
// machine, set beside the stop's sending and the process's end (benchmarks/exit_window.sh).
void noteExitStep(const char* step);

// Writes running now (tests).
int savesInFlight();
// Tests: the process goes on after an exit (no scope may be waiting).
void resetProgramExitForTests();

}  // namespace platform
