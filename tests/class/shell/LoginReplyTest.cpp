// The launch's two requests and what their replies change: the version check's switches, its update
// prompt and its notifications; the auto-login's renewal of the stored account.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/OtherAccount.h"
#include "class/store/ShelfSession.h"
#include "class/common/Notices.h"
#include "class/model/AppStatus.h"
#include "class/common/TqAlertView.h"
#include "class/common/Utility.h"
#include "class/more/MoreViewController.h"
#include "class/store/Bookshelf.h"
#include "class/store/Bookshelf1.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Text.h"
#include "platform/net/Reachability.h"
#include "class/model/User.h"
#include "class/service/AutoLoginService.h"
#include "class/service/CheckVersionService.h"
#include "class/store/AccountSyncTask.h"
#include "class/store/DatabaseManager2.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Button.h"
#include "tests/class/shell/ShellTestSupport.h"
#include "tests/support/ViewSearch.h"
#include "tests/support/LoginKeyForTests.h"

using namespace platform;

namespace {

// A refresh sent for the login in use, as the page's own is: the reply is judged by its send's login.
std::shared_ptr<AutoLoginService> refreshAskedInUse() {
    // This object is not sent by the helper: the caller hands it to applyAutoLoginReply beside a
    // made-up reply. setLogin gives that reply a login to be judged by, read at the moment of the
    // call, so call this only once the account is in place.
    auto refresh = AutoLoginService::init();
    refresh->setLogin(loginInUse());
    return refresh;
}

// The prompt is found by its tag among the window's views, so a null result means that none is on
// show.
std::shared_ptr<TqAlertView> updatePrompt(const std::shared_ptr<View>& window) {
    return kuvtest::findView<TqAlertView>(window, kuvtest::tagged(AppDelegate::kUpdateAlertTag));
}

// returnData is pasted in as raw JSON, not quoted, so it has to be valid JSON itself. For example
// {"from":0} gives {"code":1,"data":{"stateCode":1,"returnData":{"from":0}}}. A stateCode of 0
// builds the reply that is not a success.
std::string versionReply(const std::string& returnData, int stateCode = 1) {
    return R"({"code":1,"data":{"stateCode":)" + std::to_string(stateCode) + R"(,"returnData":)" + returnData + "}}";
}

}  // namespace

// Most tests here launch the app, let the launch's own requests finish, then replay one of the
// delegate's two requests through answer() and compare the shared objects, the archive and the
// collected notices. Both review notices are observed from SetUp on, before any launch, so the
// launch's own notices are collected too.
class LoginReplyTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The observer copies the pointer to the notice, because the loop variable is gone after
        // each pass while the observer lives until TearDown.
        for (const Notice<>* notice : {&kIsExamine, &kAppNotInReview})
            tokens_.push_back(notice->observe([this, notice] { posted_.push_back(notice->name()); }));
    }
    void TearDown() override {
        // The observers hold this fixture's address. Left registered, they would write into a
        // destroyed posted_ when a later test posts one of the notices.
        for (auto t : tokens_) NotificationCenter::defaultCenter().removeToken(t);
        ShellTest::TearDown();
    }

    // Lets the launch's background requests report and be handled.
    static void settle() {
        // The transport is waited for first: a reply still on its way when the main loop runs its
        // pending work would be left unhandled.
        HttpClient::waitUntilIdle(5);
        RunLoop::main().runPending();
    }

    // A stored, logged-in account as the login screen leaves it.
    static void storeAccount(const std::function<void(User&)>& fill = {}) {
        Utility::createUserDataDirectory();
        // The shared user is changed in place, not replaced. Fields set neither here nor by fill
        // keep what an earlier case left in them, so a test that checks such a field has to set it
        // through fill.
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::string("k1")));
        user->setUserId(std::string("7"));
        user->setName(std::string("旧名"));
        user->setUserType(2);
        // fill runs before the save so that its values reach both the shared user and the archive.
        if (fill) fill(*user);
        AppGlobalData::shareAppGlobalData()->saveUser();
    }

    // Sends the delegate's request again with the reply given and hands it to the delegate's handler.
    template <class Service>
    void answer(const std::shared_ptr<AppDelegate>& app, const std::shared_ptr<Service>& service, const char* path,
                const std::string& body) {
        // The reply has to be in place before the send below. The send is synchronous, so the
        // service holds the answer when the handler is called by hand, and the main loop takes no
        // part.
        fake_->on("GET", path, kuvtest::Reply::json(body));
        // Sent again for the login in use, as the delegate gives it.
        service->setLogin(loginInUse());
        service->synchronousRequest();
        // This covers transport errors only: a body that is not JSON passes here and goes on to
        // the handler. The assertion leaves just this helper, so after a failed send the handler
        // is skipped but the calling test carries on.
        ASSERT_FALSE(service->error().has_value());
        app->requestDidFinishWithService_andError(service, std::nullopt);
    }

    // The store's background queue and the account syncs done, waited for on the run loop: their merges
    // save through the main context, so the main thread blocked on the queue would wait for ever.
    static void settleSyncs(const std::shared_ptr<OperationQueue>& queue) {
        // An empty queue alone is not enough, because a sync can still be waiting for its reply on
        // the pool with no operation queued. Both counts have to be zero in the same check.
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] { return queue->operationCount() == 0 && AccountSyncTask::inFlight() == 0; }, 60));
        RunLoop::main().runPending();
    }

    std::vector<uint64_t> tokens_;
    // Names of the review notices in the order they were posted. Tests that look at one reply
    // clear it first, since the launch may already have added to it.
    std::vector<std::string> posted_;
};

