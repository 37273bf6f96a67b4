#include "platform/foundation/Allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Under a sanitizer the heap is the sanitizer's, not glibc's: its knobs and figures mean nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KUV_HEAP_IS_A_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KUV_HEAP_IS_A_SANITIZERS 1
#endif
#endif
#ifdef KUV_HEAP_IS_A_SANITIZERS
#define SKIP_UNDER_A_SANITIZER() GTEST_SKIP() << "the heap is the sanitizer's"
#else
#define SKIP_UNDER_A_SANITIZER() (void)0
#endif

namespace allocator = platform::allocator;

namespace {

// Each case runs in a process of its own (the threadsafe death-test style starts the binary again): the
// heap's bounds are fixed at its first arenas, so a case run after others' threads would test nothing.
// The case's figure is its exit status: 0 held, another value what was found.

// Many threads alive together, each allocating: glibc gives each a new arena of its own up to 8 per
// processor; configured, they share the bound's.
int arenasOfThreadsAliveTogether(int threads) {
    allocator::configure();
    std::mutex mu;
    std::condition_variable cv;
    int allocated = 0;
    bool done = false;
    std::vector<std::thread> started;
    for (int i = 0; i < threads; ++i)
        started.emplace_back([&] {
            void* block = std::malloc(4096);
            std::unique_lock lock(mu);
            ++allocated;
            cv.notify_all();
            cv.wait(lock, [&] { return done; });
            lock.unlock();
            std::free(block);
        });
    {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return allocated == threads; });
    }
    const int arenas = allocator::figures().arenas;
    {
        std::lock_guard lock(mu);
        done = true;
    }
    cv.notify_all();
    for (auto& t : started) t.join();
    return arenas <= allocator::arenaBound() && arenas >= 1 ? 0 : 100 + arenas;
}

// A picture-sized block freed twice over: glibc would raise its mapping bound to the block's size at the
// first free and keep the second in the arena; configured, both go back to the system when freed.
int freedPictureKeptInTheHeap() {
    allocator::configure();
    const size_t before = allocator::figures().heldFree;
    for (int i = 0; i < 3; ++i) {
        void* picture = std::malloc(3 << 20);
        static_cast<volatile char*>(picture)[0] = 1;
        std::free(picture);
    }
    const size_t kept = allocator::figures().heldFree - std::min(before, allocator::figures().heldFree);
    return kept < (512 << 10) ? 0 : 1 + int(kept >> 20);
}

}  // namespace

TEST(AllocatorTest, ThreadsAliveTogetherShareTheBoundedArenas) {
    SKIP_UNDER_A_SANITIZER();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(arenasOfThreadsAliveTogether(12)), ::testing::ExitedWithCode(0), "")
        << "exit status 100 + the arenas found";
}

TEST(AllocatorTest, AFreedPictureSizedBlockGoesBackToTheSystemEveryTime) {
    SKIP_UNDER_A_SANITIZER();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(freedPictureKeptInTheHeap()), ::testing::ExitedWithCode(0), "")
        << "exit status 1 + the MiB kept";
}

TEST(AllocatorTest, AKnobNamedInTheEnvironmentIsLeftAsTheEnvironmentSetIt) {
    SKIP_UNDER_A_SANITIZER();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=8", 1);
            allocator::configure();
            std::_Exit(allocator::arenaBound() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AllocatorTest, TheFiguresCountBlocksInUse) {
    SKIP_UNDER_A_SANITIZER();
    const size_t before = allocator::figures().inUse;
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i) blocks.push_back(std::malloc(16 << 10));
    const auto during = allocator::figures();
    for (void* b : blocks) std::free(b);
    EXPECT_GE(during.inUse, before + 64 * (16 << 10) - (64 << 10));
    EXPECT_GE(during.arenas, 1);
}
