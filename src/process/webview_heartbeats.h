#pragma once
// The last sign of life of every web view window: its page pings, the crash
// watchdog reads. Shared state of the process, created once at start.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace ombrel::process {

// Window label -> last ping and reported memory of its page.
struct WebviewHeartbeat {
  std::chrono::steady_clock::time_point last_ping;
  std::uint32_t memory_mb = 0;
};
struct WebviewHeartbeats {
  std::mutex mutex;
  std::map<std::string, WebviewHeartbeat> entries;
};

}  // namespace ombrel::process
