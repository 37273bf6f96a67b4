/*
 * Runs the download manager against a fake HTTP service and gives tests the means to steer and
 * inspect it. SetUp points the API base at the fake, installs its reply handlers and starts
 * recording notifications. A test then registers chapters, which writes the records and tells the
 * fake how many pages to serve, turns the main run loop until a condition holds, and reads back
 * records, files and notices. The handlers run on the fake's threads, so what they share with the
 * test sits behind a mutex or is atomic. A second fixture puts a window, a navigation controller
 * and the application delegate on top for screen tests.
 */
#pragma once
// The download engine against the fake service: chapters whose page lists, pictures (small PNGs) and
// on-page comments the fake serves, with knobs to refuse or break each kind of reply, the records a
// registration would write, and readers of the offline files and the notifications posted.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic1.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/StatusBarNotice.h"
#include "tests/class/store/RecordStoreTestSupport.h"
#include "tests/support/FakeService.h"
#include "tests/support/Shared.h"
#include "tests/support/ViewSearch.h"

namespace downloadtest {

constexpr const char* kChapterPath = "/v3/app/ios/phone/comic/chapter";
constexpr const char* kTucaoPath = "/v3/app/ios/phone/tucao/get";
constexpr const char* kPicturePrefix = "/pic/";

// The ids of a record's comma-separated list ("1,2,3").
inline std::set<std::string> split(const std::optional<std::string>& text) {
    // A set, so a test compares contents without caring in which order pages finished; an id
    // listed twice counts once.
    std::set<std::string> out;
    if (!text || text->empty()) return out;
    size_t start = 0;
    for (size_t comma; (comma = text->find(',', start)) != std::string::npos; start = comma + 1)
        out.insert(text->substr(start, comma - start));
    // The last id has no comma after it, so the loop leaves it for here: "1,2,3" yields "1" and
    // "2" in the loop and "3" at start 4. A trailing comma, as in "1,", adds an empty id.
    out.insert(text->substr(start));
    return out;
}

// A small picture that decodes (what a stored page must do).
inline std::string pictureBytes(int seed) {
    // Only the red channel depends on the seed, and it wraps at 256: seed 7 gives 280, stored as
    // 24. Seeds 32 apart therefore give the same picture.
    auto image = platform::Image::solidColor(8, 12, {uint8_t(seed * 40), 80, 120, 255});
    return image->pngData();
}

class DownloadTest : public RecordStoreTest {
protected:
    // Shared singletons outlive a single test, so each is put back to a known state before the
    // fake starts answering. The base fixture goes first because the record helpers below work on
    // its db_.
    void SetUp() override {
        RecordStoreTest::SetUp();
        // Forced so that the result does not depend on the network of the machine running the
        // tests.
        platform::Reachability::forceStatus(platform::ReachableViaWiFi);
        // Set before a test first asks for the manager, so its requests go to the fake.
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service.baseURL() + "/");
        platform::NotificationCenter::defaultCenter().reset();
        platform::StatusBarNotice::shared()->reset();
        DownloadManagerTwo::resetForTests();
        Utility::createComicBookDirectory();
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);  // notices are shown
        serveDefaults();
        // Added after the centre's reset above, which would otherwise come after it. The lambda
        // captures this fixture, so TearDown resets the centre while the fixture still exists. The
        // lock lets a notification arrive from a thread other than the one reading notes.
        platform::NotificationCenter::defaultCenter().addObserver("", [this](const platform::Notification& n) {
            std::lock_guard<std::mutex> lock(noteMutex);
            notes.push_back(n);
        });
    }
    // Undoes the setup in an order that matters: the manager is reset first, then what is already
    // queued on the main loop runs while the fixture's members and the fake still exist, and only
    // then do the observers and the service go. The store fixture is torn down last.
    void TearDown() override {
        // Clears a write failure that a test may have injected, so it does not carry over into the
        // next test.
        platform::files::setWriteFailureForTests({});
        DownloadManagerTwo::resetForTests();
        platform::RunLoop::main().runPending();
        platform::NotificationCenter::defaultCenter().reset();
        platform::StatusBarNotice::shared()->reset();
        service.stop();
        RecordStoreTest::TearDown();
    }

    // Turns the main loop until pred holds or the time is up, and returns the outcome, so callers
    // should assert on it. The work that pred waits for may itself need the main loop, which is
    // why a plain sleep would not do.
    bool runUntil(const std::function<bool()>& pred, double seconds = 20) {
        return platform::RunLoop::main().runUntil(pred, seconds);
    }

    // ---- what the fake serves ----
    // Read by the fake's threads while the test changes them: the counters are atomic, the lists are
    // changed through servePages and breakPictures under servedMutex.
    std::mutex servedMutex;
    // Pages of each chapter id (pages are named chapter id * 100 + 1, + 2, …).
    std::map<std::string, int> pagesOf;
    // Holds bare page ids, so one entry breaks both the full picture and the small one of that
    // page.
    std::set<std::string> brokenPictures;  // page ids whose picture is answered with a 404
    // May be shorter than the chapter's page count; the positions past its end get generated ids.
    // The chapter handler reads it under servedMutex.
    std::map<std::string, std::vector<std::string>> pageIdsOf;  // a chapter's own page ids, where given
    // Goes into the "code" field of the generated comments reply, and has no effect while
    // tucaoBody is set.
    std::atomic<int> tucaoCode{1};
    kuvtest::Shared<std::string> tucaoBody{std::string()};  // a whole comments reply instead, when set
    // Checked before the other comment knobs, so it wins over both tucaoCode and tucaoBody.
    std::atomic<bool> dropTucao{false};
    std::atomic<double> pictureDelay{0};
    // Zero pages is a valid chapter with an empty list, whereas a chapter never passed here is
    // answered with stateCode 0 and no list.
    void servePages(const std::string& chapterId, int pages) {
        std::lock_guard<std::mutex> lock(servedMutex);
        pagesOf[chapterId] = pages;
    }
    // Replaces the whole set instead of adding to it, so passing an empty set mends every picture,
    // as a retry test needs.
    void breakPictures(std::set<std::string> pageIds) {
        std::lock_guard<std::mutex> lock(servedMutex);
        brokenPictures = std::move(pageIds);
    }
    // Counts requests, not successes: 404 replies and small pictures are included.
    std::atomic<int> pictureRequests{0};

    // Chapter "12" gets 1201 for i = 0 and 1202 for i = 1. Ids stay distinct between neighbouring
    // chapters up to 100 pages; i = 100 would give 1301, the first page of chapter 13. The chapter
    // id must be numeric, since stoll throws otherwise.
    static std::string pageId(const std::string& chapterId, int i) {
        return std::to_string(std::stoll(chapterId) * 100 + i + 1);
    }
    // The handlers look at the knobs on each request, so a test can change them between requests
    // without installing handlers again.
    void serveDefaults() {
        service.on("GET", kChapterPath, [this](const kuvtest::RecordedRequest& r) {
            const std::string id = r.param("chapter_id");
            // -1 marks an unknown chapter, which keeps it apart from a known one with 0 pages.
            int pages = -1;
            {
                // The lock covers the lookup alone; the reply is built from local copies, so it
                // does not hold up a test changing the lists.
                std::lock_guard<std::mutex> lock(servedMutex);
                if (auto it = pagesOf.find(id); it != pagesOf.end()) pages = it->second;
            }
            if (pages < 0) return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":0}})");
            platform::Value list = platform::Value::list();
            std::vector<std::string> given;
            {
                std::lock_guard<std::mutex> lock(servedMutex);
                if (auto it = pageIdsOf.find(id); it != pageIdsOf.end()) given = it->second;
            }
            for (int i = 0; i < pages; ++i) {
                // With {"7"} given for chapter 5 and three pages, the ids are 7, 502 and 503.
                const std::string pid = size_t(i) < given.size() ? given[size_t(i)] : pageId(id, i);
                // The page id is embedded in both picture names, which is how the picture handler
                // later knows which page is being asked for.
                list.push(platform::Value::map({{"image_id", pid},
                                                {"img50", service.baseURL() + kPicturePrefix + pid + ".png"},
                                                {"img05", service.baseURL() + kPicturePrefix + pid + "-small.png"},
                                                {"width", 8},
                                                {"height", 12},
                                                {"total_tucao", 1}}));
            }
            return kuvtest::Reply::json(platform::Value::map({{"code", 1},
                                                              {"data", platform::Value::map({{"stateCode", 1},
                                                                                            {"returnData", list}})}})
                                            .toJSON());
        });
        service.onPrefix("GET", kPicturePrefix, [this](const kuvtest::RecordedRequest& r) {
            ++pictureRequests;
            std::string name = r.path.substr(std::string(kPicturePrefix).size());
            // Cuts at the first "-" or ".", so "1201-small.png" and "1201.png" both give 1201.
            // Page ids containing either character would be cut short.
            const std::string id = name.substr(0, name.find_first_of("-."));
            {
                std::lock_guard<std::mutex> lock(servedMutex);
                if (brokenPictures.count(id)) return kuvtest::Reply::text("missing", 404);
            }
            // The seed mixes the id's length and last character, so consecutive pages differ in
            // colour: 1201 gives 4 + 49 = 53, and 53 * 40 wraps to a red of 72.
            kuvtest::Reply reply = kuvtest::Reply::text(pictureBytes(int(id.size() + id.back())), 200, "image/png");
            // Reads the atomic once, so the value tested is also the value applied.
            if (const double delay = pictureDelay; delay > 0) reply.withDelay(delay);
            return reply;
        });
        service.on("GET", kTucaoPath, [this](const kuvtest::RecordedRequest& r) {
            if (dropTucao) return kuvtest::Reply::dropConnection();
            const std::string id = r.param("image_id");
            platform::Value list = platform::Value::list();
            // One comment per page with the page id in its id and text, so a stored comments file
            // can be matched to its page.
            list.push(platform::Value::map({{"tucao_id", "t" + id},
                                            {"content", "评论" + id},
                                            {"user_id", "9"},
                                            {"nickname", "读者"},
                                            {"time", "1"},
                                            {"x", 3},
                                            {"y", 4},
                                            {"width", 5},
                                            {"height", 6},
                                            {"ceate_time", 1700000000}}));
            // A raw body replaces the generated reply entirely, which allows malformed JSON or
            // unusual shapes to be sent.
            if (auto body = tucaoBody.get(); !body.empty()) return kuvtest::Reply::json(body);
            return kuvtest::Reply::json(
                platform::Value::map({{"code", tucaoCode.load()}, {"data", platform::Value::map({{"returnData", list}})}})
                    .toJSON());
        });
    }

    // ---- records as the registration writes them ----
    std::shared_ptr<DownloadChapter1> registerChapter(const std::string& comicId, const std::string& chapterId,
                                                      int64_t index, int64_t pages, int64_t size = 1000) {
        // The comic's record is made with its first chapter and shared by later ones, so several
        // chapters of one comic can be registered in a row.
        if (!db_->inMainGetDownloadComicWithComic(comicId)) {
            auto comic = DownloadComic1::init();
            comic->setComicId(comicId);
            comic->setComicName(std::string("漫画") + comicId);
            db_->inMainAddDownlaodComicWithComic(comic);
        }
        auto r = DownloadChapter1::init();
        r->setChapterId(chapterId);
        r->setChapterName("第" + chapterId + "话");
        r->setComicId(comicId);
        r->setChapterIndex(index);
        r->setImageCount(pages);
        r->setImageSize(size);
        // Both lists start empty, meaning that no page and no comments are done yet.
        r->setPageCompleteIds(std::string());
        r->setTucaoCompleteIds(std::string());
        db_->inMainAddDownlaodChapter(r);
        // Reads the comic again so the totals build on what is stored. Two chapters of 3 and 4
        // pages at the default size leave a count of 2, 7 pages and a size of 2000.
        auto comic = db_->inMainGetDownloadComicWithComic(comicId);
        comic->setDownloadingChapterCount(comic->downloadingChapterCount() + 1);
        comic->setDownloadingPageCount(comic->downloadingPageCount() + pages);
        comic->setDownloadingPageSize(comic->downloadingPageSize() + size);
        db_->inMainUpdateDownlaodComicWithComic(comic);
        settle();
        // Keeps the fake's page count equal to the record's. A test that wants them to disagree
        // calls servePages again afterwards.
        servePages(chapterId, int(pages));
        return r;
    }
    std::shared_ptr<DownloadChapter1> stored(const std::string& chapterId) {
        return db_->inMainGetDownloadChapterWithChapterId(chapterId);
    }
    std::shared_ptr<DownloadComic1> storedComic(const std::string& comicId) {
        return db_->inMainGetDownloadComicWithComic(comicId);
    }
    // A missing record counts as not finished, so this can serve directly as a runUntil condition.
    bool finished(const std::string& chapterId) {
        auto r = stored(chapterId);
        return r && r->isFinishDownload();
    }

    // ---- files ----
    static std::string pageFile(const std::string& comicId, const std::string& chapterId, const std::string& pageId) {
        return PersistenceManager::pageFileWithComicId_chapterId_pageId(comicId, chapterId, pageId);
    }
    static std::string tucaoFile(const std::string& comicId, const std::string& chapterId, const std::string& pageId) {
        return PersistenceManager::tucaoFileWithComicId_chapterId_pageId(comicId, chapterId, pageId);
    }
    // Files of the chapter's folder by name (hidden temporary files included).
    static std::vector<std::string> filesIn(const std::string& comicId, const std::string& chapterId) {
        // Temporary files are kept in the result so that a test can show none were left behind
        // after a failed or stopped download.
        std::vector<std::string> names;
        for (const auto& f : platform::files::list(PersistenceManager::chapterDirWithComicId_chapterId(comicId, chapterId)))
            names.push_back(f.name);
        return names;
    }

    // ---- notifications ----
    std::vector<platform::Notification> posted(const std::string& name) {
        // Returns a copy made under the lock, in posting order, so the caller can go through it
        // while more notifications arrive.
        std::lock_guard<std::mutex> lock(noteMutex);
        std::vector<platform::Notification> out;
        for (const auto& n : notes)
            if (n.name == name) out.push_back(n);
        return out;
    }
    std::vector<std::string> notices() const { return platform::StatusBarNotice::shared()->history(); }
    std::string lastNotice() const {
        const auto& all = platform::StatusBarNotice::shared()->history();
        // An empty string stands for no notice since the reset in SetUp, which spares callers a
        // check before comparing.
        return all.empty() ? std::string() : all.back();
    }
    size_t requestsTo(const std::string& path) const {
        size_t n = 0;
        // The comparison adds 1 or 0. The path must match exactly, so a count over all pictures
        // comes from pictureRequests instead.
        for (const auto& r : service.requests()) n += r.path == path;
        return n;
    }

    // Asks for the shared manager on each call, so the fixture holds no reference of its own
    // across resetForTests.
    std::shared_ptr<DownloadManagerTwo> manager() { return DownloadManagerTwo::shareDownloadManagerObj(); }

    // Declared after the knobs its handlers read, so it is destroyed before them.
    kuvtest::FakeService service;
    std::mutex noteMutex;
    std::vector<platform::Notification> notes;
};

}  // namespace downloadtest

