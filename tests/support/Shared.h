#pragma once
// A test fixture's value that the fake service's threads read while the test thread changes it: every
// read and write goes through one lock, and a read answers a copy.
#include <mutex>
#include <utility>

namespace kuvtest {

template <class T>
class Shared {
public:
    Shared() = default;
    Shared(T value) : value_(std::move(value)) {}  // NOLINT: assigned like the value it holds
    Shared& operator=(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(value);
        return *this;
    }
    T get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    // Changes the value in place (an entry of a map, a member of a struct) under the lock.
    template <class F>
    void change(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::forward<F>(f)(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace kuvtest
