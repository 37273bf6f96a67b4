// The data source: a comic opened online and from its finished download, the flat page index, the
// notice on returning online, purchases made elsewhere.
#include <algorithm>

#include "class/common/Notices.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic1.h"
#include "class/service/UtilityBase.h"
#include "class/reader/ReadHomePageController2.h"
#include "class/reader/ReelReadViewController2.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "tests/class/reader/ReaderTestSupport.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/Ports.h"

using namespace readertest;

namespace {

class ReadComicManagerTest : public ReaderTest {};

TEST_F(ReadComicManagerTest, OpensOnlineThroughDetailAndChapterRequests) {
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(1));
    ASSERT_EQ(reader->comicInfo.size(), 1u);
    EXPECT_FALSE(reader->comicInfo[0].has_value());
    ASSERT_FALSE(reader->chapterLoads.empty());
    EXPECT_FALSE(reader->chapterLoads.back().has_value());
    EXPECT_TRUE(m->isOnlineComic());
    ASSERT_TRUE(m->comic());
    EXPECT_EQ(m->comic()->chapterList().size(), 3u);
    EXPECT_EQ(m->chapterIndex(), 1);
    ASSERT_TRUE(m->pageList());
    EXPECT_EQ(m->pageList()->size(), 5u);
    EXPECT_EQ(m->pageIndex(), 0);
    // The detail went into the comic cache: a second data source answers before loadComic returns.
    auto reader2 = FakeReader::init();
    auto m2 = open(reader2, chapterIdOf(1));
    m2->loadComic();
    EXPECT_EQ(reader2->comicInfo.size(), 1u);
    EXPECT_EQ(requestsTo("comic/detail"), 1u);
}

TEST_F(ReadComicManagerTest, FirstPagesOfTheWindowArriveDecodedWithTheirComments) {
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    m->getPageWithIndex_WihtBool(0, false);
    ASSERT_TRUE(runUntil([&] { return reader->successes() >= 3; }));
    for (int64_t i : {0, 1, 2}) {
        const PageEvent* e = reader->lastFor(i);
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->bytes, webp50.size());
        ASSERT_TRUE(e->image);
        EXPECT_EQ(e->image->pixelWidth(), 12);  // high quality: the "img50" picture
        ASSERT_TRUE(e->tucaoCount);
        EXPECT_EQ(*e->tucaoCount, 2u);
        EXPECT_FALSE(e->status);
    }
    // Each picture was fetched once.
    EXPECT_EQ(requestsTo("/img/"), 3u);
    const auto& loaders = m->pageCache();
    ASSERT_EQ(loaders.size(), 3u);
    ASSERT_TRUE(loaders[0]->tucao());
    EXPECT_EQ((*loaders[0]->tucao())[1]->tucaoId(), std::optional<std::string>("2"));
    EXPECT_EQ((*loaders[0]->tucao())[1]->height(), 20);
    EXPECT_EQ((*loaders[0]->tucao())[1]->updateTime(), std::optional<double>(1700000001));
}

TEST_F(ReadComicManagerTest, OpensOfflineFromTheFinishedDownload) {
    serve([&] { chapters[1].pages = 12; });
    makeDownload(1, 12);
    auto reader = FakeReader::init();
    auto m = open(reader, chapterIdOf(1), ReadComicManager::kLastPage);
    m->loadComic();
    ASSERT_EQ(reader->comicInfo.size(), 1u);  // answered at once, from "comicInfo.txt"
    EXPECT_FALSE(reader->comicInfo[0].has_value());
    EXPECT_FALSE(m->isOnlineComic());
    m->load();
    ASSERT_EQ(reader->chapterLoads.size(), 1u);
    EXPECT_FALSE(reader->chapterLoads[0].has_value());
    ASSERT_TRUE(m->pageList());
    EXPECT_EQ(m->pageList()->size(), 12u);
    EXPECT_EQ(m->pageIndex(), 11);
    m->getPageWithIndex_WihtBool(11, false);
    ASSERT_TRUE(runUntil([&] { return reader->pages.size() >= 3; }));
    const PageEvent* e = reader->lastFor(11);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->image);
    ASSERT_TRUE(e->tucaoCount);
    EXPECT_EQ(*e->tucaoCount, 1u);  // the comment file of the download
    EXPECT_EQ(service.requestCount(), 0u);  // nothing of a downloaded chapter touches the network
}

