#include "platform/uikit/Window.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusBar.h"
#include "platform/uikit/TopScreen.h"
#include "platform/uikit/ViewController.h"

namespace platform {

namespace {
std::vector<std::shared_ptr<Window>> g_windows;  // visible windows; the list keeps them alive
std::weak_ptr<Window> g_key;
uint64_t g_order = 0;

void sortWindows() {
    std::stable_sort(g_windows.begin(), g_windows.end(), [](auto& a, auto& b) {
        return a->windowLevel() < b->windowLevel();
    });
}
}  // namespace

Window::Window(const Rect& frame) : View(frame.isEmpty() ? Screen::mainScreen().bounds() : frame) {}

Window::~Window() = default;

std::shared_ptr<Window> Window::create(const Rect& frame) { return std::make_shared<Window>(frame); }

void Window::setRootViewController(const std::shared_ptr<ViewController>& vc) {
    if (root_ == vc) return;
    auto old = root_;
    if (old) {
        if (visible_) old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        if (visible_) old->endAppearanceTransition();
    }
    root_ = vc;
    if (!vc) return;
    auto v = vc->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    insertSubview(v, 0);
    if (visible_) {
        vc->beginAppearanceTransition(true, false);
        vc->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible() {
    auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
    if (!self) return;  // only shared windows can join the application's list
    View::setHidden(false);
    if (!visible_) {
        visible_ = true;
        order_ = ++g_order;
        g_windows.push_back(self);
        sortWindows();
        if (root_) {
            root_->beginAppearanceTransition(true, false);
            root_->endAppearanceTransition();
        }
    }
    g_key = self;
}

void Window::makeKeyWindow() { g_key = std::static_pointer_cast<Window>(weak_from_this().lock()); }

bool Window::isKeyWindow() const { return g_key.lock().get() == this; }

void Window::setWindowLevel(double l) {
    level_ = l;
    sortWindows();
}

void Window::setHidden(bool h) {
    View::setHidden(h);
    if (h && visible_) {
        visible_ = false;
        auto keep = weak_from_this().lock();
        if (root_) {
            root_->beginAppearanceTransition(false, false);
            root_->endAppearanceTransition();
        }
        g_windows.erase(std::remove_if(g_windows.begin(), g_windows.end(), [this](auto& w) { return w.get() == this; }),
                        g_windows.end());
        if (g_key.lock().get() == this) g_key = g_windows.empty() ? std::weak_ptr<Window>() : g_windows.back();
    } else if (!h && !visible_ && !g_key.lock()) {
        // Showing a window by un-hiding it when no window is key keeps the platform's habit of
        // leaving it unregistered until makeKeyAndVisible.
    }
}

namespace {

// A frame that fills the area, or filled it before turning in place (its size turned, its centre kept).
bool fillsArea(const Rect& f, const Rect& area) {
    if (f.minX() <= area.minX() && f.minY() <= area.minY() && f.maxX() >= area.maxX() && f.maxY() >= area.maxY())
        return true;
    return f.center() == area.center() && f.size == Size{area.height(), area.width()};
}

// Whether a later, showing subview that is a screen (a presented controller's view, not a notice or an
// alert over it) fills the area over the one at `index`.
bool coveredAt(const std::vector<std::shared_ptr<View>>& subs, size_t index, const Rect& area,
               const std::vector<const View*>& screens) {
    for (size_t j = index + 1; j < subs.size(); ++j) {
        const auto& v = subs[j];
        if (std::find(screens.begin(), screens.end(), v.get()) == screens.end()) continue;
        if (!v->isHidden() && v->alpha() > 0 && fillsArea(v->frame(), area)) return true;
    }
    return false;
}

}  // namespace

std::vector<const View*> Window::presentedScreens() const {
    std::vector<const View*> out;
    for (auto vc = root_ ? root_->presentedViewController() : nullptr; vc; vc = vc->presentedViewController())
        if (vc->isViewLoaded()) out.push_back(vc->view().get());
    return out;
}

void Window::setFrame(const Rect& f) {
    const Rect old = bounds();
    const auto subs = subviews();
    const auto screens = presentedScreens();
    std::vector<std::pair<std::shared_ptr<View>, unsigned>> held;  // covered screens and their resizing
    for (size_t i = 0; i < subs.size(); ++i)
        if (coveredAt(subs, i, old, screens)) {
            held.emplace_back(subs[i], subs[i]->autoresizingMask());
            subs[i]->setAutoresizingMask(kAutoresizingNone);
        }
    View::setFrame(f);
    for (auto& [v, mask] : held) v->setAutoresizingMask(mask);
    const Rect now = bounds();
    if (now.size == old.size) return;
    // The showing screens that filled the window fill it again: a presented one has no resizing of its own.
    for (size_t i = 0; i < subs.size(); ++i) {
        const auto& v = subs[i];
        if (v->superview().get() != this || coveredAt(subs, i, old, screens)) continue;
        if (fillsArea(v->frame(), old) && !(v->frame() == now)) v->setFrame(now);
    }
}

void Window::willRemoveSubview(View* /*subview*/) {
    // The screens it covered show again, at the window's size (whichever way the window turned
    // meanwhile): fitted once the change-over has run, since a screen replaced by another at once (the
    // reader turning) leaves the one below covered, and it must not be turned to and fro meanwhile.
    std::weak_ptr<View> weak = weak_from_this();
    dispatchMain([weak] {
        if (auto self = std::static_pointer_cast<Window>(weak.lock())) self->fitShownScreens();
    });
}

void Window::fitShownScreens() {
    const auto subs = subviews();
    const Rect b = bounds();
    const auto screens = presentedScreens();
    for (size_t i = 0; i < subs.size(); ++i) {
        const Rect f = subs[i]->frame();
        const bool screen = (root_ && root_->isViewLoaded() && subs[i] == root_->view()) ||
                            std::find(screens.begin(), screens.end(), subs[i].get()) != screens.end();
        if (!screen || f == b || coveredAt(subs, i, b, screens)) continue;
        if (fillsArea(f, b) || f.size == Size{b.height(), b.width()}) subs[i]->setFrame(b);
    }
}

std::shared_ptr<ViewController> Window::topViewController() const {
    auto vc = root_;
    // A screen on its way out is passed over: what is put on top of it now would leave with it.
    while (vc && vc->presentedViewController() && !vc->presentedViewController()->isBeingDismissed())
        vc = vc->presentedViewController();
    return vc;
}

std::shared_ptr<Window> Window::keyWindow() { return g_key.lock(); }

std::vector<std::shared_ptr<Window>> Window::windows() { return g_windows; }

std::shared_ptr<Window> Window::windowAt(Point screenPoint) {
    auto list = g_windows;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->hitTest((*it)->convertPointFromRoot(screenPoint))) return *it;
    return nullptr;
}

void Window::simulateScreenTap(Point screenPoint, int taps) {
    if (auto w = windowAt(screenPoint)) w->simulateTap(w->convertPointFromRoot(screenPoint), taps);
}

namespace {
// The device's presses as a person makes them, taken or not: a quick series at one place stays with the
// screen on top when it began.
struct PressSeries {
    double lastAt = -1;
    Point lastPoint;
    std::weak_ptr<const void> screen;
};
PressSeries& pressSeries() {
    static auto* s = new PressSeries();
    return *s;
}
struct DeviceClock {
    bool known = false;
    double offset = 0;  // loop time minus device time, at the event handled soonest
};
DeviceClock& deviceClock() {
    static auto* c = new DeviceClock();
    return *c;
}
}  // namespace

double Window::clockTimeOfEvent(double deviceSeconds) {
    auto& c = deviceClock();
    const double now = RunLoop::main().clockSeconds();
    const double offset = now - deviceSeconds;
    // An event is never handled before it was made: the smallest difference is the truest. One far
    // larger than any wait in a queue means the device's clock started again (or wrapped).
    if (!c.known || offset < c.offset || offset - c.offset > 60) c.offset = offset;
    c.known = true;
    return std::min(now, deviceSeconds + c.offset);
}

bool Window::touchDown(Point point, double time) {
    constexpr double kSeriesRadius = 40;  // as the touches' own tap count
    auto& series = pressSeries();
    const Point rootPoint = convertPointToRoot(point);
    const bool inSeries = series.lastAt >= 0 && time - series.lastAt <= TapGestureRecognizer::kMaxTapInterval &&
                          series.lastPoint.distanceTo(rootPoint) < kSeriesRadius;
    series.lastAt = time;
    series.lastPoint = rootPoint;
    const auto vc = topScreenController();
    const std::shared_ptr<const void> top = vc;
    if (!inSeries) series.screen = top;
    if (inSeries && series.screen.lock() != top) return false;
    // The screen on top still moving in or out (a move ended at once by another without animation, a
    // screen pushed and popped again at once, leaves the one on top in place).
    const bool settling = vc && (vc->appearance() == ViewController::Appearance::Appearing ||
                                 vc->appearance() == ViewController::Appearance::Disappearing);
    if (Application::sharedApplication().isIgnoringInteractionEvents() || (settling && screenTransitionUnderway()) ||
        screenTransitionAt(time))
        return false;
    simulateTouchDown(point);
    return true;
}

void Window::resetAll() {
    pressSeries() = PressSeries();
    deviceClock() = DeviceClock();
    resetScreenTransitions();
    auto list = std::move(g_windows);
    g_windows.clear();
    for (auto& w : list) w->visible_ = false;
    g_key.reset();
    // A case that turned the screen (a reader in landscape) leaves the next one upright.
    StatusBar::shared().setOrientation(InterfaceOrientation::Portrait);
}

}  // namespace platform