// ---- Version check ----------------------------------------------------------------------------------

TEST_F(LoginReplyTest, VersionRepliesSetTheSwitchesPromptAndNotify) {
    ASSERT_EQ(SystemConfig::appVersion(), "1.0");  // the cases below are written against it
    struct Case {
        const char* name;
        std::string returnData;
        int64_t from, autoUpdate, isMonth;
        // The sign is kept as text however it is sent: "1" stays "1" and the number 7 becomes "7".
        // A reply without it leaves no value at all.
        std::optional<std::string> sign;
        const char* notification;  // none when nothing is posted
        bool prompt;
    };
    // The cases share one app and one stored status, so their order counts. The sign goes from "0"
    // to none in the third case and auto_update from 1 to 0 in the last, which shows that a
    // missing field is reset, not kept. A prompt is expected where auto_update is 1 and the name
    // sorts above "1.0": "1.0.1" does, "0.9.9" does not, and "9.9" comes with auto_update 0.
    const std::vector<Case> cases = {
        {"newer version offered", R"({"from":0,"auto_update":1,"is_month":1,"sign":"1","name":"1.0.1","update_content":"修复"})",
         0, 1, 1, "1", "AppNotInReview", true},
        {"in review, same version", R"({"from":1,"auto_update":1,"is_month":0,"sign":0,"name":"1.0"})", 1, 1, 0, "0",
         "isExamine", false},
        {"no automatic update", R"({"from":0,"auto_update":0,"name":"9.9"})", 0, 0, 0, std::nullopt,
         "AppNotInReview", false},
        // Plain text: "1.00" is above "1.0" although the numbers are equal.
        {"from missing, text comparison", R"({"auto_update":1,"name":"1.00"})", 0, 1, 0, std::nullopt,
         "AppNotInReview", true},
        {"older version offered", R"({"from":"0","auto_update":"1","name":"0.9.9"})", 0, 1, 0, std::nullopt,
         "AppNotInReview", false},
        {"unknown review state", R"({"from":2,"sign":7})", 2, 0, 0, "7", nullptr, false},
    };
    auto app = launch();
    // The launch sends a version check of its own. Its reply has to be handled before the loop, or
    // its notice and status could land in the first case.
    settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        posted_.clear();
        answer(app, app->checkVersionService(), kVersionPath, versionReply(c.returnData));
        // Read back from the archive instead of the shared object, so the handler must have saved
        // the status as well as changed it.
        auto stored = AppGlobalData::loadAppStatus();
        EXPECT_EQ(stored->fromAppStore(), c.from);
        EXPECT_EQ(stored->auto_update(), c.autoUpdate);
        EXPECT_EQ(stored->is_month(), c.isMonth);
        EXPECT_EQ(stored->sign(), c.sign);
        if (c.notification)
            EXPECT_EQ(posted_, std::vector<std::string>{c.notification});
        else
            EXPECT_TRUE(posted_.empty());
        auto alert = updatePrompt(app->window());
        EXPECT_EQ(alert != nullptr, c.prompt);
        if (alert) {
            EXPECT_EQ(alert->alertTitleLabel()->text(), "更新提示");
            // This compares addresses, not text. c refers to an element of cases, so the condition
            // holds for the first case alone, the one prompt whose reply carries update_content;
            // without it the content label is empty.
            EXPECT_EQ(alert->alertContentLabel()->text(), c.name == cases[0].name ? "修复" : "");
            ASSERT_NE(alert->leftBtn(), nullptr);
            EXPECT_EQ(alert->leftBtn()->titleForState(kControlStateNormal), "稍后更新");
            EXPECT_EQ(alert->rightBtn()->titleForState(kControlStateNormal), "立即更新");
            // A prompt left on show would be found by the next case's search and taken for its
            // own.
            alert->dismissAlert();
        }
    }
}

