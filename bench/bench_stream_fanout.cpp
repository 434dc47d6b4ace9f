// Fan-out of the tag WebSocket stream at site scale: T tags in the cache and
// C clients on /ws/tags of the core server stack (in this process, on
// loopback), a tenth of the values changing every tick. For each size it
// reports the snapshots delivered, the bytes sent per tick, the server's CPU
// per tick (the process less the client and writer threads) and the lateness
// of every snapshot against the 500 ms schedule it was due on; min / median /
// max over the repeats. Goal at every size (medians): every snapshot
// delivered, lateness p99 under 50 ms.
//
// The clients offer permessage-deflate as browsers do (--deflate=0: plain)
// and read frames straight off their sockets without inflating them, on an
// io_context of their own, so they stay cheap and out of the server's CPU.
//
//   bench_stream_fanout [--sizes=10000x100,50000x100,50000x500] [--seconds=10]
//                       [--repeat=3] [--server-threads=N] [--client-threads=16]
//                       [--deflate=1] [--writes-per-tick=50]
//
// The tenth of the values that changes per tick is written in
// --writes-per-tick batches spread evenly over the tick, as engines and
// ingest write at their own pace; with 50 a batch lands every 10 ms, so the
// cache is always written shortly before a tick. --writes-per-tick=1 writes
// once, midway between ticks.
#include "bench_stats.h"
#include "bench_ws_reader.h"

#include "alarms/alarm_broadcast.h"
#include "app/api_server.h"
#include "http/server.h"
#include "tags/live_streams.h"
#include "tags/snapshot_feed.h"
#include "tags/tag_cache.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace asio = boost::asio;
using namespace ombrel;
using Clock = std::chrono::steady_clock;

namespace {

std::string tag_id(int i) { return fmt::format("tag_com{}_{}_{}", 1 + i % 8, 1 + i % 32, 40001 + i); }

struct ClientLog {
  std::vector<Clock::time_point> arrivals;
  bench::WsReaderState reader;
};

asio::awaitable<void> run_client(std::uint16_t port, bool deflate, ClientLog& log, std::atomic<int>& connected) {
  co_await bench::read_websocket(port, "/ws/tags", deflate, false, log.reader, connected,
                                 [&log](const bench::WsMessage& m) { log.arrivals.push_back(m.at); });
}

struct Result {
  double delivered_pct, mb_per_tick, cpu_ms_per_tick, late_min, late_p50, late_p99, late_max;
  int connected, compressed;
};

Result run(int tags, int clients, int seconds, int server_threads, int client_threads, bool deflate,
           int writes_per_tick) {
  auto cache = std::make_shared<tags::TagCache>();
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-1000.0, 100000.0);
  std::vector<std::string> ids;
  for (int i = 0; i < tags; ++i) ids.push_back(tag_id(i));
  cache->with_write([&](tags::TagCache::Map& m) {
    m.reserve(static_cast<std::size_t>(tags));
    for (const auto& id : ids) m[id] = value(rng);
  });

  asio::io_context server_ioc(server_threads);
  auto work = asio::make_work_guard(server_ioc);
  http::HttpServer server(server_ioc.get_executor(),
                          app::build_core_router(cache, nullptr, std::make_shared<alarms::AlarmBroadcast>()));
  auto port = server.bind("127.0.0.1", 0);
  if (!port) throw std::runtime_error(port.error());
  server.start();
  std::vector<std::thread> server_pool;
  for (int i = 0; i < server_threads; ++i) server_pool.emplace_back([&] { server_ioc.run(); });

  asio::io_context client_ioc(client_threads);
  std::vector<ClientLog> logs(static_cast<std::size_t>(clients));
  std::atomic<int> connected{0};
  for (auto& log : logs) asio::co_spawn(client_ioc, run_client(*port, deflate, log, connected), asio::detached);
  std::vector<std::thread> client_pool;
  for (int i = 0; i < client_threads; ++i) client_pool.emplace_back([&] { client_ioc.run(); });

