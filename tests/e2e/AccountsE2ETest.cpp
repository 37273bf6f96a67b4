// A new reader against the sample service process: registers by phone with the code the service
// logged, logs out, logs in by SMS code, changes the nickname and the avatar on the profile page, and
// after a fresh start (the stored account and the launch's auto-login) finds both.
#include <fstream>
#include <memory>
#include <string>

#include "class/account/ChangeKuvUserInfoViewController.h"
#include "class/account/KuvRegisterViewController.h"
#include "class/account/NewUserRegistrySuccessViewController.h"
#include "class/account/RegistryKeyViewController.h"
#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/common/TqAlertView.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/service/AutoLoginService.h"
#include "class/shell/AppDelegate.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageCropEditor.h"
#include "platform/uikit/ImagePicker.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "tests/e2e/SampleServiceSuite.h"
#include "tests/support/ViewSearch.h"

using platform::NotificationCenter;
using platform::RunLoop;

namespace {

// Sits at the bottom of the navigation stack; the test knows a flow has finished when this
// controller is on top again.
class Root : public platform::ViewController {};

void tap(const std::shared_ptr<platform::Button>& b) { b->sendActionsForControlEvents(platform::kControlEventTouchUpInside); }

}  // namespace

// Holds one running app and counts the notifications it posts. The main run loop belongs to the
// test thread and moves only when the test runs it, so a step that depends on a reply needs a wait
// before its result is read.
class AccountsE2E : public e2e::SampleServiceSuite {
protected:
    void SetUp() override {
        SampleServiceSuite::SetUp();
        platform::RunLoop::main().bindToCurrentThread();
        platform::RunLoop::main().reset();
        Utility::createUserDataDirectory();
        PersistenceManager::resetDatabaseManagerForTests();
        DatabaseManager2::initializeDB();
        db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
        // The centre is cleared before the app starts and before the counters are added; done
        // later, it would remove their observers.
        NotificationCenter::defaultCenter().reset();
        platform::Window::resetAll();
        startApp();
        // The counters are added after startApp, so posts made during the first start are not
        // counted. Each name is a string literal, so the pointer kept by the observer stays valid.
        for (const char* name : {"LoginSuccessed", "UserIsLoginOrLogOut", "kChangeUserFace"})
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this, name](const platform::Notification&) { ++counts[name]; }));
    }
    void TearDown() override {
        // Requests and pool work end first, because their callbacks may still reach the app,
        // windows and store released below.
        platform::HttpClient::waitUntilIdle(5.0);
        platform::waitForPoolIdle();
        for (auto t : tokens) NotificationCenter::defaultCenter().removeToken(t);
        platform::Window::resetAll();
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        db.reset();
        PersistenceManager::resetDatabaseManagerForTests();
        platform::RunLoop::main().reset();
        SampleServiceSuite::TearDown();
    }
    // Runs for SetUp and again for the fresh start. It replaces app, window, root and nav, while
    // db, the counters and their observers stay as they were.
    void startApp() {
        app = AppDelegate::init();
        platform::Application::sharedApplication().setDelegate(app);
        window = platform::Window::create();
        app->setWindow(window);
        root = std::make_shared<Root>();
        nav = platform::NavigationController::initWithRootViewController(root);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
        return RunLoop::main().runUntil(condition, seconds);
    }
    std::string alertText() {
        auto a = kuvtest::findView<TqAlertView>(window);
        return a ? a->alertContentLabel()->text() : "";
    }
    // Removes the views without pressing a button, so nothing tied to the buttons runs. The loop
    // handles several alerts at once.
    void dismissAlerts() {
        while (auto a = kuvtest::findView<TqAlertView>(window)) a->removeFromSuperview();
    }
    // The code the service "sent" to the number last, from its log.
    std::string smsCode(const std::string& mobile) {
        // The log holds pairs of number and code. Later entries overwrite found, so after two
        // requests for one number the second code is returned; an unknown number or a missing log
        // gives an empty string.
        std::ifstream log(service_->dataDir() + "/seed-1/sms.log");
        std::string number, code, found;
        while (log >> number >> code)
            if (number == mobile) found = code;
        return found;
    }
    // logins is the running total of UserIsLoginOrLogOut posts since SetUp, log-outs included: 1
    // after registration, 2 after the log-out, 3 after the SMS login.
    bool changeOfUserDone(int logins) {
        return waitFor([&] { return counts["UserIsLoginOrLogOut"] >= logins; }, 15);
    }
    static std::shared_ptr<User> user() { return AppGlobalData::shareAppGlobalData()->user(); }

    std::shared_ptr<DatabaseManager2> db;
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<Root> root;
    std::shared_ptr<platform::NavigationController> nav;
    std::map<std::string, int> counts;
    std::vector<uint64_t> tokens;
};

