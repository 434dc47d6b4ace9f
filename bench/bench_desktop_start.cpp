// Cold start of the desktop program: from starting `ombrel` (no server
// running, fresh HOME, under Xvfb) to the first line of the start page's
// script's line that it reached the server (the real UI's "[UI] backend ready
// at", or the fixture UI's port line), beside the cold start of
// `ombrel-service` alone to its first health answer, alternating in one run.
// The desktop start also starts the server and a web view process; goal: the
// whole of it within 10x of the server's own start (median).
//   bench_desktop_start [runs=5] [build folder=the folder above this program]
#include "bench_stats.h"
#include "desktop/loopback_http.h"
#include "desktop/server_processes.h"
#include "platform/process.h"
#include "../tests/support/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
namespace pf = ombrel::platform;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Sandbox {
  fs::path root, home, run;
  uint16_t port;
  Sandbox() {
    root = fs::temp_directory_path() / ("ombrel-bench-start-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(Clock::now().time_since_epoch().count()));
    home = root / "home";
    run = root / "run";
    fs::create_directories(home / "Documents" / "Ombrel" / "data");
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    port = ombrel::test::free_loopback_port();
    std::ofstream(home / "Documents" / "Ombrel" / "data" / "server_ports.txt") << port << ":" << ombrel::test::free_loopback_port();
  }
  std::vector<std::string> env() const {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
      std::string_view kv(*e);
      bool drop = false;
      for (std::string_view n : {"HOME=", "XDG_", "TMPDIR=", "OMBREL_", "DISPLAY=", "WEBKIT_"}) drop |= kv.starts_with(n);
      if (!drop) out.emplace_back(kv);
    }
    out.push_back("HOME=" + home.string());
    out.push_back("XDG_RUNTIME_DIR=" + run.string());
    out.push_back("TMPDIR=" + root.string());
    out.push_back("OMBREL_PAGE_CONSOLE=1");
    out.push_back("WEBKIT_DISABLE_COMPOSITING_MODE=1");
    out.push_back("ASAN_OPTIONS=detect_leaks=0");
    return out;
  }
  bool mine(uint32_t pid) const {
    return read_text(fs::path("/proc") / std::to_string(pid) / "environ").find("HOME=" + home.string() + '\0') !=
           std::string::npos;
  }
  ~Sandbox() {
    for (int round = 0; round < 4; ++round) {
      for (const auto& p : ombrel::desktop::list_processes()) {
        if (mine(p.pid)) ::kill(static_cast<pid_t>(p.pid), round == 0 ? SIGTERM : SIGKILL);
      }
      std::this_thread::sleep_for(round == 0 ? 1000ms : 200ms);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Milliseconds until `ready` holds, or a negative number after 90 s.
template <class F>
double time_until(Clock::time_point t0, F&& ready) {
  while (Clock::now() - t0 < 90s) {
    if (ready()) return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::this_thread::sleep_for(5ms);
  }
  return -1;
}

double desktop_cold_start(const fs::path& build) {
  Sandbox box;
  pf::SpawnOptions opts;
  opts.stdout_file = box.root / "stdout.txt";
  opts.stderr_file = box.root / "stderr.txt";
  opts.environment = box.env();
  const auto t0 = Clock::now();
  auto pid = pf::spawn_process("/usr/bin/xvfb-run", {"xvfb-run", "-a", (build / "ombrel").string()}, opts);
  if (!pid) return -1;
  const double ms = time_until(t0, [&] {
    // The page console goes to standard output or error depending on the
    // WebKit build; the fixture UI and the real one each print one line once
    // their start script has reached the server.
    for (const char* file : {"stdout.txt", "stderr.txt"}) {
      const std::string text = read_text(box.root / file);
      if (text.find("ombrel-page-script backend-port=") != std::string::npos ||
          text.find("[UI] backend ready at") != std::string::npos)
        return true;
    }
    return false;
  });
  std::thread([p = *pid] { (void)pf::wait_process(p); }).detach();
  return ms;
}

double service_cold_start(const fs::path& build) {
  Sandbox box;
  pf::SpawnOptions opts;
  opts.stdout_file = box.root / "stdout.txt";
  opts.stderr_file = box.root / "stderr.txt";
  opts.environment = box.env();
  const auto t0 = Clock::now();
  auto pid = pf::spawn_process(build / "ombrel-service", {(build / "ombrel-service").string()}, opts);
  if (!pid) return -1;
  const double ms = time_until(t0, [&] {
    auto r = ombrel::desktop::loopback_request(box.port, {.path = "/api/health", .headers = {}, .timeout = 200ms});
    return r && r->status == 200;
  });
  std::thread([p = *pid] { (void)pf::wait_process(p); }).detach();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  fs::path build;
  if (argc > 2) {
    build = argv[2];
  } else {
    auto exe = pf::current_executable_path();
    if (!exe) return 1;
    build = exe->parent_path().parent_path();
  }
  std::vector<double> desktop, service, ratio;
  for (int i = 0; i < runs; ++i) {
    const double d = desktop_cold_start(build);
    const double s = service_cold_start(build);
    if (d < 0 || s < 0) {
      std::fprintf(stderr, "run %d did not finish (desktop %.0f ms, service %.0f ms)\n", i, d, s);
      return 1;
    }
    desktop.push_back(d);
    service.push_back(s);
    ratio.push_back(d / s);
  }
  auto show = [](const char* name, std::vector<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    std::printf("%-44s min %.2f  median %.2f  max %.2f %s\n", name, v.front(), v[v.size() / 2], v.back(), unit);
  };
  std::printf("%d cold starts each, alternating\n", runs);
  show("ombrel to first page script", desktop, "ms");
  show("ombrel-service alone to first health answer", service, "ms");
  show("ratio desktop / service", ratio, "");
  ombrel::bench::Verdicts verdicts;
  verdicts.check("ombrel cold start to first page script", "ombrel-service cold start to health", ratio,
                 ombrel::bench::at_most(10.0));
  return verdicts.exit_code();
}
