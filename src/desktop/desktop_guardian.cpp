/*
 * Starts the desktop in its supervising role. If a UI already holds the instance lock, that one is
 * woken and this process ends. Otherwise the communication server is put in order first, and then
 * the restart loop runs this same executable as the UI child. Trouble with the server is reported
 * but does not keep the UI from starting.
 */
#include "desktop/desktop_guardian.h"

#include "process/paths.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "process/system_log.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace ombrel::desktop {

// Pure formatting, with no effect on the loop. Exit code 139, an uptime of 3.5 and failure 2 give
// "Exit code: 139. Uptime: 3.5min. Crash #2/" and then the limit.
GuardianLogLine describe_guardian_event(const process::Event& e) {
  using K = process::EventKind;
  switch (e.kind) {
    case K::spawn_error:
      return {"SPAWN_ERROR", fmt::format("Failed to spawn child process: {}. Retrying in 10s.", e.error)};
    case K::wait_error:
      return {"WAIT_ERROR", fmt::format("Failed to wait for child process: {}. Retrying in 10s.", e.error)};
    case K::clean_exit:
      return {"CLEAN_EXIT", fmt::format("Application exited normally (code 0). Uptime: {:.1f}min. Guardian shutting down.",
                                        e.uptime_minutes)};
    case K::crash_detected:
      return {"CRASH_DETECTED", fmt::format("Application crashed! Exit code: {}. Uptime: {:.1f}min. Crash #{}/{}.",
                                            e.exit_code, e.uptime_minutes, e.failures, process::kFailureLimit)};
    case K::auto_restart:
      return {"AUTO_RESTART", fmt::format("Restarting application in {} seconds...", e.delay.count())};
    case K::restart_loop_detected:
      return {"RESTART_LOOP_DETECTED",
              fmt::format("Too many consecutive crashes ({}/{}). Guardian giving up to prevent restart loop.",
                          e.failures, process::kFailureLimit)};
  }
  // Reached only for a value outside the listed kinds; the line is then empty.
  return {};
}

void prepare_comm_server(SupervisorHost& host) {
  const uint16_t port = host.backend_port();
  // A failed sync counts as "not updated", so a compatible server is left running.
  auto sync = host.sync_service_binary({});
  const bool updated = sync && sync->updated;
  bool compatible = host.compatible(port);
  // Skipped after an update, because the running server is replaced then whatever it answers.
  if (!updated) compatible = compatible_after_start(host, port, compatible);
  if (compatible && !updated) {
    host.say(fmt::format("[Guardian] Communication server OK on port {}. Skipping spawn.", port), true);
    return;
  }
  host.say(updated ? fmt::format("[Guardian] Service binary updated — restarting Core on port {}...", port)
                   : fmt::format("[Guardian] Incompatible server on port {} — killing and restarting...", port),
           true);
  // A server may hold the lock without answering, so each sign alone is enough to stop it. With
  // none of them there is nothing to stop, and the one-second pause is saved.
  const bool answered = host.probe_health(port).has_value();
  if (answered || host.service_lock_held() || updated) {
    // The server's own stop comes first, then whatever still owns the port is killed. The pause
    // lets both settle before the new server needs the port.
    host.stop_comm_server();
    host.kill_port_owner(port);
    host.sleep_for(1000ms);
  }
  std::optional<fs::path> path;
  if (sync) path = sync->path;
  else if (auto again = host.sync_service_binary({})) path = again->path;
  if (!path) {
    host.say("[Guardian] ombrel-service.exe not found — install folder or resources/target/release 확인", true);
    return;
  }
  if (auto pid = host.spawn_server(*path)) {
    host.say(fmt::format("[Guardian] Spawned communication server {} pid={}", path->string(), *pid), true);
  } else {
    host.say(fmt::format("[Guardian] Failed to spawn {}: {}", path->string(), pid.error()), true);
  }
}

void run_guardian(process::GuardianHost& host) {
  std::optional<fs::path> pid_file;
  // Without a documents folder no PID file is kept, but the loop runs all the same.
  if (platform::documents_dir()) pid_file = process::logs_dir() / ".guardian_pid";
  if (pid_file) {
    std::error_code ec;
    fs::create_directories(pid_file->parent_path(), ec);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // loop starts. Truncation replaces a PID left by a guardian that was killed.
    std::ofstream(*pid_file, std::ios::trunc) << platform::current_pid();
  }
  (void)process::run_restart_loop(host, [](const process::Event& e) {
    auto line = describe_guardian_event(e);
    process::log_system_event(line.type, line.message);
  });
  if (pid_file) {
    std::error_code ec;
    fs::remove(*pid_file, ec);
  }
}

int run_desktop_guardian() {
  if (platform::instance_lock_held("ui")) {
    platform::request_ui_wake();
    std::fputs("[Guardian] Ombrel UI is already running. Requested existing window restore.\n", stderr);
    return 0;
  }
  prepare_comm_server(system_supervisor_host());
  // The child is this program again, so without its own path there is nothing to start.
  auto exe = platform::current_executable_path();
  if (!exe) {
    std::fprintf(stderr, "Failed to get current executable path: %s\n", exe.error().c_str());
    return 101;
  }
  process::ProcessHost host(*exe, {"--child"});
  run_guardian(host);
  // The loop's outcome is not passed on: giving up after repeated crashes also exits with 0.
  return 0;
}

}  // namespace ombrel::desktop
