#pragma once
// Two network namespaces joined by a veth pair on 10.77.0.0/24 (device side
// .1, client side .2), so BACnet broadcasts of a test never reach the
// machine's real network. Names carry the process id, so parallel test runs
// do not meet; the namespaces are removed when the object goes away, also
// after a failed assertion.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::bacnet::test {

inline int run_command(const std::vector<std::string>& argv) {
  auto pid = platform::spawn_process(argv.front(), argv);
  if (!pid) return -1;
  auto st = platform::wait_process(*pid);
  return st ? st->code : -1;
}

class NetnsPair {
 public:
  static constexpr const char* kDeviceIp = "10.77.0.1";
  static constexpr const char* kClientIp = "10.77.0.2";
  static constexpr const char* kIp = "/usr/sbin/ip";

  NetnsPair() {
    remove_abandoned();
    static std::atomic<int> counter{0};
    const std::string tag = std::to_string(::getpid()) + "x" + std::to_string(counter++);
    device_ns = "ombrel-bd-" + tag;
    client_ns = "ombrel-bc-" + tag;
    const std::string vd = "obd" + tag, vc = "obc" + tag;  // interface names: 15 characters at most
    const std::vector<std::vector<std::string>> steps = {
        {kIp, "netns", "add", device_ns},
        {kIp, "netns", "add", client_ns},
        {kIp, "link", "add", vd, "netns", device_ns, "type", "veth", "peer", "name", vc, "netns", client_ns},
        {kIp, "-n", device_ns, "addr", "add", std::string(kDeviceIp) + "/24", "dev", vd},
        {kIp, "-n", client_ns, "addr", "add", std::string(kClientIp) + "/24", "dev", vc},
        {kIp, "-n", device_ns, "link", "set", vd, "up"},
        {kIp, "-n", client_ns, "link", "set", vc, "up"},
        {kIp, "-n", device_ns, "link", "set", "lo", "up"},
        {kIp, "-n", client_ns, "link", "set", "lo", "up"},
        // The global broadcast (255.255.255.255) leaves through the veth.
        {kIp, "-n", device_ns, "route", "add", "default", "dev", vd},
        {kIp, "-n", client_ns, "route", "add", "default", "dev", vc},
    };
    for (const auto& step : steps) {
      const int rc = run_command(step);
      if (rc != 0) {
        ADD_FAILURE() << "network namespace set-up failed (" << rc << "): " << step[1] << " " << step[2] << " "
                      << step[3] << " — these tests need root and iproute2";
        return;
      }
    }
    ready_ = true;
  }
  ~NetnsPair() {
    run_command({kIp, "netns", "del", device_ns});
    run_command({kIp, "netns", "del", client_ns});
  }
  NetnsPair(const NetnsPair&) = delete;
  NetnsPair& operator=(const NetnsPair&) = delete;

  bool ready() const { return ready_; }

  // Runs f on a thread of its own inside the namespace: sockets it opens and
  // processes it starts live there.
  template <class F>
  static void run_inside(const std::string& ns, F&& f) {
    std::thread t([&] {
      const int fd = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        ADD_FAILURE() << "cannot enter network namespace " << ns;
        if (fd >= 0) ::close(fd);
        return;
      }
      ::close(fd);
      f();
    });
    t.join();
  }

  std::string device_ns, client_ns;

  // Namespaces left behind by a test process that died before its clean-up
  // (their names carry the process id).
  static void remove_abandoned() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/var/run/netns", ec)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("ombrel-bd-") && !name.starts_with("ombrel-bc-")) continue;
      const auto pid = std::strtoul(name.c_str() + 10, nullptr, 10);
      if (pid > 0 && !platform::process_alive(static_cast<std::uint32_t>(pid))) run_command({kIp, "netns", "del", name});
    }
  }

 private:
  bool ready_ = false;
};

// The BACnet device emulator (npm package in tests/bacnet/peer) started in a
// namespace; stopped when the object goes away.
class PeerDevice {
 public:
  static std::filesystem::path peer_dir() {
    return std::filesystem::path(OMBREL_TEST_DATA_DIR).parent_path() / "bacnet" / "peer";
  }

  PeerDevice(const std::string& ns, const std::filesystem::path& out, std::vector<std::string> args) : out_(out) {
    if (!std::filesystem::exists(peer_dir() / "node_modules" / "@bacnet-js" / "client")) {
      ADD_FAILURE() << "BACnet peer not installed: run scripts/setup.sh (npm ci in " << peer_dir() << ")";
      return;
    }
    std::vector<std::string> argv{NetnsPair::kIp, "netns", "exec", ns, "node", (peer_dir() / "device.js").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::SpawnOptions opts;
    opts.stdout_file = out_;
    opts.stderr_file = out_.string() + ".err";
    auto pid = platform::spawn_process(NetnsPair::kIp, argv, opts);
    if (!pid) {
      ADD_FAILURE() << pid.error();
      return;
    }
    pid_ = *pid;
  }
  ~PeerDevice() {
    if (pid_ > 0) {
      platform::send_signal(pid_, SIGKILL);
      platform::wait_process(pid_);
    }
    std::error_code ec;
    std::filesystem::remove(out_, ec);
    std::filesystem::remove(out_.string() + ".err", ec);
  }

  std::string output() const {
    std::ifstream in(out_);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  bool wait_ready() const {
    for (int i = 0; i < 200; ++i) {
      if (output().find("READY") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

 private:
  std::filesystem::path out_;
  pid_t pid_ = 0;
};

}  // namespace ombrel::bacnet::test