TEST_F(ReadComicManagerTest, PageIdMarkersAndUnknownIdsOnADownloadedChapter) {
    serve([&] { chapters[0].pages = 12; });
    makeDownload(0, 12);
    struct Case {
        std::string pageId;
        int64_t before;
        int64_t expected;
    } cases[] = {{ReadComicManager::kFirstPage, 7, 0},
                 {ReadComicManager::kLastPage, 0, 11},
                 {pageIdOf(0, 4), 0, 4},
                 {"nope", 6, 6}};
    for (const auto& c : cases) {
        auto reader = FakeReader::init();
        auto m = open(reader, chapterIdOf(0), c.pageId);
        m->loadComic();
        m->setPageIndex(c.before);
        m->load();
        EXPECT_EQ(m->pageIndex(), c.expected) << c.pageId;
    }
}

TEST_F(ReadComicManagerTest, MissingComicFileOfADownloadIsAnError) {
    makeDownload(0, 3, true, /*writeComic=*/false);
    auto reader = FakeReader::init();
    auto m = open(reader, chapterIdOf(0));
    m->loadComic();
    ASSERT_EQ(reader->comicInfo.size(), 1u);
    ASSERT_TRUE(reader->comicInfo[0].has_value());
    EXPECT_EQ(reader->comicInfo[0]->code, ReadComicError::kMissingComicFile);
    EXPECT_FALSE(m->comic());
    // Loading on without a comic does not crash; the pages are still read from the download.
    m->load();
    ASSERT_TRUE(m->pageList());
    EXPECT_EQ(m->pageList()->size(), 3u);
    m->getPageWithTotalIndex_WihtBool(0, false);  // no comic, no flat index: nothing happens
    EXPECT_TRUE(m->pageCache().empty());
}

TEST_F(ReadComicManagerTest, UnfinishedDownloadIsReadOnline) {
    makeDownload(0, 3, /*finished=*/false);
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    EXPECT_TRUE(m->isOnlineComic());
    EXPECT_EQ(requestsTo("comic/detail"), 1u);
    EXPECT_EQ(m->pageList()->size(), 5u);
}

TEST_F(ReadComicManagerTest, MalformedChapterReplyIsAnErrorAndDropsThePages) {
    serve([&] {
        chapterOverrides[chapterIdOf(1)] = [this] {
            return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[)" + pageJson(1, 0) + "," +
                                        pageJson(1, 1) + R"(,"three"]}})");
        };
    });
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(1));
    ASSERT_FALSE(reader->chapterLoads.empty());
    ASSERT_TRUE(reader->chapterLoads.back().has_value());
    EXPECT_EQ(reader->chapterLoads.back()->code, ReadComicError::kMalformedChapterReply);
    EXPECT_FALSE(m->pageList());
    auto chapter = m->comic()->chapterList()[1];
    EXPECT_FALSE(chapter->pageList());
    EXPECT_EQ(chapter->imageCount(), 0);
    ASSERT_TRUE(m->comic()->im());
    EXPECT_EQ(m->comic()->im()->size(), 10u);  // chapters 0 and 2 only
}

TEST_F(ReadComicManagerTest, ChapterTransportErrorIsReported) {
    serve([&] { chapterOverrides[chapterIdOf(0)] = [] { return kuvtest::Reply::dropConnection(); }; });
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    // Both requests (after the detail reply and from load) fail, and neither is held afterwards.
    ASSERT_TRUE(runUntil([&] { return reader->chapterLoads.size() == 2; }));
    ASSERT_TRUE(reader->chapterLoads.back().has_value());
    EXPECT_LT(reader->chapterLoads.back()->code, 0);
    EXPECT_TRUE(m->getChapterInfoServiceArray().empty());
}

