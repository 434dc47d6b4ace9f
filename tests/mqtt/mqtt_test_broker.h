#pragma once
// A real mosquitto broker for MQTT tests: a test CA with a certificate for
// localhost / 127.0.0.1, and a broker with a plain and a TLS listener on free
// loopback ports, logging everything to a file. Also the slave tool as a
// child process, publishing with mosquitto_pub, and the reads the engine
// tests check results with (an independent Modbus client, the live cache).
#include "platform/process.h"
#include "support/test_pki.h"
#include "support/field_checks.h"
#include "support/http_client.h"
#include "support/ports.h"
#include "support/service_harness.h"

#include <modbus/modbus.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {

// Runs statements on the server's database file (text parameters).
inline void sql_exec(const std::filesystem::path& db_path, const std::string& sql,
                     const std::vector<std::string>& args = {}) {
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + db_path.string());
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  for (size_t i = 0; i < args.size(); ++i)
    sqlite3_bind_text(st, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (rc != SQLITE_DONE) throw std::runtime_error("statement failed: " + sql);
}

inline std::string read_text_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool loopback_port_open(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

class MqttTestBroker {
 public:
  explicit MqttTestBroker(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    make_pki();
    plain = free_loopback_port();
    tls = free_loopback_port();
    std::ofstream conf(dir_ / "mosquitto.conf");
    conf << "user " << (getuid() == 0 ? "root" : "nobody") << "\n"
         << "per_listener_settings true\npersistence false\nlog_type all\n"
         << "log_dest file " << log_path().string() << "\n"
         << "listener " << plain << " 127.0.0.1\nallow_anonymous true\n"
         << "listener " << tls << " 127.0.0.1\nallow_anonymous true\n"
         << "cafile " << ca().string() << "\ncertfile " << (dir_ / "server.crt").string() << "\nkeyfile "
         << (dir_ / "server.key").string() << "\n";
    conf.close();
    platform::SpawnOptions opts;
    opts.stdout_file = dir_ / "mosquitto.out";
    opts.stderr_file = dir_ / "mosquitto.err";
    auto pid = platform::spawn_process("/usr/sbin/mosquitto", {"mosquitto", "-c", (dir_ / "mosquitto.conf").string()},
                                       opts);
    if (!pid) throw std::runtime_error("mosquitto could not be started: " + pid.error());
    pid_ = *pid;
    if (!ServiceHarness::wait_until([&] { return loopback_port_open(plain) && loopback_port_open(tls); },
                                    std::chrono::seconds(10)))
      throw std::runtime_error("mosquitto did not start: " + read_text_file(dir_ / "mosquitto.err"));
  }
  ~MqttTestBroker() {
    platform::send_signal(pid_, SIGTERM);
    (void)platform::wait_process(pid_);
  }
  MqttTestBroker(const MqttTestBroker&) = delete;
  MqttTestBroker& operator=(const MqttTestBroker&) = delete;

  std::filesystem::path ca() const { return dir_ / "ca.crt"; }
  std::filesystem::path log_path() const { return dir_ / "broker.log"; }
  std::string log() const { return read_text_file(log_path()); }

  // Waits until a client whose id starts with `prefix` has subscribed to `topic`.
  bool wait_subscribed(const std::string& prefix, const std::string& topic,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    return ServiceHarness::wait_until(
        [&] {
          std::istringstream in(log());
          bool subscribe = false;
          for (std::string line; std::getline(in, line);) {
            if (line.find("Received SUBSCRIBE from " + prefix) != std::string::npos) subscribe = true;
            else if (subscribe && line.find(topic) != std::string::npos) return true;
            else subscribe = false;
          }
          return false;
        },
        timeout);
  }

  // mosquitto_pub of one message (plain, or TLS against the test CA).
  void publish(const std::string& topic, const std::string& payload, bool over_tls = false) const {
    std::vector<std::string> argv{"mosquitto_pub", "-h", over_tls ? "localhost" : "127.0.0.1",
                                  "-p", std::to_string(over_tls ? tls : plain), "-t", topic, "-m", payload};
    if (over_tls) argv.insert(argv.end(), {"--cafile", ca().string()});
    auto pid = platform::spawn_process("/usr/bin/mosquitto_pub", argv);
    if (!pid) throw std::runtime_error(pid.error());
    auto st = platform::wait_process(*pid);
    if (!st || st->code != 0) throw std::runtime_error("mosquitto_pub failed");
  }

  uint16_t plain = 0, tls = 0;

 private:
  void make_pki() { TestPki pki(dir_); }

  std::filesystem::path dir_;
  pid_t pid_ = 0;
};

// tests/tools/modbus_slave_tool as a child: one TCP slave whose holding
// register r holds r; it ends when its stdin closes.
class SlaveToolProcess {
 public:
  explicit SlaveToolProcess(int registers = 100) {
    const auto tool = std::filesystem::path(OMBREL_TEST_TOOLS_DIR) / "modbus_slave_tool";
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string n = std::to_string(registers);
    char* argv[] = {const_cast<char*>("modbus_slave_tool"), const_cast<char*>("1"), n.data(), nullptr};
    int rc = posix_spawn(&pid_, tool.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_fd_ = in[1];
    if (rc != 0) throw std::runtime_error("modbus_slave_tool could not be started: " + tool.string());
    FILE* f = fdopen(out[0], "r");
    unsigned p = 0;
    if (!f || std::fscanf(f, "%u", &p) != 1) throw std::runtime_error("modbus_slave_tool printed no port");
    std::fclose(f);
    port = static_cast<uint16_t>(p);
  }
  ~SlaveToolProcess() {
    close(stdin_fd_);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  uint16_t port = 0;

 private:
  pid_t pid_ = 0;
  int stdin_fd_ = -1;
};

}  // namespace ombrel::test
