// The comic information cache: round trips, capacity, cleared directories, book-city lists.
#include "class/service/LoginGeneration.h"
#include "class/store/ComicCache.h"

#include "class/common/Utility.h"
#include "platform/foundation/Files.h"
#include "tests/class/common/StateTestSupport.h"

namespace files = platform::files;
using platform::Value;

namespace {

// Gives a comic with three chapters that can be told apart. For id "7" the chapters are "7-0",
// "7-1" and "7-2" with 5, 4 and 3 images, so the last has id "7-2" and imageCount 3. An empty name
// falls back to "漫画 " plus the id, so no caller can get a comic with an empty name from here.
std::shared_ptr<Comic1> comic(const std::string& id, const std::string& name = "") {
    auto c = Comic1::init();
    c->setComicId(id);
    c->setName(name.empty() ? "漫画 " + id : name);
    // The value is above 2147483647 but still below 4294967295, so it shows up a signed 32-bit
    // conversion on the way to the file and back, not an unsigned one.
    c->setLastUpdateTime(4102444800.0);  // 2100: past 32-bit seconds
    Chapter1::List chapters;
    for (int i = 0; i < 3; ++i) {
        auto ch = Chapter1::init();
        ch->setChapterId(id + "-" + std::to_string(i));
        ch->setName("第" + std::to_string(i + 1) + "话");
        ch->setImageCount(5 - i);
        ch->setIndex(i);
        chapters.push_back(ch);
    }
    c->setChapterList(chapters);
    return c;
}

// Page heights grow with the index, so a list that comes back in another order is noticed: with n
// = 3 the last page is "p2" with height 1202. With n = 0 the list is empty.
Page1::List pages(int n) {
    Page1::List out;
    for (int i = 0; i < n; ++i) {
        auto p = Page1::init();
        p->setPageId("p" + std::to_string(i));
        p->setUrl("http://img.example/p" + std::to_string(i) + ".webp");
        p->setWidth(800);
        p->setHeight(1200 + i);
        out.push_back(p);
    }
    return out;
}

class ComicCacheTest : public StateTest {
protected:
    // The base set-up runs first and the directories are made after it, so that they belong to the
    // state this test runs in. The assertions on file counts start from there.
    void SetUp() override {
        StateTest::SetUp();
        cache_ = ComicCache::shareComicCacheObj();
        // The shared cache outlives sandboxes: make this one's directories as a launch would.
        cache_->createComicCacheDirectrory();
    }
    std::shared_ptr<ComicCache> cache_;
};

TEST_F(ComicCacheTest, SharedCacheHoldsTheConfiguredCapacityAndMakesItsDirectories) {
    EXPECT_EQ(ComicCache::shareComicCacheObj(), cache_);
    EXPECT_EQ(cache_->maxCacheCount(), 10);
    EXPECT_TRUE(files::isDirectory(Utility::comicCacheDirectory()));
    EXPECT_TRUE(files::isDirectory(Utility::chapterCacheDirectory()));
    // The path is the directory string, the id and ".txt" simply joined, so the directory string
    // has to end in its own separator.
    EXPECT_EQ(cache_->filePathWithComicId("12"), Utility::comicCacheDirectory() + "12.txt");
    EXPECT_EQ(cache_->filePathWithChapterId("34"), Utility::chapterCacheDirectory() + "34.txt");
}

TEST_F(ComicCacheTest, ComicRoundTripWithItsChapters) {
    cache_->cacheComic(comic("7", "七"), LoginGeneration::current());
    auto back = cache_->getComicWithComicId("7");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->comicId(), "7");
    EXPECT_EQ(back->name(), "七");
    EXPECT_EQ(back->lastUpdateTime(), 4102444800.0);
    ASSERT_EQ(back->chapterList().size(), 3u);
    EXPECT_EQ(back->chapterList()[2]->chapterId(), "7-2");
    EXPECT_EQ(back->chapterList()[2]->imageCount(), 3);
    // The archive holds the comic under "comic".
    EXPECT_TRUE(PersistenceManager::loadObjectWithKey_fromFile<Comic1>("comic", cache_->filePathWithComicId("7")));
    // The negative half matters: a file that holds a comic still gives nothing under another key,
    // so readers and writers must agree on the exact word.
    EXPECT_FALSE(PersistenceManager::loadObjectWithKey_fromFile<Comic1>("other", cache_->filePathWithComicId("7")));
}

