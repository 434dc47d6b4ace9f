#pragma once
// Runs the real ombrel-service binary in a sandbox of its own: a temporary
// HOME (so its product folder is private), a private runtime folder (so its
// instance lock is private) and free loopback ports in "server_ports.txt".
// Everything it started is stopped when the harness goes away.
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "process/runtime_contract.h"
#include "support/ports.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ombrel::test {

class ServiceHarness {
 public:
  using Ms = std::chrono::milliseconds;

  ServiceHarness() : root_(make_temp_dir("ombrel-itest")) {
    std::filesystem::create_directories(home() / "Documents" / "Ombrel" / "data");
    std::filesystem::create_directories(runtime_dir());
    std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
    core_port_ = free_port();
    mobile_port_ = free_port();
    std::ofstream(data_dir() / "server_ports.txt") << core_port_ << ":" << mobile_port_;
  }
  ~ServiceHarness() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ServiceHarness(const ServiceHarness&) = delete;
  ServiceHarness& operator=(const ServiceHarness&) = delete;

  static std::filesystem::path binary() { return std::filesystem::path(OMBREL_BINARY_DIR) / "ombrel-service"; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path data_dir() const { return home() / "Documents" / "Ombrel" / "data"; }
  std::filesystem::path runtime_dir() const { return root_ / "run"; }
  // The database the server opens when no project was chosen.
  std::filesystem::path default_db() const { return data_dir() / "default_project" / "scada.db"; }
  std::filesystem::path lock_file() const { return platform::instance_lock_path(runtime_dir(), "service"); }
  uint16_t core_port() const { return core_port_; }
  uint16_t mobile_port() const { return mobile_port_; }
  pid_t pid() const { return pid_; }

  // A command that execs the program it is given, put before ombrel-service
  // (e.g. prlimit with the descriptor limits the server must live with).
  std::vector<std::string> launcher;

  // Starts ombrel-service with `args`; stdout and stderr go to files.
  pid_t start(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = launcher;
    argv.push_back(binary().string());
    argv.insert(argv.end(), args.begin(), args.end());
    platform::SpawnOptions opts;
    opts.stdout_file = root_ / "stdout.txt";
    opts.stderr_file = root_ / "stderr.txt";
    opts.environment = environment();
    auto pid = platform::spawn_process(argv.front(), argv, opts);
    EXPECT_TRUE(pid) << (pid ? "" : pid.error());
    pid_ = pid ? *pid : 0;
    exit_code_.reset();
    return pid_;
  }

  // The exit code of the started process, once it ended within `timeout`.
  std::optional<int> wait_exit(Ms timeout) {
    if (exit_code_) return exit_code_;
    wait_until([&] {
      if (auto st = platform::try_wait_process(pid_)) exit_code_ = st->code;
      return exit_code_.has_value();
    }, timeout);
    return exit_code_;
  }

  // The server currently holding the service lock, as a child of the started
  // guardian: the id in the lock file names a live child of ours.
  std::optional<pid_t> server_pid() const {
    std::ifstream in(lock_file());
    long id = 0;
    if (!(in >> id) || id <= 0) return std::nullopt;
    if (parent_of(static_cast<pid_t>(id)) != pid_) return std::nullopt;
    return static_cast<pid_t>(id);
  }

  // The runtime contract of the server once it has bound its port.
  std::optional<process::RuntimeInfo> wait_for_runtime_json(Ms timeout) {
    std::optional<process::RuntimeInfo> info;
    wait_until([&] {
      std::ifstream in(data_dir() / "runtime.json", std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      info = process::parse_runtime_info(ss.str());
      return info.has_value();
    }, timeout);
    return info;
  }

  // Stops the started process (SIGTERM, then SIGKILL after 10 s) and any
  // server it left behind.
  void stop() {
    if (pid_ <= 0) return;
    auto server = server_pid();
    if (!exit_code_) {
      kill(pid_, SIGTERM);
      if (!wait_exit(Ms(10000))) {
        kill(pid_, SIGKILL);
        wait_exit(Ms(5000));
      }
    }
    if (server && platform::process_alive(static_cast<uint32_t>(*server))) kill(*server, SIGKILL);
    pid_ = 0;
  }

  std::string stdout_text() const { return read(root_ / "stdout.txt"); }
  std::string stderr_text() const { return read(root_ / "stderr.txt"); }

  static bool wait_until(const std::function<bool()>& done, Ms timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(Ms(50));
    }
    return true;
  }

  static pid_t parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    return state == 'Z' ? 0 : ppid;
  }

 private:
  std::vector<std::string> environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view kv(*e);
      bool replaced = false;
      for (std::string_view name : {"HOME=", "XDG_", "TMPDIR=", "OMBREL_DB_PATH="})
        replaced |= kv.starts_with(name);
      if (!replaced) env.emplace_back(kv);
    }
    env.push_back("HOME=" + home().string());
    env.push_back("XDG_RUNTIME_DIR=" + runtime_dir().string());
    env.push_back("TMPDIR=" + root_.string());
    return env;
  }

  static uint16_t free_port() { return free_loopback_port(); }

  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::filesystem::path root_;
  uint16_t core_port_ = 0;
  uint16_t mobile_port_ = 0;
  pid_t pid_ = 0;
  std::optional<int> exit_code_;
};

}  // namespace ombrel::test
