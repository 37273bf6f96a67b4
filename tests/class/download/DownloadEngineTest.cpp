// Chapters downloaded through the manager against the fake service: the order of the files, the
// progress and completion notifications, the counters, resuming, and each kind of failure.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>

#include "class/common/Notices.h"
#include "class/model/Tucao.h"
#include "class/download/DownloadTaskTwo.h"
#include "class/download/GetDownloadTaskTwo.h"
#include "class/model/Page1.h"
#include "tests/class/download/DownloadTestSupport.h"

using namespace downloadtest;

namespace {

class DownloadEngineTest : public DownloadTest {
protected:
    // A reply held back until the test lets it go (or, should the test end first, a while later).
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        std::atomic<bool> reached{false};
        void pass() {
            reached = true;
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
        }
        void release() {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
            changed.notify_all();
        }
    };
    // Lets a held reply go when the test ends, whichever way it ends.
    struct ReleaseAtEnd {
        std::shared_ptr<Gate> gate;
        ~ReleaseAtEnd() { gate->release(); }
    };
    // The picture of the page waits at the gate before it is served.
    std::shared_ptr<Gate> holdPicture(const std::string& id) {
        auto gate = std::make_shared<Gate>();
        service.on("GET", std::string(kPicturePrefix) + id + ".png", [gate, id](const kuvtest::RecordedRequest&) {
            gate->pass();
            return kuvtest::Reply::text(pictureBytes(int(id.size() + id.back())), 200, "image/png");
        });
        return gate;
    }
    std::set<std::string> pictureIdsOnDisk(const std::string& comicId, const std::string& chapterId) {
        std::set<std::string> ids;
        for (const auto& name : filesIn(comicId, chapterId))
            if (name.size() > 4 && name[0] != '.' && name.compare(name.size() - 4, 4, ".png") == 0)
                ids.insert(name.substr(0, name.size() - 4));
        return ids;
    }
};

TEST_F(DownloadEngineTest, AThreePageChapterSavesPicturesThenCommentsAndCompletes) {
    auto chapter = registerChapter("7", "501", 2, 3);
    manager()->beginDownloadChapter_WithImgType(chapter, "1");
    EXPECT_TRUE(platform::Application::sharedApplication().isNetworkActivityIndicatorVisible());
    // The store's file is written after the save reaches the main context: the record is waited for.
    ASSERT_TRUE(runUntil([&] { return manager()->backDownLoadArr().empty() && finished("501"); }));
    platform::RunLoop::main().runPending();
    settle();
    ASSERT_TRUE(posted(kDownloadFail.name()).empty()) << lastNotice();

    std::vector<int64_t> progress;
    for (const auto& n : posted("501")) progress.push_back(std::any_cast<int64_t>(n.objectValue));
    EXPECT_EQ(progress, (std::vector<int64_t>{16, 33, 50, 66, 83, 100}));
    EXPECT_EQ(posted("7page").size(), 3u);
    EXPECT_EQ(posted("7tucao").size(), 3u);
    ASSERT_EQ(posted("7over").size(), 1u);
    EXPECT_EQ(std::any_cast<DownloadOver>(posted("7over")[0].objectValue).downloadChapterCount, 1);
    EXPECT_EQ(posted(kDownloadFinish.name()).size(), 1u);
    EXPECT_EQ(posted(kDownloadUpdate.name()).size(), 6u);
    EXPECT_EQ(lastNotice(), "'第501话'下载完成!");
    EXPECT_FALSE(platform::Application::sharedApplication().isNetworkActivityIndicatorVisible());

    auto record = stored("501");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->isFinishDownload());
    EXPECT_EQ(record->pageCompleteIds(), "50101,50102,50103");
    EXPECT_EQ(record->tucaoCompleteIds(), "50101,50102,50103");
    auto comic = storedComic("7");
    EXPECT_EQ(comic->downloadChapterCount(), 1);
    EXPECT_EQ(comic->downloadPageCount(), 3);
    EXPECT_EQ(comic->downloadPageSize(), 1000);
    EXPECT_EQ(comic->downloadingChapterCount(), 0);
    EXPECT_EQ(comic->downloadingPageCount(), 0);
    EXPECT_EQ(comic->downloadingCompletePageCount(), 0);
    EXPECT_EQ(comic->downloadingCompleteTucaoCount(), 0);

    auto pm = PersistenceManager::sharePersistenceManagerObj();
    EXPECT_EQ(pm->loadChapterInfoWithFile(PersistenceManager::chapterInfoFileWithComicId_chapterId("7", "501")).size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const std::string id = pageId("501", i);
        EXPECT_TRUE(platform::Image::fromFile(pageFile("7", "501", id))) << id;
        auto comments = pm->loadTucaoWithFile(tucaoFile("7", "501", id));
        ASSERT_EQ(comments.size(), 1u);
        EXPECT_EQ(comments[0]->content(), "评论" + id);
        EXPECT_EQ(comments[0]->x(), 3);
    }
}

