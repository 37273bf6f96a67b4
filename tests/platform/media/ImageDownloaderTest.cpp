// The image downloader against the fake service: caches, shared fetches, owner reuse, failures.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/media/ImageDownloader.h"
#include "platform/net/HttpResponse.h"
#include "tests/support/FakeService.h"

using namespace platform;
using kuvtest::FakeService;
using kuvtest::Reply;

namespace {

// Runs ImageDownloader against scripted HTTP replies and judges it by where a picture came from,
// which error it reports and how many requests reached the service. Solid-colour pictures are
// encoded to PNG here, so the expected size and pixels are known exactly. The fixture gives each
// test its own folder, downloader and service, and makes the test thread the main thread.
// Completions of fetched pictures arrive through the main run loop, so a test has to keep the loop
// running until its flag or result is set; loadAndWait does this for a single load.
std::string pngOf(int w, int h, Color8 c) { return Image::solidColor(w, h, c)->pngData(); }

Reply pictureReply(const std::string& bytes) { return Reply::text(bytes, 200, "image/png"); }

class ImageDownloaderTest : public ::testing::Test {
protected:
    // The process id and test name in the path keep tests running in parallel out of each other's
    // files, and removing the folder first means leftovers cannot pass for cache hits. The sandbox
    // root is set before the downloader is created.
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        root_ = std::filesystem::temp_directory_path() /
                ("kuv-imgdl-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        Sandbox::setRoot(root_.string());
        cacheDir_ = (root_ / "cache").string();
        downloader_ = ImageDownloader::create(cacheDir_);
        service_ = std::make_unique<FakeService>();
    }
    // The order matters: the downloader and service go first, then pool work is waited for, then
    // whatever it posted to the main loop is run. Only after that is the folder deleted, so late
    // work does not find its files gone or leak into the next test.
    void TearDown() override {
        downloader_.reset();
        service_.reset();
        waitForPoolIdle();
        RunLoop::main().runPending();
        std::filesystem::remove_all(root_);
    }

    std::string url(const std::string& path) const { return service_->baseURL() + path; }

    // Loads and runs the loop until the completion ran.
    ImageLoadResult loadAndWait(const std::string& address) {
        std::optional<ImageLoadResult> got;
        downloader_->load(address, [&](const ImageLoadResult& r) { got = r; });
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After 10 seconds without a completion the check fails and a default
        // result is returned.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return got.has_value(); }, 10.0)) << address;
        return got.value_or(ImageLoadResult{});
    }

    std::filesystem::path root_;
    std::string cacheDir_;
    std::shared_ptr<ImageDownloader> downloader_;
    std::unique_ptr<FakeService> service_;
};

}  // namespace

TEST_F(ImageDownloaderTest, NetworkThenMemoryThenDisk) {
    service_->on("GET", "/cover.png", pictureReply(pngOf(30, 40, Color8{200, 10, 10, 255})));
    const std::string address = url("/cover.png");

    auto first = loadAndWait(address);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.source, ImageSource::Network);
    EXPECT_EQ(first.httpStatus, 200);
    EXPECT_EQ(first.url, address);
    EXPECT_EQ(first.image->pixelWidth(), 30);
    EXPECT_EQ(first.image->pixel(5, 5), (Color8{200, 10, 10, 255}));
    EXPECT_EQ(service_->requestCount(), 1u);
    // Kept on disk under the MD5 of the address.
    const std::string path = downloader_->diskPathForURL(address);
    EXPECT_EQ(path, files::join(cacheDir_, text::md5Hex(address)));
    // Checked straight after the completion with no further wait, so the file has to be written
    // before the completion runs.
    EXPECT_TRUE(files::exists(path));
    EXPECT_GT(downloader_->diskCacheSize(), 0u);

    // Memory: completes before load() returns, no request.
    std::optional<ImageLoadResult> mem;
    const auto token = downloader_->load(address, [&](const ImageLoadResult& r) { mem = r; });
    // Token 0 means nothing is left to cancel, since the completion has already run inside load().
    // A load still under way gets a non-zero token, as the owner test checks.
    EXPECT_EQ(token, 0u);
    ASSERT_TRUE(mem.has_value());
    EXPECT_EQ(mem->source, ImageSource::Memory);
    // This compares pointers: the memory cache hands out the same picture object, not an equal
    // copy.
    EXPECT_EQ(mem->image, first.image);
    EXPECT_EQ(downloader_->cachedImage(address), first.image);

    // Disk: after the memory is cleared, still no request.
    downloader_->clearMemory();
    EXPECT_FALSE(downloader_->cachedImage(address));
    EXPECT_EQ(downloader_->memoryCacheBytes(), 0u);
    auto disk = loadAndWait(address);
    ASSERT_TRUE(disk.ok());
    EXPECT_EQ(disk.source, ImageSource::Disk);
    EXPECT_EQ(disk.image->pixel(5, 5), (Color8{200, 10, 10, 255}));
    EXPECT_EQ(service_->requestCount(), 1u);
    EXPECT_EQ(downloader_->pendingLoadCount(), 0u);
}

