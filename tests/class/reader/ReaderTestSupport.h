#pragma once
// The reader's data path against the fake service: a generated comic served as detail, chapter,
// picture and comment replies; finished downloads made on disk; a stand-in reading controller that
// records what its data source tells it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "class/account/SignInController.h"
#include "class/model/Tucao.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/TqAlertView.h"
#include "class/model/User.h"
#include "class/pay/VipPayViewController2.h"
#include "class/reader/PageDownloadManager.h"
#include "class/reader/ReadComicManager.h"
#include "class/reader/ReaderRoutes.h"
#include "class/shell/AppDelegate.h"
#include "class/store/ComicCache.h"
#include "class/store/DownloadChapter1.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/StatusBar.h"
#include "platform/uikit/StatusBarNotice.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/window/ScreenInput.h"
#include "tests/class/store/RecordStoreTestSupport.h"
#include "tests/support/FakeService.h"
#include "tests/support/Shared.h"
#include "tests/support/ViewSearch.h"
#include "tests/support/LoginKeyForTests.h"

namespace readertest {

// The controller a stand-in reader shows; the gate's screens are presented from it.
class ReaderScreen : public platform::ViewController, public SignInControllerDeleagate, public vipPayDelegate {
public:
    static std::shared_ptr<ReaderScreen> init() { return std::make_shared<ReaderScreen>(); }
};

struct PageEvent {
    bool indexForm = false;
    int64_t pageIndex = -1;
    std::optional<std::string> pageId;
    size_t bytes = 0;
    bool hasBytes = false;
    std::optional<size_t> tucaoCount;
    std::shared_ptr<const platform::Image> image;
    bool status = false;
};

// Stands in for a reading controller: records every report; in the strip mode it drives the
// all-chapters loading as the strip reader does.
class FakeReader : public ReadComicManagerDelegate, public std::enable_shared_from_this<FakeReader> {
public:
    explicit FakeReader(bool strip = false) : strip_(strip) {}
    static std::shared_ptr<FakeReader> init(bool strip = false) { return std::make_shared<FakeReader>(strip); }

    std::vector<std::optional<ReadComicError>> comicInfo;
    std::vector<std::optional<ReadComicError>> chapterLoads;
    std::vector<PageEvent> pages;  // id-form and index-form reports alike
    std::vector<std::pair<std::optional<std::string>, ReadGateRefusal>> refusals;
    std::vector<std::optional<std::string>> skips;
    std::shared_ptr<ReaderScreen> screen;
    std::weak_ptr<ReadComicManager> manager;
    bool driveAllChapters = false;
    int allChaptersDone = 0;

    void comicInfoFinishEdWithError(const std::optional<ReadComicError>& error) override { comicInfo.push_back(error); }
    void comicInfoLoadDidFinishedWithError(const std::optional<ReadComicError>& error) override {
        chapterLoads.push_back(error);
        auto m = manager.lock();
        if (!driveAllChapters || !m || error || !m->isDwonLoadingAllChapter()) return;
        const auto count = int32_t(m->toDownLoadChapterIndexs().size());
        if (m->currentLoadChapterIndex() < count - 1) {
            m->setCurrentLoadChapterIndex(m->currentLoadChapterIndex() + 1);
            m->loadChapterFromServer();
        } else {
            m->setIsDwonLoadingAllChapter(false);
            ++allChaptersDone;
        }
    }
    void pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(const PageBytes& data,
                                                                          const std::optional<TucaoList>& tucao,
                                                                          int64_t pageIndex,
                                                                          const std::shared_ptr<const platform::Image>& image,
                                                                          bool status) override {
        if (strip_) return;
        PageEvent e;
        e.indexForm = true;
        e.pageIndex = pageIndex;
        fill(e, data, tucao, image, status);
    }
    void pageLoadDidFinishedWithPage_tucao_pageId_WithIMG_WithStatus(const PageBytes& data,
                                                                       const std::optional<TucaoList>& tucao,
                                                                       const std::optional<std::string>& pageId,
                                                                       const std::shared_ptr<const platform::Image>& image,
                                                                       bool status) override {
        if (!strip_) return;
        PageEvent e;
        e.pageId = pageId;
        fill(e, data, tucao, image, status);
    }
    bool isReelReadController() const override { return strip_; }
    std::shared_ptr<platform::ViewController> readerViewController() override { return screen; }
    void chapterLoadDidStopAtGateWithChapterId_refusal(const std::optional<std::string>& chapterId,
                                                        ReadGateRefusal refusal) override {
        refusals.emplace_back(chapterId, refusal);
    }
    void skipeToChapterWithChapterId(const std::optional<std::string>& chapterId) override { skips.push_back(chapterId); }