TEST_F(DownloadEngineTest, AStoppedChapterResumesWithoutFetchingWhatItSaved) {
    auto chapter = registerChapter("7", "502", 0, 3);
    breakPictures({pageId("502", 2)});
    manager()->beginDownloadChapter_WithImgType(chapter, "1");
    ASSERT_TRUE(runUntil([&] { return !posted(kDownloadFail.name()).empty(); }));
    settle();  // the records reach the store file after the report
    EXPECT_TRUE(manager()->backDownLoadArr().empty());
    EXPECT_EQ(lastNotice(), "'第502话'下载失败，下载漫画失败!");
    const auto fail = posted(kDownloadFail.name())[0];
    EXPECT_EQ(std::any_cast<DownloadChange>(fail.objectValue).type.value_or(""), DownloadManagerTwo::kTypePage);
    EXPECT_EQ(posted("502fail").size(), 1u);
    EXPECT_FALSE(platform::files::exists(pageFile("7", "502", pageId("502", 2))));
    // The record keeps its two pictures and shows paused.
    EXPECT_EQ(stored("502")->pageCompleteIds(), "50201,50202");
    EXPECT_EQ(manager()->getDownloadStatusWithDownloadChapter(stored("502")), DownloadManagerTwo::kStatusPaused);
    EXPECT_EQ(storedComic("7")->downloadingCompletePageCount(), 2);

    breakPictures({});
    const int picturesBefore = pictureRequests.load();
    manager()->beginDownloadChapter_WithImgType(stored("502"), "1");
    ASSERT_TRUE(runUntil([&] { return finished("502"); }));
    // One picture and three comment files were missing; the saved page list spared the request.
    EXPECT_EQ(pictureRequests.load() - picturesBefore, 1);
    EXPECT_EQ(requestsTo(kChapterPath), 1u);
    EXPECT_EQ(requestsTo(kTucaoPath), 3u);
}

TEST_F(DownloadEngineTest, ThePageListTaskListsOnlyMissingFiles) {
    auto chapter = registerChapter("7", "503", 0, 3);
    auto r = stored("503");
    r->setPageCompleteIds(std::string("50301,50302"));
    onWorker([&] { db_->inThreadUpdateDownloadChapter(r); });
    auto task = GetDownloadTaskTwo::initWithDownloadChapter(chapter);
    task->start();
    std::vector<std::string> pictures, comments;
    for (const auto& p : task->pageTaskList()) pictures.push_back(*p->pageId());
    for (const auto& p : task->tucaoTaskList()) comments.push_back(*p->pageId());
    EXPECT_EQ(pictures, std::vector<std::string>{"50303"});
    EXPECT_EQ(comments, (std::vector<std::string>{"50301", "50302", "50303"}));
}

TEST_F(DownloadEngineTest, MorePagesThanRegisteredCorrectTheCountsFirst) {
    auto chapter = registerChapter("7", "504", 0, 2);
    servePages("504", 4);
    manager()->beginDownloadChapter_WithImgType(chapter, "1");
    ASSERT_TRUE(runUntil([&] { return !posted("504").empty(); }));
    settle();  // the records reach the store file after the report
    EXPECT_EQ(std::any_cast<int64_t>(posted("504")[0].objectValue), 12);  // 1 of 8 files
    ASSERT_TRUE(runUntil([&] { return finished("504"); }));
    EXPECT_EQ(stored("504")->imageCount(), 4);
}

