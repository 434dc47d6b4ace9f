#pragma once
// Blocking requests to the core API server on 127.0.0.1 from the desktop
// program, another process (the server's engines call each other's
// functions). Call from a blocking-pool thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

namespace ombrel::process {

struct LocalReply {
  long status = 0;
  std::string body;
};

// Transport failures (refused, time-out) are the error text.
std::expected<LocalReply, std::string> local_api_get(std::uint16_t port, const std::string& path,
                                                     std::chrono::milliseconds timeout);
std::expected<LocalReply, std::string> local_api_post_json(std::uint16_t port, const std::string& path,
                                                           const std::string& body, std::chrono::milliseconds timeout);


}  // namespace ombrel::process
