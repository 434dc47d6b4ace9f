#pragma once
// Connection caps of the servers anyone on the network can reach (the LAN
// web servers, the Modbus tag port, the BACnet-to-Modbus bridge): together
// they stay well inside the process's descriptor budget, so a flood of idle
// connections never leaves the loopback API, the database and the engines
// without descriptors.
#include "platform/descriptors.h"

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include <unistd.h>

namespace ombrel::http {

struct ConnectionLimits {
  // Open connections at once, in all and from one peer address; zero means
  // no bound.
  std::size_t total = 0;
  std::size_t per_address = 0;
};

// The caps of one exposed server, from the descriptor limit now in force.
ConnectionLimits exposed_connection_limits();

// A server's open connections, in all and per peer address.
class ConnectionCount {
 public:
  explicit ConnectionCount(ConnectionLimits limits = {}) : limits_(limits) {}
  // Counts a new connection in, unless it would pass a bound.
  bool admit(const std::string& address);
  void release(const std::string& address);

 private:
  ConnectionLimits limits_;
  std::mutex mutex_;
  std::size_t open_ = 0;
  std::unordered_map<std::string, std::size_t> per_address_;
};

// Moves an accepted connection's descriptor above the select() range (see
// platform::move_above_select_range); the socket stays usable either way.
template <class Socket>
void move_above_select_range(Socket& socket) {
  boost::system::error_code ec;
  const auto protocol = socket.local_endpoint(ec).protocol();
  if (ec) return;
  const int fd = socket.release(ec);
  if (ec) return;
  const int moved = platform::move_above_select_range(fd);
  socket.assign(protocol, moved, ec);
  if (ec) ::close(moved);
}

}  // namespace ombrel::http
