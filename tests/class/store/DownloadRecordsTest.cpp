// Download records: registration, progress, reads as plain copies, deletions; main thread and workers.
#include <algorithm>

#include "class/store/DownloadChapter.h"
#include "class/store/DownloadComic.h"
#include "tests/class/store/RecordStoreTestSupport.h"

namespace {

std::shared_ptr<DownloadComic1> downloadComicRecord(const std::string& id) {
    auto c = DownloadComic1::init();
    c->setComicId(id);
    c->setComicName("comic " + id);
    c->setCoverUrl("http://img.example/" + id + ".jpg");
    return c;
}

// Index is zero-based while the name counts from one, so index 0 is named "第1话". The size is
// always 150 per page: the default 10 pages give 1500 and 4 pages give 600, figures the tests
// below compare against. The image type is set on purpose, because a later test shows that it does
// not survive storing.
std::shared_ptr<DownloadChapter1> downloadChapterRecord(const std::string& comicId, const std::string& id,
                                                        int64_t index, int64_t pages = 10) {
    auto c = DownloadChapter1::init();
    c->setComicId(comicId);
    c->setChapterId(id);
    c->setChapterName("第" + std::to_string(index + 1) + "话");
    c->setChapterIndex(index);
    c->setImageCount(pages);
    c->setImageSize(pages * 150);
    c->setImageType("2");
    return c;
}

std::vector<std::string> downloadChapterIds(const std::vector<std::shared_ptr<DownloadChapter1>>& list) {
    std::vector<std::string> out;
    for (auto& c : list) out.push_back(c->chapterId().value_or("<none>"));
    return out;
}

// The tests share the fixture's store through db_. Calls named inMain run from the test body, and
// calls named inThread run inside onWorker or on detached threads. Where a test must prove that
// data was saved and not just held in memory, it restarts the store or looks at the file with
// onDisk or eventuallyOnDisk.
class DownloadRecordsTest : public RecordStoreTest {};

// Registration takes the id, name and cover from the record and nothing of its progress. The
// counters are given non-zero values first, so reading 0 back shows they were reset and not merely
// never set.
TEST_F(DownloadRecordsTest, RegisteredComicStartsFromZeroWhateverTheRecordCounts) {
    auto comic = downloadComicRecord("1");
    comic->setDownloadChapterCount(4);
    comic->setDownloadingPageCount(40);
    comic->setDownloadingCompleteTucaoCount(3);
    comic->setDownloadingChapterName("ignored");
    db_->inMainAddDownlaodComicWithComic(comic);

    auto stored = db_->inMainGetDownloadComicWithComic(std::string("1"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->comicName(), "comic 1");
    EXPECT_EQ(stored->coverUrl(), "http://img.example/1.jpg");
    EXPECT_EQ(stored->downloadChapterCount(), 0);
    EXPECT_EQ(stored->downloadingPageCount(), 0);
    EXPECT_EQ(stored->downloadingCompleteTucaoCount(), 0);
    EXPECT_FALSE(stored->downloadingChapterName());
    // A fresh copy each time: changing it changes nothing stored.
    stored->setDownloadChapterCount(99);
    // The copy read above now says 99, but a second read still gives 0, so a caller has to go
    // through an update call to change what is stored.
    EXPECT_EQ(db_->inMainGetDownloadComicWithComic(std::string("1"))->downloadChapterCount(), 0);
}

// An update finds its record by comic id and overwrites the eight counters and the downloading
// chapter's name. The name and cover sent with it are ignored, so a caller may pass a record that
// carries only progress.
TEST_F(DownloadRecordsTest, UpdateCopiesCountersAndChapterNameButKeepsNameAndCover) {
    db_->inMainAddDownlaodComicWithComic(downloadComicRecord("1"));
    auto update = DownloadComic1::init();
    update->setComicId("1");
    update->setComicName("other name");
    update->setCoverUrl("other cover");
    update->setDownloadingChapterName("第二话");
    update->setDownloadChapterCount(1);
    update->setDownloadPageCount(2);
    update->setDownloadPageSize(3);
    update->setDownloadingChapterCount(4);
    update->setDownloadingPageCount(5);
    update->setDownloadingPageSize(6);
    update->setDownloadingCompletePageCount(7);
    update->setDownloadingCompleteTucaoCount(8);
    db_->inMainUpdateDownlaodComicWithComic(update);

    auto all = db_->getAllDownloadComic();
    ASSERT_EQ(all.size(), 1u);
    const auto& c = *all[0];
    EXPECT_EQ(c.comicName(), "comic 1");
    EXPECT_EQ(c.coverUrl(), "http://img.example/1.jpg");
    EXPECT_EQ(c.downloadingChapterName(), "第二话");  // the full list carries it
    // The eight counters were set to the distinct values 1 to 8 in this same order, so two
    // counters swapped anywhere on the way to the store or back would change the vector.
    EXPECT_EQ(std::vector<int64_t>({c.downloadChapterCount(), c.downloadPageCount(), c.downloadPageSize(),
                                    c.downloadingChapterCount(), c.downloadingPageCount(), c.downloadingPageSize(),
                                    c.downloadingCompletePageCount(), c.downloadingCompleteTucaoCount()}),
              std::vector<int64_t>({1, 2, 3, 4, 5, 6, 7, 8}));
    // The single read leaves the chapter name out.
    EXPECT_FALSE(db_->inMainGetDownloadComicWithComic(std::string("1"))->downloadingChapterName());

    // No record: an update creates nothing.
    update->setComicId("2");
    // Only the id was changed to "2", so every other field is still filled in. The count staying
    // at 1 shows that an unmatched id is what stops the update, not an empty record.
    db_->inMainUpdateDownlaodComicWithComic(update);
    EXPECT_EQ(db_->getAllDownloadComic().size(), 1u);
}

TEST_F(DownloadRecordsTest, ComicsComeOldestRegistrationFirst) {
    for (const char* id : {"b", "a", "c"}) db_->inMainAddDownlaodComicWithComic(downloadComicRecord(id));
    // Registration times can share a clock tick; set them apart, one past 2038, to see the order.
    double times[] = {2200000000.0, 1000.0, 2300000000.0};
    // Walks the times in step with the ids: b gets 2200000000, a gets 1000 and c gets 2300000000.
    // Sorted by time that makes a, b, c, which differs from the registration order b, a, c.
    int i = 0;
    for (const char* id : {"b", "a", "c"}) {
        // Fetches the stored object itself from the download context. The records handed out by
        // the read calls are copies, and a date set on one of those would not change the order of
        // the list.
        auto found = DatabaseManager2::fetchWithTemplate(db_->downLoadContext(), "GetDownloadComicByComicId",
                                                         platform::Value::map({{"ID", id}}));
        ASSERT_EQ(found.size(), 1u);
        std::dynamic_pointer_cast<DownloadComic>(found[0])->setCreateComicDate(times[i++]);
        Faulter::faultObjectWithID_inContext(found[0]->objectID(), db_->downLoadContext());
    }
    std::vector<std::string> order;
    for (auto& c : db_->getAllDownloadComic()) order.push_back(*c->comicId());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));

