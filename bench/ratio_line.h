// One line per comparison in a form scripts/bench-all collects from every benchmark program:
//   RATIO <tab> operation <tab> ours <tab> peer <tab> peer's value <tab> ours / peer's <tab> target
// Values are times (any unit, the same for both); the target holds when the ratio is below it.
// A line whose target is "-" only shows a figure.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

inline void bench_ratio_line(const char* operation, double ours, const char* peer, double theirs, double target) {
    if (ours <= 0 || theirs <= 0) return;
    std::printf("RATIO\t%s\t%.6g\t%s\t%.6g\t%.3f\t%.2f\n", operation, ours, peer, theirs, ours / theirs, target);
}

// A figure shown in the table without a peer or a target.
inline void bench_info_line(const char* operation, double ours) {
    if (ours > 0) std::printf("RATIO\t%s\t%.6g\t-\t0\t0\t-\n", operation, ours);
}

// Prints as usual and keeps each run's time per iteration by run name, for the ratios; with
// repetitions the median stands for the benchmark.
class RunTimesReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration && !times.count(r.run_name.str()))
                times[r.run_name.str()] = r.GetAdjustedRealTime();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                times[r.run_name.str()] = r.GetAdjustedRealTime();
        }
    }
};