    // Pages delivered with a picture's bytes (successes), by index or id.
    size_t successes() const {
        size_t n = 0;
        for (const auto& e : pages) n += e.hasBytes;
        return n;
    }
    const PageEvent* lastFor(int64_t index) const {
        for (auto it = pages.rbegin(); it != pages.rend(); ++it)
            if (it->pageIndex == index) return &*it;
        return nullptr;
    }
    const PageEvent* lastForId(const std::string& id) const {
        for (auto it = pages.rbegin(); it != pages.rend(); ++it)
            if (it->pageId == id) return &*it;
        return nullptr;
    }

private:
    void fill(PageEvent& e, const PageBytes& data, const std::optional<TucaoList>& tucao,
              const std::shared_ptr<const platform::Image>& image, bool status) {
        e.hasBytes = data != nullptr;
        e.bytes = data ? data->size() : 0;
        if (tucao) e.tucaoCount = tucao->size();
        e.image = image;
        e.status = status;
        pages.push_back(std::move(e));
    }
    bool strip_;
};

// The generated comic: chapter c (0-based) has id 1000 + c, its page p has id 100000 + c * 100 + p.
struct ServedChapter {
    int pages = 5;           // pages the chapter reply lists
    std::optional<int64_t> announced;  // image_total of the detail reply (none: the same as pages)
    int64_t type = 0, buyed = 0, price = 0, isView = 1;
    std::optional<int64_t> passTime;
};

// The name other reader tests know it by.

inline ServedChapter pagesOnly(int pages) {
    ServedChapter s;
    s.pages = pages;
    return s;
}
// A click as a person makes it in the window: pressed and released at a screen point, found by the
// window's own hit testing (whatever lies on top there takes it).
inline void clickAt(platform::Point screenPoint) {
    platform::ScreenInput input;
    input.pointerDown(screenPoint);
    input.pointerUp(screenPoint);
}
// A click on the middle of a view, wherever it shows on the screen.
inline void clickOn(const std::shared_ptr<platform::View>& view) {
    if (view) clickAt(view->convertPointToRoot(view->bounds().center()));
}

// Whether a HUD with the text lies anywhere under root.
inline bool hudShows(const std::shared_ptr<platform::View>& root, const std::string& text) {
    return kuvtest::findView<platform::ProgressHUD>(
               root, [&](const platform::ProgressHUD& h) { return h.labelText() == text; }) != nullptr;
}

inline std::string chapterIdOf(int c) { return std::to_string(1000 + c); }
inline std::string pageIdOf(int c, int p) { return std::to_string(100000 + c * 100 + p); }

class ReaderTest : public RecordStoreTest {
protected:
    void SetUp() override {
        RecordStoreTest::SetUp();
        registerReaderRoutes();
        // The data source reaches the store through the shared persistence manager: the test uses the same.
        db_ = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
        platform::Reachability::forceStatus(platform::ReachableViaWiFi);
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service.baseURL() + "/");
        SystemConfig::setOverrideForTests(SystemConfig::kPayBaseEnv, service.baseURL() + "/");
        ReadComicManager::setWasOfflineForTests(false);
        PageDownloadManager::setPictureTimeoutSecondsForTests(platform::HttpRequest::kDefaultTimeout);
        platform::NotificationCenter::defaultCenter().reset();
        platform::StatusBarNotice::shared()->reset();
        platform::Window::resetAll();  // also turns the screen upright again
        app = AppDelegate::init();
        platform::Application::sharedApplication().setDelegate(app);
        mainThreadDecodesAtStart_ = PageDownloadManager::mainThreadDecodes();
        window = platform::Window::create();
        root = ReaderScreen::init();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        screenInput.followScreen();  // the size the window shows now
        auto status = AppGlobalData::shareAppGlobalData()->appStatus();
        status->setReadStatus(1);
        status->setFromAppStore(0);
        webp50 = platform::Image::solidColor(12, 18, {200, 40, 40, 255})->webpData(80);
        webp05 = platform::Image::solidColor(6, 9, {40, 200, 40, 255})->webpData(80);
        png = platform::Image::solidColor(4, 6, {40, 40, 200, 255})->pngData();
        installRoutes();
    }
    void TearDown() override {
        releaseChapter();
        waitForLoaders();
        platform::Window::resetAll();
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        platform::StatusBarNotice::shared()->reset();
        platform::NotificationCenter::defaultCenter().reset();
        service.stop();
        platform::Reachability::clearForcedStatus();
        SystemConfig::resetForTests();
        PageDownloadManager::setPictureTimeoutSecondsForTests(platform::HttpRequest::kDefaultTimeout);
        RecordStoreTest::TearDown();
    }

