/*
 * Exercises the one shared UserDefaults store, which keeps its values in memory and saves them as
 * a JSON file below the current sandbox root. Each test gets its own temporary folder as root, so
 * nothing carries over although the store object is the same. The usual path is to set values,
 * call reloadForTests to drop the memory copy, and read back what the file really holds. Other
 * tests read the file directly, or break the folder, the file or the write itself to see what
 * survives.
 */
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"

using platform::Sandbox;
using platform::UserDefaults;
using platform::Value;
namespace files = platform::files;

namespace {

class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array, copied into dir_ only after the call.
        char tmpl[] = "/tmp/kuv-defaults-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The root is a subfolder, which lets a test switch to a sibling such as /b or delete the
        // root, while TearDown still removes everything through dir_.
        Sandbox::setRoot(dir_ + "/a");
    }
    void TearDown() override { files::removeAll(dir_); }
    static UserDefaults& defaults() { return UserDefaults::standard(); }
    std::string dir_;
};

TEST_F(DefaultsTest, ValuesSurviveAReopen) {
    // The explicit length of 7 keeps the leading zero byte, at which a plain C string would end.
    // The space after \xff also ends the hex escape.
    std::string bytes("\x00\x01\xff png", 7);
    defaults().setBool(true, "KIsNotifyUpdate");
    defaults().setBool(false, "KIsWarming2G3G");
    // This is -(2^53 + 1), which a double cannot hold; a detour through floating point would come
    // back as -9007199254740992.
    defaults().setInteger(-9007199254740993LL, "KqqAppId");
    defaults().setFloat(0.7f, "KLuminanceValue");
    defaults().setDouble(1400000000.25, "showFiveStarKey");
    defaults().setString("201412011230", "adImageReciveTime");
    defaults().setData(bytes, "blob");
    defaults().setObject(Value::list({1, "二", Value::map({{"k", true}})}), "UpdateTimeArr");
    defaults().setObject(Value::map({{"a", 1}}), "map");

    defaults().reloadForTests();

    EXPECT_TRUE(defaults().boolForKey("KIsNotifyUpdate"));
    EXPECT_TRUE(defaults().hasKey("KIsWarming2G3G"));  // a stored NO is not an absent key
    EXPECT_FALSE(defaults().boolForKey("KIsWarming2G3G"));
    EXPECT_EQ(defaults().integerForKey("KqqAppId"), -9007199254740993LL);
    EXPECT_EQ(defaults().floatForKey("KLuminanceValue"), 0.7f);
    EXPECT_EQ(static_cast<double>(defaults().floatForKey("KLuminanceValue")), static_cast<double>(0.7f));
    // The nearest float to 0.7 is about 0.699999988, and reading it as a double shows that value.
    // The tolerance of 1e-9 is tight enough to reject 0.7 itself, which is 1.2e-8 away.
    EXPECT_NEAR(defaults().doubleForKey("KLuminanceValue"), 0.699999988, 1e-9);
    EXPECT_EQ(defaults().doubleForKey("showFiveStarKey"), 1400000000.25);
    EXPECT_EQ(defaults().stringForKey("adImageReciveTime"), "201412011230");
    // A text of digits can be read as an integer. This one has twelve digits and would not fit in
    // 32 bits.
    EXPECT_EQ(defaults().integerForKey("adImageReciveTime"), 201412011230LL);
    EXPECT_EQ(defaults().dataForKey("blob"), bytes);
    EXPECT_EQ(defaults().arrayForKey("UpdateTimeArr"), Value::list({1, "二", Value::map({{"k", true}})}));
    EXPECT_EQ(defaults().dictionaryForKey("map"), Value::map({{"a", 1}}));
    EXPECT_EQ(defaults().dictionaryRepresentation().size(), 9u);
}

// Numbers and flags fall back to zero and false, so only hasKey tells an absent key from a stored
// zero. Texts and bytes return an empty optional, objects a missing value.
TEST_F(DefaultsTest, AbsentKeysReadAsEmptyValues) {
    EXPECT_FALSE(defaults().hasKey("none"));
    EXPECT_FALSE(defaults().boolForKey("none"));
    EXPECT_EQ(defaults().integerForKey("none"), 0);
    EXPECT_EQ(defaults().floatForKey("none"), 0.0f);
    EXPECT_EQ(defaults().stringForKey("none"), std::nullopt);
    EXPECT_EQ(defaults().dataForKey("none"), std::nullopt);
    EXPECT_TRUE(defaults().objectForKey("none").isMissing());

    // Values of another kind do not pass for lists, maps, bytes or texts.
    defaults().setString("text", "t");
    defaults().setObject(Value::list({1}), "l");
    EXPECT_TRUE(defaults().arrayForKey("t").isMissing());
    EXPECT_TRUE(defaults().dictionaryForKey("l").isMissing());
    EXPECT_EQ(defaults().dataForKey("t"), std::nullopt);
    EXPECT_EQ(defaults().stringForKey("l"), std::nullopt);
}

