#pragma once
// What the more tab's pushed pages share: their top bar, the right swipe that goes back, and going back.
#include <memory>
#include <string>

#include "class/common/TopBarView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"

namespace morepages {

// A top bar across the screen, titled, the option button hidden, the page (a TopBarViewDelegate) as
// its delegate, added to the page's view.
inline std::shared_ptr<TopBarView> addTopBar(platform::ViewController& page, const std::string& title, double y = 0,
                                             double height = 47) {
    auto bar = TopBarView::initWithFrame(platform::Rect(0, y, platform::Screen::mainScreen().bounds().size.width, height));
    bar->setDelegate(std::dynamic_pointer_cast<TopBarViewDelegate>(page.shared_from_this()));
    if (bar->title()) bar->title()->setText(title);
    if (bar->optionBtn()) bar->optionBtn()->setHidden(true);
    page.view()->addSubview(bar);
    return bar;
}

inline void popAnimated(platform::ViewController& page) {
    if (auto nav = page.navigationController()) nav->popViewControllerAnimated(true);
}

// A right swipe anywhere on the page goes back, as the back button does.
inline void addSwipeBack(platform::ViewController& page) {
    std::weak_ptr<platform::ViewController> weak = page.shared_from_this();
    auto swipe = platform::SwipeGestureRecognizer::create([weak](platform::GestureRecognizer&) {
        if (auto p = std::dynamic_pointer_cast<TopBarViewDelegate>(weak.lock())) p->backLastPage();
    });
    swipe->setDirection(platform::kSwipeDirectionRight);
    page.view()->addGestureRecognizer(swipe);
}

}  // namespace morepages