  // The writer changes a tenth of the values per tick, in batches spread
  // evenly over it (one batch: midway between ticks).
  std::atomic<bool> stop_writer{false};
  std::thread writer([&] {
    std::mt19937_64 wrng(11);
    std::uniform_int_distribution<int> pick(0, tags - 1);
    const auto step = tags::kSnapshotInterval / writes_per_tick;
    const int per_batch = std::max(1, tags / 10 / writes_per_tick);
    auto at = tags::next_snapshot_tick(Clock::now()) + step / 2;
    while (!stop_writer) {
      std::vector<std::pair<std::string, double>> batch;
      for (int i = 0; i < per_batch; ++i) batch.emplace_back(ids[static_cast<std::size_t>(pick(wrng))], value(wrng));
      cache->set_many(batch);
      std::this_thread::sleep_until(at);
      at += step;
    }
  });

  // Connection ramp, then a window from midway between two ticks to midway
  // between two later ones: exactly `ticks` snapshots are due inside it.
  const auto ramp_end = Clock::now() + std::chrono::seconds(3);
  while (connected.load() < clients && Clock::now() < ramp_end + std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto t0 = tags::next_snapshot_tick(std::max(Clock::now(), ramp_end)) + tags::kSnapshotInterval / 2;
  const int ticks = seconds * 2;
  const auto t1 = t0 + ticks * tags::kSnapshotInterval;
  std::this_thread::sleep_until(t0);
  // The server's CPU: the whole process but the clients and the writer (so
  // the threads that compress a snapshot's pieces count too).
  auto not_server = [&] {
    double t = bench::thread_cpu_seconds(client_pool);
    clockid_t id;
    if (pthread_getcpuclockid(writer.native_handle(), &id) == 0) t += bench::clock_seconds(id);
    return t;
  };
  const double cpu0 = bench::process_cpu_seconds() - not_server();
  std::uint64_t bytes0 = 0;
  for (auto& l : logs) bytes0 += l.reader.bytes.load();
  std::this_thread::sleep_until(t1);
  const double cpu = bench::process_cpu_seconds() - not_server() - cpu0;
  std::uint64_t bytes = 0;
  for (auto& l : logs) bytes += l.reader.bytes.load();
  bytes -= bytes0;

  stop_writer = true;
  writer.join();
  server.stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  client_ioc.stop();
  for (auto& t : client_pool) t.join();
  work.reset();
  server_ioc.stop();
  for (auto& t : server_pool) t.join();

  std::vector<double> late_ms;
  std::size_t received = 0;
  int compressed = 0;
  for (const auto& log : logs) {
    compressed += log.reader.compressed;
    for (auto at : log.arrivals) {
      if (at < t0 || at >= t1) continue;
      ++received;
      const auto due = tags::next_snapshot_tick(at) - tags::kSnapshotInterval;
      late_ms.push_back(std::chrono::duration<double, std::milli>(at - due).count());
    }
  }
  return {100.0 * static_cast<double>(received) / (static_cast<double>(ticks) * clients),
          static_cast<double>(bytes) / 1e6 / ticks,
          1000.0 * cpu / ticks,
          bench::percentile(late_ms, 0.0),
          bench::percentile(late_ms, 0.5),
          bench::percentile(late_ms, 0.99),
          bench::percentile(late_ms, 1.0),
          connected.load(),
          compressed};
}

}  // namespace

