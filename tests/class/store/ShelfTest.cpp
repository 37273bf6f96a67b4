// The shelf and the temporary shelf: the add rule with its capacities and notices, the fill rule, the
// write-back, deletes and look-ups, and the in-memory shelf over them.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>

#include "class/store/BookshelfManager.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "tests/class/store/ShelfTestSupport.h"

using platform::Value;

namespace {

class ShelfTest : public ReadingStoreTest {
protected:
    size_t shelfCount() { return db_->inMainGetAllBookshelf().size(); }
    size_t tmpCount() { return db_->inMainGetAllTmpBookshelf().size(); }
};

constexpr const char* kBothFull = "书架最多保存600部漫画，临时书架最多保存10部漫画,都已存满,请整理书架！";
constexpr const char* kTmpFull = "临时书架最多保存10部漫画，请先登录或整理临时书架！";
constexpr const char* kOverflow =
    "提示|手机最多收藏600本漫画，刚刚已经超出上限了哟，多余漫画仍保留在临时书架中，注销帐号就可以看见了";

TEST_F(ShelfTest, LoggedInBelowCapacityTheWholeListGoesToTheShelfEvenPast600) {
    logIn();
    storeShelf(0, 598);
    db_->inMainAddBookshelfWithBookshelfList(shelfRecords(1000, 5));
    EXPECT_EQ(shelfCount(), 603u);
    EXPECT_EQ(tmpCount(), 0u);
    EXPECT_TRUE(hudTexts().empty());
    EXPECT_TRUE(alertTexts().empty());
    EXPECT_TRUE(eventuallyOnDisk("Bookshelf", 603));
}

TEST_F(ShelfTest, LoggedInWithAFullShelfTheListGoesToTheTemporaryShelfWithAnAlert) {
    logIn();
    storeShelf(0, 600);
    storeTmpShelf(2000, 9);
    db_->inMainAddBookshelfWithBookshelfList(shelfRecords(1000, 3));
    EXPECT_EQ(shelfCount(), 600u);
    EXPECT_EQ(tmpCount(), 12u);
    EXPECT_EQ(alertTexts(), std::vector<std::string>{kOverflow});
    EXPECT_TRUE(hudTexts().empty());

    // Both full now: nothing stored, the HUD says so for 2 s.
    db_->inMainAddBookshelfWithBookshelfList(shelfRecords(3000, 1));
    EXPECT_EQ(tmpCount(), 12u);
    EXPECT_EQ(hudTexts(), std::vector<std::string>{kBothFull});
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return hudTexts().empty(); }, 5));
}

TEST_F(ShelfTest, LoggedOutRecordsGoToTheTemporaryShelfUntilItHolds10) {
    logOut();
    storeTmpShelf(0, 8);
    db_->inMainAddBookshelfWithBookshelfList(shelfRecords(100, 2));
    EXPECT_EQ(tmpCount(), 10u);
    EXPECT_EQ(shelfCount(), 0u);
    EXPECT_TRUE(alertTexts().empty());
    EXPECT_TRUE(hudTexts().empty());

    db_->inMainAddBookshelfWithBookshelfList(shelfRecords(200, 1));
    EXPECT_EQ(tmpCount(), 10u);
    EXPECT_EQ(hudTexts(), std::vector<std::string>{kTmpFull});
    EXPECT_TRUE(alertTexts().empty());
}

