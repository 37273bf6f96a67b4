// The login screen's own-account road: the form is prefilled from the last logged-out account, bad
// input is refused before anything is sent, a successful login stores the user, hands the library to
// the new user and closes the screen as its opener asked, and the notifications reach the client.
#include "tests/class/account/AccountScreenTest.h"
#include "tests/support/OtherAccount.h"
#include "platform/window/ScreenInput.h"

TEST_F(SignInControllerTest, PrefillFollowsTheLastLoggedOutAccount) {
    struct Case {
        int32_t type;  // 0: no archive at all
        std::string name, title;
        int32_t loginIn;
    } cases[] = {
        {0, "", "蓝蛟阁通行证登录", 2},
        {2, "own", "蓝蛟阁通行证登录", 2},
        {3, "partner", "云途通行证登录", 3},
        {4, "qquser", "蓝蛟阁通行证登录", 4},
        {5, "", "蓝蛟阁通行证登录", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        platform::UserDefaults::standard().removeObjectForKey("LogoutUser");
        if (c.type) {
            auto user = User::init();
            user->setUserType(c.type);
            user->setUserName(std::string(c.name.empty() ? "weibo" : c.name));
            user->setStr_passWord(std::string("secret"));
            platform::UserDefaults::standard().setData(platform::KeyedArchive::archivedDataWithRootObject(*user, "User"),
                                                       "LogoutUser");
        }
        auto s = SignInController::init();
        s->view();
        EXPECT_EQ(s->userNameField()->text(), c.name);
        EXPECT_EQ(s->userPswField()->text(), "") << "passwords are never kept";
        EXPECT_EQ(s->titleText(), c.title);
        EXPECT_EQ(s->userLoginIn(), c.loginIn);
    }
}

TEST_F(SignInControllerTest, LoadTellsAnalyticsWhichPageAsked) {
    for (uint64_t type : {1, 3, 9, 0, 10}) {
        auto s = SignInController::init();
        s->setPreviousPageType(type);
        s->view();
    }
    EXPECT_EQ(analytics("进入登录页", "上个页面"),
              (std::vector<std::string>{"漫画详情页点击vip章节", "漫画详情页点击蓝蛟币章节", "收藏十本后", "其他", "其他"}));
}

TEST_F(SignInControllerTest, BadFieldsAreRefusedAndNothingIsSent) {
    struct Case {
        std::string name, psw, message, title;
        bool emptied;
    } cases[] = {
        {" test", "test123", "账号或密码不能包含空格*^_^*", "提醒", true},
        {"test", "te st", "账号或密码不能包含空格*^_^*", "提醒", true},
        {"", "test123", "请输入您的账号", "友情提示", false},
        {"test", "", "请输入您的密码", "友情提示", false},
    };
    open(0, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + c.name + "/" + c.psw);
        type(c.name, c.psw);
        screen->signInBtnClick();
        auto alert = kuvtest::findView<TqAlertView>(window);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertContentLabel()->text(), c.message);
        EXPECT_EQ(alert->alertTitleLabel()->text(), c.title);
        alert->removeFromSuperview();
        EXPECT_EQ(screen->userNameField()->text(), c.emptied ? "" : c.name);
        EXPECT_EQ(screen->userPswField()->text(), c.emptied ? "" : c.psw);
    }
    RunLoop::main().runUntil([] { return false; }, 1.3);
    EXPECT_EQ(loginRequests(), 0u);
}

TEST_F(SignInControllerTest, OwnAccountLoginStoresTheUserChangesUserAndCloses) {
    service.on("GET", kLoginPath, kuvtest::Reply::json(loginReply(1)));
    open(0, false);
    type("wrong", "x");
    screen->signInBtnClick();
    // The request carries what the fields hold when it leaves, a second later.
    type("test", "test123");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return has("UserIsLoginOrLogOut"); }, 10.0));
    ASSERT_EQ(loginRequests(), 1u);
    auto sent = service.requests();
    bool found = false;
    for (const auto& r : sent)
        if (r.path == kLoginPath)
            for (const auto& f : r.queryParams) found = found || (f.first == "username" && f.second == "test");
    EXPECT_TRUE(found);

    auto user = AppGlobalData::shareAppGlobalData()->user();
    EXPECT_TRUE(user->isLogin());
    EXPECT_EQ(user->userType(), 2);
    EXPECT_EQ(user->site_mark(), "kuv");
    EXPECT_EQ(user->str_passWord(), "test123");
    EXPECT_EQ(analytics("用户登录", "登录方式"), (std::vector<std::string>{"蓝蛟阁登录"}));
    EXPECT_EQ(analytics("登录成功", "").size(), 1u);
    EXPECT_EQ(platform::SecondAnalyticsSdk::identifiedUser(), "9");
    EXPECT_EQ(platform::SecondAnalyticsSdk::identifiedProperties()["name"].stringValue(), "test");
    const std::vector<std::string> firstThree(events.begin(), events.begin() + std::min<size_t>(3, events.size()));
    EXPECT_EQ(firstThree, (std::vector<std::string>{"shareToReadSuccess", "LoginSuccessed", "bendi"}));
    EXPECT_EQ(notices(), (std::vector<std::string>{"登录成功!"}));
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return screenGone(); }, 2.0));
}