TEST_F(LoginReplyTest, UpdateNowOpensTheStorePageAndLaterDoesNothing) {
    auto app = launch();
    settle();
    // "2.0" sorts above "1.0" and auto_update is 1, so each call brings up a prompt. The second
    // call also shows that choosing to update later does not hold back the next offer.
    auto prompt = [&] {
        answer(app, app->checkVersionService(), kVersionPath,
               versionReply(R"({"from":0,"auto_update":1,"name":"2.0","update_content":"新"})"));
        return updatePrompt(app->window());
    };
    auto& application = Application::sharedApplication();
    // The application object is shared by the whole process, so addresses opened earlier are
    // dropped before counting.
    application.clearOpenedURLs();
    auto alert = prompt();
    ASSERT_NE(alert, nullptr);
    alert->leftBtnClicked();
    EXPECT_TRUE(application.openedURLs().empty());
    alert = prompt();
    ASSERT_NE(alert, nullptr);
    alert->rightBtnClicked();
    // The list is not cleared between the two presses, so exactly one entry means that the right
    // button opened the page once and the left one opened nothing.
    EXPECT_EQ(application.openedURLs(), std::vector<std::string>{AppDelegate::appStorePageURL()});
}

TEST_F(LoginReplyTest, AVersionReplyThatIsNotASuccessChangesNothing) {
    auto app = launch();
    settle();
    // A known state to compare with: from is 0, so a wrongly applied reply with from 1 would show.
    answer(app, app->checkVersionService(), kVersionPath, versionReply(R"({"from":0,"auto_update":0})"));
    ASSERT_EQ(AppGlobalData::loadAppStatus()->fromAppStore(), 0);
    // The bodies fail at different depths: a state that is not a success, no data at all, and no
    // JSON. The first would change the status, post a notice and bring up the prompt if it were
    // applied, as its name "9" sorts above "1.0".
    for (const std::string& body : {versionReply(R"({"from":1,"auto_update":1,"name":"9"})", 0),
                                   std::string(R"({"code":1})"), std::string("<html>busy</html>")}) {
        SCOPED_TRACE(body);
        posted_.clear();
        answer(app, app->checkVersionService(), kVersionPath, body);
        EXPECT_EQ(AppGlobalData::loadAppStatus()->fromAppStore(), 0);
        // The shared status is checked beside the archive, since a handler could change one and
        // leave the other.
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->appStatus()->fromAppStore(), 0);
        EXPECT_TRUE(posted_.empty());
        EXPECT_EQ(updatePrompt(app->window()), nullptr);
    }
    // A transport error: nothing happens whatever the object holds.
    fake_->on("GET", kVersionPath, kuvtest::Reply::json(versionReply(R"({"from":1})")));
    // The service now holds a complete successful reply with from 1, so the error passed to the
    // handler is the one thing that keeps it from being applied.
    app->checkVersionService()->synchronousRequest();
    app->requestDidFinishWithService_andError(app->checkVersionService(), HttpError::make(-1001, "timed out"));
    EXPECT_EQ(AppGlobalData::loadAppStatus()->fromAppStore(), 0);
}

TEST_F(LoginReplyTest, TheLaunchesVersionCheckReachesTheArchive) {
    // A fresh install starts in review; the first successful check says otherwise.
    fake_->on("GET", kVersionPath, kuvtest::Reply::json(versionReply(R"({"from":0,"auto_update":0,"is_month":1})")));
    launch();
    // The notice is the sign that the reply has been handled. Waiting for it makes the checks
    // below independent of how long the background request takes.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !posted_.empty(); }, 5));
    EXPECT_EQ(posted_, std::vector<std::string>{"AppNotInReview"});
    EXPECT_EQ(AppGlobalData::loadAppStatus()->fromAppStore(), 0);
    EXPECT_EQ(AppGlobalData::loadAppStatus()->is_month(), 1);
}

// ---- Auto-login -------------------------------------------------------------------------------------