    // Loader threads end (also dropped ones) and their hand-overs run.
    void waitForLoaders(double seconds = 20) {
        EXPECT_TRUE(platform::RunLoop::main().runUntil([] { return PageDownloadManager::runningLoadThreads() == 0; },
                                                       seconds));
        platform::RunLoop::main().runPending();
    }
    bool runUntil(const std::function<bool()>& pred, double seconds = 10) {
        return platform::RunLoop::main().runUntil(pred, seconds);
    }

    // ---- the served comic ----
    std::string comicId = "77";
    std::atomic<int64_t> isVip{0};  // set on this thread between readers, read on the service's
    std::string cateId = "少年";
    std::vector<ServedChapter> chapters{ServedChapter{}, ServedChapter{}, ServedChapter{}};
    std::map<std::string, std::function<kuvtest::Reply()>> chapterOverrides;  // by chapter id
    // Held by the fake's detail and chapter handlers while they read the two above; a test that changes
    // them while a reader is open (and may still ask for chapters) holds it too.
    std::mutex servedMutex;
    std::string webp50, webp05, png;
    std::atomic<int> tucaoFailuresLeft{0};  // comment requests dropped before one is answered
    std::atomic<bool> tucaoCodeZero{false};
    std::atomic<double> pictureDelay{0};
    std::atomic<bool> pictureStall{false};
    std::atomic<bool> picturesGone{false};  // every picture answers "not found"
    bool chapterHeld_ = false;
    std::promise<void> chapterRelease_;
    kuvtest::Shared<kuvtest::Reply> buyReply{kuvtest::Reply::json(R"({"code":1,"message":"购买成功"})")};

