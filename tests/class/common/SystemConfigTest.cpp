/*
 * Checks how service addresses, versions, capacity limits and device names are resolved. The
 * address tests put values into the sandbox's JSON file, environment variables or a test override,
 * then call the getters, which have to show a changed source on the next call, with no relaunch.
 * The sources often differ only in port, so the port read back tells which one answered. The
 * fixture unsets the address variables beforehand, since one left in the shell would win over the
 * file and the defaults.
 */
#include "class/service/SystemConfig.h"

#include "platform/foundation/Log.h"
#include "tests/class/common/StateTestSupport.h"

namespace files = platform::files;

namespace {

class SystemConfigTest : public StateTest {
protected:
    // The base SetUp comes first because it makes the sandbox and resets the shared objects. A
    // ScopedEnv with a null value unsets its variable and remembers the old one, so the six names
    // stay unset for as long as envs_ holds the guards.
    void SetUp() override {
        StateTest::SetUp();
        for (const char* name : {SystemConfig::kApiBaseEnv, SystemConfig::kPayBaseEnv, SystemConfig::kWebBaseEnv,
                                 SystemConfig::kImageHostEnv, SystemConfig::kTrackingHostEnv,
                                 SystemConfig::kReachabilityHostEnv})
            envs_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
    void TearDown() override {
        // Runs the ScopedEnv destructors now, so the outer environment is back before the base
        // class resets the shared state.
        envs_.clear();
        StateTest::TearDown();
    }
    // A failed ASSERT_TRUE returns from this helper only: the test is marked as failed but goes on
    // with its next line.
    void writeConfig(const std::string& json) {
        ASSERT_TRUE(files::writeAtomic(SystemConfig::configFilePath(), json));
    }
    // Held by pointer because ScopedEnv deletes its copy operations and so has no move either; a
    // vector of plain objects could not grow.
    std::vector<std::unique_ptr<ScopedEnv>> envs_;
};

TEST_F(SystemConfigTest, WithoutConfigurationEverythingIsLocal) {
    // One default address in its different shapes: service bases end in a slash, the web site base
    // doesn't, image and tracking hosts are host and port without a scheme, and the reachability
    // host drops the port too.
    EXPECT_EQ(SystemConfig::getWebServiceUrlBase(), "http://127.0.0.1:8080/");
    EXPECT_EQ(SystemConfig::getPayWebServiceUrlBase(), "http://127.0.0.1:8080/");
    EXPECT_EQ(SystemConfig::getWebSiteBase(), "http://127.0.0.1:8080");
    EXPECT_EQ(SystemConfig::getImageHost(), "127.0.0.1:8080");
    EXPECT_EQ(SystemConfig::getTrackingHost(), "127.0.0.1:8080");
    EXPECT_EQ(SystemConfig::getReachabilityHost(), "127.0.0.1");
    EXPECT_EQ(SystemConfig::configFilePath(), home() + "/Library/Application Support/config.json");
}

TEST_F(SystemConfigTest, ConfigFileThenEnvironmentThenTestOverride) {
    writeConfig(R"({"apiBase":"http://127.0.0.1:9001","payBase":"http://127.0.0.1:9002/pay",)"
                R"("webBase":"http://127.0.0.1:9003/","imageHost":"http://127.0.0.1:9004/img/",)"
                R"("trackingHost":"127.0.0.1:9005","reachabilityHost":"localhost"})");
    EXPECT_EQ(SystemConfig::getWebServiceUrlBase(), "http://127.0.0.1:9001/");
    EXPECT_EQ(SystemConfig::getPayWebServiceUrlBase(), "http://127.0.0.1:9002/pay/");
    EXPECT_EQ(SystemConfig::getWebSiteBase(), "http://127.0.0.1:9003");
    EXPECT_EQ(SystemConfig::getImageHost(), "127.0.0.1:9004");
    EXPECT_EQ(SystemConfig::getTrackingHost(), "127.0.0.1:9005");
    EXPECT_EQ(SystemConfig::getReachabilityHost(), "localhost");

    // The environment wins key by key: the pay base has no variable here and still comes from the
    // file.
    ScopedEnv api(SystemConfig::kApiBaseEnv, "http://127.0.0.1:9101/");
    ScopedEnv reach(SystemConfig::kReachabilityHostEnv, "127.0.0.2");
    EXPECT_EQ(SystemConfig::getWebServiceUrlBase(), "http://127.0.0.1:9101/");
    EXPECT_EQ(SystemConfig::getReachabilityHost(), "127.0.0.2");
    EXPECT_EQ(SystemConfig::getPayWebServiceUrlBase(), "http://127.0.0.1:9002/pay/");

    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, "http://127.0.0.1:9201/v/");
    EXPECT_EQ(SystemConfig::getWebServiceUrlBase(), "http://127.0.0.1:9201/v/");
    // Passing nullopt takes the override away, and the environment value on port 9101 shows again.
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, std::nullopt);
    EXPECT_EQ(SystemConfig::getWebServiceUrlBase(), "http://127.0.0.1:9101/");
}

