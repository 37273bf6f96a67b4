#include "platform/window/ScreenInput.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BackGesture.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/TopScreen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace platform {

namespace {

// How far a drag with the second finger must go to double (or halve) the pinch's scale.
constexpr double kPinchPointsPerDoubling = 150;
// Keys turn pages with a quick swipe over this share of the page.
constexpr double kKeySwipeShare = 0.6;

bool showing(const View& v) { return !v.isHidden() && v.alpha() >= 0.01; }

// Depth first through a tree, skipping hidden branches.
template <class F>
void eachShowingView(const std::shared_ptr<View>& v, F&& f) {
    if (!v || !showing(*v)) return;
    f(v);
    for (auto& s : v->subviews()) eachShowingView(s, f);
}

std::shared_ptr<View> topScreenView() {
    auto vc = topScreenController();
    if (!vc || !vc->isViewLoaded()) return nullptr;
    return vc->view();
}

// Whether a finger at the middle of the view's showing part would reach it. Keys act on what is on
// top, as touches do: a panel, menu, list or alert over the page takes them from the page beneath.
bool reachableByTouch(const std::shared_ptr<View>& v, const Rect& shown) {
    const Point mid = shown.center();
    auto window = Window::windowAt(mid);
    if (!window) return false;
    auto hit = window->hitTest(window->convertPointFromRoot(mid));
    return hit && hit->isDescendantOfView(v.get());
}

// The scroll view a key turns: the largest showing one on the top screen that scrolls and is not
// covered (a paging one first when `paging` is asked for). `listOnly`: a list, one that runs up and
// down only and does not zoom (a page of the paged reader zooms), even one whose rows all fit.
std::shared_ptr<ScrollView> mainScrollView(bool wantPaging, bool listOnly = false) {
    std::shared_ptr<ScrollView> best;
    double bestArea = 0;
    eachShowingView(topScreenView(), [&](const std::shared_ptr<View>& v) {
        auto sv = std::dynamic_pointer_cast<ScrollView>(v);
        if (!sv || !sv->isScrollEnabled() || sv->isPagingEnabled() != wantPaging) return;
        Rect r = sv->convertRect_toView(sv->bounds(), nullptr).intersection(Screen::mainScreen().bounds());
        double area = r.isEmpty() ? 0 : r.width() * r.height();
        Size content = sv->contentSize();
        if (listOnly) {
            if (content.width > sv->bounds().width()) return;
            if (auto d = sv->delegate(); d && d->viewForZoomingInScrollView(*sv)) return;
        } else if (content.width <= sv->bounds().width() && content.height <= sv->bounds().height()) {
            return;
        }
        if (area > bestArea && reachableByTouch(sv, r)) {
            bestArea = area;
            best = sv;
        }
    });
    return best;
}

}  // namespace

// ---- Mouse ---------------------------------------------------------------------------------------------

void ScreenInput::pointerDown(Point p, bool secondFinger, double deviceSeconds) {
    pointerCancelled();
    auto window = Window::windowAt(p);
    if (!window || Application::sharedApplication().isIgnoringInteractionEvents()) return;
    if (secondFinger) {
        auto hit = window->hitTest(window->convertPointFromRoot(p));
        pinches_.clear();
        zoomScrollView_.reset();
        for (auto v = hit; v; v = v->superview()) {
            for (auto& g : v->gestureRecognizers())
                if (auto pinch = std::dynamic_pointer_cast<PinchGestureRecognizer>(g); pinch && pinch->isEnabled())
                    pinches_.push_back(pinch);
            if (auto sv = std::dynamic_pointer_cast<ScrollView>(v); sv && zoomScrollView_.expired())
                if (auto d = sv->delegate(); d && d->viewForZoomingInScrollView(*sv)) zoomScrollView_ = sv;
        }
        if (pinches_.empty() && zoomScrollView_.expired()) return;
        pinching_ = true;
        pinchStart_ = p;
        pinchScale_ = 1;
        for (auto& weak : pinches_)
            if (auto pinch = weak.lock()) {
                pinch->reset();
                pinch->pinchBegan(p);
            }
        return;
    }
    // The window's dispatch decides, by when the press was made, whether the screen now on top takes it.
    const double made =
        deviceSeconds >= 0 ? Window::clockTimeOfEvent(deviceSeconds) : RunLoop::main().clockSeconds();
    if (!window->touchDown(window->convertPointFromRoot(p), made)) return;
    touchWindow_ = window;
    touching_ = true;
}

void ScreenInput::pointerMoved(Point p) {
    if (pinching_) {
        double spread = (p.x - pinchStart_.x) - (p.y - pinchStart_.y);
        double scale = std::exp2(spread / kPinchPointsPerDoubling);
        double velocity = (scale - pinchScale_) * 60;
        pinchScale_ = scale;
        for (auto& weak : pinches_)
            if (auto pinch = weak.lock()) pinch->pinchChanged(scale, velocity);
        return;
    }
    if (!touching_) return;
    if (auto w = touchWindow_.lock()) w->simulateTouchMove(w->convertPointFromRoot(p));
}

