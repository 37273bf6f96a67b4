#include "class/common/TqAlertView.h"

#include <algorithm>
#include <cassert>

#include "class/service/ServiceWords.h"

#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

using namespace platform;

TqAlertView::TqAlertView(const Rect& frame) : View(frame) {}

std::shared_ptr<TqAlertView> TqAlertView::initWithTitle_contentText_leftButtonTitle_rightButtonTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& content,
    const std::optional<std::string>& leftTitle, const std::optional<std::string>& rightTitle) {
    // An alert with an empty text says nothing: a page reads the service's words by serviceWords::orElse.
    assert((!content || !serviceWords::isBlank(*content)) && "an alert with an empty text");
    auto alert = std::make_shared<TqAlertView>();
    alert->build(title, content, leftTitle, rightTitle);
    return alert;
}

void TqAlertView::build(const std::optional<std::string>& title, const std::optional<std::string>& content,
                        const std::optional<std::string>& leftTitle, const std::optional<std::string>& rightTitle) {
    layer().cornerRadius = 5;
    setClipsToBounds(true);
    setBackgroundColor(Color::white(0.96));

    alertTitleLabel_ = Label::create({0, 15, kWidth, 25});
    alertTitleLabel_->setFont(Font::boldSystemFont(20));
    alertTitleLabel_->setTextColor(Color::black());
    alertTitleLabel_->setTextAlignment(TextAlignment::Center);
    alertTitleLabel_->setBackgroundColor(Color::clear());
    alertTitleLabel_->setText(title.value_or(""));
    addSubview(alertTitleLabel_);

    // The content starts where the title ends.
    const double contentTop = alertTitleLabel_->frame().maxY();
    alertContentLabel_ = Label::create({8, contentTop, kWidth - 16, kContentHeight});
    alertContentLabel_->setNumberOfLines(0);
    alertContentLabel_->setTextAlignment(TextAlignment::Center);
    alertContentLabel_->setTextColor(Color::black());
    alertContentLabel_->setFont(Font::systemFont(15));
    alertContentLabel_->setBackgroundColor(Color::clear());
    alertContentLabel_->setText(content.value_or(""));
    addSubview(alertContentLabel_);

    std::weak_ptr<TqAlertView> weak = std::static_pointer_cast<TqAlertView>(shared_from_this());
    auto makeButton = [&](const Rect& frame, const std::string& text, bool left) {
        auto b = Button::buttonWithType(ButtonType::System);
        b->setFrame(frame);
        b->setTitle(text);
        b->titleLabel()->setFont(Font::boldSystemFont(16));
        b->layer().borderColor = Color(0.92, 0.92, 0.93, 1);
        b->layer().borderWidth = 1;
        b->addAction(
            [weak, left](Control&) {
                if (auto self = weak.lock()) left ? self->leftBtnClicked() : self->rightBtnClicked();
            },
            kControlEventTouchUpInside);
        addSubview(b);
        return b;
    };
    if (leftTitle && rightTitle) {
        coupleButton_ = true;
        leftBtn_ = makeButton({0, kButtonsY, kWidth / 2, 45}, *leftTitle, true);
        rightBtn_ = makeButton({kWidth / 2, kButtonsY, kWidth / 2, 45}, *rightTitle, false);
    } else {
        coupleButton_ = false;
        rightBtn_ = makeButton({0, kButtonsY, kWidth, 45}, rightTitle ? *rightTitle : leftTitle.value_or(""), false);
    }
    setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin |
                        kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin);
}

std::shared_ptr<ViewController> TqAlertView::appRootViewController() {
    // The application's window is the normal-level one (alerts and notices have windows of their own).
    std::shared_ptr<Window> window;
    auto key = Window::keyWindow();
    if (key && key->windowLevel() == kWindowLevelNormal) window = key;
    if (!window)
        for (auto& w : Window::windows())
            if (w->windowLevel() == kWindowLevelNormal) {
                window = w;
                break;
            }
    if (!window) return nullptr;
    return window->topViewController();
}

void TqAlertView::show() {
    if (auto d = delegate()) d->alertViewWillShow(*this);
    auto top = appRootViewController();
    if (!top) return;
    showInView(top->view());
}

