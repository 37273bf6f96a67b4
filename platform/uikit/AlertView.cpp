/*
 * Shows alert cards one at a time, each in its own window, from a shared queue that owns the
 * alerts in it. show appends to the queue and presents at once if nothing is ahead; present builds
 * the views, raises the window and fades the card in. A tap goes through clickButtonAtIndex to
 * finish, which fades the card out, closes the window, leaves the queue and presents the next
 * alert. The front of the queue is therefore the alert on screen, and it stays queued until its
 * closing has completed.
 */
#include "platform/uikit/AlertView.h"

#include <algorithm>

#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

namespace platform {

namespace {

constexpr double kPadding = 16;
constexpr double kAlertAnimationSeconds = 0.2;
const Color kAlertButtonBlue = Color::rgba(0, 0.478, 1);
const Color kSeparator = Color::white(0.8);

// The alert showing (front) and those waiting behind it. They keep themselves alive while here.
std::vector<std::shared_ptr<AlertView>>& alertQueue() {
    // Allocated once and not deleted, so alerts still queued at program exit are not destroyed
    // then.
    static auto* q = new std::vector<std::shared_ptr<AlertView>>();
    return *q;
}

}  // namespace

AlertView::AlertView(const Rect& frame) : View(frame) {}

std::shared_ptr<AlertView> AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
    const std::string& title, const std::string& message, const std::weak_ptr<AlertViewDelegate>& delegate,
    const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles) {
    // The height of 100 is provisional; layoutSubviews replaces it with the height the content
    // needs.
    auto alert = std::make_shared<AlertView>(Rect{0, 0, kWidth, 100});
    alert->title_ = title;
    alert->message_ = message;
    alert->delegate_ = delegate;
    if (!cancelButtonTitle.empty()) {
        alert->buttonTitles_.push_back(cancelButtonTitle);
        alert->cancelIndex_ = 0;
    }
    for (const auto& t : otherButtonTitles)
        if (!t.empty()) alert->addButtonWithTitle(t);
    return alert;
}

// The label exists once build has run; before that the stored text is enough, since build reads
// it.
void AlertView::setTitle(const std::string& t) {
    title_ = t;
    if (titleLabel_) titleLabel_->setText(t);
    setNeedsLayout();
}

void AlertView::setMessage(const std::string& m) {
    message_ = m;
    if (messageLabel_) messageLabel_->setText(m);
    setNeedsLayout();
}

long AlertView::addButtonWithTitle(const std::string& title) {
    if (buttonTitles_.size() >= kMaxButtons) return -1;
    buttonTitles_.push_back(title);
    if (!buttons_.empty()) build();  // already built: rebuild with the new button
    return long(buttonTitles_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= numberOfButtons()) return "";
    return buttonTitles_[size_t(index)];
}

// An index outside the current buttons clears the cancel role, so buttons must be added before one
// of them is chosen here.
void AlertView::setCancelButtonIndex(long i) { cancelIndex_ = (i >= 0 && i < numberOfButtons()) ? i : -1; }

long AlertView::firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_) return i;
    return -1;
}

std::shared_ptr<Button> AlertView::buttonAtIndex(long index) const {
    if (index < 0 || size_t(index) >= buttons_.size()) return nullptr;
    return buttons_[size_t(index)];
}

// Creates the card's views from the stored texts, discarding the previous ones. It runs at each
// presentation and again when a button is added to a built card, so label or button pointers taken
// earlier no longer belong to the card.
void AlertView::build() {
    removeAllSubviews();
    buttons_.clear();
    setBackgroundColor(Color::white(0.97));
    layer().cornerRadius = 7;
    setClipsToBounds(true);

    titleLabel_ = Label::create();
    titleLabel_->setFont(Font::boldSystemFont(17));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setText(title_);
    addSubview(titleLabel_);

    messageLabel_ = Label::create();
    messageLabel_->setFont(Font::systemFont(13));
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setText(message_);
    addSubview(messageLabel_);

    // Buttons are owned by the alert, so their actions hold it weakly to avoid a reference cycle.
    std::weak_ptr<AlertView> weak = std::static_pointer_cast<AlertView>(shared_from_this());
    for (size_t i = 0; i < buttonTitles_.size(); ++i) {
        auto b = Button::create();
        b->setTitle(buttonTitles_[i]);
        b->setTitleColor(kAlertButtonBlue);
        b->setTitleColor(Color::white(0.6), kControlStateHighlighted);
        b->titleLabel()->setFont(long(i) == cancelIndex_ ? Font::boldSystemFont(17) : Font::systemFont(17));
        b->layer().borderWidth = 0.5;
        b->layer().borderColor = kSeparator;
        long index = long(i);
        b->addAction(
            [weak, index](Control&) {
                if (auto self = weak.lock()) self->clickButtonAtIndex(index);
            },
            kControlEventTouchUpInside);
        addSubview(b);
        buttons_.push_back(b);
    }
    // Laid out at once rather than on a later pass, so the card has its real height before present
    // centers it.
    layoutSubviews();
}

