// Energy aggregation with many meters: one sampling pass (snapshot of every
// meter's counter and power tag from the freshness map, counting and power
// integration into pending windows) and the 30-second flush of those windows
// and anchors into a SQLite project database on disk. The baseline of a pass
// is the snapshot copy alone, the least any pass must do; both alternate on
// the same readings. Reported: pass p50/p99 ms, the ratio pass/snapshot
// (min/median/max), flush p50/max ms, and the pass p99 share of the 5 s turn.
//
// Then GET /api/tags against the core router on the same database, from a
// client that reads without pause: in each round, 30 simulated seconds of
// passes and their flush run while it reads ("busy"), then the same wall time
// passes with the engine idle ("idle"). Reported: the reads' p99 in each
// state and the ratio busy/idle per round (min/median/max).
//
// Goals (medians): a pass within 4x of the snapshot copy; the reads' p99
// while aggregating within 3x of the same reads while idle.
//
//   bench_energy [meters=2000] [seconds=300] [rounds=10]
#include "alarms/alarm_broadcast.h"
#include "app/api_server.h"
#include "database/init_db.h"
#include "energy/energy_engine.h"
#include "http/server.h"
#include "tags/tag_cache.h"

#include "bench_http_client.h"
#include "bench_stats.h"

#include <boost/asio/executor_work_guard.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using ombrel::bench::ms;
using ombrel::bench::pct;
using ombrel::bench::arg;

using namespace ombrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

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
  tags::TagFreshnessMap freshness([&] { return now; });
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
  // GET /api/tags while the engine works, against the same reads while it rests.
  const int rounds = arg(argc, argv, 3, 10);
  std::vector<double> busy_p99, idle_p99, read_ratio;
  {
    namespace asio = boost::asio;
    asio::io_context ioc(4);
    auto work = asio::make_work_guard(ioc);
    http::HttpServer server(ioc.get_executor(), app::build_core_router(std::make_shared<tags::TagCache>(), engine.db,
                                                                          std::make_shared<alarms::AlarmBroadcast>()));
    auto port = server.bind("127.0.0.1", 0);
    if (!port) return 5;
    server.start();
    std::vector<std::thread> io_threads;
    for (int i = 0; i < 4; ++i) io_threads.emplace_back([&] { ioc.run(); });
    std::mutex m;
    std::vector<double>* bucket = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<long> failed_reads{0};
    std::thread reader([&] {
      bench::Client client(*port);
      while (!stop) {
        auto t = Clock::now();
        auto [status, body] = client.request(boost::beast::http::verb::get, "/api/tags");
        const double took = ms(Clock::now() - t);
        if (status != 200) ++failed_reads;
        std::lock_guard g(m);
        if (bucket) bucket->push_back(took);
      }
    });
    int s = seconds;
    for (int r = 0; r < rounds; ++r) {
      std::vector<double> busy, idle;
      {
        std::lock_guard g(m);
        bucket = &busy;
      }
      auto t0 = Clock::now();
      for (int k = 0; k < 30; ++k) {
        ++s;
        now += 1000;
        for (int mtr = 0; mtr < meters; ++mtr) {
          const std::string key = fmt::format("pm_P{}_{}", mtr / 100, mtr % 100);
          freshness.update(key + "_kwh", fmt::format("{:.3f}", 1000.0 + s * 0.01 * (1 + mtr % 7)));
          freshness.update(key + "_kw", fmt::format("{:.1f}", 20.0 + mtr % 13 + (s % 5)));
        }
        if (s % 5 == 0) energy::sample_meters(engine);
      }
      energy::flush_energy(engine, *pool);
      const auto busy_for = Clock::now() - t0;
      {
        std::lock_guard g(m);
        bucket = &idle;
      }
      std::this_thread::sleep_for(busy_for);
      {
        std::lock_guard g(m);
        bucket = nullptr;
        if (busy.empty() || idle.empty()) continue;
        busy_p99.push_back(pct(busy, 0.99));
        idle_p99.push_back(pct(idle, 0.99));
        read_ratio.push_back(busy_p99.back() / std::max(idle_p99.back(), 1e-6));
      }
    }
    stop = true;
    reader.join();
    server.stop();
    work.reset();
    ioc.stop();
    for (auto& t : io_threads) t.join();
    if (failed_reads > 0) fmt::print("GET /api/tags failures: {}\n", failed_reads.load());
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
  fmt::print("GET /api/tags p99 ({} rounds): busy median {:.2f} ms, idle median {:.2f} ms; ratio busy/idle min {:.2f}  "
             "median {:.2f}  max {:.2f}\n",
             read_ratio.size(), pct(busy_p99, 0.5), pct(idle_p99, 0.5), pct(read_ratio, 0), pct(read_ratio, 0.5),
             pct(read_ratio, 1));
  engine.db.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
  bench::Verdicts verdicts;
  verdicts.check(fmt::format("energy sampling pass ({} meters)", meters), "snapshot copy", ratio,
                 bench::at_most(4.0));
  verdicts.check("GET /api/tags p99 while aggregating", "the same while idle", read_ratio, bench::at_most(3.0));
  return verdicts.exit_code();
}
