// Offline downloads against the sample service process: three chapters chosen in the chooser of the
// comic's detail page download to the end, and with the service stopped and the network down both
// readers show their pages and on-page comments from the files. A faulty service ends each chapter
// complete or paused with a notice, never stalled and never with a page counted without its file.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <set>

#include "class/common/Notices.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/TqAlertView.h"
#include "class/common/UserConfig.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/download/DownloadComicViewController.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/model/Comic1.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/reader/ReadComicManager.h"
#include "class/reader/ReadHomePageController2.h"
#include "class/reader/ReelReadViewController2.h"
#include "class/shell/AppDelegate.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic1.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Files.h"
#include "platform/media/Image.h"
#include "platform/net/Reachability.h"
#include "platform/sdk/SdkReset.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/StatusBarNotice.h"
#include "platform/uikit/Window.h"
#include "tests/class/store/RecordStoreTestSupport.h"
#include "tests/support/ViewSearch.h"
#include "tests/tools/sample-service/ServiceProcess.h"

namespace {

// Downloads chapters from a sample service process and checks the result in three places: the
// stored records, the files on disk and the readers. Each test starts its own service and points
// the API address at it before any page or download begins. One goes through the chooser and then
// reads offline, one repeats downloads against a faulty service until they complete, and one puts
// a link where the comic's folder belongs. Records are fetched again from the store at each check,
// so progress is judged by what was saved.
constexpr const char* kComicId = "10001";  // a free comic of the sample catalogue

// Builds on the record store's fixture, which supplies the database and settle, and adds a window,
// a navigation stack and the app delegate. Shared objects such as the download manager, the
// notification centre and the status bar notices are reset both before and after each test, since
// they would otherwise carry state from one to the next.
class DownloadE2E : public RecordStoreTest {
protected:
    void SetUp() override {
        RecordStoreTest::SetUp();
        // The network is reported as WiFi from the start; the offline test changes this once its
        // downloads are done.
        platform::Reachability::forceStatus(platform::ReachableViaWiFi);
        platform::NotificationCenter::defaultCenter().reset();
        platform::StatusBarNotice::shared()->reset();
        platform::Window::resetAll();
        platform::resetSdkStandIns();
        DownloadManagerTwo::resetForTests();
        Utility::createComicBookDirectory();
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
        app = AppDelegate::init();
        platform::Application::sharedApplication().setDelegate(app);
        window = platform::Window::create();
        root = platform::ViewController::create();
        nav = platform::NavigationController::initWithRootViewController(root);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The manager is reset first, while the views, the delegate and the base fixture's store
        // it may work with still exist.
        DownloadManagerTwo::resetForTests();
        ReadComicManager::setWasOfflineForTests(false);  // the offline reads' memory goes with the test
        platform::Window::resetAll();
        nav.reset();
        root.reset();
        window.reset();
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        platform::NotificationCenter::defaultCenter().reset();
        platform::StatusBarNotice::shared()->reset();
        SystemConfig::resetForTests();
        RecordStoreTest::TearDown();
    }
    bool runUntil(const std::function<bool()>& pred, double seconds) {
        return platform::RunLoop::main().runUntil(pred, seconds);
    }
    // Reads the record anew on each call and may return null while the chapter is not registered
    // yet, so waiting code tests for that first.
    std::shared_ptr<DownloadChapter1> stored(const std::string& id) {
        return db_->inMainGetDownloadChapterWithChapterId(id);
    }
    // Splits a comma-separated id list: "3,7,9" yields "3" and "7" in the loop and "9" from the
    // line after it, which takes the text behind the last comma. An absent or empty text returns
    // no ids; without that early return it would yield one empty id, and a file would be looked
    // for under it.
    static std::vector<std::string> split(const std::optional<std::string>& text) {
        std::vector<std::string> out;
        if (!text || text->empty()) return out;
        size_t start = 0;
        for (size_t comma; (comma = text->find(',', start)) != std::string::npos; start = comma + 1)
            out.push_back(text->substr(start, comma - start));
        out.push_back(text->substr(start));
        return out;
    }
    // Every page counted saved has its picture, and the picture decodes.
    void expectCountedPagesOnDisk(const DownloadChapter1& r) {
        // Checks in one direction: each id counted must have its file, while a file not yet
        // counted is no error. That suits paused chapters as well as finished ones. The record
        // must have a comic id and a chapter id, as both are dereferenced.
        for (const auto& id : split(r.pageCompleteIds())) {
            const std::string file = PersistenceManager::pageFileWithComicId_chapterId_pageId(*r.comicId(), *r.chapterId(), id);
            EXPECT_TRUE(platform::Image::fromFile(file)) << "counted without its file: " << file;
        }
        // The on-page comments are counted in a list of their own, and for them the existence of
        // the file is enough.
        for (const auto& id : split(r.tucaoCompleteIds()))
            EXPECT_TRUE(platform::files::exists(
                PersistenceManager::tucaoFileWithComicId_chapterId_pageId(*r.comicId(), *r.chapterId(), id)));
    }
    // The reader of the current mode at the chapter: the first pages come from the files.
    void readOffline(const std::string& chapterId, bool strip) {
        SCOPED_TRACE(strip ? "strip reader" : "paged reader");
        // This setting decides which reader class the next call builds, so it has to be set before
        // it. The casts below then confirm that the class matches the mode asked for.
        UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(strip);
        auto reader = ReadComicManager::initReaderWithComicId_chapterId_pageId(std::string(kComicId), chapterId,
                                                                               std::string(ReadComicManager::kFirstPage));
        ASSERT_TRUE(reader);
        std::shared_ptr<ReadComicManager> data;
        if (auto paged = std::dynamic_pointer_cast<ReadHomePageController2>(reader)) {
            EXPECT_FALSE(strip);
            nav->presentViewController(reader, false);
            data = paged->readComicManager();
        } else if (auto reel = std::dynamic_pointer_cast<ReelReadViewController2>(reader)) {
            EXPECT_TRUE(strip);
            nav->presentViewController(reader, false);
            data = reel->readComicManager();
        }
        ASSERT_TRUE(data);
        // One page loader is enough, but it must have everything at once: loading finished, a
        // picture, its on-page comments and the mark that it came from a local file. Empty cache
        // slots are skipped.
        ASSERT_TRUE(runUntil([&] {
            for (const auto& loader : data->pageCache())
                if (loader && loader->isLoadFinish() && loader->imageWebp() && loader->tucao() && loader->localFile())
                    return true;
            return false;
        }, 20)) << chapterId;
        EXPECT_FALSE(data->isOnlineComic());
        // Dismissed before returning so that the next reader can be presented from the same
        // navigation controller; pending blocks of the old one run first.
        nav->dismissViewControllerAnimated(false);
        platform::RunLoop::main().runPending();
    }

    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<platform::NavigationController> nav;
};

TEST_F(DownloadE2E, ThreeChaptersChosenDownloadAndAreReadOfflineInBothReaders) {
    // Held by pointer because the service must be stopped and gone partway through the test.
    auto service = std::make_unique<kuvtest::ServiceProcess>();
    ASSERT_TRUE(service->started());
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service->baseUrl());

