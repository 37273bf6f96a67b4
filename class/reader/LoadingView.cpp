/*
 * Builds an opaque cover whose indicator runs from the start, with a page number beneath it.
 * initWithFrame_Content is the way to a complete view: the plain constructor makes no children,
 * which is why setIndex and the layout check for them.
 */
#include "class/reader/LoadingView.h"

#include <string>

#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/Label.h"

using namespace platform;

LoadingView::LoadingView(const Rect& frame) : View(frame) {}

std::shared_ptr<LoadingView> LoadingView::initWithFrame_Content(const Rect& frame, const std::string& content) {
    auto view = std::make_shared<LoadingView>(frame);
    view->setBackgroundColor(Color(0.96, 0.96, 0.96, 1));
    view->setOpaque(true);
    view->setContent(content);
    view->setUserInteractionEnabled(false);
    view->build();
    return view;
}

void LoadingView::build() {
    indicator_ = ActivityIndicatorView::initWithActivityIndicatorStyle(ActivityIndicatorViewStyle::WhiteLarge);
    indicator_->setColor(Color::black());
    indicator_->startAnimating();
    addSubview(indicator_);
    indexLabel_ = Label::create();
    indexLabel_->setFont(Font::systemFont(kNumberFontSize));
    indexLabel_->setTextAlignment(TextAlignment::Center);
    indexLabel_->setTextColor(Color(0.41, 0.61, 0.11, 1));
    indexLabel_->setBackgroundColor(Color::clear());
    indexLabel_->setText(std::to_string(index_));
    addSubview(indexLabel_);
    layoutSubviews();
}

// Returns a copy taken under the lock, so no reference to the guarded string gets out.
std::string LoadingView::content() const {
    std::lock_guard<std::mutex> lock(contentMutex_);
    return content_;
}

void LoadingView::setContent(const std::string& c) {
    std::lock_guard<std::mutex> lock(contentMutex_);
    content_ = c;
}

// The index may be set before the label exists; build then writes the stored number into it.
void LoadingView::setIndex(int64_t i) {
    index_ = i;
    if (indexLabel_) indexLabel_->setText(std::to_string(index_));
    setNeedsLayout();
}

void LoadingView::layoutSubviews() {
    const double w = bounds().width(), h = bounds().height();
    // A 320 × 480 view gives x = 145 and y = 200, and the number's frame starts at (144, 280).
    const double x = (w - 20) / 2 - 5, y = (h - 20) / 2 - 30;
    if (indicator_) {
        indicator_->setFrame(Rect(x, y, kIndicatorSide, kIndicatorSide));
        // A layout pass also restarts an indicator that has been stopped.
        if (!indicator_->isAnimating()) indicator_->startAnimating();
    }
    if (indexLabel_) {
        indexLabel_->setFrame(Rect(x - 1, y + kIndicatorSide + 40, kIndicatorSide, kIndicatorSide));
        indexLabel_->setText(std::to_string(index_));
    }
}
