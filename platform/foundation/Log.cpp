/*
 * Prints levelled messages to standard error and copies them to live captures. Messages from
 * logf() are formatted first and then go through log(), which does both jobs. The threshold, first
 * taken from the environment, limits only the printing, so captures receive messages of every
 * level. One mutex guards the capture list, the captured lines and the write, which keeps output
 * from different threads from mixing.
 */
#include "platform/foundation/Log.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <vector>

namespace platform {

struct LogCapture::Impl {
    std::vector<std::string> lines;  // guarded by the log mutex
};

namespace {

// Not recursive: code holding it must not call log() or the LogCapture methods, which lock it
// again.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

// The message lists of live captures; guarded by logMutex().
std::vector<std::vector<std::string>*>& captures() {
    static std::vector<std::vector<std::string>*> list;
    return list;
}

LogLevel levelFromEnvironment() {
    const char* env = std::getenv("KUV_LOG_LEVEL");
    if (!env) return LogLevel::Info;
    std::string s(env);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "debug") return LogLevel::Debug;
    if (s == "warning" || s == "warn") return LogLevel::Warning;
    if (s == "error") return LogLevel::Error;
    return LogLevel::Info;
}

std::atomic<int>& threshold() {
    // The environment is read once, on first use; setLogLevel() also passes through here, so its
    // level replaces that one.
    static std::atomic<int> level{static_cast<int>(levelFromEnvironment())};
    return level;
}

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info: return "INFO";
        case LogLevel::Warning: return "WARNING";
        case LogLevel::Error: return "ERROR";
    }
    return "INFO";
}

}  // namespace

void setLogLevel(LogLevel level) { threshold().store(static_cast<int>(level)); }

void log(LogLevel level, std::string_view message) {
    const bool print = static_cast<int>(level) >= threshold().load(std::memory_order_relaxed);
    std::string line;
    if (print) {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        struct tm local;
        time_t secs = tv.tv_sec;
        localtime_r(&secs, &local);
        char stamp[48];
        size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        // Milliseconds are padded to three digits: 45678 microseconds become ".045".
        std::snprintf(stamp + n, sizeof stamp - n, ".%03d", static_cast<int>(tv.tv_usec / 1000));
        line.reserve(message.size() + 48);
        line += stamp;
        line += " [";
        line += levelName(level);
        line += "] ";
        line += message;
        line += '\n';
    }
    std::lock_guard<std::mutex> lock(logMutex());
    // Captures get the bare message, without time or level, even when it is not printed.
    for (auto* lines : captures()) lines->emplace_back(message);
    if (print) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
}

void logf(LogLevel level, const char* fmt, ...) {
    if (!fmt) return;
    char small[512];
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The first vsnprintf uses up args, so a second pass for long messages needs its own copy.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    // n leaves out the terminating zero: 511 characters fit in the 512 bytes, 512 do not.
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(copy);
        log(level, std::string_view(small, static_cast<size_t>(n)));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, copy);
    va_end(copy);
    big.resize(static_cast<size_t>(n));
    log(level, big);
}

LogCapture::LogCapture() : impl_(new Impl) {
    std::lock_guard<std::mutex> lock(logMutex());
    captures().push_back(&impl_->lines);
}

LogCapture::~LogCapture() {
    {
        // The capture leaves the list under the lock before impl_ is deleted, so log() cannot
        // append to freed lines.
        std::lock_guard<std::mutex> lock(logMutex());
        auto& list = captures();
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == &impl_->lines) {
                list.erase(it);
                break;
            }
        }
    }
    delete impl_;
}

std::string LogCapture::text() const {
    std::lock_guard<std::mutex> lock(logMutex());
    std::string out;
    for (const auto& line : impl_->lines) {
        out += line;
        out += '\n';
    }
    return out;
}

bool LogCapture::contains(std::string_view s) const { return count(s) > 0; }

int LogCapture::count(std::string_view s) const {
    std::lock_guard<std::mutex> lock(logMutex());
    int n = 0;
    for (const auto& line : impl_->lines) {
        // Counts messages, not occurrences: a message holding s twice adds one, and an empty s
        // matches every message.
        if (line.find(s) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace platform
