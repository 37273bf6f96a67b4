#pragma once
// What the end-to-end suites share: one sample service process per suite, the configuration pointed
// at it for every case, and a background send waited for on the run loop.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <string>

#include "class/reader/ReadComicManager.h"
#include "class/service/SystemConfig.h"
#include "class/service/HttpBaseService.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/store/ShelfSession.h"
#include "platform/foundation/RunLoop.h"
#include "tests/class/common/StateTestSupport.h"
#include "tests/tools/sample-service/ServiceProcess.h"

namespace e2e {

// Sends in the background and runs the loop until the one report (10 s at most); true when it came
// without a transport error. A request given no login goes for the login in use, as a screen gives it.
inline bool sendAndWait(const std::shared_ptr<HttpBaseService>& request) {
    class Waiter : public HttpBaseServiceDelegate {
    public:
        int calls = 0;
        bool failed = false;
        void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                                  const std::optional<platform::HttpError>& error) override {
            ++calls;
            failed = failed || error.has_value();
        }
    };
    auto waiter = std::make_shared<Waiter>();
    if (request->login() == Login()) request->setLogin(loginInUse());
    request->asynchronousRequestWithDelegate(waiter);
    platform::RunLoop::main().runUntil([&] { return waiter->calls > 0; }, 10.0);
    return waiter->calls == 1 && !waiter->failed;
}

// A suite whose cases talk to one sample service started for the suite; the API and web base addresses
// point at it in every case.
class SampleServiceSuite : public StateTest {
protected:
    static void SetUpTestSuite() { service_ = new kuvtest::ServiceProcess(); }
    static void TearDownTestSuite() {
        if (service_->stopWith(SIGTERM, 300) == -1) service_->stopWith(SIGKILL);
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override {
        StateTest::SetUp();
        ASSERT_TRUE(service_->started());
        // As in a new process: no chapter was read offline before, so no "back online" notice covers the screen.
        ReadComicManager::setWasOfflineForTests(false);
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service_->baseUrl());
        // The sample service is the web site too; its address has no trailing slash there.
        std::string web = service_->baseUrl();
        if (!web.empty() && web.back() == '/') web.pop_back();
        SystemConfig::setOverrideForTests(SystemConfig::kWebBaseEnv, web);
    }
    static inline kuvtest::ServiceProcess* service_ = nullptr;
};

}  // namespace e2e
