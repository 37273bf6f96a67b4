#pragma once
// The pictures' pixel buffers. A buffer the size of a reader's page (a megabyte and more) is handed back
// here when its picture goes and given to the next picture of the same size, so a reader walking its
// window of pages reuses the same few buffers instead of leaving a freed page in the heap arena of each
// loader thread that decoded one. Spares are bounded by count and bytes and kept only while a reader
// is open. Smaller buffers are the heap's. Any thread.
#include <cstddef>
#include <cstdint>

namespace platform::pixelbuffers {

// Buffers of at least this many bytes are pooled.
constexpr size_t kPooledFrom = size_t(1) << 20;
// Spare buffers are kept only while a reader holds the pool (see SpareHold), and then at most kSpares of
// them and at most kSpareBytes together: a reader's window of five pages and one more decoding at the
// reader's usual page size (640 x 948 pixels of four bytes, 2.4 MB), so a window opened again finds all
// its buffers (fresh ones are faulted in page by page, dear on a virtual machine). A spare that does not
// fit goes back to the system, the oldest first; one larger than the bound is never kept.
constexpr size_t kSpares = 6;
constexpr size_t kSpareBytes = kSpares * 640 * 948 * 4 + (size_t(1) << 20);

// A buffer of `bytes` bytes, its content undefined; nullptr when there is no memory.
uint8_t* take(size_t bytes);
// Hands back a buffer from take(), or any malloc'd one (freed); nullptr does nothing.
void give(void* buffer);

// While one of these lives the pool keeps spares; when the last goes (the reader closes) every spare
// goes back to the system, and so does each pooled buffer handed back afterwards. Any thread.
class SpareHold {
public:
    SpareHold();
    ~SpareHold();
    SpareHold(const SpareHold&) = delete;
    SpareHold& operator=(const SpareHold&) = delete;
};

// Tests: the spare buffers kept now, and their bytes.
size_t spareCount();
size_t spareBytes();

}  // namespace platform::pixelbuffers
