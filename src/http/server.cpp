#include "http/server.h"

#include "http/websocket_layer.h"
#include "util/log.h"
#include "util/runtime.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace ombrel::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
// Each connection runs on a strand of its own over an io_context (one of the
// process's connection threads when it runs them); the concrete executor
// type spares every I/O step of the connection the type-erased executor's
// copies and indirect calls.
using ConnectionExecutor = asio::strand<asio::io_context::executor_type>;
using ConnectionSocket = asio::basic_stream_socket<tcp, ConnectionExecutor>;
using ConnectionStream = beast::basic_stream<tcp, ConnectionExecutor>;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::http";
constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr std::string_view kBodyTooLarge = "Failed to buffer the request body: length limit exceeded";
// How often a long-lived reply's keep_streaming is asked.
constexpr auto kStreamCheckPeriod = std::chrono::milliseconds(250);

class BeastHeaders final : public HeaderSource {
 public:
  explicit BeastHeaders(const bhttp::fields& f) : fields_(f) {}
  std::optional<std::string_view> find(std::string_view name) const override {
    auto it = fields_.find(beast::string_view(name.data(), name.size()));
    if (it == fields_.end()) return std::nullopt;
    auto v = it->value();
    return std::string_view(v.data(), v.size());
  }

 private:
  const bhttp::fields& fields_;
};

class BeastEventStream final : public EventStream {
 public:
  explicit BeastEventStream(ConnectionStream& s) : stream_(s) {}
  asio::awaitable<bool> send(std::string_view event, std::string_view data) override {
    std::string frame = encode_sse_event(event, data);
    co_return co_await write_chunk(frame);
  }
  asio::awaitable<bool> send_shared(SharedMessage message) override {
    co_return co_await write_chunk(message->sse_event());
  }

 private:
  // The chunk's head and tail are the connection's own; the event's bytes
  // are written from where they lie.
  asio::awaitable<bool> write_chunk(const std::string& event) {
    stream_.expires_after(kWriteTimeout);
    auto chunk = bhttp::make_chunk(asio::buffer(event));
    auto [ec, n] = co_await asio::async_write(stream_, chunk, use_tuple);
    co_return !ec;
  }

  ConnectionStream& stream_;
};

// What stop() needs to reach an open connection: its socket while the
// session lives, closed on the connection's own strand.
struct Connection {
  std::mutex mutex;
  // The request stream's socket, or the WebSocket session's once it took
  // the connection over.
  std::variant<std::monostate, ConnectionSocket*, tcp::socket*> socket;
  ConnectionExecutor executor;
  explicit Connection(ConnectionExecutor ex) : executor(std::move(ex)) {}
  // Steady-clock time of the last finished request; the idle sweep closes
  // connections that stay quiet (or stuck in a write) longer than the idle
  // timeout. One sweep timer per server is far cheaper than a timer per I/O.
  std::atomic<std::int64_t> last_active{0};
  // Event streams and WebSocket sessions are never swept, nor a connection
  // whose request a handler is still working on.
  std::atomic<bool> long_lived{false};
  std::atomic<bool> busy{false};
};

std::int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <class Socket>
void close_socket(Socket& socket) {
  beast::error_code ec;
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

void close_connection(const std::shared_ptr<Connection>& c) {
  asio::post(c->executor, [c] {
    std::lock_guard lock(c->mutex);
    if (auto* socket = std::get_if<ConnectionSocket*>(&c->socket)) close_socket(**socket);
    else if (auto* ws_socket = std::get_if<tcp::socket*>(&c->socket)) close_socket(**ws_socket);
  });
}

// Asks `keep` every period until the stream ended on its own (`ended`), and
// closes the connection the first time it says no.
asio::awaitable<void> watch_stream(std::function<bool()> keep, std::shared_ptr<std::atomic<bool>> ended,
                                   std::shared_ptr<Connection> conn) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(kStreamCheckPeriod);
    co_await timer.async_wait(use_tuple);
    if (ended->load()) co_return;
    if (!keep()) {
      close_connection(conn);
      co_return;
    }
  }
}

}  // namespace

ServerOptions exposed_server_options() {
  ServerOptions o;
  o.limits = exposed_connection_limits();
  o.idle_timeout = std::chrono::seconds(10);
  return o;
}

