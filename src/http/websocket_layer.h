#pragma once
// The server's WebSocket connection (internal to the HTTP runtime). Shared
// messages go out as frames written straight to the socket: the payload
// every connection shares, already compressed once for all of them when the
// client asked for permessage-deflate, behind its few header bytes; a large
// frame is sent whole from the message's own file, so the kernel sends from
// the same pages to every client. Beast's stream cannot send a frame compressed
// elsewhere, so it keeps the handshake, the reading (inflating what clients
// send) and the control frames, and both writers go through one layer that
// lets one whole write through at a time, so frames never interleave.
#include "http/streams.h"

#include <sys/types.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace ombrel::http {

// A tcp_stream whose every write is whole: a write waits while another is
// under way and then writes all its bytes before completing. All operations
// run on the connection's strand.
class SerialWriteStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  explicit SerialWriteStream(next_layer_type&& stream)
      : next_(std::move(stream)), gate_(next_.get_executor(), boost::asio::steady_timer::time_point::max()) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::beast::error_code, std::size_t)>(
        WriteOp<ConstBuffers>{*this, buffers}, token, next_);
  }

  // Writes `size` bytes of the file `fd` from its start, as one whole write
  // like async_write_some; the kernel sends straight from the file's pages.
  template <class Token>
  auto async_send_file(int fd, std::size_t size, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::beast::error_code)>(SendFileOp{*this, fd, size}, token, next_);
  }

 private:
  // The first step of every write: its turn. True when the caller may write
  // now; otherwise self was parked until the current write ends, or
  // completed when cancelled.
  template <class Self, class... Completion>
  bool take_turn(Self& self, Completion... aborted) {
    if (self.get_cancellation_state().cancelled() != boost::asio::cancellation_type::none) {
      if (!busy_) gate_.cancel_one();  // a wake-up meant for this write goes to the next
      self.complete(boost::asio::error::operation_aborted, aborted...);
      return false;
    }
    if (busy_) {
      gate_.async_wait(std::move(self));  // woken by cancel_one
      return false;
    }
    busy_ = true;
    return true;
  }
  void end_turn() {
    busy_ = false;
    gate_.cancel_one();  // the next waiting write, if any
  }

  template <class ConstBuffers>
  struct WriteOp {
    SerialWriteStream& s;
    ConstBuffers buffers;
    bool writing = false;

    template <class Self>
    void operator()(Self& self, boost::beast::error_code ec = {}, std::size_t n = 0) {
      if (writing) {
        s.end_turn();
        self.complete(ec, n);
        return;
      }
      if (!s.take_turn(self, std::size_t{0})) return;
      writing = true;
      // Each system call takes as much as the socket will, not asio's
      // default 64 KiB slices: a large frame is then one call, not a dozen.
      boost::asio::async_write(
          s.next_, buffers,
          [](const boost::beast::error_code& e, std::size_t) -> std::size_t { return e ? 0 : std::size_t{1} << 30; },
          std::move(self));
    }
  };

  struct SendFileOp {
    SerialWriteStream& s;
    int fd;
    std::size_t size;
    off_t offset = 0;
    bool sending = false;

    template <class Self>
    void operator()(Self& self, boost::beast::error_code ec = {}) {
      auto& socket = s.next_.socket();
      if (!sending) {
        if (!s.take_turn(self)) return;
        sending = true;
        ec = {};
        socket.native_non_blocking(true, ec);
      }
      while (!ec && static_cast<std::size_t>(offset) < size) {
        const ssize_t n = send_file(socket.native_handle(), fd, offset, size - static_cast<std::size_t>(offset));
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          socket.async_wait(boost::asio::socket_base::wait_write, std::move(self));
          return;
        }
        ec = n == 0 ? boost::beast::error_code(boost::asio::error::eof)
                    : boost::beast::error_code(errno, boost::system::system_category());
      }
      s.end_turn();
      self.complete(ec);
    }
  };
  // sendfile(2), advancing offset; kept out of line so this header does not
  // pull in the system's headers.
  static long send_file(int socket, int fd, off_t& offset, std::size_t count);

  next_layer_type next_;
  boost::asio::steady_timer gate_;
  bool busy_ = false;
};

// Closing handshake teardown, found by Beast through argument lookup.
inline void teardown(boost::beast::role_type role, SerialWriteStream& stream, boost::beast::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer().socket(), ec);
}
template <class Handler>
void async_teardown(boost::beast::role_type role, SerialWriteStream& stream, Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer().socket(), std::forward<Handler>(handler));
}

using WebSocketStream = boost::beast::websocket::stream<SerialWriteStream>;

// The permessage-deflate settings of every server connection: the server
// keeps no context between messages, so one compressed payload suits every
// client.
boost::beast::websocket::permessage_deflate server_deflate_options();
// The server window bits the handshake reply to `request` will settle on
// with server_deflate_options(), 0 when the client did not offer
// compression (the same negotiation Beast runs while accepting).
int negotiated_deflate_bits(const boost::beast::http::request<boost::beast::http::string_body>& request);

// The header of one final, unmasked Text frame; RSV1 marks a compressed
// payload. Returns the number of header bytes used.
std::size_t text_frame_header(std::array<std::uint8_t, 10>& out, std::size_t payload_size, bool compressed);

class BeastWebSocket final : public WebSocketConnection {
 public:
  BeastWebSocket(WebSocketStream& ws, int deflate_bits) : ws_(ws), deflate_bits_(deflate_bits) {}
  boost::asio::awaitable<bool> send_text(std::string_view text) override;
  boost::asio::awaitable<bool> send_shared(SharedMessage message) override;
  int deflate_window_bits() const override { return deflate_bits_; }
  boost::asio::awaitable<std::optional<std::string>> receive() override;
  boost::asio::awaitable<void> close() override;

 private:
  // Lets the kernel take a whole frame of `size` bytes in one call.
  void fit_send_buffer(std::size_t size);

  WebSocketStream& ws_;
  int deflate_bits_;
  std::size_t send_buffer_ = 0;
};

}  // namespace ombrel::http
