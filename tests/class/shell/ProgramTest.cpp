// The kuv program: its options and a headless run against the fake service.
#ifdef KUV_PROGRAM
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "class/model/AppStatus.h"
#include "platform/foundation/AtomicTemporary.h"
#include "platform/foundation/SingleClient.h"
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
    std::string command(const std::string& args, const std::string& tag = "") {
        const std::string base = fake_->baseURL();
        const std::string hostport = base.substr(std::string("http://").size());
        const std::string out = dir_ + "/out" + tag + ".txt", err = dir_ + "/err" + tag + ".txt";
        return "KUV_API_BASE='" + base + "/' KUV_PAY_BASE='" + base + "/' KUV_WEB_BASE='" + base +
               "' KUV_TRACKING_HOST='" + hostport + "' KUV_IMAGE_HOST='" + hostport +
               "' KUV_REACHABILITY_HOST=127.0.0.1 KUV_HOME='" + dir_ + "/unused' exec '" KUV_PROGRAM "' " + args +
               " >'" + out + "' 2>'" + err + "' </dev/null";
    }
    Run run(const std::string& args, const std::string& tag = "") {
        const std::string out = dir_ + "/out" + tag + ".txt", err = dir_ + "/err" + tag + ".txt";
        const std::string command = this->command(args, tag);
        Run r;
        int raw = std::system(command.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = files::read(out).value_or("");
        r.err = files::read(err).value_or("");
        return r;
    }
    // Starts the program in the background; answers its id once its launch is over.
    pid_t startUntilLaunched(const std::string& args, const std::string& tag) {
        const std::string shell = command(args, tag);
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        RunLoop::main().runUntil(
            [&] { return files::read(dir_ + "/err" + tag + ".txt").value_or("").find("kuv: launch ") != std::string::npos; },
            60);
        return pid;
    }
    // Whether a background run's main loop answers: SIGUSR1 asks it for the texts on screen, which it
    // writes from its loop; asked twice, the second ask comes after the loop's first turn.
    bool loopAnswers(pid_t pid, const std::string& tag) {
        auto answers = [&] {
            const std::string err = files::read(dir_ + "/err" + tag + ".txt").value_or("");
            size_t n = 0;
            for (size_t at = err.find("kuv: texts end"); at != std::string::npos; at = err.find("kuv: texts end", at + 1)) ++n;
            return n;
        };
        const size_t before = answers();
        for (size_t ask = 1; ask <= 2; ++ask) {
            kill(pid, SIGUSR1);
            if (!RunLoop::main().runUntil([&] { return answers() >= before + ask; }, 60)) return false;
        }
        return true;
    }
    // Root passes every permission check by its capabilities: a start meant to meet one runs as root
    // without them (kept out of what the program it runs may have), so it still reaches the build tree
    // wherever that lies. Called in a child before it runs anything.
    static bool withoutPermissionOverrides() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0) return false;
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            // Out of what this process may use now, and of what a program it runs is given.
            if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
            const uint32_t bit = 1u << (cap % 32);
            data[cap / 32].effective &= ~bit;
            data[cap / 32].permitted &= ~bit;
            data[cap / 32].inheritable &= ~bit;
        }
        return ::syscall(SYS_capset, &header, data) == 0;
    }
    // Starts the program as the user, or as root without its permission overrides (`meetsPermissions`):
    // its output files are made first, open to it.
    pid_t startAs(uid_t uid, const std::string& args, const std::string& tag, bool meetsPermissions = false) {
        for (const char* kind : {"/out", "/err"}) {
            const std::string path = dir_ + kind + tag + ".txt";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::fchmod(fd, 0666);
                ::close(fd);
            }
        }
        ::chmod(dir_.c_str(), 0711);
        const std::string shell = command(args, tag);
        const pid_t pid = fork();
        if (pid == 0) {
            if (uid != ::getuid() && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) _exit(126);
            if (meetsPermissions && ::getuid() == 0 && !withoutPermissionOverrides()) _exit(126);
            execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }
    // Waits for a run to end by itself; answers its status (-1 when it had to be killed).
    int waitForEnd(pid_t pid) {
        int status = -1;
        if (!RunLoop::main().runUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return status;
    }
    std::string errOf(const std::string& tag) const { return files::read(dir_ + "/err" + tag + ".txt").value_or(""); }
    // Ends a background run by a signal; answers its status (-1 when it had to be killed).
    int end(pid_t pid, int signal) {
        kill(pid, signal);
        return waitForEnd(pid);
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

// The launch sweeps what a killed run left of its own saves, and nothing else: not another program's
// hidden files in the sandbox, and nothing reached through a symbolic link (a folder outside the sandbox
// linked from the caches).
TEST_F(ProgramTest, TheLaunchSweepsOnlyItsOwnLeftoversAndFollowsNoLink) {
    const std::string sandbox = dir_ + "/swept-home", outside = dir_ + "/outside";
    const std::string own = std::string(files::kTemporaryPrefix);
    ASSERT_TRUE(files::makeDirectories(sandbox + "/Library/Caches"));
    ASSERT_TRUE(files::makeDirectories(outside + "/sub"));
    ASSERT_EQ(symlink(outside.c_str(), (sandbox + "/Library/Caches/linked").c_str()), 0);
    struct Case {
        std::string path;
        bool removed;
    } cases[] = {
        {sandbox + "/Documents/comics/7/" + own + "a1B2c3", true},
        {sandbox + "/Library/Preferences/" + own + "zzzzzz", true},
        {sandbox + "/tmp/" + own + "000000", true},
        {sandbox + "/.bashrc.backup", false},
        {sandbox + "/Documents/.notes.txt.a1B2c3", false},
        {sandbox + "/Library/Caches/.cache.db.Q9w8e7", false},
        {outside + "/" + own + "a1B2c3", false},
        {outside + "/.report.pdf.x1y2z3", false},
        {outside + "/sub/" + own + "qwerty", false},
    };
    const double hourAgo = platform::now() - 3600;
    for (const auto& c : cases) {
        ASSERT_TRUE(files::makeDirectories(files::deletingLastPathComponent(c.path)));
        ASSERT_TRUE(files::writeAtomic(c.path, "kept?", 0600, false)) << c.path;
        ASSERT_TRUE(files::setModified(c.path, hourAgo));
    }
    // A link bearing a temporary's name, older than the launch, to a file outside that bears one too:
    // the link goes, and what it points at stays.
    const std::string link = sandbox + "/Documents/" + own + "linked", target = outside + "/" + own + "a1B2c3";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const timespec times[2] = {{time_t(hourAgo), 0}, {time_t(hourAgo), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    auto r = run("--headless --home '" + sandbox + "' --exit-after 1.5");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& c : cases) EXPECT_EQ(files::exists(c.path), !c.removed) << c.path;
    struct stat st;
    EXPECT_NE(lstat(link.c_str(), &st), 0);
    EXPECT_EQ(files::read(target), "kept?");
}

// One client per sandbox: a second start while one runs says so and ends without launching or writing
// (the first's launch count stays its own); once the first has ended, by a stop or killed outright,
// the next start is the sandbox's client.
TEST_F(ProgramTest, ASecondStartOnTheSandboxLeavesItToTheRunningClient) {
    const std::string sandbox = dir_ + "/shared-home", other = dir_ + "/other-home";
    const pid_t first = startUntilLaunched("--headless --home '" + sandbox + "' --exit-after 60", "-first");
    ASSERT_NE(files::read(dir_ + "/err-first.txt").value_or("").find("kuv: launch 1"), std::string::npos);
    const size_t versionChecks = requestsTo(kVersionPath);

    auto second = run("--headless --home '" + sandbox + "' --exit-after 1", "-second");
    EXPECT_EQ(second.status, 3) << second.err;
    EXPECT_NE(second.err.find("kuv: the client already runs on the sandbox " + sandbox), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("kuv: launch"), std::string::npos) << second.err;
    EXPECT_EQ(requestsTo(kVersionPath), versionChecks);  // nothing of a launch
    // Another sandbox is another client's.
    auto elsewhere = run("--headless --home '" + other + "' --exit-after 0.5", "-other");
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;

    const int status = end(first, SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Sandbox::setRoot(sandbox);
    ASSERT_NE(AppGlobalData::loadAppStatus(), nullptr);
    EXPECT_EQ(AppGlobalData::loadAppStatus()->appOpenCount(), 1);

    // A client killed outright leaves no lock behind.
    const pid_t killed = startUntilLaunched("--headless --home '" + sandbox + "' --exit-after 60", "-killed");
    EXPECT_NE(files::read(dir_ + "/err-killed.txt").value_or("").find("kuv: launch 2"), std::string::npos);
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    auto after = run("--headless --home '" + sandbox + "' --exit-after 0.5", "-after");
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.err.find("kuv: launch 3"), std::string::npos) << after.err;
}

// The lock's name is the client's own: a link there (to a file outside, or to nothing) or a folder is
// replaced by the lock, never followed, so the sandbox stays guarded: of several starts at once, one
// launches and the others leave it to that one, and nothing outside is touched.
TEST_F(ProgramTest, WhateverStandsAtTheLockStartsStayOneClientPerSandbox) {
    const std::string outside = dir_ + "/outside";
    ASSERT_TRUE(files::makeDirectories(outside));
    ASSERT_TRUE(files::writeAtomic(outside + "/theirs.txt", "the person's own"));
    const std::string lock = std::string("/") + platform::singleclient::kLockName;
    struct Case {
        const char* what;
        std::function<void(const std::string& at)> plant;
    };
    const Case cases[] = {
        {"a link to a file outside", [&](const std::string& at) { ASSERT_EQ(symlink((outside + "/theirs.txt").c_str(), at.c_str()), 0); }},
        {"a link to nothing", [&](const std::string& at) { ASSERT_EQ(symlink((outside + "/none").c_str(), at.c_str()), 0); }},
        {"a folder holding a link outside (set aside with it)", [&](const std::string& at) {
             ASSERT_TRUE(files::makeDirectories(at + "/inner"));
             ASSERT_EQ(symlink(outside.c_str(), (at + "/inner/out").c_str()), 0);
         }},
    };
    constexpr int kStarts = 4;
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sandbox = dir_ + "/planted" + std::to_string(++serial);
        ASSERT_TRUE(files::makeDirectories(sandbox));
        c.plant(sandbox + lock);
        if (HasFatalFailure()) return;
        std::vector<pid_t> pids;
        std::vector<std::string> tags;
        for (int i = 0; i < kStarts; ++i) {
            tags.push_back("-planted" + std::to_string(serial) + "-" + std::to_string(i));
            const std::string shell = command("--headless --home '" + sandbox + "' --exit-after 60", tags.back());
            const pid_t pid = fork();
            if (pid == 0) {
                execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            pids.push_back(pid);
        }
        // The starts that find the client running end by themselves; the one that runs is stopped after.
        std::vector<int> statuses(kStarts, -2);
        auto ended = [&] {
            int n = 0;
            for (int i = 0; i < kStarts; ++i) {
                if (statuses[i] == -2 && waitpid(pids[i], &statuses[i], WNOHANG) != pids[i]) statuses[i] = -2;
                n += statuses[i] != -2;
            }
            return n;
        };
        RunLoop::main().runUntil([&] { return ended() >= kStarts - 1; }, 60);
        int launched = 0, leftToIt = 0;
        for (int i = 0; i < kStarts; ++i) {
            const std::string err = files::read(dir_ + "/err" + tags[i] + ".txt").value_or("");
            EXPECT_EQ(err.find("cannot be locked"), std::string::npos) << err;
            if (statuses[i] == -2) {
                ++launched;
                const std::string log = dir_ + "/err" + tags[i] + ".txt";
                EXPECT_TRUE(RunLoop::main().runUntil(
                    [&] { return files::read(log).value_or("").find("kuv: launch 1") != std::string::npos; }, 60))
                    << files::read(log).value_or("");
                statuses[i] = end(pids[i], SIGTERM);
                EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0) << statuses[i];
            } else if (WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 3) {
                ++leftToIt;
                EXPECT_NE(err.find("kuv: the client already runs on the sandbox"), std::string::npos) << err;
            } else {
                ADD_FAILURE() << "start " << i << " ended with " << statuses[i] << ": " << err;
            }
        }
        EXPECT_EQ(launched, 1);
        EXPECT_EQ(leftToIt, kStarts - 1);
        struct stat st;
        ASSERT_EQ(lstat((sandbox + lock).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(files::read(outside + "/theirs.txt"), "the person's own");
        EXPECT_FALSE(files::exists(outside + "/none"));
        // A folder is kept, with what it holds, beside the lock.
        const std::string aside = sandbox + "/" + platform::singleclient::kSetAsideName;
        const bool folder = std::string(c.what).find("folder") != std::string::npos;
        EXPECT_EQ(lstat((aside + "/inner/out").c_str(), &st) == 0 && S_ISLNK(st.st_mode), folder);
    }
}

// A lock file this user may not write or not even open (left by a start run with sudo, or made
// read-only) keeps one client per sandbox all the same: the lock needs no write access, and a file
// that cannot be opened at all, held by no client, is made anew. The starts run as a user other than
// root (root passes every permission check). A file another user's running client holds is left to
// it: the start says a client runs. Nothing outside the lock's name is touched. Run as root, the starts
// keep no permission overrides, and another user's file is nobody's.
TEST_F(ProgramTest, ALockFileThisUserMayNotWriteOrOpenStillKeepsOneClientPerSandbox) {
    const uid_t root = 0, nobody = 65534;
    const bool asRoot = ::getuid() == root;
    const uid_t starter = ::getuid();
    const std::string lock = std::string("/") + platform::singleclient::kLockName;
    struct Case {
        const char* what;
        bool othersFile;  // nobody's (skipped unless the test runs as root, which can give it away)
        mode_t mode;
        bool heldByItsClient;
        bool madeAnew;
    } cases[] = {
        {"read-only, the starter's own", false, 0400, false, false},
        {"another user's, readable", true, 0644, false, false},
        {"another user's, unreadable", true, 0600, false, true},
        {"another user's, held by their running client", true, 0600, true, false},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.othersFile && !asRoot) continue;
        const std::string tag = "-perm" + std::to_string(++serial);
        const std::string sandbox = dir_ + "/perm" + std::to_string(serial);
        ASSERT_TRUE(files::makeDirectories(sandbox));
        ASSERT_TRUE(files::writeAtomic(sandbox + "/theirs.txt", "the person's own"));
        const int made = ::open((sandbox + lock).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(made, 0);
        ASSERT_EQ(::fchmod(made, c.mode), 0);
        if (c.othersFile) ASSERT_EQ(::fchown(made, nobody, nobody), 0);
        if (c.heldByItsClient) ASSERT_EQ(::flock(made, LOCK_EX | LOCK_NB), 0);
        struct stat before;
        ASSERT_EQ(::stat((sandbox + lock).c_str(), &before), 0);
        // The file meets the start as it would: it may not write it (or not open it at all).
        const pid_t probe = fork();
        if (probe == 0) {
            if (asRoot && !withoutPermissionOverrides()) _exit(2);
            const int fd = ::open((sandbox + lock).c_str(), O_RDWR);
            _exit(fd < 0 && errno == EACCES ? 0 : 1);
        }
        int probed = -1;
        waitpid(probe, &probed, 0);
        ASSERT_TRUE(WIFEXITED(probed) && WEXITSTATUS(probed) == 0) << "the lock file is open to the start";

        const std::string args = "--headless --home '" + sandbox + "' --exit-after ";
        if (c.heldByItsClient) {
            const int status = waitForEnd(startAs(starter, args + "1", tag + "-a", true));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << errOf(tag + "-a");
            EXPECT_NE(errOf(tag + "-a").find("kuv: the client already runs on the sandbox"), std::string::npos)
                << errOf(tag + "-a");
            EXPECT_EQ(errOf(tag + "-a").find("kuv: launch"), std::string::npos) << errOf(tag + "-a");
        } else {
            const pid_t first = startAs(starter, args + "60", tag + "-a", true);
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return errOf(tag + "-a").find("kuv: launch 1") != std::string::npos; }, 60))
                << errOf(tag + "-a");
            EXPECT_EQ(errOf(tag + "-a").find("cannot be locked"), std::string::npos) << errOf(tag + "-a");
            const int second = waitForEnd(startAs(starter, args + "1", tag + "-b", true));
            EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 3) << second << errOf(tag + "-b");
            EXPECT_NE(errOf(tag + "-b").find("kuv: the client already runs on the sandbox"), std::string::npos)
                << errOf(tag + "-b");
            const int status = end(first, SIGTERM);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        ::close(made);
        struct stat after;
        ASSERT_EQ(::lstat((sandbox + lock).c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(after.st_ino != before.st_ino, c.madeAnew);
        EXPECT_EQ(files::read(sandbox + "/theirs.txt"), "the person's own");
    }
}

// A start that must replace what stands at the lock's name while another program holds the sandbox's
// folder waits a few seconds at most, then says why and ends without launching.
TEST_F(ProgramTest, AStartNeverWaitsWithoutBoundForTheSandboxsFolder) {
    const std::string sandbox = dir_ + "/held-folder";
    ASSERT_TRUE(files::makeDirectories(sandbox));
    const std::string lock = sandbox + "/" + platform::singleclient::kLockName;
    ASSERT_EQ(symlink((dir_ + "/nowhere").c_str(), lock.c_str()), 0);
    const int folder = ::open(sandbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    const int status = waitForEnd(startAs(::getuid(), "--headless --home '" + sandbox + "' --exit-after 1", "-held"));
    ::close(folder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status << errOf("-held");
    EXPECT_NE(errOf("-held").find("holds a lock on the sandbox's folder"), std::string::npos) << errOf("-held");
    EXPECT_EQ(errOf("-held").find("kuv: launch"), std::string::npos) << errOf("-held");
    struct stat st;
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));  // left as it was
}

// A closing terminal or a logout ends the client through its life cycle, as a polite stop does: the
// application goes through the background to its end and exits 0, and a second signal during that end
// changes nothing.
TEST_F(ProgramTest, HangUpQuitAndTwoSignalsAtOnceEndThroughTheLifeCycle) {
    const std::vector<std::vector<int>> cases = {{SIGHUP}, {SIGQUIT}, {SIGTERM, SIGHUP}, {SIGINT, SIGTERM}};
    int serial = 0;
    for (const auto& signals : cases) {
        const std::string tag = "-signal" + std::to_string(++serial);
        SCOPED_TRACE(tag);
        const std::string sandbox = dir_ + "/home" + tag;
        const pid_t pid = startUntilLaunched("--headless --home '" + sandbox + "' --exit-after 60", tag);
        // The program's loop runs: what it is asked for after its launch is answered from the loop, twice
        // (the second ask was posted after the loop's first turn), however long a loaded machine takes.
        ASSERT_TRUE(loopAnswers(pid, tag));
        for (size_t i = 0; i + 1 < signals.size(); ++i) kill(pid, signals[i]);
        const int status = end(pid, signals.back());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string err = files::read(dir_ + "/err" + tag + ".txt").value_or("");
        EXPECT_NE(err.find("kuv: application enters the background"), std::string::npos) << err;
        EXPECT_NE(err.find("kuv: application terminates"), std::string::npos) << err;
    }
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
