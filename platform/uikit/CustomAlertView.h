#pragma once
// The custom alert view: a caller-made content view (the container) above a row of buttons, on a
// dimmed backdrop over the key window. Button taps go first to the delegate, then to the tap callback
// when one is set; neither closes the alert by itself.
//
// Main thread only. While shown, the alert is held by its superview (the key window).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace platform {

class Button;
class CustomAlertView;

class CustomAlertViewDelegate {
public:
    virtual ~CustomAlertViewDelegate() = default;
    virtual void customAlertViewButtonTouchUpInside_clickedButtonAtIndex(CustomAlertView& /*alert*/, long /*index*/) {}
};

class CustomAlertView : public View {
public:
    static constexpr double kButtonHeight = 50;
    static constexpr double kBackdropAlpha = 0.4;

    static std::shared_ptr<CustomAlertView> init();

    const std::shared_ptr<View>& containerView() const { return containerView_; }
    void setContainerView(std::shared_ptr<View> v) { containerView_ = std::move(v); }
    const std::vector<std::string>& buttonTitles() const { return buttonTitles_; }
    void setButtonTitles(std::vector<std::string> titles) { buttonTitles_ = std::move(titles); }
    std::shared_ptr<CustomAlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CustomAlertViewDelegate> d) { delegate_ = std::move(d); }
    void setOnButtonTouchUpInside(std::function<void(CustomAlertView&, long)> f) { onButtonTouchUpInside_ = std::move(f); }
    bool useMotionEffects() const { return useMotionEffects_; }
    void setUseMotionEffects(bool b) { useMotionEffects_ = b; }

    // Lays out the container and the buttons and adds the alert over the whole key window; nothing when
    // there is no key window.
    void show();
    // Takes the alert away.
    void close();
    bool isShown() const { return superview() != nullptr; }
    // Escape closes it, as the close control of its content does; its buttons are left untouched.
    bool accessibilityPerformEscape() override;

    // The buttons of the shown alert, in title order (empty before show()).
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
    // What a tap on button `index` does.
    void buttonTouchUpInside(long index);

    explicit CustomAlertView(const Rect& frame = {});

private:
    std::shared_ptr<View> containerView_;
    std::vector<std::string> buttonTitles_;
    std::weak_ptr<CustomAlertViewDelegate> delegate_;
    std::function<void(CustomAlertView&, long)> onButtonTouchUpInside_;
    bool useMotionEffects_ = false;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<View> dialog_;
};

}  // namespace platform
