/*
 * Runs a Modbus TCP listener as coroutines. bind opens the port, start spawns the accept loop, and
 * each admitted socket gets its own strand and a serve coroutine that cuts requests from a buffer,
 * has answer_adu answer them and writes the replies. stop may come from another thread, so
 * stopped_ and connections_ are guarded by mutex_, and sockets are closed by work posted to their
 * own strands. A stopped server stays stopped; a new one must be bound.
 */
#include "bridge/modbus_tcp_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "process/panic_hook.h"
#include "util/log.h"

namespace ombrel::bridge {

namespace asio = boost::asio;
using asio::ip::tcp;

// Shared by the connection set, the serve coroutine and any pending deadline handler. The address
// is stored because the count must be released under the same text after the socket has closed.
// The socket must stay declared before the deadline, whose constructor argument reads the socket's
// executor.
struct ModbusTcpServer::Connection {
  Connection(tcp::socket s, std::string from)
      : socket(std::move(s)), address(std::move(from)), deadline(socket.get_executor()) {}
  tcp::socket socket;  // bound to its own strand
  std::string address;  // the peer address its admission was counted under
  // Closes the socket when the client takes too long; runs on the socket's
  // strand.
  asio::steady_timer deadline;
};

ModbusTcpServer::ModbusTcpServer(asio::any_io_executor base, tcp::acceptor acceptor, std::shared_ptr<RegisterSpace> space,
                                 ModbusTcpServerOptions options)
    : base_(std::move(base)),
      acceptor_(std::move(acceptor)),
      space_(std::move(space)),
      options_(std::move(options)),
      open_(options_.limits) {
  // Asks the listener instead of keeping the requested number, since port 0 lets the system choose
  // one.
  boost::system::error_code ec;
  auto endpoint = acceptor_.local_endpoint(ec);
  if (!ec) port_ = endpoint.port();
}

std::expected<std::shared_ptr<ModbusTcpServer>, std::string> ModbusTcpServer::bind(
    const asio::any_io_executor& executor, const std::string& host, std::uint16_t port,
    std::shared_ptr<RegisterSpace> space, ModbusTcpServerOptions options) {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) return std::unexpected(ec.message());
  // The accept loop and the close posted by stop() both run on this strand, so they do not touch
  // the acceptor at the same time.
  tcp::acceptor acceptor(asio::make_strand(executor));
  tcp::endpoint endpoint(address, port);
  acceptor.open(endpoint.protocol(), ec);
  // Has to be set before bind to have an effect there. Each step runs only if the one before
  // succeeded, so the check at the end sees the first error.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(ec.message());
  return std::shared_ptr<ModbusTcpServer>(
      new ModbusTcpServer(executor, std::move(acceptor), std::move(space), std::move(options)));
}

void ModbusTcpServer::start() {
  process::spawn_guarded(acceptor_.get_executor(), options_.log_target + " accept loop", accept_loop());
}

// The first call takes the whole set under the lock and does the closing outside it; later calls
// return at once. Closing a socket makes its pending read or write fail, which ends that
// connection's serve loop.
void ModbusTcpServer::stop() {
  std::set<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    open.swap(connections_);
  }
  // Keeps the server alive until the posted close has run.
  auto self = shared_from_this();
  asio::post(acceptor_.get_executor(), [self] {
    boost::system::error_code ec;
    self->acceptor_.close(ec);
  });
  for (auto& c : open) {
    asio::post(c->socket.get_executor(), [c] {
      boost::system::error_code ec;
      c->socket.shutdown(tcp::socket::shutdown_both, ec);
      c->socket.close(ec);
    });
  }
}

std::size_t ModbusTcpServer::connection_count() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

asio::awaitable<void> ModbusTcpServer::accept_loop() {
  auto self = shared_from_this();
  constexpr auto kFirstBackoff = std::chrono::milliseconds(50);
  constexpr auto kMaxBackoff = std::chrono::milliseconds(2000);
  auto backoff = kFirstBackoff;
  asio::steady_timer timer(acceptor_.get_executor());
  for (;;) {
    // Each socket gets a fresh strand on the base executor, so connections can run in parallel
    // with each other and with the accept loop.
    auto [ec, socket] =
        co_await acceptor_.async_accept(asio::make_strand(base_), asio::as_tuple(asio::use_awaitable));
    {
      // Checked before the error, so a socket accepted just as stop() ran is closed by its
      // destructor and not served.
      std::lock_guard lock(mutex_);
      if (stopped_) co_return;
    }
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      util::log::error(options_.log_target, "{}{}", options_.accept_error_prefix, ec.message());
      // Out of descriptors and similar errors repeat at once: wait before retrying.
      timer.expires_after(backoff);
      co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      // Repeated errors wait 50, 100, 200, 400, 800, 1600 and then 2000 ms; the next successful
      // accept starts again at 50.
      backoff = std::min(backoff * 2, kMaxBackoff);
      continue;
    }
    backoff = kFirstBackoff;
    boost::system::error_code pe;
    // Fails when the peer has already gone; such sockets are counted under the empty address.
    auto peer = socket.remote_endpoint(pe);
    std::string address = pe ? std::string() : peer.address().to_string();
    if (!open_.admit(address)) {
      // Over a cap: the descriptor goes back at once.
      socket.close(pe);
      continue;
    }
    http::move_above_select_range(socket);
    auto connection = std::make_shared<Connection>(std::move(socket), std::move(address));
    {
      std::lock_guard lock(mutex_);
      // stop() may have emptied the set since the check above, and a connection inserted now would
      // miss its closing. serve has not started, so the admission is given back here.
      if (stopped_) {
        open_.release(connection->address);
        co_return;
      }
      connections_.insert(connection);
    }
    process::spawn_guarded(connection->socket.get_executor(), options_.log_target + " connection", serve(connection));
  }
}

