/*
 * Tracks the single first responder and the keyboard state that follows it, and hands unhandled
 * touches up the nextResponder chain. A takeover makes the old responder resign, stores the new
 * one and then announces the keyboard if it needs one. Each "will" notification goes out at once
 * and its "did" counterpart after the animation time. The state lives in unlocked file-level
 * variables, so calls must stay on one thread.
 */
#include "platform/uikit/Responder.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/View.h"

namespace platform {

namespace {
Responder* g_first = nullptr;
bool g_keyboardVisible = false;
// Raised by each show, each hide and the destruction of the first responder, so a delayed "did"
// block whose number is out of date posts nothing.
uint64_t g_keyboardGeneration = 0;
bool g_handover = false;  // a text input is taking over from another: the keyboard stays up
double g_keyboardHeight = kKeyboardHeight;

// Builds the start and end frames, swapped for hiding. On a 320 by 480 screen with height 216, the
// shown frame starts at y 264 and the hidden one at 480, just below the screen.
UserInfo keyboardInfo(bool showing) {
    Rect screen = Screen::mainScreen().bounds();
    const double h = g_keyboardHeight;
    Rect shown(0, screen.height() - h, screen.width(), h);
    Rect hidden(0, screen.height(), screen.width(), h);
    UserInfo info;
    info[kKeyboardFrameBeginUserInfoKey] = showing ? hidden : shown;
    info[kKeyboardFrameEndUserInfoKey] = showing ? shown : hidden;
    info[kKeyboardAnimationDurationUserInfoKey] = kKeyboardAnimationDuration;
    info[kKeyboardAnimationCurveUserInfoKey] = 7;
    return info;
}
}  // namespace

void setOnScreenKeyboardHeight(double height) { g_keyboardHeight = height; }

double onScreenKeyboardHeight() { return g_keyboardHeight; }

Point Touch::locationInView(const View* v) const {
    return v ? v->convertPointFromRoot(locationInWindow) : locationInWindow;
}

Point Touch::previousLocationInView(const View* v) const {
    return v ? v->convertPointFromRoot(previousLocationInWindow) : previousLocationInWindow;
}

Responder::~Responder() {
    // A first responder that goes away takes the keyboard with it (no notifications from a destructor).
    if (g_first == this) {
        g_first = nullptr;
        g_keyboardVisible = false;
        ++g_keyboardGeneration;
    }
}

Responder* Responder::currentFirstResponder() { return g_first; }

bool Responder::isFirstResponder() const { return g_first == this; }

void Responder::setFirstResponderRaw(Responder* r) { g_first = r; }

bool Responder::keyboardVisible() { return g_keyboardVisible; }

void Responder::postKeyboardWillShow() {
    // Set before posting, so observers that ask already see the keyboard as visible.
    g_keyboardVisible = true;
    uint64_t gen = ++g_keyboardGeneration;
    // The delayed block captures this copy, so both notifications report the same frames even if
    // the height changes in between.
    auto info = keyboardInfo(true);
    NotificationCenter::defaultCenter().post(kKeyboardWillShowNotification, nullptr, info);
    dispatchAfter(kKeyboardAnimationDuration, [gen, info] {
        if (gen == g_keyboardGeneration && g_keyboardVisible)
            NotificationCenter::defaultCenter().post(kKeyboardDidShowNotification, nullptr, info);
    });
}

void Responder::postKeyboardWillHide() {
    // A repeated hide posts nothing. During a handover the visible flag also stays true, so moving
    // between two text inputs posts a new "will show" with no hide before it.
    if (!g_keyboardVisible || g_handover) return;
    g_keyboardVisible = false;
    uint64_t gen = ++g_keyboardGeneration;
    auto info = keyboardInfo(false);
    NotificationCenter::defaultCenter().post(kKeyboardWillHideNotification, nullptr, info);
    dispatchAfter(kKeyboardAnimationDuration, [gen, info] {
        if (gen == g_keyboardGeneration && !g_keyboardVisible)
            NotificationCenter::defaultCenter().post(kKeyboardDidHideNotification, nullptr, info);
    });
}

bool Responder::becomeFirstResponder() {
    if (g_first == this) return true;
    if (!canBecomeFirstResponder()) return false;
    Responder* old = g_first;
    // If the old responder refuses to resign, the takeover stops here and the new one is not
    // stored.
    if (old && !resignCurrentForHandover(showsKeyboard())) return false;
    g_first = this;
    if (showsKeyboard()) postKeyboardWillShow();
    return true;
}

bool Responder::resignCurrentForHandover(bool newShowsKeyboard) {
    Responder* old = g_first;
    if (!old) return true;
    g_handover = newShowsKeyboard;
    bool ok = old->resignFirstResponder();
    g_handover = false;
    // resignFirstResponder is virtual, so its answer alone is not enough: the old responder must
    // also have left g_first.
    return ok && g_first != old;
}

bool Responder::resignFirstResponder() {
    if (g_first != this) return true;
    if (!canResignFirstResponder()) return false;
    // Cleared before the hide is posted, so observers no longer find this object as first
    // responder.
    g_first = nullptr;
    if (showsKeyboard()) postKeyboardWillHide();
    return true;
}

void Responder::touchesBegan(const Touches& t) {
    // Touches climb until an override handles them without passing them on; where nextResponder()
    // is null they are dropped.
    if (auto* n = nextResponder()) n->touchesBegan(t);
}
void Responder::touchesMoved(const Touches& t) {
    if (auto* n = nextResponder()) n->touchesMoved(t);
}
void Responder::touchesEnded(const Touches& t) {
    if (auto* n = nextResponder()) n->touchesEnded(t);
}
void Responder::touchesCancelled(const Touches& t) {
    if (auto* n = nextResponder()) n->touchesCancelled(t);
}

}  // namespace platform