// What the connections of a server share. Sessions touch nothing of the
// listener's io_context here (only the listener picks a context): a session
// on a connection thread may end after that context is gone.
struct HttpServer::Impl {
  Impl(asio::io_context& io, std::shared_ptr<const Router> r, ServerOptions o)
      : io(io), router(std::move(r)), options(o), open(o.limits) {}

  // Without connection threads, connections run on strands of the
  // io_context behind the executor the server was given (every server runs
  // on one).
  static asio::io_context& io_context_of(const asio::any_io_executor& ex) {
    using IoExecutor = asio::io_context::executor_type;
    using TrackedIoExecutor =
        decltype(asio::require(std::declval<IoExecutor>(), asio::execution::outstanding_work.tracked));
    if (const auto* e = ex.target<IoExecutor>()) return e->context();
    if (const auto* e = ex.target<TrackedIoExecutor>()) return e->context();
    if (const auto* e = ex.target<asio::strand<IoExecutor>>()) return e->get_inner_executor().context();
    if (const auto* e = ex.target<asio::strand<asio::any_io_executor>>()) return io_context_of(e->get_inner_executor());
    throw std::invalid_argument("the HTTP server runs on an io_context");
  }

  // Where the next accepted connection runs.
  asio::io_context& connection_context() {
    auto* threads = util::rt::connection_threads();
    return threads ? threads->next() : io;
  }

  asio::io_context& io;
  std::shared_ptr<const Router> router;
  ServerOptions options;
  // Accepted connections not yet ended.
  ConnectionCount open;
  std::mutex mutex;
  bool stopped = false;
  std::unordered_set<std::shared_ptr<Connection>> connections;

  std::shared_ptr<Connection> track(ConnectionSocket& socket) {
    auto c = std::make_shared<Connection>(socket.get_executor());
    c->socket = &socket;
    c->last_active = steady_now_ms();
    std::lock_guard lock(mutex);
    if (stopped) return nullptr;
    connections.insert(c);
    return c;
  }
  void untrack(const std::shared_ptr<Connection>& c) {
    {
      std::lock_guard lock(c->mutex);
      c->socket = std::monostate{};
    }
    std::lock_guard lock(mutex);
    connections.erase(c);
  }
  static void retarget(const std::shared_ptr<Connection>& c, tcp::socket& socket) {
    std::lock_guard lock(c->mutex);
    c->socket = &socket;
  }

  static asio::awaitable<void> session(std::shared_ptr<Impl> self, ConnectionSocket socket, std::string remote);
  // True when a WebSocket session took the stream over.
  asio::awaitable<bool> serve_requests(ConnectionStream& stream, const std::string& remote,
                                       const std::shared_ptr<Connection>& conn);
  asio::awaitable<void> serve_long_lived(ConnectionStream& stream, const bhttp::request<bhttp::string_body>& req,
                                         Reply& reply, const std::shared_ptr<Connection>& conn, bool& stream_moved);
};

// The listening socket and the idle sweep, on a strand of the io_context the
// server was given, so stop() from another thread never races an accept.
struct HttpServer::Listener {
  Listener(asio::any_io_executor ex, std::shared_ptr<Impl> i)
      : impl(std::move(i)), acceptor(asio::make_strand(ex)), sweep_timer(acceptor.get_executor()) {}

  std::shared_ptr<Impl> impl;
  tcp::acceptor acceptor;
  asio::steady_timer sweep_timer;
  std::uint16_t bound_port = 0;

  static asio::awaitable<std::expected<void, std::string>> accept_loop(std::shared_ptr<Listener> self);

  // Closes keep-alive connections idle longer than the idle timeout.
  static asio::awaitable<void> sweep_loop(std::shared_ptr<Listener> self) {
    auto& impl = *self->impl;
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(impl.options.idle_timeout).count();
    const auto period = std::max<std::int64_t>(limit / 4, 10);
    for (;;) {
      self->sweep_timer.expires_after(std::chrono::milliseconds(period));
      auto [ec] = co_await self->sweep_timer.async_wait(use_tuple);
      std::vector<std::shared_ptr<Connection>> idle;
      {
        std::lock_guard lock(impl.mutex);
        if (ec || impl.stopped) co_return;
        auto now = steady_now_ms();
        for (const auto& c : impl.connections)
          if (!c->long_lived && !c->busy && now - c->last_active.load(std::memory_order_relaxed) > limit)
            idle.push_back(c);
      }
      for (auto& c : idle) close_connection(c);
    }
  }
};

