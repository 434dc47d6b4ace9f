// Fan-out of the tag WebSocket stream: 10,000 tags in TagCache and 100
// clients on /ws/tags of the core server stack (in this process, on
// loopback). Reports the CPU time of the server's I/O threads per 500 ms tick
// and how far the arrival spacing of the snapshots at the clients strays from
// the 500 ms period (target: p99 below 50 ms).
//
// The clients run on an io_context of their own, so their reading does not
// count as server CPU time. Meanwhile a writer changes a tenth of the values
// every 500 ms, as polled values would.
#include "alarms/alarm_broadcast.h"
#include "app/api_server.h"
#include "http/server.h"
#include "tags/live_streams.h"
#include "tags/tag_cache.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace ombrel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTags = 10'000;
constexpr int kClients = 100;
constexpr int kClientThreads = 4;
constexpr auto kRun = std::chrono::seconds(20);
// Snapshots before this many ticks are the connection ramp, not measured.
constexpr int kWarmupTicks = 4;
constexpr int kChangedPerTick = kTags / 10;

std::string tag_id(int i) { return fmt::format("tag_com{}_{}_{}", 1 + i % 8, 1 + i % 32, 40001 + i); }

void fill_cache(TagCache& cache) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-1000.0, 100000.0);
  cache.with_write([&](TagCache::Map& m) {
    m.reserve(kTags);
    for (int i = 0; i < kTags; ++i) m[tag_id(i)] = value(rng);
  });
}

double thread_cpu_seconds(const std::vector<std::thread>& threads) {
  double total = 0;
  for (const auto& t : threads) {
    clockid_t id;
    if (pthread_getcpuclockid(const_cast<std::thread&>(t).native_handle(), &id) != 0) continue;
    timespec ts{};
    clock_gettime(id, &ts);
    total += static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
  }
  return total;
}

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

struct ClientLog {
  std::vector<Clock::time_point> arrivals;
  size_t bytes = 0;
  bool failed = false;
};

asio::awaitable<void> run_client(uint16_t port, ClientLog& log, std::atomic<int>& connected) {
  try {
    auto ex = co_await asio::this_coro::executor;
    beast::websocket::stream<asio::ip::tcp::socket> ws(ex);
    co_await ws.next_layer().async_connect({asio::ip::make_address("127.0.0.1"), port}, asio::use_awaitable);
    co_await ws.async_handshake(fmt::format("127.0.0.1:{}", port), "/ws/tags", asio::use_awaitable);
    ++connected;
    beast::flat_buffer buffer;
    for (;;) {
      size_t n = co_await ws.async_read(buffer, asio::use_awaitable);
      log.arrivals.push_back(Clock::now());
      log.bytes = n;
      buffer.consume(buffer.size());
    }
  } catch (const std::exception&) {
    log.failed = true;  // the end of the run closes the sockets, or a real failure
  }
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())) - 1));
  return v[i];
}

void BM_WsTagsFanout(benchmark::State& state) {
  const int server_threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto cache = std::make_shared<TagCache>();
    fill_cache(*cache);

    asio::io_context server_ioc(server_threads);
    auto work = asio::make_work_guard(server_ioc);
    http::HttpServer server(server_ioc.get_executor(),
                            server::build_core_router(cache, nullptr, std::make_shared<AlarmBroadcast>()));
    auto port = server.bind("127.0.0.1", 0);
    if (!port) {
      state.SkipWithError(port.error().c_str());
      return;
    }
    server.start();
    std::vector<std::thread> server_pool;
    for (int i = 0; i < server_threads; ++i) server_pool.emplace_back([&] { server_ioc.run(); });

    asio::io_context client_ioc(kClientThreads);
    std::vector<ClientLog> logs(kClients);
    std::atomic<int> connected{0};
    for (auto& log : logs) asio::co_spawn(client_ioc, run_client(*port, log, connected), asio::detached);
    std::vector<std::thread> client_pool;
    for (int i = 0; i < kClientThreads; ++i) client_pool.emplace_back([&] { client_ioc.run(); });

    std::atomic<bool> stop_writer{false};
    std::thread writer([&] {
      std::mt19937_64 rng(11);
      std::uniform_int_distribution<int> pick(0, kTags - 1);
      std::uniform_real_distribution<double> value(-1000.0, 100000.0);
      while (!stop_writer) {
        std::vector<std::pair<std::string, double>> batch;
        for (int i = 0; i < kChangedPerTick; ++i) batch.emplace_back(tag_id(pick(rng)), value(rng));
        cache->set_many(batch);
        std::this_thread::sleep_for(server::kSnapshotInterval);
      }
    });

    // Measure from the end of the ramp to the end of the run.
    std::this_thread::sleep_for(server::kSnapshotInterval * kWarmupTicks);
    const double server_cpu0 = thread_cpu_seconds(server_pool);
    const double process_cpu0 = process_cpu_seconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(kRun);
    const auto t1 = Clock::now();
    const double server_cpu = thread_cpu_seconds(server_pool) - server_cpu0;
    const double process_cpu = process_cpu_seconds() - process_cpu0;

    stop_writer = true;
    writer.join();
    client_ioc.stop();
    for (auto& t : client_pool) t.join();
    server.stop();
    work.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server_ioc.stop();
    for (auto& t : server_pool) t.join();

    // Spacing of consecutive snapshots inside the measured window, against
    // the period.
    std::vector<double> deviation_ms;
    size_t received = 0;
    for (const auto& log : logs) {
      for (size_t i = 0; i < log.arrivals.size(); ++i) received += log.arrivals[i] >= t0 && log.arrivals[i] <= t1;
      for (size_t i = 1; i < log.arrivals.size(); ++i) {
        if (log.arrivals[i - 1] < t0 || log.arrivals[i] > t1) continue;
        double spacing = std::chrono::duration<double, std::milli>(log.arrivals[i] - log.arrivals[i - 1]).count();
        deviation_ms.push_back(std::abs(spacing - static_cast<double>(server::kSnapshotInterval.count())));
      }
    }
    const double ticks = std::chrono::duration<double>(t1 - t0) / server::kSnapshotInterval;
    const double expected = ticks * kClients;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    state.counters["clients"] = connected.load();
    state.counters["snapshot_kB"] = static_cast<double>(logs.front().bytes) / 1000.0;
    state.counters["server_cpu_ms_per_tick"] = 1000.0 * server_cpu / ticks;
    state.counters["process_cpu_ms_per_tick"] = 1000.0 * process_cpu / ticks;
    state.counters["delivered_pct"] = 100.0 * static_cast<double>(received) / expected;
    state.counters["lateness_p50_ms"] = percentile(deviation_ms, 0.50);
    state.counters["lateness_p99_ms"] = percentile(deviation_ms, 0.99);
    state.counters["lateness_max_ms"] = percentile(deviation_ms, 1.0);
    if (connected.load() != kClients) state.SkipWithError("not every client connected");
  }
}

// What one snapshot of the 10,000 tags costs on its own.
void BM_TagSnapshotJson(benchmark::State& state) {
  TagCache cache;
  fill_cache(cache);
  for (auto _ : state) benchmark::DoNotOptimize(server::tag_snapshot_json(cache));
}

}  // namespace

BENCHMARK(BM_TagSnapshotJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsTagsFanout)
    ->Arg(4)
    ->Arg(std::max(4u, std::thread::hardware_concurrency()))  // the service's I/O thread count
    ->ArgName("server_threads")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
