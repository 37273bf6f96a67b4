#include "class/reader/LoadingFailView.h"

#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"

using namespace platform;

namespace {

std::vector<std::shared_ptr<View>> buildLoadingFailView(const std::shared_ptr<void>& /*owner*/) {
    auto view = std::make_shared<LoadingFailView>(Rect(0, 0, 320, 480));
    return {view};
}

const NibRegistration kRegistration(LoadingFailView::kNibName, buildLoadingFailView);

}  // namespace

LoadingFailView::LoadingFailView(const Rect& frame) : View(frame) { build(); }

std::shared_ptr<LoadingFailView> LoadingFailView::loadFromNib() {
    return NibRegistry::firstObject<LoadingFailView>(kNibName);
}

void LoadingFailView::build() {
    setBackgroundColor(Color::rgb255(30, 30, 30));
    setUserInteractionEnabled(true);

    noticeLabel_ = Label::create();
    noticeLabel_->setText(kNoticeText);
    noticeLabel_->setTextColor(Color::white());
    noticeLabel_->setFont(Font::systemFont(15));
    noticeLabel_->setTextAlignment(TextAlignment::Center);
    noticeLabel_->setBackgroundColor(Color::clear());
    addSubview(noticeLabel_);

    // The buttons act through their operations, which look the delegate up when pressed.
    reloadBtn_ = Button::create();
    reloadBtn_->setTitle(kReloadTitle);
    reloadBtn_->setTitleColor(Color::white());
    reloadBtn_->setBackgroundColor(Color::rgb255(102, 166, 1));
    reloadBtn_->addAction([this](Control&) { reloadBtnClicked(); }, kControlEventTouchUpInside);
    addSubview(reloadBtn_);

    cancelBtn_ = Button::create();
    cancelBtn_->setTitle(kCancelTitle);
    cancelBtn_->setTitleColor(Color::white());
    cancelBtn_->setBackgroundColor(Color::gray());
    cancelBtn_->addAction([this](Control&) { cancelBtnClicked(); }, kControlEventTouchUpInside);
    addSubview(cancelBtn_);

    indicator_ = ActivityIndicatorView::initWithActivityIndicatorStyle(ActivityIndicatorViewStyle::WhiteLarge);
    indicator_->setHidden(true);
    addSubview(indicator_);
    layoutSubviews();
}

void LoadingFailView::layoutSubviews() {
    const Rect b = bounds();
    const double cx = b.width() / 2, cy = b.height() / 2;
    noticeLabel_->setFrame(Rect(10, cy - 60, b.width() - 20, 30));
    reloadBtn_->setFrame(Rect(cx - 110, cy, 100, 36));
    cancelBtn_->setFrame(Rect(cx + 10, cy, 100, 36));
    indicator_->setFrame(Rect(cx - 20, cy - 70, 40, 40));
}

void LoadingFailView::layoutSubviewsWithRect_withParentPoint(const Rect& rect,
                                                             const std::weak_ptr<LoadingFailViewDelegate>& delegate) {
    setFrame(rect);
    delegate_ = delegate;
    layoutSubviews();
}

void LoadingFailView::loadingFail() {
    noticeLabel_->setHidden(false);
    indicator_->setHidden(true);
    indicator_->stopAnimating();
}

void LoadingFailView::loadingIndicatorViewAnimation() {
    noticeLabel_->setHidden(true);
    indicator_->setHidden(false);
    indicator_->startAnimating();
}

void LoadingFailView::reloadBtnClicked() {
    auto d = delegate();
    if (d && d->answersReloadCurrentPage()) d->reloadCurrentPage();
}

void LoadingFailView::cancelBtnClicked() {
    auto d = delegate();
    if (d && d->answersCancelLoadCurrentPage()) d->cancelLoadCurrentPage();
}
