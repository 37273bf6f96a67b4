#pragma once
// The heap's settings for a long-running client, and its figures. The client uses the system allocator
// (glibc's malloc); these are that allocator's own knobs, chosen for a program that reads for hours.
#include <cstddef>

namespace platform::allocator {

// Sets the heap's bounds (see Allocator.cpp for each and why). Called first thing in main, before any
// thread of ours allocates. A knob already named in GLIBC_TUNABLES is left as the environment set it, so
// a run can compare settings without a rebuild.
void configure();

struct Figures {
    size_t inUse = 0;     // bytes handed out and not freed (arenas and mapped blocks)
    size_t heldFree = 0;  // bytes freed into the arenas and kept by the heap (resident or not)
    size_t mapped = 0;    // bytes in blocks mapped on their own (returned to the system when freed)
    int arenas = 0;       // the heap's arenas: the main one and those made for threads
};
// The heap's figures now (walks every arena: for diagnostics, not for a frame).
Figures figures();

// The arenas the heap may make, as configured (0: glibc's own bound, 8 per processor).
int arenaBound();

// Hands the whole pages of freed memory inside the arenas back to the system (the trim bound only
// returns what is free at an arena's top). For after a large release (a reader's pages, the text
// drawing's fonts); it walks every arena, so off the main thread.
void giveBack();

}  // namespace platform::allocator