TEST_F(ReadComicManagerTest, AChapterReplyOvertakenByATurnToAnotherChapterKeepsToItsOwnChapter) {
    serve([&] { chapters = {pagesOnly(4), pagesOnly(3), pagesOnly(3)}; });
    holdChapter(1);
    auto reader = FakeReader::init();
    auto m = open(reader, chapterIdOf(1));
    m->loadComic();
    ASSERT_TRUE(runUntil([&] { return !reader->comicInfo.empty(); }));
    // The comic's own chapter request is held; the reader turns back to the end of chapter 0.
    ASSERT_TRUE(runUntil([&] { return heldChapterRequests.load() == 1; }));
    m->WithComicId_ChapterId_pageId(comicId, chapterIdOf(0), ReadComicManager::kLastPage);
    m->load();
    ASSERT_TRUE(runUntil([&] { return reader->chapterLoads.size() == 1; }));
    releaseChapter();
    ASSERT_TRUE(runUntil([&] { return m->getChapterInfoServiceArray().empty(); }));
    platform::RunLoop::main().runPending();
    // Chapter 1's late reply told nobody and left the pages of chapter 0 in place, but kept its pages.
    EXPECT_EQ(reader->chapterLoads.size(), 1u);
    EXPECT_EQ(m->chapterIndex(), 0);
    EXPECT_EQ(m->pageIndex(), 3);
    ASSERT_TRUE(m->pageList());
    ASSERT_EQ(m->pageList()->size(), 4u);
    EXPECT_EQ(m->pageList()->back()->pageId(), pageIdOf(0, 3));
    auto late = m->comic()->chapterList()[1]->pageList();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->size(), 3u);
}

TEST_F(ReadComicManagerTest, DetailReplyWithoutComicIsAnError) {
    service.on("GET", "/v3/app/ios/phone/comic/detail",
               kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":0,"message":"漫画不存在"}})"));
    auto reader = FakeReader::init();
    auto m = open(reader, chapterIdOf(0));
    m->loadComic();
    ASSERT_TRUE(runUntil([&] { return !reader->comicInfo.empty(); }));
    ASSERT_TRUE(reader->comicInfo[0].has_value());
    EXPECT_EQ(reader->comicInfo[0]->code, ReadComicError::kNoComic);
    EXPECT_EQ(requestsTo("comic/chapter"), 0u);
}

TEST_F(ReadComicManagerTest, RealPageCountRebuildsTheFlatIndex) {
    // The detail announces 5 pages for chapter 1; the download holds 3.
    makeDownload(1, 3);
    auto reader = FakeReader::init(/*strip=*/true);
    auto m = open(reader, chapterIdOf(1));
    m->loadComic();
    ASSERT_TRUE(m->comic());
    m->comic()->initIndexMap();
    EXPECT_EQ(m->comic()->im()->size(), 15u);
    m->loadLocalChapterInfo(chapterIdOf(1));
    ASSERT_TRUE(m->comic()->im());
    ASSERT_EQ(m->comic()->im()->size(), 13u);
    const auto& im = *m->comic()->im();
    EXPECT_EQ(im[5].chapterIndex(), 1);
    EXPECT_EQ(im[7].pageIndex(), 2);
    EXPECT_EQ(im[8].chapterIndex(), 2);
    EXPECT_EQ(im[8].pageIndex(), 0);
    // Look-ups past a chapter's real pages (or into a chapter that does not exist) are skipped, never
    // read out of bounds.
    IndexMapList bad;
    bad.appendChapter(1, 5);
    bad.appendChapter(9, 5);
    m->comic()->setIm(bad);
    m->getPageWithTotalIndex_WihtBool(4, false);
    std::vector<std::string> ids;
    for (const auto& l : m->pageCache()) ids.push_back(*l->pageId());
    EXPECT_EQ(ids, std::vector<std::string>({pageIdOf(1, 2)}));
}

TEST_F(ReadComicManagerTest, FlatIndexFollowsEveryChaptersRealPageCount) {
    // Announced counts above, below and equal to the real ones, and a chapter announced empty.
    const std::vector<std::pair<int, std::optional<int64_t>>> served = {
        {4, 6}, {3, 1}, {2, 0}, {5, std::nullopt}, {1, 7}, {6, 2}};
    serve([&] { chapters.clear(); });
    for (const auto& [pages, announced] : served) {
        ServedChapter s = pagesOnly(pages);
        s.announced = announced;
        serve([&] { chapters.push_back(s); });
    }
    serve([&] { cateId = "四格多格"; });
    auto reader = FakeReader::init(/*strip=*/true);
    reader->driveAllChapters = true;
    auto m = open(reader, chapterIdOf(2));
    m->loadComic();
    ASSERT_TRUE(runUntil([&] { return !reader->comicInfo.empty() && reader->chapterLoads.size() == 1; }));
    m->loadAllChapter();
    ASSERT_TRUE(runUntil([&] { return reader->allChaptersDone == 1; }));

    // Every page of every chapter by its real count, in chapter order, and back again.
    std::vector<IndexMap> expected;
    for (size_t c = 0; c < served.size(); ++c)
        for (int p = 0; p < served[c].first; ++p) expected.emplace_back(int32_t(expected.size()), int64_t(c), p);
    ASSERT_TRUE(m->comic()->im());
    const auto& im = *m->comic()->im();
    ASSERT_EQ(im.size(), expected.size());
    for (size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(im[n], expected[n]);
        EXPECT_EQ(m->comic()->getCurrentTotalIndexWithChapterIndex_pageIndex(int32_t(expected[n].chapterIndex()),
                                                                             expected[n].pageIndex()),
                  int32_t(n));
    }
    // The window at a chapter border reaches the pages on both sides of it.
    const int32_t firstOfFourth = 4 + 3 + 2;
    m->getPageWithTotalIndex_WihtBool(firstOfFourth, false);
    std::vector<std::string> ids;
    for (const auto& l : m->pageCache()) ids.push_back(*l->pageId());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, std::vector<std::string>({pageIdOf(2, 0), pageIdOf(2, 1), pageIdOf(3, 0), pageIdOf(3, 1),
                                             pageIdOf(3, 2)}));
}