    // Sorted by ascending date, the third record is c. Its 2300000000 is above 2147483647, the
    // largest signed 32-bit number, so reading it back unchanged after a restart shows that the
    // file keeps dates beyond that range.
    restartStore();
    auto disk = onDisk("DownloadComic", {{"createComicDate", true}});
    ASSERT_EQ(disk.size(), 3u);
    EXPECT_EQ(disk[2]->dateValue("createComicDate"), 2300000000.0);
}

TEST_F(DownloadRecordsTest, RegistrationDateIsNow) {
    // The registration is bracketed by two clock readings, so the check needs no tolerance: the
    // stored date must lie between the time before the call and the time after it, both ends
    // included.
    double before = platform::now();
    db_->inMainAddDownlaodComicWithComic(downloadComicRecord("1"));
    auto found = DatabaseManager2::fetchWithTemplate(db_->downLoadContext(), "GetAllDownloadComic");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GE(found[0]->dateValue("createComicDate"), before);
    EXPECT_LE(found[0]->dateValue("createComicDate"), platform::now());
}

// Both id lists of a fresh chapter are present but empty strings, not missing values. The
// percentage is therefore worked out from 0 saved files and gives 0.
TEST_F(DownloadRecordsTest, FreshChapterHasNoProgress) {
    db_->inMainAddDownlaodChapter(downloadChapterRecord("1", "11", 0));
    auto c = db_->inMainGetDownloadChapterWithChapterId(std::string("11"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pageCompleteIds(), "");
    EXPECT_EQ(c->tucaoCompleteIds(), "");
    EXPECT_FALSE(c->isFinishDownload());
    EXPECT_EQ(c->downloadPercent(), 0);
    EXPECT_EQ(c->chapterName(), "第1话");
    EXPECT_EQ(c->imageCount(), 10);
    EXPECT_EQ(c->imageSize(), 1500);
    // The picture variant is not stored.
    EXPECT_FALSE(c->imageType());
    EXPECT_FALSE(db_->inMainGetAllDownloadChapter()[0]->imageType());
}

TEST_F(DownloadRecordsTest, ChaptersOfAComicComeByPositionWhateverTheRegistrationOrder) {
    // Positions are registered in the order 2, 0, 1, with a chapter of comic "2" in between. A
    // read that returned insertion order, or that ignored the comic id, would fail the comparison
    // below.
    db_->inMainAddDownlaodChapterList(
        {downloadChapterRecord("1", "c2", 2), downloadChapterRecord("1", "c0", 0),
         downloadChapterRecord("2", "x", 0), downloadChapterRecord("1", "c1", 1)});
    EXPECT_EQ(downloadChapterIds(db_->inMainGetAllDownloadChapterWichComicID(std::string("1"))),
              (std::vector<std::string>{"c0", "c1", "c2"}));
    // This read filters by comic but is not relied on for order, so the ids are sorted before
    // comparing. Code that needs chapters by position has to use the read checked just above.
    auto unordered = downloadChapterIds(db_->inMainGetDownloadChapterWithComicId(std::string("1")));
    std::sort(unordered.begin(), unordered.end());
    EXPECT_EQ(unordered, (std::vector<std::string>{"c0", "c1", "c2"}));
    // An unknown comic and a missing id both give an empty list. In particular, a missing id does
    // not mean "no filter", which would have returned all four chapters.
    EXPECT_TRUE(db_->inMainGetAllDownloadChapterWichComicID(std::string("none")).empty());
    EXPECT_TRUE(db_->inMainGetAllDownloadChapterWichComicID(std::nullopt).empty());
    EXPECT_EQ(db_->inMainGetAllDownloadChapter().size(), 4u);
    // Ids without a record are left out of the answer, so the result can be shorter than the
    // request and its elements cannot be matched to the ids by index.
    auto byIds = downloadChapterIds(db_->inMainGetDownloadChapterWithChapterIdList({"c2", "x", "missing"}));
    std::sort(byIds.begin(), byIds.end());
    EXPECT_EQ(byIds, (std::vector<std::string>{"c2", "x"}));
}

TEST_F(DownloadRecordsTest, WorkerProgressUpdatesAndPercentages) {
    db_->inMainAddDownlaodComicWithComic(downloadComicRecord("1"));
    db_->inMainAddDownlaodChapter(downloadChapterRecord("1", "11", 0, 4));

    // Each page counts as two files, the page and its tucao, so the 4 pages make 8 files. The
    // percentage is the saved files times 100 over 8, cut down to a whole number: 1 file gives
    // 12.5 and so 12, 4 files give 50, 6 give 75 and 8 give 100.
    struct Step {
        const char* pages;
        const char* tucaos;
        bool finished;
        int64_t percent;
    } steps[] = {
        {"p1", "", false, 12},             // 1 of 8 files
        {"p1,p2,p3", "p1", false, 50},     // 4 of 8
        {"p1,p2,p3,p4", "p1,p2", false, 75},
        {"p1,p2,p3,p4", "p1,p2,p3,p4", true, 100},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.pages + std::string(" / ") + s.tucaos);
        // Set inside the worker block and checked after it. An ASSERT in the lambda only leaves
        // the lambda, not the test, so a failed read there leaves this pointer null and the
        // ASSERT_TRUE below then ends the test.
        std::shared_ptr<DownloadChapter1> seenByWorker;
        onWorker([&] {
            // The download task reads a fresh copy, fills it and writes it back.
            auto c = db_->inThreadGetDownloadChapterWithChapterId(std::string("11"));
            ASSERT_TRUE(c);
            c->setPageCompleteIds(std::string(s.pages));
            c->setTucaoCompleteIds(std::string(s.tucaos));
            c->setIsFinishDownload(s.finished);
            c->setImageSize(1);  // not written back
            db_->inThreadUpdateDownloadChapter(c);
            auto comic = db_->inThreadGetDownloadComicWithComic(std::string("1"));
            ASSERT_TRUE(comic);
            // The comic's counter is not derived from its chapters by the update call. The worker
            // has to count the saved pages itself and write the comic as a second step, after the
            // chapter.
            comic->setDownloadingCompletePageCount(DownloadChapter::countOfIds(s.pages));
            db_->inThreadUpdateDownlaodComicWithComic(comic);
            seenByWorker = db_->inThreadGetDownloadChapterWithChapterId(std::string("11"));
        });
        ASSERT_TRUE(seenByWorker);
        EXPECT_EQ(seenByWorker->downloadPercent(), s.percent);
        // Reads on the main thread right after the worker block and expects its values at once.
        // Code on the main thread may therefore show progress without waiting for the file to be
        // written.
        auto onMain = db_->inMainGetDownloadChapterWithChapterId(std::string("11"));
        ASSERT_TRUE(onMain);
        EXPECT_EQ(onMain->downloadPercent(), s.percent);
        EXPECT_EQ(onMain->isFinishDownload(), s.finished);
        // 4 pages times 150 is still 600 although the worker set the size to 1 before its update.
        // The size belongs to the registration, and progress updates leave it alone.
        EXPECT_EQ(onMain->imageSize(), 600);
        EXPECT_EQ(db_->inMainGetDownloadComicWithComic(std::string("1"))->downloadingCompletePageCount(),
                  DownloadChapter::countOfIds(s.pages));
    }
    // After the last step the chapter must be complete in the file too. The percentage is asked of
    // the stored object here, where the loop asked the copies.
    restartStore();
    auto disk = onDisk("DownloadChapter");
    ASSERT_EQ(disk.size(), 1u);
    auto stored = std::dynamic_pointer_cast<DownloadChapter>(disk[0]);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->downloadPercent(), 100);
    EXPECT_TRUE(stored->isFinishDownload());
}