void ScreenInput::pointerUp(Point p) {
    if (pinching_) {
        pointerMoved(p);
        pinching_ = false;
        for (auto& weak : pinches_)
            if (auto pinch = weak.lock()) {
                pinch->pinchEnded();
                pinch->reset();
            }
        pinches_.clear();
        if (auto sv = zoomScrollView_.lock()) sv->simulateZoom(sv->zoomScale() * pinchScale_);
        zoomScrollView_.reset();
        return;
    }
    if (!touching_) return;
    touching_ = false;
    if (auto w = touchWindow_.lock()) w->simulateTouchUp(w->convertPointFromRoot(p));
    touchWindow_.reset();
}

void ScreenInput::pointerCancelled() {
    if (pinching_) {
        pinching_ = false;
        for (auto& weak : pinches_)
            if (auto pinch = weak.lock()) pinch->reset();
        pinches_.clear();
        zoomScrollView_.reset();
    }
    if (!touching_) return;
    touching_ = false;
    if (auto w = touchWindow_.lock()) w->simulateTouchCancel();
    touchWindow_.reset();
}

// ---- Wheel ---------------------------------------------------------------------------------------------

bool ScreenInput::wheel(Point p, Point delta) {
    if (delta.x == 0 && delta.y == 0) return false;
    auto window = Window::windowAt(p);
    if (!window) return false;
    auto hit = window->hitTest(window->convertPointFromRoot(p));
    for (auto v = hit; v; v = v->superview())
        if (auto sv = std::dynamic_pointer_cast<ScrollView>(v); sv && sv->scrollByWheel(delta)) return true;
    return false;
}

// ---- Keys ----------------------------------------------------------------------------------------------

namespace {

// The text being edited, when the person can see it: a field left editing on a screen another one now
// covers takes no typing (it would fill a form out of sight).
Responder* editingInFront() {
    Responder* r = Responder::currentFirstResponder();
    auto* view = dynamic_cast<View*>(r);
    if (!view || isCoveredByAScreen(*view)) return nullptr;
    return r;
}

}  // namespace

bool ScreenInput::textInputActive() {
    Responder* r = editingInFront();
    if (auto* field = dynamic_cast<TextField*>(r)) return field->isEditing();
    if (auto* textView = dynamic_cast<TextView*>(r)) return textView->isEditing();
    return false;
}

bool ScreenInput::commitText(const std::string& utf8) {
    if (utf8.empty()) return false;
    Responder* r = editingInFront();
    if (auto* field = dynamic_cast<TextField*>(r); field && field->isEditing()) {
        // A new line in a one-line field is its return key.
        if (utf8 == "\n" || utf8 == "\r") {
            field->simulateReturnKey();
        } else {
            field->simulateTyping(utf8);
        }
        return true;
    }
    if (auto* textView = dynamic_cast<TextView*>(r); textView && textView->isEditing()) {
        textView->simulateTyping(utf8 == "\r" ? "\n" : utf8);
        return true;
    }
    return false;
}

bool ScreenInput::key(InputKey key) {
    switch (key) {
        case InputKey::Return:
            return commitText("\n");
        case InputKey::Backspace: {
            Responder* r = editingInFront();
            if (auto* field = dynamic_cast<TextField*>(r); field && field->isEditing()) {
                field->simulateBackspace();
                return true;
            }
            if (auto* textView = dynamic_cast<TextView*>(r); textView && textView->isEditing())
                return textView->simulateBackspace();
            return false;
        }
        case InputKey::Escape:
            return goBack();
        case InputKey::SelectAll: {
            // The text being edited, whole: the next character or backspace replaces it.
            Responder* r = editingInFront();
            if (auto* field = dynamic_cast<TextField*>(r); field && field->isEditing()) {
                field->selectAll();
                return true;
            }
            if (auto* textView = dynamic_cast<TextView*>(r); textView && textView->isEditing()) {
                textView->setSelectedRange({0, AttributedString::utf16Length(textView->text())});
                return true;
            }
            return false;
        }
        case InputKey::Tab:
        case InputKey::BackTab:
            return moveToNextField(key == InputKey::Tab);
        case InputKey::Left:
        case InputKey::Right:
            return turnPage(key == InputKey::Right, false);
        case InputKey::PageUp:
        case InputKey::PageDown:
            return turnPage(key == InputKey::PageDown, true);
        case InputKey::Up:
        case InputKey::Down:
            return scrollByLine(key == InputKey::Down);
    }
    return false;
}

bool ScreenInput::goBack() { return goBackOnTopScreen(); }

