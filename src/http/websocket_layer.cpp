#include "http/websocket_layer.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/detail/pmd_extension.hpp>

#include <pthread.h>
#include <sys/sendfile.h>

#include <algorithm>
#include <bit>
#include <csignal>
#include <ctime>

namespace ombrel::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

websocket::permessage_deflate server_deflate_options() {
  websocket::permessage_deflate o;
  o.server_enable = true;
  o.server_no_context_takeover = true;
  return o;
}

int negotiated_deflate_bits(const beast::http::request<beast::http::string_body>& request) {
  websocket::detail::pmd_offer offer{};
  websocket::detail::pmd_offer config{};
  websocket::detail::pmd_read(offer, request);
  beast::http::fields reply;
  websocket::detail::pmd_negotiate(reply, config, offer, server_deflate_options());
  return config.accept ? config.server_max_window_bits : 0;
}

std::size_t text_frame_header(std::array<std::uint8_t, 10>& out, std::size_t payload_size, bool compressed) {
  out[0] = static_cast<std::uint8_t>(0x80 | (compressed ? 0x40 : 0) | 0x1);  // FIN, RSV1, Text
  if (payload_size < 126) {
    out[1] = static_cast<std::uint8_t>(payload_size);
    return 2;
  }
  if (payload_size <= 0xffff) {
    out[1] = 126;
    out[2] = static_cast<std::uint8_t>(payload_size >> 8);
    out[3] = static_cast<std::uint8_t>(payload_size);
    return 4;
  }
  out[1] = 127;
  for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(payload_size) >> (56 - 8 * i));
  return 10;
}

asio::awaitable<bool> BeastWebSocket::send_text(std::string_view text) {
  ws_.text(true);
  auto [ec, n] = co_await ws_.async_write(asio::buffer(text.data(), text.size()), use_tuple);
  co_return !ec;
}

asio::awaitable<bool> BeastWebSocket::send_shared(SharedMessage message) {
  // Once a close frame went either way no data frame may follow.
  if (!ws_.is_open()) co_return false;
  // Large frames go by reference from the message's own file.
  if (const auto* file = message->websocket_frame(deflate_bits_)) {
    fit_send_buffer(file->size);
    auto [ec] = co_await ws_.next_layer().async_send_file(file->fd, file->size, use_tuple);
    co_return !ec;
  }
  // A message may always go out uncompressed, so a failed compression
  // costs only bytes.
  const std::string* payload = &message->text();
  if (deflate_bits_)
    if (const auto& deflated = message->deflated(deflate_bits_); !deflated.empty()) payload = &deflated;
  std::array<std::uint8_t, 10> head{};
  const auto head_size = text_frame_header(head, payload->size(), payload != &message->text());
  fit_send_buffer(head_size + payload->size());
  std::array<asio::const_buffer, 2> frame{asio::buffer(head.data(), head_size), asio::buffer(*payload)};
  // One write of the layer below is the whole frame, so nothing else the
  // connection writes can land inside it.
  auto [ec, n] = co_await ws_.next_layer().async_write_some(frame, use_tuple);
  co_return !ec;
}

long SerialWriteStream::send_file(int socket, int fd, off_t& offset, std::size_t count) {
  // sendfile takes no MSG_NOSIGNAL, so a peer gone mid-frame would raise
  // SIGPIPE on the whole process: held back on this thread for the call, and
  // taken off again if the call raised it (only a call that stopped short
  // can have; it may still have sent part of the frame).
  sigset_t pipe{};
  sigset_t before{};
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &before);
  const ssize_t n = sendfile(socket, fd, &offset, count);
  const int error = errno;
  sigset_t pending{};
  if ((n < 0 || static_cast<std::size_t>(n) < count) && !sigismember(&before, SIGPIPE) && sigpending(&pending) == 0 &&
      sigismember(&pending, SIGPIPE)) {
    const timespec now{};
    sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return n;
}

void BeastWebSocket::fit_send_buffer(std::size_t size) {
  // The kernel's own sizing grows the buffer in small steps, so a large
  // shared frame went out in a dozen partial writes, each waiting for the
  // socket to drain; sized once for the frame (the kernel caps it at its
  // maximum), the write is one call and the kernel keeps sending on its own.
  constexpr std::size_t kMaxSendBuffer = 8u << 20;
  if (size <= send_buffer_ || send_buffer_ >= kMaxSendBuffer) return;
  const auto want = std::min(std::bit_ceil(size), kMaxSendBuffer);
  beast::error_code ec;
  beast::get_lowest_layer(ws_).socket().set_option(asio::socket_base::send_buffer_size(static_cast<int>(want)), ec);
  send_buffer_ = want;  // once per size, even when refused
}

asio::awaitable<std::optional<std::string>> BeastWebSocket::receive() {
  beast::flat_buffer buffer;
  auto [ec, n] = co_await ws_.async_read(buffer, use_tuple);
  if (ec) co_return std::nullopt;
  co_return beast::buffers_to_string(buffer.data());
}

asio::awaitable<void> BeastWebSocket::close() {
  auto [ec] = co_await ws_.async_close(websocket::close_code::normal, use_tuple);
  (void)ec;
}

}  // namespace ombrel::http