// Stacks title, message and buttons, then fits the card to them. With a title 20 high, a message
// 16 high and two buttons, the title sits at 20, the message at 44, the buttons at 80, and the
// card ends at 124. An empty title or message takes no height, and an empty title also drops the 4
// point gap.
void AlertView::layoutSubviews() {
    if (!titleLabel_) return;
    double inner = kWidth - 2 * kPadding;
    double y = 20;
    Size t = title_.empty() ? Size{} : titleLabel_->sizeThatFits({inner, 1000});
    titleLabel_->setFrame({kPadding, y, inner, t.height});
    if (t.height > 0) y += t.height + 4;
    Size m = message_.empty() ? Size{} : messageLabel_->sizeThatFits({inner, 1000});
    messageLabel_->setFrame({kPadding, y, inner, m.height});
    y += m.height + 20;
    size_t n = buttons_.size();
    // Two buttons share one row in index order, 135 points each; the cancel button gets no special
    // place here.
    if (n == 2) {
        buttons_[0]->setFrame({0, y, kWidth / 2, kButtonHeight});
        buttons_[1]->setFrame({kWidth / 2, y, kWidth / 2, kButtonHeight});
        y += kButtonHeight;
    } else {
        // Stacked: the other buttons first, the cancel button at the bottom.
        std::vector<size_t> order;
        for (size_t i = 0; i < n; ++i)
            if (long(i) != cancelIndex_) order.push_back(i);
        // The range check matters because cancelIndex_ refers to titles, while this loop works on
        // the views built so far.
        if (cancelIndex_ >= 0 && size_t(cancelIndex_) < n) order.push_back(size_t(cancelIndex_));
        for (size_t i : order) {
            buttons_[i]->setFrame({0, y, kWidth, kButtonHeight});
            y += kButtonHeight;
        }
    }
    Rect f = frame();
    // Resizing through the bounds and restoring the center makes the card grow or shrink evenly
    // around its middle, instead of from its top edge.
    if (f.height() != y) {
        Point c = center();
        setBounds({0, 0, kWidth, y});
        setCenter(c);
    }
}

// True for the alert on screen as well as for those waiting behind it.
bool AlertView::isQueued() const {
    const auto& q = alertQueue();
    return std::find_if(q.begin(), q.end(), [this](const auto& a) { return a.get() == this; }) != q.end();
}

// The queue takes ownership here, so the caller may let go of the alert. A size of 1 after the
// push means nothing is ahead of it.
void AlertView::show() {
    if (visible_ || isQueued()) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    alertQueue().push_back(self);
    if (alertQueue().size() == 1) present();
}

void AlertView::present() {
    auto keep = shared_from_this();
    // Comes before build, so texts and buttons changed by the delegate are what the card shows.
    if (auto d = delegate_.lock()) d->willPresentAlertView(*this);
    build();
    Rect screen = Screen::mainScreen().bounds();
    window_ = Window::create(screen);
    window_->setWindowLevel(kWindowLevelAlert);
    window_->setBackgroundColor(Color::clear());
    backdrop_ = View::create(window_->bounds());
    backdrop_->setBackgroundColor(Color::black().withAlpha(0.4));
    backdrop_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    window_->addSubview(backdrop_);
    setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin |
                        kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin);
    window_->addSubview(keep);
    setCenter(screen.center());
    visible_ = true;
    // Taken before this window becomes key, so finish can give the role back to the earlier one.
    previousKey_ = Window::keyWindow();
    window_->makeKeyAndVisible();
    setAlpha(0);
    std::weak_ptr<AlertView> weak = std::static_pointer_cast<AlertView>(keep);
    View::animateWithDuration(
        kAlertAnimationSeconds, [this] { setAlpha(1); },
        [weak](bool) {
            auto self = weak.lock();
            // The alert may have been closed during the fade; then its presentation is not
            // reported.
            if (!self || !self->visible_) return;
            if (auto d = self->delegate_.lock()) d->didPresentAlertView(*self);
        });
}

