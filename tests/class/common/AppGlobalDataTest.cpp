#include "class/common/AppGlobalData.h"

#include "platform/foundation/DamagedFiles.h"

#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/store/BookshelfManager.h"
#include "class/model/User.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "class/common/TqAlertView.h"
#include "class/store/Faulter.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tests/support/ViewSearch.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "tests/support/FakeService.h"
#include "tests/class/common/StateTestSupport.h"
#include "tests/support/LoginKeyForTests.h"

using platform::files::exists;
using platform::files::read;
using platform::files::writeAtomic;

namespace {

class AppGlobalDataTest : public StateTest {};

TEST_F(AppGlobalDataTest, FirstLaunchGetsTheDefaultsAndWritesNothing) {
    platform::Device::setMachineIdentifier("iPhone6,2");
    auto data = AppGlobalData::shareAppGlobalData();
    auto status = data->appStatus();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->appOpenCount(), 0);
    EXPECT_EQ(status->fromAppStore(), 1);
    EXPECT_EQ(status->readStatus(), 1);
    EXPECT_EQ(status->sign(), "0");
    EXPECT_EQ(status->appHelpFirstPageCount(), 0);
    EXPECT_EQ(status->showComicGuideCount(), 0);
    EXPECT_EQ(status->is_month(), 0);
    EXPECT_EQ(status->deviceToken(), std::nullopt);
    EXPECT_EQ(status->deviceId(), platform::Device::persistentIdentifier());
    ASSERT_TRUE(status->bookshelfUpdateTime());
    EXPECT_NEAR(*status->bookshelfUpdateTime(), platform::now(), 5);

    auto user = data->user();
    ASSERT_NE(user, nullptr);
    EXPECT_FALSE(user->isLogin());
    EXPECT_EQ(user->userType(), 1);
    EXPECT_EQ(user->name(), std::nullopt);
    EXPECT_FALSE(data->isLogIn());
    EXPECT_TRUE(data->selectArray().empty());
    ASSERT_NE(data->bookshelfManager(), nullptr);
    EXPECT_TRUE(data->bookshelfManager()->getAllBookshelf().empty());
    EXPECT_EQ(data->logOutUser(), nullptr);

    // The launch archives the status record, not its creation.
    EXPECT_FALSE(exists(PersistenceManager::appStatusFile()));
    EXPECT_FALSE(exists(PersistenceManager::userFile()));
}

TEST_F(AppGlobalDataTest, OpenCountSurvivesRelaunches) {
    Utility::createUserDataDirectory();  // as the launch does first
    for (int launch = 1; launch <= 2; ++launch) {
        auto data = AppGlobalData::shareAppGlobalData();
        EXPECT_EQ(data->appStatus()->appOpenCount(), launch - 1);
        data->appStatus()->setAppOpenCount(data->appStatus()->appOpenCount() + 1);
        ASSERT_TRUE(data->saveAppStatus());
        relaunch();
    }
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->appStatus()->appOpenCount(), 2);
}

