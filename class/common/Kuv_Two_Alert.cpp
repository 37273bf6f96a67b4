/*
 * Builds an alert from a title band, a message band and one or two buttons, and passes taps on to
 * a weakly held delegate. The factory lays everything out once from the frame's size. A tap goes
 * through the button's action to cancel or success, which tell the delegate if it is still alive.
 */
#include "class/common/Kuv_Two_Alert.h"

#include "platform/foundation/Log.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"

using namespace platform;

std::shared_ptr<Kuv_Two_Alert> Kuv_Two_Alert::initWithFrame_title_message_delegate_cancelButtonTitle_otherButtonTitles(
    const Rect& frame, const std::string& title, const std::string& message, std::weak_ptr<AlertOneDelegate> delegate,
    const std::optional<std::string>& cancelTitle, const std::optional<std::string>& otherTitle) {
    auto alert = std::make_shared<Kuv_Two_Alert>(frame);
    alert->delegate_ = std::move(delegate);
    const double w = frame.width(), h = frame.height();

    alert->titleLabel_ = Label::create({0, 0, w, h / 4});
    alert->titleLabel_->setTextAlignment(TextAlignment::Center);
    alert->titleLabel_->setBackgroundColor(Color::red());
    alert->titleLabel_->setText(title);
    alert->addSubview(alert->titleLabel_);

    alert->contentLabel_ = Label::create({0, h / 4, w, h / 2});
    alert->contentLabel_->setTextAlignment(TextAlignment::Left);
    alert->contentLabel_->setBackgroundColor(Color::blue());
    // Zero lifts the line limit, so a long message can wrap.
    alert->contentLabel_->setNumberOfLines(0);
    alert->contentLabel_->setText(message);
    alert->addSubview(alert->contentLabel_);

    // The alert owns its buttons and they own their actions, so a strong capture would form a
    // cycle and the alert would never be freed.
    std::weak_ptr<Kuv_Two_Alert> weak = alert;
    if (cancelTitle) {
        alert->cancelBtn_ = Button::create({0, 3 * h / 4, w / 2, h / 4});
        alert->cancelBtn_->setTitle(*cancelTitle);
        alert->cancelBtn_->setBackgroundColor(Color::green());
        alert->cancelBtn_->addAction([weak](Control&) { if (auto a = weak.lock()) a->cancel(); },
                                     kControlEventTouchUpInside);
        alert->addSubview(alert->cancelBtn_);
    }
    // In a 200 by 100 frame with a cancel title, this button starts at x 100 and is 100 wide;
    // without one it starts at 0 and is 200 wide.
    const Rect otherFrame = cancelTitle ? Rect{w / 2, 3 * h / 4, w / 2, h / 4} : Rect{0, 3 * h / 4, w, h / 4};
    alert->successBtn_ = Button::create(otherFrame);
    // This button exists even without a title; it is then blank but still reports success.
    alert->successBtn_->setTitle(otherTitle.value_or(""));
    alert->successBtn_->setBackgroundColor(Color::purple());
    alert->successBtn_->addAction([weak](Control&) { if (auto a = weak.lock()) a->success(); },
                                  kControlEventTouchUpInside);
    alert->addSubview(alert->successBtn_);
    return alert;
}

void Kuv_Two_Alert::cancel() {
    log(LogLevel::Info, "cancel");
    if (auto d = delegate()) d->clickCancel();
}

void Kuv_Two_Alert::success() {
    // The tag lets one delegate tell several alerts apart; cancel passes none.
    if (auto d = delegate()) d->clickSuccess(tag());
}
