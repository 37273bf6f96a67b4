/*
 * Each test runs against process-wide singletons (delegate, window list, reachability, service
 * address), so the fixture points them at fakes before the delegate is created and puts them back
 * afterwards. A test first picks the login state and stores rows, then shows the tab, then pumps
 * the main run loop until a condition holds. The readers walk the live windows and the fake
 * service's request list at each call, so they cache nothing between steps.
 */
#pragma once
// The bookshelf tab against the fake service: a fresh store and sandbox, the application delegate with
// a window whose root is the bookshelf tab's navigation controller (AppDelegate::v22), a user to log in
// and out, stored shelf and recent-read records, and readers of what the screens show.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/TqAlertView.h"
#include "class/store/Bookshelf1.h"
#include "class/store/BookshelfManager.h"
#include "class/library/MyCollectionViewController.h"
#include "class/model/User.h"
#include "class/shell/AppDelegate.h"
#include "class/store/BookTmpShelf.h"
#include "class/store/Bookshelf.h"
#include "class/store/RecentReadInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/net/Reachability.h"
#include "platform/sdk/SdkReset.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusBarNotice.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tests/class/store/RecordStoreTestSupport.h"
#include "tests/support/FakeService.h"
#include "tests/support/ViewSearch.h"
#include "tests/support/LoginKeyForTests.h"

namespace librarytest {

// Compared whole with the path of a received request in shelfRecordsSent, so the leading slash
// matters.
constexpr const char* kShelfPath = "/v3/app/ios/phone/fav/index";
constexpr const char* kHistoryPath = "/v3/app/ios/phone/read/readhistory";

class LibraryTest : public RecordStoreTest {
public:
    // The outer code stays 1 and only the inner state varies: stateReply(0) gives code 1,
    // stateCode 0 and an empty text as returnData. A reply that fails at the outer level has to be
    // built by hand.
    static platform::Value stateReply(int64_t stateCode, platform::Value returnData = platform::Value("")) {
        return platform::Value::map({{"code", 1},
                                     {"data", platform::Value::map({{"stateCode", stateCode}, {"message", "成功"},
                                                                    {"returnData", returnData}})}});
    }

protected:
    void SetUp() override {
        RecordStoreTest::SetUp();
        db_ = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
        platform::Reachability::forceStatus(platform::ReachableViaWiFi);
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service.baseURL() + "/");
        // These resets run before AppDelegate::init, so they cannot wipe what the delegate
        // registers or puts up while it starts.
        platform::NotificationCenter::defaultCenter().reset();
        platform::StatusBarNotice::shared()->reset();
        platform::Window::resetAll();
        platform::resetSdkStandIns();
        // The status object is shared by the whole process, so a value left by an earlier test
        // would carry over without this.
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
        app = AppDelegate::init();
        platform::Application::sharedApplication().setDelegate(app);
        window = platform::Window::create();
        app->setWindow(window);
    }
    void TearDown() override {
        tab.reset();
        // The delegate also holds the navigation controller, so dropping tab alone would not
        // release the screens. The null check covers a SetUp that stopped before the delegate was
        // made, since TearDown still runs then.
        if (app) app->setV22(nullptr);
        platform::Window::resetAll();
        window.reset();
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        platform::NotificationCenter::defaultCenter().reset();
        platform::StatusBarNotice::shared()->reset();
        // The service stops while the address override still names it and before the base fixture
        // takes down its own part.
        service.stop();
        platform::Screen::mainScreen().reset();
        platform::Reachability::clearForcedStatus();
        SystemConfig::resetForTests();
        RecordStoreTest::TearDown();
    }

    // The tab on its navigation controller as the window's root, shown.
    std::shared_ptr<MyCollectionViewController> showTab(long index = 0) {
        tab = MyCollectionViewController::initWithTabIndex(index);
        auto nav = platform::NavigationController::initWithRootViewController(tab);
        nav->setNavigationBarHidden(true);
        // Set before the window becomes visible, so code that runs as the tab appears already
        // finds the controller through the delegate.
        app->setV22(nav);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // Runs only what is already queued on the main loop. Replies from the service come later
        // and need runUntil.
        platform::RunLoop::main().runPending();
        return tab;
    }

    bool runUntil(const std::function<bool()>& pred, double seconds = 10) {
        return platform::RunLoop::main().runUntil(pred, seconds);
    }