    auto dto = ComicInfoDTO::init();
    dto->setComicId(std::string(kComicId));
    auto page = ComicHomePageController2::initWithComicInfoDTO(dto);
    nav->pushViewController(page, false);
    // The chooser works from the page's chapter list, so at least the three rows selected below
    // must have arrived before it is opened.
    ASSERT_TRUE(runUntil([&] { return page->comic1() && page->downloadChapterDTOList().size() >= 3; }, 20));

    page->optionExecute();  // "选择下载"
    auto chooser = std::dynamic_pointer_cast<DownloadComicViewController>(nav->topViewController());
    ASSERT_TRUE(chooser);
    std::vector<std::string> chosen;
    for (long row = 0; row < 3; ++row) {
        chooser->tableView_didSelectRowAtIndexPath(*chooser->tableView, platform::IndexPath::forRow_inSection(row, 0));
        // The ids are taken from the chooser's own list at the selected rows, so the test follows
        // whatever order the chooser shows.
        chosen.push_back(*chooser->chapterList()[size_t(row)]->chapterId());
    }
    chooser->confirmButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    std::shared_ptr<TqAlertView> confirm;
    const auto confirmTag = kuvtest::tagged(DownloadComicViewController::kConfirmAlertTag);
    // The alert may appear later than the tap, so it is searched for repeatedly. The assignment
    // inside the condition keeps the view found for the next step.
    ASSERT_TRUE(runUntil([&] { return (confirm = kuvtest::findView<TqAlertView>(window, confirmTag)) != nullptr; }, 20));
    confirm->rightBtnClicked();
    // Confirming closes the chooser and returns to the detail page, while the downloads go on
    // without it.
    EXPECT_EQ(nav->topViewController(), page);

