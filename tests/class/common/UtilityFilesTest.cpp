/*
 * Checks Utility's path, directory, backup, network, identifier and disk-size helpers against real
 * files in the sandbox. Expected paths are built from home() and the bundle identifier, and
 * results are mostly read back through platform::files. The network tests either force a
 * reachability status or start and stop a FakeService on a loopback port. Where messages matter, a
 * LogCapture is created before the call it observes.
 */
#include <algorithm>
#include <regex>
#include <set>

#include "class/common/Utility.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"
#include "tests/support/FakeService.h"
#include "tests/class/common/StateTestSupport.h"

namespace files = platform::files;

namespace {

class UtilityFilesTest : public StateTest {
protected:
    // Every directory under the sandbox root, relative to it.
    std::set<std::string> directoriesUnder(const std::string& root) const {
        std::set<std::string> out;
        // A lambda can't name itself, so the recursion goes through this std::function, captured
        // by reference; it must not be called after the function returns.
        std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& dir,
                                                                              const std::string& rel) {
            for (const auto& item : files::list(dir)) {
                if (!item.isDirectory) continue;
                // At the top rel is empty, which gives "Library" without a leading slash; one
                // level down the entry becomes "Library/Caches".
                std::string r = rel.empty() ? item.name : rel + "/" + item.name;
                out.insert(r);
                walk(item.path, r);
            }
        };
        walk(root, "");
        return out;
    }
};

