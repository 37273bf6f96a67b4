// Bookmarks and reading positions on the reading chain.
#include "class/store/Bookmark.h"
#include "class/store/ReadHistory.h"
#include "tests/class/store/ShelfTestSupport.h"

namespace {

// Drives the store's bookmark and reading-position calls through db_ and checks the outcome in
// memory and in the saved file. Calls named inMain run directly in the test body, while those
// named inThread run inside onWorker. Saving happens after a call returns, so the tests wait with
// eventuallyOnDisk before they index into onDisk.
class BookmarkTest : public ReadingStoreTest {};

TEST_F(BookmarkTest, BookmarksAreStoredWithTheirPageAndListedNewestFirst) {
    // Chapter index 3 and page index 4 differ on purpose: a store that swapped the two would fail
    // the checks below.
    auto first = db_->addBookmarkWithComic_chapter_page(comic("10", "Ten"), chapter("101", 3, "Start"), page("p1", 4));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->comicId(), "10");
    EXPECT_EQ(first->comicName(), "Ten");
    EXPECT_EQ(first->chapterId(), "101");
    EXPECT_EQ(first->chapterName(), "Start");
    EXPECT_EQ(first->chapterIndex(), 3);
    EXPECT_EQ(first->pageId(), "p1");
    EXPECT_EQ(first->pageIndex(), 4);
    EXPECT_GT(first->addBookmarkTime(), 0);
    auto second = db_->addBookmarkWithComic_chapter_page(comic("10"), chapter("102", 4), page("p9", 1));
    auto other = db_->addBookmarkWithComic_chapter_page(comic("20"), chapter("201", 0), page("q1", 0));

    // Every comic's bookmarks, newest first.
    auto all = db_->getBookmark();
    ASSERT_EQ(all.size(), 3u);
    // The three adds follow each other without a pause, so the order has to hold even for
    // bookmarks made almost at the same moment.
    EXPECT_EQ(all[0], other);
    EXPECT_EQ(all[1], second);
    EXPECT_EQ(all[2], first);

    auto ofTen = db_->getBookmarkWithComic(std::string("10"));
    ASSERT_TRUE(ofTen);
    ASSERT_EQ(ofTen->size(), 2u);
    EXPECT_EQ((*ofTen)[0]->pageId(), "p9");  // the later one first
    EXPECT_EQ((*ofTen)[1]->pageId(), "p1");
    // The same page may be marked twice: the readers check before they add.
    db_->addBookmarkWithComic_chapter_page(comic("10"), chapter("101", 3), page("p1", 4));
    EXPECT_EQ(db_->getBookmarkWithComic(std::string("10"))->size(), 3u);

    // Four is the three distinct bookmarks plus the repeated p1. The wait must come before the
    // restart, because the reopened store can only show what reached the file.
    EXPECT_TRUE(eventuallyOnDisk("Bookmark", 4));
    restartStore();
    db_ = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    EXPECT_EQ(db_->getBookmark().size(), 4u);
}

TEST_F(BookmarkTest, AnIdThatIsNotTextGivesNilAndAComicWithoutBookmarksAnEmptyList) {
    // No id gives an empty optional, whereas an unknown comic gives a list of size zero, so
    // callers must test the result before dereferencing it.
    EXPECT_FALSE(db_->getBookmarkWithComic(std::nullopt));
    auto none = db_->getBookmarkWithComic(std::string("404"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(db_->addBookmarkWithComic_chapter_page(nullptr, chapter("1", 0), page("p", 0)));
    EXPECT_FALSE(db_->addBookmarkWithComic_chapter_page(comic("1"), chapter("1", 0), nullptr));
    EXPECT_TRUE(db_->getBookmark().empty());
}

TEST_F(BookmarkTest, DeletingABookmarkRemovesItFromTheFile) {
    auto keep = db_->addBookmarkWithComic_chapter_page(comic("1"), chapter("11", 0), page("a", 0));
    auto gone = db_->addBookmarkWithComic_chapter_page(comic("1"), chapter("11", 0), page("b", 1));
    // Waiting for both rows first makes the later count of 1 proof of a removal, not of a save
    // that had yet to happen.
    ASSERT_TRUE(eventuallyOnDisk("Bookmark", 2));
    db_->deleteBookmark(gone);
    db_->deleteBookmark(nullptr);
    auto left = db_->getBookmark();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], keep);
    ASSERT_TRUE(eventuallyOnDisk("Bookmark", 1));
    // The count alone would also pass if the wrong bookmark had been deleted.
    EXPECT_EQ(onDisk("Bookmark")[0]->textValue("pageId"), "a");
}

