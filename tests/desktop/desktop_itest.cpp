// The desktop program for real, under Xvfb with a temporary HOME: it starts
// the communication server, shows the embedded start page whose script sees
// the server's port, answers a second start by restoring its window, and
// starts a new server when the old one is killed; and on a standby node of a
// redundant pair it watches the partner beside its server, which alone takes
// over.
#include "desktop/server_processes.h"
#include "history/project_fixture.h"
#include "platform/process.h"
#include "support/artefacts.h"
#include "support/http_client.h"
#include "support/ports.h"
#include "support/temp_home.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
namespace pf = ombrel::platform;
using namespace std::chrono_literals;

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class F>
bool wait_until(F&& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

fs::path artefact_dir() { return ombrel::test::artefact_dir("desktop"); }

// A sandbox of its own for one desktop: HOME, runtime folder, free ports.
class DesktopSandbox {
 public:
  DesktopSandbox() : root_(ombrel::test::make_temp_dir("ombrel-desktop-itest")) {
    fs::create_directories(data_dir());
    fs::create_directories(run_dir());
    fs::permissions(run_dir(), fs::perms::owner_all);
    port_ = ombrel::test::free_loopback_port();
    std::ofstream(data_dir() / "server_ports.txt") << port_ << ":" << ombrel::test::free_loopback_port();
  }
  ~DesktopSandbox() {
    // Every process of this sandbox: the desktop, its guardian, the server
    // and Xvfb; asked first, so Xvfb removes its display lock.
    for (int round = 0; round < 4; ++round) {
      for (const auto& p : ombrel::desktop::list_processes()) {
        if (in_sandbox(p.pid)) ::kill(static_cast<pid_t>(p.pid), round == 0 ? SIGTERM : SIGKILL);
      }
      std::this_thread::sleep_for(round == 0 ? 1000ms : 200ms);
    }
    for (pid_t pid : started_) (void)pf::wait_process(pid);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path home() const { return root_ / "home"; }
  fs::path data_dir() const { return home() / "Documents" / "Ombrel" / "data"; }
  fs::path run_dir() const { return root_ / "run"; }
  uint16_t port() const { return port_; }
  fs::path out(int n) const { return root_ / ("stdout" + std::to_string(n) + ".txt"); }
  fs::path err(int n) const { return root_ / ("stderr" + std::to_string(n) + ".txt"); }
  fs::path display_file() const { return root_ / "display.txt"; }

  std::vector<std::string> environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view kv(*e);
      bool replaced = false;
      for (std::string_view name : {"HOME=", "XDG_", "TMPDIR=", "OMBREL_", "DISPLAY=", "XAUTHORITY=", "WEBKIT_"})
        replaced |= kv.starts_with(name);
      if (!replaced) env.emplace_back(kv);
    }
    env.push_back("HOME=" + home().string());
    env.push_back("XDG_RUNTIME_DIR=" + run_dir().string());
    env.push_back("TMPDIR=" + root_.string());
    env.push_back("OMBREL_PAGE_CONSOLE=1");
    env.push_back("WEBKIT_DISABLE_COMPOSITING_MODE=1");
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return env;
  }

  // `ombrel` without arguments (the guardian), under its own Xvfb; the
  // display it got is written down for screenshots.
  pid_t start_under_xvfb(int n) {
    const std::string ombrel = (fs::path(OMBREL_BINARY_DIR) / "ombrel").string();
    const std::string script = "echo \"$DISPLAY $XAUTHORITY\" > '" + display_file().string() + "'; exec '" + ombrel + "'";
    return start("/usr/bin/xvfb-run", {"xvfb-run", "-a", "/bin/sh", "-c", script}, n);
  }
  // A second `ombrel`, outside any display.
  pid_t start_plain(int n) {
    const fs::path ombrel = fs::path(OMBREL_BINARY_DIR) / "ombrel";
    return start(ombrel, {ombrel.string()}, n);
  }

  bool in_sandbox(uint32_t pid) const {
    const std::string env = read_text(fs::path("/proc") / std::to_string(pid) / "environ");
    return env.find("HOME=" + home().string() + '\0') != std::string::npos;
  }
  std::vector<uint32_t> server_pids() const {
    std::vector<uint32_t> out;
    for (const auto& p : ombrel::desktop::list_processes()) {
      if (ombrel::desktop::exe_is_program(p.exe, "ombrel-service") && in_sandbox(p.pid)) out.push_back(p.pid);
    }
    return out;
  }
  std::vector<pid_t> started_;

 private:
  pid_t start(const fs::path& program, const std::vector<std::string>& argv, int n) {
    pf::SpawnOptions opts;
    opts.stdout_file = out(n);
    opts.stderr_file = err(n);
    opts.environment = environment();
    auto pid = pf::spawn_process(program, argv, opts);
    EXPECT_TRUE(pid) << (pid ? "" : pid.error());
    if (pid) started_.push_back(*pid);
    return pid ? *pid : 0;
  }

  fs::path root_;
  uint16_t port_ = 0;
};