TEST_F(ReadComicManagerTest, RemovingTheComicCacheFetchesDetailAndChaptersAnew) {
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    const std::string chapterFile = Utility::chapterJsonCacheDirectory() + "/" + comicId + "/" + chapterIdOf(0);
    // The chapter replies are cached on a global queue: every request and write has ended first.
    ASSERT_TRUE(runUntil([&] { return m->getChapterInfoServiceArray().empty(); }));
    platform::waitForPoolIdle();
    ASSERT_TRUE(platform::files::exists(chapterFile));
    ASSERT_TRUE(ComicCache::shareComicCacheObj()->getComicWithComicId(comicId));
    m->removeComicCache();
    EXPECT_FALSE(ComicCache::shareComicCacheObj()->getComicWithComicId(comicId));
    EXPECT_FALSE(platform::files::exists(Utility::chapterJsonCacheDirectory() + "/" + comicId));
    // Loading again (as a reader does after a login) asks the service for both.
    service.clearRequests();
    const size_t before = reader->chapterLoads.size();
    m->loadComic();
    ASSERT_TRUE(runUntil([&] { return reader->chapterLoads.size() > before; }));
    EXPECT_EQ(requestsTo("comic/detail"), 1u);
    EXPECT_EQ(requestsTo("comic/chapter"), 1u);
}

TEST_F(ReadComicManagerTest, ReturningOnlineIsNoticedOnce) {
    makeDownload(0, 3);
    auto count = [this] {
        size_t n = 0;
        for (const auto& t : hudTexts()) n += t == ReadComicManager::kOnlineReadingNotice;
        return n;
    };
    // online -> online: nothing
    {
        auto reader = FakeReader::init();
        auto m = openAndLoad(reader, chapterIdOf(1));
        EXPECT_EQ(count(), 0u);
    }
    // downloaded -> online (another data source): once
    auto reader = FakeReader::init();
    auto m = open(reader, chapterIdOf(0));
    m->loadComic();
    m->load();
    EXPECT_TRUE(ReadComicManager::wasOffline());
    EXPECT_EQ(count(), 0u);
    auto reader2 = FakeReader::init();
    auto m2 = open(reader2, chapterIdOf(1));
    m2->loadComic();
    EXPECT_EQ(count(), 1u);
    ASSERT_TRUE(runUntil([&] { return !reader2->comicInfo.empty(); }));
    m2->load();
    EXPECT_EQ(count(), 1u);  // the second online chapter says nothing
    m2->WithComicId_ChapterId_pageId(comicId, chapterIdOf(2), ReadComicManager::kFirstPage);
    m2->load();
    EXPECT_EQ(count(), 1u);
    EXPECT_FALSE(ReadComicManager::wasOffline());
}

