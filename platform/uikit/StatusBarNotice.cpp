/*
 * Shows short messages one after another in a small window one level above the status bar. Posts
 * either go straight to show() or wait in the queue, and a timer set by show() brings on the next
 * message or hides the window. Each show, hide and reset raises generation_, and delayed callbacks
 * compare the number they captured with it to learn whether they are out of date.
 */
#include "platform/uikit/StatusBarNotice.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

namespace platform {

std::shared_ptr<StatusBarNotice> StatusBarNotice::shared() {
    // Allocated once and never deleted, so the notice still exists while other statics are
    // destroyed at exit.
    static auto* s = new std::shared_ptr<StatusBarNotice>(new StatusBarNotice());
    return *s;
}

void StatusBarNotice::ensureWindow() {
    Rect screen = Screen::mainScreen().bounds();
    if (!window_) {
        window_ = Window::create(Rect{0, 0, screen.width(), kHeight});
        window_->setWindowLevel(kWindowLevelStatusBar + 1);
        window_->setBackgroundColor(Color::black());
        window_->setUserInteractionEnabled(false);
        label_ = Label::create(Rect{0, 0, screen.width(), kHeight});
        label_->setFont(Font::boldSystemFont(12));
        label_->setTextColor(Color::white());
        label_->setTextAlignment(TextAlignment::Center);
        label_->setBackgroundColor(Color::clear());
        label_->setAutoresizingMask(kAutoresizingFlexibleWidth);
        window_->addSubview(label_);
    }
    // Repeated at every show because the screen's bounds turn with the orientation; the label
    // follows through its flexible width.
    window_->setFrame({0, 0, screen.width(), kHeight});
}

void StatusBarNotice::postImmediateFinishMessage_duration_animated(const std::string& text, double duration,
                                                                   bool animated) {
    // Emptied first, so that when this message ends nothing older comes up after it.
    queue_.clear();
    show({text, duration, animated});
}

void StatusBarNotice::postMessage_duration_animated(const std::string& text, double duration, bool animated) {
    Message m{text, duration, animated};
    // A message shown without a time limit gives way to the next one at once.
    if (!visible_ || (queue_.empty() && generation_ && !timed_)) {
        show(m);
        return;
    }
    queue_.push_back(m);
}

void StatusBarNotice::show(const Message& m) {
    ensureWindow();
    current_ = m.text;
    label_->setText(m.text);
    history_.push_back(m.text);
    if (history_.size() > kHistoryLimit) history_.erase(history_.begin());
    // Makes earlier timers stale. If A is shown for 2 seconds as number 1 and B replaces it after
    // 1 second as number 2, A's timer finds 2 and returns, so B keeps its full time.
    uint64_t gen = ++generation_;
    timed_ = m.duration > 0;
    window_->setAlpha(1);
    // Only a window coming up from hidden is made visible and slid in; a message that replaces
    // another just changes the text.
    if (!visible_) {
        visible_ = true;
        // Shown above everything without taking the key role from the program's window.
        auto key = Window::keyWindow();
        window_->makeKeyAndVisible();
        if (key && key != window_) key->makeKeyWindow();
        if (m.animated && animation_ == 2) {
            window_->setTransform(AffineTransform::makeTranslation(0, -kHeight));
            View::animateWithDuration(kAnimationSeconds, [this] { window_->setTransform(AffineTransform::identity()); });
        }
    }
    if (m.duration > 0) {
        // Weak, so a waiting timer does not keep the notice alive.
        std::weak_ptr<StatusBarNotice> weak = shared_from_this();
        RunLoop::main().postAfter(m.duration, [weak, gen, animated = m.animated] {
            auto self = weak.lock();
            if (!self || self->generation_ != gen) return;
            if (!self->queue_.empty())
                self->showNext();
            else
                self->hide(animated);
        });
    }
}

void StatusBarNotice::showNext() {
    if (queue_.empty()) return;
    // Copied out, because pop_front() destroys the element that show() would otherwise be reading.
    Message m = queue_.front();
    queue_.pop_front();
    show(m);
}

void StatusBarNotice::hide(bool animated) {
    if (!visible_) return;
    ++generation_;
    visible_ = false;
    current_.clear();
    // The callbacks hold the window themselves, so the fade can finish even if reset() has dropped
    // window_.
    auto w = window_;
    if (!w) return;
    if (animated) {
        std::weak_ptr<StatusBarNotice> weak = shared_from_this();
        uint64_t gen = generation_;
        View::animateWithDuration(kAnimationSeconds, [w] { w->setAlpha(0); }, [weak, w, gen](bool) {
            auto self = weak.lock();
            if (self && self->generation_ != gen) return;  // shown again meanwhile
            w->setHidden(true);
            w->setAlpha(1);
        });
    } else {
        w->setHidden(true);
    }
    // The next message raises generation_ again and restores the alpha, so the fade's completion
    // leaves the window showing.
    if (!queue_.empty()) showNext();
}

void StatusBarNotice::reset() {
    queue_.clear();
    history_.clear();
    // Timers and fades still under way now find another number and do nothing.
    ++generation_;
    visible_ = false;
    current_.clear();
    if (window_) window_->setHidden(true);
    window_.reset();
    label_.reset();
}

}  // namespace platform
