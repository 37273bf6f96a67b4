// The page loaders and their window: the window sequences, reuse, reloads after a change of image
// quality, comment retries, downloaded pages, time-outs, and loaders dropped or outliving their reader.
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/render/Renderer.h"
#include "platform/uikit/ImageView.h"
#include "tests/class/reader/ReaderTestSupport.h"

using namespace readertest;

namespace {

// Holds the picture replies of some pages (or of all) in the fake service until the test opens it.
// Its state is shared with the service's handler, which may still be waking up after the gate is gone.
class PictureGate {
public:
    // Pictures of these page ids are held; an empty set holds every picture.
    void install(kuvtest::FakeService& service, std::set<std::string> heldPageIds, const std::string& picture) {
        service.onPrefix("GET", "/img/", [state = state_, held = std::move(heldPageIds), picture](const kuvtest::RecordedRequest& r) {
            bool hold = held.empty();
            for (const auto& id : held) hold |= r.path.find("/p" + id + "_") != std::string::npos;
            if (hold) {
                std::unique_lock lock(state->mu);
                // Bounded, so a failing test cannot hang the server's stop.
                state->opened.wait_for(lock, std::chrono::seconds(60), [&] { return state->open; });
            }
            kuvtest::Reply reply;
            reply.contentType = "image/webp";
            reply.body = picture;
            return reply;
        });
    }
    void open() {
        std::lock_guard lock(state_->mu);
        state_->open = true;
        state_->opened.notify_all();
    }
    ~PictureGate() { open(); }

private:
    struct State {
        std::mutex mu;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class PageDownloadManagerTest : public ReaderTest {
protected:
    static std::vector<int64_t> windowIndexes(const ReadComicManager& m) {
        std::vector<int64_t> out;
        for (const auto& l : m.pageCache()) out.push_back(l->page()->index());
        return out;
    }
    static std::vector<std::string> windowIds(const ReadComicManager& m) {
        std::vector<std::string> out;
        for (const auto& l : m.pageCache()) out.push_back(*l->pageId());
        return out;
    }
};

TEST_F(PageDownloadManagerTest, PagedWindowSequences) {
    serve([&] { chapters[0].pages = 10; });
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    struct Case {
        int64_t previous, index;
        std::vector<int64_t> window;
    } cases[] = {
        {0, 0, {0, 1, 2}},        {0, 1, {1, 2, 3}},       {0, 2, {2, 3, 4, 1}},
        {0, 5, {5, 6, 7, 4, 3}},  {4, 3, {3, 2, 1, 4, 5}}, {0, 9, {9, 8, 7}},
        {9, 8, {8, 7, 6, 9}},     {2, 1, {1, 2, 3}},       {5, 0, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        m->setPageIndex(c.previous);
        m->getPageWithIndex_WihtBool(c.index, false);
        EXPECT_EQ(windowIndexes(*m), c.window) << c.previous << " -> " << c.index;
        EXPECT_EQ(m->pageIndex(), c.index);
        EXPECT_LE(m->pageCache().size(), 5u);
    }
    // Out of the chapter: nothing changes.
    const auto before = windowIndexes(*m);
    m->getPageWithIndex_WihtBool(-1, false);
    m->getPageWithIndex_WihtBool(10, false);
    EXPECT_EQ(windowIndexes(*m), before);
}

TEST_F(PageDownloadManagerTest, StripWindowSpansChapters) {
    chapters.assign(4, pagesOnly(10));
    auto reader = FakeReader::init(/*strip=*/true);
    reader->driveAllChapters = true;
    auto m = open(reader, chapterIdOf(0));
    m->loadComic();
    ASSERT_TRUE(runUntil([&] { return !reader->comicInfo.empty() && reader->chapterLoads.size() == 1; }));
    m->loadAllChapter();
    ASSERT_TRUE(runUntil([&] { return reader->allChaptersDone == 1; }));
    for (int c = 0; c < 4; ++c) ASSERT_TRUE(m->comic()->chapterList()[size_t(c)]->pageList()) << c;
    struct Case {
        int32_t total;
        std::vector<std::string> ids;
    } cases[] = {
        {1, {pageIdOf(0, 1), pageIdOf(0, 0), pageIdOf(0, 2), pageIdOf(0, 3)}},
        {39, {pageIdOf(3, 9), pageIdOf(3, 7), pageIdOf(3, 8)}},
        {10, {pageIdOf(1, 0), pageIdOf(0, 8), pageIdOf(0, 9), pageIdOf(1, 1), pageIdOf(1, 2)}},
        {0, {pageIdOf(0, 0), pageIdOf(0, 1), pageIdOf(0, 2)}},
    };
    for (const auto& c : cases) {
        m->getPageWithTotalIndex_WihtBool(c.total, false);
        EXPECT_EQ(windowIds(*m), c.ids) << c.total;
        EXPECT_EQ(m->totalIndex(), c.total);
    }
    // The window's own chapter ids follow the pages across the border.
    m->getPageWithTotalIndex_WihtBool(10, false);
    EXPECT_EQ(m->pageCache()[0]->chapterId(), std::optional<std::string>(chapterIdOf(1)));
    EXPECT_EQ(m->pageCache()[1]->chapterId(), std::optional<std::string>(chapterIdOf(0)));
    ASSERT_TRUE(runUntil([&] { return reader->lastForId(pageIdOf(1, 0)) && reader->lastForId(pageIdOf(0, 9)); }));
    EXPECT_TRUE(reader->lastForId(pageIdOf(1, 0))->image);
    m->getPageWithTotalIndex_WihtBool(40, false);  // past the end: nothing changes
    EXPECT_EQ(m->totalIndex(), 10);
}

TEST_F(PageDownloadManagerTest, SameWindowTwiceKeepsLoadersAndReportsFinishedPagesAgain) {
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    m->getPageWithIndex_WihtBool(0, false);
    const auto first = m->pageCache();
    ASSERT_TRUE(runUntil([&] { return reader->successes() == 3; }));
    const size_t fetched = requestsTo("/img/");
    m->getPageWithIndex_WihtBool(0, false);
    EXPECT_EQ(m->pageCache(), first);
    EXPECT_EQ(reader->successes(), 6u);  // re-reported at once, without loading
    EXPECT_EQ(requestsTo("/img/"), fetched);
    // Turning one page keeps pages 1 and 2 and loads page 3 only.
    m->getPageWithIndex_WihtBool(1, false);
    EXPECT_EQ(m->pageCache()[0], first[1]);
    EXPECT_EQ(m->pageCache()[1], first[2]);
    EXPECT_TRUE(first[0]->isCancel());
    EXPECT_FALSE(first[0]->imageWebp());  // a dropped page lets its picture go
    waitForLoaders();
    EXPECT_EQ(requestsTo("/img/"), fetched + 1);
}

TEST_F(PageDownloadManagerTest, FailedPageIsStartedAgainByTheNextWindowCall) {
    service.on("GET", "/img/p" + pageIdOf(0, 1) + "_50.webp", kuvtest::Reply::text("gone", 404));
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    m->getPageWithIndex_WihtBool(0, false);
    ASSERT_TRUE(runUntil([&] { return reader->pages.size() == 3; }));
    const PageEvent* failed = reader->lastFor(1);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->hasBytes);
    EXPECT_FALSE(failed->tucaoCount);
    EXPECT_FALSE(m->pageCache()[1]->isLoading());
    EXPECT_FALSE(m->pageCache()[1]->isLoadFinish());
    service.on("GET", "/img/p" + pageIdOf(0, 1) + "_50.webp", kuvtest::Reply::text(webp50, 200, "image/webp"));
    m->getPageWithIndex_WihtBool(0, false);
    ASSERT_TRUE(runUntil([&] { return reader->lastFor(1)->hasBytes; }));
    EXPECT_EQ(requestsTo("_50.webp"), 4u);  // only the failed page was fetched again
}

TEST_F(PageDownloadManagerTest, ReloadAfterQualityChangeCarriesNoOldPicture) {
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    m->getPageWithIndex_WihtBool(0, false);
    ASSERT_TRUE(runUntil([&] { return reader->successes() == 3; }));
    ASSERT_TRUE(reader->lastFor(0)->image);
    // Standard quality: the "img05" pictures, decoded.
    AppGlobalData::shareAppGlobalData()->appStatus()->setReadStatus(2);
    reader->pages.clear();
    m->getPageWithIndex_WihtBool(0, true);
    ASSERT_TRUE(runUntil([&] { return reader->successes() == 3; }));
    for (const auto& e : reader->pages) {
        EXPECT_TRUE(e.status);
        ASSERT_TRUE(e.image);
        EXPECT_EQ(e.image->pixelWidth(), 6);
    }
    // Compatibility quality: plain picture bytes, and no decoded picture of the earlier load.
    AppGlobalData::shareAppGlobalData()->appStatus()->setReadStatus(3);
    reader->pages.clear();
    m->getPageWithIndex_WihtBool(0, true);
    ASSERT_TRUE(runUntil([&] { return reader->successes() == 3; }));
    for (const auto& e : reader->pages) {
        EXPECT_TRUE(e.status);
        EXPECT_EQ(e.bytes, png.size());
        EXPECT_FALSE(e.image);
    }
    for (const auto& l : m->pageCache()) EXPECT_FALSE(l->imageWebp());
    EXPECT_EQ(requestsTo("_c.png"), 3u);
}

TEST_F(PageDownloadManagerTest, CommentsAreTriedUpToThreeTimes) {
    struct Case {
        int failures;
        bool codeZero;
        std::optional<size_t> comments;
        size_t requests;
    } cases[] = {{0, false, 2u, 1}, {2, false, 2u, 3}, {3, false, std::nullopt, 3}, {0, true, std::nullopt, 1}};
    serve([&] { chapters[0].pages = 1; });
    for (const auto& c : cases) {
        auto reader = FakeReader::init();
        auto m = openAndLoad(reader, chapterIdOf(0));
        tucaoFailuresLeft = c.failures;
        tucaoCodeZero = c.codeZero;
        service.clearRequests();
        m->getPageWithIndex_WihtBool(0, false);
        ASSERT_TRUE(runUntil([&] { return !reader->pages.empty(); }));
        const PageEvent& e = reader->pages.back();
        EXPECT_TRUE(e.hasBytes) << c.failures;  // the page is a success with or without comments
        EXPECT_EQ(e.tucaoCount, c.comments) << c.failures;
        EXPECT_EQ(requestsTo("tucao/get"), c.requests) << c.failures;
        // The comment requests and the picture's run side by side: look at the last comment request.
        kuvtest::RecordedRequest last;
        for (const auto& r : service.requests())
            if (r.path.find("tucao/get") != std::string::npos) last = r;
        EXPECT_EQ(last.param("image_id"), pageIdOf(0, 0));
        EXPECT_EQ(last.param("last_id"), "100000000");
        EXPECT_EQ(last.param("page_size"), "200");
        EXPECT_EQ(last.param("type"), "next_page");
    }
}

TEST_F(PageDownloadManagerTest, DownloadedPagesNeverUseTheNetwork) {
    serve([&] { chapters[0].pages = 6; });
    makeDownload(0, 6, true, true, /*missingPictures=*/{1, 3});
    auto reader = FakeReader::init();
    auto m = open(reader, chapterIdOf(0));
    m->loadComic();
    m->load();
    m->getPageWithIndex_WihtBool(2, false);  // 2, 3, 4, 1
    ASSERT_TRUE(runUntil([&] { return reader->pages.size() == 4; }));
    EXPECT_TRUE(reader->lastFor(2)->hasBytes);
    EXPECT_TRUE(reader->lastFor(4)->hasBytes);
    EXPECT_FALSE(reader->lastFor(1)->hasBytes);  // file deleted: a failure
    EXPECT_FALSE(reader->lastFor(3)->hasBytes);
    EXPECT_EQ(service.requestCount(), 0u);
    for (const auto& l : m->pageCache()) EXPECT_TRUE(l->localFile());
}

TEST_F(PageDownloadManagerTest, PageCacheFileIsUsedBeforeTheNetwork) {
    serve([&] { chapters[0].pages = 1; });
    PageDownloadManager::createPageCacheDir();
    ASSERT_TRUE(platform::files::writeAtomic(PersistenceManager::pageCacheFileWithPageId(pageIdOf(0, 0)), webp05));
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    m->getPageWithIndex_WihtBool(0, false);
    ASSERT_TRUE(runUntil([&] { return !reader->pages.empty(); }));
    ASSERT_TRUE(reader->pages.back().image);
    EXPECT_EQ(reader->pages.back().image->pixelWidth(), 6);
    EXPECT_EQ(requestsTo("/img/"), 0u);
    EXPECT_EQ(requestsTo("tucao/get"), 1u);
}

TEST_F(PageDownloadManagerTest, StalledPictureFailsAfterTheInactivityTimeOut) {
    EXPECT_EQ(PageDownloadManager::pictureTimeoutSeconds(), platform::HttpRequest::kDefaultTimeout);
    EXPECT_EQ(PageDownloadManager::pictureTimeoutSeconds(), 15.0);
    PageDownloadManager::setPictureTimeoutSecondsForTests(1.0);
    serve([&] { chapters[0].pages = 1; });
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    pictureStall = true;
    m->getPageWithIndex_WihtBool(0, false);
    ASSERT_TRUE(runUntil([&] { return !reader->pages.empty(); }, 10));
    EXPECT_FALSE(reader->pages.back().hasBytes);
    pictureStall = false;
}

TEST_F(PageDownloadManagerTest, DroppedLoaderNeverDeliversToAReaderThatHasGone) {
    serve([&] { chapters[0].pages = 10; });
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    pictureDelay = 0.3;
    m->getPageWithIndex_WihtBool(0, false);
    // Jumping away drops pages 0 to 2 while their pictures are on the way.
    m->getPageWithIndex_WihtBool(7, false);
    ASSERT_TRUE(runUntil([&] { return reader->pages.size() >= 5; }));
    waitForLoaders();
    for (const auto& e : reader->pages) EXPECT_GE(e.pageIndex, 5) << "a dropped page was delivered";
    // The reader and its data source go away while pages load.
    reader->pages.clear();
    m->setPageIndex(0);
    m->getPageWithIndex_WihtBool(0, false);
    EXPECT_GT(PageDownloadManager::runningLoadThreads(), 0);
    std::weak_ptr<ReadComicManager> weakManager = m;
    std::weak_ptr<FakeReader> weakReader = reader;
    reader->manager.reset();
    m.reset();
    reader.reset();
    EXPECT_TRUE(weakManager.expired());
    EXPECT_TRUE(weakReader.expired());
    waitForLoaders();  // the threads end; their hand-overs find nobody (ASan watches)
    EXPECT_EQ(PageDownloadManager::runningLoadThreads(), 0);
}

TEST_F(PageDownloadManagerTest, DecodedPicturesFollowTheWindow) {
    serve([&] { chapters[0].pages = 40; });
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    const int64_t onePage = 12 * 18 * 4;
    PageDownloadManager::resetPeakDecodedBytes();
    for (int64_t i = 0; i < 40; ++i) {
        m->getPageWithIndex_WihtBool(i, false);
        ASSERT_TRUE(runUntil([&] { return m->pageCache()[0]->isLoadFinish(); })) << i;
        reader->pages.clear();  // the stand-in reader lets go of what it was shown
    }
    waitForLoaders();
    reader->pages.clear();
    // Flat over the whole chapter: the window's five pages and a dropped one or two still finishing.
    EXPECT_LE(PageDownloadManager::peakDecodedBytes(), 7 * onePage);
    // Only the window's pictures are alive: at most five pages.
    EXPECT_LE(PageDownloadManager::liveDecodedBytes(), 5 * onePage);
    EXPECT_GE(PageDownloadManager::liveDecodedBytes(), 3 * onePage);
    m.reset();
    EXPECT_EQ(PageDownloadManager::liveDecodedBytes(), 0);
}

TEST_F(PageDownloadManagerTest, APageDrawnSmallerCountsItsDrawnCopyAndLetsGoOfIt) {
    // A 120 × 180 page drawn at 30 × 45: the renderer keeps a copy at that size with the page.
    const std::string bytes = platform::Image::solidColor(120, 180, {200, 40, 40, 255})->webpData(80);
    const int64_t before = PageDownloadManager::liveDecodedBytes();
    auto page = PageDownloadManager::decodeWebP(bytes);
    ASSERT_TRUE(page);
    const int64_t pageBytes = 120 * 180 * 4, copyBytes = 30 * 45 * 4;
    EXPECT_EQ(PageDownloadManager::liveDecodedBytes(), before + pageBytes);
    auto view = platform::ImageView::create(platform::Rect{0, 0, 30, 45});
    view->setImage(page);
    platform::RenderOptions options;
    options.scale = 1;
    ASSERT_TRUE(platform::Renderer::render(*view, options));
    ASSERT_TRUE(runUntil([&] { return PageDownloadManager::liveDecodedBytes() == before + pageBytes + copyBytes; }));
    view.reset();
    page.reset();
    EXPECT_EQ(PageDownloadManager::liveDecodedBytes(), before);
}

TEST_F(PageDownloadManagerTest, PagesDecodeOnTheirLoaderThreads) {
    // One page from each source: the network (high and standard quality), the page cache, a download.
    serve([&] { chapters[1].pages = 1; });
    makeDownload(2, 1);
    PageDownloadManager::createPageCacheDir();
    ASSERT_TRUE(platform::files::writeAtomic(PersistenceManager::pageCacheFileWithPageId(pageIdOf(1, 0)), webp05));
    const int64_t before = PageDownloadManager::mainThreadDecodes();
    struct Case {
        const char* name;
        int chapter;
        int64_t readStatus;
        int width;
    } cases[] = {{"network, high", 0, 1, 12}, {"network, standard", 0, 2, 6}, {"page cache", 1, 1, 6}, {"download", 2, 1, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppGlobalData::shareAppGlobalData()->appStatus()->setReadStatus(c.readStatus);
        auto reader = FakeReader::init();
        auto m = open(reader, chapterIdOf(c.chapter));
        m->loadComic();
        ASSERT_TRUE(runUntil([&] { return !reader->comicInfo.empty(); }));
        m->load();
        ASSERT_TRUE(runUntil([&] { return !reader->chapterLoads.empty(); }));
        m->getPageWithIndex_WihtBool(0, false);
        ASSERT_TRUE(runUntil([&] { return reader->lastFor(0) && reader->lastFor(0)->hasBytes; }));
        ASSERT_TRUE(reader->lastFor(0)->image);
        EXPECT_EQ(reader->lastFor(0)->image->pixelWidth(), c.width);
        waitForLoaders();
    }
    EXPECT_EQ(PageDownloadManager::mainThreadDecodes(), before);
}

TEST_F(PageDownloadManagerTest, PictureAddressByImageQuality) {
    auto page = Page1::init();
    page->setDomain("http://h/");
    page->setUrl("c.jpg");
    page->setStr_url05("s.webp");
    page->setStr_url50("h.webp");
    EXPECT_EQ(PageDownloadManager::pictureUrlForPage_readStatus(*page, 3), "http://h/c.jpg");
    EXPECT_EQ(PageDownloadManager::pictureUrlForPage_readStatus(*page, 2), "http://h/s.webp");
    EXPECT_EQ(PageDownloadManager::pictureUrlForPage_readStatus(*page, 1), "http://h/h.webp");
    EXPECT_EQ(PageDownloadManager::pictureUrlForPage_readStatus(*page, 0), "http://h/h.webp");
    EXPECT_FALSE(PageDownloadManager::decodeWebP(png));
    EXPECT_FALSE(PageDownloadManager::decodeWebP("RIFF\x10\0\0\0WEBPVP8 garbage"));
}

TEST_F(PageDownloadManagerTest, DroppedPageStopsItsTransferAndIsNeverDecoded) {
    serve([&] { chapters[0].pages = 10; });
    // A held picture can only end early by the client's stop, not by the inactivity time-out.
    PageDownloadManager::setPictureTimeoutSecondsForTests(60);
    PictureGate gate;
    gate.install(service, {pageIdOf(0, 0), pageIdOf(0, 1), pageIdOf(0, 2)}, webp50);
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    const int64_t decodedBefore = PageDownloadManager::decodedPictures();
    m->getPageWithIndex_WihtBool(0, false);
    // Pages 0 to 2 are on the way, their replies held.
    ASSERT_TRUE(runUntil([&] { return requestsTo("/img/") >= 3; }));
    // Jumping away drops them: their transfers stop while the replies are still held, so every loader
    // thread ends once the new window (7, 8, 9, 6, 5) is in.
    m->getPageWithIndex_WihtBool(7, false);
    ASSERT_TRUE(runUntil([&] { return reader->pages.size() >= 5; }));
    waitForLoaders();
    EXPECT_EQ(PageDownloadManager::runningLoadThreads(), 0);
    std::set<int64_t> delivered;
    for (const auto& e : reader->pages) {
        EXPECT_TRUE(e.image) << e.pageIndex;
        delivered.insert(e.pageIndex);
    }
    EXPECT_EQ(delivered, (std::set<int64_t>{5, 6, 7, 8, 9}));
    // Only the window's five pictures were decoded, none of the dropped pages'.
    EXPECT_EQ(PageDownloadManager::decodedPictures() - decodedBefore, 5);
    gate.open();
}

TEST_F(PageDownloadManagerTest, LoaderThreadsStayCappedWhenSteppingFarAhead) {
    serve([&] { chapters[0].pages = 80; });
    PageDownloadManager::setPictureTimeoutSecondsForTests(60);
    PictureGate gate;
    gate.install(service, {}, webp50);  // every picture held while stepping
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    waitForLoaders();
    const int64_t decodedBefore = PageDownloadManager::decodedPictures();
    PageDownloadManager::resetPeakLoadThreads();
    PageDownloadManager::resetPeakDecodedBytes();
    // A held key: every page of the chapter in turn, faster than any picture comes.
    for (int64_t i = 0; i < 80; ++i) {
        m->getPageWithIndex_WihtBool(i, false);
        EXPECT_LE(PageDownloadManager::runningLoadThreads(), PageDownloadManager::kMaxLoaderThreads) << i;
    }
    gate.open();
    ASSERT_TRUE(runUntil([&] {
        for (const auto& l : m->pageCache())
            if (!l->isLoadFinish()) return false;
        return true;
    }, 30));
    waitForLoaders();
    EXPECT_LE(PageDownloadManager::peakLoadThreads(), PageDownloadManager::kMaxLoaderThreads);
    EXPECT_GT(PageDownloadManager::peakLoadThreads(), 0);
    // Every dropped page's transfer stopped before its picture came: only the last window's three
    // pages (79, 78, 77) were decoded.
    EXPECT_EQ(PageDownloadManager::decodedPictures() - decodedBefore, 3);
    const int64_t onePage = 12 * 18 * 4;
    EXPECT_LE(PageDownloadManager::peakDecodedBytes(), 3 * onePage);
    EXPECT_EQ(m->pageCache().size(), 3u);
}

// The loader threads of this process by their name, as the system lists them.
static int loaderThreadsInProcess() {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name.rfind("page-loader", 0) == 0;
    }
    return n;
}

TEST_F(PageDownloadManagerTest, LoaderThreadsStayBetweenWindows) {
    serve([&] { chapters[0].pages = 60; });
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    // Window after window, each loaded to its end before the next: the queue empties every time.
    for (int64_t index : {0, 10, 20, 30, 40, 50, 5, 25, 45}) {
        m->getPageWithIndex_WihtBool(index, false);
        ASSERT_TRUE(runUntil([&] {
            for (const auto& l : m->pageCache())
                if (!l->isLoadFinish()) return false;
            return true;
        }, 20)) << index;
        waitForLoaders();
        // The threads wait for the next window instead of ending: the same few, never more than the pool.
        EXPECT_GT(PageDownloadManager::startedLoadThreads(), 0) << index;
        EXPECT_LE(PageDownloadManager::startedLoadThreads(), PageDownloadManager::kMaxLoaderThreads) << index;
        EXPECT_EQ(loaderThreadsInProcess(), PageDownloadManager::startedLoadThreads()) << index;
    }
}

}  // namespace

namespace {

TEST_F(PageDownloadManagerTest, AClosedReadersMemoryIsGivenBackOnceItsLoadersAreGone) {
    serve([&] { chapters[0].pages = 10; });
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    m->getPageWithIndex_WihtBool(0, false);
    ASSERT_TRUE(runUntil([&] { return reader->pages.size() >= 3; }));
    waitForLoaders();
    const int64_t before = PageDownloadManager::memoryGiveBacks();
    // While the reader is open nothing is given back.
    runUntil([] { return false; }, 1.5);
    EXPECT_EQ(PageDownloadManager::memoryGiveBacks(), before);
    EXPECT_GT(PageDownloadManager::liveLoaders(), 0);
    // The reader closes: its loaders go, and a moment later the memory is given back, once.
    reader->manager.reset();
    m.reset();
    reader.reset();
    EXPECT_EQ(PageDownloadManager::liveLoaders(), 0);
    EXPECT_TRUE(runUntil([&] { return PageDownloadManager::memoryGiveBacks() > before; }, 5));
    runUntil([] { return false; }, 1.5);
    EXPECT_EQ(PageDownloadManager::memoryGiveBacks(), before + 1);
}

}  // namespace
