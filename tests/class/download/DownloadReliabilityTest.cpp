// Downloads that end badly: the process killed in the middle of a chapter (a child process, SIGKILL)
// and a full disk. Afterwards every stored page decodes, the records agree with the files, and the
// chapter completes without fetching again what it had saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "class/common/Notices.h"
#include "class/download/DownloadTaskTwo.h"
#include "tests/class/download/DownloadTestSupport.h"

extern char** environ;

using namespace downloadtest;

namespace {

constexpr const char* kChildHomeEnv = "KUV_DOWNLOAD_CHILD_HOME";
constexpr const char* kChildApiEnv = "KUV_DOWNLOAD_CHILD_API";

// Runs in the child process only (the parent starts it with the two variables set): registers the
// chapter when the store does not know it and downloads it until the parent kills the process.
TEST(DownloadChildProcess, DownloadsUntilKilled) {
    const char* home = std::getenv(kChildHomeEnv);
    const char* api = std::getenv(kChildApiEnv);
    if (!home || !api) GTEST_SKIP() << "started by DownloadReliabilityTest only";
    platform::Sandbox::setRoot(home);
    platform::RunLoop::main().bindToCurrentThread();
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, api);
    platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    Utility::createUserDataDirectory();
    Utility::createComicBookDirectory();
    DatabaseManager2::initializeDB();
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    auto record = db->inMainGetDownloadChapterWithChapterId(std::string("801"));
    ASSERT_TRUE(record);
    DownloadManagerTwo::shareDownloadManagerObj()->beginDownloadChapter_WithImgType(record, "1");
    platform::RunLoop::main().runUntil([] { return false; }, 120);
}

class DownloadReliabilityTest : public DownloadTest {
protected:
    pid_t startChild() {
        std::vector<std::string> env;
        // The child runs the one case its filter names, whatever share of the cases this process was dealt.
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("GTEST_", 0) != 0) env.emplace_back(*e);
        env.push_back(std::string(kChildHomeEnv) + "=" + platform::Sandbox::root());
        env.push_back(std::string(kChildApiEnv) + "=" + service.baseURL() + "/");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=DownloadChildProcess.DownloadsUntilKilled";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
        return pid;
    }
    size_t pictureFiles(const std::string& comic, const std::string& chapter) {
        size_t n = 0;
        for (const auto& name : filesIn(comic, chapter)) n += name.size() > 4 && name.substr(name.size() - 4) == ".png";
        return n;
    }
    // Every page file there decodes; answers the page ids found.
    std::set<std::string> decodablePages(const std::string& comic, const std::string& chapter) {
        std::set<std::string> ids;
        for (const auto& name : filesIn(comic, chapter)) {
            if (name.size() <= 4 || name.substr(name.size() - 4) != ".png" || name[0] == '.') continue;
            EXPECT_TRUE(platform::Image::fromFile(pageFile(comic, chapter, name.substr(0, name.size() - 4)))) << name;
            ids.insert(name.substr(0, name.size() - 4));
        }
        return ids;
    }
};

