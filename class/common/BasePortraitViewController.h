#pragma once
// Base of the screens that must be upright with the status bar showing (the VIP payment page, the
// profile edit page): coming on screen, for instance after the reader hid the status bar or turned
// it, it shows the status bar again and turns it to portrait.
#include "platform/uikit/ViewController.h"

class BasePortraitViewController : public platform::ViewController {
public:
    BasePortraitViewController() = default;

    void viewWillAppear(bool animated) override;

    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return platform::kInterfaceOrientationMaskPortrait; }
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return platform::InterfaceOrientation::Portrait;
    }
    // The older platform question: either upright orientation.
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation o) override {
        return o == platform::InterfaceOrientation::Portrait || o == platform::InterfaceOrientation::PortraitUpsideDown;
    }
};
