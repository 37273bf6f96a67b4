#include "Faults.h"

#include <chrono>

#include "Codec.h"

namespace sample {

const char* faultName(FaultKind kind) {
    switch (kind) {
    case FaultKind::None: return "none";
    case FaultKind::Slow: return "slow";
    case FaultKind::Drop: return "drop";
    case FaultKind::HtmlError: return "html";
    case FaultKind::BadJson: return "json";
    }
    return "none";
}

Faults::Faults(uint64_t seed, double rate, int slowMs)
    : seed_(seed), rate_(rate < 0 ? 0 : rate > 1 ? 1 : rate), slowMs_(slowMs < 0 ? 0 : slowMs) {}

FaultKind Faults::next() {
    uint64_t n = requests_.fetch_add(1);
    FaultKind kind = FaultKind::None;
    if (rate_ > 0) {
        Rng rng(mix64(seed_ ^ 0xfa017ull) ^ mix64(n));
        if (rng.chance(rate_)) kind = FaultKind(1 + hits_.fetch_add(1) % 4);
    }
    counts_[int(kind)].fetch_add(1);
    return kind;
}

void Faults::waitSlow() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_.wait_for(lock, std::chrono::milliseconds(slowMs_), [&] { return stopping_; });
}

void Faults::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
}

}  // namespace sample
