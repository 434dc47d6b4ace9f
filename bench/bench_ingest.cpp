// Value ingest through the core server stack (in this process, on loopback)
// with history reads running. P posters (one keep-alive connection each)
// send POST /api/rtu-ingest batches, each poster over a slice of the
// project's tags of its own, every value new; meanwhile a recorder writes the
// live values of some tags into this month's history partition every second
// (as the history collection does) and readers ask GET /api/tag-history for
// those tags over the last hours, i.e. from the partition being written.
//
// Values count only when their batch was committed, and at the end every
// poster's last batch is read back from the tags table: a value that did not
// land there fails the run. Reads count only when they return rows. For each
// poster count: values/s, batch p50/p99, history reads/s and their p99;
// min / median / max over the repeats. Goal: reads/s at 64 posters within 2x
// of their rate at 1 poster.
//
//   bench_ingest [--posters=1,16,64] [--tags=64000] [--batch=1000] [--readers=2]
//                [--recorded=300] [--seconds=8] [--repeat=2]
#include "bench_http_client.h"
#include "bench_stats.h"

#include "alarms/alarm_broadcast.h"
#include "app/api_server.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "history/history_storage.h"
#include "http/server.h"
#include "tags/tag_cache.h"

#include <boost/asio/io_context.hpp>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
namespace fs = std::filesystem;
using namespace ombrel;
using Clock = std::chrono::steady_clock;
using bench::Client;

namespace {

std::string tag_id(int i) { return fmt::format("tag_com{}_{}_{}", 1 + i % 8, 1 + i % 32, 40001 + i); }

std::string local_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:%Y-%m-%d %H:%M:%S}", tm);
}

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "{}\n", what);
  std::exit(1);
}

// A project database with the tags, and the last hour of history of the
// recorded tags in this month's partition.
std::shared_ptr<database::SwappableDbPool> make_project(const fs::path& dir, int tags, int recorded) {
  auto pool = database::init_db_blocking(dir / "scada.db");
  if (!pool) fail("init_db: " + pool.error());
  {
    auto c = pool->acquire();
    if (!c) fail(c.error());
    auto& conn = c->get();
    (void)conn.exec("BEGIN");
    auto st = conn.prepare(
        "INSERT INTO tags (id, profile, name, type, value, scale) VALUES (?, 'default', ?, 'AV', '0', 1.0)");
    if (!st) fail(st.error());
    for (int i = 0; i < tags; ++i) {
      st->reset();
      st->bind(1, tag_id(i)).bind(2, fmt::format("Tag {}", i));
      if (auto done = st->run(); !done) fail("fixture: " + done.error());
    }
    st = std::unexpected(std::string());
    if (auto done = conn.exec("COMMIT"); !done) fail("fixture: " + done.error());
  }
  history::HistoryWriter writer(*pool);
  const auto now = std::time(nullptr);
  std::vector<history::HistoryRow> rows;
  for (int s = 3600; s > 0; s -= 30)
    for (int i = 0; i < recorded; ++i)
      rows.push_back({local_time(now - s), tag_id(i), fmt::format("Tag {}", i), "1.5", 1.5});
  if (auto done = writer.write(rows); !done) fail("history fixture: " + done.error());
  return std::make_shared<database::SwappableDbPool>(std::move(*pool));
}

std::string batch_body(int first, int count, int slice_begin, int slice_size, long serial) {
  std::string out = R"({"tags":[)";
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    const int tag = slice_begin + (first + i) % slice_size;
    out += fmt::format(R"({{"key":"{}","type":"AV","value":"{}.{:03}"}})", tag_id(tag), serial, i);
  }
  out += "]}";
  return out;
}

struct Result {
  double values_per_s, batch_p50, batch_p99, reads_per_s, read_p99, rows_per_read;
};