int main(int argc, char** argv) {
  const auto sizes = bench::arg_list(argc, argv, "sizes", "10000x100,50000x100,50000x500");
  const int seconds = static_cast<int>(bench::arg_number(argc, argv, "seconds", 10));
  const int repeat = static_cast<int>(bench::arg_number(argc, argv, "repeat", 3));
  const int server_threads = static_cast<int>(
      bench::arg_number(argc, argv, "server-threads", std::max(4u, std::thread::hardware_concurrency())));
  const int client_threads = static_cast<int>(bench::arg_number(argc, argv, "client-threads", 16));
  const bool deflate = bench::arg_number(argc, argv, "deflate", 1) != 0;
  const int writes_per_tick = std::max(1, static_cast<int>(bench::arg_number(argc, argv, "writes-per-tick", 50)));

  std::printf(
      "/ws/tags fan-out, %d s windows, %d server threads, %d client threads, clients %s compression, "
      "values written in %d batches per tick\n",
      seconds, server_threads, client_threads, deflate ? "offering" : "without", writes_per_tick);
  std::printf("min / median / max over %d runs\n\n", repeat);
  std::printf("%-13s %-22s %-22s %-24s %-22s %-22s %-22s %s\n", "tags x clients", "delivered %", "MB sent/tick",
              "server CPU ms/tick", "lateness min ms", "lateness p50 ms", "lateness p99 ms", "lateness max ms");
  std::vector<std::tuple<std::string, std::vector<double>, std::vector<double>>> checks;
  for (const auto& size : sizes) {
    if (size.size() != 2) continue;
    const int tags = static_cast<int>(size[0]);
    const int clients = static_cast<int>(size[1]);
    {
      // The per-tick parts on their own: a full serialisation and its compression.
      tags::TagCache cache;
      std::mt19937_64 rng(7);
      std::uniform_real_distribution<double> value(-1000.0, 100000.0);
      cache.with_write([&](tags::TagCache::Map& m) {
        for (int i = 0; i < tags; ++i) m[tag_id(i)] = value(rng);
      });
      auto c0 = Clock::now();
      const auto text = tags::tag_snapshot_json(cache);
      auto c1 = Clock::now();
      const auto zipped = http::deflate_message(text, 15);
      auto c2 = Clock::now();
      std::fprintf(stderr, "%dx%d: snapshot %zu bytes in %.1f ms, deflated to %zu bytes in %.1f ms\n", tags, clients,
                   text.size(), std::chrono::duration<double, std::milli>(c1 - c0).count(), zipped.size(),
                   std::chrono::duration<double, std::milli>(c2 - c1).count());
    }
    std::vector<double> delivered, mb, cpu, best, p50, p99, worst;
    for (int r = 0; r < repeat; ++r) {
      auto res = run(tags, clients, seconds, server_threads, client_threads, deflate, writes_per_tick);
      if (res.connected != clients || (deflate && res.compressed != clients))
        std::fprintf(stderr, "warning: %d of %d clients connected, %d compressed\n", res.connected, clients,
                     res.compressed);
      delivered.push_back(res.delivered_pct);
      mb.push_back(res.mb_per_tick);
      cpu.push_back(res.cpu_ms_per_tick);
      best.push_back(res.late_min);
      p50.push_back(res.late_p50);
      p99.push_back(res.late_p99);
      worst.push_back(res.late_max);
    }
    std::printf("%-13s %-22s %-22s %-24s %-22s %-22s %-22s %s\n", fmt::format("{}x{}", tags, clients).c_str(),
                bench::format_spread(bench::spread(delivered), "{:.1f}").c_str(),
                bench::format_spread(bench::spread(mb), "{:.2f}").c_str(),
                bench::format_spread(bench::spread(cpu), "{:.1f}").c_str(),
                bench::format_spread(bench::spread(best), "{:.1f}").c_str(),
                bench::format_spread(bench::spread(p50), "{:.1f}").c_str(),
                bench::format_spread(bench::spread(p99), "{:.1f}").c_str(),
                bench::format_spread(bench::spread(worst), "{:.1f}").c_str());
    std::fflush(stdout);
    std::vector<double> delivered_share;
    for (double d : delivered) delivered_share.push_back(d / 100.0);
    checks.emplace_back(fmt::format("{}x{}", tags, clients), std::move(delivered_share), std::move(p99));
  }
  // Below the table, so its rows stay together.
  bench::Verdicts verdicts;
  for (auto& [size, delivered_share, p99] : checks) {
    verdicts.check(fmt::format("/ws/tags snapshots delivered at {}", size), "snapshots due", delivered_share,
                   bench::at_least(1.0));
    verdicts.check(fmt::format("/ws/tags lateness p99 ms at {}", size), "500 ms tick schedule (ms late)", p99,
                   bench::at_most(50));
  }
  return verdicts.exit_code();
}