namespace {

// Fills `res` in place: g++ 12 mishandles a Beast message returned by value
// into a coroutine frame, so replies are never built that way.
void fill_response(bhttp::response<bhttp::string_body>& res, Reply& reply, unsigned version, bool keep_alive) {
  res.result(reply.status);
  res.version(version);
  if (!reply.content_type.empty()) res.set(bhttp::field::content_type, reply.content_type);
  for (auto& [n, v] : reply.headers) res.insert(n, v);
  res.body() = std::move(reply.body);
  res.keep_alive(keep_alive);
  res.prepare_payload();
}

// Takes the reply by reference; callers keep it in a named variable (no
// temporaries in co_await expressions, another g++ 12 pitfall).
asio::awaitable<bool> write_reply(ConnectionStream& stream, Reply& reply, unsigned version, bool keep_alive) {
  bhttp::response<bhttp::string_body> res;
  fill_response(res, reply, version, keep_alive);
  beast::error_code ec;
  co_await bhttp::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

asio::awaitable<void> write_plain(ConnectionStream& stream, unsigned status, std::string_view text, unsigned version) {
  Reply reply = Reply::text(status, std::string(text));
  co_await write_reply(stream, reply, version, false);
}

}  // namespace

asio::awaitable<void> HttpServer::Impl::serve_long_lived(ConnectionStream& stream,
                                                         const bhttp::request<bhttp::string_body>& req,
                                                         Reply& reply, const std::shared_ptr<Connection>& conn,
                                                         bool& stream_moved) {
  const unsigned version = req.version();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  struct MarkEnded {
    const std::shared_ptr<std::atomic<bool>>& ended;
    ~MarkEnded() { ended->store(true); }
  } mark_ended{ended};
  if (reply.keep_streaming)
    asio::co_spawn(conn->executor, watch_stream(std::move(reply.keep_streaming), ended, conn), asio::detached);
  if (reply.websocket) {
    auto fn = std::move(reply.websocket);
    conn->long_lived = true;
    stream.expires_never();
    // The WebSocket layer takes the socket with its strand as it is.
    beast::tcp_stream plain(stream.release_socket());
    WebSocketStream ws(std::move(plain));
    stream_moved = true;
    retarget(conn, beast::get_lowest_layer(ws).socket());
    // stop() must not reach the socket once `ws` is gone.
    struct Detach {
      const std::shared_ptr<Connection>& c;
      ~Detach() {
        std::lock_guard lock(c->mutex);
        c->socket = std::monostate{};
      }
    } detach{conn};
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.read_message_max(options.websocket_max_message);
    // One frame per message, so a shared frame never lands between the
    // fragments of another message.
    ws.auto_fragment(false);
    ws.set_option(server_deflate_options());
    const int deflate_bits = negotiated_deflate_bits(req);
    auto extra = std::move(reply.headers);
    ws.set_option(websocket::stream_base::decorator([extra](websocket::response_type& res) {
      for (const auto& [n, v] : extra) res.set(n, v);
    }));
    auto [aec] = co_await ws.async_accept(req, use_tuple);
    if (aec) co_return;
    BeastWebSocket conn_ws(ws, deflate_bits);
    co_await fn(conn_ws);
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return;
  }

  conn->long_lived = true;
  auto fn = std::move(reply.event_stream);
  bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(reply.status), version};
  if (!reply.content_type.empty()) res.set(bhttp::field::content_type, reply.content_type);
  for (auto& [n, v] : reply.headers) res.insert(n, v);
  res.keep_alive(false);
  res.chunked(true);
  bhttp::response_serializer<bhttp::empty_body> sr{res};
  stream.expires_after(kWriteTimeout);
  auto [sec, sn] = co_await bhttp::async_write_header(stream, sr, use_tuple);
  if (sec) co_return;
  BeastEventStream events(stream);
  co_await fn(events);
  stream.expires_after(kWriteTimeout);
  auto last = bhttp::make_chunk_last();
  co_await asio::async_write(stream, last, use_tuple);
}

