#pragma once
// Long-lived replies: a handler that answers with an event stream or a
// WebSocket upgrade gets one of these once the reply head has gone out (or the
// handshake has completed) and keeps the connection until its function ends.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::http {

// Server-sent events over a chunked 200 reply.
class EventStream {
 public:
  virtual ~EventStream() = default;
  // One event: an optional "event:" field, the data (one "data:" field per
  // line), then the blank line. False once the client is gone.
  virtual boost::asio::awaitable<bool> send(std::string_view event, std::string_view data) = 0;
  boost::asio::awaitable<bool> send_data(std::string_view data) { return send({}, data); }
};

// A WebSocket session after the 101 handshake.
class WebSocketConnection {
 public:
  virtual ~WebSocketConnection() = default;
  // One Text message; false when the send failed.
  virtual boost::asio::awaitable<bool> send_text(std::string_view text) = 0;
  // Next message (text or binary payload); none once the peer closed or the
  // connection failed.
  virtual boost::asio::awaitable<std::optional<std::string>> receive() = 0;
  // Sends a close frame (normal closure) and waits for the peer's.
  virtual boost::asio::awaitable<void> close() = 0;
};

}  // namespace ombrel::http
