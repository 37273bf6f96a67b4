/*
 * Gives each SDK test an emptied real-time main loop and a new temporary directory as its sandbox,
 * deleted again afterwards.
 */
#include "SdkTestSupport.h"

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/SdkReset.h"

namespace sdktest {

void SdkTest::SetUp() {
    auto& loop = platform::RunLoop::main();
    loop.bindToCurrentThread();
    loop.useRealClock();
    loop.reset();
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/kuv-sdk-test-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    ASSERT_NE(dir, nullptr);
    root_ = dir;
    platform::Sandbox::setRoot(root_);
    platform::resetSdkStandIns();
}

void SdkTest::TearDown() {
    platform::resetSdkStandIns();
    platform::RunLoop::main().reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

bool SdkTest::runUntil(const std::function<bool()>& pred, double timeout) {
    return platform::RunLoop::main().runUntil(pred, timeout);
}

void SdkTest::drain() {
    // The limit of 100 rounds keeps work that queues itself again from hanging a test.
    for (int i = 0; i < 100 && platform::RunLoop::main().runPending() > 0; ++i) {
    }
}

}  // namespace sdktest