    // Writes straight to the shared user and sends no login request. The key is derived from the
    // id, so logIn("901") uses "key-901" and two accounts never share a key text.
    static void logIn(const std::string& userId = "77") {
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::string("key-") + userId));
        user->setUserId(userId);
    }
    static void logOut() { AppGlobalData::shareAppGlobalData()->user()->logout(); }

    // Builds the record in memory only. updateTime also fills createTime, while adddateTime is the
    // same for each record, so it cannot tell two of them apart.
    static std::shared_ptr<Bookshelf1> entry(const std::string& comicId, double updateTime = 1000, std::string cloud = "2") {
        auto r = std::make_shared<Bookshelf1>();
        r->comicId = comicId;
        r->comicName = "漫画" + comicId;
        r->updateTime = updateTime;
        r->createTime = updateTime;
        r->adddateTime = 1400000000;
        r->isCloud = std::move(cloud);
        return r;
    }
    // Stored rows of the shelf the current user sees, newest update first by the number given.
    void storeShelf(int count, int firstId = 101) {
        DatabaseManager2::Bookshelf1List list;
        // With the default firstId, a count of 3 gives ids 101, 102, 103 with update times 1000,
        // 1001, 1002, so 103 is the newest.
        for (int i = 0; i < count; ++i) list.push_back(entry(std::to_string(firstId + i), 1000 + i));
        // The login state at this moment picks the table, so logIn or logOut must come before
        // storeShelf.
        const bool loggedIn = AppGlobalData::shareAppGlobalData()->user()->isLogin();
        // The lambda borrows the local list and flag by reference, so it must have finished before
        // this function returns.
        onWorker([&] {
            for (const auto& r : list) {
                if (loggedIn)
                    db_->inThreadAddBookshelfWithServiceInfo(r);
                else
                    db_->inThreadAddBookTmpshelfWithServiceInfo(r);
            }
        });
        settle();
    }
    void storeRecentRead(const std::string& comicId, double readTime, const std::string& chapter = "第1话") {
        onWorker([&] {
            // The read time is cut to whole seconds: 1000.2 and 1000.9 both become 1000, so
            // records that must sort apart need times at least a second apart. The chapter id is
            // "9" plus the comic id, 9101 for comic 101.
            db_->inThreadAddReadInfoToContextWhenBack(platform::Value::map({{"comic_id", comicId},
                                                                            {"comic_name", "漫画" + comicId},
                                                                            {"last_read_chapter_id", "9" + comicId},
                                                                            {"last_read_chapter_name", chapter},
                                                                            {"last_read_time", int64_t(readTime)},
                                                                            {"comic_cover", ""}}));
        });
        settle();
    }

    // ---- what is shown ----
    std::vector<std::shared_ptr<TqAlertView>> alerts() const {
        std::vector<std::shared_ptr<TqAlertView>> out;
        // Searches each window, not just the fixture's, so an alert shown in a window of its own
        // is found too.
        for (const auto& w : platform::Window::windows()) kuvtest::collectViews(w, out);
        return out;
    }
    std::shared_ptr<TqAlertView> alertWithTag(long tag) const {
        // The first match wins if several alerts share a tag; with no match the result is null.
        for (const auto& a : alerts())
            if (a->tag() == tag) return a;
        return nullptr;
    }
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> out;
        // An alert without a content label adds an empty text, so positions here match those in
        // alerts().
        for (const auto& a : alerts()) out.push_back(a->alertContentLabel() ? a->alertContentLabel()->text() : std::string());
        return out;
    }
    std::vector<std::string> hudTexts() const {
        std::vector<std::string> out;
        for (const auto& h : platform::ProgressHUD::allHUDsForView(window)) out.push_back(h->labelText());
        return out;
    }
    size_t busyHUDs() const {
        size_t n = 0;
        // Adds 1 for a matching tag and 0 otherwise. Only direct subviews of the window count, not
        // nested ones.
        for (const auto& v : window->subviews()) n += v->tag() == AppDelegate::kBusyHUDTag;
        return n;
    }
    // The shelf records the service received, decoded.
    std::vector<std::string> shelfRecordsSent() const {
        std::vector<std::string> out;
        for (const auto& r : service.requests()) {
            if (r.path != kShelfPath) continue;
            auto decoded = platform::text::base64Decode(r.formField("data"));
            // A body that does not decode becomes "?", so the request still counts and the list
            // keeps the order of arrival.
            out.push_back(decoded ? *decoded : std::string("?"));
        }
        return out;
    }

    // Fetched once in SetUp; a test that restarts the store must fetch it again.
    std::shared_ptr<DatabaseManager2> db_;
    kuvtest::FakeService service;
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<platform::Window> window;
    // Null until showTab, and replaced by each further call.
    std::shared_ptr<MyCollectionViewController> tab;
};

}  // namespace librarytest
