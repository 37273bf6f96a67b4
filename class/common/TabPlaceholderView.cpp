#include "class/common/TabPlaceholderView.h"

#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

using namespace platform;

std::shared_ptr<View> TabPlaceholderView::make(const std::string& title, const std::string& note) {
    const Rect screen = Screen::mainScreen().bounds();
    auto view = View::create({0, 0, screen.width(), screen.height()});
    view->setBackgroundColor(Color::hex(0xF4F4F4));
    view->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);

    auto bar = View::create({0, 0, screen.width(), kStatusBarHeight + kTitleBarHeight});
    bar->setBackgroundColor(Color::hex(0x2B9BE0));
    bar->setAutoresizingMask(kAutoresizingFlexibleWidth);
    view->addSubview(bar);

    // The frame is in the bar's coordinates: y 20 to 64, which leaves the top 20 points to the
    // status bar.
    auto titleLabel = Label::create({0, kStatusBarHeight, screen.width(), kTitleBarHeight});
    titleLabel->setTag(kTitleLabelTag);
    titleLabel->setText(title);
    titleLabel->setFont(Font::boldSystemFont(18));
    titleLabel->setTextColor(Color::white());
    titleLabel->setTextAlignment(TextAlignment::Center);
    titleLabel->setBackgroundColor(Color::clear());
    titleLabel->setAutoresizingMask(kAutoresizingFlexibleWidth);
    bar->addSubview(titleLabel);

    // On a 320 by 568 screen this is x 20, y 224, width 280, so the label ends at the middle, 284.
    auto noteLabel = Label::create({20, screen.height() / 2 - 60, screen.width() - 40, 60});
    noteLabel->setTag(kNoteLabelTag);
    noteLabel->setText(note);
    noteLabel->setFont(Font::systemFont(14));
    noteLabel->setTextColor(Color::hex(0x999999));
    noteLabel->setTextAlignment(TextAlignment::Center);
    // Zero lifts the line limit, so a long note wraps within the 60 points.
    noteLabel->setNumberOfLines(0);
    noteLabel->setBackgroundColor(Color::clear());
    // The height stays fixed while the margins above and below share any change in the page's
    // height.
    noteLabel->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin |
                                   kAutoresizingFlexibleBottomMargin);
    view->addSubview(noteLabel);
    return view;
}