TEST_F(ImageDownloaderTest, LoadsOfOneAddressShareOneFetch) {
    // The 0.2 second delay keeps the first fetch in flight while the second load is made, so the
    // second has something to join.
    service_->on("GET", "/slow.png", pictureReply(pngOf(8, 8, Color8{1, 2, 3, 255})).withDelay(0.2));
    int done = 0;
    ImagePtr a, b;
    downloader_->load(url("/slow.png"), [&](const ImageLoadResult& r) { a = r.image; ++done; });
    downloader_->load(url("/slow.png"), [&](const ImageLoadResult& r) { b = r.image; ++done; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done == 2; }, 10.0));
    // Checked before the comparison because two null pictures would also be equal.
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(service_->requestCount(), 1u);
}

TEST_F(ImageDownloaderTest, OwnerReuseCancelsThePreviousLoad) {
    service_->on("GET", "/old.png", pictureReply(pngOf(4, 4, Color8{9, 9, 9, 255})).withDelay(0.3));
    service_->on("GET", "/new.png", pictureReply(pngOf(6, 6, Color8{7, 7, 7, 255})));
    // Only the address of this variable matters, as the owner's identity; its value is never read.
    int cell = 0;  // stands for a reused table cell
    bool oldCalled = false;
    std::optional<ImageLoadResult> fresh;
    downloader_->loadForOwner(&cell, url("/old.png"), [&](const ImageLoadResult&) { oldCalled = true; });
    downloader_->loadForOwner(&cell, url("/new.png"), [&](const ImageLoadResult& r) { fresh = r; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return fresh.has_value(); }, 10.0));
    EXPECT_TRUE(fresh->ok());
    EXPECT_EQ(fresh->image->pixelWidth(), 6);
    // Give the old reply every chance to arrive: its completion must never run.
    EXPECT_FALSE(RunLoop::main().runUntil([&] { return oldCalled; }, 0.8));
    EXPECT_EQ(downloader_->pendingLoadCount(), 0u);

    // A plain cancel likewise silences a load; cancelling for an owner without loads is harmless.
    bool cancelledCalled = false;
    // The added query makes this a new address, so the load cannot be answered by anything kept
    // for the earlier one.
    const auto token = downloader_->load(url("/old.png?again"), [&](const ImageLoadResult&) { cancelledCalled = true; });
    ASSERT_NE(token, 0u);
    downloader_->cancel(token);
    // The cell has no loads by now: its first was replaced and its second has completed.
    downloader_->cancelForOwner(&cell);
    EXPECT_FALSE(RunLoop::main().runUntil([&] { return cancelledCalled; }, 0.8));
    EXPECT_EQ(downloader_->pendingLoadCount(), 0u);
}

TEST_F(ImageDownloaderTest, FailuresGiveNoPictureAndCacheNothing) {
    // The body is a valid PNG on purpose, so only the 404 status can make this load fail.
    service_->on("GET", "/missing.png", Reply::text(pngOf(4, 4, Color8{}), 404, "image/png"));
    service_->on("GET", "/garbage.png", Reply::text("<html>not a picture</html>", 200, "text/html"));
    service_->on("GET", "/empty.png", Reply::text("", 200, "image/png"));
    struct Case {
        std::string path;
        int error;
        int status;
    };
    const Case cases[] = {
        {"/missing.png", kImageLoadErrorBadStatus, 404},
        {"/garbage.png", kImageLoadErrorNotAPicture, 200},
        {"/empty.png", kImageLoadErrorNotAPicture, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = loadAndWait(url(c.path));
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.image);
        EXPECT_EQ(r.errorCode, c.error);
        EXPECT_EQ(r.httpStatus, c.status);
        // A failure must leave neither a file nor a memory entry, or a later load could be
        // answered from it without asking the service again.
        EXPECT_FALSE(files::exists(downloader_->diskPathForURL(url(c.path))));
        EXPECT_FALSE(downloader_->cachedImage(url(c.path)));
    }
    // A refused connection fails with the transport's code.
    const std::string dead = url("/x.png");
    service_->stop();
    auto refused = loadAndWait(dead);
    EXPECT_FALSE(refused.ok());
    EXPECT_LT(refused.errorCode, 0);
    EXPECT_NE(refused.errorCode, kImageLoadErrorNotAPicture);
    EXPECT_EQ(downloader_->diskCacheSize(), 0u);
}

