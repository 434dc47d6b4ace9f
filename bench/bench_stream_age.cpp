// Age of a live value on /ws/tags, from its ingest to its arrival at a
// client. A project of T tags is served by the core server stack in this
// process, its cache holding every tag; a second process (this program
// started again with --client-pool, on its own threads and event loop, so
// no client shares the server's executor or CPU clock) does everything a
// client does:
//   - a marker tag gets a new value every 100 ms through POST /api/rtu-ingest,
//     the value being the moment the request was sent (the monotonic clock,
//     which both processes share, in microseconds); the period runs 100 ms
//     plus 100 ms over the number of markers, so the phase of the markers
//     against the 500 ms tick sweeps once through all of its 100 ms;
//   - other values change as engines change them: a tenth of the tags per
//     tick, ingested through the same route in batches every 100 ms, each
//     batch the next run of tags as a poll cycle reads its blocks
//     (--background=0: only the marker);
//   - C WebSocket clients on /ws/tags (offering permessage-deflate as
//     browsers do; --deflate=0: plain) take every snapshot; every client of
//     a tick gets the same one, so each tick's snapshot is decoded once and
//     its marker value read (an arrival of another size is counted apart).
// Age = arrival - the marker value it carried. Beside it, where the age goes:
//   ingest     the marker's POST round trip (queue, transaction, cache write);
//   tick wait  from the marker's ingest to the tick that sent it, less what is
//              stale (inherent: at most 100 ms with a 100 ms marker);
//   stale      how much older the marker carried is than the newest one whose
//              ingest had been answered before that tick (a snapshot made
//              before a value moved and sent after);
//   delivery   from the tick to the arrival: snapshot build, compression and
//              the send to every client (first / last client of a tick);
//   other batch  the round trip of the other values' batches, which the
//              marker may queue behind.
// The baseline is the tick bound itself: the age a client would see if
// every snapshot held the newest marker sent before its tick and arrived at
// the tick. Goal at every size (medians over the repeats): age p99 <= 150 ms,
// every snapshot delivered.
//
//   bench_stream_age [--sizes=50000x500] [--seconds=10] [--repeat=3]
//                    [--server-threads=N] [--client-threads=8] [--deflate=1]
//                    [--background=1]
#include "bench_http_client.h"
#include "bench_stats.h"
#include "bench_ws_reader.h"

#include "alarms/alarm_broadcast.h"
#include "app/api_server.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "http/server.h"
#include "http/streams.h"
#include "tags/live_streams.h"
#include "tags/snapshot_feed.h"
#include "tags/tag_cache.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <zlib.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
namespace fs = std::filesystem;
using namespace ombrel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kMarkerPeriod = std::chrono::milliseconds(100);
constexpr double kGoalP99Ms = 150;
const std::string kMarker = "tag_age_marker";

std::string tag_id(int i) { return fmt::format("tag_com{}_{}_{}", 1 + i % 8, 1 + i % 32, 40001 + i); }

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "{}\n", what);
  std::exit(1);
}

std::int64_t micros(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}
double ms_between(std::int64_t from_us, std::int64_t to_us) { return static_cast<double>(to_us - from_us) / 1000.0; }

// ---------------------------------------------------------------- the client pool

// Raw permessage-deflate payload (no context takeover) back to its text.
std::string inflate_message(std::string_view payload) {
  std::string in(payload);
  in += std::string_view("\x00\x00\xff\xff", 4);
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return {};
  std::string out;
  std::vector<char> chunk(1 << 20);
  zs.next_in = reinterpret_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0)) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
    zs.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&zs, Z_SYNC_FLUSH);
    out.append(chunk.data(), chunk.size() - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) rc = Z_OK;
    if (zs.avail_in == 0 && zs.avail_out > 0) break;
  }
  inflateEnd(&zs);
  return rc == Z_OK || rc == Z_STREAM_END ? out : std::string();
}

// The marker's value in a snapshot text, in microseconds; -1 when absent.
std::int64_t marker_in(std::string_view text) {
  const std::string key = "\"" + kMarker + "\":";
  const auto at = text.find(key);
  if (at == std::string_view::npos) return -1;
  const std::string number(text.substr(at + key.size(), 32));
  return static_cast<std::int64_t>(std::strtod(number.c_str(), nullptr));
}

