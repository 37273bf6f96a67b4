#include "platform/foundation/Allocator.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::allocator {

namespace {

// Arenas. glibc gives a thread that finds its arena busy a new one, up to 8 per processor, and a thread
// keeps the arena it got. The client's threads come and go in numbers (the page loaders, the global
// pool, the transfer thread, the decoders' workers, the window's and the web pages'), so over an hour of
// reading the heap grew to twenty arenas and more, each keeping its own freed memory and its own
// half-used pages that no other thread's allocation could reuse: resident memory rose chapter after
// chapter though the bytes in use did not. The allocations that matter for time are few and large (a
// page's bytes, its decoded picture, both from reused buffers), so threads seldom meet in an arena:
// two arenas (the main thread's and one the others share) cost no measurable time and keep the freed
// memory in two places that every thread reuses.
constexpr int kArenas = 2;

// Large blocks. A block this large or larger is mapped on its own and unmapped when freed, so a page's
// bytes, a decoded picture and its drawing surface go back to the system the moment they are let go.
// Setting it (or the trim bound below) fixes it: glibc otherwise raises the bound to the largest block
// freed (up to 32 MiB), after which the pictures come from the arenas and leave holes there that stay
// resident.
constexpr int kMmapThreshold = 256 * 1024;

// Freed memory at the top of an arena beyond this much goes back to the system at the free (a fixed
// bound: glibc otherwise doubles it with the mapping bound above, to 64 MiB).
constexpr int kTrimThreshold = 1024 * 1024;

// Whether GLIBC_TUNABLES names the knob (then the environment's value stands).
bool tunedByEnvironment(const char* name) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return tunables && std::strstr(tunables, name) != nullptr;
}

int gArenaBound = 0;

}  // namespace

void configure() {
    if (!tunedByEnvironment("glibc.malloc.arena_max")) {
        mallopt(M_ARENA_MAX, kArenas);
        gArenaBound = kArenas;
    }
    if (!tunedByEnvironment("glibc.malloc.mmap_threshold")) mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    if (!tunedByEnvironment("glibc.malloc.trim_threshold")) mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

int arenaBound() { return gArenaBound; }

void giveBack() { malloc_trim(0); }

Figures figures() {
    Figures f;
    const struct mallinfo2 info = mallinfo2();
    f.inUse = info.uordblks + info.hblkhd;
    f.heldFree = info.fordblks;
    f.mapped = info.hblkhd;
    // The arenas: malloc_info describes each as a <heap nr="..."> element.
    char* text = nullptr;
    size_t size = 0;
    if (FILE* out = open_memstream(&text, &size)) {
        malloc_info(0, out);
        std::fclose(out);
        for (const char* at = text; at && (at = std::strstr(at, "<heap nr=")); ++at) ++f.arenas;
        std::free(text);
    }
    return f;
}

}  // namespace platform::allocator
