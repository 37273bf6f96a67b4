#include "platform/foundation/Files.h"
#include "platform/foundation/AtomicTemporary.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <cstdlib>
#include <optional>

namespace files = platform::files;
using platform::Bundle;
using platform::Sandbox;

namespace {

// Each case gets its own sandbox root, removed afterwards.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kuv-files-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        Sandbox::setRoot(dir_ + "/home");
    }
    void TearDown() override {
        Bundle::setResourcesPath("");
        files::removeAll(dir_);
    }
    std::string path(const std::string& name) const { return files::join(dir_, name); }
    std::string dir_;
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& fi : files::list(dir)) names.push_back(fi.name);
    return names;
}

TEST_F(FilesTest, SetRootMakesTheStandardDirectoriesAndRemakesThemWhenGone) {
    std::string root = path("home");
    EXPECT_EQ(Sandbox::root(), root);
    EXPECT_EQ(Sandbox::documents(), root + "/Documents");
    EXPECT_EQ(Sandbox::caches(), root + "/Library/Caches");
    EXPECT_EQ(Sandbox::applicationSupport(), root + "/Library/Application Support");
    EXPECT_EQ(Sandbox::temporary(), root + "/tmp");
    EXPECT_EQ(Sandbox::preferences(), root + "/Library/Preferences");
    for (const char* sub : {"Documents", "Library/Caches", "Library/Application Support", "tmp"})
        EXPECT_TRUE(files::isDirectory(files::join(root, sub))) << sub;

    ASSERT_TRUE(files::removeAll(root));
    EXPECT_TRUE(files::isDirectory(Sandbox::caches()));
}

TEST_F(FilesTest, DefaultRootFollowsTheEnvironment) {
    struct Case {
        const char* kuvHome;
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/srv/kuv/", "/x", "/h", "/srv/kuv"},
        {nullptr, "/x/data", "/h", "/x/data/kuv"},
        {"", "/x/data", "/h", "/x/data/kuv"},
        {nullptr, nullptr, "/home/reader", "/home/reader/.local/share/kuv"},
    };
    for (const auto& c : cases) {
        ScopedEnv a("KUV_HOME", c.kuvHome), b("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(Sandbox::defaultRoot(), c.expected);
    }
}

TEST_F(FilesTest, WriteAtomicReplacesContentsWithTheGivenMode) {
    std::string f = path("a.bin");
    std::string bytes("one\0two", 7);
    ASSERT_TRUE(files::writeAtomic(f, bytes, 0600));
    EXPECT_EQ(files::read(f), bytes);
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(files::writeAtomic(f, ""));
    EXPECT_EQ(files::read(f), std::string());
    ASSERT_TRUE(files::writeAtomic(f, "quick", 0644, /*durable=*/false));
    EXPECT_EQ(files::read(f), "quick");
    EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"a.bin", "home"}));  // no temporary left
}

TEST_F(FilesTest, FailedWritesKeepTheOldFileAndLeaveNoTemporary) {
    std::string f = path("state.txt");
    ASSERT_TRUE(files::writeAtomic(f, "old"));

    // The parent is a file, or does not exist: nothing can be written.
    EXPECT_FALSE(files::writeAtomic(f + "/child", "x"));
    EXPECT_FALSE(files::writeAtomic(path("missing/child"), "x"));
    EXPECT_FALSE(files::writeAtomic(path("dir/"), "x"));
    EXPECT_FALSE(files::writeAtomic("", "x"));

    // A write that fails part-way: the file size limit stops it after the first kilobyte.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool wrote = files::writeAtomic(f, std::string(1 << 20, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(wrote);
    EXPECT_EQ(files::read(f), "old");
    EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"home", "state.txt"}));
}