TEST_F(UtilityFilesTest, PathsOfTheDirectoryTree) {
    const std::string id = platform::Bundle::identifier();
    const std::string docs = home() + "/Documents/";
    const std::string caches = home() + "/Library/Caches";
    const std::string support = home() + "/Library/Application Support/";
    // The home and cache directories have no trailing slash while the others end in one, so code
    // that appends a name has to know which kind it holds. The comic book row also depends on the
    // system version, here the one Device::reset() leaves.
    const std::pair<std::string, std::string> cases[] = {
        {Utility::getAppHomeDirectory(), home()},
        {Utility::getDocumentDirectory(), docs},
        {Utility::getCacheDirectory(), caches},
        {Utility::applicationSupportDirectory(), support},
        {Utility::userDataDirectory(), docs + id + "/userData/"},
        {Utility::supportDataDirectory(), support + id + "/SupportData/"},
        {Utility::comicBookDirectory(), support + id + "/SupportData/ComicBook/"},
        {Utility::appCacheDirectory(), caches + "/appCache/"},
        {Utility::commonCacheDirectory(), caches + "/appCache/common/"},
        {Utility::chapterCacheDirectory(), caches + "/appCache/chapter/"},
        {Utility::comicCacheDirectory(), caches + "/appCache/comic/"},
        {Utility::pageCacheDirectory(), caches + "/appCache/page/"},
        {Utility::bookCityCacheDirectory(), caches + "/appCache/bookCity/"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST_F(UtilityFilesTest, OfflineComicsLiveInTheCacheOnOldSystems) {
    // The boundary lies between 5.0, which still uses the cache, and 5.0.1, which uses the support
    // directory.
    const std::pair<const char*, bool> cases[] = {
        {"4.3.3", true}, {"5.0", true}, {"5.0.1", false}, {"5.1", false}, {"7.0", false}, {"8.1", false},
    };
    for (const auto& [version, inCache] : cases) {
        SCOPED_TRACE(version);
        // The version is changed within one run, so the path has to be worked out on each call and
        // not remembered.
        platform::Device::setSystemVersion(version);
        std::string expected = (inCache ? Utility::appCacheDirectory() : Utility::supportDataDirectory()) + "ComicBook/";
        EXPECT_EQ(Utility::comicBookDirectory(), expected);
    }
}

TEST_F(UtilityFilesTest, StartUpMakesExactlyTheDirectoryTree) {
    // The sandbox already has its standard folders. This snapshot lets the test look only at what
    // the three calls add.
    std::set<std::string> before = directoriesUnder(home());
    Utility::createUserDataDirectory();
    Utility::createSupportDataDirectory();
    Utility::createComicBookDirectory();

    const std::string id = platform::Bundle::identifier();
    std::set<std::string> made;
    for (const auto& d : directoriesUnder(home()))
        if (!before.count(d)) made.insert(d);
    // Comparing whole sets makes an extra directory fail just as a missing one does. The
    // parentheses around the set keep the commas of its list from being taken as macro argument
    // separators.
    EXPECT_EQ(made, (std::set<std::string>{
                        "Documents/" + id,
                        "Documents/" + id + "/userData",
                        "Library/Application Support/" + id,
                        "Library/Application Support/" + id + "/SupportData",
                        "Library/Application Support/" + id + "/SupportData/ComicBook",
                    }));
    // Nothing but directories: no file appears in the new tree.
    for (const auto& d : made)
        for (const auto& item : files::list(home() + "/" + d)) EXPECT_TRUE(item.isDirectory) << item.path;
    // The sandbox itself holds only its standard folders.
    EXPECT_TRUE(before.count("Documents"));
    EXPECT_TRUE(before.count("Library/Caches"));
    EXPECT_TRUE(before.count("tmp"));
}

TEST_F(UtilityFilesTest, SupportDataIsExcludedFromBackupOnceAndLeftAloneAfter) {
    platform::LogCapture log;
    Utility::createSupportDataDirectory();
    std::string dir = Utility::supportDataDirectory();
    ASSERT_TRUE(files::isDirectory(dir));
    // A file system without extended attributes logs the failure and goes on.
    if (!log.contains("Error excluding"))
        EXPECT_TRUE(Utility::isExcludedFromBackup(dir));
    else
        EXPECT_TRUE(log.contains("Error excluding SupportData from backup"));

    ASSERT_TRUE(files::writeAtomic(dir + "keep.txt", "x"));
    // Taken after keep.txt is written, because adding an entry changes the directory's own
    // modification time. From here on an equal stamp means that the second call added or removed
    // nothing directly in the directory.
    auto stamp = files::info(dir)->modified;
    // A capture of its own, so a failure message logged by the first call can't be mistaken for
    // one from the second.
    platform::LogCapture second;
    Utility::createSupportDataDirectory();
    EXPECT_EQ(files::read(dir + "keep.txt"), "x");
    EXPECT_EQ(files::info(dir)->modified, stamp);
    EXPECT_FALSE(second.contains("Error excluding"));
}

TEST_F(UtilityFilesTest, SkipBackupNeedsAnExistingItem) {
    EXPECT_FALSE(Utility::addSkipBackupAttributeForIos51AndLaterToItemAtURL(home() + "/missing"));
    EXPECT_FALSE(Utility::addSkipBackupAttributeForIos501ToItemAtURL(home() + "/missing"));
    EXPECT_FALSE(Utility::isExcludedFromBackup(home() + "/missing"));
}

TEST_F(UtilityFilesTest, FileOperationsAreSilentAboutWhatIsAlreadySo) {
    // None of the three levels exists yet, so createDir has to make the parents too.
    std::string dir = home() + "/a/b/c";
    EXPECT_FALSE(Utility::isFileExist(dir));
    Utility::createDir(dir);
    EXPECT_TRUE(Utility::isFileExist(dir));
    Utility::createDir(dir);  // existing: no error
    ASSERT_TRUE(files::writeAtomic(dir + "/f.txt", "1"));
    EXPECT_TRUE(Utility::isFileExist(dir + "/f.txt"));
    // The tree still holds f.txt two levels further down, so the removal has to be recursive.
    Utility::deleteDir(home() + "/a");
    EXPECT_FALSE(Utility::isFileExist(home() + "/a"));
    Utility::deleteDir(home() + "/a");  // missing: silent
    EXPECT_FALSE(Utility::isFileExist(""));
}

TEST_F(UtilityFilesTest, TemporaryDirectoryIsMadeAndRemoved) {
    // Asking for the path also creates the directory. The checks after the removal therefore use
    // the saved text: calling the getter again would bring the directory back.
    std::string tmp = Utility::appTmpDirectory();
    EXPECT_EQ(tmp, home() + "/tmp/comicTmpCache");
    EXPECT_TRUE(files::isDirectory(tmp));
    ASSERT_TRUE(files::writeAtomic(tmp + "/x", "1"));
    Utility::removeTmpDir();
    EXPECT_FALSE(files::exists(tmp));
    // The directory is already gone, and a second removal must do no harm.
    Utility::removeTmpDir();
}

TEST_F(UtilityFilesTest, NetworkChecksFollowTheReachabilityStatus) {
    struct Case {
        int status;
        bool network;
        bool wifi;
    };
    const Case cases[] = {
        {platform::ReachableViaWiFi, true, true},
        {platform::ReachableViaWWAN, true, false},
        {platform::NotReachable, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        platform::Reachability::forceStatus(c.status);
        // Made anew for each case, so the count below starts at zero.
        platform::LogCapture log;
        EXPECT_EQ(Utility::isExistenceNetwork(), c.network);
        EXPECT_EQ(Utility::isExistenceWifi(), c.wifi);
        // The network is asked twice with a Wi-Fi check in between. When nothing is reachable that
        // makes two messages, and a third would mean that the Wi-Fi check logs as well.
        EXPECT_EQ(Utility::isExistenceNetwork(), c.network);
        // Once per failed network check, never for the Wi-Fi check.
        EXPECT_EQ(log.count("没有网络"), c.network ? 0 : 2);
    }
}

TEST_F(UtilityFilesTest, TheLocalServiceIsReachableOverWifiWithoutForcing) {
    // The default configuration points at 127.0.0.1, a loopback host.
    EXPECT_TRUE(Utility::isExistenceWifi());
    EXPECT_TRUE(Utility::isExistenceNetwork());
}

// The service on the loopback host stops: the route to the host still answers, but once a request is
// refused there is no network to speak of, until the service listens again and the monitor finds it.
TEST_F(UtilityFilesTest, TheNetworkIsDownWhileTheServiceRefusesAndUpOnceItIsBack) {
    // Held by pointer so that the service can be stopped in the middle of the test.
    auto service = std::make_unique<kuvtest::FakeService>();
    // Remembered because the service has to come back on the same port, the one in the API base
    // address.
    const int port = service->port();
    const std::string base = service->baseURL();
    ScopedEnv api(SystemConfig::kApiBaseEnv, (base + "/").c_str());
    // A 404 is enough here: the service answered, so the connection wasn't refused.
    EXPECT_EQ(platform::HttpClient::sendSync(platform::HttpRequest::get(base + "/v3/x")).response.status, 404);
    EXPECT_TRUE(Utility::isExistenceNetwork());
    EXPECT_TRUE(Utility::isExistenceWifi());

    service.reset();
    // Not yet refused: nothing is known against the service.
    EXPECT_TRUE(Utility::isExistenceNetwork());
    // This refused request is what brings the change. Stopping the service alone left the checks
    // true.
    ASSERT_FALSE(platform::HttpClient::sendSync(platform::HttpRequest::get(base + "/v3/x")).ok());
    {
        platform::LogCapture log;
        EXPECT_FALSE(Utility::isExistenceNetwork());
        EXPECT_FALSE(Utility::isExistenceWifi());
        // Two checks failed but there is one message, since only the network check logs.
        EXPECT_EQ(log.count("没有网络"), 1);
    }
    EXPECT_TRUE(platform::Reachability::reachabilityWithHostName(SystemConfig::getReachabilityHost())->isReachable())
        << "the host alone still answers";

    kuvtest::FakeService back(port);
    ASSERT_TRUE(back.isRunning());
    // The recovery isn't noticed at once, so the main loop is run until the check passes, for at
    // most 10 seconds.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([] { return Utility::isExistenceNetwork(); }, 10))
        << "the service back was not found";
    EXPECT_TRUE(Utility::isExistenceWifi());
}

TEST_F(UtilityFilesTest, IdentifiersAreUpperCaseUuidsAndDiffer) {
    // regex_match has to match the whole text, so no anchors are needed and braces or spaces
    // around the identifier would fail.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string id = Utility::generateUUID();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // A set drops duplicates, so 1000 entries mean that no identifier came twice.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST_F(UtilityFilesTest, DirectorySizeInMebibytesAndDiskSpace) {
    std::string dir = home() + "/sizes";
    ASSERT_TRUE(files::makeDirectories(dir + "/sub"));
    // 524288 + 262144 = 786432 bytes, and divided by 1048576 that is 0.75. The second file lies in
    // a subdirectory, so the sum has to go down the tree, and the directories themselves must add
    // nothing.
    ASSERT_TRUE(files::writeAtomic(dir + "/a", std::string(524288, 'a')));
    ASSERT_TRUE(files::writeAtomic(dir + "/sub/b", std::string(262144, 'b')));
    EXPECT_DOUBLE_EQ(Utility::fileSizeOfDir(dir), 0.75);
    EXPECT_DOUBLE_EQ(Utility::fileSizeOfDir(home() + "/missing"), 0.0);
    // The real figures depend on the machine, so only their relation can be checked.
    EXPECT_GT(Utility::totalDiskSpace(), 0u);
    EXPECT_LE(Utility::freeDiskSpace(), Utility::totalDiskSpace());
}

}  // namespace
