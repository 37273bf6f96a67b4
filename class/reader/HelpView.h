#pragma once
// The reader's older help overlay: pictures of the page-turn swipe, the pinch zoom and the comment
// panel, and a button in the middle that takes the overlay away. Nothing in the reader opens it now.
#include <memory>

#include "platform/uikit/View.h"

namespace platform {
class Button;
class ImageView;
}  // namespace platform

class HelpView : public platform::View {
public:
    static std::shared_ptr<HelpView> create(const platform::Rect& frame = {});
    explicit HelpView(const platform::Rect& frame = {});

    // Takes the frame and places the pictures for the orientation its width tells.
    void layoutSubviewsWithFrame(const platform::Rect& frame);
    void displayMenuBtnClick();

    const std::shared_ptr<platform::ImageView>& sliptoTurnpageView() const { return sliptoTurnpageView_; }
    void setSliptoTurnpageView(std::shared_ptr<platform::ImageView> v) { sliptoTurnpageView_ = std::move(v); }
    const std::shared_ptr<platform::ImageView>& fingerZoominorout() const { return fingerZoominorout_; }
    void setFingerZoominorout(std::shared_ptr<platform::ImageView> v) { fingerZoominorout_ = std::move(v); }
    const std::shared_ptr<platform::ImageView>& displayTucaopanel() const { return displayTucaopanel_; }
    void setDisplayTucaopanel(std::shared_ptr<platform::ImageView> v) { displayTucaopanel_ = std::move(v); }
    const std::shared_ptr<platform::Button>& displayMenuBtn() const { return displayMenuBtn_; }
    void setDisplayMenuBtn(std::shared_ptr<platform::Button> v) { displayMenuBtn_ = std::move(v); }

private:
    std::shared_ptr<platform::ImageView> sliptoTurnpageView_;
    std::shared_ptr<platform::ImageView> fingerZoominorout_;
    std::shared_ptr<platform::ImageView> displayTucaopanel_;
    std::shared_ptr<platform::Button> displayMenuBtn_;
};