TEST(DesktopProgram, StartsTheServerShowsThePageWakesAndRecovers) {
  ASSERT_TRUE(fs::exists("/usr/bin/xvfb-run")) << "xvfb-run is missing (scripts/setup.sh installs xvfb)";
  ASSERT_TRUE(fs::exists(fs::path(OMBREL_BINARY_DIR) / "ombrel")) << "build the ombrel target first";
  DesktopSandbox box;
  box.start_under_xvfb(1);

  // The page reports the server it reached, on the port the program gave it,
  // through the page console, which the program writes to standard error.
  const std::regex reported("\\[UI\\] backend ready at http://127\\.0\\.0\\.1:(\\d+)");
  std::smatch m;
  std::string out;
  const bool seen = wait_until(
      [&] {
        out = read_text(box.err(1));
        return std::regex_search(out, m, reported);
      },
      60s);
  ASSERT_TRUE(seen) << "stdout:\n" << read_text(box.out(1)) << "\nstderr:\n" << out;
  EXPECT_EQ(m[1].str(), std::to_string(box.port()));
  const auto servers = box.server_pids();
  EXPECT_FALSE(servers.empty()) << "no ombrel-service of this sandbox runs";
  EXPECT_NE(read_text(box.err(1)).find("[Guardian] Spawned communication server"), std::string::npos);

  // A screenshot of the drawn page.
  std::this_thread::sleep_for(1s);
  std::istringstream display(read_text(box.display_file()));
  std::string disp, xauth;
  display >> disp >> xauth;
  ASSERT_FALSE(disp.empty());
  const fs::path shot = artefact_dir() / "desktop_start_page.png";
  std::vector<std::string> env = box.environment();
  env.push_back("DISPLAY=" + disp);
  env.push_back("XAUTHORITY=" + xauth);
  pf::SpawnOptions opts;
  opts.environment = env;
  const fs::path tool = fs::path(OMBREL_TEST_TOOLS_DIR) / "ombrel_x11_screenshot";
  auto shooter = pf::spawn_process(tool, {tool.string(), shot.string()}, opts);
  ASSERT_TRUE(shooter) << shooter.error();
  auto shot_status = pf::wait_process(*shooter);
  ASSERT_TRUE(shot_status && shot_status->code == 0);
  EXPECT_GT(fs::file_size(shot), 1000u);

  // A second start finds the UI, asks it to come forward and leaves.
  const pid_t second = box.start_plain(2);
  auto second_status = pf::wait_process(second);
  ASSERT_TRUE(second_status);
  EXPECT_EQ(second_status->code, 0);
  EXPECT_NE(read_text(box.err(2)).find("[Guardian] Ombrel UI is already running. Requested existing window restore."),
            std::string::npos);
  // The running UI consumes the wake signal.
  EXPECT_TRUE(wait_until([&] { return !fs::exists(box.run_dir() / "ombrel-ui-wake.signal"); }, 3s));

  // The whole server goes away; the desktop's monitor starts a new one.
  for (uint32_t pid : box.server_pids()) ::kill(static_cast<pid_t>(pid), SIGKILL);
  EXPECT_TRUE(wait_until(
      [&] { return read_text(box.err(1)).find("API unreachable on port " + std::to_string(box.port())) != std::string::npos; },
      60s))
      << read_text(box.err(1));
  EXPECT_TRUE(wait_until(
      [&] {
        return read_text(box.out(1)).find("[Core] Communication server ready on port " + std::to_string(box.port())) !=
               std::string::npos;
      },
      30s))
      << read_text(box.out(1));
  const auto new_servers = box.server_pids();
  EXPECT_FALSE(new_servers.empty());
  for (uint32_t pid : new_servers) EXPECT_EQ(std::count(servers.begin(), servers.end(), pid), 0);
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(DesktopProgram, OnAStandbyNodeWatchesThePartnerBesideItsServerWhichAloneTakesOver) {
  ASSERT_TRUE(fs::exists(fs::path(OMBREL_BINARY_DIR) / "ombrel")) << "build the ombrel target first";
  ombrel::test::ServiceHarness partner;
  partner.start({"--child"});
  ASSERT_TRUE(partner.wait_for_runtime_json(60s)) << partner.stdout_text();

  DesktopSandbox box;
  ombrel::test::prepare_database(
      box.data_dir() / "default_project" / "scada.db",
      {fmt::format(
          R"(INSERT OR REPLACE INTO configs (key, value) VALUES ('redundancyConfig', '{{"enabled":true,"role":"STANDBY","peer_url":"http://127.0.0.1:{}/","interval_sec":1,"fail_threshold":3}}'))",
          partner.core_port())});
  box.start_under_xvfb(1);
  auto role = [&] {
    auto r = ombrel::test::http_get(box.port(), "/api/redundancy/status");
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    return j.is_object() ? j.value("active_role", std::string()) : std::string();
  };
  ASSERT_TRUE(wait_until([&] { return !role().empty(); }, 60s)) << read_text(box.out(1)) << read_text(box.err(1));
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(role(), "STANDBY");
  const auto servers = box.server_pids();
  ASSERT_FALSE(servers.empty());

  // The partner goes: the desktop program and its server each miss three
  // heartbeats and promote themselves, each in its own process.
  partner.stop();
  const std::string promoted = "[Redundancy Monitor] Failover threshold reached! Promoting self to ACTIVE.";
  EXPECT_TRUE(wait_until([&] { return occurrences(read_text(box.out(1)), promoted) == 2; }, 30s))
      << read_text(box.out(1));
  EXPECT_EQ(occurrences(read_text(box.out(1)), "[Redundancy Monitor] Peer heartbeat failed (count: 3/3)"), 2u);
  EXPECT_EQ(role(), "ACTIVE");
  // Still the one server that was there: the desktop's promotion started no
  // engine of its own and no second server.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(box.server_pids(), servers);
}

}  // namespace
