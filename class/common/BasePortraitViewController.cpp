/*
 * Resets the application-wide status bar on each appearance, so a state left by an earlier screen
 * does not carry over.
 */
#include "class/common/BasePortraitViewController.h"

#include "platform/uikit/Application.h"

void BasePortraitViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto& app = platform::Application::sharedApplication();
    app.setStatusBarHidden(false);
    app.setStatusBarOrientation(platform::InterfaceOrientation::Portrait);
}
