// The bookshelf against the sample service process: collecting comics from their detail pages while
// logged out and logged in, a chapter read, the shelf and recent-reads pages, and the same shelf and
// history coming back from the service on a fresh sandbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/common/SynchronousBookShelfTask.h"
#include "class/account/SignInController.h"
#include "class/service/GetSandboxService.h"
#include "class/service/SetSandboxService.h"
#include "class/store/AccountSyncTask.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/detail/ComicYuePiaoViewController.h"
#include "class/common/TqAlertView.h"
#include "class/service/CloudService.h"
#include "class/service/ComicYuePiaoService.h"
#include "class/store/ShelfSession.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/AlertView.h"
#include "class/library/CollectionTableView.h"
#include "class/library/HistoryTableView.h"
#include "class/library/Kuv_Two_CollectionViewController.h"
#include "class/library/Kuv_Two_HistoryViewController.h"
#include "class/library/MyCollectionViewController.h"
#include "class/model/Comic1.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/RecordText.h"
#include "class/model/User.h"
#include "class/service/HistoryService.h"
#include "class/service/KuvLoginService.h"
#include "class/service/UpdateHistory.h"
#include "class/shell/AppDelegate.h"
#include "class/store/BookTmpShelf.h"
#include "class/store/Bookshelf.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "class/store/RecentReadInfo.h"
#include "class/store/ComicCache.h"
#include "class/model/DownloadChapterDTO.h"
#include "platform/uikit/StatusBarNotice.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "tests/e2e/SampleServiceSuite.h"
#include "tests/support/LoginKeyForTests.h"
#include "tests/support/ViewSearch.h"

using namespace platform;