// The login's answer is slow, and meanwhile the person logs in another way: the later login stands. The
// slow answer is not stored over it and says nothing; with no other login meanwhile (even after a logout
// of the account the screen was opened over) the answer logs in as usual.
TEST_F(SignInControllerTest, ALoginAnsweredAfterAnotherAccountLoggedInLeavesThatAccount) {
    struct Case {
        const char* name;
        bool startLoggedIn;  // the screen is opened over a logged-in account, which logs out meanwhile
        bool otherLogsIn;
    };
    for (const Case c : {Case{"another login meanwhile", false, true}, Case{"a logout meanwhile", true, false}}) {
        SCOPED_TRACE(c.name);
        if (c.startLoggedIn)
            kuvtest::switchToAnotherAccount("K-A", platform::Value::map({{"user_id", "40"}, {"group_user", "0"}}));
        service.on("GET", kLoginPath, kuvtest::Reply::json(loginReply(1)).withDelay(1.5));
        const size_t sent = loginRequests();
        open(0, false);
        type("test", "test123");
        screen->signInBtnClick();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return loginRequests() == sent + 1; }, 10.0));
        if (c.otherLogsIn)
            kuvtest::switchToAnotherAccount("K-Y", platform::Value::map({{"user_id", "50"}, {"nickname", "别人"}, {"group_user", "0"}}));
        else
            Utility::logoutCurrentUser();
        const size_t noticesBefore = notices().size();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return platform::HttpClient::activeTransferCount() == 0; }, 10.0));
        RunLoop::main().runUntil([] { return false; }, 0.3);
        auto user = AppGlobalData::shareAppGlobalData()->user();
        if (c.otherLogsIn) {
            EXPECT_EQ(user->userId(), std::optional<std::string>("50"));
            EXPECT_EQ(user->key(), std::optional<std::string>("K-Y"));
            EXPECT_EQ(AppGlobalData::loadUser()->userId(), std::optional<std::string>("50"));
            EXPECT_EQ(notices().size(), noticesBefore);
        } else {
            EXPECT_EQ(user->userId(), std::optional<std::string>("9"));
            EXPECT_EQ(user->key(), std::optional<std::string>("KEY-9"));
            EXPECT_TRUE(RunLoop::main().runUntil([&] { return screenGone(); }, 2.0));
        }
        if (!screenGone()) screen->dismissViewControllerAnimated(false);
        Utility::logoutCurrentUser();
        RunLoop::main().runUntil([] { return false; }, 0.2);
    }
}

TEST_F(SignInControllerTest, StateOneClosesBackToTheOpenerWithoutBendi) {
    service.on("GET", kLoginPath, kuvtest::Reply::json(loginReply(1)));
    open(1, true);
    type("test", "test123");
    screen->signInBtnClick();
    // The change of user runs to its end, as after any login.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return has("UserIsLoginOrLogOut"); }, 10.0));
    EXPECT_FALSE(has("bendi"));
    EXPECT_TRUE(has("kShouldChangeBookshelfButtonBadgeStatusNotification"));
    EXPECT_TRUE(notices().empty());
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return screenGone(); }, 2.0));
}

