#pragma once
// Fault injection for robustness runs: a share of the requests gets a slow reply, a dropped
// connection, an HTML error page or malformed JSON. Whether the n-th request is hit follows from the
// seed alone; the hit requests take the four kinds in turn, so any four hits show every kind.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sample {

enum class FaultKind { None = 0, Slow, Drop, HtmlError, BadJson };
constexpr int kFaultKinds = 5;

const char* faultName(FaultKind kind);

class Faults {
public:
    Faults(uint64_t seed, double rate, int slowMs);

    bool enabled() const { return rate_ > 0; }
    int slowMs() const { return slowMs_; }
    // The fault of the next request.
    FaultKind next();
    uint64_t count(FaultKind kind) const { return counts_[int(kind)].load(); }
    uint64_t requests() const { return requests_.load(); }

    // Waits out a slow reply; returns early when the service stops.
    void waitSlow();
    void stop();

private:
    uint64_t seed_;
    double rate_;
    int slowMs_;
    std::atomic<uint64_t> requests_{0};
    std::atomic<uint64_t> hits_{0};
    std::atomic<uint64_t> counts_[kFaultKinds] = {};
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

}  // namespace sample