// What a kill in the middle of a save leaves (the client's own temporary beside the file) goes at the
// next launch's sweep, in every folder down to the depth asked; the files themselves, hidden files of
// other programs, a temporary of a save still going, and anything reached through a symbolic link stay.
TEST_F(FilesTest, StaleTemporariesOfAtomicWritesAreSweptAndNothingElse) {
    ASSERT_TRUE(files::makeDirectories(path("in/comics/42/7")));
    ASSERT_TRUE(files::makeDirectories(path("outside/deep")));
    const double launched = 1'700'000'000;
    const std::string own = std::string(files::kTemporaryPrefix);
    struct Case {
        std::string name;
        double changed;  // seconds from the launch
        bool removed;
    } cases[] = {
        {"in/comics/42/" + own + "Ab3xZ9", -60, true},
        {"in/comics/" + own + "qwErty", -60, true},
        {"in/" + own + "000000", -60, true},
        {"in/comics/42/7/" + own + "aaaaaa", -60, true},
        {"in/comics/42/" + own + "Ab3xZ9x", -60, false},  // not the temporary's pattern
        {"in/comics/42/" + own + "Ab3-Z9", -60, false},
        {"in/comics/42/.comic.archive.Ab3xZ9", -60, false},  // another program's hidden name
        {"in/.bashrc.backup", -60, false},
        {"in/comics/42/.hidden", -60, false},
        {"in/comics/42/comic.archive", -60, false},
        {"in/comics/42/" + own + "b4s3Xy", 1, false},  // a save of this run, going on
        // Reached only through the links below.
        {"outside/" + own + "zzzzzz", -60, false},
        {"outside/deep/" + own + "yyyyyy", -60, false},
        {"outside/.profile.backup", -60, false},
        // one this run began just after the launch, its time from the file clock a tick behind
        {"in/comics/42/" + own + "tick01", -0.01, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(files::writeAtomic(path(c.name), std::string(256, 'x'), 0600, false));
        ASSERT_TRUE(files::setModified(path(c.name), launched + c.changed));
    }
    // A linked folder inside the swept one, a link bearing the temporary's name (to a foreign file), a
    // folder bearing it, and a swept folder that is itself a link.
    ASSERT_EQ(symlink(path("outside").c_str(), path("in/comics/42/linked").c_str()), 0);
    ASSERT_EQ(symlink(path("outside/.profile.backup").c_str(), path("in/comics/" + own + "link00").c_str()), 0);
    ASSERT_TRUE(files::makeDirectories(path("in/comics/" + own + "folder")));
    ASSERT_EQ(symlink(path("outside").c_str(), path("in/alias").c_str()), 0);

    EXPECT_EQ(files::removeStaleTemporaries(path("in/comics"), 0, launched), 1u);  // the folder's own only
    EXPECT_EQ(files::removeStaleTemporaries(path("in/alias"), 3, launched), 0u);
    EXPECT_EQ(files::removeStaleTemporaries(path("in"), 3, launched), 3u);
    for (const auto& c : cases) EXPECT_EQ(files::exists(path(c.name)), !c.removed) << c.name;
    struct stat st;
    EXPECT_EQ(lstat(path("in/comics/" + own + "link00").c_str(), &st), 0);
    EXPECT_TRUE(files::isDirectory(path("in/comics/" + own + "folder")));
}

// The links in a folder handed to a library go, down to the depth asked, with nothing where they point
// touched; the folder's own files and folders stay, and a folder that is itself a link is not entered.
TEST_F(FilesTest, LinksWithinAFolderGoAndWhatTheyPointAtStays) {
    const std::string engine = files::join(Sandbox::caches(), "engine");
    ASSERT_TRUE(files::makeDirectories(path("outside/deep")));
    ASSERT_TRUE(files::makeDirectories(files::join(engine, "a/b/c/d")));
    for (const char* name : {"outside/keep.txt", "outside/deep/keep.txt"})
        ASSERT_TRUE(files::writeAtomic(path(name), "theirs"));
    ASSERT_TRUE(files::writeAtomic(files::join(engine, "a/b/own.txt"), "ours"));
    struct Link {
        std::string at, to;
        bool goes;
    } links[] = {
        {"top", path("outside"), true},
        {"a/file", path("outside/keep.txt"), true},
        {"a/b/deep", path("outside/deep"), true},
        {"a/b/broken", path("nothing"), true},
        {"a/b/c/d/too-deep", path("outside"), false},  // below the depth asked
    };
    for (const Link& l : links) ASSERT_EQ(symlink(l.to.c_str(), files::join(engine, l.at).c_str()), 0) << l.at;
    ASSERT_EQ(symlink(path("outside").c_str(), files::join(Sandbox::caches(), "alias").c_str()), 0);

    EXPECT_EQ(files::removeLinksWithin(files::join(Sandbox::caches(), "alias"), 8), 0u);
    EXPECT_EQ(files::removeLinksWithin(engine, 3), 4u);
    struct stat st;
    for (const Link& l : links)
        EXPECT_EQ(lstat(files::join(engine, l.at).c_str(), &st) == 0, !l.goes) << l.at;
    EXPECT_EQ(files::read(files::join(engine, "a/b/own.txt")), "ours");
    EXPECT_EQ(files::read(path("outside/keep.txt")), "theirs");
    EXPECT_EQ(files::read(path("outside/deep/keep.txt")), "theirs");
    EXPECT_EQ(lstat(files::join(Sandbox::caches(), "alias").c_str(), &st), 0);
}

// A folder handed to a library is the client's own, made through no link; one a link stands for, or a
// folder on its way, is refused and nothing is made where the link points.
TEST_F(FilesTest, AFolderForALibraryIsOnlyOneOfTheClientsOwn) {
    ASSERT_TRUE(files::makeDirectories(path("outside")));
    const std::string caches = Sandbox::caches();
    ASSERT_EQ(symlink(path("outside").c_str(), files::join(caches, "linked").c_str()), 0);
    ASSERT_EQ(symlink(path("outside").c_str(), files::join(caches, "on-the-way").c_str()), 0);
    EXPECT_FALSE(files::folderForLibrary(files::join(caches, "linked")));
    EXPECT_FALSE(files::folderForLibrary(files::join(caches, "on-the-way/engine")));
    EXPECT_TRUE(namesIn(path("outside")).empty());

    const std::string own = files::join(caches, "engine");
    ASSERT_TRUE(files::makeDirectories(files::join(own, "store")));
    ASSERT_EQ(symlink(path("outside").c_str(), files::join(own, "store/records").c_str()), 0);
    const auto handed = files::folderForLibrary(own);
    ASSERT_TRUE(handed);
    EXPECT_TRUE(files::isDirectory(*handed));
    struct stat st;
    EXPECT_NE(lstat(files::join(own, "store/records").c_str(), &st), 0);
    EXPECT_TRUE(files::writeAtomic(files::join(*handed, "store/records"), "ours"));
    EXPECT_TRUE(namesIn(path("outside")).empty());
}

// The temporary of every atomic write bears the client's own name, and none is left once it is done.
TEST_F(FilesTest, AtomicWritesUseTheClientsOwnTemporaryName) {
    std::vector<std::string> seen;
    files::setWriteFailureForTests([&](const std::string& p) {
        for (const auto& f : files::list(files::deletingLastPathComponent(p))) seen.push_back(f.name);
        return false;
    });
    ASSERT_TRUE(files::writeAtomic(path("state.txt"), "new"));
    files::setWriteFailureForTests({});
    ASSERT_EQ(seen.size(), 2u);  // the sandbox's folder and the temporary
    EXPECT_TRUE(files::isOwnTemporary(seen[0]) || files::isOwnTemporary(seen[1])) << seen[0] << " " << seen[1];
    EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"home", "state.txt"}));
    EXPECT_TRUE(files::isOwnTemporary(std::string(files::kTemporaryPrefix) + "a1B2c3"));
    EXPECT_FALSE(files::isOwnTemporary(".state.txt.a1B2c3"));
}

