#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/media/ImageDownloader.h"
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

}  // namespace
