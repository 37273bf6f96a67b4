#pragma once
// The plain screen of a tab whose pages are not built yet: a coloured title bar under the status bar
// with the tab's name, and an empty white page with a short line saying what will be there.
#include <memory>
#include <string>

#include "platform/uikit/View.h"

class TabPlaceholderView {
public:
    TabPlaceholderView() = delete;
    static constexpr double kStatusBarHeight = 20;
    static constexpr double kTitleBarHeight = 44;
    static constexpr long kTitleLabelTag = 7001;
    static constexpr long kNoteLabelTag = 7002;

    // A view of the screen's application frame size with the title bar and the note.
    static std::shared_ptr<platform::View> make(const std::string& title, const std::string& note);
};
