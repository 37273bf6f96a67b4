/*
 * Finds the controller on top of the screen, decides whether a view is covered, and reports screen
 * changes to one handler. The search goes from the front window down through presented controllers
 * and containers, while the cover test climbs from a view to its window and ends with a hit test.
 * The handler and its pending flag have no lock, so they belong on the main thread, where the
 * posted task runs.
 */
#include "platform/uikit/TopScreen.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <typeinfo>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace platform {

namespace {
// Allocated once and never freed, so it stays usable while static objects are destroyed at exit.
std::function<void()>& handler() {
    static auto* h = new std::function<void()>();
    return *h;
}
bool g_checkPosted = false;
}  // namespace

std::shared_ptr<ViewController> topScreenController() {
    auto windows = Window::windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        auto& w = *it;
        if (!w || w->isHidden() || !w->rootViewController()) continue;
        // A screen's view laid straight over the window (the welcome pages, the launch advertisement)
        // is on top of the root's.
        auto vc = w->rootViewController();
        // Only the frontmost visible subview counts: the loop stops there even if that view has no
        // controller, and the walk then starts from the root.
        for (auto sub = w->subviews().rbegin(); sub != w->subviews().rend(); ++sub) {
            auto& v = *sub;
            if (!v || v->isHidden() || v->alpha() < 0.01) continue;
            if (auto owner = v->viewController(); owner && owner != vc && !vc->presentedViewController()) vc = owner;
            break;
        }
        // A tab bar whose selected navigation controller shows P, with P presenting Q, is followed
        // as tabs, navigation, P, Q. The limit of 64 steps ends the walk even if the links form a
        // loop.
        for (int depth = 0; vc && depth < 64; ++depth) {
            // A screen on its way out is no longer on top: what it leaves shows, and takes the keys.
            if (auto presented = vc->presentedViewController(); presented && !presented->isBeingDismissed()) {
                vc = presented;
            } else if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc); nav && nav->topViewController()) {
                vc = nav->topViewController();
            } else if (auto tab = std::dynamic_pointer_cast<TabBarController>(vc); tab && tab->selectedViewController()) {
                vc = tab->selectedViewController();
            } else {
                break;
            }
        }
        return vc;
    }
    return nullptr;
}

// The frame is in the superview's coordinates, as its bounds are, so pass the direct superview.
bool coversWhatIsBehind(const View& v, const View& superview) {
    return !v.isHidden() && v.alpha() >= 0.01 && v.viewController() && v.frame().contains(superview.bounds());
}

bool isCoveredByAScreen(const View& v) {
    std::shared_ptr<const View> held;  // keeps the ancestor being looked at
    for (const View* u = &v; u; held = u->superview(), u = held.get()) {
        auto sup = u->superview();
        if (!sup) break;
        const auto& siblings = sup->subviews();
        auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == u; });
        for (auto front = at == siblings.end() ? at : std::next(at); front != siblings.end(); ++front)
            if (*front && coversWhatIsBehind(**front, *sup)) return true;
    }
    auto window = v.window();
    if (!window) return false;
    if (auto key = Window::keyWindow(); key && key != window && key->isVisible()) return true;
    // The middle of what it shows (a scrolled text view's bounds start where it is scrolled to).
    const Point middle = v.convertPoint_toView(v.bounds().center(), window.get());
    auto hit = window->hitTest(middle);
    // A hit on a descendant still means uncovered. No hit counts as covered, and so does a view
    // with user interaction disabled, since hitTest passes over it.
    return !hit || !hit->isDescendantOfView(&v);
}

std::string controllerClassName(const ViewController& controller) { return shortClassName(typeid(controller)); }

std::string shortClassName(const std::type_info& type) {
    const char* mangled = type.name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // Copied into a string before the buffer is freed; if demangling fails, the raw name is used.
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

void setScreenChangeHandler(std::function<void()> h) { handler() = std::move(h); }

void noteScreenChange() {
    if (!handler() || g_checkPosted) return;
    g_checkPosted = true;
    dispatchMain([] {
        // Cleared before the handler runs, so a change the handler itself causes posts another
        // check.
        g_checkPosted = false;
        // Running a copy lets the handler replace or remove itself during the call.
        if (auto h = handler()) h();
    });
}

}  // namespace platform
