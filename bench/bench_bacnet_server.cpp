// ReadProperty answers per second of our BACnet/IP server under concurrent
// clients, beside the npm device emulator of tests/bacnet/peer serving the
// same Analog Value objects. Both run on loopback; the same plain UDP clients
// (one socket each, one request outstanding per client) read Present_Value
// from each in turn, alternating round by round. Reports each side's rate
// and min/median/max of the ratio ours / npm. (The polling engine's client
// side is measured by bench_bacnet.)
//
//   bench_bacnet_server [--requests 20000] [--rounds 5] [--clients 8] [--peer tests/bacnet/peer]
#include "bacnet/codec.h"
#include "bacnet/server.h"
#include "tags/tag_cache.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include "bacnet_bench_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace ombrel;
using udp = asio::ip::udp;

constexpr int kObjects = 64;  // the emulator's Analog Values 100..163

bool file_has(const std::string& path, const std::string& text) {
  return bench::read_text(path).find(text) != std::string::npos;
}

// `clients` sockets share `total` ReadProperty requests; answers that are not
// a ComplexACK with a Real, or that do not come within a second, are failures.
double read_rate(std::uint16_t port, int total, int clients, int& failed) {
  std::atomic<int> next{0}, bad{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      asio::io_context io;
      udp::socket s(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
      timeval tv{1, 0};
      setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      const udp::endpoint to(asio::ip::make_address_v4("127.0.0.1"), port);
      std::uint8_t buf[1500];
      std::uint8_t invoke = static_cast<std::uint8_t>(c * 31);
      while (next.fetch_add(1) < total) {
        ++invoke;
        const auto instance = static_cast<std::uint32_t>(100 + invoke % kObjects);
        auto req = bacnet::build_confirmed_request(
            0, "", invoke, bacnet::kServiceReadProperty,
            bacnet::read_property_service_data(2, instance, bacnet::kPropPresentValue, std::nullopt));
        boost::system::error_code ec;
        s.send_to(asio::buffer(req), to, 0, ec);
        udp::endpoint from;
        const std::size_t n = s.receive_from(asio::buffer(buf), from, 0, ec);
        const bacnet::ByteView reply(buf, ec ? 0 : n);
        auto p = bacnet::locate_apdu(reply);
        if (ec || !p || !bacnet::answers_request(reply, *p, invoke, bacnet::kServiceReadProperty) ||
            !bacnet::classify_reply(reply, *p, "error") || !bacnet::parse_read_property_ack(reply, *p))
          ++bad;
      }
    });
  }
  for (auto& t : threads) t.join();
  failed = bad;
  return total / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int total = 20000, rounds = 5, clients = 8;
  std::filesystem::path peer;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--requests") total = std::stoi(argv[i + 1]);
    else if (a == "--rounds") rounds = std::stoi(argv[i + 1]);
    else if (a == "--clients") clients = std::stoi(argv[i + 1]);
    else if (a == "--peer") peer = argv[i + 1];
  }
  if (peer.empty()) peer = bench::find_bacnet_peer();
  if (!std::filesystem::exists(peer / "node_modules")) {
    std::fprintf(stderr, "BACnet peer not installed: run scripts/setup.sh\n");
    return 1;
  }

  // Ours: the same objects, each tag with a live value.
  auto cache = std::make_shared<tags::TagCache>();
  bacnet::BacnetObjectMap objects;
  for (int i = 0; i < kObjects; ++i) {
    const std::string id = fmt::format("point{}", i);
    objects[static_cast<std::uint32_t>(100 + i)] = id;
    cache->set(id, i);
  }
  asio::io_context server_io;
  const std::uint16_t ours = bacnet::start_bacnet_server_with(
      server_io.get_executor(), {true, bench::free_udp_port(), 12345}, std::move(objects), cache);
  if (!ours) return 1;
  std::thread server_thread([&] { server_io.run(); });

  const std::uint16_t npm_port = bench::free_udp_port();
  const std::string device_out = fmt::format("/tmp/ombrel-bench-bacnet-server-{}-device.txt", ::getpid());
  const pid_t device = bench::spawn_to_file({"node", (peer / "device.js").string(), "--port", std::to_string(npm_port), "--interface",
                              "127.0.0.1"},
                             device_out);
  for (int i = 0; i < 200 && !file_has(device_out, "READY"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));

  std::printf("bench_bacnet_server: %d ReadProperty requests per round from %d clients, %d rounds\n", total, clients,
              rounds);
  std::vector<double> ratio, our_rate, npm_rate;
  int our_failed = 0, npm_failed = 0;
  for (int r = 0; r < rounds; ++r) {
    int f1 = 0, f2 = 0;
    const double a = read_rate(ours, total, clients, f1);
    const double b = read_rate(npm_port, total, clients, f2);
    our_failed += f1;
    npm_failed += f2;
    our_rate.push_back(a);
    npm_rate.push_back(b);
    ratio.push_back(b > 0 ? a / b : 0);
  }
  auto o = bench::stats(our_rate), n = bench::stats(npm_rate), q = bench::stats(ratio);
  std::printf(
      "ours answers/s min/median/max %.0f/%.0f/%.0f (failed %d) | npm answers/s %.0f/%.0f/%.0f (failed %d) "
      "| ratio ours/npm %.2f/%.2f/%.2f\n",
      o.min, o.median, o.max, our_failed, n.min, n.median, n.max, npm_failed, q.min, q.median, q.max);

  kill(device, SIGTERM);
  waitpid(device, nullptr, 0);
  std::filesystem::remove(device_out);

  server_io.stop();
  server_thread.join();
  bench::Verdicts verdicts;
  verdicts.report("BACnet server ReadProperty answers/s", "npm device answers/s", q);
  if (our_failed) verdicts.fail("BACnet server", fmt::format("{} requests unanswered", our_failed));
  return verdicts.exit_code();
}
