/*
 * Turns touches into highlight changes and control events, and runs the actions registered for
 * them. The touch handlers update the tracking flags and the highlight, call the tracking hooks
 * that subclasses override, and then send events through sendActionsForControlEvents. Setters of
 * the state flags report real changes through stateDidChange, where a subclass updates its looks.
 */
#include "platform/uikit/Control.h"

#include <algorithm>

namespace platform {

Control::Control(const Rect& frame) : View(frame) {}

// Keeps the raw pointer beside the target as a key, so removeTarget can compare addresses without
// locking it.
uint64_t Control::addTarget(const std::shared_ptr<void>& target, Action action, unsigned events) {
    uint64_t id = nextId_++;
    actions_.push_back({id, true, target, target.get(), std::move(action), events});
    return id;
}

uint64_t Control::addAction(Action action, unsigned events) {
    uint64_t id = nextId_++;
    actions_.push_back({id, false, {}, nullptr, std::move(action), events});
    return id;
}

// Clears event bits and drops an entry once none are left: one registered for 0x41 and removed for
// 0x40 stays with 0x01. A null target matches every entry made by addTarget, but none made by
// addAction.
void Control::removeTarget(const void* target, unsigned events) {
    for (auto& e : actions_)
        if (e.hasTarget && (target == nullptr || e.targetKey == target)) e.events &= ~events;
    std::erase_if(actions_, [](const Entry& e) { return e.events == 0; });
}

void Control::removeAction(uint64_t id) {
    std::erase_if(actions_, [id](const Entry& e) { return e.id == id; });
}

void Control::removeAllTargets() { actions_.clear(); }

unsigned Control::allControlEvents() const {
    unsigned all = 0;
    for (auto& e : actions_) all |= e.events;
    return all;
}

size_t Control::actionCount(unsigned events) const {
    return size_t(std::count_if(actions_.begin(), actions_.end(), [events](const Entry& e) { return e.events & events; }));
}

void Control::sendActionsForControlEvents(unsigned events) {
    // An action may release the last owner of the control; this reference keeps it alive until the
    // run is over.
    auto keep = weak_from_this().lock();
    runTargetActions(actions_, *this, [events](const Entry& e) { return (e.events & events) != 0; });
}

bool Control::accessibilityPerformEscape() {
    if (!pressedByEscape_ || !enabled_ || !isUserInteractionEnabled()) return false;
    sendActionsForControlEvents(kControlEventTouchUpInside);
    return true;
}

void Control::setEnabled(bool e) {
    if (enabled_ == e) return;
    enabled_ = e;
    // Written directly, so that losing the highlight and the enabled flag together is reported
    // once.
    if (!e) highlighted_ = false;
    stateDidChange();
}

void Control::setSelected(bool s) {
    if (selected_ == s) return;
    selected_ = s;
    stateDidChange();
}

void Control::setHighlighted(bool h) {
    if (highlighted_ == h) return;
    highlighted_ = h;
    stateDidChange();
}

unsigned Control::state() const {
    unsigned s = kControlStateNormal;
    if (highlighted_) s |= kControlStateHighlighted;
    if (!enabled_) s |= kControlStateDisabled;
    if (selected_) s |= kControlStateSelected;
    return s;
}

void Control::touchesBegan(const Touches& touches) {
    if (!enabled_ || touches.empty()) return;  // a disabled control swallows its touches
    auto keep = weak_from_this().lock();
    // The hook's answer sets tracking_ alone; the highlight and the touch events follow even when
    // it declines.
    tracking_ = beginTrackingWithTouch(touches[0]);
    touchInside_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(touches[0].tapCount > 1 ? kControlEventTouchDownRepeat : kControlEventTouchDown);
}

void Control::touchesMoved(const Touches& touches) {
    if (!enabled_ || touches.empty()) return;
    auto keep = weak_from_this().lock();
    Point p = touches[0].locationInView(this);
    // A finger counts as inside within 70 points around the control, as on the phone.
    bool inside = bounds().insetBy(-70, -70).contains(p);
    bool wasInside = touchInside_;
    touchInside_ = inside;
    setHighlighted(inside);
    if (tracking_) tracking_ = continueTrackingWithTouch(touches[0]);
    // A crossing is sent before the drag event of the same move, so Enter precedes the first
    // DragInside.
    if (inside != wasInside)
        sendActionsForControlEvents(inside ? kControlEventTouchDragEnter : kControlEventTouchDragExit);
    sendActionsForControlEvents(inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside);
}

void Control::touchesEnded(const Touches& touches) {
    if (!enabled_ || touches.empty()) return;
    auto keep = weak_from_this().lock();
    Point p = touches[0].locationInView(this);
    bool inside = bounds().insetBy(-70, -70).contains(p);
    // The hook runs before the touch-up event, so a subclass that changes its value here has done
    // so when TouchUpInside actions run.
    endTrackingWithTouch(touches[0]);
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(inside ? kControlEventTouchUpInside : kControlEventTouchUpOutside);
}

void Control::touchesCancelled(const Touches&) {
    if (!enabled_) return;
    auto keep = weak_from_this().lock();
    cancelTracking();
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(kControlEventTouchCancel);
}

}  // namespace platform