namespace e2e {
namespace {

class BookshelfE2E : public SampleServiceSuite {
protected:
    void SetUp() override {
        SampleServiceSuite::SetUp();
        Reachability::forceStatus(ReachableViaWiFi);
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
        openSandbox();
    }
    void TearDown() override {
        closeSandbox();
        Reachability::clearForcedStatus();
        SampleServiceSuite::TearDown();
    }
    // A device as a first launch finds it: the folders, the store, the window with the bookshelf tab.
    void openSandbox() {
        Utility::createUserDataDirectory();
        PersistenceManager::resetDatabaseManagerForTests();
        DatabaseManager2::initializeDB();
        db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
        NotificationCenter::defaultCenter().reset();
        Window::resetAll();
        app = AppDelegate::init();
        Application::sharedApplication().setDelegate(app);
        window = Window::create();
        app->setWindow(window);
        tab = MyCollectionViewController::initWithTabIndex(0);
        nav = NavigationController::initWithRootViewController(tab);
        nav->setNavigationBarHidden(true);
        app->setV22(nav);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        RunLoop::main().runPending();
    }
    void closeSandbox() {
        settle();
        tab.reset();
        if (app) app->setV22(nullptr);
        nav.reset();
        Window::resetAll();
        window.reset();
        Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        NotificationCenter::defaultCenter().reset();
        db.reset();
        PersistenceManager::resetDatabaseManagerForTests();
    }
    // A new device: another sandbox, nothing kept.
    void freshSandbox() {
        closeSandbox();
        StateTest::TearDown();
        StateTest::SetUp();
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service_->baseUrl());
        Reachability::forceStatus(ReachableViaWiFi);
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
        openSandbox();
    }
    // Another device of the person's, or back to one: the window closed, the sandbox at `root` opened
    // as a new process of the client finds it (a device used before keeps its store, login and shelf).
    void useDevice(const std::string& root) {
        closeSandbox();
        Sandbox::setRoot(root);
        relaunch();
        Reachability::forceStatus(ReachableViaWiFi);
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
        openSandbox();
    }
    void settle() {
        RunLoop::main().runPending();
        waitForQueue();
        RunLoop::main().runPending();
    }
    // Runs the loop until the store's task queue has done everything queued so far.
    void waitForQueue() {
        if (!db) return;
        auto done = std::make_shared<std::atomic<bool>>(false);
        db->backgroundTaskQueue()->addOperationWithBlock([done] { *done = true; });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return done->load(); }, 30));
    }
    // The login screen's effect: the account stored, then the change of user (the shelf and history
    // wiped and fetched again from the service).
    void logIn(const std::string& user, const std::string& password) {
        auto login = KuvLoginService::init();
        login->setUsername(user);
        login->setPassword(password);
        ASSERT_TRUE(sendAndWait(login));
        const Value& r = login->data()["data"]["returnData"];
        auto account = AppGlobalData::shareAppGlobalData()->user();
        account->setKey(kuvtest::loginKey(RecordText::textOf(r["key"])));
        account->setUserId(RecordText::textOf(r["user"]["user_id"]));
        account->setUserName(RecordText::textOf(r["user"]["username"]));
        ASSERT_TRUE(account->isLogin());
        bool changed = false;
        auto token = NotificationCenter::defaultCenter().addObserver("UserIsLoginOrLogOut", [&](const Notification&) { changed = true; });
        db->backgroundTaskQueue()->addOperationWithBlock([d = db] { d->inThreadChangeUser(); });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return changed; }, 30));
        NotificationCenter::defaultCenter().removeToken(token);
        NotificationCenter::defaultCenter().post("LoginSuccessed");
        settle();
    }
    std::shared_ptr<ComicHomePageController2> openComic(const std::string& id) {
        auto dto = ComicInfoDTO::init();
        dto->setComicId(id);
        auto page = ComicHomePageController2::initWithComicInfoDTO(dto);
        nav->pushViewController(page, false);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return page->comic1() != nullptr; }, 20));
        return page;
    }
    void collect(const std::string& id) {
        auto page = openComic(id);
        ASSERT_TRUE(page->comic1());
        page->addCollectionButton->sendActionsForControlEvents(kControlEventTouchUpInside);
        EXPECT_EQ(page->addCollectionButton->titleForState(kControlStateNormal), "取消收藏");
        nav->popToRootViewControllerAnimated(false);
        settle();
    }
    // Reading the first chapter, as the closing reader records it: the recent read kept on the device
    // and the page-read log sent to the account.
    void readFirstChapter(const std::string& id) {
        auto page = openComic(id);
        ASSERT_TRUE(page->comic1());
        auto comic = page->comic1();
        ASSERT_FALSE(comic->chapterList().empty());
        const std::string chapter = comic->chapterList().front()->chapterId().value_or("");
        auto log = UpdateHistory::init();
        log->setLogin(loginInUse());
        log->setImage_ids("{\"m" + id + "\":{\"lr\":\"" + chapter + "_1\",\"cps\":{}}}");
        ASSERT_TRUE(sendAndWait(log));
        ASSERT_EQ(log->data()["data"]["stateCode"].integerValue(), 1) << log->data().toJSON();
        const Value record = Value::map({{"comic_id", id},
                                         {"comic_name", comic->name().value_or("")},
                                         {"comic_cover", comic->coverUrl().value_or("")},
                                         {"last_read_chapter_id", chapter},
                                         {"last_read_chapter_name", comic->chapterList().front()->name().value_or("")},
                                         {"last_read_time", int64_t(now())}});
        std::atomic<bool> done{false};
        db->backgroundTaskQueue()->addOperationWithBlock([d = db, record, &done] {
            d->inThreadAddReadInfoToContextWhenBack(record);
            done = true;
        });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 20));
        nav->popToRootViewControllerAnimated(false);
        settle();
    }
    std::vector<std::string> shelfPageIds() {
        auto table = tab->contentView->cvc->collectionTabelView;
        std::vector<std::string> out;
        for (long i = 0; i < table->count(); ++i) {
            auto r = table->objectAtIndexPath(IndexPath::forRow_inSection(i, 0));
            if (auto s = std::dynamic_pointer_cast<Bookshelf>(r)) out.push_back(s->comicId());
            if (auto t = std::dynamic_pointer_cast<BookTmpShelf>(r)) out.push_back(t->comicId());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> recentPageIds() {
        auto table = tab->contentView->hvc->historyTableView();
        std::vector<std::string> out;
        for (long i = 0; i < table->count(); ++i)
            if (auto r = std::dynamic_pointer_cast<RecentReadInfo>(table->objectAtIndexPath(IndexPath::forRow_inSection(i, 0))))
                out.push_back(r->comicId());
        return out;
    }

    // The login screen's road: the login request, its reply stored as every way in stores it, then the
    // change of user it queues. The syncs that follow are not waited for.
    void logInAsTheScreenDoes(const std::string& user, const std::string& password) {
        auto login = KuvLoginService::init();
        login->setUsername(user);
        login->setPassword(password);
        ASSERT_TRUE(sendAndWait(login));
        ASSERT_TRUE(Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(
            login->data()["data"]["returnData"], password, 2, std::string("kuv")));
        SignInController::runChangeOfUser();
    }
    // Every sync done, and the sends an ending makes off the store's queue.
    void syncsDone() {
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return db->backgroundTaskQueue()->operationCount() == 0 && AccountSyncTask::inFlight() == 0; }, 60));
        settle();
        // An ending's sends run one after the other on a pool thread: the transport is idle between them.
        platform::waitForPoolIdle(30);
        HttpClient::waitUntilIdle(10);
        RunLoop::main().runPending();
    }
    std::shared_ptr<DatabaseManager2> db;
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<Window> window;
    std::shared_ptr<MyCollectionViewController> tab;
    std::shared_ptr<NavigationController> nav;
};

