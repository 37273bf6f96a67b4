// The wallpaper page against the fake service: the picture arrives after the page's wait even when its
// address is set after creation, a save writes it to the album, and every save without a picture
// (not arrived yet, refused by the service, not a picture) says that it failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "class/more/WallpaperController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/ImageDownloader.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/PhotoLibrary.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/WebImage.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"

using kuvtest::Reply;
using namespace paytest;

namespace {

namespace fs = std::filesystem;

class WallpaperPageTest : public PayPageTest {
protected:
    void SetUp() override {
        PayPageTest::SetUp();
        platform::PhotoLibrary::setAlbumDirectory("");
        platform::RunLoop::main().useManualClock();
        auto picture = platform::Image::solidColor(64, 96, {200, 40, 40, 255});
        service.on("GET", "/wallpaper/1.png", Reply::text(picture->pngData(), 200, "image/png"));
        service.on("GET", "/wallpaper/missing.png", Reply::text("not found", 404));
        service.on("GET", "/wallpaper/cut.png", Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n\x89PNG"));
        service.on("GET", "/wallpaper/garbled.png", Reply::text("\x89PNG but not really", 200, "image/png"));
    }
    void TearDown() override {
        platform::RunLoop::main().useRealClock();
        PayPageTest::TearDown();
    }
    // Created and presented as a screen that wants it would, the address set right after creation.
    std::shared_ptr<WallpaperController> present(const std::string& path) {
        auto page = WallpaperController::init();
        page->setCoverUrl(service.baseURL() + path);
        nav->presentViewController(page, false);
        return page;
    }
    size_t albumFiles() const {
        const fs::path dir = platform::PhotoLibrary::albumDirectory();
        if (!fs::exists(dir)) return 0;
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
        return n;
    }
    // Taps save and waits for the album's answer; answers the alert's message.
    std::string save(const std::shared_ptr<WallpaperController>& page) {
        const size_t before = alerts().size();
        page->saveBtn->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        if (!runUntil([&] { return alerts().size() > before; })) return "(no answer)";
        auto alert = alerts().back();
        EXPECT_EQ(alert->alertTitleLabel()->text(), "");
        const std::string message = alert->alertContentLabel()->text();
        tapOnlyButton(*alert);
        return message;
    }
};

TEST_F(WallpaperPageTest, ThePictureSetAfterCreationArrivesAfterTheWaitAndIsSavedToTheAlbum) {
    auto page = present("/wallpaper/1.png");
    EXPECT_EQ(page->view()->backgroundColor(), platform::Color::black());
    auto hud = platform::ProgressHUD::HUDForView(page->view());
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->labelText(), WallpaperController::kLoadingText);
    for (const auto& r : service.requests()) EXPECT_NE(r.path, "/wallpaper/1.png");  // not before the wait is over

    platform::RunLoop::main().advance(WallpaperController::kLoadDelay);
    EXPECT_FALSE(hud->isShowing());  // the HUD does not wait for the picture
    ASSERT_TRUE(runUntil([&] { return page->coverImage->image() != nullptr; }));
    EXPECT_EQ(page->coverImage->image()->pixelWidth(), 64);
    EXPECT_EQ(page->coverImage->frame(), platform::Screen::mainScreen().bounds());
    platform::RunLoop::main().advance(1);  // the HUD's fade
    EXPECT_SCREEN_OK(page->view(), "more-wallpaper");

    EXPECT_EQ(save(page), WallpaperController::kSavedText);
    ASSERT_EQ(albumFiles(), 1u);
    for (const auto& e : fs::directory_iterator(platform::PhotoLibrary::albumDirectory())) {
        auto saved = platform::Image::fromFile(e.path().string());
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->pixelHeight(), 96);
    }

    page->closeBtn->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    platform::RunLoop::main().advance(1);  // the dismissal's animation
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

TEST_F(WallpaperPageTest, ASaveWithoutAPictureSaysItFailedAndWritesNothing) {
    struct Case {
        const char* path;
        bool waitForTheLoad;
    } cases[] = {
        {"/wallpaper/1.png", false},        // tapped before the picture was asked for
        {"/wallpaper/missing.png", true},   // the service has no such picture
        {"/wallpaper/garbled.png", true},   // what came is not a picture
        {"/wallpaper/cut.png", true},       // the connection broke off mid-picture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto page = present(c.path);
        if (c.waitForTheLoad) {
            platform::RunLoop::main().advance(WallpaperController::kLoadDelay);
            ASSERT_TRUE(runUntil([] { return platform::webImageDownloader()->pendingLoadCount() == 0; }));
            EXPECT_EQ(page->coverImage->image(), nullptr);  // the page stays black
            EXPECT_FALSE(platform::ProgressHUD::HUDForView(page->view()) &&
                         platform::ProgressHUD::HUDForView(page->view())->isShowing());
        }
        EXPECT_EQ(save(page), WallpaperController::kSaveFailedText);
        EXPECT_EQ(albumFiles(), 0u);
        nav->dismissViewControllerAnimated(false);
        // The first page's wait ends, and its load lands, before the next case counts anything.
        platform::RunLoop::main().advance(WallpaperController::kLoadDelay);
        ASSERT_TRUE(runUntil([] { return platform::webImageDownloader()->pendingLoadCount() == 0; }));
    }
}

}  // namespace
