// Control writes through the core API server in this process.
//
// Sequential POST /api/control int16 writes to one Modbus TCP slave, beside
// the same writes over one libmodbus connection kept open (the baseline),
// alternating in rounds; the ratio of the two wall times. Goal: the route
// within 3x of the open connection (median).
//
// Reported beside it, without a goal: reply p50/p99 with 1, 10 and 50
// concurrent writers, and writes to an RTU slave at 115200 baud (socat pair,
// line timing emulated) while its port loop keeps polling 10 blocks of 100
// registers.
//
//   bench_control [--writes=2000] [--rounds=4]
#include "bench_core_stack.h"
#include "bench_modbus_blocks.h"
#include "bench_stats.h"

#include "modbus/modbus_native_port.h"
#include "modbus/engine_state.h"
#include "tags/tag_cache.h"
#include "../tests/tools/modbus_test_slave.h"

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

struct Replies {
  std::vector<double> ms;
  int failures = 0;
};

Replies run_writers(uint16_t port, int writers, int per_writer, const std::string& tag) {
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
  Replies out;
  for (auto& e : each) out.ms.insert(out.ms.end(), e.begin(), e.end());
  out.failures = bad;
  return out;
}

void print_replies(const std::string& what, const Replies& r) {
  std::printf("  %-44s p50 %7.2f ms  p99 %7.2f ms  (%zu replies, %d failed)\n", what.c_str(),
              bench::percentile(r.ms, 0.5), bench::percentile(r.ms, 0.99), r.ms.size(), r.failures);
}

// Sequential writes of the same values to the same holding register over
// one libmodbus connection kept open: the least a control write can cost.
double persistent_writes_ms(uint16_t slave_port, int writes, int* failures) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", slave_port);
  const auto t0 = std::chrono::steady_clock::now();
  if (modbus_connect(ctx) != 0) *failures += writes;
  else
    for (int i = 0; i < writes; ++i) *failures += modbus_write_register(ctx, 0, static_cast<uint16_t>(i)) != 1;
  const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  modbus_close(ctx);
  modbus_free(ctx);
  return took;
}

void control_tcp(bench::Verdicts& verdicts, int writes, int rounds) {
  auto dir = temp_home();
  test::ModbusTestSlave slave;
  const uint16_t slave_port = slave.start_tcp("127.0.0.1");
  {
    Stack stack(dir);
    stack.exec(fmt::format(
        R"(INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig', '[{{"ip":"127.0.0.1","port":{}}}]'))",
        slave_port));
    stack.exec("INSERT INTO tags(id, name, type, address, data_type) VALUES ('W', 'W', 'AO', '40001', 'Int16')");

    int failures = 0;
    std::vector<double> ratio;
    bench::alternate(
        rounds,
        [&] {
          auto r = run_writers(stack.port(), 1, writes, "W");
          failures += r.failures;
          double total = 0;
          for (double m : r.ms) total += m;
          return total;
        },
        [&] { return persistent_writes_ms(slave_port, writes, &failures); },
        [&](double subject, double baseline) { ratio.push_back(subject / std::max(baseline, 1e-6)); });
    verdicts.check(fmt::format("{} sequential POST /api/control to one TCP device", writes),
                   "the same writes over one open libmodbus connection", ratio, bench::at_most(3.0));
    if (failures) verdicts.fail("POST /api/control to one TCP device", fmt::format("{} writes failed", failures));

    std::printf("Concurrent writers, POST /api/control to one Modbus TCP device:\n");
    for (int writers : {1, 10, 50})
      print_replies(fmt::format("{} writer(s)", writers),
                    run_writers(stack.port(), writers, std::max(20, 400 / writers), "W"));
  }
  slave.stop();
  std::filesystem::remove_all(dir);
}

void control_rtu_while_polled() {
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
  modbus::NativeEngineState engine;
  engine.running->store(true);
  engine.generation->store(1);
  modbus::PortLoop loop(pair.a(), pair.a(), std::move(blocks), {cfg}, {}, engine, 1, nullptr);
  std::thread poller([&] { loop.run(); });
  print_replies("RTU 115200 baud, line polled meanwhile", run_writers(stack.port(), 1, 30, "R"));
  engine.running->store(false);
  poller.join();
  slave.stop();
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OMBREL_LOG", "off", 0);
  const int writes = static_cast<int>(bench::arg_number(argc, argv, "writes", 2000));
  const int rounds = static_cast<int>(bench::arg_number(argc, argv, "rounds", 4));
  bench::Verdicts verdicts;
  control_tcp(verdicts, writes, rounds);
  control_rtu_while_polled();
  return verdicts.exit_code();
}
