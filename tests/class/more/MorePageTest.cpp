// The more tab's page against the fake service: the header and rows logged in and out, where each row
// and button leads, the account refresh, the update check, cache clearing and logout.
#include <gtest/gtest.h>

#include "class/service/AutoLoginService.h"

#include <chrono>
#include <mutex>
#include <condition_variable>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>

#include "tests/support/OtherAccount.h"
#include "class/account/AccountRoutes.h"
#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/common/LoadMore.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "platform/net/HttpClient.h"
#include "class/model/User.h"
#include "class/more/CacheClearing.h"
#include "class/more/MoreViewController.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/pay/RecordPageController.h"
#include "class/pay/VipPayViewController2.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/media/ImageDownloader.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TableViewCell.h"
#include "tests/support/VisibleControls.h"
#include "tests/support/ViewSearch.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/LoginKeyForTests.h"

using kuvtest::Reply;
using platform::Value;
using namespace paytest;

namespace {

// A refresh sent for the login in use, as the page's own is: the reply is judged by its send's login.
std::shared_ptr<AutoLoginService> refreshAskedInUse() {
    auto refresh = AutoLoginService::init();
    refresh->setLogin(loginInUse());
    return refresh;
}

const std::string kAutoLoginPath = "/v3/app/ios/phone/member/autologin";
const std::string kVersionPath = "/v3/app/ios/phone/version/newVersion";
const std::string kSandboxPath = "/v3/app/ios/phone/fav/setFavHistory";

Value accountReply(Value user, Value key = Value("K2")) {
    Value returnData = Value::map({{"user", std::move(user)}});
    if (!key.isMissing()) returnData.set("key", std::move(key));
    return Value::map({{"code", 1}, {"data", Value::map({{"stateCode", 1}, {"returnData", returnData}})}});
}

class MorePageTest : public PayPageTest {
protected:
    void SetUp() override {
        PayPageTest::SetUp();
        // Login, sign-in and profile pages come through the account's routes.
        registerAccountRoutes();
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);  // past the store's review
        service.on("GET", kAutoLoginPath, Reply::json(accountReply(Value::map({{"user_id", "7"}, {"nickname", "小明"}})).toJSON()));
    }
    void logIn() {
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey("K1"));
        user->setUserId("7");
        user->setName("阿蛟");
        user->setVipUser("1");
        user->setVip_type(1);
        user->setVipLevel(2);
        user->setLevel(3);
        user->setTicket(4);
        user->setUserCoin(120);
    }
    // The page as the root of a navigation stack in the window, shown.
    std::shared_ptr<MoreViewController> show() {
        page = MoreViewController::init();
        nav = platform::NavigationController::initWithRootViewController(page);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        page->view();
        page->viewWillAppear(false);
        page->viewDidAppear(false);
        return page;
    }
    std::string lastAlert() {
        auto all = alerts();
        return all.empty() ? std::string() : all.back()->alertContentLabel()->text();
    }
    std::string rowTitle(long section, long row) {
        auto cell = page->moreTableView()->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(row, section));
        if (!cell) return "?";
        auto label = cell->contentView()->viewWithTagAs<platform::Label>(40002);
        return label ? label->text() : "?";
    }
    void tapRow(long section, long row) {
        page->tableView_didSelectRowAtIndexPath(*page->moreTableView(), platform::IndexPath::forRow_inSection(row, section));
    }
    std::shared_ptr<platform::ViewController> top() { return nav->viewControllers().back(); }
    size_t requestsTo(const std::string& path) {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == path;
        return n;
    }
    std::shared_ptr<MoreViewController> page;
};