struct Arrival {
  Clock::time_point at;
  std::uint64_t size;  // payload bytes, to check it against the tick's snapshot
};

struct PoolClient {
  bench::WsReaderState reader;
  std::vector<Arrival> arrivals;
};

// One ingested marker: sent (its value) and answered.
struct Marker {
  std::int64_t sent_us;
  std::int64_t answered_us;
};

int client_pool(int argc, char** argv) {
  const auto port = static_cast<std::uint16_t>(bench::arg_number(argc, argv, "port", 0));
  const int clients = static_cast<int>(bench::arg_number(argc, argv, "clients", 500));
  const int tags = static_cast<int>(bench::arg_number(argc, argv, "tags", 50000));
  const int seconds = static_cast<int>(bench::arg_number(argc, argv, "seconds", 10));
  const int threads = static_cast<int>(bench::arg_number(argc, argv, "client-threads", 8));
  const bool deflate = bench::arg_number(argc, argv, "deflate", 1) != 0;
  const bool background = bench::arg_number(argc, argv, "background", 1) != 0;

  // Every client of a tick gets the same shared snapshot, so a few clients
  // keep what they read (the first one per tick is decoded after the run)
  // and the others only note when it arrived and its size: reading 500
  // copies of every snapshot is then all the pool does, as real clients.
  constexpr int kKeepEvery = 25;
  std::mutex kept_mutex;
  std::map<std::int64_t, std::pair<bool, std::string>> kept;  // by tick
  std::vector<PoolClient> pool(static_cast<std::size_t>(clients));
  std::atomic<int> connected{0};
  asio::io_context ioc(threads);
  for (std::size_t i = 0; i < pool.size(); ++i) {
    auto& client = pool[i];
    const bool keep = i % kKeepEvery == 0;
    asio::co_spawn(ioc,
                   bench::read_websocket(port, "/ws/tags", deflate, keep, client.reader, connected,
                                         [&client, &kept, &kept_mutex, keep](const bench::WsMessage& m) {
                                           client.arrivals.push_back({m.at, m.size});
                                           if (!keep) return;
                                           const auto tick = micros(tags::next_snapshot_tick(m.at) - tags::kSnapshotInterval);
                                           std::lock_guard lock(kept_mutex);
                                           if (!kept.contains(tick))
                                             kept.emplace(tick, std::pair(m.compressed, std::string(m.payload)));
                                         }),
                   asio::detached);
  }
  std::vector<std::thread> io_threads;
  for (int i = 0; i < threads; ++i) io_threads.emplace_back([&] { ioc.run(); });
  const auto ramp_end = Clock::now() + std::chrono::seconds(15);
  while (connected.load() < clients && Clock::now() < ramp_end) std::this_thread::sleep_for(std::chrono::milliseconds(50));

  // The markers run from a second before the window to its end.
  const auto t0 = tags::next_snapshot_tick(Clock::now() + std::chrono::seconds(1));
  const auto t1 = t0 + seconds * 2 * tags::kSnapshotInterval;
  const auto markers_start = Clock::now();
  const auto marker_count = (t1 + tags::kSnapshotInterval - markers_start) / kMarkerPeriod + 1;
  const std::chrono::microseconds period = kMarkerPeriod + std::chrono::microseconds(kMarkerPeriod) / marker_count;
  std::vector<Marker> markers;
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0};
  std::thread marker_poster([&] {
    bench::Client http(port);
    for (long k = 0; !stop; ++k) {
      std::this_thread::sleep_until(markers_start + k * period);
      const auto sent = micros(Clock::now());
      const auto body = fmt::format(R"({{"tags":[{{"key":"{}","type":"AV","value":"{}"}}]}})", kMarker, sent);
      auto [status, reply] = http.request(bhttp::verb::post, "/api/rtu-ingest", body);
      if (status != 200 || reply != R"({"status":"success"})") ++refused;
      markers.push_back({sent, micros(Clock::now())});
    }
  });
  std::vector<double> background_ms;
  std::thread background_poster([&] {
    if (!background) return;
    bench::Client http(port);
    const int per_batch = std::max(1, tags / 10 / 5);  // a tenth of the tags per tick, every 100 ms
    const auto start = markers_start + kMarkerPeriod / 2;
    for (long k = 0, serial = 0; !stop; ++k) {
      std::this_thread::sleep_until(start + k * kMarkerPeriod);
      std::string body = R"({"tags":[)";
      for (int i = 0; i < per_batch; ++i)
        body += fmt::format(R"({}{{"key":"{}","type":"AV","value":"{}.5"}})", i ? "," : "",
                            tag_id(static_cast<int>((k * per_batch + i) % tags)), ++serial);
      body += "]}";
      const auto sent = Clock::now();
      auto [status, reply] = http.request(bhttp::verb::post, "/api/rtu-ingest", body);
      if (status != 200 || reply != R"({"status":"success"})") ++refused;
      background_ms.push_back(bench::ms(Clock::now() - sent));
    }
  });
  std::this_thread::sleep_until(t1 + tags::kSnapshotInterval);
  stop = true;
  marker_poster.join();
  background_poster.join();
  ioc.stop();
  for (auto& t : io_threads) t.join();

  std::map<std::int64_t, std::pair<std::int64_t, std::uint64_t>> marker_of;  // by tick: value, payload size
  int undecodable = 0;
  for (auto& [tick, payload] : kept) {
    const auto value = marker_in(payload.first ? inflate_message(payload.second) : payload.second);
    marker_of[tick] = {value, payload.second.size()};
    undecodable += value < 0;
  }
  // The newest marker sent, and answered, by each moment.
  auto newest = [&](std::int64_t at_us, bool answered) {
    std::int64_t best = -1;
    for (const auto& m : markers)
      if ((answered ? m.answered_us : m.sent_us) <= at_us) best = std::max(best, m.sent_us);
    return best;
  };
  std::unordered_map<std::int64_t, std::int64_t> answered_at;
  for (const auto& m : markers) answered_at[m.sent_us] = m.answered_us;

  std::vector<double> age, ideal, ingest, wait, stale, delivery;
  std::map<std::int64_t, std::pair<double, double>> first_last;  // per tick: earliest and latest arrival
  std::size_t received = 0, stale_count = 0, unmatched = 0;
  int compressed = 0;
  for (const auto& client : pool) {
    compressed += client.reader.compressed;
    for (const auto& a : client.arrivals) {
      if (a.at < t0 || a.at >= t1) continue;
      ++received;
      const auto at = micros(a.at);
      const auto tick = micros(tags::next_snapshot_tick(a.at) - tags::kSnapshotInterval);
      const auto found = marker_of.find(tick);
      // Another snapshot than the one the keeping clients read at this tick.
      if (found == marker_of.end() || found->second.second != a.size || found->second.first < 0) {
        ++unmatched;
        continue;
      }
      const auto carried = found->second.first;
      const auto fresh = newest(tick, true);
      const double stale_ms = fresh > carried ? ms_between(carried, fresh) : 0.0;
      stale_count += stale_ms > 0;
      age.push_back(ms_between(carried, at));
      ideal.push_back(ms_between(newest(tick, false), tick));
      if (auto it = answered_at.find(carried); it != answered_at.end()) ingest.push_back(ms_between(carried, it->second));
      wait.push_back(ms_between(carried, tick) - stale_ms);
      stale.push_back(stale_ms);
      delivery.push_back(ms_between(tick, at));
      auto [it, added] = first_last.try_emplace(tick, delivery.back(), delivery.back());
      it->second.first = std::min(it->second.first, delivery.back());
      it->second.second = std::max(it->second.second, delivery.back());
    }
  }
  std::vector<double> first_ms, last_ms;
  for (const auto& [tick, fl] : first_last) {
    first_ms.push_back(fl.first);
    last_ms.push_back(fl.second);
  }
  const double due = static_cast<double>(seconds) * 2 * clients;
  // One line for the server process: name=value pairs.
  fmt::print(
      "result delivered={} connected={} compressed={} refused={} undecodable={} unmatched={} age_p50={} age_p99={} age_max={} "
      "ideal_p99={} ingest_p50={} ingest_p99={} wait_p99={} stale_share={} stale_p99={} delivery_p50={} "
      "delivery_p99={} first_p50={} last_p50={} last_p99={} batch_p50={} batch_p99={}\n",
      static_cast<double>(received) / due, connected.load(), compressed, refused.load(), undecodable, unmatched,
      bench::percentile(age, 0.5), bench::percentile(age, 0.99), bench::percentile(age, 1.0),
      bench::percentile(ideal, 0.99), bench::percentile(ingest, 0.5), bench::percentile(ingest, 0.99),
      bench::percentile(wait, 0.99), age.empty() ? 0.0 : static_cast<double>(stale_count) / static_cast<double>(age.size()),
      bench::percentile(stale, 0.99), bench::percentile(delivery, 0.5), bench::percentile(delivery, 0.99),
      bench::percentile(first_ms, 0.5), bench::percentile(last_ms, 0.5), bench::percentile(last_ms, 0.99),
      bench::percentile(background_ms, 0.5), bench::percentile(background_ms, 0.99));
  return 0;
}

