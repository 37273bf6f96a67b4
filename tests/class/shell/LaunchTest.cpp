// The launch sequence as a first and a later start of the program would run it, headless.
#include <sys/resource.h>

#include <cmath>
#include <csignal>

#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"
#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "class/model/Page1.h"
#include "class/model/Comic1.h"
#include "class/model/Chapter1.h"
#include "class/store/ReadHistory.h"
#include "class/store/SaveReadHistoryTask.h"
#include "class/store/Faulter.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/foundation/Text.h"
#include "class/common/Notices.h"
#include "class/bookcity/BookCityViewController.h"
#include "class/bookcity/SpecialComicViewController.h"
#include "class/model/AppStatus.h"
#include "class/common/TqAlertView.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/library/MyCollectionViewController.h"
#include "class/model/User.h"
#include "class/more/MoreViewController.h"
#include "class/service/AutoLoginService.h"
#include "class/store/AccountSyncTask.h"
#include "class/store/Bookshelf.h"
#include "class/store/Bookshelf1.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/media/Image.h"
#include "platform/render/Snapshot.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/PushSdk.h"
#include "platform/sdk/WechatApi.h"
#include "platform/sdk/WeiboSdk.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/ScrollView.h"
#include "tests/class/shell/ShellTestSupport.h"
#include "tests/support/ViewSearch.h"
#include "tests/support/LoginKeyForTests.h"

using namespace platform;

namespace {

class LaunchTest : public ShellTest {
protected:
    // Whether an alert of the app's own saying `text` is on screen.
    static bool alertSaying(const std::string& text) {
        std::vector<std::shared_ptr<TqAlertView>> shown;
        for (const auto& w : Window::windows()) kuvtest::collectViews(w, shown);
        for (const auto& a : shown)
            if (a->alertContentLabel()->text() == text) return true;
        return false;
    }
};

TEST_F(LaunchTest, FirstLaunchOnAnEmptySandbox) {
    const auto before = directoriesUnder(home());
    auto app = launch();
    platform::waitForPoolIdle();  // the launch's own job beside it

    // Exactly the directory tree of the start-up, nothing else.
    std::set<std::string> made;
    for (const auto& d : directoriesUnder(home()))
        if (!before.count(d)) made.insert(d);
    const std::string id = Bundle::identifier();
    EXPECT_EQ(made, (std::set<std::string>{
                        "Documents/" + id,
                        "Documents/" + id + "/userData",
                        "Library/Application Support/" + id,
                        "Library/Application Support/" + id + "/SupportData",
                        "Library/Application Support/" + id + "/SupportData/ComicBook",
                        // The book city's boutique page reads its cached front page through the
                        // comic cache, which makes its directories when first used.
                        "Library/Caches/appCache",
                        "Library/Caches/appCache/chapter",
                        "Library/Caches/appCache/comic",
                    }));

    // The welcome screen over the tab shell, in the key window.
    auto window = app->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Window::keyWindow(), window);
    EXPECT_EQ(window->backgroundColor(), Color::black());
    ASSERT_EQ(window->rootViewController(), app->taviTabBarController());
    auto welcome = app->welcomeViewController();
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->delegate(), app);
    const auto& layers = window->subviews();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0], app->taviTabBarController()->view());
    EXPECT_EQ(layers[1], welcome->view());
    EXPECT_EQ(welcome->view()->frame(), Screen::mainScreen().bounds());
    EXPECT_EQ(welcome->imageView()->image()->name(), "welcome_6");
    EXPECT_FALSE(welcome->imageView()->image()->isEmpty());
    EXPECT_EQ(welcome->welcomeScrollView()->contentSize().width, 3 * Screen::mainScreen().bounds().width());
    EXPECT_TRUE(welcome->welcomeScrollView()->isPagingEnabled());

    // The count of this launch is archived, and the reader's first settings are written through.
    auto stored = AppGlobalData::loadAppStatus();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->appOpenCount(), 1);
    EXPECT_EQ(stored->readStatus(), 1);
    EXPECT_EQ(app->appStatus(), AppGlobalData::shareAppGlobalData()->appStatus());
    UserConfig::resetForTests();
    UserDefaults::standard().reloadForTests();
    auto config = UserConfig::shareUserConfigInstance();
    EXPECT_DOUBLE_EQ(config->luminanceValue(), double(0.2f));
    EXPECT_TRUE(config->isVerticalScreen());
    EXPECT_TRUE(config->isJuanZhiModel());

    // Logged out: the version check goes, the auto-login and the advertisement do not.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return requestsTo(kVersionPath) == 1; }, 10));
    EXPECT_EQ(requestsTo(kAutoLoginPath), 0u);
    EXPECT_EQ(requestsTo(kLaunchAdPath), 0u);
    EXPECT_FALSE(app->launchAdRequested());

    EXPECT_EQ(app->dlm(), DownloadManagerTwo::shareDownloadManagerObj());
    EXPECT_NE(app->serialQueue(), nullptr);
    EXPECT_NEAR(app->intoTime(), platform::now(), 30);
    EXPECT_FALSE(app->isPaying());
    EXPECT_EQ(app->paState(), 0);
    EXPECT_EQ(app->comicShareType(), 0);
    ASSERT_NE(app->reachability(), nullptr);
    EXPECT_TRUE(app->reachability()->isNotifying());
}

