// Control writes through the core API server in this process.
//
// Sequential POST /api/control int16 writes to one Modbus TCP slave over one
// kept HTTP/1.1 connection, beside the same writes over one libmodbus
// connection kept open (the baseline), alternating in rounds; the ratio of
// the two wall times. Goal: the route within 3x of the open connection
// (median). The same at site scale: 100
// slaves and 50,000 tags, the writes going round the devices, beside one open
// connection per device. Goal: within 4x.
//
// Reported beside it, without a goal: reply p50/p99 with 1, 10 and 50
// concurrent writers (each over its own kept connection), and writes to an
// RTU slave at 115200 baud (socat pair, line timing emulated) while its port
// loop keeps polling 10 blocks of 100 registers.
//
//   bench_control [--writes=2000] [--rounds=4] [--devices=100] [--tags=50000]
#include "bench_core_stack.h"
#include "bench_http_client.h"
#include "bench_modbus_blocks.h"
#include "bench_stats.h"

#include "modbus/modbus_native_port.h"
#include "modbus/modbus_write.h"
#include "modbus/engine_state.h"
#include "tags/tag_cache.h"
#include "../tests/tools/modbus_test_slave.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <thread>

namespace {

using namespace ombrel;

// The time of one request over the caller's kept connection, from sending it
// to the full reply (read to its Content-Length): real clients, the desktop
// program's web view and LAN browsers, keep their HTTP/1.1 connection open.
double request_ms(bench::Client& client, boost::beast::http::verb verb, const std::string& target,
                  const std::string& body, bool* ok) {
  const auto t0 = std::chrono::steady_clock::now();
  auto [status, reply] = client.request(verb, target, body);
  *ok = status == 200 && (body.empty() || reply.find("\"success\"") != std::string::npos);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double post_ms(bench::Client& client, const std::string& body, bool* ok) {
  return request_ms(client, boost::beast::http::verb::post, "/api/control", body, ok);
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

// Writer w's i-th write goes to tag_of(w, i).
Replies run_writers(uint16_t port, int writers, int per_writer, const std::function<std::string(int, int)>& tag_of) {
  std::vector<std::vector<double>> each(writers);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      bench::Client client(port);  // one kept connection per writer
      for (int i = 0; i < per_writer; ++i) {
        bool ok = false;
        each[w].push_back(post_ms(client, fmt::format(R"({{"id":"{}","tag_group":"B","value":{}}})", tag_of(w, i), i), &ok));
        if (!ok) ++bad;
      }
    });
  for (auto& t : threads) t.join();
  Replies out;
  for (auto& e : each) out.ms.insert(out.ms.end(), e.begin(), e.end());
  out.failures = bad;
  return out;
}

Replies run_writers(uint16_t port, int writers, int per_writer, const std::string& tag) {
  return run_writers(port, writers, per_writer, [&](int, int) { return tag; });
}

void print_replies(const std::string& what, const Replies& r) {
  std::printf("  %-44s p50 %7.2f ms  p99 %7.2f ms  (%zu replies, %d failed)\n", what.c_str(),
              bench::percentile(r.ms, 0.5), bench::percentile(r.ms, 0.99), r.ms.size(), r.failures);
}

// Sequential writes of the same values to the same holding registers over
// one libmodbus connection per device kept open: the least a control write
// can cost. Write i goes to device i % devices, register (i / devices) % per_device.
double persistent_writes_ms(const std::vector<uint16_t>& slave_ports, int per_device, int writes, int* failures) {
  std::vector<modbus_t*> ctx;
  for (auto port : slave_ports) {
    ctx.push_back(modbus_new_tcp("127.0.0.1", port));
    if (modbus_connect(ctx.back()) != 0) *failures += 1;
  }
  // Open before the clock starts: at 100 devices the connects would
  // otherwise be most of the baseline.
  const auto t0 = std::chrono::steady_clock::now();
  const int devices = static_cast<int>(ctx.size());
  for (int i = 0; i < writes; ++i)
    *failures += modbus_write_register(ctx[i % devices], (i / devices) % per_device, static_cast<uint16_t>(i)) != 1;
  const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  for (auto* c : ctx) {
    modbus_close(c);
    modbus_free(c);
  }
  return took;
}

// The same writes through the write routine alone (no HTTP, no database):
// what the Modbus part of a control write costs.
double routine_writes_ms(uint16_t slave_port, int writes, int* failures) {
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  const std::string target = fmt::format("127.0.0.1:{}", slave_port);
  const auto t0 = std::chrono::steady_clock::now();
  auto task = [&]() -> boost::asio::awaitable<int> {
    int bad = 0;
    for (int i = 0; i < writes; ++i) {
      auto one = modbus::native_modbus_write(target, 1, 6, 0, i);
      auto r = co_await std::move(one);
      bad += !r;
    }
    co_return bad;
  };
  *failures += boost::asio::co_spawn(io, task(), boost::asio::use_future).get();
  const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  work.reset();
  runner.join();
  return took;
}

std::string tag_name(int device, int k) { return fmt::format("W{}_{}", device, k); }

void control_tcp(bench::Verdicts& verdicts, int writes, int rounds, int devices, int tag_count, double goal) {
  auto dir = temp_home();
  const int per_device = std::max(1, tag_count / devices);
  std::vector<std::unique_ptr<test::ModbusTestSlave>> slaves;
  std::vector<uint16_t> ports;
  for (int d = 0; d < devices; ++d) {
    slaves.push_back(std::make_unique<test::ModbusTestSlave>());
    ports.push_back(slaves.back()->start_tcp("127.0.0.1"));
  }
  {
    Stack stack(dir);
    nlohmann::json tcp = nlohmann::json::array();
    for (auto port : ports) tcp.push_back({{"ip", "127.0.0.1"}, {"port", port}});
    stack.exec(fmt::format("INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig', '{}')", tcp.dump()));
    for (int d = 0; d < devices; ++d) {
      std::string sql = "INSERT INTO tags(id, name, type, address, data_type, comm_port) VALUES ";
      for (int k = 0; k < per_device; ++k)
        sql += fmt::format("{}('{}', '{}', 'AO', '{}', 'Int16', '127.0.0.1:{}')", k ? "," : "", tag_name(d, k),
                           tag_name(d, k), 40001 + k, ports[d]);
      stack.exec(sql);
    }
    auto tag_of = [&](int, int i) { return tag_name(i % devices, (i / devices) % per_device); };

    int failures = 0;
    std::vector<double> ratio;
    bench::alternate(
        rounds,
        [&] {
          auto r = run_writers(stack.port(), 1, writes, tag_of);
          failures += r.failures;
          double total = 0;
          for (double m : r.ms) total += m;
          return total;
        },
        [&] { return persistent_writes_ms(ports, per_device, writes, &failures); },
        [&](double subject, double baseline) {
          ratio.push_back(subject / std::max(baseline, 1e-6));
          std::printf("  round %zu: route %.1f us per write, open connection %.1f us per write\n", ratio.size(),
                      1000 * subject / writes, 1000 * baseline / writes);
        });
    const std::string where = devices == 1 ? std::string("one TCP device")
                                           : fmt::format("{} TCP devices, {} tags", devices, devices * per_device);
    verdicts.check(fmt::format("{} sequential POST /api/control to {}", writes, where),
                   devices == 1 ? std::string("the same writes over one open libmodbus connection")
                                : std::string("the same writes over one open libmodbus connection per device"),
                   ratio, bench::at_most(goal));
    if (failures) verdicts.fail(fmt::format("POST /api/control to {}", where), fmt::format("{} writes failed", failures));

    if (devices == 1) {
      std::vector<double> part;
      int part_failures = 0;
      bench::alternate(
          rounds, [&] { return routine_writes_ms(ports[0], writes, &part_failures); },
          [&] { return persistent_writes_ms(ports, 1, writes, &part_failures); },
          [&](double subject, double baseline) { part.push_back(subject / std::max(baseline, 1e-6)); });
      std::sort(part.begin(), part.end());
      std::printf("The write routine alone (no route), ratio to the open connection: min %.2f median %.2f max %.2f%s\n",
                  part.front(), bench::percentile(part, 0.5), part.back(),
                  part_failures ? fmt::format(" ({} failed)", part_failures).c_str() : "");
      // For scale: what the server's request handling costs by itself,
      // before any write.
      std::vector<double> health;
      bool health_ok = true;
      bench::Client client(stack.port());
      for (int i = 0; i < writes; ++i) {
        bool ok = false;
        health.push_back(request_ms(client, boost::beast::http::verb::get, "/api/health", "", &ok));
        health_ok = health_ok && ok;
      }
      std::printf("GET /api/health over one kept connection (no write): p50 %.1f us%s\n",
                  1000 * bench::percentile(health, 0.5), health_ok ? "" : " (some failed)");
      std::printf("Concurrent writers, POST /api/control to one Modbus TCP device:\n");
      for (int writers : {1, 10, 50})
        print_replies(fmt::format("{} writer(s)", writers),
                      run_writers(stack.port(), writers, std::max(20, 400 / writers), tag_name(0, 0)));
    }
  }
  for (auto& s : slaves) s->stop();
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
  const int devices = static_cast<int>(bench::arg_number(argc, argv, "devices", 100));
  const int tags = static_cast<int>(bench::arg_number(argc, argv, "tags", 50000));
  bench::Verdicts verdicts;
  control_tcp(verdicts, writes, rounds, 1, 1, 3.0);
  control_tcp(verdicts, writes, rounds, devices, tags, 4.0);
  control_rtu_while_polled();
  return verdicts.exit_code();
}
