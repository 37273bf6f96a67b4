#include "class/account/SignInController.h"

#include "platform/uikit/NavigationController.h"
#include "platform/uikit/View.h"

void SignInController::viewDidLoad() { view()->setBackgroundColor(platform::Color::white()); }

void SignInController::backMethod() {
    if (signInControllerState_ != 0) return;
    if (presentingViewController()) {
        dismissViewControllerAnimated(true);
        return;
    }
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