TEST_F(AppGlobalDataTest, AppStatusRoundTripsEveryField) {
    Utility::createUserDataDirectory();  // as the launch does first
    auto data = AppGlobalData::shareAppGlobalData();
    auto s = data->appStatus();
    s->setAppOpenCount(7);
    s->setAppHelpBookshelfCount(2);
    s->setAppHelpFirstPageCount(3);
    s->setAppHelpCommentCount(4);
    s->setBookshelfUpdateTime(1400000000.5);
    s->setDeviceId(std::string("DEVICE-1"));
    s->setFromAppStore(0);
    s->setShowComicGuideCount(5);
    s->setRankVersion(6);
    s->setAuto_update(1);
    s->setSign(std::string("1"));
    s->setIsSort(true);
    s->setReadStatus(3);
    s->setIs_month(1);
    s->setDeviceToken(std::string("tok"));
    ASSERT_TRUE(data->saveAppStatus());

    relaunch();
    auto r = AppGlobalData::shareAppGlobalData()->appStatus();
    EXPECT_EQ(r->appOpenCount(), 7);
    EXPECT_EQ(r->appHelpBookshelfCount(), 2);
    EXPECT_EQ(r->appHelpFirstPageCount(), 3);
    EXPECT_EQ(r->appHelpCommentCount(), 4);
    EXPECT_EQ(r->bookshelfUpdateTime(), 1400000000.5);
    EXPECT_EQ(r->deviceId(), "DEVICE-1");
    EXPECT_EQ(r->fromAppStore(), 0);
    EXPECT_EQ(r->showComicGuideCount(), 5);
    EXPECT_EQ(r->rankVersion(), 6);
    EXPECT_EQ(r->auto_update(), 1);
    EXPECT_EQ(r->sign(), "1");
    EXPECT_TRUE(r->isSort());
    EXPECT_EQ(r->readStatus(), 3);
    EXPECT_EQ(r->is_month(), 1);
    EXPECT_EQ(r->deviceToken(), "tok");

    // The stored form: integers as integers, isSort as a boolean, under the root key "AppStatus".
    platform::Value node = platform::KeyedArchive::unarchiveValueWithFile(PersistenceManager::appStatusFile(),
                                                                          "AppStatus");
    EXPECT_EQ(node["$class"], platform::Value("AppStatus"));
    EXPECT_TRUE(node["appOpenCount"].isInt());
    EXPECT_TRUE(node["isSort"].isBool());
}

// A damaged status starts from the defaults, but as a later launch (no second welcome, no first reader
// settings over the person's own), and what the file held is kept beside it.
TEST_F(AppGlobalDataTest, DamagedOrForeignStatusFilesReadAsDefaultsOfALaterLaunch) {
    const std::string damaged[] = {
        std::string("\x00\xff\x13garbage", 10),
        "{\"$archiver\":\"kuv\",\"$version\":1,\"$top\":{\"AppStatus\":",  // cut short
        "{\"$archiver\":\"kuv\",\"$version\":1,\"$top\":{\"User\":{\"$class\":\"User\"}}}",  // another key
        "{\"$archiver\":\"kuv\",\"$version\":1,\"$top\":{\"AppStatus\":{\"$class\":\"User\"}}}",  // another class
        "",
    };
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(bytes);
        relaunch();
        ASSERT_TRUE(platform::files::makeDirectories(platform::files::deletingLastPathComponent(
            PersistenceManager::appStatusFile())));
        ASSERT_TRUE(writeAtomic(PersistenceManager::appStatusFile(), bytes));
        EXPECT_EQ(AppGlobalData::loadAppStatus(), nullptr);
        auto status = AppGlobalData::shareAppGlobalData()->appStatus();
        EXPECT_EQ(status->appOpenCount(), 1);
        EXPECT_EQ(platform::files::read(PersistenceManager::appStatusFile() + platform::damagedfiles::kSuffix),
                  std::optional<std::string>(bytes));
        EXPECT_EQ(status->fromAppStore(), 1);
        EXPECT_EQ(status->readStatus(), 1);
        EXPECT_EQ(status->sign(), "0");
    }
}

TEST_F(AppGlobalDataTest, OlderStatusArchiveReadsMissingKeysAsEmptyAndNumbersAsText) {
    // An older archive without most keys, and "sign" stored as the number the server sent.
    platform::files::makeDirectories(platform::files::deletingLastPathComponent(PersistenceManager::appStatusFile()));
    ASSERT_TRUE(writeAtomic(PersistenceManager::appStatusFile(),
                            R"({"$archiver":"kuv","$version":1,"$top":{"AppStatus":)"
                            R"({"$class":"AppStatus","appOpenCount":3,"sign":1,"deviceId":12345}}})"));
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    EXPECT_EQ(status->appOpenCount(), 3);
    EXPECT_EQ(status->sign(), "1");
    EXPECT_EQ(status->deviceId(), "12345");
    // A restored record keeps what it has: no defaults are filled in.
    EXPECT_EQ(status->fromAppStore(), 0);
    EXPECT_EQ(status->readStatus(), 0);
    EXPECT_FALSE(status->isSort());
    EXPECT_EQ(status->bookshelfUpdateTime(), std::nullopt);
    EXPECT_EQ(status->deviceToken(), std::nullopt);
}