TEST_F(ComicCacheTest, LaterVersionReplacesAndRemovalForgets) {
    EXPECT_EQ(cache_->getComicWithComicId("1"), nullptr);
    cache_->cacheComic(comic("1", "first"), LoginGeneration::current());
    cache_->cacheComic(comic("1", "second"), LoginGeneration::current());
    // Both writes go to the same id and hence the same file, so the name is what tells which
    // version was kept.
    EXPECT_EQ(cache_->getComicWithComicId("1")->name(), "second");
    cache_->removeCacheComicWithComicId("1");
    EXPECT_EQ(cache_->getComicWithComicId("1"), nullptr);
    cache_->removeCacheComicWithComicId("1");  // nothing there: nothing happens
    cache_->cacheComic(nullptr, LoginGeneration::current());
    cache_->cacheComic(Comic1::init(), LoginGeneration::current());  // no id: nothing is written
    // The directory is listed instead of asking for an id, because an entry written for a comic
    // without an id could not be found by any lookup used here.
    EXPECT_TRUE(files::list(Utility::comicCacheDirectory()).empty());
}

// A comic is kept only for the login it was read in: a copy of a login that has ended (or of none)
// neither makes an entry nor replaces the new login's.
TEST_F(ComicCacheTest, ACopyOfALoginNoLongerInUseIsNotWritten) {
    // The generation is taken before advance(), as a request started under the earlier login would
    // hold it while the login changes.
    const LoginGeneration before = LoginGeneration::current();
    LoginGeneration::advance();  // as an account's ending and a login do
    cache_->cacheComic(comic("3", "earlier login"), before);
    // A default-constructed LoginGeneration stands for no login at all and is refused like an
    // ended one.
    cache_->cacheComic(comic("4", "no login"), LoginGeneration());
    EXPECT_TRUE(files::list(Utility::comicCacheDirectory()).empty());
    cache_->cacheComic(comic("3", "this login"), LoginGeneration::current());
    // The stale write comes after the valid one on purpose. The first stale write met an empty
    // cache; this one meets an entry with the same id, which has to keep the name "this login".
    cache_->cacheComic(comic("3", "earlier login"), before);
    ASSERT_TRUE(cache_->getComicWithComicId("3"));
    EXPECT_EQ(cache_->getComicWithComicId("3")->name(), "this login");
}

// Both stored copies of a comic (the cache and a downloaded comic's file) are replaced only by a comic at
// least as whole: one read from a reply that had damaged chapter entries replaces no copy missing fewer,
// and is kept where there is nothing, or nothing more whole.
TEST_F(ComicCacheTest, AComicLessWholeThanTheStoredOneReplacesNeitherCopy) {
    auto pm = PersistenceManager::sharePersistenceManagerObj();
    const std::string file = files::join(platform::Sandbox::applicationSupport(), "comicInfo.txt");
    // Each copy has id "5" and differs only in its damaged count, which decides whether it may
    // replace the stored one, and in its name, which shows afterwards which write won.
    auto missing = [](int damaged, const std::string& name) {
        auto c = comic("5", name);
        c->setDamagedChapterCount(damaged);
        return c;
    };
    // The counts run 1, 0, 2, 0. One missing is stored because nothing is there, 0 replaces 1, 2
    // is refused over 0, and the last 0 replaces 0 because an equally whole copy may do so.
    cache_->cacheComic(missing(1, "one missing"), LoginGeneration::current());
    ASSERT_TRUE(pm->saveComicInfo_toFile(missing(1, "one missing"), file));
    cache_->cacheComic(missing(0, "whole"), LoginGeneration::current());
    ASSERT_TRUE(pm->saveComicInfo_toFile(missing(0, "whole"), file));
    cache_->cacheComic(missing(2, "two missing"), LoginGeneration::current());
    // Here the refusal is visible as a false result. The cache's own write is not checked by a
    // result, so its refusal is read from the name that remains.
    EXPECT_FALSE(pm->saveComicInfo_toFile(missing(2, "two missing"), file));
    EXPECT_EQ(cache_->getComicWithComicId("5")->name(), "whole");
    EXPECT_EQ(pm->loadComicInfoWithFile(file)->name(), "whole");
    cache_->cacheComic(missing(0, "whole again"), LoginGeneration::current());
    EXPECT_TRUE(pm->saveComicInfo_toFile(missing(0, "whole again"), file));
    EXPECT_EQ(cache_->getComicWithComicId("5")->name(), "whole again");
    EXPECT_EQ(pm->loadComicInfoWithFile(file)->name(), "whole again");
}

TEST_F(ComicCacheTest, DamagedEntryReadsAsNil) {
    // An unreadable file counts as an absent entry: a comic comes back as null and a page list as
    // an empty list, so callers need no separate case for damage.
    ASSERT_TRUE(files::writeAtomic(cache_->filePathWithComicId("9"), "{not an archive"));
    EXPECT_EQ(cache_->getComicWithComicId("9"), nullptr);
    ASSERT_TRUE(files::writeAtomic(cache_->filePathWithChapterId("9"), "garbage"));
    EXPECT_TRUE(cache_->getChapterWithChapterId("9").empty());
}