    // A chapter without a record counts as unfinished, so the wait does not end before all three
    // are registered and complete.
    ASSERT_TRUE(runUntil([&] {
        for (const auto& id : chosen)
            if (auto r = stored(id); !r || !r->isFinishDownload()) return false;
        return true;
    }, 120));
    auto comic = db_->inMainGetDownloadComicWithComic(std::string(kComicId));
    ASSERT_TRUE(comic);
    // The counters on the comic's record are kept apart from the chapters' own states, so they are
    // checked too: three chapters, none still downloading.
    EXPECT_EQ(comic->downloadChapterCount(), 3);
    EXPECT_EQ(comic->downloadingChapterCount(), 0);
    for (const auto& id : chosen) expectCountedPagesOnDisk(*stored(id));

    // The service goes away and so does the network.
    ASSERT_NE(service->stopWith(SIGTERM, 3000), -1);
    service.reset();
    platform::Reachability::forceStatus(platform::NotReachable);
    // Each chapter is opened in both modes, six readings for three chapters, because the two
    // readers are separate classes and each has to find the local files.
    for (const auto& id : chosen) {
        readOffline(id, false);
        readOffline(id, true);
    }
}

TEST_F(DownloadE2E, AFaultyServiceEndsEveryChapterCompleteOrPausedWithANotice) {
    kuvtest::ServiceProcess faulty({"--faults", "0.2", "--seed", "3"});
    ASSERT_TRUE(faulty.started());
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, faulty.baseUrl());
    // Three chapters registered as the detail page does it (their sizes from the catalogue do not matter).
    const std::vector<std::string> ids = {"10001001", "10001002", "10001003"};
    auto comicRecord = DownloadComic1::init();
    comicRecord->setComicId(std::string(kComicId));
    // The comic's record goes into the store before its chapters, and each chapter refers to it by
    // the same comic id.
    db_->inMainAddDownlaodComicWithComic(comicRecord);
    DownloadManagerTwo::ChapterList records;
    for (size_t i = 0; i < ids.size(); ++i) {
        auto r = DownloadChapter1::init();
        r->setChapterId(ids[i]);
        r->setChapterName("第" + std::to_string(i + 1) + "话");
        r->setComicId(std::string(kComicId));
        r->setChapterIndex(int64_t(i));
        r->setImageCount(1);
        // Both lists start as empty text, meaning nothing is saved yet; split turns that into no
        // ids.
        r->setPageCompleteIds(std::string());
        r->setTucaoCompleteIds(std::string());
        db_->inMainAddDownlaodChapter(r);
        records.push_back(r);
    }
    auto manager = DownloadManagerTwo::shareDownloadManagerObj();
    std::set<std::string> failed;
    // Registered once, outside the loop. The set it fills is cleared at the start of each round,
    // so it holds just the chapters that failed in the current one.
    kDownloadFail.observe([&](const DownloadChange& change) { failed.insert(change.chapterId); });
    // Each round ends with the queue idle: every chapter complete, or paused with its notice.
    // Which requests meet a fault depends on timing, so a busy machine may need more rounds; a round
    // costs little once most pages are saved.
    for (int round = 0; round < 40; ++round) {
        failed.clear();
        // The history keeps growing over the rounds, so its length is taken beforehand and
        // compared afterwards.
        const size_t notices = platform::StatusBarNotice::shared()->history().size();
        DownloadManagerTwo::ChapterList unfinished;
        // Finished chapters are left out, so later rounds hand the manager just what remains. The
        // loop ends early once nothing does.
        for (const auto& id : ids)
            if (auto r = stored(id); r && !r->isFinishDownload()) unfinished.push_back(r);
        if (unfinished.empty()) break;
        manager->beginDownloadChapterList_WithImgType(unfinished, "1");
        // Idle needs both conditions: nothing running and nothing waiting. With one alone, the
        // wait could end between two chapters.
        ASSERT_TRUE(runUntil([&] { return !manager->isRunning() && manager->backDownLoadArr().empty(); }, 120))
            << "the queue stalled in round " << round;
        settle();  // the last records reach the store file after the report
        for (const auto& r : unfinished) {
            // Fetched again after settling, as r was read before the download began and cannot be
            // relied on for its outcome.
            auto now = stored(*r->chapterId());
            ASSERT_TRUE(now);
            expectCountedPagesOnDisk(*now);
            // A chapter may stay unfinished, but not silently: its id must have come through the
            // failure notification in this very round.
            if (!now->isFinishDownload()) {
                EXPECT_TRUE(failed.count(*r->chapterId())) << "paused without a notice";
            }
        }
        // The notices are checked for the round as a whole. With two failed chapters, one new
        // notice is already enough.
        if (!failed.empty()) {
            EXPECT_GT(platform::StatusBarNotice::shared()->history().size(), notices);
        }
    }
    // Faults may delay a chapter but not prevent it: after at most 40 rounds all three must be
    // complete.
    for (const auto& id : ids) EXPECT_TRUE(stored(id)->isFinishDownload()) << id << " completes through retries";
}

