#pragma once
// What the desktop does for the application beyond its window's drawing and input: bringing the window
// to the front, and showing a local notification that falls due while the program runs (Application's
// scheduled notifications fall due on the main run loop; the wall clock is looked at again at least
// hourly, so a machine that slept catches up: each is shown, recorded as presented with its badge,
// heard by the delegate, and a repeating one moves on to its next date). The desktop window sets both;
// headless runs and tests have neither, or set their own. Main thread.
#include <functional>

#include "platform/uikit/Application.h"

namespace platform {

// A later start on the sandbox, a click on a shown notification. Answers whether a window came.
void setBringToFrontHandler(std::function<void()> handler);
bool bringToFront();

// Where a notification that falls due is shown besides the application's record of presented ones:
// the desktop's notification service, whose click brings the window to the front.
void setNotificationPresenter(std::function<void(const LocalNotification&)> presenter);

}  // namespace platform