TEST_F(ShelfTest, TheFillRuleGivesMissingDatesTheDistantPastAndKeepsTheRest) {
    logIn();
    auto r = shelfRecord("9");
    r->updateTime.reset();
    r->createTime = 1234;
    r->isHasUpdate = true;
    r->isCloud = "1";
    r->latestReadChapterId = "90";
    r->lastReadImageId = "never";
    db_->inMainAddBookshelfWithBookshelfList({r});
    auto entry = db_->inMainGetBookshelfWithComicId(Value("9"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->comicName(), "comic 9");
    EXPECT_EQ(entry->updateTime(), platform::DateFormat::distantPast());
    EXPECT_EQ(entry->adddateTime(), platform::DateFormat::distantPast());
    EXPECT_EQ(entry->createTime(), 1234);
    EXPECT_TRUE(entry->isHasUpdate());
    EXPECT_FALSE(entry->isNotRead());
    EXPECT_EQ(entry->isCloud(), "1");
    EXPECT_EQ(entry->latestReadChapterId(), "90");
    EXPECT_FALSE(entry->hasValue("lastReadImageId"));
}

TEST_F(ShelfTest, AllEntriesComeInDisplayOrder) {
    struct Row {
        const char* id;
        bool update, notRead;
        double time;
    } rows[] = {{"a", false, false, 500}, {"b", true, false, 100}, {"c", false, true, 900},
                {"d", true, true, 50},    {"e", true, false, 300}, {"f", false, false, 700}};
    for (auto& row : rows) {
        auto r = shelfRecord(row.id, row.time);
        r->isHasUpdate = row.update;
        r->isNotRead = row.notRead;
        db_->inMainAddBookshelfWithServiceInfo(r);
    }
    std::string order;
    for (auto& e : db_->inMainGetAllBookshelf()) order += e->comicId();
    EXPECT_EQ(order, "debcfa");

    for (double t : {5.0, 9.0, 1.0}) {
        auto r = shelfRecord("t" + std::to_string(int(t)), t);
        db_->inMainAddBookTmpShelfWithBookshelfList({r});
    }
    order.clear();
    for (auto& e : db_->inMainGetAllTmpBookshelf()) order += e->comicId() + " ";
    EXPECT_EQ(order, "t9 t5 t1 ");
}

TEST_F(ShelfTest, WriteBackCopiesIntoTheShelfOrTheTemporaryShelfByLogin) {
    storeShelf(1, 2);
    storeTmpShelf(1, 2);
    auto r = shelfRecord("1");
    r->comicName = "renamed";
    r->isCloud.clear();  // no cloud state: the entry gets "3"
    r->updateTime.reset();
    auto unknown = shelfRecord("404");

    logIn();
    db_->inMainUpdateBookshelfWithBookshelfList({r, unknown, nullptr});
    auto entry = db_->inMainGetBookshelfWithComicId(Value("1"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->comicName(), "renamed");
    EXPECT_EQ(entry->isCloud(), "3");
    EXPECT_FALSE(entry->hasValue("updateTime"));  // copied as it is, no date check
    EXPECT_EQ(db_->inMainGetBookTmpShelfWithComicId(Value("1"))->comicName(), "comic 1");
    EXPECT_EQ(shelfCount(), 2u);

    logOut();
    r->comicName = "tmp renamed";
    db_->inMainUpdateBookshelfWithBookshelfList({r});
    EXPECT_EQ(db_->inMainGetBookTmpShelfWithComicId(Value("1"))->comicName(), "tmp renamed");
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            for (auto& o : onDisk("BookTmpShelf"))
                if (o->textValue("comicName") == "tmp renamed") return true;
            return false;
        },
        5));
}

TEST_F(ShelfTest, WriteBackOfOneRecordOnTheDownloadChainAndInACallersContext) {
    storeShelf(1, 1);
    ASSERT_TRUE(eventuallyOnDisk("Bookshelf", 1));  // the download chain reads it from the file
    auto r = shelfRecord("1");
    r->comicName = "via download chain";
    r->isCloud = "1";
    db_->inMainUpdateBookshelfWithBookshlef1(r);
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            auto disk = onDisk("Bookshelf");
            return disk.size() == 1 && disk[0]->textValue("comicName") == "via download chain";
        },
        5));

    onWorker([&] {
        auto ctx = db_->newBackgroundWorkerContext();
        r->comicName = "via worker";
        db_->inThreadUpdateBookshelfWithGCD_withBookshlef1(ctx, r);
        db_->inThreadUpdateBookshelfWithGCD_withBookshlef1(ctx, shelfRecord("404"));  // no entry: nothing
    });
    EXPECT_EQ(db_->inMainGetBookshelfWithComicId(Value("1"))->comicName(), "via worker");
    EXPECT_EQ(shelfCount(), 1u);
}

