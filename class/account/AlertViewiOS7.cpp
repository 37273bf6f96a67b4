/*
 * Lays out the captcha alert by hand and passes its taps on to a delegate. The factory with a
 * title and picture builds the whole content; the plain one gives an empty view. Buttons and the
 * Go key end in success, cancel or refresh, which only call the delegate: the alert neither checks
 * the text nor removes itself, so the delegate reads the field through tf() and takes the view
 * away.
 */
#include "class/account/AlertViewiOS7.h"

#include "class/account/AccountForm.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextField.h"

using platform::Color;
using platform::Rect;

AlertViewiOS7::AlertViewiOS7(const Rect& frame) : View(frame) {}

AlertViewiOS7::~AlertViewiOS7() = default;

std::shared_ptr<AlertViewiOS7> AlertViewiOS7::initWithFrame(const Rect& frame) {
    return std::make_shared<AlertViewiOS7>(frame);
}

std::shared_ptr<AlertViewiOS7> AlertViewiOS7::initWithFrame_WithObject_WithImg(
    const Rect& frame, const std::string& title, const std::shared_ptr<const platform::Image>& image) {
    // The field's delegate and the tap actions need a shared pointer to the alert, so the content
    // is built here and not in the constructor.
    auto a = initWithFrame(frame);
    const double w = frame.size.width, h = frame.size.height;
    a->setBackgroundColor(Color::white());
    auto header = platform::ImageView::create(Rect(0, 0, w, 50));
    header->setImage(platform::Image::named("iOS7AlertHeader"));
    header->setContentMode(platform::ContentMode::ScaleAspectFit);
    header->setBackgroundColor(AccountForm::green());
    a->addSubview(header);
    auto titleLabel = platform::Label::create(Rect(0, 0, w, 50));
    titleLabel->setText(title);
    titleLabel->setFont(platform::Font::named("Helvetica-Bold", 20));
    titleLabel->setTextColor(Color::white());
    titleLabel->setTextAlignment(platform::TextAlignment::Center);
    titleLabel->setBackgroundColor(Color::clear());
    a->addSubview(titleLabel);
    auto strip = platform::View::create(Rect(0, 50, w, 3));
    strip->setBackgroundColor(Color::clear());
    a->addSubview(strip);
    a->tf_ = platform::TextField::create(Rect(10, 58, w - 20, 35));
    a->tf_->setBorderStyle(platform::TextBorderStyle::RoundedRect);
    a->tf_->setPlaceholder(title);
    a->tf_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    a->tf_->setKeyboardType(platform::KeyboardType::ASCIICapable);
    a->tf_->setAutocapitalizationType(platform::TextAutocapitalizationType::Words);
    a->tf_->setAutocorrectionType(platform::TextAutocorrectionType::No);
    a->tf_->setReturnKeyType(platform::ReturnKeyType::Go);
    a->tf_->setTag(999988);
    a->tf_->setDelegate(a);
    a->addSubview(a->tf_);
    std::weak_ptr<AlertViewiOS7> weak = a;
    // Both buttons sit 5 points above the bottom edge. At a width of 300 each is 135 wide: the
    // left one spans 10 to 145 and the right one 155 to 290, leaving a gap of 10.
    a->cancelButton_ = AccountForm::button(Rect(10, h - 49, w / 2 - 15, 44), "取消", Color::rgb255(230, 230, 230));
    a->sureButton_ = AccountForm::button(Rect(w / 2 + 5, h - 49, w / 2 - 15, 44), "确定", Color::rgb255(230, 230, 230));
    for (const auto& b : {a->cancelButton_, a->sureButton_}) {
        // AccountForm::button gives a white title, which would hardly show on this light grey.
        b->setTitleColor(Color::black());
        b->setBackgroundImage(platform::Image::named("iOS7AlertBtn"), platform::kControlStateNormal);
        a->addSubview(b);
    }
    AccountForm::onTap<AlertViewiOS7>(a->cancelButton_, a, [](AlertViewiOS7& s) { s.cancel(); });
    AccountForm::onTap<AlertViewiOS7>(a->sureButton_, a, [](AlertViewiOS7& s) { s.success(); });
    // Without a picture, imageView_ and refreshButton_ stay null, which is why setPicture tests
    // both.
    if (image) {
        auto line = platform::View::create(Rect(10, h - 57, w - 20, 2));
        line->setBackgroundColor(Color::rgb255(235, 233, 234));
        a->addSubview(line);
        a->imageView_ = platform::ImageView::create(Rect(0, 100, w, 35));
        a->imageView_->setBackgroundColor(Color::white());
        a->imageView_->setContentMode(platform::ContentMode::ScaleAspectFit);
        a->imageView_->setImage(image);
        // The refresh button is a child of the picture, so the picture must accept touches for the
        // button to get them.
        a->imageView_->setUserInteractionEnabled(true);
        a->refreshButton_ = platform::Button::create(Rect(0, 0, w, 35));
        a->refreshButton_->setBackgroundColor(Color::clear());
        // The button shows the picture it renews, so a reader sees what to tap.
        a->refreshButton_->setImage(image);
        AccountForm::onTap<AlertViewiOS7>(a->refreshButton_, a, [](AlertViewiOS7& s) { s.refresh(); });
        a->imageView_->addSubview(a->refreshButton_);
        a->addSubview(a->imageView_);
    }
    return a;
}

void AlertViewiOS7::setPicture(const std::shared_ptr<const platform::Image>& image) {
    if (imageView_) imageView_->setImage(image);
    if (refreshButton_) {
        refreshButton_->setImage(image);
        // With the picture gone the button would be blank, so it gets a title that says it fetches
        // another one; a new picture clears that title again.
        refreshButton_->setTitle(image ? "" : "换一张");
        refreshButton_->setTitleColor(Color::rgb255(60, 120, 200));
    }
}

bool AlertViewiOS7::textFieldShouldReturn(platform::TextField&) {
    success();
    return true;
}

void AlertViewiOS7::success() {
    // The delegate is held weakly. Locking it keeps it alive during the call, and once it is gone
    // the tap does nothing.
    if (auto d = delegate()) d->clickSuccessBtn();
}

void AlertViewiOS7::cancel() {
    if (auto d = delegate()) d->clickCancelBtn();
}

void AlertViewiOS7::refresh() {
    if (auto d = delegate()) d->clickRefreshBtn();
}
