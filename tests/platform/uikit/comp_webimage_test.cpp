#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/media/ImageDownloader.h"
#include "platform/render/Renderer.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/WebImage.h"
#include "tests/support/FakeService.h"

using namespace platform;
using kuvtest::FakeService;
using kuvtest::Reply;

namespace {

class WebImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        RunLoop::main().useRealClock();
        cacheDir = std::filesystem::temp_directory_path() / ("kuv-webimage-" + std::to_string(::getpid()));
        std::filesystem::remove_all(cacheDir);
        setWebImageDownloader(ImageDownloader::create(cacheDir.string()));
        png = Image::solidColor(6, 4, Color8{200, 10, 10, 255})->pngData();
        service.on("GET", "/cover.png", Reply::text(png, 200, "image/png"));
        service.on("GET", "/slow.png", Reply::text(png, 200, "image/png").withDelay(0.3));
        service.on("GET", "/bad.png", Reply::text("not a picture", 200, "image/png"));
        // Covers of 40 x 20 pixels, each its own picture (one address each).
        for (const char* name : {"/a.png", "/b.png"})
            service.on("GET", name, Reply::text(Image::solidColor(40, 20, Color8{10, 10, 200, 255})->pngData(), 200, "image/png"));
    }
    void TearDown() override {
        setWebImageDownloader(nullptr);
        std::filesystem::remove_all(cacheDir);
        RunLoop::main().reset();
    }
    std::filesystem::path cacheDir;
    std::string png;
    FakeService service;
};

TEST_F(WebImageTest, ImageViewShowsThePlaceholderThenThePicture) {
    auto view = ImageView::create(Rect{0, 0, 60, 80});
    auto placeholder = Image::solidColor(1, 1, Color8{});
    int done = 0, error = -1;
    setImageWithURL(view, service.baseURL() + "/cover.png", placeholder, [&](const ImagePtr&, int code) {
        ++done;
        error = code;
    });
    EXPECT_EQ(view->image(), placeholder);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done == 1; }, 5));
    EXPECT_EQ(error, 0);
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->pixelWidth(), 6);

    // A failed load leaves the placeholder.
    done = 0;
    setImageWithURL(view, service.baseURL() + "/bad.png", placeholder, [&](const ImagePtr& img, int code) {
        ++done;
        error = code;
        EXPECT_EQ(img, nullptr);
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done == 1; }, 5));
    EXPECT_NE(error, 0);
    EXPECT_EQ(view->image(), placeholder);
}

TEST_F(WebImageTest, ReusedViewKeepsOnlyTheLastAddress) {
    auto view = ImageView::create();
    int slowDone = 0, fastDone = 0;
    setImageWithURL(view, service.baseURL() + "/slow.png", nullptr, [&](const ImagePtr&, int) { ++slowDone; });
    setImageWithURL(view, service.baseURL() + "/cover.png", nullptr, [&](const ImagePtr&, int) { ++fastDone; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return fastDone == 1; }, 5));
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(slowDone, 0);  // dropped: the view shows another picture now
}

TEST_F(WebImageTest, ButtonStatesLoadApart) {
    auto button = Button::create(Rect{0, 0, 40, 40});
    int done = 0;
    setImageWithURL(button, service.baseURL() + "/cover.png", kControlStateNormal, nullptr,
                    [&](const ImagePtr&, int) { ++done; });
    setBackgroundImageWithURL(button, service.baseURL() + "/slow.png", kControlStateHighlighted, nullptr,
                              [&](const ImagePtr&, int) { ++done; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done == 2; }, 5));
    EXPECT_NE(button->imageForState(kControlStateNormal), nullptr);
    EXPECT_NE(button->backgroundImageForState(kControlStateHighlighted), nullptr);
    EXPECT_EQ(button->backgroundImageForState(kControlStateNormal), nullptr);

    // A view that went away is left alone.
    {
        auto gone = ImageView::create();
        setImageWithURL(gone, service.baseURL() + "/slow.png");
    }
    RunLoop::main().runUntil([] { return false; }, 0.5);
}

