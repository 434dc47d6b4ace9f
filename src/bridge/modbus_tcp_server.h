#pragma once
// A Modbus TCP server on Asio that answers from a RegisterSpace. Each reply
// goes out as one whole ADU on a TCP_NODELAY socket (a reply split into two
// writes waits on the peer's delayed acknowledgement). A malformed or
// oversized frame drops only its own connection; accept errors back off
// instead of spinning; stop() closes the listener and every connection, so a
// restarted port never keeps clients of the old one. Anyone on the network
// can reach it, so it takes the connection caps of the other exposed servers
// and drops clients that fall silent or send a request too slowly.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "bridge/modbus_frame.h"
#include "http/connection_limits.h"

namespace ombrel::bridge {

// How long a connection may go without sending a request: polling masters
// ask every few seconds, so a minute of silence is a client that left.
inline constexpr std::chrono::seconds kModbusIdleTimeout{60};
// How long the rest of a request may take once its first octet arrived: a
// request is at most 260 octets, sent at once by every real master.
inline constexpr std::chrono::seconds kModbusRequestTimeout{5};

struct ModbusTcpServerOptions {
  std::string log_target;
  // Text before the error in the accept-error log line.
  std::string accept_error_prefix = "Modbus accept error: ";
  // Text before "peer: reason" when a client is dropped for a bad frame.
  std::string client_error_prefix = "Dropping Modbus client ";
  // Connections over a cap are closed as soon as accepted.
  http::ConnectionLimits limits = http::exposed_connection_limits();
  std::chrono::milliseconds idle_timeout = kModbusIdleTimeout;
  std::chrono::milliseconds request_timeout = kModbusRequestTimeout;
};

class ModbusTcpServer : public std::enable_shared_from_this<ModbusTcpServer> {
 public:
  // Binds host:port in one attempt (port 0 picks a free one).
  static std::expected<std::shared_ptr<ModbusTcpServer>, std::string> bind(
      const boost::asio::any_io_executor& executor, const std::string& host, std::uint16_t port,
      std::shared_ptr<RegisterSpace> space, ModbusTcpServerOptions options);

  // Starts the accept loop as a task of its own.
  void start();
  // Closes the listener and every open connection; safe from any thread.
  void stop();

  std::uint16_t port() const { return port_; }
  std::size_t connection_count() const;

  struct Connection;

 private:
  ModbusTcpServer(boost::asio::any_io_executor base, boost::asio::ip::tcp::acceptor acceptor, std::shared_ptr<RegisterSpace> space,
                  ModbusTcpServerOptions options);
  boost::asio::awaitable<void> accept_loop();
  boost::asio::awaitable<void> serve(std::shared_ptr<Connection> connection);

  boost::asio::any_io_executor base_;  // connections get strands of their own on it
  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<RegisterSpace> space_;
  ModbusTcpServerOptions options_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::set<std::shared_ptr<Connection>> connections_;
  http::ConnectionCount open_;
};

}  // namespace ombrel::bridge
