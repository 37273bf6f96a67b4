#pragma once
// A control: a view that sends actions to targets on control events, with enabled/selected/highlighted.
#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/TargetAction.h"
#include "platform/uikit/View.h"

namespace platform {

enum ControlEvent : unsigned {
    kControlEventTouchDown = 1 << 0,
    kControlEventTouchDownRepeat = 1 << 1,
    kControlEventTouchDragInside = 1 << 2,
    kControlEventTouchDragOutside = 1 << 3,
    kControlEventTouchDragEnter = 1 << 4,
    kControlEventTouchDragExit = 1 << 5,
    kControlEventTouchUpInside = 1 << 6,
    kControlEventTouchUpOutside = 1 << 7,
    kControlEventTouchCancel = 1 << 8,
    kControlEventValueChanged = 1 << 12,
    kControlEventEditingDidBegin = 1 << 16,
    kControlEventEditingChanged = 1 << 17,
    kControlEventEditingDidEnd = 1 << 18,
    kControlEventEditingDidEndOnExit = 1 << 19,
    kControlEventAllTouchEvents = 0x00000FFF,
    kControlEventAllEditingEvents = 0x000F0000,
    kControlEventAllEvents = 0xFFFFFFFF,
};

// Control states; lookups of per-state values fall back to Normal.
enum ControlState : unsigned {
    kControlStateNormal = 0,
    kControlStateHighlighted = 1 << 0,
    kControlStateDisabled = 1 << 1,
    kControlStateSelected = 1 << 2,
};

enum class ControlContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ControlContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    explicit Control(const Rect& frame = {});

    // Target–action. A target held weakly: once it is gone its actions are skipped and dropped.
    // Actions without a target live as long as the control. Answers an id for removeAction.
    uint64_t addTarget(const std::shared_ptr<void>& target, Action action, unsigned events);
    uint64_t addAction(Action action, unsigned events);
    void removeTarget(const void* target, unsigned events = kControlEventAllEvents);
    void removeAction(uint64_t id);
    void removeAllTargets();
    // The events some action is registered for.
    unsigned allControlEvents() const;
    size_t actionCount(unsigned events) const;
    // Runs every action registered for any of the events, in registration order.
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    // Escape presses the control as a tap would (a panel's close button or the mask around it), so the way
    // back closes what is in front before the screen beneath.
    void setPressedByEscape(bool pressed) { pressedByEscape_ = pressed; }
    bool accessibilityPerformEscape() override;
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    unsigned state() const;  // combination of ControlState bits
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    ControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ControlContentHorizontalAlignment a) { hAlign_ = a; setNeedsLayout(); }
    ControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ControlContentVerticalAlignment a) { vAlign_ = a; setNeedsLayout(); }

    // Touch tracking: down highlights and sends TouchDown (TouchDownRepeat for later taps of a sequence);
    // up inside sends TouchUpInside, outside TouchUpOutside. Subclasses refine with these hooks.
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;
    virtual bool beginTrackingWithTouch(const Touch& /*touch*/) { return true; }
    virtual bool continueTrackingWithTouch(const Touch& /*touch*/) { return true; }
    virtual void endTrackingWithTouch(const Touch& /*touch*/) {}
    virtual void cancelTracking() {}

protected:
    virtual void stateDidChange() { setNeedsLayout(); }

private:
    using Entry = TargetActionEntry<Control>;
    std::vector<Entry> actions_;
    uint64_t nextId_ = 1;
    bool enabled_ = true, selected_ = false, highlighted_ = false;
    bool tracking_ = false, touchInside_ = false, pressedByEscape_ = false;
    ControlContentHorizontalAlignment hAlign_ = ControlContentHorizontalAlignment::Center;
    ControlContentVerticalAlignment vAlign_ = ControlContentVerticalAlignment::Center;
};

}  // namespace platform
