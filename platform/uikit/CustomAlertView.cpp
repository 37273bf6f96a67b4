/*
 * Builds an alert over the key window and routes its button taps. show() makes a fresh dialog from
 * the current container view and titles, so changes to either take effect at the next show(). A
 * tap goes from the button's action to buttonTouchUpInside(), which calls the handlers; closing is
 * left to them or to the escape action.
 */
#include "platform/uikit/CustomAlertView.h"

#include <algorithm>

#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/Window.h"

namespace platform {

CustomAlertView::CustomAlertView(const Rect& frame) : View(frame) {}

std::shared_ptr<CustomAlertView> CustomAlertView::init() { return std::make_shared<CustomAlertView>(); }

void CustomAlertView::show() {
    auto window = Window::keyWindow();
    if (!window) return;
    setFrame(window->bounds());
    setBackgroundColor(Color(0, 0, 0, kBackdropAlpha));

    if (dialog_) dialog_->removeFromSuperview();
    buttons_.clear();
    const Size content = containerView_ ? containerView_->frame().size : Size{300, 150};
    // With the 300 x 150 fallback and two titles the dialog is 200 high, and each button is 150
    // wide at y 150.
    const double height = content.height + (buttonTitles_.empty() ? 0 : kButtonHeight);
    dialog_ = View::create(Rect((bounds().size.width - content.width) / 2, (bounds().size.height - height) / 2,
                                content.width, height));
    dialog_->setBackgroundColor(Color::white());
    if (containerView_) {
        containerView_->setFrame(Rect(0, 0, content.width, content.height));
        dialog_->addSubview(containerView_);
    }
    const double width = buttonTitles_.empty() ? 0 : content.width / double(buttonTitles_.size());
    // The alert holds its buttons, so a strong pointer in their actions would form a cycle and
    // keep both alive.
    std::weak_ptr<CustomAlertView> weak = std::static_pointer_cast<CustomAlertView>(shared_from_this());
    for (size_t i = 0; i < buttonTitles_.size(); ++i) {
        auto button = Button::buttonWithType(ButtonType::Custom);
        button->setFrame(Rect(width * double(i), content.height, width, kButtonHeight));
        button->setTitle(buttonTitles_[i]);
        button->setTitleColor(Color::rgb255(0, 122, 255));
        button->addAction(
            [weak, i](Control&) {
                if (auto alert = weak.lock()) alert->buttonTouchUpInside(long(i));
            },
            kControlEventTouchUpInside);
        dialog_->addSubview(button);
        buttons_.push_back(button);
    }
    addSubview(dialog_);
    window->addSubview(shared_from_this());
}

void CustomAlertView::close() {
    // Keep the alert alive through its own removal (the window may hold the last reference).
    auto keep = shared_from_this();
    removeFromSuperview();
}

bool CustomAlertView::accessibilityPerformEscape() {
    if (!isShown()) return false;
    close();
    return true;
}

void CustomAlertView::buttonTouchUpInside(long index) {
    // A handler may close the alert and drop the last other reference; this one keeps *this valid
    // for the callback that follows.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->customAlertViewButtonTouchUpInside_clickedButtonAtIndex(*this, index);
    if (onButtonTouchUpInside_) onButtonTouchUpInside_(*this, index);
}

}  // namespace platform
