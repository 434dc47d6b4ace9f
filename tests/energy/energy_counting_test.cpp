// Counter and power readings fed pass by pass into the energy counting, as
// the aggregation task takes them from the freshness map: what is counted,
// into which windows, and with which flags.
#include "energy/energy_counting.h"

#include "energy/meter_windows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace ombrel::energy {
namespace {

constexpr std::uint64_t W = 2'000'000;
constexpr std::uint64_t T0 = W * kWindowMs;  // a window start
const std::string kKey = "pm_A_1";

struct Fixture {
  EnergyCounting state;
  explicit Fixture(std::uint64_t refresh_ms = T0 - 10000, bool power = false,
                   std::map<std::string, StoredAnchor> anchors = {}) {
    sync_meters(state, {{kKey, "40001|Float32|", power}}, anchors, refresh_ms);
  }
  // One pass that sees the counter (and power) reading at time t.
  void pass(std::uint64_t t, std::optional<double> kwh, std::optional<double> kw = std::nullopt) {
    Snapshot snap;
    if (kwh) snap[kKey + "_kwh"] = {t, fmt::format("{}", *kwh)};
    if (kw) snap[kKey + "_kw"] = {t, fmt::format("{}", *kw)};
    accumulate_meter_samples(state, snap);
  }
  double kwh_total() const {
    double sum = 0;
    for (const auto& [k, w] : state.pending) sum += w.kwh;
    return sum;
  }
  std::int32_t flags(std::uint64_t window) const {
    auto it = state.pending.find({kKey, window});
    return it == state.pending.end() ? -1 : it->second.flags;
  }
  const MeterState& meter() const { return state.meters.at(kKey); }
};

TEST(EnergyCounting, CounterSequences) {
  struct Case {
    const char* what;
    std::vector<double> readings;  // 5 s apart from T0
    double counted;
    std::int32_t flags;  // of window W
  };
  const Case cases[] = {
      {"a rise is counted once the next reading confirms it", {100, 101, 102}, 1.0, 0},
      {"an outlier is never counted", {100, 500, 101, 102}, 1.0, 0},
      {"the last reading waits for confirmation", {100, 101}, 0.0, -1},
      {"a single low reading is not a reset", {100, 101, 50, 102, 103}, 2.0, 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    for (std::size_t i = 0; i < c.readings.size(); ++i) f.pass(T0 + i * 5000, c.readings[i]);
    EXPECT_NEAR(f.kwh_total(), c.counted, 1e-9) << c.what;
    EXPECT_EQ(f.flags(W), c.flags) << c.what;
  }
}

TEST(EnergyCounting, ACounterResetNeedsThreePassesAndAMinute) {
  Fixture f;
  f.pass(T0, 1000);
  f.pass(T0 + 5000, 1001);  // the anchor moves to 1001 with the next reading
  f.pass(T0 + 10000, 1002);
  const double before = f.kwh_total();
  EXPECT_NEAR(before, 1.0, 1e-9);
  std::uint64_t t = T0 + 15000;
  double v = 5;
  // Low readings every 5 s: nothing counted until the candidate is 60 s old.
  for (; t < T0 + 15000 + 65000; t += 5000, v += 1) {
    f.pass(t, v);
    EXPECT_NEAR(f.kwh_total(), before, 1e-9) << t - T0;
  }
  f.pass(t, v);
  EXPECT_GT(f.kwh_total(), before);
  EXPECT_EQ(f.flags(W) & kFlagReset, kFlagReset);
  EXPECT_EQ(f.meter().anchor->value, v - 1);
  EXPECT_NEAR(f.kwh_total() - before, f.meter().anchor->value - 5 - 0, 1e-9);  // from the first low reading on
}

TEST(EnergyCounting, AGapIsSpreadOverItsWindowsWithTheGapFlag) {
  Fixture f;
  f.pass(T0 + 600000, 10);          // 10 min into window W
  f.pass(T0 + 1200000, 13);         // 10 min later, in window W+1
  f.pass(T0 + 1205000, 13.5);       // confirms 13
  EXPECT_NEAR(f.state.pending.at({kKey, W}).kwh, 1.5, 1e-9);  // 300 of 600 s
  EXPECT_NEAR(f.state.pending.at({kKey, W + 1}).kwh, 1.5, 1e-9);
  EXPECT_EQ(f.flags(W), kFlagGap);
  EXPECT_EQ(f.flags(W + 1), kFlagGap);
}

TEST(EnergyCounting, RestartsFromTheStoredAnchor) {
  // One hour of downtime since the stored anchor.
  Fixture f(T0 - 10000, false, {{kKey, {"40001|Float32|", 50.0, T0 - 3600000}}});
  f.pass(T0, 54);
  f.pass(T0 + 5000, 55);
  EXPECT_NEAR(f.kwh_total(), 4.0, 1e-9);
  EXPECT_EQ(f.flags(W - 1), kFlagGap);

  // Over 35 days: nothing counted, the window of the end flagged 4.
  Fixture g(T0 - 10000, false, {{kKey, {"40001|Float32|", 50.0, T0 - 36ULL * 86400000}}});
  g.pass(T0, 54);
  g.pass(T0 + 5000, 55);
  EXPECT_NEAR(g.kwh_total(), 0.0, 1e-9);
  EXPECT_EQ(g.flags(W), kFlagRestart);

  // An anchor stored under another signature: counting starts over, flagged 4.
  Fixture h(T0 - 10000, false, {{kKey, {"40002|Float32|", 50.0, T0 - 60000}}});
  h.pass(T0, 54);
  EXPECT_FALSE(h.meter().saved_anchor);
  EXPECT_EQ(h.flags(W), kFlagRestart);
}

TEST(EnergyCounting, ASignatureChangeStartsTheMeterOver) {
  Fixture f;
  f.pass(T0, 100);
  f.pass(T0 + 5000, 101);
  sync_meters(f.state, {{kKey, "40009|Float32|", false}}, {}, T0 + 6000);
  f.pass(T0 + 7000, 300);  // under 2 s after the refresh: ignored
  EXPECT_FALSE(f.meter().anchor);
  f.pass(T0 + 9000, 300);
  EXPECT_EQ(f.meter().anchor, (Reading{T0 + 9000, 300}));
  EXPECT_EQ(f.flags(W), kFlagRestart);
}

TEST(EnergyCounting, TheClockGoingBackFlagsTheWindowsUpToTheOldTime) {
  Fixture f;
  f.pass(T0 + 300000, 100);
  f.pass(T0 + 305000, 101);
  f.pass(T0 + 240000, 101.5);  // 65 s back: accepted
  f.pass(T0 + 310000, 102);    // still not later than the mark
  f.pass(T0 + 320000, 103);
  EXPECT_EQ(f.meter().backward_mark_ms, T0 + 305000);
  EXPECT_EQ(f.flags(W) & kFlagClockBack, kFlagClockBack);
  f.pass(T0 + 270000, 104);  // 50 s back is ignored
  EXPECT_EQ(f.meter().kwh_reference_ms, T0 + 320000);
}

TEST(EnergyCounting, PowerIsIntegratedOnlyAcrossShortSteps) {
  Fixture f(T0 - 10000, true);
  f.pass(T0 + 1000, std::nullopt, 10);
  f.pass(T0 + 6000, std::nullopt, 20);
  const auto& w = f.state.pending.at({kKey, W});
  EXPECT_DOUBLE_EQ(w.kw_seconds, 75.0);
  EXPECT_DOUBLE_EQ(w.covered_sec, 5.0);
  EXPECT_EQ(w.kw_max, 20.0);
  f.pass(T0 + 6000 + 120001, std::nullopt, 40);
  EXPECT_DOUBLE_EQ(w.kw_seconds, 75.0);
  EXPECT_EQ(w.kw_max, 40.0);
  f.pass(T0 + 6000 + 120001, std::nullopt, 99);  // the same reading again: nothing
  EXPECT_EQ(w.kw_max, 40.0);
}

TEST(EnergyCounting, UnreadableAndNegativeCountersAreSkipped) {
  Fixture f;
  Snapshot snap{{kKey + "_kwh", {T0, "abc"}}};
  accumulate_meter_samples(f.state, snap);
  f.pass(T0 + 5000, -3);
  EXPECT_FALSE(f.meter().anchor);
  f.pass(T0 + 10000, 7);
  EXPECT_EQ(f.meter().anchor, (Reading{T0 + 10000, 7}));
}

}  // namespace
}  // namespace ombrel::energy
