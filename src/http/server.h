#pragma once
// The HTTP/1.1 server runtime behind every API server: binds a listener,
// serves one router with keep-alive connections, hands event streams and
// WebSocket upgrades to their handlers, and stops on request. Beast stays in
// server.cpp.
#include "http/connection_limits.h"
#include "http/router.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace ombrel::http {

struct ServerOptions {
  // Largest request body read before the handler runs; larger ones get 413.
  std::size_t body_limit = kDefaultBodyLimit;
  // How long a connection may wait for (the rest of) its next request: a
  // keep-alive pause and a request head sent slowly count alike. Handlers
  // at work and streams are not timed.
  std::chrono::seconds idle_timeout{300};
  // Connections over a bound are closed as soon as accepted.
  ConnectionLimits limits;
  // Largest WebSocket message a client may send; longer ones end the session.
  std::size_t websocket_max_message = 64 * 1024;
};

// The bounds of a server that anyone on the network can reach: connection
// caps well below the process's descriptor limit (so the loopback API and the
// engines always keep descriptors), a request time limit of seconds.
ServerOptions exposed_server_options();

class HttpServer {
 public:
  // `executor` is an io_context's (or a strand over one): the listener runs
  // there, and each connection on a strand of one of the process's
  // connection threads (util::rt::connection_threads), or of that
  // io_context when the process runs none.
  HttpServer(boost::asio::any_io_executor executor, std::shared_ptr<const Router> router,
             ServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens on address:port (port 0 picks a free port). Returns the
  // bound port, or the system's error text.
  std::expected<std::uint16_t, std::string> bind(std::string_view address, std::uint16_t port);
  std::uint16_t port() const;

  // Accepts and serves connections until stop(); an error of the listener
  // itself ends it with the error text.
  boost::asio::awaitable<std::expected<void, std::string>> serve();
  // serve() as a detached task.
  void start();
  // Closes the listener and every open connection (streams included).
  // Safe from any thread; returns at once.
  void stop();

 private:
  struct Impl;
  struct Listener;
  std::shared_ptr<Impl> impl_;
  std::shared_ptr<Listener> listener_;
};

}  // namespace ombrel::http
