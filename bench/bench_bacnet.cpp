// BACnet/IP reads against the npm device emulator of tests/bacnet/peer on
// loopback, ours beside the npm package's own client doing the same reads,
// alternating round by round; each side's rate and the min/median/max of the
// ratio ours / npm.
//
// 1. One device, ReadPropertyMultiple round trips per second with 1 and with
//    16 requests outstanding (our client's single transactions).
// 2. The polling engine: one poll cycle over --points tags spread over
//    --devices emulators (a project database on disk: the tags read, the
//    values written back and set in the cache), beside the npm client making
//    the same ReadPropertyMultiple requests (batches of 8, the same window of
//    requests outstanding per device, all devices at once). Each side's
//    timed cycles follow one untimed cycle that warms it (and the emulators)
//    up.
//    Measure: requests per second of the whole cycle against the npm
//    client's.
// Goal of each: at least the npm client's rate (median).
//
//   bench_bacnet [--requests 2000] [--rounds 5] [--objects 8] [--points 2000,20000] [--devices 10]
//                [--peer tests/bacnet/peer]
#include "bacnet/client.h"
#include "bacnet/polling_engine.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "tags/tag_cache.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "bacnet_bench_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace ombrel;

std::filesystem::path kPeer;

// Our client: `outstanding` tasks issuing `total` requests between them.
double ours(const std::string& target, int total, int outstanding, int objects, int& failed) {
  std::vector<bacnet::ObjectRequest> request;
  for (int i = 0; i < objects; ++i) request.push_back({2, static_cast<std::uint32_t>(100 + i), {85}});
  asio::io_context io;
  int next = 0;
  failed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int w = 0; w < outstanding; ++w)
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          while (next < total) {
            ++next;
            bacnet::Connection conn{target, "", std::string("127.0.0.1"), 0, 7};
            const int index = next;
            auto r = co_await bacnet::read_property_multiple(conn, request);
            if (!r || r->size() != static_cast<std::size_t>(objects)) {
              ++failed;
              std::fprintf(stderr, "request %d failed: %s\n", index, r ? "incomplete answer" : r.error().c_str());
            }
          }
        },
        asio::detached);
  io.run();
  return total / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double npm(const std::string& target, int total, int outstanding, int objects, int& failed) {
  const std::string out = fmt::format("/tmp/ombrel-bench-bacnet-{}-client.txt", ::getpid());
  pid_t pid = bench::spawn_to_file({"node", (kPeer / "rpm_client.js").string(), "--target", target, "--port",
                     std::to_string(bench::free_udp_port()), "--requests", std::to_string(total), "--outstanding",
                     std::to_string(outstanding), "--objects", std::to_string(objects)},
                    out);
  int status = 0;
  if (pid) waitpid(pid, &status, 0);
  double rate = 0;
  failed = total;
  std::sscanf(bench::read_text(out).c_str(), "rate %lf failed %d", &rate, &failed);
  std::filesystem::remove(out);
  return rate;
}

// The npm client's rate for one poll cycle's reads: `per_device` Analog
// Values on every device, `window` requests outstanding per device.
double npm_poll(const std::vector<std::uint16_t>& ports, int per_device, std::size_t window, int& failed,
                int& values) {
  const std::string out = fmt::format("/tmp/ombrel-bench-bacnet-{}-poll.txt", ::getpid());
  std::string targets;
  for (auto port : ports) targets += fmt::format("{}127.0.0.1:{}", targets.empty() ? "" : ",", port);
  pid_t pid = bench::spawn_to_file({"node", (kPeer / "poll_client.js").string(), "--targets", targets, "--port",
                                    std::to_string(bench::free_udp_port()), "--points", std::to_string(per_device),
                                    "--batch", "8", "--window", std::to_string(window)},
                                   out);
  int status = 0;
  if (pid) waitpid(pid, &status, 0);
  double rate = 0;
  failed = -1;
  values = 0;
  std::sscanf(bench::read_text(out).c_str(), "rate %lf failed %d values %d", &rate, &failed, &values);
  std::filesystem::remove(out);
  return rate;
}

// A project database whose tags are `per_device` Analog Values 100.. on each
// device, named "d<device>_<index>".
std::optional<database::Pool> poll_project(const std::filesystem::path& dir, const std::vector<std::uint16_t>& ports,
                                           int per_device) {
  std::filesystem::create_directories(dir);
  auto pool = database::init_db_blocking(dir / "scada.db");
  if (!pool) return std::nullopt;
  auto c = pool->acquire();
  (void)(*c)->exec("BEGIN");
  (void)(*c)->exec("INSERT INTO configs(key, value) VALUES ('commType', 'bacnet'), ('modbusConfig', '{}')");
  for (std::size_t d = 0; d < ports.size(); ++d)
    for (int i = 0; i < per_device; ++i)
      (void)(*c)->execute("INSERT INTO tags(id, name, type, address, comm_port) VALUES (?, 'P', 'AV', ?, ?)",
                          fmt::format("d{}_{}", d, i), std::to_string(100 + i), fmt::format("127.0.0.1:{}", ports[d]));
  (void)(*c)->exec("COMMIT");
  return std::move(*pool);
}