TEST_F(DownloadReliabilityTest, KilledMidChapterTheFilesAndRecordsAgreeAndTheChapterResumes) {
    registerChapter("8", "801", 0, 12);
    restartStore();  // the child opens the same store file; nothing is held here meanwhile
    pictureDelay = 0.03;
    const pid_t child = startChild();
    ASSERT_GT(child, 0);
    const bool midway = runUntil([&] { return pictureFiles("8", "801") >= 5; }, 60);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(midway);
    ASSERT_TRUE(WIFSIGNALED(status));

    restartStore();
    auto record = stored("801");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->isFinishDownload());
    const auto onDisk = decodablePages("8", "801");
    const auto saved = split(record->pageCompleteIds());
    EXPECT_LT(saved.size(), 12u);
    for (const auto& id : saved) EXPECT_TRUE(onDisk.count(id)) << "counted without its file: " << id;
    // The comic's counter says what the chapter's record says (one save carries both).
    EXPECT_EQ(storedComic("8")->downloadingCompletePageCount(), int64_t(saved.size()));

    service.clearRequests();
    pictureDelay = 0;
    manager()->beginDownloadChapter_WithImgType(record, "1");
    ASSERT_TRUE(runUntil([&] { return finished("801"); }, 60));
    for (const auto& r : service.requests()) {
        if (r.path.rfind(kPicturePrefix, 0) != 0) continue;
        const std::string id = r.path.substr(std::string(kPicturePrefix).size(), 5);
        EXPECT_FALSE(saved.count(id)) << "fetched again: " << id;
    }
    EXPECT_EQ(decodablePages("8", "801").size(), 12u);
    for (const auto& name : filesIn("8", "801")) EXPECT_NE(name[0], '.') << "left over: " << name;
    auto comic = storedComic("8");
    EXPECT_EQ(comic->downloadChapterCount(), 1);
    EXPECT_EQ(comic->downloadingChapterCount(), 0);
    EXPECT_EQ(comic->downloadingCompletePageCount(), 0);
}

TEST_F(DownloadReliabilityTest, AFullDiskFailsTheChapterWithANoticeKeepsTheRecordAndLeavesNoHalfFile) {
    auto chapter = registerChapter("9", "901", 0, 5);
    std::atomic<int> pictures{0};
    platform::files::setWriteFailureForTests([&](const std::string& path) {
        if (path.find("/901/") == std::string::npos || path.find(".png") == std::string::npos) return false;
        return ++pictures > 2;  // the disk fills up at the third picture
    });
    manager()->beginDownloadChapter_WithImgType(chapter, "1");
    ASSERT_TRUE(runUntil([&] { return !posted("901fail").empty(); }));
    settle();  // the records reach the store file after the report
    EXPECT_EQ(lastNotice(), "'第901话'下载失败，下载漫画失败!");
    auto record = stored("901");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pageCompleteIds(), "90101,90102");
    EXPECT_EQ(storedComic("9")->downloadingCompletePageCount(), 2);
    EXPECT_EQ(decodablePages("9", "901"), (std::set<std::string>{"90101", "90102"}));
    for (const auto& name : filesIn("9", "901")) EXPECT_NE(name[0], '.') << "half file: " << name;

    // Space again: the chapter completes from where it stopped.
    platform::files::setWriteFailureForTests({});
    manager()->beginDownloadChapter_WithImgType(stored("901"), "1");
    ASSERT_TRUE(runUntil([&] { return finished("901"); }));
}

// Every file under `dir` (no link followed) with its bytes, by path below dir.
std::map<std::string, std::string> downloadLinkTreeOf(const std::string& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out[it->path().string().substr(dir.size())] =
            it->is_directory() ? std::string("<folder>") : platform::files::read(it->path().string()).value_or("?");
    return out;
}