TEST_F(DefaultsTest, EverySetIsWrittenThroughAndRemovalsToo) {
    defaults().setBool(true, "firstBtn");
    // Reads and parses the file afresh at each call, past the store's memory, so a check through
    // it proves the value was written.
    auto onDisk = [&] { return Value::parseJSON(files::read(defaults().path()).value_or("")); };
    EXPECT_EQ(defaults().path(), dir_ + "/a/Library/Preferences/com.kuv.comic.json");
    EXPECT_EQ(onDisk()["firstBtn"], Value(true));

    // Storing null acts as a removal: the key leaves the file instead of staying with a null
    // value.
    defaults().setObject(Value::null(), "firstBtn");
    EXPECT_FALSE(onDisk().has("firstBtn"));
    defaults().setInteger(3, "n");
    defaults().removeObjectForKey("n");
    defaults().reloadForTests();
    EXPECT_FALSE(defaults().hasKey("n"));
    EXPECT_TRUE(defaults().synchronize());

    // The folder removed behind its back: the next set makes it again.
    ASSERT_TRUE(files::removeAll(dir_ + "/a/Library"));
    defaults().setBool(true, "again");
    EXPECT_EQ(onDisk()["again"], Value(true));

    // A set that cannot be written stays in memory, and synchronize writes it once it can.
    std::string prefs = dir_ + "/a/Library/Preferences";
    ASSERT_TRUE(files::removeAll(prefs));
    // An ordinary file in the folder's place makes the save fail even for root, whom permission
    // bits would not stop.
    ASSERT_TRUE(files::writeAtomic(prefs, "a file where the folder belongs"));
    defaults().setInteger(7, "pending");
    EXPECT_EQ(defaults().integerForKey("pending"), 7);
    // While the obstacle stands, synchronize has to report the failure, and the value 7 must stay
    // pending for the later call.
    EXPECT_FALSE(defaults().synchronize());
    ASSERT_TRUE(files::removeFile(prefs));
    ASSERT_TRUE(files::makeDirectories(prefs));
    EXPECT_TRUE(defaults().synchronize());
    EXPECT_EQ(onDisk()["pending"], Value(7));
}

// A damaged file reads as empty; what is left of it is put beside, never written over by the next set,
// and noted for the launch to tell. An empty file is no damage.
TEST_F(DefaultsTest, ADamagedFileReadsAsEmptyAndIsKeptBesideNotWrittenOver) {
    defaults().setInteger(1, "kept");
    const std::string beside = defaults().path() + platform::damagedfiles::kSuffix;
    // The cases are JSON cut off in the middle, valid JSON whose top level is a list instead of a
    // map, bytes that are not UTF-8, and an empty file.
    for (const std::string damage : {"{\"kept\": 1", "[1,2,3]", "\xff\xfe", ""}) {
        SCOPED_TRACE(damage);
        // The record of damaged files outlasts a round, so both it and the copy beside are cleared
        // first. Otherwise the empty case could find the leftovers of the case before it.
        platform::damagedfiles::resetForTests();
        files::removeFile(beside);
        ASSERT_TRUE(files::writeAtomic(defaults().path(), damage));
        defaults().reloadForTests();
        EXPECT_FALSE(defaults().hasKey("kept"));
        EXPECT_FALSE(defaults().boolForKey("kept"));
        // This save is the moment at which the damaged contents could be lost; the checks below
        // look for them after it.
        defaults().setInteger(2, "fresh");
        defaults().reloadForTests();
        EXPECT_EQ(defaults().integerForKey("fresh"), 2);
        if (damage.empty()) {
            EXPECT_FALSE(files::exists(beside));
            EXPECT_TRUE(platform::damagedfiles::takeKeptThisRun().empty());
        } else {
            EXPECT_EQ(files::read(beside), std::optional<std::string>(damage));
            EXPECT_EQ(platform::damagedfiles::takeKeptThisRun(), std::vector<std::string>{defaults().path()});
        }
        defaults().removeObjectForKey("fresh");
    }
    platform::damagedfiles::resetForTests();
}

