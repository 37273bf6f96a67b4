#include "class/more/WallpaperController.h"

#include "class/common/Utility.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/PhotoLibrary.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {

constexpr const char* kCloseImage = "wallpaper_close";
constexpr const char* kSaveImage = "wallpaper_save";

// The interface file: the picture under two buttons, close at the top left, save at the bottom.
std::vector<std::shared_ptr<View>> buildPage(const std::shared_ptr<void>& owner) {
    const Size screen = Screen::mainScreen().bounds().size;
    auto page = View::create(Rect(0, 0, screen.width, screen.height));
    auto vc = std::static_pointer_cast<WallpaperController>(owner);
    if (!vc) return {page};
    vc->coverImage = ImageView::create(Rect(0, 0, screen.width, screen.height));
    vc->coverImage->setContentMode(ContentMode::ScaleAspectFill);
    vc->coverImage->setClipsToBounds(true);
    page->addSubview(vc->coverImage);

    std::weak_ptr<WallpaperController> weak = vc;
    vc->closeBtn = Button::buttonWithType(ButtonType::Custom);
    vc->closeBtn->setFrame(Rect(12, 28, 40, 40));
    vc->closeBtn->setImage(Image::named(kCloseImage));
    vc->closeBtn->addTarget(vc, [weak](Control&) {
        if (auto self = weak.lock()) self->closeBtnClick();
    }, kControlEventTouchUpInside);
    vc->saveBtn = Button::buttonWithType(ButtonType::Custom);
    vc->saveBtn->setFrame(Rect((screen.width - 140) / 2, screen.height - 64, 140, 40));
    vc->saveBtn->setBackgroundImage(Image::named(kSaveImage));
    vc->saveBtn->setTitle("保存到相册");
    vc->saveBtn->setTitleColor(Color::white());
    vc->saveBtn->addTarget(vc, [weak](Control&) {
        if (auto self = weak.lock()) self->saveBtnClick();
    }, kControlEventTouchUpInside);
    page->addSubview(vc->closeBtn);
    page->addSubview(vc->saveBtn);
    return {page};
}

const NibRegistration kRegistration(WallpaperController::kNibName, buildPage);

}  // namespace

std::shared_ptr<WallpaperController> WallpaperController::init() {
    auto page = std::make_shared<WallpaperController>();
    page->view()->setBackgroundColor(Color::black());
    return page;
}

void WallpaperController::viewDidLoad() {
    ViewController::viewDidLoad();
    const Size screen = Screen::mainScreen().bounds().size;
    coverImage->setFrame(Rect(0, 0, screen.width, screen.height));
    auto hud = ProgressHUD::showHUDAddedTo_animated(view(), true);
    hud->setMode(ProgressHUDMode::Indeterminate);
    hud->setLabelText(kLoadingText);
    // The view is made while the page is created: the wait lets the creator set coverUrl first.
    std::weak_ptr<WallpaperController> weak = std::static_pointer_cast<WallpaperController>(shared_from_this());
    dispatchAfter(kLoadDelay, [weak] {
        if (auto self = weak.lock()) self->startLoading();
    });
}

void WallpaperController::startLoading() {
    if (!coverUrl_.empty()) setImageWithURL(coverImage, coverUrl_);
    // The HUD does not wait for the picture: one that never arrives leaves the page black.
    ProgressHUD::hideHUDForView_animated(view(), true);
}

void WallpaperController::closeBtnClick() { dismissViewControllerAnimated(true); }

void WallpaperController::saveBtnClick() {
    ImagePtr image = coverImage ? coverImage->image() : nullptr;
    // Kept until the album answers, so the outcome is told even if the page was closed meanwhile.
    auto self = std::static_pointer_cast<WallpaperController>(shared_from_this());
    auto done = [self](bool ok, const std::string& error) {
        self->image_didFinishSavingWithError_contextInfo(ok ? std::string() : error.empty() ? "not saved" : error);
    };
    // Encoding a screen-sized picture takes a while: off the main thread. Without a picture (not yet
    // arrived, or never) the bytes are empty and the album refuses them, so the save reports a failure.
    dispatchGlobal([image, done] {
        PhotoLibrary::writeImageDataToSavedPhotosAlbum(image ? image->pngData() : std::string(), done);
    });
}

void WallpaperController::image_didFinishSavingWithError_contextInfo(const std::string& error) {
    Utility::requestAlertMessage_withTtle_withDelegate(std::string(error.empty() ? kSavedText : kSaveFailedText),
                                                       std::string(), {});
}