// Refuses a tap while the card is already closing, so a second tap during the fade sends no second
// answer. The delegate hears first, then the handler, and the dismissal comes last.
bool AlertView::clickButtonAtIndex(long index) {
    if (!visible_ || dismissing_ || index < 0 || index >= numberOfButtons()) return false;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->alertView_clickedButtonAtIndex(*this, index);
    if (clickHandler_) clickHandler_(*this, index);
    finish(index, true);
    return true;
}

void AlertView::dismissWithClickedButtonIndex_animated(long buttonIndex, bool animated) {
    if (visible_ && !dismissing_) {
        finish(buttonIndex, animated);
        return;
    }
    // Not showing yet: it leaves the queue without being seen.
    auto& q = alertQueue();
    q.erase(std::remove_if(q.begin(), q.end(), [this](const auto& a) { return a.get() == this; }), q.end());
}

void AlertView::finish(long index, bool animated) {
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    dismissing_ = true;
    if (auto d = delegate_.lock()) d->alertView_willDismissWithButtonIndex(*this, index);
    // Holding self keeps the alert alive after it leaves the queue, through the final delegate
    // call. Without animation this runs before finish returns; otherwise it runs when the fade
    // completes.
    auto done = [self, index] {
        self->visible_ = false;
        self->dismissing_ = false;
        self->removeFromSuperview();
        if (self->window_) {
            self->window_->removeAllSubviews();
            self->window_->setHidden(true);
            self->window_.reset();
        }
        if (auto prev = self->previousKey_.lock(); prev && prev->isVisible()) prev->makeKeyWindow();
        self->backdrop_.reset();
        auto& q = alertQueue();
        // Removed before the delegate is told, so a delegate that shows this same alert again is
        // not turned away by isQueued.
        q.erase(std::remove(q.begin(), q.end(), self), q.end());
        if (auto d = self->delegate_.lock()) d->alertView_didDismissWithButtonIndex(*self, index);
        // The delegate may just have shown a new alert. If the queue was empty, that one is
        // already visible, and the check keeps it from being presented twice.
        if (!q.empty() && !q.front()->visible_) q.front()->present();
    };
    if (!animated) {
        done();
        return;
    }
    View::animateWithDuration(
        kAlertAnimationSeconds, [this] { setAlpha(0); }, [done](bool) { done(); });
}

// Reports the gesture as handled whenever the alert is visible, even when there is no cancel
// button to press and the card stays up.
bool AlertView::accessibilityPerformEscape() {
    if (!visible_) return false;
    // A single button is the cancel button, whatever it was made as.
    const long cancel = cancelIndex_ >= 0 ? cancelIndex_ : numberOfButtons() == 1 ? 0 : -1;
    if (cancel >= 0) clickButtonAtIndex(cancel);
    return true;
}

std::shared_ptr<AlertView> AlertView::visibleAlert() {
    auto& q = alertQueue();
    if (q.empty() || !q.front()->visible_) return nullptr;
    return q.front();
}

// With three alerts queued and the front one visible this is 2; while the front one is not visible
// yet it is 3.
size_t AlertView::pendingAlertCount() {
    auto& q = alertQueue();
    return q.empty() ? 0 : q.size() - (q.front()->visible_ ? 1 : 0);
}

// Works on a copy, which keeps the alerts alive after the queue is cleared. It closes the windows
// directly instead of through finish, so it makes no delegate or handler calls itself and presents
// no waiting alert.
void AlertView::dismissAll() {
    auto q = alertQueue();
    alertQueue().clear();
    for (auto& a : q) {
        a->visible_ = false;
        a->dismissing_ = false;
        a->removeFromSuperview();
        if (a->window_) {
            a->window_->removeAllSubviews();
            a->window_->setHidden(true);
            a->window_.reset();
        }
    }
}

}  // namespace platform