namespace {

// Whether a person can see the view and type into it: nothing up its chain hidden, faded out or deaf to
// the pointer, and no screen shown over it.
bool canTypeInto(const View& v) {
    for (const View* u = &v; u; u = u->superview().get())
        if (u->isHidden() || u->alpha() <= 0.01 || !u->isUserInteractionEnabled()) return false;
    return v.canBecomeFirstResponder() && !isCoveredByAScreen(v);
}

void collectFields(const std::shared_ptr<View>& v, std::vector<std::shared_ptr<View>>& out) {
    if (v->isHidden()) return;
    if (std::dynamic_pointer_cast<TextField>(v)) out.push_back(v);
    if (auto tv = std::dynamic_pointer_cast<TextView>(v); tv && tv->isEditable()) out.push_back(v);
    for (auto& sub : v->subviews()) collectFields(sub, out);
}

}  // namespace

bool ScreenInput::moveToNextField(bool forward) {
    auto* editing = dynamic_cast<View*>(editingInFront());
    if (!editing || !textInputActive()) return false;
    auto window = editing->window();
    if (!window) return false;
    std::vector<std::shared_ptr<View>> fields;
    collectFields(window, fields);
    std::erase_if(fields, [editing](const std::shared_ptr<View>& f) { return f.get() != editing && !canTypeInto(*f); });
    // Reading order: top to bottom, then left to right, as the fields stand on screen.
    auto placeOf = [](const View& f) { return f.convertPointToRoot({0, 0}); };
    std::stable_sort(fields.begin(), fields.end(), [&](const auto& a, const auto& b) {
        Point pa = placeOf(*a), pb = placeOf(*b);
        return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
    });
    auto at = std::find_if(fields.begin(), fields.end(), [editing](const auto& f) { return f.get() == editing; });
    if (at == fields.end() || fields.size() < 2) return true;  // the one field keeps the key: nothing else takes it
    const size_t i = size_t(at - fields.begin());
    const size_t next = forward ? (i + 1) % fields.size() : (i + fields.size() - 1) % fields.size();
    fields[next]->becomeFirstResponder();
    return true;
}

bool ScreenInput::turnPage(bool forward, bool byScreen) {
    if (auto pager = mainScrollView(true)) {
        Rect b = pager->bounds();
        bool sideways = pager->contentSize().width > b.width();
        // Tabs that slide sideways with a list in front (the book city, the shelf): the page keys
        // scroll the list, as the wheel does, and never switch the tab; the arrows turn the tabs.
        if (byScreen && sideways)
            if (auto list = mainScrollView(false, true)) {
                list->scrollByWheel({0, list->bounds().height() * 0.9 * (forward ? 1 : -1)});
                return true;
            }
        double d = (sideways ? b.width() : b.height()) * kKeySwipeShare * (forward ? -1 : 1);
        pager->simulateDrag(sideways ? Point{d, 0} : Point{0, d}, true);
        return true;
    }
    if (byScreen) {
        auto sv = mainScrollView(false);
        if (!sv) return false;
        double step = sv->bounds().height() * 0.9 * (forward ? 1 : -1);
        return sv->scrollByWheel({0, step});
    }
    // No pager: a swipe over the middle of the screen, for the views that turn with swipe gestures. Only
    // where one would take it: a list or panel over the middle is not dragged through, nor tapped.
    Rect screen = Screen::mainScreen().bounds();
    Point mid = screen.center();
    auto window = Window::windowAt(mid);
    if (!window) return false;
    bool swipes = false;
    for (auto v = window->hitTest(window->convertPointFromRoot(mid)); v && !swipes; v = v->superview())
        for (auto& g : v->gestureRecognizers())
            if (std::dynamic_pointer_cast<SwipeGestureRecognizer>(g) && g->isEnabled()) swipes = true;
    if (!swipes) return false;
    double half = screen.width() * kKeySwipeShare / 2;
    swipeThroughTouches(*window, {mid.x + (forward ? half : -half), mid.y}, {mid.x + (forward ? -half : half), mid.y});
    return true;
}

bool ScreenInput::scrollByLine(bool down) {
    auto sv = mainScrollView(false);
    if (!sv) return false;
    return sv->scrollByWheel({0, kPointsPerLine * (down ? 1 : -1)});
}

// ---- Size ----------------------------------------------------------------------------------------------

std::optional<Size> ScreenInput::followScreen() {
    Rect bounds = Screen::mainScreen().bounds();
    if (!shownBounds_) shownBounds_ = bounds;
    if (*shownBounds_ == bounds) return std::nullopt;
    Rect old = *shownBounds_;
    shownBounds_ = bounds;
    // The windows that filled the screen fill it turned; they fit the screens in them themselves.
    for (auto& w : Window::windows())
        if (w->frame() == old) w->setFrame(bounds);
    View::noteDisplayChange();
    return bounds.size;
}

}  // namespace platform