TEST_F(MorePageTest, LoggedOutTheHeaderInvitesToLogInAndEachStripActionAsksFirst) {
    show();
    EXPECT_FALSE(page->loginButton()->isHidden());
    EXPECT_EQ(page->loginButton()->currentTitle(), "点此登录");
    EXPECT_EQ(page->ticketNumLabel()->text(), "x 0");
    EXPECT_EQ(page->moneyNumLabel()->text(), "x 0");
    EXPECT_EQ(page->moreTableView()->tableFooterView(), nullptr);
    EXPECT_EQ(requestsTo(kAutoLoginPath), 0u);
    EXPECT_EQ(rowTitle(0, 0), "软件设置");
    EXPECT_EQ(rowTitle(1, 0), "清空缓存");
    EXPECT_EQ(rowTitle(1, 1), "软件升级");
    EXPECT_EQ(rowTitle(2, 3), "蓝蛟阁出品");
    EXPECT_SCREEN_OK(page->view(), "more-logged-out");

    struct Case {
        void (MoreViewController::*tap)();
        const char* message;
    } cases[] = {{&MoreViewController::pushTicketDetail, "亲，登录后才知道有木有月票啊"},
                 {&MoreViewController::pushMoneyDetail, "亲，登录后才知道有木有蓝蛟币啊"},
                 {&MoreViewController::toBeMemberButtonPressed, "亲，登录后才能成为会员哦"},
                 {&MoreViewController::rechargeButtonPressed, "亲，登录后才能充值哦"}};
    for (const auto& c : cases) {
        ((*page).*c.tap)();
        EXPECT_EQ(lastAlert(), c.message);
        EXPECT_EQ(nav->viewControllers().size(), 1u) << c.message;
    }
    alerts().back()->rightBtnClicked();
    auto signIn = std::dynamic_pointer_cast<SignInController>(top());
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->previousPageType(), 6u);
    nav->popToRootViewControllerAnimated(false);
    page->loginButtonPressed();
    signIn = std::dynamic_pointer_cast<SignInController>(top());
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->previousPageType(), 5u);
    EXPECT_EQ(signIn->signInControllerState(), 1);
}

TEST_F(MorePageTest, LoggedInTheHeaderShowsTheAccountAndTheButtonsOpenTheirPages) {
    logIn();
    show();
    EXPECT_TRUE(page->loginButton()->isHidden());
    EXPECT_EQ(page->userNameLabel()->text(), "阿蛟");
    EXPECT_EQ(page->vipEndTimeLabel()->text(), "手机包月会员");
    EXPECT_EQ(page->ticketNumLabel()->text(), "x 4");
    EXPECT_EQ(page->moneyNumLabel()->text(), "x 120");
    ASSERT_NE(page->moreTableView()->tableFooterView(), nullptr);
    EXPECT_SCREEN_OK(page->view(), "more-logged-in");
    // The page refreshes the account once it is loaded.
    ASSERT_TRUE(runUntil([&] { return page->userNameLabel()->text() == "小明"; }));

    page->toBeMemberButtonPressed();
    EXPECT_NE(std::dynamic_pointer_cast<VipPayViewController2>(top()), nullptr);
    nav->popToRootViewControllerAnimated(false);
    page->rechargeButtonPressed();
    EXPECT_NE(std::dynamic_pointer_cast<LirraCoinChargeViewController>(top()), nullptr);
    nav->popToRootViewControllerAnimated(false);
    page->pushTicketDetail();
    EXPECT_NE(std::dynamic_pointer_cast<UserCoinLogViewController>(top()), nullptr);
    nav->popToRootViewControllerAnimated(false);
    page->pushMoneyDetail();
    EXPECT_NE(std::dynamic_pointer_cast<UserRechargeLogViewController>(top()), nullptr);
}

TEST_F(MorePageTest, WhileInReviewTheUpdateRowIsAbsentAndTheStoreRowsAreGaps) {
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
    logIn();
    show();
    EXPECT_EQ(page->functionList().size(), 1u);
    EXPECT_TRUE(page->memberButton()->isHidden());
    auto rating = page->moreTableView()->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(1, 2));
    ASSERT_NE(rating, nullptr);
    EXPECT_TRUE(rating->isHidden());
    page->showHiddenView();
    EXPECT_FALSE(page->memberButton()->isHidden());
}

