#include "class/pay/VipPayViewController2.h"

#include "platform/uikit/NavigationController.h"
#include "platform/uikit/View.h"

void VipPayViewController2::viewDidLoad() { view()->setBackgroundColor(platform::Color::white()); }

void VipPayViewController2::backMethod() {
    if (backType_ != 0) {
        // Presented in its own navigation stack: the whole stack goes.
        auto nav = navigationController();
        if (nav && nav->presentingViewController()) nav->dismissViewControllerAnimated(true);
        else if (presentingViewController()) dismissViewControllerAnimated(true);
        return;
    }
    if (auto nav = navigationController(); nav && nav->topViewController().get() == this) {
        nav->popViewControllerAnimated(true);
        return;
    }
    if (presentingViewController()) dismissViewControllerAnimated(true);
}

void VipPayViewController2::backReadComic() {
    auto nav = navigationController();
    if (nav && nav->presentingViewController()) nav->dismissViewControllerAnimated(true);
}
