#pragma once
// The system alert: a title, a message and up to three buttons over a dimmed screen, in a window of the
// alert level. The delegate hears the index of the tapped button: the cancel button is 0 when there is
// one, the other buttons follow in the order given. Alerts shown while one is up wait their turn.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace platform {

class AlertView;
class Button;
class Label;
class Window;

// All operations optional.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertView_clickedButtonAtIndex(AlertView& /*alert*/, long /*buttonIndex*/) {}
    virtual void willPresentAlertView(AlertView& /*alert*/) {}
    virtual void didPresentAlertView(AlertView& /*alert*/) {}
    virtual void alertView_willDismissWithButtonIndex(AlertView& /*alert*/, long /*buttonIndex*/) {}
    virtual void alertView_didDismissWithButtonIndex(AlertView& /*alert*/, long /*buttonIndex*/) {}
    virtual void alertViewCancel(AlertView& /*alert*/) {}
};

class AlertView : public View {
public:
    static constexpr size_t kMaxButtons = 3;
    static constexpr double kWidth = 270;
    static constexpr double kButtonHeight = 44;

    // Titles that are empty are left out; buttons beyond three are dropped.
    static std::shared_ptr<AlertView> initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        const std::string& title, const std::string& message, const std::weak_ptr<AlertViewDelegate>& delegate,
        const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles = {});

    const std::string& title() const { return title_; }
    void setTitle(const std::string& t);
    const std::string& message() const { return message_; }
    void setMessage(const std::string& m);
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<AlertViewDelegate>& d) { delegate_ = d; }
    // A handler told the button index after the delegate (for code without a delegate object).
    void setClickHandler(std::function<void(AlertView&, long)> h) { clickHandler_ = std::move(h); }

    // Answers the new button's index, or -1 when the alert already has three buttons.
    long addButtonWithTitle(const std::string& title);
    long numberOfButtons() const { return long(buttonTitles_.size()); }
    std::string buttonTitleAtIndex(long index) const;  // "" out of range
    long cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(long i);
    long firstOtherButtonIndex() const;  // -1 when there is none

    // Shows the alert (or queues it behind the one showing). Showing twice does nothing.
    void show();
    bool isVisible() const { return visible_; }
    bool isQueued() const;
    // Closes it as if the button had been chosen, without telling alertView_clickedButtonAtIndex.
    void dismissWithClickedButtonIndex_animated(long buttonIndex, bool animated);

    // Taps the button at the index (tests, and the card's own buttons): the delegate is told the index,
    // then the alert closes. Answers false when the alert is not showing or the index is out of range.
    bool clickButtonAtIndex(long index);
    // The card's button views (index order), the title and message labels.
    std::shared_ptr<Button> buttonAtIndex(long index) const;
    std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<Label> messageLabel() const { return messageLabel_; }

    // The alert on screen now (null when none), those waiting, and a reset between tests.
    static std::shared_ptr<AlertView> visibleAlert();
    static size_t pendingAlertCount();
    static void dismissAll();

    void layoutSubviews() override;
    // Escape is the cancel button (the only button when there is one); without one among several the
    // alert waits for its answer.
    bool accessibilityPerformEscape() override;
    explicit AlertView(const Rect& frame = {});

private:
    void build();
    void present();
    void finish(long index, bool animated);
    std::string title_, message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::function<void(AlertView&, long)> clickHandler_;
    std::vector<std::string> buttonTitles_;
    long cancelIndex_ = -1;
    bool visible_ = false;
    bool dismissing_ = false;
    std::shared_ptr<Label> titleLabel_, messageLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<Window> window_;
    std::weak_ptr<Window> previousKey_;  // given the key role back when this closes
    std::shared_ptr<View> backdrop_;
};

}  // namespace platform