// A symbolic link planted for a folder of the downloads (the chapter's, the comic's, the downloads'
// own) pointing at a folder of the person's: the chapter fails as a failed download does, and nothing
// in the person's folder is made or changed, a file named as a page of the chapter included.
TEST_F(DownloadReliabilityTest, ALinkPlantedForADownloadFolderFailsTheChapterAndLeavesThePersonsFolderAlone) {
    struct Case {
        const char* name;
        std::string comicId, chapterId;
        std::string linkAt;    // the download folder replaced by a link
        std::string pageThere;  // where in the person's folder the chapter's first page would land
    } cases[] = {
        {"chapter", "21", "2101", PersistenceManager::chapterDirWithComicId_chapterId("21", "2101"), "210101.png"},
        {"comic", "22", "2201", PersistenceManager::comicDirWithComicId("22"), "2201/220101.png"},
        {"downloads", "23", "2301", Utility::comicBookDirectory(), "23/2301/230101.png"},
    };
    const std::string outside = platform::files::deletingLastPathComponent(platform::Sandbox::root());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chapter = registerChapter(c.comicId, c.chapterId, 0, 3);
        const std::string person = outside + "/person-" + c.name;
        ASSERT_TRUE(platform::files::makeDirectories(person + "/" +
                                                     platform::files::deletingLastPathComponent(c.pageThere)));
        ASSERT_TRUE(platform::files::writeAtomic(person + "/notes.txt", "mine"));
        ASSERT_TRUE(platform::files::writeAtomic(person + "/" + c.pageThere, "my own picture"));
        const auto before = downloadLinkTreeOf(person);
        ASSERT_TRUE(platform::files::removeAll(c.linkAt));
        ASSERT_TRUE(platform::files::makeDirectories(platform::files::deletingLastPathComponent(c.linkAt)));
        const std::string link = c.linkAt.substr(0, c.linkAt.find_last_not_of('/') + 1);
        ASSERT_EQ(::symlink(person.c_str(), link.c_str()), 0);

        manager()->beginDownloadChapter_WithImgType(chapter, "1");
        ASSERT_TRUE(runUntil([&] { return !posted(c.chapterId + "fail").empty(); }));
        settle();
        EXPECT_EQ(lastNotice(), "'第" + c.chapterId + "话'下载失败，下载漫画失败!");
        EXPECT_FALSE(finished(c.chapterId));
        EXPECT_EQ(downloadLinkTreeOf(person), before);
        EXPECT_EQ(platform::files::read(person + "/" + c.pageThere).value_or(""), "my own picture");
        platform::files::removeAll(link);
        platform::files::removeAll(person);
    }
}

// A download folder swapped while the chapter's pictures are being written (its folder is kept open for
// them): the chapter fails as a failed download does, and no page lands where the link points or where
// the folder was moved to, outside the sandbox.
TEST_F(DownloadReliabilityTest, AFolderSwappedForALinkMidChapterFailsItAndNothingLandsOutside) {
    namespace fs = std::filesystem;
    const std::string outside = platform::files::deletingLastPathComponent(platform::Sandbox::root());
    struct Case {
        const char* name;
        std::string comicId, chapterId;
        bool comicFolder;  // the comic's folder is swapped, else the chapter's
        bool moved;        // moved out of the sandbox, else removed, before the link goes in
    } cases[] = {
        {"chapter moved out", "31", "3101", false, true},
        {"chapter removed", "32", "3201", false, false},
        {"comic moved out", "33", "3301", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chapter = registerChapter(c.comicId, c.chapterId, 0, 6);
        const std::string chapterDir = PersistenceManager::chapterDirWithComicId_chapterId(c.comicId, c.chapterId);
        const std::string swapped =
            c.comicFolder ? PersistenceManager::comicDirWithComicId(c.comicId) : chapterDir;
        const std::string at = swapped.substr(0, swapped.find_last_not_of('/') + 1);
        const std::string person = outside + "/person-swap-" + c.comicId;
        const std::string movedTo = outside + "/moved-" + c.comicId;
        ASSERT_TRUE(platform::files::makeDirectories(person));
        ASSERT_TRUE(platform::files::writeAtomic(person + "/notes.txt", "mine"));
        const auto personBefore = downloadLinkTreeOf(person);
        std::map<std::string, std::string> movedAtSwap;
        std::atomic<bool> swappedDone{false};
        // On the file queue, as a write into the chapter's folder begins once two pictures are there.
        platform::files::setFolderReachedForTests([&](const std::string& dir) {
            if (swappedDone || dir != chapterDir.substr(0, chapterDir.find_last_not_of('/') + 1)) return;
            size_t pictures = 0;
            std::error_code ec;
            for (fs::directory_iterator it(chapterDir, ec), end; !ec && it != end; it.increment(ec))
                pictures += it->path().extension() == ".png";
            if (pictures < 2) return;
            swappedDone = true;
            if (c.moved) {
                ASSERT_EQ(::rename(at.c_str(), movedTo.c_str()), 0);
                movedAtSwap = downloadLinkTreeOf(movedTo);
            } else {
                fs::remove_all(at, ec);
            }
            ASSERT_EQ(::symlink(person.c_str(), at.c_str()), 0);
        });
        manager()->beginDownloadChapter_WithImgType(chapter, "1");
        ASSERT_TRUE(runUntil([&] { return !posted(c.chapterId + "fail").empty() || finished(c.chapterId); }));
        platform::files::setFolderReachedForTests(nullptr);
        settle();
        ASSERT_TRUE(swappedDone);
        EXPECT_EQ(lastNotice(), "'第" + c.chapterId + "话'下载失败，下载漫画失败!");
        EXPECT_FALSE(finished(c.chapterId));
        EXPECT_EQ(downloadLinkTreeOf(person), personBefore);
        if (c.moved) EXPECT_EQ(downloadLinkTreeOf(movedTo), movedAtSwap);  // no page, no temporary
        ::unlink(at.c_str());
        platform::files::removeAll(person);
        std::error_code ec;
        fs::remove_all(movedTo, ec);
    }
}

// The descriptors open on download folders (a chapter's, kept open for its files), by the kernel's names.
size_t openDownloadFolders() {
    const std::string downloads = platform::files::pathForOpening(Utility::comicBookDirectory()).value_or("?");
    size_t n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string to = std::filesystem::read_symlink(it->path(), ec).string();
        n += !ec && to.rfind(downloads, 0) == 0 && std::filesystem::is_directory(it->path(), ec);
    }
    return n;
}

