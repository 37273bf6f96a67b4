/*
 * Builds a small running client around each test and gives the test short helpers to drive a login
 * and read what came of it. SetUp clears the process-wide state, points the API base at the local
 * service and puts the opener in a window; open() then creates the screen, and type() and tap()
 * act on it. Delegate calls and notifications land in one list, events, so their relative order
 * can be checked. Replies arrive through the main run loop, so a test has to wait with waitFor()
 * or changeOfUserFinished() before it looks at results.
 */
#pragma once
// The account screens' tests share this: a window with the tab shell's application delegate, a
// navigation stack whose root is the opener, the fake service as the API server, and a record of the
// notifications a login or logout posts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/TqAlertView.h"
#include "class/model/User.h"
#include "class/shell/AppDelegate.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/StatusBarNotice.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/Window.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/WeiboSdk.h"
#include "platform/sdk/SdkReset.h"
#include "platform/uikit/ModalPopup.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/ViewSearch.h"
#include "platform/render/Snapshot.h"
#include "tests/class/store/RecordStoreTestSupport.h"
#include "tests/support/FakeService.h"

using platform::NotificationCenter;
using platform::RunLoop;

namespace accounttest {

constexpr const char* kLoginPath = "/v3/app/ios/phone/member/login";

// The outer code is fixed at 1 and only the inner stateCode varies: loginReply(3, "x") starts
// {"code":1,"data":{"stateCode":3,"message":"x". The message is spliced in as it is, so a quote or
// backslash in it must already be escaped for JSON.
inline std::string loginReply(int stateCode, const std::string& message = "") {
    return R"({"code":1,"data":{"stateCode":)" + std::to_string(stateCode) + R"(,"message":")" + message +
           R"(","returnData":{"key":"KEY-9","user":{"user_id":"9","username":"test","nickname":"小测","site":"kuv"}}}})";
}

class Opener : public platform::ViewController, public SignInControllerDeleagate {
public:
    void moveToIndex() override { events->push_back("moveToIndex"); }
    // Borrowed from the fixture, which sets it in SetUp. moveToIndex() dereferences it without a
    // check, so an Opener made elsewhere needs it set first.
    std::vector<std::string>* events = nullptr;
};

}  // namespace accounttest

using accounttest::Opener;
using accounttest::loginReply;
using accounttest::kLoginPath;