TEST_F(ShelfTest, DeletesPostFinishSyncAsEachSays) {
    logIn();
    storeShelf(1, 2);
    storeTmpShelf(1, 2);
    finishSyncPosts_ = 0;

    db_->inMainDeleteBookshelf(shelfRecord("404"));  // nothing stored: still posts
    EXPECT_EQ(finishSyncPosts_, 1);
    db_->inMainDeleteBookshelf(shelfRecord("1"));
    EXPECT_EQ(finishSyncPosts_, 2);
    EXPECT_FALSE(db_->inMainGetBookshelfWithComicId(Value("1")));
    EXPECT_TRUE(db_->inMainGetBookTmpShelfWithComicId(Value("1")));  // logged in: the shelf only

    db_->inMainDeleteBookTmpShelf(shelfRecord("404"));  // nothing stored: no post
    EXPECT_EQ(finishSyncPosts_, 2);
    // Told before the delete: an observer still sees the entry.
    bool sawEntry = false;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "finishSync", [&](const platform::Notification&) {
            sawEntry = bool(db_->inMainGetBookTmpShelfWithComicId(Value("1")));
        });
    db_->inMainDeleteBookTmpShelf(shelfRecord("1"));
    platform::NotificationCenter::defaultCenter().removeToken(token);
    EXPECT_TRUE(sawEntry);
    EXPECT_EQ(finishSyncPosts_, 3);
    EXPECT_FALSE(db_->inMainGetBookTmpShelfWithComicId(Value("1")));
    EXPECT_TRUE(eventuallyOnDisk("BookTmpShelf", 1));
    EXPECT_TRUE(eventuallyOnDisk("Bookshelf", 1));

    // Logged out the shelf delete works on the temporary shelf.
    logOut();
    db_->inMainDeleteBookshelf(shelfRecord("2"));
    EXPECT_EQ(tmpCount(), 0u);
    EXPECT_EQ(shelfCount(), 1u);
}

// The list delete does what one delete per record would (a record takes one entry of its comic; the
// shelf logged in, the temporary shelf logged out; each removal remembered for waiting syncs) in one save.
TEST_F(ShelfTest, AListDeleteTakesOneEntryPerRecordAndTellsOnce) {
    logIn();
    storeShelf(1, 3);
    db_->inMainAddBookshelfWithServiceInfo(shelfRecord("1"));  // a second entry of comic 1
    storeTmpShelf(2, 1);
    settle();
    const double before = platform::now();
    finishSyncPosts_ = 0;
    db_->inMainDeleteBookshelves({shelfRecord("1"), shelfRecord("2"), shelfRecord("404"), nullptr});
    EXPECT_EQ(finishSyncPosts_, 1);
    std::vector<std::string> left;
    for (const auto& e : db_->inMainGetAllBookshelf()) left.push_back(e->comicId());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(tmpCount(), 1u);
    auto removed = DatabaseManager2::shelfRemovedSince(before);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(eventuallyOnDisk("Bookshelf", 2));

    db_->inMainDeleteBookshelves({shelfRecord("1"), shelfRecord("1")});  // both entries of comic 1 go
    EXPECT_EQ(shelfCount(), 1u);
    db_->inMainDeleteBookshelves({});
    EXPECT_EQ(finishSyncPosts_, 3);

    logOut();
    db_->inMainDeleteBookshelves({shelfRecord("2"), shelfRecord("3")});
    EXPECT_EQ(tmpCount(), 0u);
    EXPECT_EQ(shelfCount(), 1u);
    EXPECT_TRUE(eventuallyOnDisk("BookTmpShelf", 0));
}

// A list delete whose write of the file fails is logged and kept by the root, which writes it with its
// next save: the rows do not come back into the shelf, and the file loses them then.
TEST_F(ShelfTest, AListDeleteWhoseWriteFailsIsWrittenWithTheNextSave) {
    logIn();
    storeShelf(1, 3);
    settle();
    ASSERT_TRUE(eventuallyOnDisk("Bookshelf", 3));
    auto root = db_->backgroundPaContext().get();
    Faulter::setSaveFunctionForTests([root](platform::ManagedObjectContext& ctx) {
        if (&ctx == root) return platform::StoreError::make(platform::StoreError::Code::SQLite, "disk full");
        return ctx.save();
    });
    platform::LogCapture log;
    db_->inMainDeleteBookshelves(shelfRecords(1, 3));
    settle();
    EXPECT_TRUE(log.contains("disk full"));
    EXPECT_EQ(onDisk("Bookshelf").size(), 3u);
    EXPECT_EQ(shelfCount(), 0u);

    Faulter::setSaveFunctionForTests({});
    storeShelf(9, 1);  // any later save of the chain
    EXPECT_TRUE(eventuallyOnDisk("Bookshelf", 1));
    ASSERT_EQ(shelfCount(), 1u);
    EXPECT_EQ(db_->inMainGetAllBookshelf()[0]->comicId(), "9");
}