// One long story on a single account; each stage needs the state left by the one before, so the
// stages cannot be reordered.
TEST_F(AccountsE2E, RegisterLogOutSmsLoginProfileAndAFreshStart) {
    const std::string mobile = "13912345678";
    // Phone registration from the login screen.
    auto login = SignInController::init();
    nav->pushViewController(login, false);
    login->view();
    login->mobileReceiveLogin();
    auto reg = std::dynamic_pointer_cast<KuvRegisterViewController>(nav->topViewController());
    ASSERT_TRUE(reg);
    reg->view();
    reg->phoneNumbetField()->setText(mobile);
    tap(reg->verificationCodeBtn());
    ASSERT_TRUE(waitFor([&] { return !alertText().empty(); }));
    dismissAlerts();
    const std::string firstCode = smsCode(mobile);
    ASSERT_EQ(firstCode.size(), 6u);
    reg->verificationCodeField()->setText(firstCode);
    reg->passwordField()->setText("first&pass1");
    tap(reg->registerBtn());
    ASSERT_TRUE(waitFor([&] { return nav->topViewController() == root; })) << alertText();
    ASSERT_TRUE(changeOfUserDone(1));
    EXPECT_TRUE(user()->isLogin());
    EXPECT_EQ(user()->userName(), mobile);
    EXPECT_EQ(user()->userType(), 2);
    // Kept to check after the SMS login that the same account was reached and no second one was
    // made.
    const std::string userId = user()->userId().value_or("");

    // Log out.
    Utility::logoutCurrentUser();
    ASSERT_TRUE(changeOfUserDone(2)) << counts["UserIsLoginOrLogOut"] << " " << counts["LoginSuccessed"];
    EXPECT_FALSE(user()->isLogin());

    // SMS login with a new code; the account already exists (action 2): it gets a name and password.
    auto sms = RegistryKeyViewController::init();
    nav->pushViewController(sms, false);
    sms->view();
    sms->phoneField()->setText(mobile);
    tap(sms->getKeyButton());
    ASSERT_TRUE(waitFor([&] { return alertText() == "验证码发送成功"; })) << alertText();
    dismissAlerts();
    EXPECT_EQ(sms->action(), 2);
    const std::string secondCode = smsCode(mobile);
    sms->keyField()->setText(secondCode);
    tap(sms->loginButton());
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<NewUserRegistrySuccessViewController>(nav->topViewController()) != nullptr; }))
        << alertText();
    ASSERT_TRUE(changeOfUserDone(3));
    EXPECT_EQ(user()->userId(), userId);
    EXPECT_EQ(user()->userType(), 3);
    auto passwordPage = std::static_pointer_cast<NewUserRegistrySuccessViewController>(nav->topViewController());
    passwordPage->view();
    passwordPage->changeNameLabel()->setText("e2ereader");
    passwordPage->passWordField1()->setText("second&pass2");
    passwordPage->passWordField2()->setText("second&pass2");
    tap(passwordPage->confirmButton());
    ASSERT_TRUE(waitFor([&] { return alertText() == "修改成功"; })) << alertText();
    // The button is pressed here instead of just removing the alert, since the page's return to
    // the root is awaited next.
    kuvtest::findView<TqAlertView>(window)->rightBtnClicked();
    ASSERT_TRUE(waitFor([&] { return nav->topViewController() == root; }));

    // The profile page: a new nickname and an avatar chosen with the picture picker and cropped.
    auto profile = ChangeKuvUserInfoViewController::init();
    nav->pushViewController(profile, false);
    profile->view();
    // Lets work queued by opening the page run first, so it cannot overwrite the texts entered
    // below.
    RunLoop::main().runPending();
    profile->userNickNameField()->setText("端到端读者");
    profile->userEmailField()->setText("e2e@example.com");
    // Not square, so the crop can be seen in the result: a square cut from 60 by 40 is 40 by 40,
    // the size checked at the end.
    const auto picture = platform::Image::solidColor(60, 40, {30, 160, 90, 255});
    profile->localBtnClick();
    auto picker = std::dynamic_pointer_cast<platform::ImagePicker>(nav->presentedViewController());
    ASSERT_TRUE(picker);
    picker->pickImage(picture);
    // The picker gives way to a navigation controller that holds the crop editor, so the wait
    // looks at the type of the presented controller and not just for its presence.
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<platform::NavigationController>(nav->presentedViewController()) != nullptr; }));
    auto editor = std::dynamic_pointer_cast<platform::ImageCropEditor>(
        std::static_pointer_cast<platform::NavigationController>(nav->presentedViewController())->topViewController());
    ASSERT_TRUE(editor);
    editor->done();
    ASSERT_TRUE(waitFor([&] { return !nav->presentedViewController(); }));
    profile->saveInfo();
    // Both signs are awaited together, so the test does not depend on whether the face
    // notification or the message comes first.
    ASSERT_TRUE(waitFor([&] { return counts["kChangeUserFace"] == 1 && alertText() == "亲,个人信息修改成功喽"; }, 15))
        << alertText();
    const std::string face = user()->faceImage().value_or("");
    ASSERT_NE(face.find("/face/"), std::string::npos) << face;
    EXPECT_EQ(user()->name(), "端到端读者");
    dismissAlerts();
    nav->popToRootViewControllerAnimated(false);
    // The condition never holds, so this runs the loop for the full half second and gives
    // remaining work time to run.
    RunLoop::main().runUntil([] { return false; }, 0.5);

    // A fresh start: the stored account, then the launch's auto-login with its key.
    platform::HttpClient::waitUntilIdle(5.0);
    platform::waitForPoolIdle();
    platform::Window::resetAll();
    platform::Application::sharedApplication().setDelegate(nullptr);
    app.reset();
    // Drops the user held in memory, so the values checked right after startApp have to come from
    // the stored account.
    AppGlobalData::resetForTests();
    startApp();
    EXPECT_EQ(user()->name(), "端到端读者");
    EXPECT_EQ(user()->faceImage(), face);
    auto autoLogin = AutoLoginService::init();
    autoLogin->setLogin(loginInUse());
    ASSERT_TRUE(e2e::sendAndWait(autoLogin));
    // The test sent the request itself, so it also hands the result to the app delegate, with
    // nullopt for no error.
    app->requestDidFinishWithService_andError(autoLogin, std::nullopt);
    EXPECT_TRUE(user()->isLogin());
    // The name set on the password page has replaced the mobile number that was the user name
    // after registration.
    EXPECT_EQ(user()->userName(), "e2ereader");
    EXPECT_EQ(user()->name(), "端到端读者");
    EXPECT_EQ(user()->faceImage(), face);
    // The avatar is the picture that was cropped, as the service stored it.
    const platform::HttpResult got = platform::HttpClient::sendSync(platform::HttpRequest::get(face));
    ASSERT_TRUE(got.ok());
    auto stored = platform::Image::decode(got.response.body);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->pixelWidth(), 40);
    EXPECT_EQ(stored->pixelHeight(), 40);
}