TEST_F(DownloadEngineTest, ACorrectedPageCountLeavesTheComicsCountersRight) {
    struct Case {
        const char* chapterId;
        int64_t registered, served;
    };
    const std::vector<Case> cases = {{"506", 2, 4}, {"507", 5, 3}, {"508", 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chapterId);
        const std::string comicId = std::string("9") + c.chapterId;
        auto chapter = registerChapter(comicId, c.chapterId, 0, c.registered);
        servePages(c.chapterId, int(c.served));
        manager()->beginDownloadChapter_WithImgType(chapter, "1");
        ASSERT_TRUE(runUntil([&] { return finished(c.chapterId) && manager()->backDownLoadArr().empty(); }));
        platform::RunLoop::main().runPending();
        settle();
        // The downloads page's "共1章/4P": every picture saved is counted as downloaded, none in progress.
        auto comic = storedComic(comicId);
        ASSERT_TRUE(comic);
        EXPECT_EQ(comic->downloadChapterCount(), 1);
        EXPECT_EQ(comic->downloadPageCount(), c.served);
        EXPECT_EQ(comic->downloadingChapterCount(), 0);
        EXPECT_EQ(comic->downloadingPageCount(), 0);
        EXPECT_EQ(comic->downloadingCompletePageCount(), 0);
        EXPECT_EQ(comic->downloadingCompleteTucaoCount(), 0);
    }
}

TEST_F(DownloadEngineTest, ImageTypeTwoFetchesTheSecondAddress) {
    auto chapter = registerChapter("7", "505", 0, 1);
    manager()->beginDownloadChapter_WithImgType(chapter, "2");
    ASSERT_TRUE(runUntil([&] { return finished("505"); }));
    bool small = false;
    for (const auto& r : service.requests()) small = small || r.path.find("-small") != std::string::npos;
    EXPECT_TRUE(small);
}

TEST_F(DownloadEngineTest, ACommentRefusalFailsTheChapterKeepsItsRecordAndTheQueueGoesOn) {
    auto a = registerChapter("7", "506", 0, 2);
    auto b = registerChapter("8", "601", 0, 1);
    tucaoCode = 0;
    manager()->beginDownloadChapterList_WithImgType({a, b}, "1");
    ASSERT_TRUE(runUntil([&] { return !posted("506fail").empty(); }));
    settle();  // the records reach the store file after the report
    // The next chapter may have failed meanwhile too: the first notice is this chapter's.
    ASSERT_FALSE(notices().empty());
    EXPECT_EQ(notices().front(), "'第506话'下载失败，下载吐槽信息失败!");
    const auto fail = posted(kDownloadFail.name())[0];
    EXPECT_EQ(std::any_cast<DownloadChange>(fail.objectValue).type.value_or(""), DownloadManagerTwo::kTypeTucao);
    // The chapter keeps its record, its pictures and the counters that say so; no comment file.
    ASSERT_TRUE(stored("506"));
    EXPECT_EQ(stored("506")->pageCompleteIds(), "50601,50602");
    EXPECT_EQ(stored("506")->downloadPercent(), 50);
    EXPECT_TRUE(storedComic("7"));
    EXPECT_EQ(storedComic("7")->downloadingCompletePageCount(), 2);
    EXPECT_EQ(storedComic("7")->downloadingChapterCount(), 1);
    EXPECT_FALSE(platform::files::exists(tucaoFile("7", "506", "50601")));
    // The next chapter was started (and fails the same way), so nothing waits for ever.
    ASSERT_TRUE(runUntil([&] { return !posted("601fail").empty(); }));
    settle();  // the records reach the store file after the report
    EXPECT_TRUE(manager()->backDownLoadArr().empty());

    tucaoCode = 1;
    manager()->beginDownloadChapter_WithImgType(stored("506"), "1");
    ASSERT_TRUE(runUntil([&] { return finished("506"); }));
    EXPECT_EQ(storedComic("7")->downloadChapterCount(), 1);
    EXPECT_EQ(storedComic("7")->downloadingCompletePageCount(), 0);
}

