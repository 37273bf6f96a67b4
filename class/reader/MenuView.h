#pragma once
// The reading menu over both reading controllers: a top bar (back, title line, image-quality button,
// chapter list, page slider, page label) and a bottom bar of six buttons (orientation, brightness, add
// bookmark, bookmark list, help, reading mode). Most buttons forward to the owning controller; the menu
// itself carries out the image-quality choice and the orientation and reading-mode switches, the last
// two by replacing the reader with a fresh one at the same page.
//
// The owning controller loads the menu from the nib "MenuView" and keeps it; the menu holds the owner
// weakly (exactly one of the two owner references is set). Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/View.h"

namespace platform {
class Button;
class ImageView;
class Label;
class Slider;
class ViewController;
}  // namespace platform
class ReadingMenuHost;

class MenuView : public platform::View, public platform::ActionSheetDelegate {
public:
    static constexpr const char* kNibName = "MenuView";
    // Gives a menu button its picture, or, while the package has no such picture, its name as a title,
    // so that every button can be seen and told apart. background: the picture is the background.
    static void setButtonPicture(const std::shared_ptr<platform::Button>& button, const std::string& picture,
                                 const std::string& title, bool background = false);
    // The reading-mode button's picture for the current mode.
    void showReadingMode(bool strip);
    static constexpr long kRedDotTag = 500;
    // The red point that marks the reading-mode button on the first opening, beside its picture.
    static constexpr long kModeDotTag = 501;
    static constexpr const char* kFirstBtnKey = "firstBtn";
    static constexpr const char* kLockedText = "无法切换,请到优质的网络环境下阅读^_^";
    static constexpr const char* kSheetTitle = "选择阅读模式^_^";
    static constexpr const char* kCancelTitle = "取消";
    static constexpr const char* kHighTitle = "高清（流量消耗中等）";
    static constexpr const char* kStandardTitle = "标清（节省流量）";
    static constexpr const char* kCompatibleTitle = "遇异常请点这里（费流量）";
    static constexpr double kReloadDelaySeconds = 1.0;

    explicit MenuView(const platform::Rect& frame = {});
    ~MenuView() override;
    // The menu as the nib makes it (never null).
    static std::shared_ptr<MenuView> loadFromNib();

    // 0 portrait, anything else landscape.
    void layoutSubviewsWithScreenState(int screenState);
    void show();
    void hide();

    // ---- Forwarded to the owner ----
    void catalogueBtnClick();
    void backBtnClick();
    void adjustLuminanceBtnClick();
    void addBookmarkBtnClick();
    void myBookmarkBtnClick();
    void helpBtnClick();
    void quickTurnPage();
    // The page a slider value turns to: rounded half up.
    static int64_t pageForSliderValue(double value);

    // ---- Carried out by the menu ----
    void readStatusBtnClick();
    // quality 1 high, 2 standard, 3 compatibility; announce: show the notice and reload the pages.
    void changeReadStatusBtnBGImg_WithBool(int64_t quality, bool announce);
    void switchReadTypeBtnClick();
    void changeReadModel();
    void presentNewViewController();
    void createViewOverWindow();
    void changePhotoStatus();
    void actionSheet_clickedButtonAtIndex(platform::ActionSheet& sheet, long buttonIndex) override;
    void updateComicBasicMes() {}

    // Only the two bars take touches; the rest of the screen reaches the page under the menu.
    bool pointInside(platform::Point point) const override;
    void touchesEnded(const platform::Touches& touches) override;

