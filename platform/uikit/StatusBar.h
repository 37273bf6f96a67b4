/*
 * Declares the single object that records how the status bar looks: hidden or not, style,
 * orientation and network activity. Callers reach it through shared() and read back what was last
 * set.
 */
#pragma once
// The status bar: hidden, style, orientation, network activity indicator.
#include "platform/uikit/Geometry.h"
#include "platform/uikit/ViewController.h"

namespace platform {

enum class StatusBarAnimation { None, Fade, Slide };

class StatusBar {
public:
    static StatusBar& shared();
    static constexpr double kHeight = 20;

    bool isHidden() const { return hidden_; }
    void setHidden(bool h, StatusBarAnimation animation = StatusBarAnimation::None);
    StatusBarStyle style() const { return style_; }
    void setStyle(StatusBarStyle s, bool animated = false);
    // Setting the orientation also turns the screen's bounds.
    InterfaceOrientation orientation() const { return orientation_; }
    void setOrientation(InterfaceOrientation o, bool animated = false);
    // Screen coordinates; empty while hidden.
    Rect frame() const;
    bool networkActivityIndicatorVisible() const { return networkActivity_; }
    // A plain flag, not a count: one call with false turns it off however many callers asked for
    // true.
    void setNetworkActivityIndicatorVisible(bool v) { networkActivity_ = v; }
    StatusBarAnimation lastAnimation() const { return lastAnimation_; }

    void reset();

private:
    // Private, so outside code cannot construct a bar with fresh defaults beside the shared one.
    StatusBar() = default;
    bool hidden_ = false;
    StatusBarStyle style_ = StatusBarStyle::Default;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    bool networkActivity_ = false;
    StatusBarAnimation lastAnimation_ = StatusBarAnimation::None;
};

}  // namespace platform
