#pragma once
// Modbus slaves for tests and benchmarks, run on a thread of the test
// process: a TCP slave on a loopback address (normal, silent or answering
// only exceptions) and an RTU slave on a serial device (one end of a socat
// pseudo-terminal pair). Registers and coils are set from the test.
#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ombrel::test {

// one_answer_per_connection: a connection's second request is met by a
// hang-up, as by a device that restarted with the request on its way.
enum class SlaveMode { normal, silent, exception, one_answer_per_connection };

class ModbusTestSlave {
 public:
  static constexpr int kSize = 10000;

  ModbusTestSlave() : map_(modbus_mapping_new(kSize, kSize, kSize, kSize)) {}
  ~ModbusTestSlave() {
    stop();
    modbus_mapping_free(map_);
  }
  ModbusTestSlave(const ModbusTestSlave&) = delete;
  ModbusTestSlave& operator=(const ModbusTestSlave&) = delete;

  // Listens on ip:port (port 0: a free one) and serves every client.
  uint16_t start_tcp(const std::string& ip, uint16_t port = 0, SlaveMode mode = SlaveMode::normal) {
    stop();
    mode_ = mode;
    ctx_ = modbus_new_tcp(ip.c_str(), port);
    listen_fd_ = modbus_tcp_listen(ctx_, 64);
    if (listen_fd_ < 0) throw std::runtime_error("listen failed: " + std::string(modbus_strerror(errno)));
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    stop_ = false;
    thread_ = std::thread([this] { serve_tcp(); });
    return port_;
  }

  // Serves RTU requests for `slave_id` on the device. With emulate_line, each
  // answer is held back for the time request and answer take on a real line
  // at this baud rate (a pseudo-terminal has no line speed of its own).
  void start_rtu(const std::string& device, int baud, int slave_id = 1, bool emulate_line = false,
                 SlaveMode mode = SlaveMode::normal) {
    stop();
    mode_ = mode;
    baud_ = baud;
    emulate_line_ = emulate_line;
    ctx_ = modbus_new_rtu(device.c_str(), baud, 'N', 8, 1);
    modbus_set_slave(ctx_, slave_id);
    if (modbus_connect(ctx_) == -1) throw std::runtime_error("rtu open failed: " + std::string(modbus_strerror(errno)));
    stop_ = false;
    thread_ = std::thread([this] { serve_rtu(); });
  }