TEST_F(LaunchTest, TheLaunchOpensTheRecordStoreInTheUserDataDirectory) {
    const std::string file = PersistenceManager::dbFile();
    EXPECT_EQ(file, Utility::userDataDirectory() + "kuv.sqlite");
    ASSERT_FALSE(files::exists(file));
    launch();
    EXPECT_TRUE(files::exists(file));  // before anything asked the store for a record
    auto coordinator = DatabaseManager2::persistentStoreCoordinator();
    EXPECT_TRUE(coordinator->hasStore());
    EXPECT_EQ(coordinator->storePath(), file);
}

TEST_F(LaunchTest, ChapterRepliesOlderThanAWeekArePurgedBesideTheLaunch) {
    const std::string dir = Utility::chapterJsonCacheDirectory();
    ASSERT_TRUE(files::makeDirectories(dir + "/12"));
    ASSERT_TRUE(files::makeDirectories(dir + "/13"));
    ASSERT_TRUE(files::writeAtomic(dir + "/12/100", "{}"));
    ASSERT_TRUE(files::writeAtomic(dir + "/13/200", "{}"));
    // Comic 12's replies are eight days old.
    const double eightDaysAgo = platform::now() - 8 * 86400;
    ASSERT_TRUE(files::setModified(dir + "/12/100", eightDaysAgo));
    ASSERT_TRUE(files::setModified(dir + "/12", eightDaysAgo));
    launch();
    platform::waitForPoolIdle();
    EXPECT_FALSE(files::exists(dir + "/12/100"));
    EXPECT_TRUE(files::exists(dir + "/13/200"));
}

TEST_F(LaunchTest, TheTabShellHoldsTheFourTabsInOrder) {
    auto app = launch();
    auto tabs = app->taviTabBarController();
    ASSERT_NE(tabs, nullptr);
    const auto& controllers = tabs->viewControllers();
    ASSERT_EQ(controllers.size(), 4u);
    EXPECT_EQ(controllers[0], app->v11());
    EXPECT_EQ(controllers[1], app->v22());
    std::vector<std::shared_ptr<ViewController>> roots;
    for (auto& c : controllers) {
        auto nav = std::dynamic_pointer_cast<NavigationController>(c);
        ASSERT_NE(nav, nullptr);
        EXPECT_TRUE(nav->isNavigationBarHidden());
        roots.push_back(nav->viewControllers().front());
    }
    auto bookCity = std::dynamic_pointer_cast<BookCityViewController>(roots[0]);
    auto shelf = std::dynamic_pointer_cast<MyCollectionViewController>(roots[1]);
    ASSERT_NE(bookCity, nullptr);
    ASSERT_NE(shelf, nullptr);
    EXPECT_EQ(bookCity->tabIndex(), 0);
    EXPECT_EQ(shelf->tabIndex(), 0);
    EXPECT_NE(std::dynamic_pointer_cast<SpecialComicViewController>(roots[2]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<MoreViewController>(roots[3]), nullptr);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_TRUE(tabs->tabBar()->backgroundColor().isClear());

    const std::vector<std::map<std::string, std::string>> images{
        {{"Default", "tabbar_comic_normal.png"}, {"Highlighted", "tabbar_comic_selected.png"},
         {"Seleted", "tabbar_comic_selected.png"}},
        {{"Default", "tabbar_collection_normal.png"}, {"Highlighted", "tabbar_collection_selected.png"},
         {"Seleted", "tabbar_collection_selected.png"}},
        {{"Default", "tabbar_Special_normal"}, {"Highlighted", "tabbar_Special_selected.png"},
         {"Seleted", "tabbar_Special_selected.png"}},
        {{"Default", "tabbar_mine_normal"}, {"Highlighted", "tabbar_mine_selected.png"},
         {"Seleted", "tabbar_mine_selected.png"}},
    };
    for (long i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto button = tabs->buttonAtIndex(i);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->imageNames(), images[size_t(i)]);
        // Every picture of the bar is in the package.
        ASSERT_NE(button->imageForState(kControlStateNormal), nullptr);
        EXPECT_FALSE(button->imageForState(kControlStateNormal)->isEmpty());
    }
    // Past the welcome screen, a tap on the bookshelf button shows the bookshelf tab.
    app->showHomePage(*app->welcomeViewController());
    tabs->buttonAtIndex(1)->simulateTap();
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_TRUE(shelf->isViewLoaded());
}