// A save that stops half-way (the disk fills up: the file size limit cuts it after the first kilobyte)
// leaves the settings file as it was, whole; the new value waits in memory and goes with the next write.
TEST_F(DefaultsTest, ASaveThatFailsHalfWayKeepsTheFileWhole) {
    defaults().setString("before", "kept");
    defaults().setInteger(3, "count");
    ASSERT_TRUE(defaults().synchronize());
    const std::string before = files::read(defaults().path()).value_or("");
    ASSERT_FALSE(before.empty());

    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
    // write fail with an error that the store can handle.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit goes down. The hard limit keeps its old value, so the process may raise
    // the soft one again without privileges.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    defaults().setString(std::string(64 * 1024, 'x'), "big");
    // Small as it is, this value cannot be saved either, because the file would still have to
    // carry the 64 KiB text set just before.
    defaults().setInteger(4, "count");
    // The result is kept and checked later, so that the limit and the signal handler are restored
    // before any check reports.
    const bool synced = defaults().synchronize();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(synced);
    EXPECT_EQ(files::read(defaults().path()).value_or(""), before);
    EXPECT_EQ(files::list(files::deletingLastPathComponent(defaults().path())).size(), 1u);  // no temporary
    EXPECT_EQ(defaults().integerForKey("count"), 4);
    // With the limit lifted, one call writes both waiting values, the big text and the count of 4;
    // the reload then proves it from the file.
    EXPECT_TRUE(defaults().synchronize());
    defaults().reloadForTests();
    EXPECT_EQ(defaults().integerForKey("count"), 4);
    EXPECT_EQ(defaults().stringForKey("big").value_or("").size(), 64u * 1024u);
    EXPECT_EQ(defaults().stringForKey("kept").value_or(""), "before");
}

TEST_F(DefaultsTest, FollowsTheSandboxRoot) {
    defaults().setString("in a", "where");
    Sandbox::setRoot(dir_ + "/b");
    // The store object is the same, but under the new root it must not show values read under the
    // old one.
    EXPECT_FALSE(defaults().hasKey("where"));
    defaults().setString("in b", "where");
    Sandbox::setRoot(dir_ + "/a");
    EXPECT_EQ(defaults().stringForKey("where"), "in a");

    // A root made again at the same path starts empty.
    ASSERT_TRUE(files::removeAll(dir_ + "/a"));
    Sandbox::setRoot(dir_ + "/a");
    EXPECT_FALSE(defaults().hasKey("where"));
}

TEST_F(DefaultsTest, ValuesThatCannotBeStoredAreRefusedWithoutHarm) {
    defaults().setInteger(5, "other");
    // Neither bytes that are not UTF-8 nor NaN can be expressed in JSON. The keys must not appear
    // in memory either, and the neighbour stored before must survive the reload.
    defaults().setString(std::string("\xff\xfe", 2), "bad");
    defaults().setDouble(NAN, "nan");
    EXPECT_FALSE(defaults().hasKey("bad"));
    EXPECT_FALSE(defaults().hasKey("nan"));
    defaults().reloadForTests();
    EXPECT_EQ(defaults().integerForKey("other"), 5);
}

TEST_F(DefaultsTest, ConcurrentSettersAllLand) {
    std::vector<std::thread> threads;
    // Four threads with 25 keys each give 100 distinct keys. Each set is written through, so a
    // save from an older snapshot finishing last would drop keys, and the reload would then show
    // fewer than 100.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i)
                UserDefaults::standard().setInteger(i, "k" + std::to_string(t) + "_" + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    defaults().reloadForTests();
    EXPECT_EQ(defaults().dictionaryRepresentation().size(), 100u);
    EXPECT_EQ(defaults().integerForKey("k3_24"), 24);
}

// A minimal archivable type. Encoding and decoding must use the same key, and the optional lets an
// absent text differ from an empty one.
struct Account : platform::Codable {
    std::optional<std::string> key;
    void encodeWithCoder(platform::Coder& c) const override { c.encodeText(key, "key"); }
    void initWithCoder(const platform::Coder& c) override { key = c.decodeOptionalText("key"); }
};

TEST_F(DefaultsTest, HoldsAnArchive) {
    Account a;
    a.key = "";
    defaults().setData(platform::KeyedArchive::archivedDataWithRootObject(a, "User"), "account");
    defaults().reloadForTests();
    auto data = defaults().dataForKey("account");
    ASSERT_TRUE(data.has_value());
    auto back = platform::KeyedArchive::unarchiveObjectWithData<Account>(*data, "User");
    ASSERT_TRUE(back);
    // An optional equals a string only when it holds a value, so a key that came back absent would
    // fail here.
    EXPECT_EQ(back->key, std::string());
}

}  // namespace