// One request after another on a keep-alive connection. The common request
// (read, dispatch, write the reply) runs in this one coroutine frame; only
// refusals and long-lived replies go through coroutines of their own.
asio::awaitable<bool> HttpServer::Impl::serve_requests(ConnectionStream& stream, const std::string& remote,
                                                      const std::shared_ptr<Connection>& conn) {
  beast::flat_buffer buffer;
  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(options.body_limit);

    auto [hec, hn] = co_await bhttp::async_read_header(stream, buffer, parser, use_tuple);
    if (hec) {
      // The parser refuses a declared Content-Length over the limit while it
      // reads the head.
      if (hec == bhttp::error::body_limit)
        co_await write_plain(stream, 413, kBodyTooLarge, 11);
      else if (hec == bhttp::error::header_limit)
        co_await write_plain(stream, 431, "Request header fields too large", 11);
      else if (hec != bhttp::error::end_of_stream && hec != asio::error::eof &&
               hec != beast::error::timeout && hec != asio::error::operation_aborted &&
               hec != asio::error::connection_reset && hec != asio::error::bad_descriptor)
        co_await write_plain(stream, 400, "Bad request", 11);
      co_return false;
    }
    const unsigned version = parser.get().version();

    // A declared length over the limit is refused before any byte of it is read.
    if (auto len = parser.content_length(); len && *len > options.body_limit) {
      co_await write_plain(stream, 413, kBodyTooLarge, version);
      co_return false;
    }
    if (auto expect = parser.get().find(bhttp::field::expect);
        expect != parser.get().end() && beast::iequals(expect->value(), "100-continue") && !parser.is_done()) {
      bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, version};
      stream.expires_after(kWriteTimeout);
      auto [cec, cn] = co_await bhttp::async_write(stream, cont, use_tuple);
      if (cec) co_return false;
    }
    if (!parser.is_done()) {
      auto [bec, bn] = co_await bhttp::async_read(stream, buffer, parser, use_tuple);
      if (bec == bhttp::error::body_limit) {
        co_await write_plain(stream, 413, kBodyTooLarge, version);
        co_return false;
      }
      if (bec) co_return false;
    }

    const auto& req = parser.get();
    BeastHeaders headers(req.base());
    auto method = req.method_string();
    auto target = req.target();
    Request request(std::string_view(method.data(), method.size()), std::string_view(target.data(), target.size()),
                    headers, req.body(), remote);
    conn->busy = true;
    Reply reply = co_await router->dispatch(request);
    conn->busy = false;
    conn->last_active.store(steady_now_ms(), std::memory_order_relaxed);
    const bool keep_alive = req.keep_alive();

    if (reply.websocket && !request.is_websocket_upgrade())
      reply = Reply::text(400, "Expected a WebSocket upgrade request");
    if (reply.websocket || reply.event_stream) {
      bool stream_moved = false;
      co_await serve_long_lived(stream, req, reply, conn, stream_moved);
      co_return stream_moved;
    }

    bhttp::response<bhttp::string_body> res;
    fill_response(res, reply, version, keep_alive);
    auto [wec, wn] = co_await bhttp::async_write(stream, res, use_tuple);
    if (wec) co_return false;
    conn->last_active.store(steady_now_ms(), std::memory_order_relaxed);
    if (!keep_alive) co_return false;
  }
}

asio::awaitable<void> HttpServer::Impl::session(std::shared_ptr<Impl> self, ConnectionSocket socket,
                                                std::string remote) {
  struct Admitted {
    Impl& impl;
    const std::string& address;
    ~Admitted() { impl.open.release(address); }
  } admitted{*self, remote};
  ConnectionStream stream(std::move(socket));
  auto conn = self->track(stream.socket());
  if (!conn) co_return;
  // Also when the frame is destroyed unfinished with its io_context: the
  // set must not keep an executor of a context that is gone.
  struct Tracked {
    Impl& impl;
    const std::shared_ptr<Connection>& conn;
    ~Tracked() { impl.untrack(conn); }
  } tracked{*self, conn};
  try {
    const bool stream_moved = co_await self->serve_requests(stream, remote, conn);
    if (!stream_moved && stream.socket().is_open()) {
      beast::error_code ec;
      stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      // Read what the client still sends (the rest of a refused body) for a
      // moment, so closing does not reset the connection before the client
      // has read our reply.
      stream.expires_after(std::chrono::seconds(2));
      std::array<char, 16 * 1024> sink;
      std::size_t drained = 0;
      while (drained < 16 * kDefaultBodyLimit) {
        auto [rec, n] = co_await stream.async_read_some(asio::buffer(sink), use_tuple);
        if (rec) break;
        drained += n;
      }
    }
  } catch (const std::exception& e) {
    util::log::warn(kLogTarget, "connection from {} ended: {}", remote, e.what());
  } catch (...) {
  }
}