// The combined call reads both records, lets a callback edit them and returns the stored result.
// The chapter has a single page, so one page id and one tucao id make 2 of 2 files, which is 100
// percent.
TEST_F(DownloadRecordsTest, OneChangeReadsAndStoresChapterAndComicTogether) {
    db_->inMainAddDownlaodComicWithComic(downloadComicRecord("1"));
    // Registration drops the downloading chapter's name, so a separate update puts it in place.
    // Without this step the last check of the test could not tell a kept name from one that was
    // never stored.
    auto registered = downloadComicRecord("1");
    registered->setDownloadingChapterName(std::string("第1话"));
    db_->inMainUpdateDownlaodComicWithComic(registered);
    db_->inMainAddDownlaodChapter(downloadChapterRecord("1", "11", 0, 1));

    DatabaseManager2::ChangedDownloadRecords changed;
    onWorker([&] {
        // The callback gets the chapter by reference but the comic by pointer, so it has to check
        // the comic before using it. Edits made inside are what gets written, within the limits of
        // the normal updates: the image size of 1 is dropped and 150 stays.
        changed = db_->inThreadChangeDownloadChapter_andComic(
            std::string("11"), std::string("1"), [](DownloadChapter1& chapter, DownloadComic1* comic) {
                EXPECT_EQ(chapter.chapterName(), std::optional<std::string>("第1话"));
                EXPECT_EQ(chapter.imageCount(), 1);
                chapter.setPageCompleteIds(std::string("p1"));
                chapter.setTucaoCompleteIds(std::string("p1"));
                chapter.setIsFinishDownload(true);
                chapter.setImageSize(1);  // not written back
                ASSERT_TRUE(comic);
                comic->setDownloadChapterCount(1);
                comic->setDownloadingCompleteTucaoCount(7);
            });
    });
    // The returned copies already carry the callback's edits, so the caller can report progress
    // from them without another read.
    ASSERT_TRUE(changed.chapter && changed.comic);
    EXPECT_EQ(changed.chapter->downloadPercent(), 100);
    EXPECT_EQ(changed.comic->downloadChapterCount(), 1);

    // Both reached the file with the one save; the comic keeps its name and chapter name.
    restartStore();
    auto chapter = db_->inMainGetDownloadChapterWithChapterId(std::string("11"));
    ASSERT_TRUE(chapter);
    EXPECT_TRUE(chapter->isFinishDownload());
    EXPECT_EQ(chapter->downloadPercent(), 100);
    EXPECT_EQ(chapter->imageSize(), 150);
    // The comic is read through the full list because the single read leaves the downloading
    // chapter's name empty, and that name is one of the things checked here.
    auto comics = db_->getAllDownloadComic();
    ASSERT_EQ(comics.size(), 1u);
    EXPECT_EQ(comics[0]->downloadChapterCount(), 1);
    EXPECT_EQ(comics[0]->downloadingCompleteTucaoCount(), 7);
    EXPECT_EQ(comics[0]->comicName(), std::optional<std::string>("comic 1"));
    EXPECT_EQ(comics[0]->downloadingChapterName(), std::optional<std::string>("第1话"));
}

