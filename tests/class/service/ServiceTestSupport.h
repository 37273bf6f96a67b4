#pragma once
// The set-up every request test shares: a fake service on 127.0.0.1 that the API base points at, a
// fresh sandbox of its own, and the process-wide state reset before and after each case.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "class/common/AppGlobalData.h"
#include "class/common/LowerHooks.h"
#include "class/service/SystemConfig.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "class/service/HttpBaseService.h"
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
        // As the launch does: the requests reach the session (made on first use).
        installLowerHooks();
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

    // Sends the request in the background and runs the main loop until its one report; answers the
    // transport error, if any.
    std::optional<platform::HttpError> sendInBackground(const std::shared_ptr<HttpBaseService>& request) {
        struct Waiter : HttpBaseServiceDelegate {
            int calls = 0;
            std::optional<platform::HttpError> error;
            void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                                      const std::optional<platform::HttpError>& e) override {
                ++calls;
                error = e;
            }
        };
        auto waiter = std::make_shared<Waiter>();
        request->asynchronousRequestWithDelegate(waiter);
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return waiter->calls == 1; }, 5.0));
        return waiter->error;
    }

    kuvtest::FakeService service;
    std::string root_;
};