TEST_F(ReadComicManagerTest, PurchasesMadeElsewhereMarkChaptersReadable) {
    chapters.assign(6, ServedChapter{});
    for (auto& c : chapters) c.isView = 0, c.type = 3;
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    auto& list = m->comic()->chapterList();
    const std::string id = m->comicId().value_or(std::string());
    kBuyCoinSuccess.post(ChaptersBought{id, {4}});
    EXPECT_EQ(list[4]->is_view(), 1);
    EXPECT_EQ(list[3]->is_view(), 0);
    // Out-of-range and negative indexes name no chapter.
    kBuyCoinSuccess.post(ChaptersBought{id, {6}});
    kBuyCoinSuccess.post(ChaptersBought{id, {-1}});
    kBuyCoinSuccess.post(ChaptersBought{id, {1, 99, -5, 2}});
    // Another comic's purchase names none of this one's chapters.
    kBuyCoinSuccess.post(ChaptersBought{"other", {5}});
    EXPECT_EQ(list[1]->is_view(), 1);
    EXPECT_EQ(list[2]->is_view(), 1);
    EXPECT_EQ(list[5]->is_view(), 0);
    // The cache holds the new state.
    auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->chapterList()[4]->is_view(), 1);
    m->buySuccessAndRefreshChapterDataWithArray(std::vector<int64_t>{5, 40});
    EXPECT_EQ(list[5]->is_view(), 1);
    list[0]->setIs_view(0);
    m->buySuccessAndRefreshChapterDataWithArray(std::nullopt);  // every type-3 chapter
    EXPECT_EQ(list[0]->is_view(), 1);
}

// A reader left open across a logout and another account's login holds the first account's chapter
// states: a purchase heard afterwards marks its own copy, but that copy does not go back into the cache,
// where the new account's detail page and readers would find the first account's bought chapters.
TEST_F(ReadComicManagerTest, APurchaseHeardAfterAnotherAccountLoggedInLeavesTheCacheToThatAccount) {
    chapters.assign(4, ServedChapter{});
    for (auto& c : chapters) c.isView = 0, c.type = 3;
    // The first account bought chapters 1 and 3.
    for (int k : {1, 3}) chapters[size_t(k)].isView = 1, chapters[size_t(k)].buyed = 1;
    login(80);
    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(0));
    const std::string id = m->comicId().value_or(std::string());
    auto cache = ComicCache::shareComicCacheObj();
    ASSERT_TRUE(cache->getComicWithComicId(comicId));

    kuvtest::switchToAnotherAccount("k702", platform::Value::map({{"user_id", "702"}, {"coin", 40}, {"group_user", "0"}}));
    ASSERT_FALSE(cache->getComicWithComicId(comicId));

    kBuyCoinSuccess.post(ChaptersBought{id, {2}});
    EXPECT_EQ(m->comic()->chapterList()[2]->is_view(), 1);  // the open reader still shows the purchase
    m->buySuccessAndRefreshChapterDataWithArray(std::vector<int64_t>{0});
    m->buySuccessAndRefreshChapterDataWithArray(std::nullopt);
    auto kept = cache->getComicWithComicId(comicId);
    EXPECT_FALSE(kept);
    if (kept)
        for (int k : {1, 3}) EXPECT_NE(kept->chapterList()[size_t(k)]->buyed(), 1) << k;
    m->setDelegate({});
}

TEST_F(ReadComicManagerTest, AllChaptersModeFetchesTheNeighboursOneByOne) {
    chapters.assign(30, pagesOnly(2));
    serve([&] { cateId = "四格多格"; });
    auto reader = FakeReader::init(/*strip=*/true);
    reader->driveAllChapters = true;
    auto m = open(reader, chapterIdOf(10));
    m->loadComic();
    // The detail reply brings the current chapter's page list along.
    ASSERT_TRUE(runUntil([&] { return !reader->comicInfo.empty() && reader->chapterLoads.size() == 1; }));
    makeDownload(12, 2);  // a finished chapter in reach is read from its download
    service.clearRequests();
    m->loadAllChapter();
    ASSERT_TRUE(runUntil([&] { return reader->allChaptersDone == 1; }));
    std::vector<std::string> expected;
    for (int c = 4; c <= 16; ++c)
        if (c != 10 && c != 12) expected.push_back(chapterIdOf(c));
    EXPECT_EQ(chapterRequestIds(), expected);
    EXPECT_TRUE(m->comic()->chapterList()[4]->pageList());
    EXPECT_FALSE(m->comic()->chapterList()[3]->pageList());
    // A chapter whose page list the strip reader already has is answered at once, without a request.
    service.clearRequests();
    const size_t before = reader->chapterLoads.size();
    m->WithComicId_ChapterId_pageId(comicId, chapterIdOf(14), ReadComicManager::kFirstPage);
    m->load();
    ASSERT_EQ(reader->chapterLoads.size(), before + 1);
    EXPECT_FALSE(reader->chapterLoads.back().has_value());
    platform::RunLoop::main().runPending();
    EXPECT_EQ(service.requestCount(), 0u);
}

