// The monitor's measuring half driven reading by reading: window integration
// and closing, prediction with a fresh, stale or jumping meter, and the stage
// with its hold bands.
#include "peak/demand.h"

#include <gtest/gtest.h>

namespace ombrel::peak {
namespace {

constexpr std::uint64_t W = 2'000'000;  // a window index
constexpr std::uint64_t T0 = W * 900000;

PeakConfig config(double target = 500, bool sliding = true) {
  PeakConfig c;
  c.enabled = true;
  c.mainMeter = "pm_COM1_1";
  c.targetKw = target;
  c.useSliding = sliding;
  return c;
}

TEST(Demand, ConstantPowerFromTheWindowStart) {
  Measuring m;
  for (std::uint64_t t = T0; t <= T0 + 60000; t += 2000) EXPECT_FALSE(record_sample(m, t, 400.0));
  EXPECT_DOUBLE_EQ(m.acc.covered, 60.0);
  auto live = predict_demand(m, T0 + 60000, config(), 0);
  EXPECT_TRUE(live.data_ok);
  EXPECT_DOUBLE_EQ(*live.now_kw, 400.0);
  EXPECT_DOUBLE_EQ(*live.fast_kw, 400.0);
  EXPECT_DOUBLE_EQ(*live.demand_kw, 400.0);
  EXPECT_DOUBLE_EQ(*live.predicted_kw, 400.0);
  EXPECT_FALSE(live.sliding_kw);  // under 720 s of history
  EXPECT_DOUBLE_EQ(*live.basis_kw, 400.0);
  EXPECT_EQ(live.stage, 0);
  EXPECT_DOUBLE_EQ(live.elapsed_sec, 60.0);
  EXPECT_NEAR(*live.ratio, 400.0 / 475 * 100, 1e-9);
}

TEST(Demand, PredictionAddsTheRestOfTheWindowAtTheCurrentPower) {
  Measuring m;
  // 300 kW for the first 450 s, then 600 kW readings for 30 s.
  for (std::uint64_t t = T0; t <= T0 + 450000; t += 2000) record_sample(m, t, 300.0);
  for (std::uint64_t t = T0 + 452000; t <= T0 + 480000; t += 2000) record_sample(m, t, 600.0);
  auto live = predict_demand(m, T0 + 480000, config(), 0);
  // now: the mean of the last 30 s of readings (15 of them at 600, the one at
  // T0+450000 at 300 is exactly 30 s old and counts).
  const double now_kw = (15 * 600.0 + 300.0) / 16;
  EXPECT_DOUBLE_EQ(*live.now_kw, now_kw);
  EXPECT_DOUBLE_EQ(*live.fast_kw, 600.0);
  const double expected = ((900 - 480) * now_kw + m.acc.energy) / 900;
  EXPECT_NEAR(*live.predicted_kw, expected, 1e-9);
}

TEST(Demand, StagesHoldInsideTheirBands) {
  // target 500, margin 5, warn 90: limit 475, warn 427.5.
  struct Case {
    double basis;
    int previous, stage;
  };
  const Case cases[] = {{430, 0, 1}, {425, 0, 0}, {425, 1, 1}, {418, 1, 0}, {475, 0, 2}, {475, 1, 2},
                        {470, 2, 2}, {470, 1, 1}, {465, 2, 1}, {418, 2, 0}, {425, 9, 0}};
  for (const auto& c : cases) {
    Measuring m;
    record_sample(m, T0 + 100000, c.basis);  // a single reading: predicted = the reading
    auto live = predict_demand(m, T0 + 100000, config(500, false), c.previous);
    EXPECT_DOUBLE_EQ(*live.basis_kw, c.basis);
    EXPECT_EQ(live.stage, c.stage) << c.basis << " from " << c.previous;
  }
}

TEST(Demand, AStaleMeterGivesStageNineButKeepsTheDemand) {
  Measuring m;
  for (std::uint64_t t = T0; t <= T0 + 20000; t += 2000) record_sample(m, t, 400.0);
  auto fresh = predict_demand(m, T0 + 65000, config(), 1);  // 45 s after the last reading
  EXPECT_TRUE(fresh.data_ok);
  auto stale = predict_demand(m, T0 + 65001, config(), 1);
  EXPECT_FALSE(stale.data_ok);
  EXPECT_FALSE(stale.now_kw || stale.fast_kw || stale.predicted_kw || stale.basis_kw || stale.ratio);
  EXPECT_DOUBLE_EQ(*stale.demand_kw, 400.0);
  EXPECT_EQ(stale.stage, 9);
  auto event = stage_event(config(), true, 1, stale);
  EXPECT_EQ(event.message, "주의 → 수전 계량기 값 끊김");
  EXPECT_FALSE(event.basis_kw);

  Measuring never;
  auto none = predict_demand(never, T0, config(), 0);
  EXPECT_EQ(none.stage, 9);
  EXPECT_FALSE(none.demand_kw);
}

TEST(Demand, StageEventMessages) {
  Live live;
  live.stage = 2;
  live.basis_kw = 512.34;
  EXPECT_EQ(stage_event(config(), true, 1, live).message, "주의 → 초과 예상 (판단값 512.3kW, 한계 475.0kW)");
  EXPECT_EQ(stage_event(config(), false, 0, live).message, "초과 예상 (판단값 512.3kW, 한계 475.0kW)");
  EXPECT_EQ(stage_event(config(), false, 0, live).kind, "stage");
}

TEST(Demand, WindowBoundaryClosesOnceAndRestartsTheSeries) {
  Measuring m;
  std::optional<PeakBlock> closed;
  std::uint64_t t = T0 + 880000;
  for (; t < T0 + 900000; t += 2000) {
    EXPECT_FALSE(record_sample(m, t, 200.0));
    predict_demand(m, t, config(), 0);
  }
  EXPECT_FALSE(m.series.empty());
  closed = record_sample(m, T0 + 901000, 200.0);  // crosses the boundary
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->window, W);
  EXPECT_NEAR(closed->covered, 20.0, 1e-9);
  EXPECT_NEAR(*closed->demand_kw, 200.0, 1e-9);
  EXPECT_NEAR(closed->max_predicted, 200.0, 1e-9);
  EXPECT_EQ(m.acc.window, W + 1);
  EXPECT_NEAR(m.acc.covered, 1.0, 1e-9);
  EXPECT_TRUE(m.series.empty());
  EXPECT_FALSE(roll_window(m, W + 1));  // the clock roll finds it already done

