#include "platform/uikit/BackGesture.h"

#include <algorithm>
#include <memory>

#include "platform/uikit/Control.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/TopScreen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace platform {

namespace {

bool showing(const View& v) { return !v.isHidden() && v.alpha() >= 0.01; }

// The first showing view of the tree, depth first, that has an enabled right swipe.
std::shared_ptr<View> rightSwipeOwner(const std::shared_ptr<View>& v) {
    if (!v || !showing(*v)) return nullptr;
    for (auto& g : v->gestureRecognizers())
        if (auto s = std::dynamic_pointer_cast<SwipeGestureRecognizer>(g);
            s && s->isEnabled() && (s->direction() & kSwipeDirectionRight))
            return v;
    for (auto& sub : v->subviews())
        if (auto owner = rightSwipeOwner(sub)) return owner;
    return nullptr;
}

// Whether a touch at a screen point reaches a swipe recognizer of `owner`: the point hits a view
// inside owner and no control lies between them (a control keeps its own swipes).
bool swipeReaches(Window& window, const View& owner, Point screenPoint) {
    auto hit = window.hitTest(window.convertPointFromRoot(screenPoint));
    for (auto v = hit; v; v = v->superview()) {
        if (v.get() == &owner) return true;
        if (dynamic_cast<Control*>(v.get())) return false;
    }
    return false;
}

// A right swipe on the screen's view tree: the back gesture of screens that have one.
bool sendBackSwipe(const std::shared_ptr<View>& root) {
    auto owner = rightSwipeOwner(root);
    if (!owner) return false;
    auto window = owner->window();
    if (!window) return false;
    Rect area = owner->convertRect_toView(owner->bounds(), nullptr).intersection(Screen::mainScreen().bounds());
    if (area.isEmpty()) return false;
    const double distance = std::min(120.0, area.width() * 0.5);
    // Try a grid of starting points, left to right, middle rows first, until one reaches the owner.
    const double rows[] = {0.5, 0.35, 0.65, 0.2, 0.8};
    for (double row : rows) {
        for (int col = 1; col <= 4; ++col) {
            Point from{area.minX() + area.width() * col / 10.0, area.minY() + area.height() * row};
            Point to{std::min(from.x + distance, area.maxX() - 1), from.y};
            if (!swipeReaches(*window, *owner, from)) continue;
            swipeThroughTouches(*window, from, to);
            return true;
        }
    }
    return false;
}

// A dialog in front of the screens takes the way back itself (its cancel, or it waits for its answer):
// going back beneath it would leave it over a screen it does not belong to. A busy HUD covering the
// window waits too: the screen under it has something out (a purchase the service may already have
// taken) and stays until the answer closes it. A HUD within a screen (a page loading) does not hold
// the way back. Front-most first: the top window, a view's subviews before the view.
bool escapeIn(const std::shared_ptr<View>& v) {
    if (!v) return false;
    // Whatever its fade-in has reached: it covers the window from its show on.
    if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(v))
        return dynamic_cast<Window*>(hud->superview().get()) && !hud->isHidden() && hud->isShowing() &&
               !hud->isHiding() && hud->mode() != ProgressHUDMode::Text;
    if (!showing(*v)) return false;
    auto subs = v->subviews();
    for (auto s = subs.rbegin(); s != subs.rend(); ++s) {
        if (escapeIn(*s)) return true;
        // A panel left open on a screen another one covers is out of sight: Escape does not close it.
        if (*s && coversWhatIsBehind(**s, *v)) break;
    }
    return v->accessibilityPerformEscape();
}

bool dismissDialog() {
    auto windows = Window::windows();
    for (auto w = windows.rbegin(); w != windows.rend(); ++w)
        if (escapeIn(*w)) return true;
    return false;
}

// Words a person can see in a field or a text box of the view's tree (a screen another one covers is out
// of sight and holds none of them).
bool holdsWords(const std::shared_ptr<View>& v) {
    if (!v || !showing(*v)) return false;
    if (auto field = std::dynamic_pointer_cast<TextField>(v)) return !field->text().empty() && !isCoveredByAScreen(*v);
    if (auto box = std::dynamic_pointer_cast<TextView>(v); box && box->isEditable())
        return !box->text().empty() && !isCoveredByAScreen(*v);
    for (auto& sub : v->subviews())
        if (holdsWords(sub)) return true;
    return false;
}

// Typing in front (a field or a text box the person sees editing) while the screen holds words: the way
// back ends the typing first, as a tap beside the field does. The keyboard goes and every word stays
// where it was written; only the next way back leaves the screen, as its back button would. Typing with
// nothing written yet (a page that opens with its field ready) loses nothing: the way back leaves at once.
bool endTypingInFront() {
    Responder* r = Responder::currentFirstResponder();
    auto* view = dynamic_cast<View*>(r);
    if (!view || isCoveredByAScreen(*view)) return false;
    const auto* field = dynamic_cast<TextField*>(r);
    const auto* box = dynamic_cast<TextView*>(r);
    if (!(field && field->isEditing()) && !(box && box->isEditing())) return false;
    if (!holdsWords(view->window())) return false;
    r->resignFirstResponder();
    return true;
}

}  // namespace

void swipeThroughTouches(Window& window, Point from, Point to) {
    window.simulateTouchDown(window.convertPointFromRoot(from));
    const int steps = 3;
    for (int i = 1; i <= steps; ++i) {
        double f = double(i) / steps;
        window.simulateTouchMove(window.convertPointFromRoot({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}));
    }
    window.simulateTouchUp(window.convertPointFromRoot(to));
}

bool goBackOnTopScreen() {
    // Typing first: a field a dialog covers is not in front, and a panel being typed in (the reader's
    // on-page comment box) keeps what is written until the next way back closes it.
    if (endTypingInFront()) return true;
    if (dismissDialog()) return true;
    auto vc = topScreenController();
    if (!vc) return false;
    // A screen with its own way out (the readers save the reading position and turn the screen
    // upright) takes it before any generic way back.
    for (auto c = vc; c; c = c->parentViewController())
        if (c->accessibilityPerformEscape()) return true;
    if (vc->isViewLoaded() && sendBackSwipe(vc->view())) return true;
    // The navigation the screen is in (not one of a screen it is shown over): its back.
    for (auto c = vc; c; c = c->parentViewController()) {
        auto nav = std::dynamic_pointer_cast<NavigationController>(c->parentViewController());
        if (!nav) continue;
        if (nav->viewControllers().size() < 2 || nav->topViewController() != c) break;
        nav->popViewControllerAnimated(true);
        return true;
    }
    // A screen shown over another (the readers): the way back closes it.
    for (auto c = vc; c; c = c->parentViewController()) {
        if (auto presenter = c->presentingViewController()) {
            presenter->dismissViewControllerAnimated(true);
            return true;
        }
    }
    return false;
}

}  // namespace platform
