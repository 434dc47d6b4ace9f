// Wrong-password logins sent all at once to the LAN (mobile) server of a
// running `ombrel-service --child` (fresh HOME each round), all from one
// address to one account, as a guesser would send them:
//   - password checks: the replies that were not refused as throttled (a
//     check is what makes a login's reply other than 429 or a refused
//     connection). Goal: at most the throttle's free tries (5), a fixed
//     bound rather than a ratio;
//   - the server's memory peak (VmHWM of /proc/<pid>/status): how far it
//     lies above the idle server's resident size (VmRSS, read just before)
//     after a burst of `burst`, beside the same after a burst of one login,
//     alternating rounds on fresh servers. (Not from the idle peak: the
//     server's start-up leaves that above the resident size.) The baseline
//     is that single login on the same code, not the code before
//     the bounds (it is not kept). Each check holds about 16 MiB of scrypt
//     memory for a moment; two run at once, and the allocator keeps the
//     pages of a finished one resident for the next, so three checks' worth
//     is the expected rise. Goal: at most 4 times the single login's rise.
// Measured once on the code before the bounds and on the code with them
// (optimised build, burst of 400; the server's per-address connection cap
// answers 64 of the 400):
//   before: 64 checks, peak rise 579 MiB against one login's 16 (x36);
//   after:   5 checks, peak rise  49 MiB against one login's 16 (x3.04).
// Under AddressSanitizer with its quarantine on, freed memory is not reused
// and every check adds to the peak: run it on the optimised build
// (scripts/bench.sh does) or with ASAN_OPTIONS=quarantine_size_mb=0.
//
//   bench_login_burst [rounds=3] [burst=400] [build folder=the folder above this program]
#include "bench_stats.h"
#include "bench_http_client.h"
#include "desktop/loopback_http.h"
#include "platform/process.h"
#include "../tests/support/ports.h"
#include "../tests/support/proc_status.h"

#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace pf = ombrel::platform;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFreeTries = 5;
constexpr double kRiseGoal = 4;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One server in a private HOME, stopped and removed when it goes away.
class Server {
 public:
  explicit Server(const fs::path& build) {
    root_ = fs::temp_directory_path() / ("ombrel-bench-login-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(Clock::now().time_since_epoch().count()));
    const fs::path data = root_ / "home" / "Documents" / "Ombrel" / "data";
    fs::create_directories(data);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    core_ = ombrel::test::free_loopback_port();
    mobile_ = ombrel::test::free_loopback_port();
    std::ofstream(data / "server_ports.txt") << core_ << ":" << mobile_;
    pf::SpawnOptions opts;
    opts.stdout_file = root_ / "stdout.txt";
    opts.stderr_file = root_ / "stderr.txt";
    opts.environment = environment();
    const fs::path program = build / "ombrel-service";
    auto pid = pf::spawn_process(program, {program.string(), "--child"}, opts);
    if (pid) pid_ = *pid;
  }
  ~Server() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)pf::wait_process(pid_);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Waits for the core server, then starts the mobile server through its route.
  bool ready() {
    if (pid_ <= 0) return false;
    if (!wait_until([&] { return answers(core_); })) return false;
    auto started = ombrel::desktop::loopback_request(
        core_, {.method = "POST", .path = "/api/mobile-server/start", .headers = {}, .timeout = 5000ms});
    if (!started || started->status != 200) return false;
    return wait_until([&] { return answers(mobile_); });
  }
  pid_t pid() const { return pid_; }
  uint16_t mobile() const { return mobile_; }
  std::string stderr_text() const { return read_text(root_ / "stderr.txt"); }

 private:
  static bool answers(uint16_t port) {
    auto r = ombrel::desktop::loopback_request(port, {.path = "/api/health", .headers = {}, .timeout = 500ms});
    return r && r->status == 200;
  }
  template <class F>
  static bool wait_until(F&& done) {
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::vector<std::string> environment() const {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
      std::string_view kv(*e);
      bool drop = false;
      for (std::string_view n : {"HOME=", "XDG_", "TMPDIR=", "OMBREL_DB_PATH="}) drop |= kv.starts_with(n);
      if (!drop) out.emplace_back(kv);
    }
    out.push_back("HOME=" + (root_ / "home").string());
    out.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
    out.push_back("TMPDIR=" + root_.string());
    return out;
  }

