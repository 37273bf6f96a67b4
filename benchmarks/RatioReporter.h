#pragma once
// Ratios of our code to a baseline doing the same work, measured in pairs: each iteration runs both
// sides back to back (alternating which goes first), and the figure is the median of the per-pair
// ratios with its 10th-90th percentile spread. A shared machine's slow spells then hit both sides of a
// pair alike, instead of one side's whole block deciding the result.
//
// The console reporter below still prints each side's own runs for the absolute times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace kuvbench {

// What a pair's sides are timed by: the CPU time of the whole process (all its threads), which a
// machine shared with other builds inflates far less than the wall clock, or the wall clock, for
// figures that are about waiting or parallelism.
enum class Timing { ProcessCpu, Wall };

// Times the part of an iteration that counts; set-up and tear-down stay outside it.
class Stopwatch {
public:
    explicit Stopwatch(Timing timing = Timing::ProcessCpu) : clock_(timing == Timing::Wall ? CLOCK_MONOTONIC : CLOCK_PROCESS_CPUTIME_ID) {}
    void start() { begun_ = now(); }
    void stop() { total_ += now() - begun_; }
    double seconds() const { return total_; }

private:
    double now() const {
        timespec t{};
        clock_gettime(clock_, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    clockid_t clock_;
    double begun_ = 0;
    double total_ = 0;
};

struct PairedRatio {
    double median = 0, p10 = 0, p90 = 0;  // ours / baseline, over the pairs
    double oursSeconds = 0, baseSeconds = 0;  // each side's median time of one iteration
    size_t pairs = 0;
};

namespace detail {
inline double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    double at = q * static_cast<double>(v.size() - 1);
    size_t lo = static_cast<size_t>(at);
    size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}
}  // namespace detail

// Each side runs one iteration of its work, timing what counts on the Stopwatch it is given. One
// untimed pair comes first to warm caches and lazily made state.
template <class Ours, class Base>
PairedRatio pairedRatio(size_t pairs, Ours&& ours, Base&& base, Timing timing = Timing::ProcessCpu) {
    auto once = [timing](auto& side) {
        Stopwatch w(timing);
        side(w);
        return w.seconds();
    };
    once(ours);
    once(base);
    std::vector<double> ratios, oursT, baseT;
    for (size_t i = 0; i < pairs; ++i) {
        double o, b;
        if (i % 2 == 0) {
            o = once(ours);
            b = once(base);
        } else {
            b = once(base);
            o = once(ours);
        }
        if (b <= 0) continue;
        ratios.push_back(o / b);
        oursT.push_back(o);
        baseT.push_back(b);
    }
    PairedRatio r;
    r.pairs = ratios.size();
    r.median = detail::percentile(ratios, 0.5);
    r.p10 = detail::percentile(ratios, 0.1);
    r.p90 = detail::percentile(ratios, 0.9);
    r.oursSeconds = detail::percentile(oursT, 0.5);
    r.baseSeconds = detail::percentile(baseT, 0.5);
    return r;
}

inline void printRatio(const char* what, const PairedRatio& r, double aim) {
    std::printf("ratio %s = %.3f (p10 %.3f, p90 %.3f over %zu pairs; median %.4g ms vs %.4g ms; aim <= %g)\n", what,
                r.median, r.p10, r.p90, r.pairs, r.oursSeconds * 1e3, r.baseSeconds * 1e3, aim);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.benchmark_name();
            const std::string kind = name.substr(0, name.find('/'));
            auto& best = best_.try_emplace(kind, std::numeric_limits<double>::max()).first->second;
            best = std::min(best, r.GetAdjustedRealTime());
        }
    }
    // The best real time of a kind in its display unit; 0 when it never ran.
    double best(const std::string& kind) const {
        auto it = best_.find(kind);
        return it == best_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> best_;
};

}  // namespace kuvbench
