#pragma once
// What a handler answers: status, content type, body, extra headers; or a
// long-lived event stream or WebSocket session.
#include "http/streams.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::records {
struct HttpRejection;
}

namespace ombrel::http {

using EventStreamFn = std::function<boost::asio::awaitable<void>(EventStream&)>;
using WebSocketFn = std::function<boost::asio::awaitable<void>(WebSocketConnection&)>;

struct Reply {
  unsigned status = 200;
  std::string content_type;  // empty: no content-type header
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // At most one of the two is set.
  EventStreamFn event_stream;
  WebSocketFn websocket;
  // For an event stream or WebSocket session: asked every little while as
  // long as it runs; once it answers false the server closes the connection
  // (the right to the stream ended, say with the session that opened it).
  std::function<bool()> keep_streaming;

  void set_header(std::string name, std::string value);
  // First value of an extra header set on the reply.
  const std::string* find_header(std::string_view name) const;

  // Compact JSON text, content type "application/json". Object members come
  // out in ascending byte order of their names.
  static Reply json(const nlohmann::json& value, unsigned status = 200);
  static Reply text(unsigned status, std::string text);
  static Reply empty(unsigned status);
  // The framework's refusal of a body, query or path: plain text with its status.
  static Reply rejection(const records::HttpRejection& rejection);
  // 200 "text/event-stream", "cache-control: no-cache"; fn runs after the head is sent.
  static Reply sse(EventStreamFn fn);
  // Accepts the WebSocket upgrade (a request that is not one gets 400) and
  // runs fn on the open connection.
  static Reply upgrade_websocket(WebSocketFn fn);
};

// {"status":"error","message":<message>} with the given status.
Reply error_response(std::uint16_t status, std::string_view message);

}  // namespace ombrel::http
