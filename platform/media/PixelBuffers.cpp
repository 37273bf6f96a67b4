// Pooled buffers are mappings of their own, not heap blocks: one freed by any thread is reused by any
// other, and one that is not kept goes back to the system at once.
#include "platform/media/PixelBuffers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::pixelbuffers {

namespace {

// Under AddressSanitizer every buffer is the heap's, so a decoder writing past a picture's pixels is
// still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif
#else
constexpr bool kHeapOnly = false;
#endif

struct Pool {
    std::mutex mu;
    std::unordered_map<void*, size_t> inUse;     // handed out: their sizes
    std::vector<std::pair<void*, size_t>> spare;  // oldest first
    size_t spareBytes = 0;
    int holds = 0;
};

// Never destroyed: pictures held by statics may go after it would have.
Pool& pool() {
    static auto* p = new Pool;
    return *p;
}

void unmap(void* p, size_t bytes) {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    munmap(p, (bytes + page - 1) / page * page);
}

}  // namespace

uint8_t* take(size_t bytes) {
    if (bytes < kPooledFrom || kHeapOnly) return static_cast<uint8_t*>(std::malloc(bytes));
    Pool& p = pool();
    {
        std::lock_guard lock(p.mu);
        for (auto it = p.spare.rbegin(); it != p.spare.rend(); ++it)
            if (it->second == bytes) {
                void* b = it->first;
                p.spareBytes -= bytes;
                p.spare.erase(std::next(it).base());
                p.inUse.emplace(b, bytes);
                return static_cast<uint8_t*>(b);
            }
    }
    void* b = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (b == MAP_FAILED) return nullptr;
    std::lock_guard lock(p.mu);
    p.inUse.emplace(b, bytes);
    return static_cast<uint8_t*>(b);
}

void give(void* buffer) {
    if (!buffer) return;
    Pool& p = pool();
    std::vector<std::pair<void*, size_t>> drop;
    {
        std::lock_guard lock(p.mu);
        const auto it = p.inUse.find(buffer);
        if (it == p.inUse.end()) {
            std::free(buffer);
            return;
        }
        const size_t bytes = it->second;
        p.inUse.erase(it);
        if (p.holds == 0 || bytes > kSpareBytes) {
            drop.emplace_back(buffer, bytes);
        } else {
            p.spare.emplace_back(buffer, bytes);
            p.spareBytes += bytes;
            size_t oldest = 0;
            while (p.spare.size() - oldest > kSpares || p.spareBytes > kSpareBytes) {
                p.spareBytes -= p.spare[oldest].second;
                drop.push_back(p.spare[oldest++]);
            }
            p.spare.erase(p.spare.begin(), p.spare.begin() + static_cast<std::ptrdiff_t>(oldest));
        }
    }
    for (const auto& [b, bytes] : drop) unmap(b, bytes);
}

SpareHold::SpareHold() {
    if (kHeapOnly) return;
    std::lock_guard lock(pool().mu);
    ++pool().holds;
}

SpareHold::~SpareHold() {
    if (kHeapOnly) return;
    Pool& p = pool();
    std::vector<std::pair<void*, size_t>> drop;
    {
        std::lock_guard lock(p.mu);
        if (--p.holds > 0) return;
        drop.swap(p.spare);
        p.spareBytes = 0;
    }
    for (const auto& [b, bytes] : drop) unmap(b, bytes);
}

size_t spareCount() {
    std::lock_guard lock(pool().mu);
    return pool().spare.size();
}

size_t spareBytes() {
    std::lock_guard lock(pool().mu);
    return pool().spareBytes;
}

}  // namespace platform::pixelbuffers