TEST_F(BookshelfE2E, TheShelfAndHistoryFollowTheAccountToANewDevice) {
    // Logged out, a comic goes to the temporary shelf only.
    collect("10001");
    EXPECT_EQ(shelfPageIds(), std::vector<std::string>{"10001"});

    logIn("poor", "poor123");
    EXPECT_TRUE(shelfPageIds().empty()) << "the account's own shelf is listed, and it is empty";
    collect("10002");
    collect("10003");
    readFirstChapter("10002");
    EXPECT_EQ(shelfPageIds(), (std::vector<std::string>{"10002", "10003"}));
    tab->selectedTabWithIndex(1);
    EXPECT_EQ(recentPageIds(), std::vector<std::string>{"10002"});
    Snapshot::writeScreenIfRequested("e2e-recent-reads");
    tab->selectedTabWithIndex(0);
    Snapshot::writeScreenIfRequested("e2e-shelf");

    // The same account on a new device: shelf and history come from the service.
    freshSandbox();
    logIn("poor", "poor123");
    EXPECT_EQ(shelfPageIds(), (std::vector<std::string>{"10002", "10003"}));
    EXPECT_EQ(recentPageIds(), std::vector<std::string>{"10002"});
    for (const auto& id : shelfPageIds()) EXPECT_EQ(db->inMainGetBookshelfWithComicId(Value(id))->isCloud(), "1");

    // Taken off the shelf on this device, the comic is gone from the account too.
    auto page = openComic("10003");
    page->addCollectionButton->sendActionsForControlEvents(kControlEventTouchUpInside);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !db->inMainGetBookshelfWithComicId(Value("10003")); }, 10));
    nav->popToRootViewControllerAnimated(false);
    settle();
    freshSandbox();
    logIn("poor", "poor123");
    EXPECT_EQ(shelfPageIds(), std::vector<std::string>{"10002"});
}

