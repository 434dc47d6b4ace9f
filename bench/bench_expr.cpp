// Cost of one read-expression application as the poll loop sees it: a cached
// compiled tree, one evaluation and the two-decimal text; beside the call
// without an expression, alternating in rounds.
//
//   bench_expr [--rounds=10] [--calls=200000]
#include "expr/modbus_expr.h"

#include "bench_stats.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <optional>
#include <string>

namespace {

double round_ms(int calls, const std::optional<std::string>& expression) {
  std::size_t sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) sink += ombrel::expr::apply_expression("12345", expression).size();
  const double took = ombrel::bench::ms(std::chrono::steady_clock::now() - t0);
  if (sink == 0) std::abort();  // keeps the calls
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = static_cast<int>(ombrel::bench::arg_number(argc, argv, "rounds", 10));
  const int calls = static_cast<int>(ombrel::bench::arg_number(argc, argv, "calls", 200000));
  const std::optional<std::string> expression = "x * 0.1 - 40";
  std::vector<double> subject_ns, ratio;
  ombrel::bench::alternate(
      rounds, [&] { return round_ms(calls, expression); }, [&] { return round_ms(calls, std::nullopt); },
      [&](double s, double b) {
        subject_ns.push_back(1e6 * s / calls);
        ratio.push_back(s / b);
      });
  std::printf("apply_expression, %d rounds of %d calls each side\n", rounds, calls);
  std::printf("  with a cached expression, ns/call (min / median / max): %s\n",
              ombrel::bench::format_spread(ombrel::bench::spread(subject_ns), "{:.0f}").c_str());
  ombrel::bench::Verdicts verdicts;
  verdicts.report("read expression applied (cached)", "no expression (text passed on)", ratio);
  return verdicts.exit_code();
}