TEST_F(LoginReplyTest, TheLaunchRenewsTheStoredAccount) {
    // A level that differs from the reply's 2, so the check below can tell a renewed value from
    // the stored one.
    storeAccount([](User& u) {
        u.setVipLevel(9);
    });
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);  // notices are heard
    AppGlobalData::shareAppGlobalData()->saveAppStatus();
    fake_->on("GET", kVersionPath, kuvtest::Reply::json(versionReply(R"({"from":0})")));
    // The reply mixes types on purpose: coin, nickname_edit and qq_app_id are texts, yet are
    // expected as the numbers 120, 1 and 1104. group_user "1" marks a VIP, without which the VIP
    // fields would not be taken. Both replies have to be set before the launch, which sends the
    // requests.
    fake_->on("GET", kAutoLoginPath, kuvtest::Reply::json(R"({"code":1,"public_var":{"qq_app_id":"1104"},
        "data":{"stateCode":1,"returnData":{"key":"k2","user":{"site":"kuv","user_id":"42","username":"reader",
        "nickname":"读者","group_user":"1","face":"http://f/1.png","coin":"120","level":3,"vip_level":2,
        "vip_type":1,"vip_end_time":1700000000,"ticket":5,"email":"a@b.c","bound_email":1,"nickname_edit":"1",
        "share":1}}}})"));
    auto app = launch();
    auto& notice = *StatusBarNotice::shared();
    // The new key in the archive marks the renewal as saved. The archive may hold no user, so the
    // pointer is tested before its key is read.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { 
        auto stored = AppGlobalData::loadUser();
        return stored && stored->key() == "k2";
    }, 5));
    EXPECT_EQ(notice.currentMessage(), "自动登录成功!");
    for (const auto& r : fake_->requests())
        if (r.path == kAutoLoginPath) {
            // The request carries the key that was stored before the launch, although k2 is in use
            // by now. If no such request were recorded, the loop would check nothing, but then k2
            // could not have arrived either.
            EXPECT_NE(r.query.find("key=k1"), std::string::npos) << r.query;
            EXPECT_NE(r.query.find("from=appstore" + SystemConfig::buildVersion()), std::string::npos) << r.query;
        }
    auto u = AppGlobalData::loadUser();
    EXPECT_EQ(u->siteName(), "kuv");
    EXPECT_EQ(u->userId(), "42");
    EXPECT_EQ(u->userName(), "reader");
    EXPECT_EQ(u->name(), "读者");
    EXPECT_EQ(u->vipUser(), "1");
    EXPECT_EQ(u->faceImage(), "http://f/1.png");
    EXPECT_EQ(u->userCoin(), 120);
    EXPECT_EQ(u->level(), 3);
    EXPECT_EQ(u->vipLevel(), 2);
    EXPECT_EQ(u->vip_type(), 1);
    EXPECT_EQ(u->vip_end_time(), 1700000000.0);
    EXPECT_EQ(u->ticket(), 5);
    EXPECT_EQ(u->email(), "a@b.c");
    EXPECT_EQ(u->bound_email(), 1);
    EXPECT_EQ(u->nickname_edit(), 1);
    EXPECT_EQ(u->shareState(), 1);
    EXPECT_EQ(u->userType(), 2);  // not part of the reply
    EXPECT_EQ(SecondAnalyticsSdk::identifiedUser(), "42");
    // Analytics gets the username, not the nickname that the account shows as its name.
    EXPECT_EQ(SecondAnalyticsSdk::identifiedProperties()["name"].stringValue(), "reader");
    EXPECT_EQ(UserDefaults::standard().integerForKey(AppDelegate::kQQAppIdKey), 1104);
    EXPECT_FALSE(app->isPaying());
}

TEST_F(LoginReplyTest, WithoutAStoredKeyOnlyTheVersionIsChecked) {
    // No account is stored before this launch, so there is no key to renew.
    launch();
    settle();
    EXPECT_EQ(requestsTo(kVersionPath), 1u);
    EXPECT_EQ(requestsTo(kAutoLoginPath), 0u);
}