// A login made over a logged-in account from the ticket page's refusal (its 确定 opens the login screen
// to a person who is logged in): the first account's ending sends its shelf and the pages it read as
// that account's, so on the service each account's shelf and history stay its own.
TEST_F(BookshelfE2E, ALoginOverAnAccountFromTheTicketPageKeepsEachAccountsShelfAndHistoryItsOwn) {
    // What each account has on the service, asked for each with its own login.
    const auto shelfOf = [](const Login& login) {
        auto request = CloudService::init();
        request->setLogin(login);
        request->setDataStr(std::string());
        request->synchronousRequest();
        std::set<std::string> ids;
        for (const auto& e : request->data()["data"]["returnData"].items()) ids.insert(e["comic_id"].stringValue());
        return ids;
    };
    const auto historyOf = [](const Login& login) {
        auto request = HistoryService::init();
        request->setLogin(login);
        request->synchronousRequest();
        std::set<std::string> ids;
        for (const auto& e : request->data()["data"]["returnData"].items()) ids.insert(e["comic_id"].stringValue());
        return ids;
    };
    // The second account's key, asked for without storing a login, and what it holds before.
    std::optional<std::string> secondKey;
    {
        auto login = KuvLoginService::init();
        login->setUsername("vip");
        login->setPassword("vip123");
        ASSERT_TRUE(sendAndWait(login));
        secondKey = RecordText::textOf(login->data()["data"]["returnData"]["key"]);
        ASSERT_TRUE(secondKey);
    }
    const Login secondBefore(LoginGeneration::current(), secondKey, std::string("880002"));
    const auto secondShelf = shelfOf(secondBefore), secondHistory = historyOf(secondBefore);

    logInAsTheScreenDoes("test", "test123");
    syncsDone();
    const Login first = loginInUse();
    const auto firstHistory = historyOf(first);
    // A comic that is on no shelf and in no history of either account yet.
    std::string comic;
    for (int id = 10001; id <= 10040 && comic.empty(); ++id) {
        const std::string c = std::to_string(id);
        if (!secondShelf.count(c) && !secondHistory.count(c) && !firstHistory.count(c) &&
            !db->inMainGetBookshelfWithComicId(Value(c)))
            comic = c;
    }
    ASSERT_FALSE(comic.empty());
    collect(comic);
    // A page of its first chapter read, as the reader records it: kept in the log for a later upload.
    std::string chapter;
    {
        auto page = openComic(comic);
        ASSERT_TRUE(page->comic1() && !page->comic1()->chapterList().empty());
        chapter = page->comic1()->chapterList().front()->chapterId().value_or("");
        nav->popToRootViewControllerAnimated(false);
    }
    Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
        0, comic, chapter, std::string("1"), false, true, false, true);
    settle();

    // The ticket page of another comic, its figures shown; the account's tickets are cast elsewhere
    // meanwhile, so the page's vote is refused.
    auto dto = ComicInfoDTO::init();
    dto->setComicId(std::string("10006"));
    auto tickets = ComicYuePiaoViewController::initWithComicInfoDTO(dto);
    nav->pushViewController(tickets, false);
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        return tickets->descriptionLabel->attributedText() &&
               tickets->descriptionLabel->attributedText()->string().rfind("剩余 2 张", 0) == 0;
    }, 20));
    {
        auto elsewhere = ComicYuePiaoService::init();
        elsewhere->setLogin(first);
        elsewhere->setAct("cast");
        elsewhere->setComic_id("10007");
        elsewhere->setTicket_num("2");
        elsewhere->setTicket_content(std::string());
        ASSERT_TRUE(sendAndWait(elsewhere));
        ASSERT_EQ(elsewhere->data()["code"].integerValue(), 1) << elsewhere->responseData();
    }
    tickets->oneYuePiaoBtnClick();
    tickets->submitBtnClick();
    std::shared_ptr<TqAlertView> refusal;
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        for (const auto& a : kuvtest::findViews<TqAlertView>(window))
            if (a->tag() == ComicYuePiaoViewController::kRefusedAlertTag) refusal = a;
        return refusal != nullptr;
    }, 20));
    refusal->rightBtnClicked();  // 确定: the login screen, to a person who is logged in
    RunLoop::main().runPending();
    std::shared_ptr<SignInController> signIn;
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        auto top = tickets->presentedViewController();
        if (!top) top = nav->presentedViewController();
        signIn = std::dynamic_pointer_cast<SignInController>(top);
        if (!signIn)
            if (auto presentedNav = std::dynamic_pointer_cast<NavigationController>(top))
                signIn = std::dynamic_pointer_cast<SignInController>(presentedNav->topViewController());
        return signIn != nullptr;
    }, 10));
    ASSERT_TRUE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
    signIn->view();
    signIn->userNameField()->setText("vip");
    signIn->userPswField()->setText("vip123");
    signIn->signInBtnClick();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return loginInUse().userId() == std::optional<std::string>("880002"); }, 20));
    syncsDone();
    const Login second = loginInUse();

    EXPECT_EQ(shelfOf(first).count(comic), 1u);
    EXPECT_EQ(historyOf(first).count(comic), 1u) << "the first account's reading reached its history";
    EXPECT_EQ(shelfOf(second).count(comic), 0u) << "the first account's comic landed on the second's shelf";
    EXPECT_EQ(historyOf(second).count(comic), 0u) << "the first account's reading landed in the second's history";
    AlertView::dismissAll();
}

