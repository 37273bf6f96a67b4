#pragma once
// Ratios of our code to a baseline doing the same work, measured in pairs: each iteration runs both
// sides back to back (alternating which goes first), and the figure is the median of the per-pair
// ratios with its 10th-90th percentile spread. A shared machine's slow spells then hit both sides of a
// pair alike, instead of one side's whole block deciding the result.
#include <benchmark/benchmark.h>  // DoNotOptimize

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace kuvbench {

// What a pair's sides are timed by: the CPU time of the whole process (all its threads), which a
// machine shared with other builds inflates far less than the wall clock, or the wall clock, for
// figures that are about waiting or parallelism; or the CPU time of the calling thread alone (the main
// thread's own work, which neither the machine's load nor the program's other threads inflate).
enum class Timing { ProcessCpu, Wall, ThreadCpu };

// Times the part of an iteration that counts; set-up and tear-down stay outside it.
class Stopwatch {
public:
    explicit Stopwatch(Timing timing = Timing::ProcessCpu)
        : clock_(timing == Timing::Wall        ? CLOCK_MONOTONIC
                 : timing == Timing::ThreadCpu ? CLOCK_THREAD_CPUTIME_ID
                                               : CLOCK_PROCESS_CPUTIME_ID) {}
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

// One line a figure; an aim of 0 or less: none (the ratio is for reference).
inline void printRatio(const char* what, const PairedRatio& r, double aim) {
    std::printf("ratio %s = %.3f (p10 %.3f, p90 %.3f over %zu pairs; median %.4g ms vs %.4g ms", what, r.median, r.p10,
                r.p90, r.pairs, r.oursSeconds * 1e3, r.baseSeconds * 1e3);
    if (aim > 0)
        std::printf("; aim <= %g)\n", aim);
    else
        std::printf(")\n");
}

// A side that cannot do its work ends the benchmark: a figure without it would mean nothing.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "benchmark failed: %s\n", what);
    std::exit(1);
}

// The number of pairs a figure takes: the first argument when given (at least 1), else the default.
inline size_t pairsArgument(int argc, char** argv, size_t byDefault) {
    if (argc < 2) return byDefault;
    const long n = std::atol(argv[1]);
    return n > 0 ? static_cast<size_t>(n) : byDefault;
}

}  // namespace kuvbench
