#pragma once
// The LAN web server's settings as the process holds them (running, port,
// whether it may control devices), their "web_auto_start.txt" file, and the
// rule every device-writing route asks: may this server write?
#include "http/types.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace ombrel::accounts {

struct WebServerSettings {
  std::mutex mutex;
  bool running = false;
  std::uint16_t port = 80;
  bool allowControl = false;
};

// Parsed "web_auto_start.txt" text ("running:port:allowControl").
struct WebAutoStart {
  bool running = false;
  std::uint16_t port = 80;
  bool allowControl = false;
};
WebAutoStart parse_web_auto_start(std::string_view text);

// Loaded from the auto-start file at first use.
WebServerSettings& web_server_settings();
std::filesystem::path web_auto_start_path();
void save_web_auto_start(bool running, std::uint16_t port, bool allow_control);

// Writes through the LAN web server need its allowControl setting; the core
// and mobile servers are not gated here.
bool web_control_refused(http::ServerType server);
inline constexpr std::string_view kWebControlOffMessage = "웹 원격 제어가 비활성화되어 있습니다. (모니터링 전용)";

}  // namespace ombrel::accounts
