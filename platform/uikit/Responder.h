#pragma once
// Responders: the first-responder chain and touch delivery; keyboard notifications.
#include <memory>
#include <vector>

#include "platform/uikit/Geometry.h"

namespace platform {

class View;

// Keyboard notifications, posted when a text input becomes or stops being the first responder.
// userInfo: kKeyboardFrameBeginUserInfoKey / kKeyboardFrameEndUserInfoKey (Rect, screen coordinates),
// kKeyboardAnimationDurationUserInfoKey (double seconds), kKeyboardAnimationCurveUserInfoKey (int).
inline constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "KeyboardDidHideNotification";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "KeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "KeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "KeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "KeyboardAnimationCurveUserInfoKey";
inline constexpr double kKeyboardHeight = 216;
inline constexpr double kKeyboardAnimationDuration = 0.25;
// The height the on-screen keyboard covers at the bottom of the screen while a text input edits, as the
// keyboard notifications report it: kKeyboardHeight on the phone (and in headless runs). The desktop
// window types from the computer's keyboard and draws none, so it sets 0: no screen shrinks or lifts its
// controls for a keyboard that is never drawn, leaving a blank band where content was cut off.
void setOnScreenKeyboardHeight(double height);
double onScreenKeyboardHeight();

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen. Locations are in window coordinates (the root of the view tree).
struct Touch {
    Point locationInWindow;
    Point previousLocationInWindow;
    int tapCount = 1;
    double timestamp = 0;  // run-loop clock seconds
    TouchPhase phase = TouchPhase::Began;
    std::weak_ptr<View> view;  // the view the touch began in (hit-test result)

    // The location in a view's coordinates (window coordinates when view is null).
    Point locationInView(const View* v) const;
    Point previousLocationInView(const View* v) const;
};
using Touches = std::vector<Touch>;

class Responder {
public:
    virtual ~Responder();

    // The next responder: a view's controller when it is the controller's root view, else its superview;
    // a controller's view's superview. Touches a responder does not handle travel along this chain.
    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Answers whether this is now the first responder. A text input posts the keyboard notifications.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static Responder* currentFirstResponder();

    // Whether the keyboard shows while this is the first responder (text inputs).
    virtual bool showsKeyboard() const { return false; }

    // Default: passes the touches to the next responder.
    virtual void touchesBegan(const Touches& touches);
    virtual void touchesMoved(const Touches& touches);
    virtual void touchesEnded(const Touches& touches);
    virtual void touchesCancelled(const Touches& touches);

protected:
    // Text inputs call these around their editing, so that the keyboard notifications keep their order.
    static void postKeyboardWillShow();
    static void postKeyboardWillHide();
    static bool keyboardVisible();
    // Sets the first responder without calling anyone (used by becomeFirstResponder overrides).
    static void setFirstResponderRaw(Responder* r);
    // Asks the current first responder to resign before another takes over; when the new one shows the
    // keyboard too, the keyboard stays up (no hide notifications). Answers false when it refused.
    static bool resignCurrentForHandover(bool newShowsKeyboard);
};

}  // namespace platform
