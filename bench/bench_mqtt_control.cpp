// MQTT control messages through a real mosquitto broker into the MQTT engine,
// the core API's control route and a Modbus TCP slave on loopback. A
// publisher sends `rate` messages per second for `seconds`; each message
// carries its own value, and the slave stamps the moment each value arrives.
// Reported per round: latency p50/p99 from publish to device write, and
// messages lost (published but never written).
//
// Baseline, alternated with the subject in the same run on the same stack:
// the same control writes posted straight to /api/control at the same pace
// (no broker, no engine). The ratio subject/baseline of p50 and p99 is
// reported as min/median/max over the rounds. Goal (median over the rounds):
// p99 from publish to device write under 100 ms, with nothing lost.
//
//   bench_mqtt_control [rate=1000] [seconds=3] [rounds=3]
#include "bench_core_stack.h"
#include "bench_stats.h"

#include "process/local_api.h"
#include "mqtt/mqtt_engine.h"
#include "tags/tag_cache.h"
#include "../tests/support/ports.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fcntl.h>
#include <fmt/format.h>
#include <modbus/modbus.h>
#include <mosquitto.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace ombrel;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A Modbus TCP slave that stamps every holding-register write (FC 6) to
// register 0 with the time it arrived, keyed by the written value.
class StampingSlave {
 public:
  StampingSlave() {
    map_ = modbus_mapping_new(0, 16, 16, 0);
    port_ = test::free_loopback_port();
    ctx_ = modbus_new_tcp("127.0.0.1", port_);
    listen_fd_ = modbus_tcp_listen(ctx_, 4);
    if (listen_fd_ < 0) throw std::runtime_error("slave listen");
    thread_ = std::thread([this] { serve(); });
  }
  ~StampingSlave() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
    modbus_mapping_free(map_);
    modbus_free(ctx_);
  }
  uint16_t port() const { return port_; }
  void reset() {
    std::lock_guard lock(m_);
    stamps_.clear();
  }
  std::map<int, Clock::time_point> stamps() {
    std::lock_guard lock(m_);
    return stamps_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int fd = listen_fd_;
      if (modbus_tcp_accept(ctx_, &fd) < 0) continue;
      uint8_t q[MODBUS_TCP_MAX_ADU_LENGTH];
      for (;;) {
        int n = modbus_receive(ctx_, q);
        if (n <= 0) break;
        if (q[7] == 6 && ((q[8] << 8) | q[9]) == 0) {
          const int value = (q[10] << 8) | q[11];
          std::lock_guard lock(m_);
          stamps_.emplace(value, Clock::now());
        }
        modbus_reply(ctx_, q, n, map_);
      }
      modbus_close(ctx_);
    }
  }

  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* map_ = nullptr;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::map<int, Clock::time_point> stamps_;
};

class Broker {
 public:
  explicit Broker(const fs::path& dir) {
    port = test::free_loopback_port();
    std::ofstream(dir / "mosquitto.conf") << "user " << (getuid() == 0 ? "root" : "nobody")
                                          << "\npersistence false\nlistener " << port
                                          << " 127.0.0.1\nallow_anonymous true\n";
    const std::string conf = (dir / "mosquitto.conf").string();
    char* argv[] = {const_cast<char*>("mosquitto"), const_cast<char*>("-c"), const_cast<char*>(conf.c_str()),
                    nullptr};
    if (posix_spawn(&pid_, "/usr/sbin/mosquitto", nullptr, nullptr, argv, environ) != 0)
      throw std::runtime_error("mosquitto could not be started");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ~Broker() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = 0;
  }
  uint16_t port = 0;

 private:
  pid_t pid_ = 0;
};

using Stack = bench::CoreStack;

struct Round {
  double p50 = 0, p99 = 0;
  int lost = 0;
};

// Sends values first..first+count-1 at `rate` per second through `send`;
// returns the moment each value was sent.
template <class Send>
std::map<int, Clock::time_point> paced(int first, int count, int rate, Send send) {
  std::map<int, Clock::time_point> sent;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const auto due = start + std::chrono::nanoseconds(static_cast<long long>(1e9 * i / rate));
    std::this_thread::sleep_until(due);
    sent.emplace(first + i, due);  // a send that falls behind counts its wait
    send(first + i);
  }
  return sent;
}

