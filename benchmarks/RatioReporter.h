#pragma once
// A console reporter that also keeps the best real time of each kind of run. Benchmarks register
// alternating runs named "<kind>/<n>" and compare the best times of two kinds, because these machines
// are noisy and only the ratio of the best runs holds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace kuvbench {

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
