#pragma once
// A modal popup: a view shown in the middle of the key window over a dimmed overlay that catches every
// touch. A tap on the overlay closes the popup when allowed. One popup at a time: presenting another
// closes the first.
#include <functional>
#include <memory>

#include "platform/uikit/View.h"

namespace platform {

enum class PopupAnimation { None, Fade, SlideFromBottom, SlideFromTop, SlideFromLeft, SlideFromRight };

class ModalPopup : public std::enable_shared_from_this<ModalPopup> {
public:
    static constexpr double kAnimationSeconds = 0.3;

    // Shows the view centred on the key window (nothing happens without a key window or view).
    static std::shared_ptr<ModalPopup> presentPopupView(const std::shared_ptr<View>& view,
                                                        PopupAnimation animation = PopupAnimation::Fade,
                                                        bool dismissOnOverlayTap = true);
    static std::shared_ptr<ModalPopup> current();
    static void dismissCurrent(bool animated);

    void dismiss(bool animated);
    bool isShowing() const { return showing_; }
    std::shared_ptr<View> popupView() const { return view_; }
    // The full-window overlay holding the dimming backdrop and the popup.
    std::shared_ptr<View> overlay() const { return overlay_; }
    std::shared_ptr<View> backdrop() const { return backdrop_; }
    bool dismissOnOverlayTap() const { return dismissOnTap_; }
    void setDismissOnOverlayTap(bool d) { dismissOnTap_ = d; }
    double dimAlpha() const { return dimAlpha_; }
    void setDimAlpha(double a);
    // Runs once the popup is gone (after its closing animation).
    void setDismissedHandler(std::function<void()> h) { dismissed_ = std::move(h); }

private:
    ModalPopup() = default;
    std::shared_ptr<View> view_, overlay_, backdrop_;
    PopupAnimation animation_ = PopupAnimation::Fade;
    bool showing_ = false, dismissOnTap_ = true;
    double dimAlpha_ = 0.5;
    std::function<void()> dismissed_;
};

}  // namespace platform
