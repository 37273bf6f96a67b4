#pragma once
// The on-page comment tool bar in its least form: the status line (`tucaoMesLabel`) and the comment
// count (`tucaoNumLabel`) over the page, and the folding of its button column. It lies over the whole
// reader but takes no touches of its own, so taps reach the pages below. First object of the nib
// "TuCaoMenuView". Main thread only.
#include <memory>

#include "platform/uikit/View.h"

namespace platform {
class Label;
}
class PagedReaderHost;
class StripReaderHost;

class TuCaoMenuView : public platform::View {
public:
    static constexpr const char* kNibName = "TuCaoMenuView";
    static constexpr double kBarHeight = 24;

    static std::shared_ptr<TuCaoMenuView> loadFromNib();
    explicit TuCaoMenuView(const platform::Rect& frame = {});

    // Sets the frame and holds the reading controller of its kind weakly.
    void setFrame_withMainController_reelRead(const platform::Rect& frame, const std::weak_ptr<PagedReaderHost>& paged,
                                              const std::weak_ptr<StripReaderHost>& strip);
    // NO portrait, YES landscape.
    void layoutSubviewsWithScreenState(bool landscape);
    // Folds the button column away.
    void hideTucaoMenu();
    bool isMenuFolded() const { return menuFolded_; }

    const std::shared_ptr<platform::Label>& tucaoMesLabel() const { return tucaoMesLabel_; }
    const std::shared_ptr<platform::Label>& tucaoNumLabel() const { return tucaoNumLabel_; }
    std::shared_ptr<PagedReaderHost> mainController() const { return paged_.lock(); }
    std::shared_ptr<StripReaderHost> reelRead() const { return strip_.lock(); }
    bool isLandscapeLayout() const { return landscape_; }

    std::shared_ptr<platform::View> hitTest(platform::Point point) override;

private:
    void place();

    std::shared_ptr<platform::View> bar_;  // the bar's shade behind the two labels, edge to edge
    std::shared_ptr<platform::Label> tucaoMesLabel_;
    std::shared_ptr<platform::Label> tucaoNumLabel_;
    std::weak_ptr<PagedReaderHost> paged_;
    std::weak_ptr<StripReaderHost> strip_;
    bool menuFolded_ = false;
    bool landscape_ = false;
};