TEST_F(ComicCacheTest, HoldsTenComicsDroppingTheOneUsedLongestAgo) {
    for (int i = 1; i <= 10; ++i) cache_->cacheComic(comic(std::to_string(i)), LoginGeneration::current());
    EXPECT_EQ(files::list(Utility::comicCacheDirectory()).size(), 10u);
    // Reading comic 1 makes it recent, so comic 2 is the oldest when the eleventh arrives.
    ASSERT_TRUE(cache_->getComicWithComicId("1"));
    // After the read of comic 1 the order of use is 2, 3, up to 10, then 1. The eleventh comic
    // therefore pushes out 2, and the count stays at 10.
    cache_->cacheComic(comic("11"), LoginGeneration::current());
    EXPECT_EQ(files::list(Utility::comicCacheDirectory()).size(), 10u);
    EXPECT_TRUE(cache_->getComicWithComicId("1"));
    EXPECT_EQ(cache_->getComicWithComicId("2"), nullptr);
    EXPECT_TRUE(cache_->getComicWithComicId("11"));
    // Caching again a comic already held evicts nothing.
    cache_->cacheComic(comic("5", "again"), LoginGeneration::current());
    EXPECT_EQ(files::list(Utility::comicCacheDirectory()).size(), 10u);
    // This read is more than a check. It makes comic 3 recent, which leaves 4 as the one used
    // longest ago; without it the next write would drop 3 and the expectation on 4 would fail.
    EXPECT_TRUE(cache_->getComicWithComicId("3"));
    cache_->cacheComic(comic("12"), LoginGeneration::current());
    EXPECT_EQ(cache_->getComicWithComicId("4"), nullptr);
    EXPECT_EQ(cache_->getComicWithComicId("5")->name(), "again");
}

TEST_F(ComicCacheTest, WritingAfterTheCacheWasClearedMakesTheDirectoriesAgain) {
    // The clear-cache row deletes both directories while the shared cache lives on.
    Utility::deleteDir(Utility::comicCacheDirectory());
    Utility::deleteDir(Utility::chapterCacheDirectory());
    // Reading with the directory gone is an ordinary miss. It is the write that follows which has
    // to bring the directory back.
    EXPECT_EQ(cache_->getComicWithComicId("1"), nullptr);
    cache_->cacheComic(comic("1"), LoginGeneration::current());
    ASSERT_TRUE(cache_->getComicWithComicId("1"));
    EXPECT_EQ(cache_->getComicWithComicId("1")->chapterList().size(), 3u);
    // Page lists live in the other directory, so their write is tried separately from the comic's.
    cache_->cacheChapter_chatperPageList("c1", pages(2));
    EXPECT_EQ(cache_->getChapterWithChapterId("c1").size(), 2u);
}

TEST_F(ComicCacheTest, ChapterPageListRoundTrip) {
    // An unknown chapter gives an empty list, so the result alone does not tell a chapter never
    // cached from one cached with no pages.
    EXPECT_TRUE(cache_->getChapterWithChapterId("c9").empty());
    cache_->cacheChapter_chatperPageList("c9", pages(3));
    auto back = cache_->getChapterWithChapterId("c9");
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2]->pageId(), "p2");
    EXPECT_EQ(back[2]->height(), 1202);
    EXPECT_TRUE(PersistenceManager::loadObjectsWithKey_fromFile<Page1>("ChapterRead", cache_->filePathWithChapterId("c9")));
}

TEST_F(ComicCacheTest, BookCityListsNeedTheirDirectory) {
    const std::string dir = Utility::bookCityCacheDirectory();
    // The reply nests maps, a list, a number and strings, so the comparison after loading covers
    // the structure at every depth and not just a flat value.
    const Value reply = Value::map({{"data", Value::map({{"stateCode", 1}, {"returnData", Value::list({"a", "b"})}})}});
    Utility::deleteDir(dir);
    EXPECT_TRUE(cache_->loadLocalDataWithKey_fromFile("Recommend", dir + "Recommend.txt").isMissing());

    cache_->saveRequestData_WithKey_toFile(reply, "Recommend", dir + "Recommend.txt");
    EXPECT_TRUE(files::isDirectory(dir));
    EXPECT_EQ(cache_->loadLocalDataWithKey_fromFile("Recommend", dir + "Recommend.txt"), reply);
    // The file exists and is readable, but its content was saved under "Recommend"; asking for
    // another key gives a missing value.
    EXPECT_TRUE(cache_->loadLocalDataWithKey_fromFile("Ranking", dir + "Recommend.txt").isMissing());

    // Without the book-city directory nothing is read, even from a path elsewhere.
    const std::string elsewhere = Utility::appCacheDirectory() + "Update.txt";
    ASSERT_TRUE(PersistenceManager::saveValue_WithKey_toFile(reply, "Update", elsewhere));
    EXPECT_EQ(cache_->loadLocalDataWithKey_fromFile("Update", elsewhere), reply);
    Utility::deleteDir(dir);
    // The file at this path was readable two lines earlier and has not been touched. Only the
    // book-city directory has gone, and its presence is the condition for any read through this
    // method.
    EXPECT_TRUE(cache_->loadLocalDataWithKey_fromFile("Update", elsewhere).isMissing());
}

