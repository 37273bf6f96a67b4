/*
 * Covers its frame with a clear button whose press is handed to the delegate, which does the
 * actual removal; the slide-in is a layer transition started at creation when asked for.
 */
#include "class/reader/fatherHelpView.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/Button.h"

using namespace platform;

fatherHelpView::fatherHelpView(const Rect& frame) : View(frame) {}

std::shared_ptr<fatherHelpView> fatherHelpView::initWithFrame_animation(const Rect& frame, bool animate) {
    auto overlay = std::make_shared<fatherHelpView>(frame);
    overlay->setBackgroundColor(Color::clear());
    overlay->buttonhelp_ = Button::buttonWithType(ButtonType::Custom);
    overlay->buttonhelp_->setFrame(Rect(0, 0, frame.width(), frame.height()));
    overlay->buttonhelp_->setBackgroundColor(Color::clear());
    // The overlay owns the button and the button its action, so a strong capture here would keep
    // the overlay alive for good.
    std::weak_ptr<fatherHelpView> weak = overlay;
    overlay->buttonhelp_->addAction(
        [weak](Control&) {
            if (auto o = weak.lock()) o->buttonClick();
        },
        kControlEventTouchUpInside);
    overlay->buttonhelp_->setPressedByEscape(true);
    overlay->addSubview(overlay->buttonhelp_);
    if (animate) overlay->animation();
    return overlay;
}

void fatherHelpView::animation() {
    auto move = Transition::create("moveIn", "fromRight");
    move->duration = kAnimationDuration;
    move->fillMode = FillMode::Forwards;
    layer().addAnimation(move, kAnimationKey);
}

void fatherHelpView::buttonClick() {
    // The overlay does not remove itself: without a living delegate the press has no effect.
    if (auto d = delegate()) d->removeImageView(std::static_pointer_cast<fatherHelpView>(shared_from_this()));
}