TEST_F(MorePageTest, TheRefreshKeepsTheAccountUnlessTheServerSaysOtherwise) {
    logIn();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    auto& defaults = platform::UserDefaults::standard();
    defaults.setInteger(555, "KqqAppId");

    // A reply without the key or the user id keeps the ones held, and without "public_var" the app id.
    EXPECT_TRUE(MoreViewController::applyAutoLoginReply(accountReply(Value::map({{"nickname", "新名"}}), Value()), *refreshAskedInUse()));
    EXPECT_EQ(user->key(), "K1");
    EXPECT_EQ(user->userId(), "7");
    EXPECT_EQ(user->name(), "新名");
    EXPECT_EQ(defaults.integerForKey("KqqAppId"), 555);

    // A reply that is no JSON, or has no "code", does not log the reader out.
    EXPECT_FALSE(MoreViewController::applyAutoLoginReply(Value(), *refreshAskedInUse()));
    EXPECT_FALSE(MoreViewController::applyAutoLoginReply(Value::map({{"data", 1}}), *refreshAskedInUse()));
    EXPECT_TRUE(user->isLogin());

    // A record of another account is none of this login's: its key, id and coins stay.
    EXPECT_FALSE(MoreViewController::applyAutoLoginReply(
        accountReply(Value::map({{"user_id", "8"}, {"coin", 5}}), Value("K-OTHER")), *refreshAskedInUse()));
    EXPECT_EQ(user->userId(), "7");
    EXPECT_EQ(user->key(), "K1");
    EXPECT_EQ(user->userCoin(), 120);

    Value withAppId = accountReply(Value::map({{"user_id", "7"}}));
    withAppId.set("public_var", Value::map({{"qq_app_id", 42}}));
    EXPECT_TRUE(MoreViewController::applyAutoLoginReply(withAppId, *refreshAskedInUse()));
    EXPECT_EQ(user->userId(), "7");
    EXPECT_EQ(user->key(), "K2");
    EXPECT_EQ(defaults.integerForKey("KqqAppId"), 42);

    // A JSON reply with another code logs out.
    EXPECT_FALSE(MoreViewController::applyAutoLoginReply(Value::map({{"code", 0}}), *refreshAskedInUse()));
    EXPECT_FALSE(user->isLogin());
}

TEST_F(MorePageTest, TheRefreshButtonAsksTheServerAndANonJsonReplyKeepsTheLogin) {
    logIn();
    show();
    ASSERT_TRUE(runUntil([&] { return requestsTo(kAutoLoginPath) == 1 && page->userNameLabel()->text() == "小明"; }));
    // A refresh that got no account back is told; the login stays.
    size_t sent = 1;
    for (const Reply& failed : {Reply::text("<html>busy</html>"), Reply::dropConnection()}) {
        service.on("GET", kAutoLoginPath, failed);
        platform::ProgressHUD::hideAllHUDsForView_animated(window, false);  // the notice of the round before
        page->refurbishUser();
        EXPECT_EQ(busyHUDs(), 1u);
        ASSERT_TRUE(runUntil([&] { return requestsTo(kAutoLoginPath) > sent && busyHUDs() == 0; }));
        sent = requestsTo(kAutoLoginPath);
        platform::RunLoop::main().runPending();
        const auto notices = hudTexts();
        EXPECT_NE(std::find(notices.begin(), notices.end(), std::string(LoadMore::kServerFailedText)), notices.end());
        EXPECT_TRUE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
        EXPECT_TRUE(page->loginButton()->isHidden());
    }
}