// ---------------------------------------------------------------- the server

// A project database holding the tags and the marker.
std::shared_ptr<database::SwappableDbPool> make_project(const fs::path& dir, int tags) {
  auto pool = database::init_db_blocking(dir / "scada.db");
  if (!pool) fail("init_db: " + pool.error());
  auto c = pool->acquire();
  if (!c) fail(c.error());
  auto& conn = c->get();
  (void)conn.exec("BEGIN");
  auto st =
      conn.prepare("INSERT INTO tags (id, profile, name, type, value, scale) VALUES (?, 'default', ?, 'AV', '0', 1.0)");
  if (!st) fail(st.error());
  for (int i = 0; i <= tags; ++i) {
    st->reset();
    const auto id = i < tags ? tag_id(i) : kMarker;
    st->bind(1, id).bind(2, id);
    if (auto done = st->run(); !done) fail("fixture: " + done.error());
  }
  st = std::unexpected(std::string());
  if (auto done = conn.exec("COMMIT"); !done) fail("fixture: " + done.error());
  c = std::unexpected(std::string());
  return std::make_shared<database::SwappableDbPool>(std::move(*pool));
}

std::map<std::string, double> parse_result(const std::string& line) {
  std::map<std::string, double> out;
  std::istringstream words(line);
  std::string word;
  while (words >> word)
    if (auto eq = word.find('='); eq != std::string::npos) out[word.substr(0, eq)] = std::strtod(word.c_str() + eq + 1, nullptr);
  return out;
}