TEST_F(LaunchTest, TheOutsideSdksStartWithTheirKeys) {
    auto app = launch();
    EXPECT_EQ(WechatApi::registeredAppId(), AppDelegate::kWechatAppId);
    EXPECT_TRUE(AnalyticsSdk::isStarted());
    EXPECT_EQ(AnalyticsSdk::appKey(), AppDelegate::kAppKey);
    EXPECT_TRUE(WeiboSdk::isDebugMode());
    EXPECT_EQ(WeiboSdk::registeredAppKey(), AppDelegate::kWeiboAppKey);
    EXPECT_TRUE(SecondAnalyticsSdk::isStarted());
    EXPECT_EQ(SecondAnalyticsSdk::channel(), "Kuv");
    // The push SDK starts from the launch's background job, back on the main thread; a system before
    // 8.0 registers plain types.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return PushSdk::isStarted(); }, 10));
    EXPECT_EQ(PushSdk::registeredTypes(), 7u);
    EXPECT_TRUE(PushSdk::registeredCategories().empty());

    // The install-tracking ping: device name escaped, the fields in order, idfa empty.
    const std::string pingPath = std::string("/ping/") + AppDelegate::kAppKey + "/";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return requestsTo(pingPath) == 1; }, 10));
    for (const auto& r : fake_->requests()) {
        if (r.path != pingPath) continue;
        ASSERT_EQ(r.queryParams.size(), 4u);
        EXPECT_EQ(r.queryParams[0].first, "devicename");
        EXPECT_EQ(r.queryParams[0].second, Device::name());
        EXPECT_EQ(r.queryParams[1].first, "mac");
        EXPECT_EQ(r.queryParams[2], (std::pair<std::string, std::string>{"idfa", ""}));
        EXPECT_EQ(r.queryParams[3], (std::pair<std::string, std::string>{"idfv", Device::identifierForVendor()}));
    }
}

TEST_F(LaunchTest, FromSystem8PushRegistersTheOneCategory) {
    Device::setSystemVersion("8.1");
    launch();
    ASSERT_TRUE(RunLoop::main().runUntil([] { return !PushSdk::registeredCategories().empty(); }, 10));
    EXPECT_EQ(PushSdk::registeredTypes(), 7u);
    const auto categories = PushSdk::registeredCategories();
    ASSERT_EQ(categories.size(), 1u);
    const auto& category = categories[0];
    EXPECT_EQ(category.identifier, "category1");
    ASSERT_EQ(category.actions.size(), 2u);
    EXPECT_EQ(category.actions[0].identifier, "action1_identifier");
    EXPECT_EQ(category.actions[0].title, "Accept");
    EXPECT_TRUE(category.actions[0].activatesInForeground);
    EXPECT_EQ(category.actions[1].identifier, "action2_identifier");
    EXPECT_EQ(category.actions[1].title, "Reject");
    EXPECT_FALSE(category.actions[1].activatesInForeground);
    EXPECT_TRUE(category.actions[1].authenticationRequired);
    EXPECT_TRUE(category.actions[1].destructive);
}

TEST_F(LaunchTest, SecondLaunchCountsTwoAndAsksForTheAdvertisement) {
    launch();
    auto app = relaunch();
    EXPECT_EQ(AppGlobalData::loadAppStatus()->appOpenCount(), 2);
    EXPECT_EQ(app->welcomeViewController(), nullptr);
    // The tab shell and the advertisement's screen, kept hidden: the service has no advertisement.
    ASSERT_EQ(app->window()->subviews().size(), 2u);
    EXPECT_EQ(app->window()->subviews()[1], app->adViewController()->view());
    EXPECT_TRUE(app->window()->subviews()[1]->isHidden());
    // The advertisement's request ran inside the launch: a plain GET without the common query.
    EXPECT_TRUE(app->launchAdRequested());
    ASSERT_EQ(requestsTo(kLaunchAdPath), 1u);
    for (const auto& r : fake_->requests())
        if (r.path == kLaunchAdPath) {
            EXPECT_EQ(r.method, "GET");
            EXPECT_EQ(r.query, "");
        }
    EXPECT_EQ(app->launchAdReply()["data"]["stateCode"].intValue(), -1);
    // The first launch's reader settings stay as the user may have changed them since.
    auto config = UserConfig::shareUserConfigInstance();
    EXPECT_DOUBLE_EQ(config->luminanceValue(), double(0.2f));
    config->setLuminanceValue(0.7);
    app = relaunch();
    EXPECT_EQ(AppGlobalData::loadAppStatus()->appOpenCount(), 3);
    EXPECT_DOUBLE_EQ(UserConfig::shareUserConfigInstance()->luminanceValue(), double(0.7f));
}

