#pragma once
// The detail page against the fake service: a comic served as the comic-detail reply (built from fields
// a test changes), a window with a navigation controller to push the page on, and readers of what the
// page shows (labels, rows, alerts, HUDs).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "class/bookcity/BookCityRoutes.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/TqAlertView.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/User.h"
#include "class/shell/AppDelegate.h"
#include "class/store/ComicCache.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/net/Reachability.h"
#include "platform/sdk/SdkReset.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/StatusBarNotice.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tests/class/store/RecordStoreTestSupport.h"
#include "class/common/Notices.h"
#include "tests/support/FakeService.h"
#include "tests/support/Heard.h"
#include "tests/support/Shared.h"
#include "tests/support/ViewSearch.h"

namespace detailtest {

// A served value (the comic, its chapters) that the fake service's threads read while a test changes
// it: every change and every read holds its lock.
class ServedValue {
public:
    ServedValue(platform::Value v) : value_(std::move(v)) {}  // NOLINT: assigned like the value it holds
    ServedValue& operator=(platform::Value v) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(v);
        return *this;
    }
    void set(std::string_view key, platform::Value v) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_.set(key, std::move(v));
    }
    void push(platform::Value v) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_.push(std::move(v));
    }
    platform::Value get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    operator platform::Value() const { return get(); }  // NOLINT: read like the value it holds

private:
    mutable std::mutex mutex_;
    platform::Value value_;
};

constexpr const char* kDetailPath = "/v3/app/ios/phone/comic/detail";