// Forty chapters finished, one failed and one stopped half-way: afterwards no folder of theirs is open,
// and none stays open past its chapter meanwhile (at most the running chapter's).
TEST_F(DownloadReliabilityTest, AChaptersFolderIsClosedWhenItFinishesFailsOrStops) {
    std::vector<std::shared_ptr<DownloadChapter1>> chapters;
    for (int i = 0; i < 40; ++i) chapters.push_back(registerChapter("41", std::to_string(4100 + i), i, 2));
    size_t most = 0;
    const uint64_t token = kDownloadUpdate.observe([&](const DownloadChange&) { most = std::max(most, openDownloadFolders()); });
    manager()->beginDownloadChapterList_WithImgType(chapters, "1");
    ASSERT_TRUE(runUntil([&] { return finished("4139"); }, 60));
    auto drained = [&] {
        DownloadTaskTwo::waitForRecords();
        return manager()->taskQueue()->operationCount() == 0 && openDownloadFolders() == 0;
    };
    EXPECT_TRUE(runUntil(drained)) << openDownloadFolders() << " still open after forty chapters";
    EXPECT_GE(most, 1u);
    EXPECT_LE(most, 2u);  // the running chapter's, and the one before while its last writes end

    auto failing = registerChapter("42", "4201", 0, 4);
    breakPictures({pageId("4201", 2)});
    manager()->beginDownloadChapter_WithImgType(failing, "1");
    ASSERT_TRUE(runUntil([&] { return !posted("4201fail").empty(); }));
    EXPECT_TRUE(runUntil(drained)) << "open after a failed chapter";

    auto stopped = registerChapter("43", "4301", 0, 30);
    pictureDelay = 0.05;
    manager()->beginDownloadChapter_WithImgType(stopped, "1");
    ASSERT_TRUE(runUntil([&] { return !split(stored("4301")->pageCompleteIds()).empty(); }));
    EXPECT_EQ(openDownloadFolders(), 1u);
    manager()->stopDownloadChapter_WithImgType(stopped, "1");
    EXPECT_TRUE(runUntil(drained)) << "open after a stopped chapter";
    EXPECT_FALSE(finished("4301"));
    platform::NotificationCenter::defaultCenter().removeToken(token);
}

}  // namespace
