// The page-buffer pool, as pictures of many sizes use it: what it keeps once every picture has gone is
// bounded by bytes, and all of it goes back to the system when the reader lets the pool go. Under
// AddressSanitizer every buffer is the heap's, so these cases say nothing there and are skipped.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/media/Image.h"
#include "platform/media/PixelBuffers.h"

using namespace platform;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolBypassed = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPoolBypassed = true;
#else
constexpr bool kPoolBypassed = false;
#endif
#else
constexpr bool kPoolBypassed = false;
#endif

// The process's resident anonymous memory (heap and mappings of its own), in bytes.
size_t residentAnonymous() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0) return size_t(std::stoull(line.substr(8))) * 1024;
    return 0;
}

// A chapter of large pages, no two of one size (1 to 14 MB each), a few alive at once as in a reader's
// window, then all gone.
void readAChapterOfManySizes() {
    std::vector<ImagePtr> window;
    for (int i = 0; i < 14; ++i) {
        const int width = 600 + i * 80, height = 900 + i * 110;
        auto page = Image::solidColor(width, height, Color8{uint8_t(i), 40, 80, 255});
        ASSERT_TRUE(page);
        window.push_back(page);
        if (window.size() > 3) window.erase(window.begin());
    }
}

TEST(PixelBuffersTest, SparesAreBoundedByBytesWhileAReaderHoldsThePoolAndAllGoWhenItCloses) {
    if (kPoolBypassed) GTEST_SKIP() << "the sanitizer's tree gives every buffer to the heap";
    const size_t before = residentAnonymous();
    {
        pixelbuffers::SpareHold reader;
        readAChapterOfManySizes();
        if (HasFatalFailure()) return;
        EXPECT_LE(pixelbuffers::spareCount(), pixelbuffers::kSpares);
        EXPECT_LE(pixelbuffers::spareBytes(), pixelbuffers::kSpareBytes);
        // Every picture has gone: what stays resident is the pool's bound and a little heap.
        EXPECT_LE(residentAnonymous(), before + pixelbuffers::kSpareBytes + (size_t(8) << 20))
            << "before " << before;

        // Pages of the reader's usual size are kept for the next window, up to its bound.
        std::vector<ImagePtr> usual;
        for (int i = 0; i < 8; ++i) usual.push_back(Image::solidColor(640, 948, Color8{1, 2, 3, 255}));
        usual.clear();
        EXPECT_EQ(pixelbuffers::spareCount(), pixelbuffers::kSpares);
        auto again = Image::solidColor(640, 948, Color8{1, 2, 3, 255});
        EXPECT_EQ(pixelbuffers::spareCount(), pixelbuffers::kSpares - 1);  // one reused
    }
    // The reader closed: nothing is kept, and a picture that goes afterwards goes back at once.
    EXPECT_EQ(pixelbuffers::spareCount(), 0u);
    EXPECT_EQ(pixelbuffers::spareBytes(), 0u);
    Image::solidColor(2000, 3000, Color8{9, 9, 9, 255}).reset();
    EXPECT_EQ(pixelbuffers::spareCount(), 0u);
    EXPECT_LE(residentAnonymous(), before + (size_t(8) << 20)) << "before " << before;
}

// The spares' byte count follows every spare kept and every spare reused, of whichever size: the bound
// on the spares' bytes is only as good as this count (a count left high would send every later page
// back to the system, a count left low would keep more than the bound).
TEST(PixelBuffersTest, TheSpareBytesFollowEachSpareKeptAndReused) {
    if (kPoolBypassed) GTEST_SKIP() << "the sanitizer's tree gives every buffer to the heap";
    pixelbuffers::SpareHold reader;
    const size_t page = size_t(640) * 948 * 4, wider = size_t(700) * 1000 * 4;
    uint8_t* a = pixelbuffers::take(page);
    uint8_t* b = pixelbuffers::take(wider);
    uint8_t* c = pixelbuffers::take(page);
    ASSERT_TRUE(a && b && c);
    pixelbuffers::give(a);
    pixelbuffers::give(b);
    pixelbuffers::give(c);
    EXPECT_EQ(pixelbuffers::spareCount(), 3u);
    EXPECT_EQ(pixelbuffers::spareBytes(), 2 * page + wider);

    uint8_t* again = pixelbuffers::take(wider);  // the spare of that size, not a fresh mapping
    EXPECT_EQ(again, b);
    EXPECT_EQ(pixelbuffers::spareCount(), 2u);
    EXPECT_EQ(pixelbuffers::spareBytes(), 2 * page);
    uint8_t* onePage = pixelbuffers::take(page);
    EXPECT_TRUE(onePage == a || onePage == c);
    EXPECT_EQ(pixelbuffers::spareBytes(), page);

    // Through a picture, as a decoded page takes and gives its buffer: the last spare reused, then back.
    auto shown = Image::solidColor(640, 948, Color8{4, 5, 6, 255});
    EXPECT_EQ(pixelbuffers::spareCount(), 0u);
    EXPECT_EQ(pixelbuffers::spareBytes(), 0u);
    shown.reset();
    EXPECT_EQ(pixelbuffers::spareBytes(), page);
    pixelbuffers::give(again);
    pixelbuffers::give(onePage);
    EXPECT_EQ(pixelbuffers::spareCount(), 3u);
    EXPECT_EQ(pixelbuffers::spareBytes(), 2 * page + wider);
}

// Two readers at once (one opening as the other closes): the spares stay until the last lets go.
TEST(PixelBuffersTest, TheSparesStayUntilTheLastHoldGoes) {
    if (kPoolBypassed) GTEST_SKIP() << "the sanitizer's tree gives every buffer to the heap";
    auto first = std::make_unique<pixelbuffers::SpareHold>();
    Image::solidColor(640, 948, Color8{1, 2, 3, 255}).reset();
    EXPECT_EQ(pixelbuffers::spareCount(), 1u);
    {
        pixelbuffers::SpareHold second;
        first.reset();
        EXPECT_EQ(pixelbuffers::spareCount(), 1u);
    }
    EXPECT_EQ(pixelbuffers::spareCount(), 0u);
}

}  // namespace
