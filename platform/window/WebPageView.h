#pragma once
// Web views drawn by WebKit inside the desktop window (where the build has WebKitGTK): each web view
// gets a WebKit view laid over its frame. Used by DesktopWindow only.

namespace platform::webpage {

// Makes web views created from now on use WebKit, over `overlay` (a GtkOverlay holding the screen).
// Answers false (web views keep fetching pages themselves) when WebKit is not there.
bool install(void* overlay);
// Lays every WebKit view over its web view's frame, given where the screen sits in the window
// (window pixels per point and the screen's offset); hides those not on screen.
void place(double scale, double dx, double dy);

}  // namespace platform::webpage