    platform::Value detailJson() const {
        platform::Value list = platform::Value::list();
        for (size_t c = 0; c < chapters.size(); ++c) {
            const auto& s = chapters[c];
            platform::Value ch = platform::Value::map({{"chapter_id", chapterIdOf(int(c))},
                                                       {"name", "第" + std::to_string(c + 1) + "话"},
                                                       {"image_total", s.announced.value_or(s.pages)},
                                                       {"size", 1000},
                                                       {"buyed", s.buyed},
                                                       {"type", s.type},
                                                       {"is_view", s.isView},
                                                       {"price", s.price}});
            if (s.passTime) {
                ch.set("pass_time", *s.passTime);
                ch.set("release_time", *s.passTime);
            }
            list.push(ch);
        }
        platform::Value comic = platform::Value::map(
            {{"name", "测试漫画"}, {"is_vip", isVip.load()}, {"cate_id", cateId}, {"comic_id", comicId}});
        return platform::Value::map(
            {{"code", 1},
             {"data", platform::Value::map({{"stateCode", 1},
                                            {"message", "成功"},
                                            {"returnData", platform::Value::map({{"comic", comic}, {"chapter_list", list}})}})}});
    }
    std::string pageJson(int c, int p) const {
        platform::Value page = platform::Value::map({{"image_id", pageIdOf(c, p)},
                                                     {"location", "p" + pageIdOf(c, p) + "_c.png"},
                                                     {"width", 12},
                                                     {"height", 18},
                                                     {"total_tucao", 2},
                                                     {"domain", service.baseURL() + "/img/"},
                                                     {"img05", "p" + pageIdOf(c, p) + "_05.webp"},
                                                     {"img50", "p" + pageIdOf(c, p) + "_50.webp"}});
        return page.toJSON();
    }
    std::string chapterReply(int c) const {
        std::string pages;
        for (int p = 0; p < chapters[size_t(c)].pages; ++p) pages += (p ? "," : "") + pageJson(c, p);
        return R"({"code":1,"data":{"stateCode":1,"message":"成功","returnData":[)" + pages + "]}}";
    }