TEST_F(SystemConfigTest, UnsetAddressesFollowTheApiBase) {
    ScopedEnv api(SystemConfig::kApiBaseEnv, "http://127.0.0.1:4321/");
    EXPECT_EQ(SystemConfig::getPayWebServiceUrlBase(), "http://127.0.0.1:4321/");
    EXPECT_EQ(SystemConfig::getWebSiteBase(), "http://127.0.0.1:4321");
    EXPECT_EQ(SystemConfig::getImageHost(), "127.0.0.1:4321");
    EXPECT_EQ(SystemConfig::getReachabilityHost(), "127.0.0.1");
}

TEST_F(SystemConfigTest, AChangedFileIsReadAgainAndABadOneIsIgnored) {
    writeConfig(R"({"apiBase":"http://127.0.0.1:1111/"})");
    EXPECT_EQ(SystemConfig::getWebServiceUrlBase(), "http://127.0.0.1:1111/");
    // The new port has one digit more, so the file changes in size even if both writes get the
    // same timestamp.
    writeConfig(R"({"apiBase":"http://127.0.0.1:22222/"})");
    EXPECT_EQ(SystemConfig::getWebServiceUrlBase(), "http://127.0.0.1:22222/");

    // Text that isn't JSON, a top-level array, a number where text is expected and an empty text.
    // Each has to lead back to the default port 8080, not to the 22222 read before.
    const char* bad[] = {"not json", "[1,2]", R"({"apiBase":5})", R"({"apiBase":""})"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        platform::LogCapture log;
        writeConfig(text);
        EXPECT_EQ(SystemConfig::getWebServiceUrlBase(), "http://127.0.0.1:8080/");
    }
    // A new sandbox has its own file.
    writeConfig(R"({"apiBase":"http://127.0.0.1:3333/"})");
    EXPECT_EQ(SystemConfig::getWebServiceUrlBase(), "http://127.0.0.1:3333/");
    // The config path follows the sandbox root. Nothing was written under the new root, so the
    // defaults return; it lies inside dir_, so TearDown removes it as well.
    platform::Sandbox::setRoot(dir_ + "/other");
    EXPECT_EQ(SystemConfig::getWebServiceUrlBase(), "http://127.0.0.1:8080/");
}

TEST_F(SystemConfigTest, VersionsComeFromThePackage) {
    // Compared with the bundle, not with literals, so a new release doesn't break the test.
    EXPECT_EQ(SystemConfig::buildVersion(), platform::Bundle::buildVersion());
    EXPECT_EQ(SystemConfig::getWebServiceVersion(), SystemConfig::buildVersion());
    EXPECT_EQ(SystemConfig::appVersion(), platform::Bundle::shortVersion());
    EXPECT_EQ(SystemConfig::getComicCacheMaxCount(), 10);
    EXPECT_EQ(SystemConfig::getMaxBookshelfCapacity(), 600);
    EXPECT_EQ(SystemConfig::getMaxBookTmpshelfCapacity(), 10);
    EXPECT_EQ(SystemConfig::getMaxReadInfoCapacity(), 30);
}

TEST_F(SystemConfigTest, DeviceNames) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"i386", "Simulator"},        {"iPod4,1", "iPod Touch"},  {"iPhone2,1", "iPhone"},
        {"iPad3,4", "iPad"},          {"iPad2,1", "iPad 2"},      {"iPad4,5", "iPad Mini"},
        {"iPad4,2", "iPad Air"},      {"iPhone3,3", "iPhone 4"},  {"iPhone4,1", "iPhone 4S"},
        {"iPhone5,2", "iPhone 5"},    {"iPhone5,4", "iPhone 5c"}, {"iPhone6,2", "iPhone 5s"},
        {"iPhone7,1", "iPhone 6 Plus"}, {"iPhone7,2", "iPhone 6"},
        // Later models of a known family, and machines of none.
        {"iPhone9,3", "iPhone"},      {"iPad6,7", "iPad"},        {"iPod7,1", "iPod Touch"},
        {"x86_64", std::nullopt},     {"", std::nullopt},
    };
    for (const auto& [machine, name] : cases) EXPECT_EQ(SystemConfig::deviceNameForMachine(machine), name) << machine;
    // The identifier now comes from platform::Device. iPhone6,1 isn't in the table above but
    // shares its name with iPhone6,2.
    platform::Device::setMachineIdentifier("iPhone6,1");
    EXPECT_EQ(SystemConfig::deviceName(), "iPhone 5s");
}

}  // namespace
