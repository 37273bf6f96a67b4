/*
 * Holds the state of the one screen and its status bar in two process-wide objects that read each
 * other: the bar's orientation sets the screen's landscape flag, which swaps the bounds, and the
 * bar's hidden flag decides whether the application frame gives up its height.
 */
#include "platform/uikit/Screen.h"

#include <algorithm>

#include "platform/uikit/StatusBar.h"

namespace platform {

Screen& Screen::mainScreen() {
    static Screen s;
    return s;
}

Rect Screen::bounds() const {
    if (landscape_) return {0, 0, portraitSize_.height, portraitSize_.width};
    return {0, 0, portraitSize_.width, portraitSize_.height};
}

// With the 320 x 568 default in landscape, the frame is 568 wide and 320 - kHeight high.
Rect Screen::applicationFrame() const {
    Rect b = bounds();
    if (StatusBar::shared().isHidden()) return b;
    return {0, StatusBar::kHeight, b.width(), b.height() - StatusBar::kHeight};
}

// The panel's own pixels: a mode does not turn with the interface, so a 640 x 1136 phone stays one
// in landscape too.
Size Screen::currentModeSize() const { return {portraitSize_.width * scale_, portraitSize_.height * scale_}; }

void Screen::setBrightness(double b) { brightness_ = std::clamp(b, 0.0, 1.0); }

void Screen::reset() {
    portraitSize_ = {320, 568};
    scale_ = 2;
    brightness_ = 0.5;
    landscape_ = false;
}

StatusBar& StatusBar::shared() {
    static StatusBar s;
    return s;
}

void StatusBar::setHidden(bool h, StatusBarAnimation animation) {
    hidden_ = h;
    lastAnimation_ = animation;
}

void StatusBar::setStyle(StatusBarStyle s, bool) { style_ = s; }

// The link runs one way: calling Screen::setLandscape directly leaves orientation_ as it was.
void StatusBar::setOrientation(InterfaceOrientation o, bool) {
    orientation_ = o;
    Screen::mainScreen().setLandscape(isLandscape(o));
}

Rect StatusBar::frame() const {
    if (hidden_) return {};
    return {0, 0, Screen::mainScreen().bounds().width(), kHeight};
}

// The landscape flag is cleared too, because bounds() reads it and not orientation_; size, scale
// and brightness stay until Screen::reset().
void StatusBar::reset() {
    hidden_ = false;
    style_ = StatusBarStyle::Default;
    orientation_ = InterfaceOrientation::Portrait;
    Screen::mainScreen().setLandscape(false);
    networkActivity_ = false;
    lastAnimation_ = StatusBarAnimation::None;
}

}  // namespace platform