TEST_F(ImageDownloaderTest, ClearDiskForgetsAndACorruptFileIsFetchedAgain) {
    service_->on("GET", "/a.png", pictureReply(pngOf(10, 10, Color8{50, 60, 70, 255})));
    const std::string address = url("/a.png");
    ASSERT_TRUE(loadAndWait(address).ok());
    EXPECT_GT(downloader_->diskCacheSize(), 0u);

    // Both caches are emptied because either one alone could answer the next load without a
    // request.
    downloader_->clearDisk();
    downloader_->clearMemory();
    EXPECT_EQ(downloader_->diskCacheSize(), 0u);
    auto again = loadAndWait(address);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.source, ImageSource::Network);
    EXPECT_EQ(service_->requestCount(), 2u);

    // A broken cache file is not a picture: fetched again and replaced.
    downloader_->clearMemory();
    ASSERT_TRUE(files::writeAtomic(downloader_->diskPathForURL(address), "broken"));
    auto repaired = loadAndWait(address);
    ASSERT_TRUE(repaired.ok());
    EXPECT_EQ(repaired.source, ImageSource::Network);
    EXPECT_EQ(service_->requestCount(), 3u);
    // Decoding the file shows that it was rewritten, since the text "broken" would give no
    // picture.
    EXPECT_TRUE(Image::fromFile(downloader_->diskPathForURL(address)));
}

TEST_F(ImageDownloaderTest, MemoryCacheIsBoundedLeastRecentlyUsedFirst) {
    // Each picture is 10 × 10 × 4 = 400 bytes; room for two.
    downloader_ = ImageDownloader::create(cacheDir_, 900);
    for (const char* p : {"/1.png", "/2.png", "/3.png"}) service_->on("GET", p, pictureReply(pngOf(10, 10, Color8{})));
    ASSERT_TRUE(loadAndWait(url("/1.png")).ok());
    ASSERT_TRUE(loadAndWait(url("/2.png")).ok());
    EXPECT_TRUE(downloader_->cachedImage(url("/1.png")));  // now the most recent
    ASSERT_TRUE(loadAndWait(url("/3.png")).ok());
    EXPECT_TRUE(downloader_->cachedImage(url("/1.png")));
    EXPECT_FALSE(downloader_->cachedImage(url("/2.png")));
    EXPECT_TRUE(downloader_->cachedImage(url("/3.png")));
    EXPECT_LE(downloader_->memoryCacheBytes(), 900u);
    // A picture larger than the whole limit is delivered but not kept.
    service_->on("GET", "/big.png", pictureReply(pngOf(40, 40, Color8{})));
    ASSERT_TRUE(loadAndWait(url("/big.png")).ok());
    EXPECT_FALSE(downloader_->cachedImage(url("/big.png")));
    // Lowering the limit has to trim the cache at once, as no later load follows to do it.
    downloader_->setMemoryLimit(0);
    EXPECT_EQ(downloader_->memoryCacheBytes(), 0u);
}

TEST_F(ImageDownloaderTest, DiskCacheIsTrimmedOldestFirst) {
    const std::string bytes = pngOf(16, 16, Color8{3, 4, 5, 255});
    // One reply serves every address under the prefix, but files are named after the address, so
    // 16 loads write 16 files of equal size against a limit of four.
    service_->onPrefix("GET", "/p/", pictureReply(bytes));
    downloader_->setDiskLimit(bytes.size() * 4);
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(loadAndWait(url("/p/" + std::to_string(i))).ok());
    EXPECT_LE(downloader_->diskCacheSize(), bytes.size() * 4);
    // The last picture loaded is the newest, so trimming has to spare it.
    EXPECT_TRUE(files::exists(downloader_->diskPathForURL(url("/p/15"))));
}

TEST_F(ImageDownloaderTest, SharedDownloaderKeepsItsFilesInTheSandboxCaches) {
    // No other test here calls shared(), so its first use comes after SetUp has pointed the
    // sandbox at this test's folder.
    EXPECT_EQ(ImageDownloader::shared(), ImageDownloader::shared());
    EXPECT_EQ(ImageDownloader::shared()->diskDirectory(), files::join(Sandbox::caches(), "ImageCache"));
}

TEST_F(ImageDownloaderTest, LoadsFromAWorkerThreadCompleteOnTheMainThread) {
    service_->on("GET", "/w.png", pictureReply(pngOf(5, 5, Color8{1, 1, 1, 255})));
    // Atomic so that the wait stays well defined even if the completion runs on the wrong thread.
    // onMain can be a plain bool because it is written before done is set and read only after done
    // is seen.
    std::atomic<bool> done{false};
    bool onMain = false;
    auto downloader = downloader_;
    const std::string address = url("/w.png");
    // The downloader and address are captured by copy, so the thread holds its own reference to
    // the downloader. The flags are captured by reference and stay alive because the test waits
    // below for the completion.
    detachThread([&, downloader, address] {
        downloader->load(address, [&](const ImageLoadResult& r) {
            onMain = RunLoop::main().isMainThread() && r.ok();
            done = true;
        });
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 10.0));
    EXPECT_TRUE(onMain);
}