TEST_F(AppGlobalDataTest, StatusArchiveIsOwnerOnlyAndAFailedSaveKeepsTheOldOne) {
    Utility::createUserDataDirectory();  // as the launch does first
    auto data = AppGlobalData::shareAppGlobalData();
    data->appStatus()->setAppOpenCount(1);
    ASSERT_TRUE(data->saveAppStatus());
    EXPECT_EQ(modeOf(PersistenceManager::appStatusFile()), 0600u);
    std::string before = *read(PersistenceManager::appStatusFile());

    data->appStatus()->setAppOpenCount(2);
    data->appStatus()->setDeviceToken(std::string(4096, 't'));  // too large for the limit below
    EXPECT_FALSE(withFileSizeLimit([&] { return data->saveAppStatus(); }));
    EXPECT_EQ(read(PersistenceManager::appStatusFile()), before);
    EXPECT_EQ(AppGlobalData::loadAppStatus()->appOpenCount(), 2);  // as saved: kept for its next try
    platform::KeptWrites::resetForTests();                          // the next start reads the disk
    EXPECT_EQ(AppGlobalData::loadAppStatus()->appOpenCount(), 1);
}

// The status record and the user record saved while the disk is full are not dropped: the person is told
// once, both are kept and the program's last try writes them once there is room, with no later save.
TEST_F(AppGlobalDataTest, RecordsSavedOnAFullDiskAreToldKeptAndWrittenByTheLastTry) {
    Utility::createUserDataDirectory();  // as the launch does first
    auto window = platform::Window::create();  // the notice shows over the application's screen
    window->setRootViewController(platform::ViewController::create());
    window->makeKeyAndVisible();
    auto data = AppGlobalData::shareAppGlobalData();
    data->appStatus()->setAppOpenCount(1);
    ASSERT_TRUE(data->saveAppStatus());
    data->appStatus()->setAppOpenCount(2);
    data->appStatus()->setDeviceToken(std::string(4096, 't'));  // too large for the limit below
    data->user()->setKey(kuvtest::loginKey(std::string("k1")));
    data->user()->setUserId(std::string("42"));
    data->user()->setUserName(std::string(2048, 'n'));
    EXPECT_FALSE(withFileSizeLimit([&] { return data->saveAppStatus() || data->saveUser(); }));
    // Neither is on the disk; both read as saved.
    const auto onDisk = platform::KeyedArchive::unarchiveObjectWithFile<AppStatus>(PersistenceManager::appStatusFile(), "AppStatus");
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->appOpenCount(), 1);
    EXPECT_FALSE(platform::files::exists(PersistenceManager::userFile()));
    EXPECT_EQ(AppGlobalData::loadAppStatus()->appOpenCount(), 2);
    EXPECT_TRUE(AppGlobalData::loadUser());

    auto notices = [] {
        std::vector<std::string> out;
        std::vector<std::shared_ptr<TqAlertView>> shown;
        for (const auto& w : platform::Window::windows()) kuvtest::collectViews(w, shown);
        for (const auto& a : shown) out.push_back(a->alertTitleLabel()->text() + "|" + a->alertContentLabel()->text());
        return out;
    };
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !notices().empty(); }, 5));
    EXPECT_EQ(notices(), std::vector<std::string>{std::string("提示|") + Faulter::kSaveFailedNotice});

    DatabaseManager2::writeKeptChangesBeforeExit();  // the program's end, the disk no longer full
    relaunch();
    EXPECT_FALSE(platform::KeptWrites::leftByLastRun());
    auto again = AppGlobalData::shareAppGlobalData();
    EXPECT_EQ(again->appStatus()->appOpenCount(), 2);
    EXPECT_EQ(again->appStatus()->deviceToken().value_or("").size(), 4096u);
    EXPECT_EQ(again->user()->userId(), "42");
    EXPECT_EQ(again->user()->userName().value_or("").size(), 2048u);
    platform::Window::resetAll();
}

