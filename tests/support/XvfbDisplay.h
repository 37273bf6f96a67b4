#pragma once
// The display an Xvfb started with -displayfd says on its pipe: its number, read through the run loop
// (never a bare sleep), or empty when it said none within the time given. Closes the pipe's end.
#include <poll.h>
#include <unistd.h>

#include <string>

#include "platform/foundation/RunLoop.h"

namespace kuvtest {

inline std::string xvfbDisplayNumber(int fd, double seconds) {
    std::string number;
    platform::RunLoop::main().runUntil(
        [&] {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return false;
            char c;
            while (read(fd, &c, 1) == 1 && c != '\n') number.push_back(c);
            return true;
        },
        seconds);
    close(fd);
    return number;
}

}  // namespace kuvtest