Round measure(StampingSlave& slave, const std::map<int, Clock::time_point>& sent) {
  // Waits until every value arrived or nothing new came for 5 s.
  size_t seen = 0;
  auto last_change = Clock::now();
  while (Clock::now() - last_change < std::chrono::seconds(5)) {
    size_t n = slave.stamps().size();
    if (n >= sent.size()) break;
    if (n != seen) seen = n, last_change = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto stamps = slave.stamps();
  std::vector<double> ms;
  Round r;
  for (const auto& [v, t0] : sent) {
    auto it = stamps.find(v);
    if (it == stamps.end()) {
      ++r.lost;
      continue;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(it->second - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    r.p50 = ms[ms.size() / 2];
    r.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  }
  return r;
}

void min_med_max(const char* what, std::vector<double> v) {
  std::fprintf(stderr, "%s ratio subject/baseline (min / median / max): %s\n", what,
               bench::format_spread(bench::spread(std::move(v)), "{:.2f}").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int rate = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const int count = rate * seconds;
  if (rate <= 0 || seconds <= 0 || rounds <= 0 || 2 * count * rounds > 32000) {
    std::fprintf(stderr, "usage: bench_mqtt_control [rate] [seconds] [rounds] (2*rate*seconds*rounds <= 32000)\n");
    return 2;
  }

  std::string tmpl = (fs::temp_directory_path() / "ombrel-bench-mqtt-XXXXXX").string();
  const fs::path dir = mkdtemp(tmpl.data());
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  // The engine and the control route print a line per message: keep the
  // report readable.
  const int saved_stdout = dup(1);
  const int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);

  std::vector<Round> subject, baseline;
  // The engine runs for the life of the process, as in the server: the
  // report is printed with the stack still up, then the process ends.
  StampingSlave slave;
  Broker broker(dir);
  Stack stack(dir);
  {
    stack.exec(fmt::format(
        R"(INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig', '[{{"ip":"127.0.0.1","port":{},"port_label":"PLANT"}}]'))",
        slave.port()));
    stack.exec("INSERT INTO tags(id, name, type, address, data_type, comm_port) VALUES "
               "('BT', 'BT', 'AO', '40001', 'Int16', 'PLANT')");
    stack.exec(fmt::format(
        R"(INSERT OR REPLACE INTO configs(key, value) VALUES ('mqttConfig', '{{"enabled":true,"broker_url":"mqtt://127.0.0.1","port":{},"topic":"bench"}}'))",
        broker.port));
    mqtt::MqttEngine engine;
    engine.db = stack.db;
    const uint16_t api = stack.port();
    engine.write = control::make_control_writer(stack.db, stack.cache);
    asio::co_spawn(stack.ioc, mqtt::mqtt_engine_loop(engine), asio::detached);

    mosquitto_lib_init();
    mosquitto* pub = mosquitto_new("bench-publisher", true, nullptr);
    if (mosquitto_connect(pub, "127.0.0.1", broker.port, 30) != MOSQ_ERR_SUCCESS || mosquitto_loop_start(pub) != 0) {
      std::fprintf(stderr, "publisher could not connect\n");
      return 1;
    }
    // The engine subscribes within its first cycle.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    int next = 1;
    for (int r = 0; r < rounds; ++r) {
      slave.reset();
      auto sent = paced(next, count, rate, [&](int v) {
        const std::string payload = fmt::format(R"({{"id":"BT","value":{}}})", v);
        mosquitto_publish(pub, nullptr, "bench/control", static_cast<int>(payload.size()), payload.data(), 0, false);
      });
      next += count;
      subject.push_back(measure(slave, sent));

      slave.reset();
      sent = paced(next, count, rate, [&](int v) {
        (void)process::local_api_post_json(api, "/api/control",
                                            fmt::format(R"({{"id":"BT","type":"bench","value":{}}})", v),
                                            std::chrono::seconds(5));
      });
      next += count;
      baseline.push_back(measure(slave, sent));
    }
    mosquitto_loop_stop(pub, true);
    mosquitto_destroy(pub);
  }
  std::fflush(stdout);
  dup2(saved_stdout, 1);

  std::fprintf(stderr, "%d messages/s for %d s, %d rounds (%d messages per round and side)\n", rate, seconds, rounds,
               count);
  std::vector<double> r50, r99;
  for (int r = 0; r < rounds; ++r) {
    std::fprintf(stderr,
                 "round %d  MQTT: p50 %.2f ms  p99 %.2f ms  lost %d   |  direct POST: p50 %.2f ms  p99 %.2f ms  "
                 "lost %d\n",
                 r + 1, subject[r].p50, subject[r].p99, subject[r].lost, baseline[r].p50, baseline[r].p99,
                 baseline[r].lost);
    r50.push_back(subject[r].p50 / std::max(1e-9, baseline[r].p50));
    r99.push_back(subject[r].p99 / std::max(1e-9, baseline[r].p99));
  }
  min_med_max("p50", r50);
  min_med_max("p99", r99);
  std::fflush(stderr);
  bench::Verdicts verdicts;
  std::vector<double> p99_ms;
  int lost = 0;
  for (const auto& s : subject) {
    p99_ms.push_back(s.p99);
    lost += s.lost;
  }
  verdicts.check(fmt::format("MQTT control p99 ms at {}/s", rate), "bound (ms)", p99_ms, bench::at_most(100));
  if (lost) verdicts.fail("MQTT control", fmt::format("{} messages lost", lost));
  fs::remove_all(dir);
  broker.stop();
  std::_Exit(verdicts.exit_code());
}
