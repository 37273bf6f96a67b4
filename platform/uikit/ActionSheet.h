#pragma once
// The action sheet: a title and a column of buttons sliding up from the bottom of the screen over a
// dimmed backdrop. Button indexes: the destructive button first (when given), then the other buttons
// in order, then the cancel button (when given), which stands apart at the bottom.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace platform {

class ActionSheet;
class Button;
class Label;
class Window;

// All operations optional.
class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheet_clickedButtonAtIndex(ActionSheet& /*sheet*/, long /*buttonIndex*/) {}
    virtual void willPresentActionSheet(ActionSheet& /*sheet*/) {}
    virtual void didPresentActionSheet(ActionSheet& /*sheet*/) {}
    virtual void actionSheet_willDismissWithButtonIndex(ActionSheet& /*sheet*/, long /*buttonIndex*/) {}
    virtual void actionSheet_didDismissWithButtonIndex(ActionSheet& /*sheet*/, long /*buttonIndex*/) {}
    virtual void actionSheetCancel(ActionSheet& /*sheet*/) {}
};

class ActionSheet : public View {
public:
    static constexpr double kButtonHeight = 44;
    static constexpr double kMargin = 8;

    static std::shared_ptr<ActionSheet> initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
        const std::string& title, const std::weak_ptr<ActionSheetDelegate>& delegate, const std::string& cancelButtonTitle,
        const std::string& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles = {});

    const std::string& title() const { return title_; }
    std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<ActionSheetDelegate>& d) { delegate_ = d; }
    void setClickHandler(std::function<void(ActionSheet&, long)> h) { clickHandler_ = std::move(h); }

    // Adds a button before the cancel button (which stays last); answers its index.
    long addButtonWithTitle(const std::string& title);
    long numberOfButtons() const { return long(titles_.size()); }
    std::string buttonTitleAtIndex(long index) const;
    long cancelButtonIndex() const { return cancelIndex_; }
    long destructiveButtonIndex() const { return destructiveIndex_; }
    long firstOtherButtonIndex() const;

    // Shows the sheet over the screen; the view tells which window it belongs to (any view will do).
    void showInView(const std::shared_ptr<View>& view);
    bool isVisible() const { return visible_; }
    void dismissWithClickedButtonIndex_animated(long buttonIndex, bool animated);
    // Taps a button (tests and the sheet's own buttons); false when not showing or out of range.
    bool clickButtonAtIndex(long index);
    std::shared_ptr<Button> buttonAtIndex(long index) const;

    static std::shared_ptr<ActionSheet> visibleSheet();
    static void dismissAll();

    explicit ActionSheet(const Rect& frame = {});

private:
    void build(double width);
    void finish(long index, bool animated);
    std::string title_;
    std::weak_ptr<ActionSheetDelegate> delegate_;
    std::function<void(ActionSheet&, long)> clickHandler_;
    std::vector<std::string> titles_;
    long cancelIndex_ = -1, destructiveIndex_ = -1;
    bool visible_ = false, dismissing_ = false;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<Window> window_;
    std::weak_ptr<Window> previousKey_;  // given the key role back when this closes
};

}  // namespace platform