// A run whose record could not be written up to its end (the disk full through the last try) leaves that
// known: the next start tells the person, once. A run whose failed write went through before it ended
// leaves nothing to tell.
TEST_F(LaunchTest, AChangeTheLastRunCouldNotWriteIsToldAtTheNextStart) {
    auto told = [] {
        std::vector<std::shared_ptr<TqAlertView>> shown;
        for (const auto& w : Window::windows()) kuvtest::collectViews(w, shown);
        for (const auto& a : shown)
            if (a->alertContentLabel()->text() == AppDelegate::kUnkeptAtLastEndText)
                return a->alertTitleLabel()->text() == "提示";
        return false;
    };
    for (const bool roomBeforeTheEnd : {false, true}) {
        SCOPED_TRACE(roomBeforeTheEnd ? "room before the end" : "full to the end");
        launch();
        auto status = AppGlobalData::shareAppGlobalData()->appStatus();
        status->setDeviceToken(std::string(4096, 't'));  // more than the limit below lets a file hold
        {
            struct rlimit saved {};
            ::getrlimit(RLIMIT_FSIZE, &saved);
            auto previous = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = saved;
            small.rlim_cur = 1024;
            ::setrlimit(RLIMIT_FSIZE, &small);
            EXPECT_FALSE(AppGlobalData::shareAppGlobalData()->saveAppStatus());
            if (!roomBeforeTheEnd) {
                DatabaseManager2::writeKeptChangesBeforeExit();  // the end's last try, the disk still full
                endProcess();
            }
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        }
        if (roomBeforeTheEnd) {
            DatabaseManager2::writeKeptChangesBeforeExit();
            endProcess();
        }
        newProcess();
        launch();
        RunLoop::main().runPending();
        EXPECT_EQ(told(), !roomBeforeTheEnd);
        relaunch();
        RunLoop::main().runPending();
        EXPECT_FALSE(told());
        endProcess();
        newProcess();
    }
}

// A stored login that cannot be read (a damaged file) logs the person out with a word, once, and what is
// left of the file is kept beside it rather than written over.
TEST_F(LaunchTest, ADamagedLoginRecordIsToldAndKeptBeside) {
    auto told = [] { return alertSaying(AppDelegate::kLoginUnreadableText); };
    launch();
    RunLoop::main().runPending();
    EXPECT_FALSE(told());
    const std::string file = PersistenceManager::userFile();
    const std::string damaged = "\x01\x02not an archive";
    ASSERT_TRUE(platform::files::writeAtomic(file, damaged));
    relaunch();
    RunLoop::main().runPending();
    EXPECT_TRUE(told());
    // The settings were read whole: only the login's notice is given.
    EXPECT_FALSE(alertSaying(AppDelegate::kSettingsUnreadableText));
    EXPECT_FALSE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
    EXPECT_EQ(platform::files::read(file + AppGlobalData::kDamagedUserFileSuffix), std::optional<std::string>(damaged));
    AppGlobalData::shareAppGlobalData()->saveUser();
    relaunch();
    RunLoop::main().runPending();
    EXPECT_FALSE(told());
}

// The login that cannot be read ends as every account ends: the pages it read, still collecting, are kept
// for the account whose shelf the device holds (the login's own id is lost with the file), and go up
// under that account's key at its next login, never under another's.
TEST_F(LaunchTest, ADamagedLoginsPagesReadAreKeptForItsAccountAndSentAtItsNextLogin) {
    constexpr const char* kLogPath = "/v3/app/ios/phone/read/memberReadLog";
    fake_->on("POST", kLogPath, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1}})"));
    launch();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setUserId(std::string("901"));
    user->setKey(kuvtest::loginKey(std::string("key-901")));
    AppGlobalData::shareAppGlobalData()->saveUser();
    relaunch();  // the stored login names the account of the shelf
    ASSERT_EQ(DatabaseManager2::accountOfShelfOnDevice(), "901");
    Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
        0, std::string("5"), std::string("12"), std::string("p&1"), false, false, false, true);
    platform::waitForPoolIdle(10);
    ASSERT_TRUE(platform::files::exists(PersistenceManager::comicReadHistory()));

    ASSERT_TRUE(platform::files::writeAtomic(PersistenceManager::userFile(), "\x01\x02not an archive"));
    relaunch();
    platform::waitForPoolIdle(10);
    EXPECT_FALSE(platform::files::exists(PersistenceManager::comicReadHistory()));
    EXPECT_EQ(requestsTo(kLogPath), 0u);  // no key to send it with

    // Another account reads and uploads: its own pages only.
    auto other = AppGlobalData::shareAppGlobalData()->user();
    other->setUserId(std::string("902"));
    other->setKey(kuvtest::loginKey(std::string("key-902")));
    Utility::sendReadLogKeptForAccount("902", Login(LoginGeneration::current(), std::string("key-902"), std::string("902")));
    platform::waitForPoolIdle(10);
    EXPECT_EQ(requestsTo(kLogPath), 0u);

    // The account logs in again: what it read goes up under its key.
    Utility::sendReadLogKeptForAccount("901", Login(LoginGeneration::current(), std::string("key-901-again"), std::string("901")));
    platform::waitForPoolIdle(10);
    ASSERT_EQ(requestsTo(kLogPath), 1u);
    const auto sent = fake_->lastRequest(kLogPath);
    EXPECT_EQ(sent.formField("key"), "key-901-again");
    const auto json = platform::text::base64Decode(sent.formField("image_ids"));
    ASSERT_TRUE(json);
    EXPECT_EQ(Value::parseJSON(*json)["m5"]["cps"]["c12"]["ids"], Value::list({"p&1"}));
}

