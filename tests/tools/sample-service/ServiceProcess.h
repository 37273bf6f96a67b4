#pragma once
// Runs the sample service as a child process for a test: starts it with a free port and its own data
// folder, reads its base address from the first line of its standard output, and stops it. The
// service also ends when the thread that started it ends, so make it on a thread that outlives it.
#include <sys/types.h>

#include <string>
#include <vector>

namespace kuvtest {

class ServiceProcess {
public:
    // Starts the service with these extra arguments; started() tells whether its address arrived.
    explicit ServiceProcess(std::vector<std::string> extraArgs = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool started() const { return port_ > 0; }
    const std::string& baseUrl() const { return baseUrl_; }
    int port() const { return port_; }
    const std::string& dataDir() const { return dataDir_; }
    // The process, for a test that holds it still (SIGSTOP) and lets it go on (SIGCONT).
    pid_t pid() const { return pid_; }

    // Sends the signal and waits up to timeoutMs for the process to end. Returns its exit status
    // (as waitpid reports it), or -1 when it did not end in time.
    int stopWith(int signal, int timeoutMs = 5000);

private:
    pid_t pid_ = -1;
    int port_ = -1;
    std::string baseUrl_;
    std::string dataDir_;
};

}  // namespace kuvtest
