// One line per comparison in a form scripts/bench-all collects from every benchmark program:
//   RATIO <tab> operation <tab> ours <tab> peer <tab> peer's value <tab> ours / peer's <tab> target
// Values are times (any unit, the same for both); the target holds when the ratio is below it.
#pragma once

#include <cstdio>

inline void bench_ratio_line(const char* operation, double ours, const char* peer, double theirs, double target) {
    if (ours <= 0 || theirs <= 0) return;
    std::printf("RATIO\t%s\t%.6g\t%s\t%.6g\t%.3f\t%.2f\n", operation, ours, peer, theirs, ours / theirs, target);
}