TEST_F(LoginReplyTest, RenewalEdgeCases) {
    struct Case {
        const char* name;
        std::string returnData;
        // Run twice for each case, on the shared user and on the one loaded from the archive, so
        // it must not change anything.
        std::function<void(const User&)> check;
    };
    const std::vector<Case> cases = {
        {"no key in the reply: the empty key still logs in", R"({"user":{"user_id":"9"}})",
         [](const User& u) {
             // The stored k1 is replaced by an empty text, not kept. isLogin does not ask for a
             // key with characters in it.
             EXPECT_EQ(u.key(), "");
             EXPECT_TRUE(u.isLogin());
         }},
        {"numbers where texts belong read as their decimal text, null as the empty text",
         R"({"key":5,"user":{"user_id":42,"nickname":null,"face":7,"group_user":1,"vip_level":2,"email":3}})",
         [](const User& u) {
             EXPECT_EQ(u.key(), "5");
             EXPECT_EQ(u.userId(), "42");
             // A null nickname overwrites the stored name, unlike a null user id, which leaves the
             // stored id alone.
             EXPECT_EQ(u.name(), "");
             EXPECT_EQ(u.faceImage(), "7");
             EXPECT_EQ(u.vipUser(), "1");
             EXPECT_EQ(u.vipLevel(), 2);  // a VIP: the VIP details are taken
             EXPECT_EQ(u.email(), "3");
         }},
        {"a QQ account keeps the nickname stored on the device",
         R"({"key":"k","user":{"site":"qq","username":"qqreader","nickname":"服务器名"}})",
         [](const User& u) {
             EXPECT_EQ(u.siteName(), "qq");
             // The username sent, "qqreader", is dropped for this kind of account, and the name
             // comes from the user defaults, set before the loop.
             EXPECT_EQ(u.userName(), "");
             EXPECT_EQ(u.name(), "QQ昵称");
         }},
        {"a reader who is not a VIP keeps the stored VIP details",
         R"({"key":"k","user":{"group_user":"0","vip_level":3,"vip_type":2,"vip_end_time":5}})",
         [](const User& u) {
             EXPECT_EQ(u.vipUser(), "0");
             // The reply's 3, 2 and 5 are ignored, and the stored 9, 4 and 100 stay, because
             // group_user is "0".
             EXPECT_EQ(u.vipLevel(), 9);
             EXPECT_EQ(u.vip_type(), 4);
             EXPECT_EQ(u.vip_end_time(), 100.0);
         }},
        {"user that is not a map: the stored account stays", R"({"key":"k","user":[1,2]})",
         [](const User& u) {
             // The key is not taken on its own: without a usable user record the reply's "k" is
             // dropped too.
             EXPECT_EQ(u.key(), "k1");
             EXPECT_EQ(u.userId(), "7");
             EXPECT_EQ(u.name(), "旧名");
             EXPECT_EQ(u.userCoin(), 35);
             EXPECT_EQ(u.ticket(), 6);
         }},
        {"no user record at all: the stored account stays", R"({"key":"k"})",
         [](const User& u) {
             EXPECT_EQ(u.key(), "k1");
             EXPECT_EQ(u.userId(), "7");
             EXPECT_EQ(u.userCoin(), 35);
         }},
        {"coins and tickets absent or unreadable keep the ones held",
         R"({"key":"k","user":{"user_id":"7","coin":true,"ticket":"3abc"}})",
         [](const User& u) {
             EXPECT_EQ(u.key(), "k");
             // Neither true nor "3abc" counts as a number; in particular "3abc" is not read as 3.
             // The key is renewed all the same.
             EXPECT_EQ(u.userCoin(), 35);
             EXPECT_EQ(u.ticket(), 6);
         }},
        {"a member's record without its end keeps the end held",
         R"({"key":"k","user":{"user_id":"7","group_user":"1","vip_end_time":"soon"}})",
         [](const User& u) {
             EXPECT_EQ(u.vipUser(), "1");
             // "soon" is no number, so the end stays at 100 even though the reader is a VIP and
             // the VIP details are otherwise taken.
             EXPECT_EQ(u.vip_end_time(), 100.0);
         }},
        {"a record without its user id keeps the id held", R"({"key":"k","user":{"nickname":"新名 & \"号\""}})",
         [](const User& u) {
             EXPECT_EQ(u.userId(), "7");
             // The ampersand and the quotes come through as sent, neither escaped nor cut.
             EXPECT_EQ(u.name(), "新名 & \"号\"");
             EXPECT_EQ(u.key(), "k");
         }},
        {"an empty or null user id keeps the id held", R"({"key":"k","user":{"user_id":"","site":null}})",
         [](const User& u) { EXPECT_EQ(u.userId(), "7"); }},
        {"a balance of exactly nothing is taken", R"({"key":"k","user":{"user_id":"7","coin":0,"ticket":0}})",
         [](const User& u) {
             // Zero has to be told apart from a missing value: it replaces the 35 coins and 6
             // tickets held.
             EXPECT_EQ(u.userCoin(), 0);
             EXPECT_EQ(u.ticket(), 0);
         }},
    };
    UserDefaults::standard().setString("QQ昵称", User::kQQNameKey);
    auto app = launch();
    settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the same stored values, since the case before may have
        // overwritten them. They differ from the values in the replies, so kept and taken can be
        // told apart.
        storeAccount([](User& u) {
            u.setVipLevel(9);
            u.setVip_type(4);
            u.setVip_end_time(100.0);
            u.setUserCoin(35);
            u.setTicket(6);
        });
        answer(app, app->autoLoginService(), kAutoLoginPath,
               R"({"code":1,"data":{"stateCode":1,"returnData":)" + c.returnData + "}}");
        // The shared user and the archive have to agree, or the next launch would start from a
        // different account state.
        c.check(*AppGlobalData::shareAppGlobalData()->user());
        c.check(*AppGlobalData::loadUser());
    }
}

TEST_F(LoginReplyTest, ARefusedRenewalLogsOutAndOthersKeepTheAccount) {
    auto app = launch();
    settle();
    struct Case {
        const char* name;
        std::string body;
        bool loggedOut;
    };
    // The outer code decides about the account: 0 or missing in a JSON object ends it, even when
    // stateCode is 1 and a key is present, as in the first case. With code 1, a bad state or
    // unusable data leaves the account alone.
    const std::vector<Case> cases = {
        {"code 0: the account is emptied", R"({"code":0,"data":{"stateCode":1,"returnData":{"key":"x"}}})", true},
        {"code missing", R"({"data":{"stateCode":1}})", true},
        {"state 0: kept", R"({"code":1,"data":{"stateCode":0,"message":"no"}})", false},
        {"data not a map: kept", R"({"code":1,"data":"busy"})", false},
        // A reply that is no JSON object says nothing about the account.
        {"not JSON: kept", "<html>502</html>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccount([](User& u) {
            u.setFaceImage(std::string("f"));
            u.setLevel(4);
        });
        // Set before each reply so that the reset can be seen: the payment flag and the stored id
        // 77 are cleared by all five replies, including those that keep the account.
        app->setIsPaying(true);
        UserDefaults::standard().setInteger(77, AppDelegate::kQQAppIdKey);
        answer(app, app->autoLoginService(), kAutoLoginPath, c.body);
        auto u = AppGlobalData::loadUser();
        EXPECT_EQ(u->isLogin(), !c.loggedOut);
        // Logging out leaves these fields without a value, which is not the same as an empty text.
        EXPECT_EQ(u->userId().has_value(), !c.loggedOut);
        EXPECT_EQ(u->faceImage().has_value(), !c.loggedOut);
        EXPECT_EQ(u->name().has_value(), !c.loggedOut);
        // The stored type 2 goes back to 1 on a logout, while the level of 4 survives it.
        EXPECT_EQ(u->userType(), c.loggedOut ? 1 : 2);
        EXPECT_EQ(u->level(), 4);
        EXPECT_FALSE(app->isPaying());
        // None of these replies has a public_var, so the 77 is gone and the key reads as 0.
        EXPECT_EQ(UserDefaults::standard().integerForKey(AppDelegate::kQQAppIdKey), 0);
    }
}