// Without the chapter the callback is not run at all, so the comic cannot be changed through this
// call either. The caller still gets the comic, and must test the returned chapter for null to
// notice that nothing was written.
TEST_F(DownloadRecordsTest, ChangeOfAnUnknownChapterStoresNothingButAnswersTheComic) {
    db_->inMainAddDownlaodComicWithComic(downloadComicRecord("1"));
    bool called = false;
    DatabaseManager2::ChangedDownloadRecords changed;
    onWorker([&] {
        changed = db_->inThreadChangeDownloadChapter_andComic(std::string("nope"), std::string("1"),
                                                              [&](DownloadChapter1&, DownloadComic1*) { called = true; });
    });
    EXPECT_FALSE(called);
    EXPECT_FALSE(changed.chapter);
    ASSERT_TRUE(changed.comic);
    EXPECT_TRUE(db_->inMainGetAllDownloadChapter().empty());
    EXPECT_EQ(db_->inMainGetDownloadComicWithComic(std::string("1"))->downloadChapterCount(), 0);
}

TEST_F(DownloadRecordsTest, UpdateOfAnUnknownChapterCreatesNothing) {
    // The record is complete apart from having no stored counterpart. An update must not register
    // it, or a late progress report could bring a deleted chapter back.
    onWorker([&] { db_->inThreadUpdateDownloadChapter(downloadChapterRecord("1", "nope", 0)); });
    EXPECT_TRUE(db_->inMainGetAllDownloadChapter().empty());
}

