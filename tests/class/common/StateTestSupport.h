#pragma once
// A fresh sandbox per test case and the shared objects of the state layer made again from it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "class/common/AppGlobalData.h"
#include "class/common/LowerHooks.h"
#include "class/service/SystemConfig.h"
#include "class/common/UserConfig.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/Application.h"

class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kuv-state-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        platform::Sandbox::setRoot(dir_ + "/home");
        platform::RunLoop::main().bindToCurrentThread();
        resetShared();
        // As the launch does: the store and the request layer reach the session and the alerts.
        installLowerHooks();
    }
    void TearDown() override {
        // Jobs of the state layer (the reminder, the resource read) finish before the sandbox goes.
        platform::waitForPoolIdle();
        resetShared();
        platform::files::removeAll(dir_);
    }
    static void resetShared() {
        AppGlobalData::resetForTests();
        UserConfig::resetForTests();
        SystemConfig::resetForTests();
        platform::Device::reset();
        platform::Reachability::clearForcedStatus();
        platform::UserDefaults::standard().reloadForTests();
        platform::RunLoop::main().reset();
        platform::Application::sharedApplication().reset();
    }
    // As a new process would find the sandbox.
    static void relaunch() {
        platform::waitForPoolIdle();
        platform::KeptWrites::resetForTests();  // what was kept in memory goes with the process
        AppGlobalData::resetForTests();
        UserConfig::resetForTests();
        platform::UserDefaults::standard().reloadForTests();
    }
    std::string home() const { return dir_ + "/home"; }
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return 0;
        return st.st_mode & 07777;
    }
    // Runs `write` while no file may grow past one kilobyte: a disk that fills up part-way.
    static bool withFileSizeLimit(const std::function<bool()>& write) {
        struct rlimit old {};
        if (::getrlimit(RLIMIT_FSIZE, &old) != 0) return write();
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
        bool ok = write();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        return ok;
    }
    std::string dir_;
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};