// The page's refresh object goes again from the refresh button. The first refresh is held at the service
// while the person logs out and in (another account, or the same one again) and taps refresh: the held
// answer, about the first login, comes after the new one's and is judged by the login its own send
// carried, so the login in use keeps its own key, id, coins and membership, on screen and in User.txt.
TEST_F(MorePageTest, ARefreshHeldAcrossALogoutAndLoginIsJudgedByItsOwnSendWhenTheButtonSendsAgain) {
    service.on("POST", kSandboxPath, Reply::json(R"({"code":1})"));
    service.on("GET", kSandboxPath, Reply::json(R"({"code":1})"));
    for (bool sameAccount : {false, true}) {
        SCOPED_TRACE(sameAccount ? "the same account again" : "another account");
        std::mutex m;
        std::condition_variable cv;
        bool released = false;
        std::atomic<int> asked{0};
        // The first refresh is held and names the first login's account with a renewed key and 500 coins; the
        // later ones answer for the key they carry, as the service reads it.
        service.on("GET", kAutoLoginPath, [&](const kuvtest::RecordedRequest& r) {
            if (asked++ == 0) {
                std::unique_lock lock(m);
                cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
                return Reply::json(accountReply(Value::map({{"user_id", "7"}, {"nickname", "旧的"}, {"coin", 500},
                                                            {"group_user", "1"}, {"vip_type", 2}}),
                                                Value("K1-OLD"))
                                       .toJSON());
            }
            const bool b = r.serviceParam("key") == "KB";
            return Reply::json(accountReply(Value::map({{"user_id", b ? "8" : "7"}, {"nickname", b ? "新人" : "又来"},
                                                        {"coin", b ? 30 : 130}, {"group_user", "0"}}),
                                            Value(b ? "KB" : "K1"))
                                   .toJSON());
        });
        const auto release = [&] {
            {
                std::lock_guard lock(m);
                released = true;
            }
            cv.notify_all();
        };
        service.clearRequests();
        kuvtest::switchToAnotherAccount("K1", Value::map({{"user_id", "7"}, {"nickname", "阿蛟"}, {"coin", 120}}), false);
        show();
        if (!runUntil([&] { return asked.load() == 1; })) {
            release();
            FAIL() << "the first refresh never left";
        }
        // Logged out through the page's own button, logged in again as the login screen stores it.
        page->logoutButtonPressed();
        ASSERT_FALSE(alerts().empty());
        alerts().back()->rightBtnClicked();
        ASSERT_FALSE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
        if (sameAccount)
            kuvtest::switchToAnotherAccount("K1", Value::map({{"user_id", "7"}, {"nickname", "阿蛟"}, {"coin", 120}}), false);
        else
            kuvtest::switchToAnotherAccount("KB", Value::map({{"user_id", "8"}, {"nickname", "新人"}, {"coin", 30}, {"group_user", "0"}}), false);
        page->viewWillAppear(false);

        // The refresh button, found where a person taps it.
        std::shared_ptr<platform::Button> refresh;
        for (const auto& b : kuvtest::findViews<platform::Button>(page->view()))
            if (b->frame() == platform::Rect(282, 8, 32, 28)) refresh = b;
        ASSERT_TRUE(refresh);
        // What the ending showed meanwhile (its notice of what it kept, which its worker may post late on a
        // busy machine) is gone by the person's tap.
        std::shared_ptr<platform::View> hit;
        const bool reachable = runUntil([&] {
            platform::ProgressHUD::hideAllHUDsForView_animated(window, false);
            for (const auto& a : alerts()) a->dismissAlert();
            window->layoutIfNeeded();
            hit = window->hitTest(refresh->convertRect_toView(refresh->bounds(), window.get()).center());
            return hit && hit->isDescendantOfView(refresh.get());
        });
        ASSERT_TRUE(reachable) << (hit ? typeid(*hit).name() : "nothing");
        refresh->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        const std::string name = sameAccount ? "又来" : "新人";
        const bool refreshed = runUntil([&] { return asked.load() == 2 && busyHUDs() == 0; });
        release();
        ASSERT_TRUE(refreshed);
        ASSERT_TRUE(runUntil([&] { return platform::HttpClient::activeTransferCount() == 0; }, 30));
        platform::RunLoop::main().runPending();

        auto user = AppGlobalData::shareAppGlobalData()->user();
        const auto stored = AppGlobalData::loadUser();
        ASSERT_TRUE(stored);
        for (const auto& u : {user, stored}) {
            EXPECT_EQ(u->key(), std::optional<std::string>(sameAccount ? "K1" : "KB"));
            EXPECT_EQ(u->userId(), std::optional<std::string>(sameAccount ? "7" : "8"));
            EXPECT_EQ(u->userCoin(), sameAccount ? 130 : 30);
            EXPECT_EQ(u->name(), std::optional<std::string>(name));
            EXPECT_NE(u->vipUser(), std::optional<std::string>("1"));
        }
        EXPECT_EQ(page->userNameLabel()->text(), name);
        for (const auto& a : alerts()) a->dismissAlert();
        Utility::logoutCurrentUser();
        ASSERT_TRUE(runUntil([&] { return platform::HttpClient::activeTransferCount() == 0; }, 10));
    }
}