TEST_F(DownloadRecordsTest, WorkerRegistrationAndReadsFromSeveralThreadsAtOnce) {
    std::atomic<int> finished{0};
    for (int t = 0; t < 4; ++t) {
        // The loop variable t is captured by value because the loop changes it while the threads
        // run. The counter is captured by reference and is atomic, as four threads may raise it
        // together.
        platform::detachThread([&, t] {
            std::string comic = "comic" + std::to_string(t);
            db_->inThreadAddDownlaodComicWithComic(downloadComicRecord(comic));
            std::vector<std::shared_ptr<DownloadChapter1>> list;
            for (int i = 0; i < 3; ++i)
                list.push_back(downloadChapterRecord(comic, comic + "-" + std::to_string(i), i));
            db_->inThreadAddDownlaodChapterList(list);
            // Each thread works on its own comic and counts itself only if it can read back the 3
            // chapters it has just added. Reaching 4 therefore means that every thread saw its own
            // writes.
            if (db_->inThreadGetDownloadChapterWithComicId(comic).size() == 3) ++finished;
        });
    }
    // Waits by running the main loop and not by blocking, so work handed to the main thread can
    // still be carried out. The totals below are 4 comics and 4 times 3 chapters.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return finished.load() == 4; }, 20));
    EXPECT_EQ(db_->getAllDownloadComic().size(), 4u);
    EXPECT_EQ(db_->inMainGetAllDownloadChapter().size(), 12u);
    EXPECT_TRUE(eventuallyOnDisk("DownloadChapter", 12));
}

