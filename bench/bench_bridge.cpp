// Modbus TCP serving under load: N concurrent clients (default 20), each
// reading C holding registers (default 125) back to back, against the tag
// port (C tags live in the tag cache, served by the Asio Modbus TCP server)
// and against a plain libmodbus server (select loop, one thread) answering
// the same reads. Rounds alternate subject and baseline; the report gives
// requests/s and p99 latency of each round and min/median/max of the ratio
// of the rates (goal: at least 0.8).
//
// Usage: bench_bridge [clients=20] [registers=125] [seconds_per_round=2]
//                     [rounds=3] [server_threads=2]
#include "bridge/tag_port.h"
#include "../tests/tools/modbus_test_slave.h"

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

int arg(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

}  // namespace

int main(int argc, char** argv) {
  const int clients = arg(argc, argv, 1, 20);
  const int registers = std::clamp(arg(argc, argv, 2, 125), 1, 125);
  const double seconds = arg(argc, argv, 3, 2);
  const int rounds = arg(argc, argv, 4, 3);
  const int server_threads = std::max(1, arg(argc, argv, 5, 2));

  // Subject: the tag port over `registers` tags at addresses 0.. (tag i at i+1,
  // so the read from PDU address 0 covers one unmapped address and the rest).
  auto cache = std::make_shared<TagCache>();
  auto table = std::make_shared<bridge::GatewayTagMap>();
  for (int i = 0; i < registers; ++i) {
    const std::string id = fmt::format("T{}", i);
    cache->set(id, i * 1.5);
    (*table)[static_cast<std::uint16_t>(i)] = bridge::GatewayTag{id, 1.0};
  }
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> io_threads;
  for (int i = 0; i < server_threads; ++i) io_threads.emplace_back([&] { io.run(); });
  auto server = bridge::ModbusTcpServer::bind(
      io.get_executor(), "127.0.0.1", 0,
      std::make_shared<bridge::TagPortSpace>(cache, std::shared_ptr<const bridge::GatewayTagMap>(table)),
      bridge::ModbusTcpServerOptions{"bench", "accept error: "});
  if (!server) {
    std::fprintf(stderr, "bind failed: %s\n", server.error().c_str());
    return 1;
  }
  (*server)->start();

  // Baseline: a plain libmodbus server with the same registers.
  test::ModbusTestSlave plain;
  for (int i = 0; i < registers; ++i) plain.set_register(i, static_cast<std::uint16_t>(i * 1.5));
  const std::uint16_t plain_port = plain.start_tcp("127.0.0.1");

  std::printf("clients=%d registers=%d seconds=%.0f rounds=%d server_threads=%d\n", clients, registers, seconds,
              rounds, server_threads);
  std::vector<double> ratios;
  for (int r = 0; r < rounds; ++r) {
    const auto subject = load((*server)->port(), clients, registers, seconds);
    const auto baseline = load(plain_port, clients, registers, seconds);
    const double ratio = baseline.requests_per_s > 0 ? subject.requests_per_s / baseline.requests_per_s : 0;
    ratios.push_back(ratio);
    std::printf("round %d: tag port %.0f req/s p99 %.0f us (errors %ld) | libmodbus %.0f req/s p99 %.0f us "
                "(errors %ld) | ratio %.3f\n",
                r + 1, subject.requests_per_s, subject.p99_us, subject.errors, baseline.requests_per_s,
                baseline.p99_us, baseline.errors, ratio);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("rate ratio tag port / libmodbus: min %.3f median %.3f max %.3f (goal >= 0.8)\n", ratios.front(),
              ratios[ratios.size() / 2], ratios.back());

  plain.stop();
  (*server)->stop();
  work.reset();
  io.stop();
  for (auto& t : io_threads) t.join();
  return 0;
}