std::map<std::string, double> run(const std::string& self, int tags, int clients, int seconds, int server_threads,
                                  int client_threads, bool deflate, bool background) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("ombrel-bench-age-{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto db = make_project(dir, tags);
  auto cache = std::make_shared<tags::TagCache>();
  cache->with_write([&](tags::TagCache::Map& m) {
    m.reserve(static_cast<std::size_t>(tags) + 1);
    for (int i = 0; i < tags; ++i) m[tag_id(i)] = 0.0;
    m[kMarker] = 0.0;
  });
  asio::io_context ioc(server_threads);
  auto work = asio::make_work_guard(ioc);
  http::HttpServer server(ioc.get_executor(),
                          app::build_core_router(cache, db, std::make_shared<alarms::AlarmBroadcast>()));
  auto port = server.bind("127.0.0.1", 0);
  if (!port) fail(port.error());
  server.start();
  std::vector<std::thread> io_threads;
  for (int i = 0; i < server_threads; ++i) io_threads.emplace_back([&] { ioc.run(); });

  const auto command = fmt::format("{} --client-pool --port={} --clients={} --tags={} --seconds={} --client-threads={} "
                                   "--deflate={} --background={}",
                                   self, *port, clients, tags, seconds, client_threads, deflate ? 1 : 0,
                                   background ? 1 : 0);
  std::string result;
  if (FILE* child = ::popen(command.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, child))
      if (std::string_view(line).starts_with("result ")) result = line;
    if (::pclose(child) != 0) result.clear();
  }

  server.stop();
  work.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ioc.stop();
  for (auto& t : io_threads) t.join();
  db.reset();
  fs::remove_all(dir);
  if (result.empty()) fail("the client pool gave no result");
  return parse_result(result);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--client-pool") return client_pool(argc, argv);

  const auto sizes = bench::arg_list(argc, argv, "sizes", "50000x500");
  // The client pool is this very program, wherever it was started from.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const int seconds = static_cast<int>(bench::arg_number(argc, argv, "seconds", 10));
  const int repeat = static_cast<int>(bench::arg_number(argc, argv, "repeat", 3));
  const int server_threads = static_cast<int>(
      bench::arg_number(argc, argv, "server-threads", std::max(4u, std::thread::hardware_concurrency())));
  const int client_threads = static_cast<int>(bench::arg_number(argc, argv, "client-threads", 8));
  const bool deflate = bench::arg_number(argc, argv, "deflate", 1) != 0;
  const bool background = bench::arg_number(argc, argv, "background", 1) != 0;

  std::printf(
      "ingest-to-client age on /ws/tags: a marker ingested every 100 ms, %d s windows, %d server threads, a client "
      "process of %d threads, clients %s compression, %s\n",
      seconds, server_threads, client_threads, deflate ? "offering" : "without",
      background ? "a tenth of the tags ingested per tick beside the marker" : "only the marker ingested");
  std::printf("min / median / max over %d runs; ms\n\n", repeat);
  struct Column {
    const char* key;
    const char* title;
  };
  const std::vector<Column> columns{{"age_p50", "age p50"},         {"age_p99", "age p99"},
                                    {"ideal_p99", "tick bound p99"}, {"ingest_p50", "ingest p50"},
                                    {"ingest_p99", "ingest p99"},   {"wait_p99", "tick wait p99"},
                                    {"stale_share", "stale share"}, {"stale_p99", "stale p99"},
                                    {"first_p50", "tick->first p50"}, {"last_p50", "tick->last p50"},
                                    {"delivery_p99", "tick->client p99"}, {"batch_p50", "other batch p50"},
                                    {"batch_p99", "other batch p99"}};
  std::printf("%-13s", "tags x clients");
  for (const auto& c : columns) std::printf(" %-22s", c.title);
  std::printf("\n");
  bench::Verdicts verdicts;
  for (const auto& size : sizes) {
    if (size.size() != 2) continue;
    const int tags = static_cast<int>(size[0]);
    const int clients = static_cast<int>(size[1]);
    {
      // The per-tick parts on their own: a full serialisation and its compression.
      tags::TagCache cache;
      cache.with_write([&](tags::TagCache::Map& m) {
        for (int i = 0; i < tags; ++i) m[tag_id(i)] = 1000.5 + i;
      });
      const auto c0 = Clock::now();
      const auto text = tags::tag_snapshot_json(cache);
      const auto c1 = Clock::now();
      const auto zipped = http::deflate_message(text, 15);
      const auto c2 = Clock::now();
      std::fprintf(stderr, "%dx%d: snapshot %zu bytes in %.1f ms, deflated to %zu bytes in %.1f ms\n", tags, clients,
                   text.size(), bench::ms(c1 - c0), zipped.size(), bench::ms(c2 - c1));
    }
    std::map<std::string, std::vector<double>> figures;
    for (int r = 0; r < repeat; ++r) {
      auto res = run(self, tags, clients, seconds, server_threads, client_threads, deflate, background);
      if (res["connected"] != clients || (deflate && res["compressed"] != clients) || res["refused"] > 0 ||
          res["undecodable"] > 0 || res["unmatched"] > 0)
        std::fprintf(stderr, "warning: %.0f of %d clients connected, %.0f compressed, %.0f ingests refused, %.0f "
                     "snapshots without the marker, %.0f arrivals unlike their tick's snapshot\n",
                     res["connected"], clients, res["compressed"], res["refused"], res["undecodable"], res["unmatched"]);
      for (const auto& [key, value] : res) figures[key].push_back(value);
    }
    std::printf("%-13s", fmt::format("{}x{}", tags, clients).c_str());
    for (const auto& c : columns)
      std::printf(" %-22s", bench::format_spread(bench::spread(figures[c.key]), "{:.2f}").c_str());
    std::printf("\n");
    std::fflush(stdout);
    const auto name = fmt::format("{}x{}", tags, clients);
    for (double n : figures["unmatched"])
      if (n > 0) verdicts.fail(fmt::format("ages at {}", name), "an arrival unlike its tick's snapshot");
    verdicts.check(fmt::format("/ws/tags snapshots delivered at {}", name), "snapshots due", figures["delivered"],
                   bench::at_least(1.0));
    verdicts.report(fmt::format("tick bound: newest marker's age at the tick, p99 ms at {}", name),
                    "100 ms marker, 500 ms tick", figures["ideal_p99"]);
    verdicts.check(fmt::format("ingest-to-client age p99 ms at {}", name), "p99 ms (tick bound + 50)",
                   figures["age_p99"], bench::at_most(kGoalP99Ms));
  }
  return verdicts.exit_code();
}