// The launch's renewal of the stored account is answered after the person logged out, or logged out and
// into another account: the answer was about the account that left, so it neither logs it back in nor
// logs out, or turns into it, the account now in use.
TEST_F(LoginReplyTest, ARenewalAnsweredAfterALogoutLeavesWhatThePersonDid) {
    auto app = launch();
    settle();
    const std::string renewed = R"({"code":1,"data":{"stateCode":1,"returnData":{"key":"k2","user":{"user_id":"7",)"
                                R"("username":"old","nickname":"旧名","coin":120,"group_user":"1"}}}})";
    struct Case {
        const char* name;
        std::string body;
        bool another;  // another account logged in after the logout
    };
    const std::vector<Case> cases = {
        {"renewed, logged out", renewed, false},
        {"renewed, another account in", renewed, true},
        {"refused, another account in", R"({"code":0})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccount();
        auto service = app->autoLoginService();
        fake_->on("GET", kAutoLoginPath, kuvtest::Reply::json(c.body));
        // answer() is no use here: it sends and handles in one go, while the logout has to fall
        // between the two.
        service->synchronousRequest();  // sent for the stored account
        ASSERT_FALSE(service->error().has_value());
        Utility::logoutCurrentUser();
        if (c.another) {
            // Every value differs from the renewal's: id 8 against 7, 30 coins against 120, group
            // "0" against "1". Anything taken from the late reply would show.
            kuvtest::switchToAnotherAccount("kB", Value::map({{"user_id", "8"}, {"nickname", "新人"}, {"coin", 30}, {"group_user", "0"}}), false);
        }
        app->requestDidFinishWithService_andError(service, std::nullopt);
        settle();
        auto u = AppGlobalData::loadUser();
        ASSERT_TRUE(u);
        EXPECT_EQ(u->isLogin(), c.another);
        if (c.another) {
            EXPECT_EQ(u->key(), "kB");
            EXPECT_EQ(u->userId(), "8");
            EXPECT_EQ(u->name(), "新人");
            EXPECT_EQ(u->userCoin(), 30);
            EXPECT_EQ(u->vipUser(), "0");
        }
        // The next case has to begin without the account left by this one, and with this logout's
        // own requests finished.
        Utility::logoutCurrentUser();
        settle();
    }
}

// Every way an account ends goes through the one ending: the account's update records and unsent shelf
// rows are kept for it (the service refuses them here), the screens hear of the change, and the next
// account starts with none of them, so its logout uploads only its own.
TEST_F(LoginReplyTest, EveryWayAnAccountEndsKeepsItsRecordsForItAndNoneForTheNext) {
    auto app = launch();
    settle();
    // The status is forced so that the result does not depend on the network of the machine
    // running the tests.
    Reachability::forceStatus(ReachableViaWiFi);
    // The upload of update records is refused, which is why they have to be kept for account 7.
    fake_->on("POST", "/v3/app/ios/phone/fav/setFavHistory", kuvtest::Reply::json(R"({"code":0})"));
    // history is a JSON text inside the JSON reply. Comic 80 becomes the next account's update
    // record and is looked for in its upload later.
    fake_->on("GET", "/v3/app/ios/phone/fav/getFavHistory",
              kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"history":"[{\"comicID\":\"80\",\"chapterID\":\"1\"}]"}})"));
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    // The waits follow the way the work travels: the store's queue and the syncs, the sends on the
    // pool, the transport, and last the main loop, which handles what they handed over. In another
    // order a later stage could look idle before an earlier one has fed it.
    auto idle = [&] {
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return db->backgroundTaskQueue()->operationCount() == 0 && AccountSyncTask::inFlight() == 0; }, 20));
        // An ending's sends run one after the other on a pool thread: the transport is idle between them.
        platform::waitForPoolIdle(10);
        HttpClient::waitUntilIdle(5);
        RunLoop::main().runPending();
    };
    // Atomic, so that the count holds whichever thread the notice is posted from.
    std::atomic<int> changes{0};
    const auto token = kUserIsLoginOrLogOut.observe([&] { ++changes; });
    struct Way {
        const char* name;
        std::function<void()> end;
    };
    // Each end runs inside the loop after the account is stored, so the login used for the refresh
    // and the automatic login is that of account 7 and the refusal applies to it.
    const std::vector<Way> ways = {
        {"logout", [] { Utility::logoutCurrentUser(); }},
        {"refused refresh", [] { MoreViewController::applyAutoLoginReply(Value::map({{"code", 0}}), *refreshAskedInUse()); }},
        {"refused automatic login", [&] { answer(app, app->autoLoginService(), kAutoLoginPath, R"({"code":0})"); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The shelf upload is refused as well, so row 71 stays unsent. This has to be set anew in
        // each pass, because the second half of the pass replaces it with a success.
        fake_->on("POST", "/v3/app/ios/phone/fav/index",
                  kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":-1,"message":"refused"}})"));
        // What the previous pass kept for account 7 is removed. Otherwise the size checks below
        // could be met by old records.
        DatabaseManager2::keepUpdateRecordsForUser("7", Value());
        DatabaseManager2::forgetKeptShelfRowsForUser("7", {"71"});
        storeAccount();
        UserDefaults::standard().setObject(Value::list({Value::map({{"comicID", "70"}, {"chapterID", "1"}})}),
                                           "UpdateTimeArr");
        auto row = std::make_shared<Bookshelf1>();
        row->comicId = "71";
        db->inMainAddBookshelfWithServiceInfo(row);
        // Reset after the preparation, so only changes announced by the ending are counted.
        changes = 0;

        way.end();
        idle();
        EXPECT_FALSE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
        EXPECT_FALSE(AppGlobalData::loadUser()->isLogin());
        EXPECT_GE(changes, 1);
        // Nothing of account 7 may stay in the live shelf or in the live update records, where the
        // next account would take it over.
        EXPECT_TRUE(db->inMainGetAllBookshelf().empty());
        EXPECT_EQ(UserDefaults::standard().arrayForKey("UpdateTimeArr").size(), 0u);
        const Value kept = DatabaseManager2::keptForUser("7");
        // The sizes are asserted before the entries are read. The two lists name the comic
        // differently: comicID in the update records, comic_id in the shelf rows.
        ASSERT_EQ(kept["UpdateTimeArr"].size(), 1u);
        EXPECT_EQ(kept["UpdateTimeArr"][0]["comicID"].stringValue(), "70");
        ASSERT_EQ(kept["shelf"].size(), 1u);
        EXPECT_EQ(kept["shelf"][0]["comic_id"].stringValue(), "71");

        // The next account logs in, syncs (its cloud shelf and update records come down) and logs out:
        // what goes up under its id is its own.
        fake_->on("POST", "/v3/app/ios/phone/fav/index",
                  kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[{"comic_id":"81"}]}})"));
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::string("k8")));
        user->setUserId(std::string("8"));
        // The login is made by setting the fields directly, so the change of user it needs is
        // queued by hand. The block holds its own copy of db and does not rely on this scope.
        db->backgroundTaskQueue()->addOperationWithBlock([db] { db->inThreadChangeUser(); });
        idle();
        // Dropped after the sync and before the logout, so the uploads counted below come from the
        // logout alone.
        fake_->clearRequests();
        Utility::logoutCurrentUser();
        idle();
        std::vector<std::string> uploads;
        // The logout's send runs off the store's queue: its upload is waited for.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                // The condition is tried again and again, so the list is rebuilt each time;
                // otherwise one upload would be counted once per try.
                uploads.clear();
                for (const auto& r : fake_->requests())
                    if (r.path == "/v3/app/ios/phone/fav/setFavHistory")
                        uploads.push_back(r.formField("user_id") + " " + r.formField("str"));
                return !uploads.empty();
            },
            10));
        ASSERT_EQ(uploads.size(), 1u);
        // Each entry is the user id, a space and the uploaded text. Searching from position 0 for
        // "8 " tests the start, and the space keeps an id such as 80 from matching.
        EXPECT_EQ(uploads[0].rfind("8 ", 0), 0u) << uploads[0];
        // The quotes around the number make the search match the whole comic id, not digits inside
        // a longer one.
        EXPECT_NE(uploads[0].find("\"80\""), std::string::npos) << uploads[0];
        EXPECT_EQ(uploads[0].find("\"70\""), std::string::npos) << uploads[0];
        EXPECT_EQ(DatabaseManager2::keptForUser("7")["UpdateTimeArr"].size(), 1u) << "still kept for its own account";
    }
    NotificationCenter::defaultCenter().removeToken(token);
}