TEST_F(AppGlobalDataTest, SavedUserComesBackAtRelaunch) {
    Utility::createUserDataDirectory();  // as the launch does first
    auto data = AppGlobalData::shareAppGlobalData();
    data->user()->setKey(kuvtest::loginKey(std::string("k1")));
    data->user()->setUserType(6);
    data->user()->setUserId(std::string("42"));
    ASSERT_TRUE(data->saveUser());
    relaunch();
    auto again = AppGlobalData::shareAppGlobalData();
    EXPECT_TRUE(again->isLogIn());
    EXPECT_EQ(again->user()->key(), "k1");
    EXPECT_EQ(again->user()->userType(), 6);
    EXPECT_EQ(again->user()->userId(), "42");
    // A login kept from before the store named whose shelf it holds: it is this account's, so its rows
    // stay its own should its login file be damaged later. A name kept already stands.
    EXPECT_EQ(DatabaseManager2::accountOfShelfOnDevice(), "42");
    DatabaseManager2::setAccountOfShelfOnDevice("41");
    relaunch();
    AppGlobalData::shareAppGlobalData();
    EXPECT_EQ(DatabaseManager2::accountOfShelfOnDevice(), "41");
}

TEST_F(AppGlobalDataTest, ClearPasswordFromAnOlderFileIsScrubbedAtLoad) {
    auto old = User::init();
    old->setKey(kuvtest::loginKey(std::string("k")));
    platform::files::makeDirectories(platform::files::deletingLastPathComponent(PersistenceManager::userFile()));
    // What an older build wrote: the password in clear under "password".
    platform::Coder top;
    platform::Value node = platform::Coder::recordNode(*old);
    node.set("password", "hunter2");
    top.encodeValue(node, "User");
    ASSERT_TRUE(writeAtomic(PersistenceManager::userFile(), platform::KeyedArchive::finish(top)));
    ASSERT_NE(read(PersistenceManager::userFile())->find("hunter2"), std::string::npos);

    auto data = AppGlobalData::shareAppGlobalData();
    // The login screen still shows it in this session, but the file no longer holds it.
    EXPECT_EQ(data->user()->str_passWord(), "hunter2");
    EXPECT_EQ(read(PersistenceManager::userFile())->find("hunter2"), std::string::npos);
    EXPECT_EQ(modeOf(PersistenceManager::userFile()), 0600u);
    EXPECT_EQ(AppGlobalData::loadUser()->key(), "k");
}

TEST_F(AppGlobalDataTest, ShelfSyncIsDueOnlyForALoggedInUserAfterSixHoursWithANetwork) {
    struct Case {
        const char* name;
        std::optional<std::string> key;  // none: logged out
        double age;
        int network;
        bool due;
    };
    const Case cases[] = {
        {"exactly six hours", "key", 21600, platform::ReachableViaWiFi, false},
        {"one second more", "key", 21601, platform::ReachableViaWiFi, true},
        {"over mobile data", "key", 21601, platform::ReachableViaWWAN, true},
        {"without a network", "key", 21601, platform::NotReachable, false},
        {"logged out, a week ago", std::nullopt, 604800, platform::ReachableViaWiFi, false},
        {"logged in with an empty key", "", 86400, platform::ReachableViaWiFi, true},
    };
    // Time stands still, so the method sees the same age as the check; the queue is held still too:
    // what the method queues is counted, then dropped unrun (no service answers here).
    auto queue = PersistenceManager::sharePersistenceManagerObj()->databaseManager2()->backgroundTaskQueue();
    ASSERT_NE(queue, nullptr);
    platform::RunLoop::main().useManualClock();
    queue->setSuspended(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        auto data = AppGlobalData::shareAppGlobalData();
        data->user()->setKey(kuvtest::loginKey(c.key));
        double now = platform::now();
        data->appStatus()->setBookshelfUpdateTime(now - c.age);
        platform::Reachability::forceStatus(c.network);
        EXPECT_EQ(data->isBookShelfSyncDue(now), c.due);
        data->updateBookShelfMethod();
        // The shelf task and the history task, or nothing.
        EXPECT_EQ(queue->operationCount(), c.due ? 2u : 0u);
        queue->cancelAllOperations();
        queue->setSuspended(false);
        queue->waitUntilAllOperationsAreFinished();
        queue->setSuspended(true);
        // The stamp belongs to the shelf sync itself.
        EXPECT_EQ(data->appStatus()->bookshelfUpdateTime(), now - c.age);
    }
    queue->setSuspended(false);
    platform::RunLoop::main().useRealClock();
}

