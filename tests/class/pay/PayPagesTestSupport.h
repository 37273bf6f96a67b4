/*
 * Sets up an application with an empty navigation stack for each test and takes it down
 * afterwards. SetUp clears what is shared by the whole process before it creates the delegate, the
 * window and the navigation controller; a test then pushes a page on nav, waits with runUntil and
 * asks the readers what happened. The readers store nothing: they look through the window's views
 * or the service's recorded requests at the moment of the call, so wait first and read afterwards.
 */
#pragma once
// The payment pages against the fake service: an application delegate, a window holding a navigation
// controller to push the pages on, and readers of what the pages show (HUDs, alerts) and announce.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "class/common/Drafts.h"
#include "class/common/TqAlertView.h"
#include "class/common/Utility.h"
#include "class/shell/AppDelegate.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/SdkReset.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tests/class/service/ServiceTestSupport.h"
#include "tests/support/ViewSearch.h"

namespace paytest {

// One leading slash here, but some services ask for the same path with two, so stateRequests
// counts both spellings.
constexpr const char* kStatePath = "/v3/app/ios/phone/pay/alipayStatus";

class PayPageTest : public ServiceTest {
protected:
    void SetUp() override {
        Drafts::resetForTests();  // what an earlier case typed is that process's
        ServiceTest::SetUp();
        Utility::createUserDataDirectory();
        platform::Reachability::forceStatus(platform::ReachableViaWiFi);
        platform::NotificationCenter::defaultCenter().reset();
        platform::Window::resetAll();
        platform::resetSdkStandIns();
        // The default zone belongs to the process, so TearDown puts this value back after a test
        // that changed it.
        savedZone = platform::DateFormat::defaultTimeZone();
        app = AppDelegate::init();
        platform::Application::sharedApplication().setDelegate(app);
        window = platform::Window::create();
        root = platform::ViewController::create();
        nav = platform::NavigationController::initWithRootViewController(root);
        nav->setNavigationBarHidden(true);  // as the application's own stacks: the screens draw their top bar
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // The callback holds this fixture's address, so the centre has to be reset before the
        // fixture goes; TearDown does that.
        platform::NotificationCenter::defaultCenter().addObserver(
            "refreshuserMessage", [this](const platform::Notification&) { ++refreshPosts; });
    }
    void TearDown() override {
        platform::Window::resetAll();
        nav.reset();
        root.reset();
        window.reset();
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        platform::NotificationCenter::defaultCenter().reset();
        platform::DateFormat::setDefaultTimeZone(savedZone);
        service.stop();
        ServiceTest::TearDown();
    }

    // False means the time ran out before pred held, so tests should check the result.
    bool runUntil(const std::function<bool()>& pred, double seconds = 10) {
        return platform::RunLoop::main().runUntil(pred, seconds);
    }
    size_t stateRequests() const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == kStatePath || r.path == std::string("/") + kStatePath;
        return n;
    }
    size_t busyHUDs() const {
        size_t n = 0;
        // Looks at the window's direct subviews only; a busy HUD nested deeper would not be
        // counted.
        for (const auto& v : window->subviews()) n += v->tag() == AppDelegate::kBusyHUDTag;
        return n;
    }
    std::vector<std::string> hudTexts() const {
        std::vector<std::string> out;
        for (const auto& h : platform::ProgressHUD::allHUDsForView(window)) out.push_back(h->labelText());
        return out;
    }
    bool hudShows(const std::string& text) const {
        for (const auto& t : hudTexts())
            if (t == text) return true;
        return false;
    }
    std::vector<std::shared_ptr<TqAlertView>> alerts() const {
        std::vector<std::shared_ptr<TqAlertView>> out;
        kuvtest::collectViews(window, out);
        return out;
    }
    // The one button may sit on either side. If an alert has both, the right one is pressed.
    static void tapOnlyButton(TqAlertView& alert) {
        if (alert.rightBtn()) alert.rightBtnClicked();
        else alert.leftBtnClicked();
    }
    // Pushes plain screens so that the stack is `depth` deep below the next push.
    void pushFillers(size_t depth) {
        while (nav->viewControllers().size() < depth) nav->pushViewController(platform::ViewController::create(), false);
    }

    std::string savedZone;
    // GoogleTest makes a new fixture for each test, so this count starts at 0 every time.
    int refreshPosts = 0;
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<platform::NavigationController> nav;
};

}  // namespace paytest