TEST(MoreVersionTest, VersionsCompareByNumberPerComponent) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {{"3.10", "3.9", 1}, {"3.9.1", "3.9", 1}, {"3.9", "3.9", 0}, {"3.9", "3.9.0", 0}, {"2.9", "3.0", -1}};
    for (const auto& c : cases) {
        const int r = MoreViewController::compareVersions(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST_F(MorePageTest, TheUpdateRowOffersANewerVersionOnly) {
    show();
    auto versionReply = [](const std::string& name) {
        return Reply::json(Value::map({{"code", 1},
                                       {"data", Value::map({{"stateCode", 1},
                                                            {"returnData", Value::map({{"name", name}, {"update_content", "修正了问题"}})}})}})
                               .toJSON());
    };
    const std::string current = SystemConfig::appVersion();
    service.on("GET", kVersionPath, versionReply(current));
    tapRow(1, 1);
    ASSERT_TRUE(runUntil([&] { return lastAlert() == "你使用的版本已经是最新版本"; }));
    alerts().back()->leftBtnClicked();

    service.on("GET", kVersionPath, versionReply(current + ".1"));
    tapRow(1, 1);
    ASSERT_TRUE(runUntil([&] { return lastAlert() == "修正了问题"; }));
    EXPECT_EQ(page->alertType(), 0);

    // A check that got no answer says so rather than nothing.
    alerts().back()->leftBtnClicked();
    for (const Reply& failed : {Reply::dropConnection(), Reply::json(R"({"code":1,"data":{"stateCode":0}})"),
                                Reply::text("<html>502</html>", 502)}) {
        service.on("GET", kVersionPath, failed);
        const size_t before = alerts().size();
        tapRow(1, 1);
        ASSERT_TRUE(runUntil([&] { return alerts().size() > before; }));
        EXPECT_EQ(lastAlert(), LoadMore::kServerFailedText);
        alerts().back()->leftBtnClicked();
    }
}

TEST_F(MorePageTest, ClearingTheCacheRemovesThePageCacheButKeepsTheDownloads) {
    show();
    Utility::createDir(Utility::pageCacheDirectory());
    std::ofstream(Utility::pageCacheDirectory() + "p.jpg") << "page";
    Utility::createComicBookDirectory();
    const std::string download = Utility::comicBookDirectory() + "kept.zip";
    std::ofstream(download) << "comic";
    tapRow(1, 0);
    EXPECT_EQ(lastAlert(), "您确定要清空缓存吗？");
    alerts().back()->leftBtnClicked();  // cancelling changes nothing
    EXPECT_TRUE(Utility::isFileExist(Utility::pageCacheDirectory()));
    // The picture cache on disk loses its old files and keeps the recent ones.
    const auto pictures = platform::ImageDownloader::shared();
    const std::string oldPicture = pictures->diskPathForURL("http://127.0.0.1/old.png");
    const std::string newPicture = pictures->diskPathForURL("http://127.0.0.1/new.png");
    Utility::createDir(pictures->diskDirectory());
    std::ofstream(oldPicture) << "old";
    std::ofstream(newPicture) << "new";
    std::filesystem::last_write_time(oldPicture, std::filesystem::file_time_type::clock::now() -
                                                     std::chrono::hours(24 * 30));
    tapRow(1, 0);
    alerts().back()->rightBtnClicked();
    ASSERT_TRUE(runUntil([&] { return !Utility::isFileExist(Utility::pageCacheDirectory()); }));
    EXPECT_TRUE(Utility::isFileExist(download));
    ASSERT_TRUE(runUntil([&] { return !Utility::isFileExist(oldPicture); }));
    EXPECT_TRUE(Utility::isFileExist(newPicture));
}

// 清空缓存 deletes on a worker: the main loop keeps turning while the deletion is held, a second press
// meanwhile asks nothing and starts nothing, and links planted in the cache go as links, what they point
// at (the person's own files beside the cache) staying whole. The word comes once the folders are gone.
TEST_F(MorePageTest, ClearingTheCacheRunsOffTheMainThreadOnePressAtATimeAndFollowsNoLink) {
    namespace fs = std::filesystem;
    show();
    const fs::path mine = fs::path(Utility::getDocumentDirectory()) / "我的 文件&<b>";
    fs::create_directories(mine / "inner");
    std::ofstream(mine / "keep.txt") << "mine";
    std::ofstream(mine / "inner" / "deep.txt") << "deep";
    Utility::createDir(Utility::pageCacheDirectory());
    Utility::createDir(Utility::comicCacheDirectory());
    std::ofstream(Utility::pageCacheDirectory() + "p.jpg") << "page";
    fs::create_directory_symlink(mine, Utility::pageCacheDirectory() + "folder-link");
    fs::create_symlink(mine / "keep.txt", Utility::comicCacheDirectory() + "file-link");
    // The common cache itself a link to the person's folder: it goes, the folder stays.
    fs::create_directory_symlink(mine, fs::path(Utility::commonCacheDirectory()).parent_path());

    std::mutex mu;
    std::condition_variable cv;
    bool held = false, release = false, heldOnMain = false;
    std::atomic<int> turns{0};
    int turnsWhileHeld = -1;  // the main loop's turns the deletion saw before it went on
    cacheclearing::setBeforeRemovalForTests([&] {
        std::unique_lock lock(mu);
        held = true;
        heldOnMain = platform::RunLoop::main().isMainThread();
        // Bounded only so that a deletion on the main thread, which no turn can release, ends the case.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        turnsWhileHeld = turns;
    });
    struct Unhook {
        ~Unhook() { cacheclearing::setBeforeRemovalForTests({}); }
    } unhook;

    tapRow(1, 0);
    ASSERT_EQ(lastAlert(), "您确定要清空缓存吗？");
    const auto confirmation = alerts().back();
    confirmation->rightBtnClicked();
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(mu);
        return held;
    }));
    // Turns of the main loop while the deletion is held: counted, each a task run by the loop.
    for (int i = 0; i < 3; ++i) platform::dispatchMain([&turns] { ++turns; });
    runUntil([&] { return turns == 3; }, 5);
    {
        std::lock_guard lock(mu);
        EXPECT_FALSE(heldOnMain) << "the deletion ran on the main thread";
    }
    const size_t alertsBefore = alerts().size();
    tapRow(1, 0);
    EXPECT_EQ(alerts().size(), alertsBefore) << "a second press while one runs asked again";
    page->alertView_clickedButtonAtIndex(*confirmation, 1);  // nor does a confirmation start another
    auto hud = platform::ProgressHUD::HUDForView(page->view());
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->labelText(), "正在清除中...");
    EXPECT_EQ(platform::ProgressHUD::allHUDsForView(page->view()).size(), 1u);
    {
        std::lock_guard lock(mu);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(runUntil([&] { return hud->labelText() == "清除缓存成功"; }));
    {
        std::lock_guard lock(mu);
        EXPECT_EQ(turnsWhileHeld, 3) << "the window was held while the cache was deleted";
    }
    for (auto folder : cacheclearing::folders()) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << folder;
    }
    auto read = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(mine / "keep.txt"), "mine") << "a link was followed";
    EXPECT_EQ(read(mine / "inner" / "deep.txt"), "deep") << "a link was followed";

    // Once done, the next press asks again.
    ASSERT_TRUE(runUntil([&] { return !cacheclearing::underway(); }));
    tapRow(1, 0);
    EXPECT_EQ(lastAlert(), "您确定要清空缓存吗？");
    alerts().back()->leftBtnClicked();
    fs::remove_all(mine);
}