TEST_F(FilesTest, ReadAnswersNothingForMissingFilesAndDirectories) {
    EXPECT_EQ(files::read(path("nope")), std::nullopt);
    EXPECT_EQ(files::read(dir_), std::nullopt);
    EXPECT_EQ(files::read(""), std::nullopt);
    EXPECT_EQ(files::read("/"), std::nullopt);
    EXPECT_TRUE(files::isDirectory("/"));
    EXPECT_TRUE(files::isDirectory(dir_ + "/"));
    EXPECT_FALSE(files::exists(""));
}

TEST_F(FilesTest, ListGivesSortedChildrenWithSizesAndTimes) {
    std::string d = path("list");
    ASSERT_TRUE(files::makeDirectories(d + "/sub/deeper"));
    ASSERT_TRUE(files::writeAtomic(d + "/b.txt", "12345"));
    ASSERT_TRUE(files::writeAtomic(d + "/a.png", "1"));
    ASSERT_TRUE(files::setModified(d + "/b.txt", 1400000000.25));

    auto items = files::list(d);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "a.png");
    EXPECT_EQ(items[1].name, "b.txt");
    EXPECT_EQ(items[1].path, d + "/b.txt");
    EXPECT_EQ(items[1].size, 5u);
    EXPECT_NEAR(items[1].modified, 1400000000.25, 1e-3);
    EXPECT_FALSE(items[1].isDirectory);
    EXPECT_EQ(items[2].name, "sub");
    EXPECT_TRUE(items[2].isDirectory);

    auto fi = files::info(d + "/b.txt");
    ASSERT_TRUE(fi.has_value());
    EXPECT_NEAR(fi->modified, 1400000000.25, 1e-3);
    EXPECT_FALSE(files::info(d + "/none").has_value());
    EXPECT_TRUE(files::list(d + "/none").empty());
    EXPECT_FALSE(files::setModified(d + "/none", 1));
}