TEST_F(DownloadRecordsTest, ChapterDeletionsOnTheMainThreadAndFromAWorker) {
    db_->inMainAddDownlaodChapterList({downloadChapterRecord("1", "a", 0), downloadChapterRecord("1", "b", 1),
                                       downloadChapterRecord("1", "c", 2),
                                       downloadChapterRecord("1", "d", 3)});
    // The argument is a newly built record and not the one that was registered: deletion goes by
    // the chapter id, so any record with the right id will do.
    db_->inMainDeleteDownloadChapter(downloadChapterRecord("1", "a", 0));
    // A record without an id names nothing.
    auto noId = DownloadChapter1::init();
    db_->inMainDeleteDownloadChapterList({noId, nullptr});
    EXPECT_EQ(downloadChapterIds(db_->inMainGetAllDownloadChapterWichComicID(std::string("1"))),
              (std::vector<std::string>{"b", "c", "d"}));
    // Removes the second and the last of the three chapters left. The main thread must see only
    // "c" directly afterwards, without a restart or a wait.
    onWorker([&] {
        db_->inThreadDeleteDownloadChapterList(
            {downloadChapterRecord("1", "b", 1), downloadChapterRecord("1", "d", 3)});
    });
    EXPECT_EQ(downloadChapterIds(db_->inMainGetAllDownloadChapterWichComicID(std::string("1"))),
              (std::vector<std::string>{"c"}));
    // Stored records (as the download tables hold them) delete the same way.
    auto stored = DatabaseManager2::fetchWithTemplate(db_->downLoadContext(), "GetAllDownloadChapter");
    ASSERT_EQ(stored.size(), 1u);
    // The vector type is written out to choose the overload for stored DownloadChapter objects;
    // the calls above pass DownloadChapter1 records.
    db_->inMainDeleteDownloadChapterList(
        std::vector<std::shared_ptr<DownloadChapter>>{std::dynamic_pointer_cast<DownloadChapter>(stored[0])});
    EXPECT_TRUE(db_->inMainGetAllDownloadChapter().empty());
    EXPECT_TRUE(eventuallyOnDisk("DownloadChapter", 0));

    // The two chapters belong to different comics, which shows that deleting all chapters is not
    // limited to one comic.
    db_->inMainAddDownlaodChapterList(
        {downloadChapterRecord("1", "a", 0), downloadChapterRecord("2", "b", 0)});
    db_->inMainDelAllDownloadChapter();
    EXPECT_TRUE(db_->inMainGetAllDownloadChapter().empty());
}

