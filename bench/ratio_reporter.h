#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench_support {

// Shows the runs as usual and keeps their times, so a benchmark program can print the ratio of
// two of them against its goal.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &run : runs)
            if (run.run_type == Run::RT_Iteration)
                _times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    // Time of `measured` over time of `baseline`; none when either did not run.
    std::optional<double> ratio(const std::string &measured, const std::string &baseline) const {
        const auto m = _times.find(measured);
        const auto b = _times.find(baseline);
        if (m == _times.end() || b == _times.end() || b->second <= 0) return std::nullopt;
        return m->second / b->second;
    }

private:
    std::map<std::string, double> _times;
};

} // namespace bench_support