#include "class/common/TqAlertView.h"
#include "class/shell/AppDelegate.h"
#include "platform/render/Snapshot.h"
#include "tests/support/LayoutCheck.h"
#include "platform/sdk/SdkReset.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace downloadtest {

// The download screens in a window with a navigation controller, the application delegate set.
class DownloadScreenTest : public DownloadTest {
protected:
    // The base fixture comes first, so the fake, the store and the manager are ready before a
    // screen can use them. Old windows go before the new one is made, and the delegate is in place
    // before the window becomes key.
    void SetUp() override {
        DownloadTest::SetUp();
        platform::Window::resetAll();
        platform::resetSdkStandIns();
        app = AppDelegate::init();
        platform::Application::sharedApplication().setDelegate(app);
        window = platform::Window::create();
        root = platform::ViewController::create();
        nav = platform::NavigationController::initWithRootViewController(root);
        nav->setNavigationBarHidden(true);  // as the application's tabs have them
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    // The screens are taken down before the base fixture, so no view made here is left observing
    // the manager or the fake as they are reset. The delegate is cleared before app is released.
    void TearDown() override {
        platform::Window::resetAll();
        nav.reset();
        root.reset();
        window.reset();
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        DownloadTest::TearDown();
    }
    // The element type of out selects which views are collected. The search starts at this
    // fixture's window, so an alert in another window is not found.
    std::vector<std::shared_ptr<TqAlertView>> alerts() const {
        std::vector<std::shared_ptr<TqAlertView>> out;
        kuvtest::collectViews(window, out);
        return out;
    }
    // Gives the first match, or null when no alert carries the tag, so a test can also check that
    // an alert is absent.
    std::shared_ptr<TqAlertView> alertWithTag(long tag) const {
        for (const auto& a : alerts())
            if (a->tag() == tag) return a;
        return nullptr;
    }
    static void tap(const std::shared_ptr<platform::Button>& b) {
        // A null button fails the test, but the fatal assertion returns only from this helper; the
        // calling test carries on.
        ASSERT_TRUE(b);
        b->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    }
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<platform::NavigationController> nav;
};

}  // namespace downloadtest
