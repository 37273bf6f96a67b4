/*
 * Shows a box that switches between a failure notice and a spinning indicator, and passes its two
 * buttons on to a weakly held delegate. All subviews are made in the constructor, so the state
 * methods can use them without null checks. A host gives the frame and delegate through
 * layoutSubviewsWithRect_withParentPoint, then calls loadingFail or loadingIndicatorViewAnimation
 * as its loading goes. Any layout pass returns the box to the failure look, so the waiting state
 * has to be set after the layout.
 */
#include "class/reader/LoadingFailView.h"

#include "class/common/Utility.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {

// The 320 × 480 frame is only a starting size; the host's rectangle replaces it later.
std::vector<std::shared_ptr<View>> loadingFailBuildLoadingFailView(const std::shared_ptr<void>& /*owner*/) {
    auto view = std::make_shared<LoadingFailView>(Rect(0, 0, 320, 480));
    return {view};
}

const NibRegistration kLoadingFailRegistration(LoadingFailView::kNibName, loadingFailBuildLoadingFailView);

}  // namespace

LoadingFailView::LoadingFailView(const Rect& frame) : View(frame) { build(); }

std::shared_ptr<LoadingFailView> LoadingFailView::loadFromNib() {
    return NibRegistry::firstObject<LoadingFailView>(kNibName);
}

void LoadingFailView::build() {
    setBackgroundColor(Color::clear());
    setUserInteractionEnabled(true);

    loadingView_ = std::make_shared<View>(Rect(0, 0, kBoxWidth, kBoxHeight));
    loadingView_->setBackgroundColor(Color::rgb255(30, 30, 30));
    addSubview(loadingView_);

    networkNotice_ = Label::create(Rect(5, 8, kBoxWidth - 10, 40));
    networkNotice_->setText(noticeText());
    networkNotice_->setTextColor(Color::white());
    networkNotice_->setFont(Font::systemFont(14));
    networkNotice_->setTextAlignment(TextAlignment::Center);
    networkNotice_->setBackgroundColor(Color::clear());
    loadingView_->addSubview(networkNotice_);

    loadingIndicatorView_ =
        ActivityIndicatorView::initWithActivityIndicatorStyle(ActivityIndicatorViewStyle::WhiteLarge);
    // The indicator takes the notice's row, at x = (200 − 40) / 2 = 80; only one of the two is
    // visible at a time.
    loadingIndicatorView_->setFrame(Rect((kBoxWidth - 40) / 2, 8, 40, 40));
    loadingIndicatorView_->setHidden(true);
    loadingView_->addSubview(loadingIndicatorView_);

    // The buttons act through their operations, which look the delegate up when pressed.
    reloadBtn_ = Button::create(Rect(15, 56, 80, 32));
    reloadBtn_->setTitle(kReloadTitle);
    reloadBtn_->setTitleColor(Color::white());
    reloadBtn_->setBackgroundColor(Color::rgb255(102, 166, 1));
    reloadBtn_->addAction([this](Control&) { reloadPage(); }, kControlEventTouchUpInside);
    loadingView_->addSubview(reloadBtn_);

    // Mirrors the retry button: x = 200 − 95 = 105, so its right edge at 185 leaves the same
    // margin of 15.
    cancelBtn_ = Button::create(Rect(kBoxWidth - 95, 56, 80, 32));
    cancelBtn_->setTitle(kCancelTitle);
    cancelBtn_->setTitleColor(Color::white());
    cancelBtn_->setBackgroundColor(Color::gray());
    cancelBtn_->addAction([this](Control&) { cancelloadPage(); }, kControlEventTouchUpInside);
    loadingView_->addSubview(cancelBtn_);
    layoutSubviews();
}

void LoadingFailView::layoutSubviews() {
    const Rect screen = Screen::mainScreen().bounds();
    double W = screen.width(), H = screen.height();
    // A view not as wide as the screen stands turned: the screen's sides change places.
    if (frame().width() != screen.width()) std::swap(W, H);
    // At 320 × 480 the box starts at (60, 190); with the sides changed it starts at (140, 110).
    loadingView_->setFrame(Rect((W - kBoxWidth) / 2, (H - kBoxHeight) / 2, kBoxWidth, kBoxHeight));
    networkNotice_->setHidden(false);
    loadingIndicatorView_->setHidden(true);
    loadingView_->layer().borderColor = Color::black();
    loadingView_->layer().borderWidth = kBoxBorderWidth;
    loadingView_->layer().cornerRadius = kBoxCornerRadius;
}

// The frame is set before the layout because its width decides whether the view counts as turned.
void LoadingFailView::layoutSubviewsWithRect_withParentPoint(const Rect& rect,
                                                             const std::weak_ptr<LoadingFailViewDelegate>& delegate) {
    setFrame(rect);
    delegate_ = delegate;
    layoutSubviews();
}

const char* LoadingFailView::noticeText() {
    // The network is blamed only when it is down; otherwise the page itself could not be had.
    return Utility::isExistenceNetwork() ? kLoadFailedText : kNoticeText;
}

void LoadingFailView::loadingFail() {
    // The text is chosen anew at each failure, since the network may have gone or come back since
    // the last one.
    networkNotice_->setText(noticeText());
    networkNotice_->setHidden(false);
    loadingIndicatorView_->setHidden(true);
    loadingIndicatorView_->stopAnimating();
}

void LoadingFailView::loadingIndicatorViewAnimation() {
    networkNotice_->setHidden(true);
    loadingIndicatorView_->setHidden(false);
    loadingIndicatorView_->startAnimating();
}

// The locked pointer keeps the delegate alive through the call; with the delegate gone, or not
// answering, the press does nothing.
void LoadingFailView::reloadPage() {
    auto d = delegate();
    if (d && d->answersReloadCurrentPage()) d->reloadCurrentPage();
}

void LoadingFailView::cancelloadPage() {
    auto d = delegate();
    if (d && d->answersCancelLoadCurrentPage()) d->cancelLoadCurrentPage();
}