// The disk fills while the person reads and stays full to the end (no byte and no new file left). With
// the reserve the launch set aside, the pages read, the place and the shelf change are on the disk at
// the next start, which has nothing to tell; without it (no room for one at the launch) the next start
// says that changes were lost.
TEST_F(LaunchTest, ADiskThatFillsWhileReadingLosesNothingOrTheNextStartSaysSo) {
    for (const bool reserve : {true, false}) {
        SCOPED_TRACE(reserve ? "with the reserve" : "without a reserve");
        if (!reserve) platform::files::setDiskForTests(platform::files::TestDisk{1024, 1000});
        launch();
        EXPECT_EQ(KeptWrites::reserveInPlace(), reserve);
        // The store shares the disk: its saves fail while the disk has no room for its journal.
        Faulter::setSaveFunctionForTests([](platform::ManagedObjectContext& context) {
            if (!context.parentContext() && platform::files::freeSpace(platform::Sandbox::root()) < 256 * 1024)
                return platform::StoreError::make(platform::StoreError::Code::SQLite, "database or disk is full");
            return context.save();
        });
        platform::files::setDiskForTests(platform::files::TestDisk{0, 0});

        AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey(std::string("K")));  // in memory only
        // The pages first: the disk is full for them before anything else has failed.
        for (const char* p : {"p1", "p2", "p3"})
            Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
                0, std::string("62"), std::string("6201"), std::string(p), false, false, false, false);
        platform::waitForPoolIdle(10);
        auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
        auto shelved = std::make_shared<Bookshelf1>();
        shelved->comicId = "61";
        shelved->comicName = "满盘 & \"漫画\"";
        db->inMainAddBookshelfWithBookshelfList({shelved});
        auto comic = Comic1::init();
        comic->setComicId(std::string("62"));
        auto chapter = Chapter1::init();
        chapter->setChapterId(std::string("6201"));
        auto page = Page1::init();
        page->setPageId(std::string("p1"));
        page->setIndex(1);
        db->backgroundTaskQueue()->addOperation(SaveReadHistoryTask::initWithComic_andChapter_andPage(comic, chapter, page));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return db->backgroundTaskQueue()->operationCount() == 0; }, 10));
        platform::waitForPoolIdle(10);
        RunLoop::main().runPending();
        EXPECT_TRUE(alertSaying(Faulter::kSaveFailedNotice));

        // The end, the disk still full; the next start finds what the disk holds.
        DatabaseManager2::writeKeptChangesBeforeExit();
        platform::waitForPoolIdle(10);
        endProcess();
        Faulter::setSaveFunctionForTests({});
        platform::files::setDiskForTests(std::nullopt);
        newProcess();
        launch();
        RunLoop::main().runPending();
        EXPECT_EQ(alertSaying(AppDelegate::kUnkeptAtLastEndText), !reserve);
        if (reserve) {
            auto db2 = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
            EXPECT_TRUE(db2->inMainGetBookshelfWithComicId(Value("61")));
            const Value log = PersistenceManager::loadValueWithKey_fromFile("readHis", PersistenceManager::comicReadHistory());
            EXPECT_EQ(log["m62"]["cps"]["c6201"]["ids"], Value::list({"p1", "p2", "p3"}));
            auto psc = platform::PersistentStoreCoordinator::create(DatabaseManager2::managedObjectModel());
            ASSERT_FALSE(psc->addSQLiteStore(PersistenceManager::dbFile()).failed());
            auto root = platform::ManagedObjectContext::create(platform::ConcurrencyType::PrivateQueue);
            root->setPersistentStoreCoordinator(psc);
            bool placed = false;
            for (const auto& o : root->executeFetchRequest(*platform::FetchRequest::fetchRequestWithEntityName("ReadHistory")).objects)
                if (auto r = std::dynamic_pointer_cast<ReadHistory>(o); r && r->comicId() == "62") placed = true;
            EXPECT_TRUE(placed);
        }
        endProcess();
        platform::files::removeAll(home());
        newProcess();
        platform::Sandbox::setRoot(home());
        newProcess();
    }
}

