#pragma once
// The way back a person takes on the screen on top: typing in front ends first (what was written stays);
// else a dialog or panel over the screens answers it (its cancel, or its close); else the screen's own way out where it has one (its escape), else through the
// same touch path as a finger its right swipe, else the navigation's back, else closing a screen shown
// over another. The desktop window's Escape and the monkey run both go back this way.
#include "platform/uikit/Geometry.h"

namespace platform {

class Window;

// Answers whether something went back.
bool goBackOnTopScreen();
// A finger put down at `from`, moved quickly to `to` and lifted (screen points).
void swipeThroughTouches(Window& window, Point from, Point to);

}  // namespace platform
