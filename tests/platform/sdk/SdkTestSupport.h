#pragma once
// Common set-up of the SDK stand-in tests: the main run loop on this thread, a sandbox of the test's
// own, every stand-in back to its defaults.
#include <gtest/gtest.h>

#include <string>

namespace sdktest {

class SdkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the main loop until pred holds (2 s at most).
    static bool runUntil(const std::function<bool()>& pred, double timeout = 2.0);
    // Runs whatever is queued on the main loop now, repeatedly, until nothing more is queued.
    static void drain();
    std::string root_;
};

}  // namespace sdktest