TEST_F(MorePageTest, LogoutUploadsTheRecordsEmptiesTheAccountAndTellsTheApp) {
    logIn();
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(Value::list({Value::map({{"comic_id", "1"}, {"update_time", 10}})}), "UpdateTimeArr");
    service.on("POST", kSandboxPath, Reply::json(R"({"code":1})"));
    service.on("GET", kSandboxPath, Reply::json(R"({"code":1})"));
    int changes = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        "UserIsLoginOrLogOut", [&](const platform::Notification&) { ++changes; });
    show();
    page->logoutButtonPressed();
    EXPECT_EQ(lastAlert(), "您真的要注销么，真的么？雅蠛蝶！");
    alerts().back()->rightBtnClicked();
    EXPECT_FALSE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
    EXPECT_EQ(page->moreTableView()->tableFooterView(), nullptr);
    EXPECT_FALSE(page->loginButton()->isHidden());
    EXPECT_TRUE(defaults.hasKey("LogoutUser"));
    ASSERT_TRUE(runUntil([&] { return changes == 1 && requestsTo(kSandboxPath) == 1; }));
    EXPECT_SCREEN_OK(page->view(), "more-after-logout");
}

// The page's first refresh goes out without a notice; a person who logs out before its answer, and may
// log into another account, keeps what they did: the answer about the account that left neither logs it
// back in nor turns the account in use into it.
TEST_F(MorePageTest, ARefreshAnsweredAfterALogoutLeavesWhatThePersonDid) {
    service.on("POST", kSandboxPath, Reply::json(R"({"code":1})"));
    service.on("GET", kSandboxPath, Reply::json(R"({"code":1})"));
    for (bool another : {false, true}) {
        SCOPED_TRACE(another ? "another account logged in" : "logged out");
        logIn();
        service.on("GET", kAutoLoginPath,
                   Reply::json(accountReply(Value::map({{"user_id", "7"}, {"nickname", "小明"}, {"coin", 500}})).toJSON())
                       .withDelay(0.6));
        service.clearRequests();
        show();
        ASSERT_TRUE(service.waitForRequests(1));
        ASSERT_EQ(requestsTo(kAutoLoginPath), 1u);
        page->logoutButtonPressed();
        ASSERT_FALSE(alerts().empty());
        alerts().back()->rightBtnClicked();
        ASSERT_FALSE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
        if (another) {
            kuvtest::switchToAnotherAccount("KB", Value::map({{"user_id", "8"}, {"nickname", "新人"}, {"coin", 30}, {"group_user", "0"}}), false);
        }
        ASSERT_TRUE(runUntil([&] { return platform::HttpClient::activeTransferCount() == 0; }, 10));
        platform::RunLoop::main().runUntil([] { return false; }, 0.3);
        auto user = AppGlobalData::shareAppGlobalData()->user();
        EXPECT_EQ(user->isLogin(), another);
        if (another) {
            EXPECT_EQ(user->key(), "KB");
            EXPECT_EQ(user->userId(), "8");
            EXPECT_EQ(user->name(), "新人");
            EXPECT_EQ(user->userCoin(), 30);
        }
        for (const auto& a : alerts()) a->dismissAlert();
        if (user->isLogin()) Utility::logoutCurrentUser();
        ASSERT_TRUE(runUntil([&] { return platform::HttpClient::activeTransferCount() == 0; }, 10));
    }
}