TEST_F(LoginReplyTest, APaymentUnderWayRenewsWithoutTheNotice) {
    // With from at 0 a renewal would announce itself, so the silence checked below is due to the
    // payment.
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
    auto app = launch();
    settle();
    storeAccount();
    // The notice object is shared, so a message left from before would spoil the check for an
    // empty one.
    StatusBarNotice::shared()->reset();
    app->setIsPaying(true);
    answer(app, app->autoLoginService(), kAutoLoginPath,
           R"({"code":1,"data":{"stateCode":1,"returnData":{"key":"k3","user":{"user_id":"7"}}}})");
    // The new key proves that the reply was applied in full and only the notice was held back.
    EXPECT_EQ(AppGlobalData::loadUser()->key(), "k3");
    EXPECT_EQ(StatusBarNotice::shared()->currentMessage(), "");
    // The flag covers one reply: handling it clears the flag.
    EXPECT_FALSE(app->isPaying());
}

TEST_F(LoginReplyTest, WithoutANetworkTheStoredAccountStaysAndNothingIsSaid) {
    storeAccount();
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
    AppGlobalData::shareAppGlobalData()->saveAppStatus();
    fake_->on("GET", kAutoLoginPath, kuvtest::Reply::dropConnection());
    fake_->on("GET", kVersionPath, kuvtest::Reply::dropConnection());
    auto app = launch();
    settle();
    // The automatic login may be sent later than the first settle, so its request is waited for
    // here, and the second settle lets its failure be handled.
    RunLoop::main().runUntil([&] { return requestsTo(kAutoLoginPath) > 0; }, 2);
    settle();
    auto u = AppGlobalData::loadUser();
    EXPECT_EQ(u->key(), "k1");
    EXPECT_EQ(u->name(), "旧名");
    EXPECT_EQ(StatusBarNotice::shared()->currentMessage(), "");
    EXPECT_EQ(AppGlobalData::loadAppStatus()->fromAppStore(), 0);
    EXPECT_TRUE(posted_.empty());
}

