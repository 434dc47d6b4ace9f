// Cost of one read-expression application as the poll loop sees it: a cached
// compiled tree, one evaluation and the two-decimal text; beside the same
// arithmetic compiled into the program (the number read, scaled and written
// as the same two-decimal text), alternating in rounds. Goal: the
// interpreted expression within 3x of the compiled one (median). The call
// without an expression is reported beside it for information.
//
//   bench_expr [--rounds=10] [--calls=200000]
#include "expr/modbus_expr.h"

#include "bench_stats.h"
#include "util/plain_number.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <optional>
#include <string>

namespace {

template <class Call>
double timed_ms(int calls, Call call) {
  std::size_t sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) sink += call().size();
  const double took = ombrel::bench::ms(std::chrono::steady_clock::now() - t0);
  if (sink == 0) std::abort();  // keeps the calls
  return took;
}

double round_ms(int calls, const std::optional<std::string>& expression) {
  return timed_ms(calls, [&] { return ombrel::expr::apply_expression("12345", expression); });
}

// What the expression "x * 0.1 - 40" does, written in C++.
double compiled_ms(int calls) {
  return timed_ms(calls, [] {
    const std::string value = "12345";
    return ombrel::util::fixed_two_decimals(ombrel::util::parse_decimal(value).value_or(0.0) * 0.1 - 40);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = static_cast<int>(ombrel::bench::arg_number(argc, argv, "rounds", 10));
  const int calls = static_cast<int>(ombrel::bench::arg_number(argc, argv, "calls", 200000));
  const std::optional<std::string> expression = "x * 0.1 - 40";
  std::vector<double> subject_ns, ratio, plain_ratio;
  ombrel::bench::alternate(
      rounds, [&] { return round_ms(calls, expression); }, [&] { return compiled_ms(calls); },
      [&](double s, double b) {
        subject_ns.push_back(1e6 * s / calls);
        ratio.push_back(s / b);
        plain_ratio.push_back(s / round_ms(calls, std::nullopt));
      });
  std::printf("apply_expression, %d rounds of %d calls each side\n", rounds, calls);
  std::printf("  with a cached expression, ns/call (min / median / max): %s\n",
              ombrel::bench::format_spread(ombrel::bench::spread(subject_ns), "{:.0f}").c_str());
  std::printf("  against the call without an expression (text passed on), ratio: %s\n",
              ombrel::bench::format_spread(ombrel::bench::spread(plain_ratio), "{:.1f}").c_str());
  ombrel::bench::Verdicts verdicts;
  verdicts.check("read expression applied (cached)", "the same arithmetic compiled in", ratio, ombrel::bench::at_most(3.0));
  return verdicts.exit_code();
}
