#pragma once
// A cheap WebSocket client for the stream benchmarks: it writes the upgrade
// request by hand (so no byte of the first frame is lost to a library's
// buffer), then reads frames straight off the socket and reports each whole
// message's arrival, with its payload when asked to keep it (still
// compressed when the server compressed it: the benchmarks decode what they
// need once, not once per client).
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::bench {

struct WsMessage {
  std::chrono::steady_clock::time_point at;  // when its last byte was read
  bool compressed = false;                   // RSV1: permessage-deflate payload
  std::uint64_t size = 0;                    // payload bytes on the wire
  std::string_view payload;                  // empty unless the reader keeps payloads
};

struct WsReaderState {
  std::atomic<std::uint64_t> bytes{0};  // wire bytes read after the handshake
  bool compressed = false;              // the server agreed to permessage-deflate
};

// Reads messages from ws://127.0.0.1:port/target until the connection ends
// or a close frame arrives; on_message(const WsMessage&) runs for each.
template <class OnMessage>
boost::asio::awaitable<void> read_websocket(std::uint16_t port, std::string target, bool offer_deflate,
                                            bool keep_payload, WsReaderState& state, std::atomic<int>& connected,
                                            OnMessage on_message) {
  namespace asio = boost::asio;
  using Clock = std::chrono::steady_clock;
  constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  auto [cec] = co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, tuple);
  if (cec) co_return;
  const std::string request = fmt::format(
      "GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n{}\r\n",
      target, port, offer_deflate ? "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n" : "");
  auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(request), tuple);
  if (wec) co_return;
  std::vector<char> buf(1 << 18);
  std::size_t have = 0;
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buf.data() + have, buf.size() - have), tuple);
    if (ec) co_return;
    have += n;
    auto text = std::string_view(buf.data(), have);
    if (auto end = text.find("\r\n\r\n"); end != std::string_view::npos) head_end = end + 4;
  }
  auto head = std::string_view(buf.data(), head_end);
  if (!head.starts_with("HTTP/1.1 101")) co_return;
  state.compressed = head.find("permessage-deflate") != std::string_view::npos;
  ++connected;
  std::size_t pos = head_end;
  std::uint64_t skip = 0;  // payload bytes of the current frame still to come
  bool message_end = false;
  bool message_compressed = false;
  std::string payload;
  std::uint64_t size = 0;
  auto deliver = [&] {
    on_message(WsMessage{Clock::now(), message_compressed, size, payload});
    payload.clear();
    size = 0;
    message_end = false;
  };
  for (;;) {
    for (;;) {
      if (skip > 0) {
        const auto take = std::min<std::uint64_t>(skip, have - pos);
        if (keep_payload) payload.append(buf.data() + pos, take);
        skip -= take;
        pos += take;
        if (skip > 0) break;
        if (message_end) deliver();
        continue;
      }
      if (have - pos < 2) break;
      const auto b0 = static_cast<unsigned char>(buf[pos]);
      const auto b1 = static_cast<unsigned char>(buf[pos + 1]);
      std::uint64_t len = b1 & 127;
      const std::size_t extra = len == 126 ? 2 : len == 127 ? 8 : 0;
      const std::size_t head_size = 2 + extra + ((b1 & 0x80) ? 4 : 0);
      if (have - pos < head_size) break;
      if (extra) {
        len = 0;
        for (std::size_t i = 0; i < extra; ++i) len = (len << 8) | static_cast<unsigned char>(buf[pos + 2 + i]);
      }
      const int opcode = b0 & 0xf;
      if (opcode == 8) co_return;  // close
      if (opcode == 1 || opcode == 2) message_compressed = (b0 & 0x40) != 0;  // a message's first frame says
      pos += head_size;
      skip = len;
      size += len;
      message_end = (b0 & 0x80) && opcode < 8;
      if (skip == 0 && message_end) deliver();
    }
    std::copy(buf.begin() + static_cast<std::ptrdiff_t>(pos), buf.begin() + static_cast<std::ptrdiff_t>(have),
              buf.begin());
    have -= pos;
    pos = 0;
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buf.data() + have, buf.size() - have), tuple);
    if (ec) co_return;
    have += n;
    state.bytes.fetch_add(n, std::memory_order_relaxed);
  }
}

}  // namespace ombrel::bench
