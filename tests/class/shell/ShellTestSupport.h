/*
 * Runs each test case against a temporary directory and a local fake HTTP service, and plays
 * several program starts inside one real process. SetUp points the sandbox and SystemConfig at
 * these before resetting the shared objects, so that a later launch works from test paths and
 * addresses. A relaunch ends the old run, resets the shared objects and launches again, in that
 * order, while the directory and the fake service stay the same throughout the case. TearDown goes
 * through the same ending before it destroys the service and removes the directory.
 */
#pragma once
// A fresh sandbox and a fake service per test case, and launches of AppDelegate as new processes
// would run them (the shared objects made again from the sandbox between launches).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <functional>
#include <set>
#include <string>

#include "class/common/AppGlobalData.h"
#include "class/service/SystemConfig.h"
#include "class/common/UserConfig.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/shell/AppDelegate.h"
#include "class/store/ComicCache.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/sdk/SdkReset.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusBarNotice.h"
#include "platform/uikit/Window.h"
#include "tests/support/FakeService.h"

class ShellTest : public ::testing::Test {
protected:
    static constexpr const char* kVersionPath = "/v3/app/ios/phone/version/newVersion";
    static constexpr const char* kAutoLoginPath = "/v3/app/ios/phone/member/autologin";
    static constexpr const char* kLaunchAdPath = "/v3/app/ios/phone/ad/launcher";

    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kuv-shell-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        platform::RunLoop::main().bindToCurrentThread();
        platform::RunLoop::main().reset();
        platform::Sandbox::setRoot(home());
        platform::Screen::mainScreen().reset();
        platform::Device::reset();
        platform::Reachability::clearForcedStatus();
        fake_ = std::make_unique<kuvtest::FakeService>();
        fake_->on("GET", kVersionPath, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":{}}})"));
        fake_->on("GET", kAutoLoginPath, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":{}}})"));
        fake_->on("GET", kLaunchAdPath, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":-1,"message":"none"}})"));
        fake_->onPrefix("GET", "/ping/", kuvtest::Reply::text("ok"));
        // The reset comes before the overrides, and the fake service before both, because its base
        // URL supplies their values.
        SystemConfig::resetForTests();
        const std::string base = fake_->baseURL();
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, base + "/");
        SystemConfig::setOverrideForTests(SystemConfig::kPayBaseEnv, base + "/");
        SystemConfig::setOverrideForTests(SystemConfig::kWebBaseEnv, base);
        SystemConfig::setOverrideForTests(SystemConfig::kTrackingHostEnv, base.substr(std::string("http://").size()));
        SystemConfig::setOverrideForTests(SystemConfig::kReachabilityHostEnv, "127.0.0.1");
        // Comes last so that the defaults are reloaded with the sandbox root already set to this
        // case's directory.
        newProcess();
    }

    void TearDown() override {
        // Runs while the fake service still exists, so requests in progress can be answered before
        // it is destroyed.
        endProcess();
        newProcess();
        fake_.reset();
        SystemConfig::resetForTests();
        platform::RunLoop::main().useRealClock();
        platform::RunLoop::main().reset();
        platform::files::removeAll(dir_);
    }

    // The process ends: the delegate, its windows and what it left running go.
    void endProcess() {
        platform::Application::sharedApplication().reset();
        platform::AlertView::dismissAll();
        platform::StatusBarNotice::shared()->reset();
        platform::Window::resetAll();
        // Pool work may start requests, and either may post to the main loop, so the loop is
        // drained last. A block left there would run in the next launch.
        platform::waitForPoolIdle();
        platform::HttpClient::waitUntilIdle(5);
        platform::RunLoop::main().runPending();
    }

    // A new process finds only the sandbox.
    static void newProcess() {
        // Pool tasks must finish first, or one could use a shared object while it is being reset.
        platform::waitForPoolIdle();
        platform::KeptWrites::resetForTests();  // what was kept in memory goes with the process
        AppGlobalData::resetForTests();
        UserConfig::resetForTests();
        DownloadManagerTwo::resetForTests();
        ComicCache::resetForTests();  // its directories are made again on first use
        PersistenceManager::resetDatabaseManagerForTests();  // the store is opened again by the launch
        platform::damagedfiles::resetForTests();  // what the last process found damaged was told by it
        platform::UserDefaults::standard().reloadForTests();
        platform::resetSdkStandIns();
    }

    template <class Delegate = AppDelegate>
    std::shared_ptr<Delegate> launch(const platform::Value& options = platform::Value::map()) {
        auto delegate = std::make_shared<Delegate>();
        // EXPECT, not ASSERT, because the function returns a value; after a failed launch the test
        // still gets its delegate and goes on.
        EXPECT_TRUE(platform::Application::sharedApplication().launch(delegate, options));
        return delegate;
    }

    // As the next start of the program.
    template <class Delegate = AppDelegate>
    std::shared_ptr<Delegate> relaunch(const platform::Value& options = platform::Value::map()) {
        endProcess();
        newProcess();
        // Delegate appears in no parameter, so it must be named here; a plain launch(options)
        // would start AppDelegate instead of the caller's type.
        return launch<Delegate>(options);
    }

    // Matches the whole path exactly and counts from SetUp on, across relaunches, so a test of one
    // launch should compare the counts before and after it.
    size_t requestsTo(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : fake_->requests())
            if (r.path == path) ++n;
        return n;
    }

    // Every directory under root, as paths relative to it.
    static std::set<std::string> directoriesUnder(const std::string& root) {
        std::set<std::string> out;
        // A std::function, since the lambda has to call itself by name through its reference
        // capture.
        std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& dir,
                                                                              const std::string& rel) {
            for (const auto& item : platform::files::list(dir)) {
                if (!item.isDirectory) continue;
                // The empty rel at the top avoids a leading slash: a directory b inside a gives
                // the entries "a" and "a/b".
                std::string r = rel.empty() ? item.name : rel + "/" + item.name;
                out.insert(r);
                walk(item.path, r);
            }
        };
        walk(root, "");
        return out;
    }

    // A child of dir_, so removing dir_ in TearDown takes the sandbox and anything a test put
    // beside it.
    std::string home() const { return dir_ + "/home"; }
    std::string dir_;
    std::unique_ptr<kuvtest::FakeService> fake_;
};