// The picture cache counts what its pictures cost: their pixels and the copies the drawing keeps of them
// at the sizes they are drawn at (a cover of 40 x 20 pixels shown at 10 x 5 is drawn from such a copy).
// The copies count against the limit, and stop counting once the picture leaves the cache, though a view
// still shows it.
TEST_F(WebImageTest, ThePictureCacheCountsTheCopiesItsPicturesAreDrawnFrom) {
    constexpr size_t kPixels = 40 * 20 * 4, kCopy = 10 * 5 * 4;
    RenderOptions scale1;
    scale1.scale = 1;
    // Room for two covers and half a copy.
    auto downloader = ImageDownloader::create(cacheDir.string(), 2 * kPixels + kCopy / 2);
    setWebImageDownloader(downloader);
    auto root = View::create(Rect{0, 0, 100, 100});
    auto shown = ImageView::create(Rect{0, 0, 40, 20});
    root->addSubview(shown);
    int done = 0;
    setImageWithURL(shown, service.baseURL() + "/a.png", nullptr, [&](const ImagePtr&, int) { ++done; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done == 1; }, 5));
    ImagePtr a = shown->image();
    ASSERT_TRUE(a);
    Renderer::render(*root, scale1);  // drawn at its own size: from its own pixels, nothing more kept
    RunLoop::main().runPending();
    EXPECT_EQ(downloader->memoryCacheBytes(), kPixels);

    // Drawn at a quarter of its size: the copy is made off the main thread and counted once it is kept.
    const int64_t made = GraphicsContext::drawableFormsMade();
    shown->setFrame(Rect{0, 0, 10, 5});
    Renderer::render(*root, scale1);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return GraphicsContext::drawableFormsMade() > made; }, 5));
    RunLoop::main().runPending();
    EXPECT_EQ(downloader->memoryCacheBytes(), kPixels + kCopy);

    // A second cover passes the limit with the first one's copy, not without it: the least recently used
    // (the first) goes, and the count with it.
    done = 0;
    auto other = ImageView::create(Rect{0, 50, 40, 20});
    root->addSubview(other);
    setImageWithURL(other, service.baseURL() + "/b.png", nullptr, [&](const ImagePtr&, int) { ++done; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done == 1; }, 5));
    EXPECT_EQ(downloader->cachedImage(service.baseURL() + "/a.png"), nullptr);
    EXPECT_NE(downloader->cachedImage(service.baseURL() + "/b.png"), nullptr);
    EXPECT_EQ(downloader->memoryCacheBytes(), kPixels);

    // The first cover, still shown, drawn at yet another size: its new copy is not the cache's.
    const int64_t madeBefore = GraphicsContext::drawableFormsMade();
    shown->setFrame(Rect{0, 0, 20, 10});
    Renderer::render(*root, scale1);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return GraphicsContext::drawableFormsMade() > madeBefore; }, 5));
    RunLoop::main().runPending();
    EXPECT_EQ(downloader->memoryCacheBytes(), kPixels);
    shown->removeFromSuperview();
    shown.reset();
    a.reset();
    EXPECT_EQ(downloader->memoryCacheBytes(), kPixels);

    // The second cover drawn smaller grows the count past a limit it fitted: the cache trims itself on
    // the main loop, and emptied it counts nothing, whatever its pictures' copies do afterwards.
    downloader->setMemoryLimit(kPixels + kCopy / 2);
    EXPECT_EQ(downloader->memoryCacheBytes(), kPixels);
    const int64_t madeThird = GraphicsContext::drawableFormsMade();
    other->setFrame(Rect{0, 50, 10, 5});
    Renderer::render(*root, scale1);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return GraphicsContext::drawableFormsMade() > madeThird; }, 5));
    RunLoop::main().runPending();
    EXPECT_EQ(downloader->cachedImage(service.baseURL() + "/b.png"), nullptr);
    EXPECT_EQ(downloader->memoryCacheBytes(), 0u);
    other->removeFromSuperview();
    other.reset();
    RunLoop::main().runPending();
    EXPECT_EQ(downloader->memoryCacheBytes(), 0u);
}

}  // namespace
