#include "platform/foundation/KeptWrites.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

// The marker: one byte, '1' while something is unwritten, '0' otherwise. Made when a sandbox is first
// used (while a new file can still be made) and from then on only written in place.
constexpr const char* kMarkerName = "Unwritten";
// Markers of earlier versions: one empty file per writer, made at the failure.
constexpr const char* kOldMarkerPrefix = "Unkept-";
constexpr const char* kReserveName = "Reserve";
// Empty files set aside with the reserve: on a disk without a free inode, each atomic write needs one
// for its temporary file (given back by the file it replaces) and each new record keeps one.
constexpr int kSpareFiles = 8;
// Room a retry wants beyond the bytes it writes (the temporary's folder entry, a block's rounding).
constexpr uint64_t kSlack = 64 * 1024;
// The reserve is handed over a piece at a time, never whole: room given back to a full disk is anyone's,
// and another program filling it meanwhile must leave the rest for the client's later writes and its
// end. A kept write takes at least an eighth of it, a store save (whose journal may grow by up to a
// megabyte) at least a quarter, each with one spare file.
constexpr uint64_t kBlock = 4096;

struct Kept {
    std::string bytes;
    unsigned mode = 0600;
    bool durable = true;
};

struct State {
    std::mutex mutex;
    bool read = false;        // the markers of the sandbox have been read
    uint64_t generation = 0;  // of the sandbox the state belongs to
    bool lastRunLeft = false;
    bool lastRunTakenForNotice = false;
    bool markerFile = false;  // the marker file stands, to be written in place
    bool markerOn = false;    // what it says now
    std::map<std::string, Kept> kept;
    std::map<std::string, std::function<void()>> failedSources;  // with the way to try each again
    bool told = false;
    std::function<void()> listener;
    uint64_t reserveBytes = 0;  // 0: no reserve is wanted (prepare not called in this sandbox)
    uint64_t reserveLeft = 0;   // the reserve file's bytes still held
    int sparesLeft = 0;         // its spare files still held
    bool pollAsked = false;  // a poll is running or asked for on the main loop
};

State& state() {
    static auto* s = new State();  // used up to the process's end, also by the exit's last try
    return *s;
}

std::string markerPath() { return files::join(Sandbox::library(), kMarkerName); }
std::string reservePath() { return files::join(Sandbox::library(), kReserveName); }

bool forWantOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// With the mutex held: a new sandbox (tests) starts afresh; the first use in a sandbox reads and clears
// the marker the run before left there, before this run says anything in it.
void ensureSandboxLocked(State& s) {
    const uint64_t generation = Sandbox::generation();
    if (s.read && s.generation == generation) return;
    s.read = true;
    s.generation = generation;
    s.kept.clear();
    s.failedSources.clear();
    s.told = false;
    s.lastRunLeft = false;
    s.lastRunTakenForNotice = false;
    s.markerOn = false;
    s.reserveBytes = 0;
    s.reserveLeft = 0;
    s.sparesLeft = 0;
    s.pollAsked = false;  // a timer still running asks nothing twice (pollTimer)
    const std::string prefix = kOldMarkerPrefix;
    for (const auto& entry : files::list(Sandbox::library())) {
        if (entry.isDirectory || entry.name.compare(0, prefix.size(), prefix) != 0) continue;
        s.lastRunLeft = true;
        files::removeFile(entry.path);
    }
    const auto marker = files::read(markerPath());
    if (marker && marker->size() == 1) {
        if (*marker == "1") s.lastRunLeft = true;
        s.markerFile = *marker == "0" || files::overwriteInPlace(markerPath(), 0, "0");
    } else {
        if (marker && !marker->empty() && (*marker)[0] == '1') s.lastRunLeft = true;
        s.markerFile = files::writeAtomic(markerPath(), "0", 0600, true);
    }
}

bool unwrittenLocked(const State& s) { return !s.kept.empty() || !s.failedSources.empty(); }

