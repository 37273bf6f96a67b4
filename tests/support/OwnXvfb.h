#pragma once
// An X server of a test's own (Xvfb on a display it picks, -displayfd), so a test never touches a
// developer's screen, and GTK in this process pointed at it. Stopped by its id; it dies with the test.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtk/gtk.h>

#include "platform/foundation/RunLoop.h"
#include "tests/support/XvfbDisplay.h"

namespace kuvtest {

class OwnXvfb {
public:
    // Starts Xvfb with a screen of `screen` (e.g. "1280x1024x24") and points this process's GTK at it.
    // Answers false when Xvfb is not installed or did not say its display.
    bool start(const char* screen) {
        if (system("command -v Xvfb >/dev/null 2>&1") != 0) return false;
        int fds[2];
        if (pipe(fds) != 0) return false;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes its X server with it
            if (getppid() != parent) _exit(127);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        const std::string number = xvfbDisplayNumber(fds[0], 20);
        if (number.empty()) return false;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        setenv("GTK_A11Y", "none", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        return true;
    }

    // Lets go of GTK's display (a lost display ends the process with a failure), then stops the server.
    void stop() {
        if (GdkDisplay* display = gdk_display_get_default()) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            gdk_display_close(display);
        }
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        if (!platform::RunLoop::main().runUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace kuvtest