TEST_F(BookmarkTest, APositionIsAddedLookedUpAndMovedFromTheMainThreadAndFromAWorker) {
    EXPECT_FALSE(db_->inMainGetReadHistoryWithComic(std::string("5")));
    EXPECT_FALSE(db_->inMainGetReadHistoryWithComic(std::nullopt));
    auto added = db_->inMainAddReadHistoryWithComic_chapter_page(comic("5"), chapter("51", 0), page("p1", 0));
    ASSERT_TRUE(added);
    auto found = db_->inMainGetReadHistoryWithComic(std::string("5"));
    ASSERT_EQ(found, added);
    EXPECT_EQ(found->chapterId(), "51");
    EXPECT_EQ(found->pageId(), "p1");

    db_->inMainUpdateReadHistory_chapter_page(found, chapter("52", 1), page("p7", 6));
    EXPECT_EQ(db_->inMainGetReadHistoryWithComic(std::string("5"))->pageId(), "p7");
    // The detail page points a position at the first chapter.
    db_->inMainUpdateReadHistoryNewInfo_chapter_page(found, std::string("50"), std::string("kFirstPage"));
    ASSERT_TRUE(eventuallyOnDisk("ReadHistory", 1));
    // The row count is already 1 before the moves are written, since they change the record in
    // place. Only the page text shows that the last move arrived.
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return onDisk("ReadHistory")[0]->textValue("pageId") == "kFirstPage"; }, 5));
    EXPECT_EQ(onDisk("ReadHistory")[0]->textValue("chapterId"), "50");

    // A closing reader's task: look up, then update or add, on the long-lived child.
    std::shared_ptr<ReadHistory> onWorkerFound, onWorkerAdded;
    onWorker([&] {
        onWorkerFound = db_->inThreadGetReadHistoryWithComic(std::string("5"));
        if (onWorkerFound) db_->inThreadUpdateReadHistory_chapter_page(onWorkerFound, chapter("53", 2), page("x", 2));
        onWorkerAdded = db_->inThreadAddReadHistoryWithComic_chapter_page(comic("6"), chapter("61", 0), page("y", 0));
    });
    ASSERT_TRUE(onWorkerFound);
    ASSERT_TRUE(onWorkerAdded);
    // The worker's change is visible here without a backgroundSaveContext call, unlike the update
    // by ids tested further down.
    EXPECT_EQ(db_->inMainGetReadHistoryWithComic(std::string("5"))->chapterId(), "53");
    ASSERT_TRUE(db_->inMainGetReadHistoryWithComic(std::string("6")));
    EXPECT_TRUE(eventuallyOnDisk("ReadHistory", 2));
}

TEST_F(BookmarkTest, AddingASecondPositionForAComicLeavesTwoRecords) {
    db_->inMainAddReadHistoryWithComic_chapter_page(comic("5"), chapter("51", 0), page("a", 0));
    db_->inMainAddReadHistoryWithComic_chapter_page(comic("5"), chapter("52", 0), page("b", 0));
    EXPECT_TRUE(eventuallyOnDisk("ReadHistory", 2));
    // Which of the two records the lookup returns is left open; only the comic id is checked.
    auto found = db_->inMainGetReadHistoryWithComic(std::string("5"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->comicId(), "5");
}

TEST_F(BookmarkTest, APositionByIdsWaitsInTheChildUntilItsNextSave) {
    onWorker([&] {
        db_->inThreadUpdateReadHistoryWithComicID_withChapterID_withPageID(std::string("8"), std::string("81"),
                                                                           std::string("p"), 1000);
    });
    // Pending work gets its chance to run first, as an empty file straight after the call would
    // prove little.
    settle();
    EXPECT_TRUE(onDisk("ReadHistory").empty());
    EXPECT_FALSE(db_->inMainGetReadHistoryWithComic(std::string("8")));  // not pushed up yet

    // An existing position is moved, not doubled; the chain save takes both to the file.
    onWorker([&] {
        db_->inThreadUpdateReadHistoryWithComicID_withChapterID_withPageID(std::string("8"), std::string("82"),
                                                                           std::string("q"), 2000);
        auto pos = db_->inThreadGetReadHistoryWithComic(std::string("8"));
        // A failed ASSERT leaves only this lambda, so the save below would be skipped and the wait
        // for the file would fail too.
        ASSERT_TRUE(pos);
        EXPECT_EQ(pos->chapterId(), "82");
        db_->backgroundSaveContext();
    });
    // One row after two calls for comic 8: the first call added it, the second changed chapter 81
    // to 82 and page p to q.
    ASSERT_TRUE(eventuallyOnDisk("ReadHistory", 1));
    EXPECT_EQ(onDisk("ReadHistory")[0]->textValue("pageId"), "q");
}

}  // namespace