TEST_F(FilesTest, CopyRenameAndRemove) {
    std::string src = path("src");
    ASSERT_TRUE(files::makeDirectories(src + "/inner"));
    ASSERT_TRUE(files::writeAtomic(src + "/inner/f", "data"));

    EXPECT_TRUE(files::copy(src, path("dst")));
    EXPECT_EQ(files::read(path("dst/inner/f")), "data");
    EXPECT_FALSE(files::copy(src, path("dst")));  // something is already there
    EXPECT_TRUE(files::copy(src + "/inner/f", path("g")));
    EXPECT_FALSE(files::copy(path("absent"), path("h")));

    ASSERT_TRUE(files::writeAtomic(path("h"), "other"));
    EXPECT_TRUE(files::rename(path("g"), path("h")));
    EXPECT_EQ(files::read(path("h")), "data");
    EXPECT_FALSE(files::exists(path("g")));

    EXPECT_EQ(files::directorySize(path("dst")), 4u);
    EXPECT_TRUE(files::removeAll(path("dst")));
    EXPECT_FALSE(files::exists(path("dst")));
    EXPECT_TRUE(files::removeAll(path("dst")));  // already gone is fine
    EXPECT_TRUE(files::removeFile(path("h")));
    EXPECT_TRUE(files::removeFile(path("h")));
    EXPECT_FALSE(files::removeFile(src));  // a directory that is not empty stays
    EXPECT_EQ(files::directorySize(path("none")), 0u);
}

