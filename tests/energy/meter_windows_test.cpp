// Meter keys, window texts and the proportional split that peak control and
// energy aggregation share.
#include "energy/meter_windows.h"

#include "util/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace ombrel::energy {
namespace {

// meter_key_of removes the given suffix and accepts the rest only if it has the full meter shape,
// so each case gives an id, a suffix and the key or nothing.
TEST(MeterKey, AcceptsOnlyTheMeterShape) {
  struct Case {
    const char* id;
    const char* suffix;
    std::optional<std::string> key;
  };
  // "pm_COM3_5_kwh" with "_kw" fails because the id does not end in that suffix. The optional last
  // part is a lowercase c with digits, so _c2 passes while _C2, _c and _c2_x do not. "pm_COM3_kwh"
  // leaves "pm_COM3", which lacks the number part. An empty suffix checks the whole id as a key.
  const Case cases[] = {
      {"pm_COM3_5_kwh", "_kwh", "pm_COM3_5"},
      {"pm_COM3_5_kwh", "_kw", std::nullopt},
      {"pm_COM3_5_kw", "_kw", "pm_COM3_5"},
      {"pm_COM3_5_c2_kwh", "_kwh", "pm_COM3_5_c2"},
      {"pm_COM3_5_C2_kwh", "_kwh", std::nullopt},
      {"pm_COM3_5_c_kwh", "_kwh", std::nullopt},
      {"pm_COM3_5_c2_x_kwh", "_kwh", std::nullopt},
      {"PM_COM3_5_kwh", "_kwh", std::nullopt},
      {"pm__5_kwh", "_kwh", std::nullopt},
      {"pm_COM-3_5_kwh", "_kwh", std::nullopt},
      {"pm_COM3_5a_kwh", "_kwh", std::nullopt},
      {"pm_COM3_5_", "_kwh", std::nullopt},
      {"pm_COM3_5__kwh", "_kwh", std::nullopt},
      {"pm_COM3_kwh", "_kwh", std::nullopt},
      {"pm_COM3_5", "", "pm_COM3_5"},
  };
  for (const auto& c : cases) EXPECT_EQ(meter_key_of(c.id, c.suffix), c.key) << c.id << " " << c.suffix;
}

TEST(Windows, StartTextsAreLocalAndFifteenMinutesApart) {
  // The value is copied because the pointer from getenv may no longer be valid after setenv
  // changes the variable.
  const char* old = std::getenv("TZ");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TZ", "KST-9", 1);
  ::tzset();
  // In a POSIX TZ text the sign is reversed: KST-9 is nine hours ahead of UTC, so the epoch falls
  // at 09:00 local time.
  EXPECT_EQ(window_start_text(0), "1970-01-01 09:00:00");
  EXPECT_EQ(window_start_text(1), "1970-01-01 09:15:00");
  EXPECT_EQ(local_time_text(1714538700000), "2024-05-01 13:45:00");
  // A window number too large to be turned into a time gives an empty text.
  EXPECT_EQ(window_start_text(UINT64_MAX), "");
  // An unset TZ is restored as unset, not as empty, and tzset makes the process use it again for
  // the tests that follow.
  if (saved) ::setenv("TZ", saved->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(Windows, SplitFollowsTheOverlap) {
  // One second before the end of window 0 to one second into window 2.
  auto s = split_into_windows(899000, 1801000, 10.0);
  // The span is 1801000 - 899000 = 902000 ms, or 902 s. Window 0 gets 10 * 1 / 902, window 1 gets
  // 10 * 900 / 902, and the three shares must add up to the full 10.
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].window, 0u);
  EXPECT_DOUBLE_EQ(s[0].overlap_sec, 1.0);
  EXPECT_DOUBLE_EQ(s[1].overlap_sec, 900.0);
  EXPECT_DOUBLE_EQ(s[2].overlap_sec, 1.0);
  EXPECT_NEAR(s[0].share, 10.0 / 902, 1e-12);
  EXPECT_NEAR(s[1].share, 9000.0 / 902, 1e-12);
  EXPECT_NEAR(s[0].share + s[1].share + s[2].share, 10.0, 1e-12);

  auto inside = split_into_windows(1000, 5000, 3.0);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_DOUBLE_EQ(inside[0].share, 3.0);
  EXPECT_DOUBLE_EQ(inside[0].overlap_sec, 4.0);

  // The end is exclusive: 900000 ms is the first millisecond of window 1, which gets no entry with
  // a zero share.
  auto to_boundary = split_into_windows(800000, 900000, 1.0);
  ASSERT_EQ(to_boundary.size(), 1u);  // nothing for window 1
  EXPECT_EQ(to_boundary[0].window, 0u);

  // With no time between the readings, or a clock that went back, the whole amount goes to the
  // window of the end time: 950000 / 900000 gives window 1, even when the start lies in window 2.
  // The energy is kept but adds no covered time.
  for (auto [start, end] : {std::pair<std::uint64_t, std::uint64_t>{950000, 950000}, {2000000, 950000}}) {
    auto z = split_into_windows(start, end, 7.0);
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].window, 1u);
    EXPECT_DOUBLE_EQ(z[0].share, 7.0);
    EXPECT_DOUBLE_EQ(z[0].overlap_sec, 0.0);
  }
}

TEST(Windows, RowJsonHidesWhatCannotBeComputed) {
  using database::Row;
  // Values are read by position: after the meter key come window start, kWh, kW-seconds, highest
  // kW, covered seconds and flags.
  Row row{std::string("pm_A_1"), std::string("2024-05-01 13:45:00"), 2.5, 900.0, std::monostate{}, 0.0,
          std::int64_t{3}};
  // The second argument is the index of the window start column; 1 skips the meter key.
  auto j = window_row_json(row, 1);
  EXPECT_EQ(j["window_start"], "2024-05-01 13:45:00");
  EXPECT_EQ(j["kwh"], 2.5);
  EXPECT_TRUE(j["kw_avg"].is_null());  // no covered time
  EXPECT_TRUE(j["kw_max"].is_null());
  EXPECT_EQ(j["flags"], 3);

  // 1800 kW-seconds over 60 s give 30 kW. Flags that are not a number are reported as 0.
  Row full{std::string("w"), 1.0, 1800.0, 12.0, 60.0, std::string("x")};
  auto k = window_row_json(full, 0);
  EXPECT_EQ(k["kw_avg"], 30.0);
  EXPECT_EQ(k["kw_max"], 12.0);
  EXPECT_EQ(k["flags"], 0);
}

TEST(EnergyLog, OneWarningPerFiveMinutes) {
  int lines = 0;
  // The capture holds a reference to the local counter, so it has to be removed before the test
  // returns.
  int id = util::log::add_capture([&](util::log::Level, std::string_view target, std::string_view msg) {
    if (target == "ombrel_lib::energy_usage" && msg.starts_with("[Energy] ")) ++lines;
  });
  EnergyWarnState state;
  // Time is passed in, so no sleeping is needed. The line at 0 s is written, 299 s is too early
  // and 301 s is written again. The limit counts from the last written line and is shared by
  // different texts, since "b" is held back after "a".
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  energy_log(state, t0, "a", "x");
  energy_log(state, t0 + std::chrono::seconds(299), "b", "x");
  energy_log(state, t0 + std::chrono::seconds(301), "c", "x");
  util::log::remove_capture(id);
  EXPECT_EQ(lines, 2);
}

}  // namespace
}  // namespace ombrel::energy
