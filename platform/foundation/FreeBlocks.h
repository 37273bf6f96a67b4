#pragma once
// Per-thread lists of free blocks of one size, for the small blocks made and dropped by the thousand:
// value texts, the store's table entries. A batch made together is mostly dropped together, more at
// once than the allocator's own per-thread cache keeps, so the allocator's slower paths (and its
// merging of free chunks) are taken on almost every block. A list keeps at most kKept blocks; the rest
// go back to the allocator. kKept is sized for a whole large shelf (6 000 records of some twenty values
// each): a smaller bound sends most of a big batch back to the allocator, whose merging of the freed
// chunks then makes the cost per record grow with the batch. Kept blocks cost little more than the
// allocator itself would keep, since it rarely returns small chunks to the system either. A block may be
// dropped on another thread than the one that made it: it joins that thread's list.
//
// The lists are plain data that outlive the thread's other objects; a guard object empties a list when
// its thread ends, and blocks dropped after that go straight back to the allocator.
#include <cstddef>
#include <cstdint>
#include <new>

// Under the sanitizers every block goes to the allocator, so a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KUV_FREE_BLOCKS_KEPT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KUV_FREE_BLOCKS_KEPT 0
#endif
#endif
#ifndef KUV_FREE_BLOCKS_KEPT
#define KUV_FREE_BLOCKS_KEPT 262144
#endif

namespace platform {

template <size_t Size>
class FreeBlocks {
public:
    static constexpr uint32_t kKept = KUV_FREE_BLOCKS_KEPT;

    static void* take() {
        if constexpr (kKept == 0) return ::operator new(Size);
        List& l = list;
        if (l.count) {
            void* p = l.slots[--l.count];
            // Blocks are taken in runs and filled at once, and a large batch's blocks have left the
            // cache since they were dropped: one a few takes ahead is fetched meanwhile, far enough
            // for memory to answer before it is wanted.
            if (l.count >= kAhead) __builtin_prefetch(l.slots[l.count - kAhead], 1);
            return p;
        }
        return ::operator new(Size);
    }

    static void give(void* p) noexcept {
        if constexpr (kKept == 0) {
            ::operator delete(p);
            return;
        }
        List& l = list;
        if (l.count == l.capacity && !grow(l)) {
            ::operator delete(p);
            return;
        }
        l.slots[l.count++] = p;
    }

private:
    // Takes ahead: one measured slower at 600 records, eight too close for a large batch under load
    // (about half a record of some twenty blocks).
    static constexpr uint32_t kAhead = 16;
    // The free blocks' addresses sit side by side (rather than linked through the blocks), so taking
    // one does not read memory that has long gone cold.
    struct List {
        void** slots;
        uint32_t count;
        uint32_t capacity;
        bool closed;  // the thread is ending
    };
    struct Guard {
        bool armed = false;
        ~Guard() {
            List& l = list;
            l.closed = true;
            for (uint32_t i = 0; i < l.count; ++i) ::operator delete(l.slots[i]);
            delete[] l.slots;
            l.slots = nullptr;
            l.count = l.capacity = 0;
        }
    };

    static bool grow(List& l) noexcept {
        if (l.closed || l.capacity >= kKept) return false;
        uint32_t capacity = l.capacity ? l.capacity * 2 : 256;
        auto* slots = new (std::nothrow) void*[capacity];
        if (!slots) return false;
        for (uint32_t i = 0; i < l.count; ++i) slots[i] = l.slots[i];
        delete[] l.slots;
        l.slots = slots;
        l.capacity = capacity;
        guard.armed = true;  // makes sure this thread's guard exists to empty the list
        return true;
    }

    static inline thread_local List list{nullptr, 0, 0, false};
    static inline thread_local Guard guard;
};

// An allocator for node-based containers: single elements come from the free lists of their size,
// arrays (a hash table's buckets) from the allocator as usual.
template <class T>
struct FreeBlockAllocator {
    using value_type = T;
    FreeBlockAllocator() noexcept = default;
    template <class U>
    FreeBlockAllocator(const FreeBlockAllocator<U>&) noexcept {}

    static constexpr size_t kBlock = (sizeof(T) + 15) / 16 * 16;

    T* allocate(size_t n) {
        if (n == 1 && alignof(T) <= alignof(std::max_align_t)) return static_cast<T*>(FreeBlocks<kBlock>::take());
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n == 1 && alignof(T) <= alignof(std::max_align_t)) {
            FreeBlocks<kBlock>::give(p);
            return;
        }
        ::operator delete(p);
    }
    template <class U>
    bool operator==(const FreeBlockAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace platform
