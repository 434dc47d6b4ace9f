// Energy aggregation with many meters: one sampling pass (snapshot of every
// meter's counter and power tag from the freshness map, counting and power
// integration into pending windows) and the 30-second flush of those windows
// and anchors into a SQLite project database on disk. The baseline of a pass
// is the snapshot copy alone, the least any pass must do; both alternate on
// the same readings. Reported: pass p50/p99 ms, the ratio pass/snapshot
// (min/median/max), flush p50/max ms, and the pass p99 share of the 5 s turn.
//
//   bench_energy [meters=2000] [seconds=300]
#include "database/init_db.h"
#include "energy/energy_engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using namespace ombrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}
int arg(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

}  // namespace

int main(int argc, char** argv) {
  const int meters = arg(argc, argv, 1, 2000);
  const int seconds = arg(argc, argv, 2, 300);
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-energy-{}", ::getpid());
  fs::create_directories(dir);
  auto pool = database::init_db_blocking(dir / "scada.db");
  if (!pool) return 1;
  {
    auto conn = pool->acquire();
    (void)(*conn)->exec("BEGIN");
    for (int m = 0; m < meters; ++m) {
      (void)(*conn)->execute("INSERT INTO tags (id, name, type, address) VALUES (?, 'c', 'AI', ?)",
                             fmt::format("pm_P{}_{}_kwh", m / 100, m % 100), fmt::format("{}", 40001 + m));
      (void)(*conn)->execute("INSERT INTO tags (id, name, type) VALUES (?, 'p', 'AI')",
                             fmt::format("pm_P{}_{}_kw", m / 100, m % 100));
    }
    (void)(*conn)->exec("COMMIT");
  }
  std::uint64_t now = 1'800'000'000'000;
  commands::TagFreshnessMap freshness([&] { return now; });
  energy::EnergyEngine engine;
  engine.db = std::make_shared<database::SwappableDbPool>(*pool);
  engine.clock = platform::real_clock();
  engine.freshness = &freshness;
  if (!energy::refresh_meters(engine, *pool, now - 10000)) return 2;
  const auto ids = energy::meter_tag_ids(engine.counting);

  std::vector<double> pass, snap, ratio, flush;
  for (int s = 1; s <= seconds; ++s) {
    now += 1000;  // every meter ingested once a second
    for (int m = 0; m < meters; ++m) {
      const std::string key = fmt::format("pm_P{}_{}", m / 100, m % 100);
      freshness.update(key + "_kwh", fmt::format("{:.3f}", 1000.0 + s * 0.01 * (1 + m % 7)));
      freshness.update(key + "_kw", fmt::format("{:.1f}", 20.0 + m % 13 + (s % 5)));
    }
    if (s % 5 != 0) continue;  // the task's 5 s turn
    auto t0 = Clock::now();
    auto copy = freshness.snapshot(ids);
    const double snap_ms = ms(Clock::now() - t0);
    if (copy.size() != ids.size()) return 3;
    auto t1 = Clock::now();
    energy::sample_meters(engine);
    const double pass_ms = ms(Clock::now() - t1);
    pass.push_back(pass_ms);
    snap.push_back(snap_ms);
    ratio.push_back(pass_ms / std::max(snap_ms, 1e-6));
    if (s % 30 == 0) {
      auto t2 = Clock::now();
      energy::flush_energy(engine, *pool);
      flush.push_back(ms(Clock::now() - t2));
      if (!engine.counting.pending.empty()) return 4;
    }
  }
  auto rows = pool->query_value("SELECT COUNT(*) FROM energy_15min");
  fmt::print("meters={} simulated {} s; stored window rows {}\n", meters, seconds,
             rows && *rows ? database::value_int64(**rows).value_or(-1) : -1);
  fmt::print("pass:     p50 {:.2f} ms  p99 {:.2f} ms\n", pct(pass, 0.5), pct(pass, 0.99));
  fmt::print("snapshot: p50 {:.2f} ms  p99 {:.2f} ms\n", pct(snap, 0.5), pct(snap, 0.99));
  fmt::print("ratio pass/snapshot: min {:.1f}  median {:.1f}  max {:.1f}\n", pct(ratio, 0), pct(ratio, 0.5),
             pct(ratio, 1));
  fmt::print("flush:    p50 {:.2f} ms  max {:.2f} ms ({} flushes)\n", pct(flush, 0.5), pct(flush, 1), flush.size());
  fmt::print("pass p99 share of the 5 s turn: {:.2f}%\n", pct(pass, 0.99) / 5000.0 * 100.0);
  engine.db.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
