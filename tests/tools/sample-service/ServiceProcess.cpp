/*
 * Launches a child process whose standard output is a pipe, takes its address from the first line
 * there, and keeps its standard error in a log inside a fresh temporary folder. The constructor
 * leaves the port at -1 on any failure, and the destructor ends the child before deleting the
 * folder.
 */
#include "ServiceProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kuvtest {

namespace {

// Reads one line from fd, waiting at most timeoutMs in all.
std::string readLine(int fd, int timeoutMs) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A partial line is dropped: time-out, end of file and 256 characters without a newline all
    // give an empty string.
    while (line.size() < 256) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) break;
        char c;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return {};
}

}  // namespace

ServiceProcess::ServiceProcess(std::vector<std::string> extraArgs) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kuv-sample-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return;
    dataDir_ = buf.data();

    std::vector<std::string> args = {KUV_SAMPLE_SERVICE, "--port", "0", "--data", dataDir_};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Built before the fork, like argv, so the child allocates no memory before execv.
    const std::string logFile = dataDir_ + "/service.log";

    int out[2];
    // Both ends close on exec, but the dup2 copy on standard output does not inherit the flag and
    // stays open in the service.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // A test process that dies (a crash, a time-out kill) takes its service with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would come; a changed parent id
        // reveals that.
        if (getppid() != parent) _exit(127);
        dup2(out[1], STDOUT_FILENO);
        int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) dup2(log, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's write end closed, a child that exits early gives readLine end of file
    // instead of a full wait.
    close(out[1]);
    if (pid_ < 0) {
        close(out[0]);
        return;
    }
    std::string line = readLine(out[0], 30000);  // a busy machine starts it slowly
    close(out[0]);
    const std::string prefix = "http://127.0.0.1:";
    if (line.rfind(prefix, 0) == 0 && line.back() == '/') {
        baseUrl_ = line;
        port_ = std::atoi(line.c_str() + prefix.size());
    }
}

int ServiceProcess::stopWith(int signal, int timeoutMs) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    // A process descriptor becomes readable when the process ends: no polling loop needed.
    int pidfd = int(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int ready = poll(&p, 1, timeoutMs);
        close(pidfd);
        if (ready <= 0) return -1;
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    // Once reaped, the id may be reused, so later calls and the destructor must not signal it.
    pid_ = -1;
    return status;
}

ServiceProcess::~ServiceProcess() {
    if (pid_ > 0 && stopWith(SIGTERM) == -1 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (!dataDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
    }
}

}  // namespace kuvtest