// gtest makes a new fixture object for each test, but the singletons used here outlive it. That is
// why state such as LogoutUser is cleared both before and after a test.
class SignInControllerTest : public RecordStoreTest {
protected:
    void SetUp() override {
        RecordStoreTest::SetUp();
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service.baseURL() + "/");
        NotificationCenter::defaultCenter().reset();
        platform::StatusBarNotice::shared()->reset();
        platform::UserDefaults::standard().removeObjectForKey("LogoutUser");
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
        platform::Window::resetAll();
        app = AppDelegate::init();
        platform::Application::sharedApplication().setDelegate(app);
        window = platform::Window::create();
        app->setWindow(window);
        platform::SecondAnalyticsSdk::reset();
        platform::resetSdkStandIns();
        // Returning URLs of the outside apps reach the application delegate, as in the program.
        platform::OutsideApps::setReturnHandler([this](const std::string& url, const std::string& source) {
            // The check of app matters in TearDown, where app is released before this handler is
            // removed; a URL returning in between is answered with false.
            return app && app->application_openURL_sourceApplication_annotation(platform::Application::sharedApplication(),
                                                                                url, source, platform::Value());
        });
        platform::WeiboSdk::registerApp(AppDelegate::kWeiboAppKey);
        opener = std::make_shared<Opener>();
        opener->events = &events;
        nav = platform::NavigationController::initWithRootViewController(opener);
        // As in the client: the screens draw their own top bars.
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // The callbacks capture this, so the tokens are kept and TearDown removes the observers
        // before the fixture goes away. A name is appended once per post, so duplicates in events
        // are meaningful.
        for (const char* name : {"LoginSuccessed", "bendi", "shareToReadSuccess", "UserIsLoginOrLogOut",
                                 "kShouldChangeBookshelfButtonBadgeStatusNotification"})
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this, name](const platform::Notification&) { events.push_back(name); }));
    }
    void TearDown() override {
        // Requests and pool work are given time to finish while the screen, window and delegate
        // still exist; otherwise a late reply could arrive in the middle of the teardown or in the
        // next test.
        platform::HttpClient::waitUntilIdle(5.0);
        platform::waitForPoolIdle();
        for (auto t : tokens) NotificationCenter::defaultCenter().removeToken(t);
        screen.reset();
        platform::Window::resetAll();
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        platform::UserDefaults::standard().removeObjectForKey("LogoutUser");
        platform::Reachability::clearForcedStatus();
        platform::OutsideApps::reset();
        platform::ModalPopup::dismissCurrent(false);
        RecordStoreTest::TearDown();
    }

    // The screen as the openers make it: pushed on their stack, or presented on its own.
    void open(int32_t state, bool pushed) {
        // State, page type and delegate are set before the screen is shown, so they are in place
        // when its view is built. The view() call below is made for that building, and
        // runPending() then runs what it queued on the main loop.
        screen = SignInController::init();
        screen->setSignInControllerState(state);
        screen->setPreviousPageType(1);
        screen->setDelegate(std::static_pointer_cast<SignInControllerDeleagate>(opener));
        if (pushed) nav->pushViewController(screen, false);
        else nav->presentViewController(screen, false);
        screen->view();
        RunLoop::main().runPending();
    }
    // Needs open() first, as screen is null until then.
    void type(const std::string& name, const std::string& psw) {
        screen->userNameField()->setText(name);
        screen->userPswField()->setText(psw);
    }
    // Counts over the whole test, so to check a single action compare the numbers before and after
    // it.
    size_t loginRequests() const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == kLoginPath;
        return n;
    }
    // Gives one entry per event with this id, in the order recorded. With an empty property the
    // entries are empty strings, so two matching events give {"", ""} and the size serves as a
    // count.
    std::vector<std::string> analytics(const std::string& id, const std::string& property) const {
        std::vector<std::string> out;
        for (const auto& e : platform::SecondAnalyticsSdk::events())
            if (e.eventId == id) out.push_back(property.empty() ? "" : e.attributes[property].stringValue());
        return out;
    }
    std::vector<std::string> textHUDs() const {
        std::vector<std::string> out;
        for (const auto& hud : platform::ProgressHUD::allHUDsForView(window))
            if (hud->mode() == platform::ProgressHUDMode::Text) out.push_back(hud->labelText());
        return out;
    }
    bool has(const std::string& name) const { return std::find(events.begin(), events.end(), name) != events.end(); }
    static std::vector<std::string> notices() { return platform::StatusBarNotice::shared()->history(); }
    // The message of the alert showing ("" when none) and its title; dismissAlerts removes them all.
    std::string alertText() const {
        // An alert with empty content also gives "", so an empty result alone does not prove that
        // no alert is showing.
        auto alert = kuvtest::findView<TqAlertView>(window);
        return alert ? alert->alertContentLabel()->text() : std::string();
    }
    std::string alertTitle() const {
        auto alert = kuvtest::findView<TqAlertView>(window);
        return alert ? alert->alertTitleLabel()->text() : std::string();
    }
    void dismissAlerts() {
        while (auto alert = kuvtest::findView<TqAlertView>(window)) alert->removeFromSuperview();
    }
    // Requests that arrived at a path.
    std::vector<kuvtest::RecordedRequest> requestsTo(const std::string& path) const {
        std::vector<kuvtest::RecordedRequest> out;
        for (const auto& r : service.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    // Keeps the main loop turning while it waits, which lets the callbacks that fulfil the
    // condition run; a plain sleep would hold them up.
    bool waitFor(const std::function<bool()>& condition, double seconds = 5.0) {
        return RunLoop::main().runUntil(condition, seconds);
    }
    // The change of user queued by a login runs to its end (the store's queue is idle again).
    bool changeOfUserFinished() {
        const auto count = [&](const char* name) { return std::count(events.begin(), events.end(), name); };
        // Without the first test, 0 >= 0 would end the wait before anything had happened. With two
        // LoginSuccessed and one UserIsLoginOrLogOut it goes on waiting, and the second
        // UserIsLoginOrLogOut ends it.
        return waitFor([&] { return count("UserIsLoginOrLogOut") > 0 && count("UserIsLoginOrLogOut") >= count("LoginSuccessed"); },
                       10.0);
    }
    static void tap(const std::shared_ptr<platform::Button>& button) {
        button->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    }
    static std::shared_ptr<User> user() { return AppGlobalData::shareAppGlobalData()->user(); }
    // Both halves are needed: a pushed screen has no presenting controller from the start, and a
    // presented one leaves the opener on top of the stack.
    bool screenGone() const { return !screen->presentingViewController() && nav->topViewController() == opener; }

    // Declared first, so it is destroyed last, after the members that may still refer to it.
    kuvtest::FakeService service;
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<Opener> opener;
    std::shared_ptr<platform::NavigationController> nav;
    std::shared_ptr<SignInController> screen;
    std::vector<std::string> events;
    std::vector<uint64_t> tokens;
};