// A file of ours found damaged after the launch (here the application's status, damaged under a
// running program and come to by its next save) is told when it is kept beside, as the launch tells one,
// and once: the saves after it say nothing more.
TEST_F(LaunchTest, AFileFoundDamagedAfterTheLaunchIsToldWhenKeptAndOnce) {
    auto toldCount = [] {
        std::vector<std::shared_ptr<TqAlertView>> shown;
        for (const auto& w : Window::windows()) kuvtest::collectViews(w, shown);
        return std::count_if(shown.begin(), shown.end(), [](const auto& a) {
            return a->alertContentLabel()->text() == AppDelegate::kSettingsUnreadableText;
        });
    };
    launch();
    RunLoop::main().runPending();
    ASSERT_EQ(toldCount(), 0);
    const std::string file = PersistenceManager::appStatusFile();
    const std::string damaged = "\x02status & \"count\"";
    ASSERT_TRUE(platform::files::writeAtomic(file, damaged));
    ASSERT_TRUE(AppGlobalData::shareAppGlobalData()->saveAppStatus());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return toldCount() > 0; }, 5));
    EXPECT_EQ(platform::files::read(file + platform::damagedfiles::kSuffix), std::optional<std::string>(damaged));
    AppGlobalData::shareAppGlobalData()->saveAppStatus();
    AppGlobalData::shareAppGlobalData()->saveAppStatus();
    RunLoop::main().runPending();
    EXPECT_EQ(toldCount(), 1);
}

// Settings that cannot be read (a damaged file: the kept records and open orders are in it too) start
// anew with a word, once, and what is left of the file is kept beside it rather than written over.
TEST_F(LaunchTest, DamagedSettingsAreToldOnceAndKeptBeside) {
    auto told = [] { return alertSaying(AppDelegate::kSettingsUnreadableText); };
    launch();
    RunLoop::main().runPending();
    EXPECT_FALSE(told());
    const std::string file = platform::UserDefaults::standard().path();
    const std::string damaged = "{\"KeptForNextLogin\": {\"7\": ";
    endProcess();
    ASSERT_TRUE(platform::files::writeAtomic(file, damaged));
    newProcess();
    launch();
    RunLoop::main().runPending();
    EXPECT_TRUE(told());
    EXPECT_EQ(platform::files::read(file + platform::damagedfiles::kSuffix), std::optional<std::string>(damaged));
    relaunch();
    RunLoop::main().runPending();
    EXPECT_FALSE(told());
    EXPECT_EQ(platform::files::read(file + platform::damagedfiles::kSuffix), std::optional<std::string>(damaged));
}

// A store file that cannot be read (damaged, or no store of ours) would leave the shelf, the history and
// the downloads list empty and every save failing, with nothing said: it is kept beside with its
// journal, the person is told once, and a new store takes the records from then on.
TEST_F(LaunchTest, ADamagedStoreIsKeptBesideToldOnceAndANewStoreTakesTheRecords) {
    auto told = [] { return alertSaying(AppDelegate::kStoreUnreadableText); };
    launch();
    RunLoop::main().runPending();
    EXPECT_FALSE(told());
    const std::string file = PersistenceManager::dbFile();
    const std::string damaged = std::string(4096, 'x') + "书架";
    endProcess();
    ASSERT_TRUE(platform::files::writeAtomic(file, damaged));
    ASSERT_TRUE(platform::files::writeAtomic(file + "-wal", "journal of the damaged file"));
    newProcess();
    launch();
    RunLoop::main().runPending();
    EXPECT_TRUE(told());
    EXPECT_FALSE(alertSaying(AppDelegate::kSettingsUnreadableText));
    EXPECT_EQ(platform::files::read(file + platform::damagedfiles::kSuffix), std::optional<std::string>(damaged));
    EXPECT_EQ(platform::files::read(file + "-wal" + platform::damagedfiles::kSuffix),
              std::optional<std::string>("journal of the damaged file"));
    ASSERT_TRUE(DatabaseManager2::persistentStoreCoordinator()->hasStore());

    // The new store keeps what the person does, across a restart, and says nothing more.
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    ASSERT_TRUE(db);
    auto record = std::make_shared<Bookshelf1>();
    record->comicId = "31";
    record->comicName = "甲 & \"乙\"";
    db->inMainAddBookshelfWithServiceInfo(record);
    DatabaseManager2::writeKeptChangesBeforeExit();
    platform::waitForPoolIdle();
    relaunch();
    RunLoop::main().runPending();
    EXPECT_FALSE(told());
    db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    ASSERT_TRUE(db);
    const auto shelf = db->inMainGetAllBookshelf();
    ASSERT_EQ(shelf.size(), 1u);
    EXPECT_EQ(shelf[0]->comicId(), "31");
    EXPECT_EQ(platform::files::read(file + platform::damagedfiles::kSuffix), std::optional<std::string>(damaged));
}