class DetailTest : public RecordStoreTest {
protected:
    void SetUp() override {
        RecordStoreTest::SetUp();
        // The page reads category names and opens author lists through the book city's routes.
        registerBookCityRoutes();
        platform::Reachability::forceStatus(platform::ReachableViaWiFi);
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service.baseURL() + "/");
        platform::NotificationCenter::defaultCenter().reset();
        platform::StatusBarNotice::shared()->reset();
        platform::Window::resetAll();
        platform::resetSdkStandIns();
        app = AppDelegate::init();
        platform::Application::sharedApplication().setDelegate(app);
        window = platform::Window::create();
        root = platform::ViewController::create();
        nav = platform::NavigationController::initWithRootViewController(root);
        nav->setNavigationBarHidden(true);  // as the application's own stacks: the screens draw their top bar
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
        service.on("GET", kDetailPath, [this](const kuvtest::RecordedRequest&) {
            const auto override = replyOverride.get();
            kuvtest::Reply reply = override ? override() : kuvtest::Reply::json(detailJson().toJSON());
            if (const double delay = replyDelay.get(); delay > 0) reply.withDelay(delay);
            return reply;
        });
    }
    void TearDown() override {
        page.reset();
        platform::Window::resetAll();
        nav.reset();
        root.reset();
        window.reset();
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        platform::StatusBarNotice::shared()->reset();
        platform::NotificationCenter::defaultCenter().reset();
        service.stop();
        platform::Reachability::clearForcedStatus();
        SystemConfig::resetForTests();
        RecordStoreTest::TearDown();
    }

    bool runUntil(const std::function<bool()>& pred, double seconds = 10) {
        return platform::RunLoop::main().runUntil(pred, seconds);
    }

    // ---- the served comic ----
    std::string comicId = "77";
    ServedValue comic = platform::Value::map({{"name", "测试漫画"},
                                                  {"author_name", "作者甲"},
                                                  {"cover", "http://127.0.0.1:9/c.jpg"},
                                                  {"series_status", 0},
                                                  {"click_total", "12345"},
                                                  {"comment_total", 8},
                                                  {"total_tucao", 30},
                                                  {"total_ticket", 4},
                                                  {"theme_ids", "热血"},
                                                  {"type", "1"},
                                                  {"description", "简介"},
                                                  {"last_update_chapter_id", "1002"},
                                                  {"last_update_chapter_name", "第3话"},
                                                  {"last_update_time", 1700000000}});
    kuvtest::Shared<int> chapterCount{3};
    kuvtest::Shared<int64_t> stateCode{1};
    // What the tests that build the chapter list themselves serve.
    ServedValue chapters = platform::Value::list();
    // Read by the fake service's threads.
    kuvtest::Shared<double> replyDelay{0.0};
    kuvtest::Shared<std::function<kuvtest::Reply()>> replyOverride;

    platform::Value chapterJson(int c) const {
        return platform::Value::map({{"chapter_id", std::to_string(1000 + c)},
                                     {"name", "第" + std::to_string(c + 1) + "话"},
                                     {"image_total", 10 + c},
                                     {"size", 1000},
                                     {"buyed", 0},
                                     {"type", 0},
                                     {"is_view", 1},
                                     {"price", 0}});
    }
    platform::Value detailJson() const {
        platform::Value list = platform::Value::list();
        for (int c = 0, n = chapterCount.get(); c < n; ++c) list.push(chapterJson(c));
        return replyWith(comic, list);
    }
    platform::Value replyWith(const platform::Value& c, const platform::Value& list) const {
        return platform::Value::map(
            {{"code", 1},
             {"data", platform::Value::map({{"stateCode", stateCode.get()},
                                            {"returnData", platform::Value::map({{"comic", c}, {"chapter_list", list}})}})}});
    }
    size_t detailRequests() const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == kDetailPath;
        return n;
    }

    // ---- the page ----
    std::shared_ptr<ComicInfoDTO> dtoFor(const std::string& id, std::optional<std::string> name = "测试漫画") {
        auto dto = ComicInfoDTO::init();
        dto->setComicId(id);
        dto->setName(std::move(name));
        return dto;
    }
    // Pushes the page on the test's navigation controller (its view loads and appears).
    std::shared_ptr<ComicHomePageController2> push(const std::shared_ptr<ComicInfoDTO>& dto = nullptr) {
        page = ComicHomePageController2::initWithComicInfoDTO(dto ? dto : dtoFor(comicId));
        nav->pushViewController(page, false);
        return page;
    }
    // Pushes the page and waits until its detail reply has come (one load for the first display and
    // appearance).
    // Loads the page's comic again, as its appearing does. The page sends one load at a time: the one out
    // is heard first, so the new load asks for what the service holds now.
    void reload() {
        EXPECT_TRUE(runUntil([&] { return page->getComicBaseInfoService()->runningTransferCount() == 0; }));
        page->loadRequestData();
    }
    std::shared_ptr<ComicHomePageController2> pushAndLoad(const std::shared_ptr<ComicInfoDTO>& dto = nullptr) {
        // Counted from here: a second page of the test must not pass on the first page's requests while
        // its own reply is still on the way.
        const size_t before = detailRequests();
        push(dto);
        EXPECT_TRUE(runUntil([&] { return detailRequests() >= before + 1 && page->comic1() && busyHUDs() == 0; }));
        platform::RunLoop::main().runPending();
        return page;
    }

    size_t busyHUDs() const {
        size_t n = 0;
        for (const auto& v : window->subviews()) n += v->tag() == AppDelegate::kBusyHUDTag;
        return n;
    }
    std::vector<std::string> hudTexts() const {
        std::vector<std::string> out;
        for (const auto& h : platform::ProgressHUD::allHUDsForView(window)) out.push_back(h->labelText());
        return out;
    }
    std::vector<std::shared_ptr<TqAlertView>> alerts() const {
        std::vector<std::shared_ptr<TqAlertView>> out;
        kuvtest::collectViews(window, out);
        return out;
    }
    // The chapter rows' titles as the table shows them, top to bottom.
    std::vector<std::string> rowTitles() const {
        std::vector<std::string> out;
        auto& table = *page->tableView;
        const long n = page->tableView_numberOfRowsInSection(table, 0);
        for (long i = 0; i + 1 < n; ++i) {
            auto cell = page->tableView_cellForRowAtIndexPath(table, platform::IndexPath::forRow_inSection(i, 0));
            auto title = cell->contentView()->viewWithTagAs<platform::Label>(100);
            out.push_back(title ? title->text() : "");
        }
        return out;
    }

    kuvtest::FakeService service;
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<platform::NavigationController> nav;
    std::shared_ptr<ComicHomePageController2> page;
};

}  // namespace detailtest