asio::awaitable<void> ModbusTcpServer::serve(std::shared_ptr<Connection> connection) {
  auto self = shared_from_this();
  // The connection's place under the caps is given back however this ends.
  struct Admitted {
    ModbusTcpServer& server;
    const std::string& address;
    ~Admitted() { server.open_.release(address); }
  } admitted{*this, connection->address};
  auto& socket = connection->socket;
  boost::system::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  // Requests are cut out of whatever arrived, so a request costs one read
  // however the peer's bytes were split; replies to requests that arrived
  // together go out in one write.
  std::array<std::uint8_t, 4096> buffer{};
  // Bytes held at the front of the buffer; `used` counts those already answered in this round.
  std::size_t have = 0;
  std::vector<std::uint8_t> replies;
  std::string drop_reason;
  // A silent client is dropped after the idle time; one whose request has
  // begun must finish it within the request time, however it trickles in.
  auto arm = [&](std::chrono::milliseconds within) {
    // Setting a new expiry cancels the earlier wait, whose handler then gets an error and returns
    // without closing the socket.
    connection->deadline.expires_after(within);
    connection->deadline.async_wait([connection](boost::system::error_code ec) {
      if (ec) return;
      boost::system::error_code ignored;
      connection->socket.close(ignored);
    });
  };
  bool request_begun = false;
  for (;;) {
    std::size_t used = 0;
    replies.clear();
    // With 30 bytes held and 12-byte requests, two are answered and used reaches 24. The 6 left
    // over are shorter than a header and wait for the next read.
    while (have - used >= kMbapSize) {
      const std::uint8_t* at = buffer.data() + used;
      auto header = parse_mbap(std::span<const std::uint8_t, kMbapSize>(at, kMbapSize));
      if (!header) {
        drop_reason = header.error();
        break;
      }
      const std::size_t size = kMbapSize + header->pdu_size();
      if (have - used < size) break;
      auto reply = answer_adu(*space_, std::span<const std::uint8_t>(at, size));
      if (!reply) {
        drop_reason = reply.error();
        break;
      }
      replies.insert(replies.end(), reply->begin(), reply->end());
      used += size;
    }
    if (!drop_reason.empty()) break;
    // Moves the unfinished request to the front. The ranges may overlap, which std::copy allows
    // because the destination starts before the source.
    std::copy(buffer.begin() + used, buffer.begin() + have, buffer.begin());
    have -= used;
    if (!replies.empty()) {
      // Bounds the write too, so a client that stops reading its replies is closed.
      arm(options_.request_timeout);
      auto [write_ec, w] =
          co_await asio::async_write(socket, asio::buffer(replies), asio::as_tuple(asio::use_awaitable));
      if (write_ec) break;
    }
    if (have == 0) {
      request_begun = false;
      arm(options_.idle_timeout);
    } else if (!request_begun || !replies.empty()) {
      request_begun = true;
      arm(options_.request_timeout);
    }
    // A frame is at most 260 bytes, so the buffer always has room left.
    auto [read_ec, n] = co_await socket.async_read_some(asio::buffer(buffer.data() + have, buffer.size() - have),
                                                       asio::as_tuple(asio::use_awaitable));
    // Ends the loop when the peer closes, the deadline fires or stop() closes the socket.
    if (read_ec) break;
    have += n;
  }
  if (!drop_reason.empty()) {
    boost::system::error_code pe;
    // Asked for before the close below, after which the socket has no peer to report.
    auto peer = socket.remote_endpoint(pe);
    util::log::warn(options_.log_target, "{}{}: {}", options_.client_error_prefix,
              pe ? std::string("?") : peer.address().to_string() + ":" + std::to_string(peer.port()), drop_reason);
  }
  // Otherwise the pending wait would hold the connection object until it expired.
  connection->deadline.cancel();
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
  std::lock_guard lock(mutex_);
  // Finds nothing when stop() has already taken the set, which is harmless. The lock is released
  // before `admitted` gives the place back, as locals are destroyed in reverse order.
  connections_.erase(connection);
}

}  // namespace ombrel::bridge
