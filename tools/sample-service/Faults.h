#pragma once
// Fault injection for robustness runs: a share of the requests gets a slow reply, a dropped
// connection, an HTML error page, malformed JSON or a hostile reply (well-formed, with ids that climb
// out of folders or name the client's own files, file and script links, and texts of one endless word).
// Whether the n-th request is hit follows from the seed alone; the hit requests take the kinds in turn,
// so any five hits show every kind.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace sample {

enum class FaultKind { None = 0, Slow, Drop, HtmlError, BadJson, Hostile };
constexpr int kFaultKinds = 6;

const char* faultName(FaultKind kind);

// The reply body made hostile: in JSON, the values of the ids, links and texts a client keeps or shows
// are replaced (the n-th hostile reply takes the n-th shape of each); in HTML, links and a script that
// lead to local files are added. Other bodies stay as they are.
std::string hostileBody(const std::string& body, const std::string& contentType, uint64_t n);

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
