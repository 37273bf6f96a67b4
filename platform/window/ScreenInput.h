#pragma once
// The desktop's input as the phone's: mouse, wheel, keys and text, window size. Points are the main
// screen's; the window converts its pixels before calling. No GTK here, so tests drive these
// handlers directly, without a display, through the same touch and gesture path as the phone's.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/Geometry.h"

namespace platform {

class View;
class Window;
class PinchGestureRecognizer;
class ScrollView;

enum class InputKey { Return, Backspace, Escape, Left, Right, Up, Down, PageUp, PageDown, SelectAll, Tab, BackTab };

class ScreenInput {
public:
    // Mouse button: one finger. With `secondFinger` (Ctrl held) the drag is a two-finger pinch around
    // the press point instead: dragging right or up spreads the fingers (zoom in), left or down closes them.
    // `deviceSeconds`: when the press was made, on the device's clock (any origin); now when negative.
    void pointerDown(Point screenPoint, bool secondFinger = false, double deviceSeconds = -1);
    void pointerMoved(Point screenPoint);
    void pointerUp(Point screenPoint);
    // The pointer left or the window lost the grab: the touch is cancelled.
    void pointerCancelled();
    bool isTouching() const { return touching_ || pinching_; }

    // Wheel or touchpad: delta in points (positive y moves the content up, as scrolling down does).
    // The innermost scroll view under the point that can move takes it. Answers whether one moved.
    bool wheel(Point screenPoint, Point delta);

    // A key that is not text. Answers whether something took it.
    bool key(InputKey key);
    // Text from the input method (a character typed, or a composed word), to the first responder.
    bool commitText(const std::string& utf8);
    // Whether a text field or text view is editing (the window then routes keys to the input method).
    static bool textInputActive();

    // The system turned the screen itself (a landscape orientation set by a screen): the windows that
    // filled the screen take its new bounds, and the answer is the size the desktop window must take
    // to show it upright (none when the screen did not turn since the last call).
    std::optional<Size> followScreen();

    // What Escape does: the screen's back swipe, else the navigation's back, else closing a screen
    // presented over another. Answers whether something went back.
    static bool goBack();
    // Left/Right and Page Up/Down: the paged reader's swipe to the previous or next page; a scroll view
    // that does not page scrolls by its height. `forward`: towards the next page. Only what a finger at
    // its middle would reach: under a panel, list or alert nothing turns.
    static bool turnPage(bool forward, bool byScreen);
    // Up/Down: the list or strip in front scrolls by a line (a wheel's notch), as a desktop list does.
    // Only what a finger at its middle would reach; a page that pages sideways is left to Left/Right.
    static bool scrollByLine(bool down);
    static constexpr double kPointsPerLine = 60;
    // Tab and Shift+Tab while typing: the next (or previous) field of the screen in reading order takes
    // the typing, as on any desktop form. Answers false when nothing is being typed.
    static bool moveToNextField(bool forward);

private:
    std::weak_ptr<Window> touchWindow_;
    bool touching_ = false;
    bool pinching_ = false;
    Point pinchStart_;
    double pinchScale_ = 1;
    std::vector<std::weak_ptr<PinchGestureRecognizer>> pinches_;
    std::weak_ptr<ScrollView> zoomScrollView_;
    std::optional<Rect> shownBounds_;  // the screen's bounds the window last showed
};

}  // namespace platform
