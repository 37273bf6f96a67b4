/*
 * Puts one view at a time over the key window inside a full-window overlay, and takes it away
 * again at once or after an animation. Presenting first closes the popup being shown, then builds
 * the overlay with the backdrop under the view, and records the popup in a process-wide slot that
 * keeps it alive. Taps on the backdrop, the escape action and callers all close through dismiss,
 * whose last step removes the views, frees the slot and runs the dismissed handler.
 */
#include "platform/uikit/ModalPopup.h"

#include "platform/uikit/Control.h"
#include "platform/uikit/Window.h"

namespace platform {

namespace {

std::shared_ptr<ModalPopup>& currentPopup() {
    static auto* p = new std::shared_ptr<ModalPopup>();
    return *p;
}

// Where the popup starts (or leaves to) for a slide.
Point offscreenCenter(PopupAnimation a, const Rect& window, const Rect& frame) {
    // The centre lies half the popup's size past the edge, so the popup just touches the window
    // from outside: a 200-high popup under a 480-high window gets y = 480 + 100 = 580.
    Point c = window.center();
    switch (a) {
        case PopupAnimation::SlideFromBottom: return {c.x, window.maxY() + frame.height() / 2};
        case PopupAnimation::SlideFromTop: return {c.x, window.minY() - frame.height() / 2};
        case PopupAnimation::SlideFromLeft: return {window.minX() - frame.width() / 2, c.y};
        case PopupAnimation::SlideFromRight: return {window.maxX() + frame.width() / 2, c.y};
        default: return c;
    }
}

// The full-window overlay answers the way back for its popup: it closes as a tap beside the popup does,
// or, where such a tap does not close it, waits for the popup's own answer; never the screen beneath.
class PopupOverlay : public View {
public:
    using View::View;
    // Weak because the popup owns this overlay; a strong pointer back would keep both alive for
    // good.
    std::weak_ptr<ModalPopup> popup;
    bool accessibilityPerformEscape() override {
        auto p = popup.lock();
        if (!p || !p->isShowing()) return false;
        if (p->dismissOnOverlayTap()) p->dismiss(true);
        return true;
    }
};

}  // namespace

// Gives null as soon as closing begins, even though the slot holds the popup until its animation
// ends.
std::shared_ptr<ModalPopup> ModalPopup::current() {
    auto p = currentPopup();
    return p && p->showing_ ? p : nullptr;
}

void ModalPopup::dismissCurrent(bool animated) {
    if (auto p = current()) p->dismiss(animated);
}

std::shared_ptr<ModalPopup> ModalPopup::presentPopupView(const std::shared_ptr<View>& view, PopupAnimation animation,
                                                         bool dismissOnOverlayTap) {
    auto window = Window::keyWindow();
    // Checked before the old popup is closed, so a failed call leaves that one on screen.
    if (!view || !window) return nullptr;
    dismissCurrent(false);
    std::shared_ptr<ModalPopup> popup(new ModalPopup());
    popup->view_ = view;
    popup->animation_ = animation;
    popup->dismissOnTap_ = dismissOnOverlayTap;

    Rect wb = window->bounds();
    auto overlay = std::make_shared<PopupOverlay>(wb);
    overlay->popup = popup;
    popup->overlay_ = overlay;
    popup->overlay_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    popup->overlay_->setBackgroundColor(Color::clear());
    // The backdrop is a control so that it takes every touch that misses the popup.
    auto backdrop = std::make_shared<Control>(wb);
    backdrop->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    backdrop->setBackgroundColor(Color::black().withAlpha(popup->dimAlpha_));
    std::weak_ptr<ModalPopup> weak = popup;
    backdrop->addAction(
        [weak](Control&) {
            auto p = weak.lock();
            // The flag is read at the tap, so setDismissOnOverlayTap also works on a popup already
            // showing.
            if (p && p->showing_ && p->dismissOnTap_) p->dismiss(true);
        },
        kControlEventTouchUpInside);
    popup->backdrop_ = backdrop;
    popup->overlay_->addSubview(backdrop);
    view->removeFromSuperview();
    popup->overlay_->addSubview(view);
    // With all four margins flexible, the view keeps its size and its place in the middle when the
    // overlay is resized.
    view->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin |
                              kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin);
    window->addSubview(popup->overlay_);
    popup->showing_ = true;
    currentPopup() = popup;

    Point center = wb.center();
    Rect frame = view->frame();
    switch (animation) {
        case PopupAnimation::None: view->setCenter(center); break;
        case PopupAnimation::Fade:
            view->setCenter(center);
            popup->overlay_->setAlpha(0);
            View::animateWithDuration(kAnimationSeconds, [popup] { popup->overlay_->setAlpha(1); });
            break;
        default:
            view->setCenter(offscreenCenter(animation, wb, frame));
            backdrop->setAlpha(0);
            View::animateWithDuration(kAnimationSeconds, [view, center, backdrop] {
                view->setCenter(center);
                backdrop->setAlpha(1);
            });
            break;
    }
    return popup;
}

void ModalPopup::setDimAlpha(double a) {
    dimAlpha_ = a;
    // Changes the colour's alpha, not the view's, so it does not disturb the slide animation,
    // which drives the view's alpha.
    if (backdrop_) backdrop_->setBackgroundColor(Color::black().withAlpha(a));
}

void ModalPopup::dismiss(bool animated) {
    if (!showing_) return;
    // Cleared before anything else, so a second dismiss during the animation returns early and the
    // handler is not run twice.
    showing_ = false;
    auto self = shared_from_this();
    auto done = [self] {
        if (self->overlay_) self->overlay_->removeFromSuperview();
        // The same view may have been presented again during the closing animation; it then sits
        // in another overlay and must stay there.
        if (self->view_ && self->view_->superview() == self->overlay_) self->view_->removeFromSuperview();
        // A newer popup may hold the slot by now, so it is emptied just for this one.
        if (currentPopup() == self) currentPopup().reset();
        if (auto h = std::move(self->dismissed_)) h();
    };
    if (!animated || animation_ == PopupAnimation::None) {
        done();
        return;
    }
    auto overlay = overlay_;
    auto view = view_;
    Rect wb = overlay ? overlay->bounds() : Rect{};
    PopupAnimation a = animation_;
    View::animateWithDuration(
        kAnimationSeconds,
        [overlay, view, wb, a] {
            if (a == PopupAnimation::Fade) {
                overlay->setAlpha(0);
            } else {
                view->setCenter(offscreenCenter(a, wb, view->frame()));
            }
        },
        [done](bool) { done(); });
}

}  // namespace platform