// The file's writes fail for real while the limit holds (a file may not grow past 0 bytes, as on a full
// disk): saves that start then fail in the middle of writing the file.
struct ShelfFileWritesFail {
    ShelfFileWritesFail() {
        getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
        rlimit none = saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~ShelfFileWritesFail() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    rlimit saved{};
    void (*previous)(int) = SIG_DFL;
};

std::vector<std::string> shelfIdsOf(const std::vector<std::shared_ptr<platform::ManagedObject>>& rows) {
    std::vector<std::string> ids;
    for (auto& r : rows) ids.push_back(r->valueForKey("comicId").stringValue());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A run after one that ended with a change unwritten: its first failure notice says that too, since it
// puts away the launch's own word of the last run's loss (one notice is shown at a time).
TEST_F(ShelfTest, TheFirstFailureAfterARunThatLeftAChangeUnwrittenSaysSoToo) {
    logIn();
    storeShelf(1, 3);
    settle();
    ASSERT_TRUE(eventuallyOnDisk("Bookshelf", 3));
    platform::KeptWrites::failed("last-run");  // the run before ends with it unwritten
    platform::KeptWrites::resetForTests();     // and this one starts
    ASSERT_TRUE(platform::KeptWrites::leftByLastRun());
    {
        ShelfFileWritesFail full;
        db_->inMainAddBookshelfWithServiceInfo(shelfRecord("9"));
        settle();
    }
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !alertTexts().empty(); }, 5));
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);  // a second notice would be up by now
    EXPECT_EQ(alertTexts(), std::vector<std::string>{std::string("提示|") + Faulter::kSaveFailedAfterLastRunNotice});
}

// Saves whose writes of the file fail tell the person once that their changes were not kept, leave the
// file whole, and keep the changes (a delete and an add) for the next save, which writes them.
TEST_F(ShelfTest, ChangesWhoseFileWritesFailAreToldOnceAndWrittenWithTheNextSave) {
    logIn();
    storeShelf(1, 3);
    settle();
    ASSERT_TRUE(eventuallyOnDisk("Bookshelf", 3));
    {
        ShelfFileWritesFail full;
        db_->inMainDeleteBookshelves(shelfRecords(1, 2));
        settle();
        db_->inMainAddBookshelfWithServiceInfo(shelfRecord("9"));
        settle();
    }
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !alertTexts().empty(); }, 5));
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);  // a second notice would be up by now
    EXPECT_EQ(alertTexts(), std::vector<std::string>{std::string("提示|") + Faulter::kSaveFailedNotice});
    EXPECT_EQ(shelfIdsOf(onDisk("Bookshelf")), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(shelfCount(), 2u);

    storeShelf(20, 1);  // the next save writes what failed along with its own change
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return shelfIdsOf(onDisk("Bookshelf")) == std::vector<std::string>{"20", "3", "9"}; }, 5));
    restartStore();
    std::vector<std::string> kept;
    for (auto& r : db_->inMainGetAllBookshelf()) kept.push_back(r->comicId());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"20", "3", "9"}));
    EXPECT_EQ(alertTexts().size(), 1u);
}

// A change whose write failed and that no later save follows is written by the last try at the program's
// end, which the exit waits for.
TEST_F(ShelfTest, AChangeWhoseWriteFailedIsWrittenAtTheEndWithoutALaterSave) {
    logIn();
    storeShelf(1, 3);
    settle();
    ASSERT_TRUE(eventuallyOnDisk("Bookshelf", 3));
    {
        ShelfFileWritesFail full;
        db_->inMainDeleteBookshelves(shelfRecords(2, 1));
        settle();
    }
    ASSERT_EQ(shelfIdsOf(onDisk("Bookshelf")), (std::vector<std::string>{"1", "2", "3"}));
    DatabaseManager2::writeKeptChangesBeforeExit();
    const bool written = platform::finishSavesBeforeExit(10);
    platform::resetProgramExitForTests();
    EXPECT_TRUE(written);
    EXPECT_EQ(shelfIdsOf(onDisk("Bookshelf")), (std::vector<std::string>{"1", "3"}));
    restartStore();
    EXPECT_EQ(shelfCount(), 2u);
}

