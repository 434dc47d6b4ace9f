// Modbus TCP serving under load: N concurrent clients (default 20), each
// reading C holding registers (default 125) back to back, against
//  - the BACnet-to-Modbus bridge's server: C Int16 points whose values the
//    poller has put into the register store,
//  - the tag port: C tags live in the tag cache,
//  - a plain libmodbus server (select loop, one thread) answering the same
//    reads (the baseline).
// Rounds alternate the three on the same reads; the report gives requests/s
// and p99 latency of each round and min/median/max of each subject's rate
// over the baseline's (goal: at least 0.8).
//
// Usage: bench_bridge [clients=20] [registers=125] [seconds_per_round=2]
//                     [rounds=3] [server_threads=2]
#include "bridge/bridge_space.h"
#include "bridge/tag_port.h"
#include "../tests/tools/modbus_test_slave.h"
#include "bench_stats.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <modbus/modbus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace ombrel;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

struct RoundResult {
  double requests_per_s = 0;
  double p99_us = 0;
  long errors = 0;
};

RoundResult load(std::uint16_t port, int clients, int registers, double seconds) {
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<long> errors{0};
  std::atomic<bool> go{false};
  const auto until = [&] { return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)); };
  Clock::time_point end;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
      modbus_set_slave(ctx, 1);
      if (modbus_connect(ctx) != 0) {
        ++errors;
        modbus_free(ctx);
        return;
      }
      std::vector<std::uint16_t> regs(registers);
      while (!go.load()) std::this_thread::yield();
      auto& mine = latencies[c];
      while (Clock::now() < end) {
        const auto t0 = Clock::now();
        if (modbus_read_registers(ctx, 0, registers, regs.data()) != registers) {
          ++errors;
          continue;
        }
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
      modbus_close(ctx);
      modbus_free(ctx);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let every client connect
  const auto t0 = Clock::now();
  end = until();
  go.store(true);
  for (auto& t : threads) t.join();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  RoundResult r;
  r.errors = errors.load();
  r.requests_per_s = all.size() / wall;
  if (!all.empty()) {
    const auto k = static_cast<std::size_t>(all.size() * 0.99);
    std::nth_element(all.begin(), all.begin() + std::min(k, all.size() - 1), all.end());
    r.p99_us = all[std::min(k, all.size() - 1)];
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  using bench::arg;
  const int clients = arg(argc, argv, 1, 20);
  const int registers = std::clamp(arg(argc, argv, 2, 125), 1, 125);
  const double seconds = arg(argc, argv, 3, 2);
  const int rounds = arg(argc, argv, 4, 3);
  const int server_threads = std::max(1, arg(argc, argv, 5, 2));

  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> io_threads;
  for (int i = 0; i < server_threads; ++i) io_threads.emplace_back([&] { io.run(); });
  auto serve = [&](std::shared_ptr<bridge::RegisterSpace> space) {
    auto server = bridge::ModbusTcpServer::bind(io.get_executor(), "127.0.0.1", 0, std::move(space),
                                                bridge::ModbusTcpServerOptions{"bench", "accept error: "});
    if (!server) {
      std::fprintf(stderr, "bind failed: %s\n", server.error().c_str());
      std::exit(1);
    }
    (*server)->start();
    return *server;
  };

  // The bridge: one Int16 holding point per register at offsets 0.., stored
  // the way the poller stores a polled value.
  auto store = std::make_shared<bridge::BridgeRegisterStore>();
  auto points = std::make_shared<std::vector<bridge::BridgePoint>>();
  for (int i = 0; i < registers; ++i) {
    bridge::BridgePoint p;
    p.deviceId = "1201";
    p.dataType = "Int16";
    p.objectType = 2;
    p.instance = static_cast<std::uint32_t>(i);
    p.offset = static_cast<std::uint16_t>(i);
    bridge::store_point_registers(*store, p, i * 1.5);
    points->push_back(std::move(p));
  }
  auto bridge_server = serve(std::make_shared<bridge::BridgeSpace>(
      store, std::shared_ptr<const std::vector<bridge::BridgePoint>>(points), nullptr));

  // The tag port over `registers` tags (tag i at address i).
  auto cache = std::make_shared<tags::TagCache>();
  auto table = std::make_shared<bridge::GatewayTagMap>();
  for (int i = 0; i < registers; ++i) {
    const std::string id = fmt::format("T{}", i);
    cache->set(id, i * 1.5);
    (*table)[static_cast<std::uint16_t>(i)] = bridge::GatewayTag{id, 1.0};
  }
  auto tag_server = serve(std::make_shared<bridge::TagPortSpace>(cache, std::shared_ptr<const bridge::GatewayTagMap>(table)));

  // Baseline: a plain libmodbus server with the same registers.
  test::ModbusTestSlave plain;
  for (int i = 0; i < registers; ++i) plain.set_register(i, static_cast<std::uint16_t>(i * 1.5));
  const std::uint16_t plain_port = plain.start_tcp("127.0.0.1");

  std::printf("clients=%d registers=%d seconds=%.0f rounds=%d server_threads=%d\n", clients, registers, seconds,
              rounds, server_threads);
  std::vector<double> bridge_ratios, tag_ratios;
  for (int r = 0; r < rounds; ++r) {
    const auto on_bridge = load(bridge_server->port(), clients, registers, seconds);
    const auto baseline = load(plain_port, clients, registers, seconds);
    const auto on_tags = load(tag_server->port(), clients, registers, seconds);
    const double rate = baseline.requests_per_s;
    bridge_ratios.push_back(rate > 0 ? on_bridge.requests_per_s / rate : 0);
    tag_ratios.push_back(rate > 0 ? on_tags.requests_per_s / rate : 0);
    std::printf("round %d: bridge %.0f req/s p99 %.0f us (errors %ld) | libmodbus %.0f req/s p99 %.0f us "
                "(errors %ld) | tag port %.0f req/s p99 %.0f us (errors %ld)\n",
                r + 1, on_bridge.requests_per_s, on_bridge.p99_us, on_bridge.errors, baseline.requests_per_s,
                baseline.p99_us, baseline.errors, on_tags.requests_per_s, on_tags.p99_us, on_tags.errors);
  }
  bench::Verdicts verdicts;
  verdicts.check("bridge server req/s", "libmodbus server req/s", bridge_ratios, bench::at_least(0.8));
  verdicts.check("tag port req/s", "libmodbus server req/s", tag_ratios, bench::at_least(0.8));

  plain.stop();
  bridge_server->stop();
  tag_server->stop();
  work.reset();
  io.stop();
  for (auto& t : io_threads) t.join();
  return verdicts.exit_code();
}
