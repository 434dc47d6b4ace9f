/*
 * Turns missing heartbeats into page reloads. A thread loop runs one cycle per wait: detection
 * picks the stale labels under the heartbeat mutex, then the shell is asked for each reload with
 * the mutex released, so a slow shell call does not hold up whoever records pings. The entries are
 * the only state kept between cycles.
 */
#include "desktop/crash_watchdog.h"

#include "util/log.h"
#include "process/system_log.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

namespace ombrel::desktop {
namespace {
constexpr std::string_view kTarget = "ombrel_lib";
}

std::vector<std::string> detect_stale_windows(process::WebviewHeartbeats& heartbeats, const platform::Clock& clock) {
  std::vector<std::string> reload;
  std::lock_guard lock(heartbeats.mutex);
  const auto now = clock.steady_now();
  for (auto& [label, entry] : heartbeats.entries) {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry.last_ping);
    // The age is cut to whole seconds, so 90.9 s still counts as 90 and passes; a window is stale
    // from 91 s on.
    if (age <= kHeartbeatStale) continue;
    // At 399 MB a silent window is taken as idle, at 400 MB as stuck.
    if (entry.memory_mb < kMemoryThresholdMb) {
      entry.last_ping = now;  // idle, not dead
      continue;
    }
    util::log::error(kTarget,
               "[OOM/Crash Detector] Webview process '{}' stopped responding! Last known memory: {} MB. "
               "Automatically injecting reload command (Ctrl+R equivalent).",
               label, entry.memory_mb);
    process::append_entry({
        .time = process::local_time_text(),
        .error = fmt::format("Webview Process Crash (Out of Memory or Deadlock) - {}", label),
        .stack = fmt::format(
            "The native Chromium/Edge WebView2 renderer process stopped responding to ping requests for 90 "
            "seconds. Last known JS Heap Memory: {} MB. Memory limit exceeded or infinite loop occurred. The "
            "system forcefully injected a reload to recover.",
            entry.memory_mb),
        .componentStack = "System Crash Watchdog",
        .resolved = false,
    });
    // Restarts the count, so the cycle 5 s later does not record and reload the same window again.
    entry.last_ping = now;
    reload.push_back(label);
  }
  return reload;
}

void watchdog_cycle(process::WebviewHeartbeats& heartbeats, const platform::Clock& clock, DesktopShell& shell) {
  for (const auto& label : detect_stale_windows(heartbeats, clock)) {
    switch (shell.eval_in_window(label, "window.location.reload()")) {
      case DesktopShell::EvalResult::no_window: {
        // Detection has already released the mutex, so it is taken anew. Without the erase, a
        // closed window would be reported again and again.
        std::lock_guard lock(heartbeats.mutex);
        heartbeats.entries.erase(label);
        break;
      }
      case DesktopShell::EvalResult::sent:
        util::log::warn(kTarget, "[OOM/Crash Detector] Successfully requested reload for window '{}'", label);
        break;
      case DesktopShell::EvalResult::failed:
        util::log::error(kTarget,
                   "[OOM/Crash Detector] Failed to eval reload on window '{}'. Webview process is completely "
                   "detached (HARD CRASH). Forcing full application restart.",
                   label);
        // The restart does not return, so the log must be written out first; labels after this one
        // are not handled.
        util::log::flush();
        shell.restart_application();
    }
  }
}

void detect_webview_crash(std::shared_ptr<process::WebviewHeartbeats> heartbeats, std::shared_ptr<platform::Clock> clock,
                          DesktopShell& shell, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(m);
      // The predicate stays false, so only the timeout or a stop request ends the wait, not a
      // spurious wake-up. A stop cuts the wait short, and the check below then skips a last cycle.
      cv.wait_for(lock, stop, std::chrono::seconds(5), [] { return false; });
    }
    if (stop.stop_requested()) return;
    watchdog_cycle(*heartbeats, *clock, shell);
  }
}

}  // namespace ombrel::desktop