// A full shelf's update records go up at logout and come back at the account's next login on a new
// device: 600 of them are far beyond what an address may carry to the service.
TEST_F(BookshelfE2E, AFullShelfsUpdateRecordsGoUpAtLogoutAndComeBackOnANewDevice) {
    logIn("test", "test123");
    ASSERT_FALSE(shelfPageIds().empty()) << "the merge fetches the records only for a shelf with comics";
    Value records = Value::list();
    for (int i = 0; i < 600; ++i)
        records.push(Value::map({{"comicID", std::to_string(20000 + i)}, {"chapterID", std::to_string(20000000 + i)}}));
    UserDefaults::standard().setObject(records, "UpdateTimeArr");
    const std::string userId = AppGlobalData::shareAppGlobalData()->user()->userId().value_or("");
    Utility::logoutCurrentUser();
    settle();
    // Kept at once, forgotten once the service has them (the send runs off the store's queue).
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return DatabaseManager2::keptForUser(userId).isMissing(); }, 10))
        << "the service took the shelf and the records";

    freshSandbox();
    ASSERT_TRUE(UserDefaults::standard().arrayForKey("UpdateTimeArr").isMissing());
    logIn("test", "test123");
    const Value back = UserDefaults::standard().arrayForKey("UpdateTimeArr");
    ASSERT_EQ(back.size(), 600u);
    EXPECT_EQ(back[599]["chapterID"].stringValue(), "20000599");
}

// The same device against a service that holds each whole-shelf sync's reply back after making it, so
// the person logs out and in while a sync waits, as the login screen stores a login.
class HeldSyncE2E : public BookshelfE2E {
protected:
    static void SetUpTestSuite() { service_ = new kuvtest::ServiceProcess({"--hold-shelf-ms", "6000"}); }

    // The account's update records as the service keeps them.
    static Value recordsOnTheService(int32_t userId) {
        auto request = GetSandboxService::init();
        request->setUser_id(userId);
        request->synchronousRequest();
        return Value::parseJSON(request->data()["data"]["history"].stringValue(), false);
    }
    static void putRecordsOnTheService(int32_t userId, const std::string& json) {
        auto request = SetSandboxService::init();
        request->setUser_id(userId);
        request->setStr(json);
        request->synchronousRequest();
        ASSERT_TRUE(request->taken());
    }
};

// One account logs out and another logs in while the first's login sync waits for its shelf: each
// account's shelf and update records on the service stay its own, and the second account's device
// holds its own.
TEST_F(HeldSyncE2E, AnotherAccountLoggingInWhileASyncWaitsKeepsEachAccountsRecordsItsOwn) {
    // Each account's cloud shelf holds comics (the second's from the start), so its sync's reply is one
    // the merge takes, with the account's update records.
    logInAsTheScreenDoes("poor", "poor123");
    syncsDone();
    collect("10004");
    Utility::logoutCurrentUser();
    syncsDone();
    putRecordsOnTheService(880003, R"([{"comicID":"10004","chapterID":"100040001"}])");
    putRecordsOnTheService(880002, R"([{"comicID":"10002","chapterID":"100020001"}])");

    logInAsTheScreenDoes("poor", "poor123");
    ASSERT_TRUE(RunLoop::main().runUntil([] { return AccountSyncTask::inFlight() > 0; }, 10));
    Utility::logoutCurrentUser();
    logInAsTheScreenDoes("vip", "vip123");
    syncsDone();
    const std::vector<std::string> vipShelf = shelfPageIds();
    EXPECT_EQ(std::count(vipShelf.begin(), vipShelf.end(), "10004"), 0) << "the first account's comic";
    EXPECT_EQ(std::count(vipShelf.begin(), vipShelf.end(), "10002"), 1);
    const Value device = UserDefaults::standard().arrayForKey("UpdateTimeArr");
    ASSERT_EQ(device.size(), 1u) << device.toJSON();
    EXPECT_EQ(device[0]["comicID"].stringValue(), "10002");

    Utility::logoutCurrentUser();
    syncsDone();
    const Value poor = recordsOnTheService(880003), vip = recordsOnTheService(880002);
    ASSERT_EQ(poor.size(), 1u) << poor.toJSON();
    EXPECT_EQ(poor[0]["comicID"].stringValue(), "10004");
    ASSERT_EQ(vip.size(), 1u) << vip.toJSON();
    EXPECT_EQ(vip[0]["comicID"].stringValue(), "10002");
    EXPECT_TRUE(DatabaseManager2::keptForUser("880003").isMissing()) << DatabaseManager2::keptForUser("880003").toJSON();
    EXPECT_TRUE(DatabaseManager2::keptForUser("880002").isMissing()) << DatabaseManager2::keptForUser("880002").toJSON();

    // The first account's shelf is its own, on a new device.
    freshSandbox();
    logInAsTheScreenDoes("poor", "poor123");
    syncsDone();
    EXPECT_EQ(shelfPageIds(), std::vector<std::string>{"10004"});
}

