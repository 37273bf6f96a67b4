#pragma once
// A check of a screen as a person would meet it: every visible control (button, text field, text view,
// switch, slider, segmented control, table cell) must have a size, lie on the screen (or inside the
// content of the scroll view that holds it, and inside any clipping view around it), not be covered by
// a sibling drawn above it, and a button must show a title or a picture. A label's text must not be
// drawn over another visible label's text.
#include <string>
#include <vector>

#include "platform/uikit/Geometry.h"

namespace platform {

class View;

struct LayoutProblem {
    const View* view = nullptr;
    std::string description;  // "Button '登录' at (10,20 300x0): has no size"
};

class LayoutCheck {
public:
    // Lays the tree out first (layoutIfNeeded), then walks it. The screen is the main screen's bounds
    // in the coordinates of the tree's root.
    static std::vector<LayoutProblem> check(View& root);
    static std::vector<LayoutProblem> check(View& root, const Rect& screen);
    // All problems, one a line; empty when the screen is fine.
    static std::string report(View& root);
};

}  // namespace platform
