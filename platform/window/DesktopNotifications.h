#pragma once
// Local notifications on the desktop: shown through the freedesktop notification service on the session
// bus; a click on one brings the client's window to the front (platform::bringToFront). Without a
// session bus or a notification service nothing is shown, and the standard error says so once.
#include "platform/uikit/DesktopHandoff.h"

namespace platform::desktopnotifications {

// Sets the application's notification presenter to the desktop's service. Main thread.
void install(const std::string& applicationName, const std::string& iconPath);

}  // namespace platform::desktopnotifications
