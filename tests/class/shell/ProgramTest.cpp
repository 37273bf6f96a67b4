// The kuv program: its options and a headless run against the fake service.
#ifdef KUV_PROGRAM
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "class/model/AppStatus.h"
#include "platform/media/Image.h"
#include "tests/class/shell/ShellTestSupport.h"

using namespace platform;

namespace {

class ProgramTest : public ShellTest {
protected:
    struct Run {
        int status = -1;
        std::string out, err;
    };
    // The shell command running the program with the arguments (already quoted for the shell) and the
    // service's addresses.
    std::string command(const std::string& args) {
        const std::string base = fake_->baseURL();
        const std::string hostport = base.substr(std::string("http://").size());
        const std::string out = dir_ + "/out.txt", err = dir_ + "/err.txt";
        return "KUV_API_BASE='" + base + "/' KUV_PAY_BASE='" + base + "/' KUV_WEB_BASE='" + base +
               "' KUV_TRACKING_HOST='" + hostport + "' KUV_IMAGE_HOST='" + hostport +
               "' KUV_REACHABILITY_HOST=127.0.0.1 KUV_HOME='" + dir_ + "/unused' exec '" KUV_PROGRAM "' " + args +
               " >'" + out + "' 2>'" + err + "' </dev/null";
    }
    Run run(const std::string& args) {
        const std::string out = dir_ + "/out.txt", err = dir_ + "/err.txt";
        const std::string command = this->command(args);
        Run r;
        int raw = std::system(command.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = files::read(out).value_or("");
        r.err = files::read(err).value_or("");
        return r;
    }
};

TEST_F(ProgramTest, BadOptionsGetAClearMessageAndStatusTwo) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"--bogus", "unknown option \"--bogus\""},
        {"--exit-after", "--exit-after needs a number of seconds"},
        {"--exit-after soon", "--exit-after needs a number of seconds, not \"soon\""},
        {"--exit-after -1", "--exit-after needs a number of seconds"},
        {"--snapshot-after later", "--snapshot-after needs a number of seconds, not \"later\""},
        {"--home", "--home needs a directory"},
        {"--snapshot ''", "--snapshot needs a file name"},
        {"stray", "unknown option \"stray\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: kuv"), std::string::npos);
    }
    EXPECT_EQ(requestsTo(kVersionPath), 0u);  // nothing was launched
}

TEST_F(ProgramTest, HelpSaysHowToRunIt) {
    auto r = run("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--home DIR", "--snapshot FILE", "--snapshot-after SECONDS", "--exit-after SECONDS", "--help"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST_F(ProgramTest, HeadlessLaunchesWriteTheirSnapshotAndCountThemselves) {
    const std::string sandbox = dir_ + "/program-home";
    const std::string picture = dir_ + "/first.png";
    auto first = run("--home '" + sandbox + "' --snapshot '" + picture + "' --exit-after 1.5");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("snapshot written to " + picture), std::string::npos) << first.out;
    EXPECT_NE(first.err.find("launch 1"), std::string::npos) << first.err;
    auto image = Image::fromFile(picture);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), int(Screen::mainScreen().bounds().width() * Screen::mainScreen().scale()));
    EXPECT_EQ(requestsTo(kVersionPath), 1u);
    EXPECT_EQ(requestsTo(kLaunchAdPath), 0u);

    // An exit before the launch settles still leaves its picture.
    const std::string early = dir_ + "/second.png";
    auto second = run("--home='" + sandbox + "' --snapshot='" + early + "' --exit-after=0.2");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("launch 2"), std::string::npos) << second.err;
    EXPECT_NE(Image::fromFile(early), nullptr);
    EXPECT_EQ(requestsTo(kLaunchAdPath), 1u);

    Sandbox::setRoot(sandbox);
    auto stored = AppGlobalData::loadAppStatus();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->appOpenCount(), 2);
}

// A polite stop while the server holds every reply half sent: the program ends by itself (status 0)
// without waiting for the server, and what its launch stored reads back whole.
TEST_F(ProgramTest, AStopWhileTheServerHoldsTheRepliesEndsTheRunAndKeepsWhatWasStored) {
    for (const char* path : {kVersionPath, kAutoLoginPath, kLaunchAdPath})
        fake_->on("GET", path, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1}})").stallAfter(4));
    const std::string sandbox = dir_ + "/stopped-home";
    const std::string shell = command("--headless --home '" + sandbox + "' --exit-after 60");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    auto ended = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
    // Stopped once the launch is over, with a request held by the server.
    const bool held = RunLoop::main().runUntil(
        [&] {
            return requestsTo(kVersionPath) > 0 &&
                   files::read(dir_ + "/err.txt").value_or("").find("kuv: launch 1") != std::string::npos;
        },
        20);
    kill(pid, SIGTERM);
    const bool gone = RunLoop::main().runUntil(ended, 20);
    if (!gone) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(held);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    Sandbox::setRoot(sandbox);
    auto stored = AppGlobalData::loadAppStatus();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->appOpenCount(), 1);
}

}  // namespace
#endif
