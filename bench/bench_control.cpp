// Reply time of POST /api/control through the core API server in this
// process: int16 writes to a Modbus TCP slave with 1, 10 and 50 concurrent
// writers, and to an RTU slave at 115200 baud (socat pair, line timing
// emulated) while its port loop keeps polling 10 blocks of 100 registers.
// Reported as p50/p99 milliseconds per configuration.
#include "bench_core_stack.h"
#include "bench_modbus_blocks.h"

#include "modbus/modbus_native_port.h"
#include "modbus/engine_state.h"
#include "tags/tag_cache.h"
#include "../tests/tools/modbus_test_slave.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace {

using namespace ombrel;

// One POST per connection; the time from connect to the full reply.
double post_ms(uint16_t port, const std::string& body, bool* ok) {
  const auto t0 = std::chrono::steady_clock::now();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  std::string req = fmt::format(
      "POST /api/control HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      body.size(), body);
  send(fd, req.data(), req.size(), 0);
  std::string reply;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  close(fd);
  *ok = reply.find("\"success\"") != std::string::npos;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

using Stack = bench::CoreStack;

std::filesystem::path temp_home() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ombrel-bench-control-XXXXXX").string();
  auto dir = std::filesystem::path(mkdtemp(tmpl.data()));
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  return dir;
}

void report(benchmark::State& state, std::vector<double> ms, int failures) {
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["replies"] = static_cast<double>(ms.size());
  state.counters["failures"] = failures;
}

std::vector<double> run_writers(uint16_t port, int writers, int per_writer, const std::string& tag, int* failures) {
  std::vector<std::vector<double>> each(writers);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < per_writer; ++i) {
        bool ok = false;
        each[w].push_back(post_ms(port, fmt::format(R"({{"id":"{}","tag_group":"B","value":{}}})", tag, i), &ok));
        if (!ok) ++bad;
      }
    });
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& e : each) all.insert(all.end(), e.begin(), e.end());
  *failures = bad;
  return all;
}

void BM_ControlTcp(benchmark::State& state) {
  const int writers = static_cast<int>(state.range(0));
  auto dir = temp_home();
  test::ModbusTestSlave slave;
  const uint16_t slave_port = slave.start_tcp("127.0.0.1");
  Stack stack(dir);
  stack.exec(fmt::format(R"(INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig', '[{{"ip":"127.0.0.1","port":{}}}]'))",
                         slave_port));
  stack.exec("INSERT INTO tags(id, name, type, address, data_type) VALUES ('W', 'W', 'AO', '40001', 'Int16')");
  for (auto _ : state) {
    int failures = 0;
    auto ms = run_writers(stack.port(), writers, std::max(20, 400 / writers), "W", &failures);
    report(state, std::move(ms), failures);
  }
  slave.stop();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ControlTcp)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ControlRtuWhilePolled(benchmark::State& state) {
  constexpr int kBaud = 115200;
  auto dir = temp_home();
  test::SocatPair pair(dir);
  test::ModbusTestSlave slave;
  slave.start_rtu(pair.b(), kBaud, 1, true);
  Stack stack(dir);
  stack.exec(fmt::format(R"(INSERT OR REPLACE INTO configs(key, value) VALUES ('rtuConfig', '[{{"port":"{}"}}]'))",
                         pair.a()));
  stack.exec(fmt::format("INSERT INTO tags(id, name, type, address, data_type, comm_port) VALUES "
                         "('R', 'R', 'AO', '40001', 'Int16', '{}')",
                         pair.a()));
  auto blocks = bench::int16_blocks(pair.a(), 10, 100, "P");
  records::RtuConfig cfg;
  cfg.port = pair.a();
  cfg.baudRate = std::to_string(kBaud);
  cfg.frameDelay = "0";
  NativeEngineState engine;
  engine.running->store(true);
  engine.generation->store(1);
  commands::PortLoop loop(pair.a(), pair.a(), std::move(blocks), {cfg}, {}, engine, 1, nullptr);
  std::thread poller([&] { loop.run(); });
  for (auto _ : state) {
    int failures = 0;
    auto ms = run_writers(stack.port(), 1, 30, "R", &failures);
    report(state, std::move(ms), failures);
  }
  engine.running->store(false);
  poller.join();
  slave.stop();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ControlRtuWhilePolled)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
