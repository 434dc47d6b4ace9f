/*
 * Resolves host names, opens TCP connections with a time limit and sends single UDP datagrams,
 * reporting failures as text. Both network operations go through resolve_host first and then race
 * their socket call against a timer. Name lookup blocks, so it is moved off the coroutine with
 * run_blocking. The host and payload arguments are views that are read after suspension points, so
 * the caller must keep them alive until the awaited call returns.
 */
#include "exhibit/net_helpers.h"

#include "util/race.h"
#include "util/runtime.h"
#include "util/text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace ombrel::exhibit {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
// Makes awaited operations return their error code in a tuple instead of throwing.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct Lookup {
  std::vector<tcp::endpoint> addresses;
  std::optional<std::string> error;
};

Lookup lookup_blocking(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Asking for one socket type avoids getting the same address back once per type. The UDP sender
  // uses only the address and port of the result.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  Lookup out;
  if (rc != 0) {
    // EAI_SYSTEM means the real reason is in errno; other codes have their own texts.
    out.error = rc == EAI_SYSTEM ? os_error_text(errno)
                                 : fmt::format("failed to lookup address information: {}", ::gai_strerror(rc));
    return out;
  }
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET || a->ai_family == AF_INET6) {
      tcp::endpoint ep;
      // The copied socket address already carries the port, because it was passed to getaddrinfo
      // as the service.
      std::memcpy(ep.data(), a->ai_addr, a->ai_addrlen);
      out.addresses.push_back(ep);
    }
  }
  ::freeaddrinfo(list);
  return out;
}

}  // namespace

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

std::string os_error_text(const std::error_code& ec) {
  // Only system codes are errno values that strerror can explain. Boost codes convert to
  // std::error_code and so arrive here too.
  if (ec.category() == std::system_category() || ec.category() == boost::system::system_category())
    return os_error_text(ec.value());
  return ec.message();
}

std::string timed_out_text() { return os_error_text(ETIMEDOUT); }

asio::awaitable<std::expected<tcp::endpoint, std::string>> resolve_host(std::string_view host, std::uint16_t port) {
  const std::string trimmed(util::text::trim_unicode(host));
  if (trimmed.empty()) co_return std::unexpected(std::string("주소가 비어 있습니다."));
  boost::system::error_code ec;
  const auto literal = asio::ip::make_address(trimmed, ec);
  if (!ec) co_return tcp::endpoint(literal, port);
  Lookup found = co_await util::rt::run_blocking([&] { return lookup_blocking(trimmed, port); });
  if (found.error) co_return std::unexpected(fmt::format("주소를 찾을 수 없습니다 ({}): {}", trimmed, *found.error));
  if (found.addresses.empty()) co_return std::unexpected(fmt::format("주소를 찾을 수 없습니다: {}", trimmed));
  // Only the first address is used; callers do not try the others if it fails.
  co_return found.addresses.front();
}

std::string socket_address_text(const tcp::endpoint& ep) {
  if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

asio::awaitable<std::expected<tcp::socket, std::string>> tcp_connect_timeout(std::string_view host,
                                                                             std::uint16_t port,
                                                                             std::chrono::milliseconds limit) {
  auto target = co_await resolve_host(host, port);
  if (!target) co_return std::unexpected(target.error());
  auto ex = co_await asio::this_coro::executor;
  tcp::socket socket(ex);
  // Created after the lookup, so the limit covers connecting only and the whole call can take
  // longer.
  asio::steady_timer timer(ex, limit);
  auto connect = socket.async_connect(*target, use_tuple);
  auto first = co_await util::rt::race(std::move(connect), timer.async_wait(use_tuple));
  // Index 1 means the timer finished first; index 0 holds the result of the connect.
  if (first.index() == 1)
    co_return std::unexpected(fmt::format("{}:{} 연결 실패: connection timed out", host, port));
  if (auto [ec] = std::get<0>(first); ec)
    co_return std::unexpected(fmt::format("{}:{} 연결 실패: {}", host, port, os_error_text(ec)));
  boost::system::error_code ignored;
  // Turns off the delay that gathers small writes. A failure is ignored because the connection
  // works without it.
  socket.set_option(tcp::no_delay(true), ignored);
  co_return std::move(socket);
}

asio::awaitable<std::expected<void, std::string>> send_udp(std::string_view host, std::uint16_t port,
                                                           std::span<const std::uint8_t> payload) {
  auto target = co_await resolve_host(host, port);
  if (!target) co_return std::unexpected(target.error());
  auto ex = co_await asio::this_coro::executor;
  udp::socket socket(ex);
  boost::system::error_code ec;
  socket.open(udp::v4(), ec);
  // Port 0 lets the system choose a free local port.
  if (!ec) socket.bind(udp::endpoint(udp::v4(), 0), ec);
  if (ec) co_return std::unexpected(fmt::format("UDP 소켓 생성 실패: {}", os_error_text(ec)));
  boost::system::error_code ignored;
  // Without this option the system refuses to send to a broadcast address. Other targets do not
  // need it, so its own error is not reported.
  socket.set_option(asio::socket_base::broadcast(true), ignored);
  const udp::endpoint to(target->address(), target->port());
  asio::steady_timer timer(ex, std::chrono::seconds(3));
  auto send = socket.async_send_to(asio::buffer(payload.data(), payload.size()), to, use_tuple);
  auto first = co_await util::rt::race(std::move(send), timer.async_wait(use_tuple));
  if (first.index() == 1)
    co_return std::unexpected(fmt::format("{} 전송 실패: {}", socket_address_text(*target), timed_out_text()));
  if (auto [send_ec, n] = std::get<0>(first); send_ec)
    co_return std::unexpected(fmt::format("{} 전송 실패: {}", socket_address_text(*target), os_error_text(send_ec)));
  // Success means the system accepted the datagram; UDP does not tell whether it arrived.
  co_return std::expected<void, std::string>{};
}

}  // namespace ombrel::exhibit