HttpServer::HttpServer(asio::any_io_executor executor, std::shared_ptr<const Router> router, ServerOptions options)
    : impl_(std::make_shared<Impl>(Impl::io_context_of(executor), std::move(router), options)),
      listener_(std::make_shared<Listener>(std::move(executor), impl_)) {}

HttpServer::~HttpServer() { stop(); }

std::expected<std::uint16_t, std::string> HttpServer::bind(std::string_view address, std::uint16_t port) {
  beast::error_code ec;
  auto addr = asio::ip::make_address(std::string(address), ec);
  if (ec) return std::unexpected(ec.message());
  tcp::endpoint ep(addr, port);
  auto& a = listener_->acceptor;
  if (a.is_open()) a.close(ec);
  a.open(ep.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    a.close(ignored);
    return std::unexpected(ec.message());
  }
  listener_->bound_port = a.local_endpoint(ec).port();
  return listener_->bound_port;
}

std::uint16_t HttpServer::port() const { return listener_->bound_port; }

asio::awaitable<std::expected<void, std::string>> HttpServer::Listener::accept_loop(std::shared_ptr<Listener> self) {
  asio::co_spawn(self->acceptor.get_executor(), sweep_loop(self), asio::detached);
  auto& impl = *self->impl;
  for (;;) {
    ConnectionSocket socket(asio::make_strand(impl.connection_context()));
    auto [ec] = co_await self->acceptor.async_accept(socket, use_tuple);
    if (ec) {
      {
        std::lock_guard lock(impl.mutex);
        if (impl.stopped || ec == asio::error::operation_aborted) co_return std::expected<void, std::string>{};
      }
      if (!self->acceptor.is_open()) co_return std::unexpected(ec.message());
      // Out of descriptors and the like: back off briefly, keep listening.
      util::log::warn(kLogTarget, "accept failed: {}", ec.message());
      asio::steady_timer t(self->acceptor.get_executor(), std::chrono::milliseconds(100));
      co_await t.async_wait(use_tuple);
      continue;
    }
    beast::error_code nd;
    auto peer = socket.remote_endpoint(nd);
    std::string address = nd ? std::string() : peer.address().to_string();
    if (!impl.open.admit(address)) {
      // Over a bound: the descriptor goes back at once.
      socket.close(nd);
      continue;
    }
    move_above_select_range(socket);
    socket.set_option(tcp::no_delay(true), nd);
    auto ex = socket.get_executor();
    asio::co_spawn(ex, Impl::session(self->impl, std::move(socket), std::move(address)), asio::detached);
  }
}

asio::awaitable<std::expected<void, std::string>> HttpServer::serve() {
  auto self = listener_;
  co_return co_await asio::co_spawn(self->acceptor.get_executor(), Listener::accept_loop(self), asio::use_awaitable);
}

void HttpServer::start() {
  asio::co_spawn(listener_->acceptor.get_executor(), Listener::accept_loop(listener_),
                 [](std::exception_ptr e, std::expected<void, std::string> r) {
                   if (!e && !r) util::log::error(kLogTarget, "server stopped: {}", r.error());
                 });
}

void HttpServer::stop() {
  auto self = listener_;
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
    open.assign(impl_->connections.begin(), impl_->connections.end());
  }
  asio::post(self->acceptor.get_executor(), [self] {
    beast::error_code ec;
    self->acceptor.close(ec);
  });
  for (auto& c : open) close_connection(c);
  asio::post(self->acceptor.get_executor(), [self] { self->sweep_timer.cancel(); });
}

}  // namespace ombrel::http
