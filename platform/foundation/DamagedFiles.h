#pragma once
// The program's own files found damaged this run (they could not be read) and kept beside, under their
// name and kSuffix, rather than written over by the next save: what they held is not lost unsaid, and
// the launch tells the person. Thread-safe.
#include <functional>
#include <string>
#include <vector>

namespace platform::damagedfiles {

inline constexpr const char* kSuffix = ".damaged";

// Who tells the person of a file kept: the reader that found it, in words of its own, or (by default)
// whoever takes the files noted (takeKeptThisRun), at launch or when the listener calls.
enum class Telling { Noted, ByReader };
// Moves the file beside (replacing one kept so before) and, unless its reader tells of it, notes it and
// calls the listener; false when it could not be moved (it is noted all the same: it was damaged).
bool keepBeside(const std::string& path, Telling telling = Telling::Noted);
// The files noted this run and not taken yet, oldest first; forgotten once taken (told once).
std::vector<std::string> takeKeptThisRun();
// Called, on the thread that kept the file and outside any lock of this module, after each file noted:
// a file found damaged after launch is told then, not only at the next launch. None by default.
void setKeptListener(std::function<void()> listener);
// Tests: forget what was noted.
void resetForTests();

}  // namespace platform::damagedfiles