// Tags whose cached value is the one the emulator holds (Analog Value 100+i
// has the value i).
int right_values(const tags::TagCache& cache, std::size_t devices, int per_device) {
  int right = 0;
  for (std::size_t d = 0; d < devices; ++d)
    for (int i = 0; i < per_device; ++i)
      if (auto v = cache.get(fmt::format("d{}_{}", d, i)); v && *v == i) ++right;
  return right;
}

}  // namespace

int main(int argc, char** argv) {
  int total = 2000, rounds = 5, objects = 8, devices = 10;
  std::vector<int> sizes{2000, 20000};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--requests") total = std::stoi(argv[i + 1]);
    else if (a == "--rounds") rounds = std::stoi(argv[i + 1]);
    else if (a == "--objects") objects = std::stoi(argv[i + 1]);
    else if (a == "--devices") devices = std::stoi(argv[i + 1]);
    else if (a == "--peer") kPeer = argv[i + 1];
    else if (a == "--points") {
      sizes.clear();
      for (std::string rest = argv[i + 1]; !rest.empty();) {
        const auto comma = rest.find(',');
        sizes.push_back(std::stoi(rest.substr(0, comma)));
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
      }
    }
  }
  if (kPeer.empty()) kPeer = bench::find_bacnet_peer();
  if (!std::filesystem::exists(kPeer / "node_modules")) {
    std::fprintf(stderr, "BACnet peer not installed: run scripts/setup.sh\n");
    return 1;
  }
  const std::uint16_t port = bench::free_udp_port();
  const std::string target = fmt::format("127.0.0.1:{}", port);
  const std::string device_out = fmt::format("/tmp/ombrel-bench-bacnet-{}-device.txt", ::getpid());
  const pid_t device = bench::spawn_to_file({"node", (kPeer / "device.js").string(), "--port", std::to_string(port), "--interface",
                              "127.0.0.1"},
                             device_out);
  for (int i = 0; i < 200 && bench::read_text(device_out).find("READY") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));

  // Our client prints one bind line per transaction: keep them off the report.
  const int saved_stdout = dup(1);
  const int devnull = open("/dev/null", O_WRONLY);
  std::printf("bench_bacnet: %d RPM requests of %d objects per round, %d rounds, device %s\n", total, objects, rounds,
              target.c_str());
  std::fflush(stdout);
  bench::Verdicts verdicts;
  for (int outstanding : {1, 16}) {
    std::vector<double> ratio, our_rate, npm_rate;
    int our_failed_total = 0, npm_failed_total = 0;
    for (int r = 0; r < rounds; ++r) {
      int f1 = 0, f2 = 0;
      std::fflush(stdout);
      dup2(devnull, 1);
      const double a = ours(target, total, outstanding, objects, f1);
      std::fflush(stdout);
      dup2(saved_stdout, 1);
      const double b = npm(target, total, outstanding, objects, f2);
      our_failed_total += f1;
      npm_failed_total += f2;
      our_rate.push_back(a);
      npm_rate.push_back(b);
      ratio.push_back(b > 0 ? a / b : 0);
    }
    auto o = bench::stats(our_rate), n = bench::stats(npm_rate), q = bench::stats(ratio);
    std::printf(
        "outstanding=%-2d ours req/s min/median/max %.0f/%.0f/%.0f (failed %d) | npm req/s %.0f/%.0f/%.0f (failed %d) "
        "| ratio ours/npm %.2f/%.2f/%.2f\n",
        outstanding, o.min, o.median, o.max, our_failed_total, n.min, n.median, n.max, npm_failed_total, q.min,
        q.median, q.max);
    verdicts.check(fmt::format("BACnet client RPM req/s, {} outstanding", outstanding), "npm client req/s", q,
                   bench::at_least(1.0));
    if (our_failed_total) verdicts.fail("BACnet client", fmt::format("{} requests failed", our_failed_total));
  }
  kill(device, SIGTERM);
  waitpid(device, nullptr, 0);
  std::filesystem::remove(device_out);

  // ---- the polling engine ----
  const int largest = *std::max_element(sizes.begin(), sizes.end());
  std::vector<pid_t> emulators;
  std::vector<std::uint16_t> ports;
  for (int d = 0; d < devices; ++d) {
    ports.push_back(bench::free_udp_port());
    const std::string out = fmt::format("/tmp/ombrel-bench-bacnet-{}-dev{}.txt", ::getpid(), d);
    emulators.push_back(bench::spawn_to_file(
        {"node", (kPeer / "device.js").string(), "--device", std::to_string(1000 + d), "--port",
         std::to_string(ports.back()), "--interface", "127.0.0.1", "--points",
         std::to_string((largest + devices - 1) / devices)},
        out));
    for (int i = 0; i < 200 && bench::read_text(out).find("READY") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::filesystem::remove(out);
  }
  const std::size_t window = bacnet::poll_window(bacnet::BacnetTarget{}, false);
  for (const int points : sizes) {
    const int per_device = points / devices;
    const int requests = devices * ((per_device + 7) / 8);
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("ombrel-bench-bacnet-poll-{}", ::getpid());
    auto project = poll_project(dir, ports, per_device);
    if (!project) {
      verdicts.fail("BACnet poll cycle", "project database could not be made");
      break;
    }
    auto db = std::make_shared<database::SwappableDbPool>(*project);
    std::vector<double> cycle_ms, our_rate, npm_rate, ratio;
    int wrong_ours = 0, npm_lost_rounds = 0;
    // One cycle: its time in ms; the tags whose value is missing or wrong are
    // added to wrong_ours. Every value it reads is new to the tags table, so
    // each round writes every row, as a cycle does when all values changed.
    auto our_cycle = [&] {
      (void)project->execute("UPDATE tags SET value = NULL");
      auto cache = std::make_shared<tags::TagCache>();
      asio::io_context io;
      const bacnet::PollingOptions options;
      std::fflush(stdout);
      dup2(devnull, 1);
      const auto start = std::chrono::steady_clock::now();
      asio::co_spawn(
          io, [&]() -> asio::awaitable<void> { co_await bacnet::bacnet_poll_cycle(cache, db, options); },
          asio::detached);
      io.run();
      const double ms = bench::ms(std::chrono::steady_clock::now() - start);
      std::fflush(stdout);
      dup2(saved_stdout, 1);
      wrong_ours += devices * per_device - right_values(*cache, ports.size(), per_device);
      return ms;
    };
    // The emulators and our side warm up as the npm client does in its run.
    our_cycle();
    bench::alternate(
        rounds,
        [&] {
          const double ms = our_cycle();
          cycle_ms.push_back(ms);
          return requests / (ms / 1000.0);
        },
        [&] {
          int failed = 0, values = 0;
          const double rate = npm_poll(ports, per_device, window, failed, values);
          return std::pair{rate, failed == 0 && values == devices * per_device};
        },
        [&](double ours_rate, std::pair<double, bool> npm) {
          our_rate.push_back(ours_rate);
          // The npm package can lose a request to an invoke id it handed out
          // twice; such a round stalls on its time limit and says nothing of
          // the client's rate, so it stays out of the ratio.
          if (!npm.second) {
            ++npm_lost_rounds;
            return;
          }
          npm_rate.push_back(npm.first);
          ratio.push_back(npm.first > 0 ? ours_rate / npm.first : 0);
        });
    std::filesystem::remove_all(dir);
    auto c = bench::stats(cycle_ms), o = bench::stats(our_rate), n = bench::stats(npm_rate), q = bench::stats(ratio);
    std::printf(
        "poll cycle of %d points on %d devices (%d requests, window %zu per device): cycle ms %.0f/%.0f/%.0f | ours "
        "req/s %.0f/%.0f/%.0f | npm req/s %.0f/%.0f/%.0f (%d rounds with lost requests left out) | ratio ours/npm "
        "min/median/max %.2f/%.2f/%.2f\n",
        points, devices, requests, window, c.min, c.median, c.max, o.min, o.median, o.max, n.min, n.median, n.max,
        npm_lost_rounds, q.min, q.median, q.max);
    std::fflush(stdout);
    if (ratio.empty())
      verdicts.fail(fmt::format("BACnet poll cycle, {} points", points), "no npm client round without lost requests");
    else
      verdicts.check(fmt::format("BACnet poll cycle req/s, {} points on {} devices", points, devices),
                     "npm client req/s", q, bench::at_least(1.0));
    if (wrong_ours)
      verdicts.fail(fmt::format("BACnet poll cycle, {} points", points),
                    fmt::format("{} tag values missing or wrong", wrong_ours));
  }
  for (auto pid : emulators) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  return verdicts.exit_code();
}