  fs::path root_;
  uint16_t core_ = 0, mobile_ = 0;
  pid_t pid_ = 0;
};

struct Burst {
  bool ran = false;
  int checked = 0;    // answered other than 429
  int throttled = 0;  // 429
  int refused = 0;    // no answer: the connection was refused or closed
  double idle = 0;  // resident MiB before the burst
  double peak = 0;  // peak MiB after the burst
};

// `size` logins on connections opened first, sent together once all are open.
Burst burst(const fs::path& build, int size) {
  Burst out;
  Server server(build);
  if (!server.ready()) {
    std::fprintf(stderr, "the server did not come up:\n%s\n", server.stderr_text().c_str());
    return out;
  }
  out.idle = ombrel::test::status_mib(server.pid(), "VmRSS:");
  std::atomic<int> checked{0}, throttled{0}, refused{0};
  std::latch go(size);
  std::vector<std::thread> clients;
  for (int i = 0; i < size; ++i)
    clients.emplace_back([&, i] {
      std::unique_ptr<ombrel::bench::Client> client;
      try {
        client = std::make_unique<ombrel::bench::Client>(server.mobile());
      } catch (const std::exception&) {
      }
      go.arrive_and_wait();
      if (!client) {
        ++refused;
        return;
      }
      const std::string body = nlohmann::json{{"userId", "admin"}, {"password", "wrong-" + std::to_string(i)}}.dump();
      auto [status, text] = client->request(boost::beast::http::verb::post, "/api/login", body);
      if (status == 429) ++throttled;
      else if (status == 0) ++refused;
      else ++checked;
    });
  for (auto& t : clients) t.join();
  out.ran = true;
  out.checked = checked;
  out.throttled = throttled;
  out.refused = refused;
  out.peak = ombrel::test::status_mib(server.pid(), "VmHWM:");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = std::max(1, ombrel::bench::arg(argc, argv, 1, 3));
  const int size = std::max(2, ombrel::bench::arg(argc, argv, 2, 400));
  fs::path build;
  if (argc > 3) {
    build = argv[3];
  } else {
    auto exe = pf::current_executable_path();
    if (!exe) return 1;
    build = exe->parent_path().parent_path();
  }
  ombrel::bench::Verdicts verdicts;
  std::vector<double> checks, rise_ratio, rises, single_rises;
  bool lost = false;
  ombrel::bench::alternate(
      rounds, [&] { return burst(build, size); }, [&] { return burst(build, 1); },
      [&](const Burst& many, const Burst& one) {
        if (!many.ran || !one.ran || many.peak <= 0 || one.peak <= 0 || one.peak <= one.idle) {
          lost = true;
          return;
        }
        std::printf("burst of %d: %d checked, %d throttled, %d refused, resident %.1f -> peak %.1f MiB; "
                    "one login: resident %.1f -> peak %.1f MiB\n",
                    size, many.checked, many.throttled, many.refused, many.idle, many.peak, one.idle,
                    one.peak);
        checks.push_back(many.checked);
        rises.push_back(many.peak - many.idle);
        single_rises.push_back(one.peak - one.idle);
        rise_ratio.push_back((many.peak - many.idle) / (one.peak - one.idle));
      });
  if (lost) {
    verdicts.fail("login burst", "a round did not run");
    return verdicts.exit_code();
  }
  const std::string name = fmt::format("burst of {} logins", size);
  verdicts.check(name + ": password checks", "fixed bound (the throttle's free tries)", checks, ombrel::bench::at_most(kFreeTries));
  verdicts.report(name + ": server peak rise MiB", "fixed (MiB)", rises);
  verdicts.report("one login: server peak rise MiB", "fixed (MiB)", single_rises);
  verdicts.check(name + ": server peak rise", "one login's peak rise", rise_ratio, ombrel::bench::at_most(kRiseGoal));
  return verdicts.exit_code();
}
