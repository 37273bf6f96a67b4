#pragma once
// A reply held at the fake service until the test lets it go: the handler, on the server's thread,
// calls hold(); the test waits for arrived() and then releases it. The wait is bounded, and the
// destructor releases, so a test that fails before releasing does not hang the service's stop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kuvtest {

class HeldReply {
public:
    HeldReply() = default;
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;
    ~HeldReply() { release(); }

    void hold() {
        arrived_ = true;
        std::unique_lock lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
    }
    void release() {
        {
            std::lock_guard lock(m_);
            released_ = true;
        }
        cv_.notify_all();
    }
    bool arrived() const { return arrived_; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool released_ = false;
    std::atomic<bool> arrived_{false};
};

}  // namespace kuvtest