// The account's records on the service are asked for by its user id: a renewal whose record lacks the
// id must not leave the sync it queues asking for nobody's (user 0's) records.
TEST_F(LoginReplyTest, ARenewalWithoutTheUserIdLeavesTheSyncAskingForTheAccountsOwnRecords) {
    auto app = launch();
    settle();
    storeAccount();
    fake_->on("POST", "/v3/app/ios/phone/fav/index",
              kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[{"comic_id":"31","name":"甲"}]}})"));
    fake_->on("GET", "/v3/app/ios/phone/fav/getFavHistory",
              kuvtest::Reply::json(R"({"code":1,"data":{"history":"[]"}})"));
    auto queue = PersistenceManager::sharePersistenceManagerObj()->databaseManager2()->backgroundTaskQueue();
    ASSERT_NE(queue, nullptr);
    // Earlier syncs have to be over before the renewal, or their requests could be mixed up with
    // the one it causes.
    settleSyncs(queue);
    answer(app, app->autoLoginService(), kAutoLoginPath,
           R"({"code":1,"data":{"stateCode":1,"returnData":{"key":"k1","user":{"nickname":"读者"}}}})");
    settleSyncs(queue);
    std::vector<std::string> askedFor;
    for (const auto& r : fake_->requests())
        if (r.path.ends_with("fav/getFavHistory")) askedFor.push_back(r.param("user_id"));
    // Exactly one request, and for "7": the id held before the renewal is the one the queued sync
    // uses.
    EXPECT_EQ(askedFor, std::vector<std::string>{"7"});
    EXPECT_EQ(AppGlobalData::loadUser()->userId(), "7");
}

TEST_F(LoginReplyTest, ARenewalQueuesTheShelfSyncThenTheHistorySync) {
    auto app = launch();
    settle();
    storeAccount();
    auto queue = PersistenceManager::sharePersistenceManagerObj()->databaseManager2()->backgroundTaskQueue();
    ASSERT_NE(queue, nullptr);
    settleSyncs(queue);
    // While the queue is suspended its operations pile up and can be counted. It has to be settled
    // before this, because a suspended queue would not drain and the wait would run out.
    queue->setSuspended(true);
    // A refusal queues nothing.
    answer(app, app->autoLoginService(), kAutoLoginPath, R"({"code":1,"data":{"stateCode":0}})");
    EXPECT_EQ(queue->operationCount(), 0u);
    answer(app, app->autoLoginService(), kAutoLoginPath,
           R"({"code":1,"data":{"stateCode":1,"returnData":{"key":"k1","user":{"user_id":"7"}}}})");
    EXPECT_EQ(queue->operationCount(), 2u);
    // Requests up to here belong to the launch and the two replies. The loop below starts at this
    // index and sees only what the syncs send.
    const size_t before = fake_->requests().size();
    queue->setSuspended(false);
    // Each sync waits for the service on the pool and starts the next one once its reply is applied.
    settleSyncs(queue);
    std::vector<std::string> sync;
    // One copy is taken and walked, so the indexes and the reference to each path stay valid.
    const auto requests = fake_->requests();
    for (size_t i = before; i < requests.size(); ++i) {
        const std::string& path = requests[i].path;
        if (path.ends_with("fav/index")) sync.push_back("shelf");
        if (path.ends_with("read/readhistory")) sync.push_back("history");
    }
    // The order matters as well as the number: the shelf request has to go out before the history
    // one.
    EXPECT_EQ(sync, (std::vector<std::string>{"shelf", "history"}));
}
