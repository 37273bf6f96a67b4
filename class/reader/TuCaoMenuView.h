#pragma once
// The on-page comment bar of both readers. It lies over the whole reading screen but takes touches only
// on its buttons, so the page below stays usable. A toggle in the bottom-right corner folds out a column
// of five buttons (show or hide the comments, previous and next page of them, play or stop their timed
// display, write one); a strip along the bottom-left edge shows the status line (battery, clock,
// network; refreshed every 30 s and when the network changes), the reader's chapter and page text and
// the page's comment count. The show switch is the stored setting UserConfig::isDisplayTuCao. First
// object of the nib "TuCaoMenuView". Main thread only.
#include <memory>
#include <string>

#include "platform/uikit/View.h"

namespace platform {
class Button;
class Label;
class Timer;
}  // namespace platform
class PagedReaderHost;
class StripReaderHost;

class TuCaoMenuView : public platform::View {
public:
    static constexpr const char* kNibName = "TuCaoMenuView";
    static constexpr double kToggleSide = 45;
    static constexpr double kButtonSide = 40;
    static constexpr double kStripWidth = 225;
    static constexpr double kStripHeight = 15;
    static constexpr double kStatusRefreshSeconds = 30;
    static constexpr double kFoldSeconds = 0.5;

    static std::shared_ptr<TuCaoMenuView> loadFromNib();
    explicit TuCaoMenuView(const platform::Rect& frame = {});
    ~TuCaoMenuView() override;

    // Sets the frame, starts the status refresh, folds the column in, keeps the reader given (weakly),
    // takes the show and play state from the stored setting and tells the reader, and follows the
    // network's changes.
    void setFrame_withMainController_reelRead(const platform::Rect& frame, const std::weak_ptr<PagedReaderHost>& paged,
                                              const std::weak_ptr<StripReaderHost>& strip);
    // NO portrait, YES landscape: the bar covers the screen as held.
    void layoutSubviewsWithScreenState(bool landscape);
    void layoutSubviewsWithCurrentScreenState() {}

    // The toggle: folds the column out or in, animated.
    void popUpTucaoMenu();
    // Folds the column in at once.
    void hideTucaoMenu();
    bool isMenuFolded() const { return !isHiddenTucaoMenu_; }

    // The five buttons.
    void showTucao();
    void playTucao();
    void showPreviousPageTucao();
    void showNextPageTucao();
    void inputTucao();
    // Set the show or play state and tell the reader; showing also stores the setting.
    void isShowTucao(bool flag);
    void isPlayTucao(bool flag);

    // The status line: battery (left out when the level is unknown), clock "HH:mm", network.
    static std::string getCurrentSystemMes();
    void updateSystemMes();

    const std::shared_ptr<platform::Label>& tucaoMesLabel() const { return tucaoMesLabel_; }
    const std::shared_ptr<platform::Label>& tucaoNumLabel() const { return tucaoNumLabel_; }
    const std::shared_ptr<platform::Label>& systemMesLabel() const { return systemMesLabel_; }
    const std::shared_ptr<platform::Button>& tucaoBtnView() const { return tucaoBtnView_; }
    const std::shared_ptr<platform::View>& tucaoMesView() const { return tucaoMesView_; }
    const std::shared_ptr<platform::Button>& showTucaoBtn() const { return showTucaoBtn_; }
    const std::shared_ptr<platform::Button>& previousTucaoBtn() const { return previousTucaoBtn_; }
    const std::shared_ptr<platform::Button>& nextTucaoBtn() const { return nextTucaoBtn_; }
    const std::shared_ptr<platform::Button>& playTucaoBtn() const { return playTucaoBtn_; }
    const std::shared_ptr<platform::Button>& inputTucaoBtn() const { return inputTucaoBtn_; }
    bool showTucaoflag() const { return showTucaoflag_; }
    bool playTucaoflag() const { return playTucaoflag_; }
    const std::string& showImageName() const { return showImageName_; }
    const std::string& playImageName() const { return playImageName_; }
    const std::shared_ptr<platform::Timer>& timer() const { return timer_; }
    std::shared_ptr<PagedReaderHost> mainController() const { return paged_.lock(); }
    std::shared_ptr<StripReaderHost> reelRead() const { return strip_.lock(); }
    bool isLandscapeLayout() const { return landscape_; }

    // Only the five buttons and the toggle take touches.
    std::shared_ptr<platform::View> hitTest(platform::Point point) override;

private:
    void showOrHideTucaoMenu();
    void hideFoldedButtons();
    void stepTucaoPage(bool next);
    void setShowImage(bool shown);
    void setPlayImage(bool playing);
    std::shared_ptr<platform::Button> makeButton(void (TuCaoMenuView::*action)(), double side);

    std::shared_ptr<platform::Button> tucaoBtnView_;
    std::shared_ptr<platform::View> tucaoMesView_;
    std::shared_ptr<platform::Label> systemMesLabel_, tucaoMesLabel_, tucaoNumLabel_;
    std::shared_ptr<platform::Button> showTucaoBtn_, previousTucaoBtn_, nextTucaoBtn_, playTucaoBtn_, inputTucaoBtn_;
    std::shared_ptr<platform::Timer> timer_;
    std::weak_ptr<PagedReaderHost> paged_;
    std::weak_ptr<StripReaderHost> strip_;
    std::string showImageName_, playImageName_;
    bool isHiddenTucaoMenu_ = false;  // YES while the column is folded out
    bool showTucaoflag_ = false, playTucaoflag_ = false;
    bool landscape_ = false;
    bool observing_ = false;
};