TEST_F(MorePageTest, ThePageAndItsSettingsAndAboutPagesEachCountAsAPageView) {
    using platform::AnalyticsSdk;
    using Pages = std::vector<std::string>;
    // Shown by the window alone (show() adds its own appearance calls).
    page = MoreViewController::init();
    nav = platform::NavigationController::initWithRootViewController(page);
    nav->setNavigationBarHidden(true);
    window->setRootViewController(nav);
    EXPECT_EQ(AnalyticsSdk::openPages(), Pages{"更多页面"});
    struct Case {
        long section, row;
        const char* pageView;
    } cases[] = {{0, 0, "软件设置"}, {2, 2, "关于页面"}};
    for (const auto& c : cases) {
        tapRow(c.section, c.row);
        ASSERT_TRUE(runUntil([&] { return !nav->isTransitioning(); })) << c.pageView;
        ASSERT_EQ(nav->viewControllers().size(), 2u) << c.pageView;
        EXPECT_EQ(AnalyticsSdk::openPages(), Pages{c.pageView});
        nav->popViewControllerAnimated(false);
        EXPECT_EQ(AnalyticsSdk::openPages(), Pages{"更多页面"}) << c.pageView;
    }
    window->setRootViewController(platform::ViewController::create());
    EXPECT_TRUE(AnalyticsSdk::openPages().empty());
}

}  // namespace

