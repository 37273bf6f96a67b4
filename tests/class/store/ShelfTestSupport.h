/*
 * Gives store tests a running environment and the data to fill it. SetUp lets RecordStoreTest
 * prepare first, then points db_ at the shared manager and starts counting finishSync posts. The
 * static builders make records and models for the caller, and the store helpers push ranges of
 * such records through db_. After the code under test has run, hudTexts and alertTexts read its
 * messages back from window_, so the messages have to be shown in that window to be found.
 */
#pragma once
// Reading-chain store tests: the shared DatabaseManager2 (the one the in-memory shelf reads), a
// logged-in or logged-out user, a key window for the store's HUDs and alerts, and record builders.
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/common/TqAlertView.h"
#include "class/store/Bookshelf1.h"
#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/model/User.h"
#include "class/store/BookTmpShelf.h"
#include "class/store/Bookshelf.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tests/class/store/RecordStoreTestSupport.h"
#include "tests/support/ViewSearch.h"
#include "tests/support/LoginKeyForTests.h"

class ReadingStoreTest : public RecordStoreTest {
protected:
    void SetUp() override {
        // The base runs first because db_ is replaced right after it, and the value set here must
        // be the one that stays.
        RecordStoreTest::SetUp();
        // The in-memory shelf and the store operations must see the same contexts.
        db_ = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
        window_ = platform::Window::create();
        window_->setRootViewController(platform::ViewController::create());
        window_->makeKeyAndVisible();
        finishSyncToken_ = platform::NotificationCenter::defaultCenter().addObserver(
            "finishSync", [this](const platform::Notification&) { ++finishSyncPosts_; });
    }
    void TearDown() override {
        // The observer captures this, so it has to go before the fixture does; a later post would
        // count into a destroyed object.
        platform::NotificationCenter::defaultCenter().removeToken(finishSyncToken_);
        window_.reset();
        RecordStoreTest::TearDown();
    }

    // The key is derived from the id, so logging in as another user also changes the key: the
    // default 77 uses the text key-77.
    static void logIn(const std::string& userId = "77") {
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::string("key-") + userId));
        user->setUserId(userId);
    }
    static void logOut() { AppGlobalData::shareAppGlobalData()->user()->logout(); }

    static std::shared_ptr<Bookshelf1> shelfRecord(const std::string& comicId, double updateTime = 1000) {
        auto r = std::make_shared<Bookshelf1>();
        r->comicId = comicId;
        r->comicName = "comic " + comicId;
        r->updateTime = updateTime;
        r->isCloud = "2";
        return r;
    }
    // Ids and times rise together: from 3 with count 2 gives ids 3 and 4 with update times 1003
    // and 1004, so the higher id is the newer record. A count of 0 gives an empty list.
    static std::vector<std::shared_ptr<Bookshelf1>> shelfRecords(int from, int count) {
        std::vector<std::shared_ptr<Bookshelf1>> out;
        for (int i = from; i < from + count; ++i) out.push_back(shelfRecord(std::to_string(i), 1000 + i));
        return out;
    }
    // Fills the shelf or the temporary shelf directly through the server-information insert.
    void storeShelf(int from, int count) {
        for (auto& r : shelfRecords(from, count)) db_->inMainAddBookshelfWithServiceInfo(r);
    }
    // The temporary shelf takes the whole list in one call, while storeShelf inserts record by
    // record.
    void storeTmpShelf(int from, int count) { db_->inMainAddBookTmpShelfWithBookshelfList(shelfRecords(from, count)); }

    std::vector<std::string> hudTexts() const {
        std::vector<std::string> out;
        for (auto& hud : platform::ProgressHUD::allHUDsForView(window_))
            if (hud->mode() == platform::ProgressHUDMode::Text) out.push_back(hud->labelText());
        return out;
    }
    // The texts of the alerts on screen, "title|message".
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> out;
        // A missing label counts as empty text, so an alert with only the message Hi reads |Hi.
        for (auto& a : kuvtest::findViews<TqAlertView>(window_))
            out.push_back((a->alertTitleLabel() ? a->alertTitleLabel()->text() : std::string()) + "|" +
                          (a->alertContentLabel() ? a->alertContentLabel()->text() : std::string()));
        return out;
    }

    static std::shared_ptr<Comic1> comic(const std::string& id, const std::string& name = "") {
        auto c = Comic1::init();
        c->setComicId(id);
        // An empty name means the default, so id 5 without a name becomes comic 5.
        c->setName(name.empty() ? "comic " + id : name);
        c->setCoverUrl("http://img.example/" + id + ".jpg");
        c->setIs_vip(1);
        return c;
    }
    static std::shared_ptr<Chapter1> chapter(const std::string& id, int64_t index, const std::string& name = "") {
        auto c = Chapter1::init();
        c->setChapterId(id);
        c->setName(name.empty() ? "chapter " + id : name);
        c->setIndex(index);
        c->setType(2);
        c->setIs_view(1);
        c->setBuyed(1);
        c->setPrice(30);
        return c;
    }
    static std::shared_ptr<Page1> page(const std::string& id, int64_t index) {
        auto p = Page1::init();
        p->setPageId(id);
        p->setIndex(index);
        return p;
    }

    std::shared_ptr<platform::Window> window_;
    uint64_t finishSyncToken_ = 0;
    int finishSyncPosts_ = 0;
};
