/*
 * Writes a configuration into the given directory, starts mosquitto on it as a child process and
 * returns from the constructor only when each configured listener accepts connections. Tests then
 * publish through the mosquitto_pub program and learn what clients did by reading the broker's log
 * file, which is the only channel back from it. The destructor ends the process but leaves the
 * directory and its files in place.
 */
#pragma once
// A real mosquitto broker for tests: a plain and a TLS listener on free
// loopback ports (and, when a login is given, a third that takes only that
// login), logging everything to a file. The TLS certificate for localhost /
// 127.0.0.1 comes from a test CA of its own, or from the test's own.
#include "platform/process.h"
#include "support/ports.h"
#include "support/service_harness.h"
#include "support/test_pki.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::test {

// A file that is missing or cannot be opened gives an empty string, so the log can be polled
// before the broker has created it.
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

struct MqttBrokerOptions {
  const TestPki* pki = nullptr;  // none: a test CA of the broker's own
  std::optional<std::pair<std::string, std::string>> login;  // user and password of the third listener
};

class MqttTestBroker {
 public:
  explicit MqttTestBroker(std::filesystem::path dir, MqttBrokerOptions options = {}) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    if (!options.pki) own_pki_.emplace(dir_);
    const TestPki& pki = options.pki ? *options.pki : *own_pki_;
    ca_ = pki.ca();
    plain = free_loopback_port();
    tls = free_loopback_port();
    if (options.login) {
      // Stays 0 without a login, and the code below takes 0 to mean that there is no third
      // listener.
      auth = free_loopback_port();
      const auto passwd = dir_ / "passwd";
      auto made = platform::spawn_process("/usr/bin/mosquitto_passwd",
                                          {"mosquitto_passwd", "-b", "-c", passwd.string(), options.login->first,
                                           options.login->second});
      bool ok = false;
      if (made) {
        auto st = platform::wait_process(*made);
        ok = st && st->code == 0;
      }
      if (!ok) throw std::runtime_error("mosquitto_passwd failed");
      std::filesystem::permissions(passwd, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    std::ofstream conf(dir_ / "mosquitto.conf");
    // A mosquitto started as root switches to the user named here, so root is kept to go on
    // reading files that root owns. per_listener_settings comes before the listeners and ties
    // allow_anonymous and password_file to the listener above them; without it the login rule of
    // the third would not stay apart from the open two. log_type all puts the SUBSCRIBE lines into
    // the log, which wait_subscribed needs.
    conf << "user " << (getuid() == 0 ? "root" : "nobody") << "\n"
         << "per_listener_settings true\npersistence false\nlog_type all\n"
         << "log_dest file " << log_path().string() << "\n"
         << "listener " << plain << " 127.0.0.1\nallow_anonymous true\n"
         << "listener " << tls << " 127.0.0.1\nallow_anonymous true\n"
         << "cafile " << ca_.string() << "\ncertfile " << pki.cert().string() << "\nkeyfile "
         << pki.key().string() << "\n";
    if (auth)
      conf << "listener " << auth << " 127.0.0.1\nallow_anonymous false\npassword_file "
           << (dir_ / "passwd").string() << "\n";
    // Flushes the text to disk before the broker reads it.
    conf.close();
    platform::SpawnOptions opts;
    opts.stdout_file = dir_ / "mosquitto.out";
    opts.stderr_file = dir_ / "mosquitto.err";
    auto pid = platform::spawn_process("/usr/sbin/mosquitto", {"mosquitto", "-c", (dir_ / "mosquitto.conf").string()},
                                       opts);
    if (!pid) throw std::runtime_error("mosquitto could not be started: " + pid.error());
    pid_ = *pid;
    if (!ServiceHarness::wait_until(
            [&] { return loopback_port_open(plain) && loopback_port_open(tls) && (!auth || loopback_port_open(auth)); },
            std::chrono::seconds(10)))
      throw std::runtime_error("mosquitto did not start: " + read_text_file(dir_ / "mosquitto.err"));
  }
  ~MqttTestBroker() {
    platform::send_signal(pid_, SIGTERM);
    (void)platform::wait_process(pid_);
  }
  MqttTestBroker(const MqttTestBroker&) = delete;
  MqttTestBroker& operator=(const MqttTestBroker&) = delete;

  std::filesystem::path ca() const { return ca_; }
  std::filesystem::path log_path() const { return dir_ / "broker.log"; }
  std::string log() const { return read_text_file(log_path()); }

  // Waits until a client whose id starts with `prefix` has subscribed to `topic`.
  bool wait_subscribed(const std::string& prefix, const std::string& topic,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    // The whole log is read again at each poll, so a subscription made before the call counts too.
    // The topic must stand on the line right after the SUBSCRIBE line: with prefix "app" and topic
    // "a/b", "Received SUBSCRIBE from app-1" sets the flag and a next line holding "a/b" gives
    // true, while any other line clears it. Both are substring matches, so "a/bc" would match as
    // well.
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

  // mosquitto_pub of one message (plain, or TLS against the test CA). A
  // payload too long for one command-line argument goes through a file.
  void publish(const std::string& topic, const std::string& payload, bool over_tls = false) const {
    std::vector<std::string> argv{"mosquitto_pub", "-h", over_tls ? "localhost" : "127.0.0.1",
                                  "-p", std::to_string(over_tls ? tls : plain), "-t", topic};
    // Linux caps a single argument at 128 KiB, and this limit stays well below: 65536 bytes still
    // go by -m, 65537 by file. The file is reused by each long publish, which works because the
    // call waits for mosquitto_pub to end.
    if (payload.size() > 64 * 1024) {
      const auto file = dir_ / "payload.bin";
      std::ofstream(file, std::ios::binary | std::ios::trunc) << payload;
      argv.insert(argv.end(), {"-f", file.string()});
    } else {
      argv.insert(argv.end(), {"-m", payload});
    }
    if (over_tls) argv.insert(argv.end(), {"--cafile", ca().string()});
    auto pid = platform::spawn_process("/usr/bin/mosquitto_pub", argv);
    if (!pid) throw std::runtime_error(pid.error());
    // No QoS is asked for, so exit code 0 means the message was sent, not that a subscriber has
    // it.
    auto st = platform::wait_process(*pid);
    if (!st || st->code != 0) throw std::runtime_error("mosquitto_pub failed");
  }

  uint16_t plain = 0, tls = 0, auth = 0;

 private:
  std::filesystem::path dir_;
  std::optional<TestPki> own_pki_;
  std::filesystem::path ca_;
  pid_t pid_ = 0;
};

}  // namespace ombrel::test
