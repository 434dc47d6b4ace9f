// One peak monitor cycle with many loads and meters: the main meter read from
// a freshness map that holds every meter's readings, the prediction, load
// control over all loads (values copied from the live cache, the plan, shed
// and restore writes with their stored state and audit rows), event and
// window records and the status object, against a SQLite project database on
// disk. The baseline is the same cycle's pure part alone (prediction, plan and
// status on the same state), the least any cycle must do. The two alternate
// on the same work; reported as p50/p99 milliseconds per cycle, the ratio
// cycle/pure (min/median/max) and the p99 share of the 2-second period.
// Goal: cycles stay under the 2 s period. The cycles are cut into `rounds`
// runs of consecutive cycles; the median of the runs' p99 must be at most
// 2000 ms.
// Settings are stored straight into the database: the settings route itself
// accepts at most 100 loads.
//
//   bench_peak [loads=200] [meters=50] [cycles=600] [rounds=5]
#include "database/init_db.h"
#include "peak/peak_monitor.h"

#include "bench_stats.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using ombrel::bench::ms;
using ombrel::bench::pct;
using ombrel::bench::arg;

using namespace ombrel;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The monitor runs a cycle every 2 seconds.
constexpr double kPeriodMs = 2000;

}  // namespace

int main(int argc, char** argv) {
  const int loads = arg(argc, argv, 1, 200);
  const int meters = arg(argc, argv, 2, 50);
  const int cycles = arg(argc, argv, 3, 600);
  const int rounds = std::max(1, arg(argc, argv, 4, 5));

  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-peak-{}", ::getpid());
  fs::create_directories(dir);
  auto pool = database::init_db_blocking(dir / "scada.db");
  if (!pool) {
    fmt::print(stderr, "database: {}\n", pool.error());
    return 1;
  }
  auto db = std::make_shared<database::SwappableDbPool>(*pool);
  auto cache = std::make_shared<tags::TagCache>();
  const std::uint64_t start_ms = 1'800'000'000'000;
  auto clock = std::make_shared<platform::FakeClock>(std::chrono::system_clock::time_point(std::chrono::milliseconds(start_ms)));
  auto now_ms = [&] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock->system_now().time_since_epoch()).count());
  };
  tags::TagFreshnessMap freshness([&] { return now_ms(); });

  nlohmann::json load_list = nlohmann::json::array();
  {
    auto conn = pool->acquire();
    (void)(*conn)->exec("BEGIN");
    for (int i = 0; i < loads; ++i) {
      const std::string tag = fmt::format("LOAD_{}", i);
      load_list.push_back({{"id", fmt::format("l{}", i)}, {"name", fmt::format("설비 {}", i)}, {"tagId", tag},
                           {"shedValue", 0}, {"kw", 5}, {"enabled", true}, {"minOffSec", 60}, {"maxOffSec", 600}});
      (void)(*conn)->execute("INSERT INTO tags (id, name, type, value) VALUES (?, ?, 'AO', '10')", tag, tag);
      cache->set(tag, 10);
    }
    for (const char* t : {"peak_now_kw", "peak_predicted_kw", "peak_limit_kw", "peak_ratio", "peak_stage"})
      (void)(*conn)->execute("INSERT INTO tags (id, name, type, value) VALUES (?, ?, 'VA', '0')", t, t);
    const nlohmann::json cfg = {{"enabled", true},      {"mainMeter", "pm_M_0"}, {"targetKw", 500},
                                {"useSliding", true},   {"controlEnabled", true}, {"loads", load_list}};
    (void)(*conn)->execute("INSERT INTO configs (key, value) VALUES ('peakConfig', ?)", cfg.dump());
    (void)(*conn)->exec("COMMIT");
  }

  peak::PeakContext ctx{db, cache, clock, [&](control::WriteRequest r) -> asio::awaitable<control::WriteResult> {
                          cache->set(r.id, r.value);  // the device follows at once
                          co_return control::WriteResult{control::WriteResult::Status::written, {}, {}, {}};
                        }};
  ctx.freshness = &freshness;

  peak::PeakState state;
  asio::io_context io;
  std::vector<double> full, pure, ratio;
  for (int i = 0; i < cycles; ++i) {
    // Every meter reads a new value; the main meter swings around the limit
    // with a period of about ten minutes, so loads are shed and restored.
    const double swing = 430 + 120 * std::sin(i / 48.0);
    for (int m = 0; m < meters; ++m) {
      freshness.update(fmt::format("pm_M_{}_kw", m), fmt::format("{:.1f}", m == 0 ? swing : 50.0 + m));
      freshness.update(fmt::format("pm_M_{}_kwh", m), fmt::format("{:.3f}", 1000.0 + i * 0.05 * (m + 1)));
    }
    const std::uint64_t now = now_ms();

    auto t0 = Clock::now();
    auto done = asio::co_spawn(io, peak::peak_tick(state, now, false, ctx), asio::use_future);
    io.restart();
    io.run();
    auto status = done.get();
    const double full_ms = ms(Clock::now() - t0);

    // The pure part on a copy of the same state.
    peak::Measuring measuring = state.measuring;
    peak::LoadController control = state.control;
    auto t1 = Clock::now();
    auto live = peak::predict_demand(measuring, now, state.config, measuring.last_published_stage.value_or(0));
    peak::TagValues values;
    cache->with_read([&](const tags::TagCache::Map& map) {
      for (const auto& [tag, info] : control.tag_info)
        if (auto it = map.find(tag); it != map.end()) values[tag] = it->second;
      return 0;
    });
    std::optional<peak::ControlFigures> figures;
    if (live.now_kw && live.fast_kw && live.predicted_kw)
      figures = peak::ControlFigures{live.sliding_kw, *live.predicted_kw, *live.fast_kw, live.remaining_sec};
    auto plan = peak::plan_load_actions(control, now, true, figures, peak::limit_kw(state.config), true,
                                        state.config.loads, values, 720);
    auto report = peak::load_control_status(control, now, true, state.config.loads);
    const double pure_ms = ms(Clock::now() - t1);
    if (report.is_null() || status.is_null() || plan.size() > 1000) return 2;

    if (i >= 5) {  // the first cycles create tables and load the settings
      full.push_back(full_ms);
      pure.push_back(pure_ms);
      ratio.push_back(full_ms / std::max(pure_ms, 1e-6));
    }
    clock->advance(std::chrono::seconds(2));
  }

  auto events = pool->query_value("SELECT COUNT(*) FROM peak_events");
  auto blocks = pool->query_value("SELECT COUNT(*) FROM peak_blocks");
  fmt::print("loads={} meters={} cycles={} (simulated {:.0f} min; events stored {}, windows stored {})\n", loads,
             meters, cycles, cycles * 2 / 60.0,
             events && *events ? database::value_int64(**events).value_or(-1) : -1,
             blocks && *blocks ? database::value_int64(**blocks).value_or(-1) : -1);
  fmt::print("cycle:  p50 {:.3f} ms  p99 {:.3f} ms  max {:.3f} ms\n", pct(full, 0.5), pct(full, 0.99), pct(full, 1.0));
  fmt::print("pure:   p50 {:.3f} ms  p99 {:.3f} ms\n", pct(pure, 0.5), pct(pure, 0.99));
  fmt::print("ratio cycle/pure: min {:.1f}  median {:.1f}  max {:.1f}\n", pct(ratio, 0.0), pct(ratio, 0.5),
             pct(ratio, 1.0));
  fmt::print("p99 share of the 2 s period: {:.2f}%\n", pct(full, 0.99) / kPeriodMs * 100.0);
  db.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
  // The cycles' p99 in each run of consecutive cycles, so the goal's median
  // has a spread beside it.
  std::vector<double> round_p99;
  const std::size_t per_round = full.size() / static_cast<std::size_t>(rounds);
  for (int r = 0; r < rounds && per_round > 0; ++r) {
    const auto first = full.begin() + static_cast<std::ptrdiff_t>(r * per_round);
    round_p99.push_back(pct(std::vector<double>(first, first + static_cast<std::ptrdiff_t>(per_round)), 0.99));
  }
  bench::Verdicts verdicts;
  if (round_p99.empty())
    verdicts.fail("peak cycle p99 ms", "fewer measured cycles than rounds");
  else
    verdicts.check(fmt::format("peak cycle p99 ms ({} loads, {} meters)", loads, meters),
                   "bound: the 2 s cycle period (ms)", round_p99, bench::at_most(kPeriodMs));
  verdicts.report(fmt::format("peak cycle ({} loads, {} meters)", loads, meters), "its pure part", ratio);
  return verdicts.exit_code();
}
