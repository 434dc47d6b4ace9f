#pragma once
// Small measuring helpers the benchmarks share: spans in milliseconds,
// percentiles, CPU clocks of threads and of the process, min/median/max of
// repeated ratios, and sizes taken from the command line.
#include <fmt/format.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ombrel::bench {

inline double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The p-th percentile (0..1) by the nearest rank; 0 for no values.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(std::max(0.0, std::ceil(p * static_cast<double>(v.size())) - 1));
  return v[std::min(v.size() - 1, i)];
}

inline double clock_seconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU time the given threads have used so far.
inline double thread_cpu_seconds(std::vector<std::thread>& threads) {
  double total = 0;
  for (auto& t : threads) {
    clockid_t id;
    if (pthread_getcpuclockid(t.native_handle(), &id) == 0) total += clock_seconds(id);
  }
  return total;
}
inline double process_cpu_seconds() { return clock_seconds(CLOCK_PROCESS_CPUTIME_ID); }
inline double this_thread_cpu_seconds() { return clock_seconds(CLOCK_THREAD_CPUTIME_ID); }

struct Spread {
  double min = 0, median = 0, max = 0;
};
inline Spread spread(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {v.front(), median, v.back()};
}
// One subject round and one baseline round per step, the first of the two
// alternating (ABBA), so a drift of the machine's load favours neither side.
// `step(subject_result, baseline_result)` records each pair.
template <class Subject, class Baseline, class Step>
void alternate(int rounds, Subject subject, Baseline baseline, Step step) {
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      auto s = subject();
      auto b = baseline();
      step(s, b);
    } else {
      auto b = baseline();
      auto s = subject();
      step(s, b);
    }
  }
}

// What the median of a measure must be: at least or at most `bound`.
struct Goal {
  enum class Side { at_least, at_most };
  Side side = Side::at_least;
  double bound = 0;
  bool met_by(double median) const { return side == Side::at_least ? median >= bound : median <= bound; }
  // {:g} keeps a bound such as 2000 ms whole ("2000", not "2e+03").
  std::string text() const { return fmt::format("{} {:g}", side == Side::at_least ? ">=" : "<=", bound); }
};
inline Goal at_least(double bound) { return {Goal::Side::at_least, bound}; }
inline Goal at_most(double bound) { return {Goal::Side::at_most, bound}; }

// The verdicts of one benchmark run. Every measure it reports prints one
// summary line that scripts/bench.sh gathers into its table:
//   "summary<TAB>subject<TAB>baseline<TAB>min<TAB>median<TAB>max<TAB>goal<TAB>verdict"
// The measure is the ratio subject / baseline over the rounds, unless the
// baseline names a fixed bound ("p99 ms" and the like). A benchmark returns
// exit_code() from main: non-zero when a median missed its goal, so a run
// that misses cannot pass for one that met it.
class Verdicts {
 public:
  // Reports the spread against its goal; false when the median misses it.
  bool check(std::string_view subject, std::string_view baseline, const Spread& measure, Goal goal) {
    const bool met = goal.met_by(measure.median);
    missed_ += met ? 0 : 1;
    print(subject, baseline, measure, goal.text(), met ? "met" : "MISSED");
    return met;
  }
  bool check(std::string_view subject, std::string_view baseline, std::vector<double> values, Goal goal) {
    return check(subject, baseline, spread(std::move(values)), goal);
  }
  // A measure shown in the table without a goal of its own (context for
  // another measure's goal); never a miss.
  void report(std::string_view subject, std::string_view baseline, const Spread& measure) {
    print(subject, baseline, measure, "none", "-");
  }
  void report(std::string_view subject, std::string_view baseline, std::vector<double> values) {
    report(subject, baseline, spread(std::move(values)));
  }
  // A failure of the run itself (lost values, refused requests, a side that
  // never finished): counted like a missed goal.
  void fail(std::string_view subject, std::string_view why) {
    ++missed_;
    print(subject, why, {}, "-", "FAILED");
  }
  int exit_code() const { return missed_ ? 1 : 0; }

 private:
  static void print(std::string_view subject, std::string_view baseline, const Spread& m, std::string_view goal,
                    std::string_view verdict) {
    fmt::print("summary\t{}\t{}\t{:.3g}\t{:.3g}\t{:.3g}\t{}\t{}\n", subject, baseline, m.min, m.median, m.max, goal,
               verdict);
    std::fflush(stdout);
  }
  int missed_ = 0;
};

inline double pct(std::vector<double> v, double p) { return percentile(std::move(v), p); }
using Stats = Spread;
inline Stats stats(std::vector<double> v) { return spread(std::move(v)); }

inline std::string format_spread(const Spread& s, std::string_view spec = "{:.3g}") {
  return fmt::format(fmt::runtime(fmt::format("{} / {} / {}", spec, spec, spec)), s.min, s.median, s.max);
}

// argv[i] as a number, `fallback` when it is not given.
inline int arg(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

// "--name=value" from the command line, or the fallback.
inline std::string arg_value(int argc, char** argv, std::string_view name, std::string fallback) {
  const std::string prefix = fmt::format("--{}=", name);
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with(prefix)) return argv[i] + prefix.size();
  return fallback;
}
inline long arg_number(int argc, char** argv, std::string_view name, long fallback) {
  auto text = arg_value(argc, argv, name, {});
  return text.empty() ? fallback : std::strtol(text.c_str(), nullptr, 10);
}
// A comma-separated list of numbers ("1,16,64"), or of pairs ("10000x100").
inline std::vector<std::vector<long>> arg_list(int argc, char** argv, std::string_view name, std::string fallback) {
  std::vector<std::vector<long>> out;
  auto text = arg_value(argc, argv, name, std::move(fallback));
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    std::vector<long> item;
    std::size_t p = pos;
    while (p < end) {
      auto x = text.find('x', p);
      if (x == std::string::npos || x > end) x = end;
      item.push_back(std::strtol(text.substr(p, x - p).c_str(), nullptr, 10));
      p = x + 1;
    }
    if (!item.empty()) out.push_back(std::move(item));
    pos = end + 1;
  }
  return out;
}

}  // namespace ombrel::bench
