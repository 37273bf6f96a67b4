/*
 * Exercises PersistenceManager against real files under a test home directory: it saves models or
 * plain values, loads them back and compares the result, and sometimes reads the raw bytes on disk
 * as well. An archive is looked up by file path, then by the key it was saved under, then by the
 * class being asked for, and the tests break those matches one at a time. A write that fails can
 * leave a newer copy in process-wide state (platform::KeptWrites), so what a load returns and what
 * the disk holds may differ until that state is reset.
 */
#include <unistd.h>

#include <functional>

#include "class/store/PersistenceManager.h"

#include "class/model/Tucao.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/model/User.h"
#include "platform/foundation/DamagedFiles.h"
#include "tests/class/common/StateTestSupport.h"
#include "tests/support/LoginKeyForTests.h"

namespace files = platform::files;
using platform::Value;

namespace {

class PersistenceManagerTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // Saving an object does not create a missing folder (the "nowhere" case below returns
        // false), so tests that write straight to userFile() depend on this directory being made
        // here, after the base class has set up.
        Utility::createUserDataDirectory();
    }
    // Places the name directly in home(), with no subfolder. The tests that check for leftovers or
    // swap in a directory for a file use home() itself.
    std::string file(const std::string& name) const { return home() + "/" + name; }
};

// A record whose encoding fails part-way.
class BrokenRecord : public platform::Codable {
public:
    // One field is written before the throw, so the coder already holds partial data when encoding
    // fails. A save that wrote out whatever it had so far would replace the good archive with a
    // fragment.
    void encodeWithCoder(platform::Coder& coder) const override {
        coder.encodeInt64(1, "before");
        throw std::runtime_error("cannot encode");
    }
    // Never needed for a load: the record exists only to fail on save, and the interface requires
    // the method.
    void initWithCoder(const platform::Coder&) override {}
};