// With the mutex held: the marker says what is so now. In place, so it needs neither a new file nor
// space; only a sandbox whose marker could not be made at its first use falls back to making one.
void updateMarkerLocked(State& s) {
    const bool on = unwrittenLocked(s);
    if (on == s.markerOn) return;
    const char* byte = on ? "1" : "0";
    const std::string empty = files::join(Sandbox::library(), std::string(kOldMarkerPrefix) + "files");
    if (!on) files::removeFile(empty);  // the fallback below, if it was made
    if (s.markerFile && files::overwriteInPlace(markerPath(), 0, byte)) {
        s.markerOn = on;
        return;
    }
    s.markerFile = files::writeAtomic(markerPath(), byte, 0600, true);
    if (s.markerFile) {
        s.markerOn = on;
        return;
    }
    // No byte may be written at all (a file-size limit): an empty file says the same, needing only an inode.
    if (on ? files::writeAtomic(empty, std::string(), 0600, true) : files::removeFile(empty))
        s.markerOn = on;
    else if (on)
        log(LogLevel::Error, "kept writes: the marker could not be set; an unwritten change may go untold");
}

// With the mutex held: the person is told once, until everything is written again. The listener runs
// outside the mutex, so it may call back in.
std::function<void()> tellLocked(State& s) {
    if (s.told) return {};
    s.told = true;
    return s.listener;
}

std::string sparePath(int i) { return reservePath() + "." + std::to_string(i); }

bool reserveWholeLocked(const State& s) {
    return s.reserveBytes > 0 && s.reserveLeft >= s.reserveBytes && s.sparesLeft >= kSpareFiles;
}

// With the mutex held: the reserve, its space and its spare files, made whole where there is room; a
// part left by a run before (or by a disk too full to make the rest) is counted and drawn on as it is.
// Answers whether it is whole.
bool makeReserveLocked(State& s) {
    const auto held = files::info(reservePath());
    uint64_t size = held && !held->isDirectory ? held->size : 0;
    if (size < s.reserveBytes && files::makeReserveFile(reservePath(), s.reserveBytes)) size = s.reserveBytes;
    s.reserveLeft = size;
    s.sparesLeft = 0;
    for (int i = 1; i <= kSpareFiles; ++i)
        if (files::exists(sparePath(i)) || files::makeReserveFile(sparePath(i), 0)) ++s.sparesLeft;
    return reserveWholeLocked(s);
}

// With the mutex held: hands a piece of the reserve's room (at least `piece` bytes, rounded up to a
// block, and one spare file) to the writes that need it. Answers whether anything was left to hand over.
bool drawOnReserveLocked(State& s, uint64_t piece) {
    bool drew = false;
    for (int i = kSpareFiles; i >= 1 && s.sparesLeft > 0; --i) {
        if (!files::exists(sparePath(i))) continue;
        drew = files::removeFile(sparePath(i));
        if (drew) --s.sparesLeft;
        break;
    }
    if (s.sparesLeft > 0 && !drew) s.sparesLeft = 0;  // none found where they were counted
    if (s.reserveLeft > 0) {
        piece = (piece + kBlock - 1) / kBlock * kBlock;
        if (piece < s.reserveLeft && files::shrinkReserveFile(reservePath(), s.reserveLeft - piece)) {
            s.reserveLeft -= piece;
        } else {
            files::removeFile(reservePath());
            s.reserveLeft = 0;
        }
        drew = true;
    }
    if (drew)
        logf(LogLevel::Warning, "kept writes: the disk is full; a piece of the reserve is spent on the client's records (%llu bytes and %d files left)",
             static_cast<unsigned long long>(s.reserveLeft), s.sparesLeft);
    return drew;
}

// The piece a kept write of `bytes` draws: its bytes and a block, and at least an eighth of the reserve.
uint64_t pieceForWrite(const State& s, uint64_t bytes) { return std::max(s.reserveBytes / 8, bytes + kBlock); }

