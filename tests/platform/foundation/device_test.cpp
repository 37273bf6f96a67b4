/*
 * Checks the facts Device reports about the machine, the two identifiers it stores in the sandbox,
 * and its reading of network hardware addresses. Device keeps its state for the process, so the
 * fixture gives each test a fresh sandbox and then resets it. The identifiers are made on the
 * first request and saved to files below the sandbox library. Resetting without changing the root
 * therefore imitates a new launch, while changing the root imitates another installation.
 */
#include "platform/foundation/Device.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"

using platform::Device;
using platform::Sandbox;
namespace files = platform::files;

namespace {

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kuv-device-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        Sandbox::setRoot(dir_ + "/home");
        Device::reset();
    }
    void TearDown() override {
        // Facts set by a test, such as the model or screen size, belong to the process and would
        // otherwise show up in the next test.
        Device::reset();
        files::removeAll(dir_);
    }
    std::string dir_;
};

bool isUpperUuid(const std::string& s) {
    // Accepts five groups of 8, 4, 4, 4 and 12 hex digits, in upper case only. The expression is
    // static because building it is costly compared with matching.
    static const std::regex re("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    return std::regex_match(s, re);
}

TEST_F(DeviceTest, DefaultsAndSettableFacts) {
    struct utsname u;
    ASSERT_EQ(::uname(&u), 0);
    // gethostname may leave a cut-off name without an end mark. Zeroing the buffer and offering
    // one byte less keeps the last byte zero.
    char host[256] = {0};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);

    EXPECT_EQ(Device::systemVersion(), "7.0");
    EXPECT_EQ(Device::model(), "Linux");
    EXPECT_EQ(Device::machineIdentifier(), u.machine);
    EXPECT_EQ(Device::name(), host);
    EXPECT_EQ(Device::screenWidth(), 320);
    EXPECT_EQ(Device::screenHeight(), 568);
    EXPECT_EQ(Device::screenScale(), 2);

    Device::setSystemVersion("5.0.1");
    Device::setModel("iPhone");
    Device::setMachineIdentifier("iPhone6,2");
    Device::setName("Reader's phone");
    Device::setScreenSize(375, 667);
    // The refused pair must change neither side: 375 and 667 are still expected below.
    Device::setScreenSize(-1, 0);  // ignored
    Device::setScreenScale(3);
    EXPECT_EQ(Device::systemVersion(), "5.0.1");
    EXPECT_EQ(Device::model(), "iPhone");
    EXPECT_EQ(Device::machineIdentifier(), "iPhone6,2");
    EXPECT_EQ(Device::name(), "Reader's phone");
    EXPECT_EQ(Device::screenWidth(), 375);
    EXPECT_EQ(Device::screenHeight(), 667);
    EXPECT_EQ(Device::screenScale(), 3);

    Device::reset();
    EXPECT_EQ(Device::systemVersion(), "7.0");
    EXPECT_EQ(Device::screenWidth(), 320);
}

TEST_F(DeviceTest, IdentifiersStayTheSameAcrossAReopen) {
    std::string id = Device::persistentIdentifier();
    std::string vendor = Device::identifierForVendor();
    EXPECT_TRUE(isUpperUuid(id)) << id;
    EXPECT_TRUE(isUpperUuid(vendor)) << vendor;
    EXPECT_NE(id, vendor);
    EXPECT_EQ(Device::persistentIdentifier(), id);

    Device::reset();  // as a new process: read back from the sandbox
    EXPECT_EQ(Device::persistentIdentifier(), id);
    EXPECT_EQ(Device::identifierForVendor(), vendor);

    // Another sandbox is another installation.
    Sandbox::setRoot(dir_ + "/other");
    std::string otherId = Device::persistentIdentifier();
    EXPECT_NE(otherId, id);
    // Back in the first sandbox the first identifier must return, so one remembered for another
    // root may not be reused.
    Sandbox::setRoot(dir_ + "/home");
    EXPECT_EQ(Device::persistentIdentifier(), id);
}

// A damaged identifier file (of either identifier) is replaced by a new identifier, what it held kept
// beside first, not written over, and noted as a file of ours found damaged.
TEST_F(DeviceTest, ADamagedIdentifierFileIsKeptBesideAndReplaced) {
    struct Case {
        const char* name;
        // A plain function pointer lets both identifiers go through the same steps.
        std::string (*identifier)();
    };
    for (const Case& c : {Case{".device-identifier", &Device::persistentIdentifier},
                          Case{".vendor-identifier", &Device::identifierForVendor}}) {
        SCOPED_TRACE(c.name);
        platform::damagedfiles::resetForTests();
        std::string file = files::join(Sandbox::library(), c.name);
        ASSERT_TRUE(files::writeAtomic(file, "not an identifier"));
        // SetUp has reset Device and this test has not asked for this identifier yet, so the call
        // has to go to the damaged file.
        std::string id = c.identifier();
        EXPECT_TRUE(isUpperUuid(id)) << id;
        EXPECT_EQ(files::read(file), id + "\n");
        EXPECT_EQ(files::read(file + platform::damagedfiles::kSuffix), std::optional<std::string>("not an identifier"));
        EXPECT_EQ(platform::damagedfiles::takeKeptThisRun(), std::vector<std::string>{file});
    }
}

TEST_F(DeviceTest, ConcurrentFirstCallsAgreeOnOneIdentifier) {
    std::vector<std::string> seen(6);
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector never changes size, so no lock is
    // needed. If two first calls each made an identifier, the set below would hold more than one.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = Device::persistentIdentifier(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(DeviceTest, HardwareAddressOfANamedInterface) {
    std::string net = dir_ + "/net";
    // Only six pairs of hex digits count as an address, returned in upper case. The five pairs of
    // tun0 and the twenty of ib0 both give an empty text, while the all-zero loopback address
    // passes unchanged.
    struct Case {
        const char* name;
        const char* contents;  // null: no interface folder
        const char* expected;
    } cases[] = {
        {"en0", "a4:5e:60:0b:c1:2f\n", "A4:5E:60:0B:C1:2F"},
        {"lo", "00:00:00:00:00:00\n", "00:00:00:00:00:00"},
        {"wlan0", "", ""},
        {"tun0", "a4:5e:60:0b:c1\n", ""},
        {"ib0", "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0f:ba:9e\n", ""},
        {"eth9", nullptr, ""},
    };
    for (const auto& c : cases) {
        if (!c.contents) continue;
        ASSERT_TRUE(files::makeDirectories(net + "/" + c.name));
        ASSERT_TRUE(files::writeAtomic(net + "/" + c.name + "/address", c.contents));
    }
    Device::setNetRootForTests(net);
    for (const auto& c : cases) EXPECT_EQ(Device::hardwareAddress(c.name), c.expected) << c.name;
    EXPECT_EQ(Device::hardwareAddress(""), "");
    // Joined to the net root, this name would lead back to the real en0 folder with a valid
    // address. An empty answer thus shows that the name was refused, not merely not found.
    EXPECT_EQ(Device::hardwareAddress("../net/en0"), "");

    // The system's own list: an address, when there is one, has the same form.
    Device::setNetRootForTests("");
    // Some systems and containers do not offer this file, so the check applies only where it
    // exists.
    if (files::exists("/sys/class/net/lo/address")) {
        EXPECT_EQ(Device::hardwareAddress("lo"), "00:00:00:00:00:00");
    }
    EXPECT_EQ(Device::hardwareAddress("no-such-interface0"), "");
}

}  // namespace