TEST_F(SignInControllerTest, RefusedLoginsKeepTheScreenOpenAndStoreNothing) {
    struct Case {
        kuvtest::Reply reply;
        std::string alert;
        bool hint = false;    // the picture hint of -1302
        int64_t review = 0;   // AppStatus::fromAppStore
        std::string hud = "";
        int net = platform::ReachableViaWiFi;
    } cases[] = {
        {kuvtest::Reply::json(loginReply(-1103, "密码错误")), "密码错误"},
        {kuvtest::Reply::json(loginReply(-1104, "账号不存在")), "账号不存在"},
        {kuvtest::Reply::json(loginReply(-1302)), "", true},
        // Any other refusal shows the service's message, or a plain failure without one.
        {kuvtest::Reply::json(loginReply(0, "用户名或密码错误")), "用户名或密码错误"},
        {kuvtest::Reply::json(loginReply(-1302, "请输入验证码")), "请输入验证码", false, 1},
        {kuvtest::Reply::json(loginReply(-9)), "登录失败"},
        {kuvtest::Reply::json(R"({"code":1})"), "登录失败"},
        {kuvtest::Reply::json(R"([1,2])"), "登录失败"},
        {kuvtest::Reply::json("not json"), "登录失败"},
        // A success without a user to store is no login: nothing is posted and the screen stays.
        {kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":"oops"}})"), "登录失败"},
        {kuvtest::Reply::dropConnection(), "", false, 0, "请求服务器失败，请检查网络设置"},
        {kuvtest::Reply::dropConnection(), "", false, 0, "网络死掉了，请揉捏客户端或刷新重试", platform::NotReachable},
    };
    open(0, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(c.review);
        platform::Reachability::forceStatus(c.net);
        service.on("GET", kLoginPath, c.reply);
        const size_t before = loginRequests();
        type("test", "test123");
        screen->signInBtnClick();
        // Without a network the request never reaches the service; the failure comes back at once.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return loginRequests() > before || !textHUDs().empty(); }, 5.0));
        platform::HttpClient::waitUntilIdle(5.0);
        RunLoop::main().runUntil([] { return false; }, 0.2);
        auto alert = kuvtest::findView<TqAlertView>(window);
        EXPECT_EQ(alert ? alert->alertContentLabel()->text() : std::string(), c.alert);
        if (alert) alert->removeFromSuperview();
        EXPECT_EQ(!screen->AlertImageView()->isHidden(), c.hint);
        screen->AlertImageView()->setHidden(true);
        const auto huds = textHUDs();
        EXPECT_EQ(huds.empty() ? std::string() : huds.back(), c.hud);
        for (const auto& hud : platform::ProgressHUD::allHUDsForView(window)) hud->removeFromSuperview();
        EXPECT_FALSE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
        EXPECT_EQ(nav->topViewController(), screen);
        EXPECT_EQ(screen->userNameField()->text(), "test");
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(SignInControllerTest, BackingOutTellsTheDelegateThenPostsBendiAndCloses) {
    auto tabs = platform::TabBarController::create();
    app->setTaviTabBarController(tabs);
    open(0, true);
    EXPECT_TRUE(tabs->isTabBarHidden());
    ASSERT_TRUE(screen->topBarView());
    EXPECT_EQ(screen->topBarView()->title()->text(), "登录");
    EXPECT_TRUE(screen->topBarView()->optionBtn()->isHidden());
    screen->topBarView()->backBtnClick(nullptr);
    RunLoop::main().runPending();
    EXPECT_EQ(events, (std::vector<std::string>{"moveToIndex", "bendi"}));
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return screenGone(); }, 2.0));
    EXPECT_FALSE(tabs->isTabBarHidden());

    // A right swipe leaves the same way.
    events.clear();
    open(0, true);
    screen->view()->simulateSwipe({20, 200}, platform::kSwipeDirectionRight);
    RunLoop::main().runPending();
    EXPECT_EQ(events, (std::vector<std::string>{"moveToIndex", "bendi"}));
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return screenGone(); }, 2.0));
}

// Tab moves the typing to the form's next field and Shift+Tab back, as on any desktop form: typing the
// account, Tab and the password fills both, not the account alone.
TEST_F(SignInControllerTest, TabMovesTheTypingFromTheAccountToThePassword) {
    open(0, true);
    platform::ScreenInput input;
    EXPECT_FALSE(input.key(platform::InputKey::Tab)) << "nothing is being typed: Tab is not taken";
    const platform::Point at = screen->userNameField()->convertPointToRoot(screen->userNameField()->bounds().center());
    input.pointerDown(at);
    input.pointerUp(at);
    ASSERT_TRUE(screen->userNameField()->isEditing());
    input.commitText("te<st>");
    EXPECT_TRUE(input.key(platform::InputKey::Tab));
    input.commitText("密码 1");
    EXPECT_EQ(screen->userNameField()->text(), "te<st>");
    EXPECT_EQ(screen->userPswField()->text(), "密码 1");
    EXPECT_TRUE(input.key(platform::InputKey::BackTab));
    input.commitText("!");
    EXPECT_EQ(screen->userNameField()->text(), "te<st>!");
    EXPECT_EQ(screen->userPswField()->text(), "密码 1");
    EXPECT_TRUE(input.key(platform::InputKey::BackTab)) << "from the first field back round to the last";
    EXPECT_TRUE(screen->userPswField()->isEditing());
}