// A chapter read online whose download finishes while the strip reader is open: the pages it loads from
// then on come from the download's files, not the network (the reader knew the chapter as not downloaded
// and hears the download's own notice).
TEST_F(ReadComicManagerTest, AChapterDownloadedWhileReadingIsThenReadFromItsFiles) {
    serve([&] { chapters.assign(3, pagesOnly(12)); });
    auto reader = FakeReader::init(/*strip=*/true);
    auto m = openAndLoad(reader, chapterIdOf(1));
    ASSERT_TRUE(m->comic());
    if (!m->comic()->im()) m->comic()->initIndexMap();
    auto flat = [&](int page) { return m->comic()->getCurrentTotalIndexWithChapterIndex_pageIndex(1, page); };
    ASSERT_EQ(m->comic()->chapterList()[1]->pageList()->size(), 12u);

    // Online: the first pages' pictures come from the service.
    m->getPageWithTotalIndex_WihtBool(flat(0), false);
    ASSERT_TRUE(runUntil([&] { return reader->successes() >= 3; }));
    EXPECT_EQ(requestsTo("/img/"), 3u);

    // The chapter is downloaded meanwhile, as the download screens start it.
    auto comic = DownloadComic1::init();
    comic->setComicId(comicId);
    db_->inMainAddDownlaodComicWithComic(comic);
    auto record = DownloadChapter1::init();
    record->setChapterId(chapterIdOf(1));
    record->setComicId(comicId);
    record->setChapterIndex(1);
    record->setImageCount(12);
    record->setPageCompleteIds(std::string());
    record->setTucaoCompleteIds(std::string());
    db_->inMainAddDownlaodChapter(record);
    settle();
    bool finished = false;
    kDownloadFinish.observe(reader, [&](const DownloadChange& change) { finished |= change.chapterId == chapterIdOf(1); });
    DownloadManagerTwo::shareDownloadManagerObj()->beginDownloadChapter_WithImgType(record, "1");
    ASSERT_TRUE(runUntil([&] { return finished; }, 30));
    auto stored = db_->inMainGetDownloadChapterWithChapterId(chapterIdOf(1));
    ASSERT_TRUE(stored && stored->isFinishDownload());

    // Further pages of the same chapter are read from its files: no picture or comment is asked for.
    service.clearRequests();
    const size_t before = reader->successes();
    m->getPageWithTotalIndex_WihtBool(flat(9), false);
    ASSERT_TRUE(runUntil([&] { return reader->successes() >= before + 5; }));
    for (int page = 7; page <= 11; ++page) {
        const PageEvent* e = reader->lastForId(pageIdOf(1, page));
        ASSERT_TRUE(e) << page;
        EXPECT_TRUE(e->image) << page;
    }
    EXPECT_EQ(requestsTo("/img/"), 0u);
    EXPECT_EQ(requestsTo("tucao/get"), 0u);
    DownloadManagerTwo::resetForTests();
}

TEST_F(ReadComicManagerTest, AllChaptersModeWithoutNetworkEndsAtOnce) {
    chapters.assign(8, pagesOnly(2));
    auto reader = FakeReader::init(/*strip=*/true);
    auto m = open(reader, chapterIdOf(3));
    m->loadComic();
    ASSERT_TRUE(runUntil([&] { return !reader->comicInfo.empty(); }));
    platform::Reachability::forceStatus(platform::NotReachable);
    m->loadAllChapter();
    ASSERT_EQ(reader->chapterLoads.size(), 1u);
    EXPECT_FALSE(reader->chapterLoads[0].has_value());
    EXPECT_EQ(m->currentLoadChapterIndex(), INT32_MAX);
    EXPECT_EQ(m->toDownLoadChapterIndexs(), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6}));
}

// The factory picks the reader by the reading-mode setting and hands the ids on unchanged.
class StripScreen : public platform::ViewController {};
class PagedScreen : public platform::ViewController {};
std::vector<std::string> gMadeWith;
std::shared_ptr<platform::ViewController> makePaged(const std::optional<std::string>& comic,
                                                    const std::optional<std::string>& chapter,
                                                    const std::optional<std::string>& page) {
    gMadeWith = {comic.value_or(""), chapter.value_or(""), page.value_or("")};
    return std::make_shared<PagedScreen>();
}
std::shared_ptr<platform::ViewController> makeStrip(const std::optional<std::string>& comic,
                                                    const std::optional<std::string>& chapter,
                                                    const std::optional<std::string>& page) {
    gMadeWith = {comic.value_or(""), chapter.value_or(""), page.value_or("")};
    return std::make_shared<StripScreen>();
}

