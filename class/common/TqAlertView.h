#pragma once
// The application's own alert: a small white card with a title, a content text and one or two
// buttons, dropped in over a darkened backdrop on top of the top-most presented controller. Screens
// never make it themselves: Utility's alert operations create, configure and show it; the answer
// comes back through TqAlertViewDelegate with the tapped button's index and is routed by the tag.
//
// Main thread only. The alert is kept alive by its superview while it is shown.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/View.h"

namespace platform {
class Button;
class Label;
class ViewController;
}  // namespace platform

class TqAlertView;

// Every operation is optional (the defaults do nothing).
class TqAlertViewDelegate {
public:
    virtual ~TqAlertViewDelegate() = default;
    // Index 0: the left button of a two-button alert, or the only button. Index 1: the right button of
    // a two-button alert.
    virtual void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
        (void)alert;
        (void)buttonIndex;
    }
    virtual void alertViewWillShow(TqAlertView& alert) { (void)alert; }
    virtual void alertViewWillDismiss(TqAlertView& alert) { (void)alert; }
};

class TqAlertView : public platform::View {
public:
    using Block = std::function<void()>;

    static constexpr double kWidth = 245;
    static constexpr double kHeight = 160;  // with a content of up to three lines; a longer one adds its height
    static constexpr double kContentHeight = 60;
    static constexpr double kButtonsY = 115;
    // Where a card starts before it drops in (above the screen) and how it is tilted there.
    static constexpr double kStartY = -190;
    static constexpr double kStartRotation = -0.15915494309189535;
    static constexpr double kDropSeconds = 0.35;
    static constexpr double kBackdropAlpha = 0.6;

    // Either button title may be missing; with one missing the alert has one full-width button.
    static std::shared_ptr<TqAlertView> initWithTitle_contentText_leftButtonTitle_rightButtonTitle(
        const std::optional<std::string>& title, const std::optional<std::string>& content,
        const std::optional<std::string>& leftTitle, const std::optional<std::string>& rightTitle);

    static double alertWidth() { return kWidth; }
    static double alertHeight() { return kHeight; }

    // Tells the delegate it will show, then shows the alert in the top-most presented controller's view.
    // Nothing happens when there is no window with a root controller.
    void show();
    // Removes every TqAlertView already directly in the view (silently, with its backdrop), then adds
    // this one, which drops in over a new backdrop.
    void showInView(const std::shared_ptr<platform::View>& view);
    // Tells the delegate it will dismiss, runs dismissBlock, then removes the alert (no animation).
    void dismissAlert();
    // The root controller of the application's window, followed through presented controllers.
    static std::shared_ptr<platform::ViewController> appRootViewController();

    // The buttons' actions (also what a tap on them runs).
    void leftBtnClicked();
    void rightBtnClicked();
    // Escape is the cancel button: the one titled "取消" of a two-button alert, else its left button, the
    // only button of a one-button one.
    static constexpr const char* kCancelTitle = "取消";
    bool accessibilityPerformEscape() override;
    // For an alert whose left button gives up what the person did ("放弃"): Escape answers with the right
    // button, which keeps it, so no key throws away their work.
    void setEscapeKeepsTheWork(bool keeps) { escapeKeepsTheWork_ = keeps; }

    bool coupleButton() const { return coupleButton_; }
    Block leftBlock, rightBlock, dismissBlock;  // optional; no caller sets them
    const std::shared_ptr<platform::Label>& alertContentLabel() const { return alertContentLabel_; }
    const std::shared_ptr<platform::Label>& alertTitleLabel() const { return alertTitleLabel_; }
    std::shared_ptr<TqAlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TqAlertViewDelegate> d) { delegate_ = std::move(d); }
    // Null in a one-button alert.
    const std::shared_ptr<platform::Button>& leftBtn() const { return leftBtn_; }
    const std::shared_ptr<platform::Button>& rightBtn() const { return rightBtn_; }
    // The darkening backdrop while the alert is shown; null otherwise.
    const std::shared_ptr<platform::View>& backImageView() const { return backImageView_; }

    // The drop-in starts when the card is about to be added; removing the card takes the backdrop along.
    void willMoveToSuperview(platform::View* newSuperview) override;

    explicit TqAlertView(const platform::Rect& frame = {});

private:
    void build(const std::optional<std::string>& title, const std::optional<std::string>& content,
               const std::optional<std::string>& leftTitle, const std::optional<std::string>& rightTitle);
    // Sizes the content to its whole text (its font is set after the build) and the card around it.
    void fitContent();

    bool coupleButton_ = false;
    bool escapeKeepsTheWork_ = false;
    double height_ = kHeight;
    std::shared_ptr<platform::Label> alertContentLabel_;
    std::weak_ptr<TqAlertViewDelegate> delegate_;
    std::shared_ptr<platform::Label> alertTitleLabel_;
    std::shared_ptr<platform::Button> leftBtn_, rightBtn_;
    std::shared_ptr<platform::View> backImageView_;
};