  void stop() {
    if (!ctx_) return;
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : clients_) ::close(fd);
    clients_.clear();
    answered_.clear();
    open_clients_ = 0;
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    modbus_close(ctx_);
    modbus_free(ctx_);
    ctx_ = nullptr;
  }

  uint16_t port() const { return port_; }
  void set_register(int address, uint16_t value) {
    std::lock_guard lock(mutex_);
    map_->tab_registers[address] = value;
    map_->tab_input_registers[address] = value;
  }
  void set_registers(int address, const std::vector<uint16_t>& values) {
    for (size_t i = 0; i < values.size(); ++i) set_register(address + static_cast<int>(i), values[i]);
  }
  uint16_t get_register(int address) {
    std::lock_guard lock(mutex_);
    return map_->tab_registers[address];
  }
  void set_coil(int address, bool on) {
    std::lock_guard lock(mutex_);
    map_->tab_bits[address] = on;
    map_->tab_input_bits[address] = on;
  }
  bool get_coil(int address) {
    std::lock_guard lock(mutex_);
    return map_->tab_bits[address] != 0;
  }
  uint64_t requests() const { return requests_.load(); }
  // TCP: connections accepted since the start, and those still open.
  uint64_t accepted() const { return accepted_.load(); }
  size_t open_clients() const { return open_clients_.load(); }

 private:
  void answer(modbus_t* ctx, const uint8_t* query, int len) {
    ++requests_;
    if (mode_ == SlaveMode::silent) return;
    if (emulate_line_) {
      const int header = modbus_get_header_length(ctx);
      const int fc = query[header];
      const int count = (query[header + 3] << 8) | query[header + 4];
      int reply_len = 8;
      if (fc == 3 || fc == 4) reply_len = 5 + 2 * count;
      if (fc == 1 || fc == 2) reply_len = 5 + (count + 7) / 8;
      // 10 bits a character, plus the 3.5-character silence after each frame.
      const double chars = len + reply_len + 7.0;
      std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(chars * 10.0 * 1e6 / baud_)));
    }
    std::lock_guard lock(mutex_);
    if (mode_ == SlaveMode::exception)
      modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    else
      modbus_reply(ctx, query, len, map_);
  }

  static bool wait_readable(int fd, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, ms * 1000};
    return select(fd + 1, &set, nullptr, nullptr, &tv) > 0;
  }

  void serve_tcp() {
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!stop_) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(listen_fd_, &set);
      int max_fd = listen_fd_;
      for (int fd : clients_) {
        FD_SET(fd, &set);
        max_fd = std::max(max_fd, fd);
      }
      timeval tv{0, 50000};
      if (select(max_fd + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
      if (FD_ISSET(listen_fd_, &set)) {
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd >= 0) {
          clients_.push_back(fd);
          ++accepted_;
          open_clients_ = clients_.size();
        }
      }
      for (size_t i = 0; i < clients_.size();) {
        int fd = clients_[i];
        if (!FD_ISSET(fd, &set)) {
          ++i;
          continue;
        }
        modbus_set_socket(ctx_, fd);
        int rc = modbus_receive(ctx_, query);
        const bool hang_up = rc > 0 && mode_ == SlaveMode::one_answer_per_connection && !answered_.insert(fd).second;
        if (rc > 0 && !hang_up) {
          answer(ctx_, query, rc);
          ++i;
        } else if (rc == -1 || hang_up) {
          answered_.erase(fd);
          ::close(fd);
          clients_.erase(clients_.begin() + static_cast<long>(i));
          open_clients_ = clients_.size();
        } else {
          ++i;
        }
      }
    }
  }

  void serve_rtu() {
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    const int fd = modbus_get_socket(ctx_);
    while (!stop_) {
      if (!wait_readable(fd, 50)) continue;
      int rc = modbus_receive(ctx_, query);
      if (rc > 0) answer(ctx_, query, rc);
    }
  }

  modbus_mapping_t* map_;
  std::mutex mutex_;
  modbus_t* ctx_ = nullptr;
  int listen_fd_ = -1;
  std::vector<int> clients_;
  std::set<int> answered_;  // one_answer_per_connection: connections answered once
  uint16_t port_ = 0;
  int baud_ = 9600;
  bool emulate_line_ = false;
  SlaveMode mode_ = SlaveMode::normal;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> requests_{0};
  std::atomic<uint64_t> accepted_{0};
  std::atomic<size_t> open_clients_{0};
  std::thread thread_;
};

// A pair of connected pseudo-terminals made by socat; `a()` and `b()` are
// the /dev/pts paths of the two ends.
class SocatPair {
 public:
  explicit SocatPair(const std::filesystem::path& dir) {
    link_a_ = dir / "tty_a";
    link_b_ = dir / "tty_b";
    std::vector<std::string> args{"socat", "pty,raw,echo=0,link=" + link_a_.string(),
                                  "pty,raw,echo=0,link=" + link_b_.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "socat", nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("socat could not be started (is it installed?)");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::error_code ec;
    while (!(std::filesystem::exists(link_a_, ec) && std::filesystem::exists(link_b_, ec))) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("socat made no pty pair");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    a_ = std::filesystem::read_symlink(link_a_).string();
    b_ = std::filesystem::read_symlink(link_b_).string();
  }
  ~SocatPair() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }

 private:
  std::filesystem::path link_a_, link_b_;
  std::string a_, b_;
  pid_t pid_ = -1;
};

}  // namespace ombrel::test
