#pragma once
// Figures the benchmarks report: milliseconds of a span, percentiles and
// min/median/max of a series, and whole-number arguments with defaults.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace ombrel::bench {

inline double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The p-th percentile (0..1) by the nearest rank, rounded; 0 for no values.
inline double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

struct Stats {
  double min, median, max;
};
inline Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

// argv[i] as a number, `fallback` when it is not given.
inline int arg(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

}  // namespace ombrel::bench