// A sync's reply made before the person took a comic off and put another on, held while the same
// account logs out and in: what the person did stands, on this device and on the account.
TEST_F(HeldSyncE2E, ALogoutAndLoginOfTheSameAccountWhileASyncWaitsKeepsWhatThePersonDid) {
    logInAsTheScreenDoes("test", "test123");
    syncsDone();
    const std::vector<std::string> before = shelfPageIds();
    ASSERT_FALSE(before.empty());
    const std::string takenOff = before.front();
    const std::string putOn = "10002";
    ASSERT_EQ(std::count(before.begin(), before.end(), putOn), 0);

    // The shelf page's sync goes out; its reply is made now and held.
    db->backgroundTaskQueue()->addOperation(SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, false));
    ASSERT_TRUE(RunLoop::main().runUntil([] { return AccountSyncTask::inFlight() > 0; }, 10));
    auto page = openComic(takenOff);
    page->addCollectionButton->sendActionsForControlEvents(kControlEventTouchUpInside);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !db->inMainGetBookshelfWithComicId(Value(takenOff)); }, 10));
    nav->popToRootViewControllerAnimated(false);
    collect(putOn);
    ASSERT_GT(AccountSyncTask::inFlight(), 0u) << "the sync still waits for the service";
    Utility::logoutCurrentUser();
    logInAsTheScreenDoes("test", "test123");
    syncsDone();

    std::vector<std::string> expected = before;
    expected.erase(expected.begin());
    expected.push_back(putOn);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shelfPageIds(), expected);
    // The account has the same shelf on a new device.
    freshSandbox();
    logInAsTheScreenDoes("test", "test123");
    syncsDone();
    EXPECT_EQ(shelfPageIds(), expected);
}

// A downloaded chapter read offline, the logout offline too, then the account's next login online: the
// page-read log the logout kept for the account goes up under its new key before its history is asked
// for, so the account's history on the service has the read, and the recent reads list shows it.
// Two devices of one account. A comic taken off the shelf on one stays off when the other, which still
// lists it as of its older add date, syncs its whole shelf: the newer record wins, on the service too.
TEST_F(BookshelfE2E, AComicTakenOffOnOneDeviceStaysOffWhenAnotherStillListingItSyncs) {
    const auto listed = [&](const std::string& id) {
        const auto ids = shelfPageIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // Device A: the comic goes on the account's shelf.
    logIn("vip", "vip123");
    AppGlobalData::shareAppGlobalData()->saveUser();
    collect("10009");
    ASSERT_TRUE(waitForPoolIdle(20));
    ASSERT_TRUE(listed("10009"));

    // Device B, the same account: the comic comes from the service, and is taken off there.
    useDevice(dir_ + "/device-b");
    logIn("vip", "vip123");
    AppGlobalData::shareAppGlobalData()->saveUser();
    ASSERT_TRUE(listed("10009"));
    auto page = openComic("10009");
    ASSERT_EQ(page->addCollectionButton->titleForState(kControlStateNormal), "取消收藏");
    page->addCollectionButton->sendActionsForControlEvents(kControlEventTouchUpInside);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !db->inMainGetBookshelfWithComicId(Value("10009")); }, 10));
    page.reset();
    nav->popToRootViewControllerAnimated(false);
    settle();
    ASSERT_TRUE(waitForPoolIdle(20));
    ASSERT_FALSE(listed("10009"));

    // Device A still lists it; its whole shelf goes up with the comic as an add of its older date.
    useDevice(home());
    ASSERT_TRUE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
    ASSERT_TRUE(listed("10009"));
    tab->contentView->cvc->synBookShelfToService();
    settle();
    ASSERT_TRUE(waitForPoolIdle(20));
    settle();
    EXPECT_FALSE(listed("10009")) << "the account's shelf the sync brings back has no such comic";

    // And the account on the service: a third device finds the comic off the shelf.
    useDevice(dir_ + "/device-c");
    logIn("vip", "vip123");
    EXPECT_FALSE(listed("10009")) << "an older add brought a removed comic back";
}