// The application's status that cannot be read (a damaged file) is kept beside and told like the
// settings; the launch is no first one: the welcome pages and the reader's first settings, which would
// replace the person's own, are not given again.
TEST_F(LaunchTest, ADamagedApplicationStatusIsToldKeptBesideAndLeavesTheReadersSettings) {
    auto told = [] { return alertSaying(AppDelegate::kSettingsUnreadableText); };
    launch();
    RunLoop::main().runPending();
    auto config = UserConfig::shareUserConfigInstance();
    config->setLuminanceValue(0.7);
    config->setIsVerticalScreen(false);
    const std::string file = PersistenceManager::appStatusFile();
    const std::string damaged = "\x02status & \"count\"";
    endProcess();
    ASSERT_TRUE(platform::files::writeAtomic(file, damaged));
    newProcess();
    auto app = launch();
    RunLoop::main().runPending();
    EXPECT_TRUE(told());
    EXPECT_EQ(app->welcomeViewController(), nullptr);
    EXPECT_EQ(platform::files::read(file + platform::damagedfiles::kSuffix), std::optional<std::string>(damaged));
    UserConfig::resetForTests();
    UserDefaults::standard().reloadForTests();
    config = UserConfig::shareUserConfigInstance();
    EXPECT_DOUBLE_EQ(config->luminanceValue(), double(0.7f));
    EXPECT_FALSE(config->isVerticalScreen());
    relaunch();
    RunLoop::main().runPending();
    EXPECT_FALSE(told());
}

TEST_F(LaunchTest, AnUnreachableServiceDoesNotStopALaterLaunch) {
    launch();
    fake_->on("GET", kLaunchAdPath, kuvtest::Reply::dropConnection());
    auto app = relaunch();
    EXPECT_TRUE(app->launchAdRequested());
    EXPECT_TRUE(app->launchAdReply().isMissing());
    EXPECT_EQ(AppGlobalData::loadAppStatus()->appOpenCount(), 2);
    EXPECT_EQ(Window::keyWindow(), app->window());
}

TEST_F(LaunchTest, APushPayloadIsRoutedOnlyOnALaterLaunch) {
    const Value options =
        Value::map({{kLaunchOptionsRemoteNotificationKey, Value::map({{"comicId", "12"}})}});
    // First launch: the welcome screen, and the payload is dropped.
    auto app = launch(options);
    EXPECT_NE(app->welcomeViewController(), nullptr);
    EXPECT_TRUE(PushSdk::receivedPayloads().empty());
    // Later launch started by the push: no advertisement, the payload goes to the routing.
    app = relaunch(options);
    EXPECT_FALSE(app->launchAdRequested());
    EXPECT_EQ(requestsTo(kLaunchAdPath), 0u);
    auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(app->v11()->topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->comicInfoDTO()->comicId(), "12");
}

TEST_F(LaunchTest, AStoredLoginKeyIsRenewedAtLaunch) {
    Utility::createUserDataDirectory();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setKey(kuvtest::loginKey("K-123"));
    ASSERT_TRUE(AppGlobalData::shareAppGlobalData()->saveUser());
    newProcess();
    auto app = launch();
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return requestsTo(kAutoLoginPath) == 1 && requestsTo(kVersionPath) == 1; }, 10));
    for (const auto& r : fake_->requests())
        if (r.path == kAutoLoginPath) {
            EXPECT_EQ(r.param("key"), "K-123");
        }
    EXPECT_EQ(app->autoLoginService()->login().key(), std::optional<std::string>("K-123"));
}

