#pragma once
// What makes an account screen usable by a person, checked on its view tree: every visible button and
// text field has a size, lies on the screen, and a button says what it does (a title or a picture).
// Answers one line per problem; empty when the screen is fine.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/View.h"

namespace accounttest {

inline void collectProblems(const std::shared_ptr<platform::View>& v, std::vector<std::string>& out) {
    if (!v || v->isHidden() || v->alpha() <= 0.01) return;
    const bool control = std::dynamic_pointer_cast<platform::Button>(v) || std::dynamic_pointer_cast<platform::TextField>(v);
    if (control) {
        const platform::Rect f = v->convertRect_toView(v->bounds(), nullptr);
        const platform::Rect screen = platform::Screen::mainScreen().bounds();
        std::string name = "control";
        if (auto b = std::dynamic_pointer_cast<platform::Button>(v)) name = "button \"" + b->titleForState(0) + "\"";
        if (auto t = std::dynamic_pointer_cast<platform::TextField>(v)) name = "field \"" + t->placeholder() + "\"";
        if (f.size.width < 1 || f.size.height < 1) out.push_back(name + " has no size");
        if (f.origin.x < -0.5 || f.origin.y < -0.5 || f.maxX() > screen.size.width + 0.5 || f.maxY() > screen.size.height + 0.5)
            out.push_back(name + " is off the screen");
        if (auto b = std::dynamic_pointer_cast<platform::Button>(v)) {
            // A clear button over a picture (a tap on the picture) shows that picture.
            auto holder = std::dynamic_pointer_cast<platform::ImageView>(b->superview());
            const bool overPicture = holder && holder->image();
            if (b->titleForState(0).empty() && !b->imageForState(0) && !b->backgroundImageForState(0) && !overPicture)
                out.push_back("a button without title or picture");
        }
    }
    for (const auto& child : v->subviews()) collectProblems(child, out);
}

inline std::vector<std::string> screenProblems(const std::shared_ptr<platform::View>& root) {
    std::vector<std::string> out;
    collectProblems(root, out);
    return out;
}

}  // namespace accounttest
