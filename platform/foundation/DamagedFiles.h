#pragma once
// The program's own files found damaged this run (they could not be read) and kept beside, under their
// name and kSuffix, rather than written over by the next save: what they held is not lost unsaid, and
// the launch tells the person. Thread-safe.
#include <string>
#include <vector>

namespace platform::damagedfiles {

inline constexpr const char* kSuffix = ".damaged";

// Moves the file beside (replacing one kept so before) and notes it; false when it could not be moved
// (it is noted all the same: it was damaged).
bool keepBeside(const std::string& path);
// The files noted this run and not taken yet, oldest first; forgotten once taken (told once).
std::vector<std::string> takeKeptThisRun();
// Tests: forget what was noted.
void resetForTests();

}  // namespace platform::damagedfiles
