#pragma once
// The socket helpers of the exhibit tools: host text to one address, a TCP
// connection within a time limit, one UDP datagram. Every failure is a
// Korean text that the commands hand to the page unchanged. They wait
// asynchronously, so many devices can be checked at once without holding a
// thread each; only the name lookup of a host name runs on the blocking pool.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace ombrel::exhibit {

// The system's message for an error code followed by " (os error N)".
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& ec);
// A time limit that ran out, in the same form.
std::string timed_out_text();

// The first address the trimmed host resolves to (address literals are used
// without a lookup), with the port.
boost::asio::awaitable<std::expected<boost::asio::ip::tcp::endpoint, std::string>> resolve_host(std::string_view host,
                                                                                               std::uint16_t port);

// "a.b.c.d:port", or "[v6]:port".
std::string socket_address_text(const boost::asio::ip::tcp::endpoint& ep);

// A connected stream with no send delay; the caller closes it.
boost::asio::awaitable<std::expected<boost::asio::ip::tcp::socket, std::string>> tcp_connect_timeout(
    std::string_view host, std::uint16_t port, std::chrono::milliseconds limit);

// One datagram from an IPv4 socket that may broadcast; the send waits at
// most 3 seconds.
boost::asio::awaitable<std::expected<void, std::string>> send_udp(std::string_view host, std::uint16_t port,
                                                                  std::span<const std::uint8_t> payload);

}  // namespace ombrel::exhibit