void TqAlertView::showInView(const std::shared_ptr<View>& view) {
    if (!view) return;
    auto subs = view->subviews();
    for (auto& s : subs)
        if (auto other = std::dynamic_pointer_cast<TqAlertView>(s); other && other.get() != this)
            other->removeFromSuperview();
    setTransform(AffineTransform::identity());
    fitContent();
    setFrame({(view->bounds().width() - kWidth) / 2, kStartY, kWidth, height_});
    view->addSubview(shared_from_this());
}

void TqAlertView::fitContent() {
    // The content has three lines' room; a longer one (a price, a balance and what to do about it)
    // makes the card taller, the buttons below the whole text, rather than lose its end.
    const Rect c = alertContentLabel_->frame();
    const double needed = alertContentLabel_->text().empty() ? 0 : alertContentLabel_->sizeThatFits({c.width(), 10000}).height;
    const double extra = std::max(0.0, needed - kContentHeight);
    height_ = kHeight + extra;
    alertContentLabel_->setFrame({c.minX(), c.minY(), c.width(), kContentHeight + extra});
    for (const auto& b : {leftBtn_, rightBtn_})
        if (b) b->setFrame({b->frame().minX(), kButtonsY + extra, b->frame().width(), b->frame().height()});
}

void TqAlertView::willMoveToSuperview(View* newSuperview) {
    if (!newSuperview) {
        // Leaving: the backdrop goes first.
        if (backImageView_) {
            auto back = backImageView_;
            backImageView_.reset();
            back->removeFromSuperview();
        }
        return;
    }
    auto top = appRootViewController();
    std::shared_ptr<View> topView = top ? top->view() : nullptr;
    // The backdrop darkens the screen on top; a card shown in a view in front of it (a viewer laid over
    // the window) darkens that view instead, or the backdrop would lie behind it. Without an
    // application window the card drops into the view it is added to.
    if (topView && !newSuperview->isDescendantOfView(topView.get())) topView.reset();
    View* host = topView ? topView.get() : newSuperview;
    Rect hostBounds = host->bounds();
    if (!backImageView_) {
        backImageView_ = View::create(hostBounds);
        backImageView_->setBackgroundColor(Color::black());
        backImageView_->setAlpha(kBackdropAlpha);
        backImageView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    }
    if (topView)
        topView->addSubview(backImageView_);
    else
        newSuperview->addSubview(backImageView_);
    setTransform(AffineTransform::makeRotation(kStartRotation));
    const Rect target{(hostBounds.width() - kWidth) / 2, (hostBounds.height() - height_) / 2, kWidth, height_};
    std::weak_ptr<View> weak = weak_from_this();
    View::animateWithDuration(kDropSeconds, 0, kAnimationOptionCurveEaseIn, [weak, target] {
        if (auto self = weak.lock()) {
            self->setTransform(AffineTransform::identity());
            self->setFrame(target);
        }
    });
}

void TqAlertView::leftBtnClicked() {
    auto keep = std::static_pointer_cast<TqAlertView>(shared_from_this());
    if (leftBlock) leftBlock();
    if (auto d = delegate()) d->alertView_clickedButtonAtIndex(*this, 0);
    dismissAlert();
}

void TqAlertView::rightBtnClicked() {
    auto keep = std::static_pointer_cast<TqAlertView>(shared_from_this());
    if (rightBlock) rightBlock();
    if (auto d = delegate()) d->alertView_clickedButtonAtIndex(*this, coupleButton_ ? 1 : 0);
    dismissAlert();
}

bool TqAlertView::accessibilityPerformEscape() {
    if (!superview()) return false;
    // The cancel button: the one of two titled "取消" wherever it stands (some alerts put the going-on on
    // the left), else the left one of two (unless it gives up the person's work), or the only one.
    const auto titled = [](const std::shared_ptr<Button>& b, const char* t) { return b && b->currentTitle() == t; };
    if (coupleButton_ && titled(rightBtn_, kCancelTitle) && !titled(leftBtn_, kCancelTitle))
        rightBtnClicked();
    else if (coupleButton_ && !escapeKeepsTheWork_)
        leftBtnClicked();
    else
        rightBtnClicked();
    return true;
}

void TqAlertView::dismissAlert() {
    auto keep = std::static_pointer_cast<TqAlertView>(shared_from_this());
    if (auto d = delegate()) d->alertViewWillDismiss(*this);
    if (dismissBlock) dismissBlock();
    removeFromSuperview();
}
