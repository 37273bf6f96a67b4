#pragma once
// The client on the desktop: one GTK 4 window showing the main screen (every visible window of ours,
// composed by level as the renderer draws them) at a scale that fits the display, taking the mouse,
// the wheel and the keyboard as the phone's touches and keys. Only the program uses it; headless runs
// and tests never initialise GTK.
#include <cstdint>
#include <string>

namespace platform {

struct DesktopWindowOptions {
    std::string title = "kuv";
    std::string iconPath;  // a PNG of the application's icon; empty: none
};

class DesktopWindow {
public:
    // Whether the environment names a display ($WAYLAND_DISPLAY or $DISPLAY).
    static bool displayNamed();
    // Initialises GTK and makes the window, shown by run(). Answers false (nothing opened) when the display
    // cannot be used.
    static bool open(const DesktopWindowOptions& options = {});
    // Shows the window and runs GTK's main loop and the run loop as one, until RunLoop::main().stop() or
    // the window closes.
    static void run();
    // Points to window pixels (before the display's own HiDPI factor).
    static double scale();
    // Points the wheel moves the content per notch (about three lines of text).
    static constexpr double kPointsPerWheelNotch = 60;
    // Frames that changed the picture so far, the tile pictures handed to GTK anew, and the device pixels
    // drawn and copied (a scroll's move).
    struct FrameCounts {
        uint64_t frames = 0, tiles = 0;
        int64_t pixelsDrawn = 0, pixelsCopied = 0;
        // The main thread's CPU in GTK's paint of the frames (from before its paint to after it: the
        // screen's draw, its hand-over to GTK, GTK's render and its copy to the display) and, of that, in
        // the screen's own draw into its picture.
        double paintingSeconds = 0, drawingSeconds = 0;
    };
    static FrameCounts frameCounts();
};

}  // namespace platform
