#pragma once
// Writes of the client's own records (its archives, its user defaults, its store, its page-read log)
// that a full disk must not lose, nor lose without a word.
//
// A file write that fails is kept: its bytes, the latest given for its path, stay in memory, are what a
// reader of the path reads (read, exists), and are written by the next try: every later kept write and
// every save of a reporting writer that goes through tries the kept ones first, a timer on the main run
// loop tries them as soon as the disk has room again, retry() tries them all, and the program's end
// tries once more. Writers that keep their unwritten changes themselves (the store's root contexts)
// report here by name when a write of theirs fails, with the way to try it again, and when all of
// theirs is written.
//
// The reserve: a file of a few megabytes in the sandbox, with a few empty files (the inodes a write's
// temporary file needs on a disk with none free), made at launch while there is space (prepare).
// The client's own records are small (kilobytes a day of reading, a store journal kept near a
// megabyte), so when a write fails for want of space a piece of the reserve is given up and what is
// kept is written into the room it leaves; the person is told (once), and the reserve is made whole
// again when the disk has room for it. It goes a piece at a time, never whole: room given back to a
// full disk is anyone's, and another program that fills it must leave the rest for the client's later
// writes and its end.
//
// The person is told once (the failure listener) when writes start failing or the reserve is spent,
// and again only after everything has been written since. While anything is unwritten a marker of the
// sandbox says so; the marker is a byte in a file made when the sandbox is first used, written in place,
// so it needs no new file (inode) nor space on a full disk. A change still unwritten when the process
// ended, or was killed, is thus known to the next start (leftByLastRun), which tells the person.
//
// Thread-safe. Kept writes go one at a time, so a retry never lands over a newer write of its path.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

class KeptWrites {
public:
    KeptWrites() = delete;

    // The reserve's size: a store save's journal growth (about a megabyte at most) and the records'
    // archives with room to spare.
    static constexpr uint64_t kReserveBytes = 4u << 20;
    // How often the main run loop looks for room while anything is unwritten or the reserve is missing:
    // one look at the file system's free space, and writes only when they would fit.
    static constexpr double kPollSeconds = 2.0;

    // At launch: makes the reserve (of `reserveBytes`) while there is space, and from then on makes it
    // again whenever it is missing and there is room.
    static void prepare(uint64_t reserveBytes = kReserveBytes);
    // Whether the whole reserve is in place now.
    static bool reserveInPlace();

    // Writes the bytes atomically (files::writeAtomic). On failure they are kept for the next try; a
    // success drops what was kept for the path. Answers whether the file holds the bytes now.
    static bool write(const std::string& path, const std::string& bytes, unsigned mode, bool durable);
    // What a reader of the path is to read: the bytes kept for it, else the file's.
    static std::optional<std::string> read(const std::string& path);
    // Whether the path has bytes kept or a file.
    static bool exists(const std::string& path);
    // Removes the file and drops what is kept for it (a kept write must not bring back a file its
    // owner removed). Answers whether neither is left.
    static bool remove(const std::string& path);
    // Whether bytes given for the path wait for a try.
    static bool isKept(const std::string& path);
    static size_t keptCount();
    // Tries every kept write once more; answers whether nothing is left unwritten (the reported writers
    // included).
    static bool retry();

    // A writer that keeps its unwritten changes itself (`source`: a short name of letters, digits, '.'
    // and '-') reports a failed write (`forWantOfSpace` when the disk was full: a piece of the reserve is
    // then given up and `tryAgain` called at once, and again, on the main thread, whenever the disk has room while
    // it stays unwritten; it must not wait for the writer), and that everything of its own is written.
    static void failed(const std::string& source, bool forWantOfSpace = false, std::function<void()> tryAgain = {});
    static void written(const std::string& source);
    // Whether anything (a kept write or a writer's changes) is unwritten now.
    static bool anythingUnwritten();

    // Whether the run before this one ended with a change unwritten. Read once per sandbox (its marker
    // is then cleared); every call answers the same.
    static bool leftByLastRun();
    // For the first failure notice of a run: whether the run before left a change unwritten, true at
    // most once per sandbox, so that notice can say so too (one shown over the launch's own word of it
    // would put that away unread).
    static bool takeLastRunLeftForFailureNotice();

    // Called (from the failing writer's thread) when writes start failing or the reserve is given up.
    // One listener; empty: none.
    static void setFailureListener(std::function<void()> listener);

    // Tests: forgets what is kept and reported, and reads the markers of the sandbox set now again.
    static void resetForTests();
};

}  // namespace platform
