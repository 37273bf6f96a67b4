#pragma once
// The full-screen wallpaper page: one comic picture over black, a close button and a save button that
// writes the picture to the photo album. The page is presented; its creator sets coverUrl right after
// creating it, before the picture starts loading.
#include <memory>
#include <string>

#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class ImageView;
}  // namespace platform

class WallpaperController : public platform::ViewController {
public:
    static constexpr const char* kNibName = "WallpaperController";
    static constexpr const char* kLoadingText = "正在加载...";
    static constexpr const char* kSavedText = "图片已成功加入到您的相册中!";
    static constexpr const char* kSaveFailedText = "保存图片失败!";
    // Time the creator has to set coverUrl after creation (the view is made during it).
    static constexpr double kLoadDelay = 1.5;

    WallpaperController() : ViewController(kNibName) {}
    static std::shared_ptr<WallpaperController> init();

    void viewDidLoad() override;
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return platform::kInterfaceOrientationMaskPortrait; }

    void closeBtnClick();
    void saveBtnClick();
    // The album's answer: error empty when saved.
    void image_didFinishSavingWithError_contextInfo(const std::string& error);

    const std::string& coverUrl() const { return coverUrl_; }
    void setCoverUrl(const std::string& url) { coverUrl_ = url; }
    const std::string& comicId() const { return comicId_; }
    void setComicId(const std::string& id) { comicId_ = id; }

    // Set by the nib.
    std::shared_ptr<platform::ImageView> coverImage;
    std::shared_ptr<platform::Button> closeBtn, saveBtn;

private:
    void startLoading();
    std::string coverUrl_, comicId_;
};
