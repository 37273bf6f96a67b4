#pragma once
// The pictures' pixel buffers. A buffer the size of a reader's page (a megabyte and more) is handed back
// here when its picture goes and given to the next picture of the same size, so a reader walking its
// window of pages reuses the same few buffers instead of leaving a freed page in the heap arena of each
// loader thread that decoded one. At most kSpares buffers wait unused (the oldest goes back to the
// system). Smaller buffers are the heap's. Any thread.
#include <cstddef>
#include <cstdint>

namespace platform::pixelbuffers {

// Buffers of at least this many bytes are pooled.
constexpr size_t kPooledFrom = size_t(1) << 20;
// Pooled buffers kept unused, at most: a reader's window of five pages and one more decoding, so a
// window opened again finds all its buffers (fresh ones are faulted in page by page, dear on a virtual
// machine) and the most kept is what the reader had in use at once.
constexpr size_t kSpares = 6;

// A buffer of `bytes` bytes, its content undefined; nullptr when there is no memory.
uint8_t* take(size_t bytes);
// Hands back a buffer from take(), or any malloc'd one (freed); nullptr does nothing.
void give(void* buffer);

}  // namespace platform::pixelbuffers
