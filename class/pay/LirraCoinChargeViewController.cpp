#include "class/pay/LirraCoinChargeViewController.h"

#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"

using namespace platform;

void LirraCoinChargeViewController::viewDidLoad() {
    auto root = view();
    root->setBackgroundColor(Color::white());
    const double w = root->bounds().width();
    titleLabel_ = Label::create(Rect(60, 30, w - 120, 30));
    titleLabel_->setText(kTitleText);
    titleLabel_->setFont(Font::boldSystemFont(17));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    root->addSubview(titleLabel_);
    noticeLabel_ = Label::create(Rect(20, 120, w - 40, 40));
    noticeLabel_->setText(kNoticeText);
    noticeLabel_->setTextAlignment(TextAlignment::Center);
    root->addSubview(noticeLabel_);
    backButton_ = Button::create(Rect(10, 28, 50, 34));
    backButton_->setTitle("返回");
    backButton_->setTitleColor(Color::rgb255(255, 153, 0));
    std::weak_ptr<ViewController> weak = shared_from_this();
    backButton_->addAction(
        [weak](Control&) {
            auto s = weak.lock();
            if (!s) return;
            // Presented inside its own navigation stack: the stack goes.
            auto presented = s->navigationController() ? std::static_pointer_cast<ViewController>(s->navigationController()) : s;
            if (auto presenter = presented->presentingViewController()) presenter->dismissViewControllerAnimated(true);
        },
        kControlEventTouchUpInside);
    root->addSubview(backButton_);
}