TEST_F(DownloadRecordsTest, ComicDeletionsByIdAndByList) {
    for (const char* id : {"1", "2", "3", "4"}) db_->inMainAddDownlaodComicWithComic(downloadComicRecord(id));
    db_->inMainAddDownlaodComicWithComic(downloadComicRecord("1"));  // registered twice: two records
    // Five records exist at this point, two of them with the id "1". Deleting by id removes both,
    // which leaves 3 and not 4.
    db_->inMainDelDownLoadComicID(std::string("1"));
    EXPECT_EQ(db_->getAllDownloadComic().size(), 3u);

    // Held in a variable so that it can be inspected after the call. The deletion writes to the
    // record passed in, so a caller should not expect a record without an id to come back
    // unchanged.
    auto missing = DownloadComic1::init();
    db_->inMainDelDownLoadComic({downloadComicRecord("2"), missing, nullptr});
    // The element without an id was given "" on the way.
    EXPECT_EQ(missing->comicId(), "");
    std::vector<std::string> left;
    for (auto& c : db_->getAllDownloadComic()) left.push_back(*c->comicId());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"3", "4"}));

    onWorker([&] { db_->inThreadDelDownLoadComicID(std::string("3")); });
    EXPECT_EQ(db_->getAllDownloadComic().size(), 1u);
    EXPECT_TRUE(eventuallyOnDisk("DownloadComic", 1));
}

// One comic and one chapter are stored first, and the counts at the end must still be 1 and 1.
// That rules out both an empty record being added and a missing id being taken as "delete
// everything".
TEST_F(DownloadRecordsTest, MissingArgumentsReadAsNothingAndChangeNothing) {
    db_->inMainAddDownlaodComicWithComic(downloadComicRecord("1"));
    db_->inMainAddDownlaodChapter(downloadChapterRecord("1", "11", 0));
    EXPECT_EQ(db_->inMainGetDownloadComicWithComic(std::nullopt), nullptr);
    EXPECT_EQ(db_->inMainGetDownloadComicWithComic(std::string("2")), nullptr);
    EXPECT_EQ(db_->inMainGetDownloadChapterWithChapterId(std::nullopt), nullptr);
    EXPECT_EQ(db_->inMainGetDownloadChapterWithChapterId(std::string("none")), nullptr);
    EXPECT_TRUE(db_->inMainGetDownloadChapterWithComicId(std::nullopt).empty());
    db_->inMainAddDownlaodComicWithComic(nullptr);
    db_->inMainAddDownlaodChapter(nullptr);
    db_->inMainUpdateDownlaodComicWithComic(DownloadComic1::init());  // no id
    db_->inMainDelDownLoadComicID(std::nullopt);
    onWorker([&] {
        EXPECT_EQ(db_->inThreadGetDownloadComicWithComic(std::nullopt), nullptr);
        EXPECT_EQ(db_->inThreadGetDownloadChapterWithChapterId(std::nullopt), nullptr);
        db_->inThreadUpdateDownloadChapter(nullptr);
        db_->inThreadUpdateDownlaodComicWithComic(nullptr);
        db_->inThreadDelDownLoadComicID(std::nullopt);
        // A list may hold null elements, just as the single calls accept null. The element is
        // skipped and no chapter is created for it.
        db_->inThreadAddDownlaodChapterList({nullptr});
    });
    EXPECT_EQ(db_->getAllDownloadComic().size(), 1u);
    EXPECT_EQ(db_->inMainGetAllDownloadChapter().size(), 1u);
}

TEST_F(DownloadRecordsTest, MainOperationsCalledFromAWorkerWaitForTheMainQueue) {
    std::shared_ptr<DownloadComic1> read;
    // The add has to be finished when it returns, because the read on the next line depends on it.
    // The main queue must also keep being served while the test waits for the worker, or neither
    // call could complete.
    onWorker([&] {
        db_->inMainAddDownlaodComicWithComic(downloadComicRecord("1"));
        read = db_->inMainGetDownloadComicWithComic(std::string("1"));
    });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->comicName(), "comic 1");
}

}  // namespace