    void installRoutes() {
        service.on("GET", "/v3/app/ios/phone/comic/detail",
                   [this](const kuvtest::RecordedRequest&) {
                       std::lock_guard<std::mutex> lock(servedMutex);
                       return kuvtest::Reply::json(detailJson().toJSON());
                   });
        service.on("GET", "/v3/app/ios/phone/comic/chapter",
                   [this](const kuvtest::RecordedRequest& r) { return servedChapter(r); });
        service.onPrefix("GET", "/img/", [this](const kuvtest::RecordedRequest& r) {
            if (picturesGone) return kuvtest::Reply::text("gone", 404);
            kuvtest::Reply reply;
            reply.contentType = "image/webp";
            if (r.path.ends_with("_50.webp")) reply.body = webp50;
            else if (r.path.ends_with("_05.webp")) reply.body = webp05;
            else {
                reply.body = png;
                reply.contentType = "image/png";
            }
            if (const double delay = pictureDelay; delay > 0) reply.withDelay(delay);
            if (pictureStall) reply.stallAfter(10);
            return reply;
        });
        service.on("GET", "/v3/app/ios/phone/tucao/get", [this](const kuvtest::RecordedRequest& r) {
            // A body that cannot be decoded: a transport failure the client does not retry by itself.
            if (tucaoFailuresLeft.fetch_sub(1) > 0)
                return kuvtest::Reply::json("not gzip at all").withHeader("Content-Encoding", "gzip");
            if (tucaoCodeZero) return kuvtest::Reply::json(R"({"code":0})");
            const std::string id = r.param("image_id");
            return kuvtest::Reply::json(
                R"({"code":1,"data":{"stateCode":1,"returnData":[{"tucao_id":"1","content":"好看","user_id":"9","nickname":"a","height":20,"width":60,"x":3,"y":4,"color":1,"back":0,"ceate_time":1700000000},{"tucao_id":2,"content":"页)" +
                id + R"(","user_id":"8","nickname":null,"height":"20","width":60,"x":30,"y":40,"color":2,"back":1,"ceate_time":"1700000001"}]}})");
        });
        service.on("POST", "/ios/phone/buy_chapter.php", [this](const kuvtest::RecordedRequest&) { return buyReply.get(); });
    }

    // Changes what the service serves (the chapters, their overrides, the comic's id and category) under
    // the lock its threads read them with.
    void serve(const std::function<void()>& change) {
        std::lock_guard<std::mutex> lock(servedMutex);
        change();
    }
    // What the service serves from now on: these chapters and no override. Its threads may still be
    // answering an earlier reader's requests, so the change takes the lock they read under.
    void serveChapters(std::vector<ServedChapter> list) {
        std::lock_guard<std::mutex> lock(servedMutex);
        chapters = std::move(list);
        chapterOverrides.clear();
    }
    kuvtest::Reply servedChapter(const kuvtest::RecordedRequest& r) {
        std::lock_guard<std::mutex> lock(servedMutex);
        const std::string id = r.param("chapter_id");
        if (auto it = chapterOverrides.find(id); it != chapterOverrides.end()) return it->second();
        int c = std::atoi(id.c_str()) - 1000;
        if (c < 0 || size_t(c) >= chapters.size()) return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":0}})");
        return kuvtest::Reply::json(chapterReply(c));
    }
    // From now on the service holds every reply for chapter c until releaseChapter() (or the end of
    // the test), so that a test decides which chapter reply comes first.
    void holdChapter(int c) {
        chapterHeld_ = true;
        auto gate = chapterRelease_.get_future().share();
        service.on("GET", "/v3/app/ios/phone/comic/chapter",
                   [this, gate, id = chapterIdOf(c)](const kuvtest::RecordedRequest& r) {
                       if (r.param("chapter_id") == id) {
                           ++heldChapterRequests;
                           gate.wait_for(std::chrono::seconds(60));
                       }
                       return servedChapter(r);
                   });
    }
    void releaseChapter() {
        if (!chapterHeld_) return;
        chapterHeld_ = false;
        chapterRelease_.set_value();
    }
    std::atomic<int> heldChapterRequests{0};  // requests for the held chapter that reached the service

    size_t requestsTo(const std::string& pathPart) const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path.find(pathPart) != std::string::npos;
        return n;
    }
    // One parameter of every request to a path ending in pathEnd, in order. Read from the service's own
    // record: its handlers run on its threads, so what they would write down the main thread cannot read.
    std::vector<std::string> paramsSent(const std::string& pathEnd, const std::string& name) const {
        std::vector<std::string> values;
        for (const auto& r : service.requests())
            if (r.path.ends_with(pathEnd)) values.push_back(r.param(name));
        return values;
    }
    std::vector<std::string> chapterRequestIds() const { return paramsSent("comic/chapter", "chapter_id"); }

    // ---- the data source with its stand-in reader ----
    std::shared_ptr<ReadComicManager> open(const std::shared_ptr<FakeReader>& reader, const std::string& chapterId,
                                           const std::string& pageId = ReadComicManager::kFirstPage) {
        reader->screen = ReaderScreen::init();
        std::shared_ptr<platform::ViewController> top = root;
        while (top->presentedViewController()) top = top->presentedViewController();
        top->presentViewController(reader->screen, false);
        auto m = ReadComicManager::initWithComicId_ChapterId_pageId(comicId, chapterId, pageId);
        m->setDelegate(reader);
        reader->manager = m;
        return m;
    }
    // Opens the comic and the chapter and waits for both answers (the paged reader's order).
    std::shared_ptr<ReadComicManager> openAndLoad(const std::shared_ptr<FakeReader>& reader,
                                                  const std::string& chapterId,
                                                  const std::string& pageId = ReadComicManager::kFirstPage) {
        auto m = open(reader, chapterId, pageId);
        m->loadComic();
        EXPECT_TRUE(runUntil([&] { return !reader->comicInfo.empty(); }));
        const size_t before = reader->chapterLoads.size();
        m->WithComicId_ChapterId_pageId(comicId, chapterId, pageId);
        m->load();
        EXPECT_TRUE(runUntil([&] { return reader->chapterLoads.size() > before; }));
        return m;
    }

    // ---- a finished download on disk ----
    // realPages: pages written to "chapterInfo.txt" (the detail may announce another count).
    void makeDownload(int c, int realPages, bool finished = true, bool writeComic = true,
                      const std::vector<int>& missingPictures = {}) {
        if (writeComic) {
            auto comic = Comic1::initWithDetailReply(detailJson(), comicId);
            ASSERT_TRUE(comic);
            platform::files::makeDirectories(PersistenceManager::comicDirWithComicId(comicId));
            ASSERT_TRUE(PersistenceManager::saveObject_WithKey_toFile(*comic, "comic",
                                                                      PersistenceManager::comicInfoFileWithComicId(comicId)));
        }
        const std::string chapterId = chapterIdOf(c);
        platform::files::makeDirectories(PersistenceManager::chapterDirWithComicId_chapterId(comicId, chapterId));
        Page1::List pages;
        auto pm = PersistenceManager::sharePersistenceManagerObj();
        for (int p = 0; p < realPages; ++p) {
            auto page = Page1::init();
            page->setPageId(pageIdOf(c, p));
            page->setIndex(p);
            page->setDomain(service.baseURL() + "/img/");
            page->setUrl("p" + pageIdOf(c, p) + "_c.png");
            pages.push_back(page);
            if (std::find(missingPictures.begin(), missingPictures.end(), p) == missingPictures.end()) {
                ASSERT_TRUE(platform::files::writeAtomic(
                    PersistenceManager::pageFileWithComicId_chapterId_pageId(comicId, chapterId, pageIdOf(c, p)), webp50));
            }
            auto t = Tucao::init();
            t->setTucaoId("local" + std::to_string(p));
            pm->saveTucao_toFile({t}, PersistenceManager::tucaoFileWithComicId_chapterId_pageId(comicId, chapterId,
                                                                                                pageIdOf(c, p)));
        }
        ASSERT_TRUE(PersistenceManager::saveObjects_WithKey_toFile(
            pages, "chapter", PersistenceManager::chapterInfoFileWithComicId_chapterId(comicId, chapterId)));
        auto record = DownloadChapter1::init();
        record->setChapterId(chapterId);
        record->setComicId(comicId);
        record->setChapterIndex(c);
        record->setImageCount(realPages);
        record->setIsFinishDownload(finished);
        db_->inMainAddDownlaodChapter(record);  // a new record starts unfinished
        if (finished) onWorker([&] { db_->inThreadUpdateDownloadChapter(record); });
        settle();
        auto stored = db_->inMainGetDownloadChapterWithChapterId(chapterId);
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->isFinishDownload(), finished);
    }

    // ---- screens ----
    std::vector<std::shared_ptr<TqAlertView>> alerts() const {
        std::vector<std::shared_ptr<TqAlertView>> out;
        kuvtest::collectViews(window, out);
        return out;
    }
    std::vector<std::string> hudTexts() const {
        std::vector<std::string> out;
        for (const auto& h : platform::ProgressHUD::allHUDsForView(window)) out.push_back(h->labelText());
        return out;
    }
    void login(int64_t coins, const std::string& vip = "0") {
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey("k123"));
        // A logged-in account has an id (what is kept per account is kept under it).
        if (!user->userId()) user->setUserId(std::string("123"));
        user->setUserCoin(coins);
        user->setVipUser(vip);
    }

    // The window follows a turn of the screen as the desktop window does on its next frame.
    void followScreen() { screenInput.followScreen(); }

    kuvtest::FakeService service;
    platform::ScreenInput screenInput;
    std::shared_ptr<AppDelegate> app;
    // Pictures decoded on the main thread since the case began (the count is the process's: earlier
    // cases in the same run may have raised it).
    int64_t mainThreadDecodes() const { return PageDownloadManager::mainThreadDecodes() - mainThreadDecodesAtStart_; }
    int64_t mainThreadDecodesAtStart_ = 0;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<ReaderScreen> root;
};

}  // namespace readertest
