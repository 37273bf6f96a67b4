/*
 * Builds the navigation controller in two steps, an empty one first and then its root.
 */
#include "class/common/ModalNavigationController.h"

std::shared_ptr<ModalNavigationController> ModalNavigationController::init() {
    return std::make_shared<ModalNavigationController>();
}

std::shared_ptr<ModalNavigationController> ModalNavigationController::initWithRootViewController(
    const std::shared_ptr<platform::ViewController>& root) {
    auto nav = init();
    // A null root leaves the stack empty.
    if (root) nav->setViewControllers({root}, false);
    return nav;
}
