/*
 * Puts a small slider panel over a reader and hands each slider movement on to it. A clear button
 * is added to the reader's view and carries the box, so the two come and go together. Dimming and
 * brightness are each 1 minus the other; the value is turned round once on opening and again on
 * every change. The button and slider actions hold the panel weakly, so the caller must keep the
 * returned pointer for them to go on working.
 */
#include "class/reader/AdjustLuminanceView.h"

#include "class/common/UserConfig.h"
#include "class/reader/ReadingMenuHost.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/ViewController.h"

using namespace platform;

namespace {

constexpr double kPanelWidth = 260, kPanelHeight = 90;

// The panel's box lies on the closing button; touches on the box itself stop there and do not close it.
class PanelBox : public View {
public:
    using View::View;
    void touchesBegan(const Touches&) override {}
    void touchesMoved(const Touches&) override {}
    void touchesEnded(const Touches&) override {}
    void touchesCancelled(const Touches&) override {}
};

}  // namespace

std::shared_ptr<AdjustLuminanceView> AdjustLuminanceView::initWithFrame_currentLuminanceValue_WithParentPoint(
    const Rect& frame, double value, const std::shared_ptr<ViewController>& reader) {
    auto panel = std::make_shared<AdjustLuminanceView>();
    panel->reader_ = reader;
    std::weak_ptr<AdjustLuminanceView> weak = panel;

    panel->maskButton_ = Button::create(frame);
    panel->maskButton_->setTag(kMaskButtonTag);
    panel->maskButton_->setPressedByEscape(true);
    panel->maskButton_->setBackgroundColor(Color::clear());
    // The panel owns the button and the button owns this action, so a strong capture would close a
    // cycle and the panel would never be freed.
    panel->maskButton_->addAction(
        [weak](Control&) {
            if (auto s = weak.lock()) s->mengbanBtnClick();
        },
        kControlEventTouchUpInside);

    auto box = std::make_shared<PanelBox>(Rect(0, 0, kPanelWidth, kPanelHeight));
    box->setBackgroundColor(Color::black().withAlpha(0.8));
    box->layer().cornerRadius = 8;
    auto title = Label::create(Rect(15, 10, kPanelWidth - 30, 22));
    title->setText(kTitleText);
    title->setTextColor(Color::white());
    title->setFont(Font::systemFont(14));
    title->setTextAlignment(TextAlignment::Center);
    box->addSubview(title);
    auto dim = Label::create(Rect(15, 44, 24, 30));
    dim->setText("暗");
    dim->setTextColor(Color::white());
    dim->setFont(Font::systemFont(13));
    box->addSubview(dim);
    auto bright = Label::create(Rect(kPanelWidth - 39, 44, 24, 30));
    bright->setText("亮");
    bright->setTextColor(Color::white());
    bright->setFont(Font::systemFont(13));
    box->addSubview(bright);
    // The slider runs from 44 to 216, which leaves 5 points to the left label ending at 39 and to
    // the right one starting at 221.
    panel->slider_ = Slider::create(Rect(44, 44, kPanelWidth - 88, 30));
    // The lower bound also caps the dimming that the slider can report, at 1 − kLowestBrightness;
    // the upper bound of 1 means no dimming.
    panel->slider_->setMinimumValue(UserConfig::kLowestBrightness);
    panel->slider_->setMaximumValue(1);
    panel->slider_->addAction(
        [weak](Control& c) {
            auto s = weak.lock();
            if (auto slider = dynamic_cast<Slider*>(&c); s && slider) s->adjustLuminanceSliderValueChange(*slider);
        },
        kControlEventValueChanged);
    box->addSubview(panel->slider_);
    panel->luminanceView_ = box;

    // Centred on the screen as the reader is turned.
    const Rect screen = Screen::mainScreen().bounds();
    // A frame as wide as the screen is high means a turned reader. With a 375 × 667 screen and a
    // 667-wide frame the sides are swapped and the box lands at (203.5, 142.5).
    const bool sideways = frame.width() == screen.height() && screen.height() != screen.width();
    const double sw = sideways ? screen.height() : screen.width();
    const double sh = sideways ? screen.width() : screen.height();
    box->setFrame(Rect((sw - kPanelWidth) / 2, (sh - kPanelHeight) / 2, kPanelWidth, kPanelHeight));

    // The box rides on the closing button, so that nothing covers the button and a tap anywhere
    // around the box closes the panel.
    // The button's own views are made now, before the box joins them.
    panel->maskButton_->titleLabel();
    // The results are dropped: these calls only make the views, which then lie beneath the box
    // added next.
    panel->maskButton_->imageView();
    panel->maskButton_->backgroundImageView();
    panel->maskButton_->addSubview(box);
    if (reader) reader->view()->addSubview(panel->maskButton_);
    // A stored dimming of 0.3 opens the slider at about 0.7, rounded to single precision.
    panel->slider_->setValue(double(float(1.0 - value)));
    return panel;
}

void AdjustLuminanceView::adjustLuminanceSliderValueChange(Slider& slider) {
    auto reader = reader_.lock();
    // The change is dropped when the reader is gone or is not a ReadingMenuHost.
    if (auto host = std::dynamic_pointer_cast<ReadingMenuHost>(reader)) host->sliderCurrentValueChanged(1.0 - slider.value());
}

void AdjustLuminanceView::mengbanBtnClick() {
    // This only takes the views off the screen; the panel holds on to them until it is released
    // itself.
    if (maskButton_) maskButton_->removeFromSuperview();
    if (luminanceView_) luminanceView_->removeFromSuperview();
}