// With the mutex held: one file write; a failure for want of space draws on the reserve, a piece at a
// time, until the write goes or nothing is left. `spent` is set when the reserve was drawn on.
bool writeOneLocked(State& s, const std::string& path, const Kept& k, bool& spent) {
    for (;;) {
        if (files::writeAtomic(path, k.bytes, k.mode, k.durable)) return true;
        if (!forWantOfSpace(files::lastWriteError()) || !drawOnReserveLocked(s, pieceForWrite(s, k.bytes.size())))
            return false;
        spent = true;
    }
}

// With the mutex held: tries every kept write.
void retryLocked(State& s, bool& spent) {
    for (auto it = s.kept.begin(); it != s.kept.end();) {
        if (writeOneLocked(s, it->first, it->second, spent))
            it = s.kept.erase(it);
        else
            ++it;
    }
}

// With the mutex held: after a change of what is unwritten.
void settledLocked(State& s) {
    updateMarkerLocked(s);
    // All written, and the reserve whole again (the disk has room): a later failure is told anew. A
    // reserve drawn on meanwhile says the disk is still full, which the person has been told.
    if (!unwrittenLocked(s) && (s.reserveBytes == 0 || reserveWholeLocked(s))) s.told = false;
}

void askForPollLocked(State& s);

// On the main thread, from the timer: tries what waits for room when there is room for it, and makes
// the reserve again. Answers whether to look again later.
bool pollOnce() {
    auto& s = state();
    std::vector<std::function<void()>> again;
    std::function<void()> tell;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ensureSandboxLocked(s);
        // Room is bytes and new files both: a disk out of inodes refuses every write however many bytes
        // it has free.
        const uint64_t free = files::freeSpace(Sandbox::root());
        const uint64_t freeFiles = files::freeFiles(Sandbox::root());
        uint64_t keptBytes = 0;
        for (const auto& [path, k] : s.kept) keptBytes += k.bytes.size();
        bool spent = false;
        if (!s.kept.empty() && free >= keptBytes + kSlack && freeFiles > 0) retryLocked(s, spent);
        if (!s.failedSources.empty() && free >= kSlack && freeFiles > 0)
            for (const auto& [source, tryAgain] : s.failedSources)
                if (tryAgain) again.push_back(tryAgain);
        // The reserve comes back only once everything is written and it leaves room besides, in bytes
        // and in files; made again on a disk that has only what it needs, it would be drawn on again by
        // the next write, and the person told again, time after time.
        if (s.reserveBytes > 0 && !reserveWholeLocked(s) && !unwrittenLocked(s) &&
            files::freeSpace(Sandbox::root()) >= 2 * s.reserveBytes &&
            files::freeFiles(Sandbox::root()) >= uint64_t(2 * kSpareFiles)) {
            if (makeReserveLocked(s)) log(LogLevel::Info, "kept writes: the reserve is in place again");
        }
        if (spent) tell = tellLocked(s);
        settledLocked(s);
        more = unwrittenLocked(s) || (s.reserveBytes > 0 && !reserveWholeLocked(s));
        if (!more) s.pollAsked = false;
    }
    if (tell) tell();
    for (auto& f : again) f();
    return more;
}

std::shared_ptr<Timer>& pollTimer() {
    static auto* timer = new std::shared_ptr<Timer>();  // main thread only
    return *timer;
}

// With the mutex held: the main loop looks for room on a timer until nothing waits for it.
void askForPollLocked(State& s) {
    if (s.pollAsked) return;
    s.pollAsked = true;
    dispatchMain([] {
        auto& timer = pollTimer();
        if (timer && timer->isValid()) return;
        timer = Timer::scheduled(KeptWrites::kPollSeconds, true, [](Timer& t) {
            if (!pollOnce()) t.invalidate();
        });
    });
}

}  // namespace

void KeptWrites::prepare(uint64_t reserveBytes) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    s.reserveBytes = reserveBytes;
    if (reserveBytes == 0) return;
    if (!makeReserveLocked(s)) {
        log(LogLevel::Warning, "kept writes: no room for the reserve; it is made when there is");
        askForPollLocked(s);
    }
}

bool KeptWrites::reserveInPlace() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    return reserveWholeLocked(s);
}