// With the file's writes failing through the program's last try the change goes with the process, and the
// next start knows it (the launch tells the person); a last try that writes it leaves nothing to tell.
TEST_F(ShelfTest, AChangeStillUnwrittenAtTheEndIsKnownAtTheNextStart) {
    logIn();
    storeShelf(1, 3);
    settle();
    ASSERT_TRUE(eventuallyOnDisk("Bookshelf", 3));
    for (const bool fullToTheEnd : {true, false}) {
        SCOPED_TRACE(fullToTheEnd ? "full to the end" : "room for the last try");
        {
            ShelfFileWritesFail full;
            db_->inMainDeleteBookshelves(shelfRecords(fullToTheEnd ? 2 : 3, 1));
            settle();
            if (fullToTheEnd) {
                DatabaseManager2::writeKeptChangesBeforeExit();
                EXPECT_TRUE(platform::finishSavesBeforeExit(10));
                platform::resetProgramExitForTests();
            }
        }
        if (!fullToTheEnd) {
            DatabaseManager2::writeKeptChangesBeforeExit();
            EXPECT_TRUE(platform::finishSavesBeforeExit(10));
            platform::resetProgramExitForTests();
        }
        platform::KeptWrites::resetForTests();  // the next process
        EXPECT_EQ(platform::KeptWrites::leftByLastRun(), fullToTheEnd);
        restartStore();
    }
    EXPECT_EQ(shelfIdsOf(onDisk("Bookshelf")), (std::vector<std::string>{"1", "2"}));
}

TEST_F(ShelfTest, WorkerDeletesTakeOnlyATextIdAndTheFirstEntry) {
    storeShelf(1, 1);
    db_->inMainAddBookshelfWithServiceInfo(shelfRecord("1"));  // the plain insert makes a second one
    storeTmpShelf(1, 1);
    ASSERT_EQ(shelfCount(), 2u);
    onWorker([&] {
        db_->inThreadDeleteBookshelfID(Value(1));
        db_->inThreadDeleteBookshelfID(Value());
        db_->inThreadDeleteBookTmpshelfWithComicIDStr(Value(1));
    });
    EXPECT_EQ(shelfCount(), 2u);
    EXPECT_EQ(tmpCount(), 1u);
    onWorker([&] {
        db_->inThreadDeleteBookshelfID(Value("1"));
        db_->inThreadDeleteBookTmpshelfWithComicIDStr(Value("1"));
    });
    EXPECT_EQ(shelfCount(), 1u);
    EXPECT_EQ(tmpCount(), 0u);
    EXPECT_TRUE(eventuallyOnDisk("Bookshelf", 1));
    EXPECT_TRUE(eventuallyOnDisk("BookTmpShelf", 0));
}

TEST_F(ShelfTest, LookUpsTreatNumbersAndNonListsAsEachSays) {
    storeShelf(12, 2);
    storeTmpShelf(12, 1);
    EXPECT_FALSE(db_->inMainGetBookshelfWithComicId(Value(12)));
    EXPECT_FALSE(db_->inMainGetBookshelfWithComicId(Value::null()));
    EXPECT_FALSE(db_->inMainGetBookTmpShelfWithComicId(Value(12)));
    EXPECT_TRUE(db_->inMainGetBookTmpShelfWithComicId(Value("12")));
    auto ctx = db_->backgroundContext();
    auto byNumber = db_->inThreadGetBookshelfWithComicIdGCD_withContext(Value(12), ctx);
    ASSERT_TRUE(byNumber);
    EXPECT_EQ(byNumber->comicId(), "12");
    EXPECT_FALSE(db_->inThreadGetBookshelfWithComicIdGCD_withContext(Value(), ctx));

    EXPECT_FALSE(db_->inMainGetBookshelfWithComicIdList(Value("12")));
    EXPECT_FALSE(db_->inMainGetBookTmpShelfWithComicIdList(Value()));
    auto list = db_->inMainGetBookshelfWithComicIdList(Value::list({Value("12"), Value("13"), Value("99")}));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 2u);
    auto tmpList = db_->inMainGetBookTmpShelfWithComicIdList(Value::list({Value("12")}));
    ASSERT_TRUE(tmpList);
    EXPECT_EQ(tmpList->size(), 1u);
}

TEST_F(ShelfTest, AnEmptyTemporaryListStillPostsFinishSync) {
    db_->inMainAddBookTmpShelfWithBookshelfList({});
    EXPECT_EQ(finishSyncPosts_, 1);
    EXPECT_EQ(tmpCount(), 0u);
}