// A comments reply that says success but whose list is damaged (no list, a text, a map) is no page
// without comments: the chapter fails as on a refusal, is told, and writes no comment file.
TEST_F(DownloadEngineTest, ACommentsReplyWithADamagedListFailsTheChapterAsARefusalDoes) {
    const struct {
        const char* chapter;
        const char* body;
    } cases[] = {
        {"511", R"({"code":1,"data":{"returnData":"none"}})"},
        {"512", R"({"code":1,"data":{"returnData":{"tucao_id":"1"}}})"},
        {"513", R"({"code":1,"data":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        tucaoBody = std::string(c.body);
        auto chapter = registerChapter("7", c.chapter, 0, 1);
        manager()->beginDownloadChapter_WithImgType(chapter, "1");
        ASSERT_TRUE(runUntil([&] { return !posted(std::string(c.chapter) + "fail").empty(); }));
        settle();
        EXPECT_FALSE(finished(c.chapter));
        EXPECT_FALSE(platform::files::exists(tucaoFile("7", c.chapter, std::string(c.chapter) + "01")));
    }
    // A list, even an empty one, is a page without comments.
    tucaoBody = std::string(R"({"code":1,"data":{"returnData":[]}})");
    auto chapter = registerChapter("7", "514", 0, 1);
    manager()->beginDownloadChapter_WithImgType(chapter, "1");
    ASSERT_TRUE(runUntil([&] { return finished("514"); }));
}

// A page answered with something that is no picture is no downloaded page: neither written nor
// counted, and the chapter is not finished. Each answer is tried on a chapter of its own.
TEST_F(DownloadEngineTest, APageAnsweredWithAnErrorPageIsNotSavedAsAPicture) {
    struct Case {
        const char* chapter;
        int status;
        const char* body;
    };
    for (const Case& c : {Case{"511", 200, "<html><body>rate limited</body></html>"}, Case{"512", 200, ""},
                          Case{"513", 203, "{\"code\":0}"}, Case{"514", 404, "<html>not found</html>"}}) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        auto chapter = registerChapter("7", c.chapter, 0, 2);
        const std::string bad = pageId(c.chapter, 1);
        service.on("GET", std::string(kPicturePrefix) + bad + ".png", [c](const kuvtest::RecordedRequest&) {
            return kuvtest::Reply::text(c.body, c.status, "text/html");
        });
        manager()->beginDownloadChapter_WithImgType(chapter, "1");
        ASSERT_TRUE(runUntil([&] { return !posted(std::string(c.chapter) + "fail").empty(); }));
        settle();  // the records reach the store file after the report
        EXPECT_FALSE(platform::files::exists(pageFile("7", c.chapter, bad)));
        EXPECT_TRUE(platform::files::exists(pageFile("7", c.chapter, pageId(c.chapter, 0))));
        EXPECT_EQ(stored(c.chapter)->pageCompleteIds(), pageId(c.chapter, 0));
        EXPECT_FALSE(finished(c.chapter));
    }
}

