#pragma once
// Watches the pages' heartbeats: a window whose pings stopped for more than
// 90 s while its last reported memory was 400 MB or more is taken for a dead
// or stuck renderer, recorded in the system event log and reloaded; when
// not even the reload can be asked for, the UI is restarted.
#include "process/webview_heartbeats.h"
#include "desktop/desktop_shell.h"
#include "platform/clock.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace ombrel::desktop {

inline constexpr auto kHeartbeatStale = std::chrono::seconds(90);
inline constexpr uint32_t kMemoryThresholdMb = 400;

// One detection pass under the heartbeat lock; the labels to reload, in map
// order. Idle windows (low memory) get their ping refreshed.
std::vector<std::string> detect_stale_windows(process::WebviewHeartbeats& heartbeats, const platform::Clock& clock);

// One whole cycle: detection, then a reload per picked window; a window that
// is gone loses its entry; a failed reload restarts the application.
void watchdog_cycle(process::WebviewHeartbeats& heartbeats, const platform::Clock& clock, DesktopShell& shell);

// Thread body: a cycle every 5 s until `stop` is asked.
void detect_webview_crash(std::shared_ptr<process::WebviewHeartbeats> heartbeats, std::shared_ptr<platform::Clock> clock,
                          DesktopShell& shell, std::stop_token stop);

}  // namespace ombrel::desktop