// A symbolic link planted for the comic's download folder, pointing at a folder of the person's: the
// chapter chosen in the chooser fails with the download's failure notice, and the person's folder is
// as it was.
TEST_F(DownloadE2E, ALinkPlantedForTheComicsFolderFailsTheChapterAndLeavesThePersonsFolderAlone) {
    auto service = std::make_unique<kuvtest::ServiceProcess>();
    ASSERT_TRUE(service->started());
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service->baseUrl());
    // The folder lies beside the sandbox root, not inside it, so the link leads out of the app's
    // own storage.
    const std::string person = platform::files::deletingLastPathComponent(platform::Sandbox::root()) + "/person";
    ASSERT_TRUE(platform::files::makeDirectories(person));
    ASSERT_TRUE(platform::files::writeAtomic(person + "/notes.txt", "mine"));
    const std::string comicDir = PersistenceManager::comicDirWithComicId(kComicId);
    // Trailing slashes are cut: for "/a/10001/" the last other character is at index 7, so the
    // first 8 characters remain, "/a/10001". With the slash, the path would mean the directory
    // behind the name, and the link could not be created there.
    const std::string link = comicDir.substr(0, comicDir.find_last_not_of('/') + 1);
    // Whatever has this name must go first, since symlink fails when the name is already taken.
    ASSERT_TRUE(platform::files::removeAll(link));
    ASSERT_EQ(::symlink(person.c_str(), link.c_str()), 0);

    auto dto = ComicInfoDTO::init();
    dto->setComicId(std::string(kComicId));
    auto page = ComicHomePageController2::initWithComicInfoDTO(dto);
    nav->pushViewController(page, false);
    ASSERT_TRUE(runUntil([&] { return page->comic1() && !page->downloadChapterDTOList().empty(); }, 20));
    page->optionExecute();  // "选择下载"
    auto chooser = std::dynamic_pointer_cast<DownloadComicViewController>(nav->topViewController());
    ASSERT_TRUE(chooser);
    chooser->tableView_didSelectRowAtIndexPath(*chooser->tableView, platform::IndexPath::forRow_inSection(0, 0));
    const std::string chapterId = *chooser->chapterList()[0]->chapterId();
    chooser->confirmButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    std::shared_ptr<TqAlertView> confirm;
    const auto confirmTag = kuvtest::tagged(DownloadComicViewController::kConfirmAlertTag);
    ASSERT_TRUE(runUntil([&] { return (confirm = kuvtest::findView<TqAlertView>(window, confirmTag)) != nullptr; }, 20));
    confirm->rightBtnClicked();

    // Looks through the whole history and not just the latest notice, because others may follow
    // the failure before the next poll.
    auto failed = [] {
        for (const auto& n : platform::StatusBarNotice::shared()->history())
            if (n.find("下载失败") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(runUntil(failed, 60));
    settle();
    auto record = stored(chapterId);
    // The record must still exist and be unfinished: a failed chapter stays registered instead of
    // vanishing or passing as complete.
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->isFinishDownload());
    // One entry means nothing was added through the link, and the content check that the existing
    // file was not rewritten. Together they cover both ways the folder could have changed.
    EXPECT_EQ(platform::files::list(person).size(), 1u);
    EXPECT_EQ(platform::files::read(person + "/notes.txt").value_or(""), "mine");
    platform::files::removeAll(link);
    platform::files::removeAll(person);
}

}  // namespace