// An update of a comic whose chapter list carries an unreadable entry: the detail page keeps the comic it
// holds whole and shows the new chapter with it, saying the list was not read whole; the kept copy stays.
TEST_F(BookshelfE2E, ANewChapterShowsWhenTheUpdatesChapterListHasAnUnreadableEntry) {
    const std::string comic = "10006";
    ComicCache::resetForTests();  // the cache of this sandbox
    auto page = openComic(comic);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !page->chapterList().empty(); }, 20));
    const size_t before = page->comic1()->chapterList().size();
    page.reset();
    nav->popToRootViewControllerAnimated(false);
    settle();
    ASSERT_TRUE(ComicCache::shareComicCacheObj()->getComicWithComicId(comic)) << "the comic is kept whole";

    // The service now has a chapter more, and lists the first chapter's entry unreadably.
    kuvtest::ServiceProcess updated({"--damaged-update", comic});
    ASSERT_TRUE(updated.started());
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, updated.baseUrl());
    const std::string fresh = std::to_string(std::stoll(comic) * 1000 + int64_t(before) + 1);
    const auto rowIds = [&] {
        std::vector<std::string> ids;
        for (const auto& row : page->chapterList()) ids.push_back(row->chapterId().value_or(""));
        return ids;
    };
    page = openComic(comic);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return rowIds().size() == before + 1; }, 20))
        << "the new chapter shows beside the chapters kept";
    const auto ids = rowIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), fresh), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), comic + "001"), ids.end()) << "the unreadable entry's chapter stays";
    EXPECT_EQ(platform::StatusBarNotice::shared()->currentMessage(), ComicHomePageController2::kChaptersNotWholeText);
    auto kept = ComicCache::shareComicCacheObj()->getComicWithComicId(comic);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->chapterList().size(), before) << "a reply with an unreadable entry replaces no kept copy";
    EXPECT_EQ(kept->damagedChapterCount(), 0);
    page.reset();
    nav->popToRootViewControllerAnimated(false);
    settle();
    HttpClient::waitUntilIdle(10);
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service_->baseUrl());
    if (updated.stopWith(SIGTERM, 300) == -1) updated.stopWith(SIGKILL);
}

TEST_F(BookshelfE2E, AChapterReadOfflineReachesTheAccountsHistoryAtItsNextLogin) {
    logIn("vip", "vip123");
    auto page = openComic("10005");
    ASSERT_TRUE(page->comic1());
    ASSERT_GE(page->comic1()->chapterList().size(), 2u);
    const std::string chapter = page->comic1()->chapterList()[1]->chapterId().value_or("");
    nav->popToRootViewControllerAnimated(false);
    settle();
    // The chapter the account's history on the service names for the comic, or "".
    const auto readOnService = [&](const std::string& comicId) {
        auto history = HistoryService::init();
        history->setLogin(loginInUse());
        EXPECT_TRUE(sendAndWait(history));
        for (const auto& e : history->data()["data"]["returnData"].items())
            if (e["comic_id"].stringValue() == comicId) return e["last_read_chapter_id"].stringValue();
        return std::string();
    };
    ASSERT_EQ(readOnService("10005"), "");

    // The reader over the downloaded chapter, with no network: its pages, then its close.
    Reachability::forceStatus(NotReachable);
    for (const char* pageId : {"1", "2"})
        Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
            0, std::string("10005"), chapter, std::string(pageId), std::string(pageId) == "2", false, false, false);
    Utility::logoutCurrentUser();
    settle();
    ASSERT_TRUE(waitForPoolIdle(20));

    Reachability::forceStatus(ReachableViaWiFi);
    logIn("vip", "vip123");
    ASSERT_TRUE(waitForPoolIdle(20));
    EXPECT_EQ(readOnService("10005"), chapter);
    tab->selectedTabWithIndex(1);
    const auto listed = recentPageIds();
    EXPECT_NE(std::find(listed.begin(), listed.end(), "10005"), listed.end());
}

}  // namespace
}  // namespace e2e
