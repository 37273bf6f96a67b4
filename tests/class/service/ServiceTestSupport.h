#pragma once
// The set-up every request test shares: a fake service on 127.0.0.1 that the API base points at, a
// fresh sandbox of its own, and the process-wide state reset before and after each case.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "class/common/AppGlobalData.h"
#include "class/common/SystemConfig.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "tests/support/FakeService.h"

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::main().bindToCurrentThread();
        platform::RunLoop::main().reset();
        platform::Reachability::clearForcedStatus();
        platform::Device::reset();
        char tmpl[] = "/tmp/kuv-service-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        platform::Sandbox::setRoot(root_);
        SystemConfig::resetForTests();
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service.baseURL() + "/");
        AppGlobalData::resetForTests();
    }

    // Transfers and the cache writes on the global queues end before the sandbox goes.
    void TearDown() override {
        platform::HttpClient::waitUntilIdle(5.0);
        platform::waitForPoolIdle();
        platform::RunLoop::main().reset();
        AppGlobalData::resetForTests();
        SystemConfig::resetForTests();
        platform::Device::reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    kuvtest::FakeService service;
    std::string root_;
};