TEST_F(LaunchTest, ALoggedInLaunchSyncsTheShelfThenTheHistoryWhenTheLastSyncIsOverSixHoursOld) {
    // The renewal fails, so only the six-hour rule can queue anything.
    fake_->on("GET", kAutoLoginPath, kuvtest::Reply::dropConnection());
    struct Case {
        double age;
        std::vector<std::string> sync;
    };
    const Case cases[] = {
        {21601, {"shelf", "history"}},
        {3600, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        endProcess();
        newProcess();
        Utility::createUserDataDirectory();
        auto global = AppGlobalData::shareAppGlobalData();
        global->user()->setKey(kuvtest::loginKey("K-1"));
        global->appStatus()->setAppOpenCount(1);
        global->appStatus()->setBookshelfUpdateTime(platform::now() - c.age);
        ASSERT_TRUE(global->saveUser());
        ASSERT_TRUE(global->saveAppStatus());
        newProcess();
        const size_t before = fake_->requests().size();
        launch();
        auto queue = PersistenceManager::sharePersistenceManagerObj()->databaseManager2()->backgroundTaskQueue();
        // A sync leaves the queue while it waits for the service and queues the next one when its reply
        // is in: the syncs are over when none is in flight either.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                return requestsTo(kAutoLoginPath) > 0 && queue->operationCount() == 0 && AccountSyncTask::inFlight() == 0;
            },
            10));
        RunLoop::main().runPending();
        std::vector<std::string> sync;
        const auto requests = fake_->requests();
        for (size_t i = before; i < requests.size(); ++i) {
            if (requests[i].path.ends_with("fav/index")) sync.push_back("shelf");
            if (requests[i].path.ends_with("read/readhistory")) sync.push_back("history");
        }
        EXPECT_EQ(sync, c.sync);
    }
}

TEST_F(LaunchTest, TheMonitorsFirstReportIsCountedQuietlyAndTheNextChangeIsShown) {
    auto app = launch();
    auto notices = [&] {
        std::vector<std::string> out;
        for (auto& hud : ProgressHUD::allHUDsForView(app->window()))
            if (hud->mode() == ProgressHUDMode::Text) out.push_back(hud->labelText());
        return out;
    };
    // The observer was in place when the monitor started, so its starting report is the first one.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return app->comeinAppTotal() == 1; }, 5));
    EXPECT_FALSE(app->isChangeNetStatus());
    EXPECT_TRUE(notices().empty());

    Reachability::forceStatus(NotReachable);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return app->comeinAppTotal() == 2; }, 5));
    EXPECT_TRUE(app->isChangeNetStatus());
    EXPECT_EQ(notices(), (std::vector<std::string>{"当前没有可用网络"}));
    Reachability::clearForcedStatus();
}

TEST_F(LaunchTest, TheLastWelcomePageLeadsIntoTheShell) {
    auto app = launch();
    auto welcome = app->welcomeViewController();
    ASSERT_NE(welcome, nullptr);
    auto view = welcome->view();
    const double w = Screen::mainScreen().bounds().width();
    const double h = Screen::mainScreen().bounds().height();
    EXPECT_EQ(welcome->pageButton()->frame(), Rect(2 * w, 0, w, h));
    EXPECT_EQ(welcome->bottomButton()->frame(), Rect(2 * w, h - 120, w, 100));
    // A tap on the first page does nothing.
    app->window()->simulateTap({w / 2, h / 2});
    EXPECT_EQ(app->welcomeViewController(), welcome);
    // On the last page a tap leaves.
    welcome->welcomeScrollView()->setContentOffset({2 * w, 0});
    app->window()->simulateTap({w / 2, h - 60});
    EXPECT_EQ(app->welcomeViewController(), nullptr);
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_EQ(app->window()->subviews().size(), 1u);
}

TEST_F(LaunchTest, TheWelcomePictureFollowsTheScreenHeight) {
    EXPECT_EQ(WelcomeViewController::pictureNameForScreenHeight(480), "welcome_4s.png");
    EXPECT_EQ(WelcomeViewController::pictureNameForScreenHeight(568), "welcome_6.png");
    EXPECT_EQ(WelcomeViewController::pictureNameForScreenHeight(667), "welcome_6.png");
    Screen::mainScreen().setPortraitSize({320, 480});
    auto welcome = WelcomeViewController::initWithNibName_bundle("", "");
    welcome->view();
    EXPECT_EQ(welcome->imageView()->image()->name(), "welcome_4s");
    EXPECT_FALSE(welcome->imageView()->image()->isEmpty());
    EXPECT_FALSE(welcome->shouldAutorotate());
    EXPECT_EQ(welcome->supportedInterfaceOrientations(), unsigned(kInterfaceOrientationMaskPortrait));
}

TEST_F(LaunchTest, ADelegateThatGoesAwayIsNotReportedTo) {
    // The version check's reply comes after the delegate is gone: nothing reaches it.
    fake_->on("GET", kVersionPath, kuvtest::Reply::json(R"({"code":1})").withDelay(0.3));
    std::weak_ptr<AppDelegate> weak = launch();
    endProcess();
    EXPECT_TRUE(weak.expired());
    RunLoop::main().runUntil([] { return false; }, 0.5);
    // Its observers went with it.
    kBookshelfLatestCountChanged.post();
    kChangeWindowsModel.post(true);
}

}  // namespace
