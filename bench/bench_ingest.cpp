// Value ingest through the core server stack (in this process, on loopback):
// four posters send POST /api/rtu-ingest batches of 1,000 values into a
// project of 10,000 tags while a reader keeps asking GET /api/tag-history.
// Reports committed values per second (target: at least 100,000) and the
// batch and read latencies. Each client holds one keep-alive connection.
#include "alarms/alarm_broadcast.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "app/api_server.h"
#include "http/server.h"
#include "tags/tag_ingest.h"
#include "tags/tag_cache.h"

#include "bench_http_client.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace fs = std::filesystem;
using namespace ombrel;
using Clock = std::chrono::steady_clock;
using bench::Client;

namespace {

constexpr int kTags = 10'000;
constexpr int kBatch = 1'000;
constexpr int kPosters = 4;
constexpr int kHistoryRowsPerTag = 50;  // for the first kHistoryTags tags
constexpr int kHistoryTags = 200;
constexpr auto kRun = std::chrono::seconds(10);

std::string tag_id(int i) { return fmt::format("tag_com{}_{}_{}", 1 + i % 8, 1 + i % 32, 40001 + i); }

// A project database with the tags and one month of history for some of them.
std::shared_ptr<database::SwappableDbPool> make_project(const fs::path& dir) {
  auto pool = database::init_db_blocking(dir / "scada.db");
  if (!pool) {
    fmt::print(stderr, "init_db: {}\n", pool.error());
    std::abort();
  }
  auto c = pool->acquire();
  auto& conn = c->get();
  (void)conn.exec("BEGIN");
  {
    auto st = conn.prepare(
        "INSERT INTO tags (id, profile, name, type, value, scale) VALUES (?, 'default', ?, 'AV', '0', 1.0)");
    for (int i = 0; i < kTags; ++i) {
      st->reset();
      st->bind(1, tag_id(i)).bind(2, fmt::format("Tag {}", i));
      (void)st->run();
    }
  }
  (void)conn.exec(
      "CREATE TABLE IF NOT EXISTS tag_history_2025_01 (time DATETIME NOT NULL, tag_id VARCHAR NOT NULL, value FLOAT, "
      "quality INTEGER DEFAULT 192, PRIMARY KEY (time, tag_id));"
      "CREATE INDEX IF NOT EXISTS idx_tag_history_2025_01_id_time ON tag_history_2025_01(tag_id, time)");
  {
    auto st = conn.prepare("INSERT INTO tag_history_2025_01 (time, tag_id, value) VALUES (?, ?, ?)");
    for (int r = 0; r < kHistoryRowsPerTag; ++r)
      for (int i = 0; i < kHistoryTags; ++i) {
        st->reset();
        st->bind(1, fmt::format("2025-01-{:02} {:02}:{:02}:00", 1 + r / 24 % 28, r % 24, i % 60))
            .bind(2, tag_id(i))
            .bind(3, r * 0.5 + i);
        (void)st->run();
      }
  }
  if (auto done = conn.exec("COMMIT"); !done) {
    fmt::print(stderr, "fixture: {}\n", done.error());
    std::abort();
  }
  c = std::unexpected(std::string());
  return std::make_shared<database::SwappableDbPool>(std::move(*pool));
}

// Batches covering every tag in turn, values as the native engine posts them.
std::vector<std::string> make_batches(int offset) {
  std::mt19937 rng(static_cast<unsigned>(offset + 1));
  std::uniform_real_distribution<double> value(0, 1000);
  std::vector<std::string> out;
  for (int b = 0; b < kTags / kBatch; ++b) {
    nlohmann::json tags = nlohmann::json::array();
    for (int i = 0; i < kBatch; ++i)
      tags.push_back({{"key", tag_id((b * kBatch + i + offset) % kTags)},
                      {"type", "AV"},
                      {"value", fmt::format("{:.2f}", value(rng))}});
    out.push_back(nlohmann::json{{"tags", tags}}.dump());
  }
  return out;
}

// One keep-alive connection; requests in turn.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())) - 1));
  return v[i];
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void BM_IngestWithHistoryReads(benchmark::State& state) {
  const int server_threads = static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
  const fs::path dir = fs::temp_directory_path() / fmt::format("ombrel-bench-ingest-{}", ::getpid());
  for (auto _ : state) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto db = make_project(dir);
    auto cache = std::make_shared<TagCache>();
    std::vector<std::vector<std::string>> batches;
    for (int p = 0; p < kPosters; ++p) batches.push_back(make_batches(p * 250));

    asio::io_context ioc(server_threads);
    auto work = asio::make_work_guard(ioc);
    ombrel::http::HttpServer server(ioc.get_executor(),
                                    server::build_core_router(cache, db, std::make_shared<AlarmBroadcast>()));
    auto port = server.bind("127.0.0.1", 0);
    if (!port) {
      state.SkipWithError(port.error().c_str());
      return;
    }
    server.start();
    std::vector<std::thread> pool;
    for (int i = 0; i < server_threads; ++i) pool.emplace_back([&] { ioc.run(); });

    std::atomic<bool> stop{false};
    std::atomic<long> committed{0}, failed{0}, reads{0}, read_rows{0};
    std::vector<std::vector<double>> batch_ms(kPosters);
    std::vector<double> read_ms;
    std::vector<std::thread> clients;
    const auto t0 = Clock::now();
    for (int p = 0; p < kPosters; ++p)
      clients.emplace_back([&, p] {
        Client client(*port);
        for (size_t b = 0; !stop; ++b) {
          auto start = Clock::now();
          auto [status, body] = client.request(bhttp::verb::post, "/api/rtu-ingest", batches[p][b % batches[p].size()]);
          if (status == 200 && body == R"({"status":"success"})") {
            committed += kBatch;
            batch_ms[p].push_back(ms_since(start));
          } else {
            ++failed;
          }
        }
      });
    clients.emplace_back([&] {
      Client client(*port);
      std::mt19937 rng(3);
      for (int n = 0; !stop; ++n) {
        std::string ids = fmt::format("{},{},{}", tag_id(n % kHistoryTags), tag_id((n + 7) % kHistoryTags),
                                      tag_id(kHistoryTags + n % 100));
        auto start = Clock::now();
        auto [status, body] = client.request(
            bhttp::verb::get, fmt::format("/api/tag-history?tag_ids={}&start=2025-01-01T00:00:00Z&limit=500", ids));
        read_ms.push_back(ms_since(start));
        auto reply = nlohmann::json::parse(body, nullptr, false);
        if (status == 200 && reply.is_object() && reply.value("status", "") == "success") {
          ++reads;
          read_rows += static_cast<long>(reply["data"].size());
        } else {
          ++failed;
        }
      }
    });
    std::this_thread::sleep_for(kRun);
    stop = true;
    for (auto& t : clients) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

    server.stop();
    work.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ioc.stop();
    for (auto& t : pool) t.join();

    std::vector<double> all_batches;
    for (auto& v : batch_ms) all_batches.insert(all_batches.end(), v.begin(), v.end());
    state.SetIterationTime(seconds);
    state.counters["values_per_s"] = static_cast<double>(committed) / seconds;
    state.counters["batch_p50_ms"] = percentile(all_batches, 0.5);
    state.counters["batch_p99_ms"] = percentile(all_batches, 0.99);
    state.counters["history_reads_per_s"] = static_cast<double>(reads) / seconds;
    state.counters["history_rows_per_read"] = reads ? static_cast<double>(read_rows) / static_cast<double>(reads) : 0;
    state.counters["history_p99_ms"] = percentile(read_ms, 0.99);
    state.counters["cached_tags"] = static_cast<double>(cache->size());
    if (failed > 0) state.SkipWithError(fmt::format("{} requests failed", failed.load()).c_str());
  }
  fs::remove_all(dir);
}

// The floor: one batch straight into ingest_values (no HTTP, no JSON text,
// no other writer).
void BM_IngestValuesDirect(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("ombrel-bench-ingest-direct-{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto db = make_project(dir);
  TagCache cache;
  std::vector<nlohmann::json> bodies;
  for (const auto& text : make_batches(0)) bodies.push_back(nlohmann::json::parse(text));
  auto guard = db->read_blocking();
  size_t b = 0;
  for (auto _ : state) {
    auto done = server::ingest_values(*guard, cache, bodies[b++ % bodies.size()]);
    if (!done) state.SkipWithError(done.error().c_str());
  }
  state.counters["values_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                                                      benchmark::Counter::kIsRate);
  guard = {};
  db.reset();
  fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_IngestValuesDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IngestWithHistoryReads)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
