#pragma once
// Whether a person can see and press each control of a screen as the window shows it: the control's
// frame, in the window, lies inside every view that clips it and above the bottom edge given (the
// tab bar's top), and the window's hit test at its middle lands on it. Answers one line a control that
// fails, empty when all pass.
#include <memory>
#include <sstream>
#include <string>

#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/View.h"

namespace kuvtest {

inline std::string controlName(const platform::View& v) {
    if (auto b = dynamic_cast<const platform::Button*>(&v)) return "button '" + b->titleForState(platform::kControlStateNormal) + "'";
    if (dynamic_cast<const platform::TableViewCell*>(&v)) return "row";
    return "field";
}

inline void findHiddenControls(platform::View& window, platform::View& v, double visibleBottom, std::ostringstream& out) {
    if (v.isHidden() || v.alpha() <= 0.01) return;
    const bool control = dynamic_cast<platform::Button*>(&v) || dynamic_cast<platform::TableViewCell*>(&v) ||
                         dynamic_cast<platform::TextField*>(&v);
    if (control && v.bounds().width() > 0 && v.bounds().height() > 0) {
        platform::Rect r = v.convertRect_toView(v.bounds(), &window);
        platform::Rect seen = r;
        for (auto p = v.superview(); p; p = p->superview())
            if (p->clipsToBounds()) seen = seen.intersection(p->convertRect_toView(p->bounds(), &window));
        const bool whole = seen.width() >= r.width() - 0.5 && seen.height() >= r.height() - 0.5;
        auto hit = window.hitTest(r.center());
        const bool pressed = hit && (hit.get() == &v || hit->isDescendantOfView(&v));
        // Only what the list shows at all is judged: a row scrolled wholly out of sight is not on screen.
        if (seen.height() > 0.5 && seen.width() > 0.5 && (!whole || r.maxY() > visibleBottom + 0.01 || !pressed)) {
            out << controlName(v) << " at (" << r.minX() << "," << r.minY() << " " << r.width() << "x" << r.height()
                << "):" << (whole ? "" : " clipped") << (r.maxY() > visibleBottom + 0.01 ? " under the bar" : "")
                << (pressed ? "" : " not hit") << "\n";
        }
        if (dynamic_cast<platform::Button*>(&v) || dynamic_cast<platform::TextField*>(&v)) return;
    }
    for (const auto& s : v.subviews()) findHiddenControls(window, *s, visibleBottom, out);
}

inline std::string hiddenControls(platform::View& window, platform::View& screen, double visibleBottom) {
    window.layoutIfNeeded();
    std::ostringstream out;
    findHiddenControls(window, screen, visibleBottom, out);
    return out.str();
}

}  // namespace kuvtest
