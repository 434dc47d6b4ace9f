#pragma once
// Long-lived replies: a handler that answers with an event stream or a
// WebSocket upgrade gets one of these once the reply head has gone out (or the
// handshake has completed) and keeps the connection until its function ends.
#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::http {

// One message sent to many connections: the text is built once and every
// connection sends the same bytes by reference. Its encoded forms (the event
// stream's event, the compressed WebSocket payload) are made by the first
// connection that needs them and shared by the rest, so encoding costs per
// message, not per client.
class SharedText {
 public:
  explicit SharedText(std::string text) : text_(std::move(text)) {}
  SharedText(const SharedText&) = delete;
  SharedText& operator=(const SharedText&) = delete;

  const std::string& text() const { return text_; }
  // The text as one unnamed server-sent event ("data:" lines, blank line).
  const std::string& sse_event() const;
  // The text as the payload of one permessage-deflate message made without
  // context takeover, for a server window of 2^window_bits (9..15); empty
  // when compression failed.
  const std::string& deflated(int window_bits) const;

  // The text as one whole WebSocket Text frame (header and payload,
  // compressed for a server window of 2^window_bits, or plain when 0) in a
  // sealed in-memory file, made once: connections then hand the kernel
  // references to its pages (sendfile) rather than a copy each.
  struct FrameFile {
    FrameFile(int fd, std::size_t size) : fd(fd), size(size) {}
    FrameFile(const FrameFile&) = delete;
    FrameFile& operator=(const FrameFile&) = delete;
    ~FrameFile();
    const int fd;
    const std::size_t size;
  };
  // Null for frames too small for that to pay, or when no file could be
  // made (the frame then goes out from memory).
  const FrameFile* websocket_frame(int window_bits) const;

 private:
  std::string text_;
  mutable std::once_flag sse_once_;
  mutable std::string sse_;
  static constexpr int kMinWindowBits = 9;
  mutable std::array<std::once_flag, 7> deflate_once_;
  mutable std::array<std::string, 7> deflated_;
  // Plain first, then window bits 9..15.
  mutable std::array<std::once_flag, 8> frame_once_;
  mutable std::array<std::unique_ptr<FrameFile>, 8> frames_;
};
using SharedMessage = std::shared_ptr<const SharedText>;

// One unnamed or named server-sent event: an optional "event:" field, one
// "data:" field per line of data (a line break inside data cannot end the
// event early), then the blank line.
std::string encode_sse_event(std::string_view event, std::string_view data);

// Raw deflate of one whole message as permessage-deflate sends it without
// context takeover (the closing empty block's 00 00 ff ff left off); empty
// when it could not be made (the message then goes out uncompressed).
std::string deflate_message(std::string_view text, int window_bits);

// Server-sent events over a chunked 200 reply.
class EventStream {
 public:
  virtual ~EventStream() = default;
  // One event (see encode_sse_event). False once the client is gone.
  virtual boost::asio::awaitable<bool> send(std::string_view event, std::string_view data) = 0;
  boost::asio::awaitable<bool> send_data(std::string_view data) { return send({}, data); }
  // send_data of a shared text, its event encoded once for all connections.
  virtual boost::asio::awaitable<bool> send_shared(SharedMessage message) = 0;
};

// A WebSocket session after the 101 handshake.
class WebSocketConnection {
 public:
  virtual ~WebSocketConnection() = default;
  // One Text message; false when the send failed.
  virtual boost::asio::awaitable<bool> send_text(std::string_view text) = 0;
  // One Text message of a shared text: compressed (when the client asked
  // for compression) once for all connections, sent without a copy.
  virtual boost::asio::awaitable<bool> send_shared(SharedMessage message) = 0;
  // The server window bits of the negotiated permessage-deflate, 0 when the
  // messages go out uncompressed.
  virtual int deflate_window_bits() const = 0;
  // Next message (text or binary payload); none once the peer closed or the
  // connection failed.
  virtual boost::asio::awaitable<std::optional<std::string>> receive() = 0;
  // Sends a close frame (normal closure) and waits for the peer's.
  virtual boost::asio::awaitable<void> close() = 0;
};

}  // namespace ombrel::http
