// ReadPropertyMultiple round trips per second to one BACnet/IP device (the
// npm emulator of tests/bacnet/peer on loopback), with 1 and with 16 requests
// outstanding: our client beside the npm package's own client making the same
// reads, alternating round by round. Reports each side's rate and the
// min/median/max of the ratio ours / npm. Goal: at least the npm client's
// rate (median), as for the polling engine.
//
//   bench_bacnet [--requests 2000] [--rounds 5] [--objects 8] [--peer tests/bacnet/peer]
#include "bacnet/client.h"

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
#include <cstdio>
#include <filesystem>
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

}  // namespace

int main(int argc, char** argv) {
  int total = 2000, rounds = 5, objects = 8;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--requests") total = std::stoi(argv[i + 1]);
    else if (a == "--rounds") rounds = std::stoi(argv[i + 1]);
    else if (a == "--objects") objects = std::stoi(argv[i + 1]);
    else if (a == "--peer") kPeer = argv[i + 1];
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
  return verdicts.exit_code();
}