namespace {

// A damaged store may hold any page count: the record read back keeps a chapter's bounds, and the
// progress stays a percentage whatever the count says.
TEST_F(DownloadRecordsTest, AbsurdStoredPageCountsAreClampedAndProgressStaysAPercentage) {
    // "stored" is written straight into the file, "kept" is what the read copy may show, and
    // "percent" is the progress for 3 files. With 4 pages that is 3 of 8, so 37; with 1 page it is
    // 3 of 2, held at 100; a count of zero or less gives 0.
    struct Case {
        int64_t stored;
        int64_t kept;
        int64_t percent;  // of 3 saved files
    };
    const std::vector<Case> cases = {
        {4, 4, 37},
        {1, 1, 100},
        {INT64_MAX, Chapter1::kMaxImageCount, 0},
        {int64_t(2e9), Chapter1::kMaxImageCount, 0},
        {-4, 0, 0},
        {INT64_MIN, 0, 0},
    };
    db_->inMainAddDownlaodComicWithComic(downloadComicRecord("1"));
    // The chapter id is the index of its case. Later loops get the chapters in an order they do
    // not control and use the id to find the case again.
    for (size_t i = 0; i < cases.size(); ++i)
        db_->inMainAddDownlaodChapter(downloadChapterRecord("1", std::to_string(i), int64_t(i)));
    // All chapters have to be in the file before it is opened a second time below, since the loop
    // there changes only the rows it finds.
    settle();

    // Written behind the store's back, as a damaged or foreign file would hold them.
    {
        // A second coordinator with the same model opens the same file, so the values bypass db_
        // and whatever limits its own calls apply.
        auto psc = platform::PersistentStoreCoordinator::create(DatabaseManager2::managedObjectModel());
        ASSERT_FALSE(psc->addSQLiteStore(PersistenceManager::dbFile()).failed());
        auto root = platform::ManagedObjectContext::create(platform::ConcurrencyType::PrivateQueue);
        root->setPersistentStoreCoordinator(psc);
        auto request = platform::FetchRequest::fetchRequestWithEntityName("DownloadChapter");
        for (const auto& object : root->executeFetchRequest(*request).objects) {
            auto chapter = std::dynamic_pointer_cast<DownloadChapter>(object);
            ASSERT_TRUE(chapter);
            chapter->setImageCount(cases[size_t(std::stoi(chapter->chapterId()))].stored);
            // Two pages and one tucao make the 3 saved files that the expected percentages are
            // based on.
            chapter->setPageCompleteIds("p1,p2");
            chapter->setTucaoCompleteIds("p1");
        }
        ASSERT_FALSE(root->save().failed());
    }
    // The restart makes the store read the changed file; anything it still held in memory would
    // have the original 10 pages.
    restartStore();

    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& tc = cases[i];
        SCOPED_TRACE(tc.stored);
        auto read = db_->inMainGetDownloadChapterWithChapterId(std::to_string(i));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->imageCount(), tc.kept);
        EXPECT_EQ(read->downloadPercent(), tc.percent);
        // The function gets the raw count here, while the copy above works from the clamped one,
        // and both must agree. For INT64_MAX twice the count does not fit in 64 bits, so the
        // calculation has to cope without computing that product directly.
        EXPECT_EQ(DownloadChapter::percentOf(3, tc.stored), tc.percent);
    }
    // Asks the stored objects as well, because code that works on them does not go through the
    // copy that clamps the count.
    for (const auto& object : onDisk("DownloadChapter")) {
        auto stored = std::dynamic_pointer_cast<DownloadChapter>(object);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->downloadPercent(), cases[size_t(std::stoi(stored->chapterId()))].percent);
    }
}

}  // namespace
