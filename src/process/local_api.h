#pragma once
// Blocking requests to the core API server on 127.0.0.1: the service bus of
// the engines (Modbus, logic, schedules, MQTT, peak). Call from a
// blocking-pool thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace ombrel::commands {

struct LocalReply {
  long status = 0;
  std::string body;
};

// Transport failures (refused, time-out) are the error text.
std::expected<LocalReply, std::string> local_api_get(std::uint16_t port, const std::string& path,
                                                     std::chrono::milliseconds timeout);
std::expected<LocalReply, std::string> local_api_post_json(std::uint16_t port, const std::string& path,
                                                           const std::string& body, std::chrono::milliseconds timeout);

// Names the engine whose request this is ("logic", "peak", "mqtt"), so the
// control log can say which engine wrote a tag. Only the core API server
// believes it: a LAN request cannot pass for an engine.
inline constexpr std::string_view kWriteOriginHeader = "x-ombrel-origin";
std::expected<LocalReply, std::string> local_api_post_json(std::uint16_t port, const std::string& path,
                                                           const std::string& body, std::chrono::milliseconds timeout,
                                                           std::string_view origin);

}  // namespace ombrel::commands
