#pragma once
// A small blocking HTTP/1.1 client for tests against servers on loopback:
// one connection per request, or a kept-alive connection for several.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::test {

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Sends one request to 127.0.0.1:port. A body with no Content-Type header in
// `headers` is sent as application/json. Errors (connection refused, time-out)
// give status 0 and the error text in body.
HttpResponse http_request(uint16_t port, const std::string& method, const std::string& target,
                          const std::optional<std::string>& body = std::nullopt, const Headers& headers = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

inline HttpResponse http_get(uint16_t port, const std::string& target, const Headers& headers = {}) {
  return http_request(port, "GET", target, std::nullopt, headers);
}
inline HttpResponse http_post(uint16_t port, const std::string& target, const std::string& body,
                              const Headers& headers = {}) {
  return http_request(port, "POST", target, body, headers);
}

// Reads a server-sent event stream for up to `duration` (or until max_events
// events arrived) and returns the data lines of each event in order.
struct SseResult {
  int status = 0;
  std::string content_type;
  std::vector<std::string> events;  // "event: x\ndata: y" blocks as received
};
SseResult read_sse(uint16_t port, const std::string& target, std::chrono::milliseconds duration,
                   size_t max_events = SIZE_MAX, const Headers& headers = {});

// Opens a WebSocket, collects up to max_messages text messages within
// `duration`, then closes cleanly. close_ok tells whether the close handshake
// completed. With offer_deflate the client offers permessage-deflate (as
// browsers do) and inflates what it gets; extensions is the server's answer.
struct WsResult {
  bool connected = false;
  std::vector<std::string> messages;
  bool close_ok = false;
  std::string error;
  std::string extensions;
};
WsResult read_websocket(uint16_t port, const std::string& target, std::chrono::milliseconds duration,
                        size_t max_messages, const Headers& headers = {}, bool offer_deflate = false);

}  // namespace ombrel::test
