#pragma once
// The navigation controller in which screens present their modal screens (the reader, the login
// screen, the pay pages…): it never rotates and supports portrait only, so a modal stack stays upright
// whatever the device does.
#include <memory>

#include "platform/uikit/NavigationController.h"

class ModalNavigationController : public platform::NavigationController {
public:
    ModalNavigationController() = default;

    // Without a root; users give it one with initWithRootViewController.
    static std::shared_ptr<ModalNavigationController> init();
    static std::shared_ptr<ModalNavigationController> initWithRootViewController(
        const std::shared_ptr<platform::ViewController>& root);

    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return platform::kInterfaceOrientationMaskPortrait; }
};