TEST_F(ReadComicManagerTest, FactoryPicksTheReaderByTheReadingMode) {
    // Without makers the built-in readers: the paged reader in the paged mode, the strip reader in the strip mode.
    ReadComicManager::setReaderMakers(nullptr, nullptr);
    UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(false);
    auto builtIn = std::dynamic_pointer_cast<ReadHomePageController2>(
        ReadComicManager::initReaderWithComicId_chapterId_pageId(comicId, chapterIdOf(0), "kFirstPage"));
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->comicId(), comicId);
    EXPECT_EQ(builtIn->chapterId(), chapterIdOf(0));
    EXPECT_EQ(builtIn->pageId(), "kFirstPage");
    UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(true);
    EXPECT_TRUE(std::dynamic_pointer_cast<ReelReadViewController2>(
        ReadComicManager::initReaderWithComicId_chapterId_pageId(comicId, chapterIdOf(0), "kFirstPage")));
    ReadComicManager::setReaderMakers(makePaged, makeStrip);
    UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(false);
    auto paged = ReadComicManager::initReaderWithComicId_chapterId_pageId(comicId, chapterIdOf(0), "kLastPage");
    EXPECT_TRUE(std::dynamic_pointer_cast<PagedScreen>(paged));
    EXPECT_EQ(gMadeWith, (std::vector<std::string>{comicId, chapterIdOf(0), "kLastPage"}));
    UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(true);
    auto strip = ReadComicManager::initReaderWithComicId_chapterId_pageId(comicId, chapterIdOf(2), pageIdOf(2, 1));
    EXPECT_TRUE(std::dynamic_pointer_cast<StripScreen>(strip));
    EXPECT_EQ(gMadeWith, (std::vector<std::string>{comicId, chapterIdOf(2), pageIdOf(2, 1)}));
    EXPECT_FALSE(strip->presentingViewController());  // made, not shown
    ReadComicManager::setReaderMakers(nullptr, nullptr);
}

// A chapter reply cached in an earlier run names its pictures where the service no longer serves them
// (the service came back on another port). Pictures refused or not found make the data source fetch
// the chapter once more and load the fresh pages; when the fresh reply fails the same way, the pages'
// failure is told after that one fetch.
TEST_F(ReadComicManagerTest, PicturesOfACachedChapterThatFailAtTheirAddressFetchTheChapterAgainOnce) {
    const int port = kuvtest::unusedLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string gone = "http://127.0.0.1:" + std::to_string(port);
    // Replaces a text in a reply, written plain or with its slashes escaped as JSON may write them.
    auto swap = [](std::string text, const std::string& from, const std::string& to) {
        auto escaped = [](std::string t) {
            for (size_t at = t.find('/'); at != std::string::npos; at = t.find('/', at + 2)) t.insert(at, "\\");
            return t;
        };
        for (const auto& [f, t] : {std::pair{from, to}, std::pair{escaped(from), escaped(to)}})
            for (size_t at = text.find(f); at != std::string::npos; at = text.find(f, at + t.size())) text.replace(at, f.size(), t);
        return text;
    };

    for (bool freshWorks : {true, false}) {
        SCOPED_TRACE(freshWorks ? "the fresh reply works" : "the fresh reply fails too");
        // Another chapter each time: pictures once loaded are kept by page.
        const int c = freshWorks ? 0 : 1;
        const std::string stale = swap(chapterReply(c), service.baseURL(), gone);
        ASSERT_NE(stale, chapterReply(c));
        ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData(comicId, chapterIdOf(c), stale));
        // The refresh that follows the cached answer brings nothing the cache would keep, so the pages
        // on screen are the cached ones; a fetch after the pictures failed gets the service's reply.
        auto asked = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard<std::mutex> lock(servedMutex);
            chapterOverrides[chapterIdOf(c)] = [this, c, swap, freshWorks, asked] {
                if (!*asked) return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":0}})");
                return kuvtest::Reply::json(freshWorks ? chapterReply(c) : swap(chapterReply(c), "/img/", "/nil/"));
            };
        }
        auto reader = FakeReader::init();
        auto m = openAndLoad(reader, chapterIdOf(c));
        ASSERT_TRUE(m->pageList() && !m->pageList()->empty());
        ASSERT_EQ((*m->pageList())[0]->domain(), std::optional<std::string>(gone + "/img/"));
        platform::HttpClient::waitUntilIdle(5.0);
        platform::RunLoop::main().runPending();
        *asked = true;
        const size_t chapterRequestsBefore = requestsTo("comic/chapter");
        m->getPageWithIndex_WihtBool(0, false);
        if (freshWorks) {
            ASSERT_TRUE(runUntil([&] { return reader->successes() >= 3; }));
            for (const auto& e : reader->pages) EXPECT_TRUE(e.hasBytes) << "a failure was told before the fresh pages";
        } else {
            ASSERT_TRUE(runUntil([&] { return reader->lastFor(0) != nullptr; }));
            EXPECT_FALSE(reader->lastFor(0)->hasBytes);
            waitForLoaders();
        }
        // One fetch again, no more.
        EXPECT_EQ(requestsTo("comic/chapter") - chapterRequestsBefore, 1u);
        m->setDelegate({});
        waitForLoaders();
        std::lock_guard<std::mutex> lock(servedMutex);
        chapterOverrides.clear();
    }
}

