#pragma once
// Blocking requests to the core API server on 127.0.0.1: the service bus of
// the engines (Modbus, logic, schedules, MQTT, peak). Call from a
// blocking-pool thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::process {

// Which engine a request comes from ("logic", "peak", "mqtt") and what it
// came through there (an MQTT topic), so the control log can name them. Only
// the core server believes these headers, and only from loopback callers
// that carry no account: a LAN request cannot pass for an engine.
inline constexpr std::string_view kOriginHeader = "X-Ombrel-Origin";
inline constexpr std::string_view kOriginRouteHeader = "X-Ombrel-Origin-Route";
struct LocalOrigin {
  std::string who;
  std::string route;
};

struct LocalReply {
  long status = 0;
  std::string body;
};

// Transport failures (refused, time-out) are the error text.
std::expected<LocalReply, std::string> local_api_get(std::uint16_t port, const std::string& path,
                                                     std::chrono::milliseconds timeout);
std::expected<LocalReply, std::string> local_api_post_json(std::uint16_t port, const std::string& path,
                                                           const std::string& body, std::chrono::milliseconds timeout,
                                                           const std::optional<LocalOrigin>& origin = std::nullopt);


}  // namespace ombrel::process