// The service stopped behind a host that still answers: the launch's shelf sync is not queued (it
// would only fail) and the stamp stays, so it is due again as soon as the service is back.
TEST_F(AppGlobalDataTest, ShelfSyncWaitsWhileTheServiceRefusesAndIsDueOnceItIsBack) {
    auto service = std::make_unique<kuvtest::FakeService>();
    const int port = service->port();
    const std::string base = service->baseURL();
    ScopedEnv api(SystemConfig::kApiBaseEnv, (base + "/").c_str());
    auto queue = PersistenceManager::sharePersistenceManagerObj()->databaseManager2()->backgroundTaskQueue();
    ASSERT_NE(queue, nullptr);
    queue->setSuspended(true);
    auto data = AppGlobalData::shareAppGlobalData();
    data->user()->setKey(kuvtest::loginKey(std::string("key")));
    const double stamp = platform::now() - 2 * AppGlobalData::kBookShelfSyncInterval;
    data->appStatus()->setBookshelfUpdateTime(stamp);

    service.reset();
    ASSERT_FALSE(platform::HttpClient::sendSync(platform::HttpRequest::get(base + "/v3/x")).ok());
    data->updateBookShelfMethod();
    EXPECT_EQ(queue->operationCount(), 0u);
    EXPECT_EQ(data->appStatus()->bookshelfUpdateTime(), stamp);

    kuvtest::FakeService back(port);
    ASSERT_TRUE(back.isRunning());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return data->isBookShelfSyncDue(); }, 10));
    data->updateBookShelfMethod();
    EXPECT_EQ(queue->operationCount(), 2u);
    // Dropped unrun: the sync itself is the shelf's tests' business.
    queue->cancelAllOperations();
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
}

TEST_F(AppGlobalDataTest, WeeklyReminderReplacesTheEarlierSchedule) {
    auto& app = platform::Application::sharedApplication();
    platform::LocalNotification other;
    other.alertBody = "something else";
    app.scheduleLocalNotification(other);

    auto data = AppGlobalData::shareAppGlobalData();
    double before = platform::now();
    data->checkLocalNotification();
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return app.scheduledLocalNotifications().size() == 1 &&
                     app.scheduledLocalNotifications()[0].alertBody != "something else"; }));
    const platform::LocalNotification first = app.scheduledLocalNotifications()[0];
    EXPECT_EQ(first.alertBody, "主银，你已经七天木有搭理伦家啦，快来给书架扫扫灰吧~");
    EXPECT_GE(first.fireDate, before + 604800);
    EXPECT_LE(first.fireDate, platform::now() + 604800);
    EXPECT_EQ(first.repeatInterval, platform::CalendarUnit::Week);
    EXPECT_EQ(first.applicationIconBadgeNumber, 1);
    EXPECT_EQ(first.soundName, AppGlobalData::kDefaultSoundName);
    EXPECT_FALSE(first.timeZone.empty());
    EXPECT_EQ(first.userInfo, platform::Value::map({{"local", "kuv"}}));

    // Received again, from a worker thread: still one reminder, seven days from the new moment.
    platform::dispatchGlobal([data] { data->checkLocalNotification(); });
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return app.scheduledLocalNotifications().size() == 1 &&
                     app.scheduledLocalNotifications()[0].fireDate > first.fireDate; }));
}

TEST_F(AppGlobalDataTest, LoadingGifIsReadInTheBackground) {
    std::string resources = dir_ + "/resources";
    ASSERT_TRUE(platform::files::makeDirectories(resources));
    ASSERT_TRUE(writeAtomic(resources + "/loadingGif.gif", "GIF89a-bytes"));
    platform::Bundle::setResourcesPath(resources);
    auto data = AppGlobalData::shareAppGlobalData();
    platform::waitForPoolIdle();
    EXPECT_EQ(data->gifData(), "GIF89a-bytes");

    // Without the resource it stays empty.
    platform::Bundle::setResourcesPath(dir_ + "/nowhere");
    relaunch();
    auto again = AppGlobalData::shareAppGlobalData();
    platform::waitForPoolIdle();
    EXPECT_EQ(again->gifData(), std::nullopt);
    platform::Bundle::setResourcesPath("");
}

}  // namespace