// Below the sandbox root the client makes and writes only through folders of its own: a symbolic link
// planted for one of them (pointing at a folder of the person's, or at nothing), or a file standing in
// for one, fails the make and the write, and nothing appears or changes where it points. Paths outside
// the sandbox are the person's own and are taken as they are.
TEST_F(FilesTest, NothingIsMadeOrWrittenThroughALinkPlantedBelowTheSandboxRoot) {
    const std::string home = Sandbox::root(), outside = path("outside");
    ASSERT_TRUE(files::makeDirectories(outside));
    ASSERT_TRUE(files::writeAtomic(outside + "/x.txt", "mine"));
    struct Case {
        std::string link;  // below the root, replaced by a link to `outside` (or by what `target` names)
        std::string target;
        std::string under;  // made and written below the link
    } cases[] = {
        {"Library/Caches/appCache", outside, "comicJson/7"},
        {"Library/Application Support/com.kuv.comic/SupportData/ComicBook/9", outside, "901"},
        {"Library/Application Support/com.kuv.comic/SupportData/ComicBook/9/901", outside, ""},
        {"Library/Caches", outside, "appCache/page"},
        {"Documents/dangling", outside + "/nothing-here", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string at = home + "/" + c.link;
        ASSERT_TRUE(files::makeDirectories(files::deletingLastPathComponent(at)));
        ASSERT_TRUE(files::removeAll(at));
        ASSERT_EQ(::symlink(c.target.c_str(), at.c_str()), 0);
        const std::string dir = c.under.empty() ? at + "/" : at + "//" + c.under + "/";
        EXPECT_FALSE(files::makeDirectories(dir));
        EXPECT_FALSE(files::writeAtomic(files::join(dir, "x.txt"), "theirs"));
        EXPECT_FALSE(files::writeAtomic(files::join(dir, "y.txt"), "theirs", 0644, false));
        EXPECT_EQ(files::list(outside).size(), 1u);
        EXPECT_EQ(files::read(outside + "/x.txt").value_or(""), "mine");
        EXPECT_FALSE(files::exists(outside + "/nothing-here"));
        ASSERT_TRUE(files::removeAll(at));
    }

    // A file where a folder of the client's belongs.
    ASSERT_TRUE(files::writeAtomic(home + "/Documents/plain", "a file"));
    EXPECT_FALSE(files::makeDirectories(home + "/Documents/plain/sub"));

    // A link at the file itself is replaced, never written through.
    ASSERT_EQ(::symlink((outside + "/x.txt").c_str(), (home + "/Documents/linked.txt").c_str()), 0);
    EXPECT_TRUE(files::writeAtomic(home + "/Documents/linked.txt", "ours"));
    EXPECT_EQ(files::read(outside + "/x.txt").value_or(""), "mine");
    EXPECT_EQ(files::read(home + "/Documents/linked.txt").value_or(""), "ours");

    // The client's own folders, made where missing (the root too), with doubled separators.
    EXPECT_TRUE(files::makeDirectories(home + "/Library/Caches/appCache//comicJson/7/"));
    EXPECT_TRUE(files::writeAtomic(home + "/Library/Caches/appCache//comicJson/7//a.txt", "ours"));
    ASSERT_TRUE(files::removeAll(home));
    EXPECT_TRUE(files::makeDirectories(home + "/Documents/a/b"));
    // Outside the sandbox the person's links are the person's choice.
    ASSERT_EQ(::symlink(outside.c_str(), path("alias").c_str()), 0);
    EXPECT_TRUE(files::makeDirectories(path("alias/made")));
    EXPECT_TRUE(files::writeAtomic(path("alias/made/z.txt"), "theirs"));
    EXPECT_TRUE(files::isDirectory(outside + "/made"));
}

// Marking a file's time (the caches keep their order of use so) changes no file of the person's: not
// through a link at the file, nor through a link planted for its folder.
TEST_F(FilesTest, AFilesTimeIsSetThroughNoLink) {
    const std::string home = Sandbox::root(), outside = path("outside");
    ASSERT_TRUE(files::makeDirectories(outside));
    ASSERT_TRUE(files::writeAtomic(outside + "/x.txt", "mine"));
    ASSERT_TRUE(files::setModified(outside + "/x.txt", 1000));
    ASSERT_EQ(::symlink((outside + "/x.txt").c_str(), (home + "/Documents/x.txt").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (home + "/Library/Caches/appCache").c_str()), 0);
    files::setModified(home + "/Documents/x.txt", 5000);
    EXPECT_FALSE(files::setModified(home + "/Library/Caches/appCache/x.txt", 6000));
    EXPECT_EQ(files::info(outside + "/x.txt")->modified, 1000);
    ASSERT_TRUE(files::writeAtomic(home + "/Documents/own.txt", "ours"));
    EXPECT_TRUE(files::setModified(home + "/Documents/own.txt", 7000.5));
    EXPECT_EQ(files::info(home + "/Documents/own.txt")->modified, 7000.5);
}

// A folder of the client's swapped for a link to a folder of the person's after the walk has opened it
// (the time-of-check, time-of-use race): each call works on in the folder it opened and reaches nothing
// where the link points.
TEST_F(FilesTest, AFolderSwappedForALinkAfterItsWalkLeadsNowhere) {
    const std::string home = Sandbox::root(), outside = path("outside");
    const std::string folder = home + "/Library/Caches/appCache/page";
    struct Case {
        const char* what;
        std::function<void(const std::string& f)> act;  // f: a file in `folder`
    } cases[] = {
        {"write", [](const std::string& f) { files::writeAtomic(f, "theirs"); }},
        {"quick write", [](const std::string& f) { files::writeAtomic(f, "theirs", 0644, false); }},
        {"read", [](const std::string& f) { EXPECT_NE(files::read(f).value_or(""), "mine"); }},
        {"remove", [](const std::string& f) { files::removeFile(f); }},
        {"remove all", [](const std::string& f) { files::removeAll(f); }},
        {"time", [](const std::string& f) { files::setModified(f, 5000); }},
        {"rename", [](const std::string& f) { files::rename(f, f + ".2"); }},
        {"copy into", [&](const std::string& f) { files::copy(home + "/Documents/src.txt", f + ".3"); }},
        {"make", [](const std::string& f) { files::makeDirectories(f + ".d/e"); }},
        {"info", [](const std::string& f) { EXPECT_NE(files::info(f).value_or(platform::FileInfo{}).size, 4u); }},
        {"list", [](const std::string& f) {
             EXPECT_EQ(files::list(files::deletingLastPathComponent(f)).size(), 1u);
         }},
    };
    ASSERT_TRUE(files::writeAtomic(home + "/Documents/src.txt", "ours"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(files::removeAll(outside));
        ASSERT_TRUE(files::makeDirectories(outside));
        ASSERT_TRUE(files::writeAtomic(outside + "/x.txt", "mine"));
        ASSERT_TRUE(files::writeAtomic(outside + "/y.txt", "mine"));
        ASSERT_TRUE(files::setModified(outside + "/x.txt", 1000));
        ASSERT_TRUE(files::removeAll(folder));
        ASSERT_TRUE(files::removeAll(folder + ".moved"));
        ASSERT_TRUE(files::makeDirectories(folder));
        ASSERT_TRUE(files::writeAtomic(folder + "/x.txt", "ours!"));
        bool swapped = false;
        files::setFolderReachedForTests([&](const std::string& dir) {
            if (swapped || dir != folder) return;
            swapped = true;
            ASSERT_EQ(::rename(folder.c_str(), (folder + ".moved").c_str()), 0);
            ASSERT_EQ(::symlink(outside.c_str(), folder.c_str()), 0);
        });
        c.act(folder + "/x.txt");
        files::setFolderReachedForTests(nullptr);
        EXPECT_TRUE(swapped);
        EXPECT_EQ(namesIn(outside), (std::vector<std::string>{"x.txt", "y.txt"}));
        EXPECT_EQ(files::read(outside + "/x.txt").value_or(""), "mine");
        EXPECT_EQ(files::info(outside + "/x.txt")->modified, 1000);
        ASSERT_EQ(::unlink(folder.c_str()), 0);
    }
}

// A link planted below the sandbox root, where a page or a setting of the client's belongs, pointing at a
// file of the person's (a key, say): it is not read (so never shown or sent), not answered as there, not
// listed, not copied from, and nothing is copied onto or through it. A pipe there does not hold a read up.
TEST_F(FilesTest, ALinkPlantedBelowTheSandboxRootIsNotReadListedOrCopied) {
    const std::string home = Sandbox::root(), outside = path("outside");
    ASSERT_TRUE(files::makeDirectories(outside + "/keys"));
    ASSERT_TRUE(files::writeAtomic(outside + "/keys/id", "secret"));
    const std::string pages = home + "/Library/Caches/appCache/pages";
    ASSERT_TRUE(files::makeDirectories(pages));
    ASSERT_TRUE(files::writeAtomic(pages + "/own.jpg", "page"));
    struct Case {
        const char* what;
        std::string at;      // made a link to `target` (or a pipe when target is empty)
        std::string target;
        std::string read;    // read through it
    } cases[] = {
        {"a link at the page", pages + "/1.jpg", outside + "/keys/id", pages + "/1.jpg"},
        {"a link for the folder", home + "/Library/Caches/appCache/other", outside + "/keys",
         home + "/Library/Caches/appCache/other/id"},
        {"a link for the root's folder", home + "/Documents/a", outside, home + "/Documents/a/keys/id"},
        // Pointing back inside the sandbox, by a relative way: still not one of the client's folders.
        {"a link on the way to another folder of the client's", home + "/Documents/b", "../Library/Caches/appCache",
         home + "/Documents/b/pages/own.jpg"},
        {"a pipe at the page", pages + "/2.jpg", "", pages + "/2.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.target.empty())
            ASSERT_EQ(::mkfifo(c.at.c_str(), 0600), 0);
        else
            ASSERT_EQ(::symlink(c.target.c_str(), c.at.c_str()), 0);
        EXPECT_EQ(files::read(c.read), std::nullopt);
        if (!c.target.empty()) {
            EXPECT_FALSE(files::exists(c.read));
            EXPECT_FALSE(files::info(c.read).has_value());
        }
        EXPECT_FALSE(files::copy(c.read, path("copied")));
        EXPECT_FALSE(files::exists(path("copied")));
        EXPECT_FALSE(files::copy(home + "/Library/Caches/appCache/pages/own.jpg", c.read));
        EXPECT_EQ(files::read(outside + "/keys/id").value_or(""), "secret");
        if (!c.target.empty()) {
            // The person's files are no part of the client's folder.
            for (const auto& fi : files::list(files::deletingLastPathComponent(c.at))) EXPECT_NE(fi.path, c.at);
        }
        EXPECT_TRUE(files::removeAll(c.at));  // the link goes, and nothing where it pointed
        EXPECT_EQ(files::read(outside + "/keys/id").value_or(""), "secret");
    }
    EXPECT_EQ(namesIn(pages), (std::vector<std::string>{"own.jpg"}));
    EXPECT_EQ(files::read(pages + "/own.jpg").value_or(""), "page");

    // A folder copied into the sandbox with a link inside fails whole, leaving no half copy.
    ASSERT_TRUE(files::makeDirectories(path("tree/sub")));
    ASSERT_TRUE(files::writeAtomic(path("tree/a.txt"), "a"));
    ASSERT_EQ(::symlink((outside + "/keys/id").c_str(), path("tree/sub/id").c_str()), 0);
    EXPECT_FALSE(files::copy(path("tree"), home + "/Documents/tree"));
    EXPECT_FALSE(files::exists(home + "/Documents/tree"));
    // Outside the sandbox the person names a file through a link as they like.
    ASSERT_EQ(::symlink((outside + "/keys/id").c_str(), path("alias").c_str()), 0);
    EXPECT_EQ(files::read(path("alias")).value_or(""), "secret");
}

TEST_F(FilesTest, SpaceOfTheFileSystem) {
    uint64_t total = files::totalSpace(dir_);
    uint64_t free = files::freeSpace(dir_);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    EXPECT_EQ(files::totalSpace(path("none")), 0u);
    EXPECT_EQ(files::freeSpace(""), 0u);
}

TEST_F(FilesTest, PathComponents) {
    struct Case {
        const char* path;
        const char* last;
        const char* parent;
        const char* ext;
    } cases[] = {
        {"/a/b/c.txt", "c.txt", "/a/b", "txt"},
        {"/a/b/", "b", "/a", ""},
        {"/a", "a", "/", ""},
        {"/", "/", "/", ""},
        {"a", "a", "", ""},
        {"", "", "", ""},
        {"x/arch.tar.gz", "arch.tar.gz", "x", "gz"},
        {"x/.profile", ".profile", "x", ""},
        {"x//y", "y", "x", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files::lastPathComponent(c.path), c.last) << c.path;
        EXPECT_EQ(files::deletingLastPathComponent(c.path), c.parent) << c.path;
        EXPECT_EQ(files::pathExtension(c.path), c.ext) << c.path;
    }
    EXPECT_EQ(files::join("/a/", "/b"), "/a/b");
    EXPECT_EQ(files::join("/", "b"), "/b");
    EXPECT_EQ(files::join("", "b"), "b");
    EXPECT_EQ(files::join("a", ""), "a");
}

// A server's id names one entry of its folder or nothing: never a step out, a nested path, a hidden
// temporary file's name or one of the folder's own files.
TEST_F(FilesTest, JoinIdKeepsAServersIdInsideItsFolder) {
    const std::string longest(251, 'a');  // with ".png": the longest file name
    struct Case {
        std::string id;
        const char* suffix;
        std::optional<std::string> expected;
    } cases[] = {
        {"12", "", "/d/12"},
        {"12", ".png", "/d/12.png"},
        {"漫画", ".txt", "/d/漫画.txt"},
        {"a..b", "", "/d/a..b"},
        {longest, ".png", "/d/" + longest + ".png"},
        {longest + "a", ".png", std::nullopt},
        {"", "", std::nullopt},
        {"", ".png", std::nullopt},
        {".", "", std::nullopt},
        {"..", "", std::nullopt},
        {"..", ".png", std::nullopt},
        {".hidden", "", std::nullopt},
        {"../../etc/passwd", "", std::nullopt},
        {"a/b", "", std::nullopt},
        {"/abs", "", std::nullopt},
        {"a/", "", std::nullopt},
        {std::string("a\0b", 3), "", std::nullopt},
        {"chapterInfo", ".txt", std::nullopt},  // the folder's own file
        {"chapterInfo", ".png", "/d/chapterInfo.png"},
        {"ChapterInfo", ".txt", "/d/ChapterInfo.txt"},
        {"chapterInfo.txt", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto joined = files::joinId("/d/", c.id, c.suffix, {"chapterInfo.txt"});
        EXPECT_EQ(joined, c.expected) << c.id << c.suffix;
        EXPECT_EQ(files::isSafeId(c.id, c.suffix, {"chapterInfo.txt"}), c.expected.has_value()) << c.id << c.suffix;
    }
    EXPECT_EQ(files::joinId("", "12"), std::nullopt);  // no folder, no entry
}

TEST_F(FilesTest, BundleReadsInfoJsonOrFallsBack) {
    std::string res = path("res");
    ASSERT_TRUE(files::makeDirectories(res));
    Bundle::setResourcesPath(res + "/");
    EXPECT_EQ(Bundle::resourcesPath(), res);
    EXPECT_EQ(Bundle::identifier(), "com.kuv.comic");
    EXPECT_EQ(Bundle::shortVersion(), "1.0");
    EXPECT_EQ(Bundle::buildVersion(), "1");
    EXPECT_EQ(Bundle::pathForResource("loadingGif", "gif"), "");

    ASSERT_TRUE(files::writeAtomic(res + "/loadingGif.gif", "GIF89a"));
    EXPECT_EQ(Bundle::pathForResource("loadingGif", "gif"), res + "/loadingGif.gif");

    ASSERT_TRUE(files::writeAtomic(res + "/Info.json",
                                   R"({"CFBundleShortVersionString":"2.3.1","CFBundleVersion":231})"));
    EXPECT_EQ(Bundle::shortVersion(), "2.3.1");
    EXPECT_EQ(Bundle::buildVersion(), "231");
    EXPECT_EQ(Bundle::identifier(), "com.kuv.comic");

    ASSERT_TRUE(files::writeAtomic(res + "/Info.json", "{damaged"));
    EXPECT_EQ(Bundle::shortVersion(), "1.0");
    EXPECT_EQ(Bundle::buildVersion(), "1");
}

TEST_F(FilesTest, BundleResourcesFromTheEnvironment) {
    Bundle::setResourcesPath("");
    {
        ScopedEnv e("KUV_RESOURCES", "/opt/kuv/resources");
        EXPECT_EQ(Bundle::resourcesPath(), "/opt/kuv/resources");
    }
    ScopedEnv e("KUV_RESOURCES", nullptr);
    EXPECT_EQ(files::lastPathComponent(Bundle::resourcesPath()), "resources");
}

}  // namespace

// A link removed by a path written with trailing slashes goes as the link: what it points to stays whole.
TEST_F(FilesTest, RemovingALinkNamedWithTrailingSlashesLeavesWhatItPointsTo) {
    const std::string outside = path("outside");
    ASSERT_TRUE(files::makeDirectories(outside + "/inner"));
    ASSERT_TRUE(files::writeAtomic(outside + "/x.txt", "mine"));
    ASSERT_TRUE(files::writeAtomic(outside + "/inner/y.txt", "mine too"));
    for (const char* slashes : {"/", "//"}) {
        SCOPED_TRACE(slashes);
        const std::string link = path("link");
        ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
        EXPECT_TRUE(files::removeAll(link + slashes));
        struct stat st;
        EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link stayed";
        EXPECT_EQ(files::read(outside + "/x.txt").value_or(""), "mine");
        EXPECT_EQ(files::read(outside + "/inner/y.txt").value_or(""), "mine too");
        ::unlink(link.c_str());
    }
}

// A path below the root that climbs out of it through ".." makes and writes nothing, there or outside.
TEST_F(FilesTest, APathClimbingOutOfTheRootMakesAndWritesNothing) {
    const std::string home = Sandbox::root();
    ASSERT_TRUE(files::makeDirectories(home + "/Documents"));
    for (const char* climb : {"/Documents/../../escaped", "/Documents/../../escaped/deeper", "/../escaped"}) {
        SCOPED_TRACE(climb);
        const std::string dir = home + climb;
        EXPECT_FALSE(files::makeDirectories(dir));
        EXPECT_FALSE(files::writeAtomic(dir + "/x.txt", "theirs"));
        EXPECT_FALSE(files::exists(path("escaped")));
    }
}

namespace {

// A folder kept open: written into only under the names of its own entries, not opened through a link,
// and refused once it no longer stands where it was opened (its temporary file gone too).
TEST_F(FilesTest, AKeptFolderWritesOnlyItsOwnEntriesWhileItStaysInPlace) {
    const std::string folder = files::join(Sandbox::documents(), "kept/中 文");
    const std::string outside = path("outside");
    ASSERT_TRUE(files::makeDirectories(outside));
    ASSERT_EQ(::symlink(outside.c_str(), files::join(Sandbox::documents(), "linked").c_str()), 0);
    EXPECT_EQ(files::KeptFolder::open(files::join(Sandbox::documents(), "linked/sub"), true), nullptr);
    EXPECT_EQ(files::KeptFolder::open(outside, false), nullptr);  // not the client's own folder
    EXPECT_EQ(namesIn(outside), std::vector<std::string>{});

    auto kept = files::KeptFolder::open(folder + "/", true);
    ASSERT_NE(kept, nullptr);
    for (const char* refused : {"", "/", "/.hidden", "/a/b", "/..", "/.", "x"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(kept->writeAtomic(refused[0] == 'x' ? folder + "x/y" : folder + refused, "no"));
    }
    EXPECT_FALSE(kept->writeAtomic(outside + "/y.txt", "no"));
    ASSERT_TRUE(kept->writeAtomic(folder + "/a 'b'.png", "ours", 0640, false));
    EXPECT_EQ(files::read(folder + "/a 'b'.png").value_or(""), "ours");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"a 'b'.png"});

    // Moved out of the sandbox with a link in its place: nothing lands in it or where the link points.
    ASSERT_EQ(::rename(folder.c_str(), (outside + "/moved").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), folder.c_str()), 0);
    EXPECT_FALSE(kept->writeAtomic(folder + "/b.png", "no"));
    EXPECT_EQ(namesIn(outside + "/moved"), std::vector<std::string>{"a 'b'.png"});
    EXPECT_EQ(namesIn(outside), std::vector<std::string>{"moved"});
    // Removed: nothing is written either.
    ASSERT_EQ(::unlink(folder.c_str()), 0);
    auto again = files::KeptFolder::open(folder, true);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(files::removeAll(folder));
    EXPECT_FALSE(again->writeAtomic(folder + "/c.png", "no"));
}

}  // namespace
