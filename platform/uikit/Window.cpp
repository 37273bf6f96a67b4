#include "platform/uikit/Window.h"

#include <algorithm>

#include "platform/uikit/Screen.h"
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

std::shared_ptr<ViewController> Window::topViewController() const {
    auto vc = root_;
    while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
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

void Window::resetAll() {
    auto list = std::move(g_windows);
    g_windows.clear();
    for (auto& w : list) w->visible_ = false;
    g_key.reset();
}

}  // namespace platform