// A picture goes to its file as it arrives: one cut off, dropped or garbled on the way fails the page and
// leaves neither a page nor a temporary file; one that comes compressed, redirected or in many small
// pieces is saved byte for byte.
TEST_F(DownloadEngineTest, APictureCutOffOnTheWayIsNeverSavedAndOneThatArrivesWholeIsSavedAsSent) {
    struct Case {
        const char* name;
        const char* chapter;
        std::function<kuvtest::Reply(const std::string& picture)> reply;
        bool saved;
    };
    const std::string base = service.baseURL();
    const Case cases[] = {
        {"cut short", "531",
         [](const std::string& p) {
             return kuvtest::Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                             std::to_string(p.size()) + "\r\n\r\n" + p.substr(0, p.size() / 2));
         },
         false},
        {"dropped", "532", [](const std::string&) { return kuvtest::Reply::dropConnection(); }, false},
        {"garbled", "533", [](const std::string& p) { return kuvtest::Reply::rawBytes("\x01\x02 nonsense\r\n\r\n" + p); },
         false},
        {"compressed", "534", [](const std::string& p) { return kuvtest::Reply::text(p, 200, "image/png").withGzip(); },
         true},
        {"redirected", "535",
         [base](const std::string&) {
             return kuvtest::Reply::text("<html>moved, not a picture</html>", 302, "text/html")
                 .withHeader("Location", base + "/moved/picture.png");
         },
         true},
        {"in small pieces", "536",
         [](const std::string& p) { return kuvtest::Reply::text(p, 200, "image/png").trickle(7, 0.001); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chapter = registerChapter("7", c.chapter, 0, 2);
        const std::string id = pageId(c.chapter, 1);
        const std::string picture = pictureBytes(5) + std::string(3000, '\x7f');  // a PNG with bytes after its end
        service.on("GET", std::string(kPicturePrefix) + id + ".png",
                   [&c, picture](const kuvtest::RecordedRequest&) { return c.reply(picture); });
        service.on("GET", "/moved/picture.png",
                   [picture](const kuvtest::RecordedRequest&) { return kuvtest::Reply::text(picture, 200, "image/png"); });
        manager()->beginDownloadChapter_WithImgType(chapter, "1");
        ASSERT_TRUE(runUntil([&] { return !posted(std::string(c.chapter) + "fail").empty() || finished(c.chapter); }));
        settle();
        EXPECT_EQ(finished(c.chapter), c.saved);
        if (c.saved) {
            EXPECT_EQ(platform::files::read(pageFile("7", c.chapter, id)).value_or(""), picture);
        } else {
            EXPECT_EQ(lastNotice(), "'第" + std::string(c.chapter) + "话'下载失败，下载漫画失败!");
            EXPECT_FALSE(platform::files::exists(pageFile("7", c.chapter, id)));
            EXPECT_EQ(stored(c.chapter)->pageCompleteIds(), pageId(c.chapter, 0));
        }
        for (const auto& name : filesIn("7", c.chapter)) EXPECT_NE(name[0], '.') << "temporary left: " << name;
    }
}

TEST_F(DownloadEngineTest, ACommentFileThatCannotBeWrittenIsTheTasksFailure) {
    auto chapter = registerChapter("7", "507", 0, 2);
    platform::files::setWriteFailureForTests(
        [](const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0 &&
                                             path.find("chapterInfo") == std::string::npos; });
    manager()->beginDownloadChapter_WithImgType(chapter, "1");
    ASSERT_TRUE(runUntil([&] { return !posted("507fail").empty(); }));
    settle();  // the records reach the store file after the report
    EXPECT_EQ(stored("507")->tucaoCompleteIds(), "");
    EXPECT_EQ(stored("507")->downloadPercent(), 50);
    for (const auto& name : filesIn("7", "507")) {
        EXPECT_NE(name[0], '.') << name;  // no temporary file left
        EXPECT_TRUE(name == "chapterInfo.txt" || name.find(".png") != std::string::npos) << name;
    }
}

TEST_F(DownloadEngineTest, AFailureWithoutNetworkKeepsTheOthersListedUntilStartedAgain) {
    auto a = registerChapter("7", "508", 0, 1);
    auto b = registerChapter("7", "509", 1, 1);
    breakPictures({pageId("508", 0)});
    // The picture's failure comes with the network gone.
    service.on("GET", std::string(kPicturePrefix) + pageId("508", 0) + ".png", [](const kuvtest::RecordedRequest&) {
        platform::Reachability::forceStatus(platform::NotReachable);
        return kuvtest::Reply::text("gone", 404);
    });
    manager()->beginDownloadChapterList_WithImgType({a, b}, "1");
    ASSERT_TRUE(runUntil([&] { return !posted("508fail").empty(); }));
    settle();  // the records reach the store file after the report
    EXPECT_EQ(manager()->chapterIds(), std::vector<std::string>{"509"});
    EXPECT_FALSE(manager()->isRunning());
    EXPECT_FALSE(finished("509"));

    platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    manager()->beginDownloadChapterList_WithImgType({}, "1");
    ASSERT_TRUE(runUntil([&] { return finished("509"); }));
}

TEST_F(DownloadEngineTest, IdsThatCannotNameAFolderAreRefused) {
    auto chapter = registerChapter("..", "510", 0, 1);
    manager()->beginDownloadChapter_WithImgType(chapter, "1");
    ASSERT_TRUE(runUntil([&] { return !posted("510fail").empty(); }));
    settle();  // the records reach the store file after the report
    EXPECT_EQ(lastNotice(), "'第510话'下载失败，取得章节信息失败!");
    EXPECT_EQ(requestsTo(kChapterPath), 0u);

    // Deleting with an empty or unsafe id removes nothing, least of all every download.
    const std::string keep = PersistenceManager::comicDirWithComicId("7") + "keep";
    platform::files::makeDirectories(PersistenceManager::comicDirWithComicId("7"));
    ASSERT_TRUE(platform::files::writeAtomic(keep, "x"));
    PersistenceManager::deleteDownloadComic("");
    PersistenceManager::deleteDownloadChapter("", "");
    PersistenceManager::deleteDownloadChapter("7", "..");
    PersistenceManager::deleteDownloadComic("7/..");
    EXPECT_TRUE(platform::files::exists(keep));
    EXPECT_FALSE(PersistenceManager::isSafePathId("a/b"));
    EXPECT_TRUE(PersistenceManager::isSafePathId("12"));
    // A chapter id cannot take the comic's own file, a page id the chapter's page list.
    EXPECT_FALSE(PersistenceManager::isSafeChapterId("comicInfo.txt"));
    EXPECT_EQ(PersistenceManager::chapterDirWithComicId_chapterId("7", "comicInfo.txt"), "");
    EXPECT_FALSE(PersistenceManager::isSafePageId("chapterInfo"));
    EXPECT_EQ(PersistenceManager::tucaoFileWithComicId_chapterId_pageId("7", "1", "chapterInfo"), "");
    EXPECT_EQ(PersistenceManager::pageFileWithComicId_chapterId_pageId("7", "1", "chapterInfo"), "");
}

// A page id from the reply that would take the page list's name, or count as several saved pages in
// the record, fails the chapter: it never ends "finished" with a list the offline reader cannot read.
// Nor is that list kept: once the server answers soundly, the chapter downloads and finishes.
TEST_F(DownloadEngineTest, PageIdsThatWouldClobberTheListOrCountTwiceFailTheChapter) {
    const std::vector<std::pair<std::string, std::string>> cases{{"521", "chapterInfo"}, {"522", "5,2,2"},
                                                                 {"523", "../52301"}, {"524", ".52401"}};
    for (const auto& testCase : cases) {
        const std::string& chapterId = testCase.first;
        const std::string& hostile = testCase.second;
        SCOPED_TRACE(hostile);
        {
            std::lock_guard<std::mutex> lock(servedMutex);
            pageIdsOf[chapterId] = {pageId(chapterId, 0), hostile};
        }
        auto chapter = registerChapter("7", chapterId, 0, 2);
        manager()->beginDownloadChapter_WithImgType(chapter, "1");
        ASSERT_TRUE(runUntil([&] { return !posted(chapterId + "fail").empty() || finished(chapterId); }));
        settle();
        EXPECT_FALSE(finished(chapterId));
        EXPECT_NE(manager()->getDownloadStatusWithDownloadChapter(stored(chapterId)), DownloadManagerTwo::kStatusFinished);
        const auto list = PersistenceManager::sharePersistenceManagerObj()->loadChapterInfoWithFile(
            PersistenceManager::chapterInfoFileWithComicId_chapterId("7", chapterId));
        EXPECT_TRUE(list.empty());
        for (const auto& name : filesIn("7", chapterId)) EXPECT_NE(name, hostile + ".png");

        {
            std::lock_guard<std::mutex> lock(servedMutex);
            pageIdsOf[chapterId] = {pageId(chapterId, 0), pageId(chapterId, 1)};
        }
        manager()->beginDownloadChapter_WithImgType(stored(chapterId), "1");
        ASSERT_TRUE(runUntil([&] { return finished(chapterId); }));
    }
}

// A page list that never reached the disk leaves the chapter failed, not finished; started again, the
// list is fetched and saved, and the chapter finishes readable.
TEST_F(DownloadEngineTest, AChapterWhosePageListDoesNotReadBackIsNotFinished) {
    auto chapter = registerChapter("7", "525", 0, 2);
    platform::files::setWriteFailureForTests(
        [](const std::string& path) { return path.find("chapterInfo.txt") != std::string::npos; });
    manager()->beginDownloadChapter_WithImgType(chapter, "1");
    ASSERT_TRUE(runUntil([&] { return !posted("525fail").empty() || finished("525"); }));
    settle();
    EXPECT_FALSE(finished("525"));
    EXPECT_NE(manager()->getDownloadStatusWithDownloadChapter(stored("525")), DownloadManagerTwo::kStatusFinished);
    EXPECT_LT(stored("525")->downloadPercent(), 100);

    platform::files::setWriteFailureForTests({});
    manager()->beginDownloadChapter_WithImgType(stored("525"), "1");
    ASSERT_TRUE(runUntil([&] { return finished("525"); }));
    EXPECT_EQ(PersistenceManager::sharePersistenceManagerObj()
                  ->loadChapterInfoWithFile(PersistenceManager::chapterInfoFileWithComicId_chapterId("7", "525"))
                  .size(),
              2u);
}

TEST_F(DownloadEngineTest, CountsWaitingForTheChainsNextFilesAreStoredWhenTheChainStops) {
    auto chapter = registerChapter("7", "511", 0, 8);
    auto gate = holdPicture(pageId("511", 4));
    ReleaseAtEnd release{gate};
    manager()->beginDownloadChapter_WithImgType(chapter, "1");
    ASSERT_TRUE(runUntil([&] { return gate->reached.load(); }));
    // Stopped while the fifth picture is on its way: the chain's last file will never come.
    manager()->stopDownloadChapter_WithImgType(chapter, "1");
    gate->release();
    auto queue = manager()->taskQueue();
    ASSERT_TRUE(runUntil([&] { return queue->operationCount() == 0; }));
    // Every saved picture is counted once, none that is not there.
    ASSERT_TRUE(runUntil([&] { return split(stored("511")->pageCompleteIds()) == pictureIdsOnDisk("7", "511"); }));
    const auto saved = split(stored("511")->pageCompleteIds());
    EXPECT_GE(saved.size(), 4u);
    EXPECT_LT(saved.size(), 8u);
    EXPECT_EQ(storedComic("7")->downloadingCompletePageCount(), int64_t(saved.size()));
    // The notifications follow the save, one per file.
    EXPECT_TRUE(runUntil([&] { return posted("7page").size() >= saved.size(); }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(posted("7page").size(), saved.size());
    EXPECT_EQ(posted("511").size(), saved.size());
    EXPECT_FALSE(finished("511"));

    manager()->beginDownloadChapter_WithImgType(stored("511"), "1");
    ASSERT_TRUE(runUntil([&] {
        return !posted(kDownloadFinish.name()).empty() && finished("511");
    }));
    EXPECT_EQ(split(stored("511")->pageCompleteIds()).size(), 8u);
    EXPECT_EQ(posted("7page").size(), 8u);
    EXPECT_EQ(storedComic("7")->downloadPageCount(), 8);
    EXPECT_EQ(storedComic("7")->downloadingCompletePageCount(), 0);
}

TEST_F(DownloadEngineTest, CountsWaitingForASlowNextFileAreStoredMeanwhile) {
    auto chapter = registerChapter("7", "512", 0, 5);
    auto gate = holdPicture(pageId("512", 2));
    ReleaseAtEnd release{gate};
    manager()->beginDownloadChapter_WithImgType(chapter, "1");
    // The third picture does not come; the first two are counted and announced all the same.
    // (The store's main context hears of the save just after the notifications.)
    ASSERT_TRUE(runUntil([&] {
        return gate->reached.load() && posted("7page").size() == 2 && stored("512")->pageCompleteIds() == "51201,51202";
    }));
    EXPECT_EQ(storedComic("7")->downloadingCompletePageCount(), 2);
    std::vector<int64_t> progress;
    for (const auto& n : posted("512")) progress.push_back(std::any_cast<int64_t>(n.objectValue));
    EXPECT_EQ(progress, (std::vector<int64_t>{10, 20}));
    EXPECT_EQ(std::any_cast<DownloadProgress>(posted("7page")[1].objectValue).completeCount, 2);
    EXPECT_EQ(posted(kDownloadUpdate.name()).size(), 2u);

    gate->release();
    ASSERT_TRUE(runUntil([&] {
        return !posted(kDownloadFinish.name()).empty() && finished("512");
    }));
    EXPECT_EQ(posted("7page").size(), 5u);
    EXPECT_EQ(posted("7tucao").size(), 5u);
    EXPECT_EQ(posted(kDownloadFinish.name()).size(), 1u);
    EXPECT_EQ(stored("512")->pageCompleteIds(), "51201,51202,51203,51204,51205");
}

}  // namespace