TEST_F(PersistenceManagerTest, PathsJoinNamesOntoTheDirectories) {
    const std::string book = Utility::comicBookDirectory();
    const std::string data = Utility::userDataDirectory();
    // Each row pairs the actual path with the expected one, compared as exact text. That is why
    // the doubled slash in "12/34//chapterInfo.txt" is spelled out: the chapter directory already
    // ends in a slash. The refused ids would land on something else: chapter "comicInfo.txt" is
    // the comic's own info file, page "chapterInfo" plus ".txt" is the chapter's page list, and
    // ".." or "../56" climbs out of the folder. The answer is then an empty path, which the
    // loaders treat as nothing to read.
    const std::pair<std::string, std::string> cases[] = {
        {PersistenceManager::comicDirWithComicId("12"), book + "12/"},
        {PersistenceManager::delComicInfoFileWithComicId("12"), book + "12/"},
        {PersistenceManager::comicInfoFileWithComicId("12"), book + "12/comicInfo.txt"},
        {PersistenceManager::chapterDirWithComicId_chapterId("12", "34"), book + "12/34/"},
        {PersistenceManager::chapterInfoFileWithComicId_chapterId("12", "34"), book + "12/34//chapterInfo.txt"},
        {PersistenceManager::pageFileWithComicId_chapterId_pageId("12", "34", "56"), book + "12/34/56.png"},
        {PersistenceManager::tucaoFileWithComicId_chapterId_pageId("12", "34", "56"), book + "12/34/56.txt"},
        {PersistenceManager::pageFileInChapterDir(book + "12/34/", "56"), book + "12/34/56.png"},
        {PersistenceManager::tucaoFileInChapterDir(book + "12/34/", "56"), book + "12/34/56.txt"},
        {PersistenceManager::pageCacheFileWithPageId("56"), Utility::pageCacheDirectory() + "56.png"},
        {PersistenceManager::comicReadHistory(), Utility::appCacheDirectory() + "comicReadHis.txt"},
        {PersistenceManager::userFile(), data + "User.txt"},
        {PersistenceManager::appStatusFile(), data + "AppStatus.txt"},
        {PersistenceManager::searchHistoryFile(), data + "SearchHistory.txt"},
        {PersistenceManager::dbFile(), data + "kuv.sqlite"},
        // An id from a reply that cannot name its own entry names nothing.
        {PersistenceManager::comicInfoFileWithComicId(""), ""},
        {PersistenceManager::comicDirWithComicId(".."), ""},
        {PersistenceManager::chapterDirWithComicId_chapterId("12", "comicInfo.txt"), ""},
        {PersistenceManager::tucaoFileWithComicId_chapterId_pageId("12", "34", "chapterInfo"), ""},
        {PersistenceManager::pageFileInChapterDir(book + "12/34/", "../56"), ""},
        {PersistenceManager::tucaoFileInChapterDir(book + "12/34/", "chapterInfo"), ""},
        {PersistenceManager::pageFileInChapterDir("", "56"), ""},
        {PersistenceManager::pageCacheFileWithPageId("../56"), ""},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST_F(PersistenceManagerTest, LoadsOfNothingAreNull) {
    EXPECT_EQ(PersistenceManager::loadObjectWithKey_fromFile<User>("User", file("missing.txt")), nullptr);
    EXPECT_EQ(PersistenceManager::loadObjectWithKey_fromFile<User>("User", ""), nullptr);
    EXPECT_TRUE(PersistenceManager::loadValueWithKey_fromFile("k", file("missing.txt")).isMissing());
    // Looking for a file must not create it as a side effect.
    EXPECT_FALSE(files::exists(file("missing.txt")));

    // The length 11 is given because the bytes include NULs; built from the literal alone, the
    // string would stop at the first one, after 8 bytes.
    ASSERT_TRUE(files::writeAtomic(file("random.txt"), std::string("\x89PNG\r\n\x1a\n\0\0\xff", 11)));
    EXPECT_EQ(PersistenceManager::loadObjectWithKey_fromFile<User>("User", file("random.txt")), nullptr);
    // List loaders report unreadable content as an empty list, where the object loader gives a
    // null pointer.
    EXPECT_TRUE(PersistenceManager::sharePersistenceManagerObj()->loadTucaoWithFile(file("random.txt")).empty());

    // A directory where a file is expected.
    EXPECT_EQ(PersistenceManager::loadObjectWithKey_fromFile<User>("User", home()), nullptr);
}

// Whichever save comes to a record file before its reader does, a file there that no reader could open
// is kept beside under its name and ".damaged", not written over, and noted for the launch to tell; a
// cache's copy is written over, as it can be asked for again.
TEST_F(PersistenceManagerTest, ASaveOverARecordFileThatCannotBeOpenedKeepsItBeside) {
    // The notes of kept files outlive a single test, and the exact comparison below would fail if
    // an earlier test had left a path in them.
    platform::damagedfiles::resetForTests();
    const std::string damaged = "\x01{\"$archiver\": half";
    const std::string record = PersistenceManager::searchHistoryFile();
    const std::string cached = Utility::commonCacheDirectory() + "CloudTag.txt";
    for (const auto& path : {record, cached}) {
        // The fixture makes only the user data directory, so the cache folder has to be created
        // before the damaged bytes can be planted in it.
        files::makeDirectories(files::deletingLastPathComponent(path));
        ASSERT_TRUE(files::writeAtomic(path, damaged));
        // The save succeeds in both folders and the new value reads back; the difference between
        // record and cache shows only in what lies beside the file afterwards.
        ASSERT_TRUE(PersistenceManager::saveValue_WithKey_toFile(Value("new"), "k", path)) << path;
        EXPECT_EQ(PersistenceManager::loadValueWithKey_fromFile("k", path).text(), "new") << path;
    }
    EXPECT_EQ(files::read(record + platform::damagedfiles::kSuffix), std::optional<std::string>(damaged));
    EXPECT_FALSE(files::exists(cached + platform::damagedfiles::kSuffix));
    // Taking the list also empties it. The second take at the end of the test therefore reports
    // only what the later save added, which is nothing.
    EXPECT_EQ(platform::damagedfiles::takeKeptThisRun(), std::vector<std::string>{record});

    // A record file that opens is written over as ever, with nothing kept beside.
    ASSERT_TRUE(PersistenceManager::saveValue_WithKey_toFile(Value("newer"), "k", record));
    // The kept copy still holds the first damaged bytes. Had the readable "new" archive been set
    // aside too, it would have replaced them here.
    EXPECT_EQ(files::read(record + platform::damagedfiles::kSuffix), std::optional<std::string>(damaged));
    EXPECT_TRUE(platform::damagedfiles::takeKeptThisRun().empty());
}

// The key and the class stored in the archive must both match the request. The file is saved as a
// User under "comic", so asking for "chapter" fails on the key and asking for an AppStatus fails
// on the class.
TEST_F(PersistenceManagerTest, AnotherKeyOrClassReadsAsNothing) {
    auto user = User::init();
    user->setKey(kuvtest::loginKey(std::string("k")));
    ASSERT_TRUE(PersistenceManager::saveObject_WithKey_toFile(*user, "comic", file("a.txt")));
    EXPECT_EQ(PersistenceManager::loadObjectWithKey_fromFile<User>("chapter", file("a.txt")), nullptr);
    EXPECT_EQ(PersistenceManager::loadObjectWithKey_fromFile<AppStatus>("comic", file("a.txt")), nullptr);
    EXPECT_TRUE(PersistenceManager::sharePersistenceManagerObj()->loadTucaoWithFile(file("a.txt")).empty());
    // The matching request comes last, on the same file, to show that the nulls above came from
    // the mismatch and not from an unreadable archive.
    EXPECT_EQ(PersistenceManager::loadObjectWithKey_fromFile<User>("comic", file("a.txt"))->key(), "k");
}

TEST_F(PersistenceManagerTest, SavingTwiceLeavesOnlyTheSecondObject) {
    auto a = AppStatus::init();
    a->setAppOpenCount(1);
    // Only the first object has a token. If the second save merged into the old archive instead of
    // replacing it, this token would come back with the count of 2.
    a->setDeviceToken(std::string("first-token"));
    auto b = AppStatus::init();
    b->setAppOpenCount(2);
    ASSERT_TRUE(PersistenceManager::saveObject_WithKey_toFile(*a, "AppStatus", file("s.txt")));
    ASSERT_TRUE(PersistenceManager::saveObject_WithKey_toFile(*b, "AppStatus", file("s.txt")));
    auto r = PersistenceManager::loadObjectWithKey_fromFile<AppStatus>("AppStatus", file("s.txt"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->appOpenCount(), 2);
    EXPECT_EQ(r->deviceToken(), std::nullopt);
    // Searches the raw bytes, because a shorter archive written over a longer one without
    // truncation could leave the old token at the end of the file where a load would not show it.
    EXPECT_EQ(files::read(file("s.txt"))->find("first-token"), std::string::npos);
    // No temporary file is left beside it.
    for (const auto& item : files::list(home())) EXPECT_EQ(item.name.rfind(".s.txt", 0), std::string::npos);
}

TEST_F(PersistenceManagerTest, AFailedWriteKeepsThePreviousArchive) {
    auto user = User::init();
    user->setKey(kuvtest::loginKey(std::string("old-key")));
    const std::string path = PersistenceManager::userFile();
    ASSERT_TRUE(PersistenceManager::saveObject_WithKey_toFile(*user, "User", path));
    const std::string before = *files::read(path);

    // The disk fills up part-way through the new archive.
    user->setKey(kuvtest::loginKey(std::string("new-key")));
    // The long name makes the archive large enough to run into the file size limit; the first
    // save, with just a short key, was made without a limit.
    user->setName(std::string(8192, 'n'));
    EXPECT_FALSE(withFileSizeLimit([&] { return PersistenceManager::saveObject_WithKey_toFile(*user, "User", path); }));
    EXPECT_EQ(files::read(path), before);

    // The record cannot encode itself.
    EXPECT_FALSE(PersistenceManager::saveObject_WithKey_toFile(BrokenRecord(), "User", path));
    EXPECT_EQ(files::read(path), before);

    // The folder is gone: nothing to write into.
    EXPECT_FALSE(PersistenceManager::saveObject_WithKey_toFile(*user, "User", home() + "/nowhere/User.txt"));
    // A null object is refused before it can touch the file, so the archive at the path survives.
    EXPECT_FALSE(PersistenceManager::saveObject_WithKey_toFile(std::shared_ptr<const platform::Codable>(), "User",
                                                               path));
    EXPECT_EQ(files::read(path), before);

    // This process reads the save a full disk held back (kept for its next try); the disk holds the
    // previous archive whole, which is what a next start finds.
    auto r = PersistenceManager::loadObjectWithKey_fromFile<User>("User", path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->key(), "new-key");
    // Drops the writes held in memory, so the next load has only the disk to go by and finds
    // "old-key". Without this step the load would keep answering "new-key".
    platform::KeptWrites::resetForTests();  // the next start
    r = PersistenceManager::loadObjectWithKey_fromFile<User>("User", path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->key(), "old-key");
    // One entry means User.txt alone: the failed saves left neither a temporary file nor a damaged
    // copy in the folder.
    EXPECT_EQ(files::list(files::deletingLastPathComponent(path)).size(), 1u);
}

// A downloaded chapter's page list (the index its pages are read back by) that the disk fills up under
// part-way through its next save stays whole, with every page it listed.
TEST_F(PersistenceManagerTest, AFailedWriteKeepsThePreviousPageList) {
    auto pm = PersistenceManager::sharePersistenceManagerObj();
    ASSERT_TRUE(files::makeDirectories(PersistenceManager::chapterDirWithComicId_chapterId("5", "6")));
    const std::string path = PersistenceManager::chapterInfoFileWithComicId_chapterId("5", "6");
    // Builds n pages with distinct ids, p0 to p(n-1). Three pages make the list that fits; 2000
    // make one too large for the size limit.
    auto pagesOf = [](int n) {
        std::vector<std::shared_ptr<Page1>> pages;
        for (int i = 0; i < n; ++i) {
            auto page = Page1::init();
            page->setPageId("p" + std::to_string(i));
            page->setWidth(800);
            pages.push_back(page);
        }
        return pages;
    };
    // Both kinds of save must leave the old bytes on disk, but they differ in what a load sees
    // next. After the failed save of 2000 pages, the durable pass reads 2000 from the held write
    // and the quick pass reads the 3 on disk. Each pass begins by saving 3 pages again and ends
    // with the held writes reset, so the order does not matter.
    for (bool durable : {false, true}) {
        SCOPED_TRACE(durable ? "durable" : "quick");
        ASSERT_TRUE(pm->saveChapterInfo_toFile(pagesOf(3), path, durable));
        const std::string before = *files::read(path);
        EXPECT_FALSE(withFileSizeLimit([&] { return pm->saveChapterInfo_toFile(pagesOf(2000), path, durable); }));
        EXPECT_EQ(files::read(path), before);
        // A durable save is kept for its next try, and read as saved; on the disk, the previous list.
        EXPECT_EQ(pm->loadChapterInfoWithFile(path).size(), durable ? 2000u : 3u);
        platform::KeptWrites::resetForTests();  // the next start
        EXPECT_EQ(pm->loadChapterInfoWithFile(path).size(), 3u);
        EXPECT_EQ(files::list(files::deletingLastPathComponent(path)).size(), 1u);  // no temporary beside it
    }
}

TEST_F(PersistenceManagerTest, EveryArchiveIsOwnerOnly) {
    auto pm = PersistenceManager::sharePersistenceManagerObj();
    ASSERT_TRUE(PersistenceManager::saveObject_WithKey_toFile(*AppStatus::init(), "AppStatus", file("a.txt")));
    ASSERT_TRUE(PersistenceManager::saveValue_WithKey_toFile(Value::map({{"a", 1}}), "readHis", file("v.txt")));
    ASSERT_TRUE(pm->saveTucao_toFile({Tucao::init()}, file("t.txt")));
    // Takes a bare name and places it in the common cache directory, unlike the saves above, which
    // take a full path. The list below therefore builds that path itself.
    ASSERT_TRUE(pm->SaveCloudTagData_toFile(Value::list({"x"}), "tags"));
    // Mode 0600 is read and write for the owner and nothing for group or others. Four different
    // save methods are covered, as object, value, list and cache saves each have their own entry
    // point.
    for (const std::string& p :
         {file("a.txt"), file("v.txt"), file("t.txt"), Utility::commonCacheDirectory() + "tags"})
        EXPECT_EQ(modeOf(p), 0600u) << p;
}

TEST_F(PersistenceManagerTest, TucaoListsRoundTrip) {
    auto pm = PersistenceManager::sharePersistenceManagerObj();
    std::string path = PersistenceManager::tucaoFileWithComicId_chapterId_pageId("1", "2", "3");
    ASSERT_TRUE(files::makeDirectories(PersistenceManager::chapterDirWithComicId_chapterId("1", "2")));

    auto t = Tucao::init();
    t->setTucaoId(std::string("900"));
    // Non-ASCII text and an HTML entity together: the content must come back byte for byte, with
    // "&nbsp;" neither decoded nor escaped again.
    t->setContent(std::string("好&nbsp;看"));
    t->setUpdateTime(1400000000.0);
    t->setUserId(std::string("77"));
    t->setNickName(std::string("nick"));
    t->setTime(std::string("2014-05-13"));
    t->setColor(3);
    t->setBack(4);
    t->setHeight(40);
    t->setWidth(120);
    t->setX(10);
    // A negative coordinate checks that the sign survives the archive.
    t->setY(-5);
    // The second item has no fields set. It must keep its place in the list and come back with an
    // absent id, not an empty string.
    ASSERT_TRUE(pm->saveTucao_toFile({t, Tucao::init()}, path));

    auto list = pm->loadTucaoWithFile(path);
    ASSERT_EQ(list.size(), 2u);
    const auto& r = *list[0];
    EXPECT_EQ(r.tucaoId(), "900");
    EXPECT_EQ(r.content(), "好&nbsp;看");
    EXPECT_EQ(r.updateTime(), 1400000000.0);
    EXPECT_EQ(r.userId(), "77");
    EXPECT_EQ(r.nickName(), "nick");
    EXPECT_EQ(r.time(), "2014-05-13");
    EXPECT_EQ(r.color(), 3);
    EXPECT_EQ(r.back(), 4);
    EXPECT_EQ(r.height(), 40);
    EXPECT_EQ(r.width(), 120);
    EXPECT_EQ(r.x(), 10);
    EXPECT_EQ(r.y(), -5);
    EXPECT_EQ(list[1]->tucaoId(), std::nullopt);

    // An empty list stays an empty list; a missing file is one too.
    ASSERT_TRUE(pm->saveTucao_toFile({}, path));
    EXPECT_TRUE(pm->loadTucaoWithFile(path).empty());
    EXPECT_TRUE(pm->loadTucaoWithFile(path + ".missing").empty());
}

TEST_F(PersistenceManagerTest, DownloadedComicAndChapterFilesRoundTrip) {
    auto pm = PersistenceManager::sharePersistenceManagerObj();
    ASSERT_TRUE(files::makeDirectories(PersistenceManager::chapterDirWithComicId_chapterId("8", "9")));
    const std::string comicFile = PersistenceManager::comicInfoFileWithComicId("8");
    const std::string chapterFile = PersistenceManager::chapterInfoFileWithComicId_chapterId("8", "9");

    auto comic = Comic1::init();
    comic->setComicId(std::string("8"));
    comic->setName(std::string("海贼"));
    auto chapter = Chapter1::init();
    chapter->setChapterId(std::string("9"));
    // The chapter is stored nested inside the comic's own file, while its pages go to a separate
    // chapter file. Loading the comic must rebuild the Chapter1 object from that one archive.
    comic->setChapterList({chapter});
    ASSERT_TRUE(pm->saveComicInfo_toFile(comic, comicFile));
    auto page = Page1::init();
    page->setPageId(std::string("p1"));
    page->setWidth(800);
    ASSERT_TRUE(pm->saveChapterInfo_toFile({page}, chapterFile));

    auto c = pm->loadComicInfoWithFile(comicFile);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name(), "海贼");
    ASSERT_EQ(c->chapterList().size(), 1u);
    EXPECT_EQ(c->chapterList()[0]->chapterId(), "9");
    auto pages = pm->loadChapterInfoWithFile(chapterFile);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->pageId(), "p1");
    EXPECT_EQ(pages[0]->width(), 800);
    EXPECT_EQ(modeOf(comicFile), 0600u);

    // A comic file read as a chapter file, and missing files.
    EXPECT_TRUE(pm->loadChapterInfoWithFile(comicFile).empty());
    // The reverse mix-up: a page list is not accepted as a comic. The comic loader answers null
    // where the chapter loader answers an empty list.
    EXPECT_EQ(pm->loadComicInfoWithFile(chapterFile), nullptr);
    EXPECT_EQ(pm->loadComicInfoWithFile(comicFile + ".missing"), nullptr);
    EXPECT_TRUE(pm->loadChapterInfoWithFile(chapterFile + ".missing").empty());
    // A null comic is refused and the existing file is left alone, which the load on the next line
    // confirms.
    EXPECT_FALSE(pm->saveComicInfo_toFile(nullptr, comicFile));
    EXPECT_NE(pm->loadComicInfoWithFile(comicFile), nullptr);
}

TEST_F(PersistenceManagerTest, TucaoIdsStoredAsNumbersReadAsText) {
    platform::Coder top;
    // Assembles the encoded form by hand, with "$class" naming the type to rebuild, so that the
    // ids can be integers. Going through a Tucao would not do, as its ids are set as strings. On
    // load 900 must become "900", while x stays the number 3.
    top.encodeValue(Value::list({Value::map({{"$class", "Tucao"}, {"tucaoId", 900}, {"userId", 77}, {"x", 3}})}),
                    "Tucao");
    ASSERT_TRUE(files::writeAtomic(file("t.txt"), platform::KeyedArchive::finish(top)));
    auto list = PersistenceManager::sharePersistenceManagerObj()->loadTucaoWithFile(file("t.txt"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->tucaoId(), "900");
    EXPECT_EQ(list[0]->userId(), "77");
    EXPECT_EQ(list[0]->x(), 3);
}

TEST_F(PersistenceManagerTest, CloudTagsMakeTheCommonCacheDirectory) {
    auto pm = PersistenceManager::sharePersistenceManagerObj();
    // Establishes that the folder is absent at the start, so its presence after the save can only
    // come from the save. The load in between must cope with the missing folder.
    EXPECT_FALSE(files::exists(Utility::commonCacheDirectory()));
    EXPECT_TRUE(pm->loadCloudTag("hot").isMissing());
    ASSERT_TRUE(pm->SaveCloudTagData_toFile(Value::list({"热门", "新作"}), "hot"));
    EXPECT_TRUE(files::isDirectory(Utility::commonCacheDirectory()));
    EXPECT_EQ(pm->loadCloudTag("hot"), Value::list({"热门", "新作"}));
    // Same folder, another key.
    EXPECT_TRUE(pm->loadSearchComicWithFile("hot").isMissing());
    ASSERT_TRUE(pm->saveSearchComic_toFile(Value::map({{"n", 1}}), "found"));
    EXPECT_EQ(pm->loadSearchComicWithFile("found"), Value::map({{"n", 1}}));
}

TEST_F(PersistenceManagerTest, DeleteDownloadChapterRemovesItsDirectoryOnly) {
    std::string chapter = PersistenceManager::chapterDirWithComicId_chapterId("5", "6");
    std::string other = PersistenceManager::chapterDirWithComicId_chapterId("5", "7");
    ASSERT_TRUE(files::makeDirectories(chapter));
    ASSERT_TRUE(files::makeDirectories(other));
    // Puts a file in the chapter so that removing an empty directory would not be enough; the
    // deletion has to take the contents too.
    ASSERT_TRUE(files::writeAtomic(chapter + "1.png", "p"));
    PersistenceManager::deleteDownloadChapter("5", "6");
    EXPECT_FALSE(files::exists(chapter));
    EXPECT_TRUE(files::exists(other));
    // The method returns nothing, so the check here is that a second removal does not throw.
    PersistenceManager::deleteDownloadChapter("5", "6");  // already gone: ignored
}

// A download's folder that is a symbolic link planted among the downloads, to a folder of the person's
// own: removing that chapter or comic deletes nothing where the link points.
TEST_F(PersistenceManagerTest, RemovingADownloadDeletesNothingThroughALinkPlantedForIt) {
    const std::string books = PersistenceManager::comicDirWithComicId("5");
    ASSERT_TRUE(files::makeDirectories(books));
    // The folder standing for the person's own lies outside both folders being removed, so it can
    // lose files only if a removal follows the link.
    const std::string outside = files::deletingLastPathComponent(files::deletingLastPathComponent(books)) + "/mine";
    // The chapter case needs comic 5's folder, made above, to hold its link. Comic 8 has no folder
    // yet, which leaves that name free for the second link.
    struct Case {
        const char* name;
        std::string link;
        std::function<void()> remove;
    } cases[] = {
        {"a chapter", books + "6", [] { PersistenceManager::deleteDownloadChapter("5", "6"); }},
        {"a comic", PersistenceManager::comicDirWithComicId("8"), [] { PersistenceManager::deleteDownloadComic("8"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt on every pass, so damage done in the first case cannot make the second one fail
        // as well. The nested folder shows whether a recursive removal went deeper.
        ASSERT_TRUE(files::makeDirectories(outside + "/folder"));
        ASSERT_TRUE(files::writeAtomic(outside + "/1.png", "a picture of mine"));
        ASSERT_TRUE(files::writeAtomic(outside + "/folder/notes", "my notes"));
        // The directory paths end in a slash, as in ".../8/". With it, the system would resolve
        // the path to the link's target, so it is stripped to name the link itself.
        std::string link = c.link;
        while (!link.empty() && link.back() == '/') link.pop_back();
        ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
        c.remove();
        EXPECT_EQ(files::read(outside + "/1.png"), std::optional<std::string>("a picture of mine"));
        EXPECT_EQ(files::read(outside + "/folder/notes"), std::optional<std::string>("my notes"));
        // The target folder still exists at this point, so the link's path would be found whether
        // or not the check follows links; false means the link is gone.
        EXPECT_FALSE(files::exists(link));  // the link itself goes
        ::unlink(link.c_str());
    }
}

TEST_F(PersistenceManagerTest, OneSharedObjectAcrossThreads) {
    // Sized before any task starts, so the vector never reallocates and each task writes only its
    // own slot, with no lock needed.
    std::vector<std::shared_ptr<PersistenceManager>> seen(8);
    for (int i = 0; i < 8; ++i)
        platform::dispatchGlobal([&seen, i] { seen[i] = PersistenceManager::sharePersistenceManagerObj(); });
    // The tasks hold a reference to the local vector, so they must all finish before it is read or
    // goes out of scope.
    platform::waitForPoolIdle();
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    // Eight null pointers would also compare equal, so the comparison above proves nothing without
    // this check.
    EXPECT_NE(seen[0], nullptr);
}

}  // namespace