// A chapter read from its cached reply while the service is stopped: its pictures are refused, and
// fetching the chapter again is refused too. That says nothing of the addresses: the cached reply
// stays (the chapter still opens without the service), and once the service listens again on its
// port a retry whose pictures are not found where the cache says fetches the chapter again and shows
// the pages at their new addresses.
TEST_F(ReadComicManagerTest, ACachedChapterRefusedWhileTheServiceIsDownKeepsItsCacheAndIsFetchedAgainOnceItIsBack) {
    const std::string cacheFile =
        UtilityBase::chapterJsonCacheFileWithComicID_chapterID(comicId, chapterIdOf(1)).value_or(std::string());
    ASSERT_FALSE(cacheFile.empty());
    {
        auto first = FakeReader::init();
        auto m = openAndLoad(first, chapterIdOf(1));
        ASSERT_TRUE(m->pageList() && !m->pageList()->empty());
        ASSERT_TRUE(runUntil([&] { return platform::files::exists(cacheFile); }));
        m->setDelegate({});
    }
    platform::HttpClient::waitUntilIdle(5.0);
    platform::RunLoop::main().runPending();

    auto reader = FakeReader::init();
    auto m = openAndLoad(reader, chapterIdOf(1));
    ASSERT_TRUE(m->pageList() && !m->pageList()->empty());
    platform::HttpClient::waitUntilIdle(5.0);
    platform::RunLoop::main().runPending();
    service.stop();
    m->getPageWithIndex_WihtBool(0, false);
    ASSERT_TRUE(runUntil([&] { return reader->lastFor(0) != nullptr; }));
    EXPECT_FALSE(reader->lastFor(0)->hasBytes);
    waitForLoaders();
    platform::HttpClient::waitUntilIdle(5.0);
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(platform::files::exists(cacheFile)) << "the chapter's cached reply went with the service down";

    // Back on its port, with the pictures moved: the cached addresses are not found any more.
    picturesGone = true;
    service.onPrefix("GET", "/img2/", [this](const kuvtest::RecordedRequest&) {
        kuvtest::Reply reply;
        reply.contentType = "image/webp";
        reply.body = webp50;
        return reply;
    });
    serve([&] {
        chapterOverrides[chapterIdOf(1)] = [this] {
            std::string moved = chapterReply(1);
            // The addresses as JSON may write them, their slashes escaped or not.
            for (const auto& [from, to] : {std::pair<std::string, std::string>{"/img/", "/img2/"}, {"\\/img\\/", "\\/img2\\/"}})
                for (size_t at = moved.find(from); at != std::string::npos; at = moved.find(from, at + to.size()))
                    moved.replace(at, from.size(), to);
            return kuvtest::Reply::json(moved);
        };
    });
    ASSERT_TRUE(service.restart());
    reader->pages.clear();
    m->getPageWithIndex_WihtBool(0, false);
    EXPECT_TRUE(runUntil([&] {
        auto e = reader->lastFor(0);
        return e && e->hasBytes;
    }, 15)) << "the retry with the service back did not show the page";
    m->setDelegate({});
    waitForLoaders();
}

}  // namespace
