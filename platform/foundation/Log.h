#pragma once
// The diagnostic log: standard error with a level. Tests can capture what is logged.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

void log(LogLevel level, std::string_view message);
inline void log(std::string_view message) { log(LogLevel::Info, message); }
void logf(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Messages below this level are dropped (default Info; KUV_LOG_LEVEL=debug|info|warning|error).
void setLogLevel(LogLevel level);

// While a LogCapture lives, every logged message (any level, any thread) is also appended to it.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string text() const;                 // all messages, one per line
    bool contains(std::string_view s) const;
    int count(std::string_view s) const;      // number of messages containing s
private:
    struct Impl;
    Impl* impl_;
};

}  // namespace platform