TEST_F(ShelfTest, ServerInformationFormsWithAContextOverwriteAndTheOthersInsert) {
    onWorker([&] {
        auto ctx = db_->newBackgroundWorkerContext();
        auto r = shelfRecord("5");
        db_->inThreadAddBookshelfWithServiceInfo_withContext(r, ctx);
        r->comicName = "again";
        db_->inThreadAddBookshelfWithServiceInfo_withContext(r, ctx);
        db_->inThreadAddBookTmpshelfWithServiceInfo_withContext(r, ctx);
        db_->inThreadAddBookTmpshelfWithServiceInfo_withContext(r, ctx);
        db_->inThreadAddBookTmpshelfWithServiceInfo(r);
        db_->inThreadAddBookshelfWithServiceInfo(r);
    });
    EXPECT_EQ(shelfCount(), 2u);
    EXPECT_EQ(tmpCount(), 2u);
    EXPECT_EQ(db_->inMainGetBookshelfWithComicId(Value("5"))->comicName(), "again");
    EXPECT_TRUE(eventuallyOnDisk("Bookshelf", 2));
    EXPECT_TRUE(eventuallyOnDisk("BookTmpShelf", 2));
}

TEST_F(ShelfTest, TheInMemoryShelfReadsTheShelfWhenLoggedInAndTheTemporaryShelfOtherwise) {
    storeShelf(1, 3);
    storeTmpShelf(50, 2);
    auto manager = AppGlobalData::shareAppGlobalData()->bookshelfManager();
    ASSERT_TRUE(manager);
    logIn();
    manager->getAllBookshelfFromDB();
    auto shelf = manager->getAllBookshelf();
    ASSERT_EQ(shelf.size(), 3u);
    EXPECT_EQ(shelf[0]->comicId, "3");  // newest update first
    EXPECT_EQ(shelf[0]->isCloud, "2");
    EXPECT_EQ(manager->backTmpShelfCount(), 2);

    logOut();
    manager->getAllBookshelfFromDB();
    shelf = manager->getAllBookshelf();
    ASSERT_EQ(shelf.size(), 2u);
    EXPECT_EQ(shelf[0]->comicId, "51");
    EXPECT_EQ(shelf[0]->isCloud, "3");
}

struct SortCase {
    const char* name;
    Value sort;
    const char* readChapter;
    const char* updateChapter;
    bool hadUpdate, hadNotRead;
    bool update, notRead;
};

class CloudShelfMapTest : public ReadingStoreTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(CloudShelfMapTest, SortDecidesTheBadges) {
    const auto& c = GetParam();
    platform::UserDefaults::standard().setObject(
        Value::list({Value::map({{"comicID", Value("7")}, {"chapterID", Value("70")}})}), "UpdateTimeArr");
    Bookshelf1 r;
    r.isHasUpdate = c.hadUpdate;
    r.isNotRead = c.hadNotRead;
    r.updateDictInfo(Value::map({{"comic_id", Value("7")},
                                 {"name", Value(5)},
                                 {"cover", Value::null()},
                                 {"last_update_time", Value("1600000000")},
                                 {"last_read_chapter_id", Value(c.readChapter)},
                                 {"last_update_chapter_id", Value(c.updateChapter)},
                                 {"sort", c.sort}}));
    EXPECT_EQ(r.isHasUpdate, c.update);
    EXPECT_EQ(r.isNotRead, c.notRead);
    EXPECT_EQ(r.isCloud, "1");
    EXPECT_EQ(r.comicId, "7");
    EXPECT_EQ(r.comicName, "");
    EXPECT_EQ(r.coverUrl, "");
    ASSERT_TRUE(r.updateTime);
    EXPECT_EQ(*r.updateTime, 1600000000.0);
    ASSERT_TRUE(r.createTime);  // a missing time is 1970-01-01 00:00:00 UTC
    EXPECT_EQ(*r.createTime, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Sorts, CloudShelfMapTest,
    ::testing::Values(SortCase{"ZeroClearsBoth", Value(0), "1", "2", true, true, false, false},
                      SortCase{"OneUnreadWhenBehind", Value(1), "9", "10", true, false, false, true},
                      SortCase{"OneReadWhenLevel", Value("1"), "10", "10", true, true, false, false},
                      SortCase{"TwoSameChapterAsRecord", Value(2), "1", "70", false, true, false, false},
                      SortCase{"TwoNewerThanRecord", Value(2), "1", "71", false, true, true, false},
                      SortCase{"OtherLeavesBadges", Value(5), "1", "2", true, true, true, true},
                      SortCase{"MissingLeavesBadges", Value(), "1", "2", false, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