TEST_F(ComicCacheTest, ObjectWriteReplacesTheOldFileAndAFailedWriteKeepsIt) {
    const std::string path = Utility::appCacheDirectory() + "entry.txt";
    // The object is passed by reference out of a temporary shared pointer, which lives until the
    // end of the full expression and so outlasts the call.
    ASSERT_TRUE(cache_->saveObject_WithKey_toFile(*comic("1", "old"), "comic", path));
    ASSERT_TRUE(cache_->saveObject_WithKey_toFile(*comic("1", "new"), "comic", path));
    EXPECT_EQ(cache_->loadObjectWithKey_fromFile<Comic1>("comic", path)->name(), "new");
    EXPECT_EQ(cache_->loadObjectWithKey_fromFile<Comic1>("missing", path), nullptr);
    // A disk that fills up part-way: no half entry, and the entry written before stays whole.
    auto big = comic("1", std::string(8192, 'x'));
    // The name of 8192 characters makes the write run into the limit. A false result is only half
    // the rule; the reads after it show that "new" is still complete at the same path.
    EXPECT_FALSE(withFileSizeLimit([&] { return cache_->saveObject_WithKey_toFile(*big, "comic", path); }));
    auto kept = cache_->loadObjectWithKey_fromFile<Comic1>("comic", path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name(), "new");
}

TEST_F(ComicCacheTest, AFullDiskKeepsTheCachedComicAndPageListAsTheyWere) {
    // The name mixes an ampersand, quotes and Chinese characters, so the surviving copy also shows
    // that these come back unchanged.
    cache_->cacheComic(comic("7", "七 & \"旧\""), LoginGeneration::current());
    cache_->cacheChapter_chatperPageList("7-0", pages(3));
    // Every later write of the cache fails part-way, as on a full disk.
    files::setWriteFailureForTests([](const std::string& path) {
        return path.find(Utility::comicCacheDirectory()) == 0 || path.find(Utility::chapterCacheDirectory()) == 0;
    });
    auto newer = comic("7", "七 新");
    newer->setLastUpdateTime(4102444900.0);
    cache_->cacheComic(newer, LoginGeneration::current());
    // Five pages against the three stored before, so the size read back tells which list survived.
    cache_->cacheChapter_chatperPageList("7-0", pages(5));
    // An empty function takes the hook away before the results are read, so that the failure
    // covers just the two writes above.
    files::setWriteFailureForTests({});

    auto back = cache_->getComicWithComicId("7");
    ASSERT_TRUE(back) << "a failed write must not cost the copy kept before it";
    EXPECT_EQ(back->name(), "七 & \"旧\"");
    EXPECT_EQ(back->chapterList().size(), 3u);
    EXPECT_EQ(cache_->getChapterWithChapterId("7-0").size(), 3u);
}

}  // namespace

TEST_F(ComicCacheTest, IdsThatWouldLeaveTheCacheDirectoryNameNoFile) {
    const std::string parent = files::deletingLastPathComponent(Utility::comicCacheDirectory());
    // For the id "../victim", joining directory, id and ".txt" would lead to exactly this file,
    // one level above the cache. Its content is the witness for every operation in the loop.
    const std::string outside = parent + "/victim.txt";
    ASSERT_TRUE(files::writeAtomic(outside, "keep"));
    // The length 3 is needed for the last id: without it the string would end at the zero byte and
    // become the ordinary id "x".
    for (const std::string& id : std::vector<std::string>{"../victim", "a/b", std::string("x\0y", 3)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(cache_->filePathWithComicId(id), "");
        EXPECT_EQ(cache_->filePathWithChapterId(id), "");
        cache_->cacheComic(comic(id), LoginGeneration::current());
        EXPECT_EQ(cache_->getComicWithComicId(id), nullptr);
        // Removal has to refuse the id as well. If it followed the path it would delete the
        // witness file, which the final read would then report as an empty string instead of
        // "keep".
        cache_->removeCacheComicWithComicId(id);
        cache_->cacheChapter_chatperPageList(id, pages(2));
        EXPECT_TRUE(cache_->getChapterWithChapterId(id).empty());
    }
    EXPECT_EQ(files::read(outside).value_or(""), "keep");
    EXPECT_FALSE(files::exists(Utility::comicCacheDirectory() + "a"));
}