    // ---- Fields ----
    const std::shared_ptr<platform::Slider>& turnPageSlider() const { return turnPageSlider_; }
    void setTurnPageSlider(std::shared_ptr<platform::Slider> v) { turnPageSlider_ = std::move(v); }
    const std::shared_ptr<platform::Button>& readStatusBtn() const { return readStatusBtn_; }
    void setReadStatusBtn(std::shared_ptr<platform::Button> v) { readStatusBtn_ = std::move(v); }
    const std::shared_ptr<platform::Label>& pagePercent() const { return pagePercent_; }
    void setPagePercent(std::shared_ptr<platform::Label> v) { pagePercent_ = std::move(v); }
    const std::shared_ptr<platform::View>& bottomToolBar() const { return bottomToolBar_; }
    void setBottomToolBar(std::shared_ptr<platform::View> v) { bottomToolBar_ = std::move(v); }
    const std::shared_ptr<platform::ImageView>& bottomBackgroundView() const { return bottomBackgroundView_; }
    void setBottomBackgroundView(std::shared_ptr<platform::ImageView> v) { bottomBackgroundView_ = std::move(v); }
    const std::shared_ptr<platform::ImageView>& topBackgroundView() const { return topBackgroundView_; }
    void setTopBackgroundView(std::shared_ptr<platform::ImageView> v) { topBackgroundView_ = std::move(v); }
    const std::shared_ptr<platform::View>& topToolBar() const { return topToolBar_; }
    void setTopToolBar(std::shared_ptr<platform::View> v) { topToolBar_ = std::move(v); }
    const std::shared_ptr<platform::Label>& comicBasicInf() const { return comicBasicInf_; }
    void setComicBasicInf(std::shared_ptr<platform::Label> v) { comicBasicInf_ = std::move(v); }
    const std::shared_ptr<platform::Button>& chapterBtn() const { return chapterBtn_; }
    void setChapterBtn(std::shared_ptr<platform::Button> v) { chapterBtn_ = std::move(v); }
    const std::shared_ptr<platform::Button>& modelStateBtn() const { return modelStateBtn_; }
    void setModelStateBtn(std::shared_ptr<platform::Button> v) { modelStateBtn_ = std::move(v); }
    bool lockReadStatus() const { return lockReadStatus_; }
    void setLockReadStatus(bool v) { lockReadStatus_ = v; }
    std::shared_ptr<platform::ViewController> readHomeController() const { return readHomeController_.lock(); }
    void setReadHomeController(const std::shared_ptr<platform::ViewController>& c) { readHomeController_ = c; }
    std::shared_ptr<platform::ViewController> reelReadController() const { return reelReadController_.lock(); }
    void setReelReadController(const std::shared_ptr<platform::ViewController>& c) { reelReadController_ = c; }
    // Nib outlets (read by tests and the owner).
    const std::shared_ptr<platform::Button>& backBtn() const { return backBtn_; }
    const std::shared_ptr<platform::Button>& screenStateBtn() const { return screenStateBtn_; }
    const std::shared_ptr<platform::Button>& luminanceBtn() const { return luminanceBtn_; }
    const std::shared_ptr<platform::Button>& addBookmarkBtn() const { return addBookmarkBtn_; }
    const std::shared_ptr<platform::Button>& myBookmarkBtn() const { return myBookmarkBtn_; }
    const std::shared_ptr<platform::Button>& helpBtn() const { return helpBtn_; }

private:
    void build();
    // The owner as the paged reader, else as the strip reader (null when both are gone).
    std::shared_ptr<platform::ViewController> owner() const;
    template <class F>
    void forward(F&& send) const;

    std::shared_ptr<platform::Slider> turnPageSlider_;
    std::shared_ptr<platform::Button> readStatusBtn_;
    std::shared_ptr<platform::Label> pagePercent_;
    std::shared_ptr<platform::View> bottomToolBar_;
    std::shared_ptr<platform::ImageView> bottomBackgroundView_;
    std::shared_ptr<platform::ImageView> topBackgroundView_;
    std::shared_ptr<platform::View> topToolBar_;
    std::shared_ptr<platform::Label> comicBasicInf_;
    std::shared_ptr<platform::Button> chapterBtn_;
    std::shared_ptr<platform::Button> backBtn_;
    std::shared_ptr<platform::Button> screenStateBtn_;
    std::shared_ptr<platform::Button> luminanceBtn_;
    std::shared_ptr<platform::Button> addBookmarkBtn_;
    std::shared_ptr<platform::Button> myBookmarkBtn_;
    std::shared_ptr<platform::Button> helpBtn_;
    std::shared_ptr<platform::Button> modelStateBtn_;
    bool lockReadStatus_ = false;
    std::weak_ptr<platform::ViewController> readHomeController_;
    std::weak_ptr<platform::ViewController> reelReadController_;
};