bool KeptWrites::write(const std::string& path, const std::string& bytes, unsigned mode, bool durable) {
    auto& s = state();
    std::function<void()> tell;
    bool ok = false;
    std::vector<std::function<void()>> again;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ensureSandboxLocked(s);
        s.kept.erase(path);  // these bytes are newer than any kept for the path
        Kept k{bytes, mode, durable};
        bool spent = false;
        ok = writeOneLocked(s, path, k, spent);
        if (ok) {
            retryLocked(s, spent);  // there is room again: the kept ones go too
        } else {
            s.kept[path] = std::move(k);
            logf(LogLevel::Warning, "kept writes: %s could not be written; kept for the next try", path.c_str());
        }
        // The reserve's room is there for the reporting writers too.
        if (spent)
            for (const auto& [source, tryAgain] : s.failedSources)
                if (tryAgain) again.push_back(tryAgain);
        if (!ok || spent) tell = tellLocked(s);
        settledLocked(s);
        if (unwrittenLocked(s) || spent) askForPollLocked(s);
    }
    if (tell) tell();
    for (auto& f : again) f();
    return ok;
}

std::optional<std::string> KeptWrites::read(const std::string& path) {
    auto& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ensureSandboxLocked(s);
        if (auto it = s.kept.find(path); it != s.kept.end()) return it->second.bytes;
    }
    return files::read(path);  // outside the lock: no reader waits for another's disk
}

bool KeptWrites::exists(const std::string& path) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    return s.kept.count(path) > 0 || files::exists(path);
}

bool KeptWrites::remove(const std::string& path) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    s.kept.erase(path);
    const bool gone = files::removeFile(path);
    settledLocked(s);
    return gone;
}

bool KeptWrites::isKept(const std::string& path) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    return s.kept.count(path) > 0;
}

size_t KeptWrites::keptCount() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    return s.kept.size();
}

bool KeptWrites::retry() {
    auto& s = state();
    std::function<void()> tell;
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ensureSandboxLocked(s);
        bool spent = false;
        retryLocked(s, spent);
        if (spent) tell = tellLocked(s);
        settledLocked(s);
        done = !unwrittenLocked(s);
    }
    if (tell) tell();
    return done;
}

void KeptWrites::failed(const std::string& source, bool wantOfSpace, std::function<void()> tryAgain) {
    auto& s = state();
    std::function<void()> tell;
    bool spent = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ensureSandboxLocked(s);
        // Only a want of space is waited out; another failure (a store that cannot be opened) is not
        // tried again on every look.
        s.failedSources[source] = wantOfSpace ? tryAgain : std::function<void()>();
        // Each failure of its save draws a piece more, until the save goes or the reserve is spent.
        if (wantOfSpace && drawOnReserveLocked(s, std::max(s.reserveBytes / 4, kBlock))) {
            spent = true;
            retryLocked(s, spent);
        }
        tell = tellLocked(s);
        settledLocked(s);
        askForPollLocked(s);
    }
    if (tell) tell();
    if (spent && tryAgain) tryAgain();
}

void KeptWrites::written(const std::string& source) {
    auto& s = state();
    std::function<void()> tell;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ensureSandboxLocked(s);
        if (s.failedSources.erase(source) == 0) return;  // nothing of its own was unwritten
        bool spent = false;
        retryLocked(s, spent);  // its write went through: there may be room for the kept ones
        if (spent) tell = tellLocked(s);
        settledLocked(s);
    }
    if (tell) tell();
}

bool KeptWrites::anythingUnwritten() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    return unwrittenLocked(s);
}

bool KeptWrites::leftByLastRun() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    return s.lastRunLeft;
}

bool KeptWrites::takeLastRunLeftForFailureNotice() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureSandboxLocked(s);
    if (s.lastRunTakenForNotice) return false;
    s.lastRunTakenForNotice = true;
    return s.lastRunLeft;
}

void KeptWrites::setFailureListener(std::function<void()> listener) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.listener = std::move(listener);
}

void KeptWrites::resetForTests() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.read = false;
    s.pollAsked = false;
    ensureSandboxLocked(s);
}

}  // namespace platform
