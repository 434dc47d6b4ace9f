#pragma once
// Plain HTTP/1.1 requests to the communication server on 127.0.0.1, as
// supervision makes them: one connection per request, a total time limit,
// optional extra headers, and the choice to stop at the reply head (an
// event stream never ends by itself).
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::desktop {

struct LoopbackReply {
  int status = 0;
  std::string body;  // empty when only the head was read
};

struct LoopbackRequest {
  std::string method = "GET";
  std::string path = "/";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds timeout{2000};
  bool head_only = false;  // return once the status line and headers arrived
};

// Transport failures (refused, time-out, malformed reply) are the error text.
std::expected<LoopbackReply, std::string> loopback_request(uint16_t port, const LoopbackRequest& request);

}  // namespace ombrel::desktop
