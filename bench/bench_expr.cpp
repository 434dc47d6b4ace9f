// Cost of one read-expression application as the poll loop sees it: a cached
// compiled tree, one evaluation and the two-decimal text.
#include "expr/modbus_expr.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

static void BM_ApplyExpressionCached(benchmark::State& state) {
  const std::optional<std::string> expression = "x * 0.1 - 40";
  for (auto _ : state) {
    benchmark::DoNotOptimize(ombrel::commands::apply_expression("12345", expression));
  }
}
BENCHMARK(BM_ApplyExpressionCached);

static void BM_ApplyExpressionNone(benchmark::State& state) {
  const std::optional<std::string> expression;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ombrel::commands::apply_expression("12345", expression));
  }
}
BENCHMARK(BM_ApplyExpressionNone);

BENCHMARK_MAIN();