// The ticket and coin counts come from the service: a balance of many digits is shown whole, within its
// part of the strip, not cut off.
TEST_F(MorePageTest, LongCountsAreShownWhole) {
    logIn();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setTicket(98765);
    user->setUserCoin(1234567);
    show();
    struct Case {
        std::shared_ptr<platform::Label> label;
        double separator;
    };
    for (const Case& c : {Case{page->ticketNumLabel(), 70}, Case{page->moneyNumLabel(), 140}}) {
        SCOPED_TRACE(c.label->text());
        const double natural = c.label->sizeThatFits(platform::Size(0, 0)).width;
        const double scale = c.label->adjustsFontSizeToFitWidth() ? c.label->minimumScaleFactor() : 1.0;
        EXPECT_LE(natural * scale, c.label->frame().size.width);
        EXPECT_LE(c.label->frame().maxX(), c.separator);
    }
    EXPECT_EQ(page->moneyNumLabel()->text(), "x 1234567");
    EXPECT_SCREEN_OK(page->view(), "more-long-counts");
}

// In the tab shell as the window shows it, every row and the logout button lie above the tab bar and
// take a click through the window's hit test, before any scroll; scrolled to its end the list shows
// its last control above the bar as well.
TEST_F(MorePageTest, LoggedInEveryControlShowsAboveTheTabBarAndTakesAClick) {
    logIn();
    page = MoreViewController::init();
    nav = platform::NavigationController::initWithRootViewController(page);
    nav->setNavigationBarHidden(true);
    auto tabs = platform::TabBarController::initWithViewControllers_imageArray({nav}, {{}});
    window->setRootViewController(tabs);
    page->view();
    page->viewWillAppear(false);
    page->viewDidAppear(false);
    window->layoutIfNeeded();
    auto footer = page->moreTableView()->tableFooterView();
    ASSERT_NE(footer, nullptr);
    const double barTop = tabs->tabBar()->convertRect_toView(tabs->tabBar()->bounds(), window.get()).minY();
    EXPECT_EQ(kuvtest::hiddenControls(*window, *page->view(), barTop), "");
    auto logout = footer->subviews().empty() ? nullptr : footer->subviews().front();
    ASSERT_NE(logout, nullptr);
    const auto at = logout->convertRect_toView(logout->bounds(), window.get());
    EXPECT_LE(at.maxY(), barTop);
    EXPECT_TRUE(window->hitTest(at.center())->isDescendantOfView(logout.get()));

    auto table = page->moreTableView();
    const double end = table->contentSize().height + table->contentInset().bottom - table->bounds().height();
    table->setContentOffset(platform::Point(0, std::max(0.0, end)));
    EXPECT_EQ(kuvtest::hiddenControls(*window, *page->view(), barTop), "");
}
