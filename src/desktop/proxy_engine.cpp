/*
 * Keeps one WebSocket to the local server open and turns its frames into cache writes and page
 * events. A single coroutine loops through connect, handshake, read until error, and a pause; each
 * text frame goes through apply_tag_frame, and a returned payload is emitted at once. The last
 * sent values belong to the engine object and are touched by that coroutine alone, so they need no
 * lock, unlike the cache.
 */
#include "desktop/proxy_engine.h"

#include "util/log.h"
#include "process/panic_hook.h"
#include "records/record.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace ombrel::desktop {

std::optional<std::string> apply_tag_frame(std::string_view frame, LastSent& last_sent, tags::TagCache& cache) {
  auto value = records::parse_value(frame);
  if (!value || !value->is_object()) return std::nullopt;
  nlohmann::json changed = nlohmann::json::object();
  cache.with_write([&](tags::TagCache::Map& map) {
    for (const auto& [id, member] : value->items()) {
      if (!member.is_number()) continue;
      const double x = member.get<double>();
      auto it = last_sent.find(id);
      // With 5 sent before, a frame holding 5 again adds nothing to the payload, while 6 is added
      // and becomes the new reference.
      if (it == last_sent.end() || it->second != x) {
        changed[id] = x;
        last_sent[id] = x;
      }
      // Written even when unchanged, so the cache does not depend on what was sent to the pages.
      map[id] = x;
    }
  });
  if (changed.empty()) return std::nullopt;
  return nlohmann::json{{"tags", std::move(changed)}}.dump();
}

namespace {

struct ProxyEngine {
  tags::TagCacheHandle cache;
  EmitEvent emit;
  ProxyEngineOptions options;
  LastSent last_sent;
};

asio::awaitable<void> proxy_engine_main(std::shared_ptr<ProxyEngine> engine) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    // Asked again on each round, so a server that comes back on another port is found. An empty
    // function would throw here.
    const uint16_t port = engine->options.port();
    {
      beast::websocket::stream<beast::tcp_stream> ws(executor);
      // 64 MiB; a larger message makes the read fail and so ends the connection.
      ws.read_message_max(64u << 20);
      const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
      const std::string host = fmt::format("127.0.0.1:{}", port);
      const std::string target = "/ws/tags";
      boost::system::error_code ec;
      co_await ws.next_layer().async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) co_await ws.async_handshake(host, target, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        std::fprintf(stderr, "[Proxy Engine] WS connection failed: %s. Retrying in 2s...\n", ec.message().c_str());
        std::fflush(stderr);
      } else {
        util::log::println("[Proxy Engine] Connected to Service WebSocket.");
        // Forgetting the old values makes the first frame of a new connection go to the pages in
        // full, even where nothing changed meanwhile.
        engine->last_sent.clear();
        beast::flat_buffer buffer;
        for (;;) {
          co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
          if (ec) break;
          if (ws.got_text()) {
            const std::string text = beast::buffers_to_string(buffer.data());
            if (auto payload = apply_tag_frame(text, engine->last_sent, *engine->cache)) {
              engine->emit("tag-updates", *payload);
            }
          }
          // async_read appends to the buffer, so without this the next frame would be joined to
          // the last one.
          buffer.consume(buffer.size());
        }
      }
    }
    asio::steady_timer timer(executor, engine->options.retry_delay);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace

void start_proxy_engine(const asio::any_io_executor& executor, tags::TagCacheHandle cache, EmitEvent emit,
                        ProxyEngineOptions options) {
  util::log::println("[Proxy Engine] Starting UI Proxy to connect to local service...");
  // The coroutine holds its own shared pointer, which keeps the engine alive after this function
  // returns.
  auto engine = std::make_shared<ProxyEngine>();
  engine->cache = std::move(cache);
  engine->emit = std::move(emit);
  engine->options = std::move(options);
  process::spawn_guarded(executor, "proxy_engine_main", proxy_engine_main(engine));
}

}  // namespace ombrel::desktop