Result run(int posters, int tags, int batch, int readers, int recorded, int seconds) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("ombrel-bench-ingest-{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto db = make_project(dir, tags, recorded);
  std::optional<database::Pool> pool_holder(*db->read_blocking());
  const database::Pool& pool = *pool_holder;
  auto cache = std::make_shared<tags::TagCache>();
  const int server_threads = static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
  asio::io_context ioc(server_threads);
  auto work = asio::make_work_guard(ioc);
  http::HttpServer server(ioc.get_executor(), app::build_core_router(cache, db, std::make_shared<alarms::AlarmBroadcast>()));
  auto port = server.bind("127.0.0.1", 0);
  if (!port) fail(port.error());
  server.start();
  std::vector<std::thread> io_threads;
  for (int i = 0; i < server_threads; ++i) io_threads.emplace_back([&] { ioc.run(); });

  std::atomic<bool> stop{false};
  std::atomic<long> committed{0}, failed{0}, reads{0}, read_rows{0}, empty_reads{0};
  std::vector<std::vector<double>> batch_ms(static_cast<std::size_t>(posters));
  std::vector<std::vector<double>> read_ms(static_cast<std::size_t>(readers));
  // What each poster's last committed batch was, to read back at the end.
  std::vector<std::string> last_body(static_cast<std::size_t>(posters));
  const int slice = tags / posters;
  std::vector<std::thread> clients;
  const auto t0 = Clock::now();
  for (int p = 0; p < posters; ++p)
    clients.emplace_back([&, p] {
      Client client(*port);
      const int count = std::min(batch, slice);
      long serial = p * 1'000'000L;
      for (int first = 0; !stop; first += count) {
        auto body = batch_body(first, count, p * slice, slice, ++serial);
        const auto start = Clock::now();
        auto [status, reply] = client.request(bhttp::verb::post, "/api/rtu-ingest", body);
        if (status == 200 && reply == R"({"status":"success"})") {
          committed += count;
          batch_ms[static_cast<std::size_t>(p)].push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
          last_body[static_cast<std::size_t>(p)] = std::move(body);
        } else {
          ++failed;
        }
      }
    });
  // The recorder: the live values of the recorded tags into this month's
  // partition every second.
  clients.emplace_back([&] {
    history::HistoryWriter writer(pool);
    while (!stop) {
      std::vector<history::HistoryRow> rows;
      const auto now = local_time(std::time(nullptr));
      cache->with_read([&](const tags::TagCache::Map& m) {
        for (int i = 0; i < recorded; ++i)
          if (auto it = m.find(tag_id(i)); it != m.end())
            rows.push_back({now, it->first, it->first, fmt::format("{}", it->second), it->second});
      });
      if (!rows.empty() && !writer.write(rows)) ++failed;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  const std::string since = local_time(std::time(nullptr) - 2 * 3600);
  for (int r = 0; r < readers; ++r)
    clients.emplace_back([&, r] {
      Client client(*port);
      std::mt19937 rng(static_cast<unsigned>(r + 3));
      std::uniform_int_distribution<int> pick(0, recorded - 1);
      while (!stop) {
        const auto ids = fmt::format("{},{},{}", tag_id(pick(rng)), tag_id(pick(rng)), tag_id(pick(rng)));
        const auto target = fmt::format("/api/tag-history?tag_ids={}&start={}&limit=100", ids,
                                        since.substr(0, 10) + "%20" + since.substr(11));
        const auto start = Clock::now();
        auto [status, body] = client.request(bhttp::verb::get, target);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        auto reply = nlohmann::json::parse(body, nullptr, false);
        if (status != 200 || !reply.is_object() || reply.value("status", "") != "success") {
          ++failed;
          continue;
        }
        if (reply["data"].empty()) {
          ++empty_reads;
          continue;
        }
        ++reads;
        read_rows += static_cast<long>(reply["data"].size());
        read_ms[static_cast<std::size_t>(r)].push_back(ms);
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : clients) t.join();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();

  // Every poster's last committed batch must be what the tags table holds.
  long missing = 0;
  for (const auto& body : last_body) {
    if (body.empty()) continue;
    for (const auto& item : nlohmann::json::parse(body)["tags"]) {
      auto value = pool.query_value("SELECT value FROM tags WHERE id = ?", item["key"].get<std::string>());
      const std::string* text = value && *value ? std::get_if<std::string>(&**value) : nullptr;
      if (!text || *text != item["value"].get<std::string>()) ++missing;
    }
  }

  server.stop();
  work.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ioc.stop();
  for (auto& t : io_threads) t.join();
  pool_holder.reset();
  db.reset();
  fs::remove_all(dir);

  if (failed > 0 || missing > 0 || empty_reads > 0)
    fail(fmt::format("{} requests failed, {} values not stored, {} reads found no rows", failed.load(), missing,
                     empty_reads.load()));
  std::vector<double> all_batches, all_reads;
  for (auto& v : batch_ms) all_batches.insert(all_batches.end(), v.begin(), v.end());
  for (auto& v : read_ms) all_reads.insert(all_reads.end(), v.begin(), v.end());
  return {static_cast<double>(committed) / wall,
          bench::percentile(all_batches, 0.5),
          bench::percentile(all_batches, 0.99),
          static_cast<double>(reads) / wall,
          bench::percentile(all_reads, 0.99),
          reads ? static_cast<double>(read_rows) / static_cast<double>(reads) : 0};
}

}  // namespace

int main(int argc, char** argv) {
  const auto posters = bench::arg_list(argc, argv, "posters", "1,16,64");
  const int tags = static_cast<int>(bench::arg_number(argc, argv, "tags", 64000));
  const int batch = static_cast<int>(bench::arg_number(argc, argv, "batch", 1000));
  const int readers = static_cast<int>(bench::arg_number(argc, argv, "readers", 2));
  const int recorded = static_cast<int>(bench::arg_number(argc, argv, "recorded", 300));
  const int seconds = static_cast<int>(bench::arg_number(argc, argv, "seconds", 8));
  const int repeat = static_cast<int>(bench::arg_number(argc, argv, "repeat", 2));

  std::printf("POST /api/rtu-ingest, %d tags, batches of up to %d, %d history readers, %d recorded tags, %d s runs\n",
              tags, batch, readers, recorded, seconds);
  std::printf("min / median / max over %d runs\n\n", repeat);
  std::printf("%-8s %-26s %-22s %-22s %-22s %-22s %s\n", "posters", "values/s", "batch p50 ms", "batch p99 ms",
              "history reads/s", "history p99 ms", "rows/read");
  double reads_at_first = 0;
  int first_posters = 0;
  bench::Verdicts verdicts;
  for (const auto& item : posters) {
    const int p = static_cast<int>(item.at(0));
    std::vector<double> values, b50, b99, rps, r99, rows;
    for (int r = 0; r < repeat; ++r) {
      auto res = run(p, tags, batch, readers, recorded, seconds);
      values.push_back(res.values_per_s);
      b50.push_back(res.batch_p50);
      b99.push_back(res.batch_p99);
      rps.push_back(res.reads_per_s);
      r99.push_back(res.read_p99);
      rows.push_back(res.rows_per_read);
    }
    const auto reads = bench::spread(rps);
    if (reads_at_first == 0) {
      reads_at_first = reads.median;
      first_posters = p;
    } else {
      // History reads keep at least half their rate however many post.
      std::vector<double> share;
      for (double r : rps) share.push_back(reads_at_first > 0 ? r / reads_at_first : 0);
      verdicts.check(fmt::format("history reads/s, {} posters", p),
                     fmt::format("history reads/s, {} poster(s)", first_posters), share, bench::at_least(0.5));
    }
    std::printf("%-8d %-26s %-22s %-22s %-22s %-22s %.0f   (reads %.0f %% of the first row)\n", p,
                bench::format_spread(bench::spread(values), "{:.0f}").c_str(),
                bench::format_spread(bench::spread(b50), "{:.1f}").c_str(),
                bench::format_spread(bench::spread(b99), "{:.1f}").c_str(),
                bench::format_spread(reads, "{:.0f}").c_str(),
                bench::format_spread(bench::spread(r99), "{:.1f}").c_str(), bench::spread(rows).median,
                reads_at_first > 0 ? 100.0 * reads.median / reads_at_first : 0.0);
    std::fflush(stdout);
  }
  return verdicts.exit_code();
}