  // Under 10 s of coverage: no demand.
  Measuring short_window;
  record_sample(short_window, T0 + 895000, 100.0);
  record_sample(short_window, T0 + 899000, 100.0);
  auto b = roll_window(short_window, W + 1);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->demand_kw);
  EXPECT_DOUBLE_EQ(b->covered, 4.0);
}

TEST(Demand, GapsRepeatsAndClockJumps) {
  Measuring m;
  record_sample(m, T0 + 10000, 100.0);
  record_sample(m, T0 + 12000, 100.0);
  EXPECT_DOUBLE_EQ(m.acc.covered, 2.0);
  record_sample(m, T0 + 12000 + 120001, 100.0);  // a gap over 120 s is not integrated
  EXPECT_DOUBLE_EQ(m.acc.covered, 2.0);
  const auto before = m.samples.size();
  record_sample(m, T0 + 100000, 100.0);  // 32 s back: ignored
  EXPECT_EQ(m.samples.size(), before);
  record_sample(m, T0 + 60000, 100.0);  // more than 60 s back: measuring restarts
  EXPECT_EQ(m.samples.size(), 1u);
  EXPECT_DOUBLE_EQ(m.acc.covered, 0.0);
  EXPECT_TRUE(m.acc.started);
}

TEST(Demand, SlidingAverageCountsOnceTwelveMinutesAreCovered) {
  Measuring m;
  // 400 kW for the previous window's last 13 minutes, then 100 kW.
  const std::uint64_t start = T0 - 780000;
  for (std::uint64_t t = start; t < T0; t += 2000) record_sample(m, t, 400.0);
  for (std::uint64_t t = T0; t <= T0 + 10000; t += 2000) record_sample(m, t, 100.0);
  auto live = predict_demand(m, T0 + 10000, config(500, true), 0);
  ASSERT_TRUE(live.sliding_kw);
  EXPECT_GT(*live.sliding_kw, *live.predicted_kw);
  EXPECT_DOUBLE_EQ(*live.basis_kw, *live.sliding_kw);
  auto without = predict_demand(m, T0 + 10000, config(500, false), 0);
  EXPECT_DOUBLE_EQ(*without.basis_kw, *without.predicted_kw);
}

}  // namespace
}  // namespace ombrel::peak
