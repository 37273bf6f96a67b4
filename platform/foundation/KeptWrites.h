#pragma once
// Writes of the client's own records (its archives, its user defaults, its store) that a full disk must
// not lose without a word.
//
// A file write that fails is kept: its bytes, the latest given for its path, stay in memory and are
// written by the next try: every later kept write tries the kept ones first, retry() tries them all, and
// the program's end tries once more. Writers that keep their unwritten changes themselves (the store's
// root contexts) report here by name when a write of theirs fails and when all of theirs is written.
//
// The person is told once (the failure listener) when writes start failing, and again only after
// everything has been written since. While anything is unwritten a marker file of the sandbox says so
// (an empty file: it can be made on a full disk), so a change still unwritten when the process ended, or
// was killed, is known to the next start (leftByLastRun), which tells the person.
//
// Thread-safe. Kept writes go one at a time, so a retry never lands over a newer write of its path.
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

class KeptWrites {
public:
    KeptWrites() = delete;

    // Writes the bytes atomically (files::writeAtomic). On failure they are kept for the next try; a
    // success drops what was kept for the path. Answers whether the file holds the bytes now.
    static bool write(const std::string& path, const std::string& bytes, unsigned mode, bool durable);
    // Whether bytes given for the path wait for a try.
    static bool isKept(const std::string& path);
    static size_t keptCount();
    // Tries every kept write once more; answers whether nothing is left unwritten (the reported writers
    // included).
    static bool retry();

    // A writer that keeps its unwritten changes itself (`source`: a short name of letters, digits, '.'
    // and '-') reports a failed write, and that everything of its own is written.
    static void failed(const std::string& source);
    static void written(const std::string& source);
    // Whether anything (a kept write or a writer's changes) is unwritten now.
    static bool anythingUnwritten();

    // Whether the run before this one ended with a change unwritten. Read once per sandbox (its markers
    // are then removed); every call answers the same.
    static bool leftByLastRun();

    // Called (from the failing writer's thread) when writes start failing. One listener; empty: none.
    static void setFailureListener(std::function<void()> listener);

    // Tests: forgets what is kept and reported, and reads the markers of the sandbox set now again.
    static void resetForTests();
};

}  // namespace platform
