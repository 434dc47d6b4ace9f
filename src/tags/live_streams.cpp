/*
 * Streams tag values to clients as server-sent events and over WebSocket. Each connection
 * subscribes to the feed shared by its tag cache and loops: await the next snapshot, send it, and
 * stop when the feed returns null or a send fails. A WebSocket session runs that loop beside a
 * reader and ends with whichever finishes first. Its sends go through send_or_drop, which puts a
 * deadline on every message.
 */
#include "tags/live_streams.h"

#include "util/log.h"
#include "records/json_writer.h"
#include "http/router.h"
#include "tags/snapshot_feed.h"
#include "tags/tag_cache.h"
#include "util/number_text.h"
#include "util/race.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <string_view>

namespace ombrel::tags {

namespace asio = boost::asio;
using http::EventStream;
using http::Reply;
using http::Request;
using http::WebSocketConnection;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::streams";

asio::awaitable<void> tags_sse_stream(TagCacheHandle cache, EventStream& events) {
  SnapshotSubscription feed(snapshot_feed(cache), co_await asio::this_coro::executor, SnapshotSubscription::kNoFrames);
  int counter = 0;
  for (;;) {
    auto snapshot = co_await feed.next();
    if (!snapshot) co_return;
    bool ok = false;
    // The ping still waits for next(), so it keeps the pace of the ticks and that tick's snapshot
    // is dropped. At 500 ms a tick, 29 snapshots and then one ping make a cycle of about 15
    // seconds.
    if (++counter >= kKeepAliveEvery) {
      counter = 0;
      ok = co_await events.send("ping", "keep-alive");
    } else {
      ok = co_await events.send_shared(std::move(snapshot));
    }
    if (!ok) co_return;
  }
}

asio::awaitable<void> send_snapshots(TagCacheHandle cache, WebSocketConnection& ws) {
  // The window size tells the feed which frame form to prepare, so connections with the same size
  // share one encoding.
  SnapshotSubscription feed(snapshot_feed(cache), co_await asio::this_coro::executor, ws.deflate_window_bits());
  for (;;) {
    auto snapshot = co_await feed.next();
    if (!snapshot) co_return;
    // While a send is under way, the feed keeps just the newest pending snapshot for this
    // connection, so a slow client skips ticks instead of queueing them.
    bool ok = co_await send_or_drop(ws, std::move(snapshot));
    if (!ok) co_return;
  }
}

asio::awaitable<void> tags_ws_session(TagCacheHandle cache, WebSocketConnection& ws) {
  // The reader ends when the client is gone, the sender when a send fails or times out; either one
  // ends the session.
  co_await util::rt::race(read_until_closed(ws), send_snapshots(std::move(cache), ws));
}

asio::awaitable<Reply> sse_tags(Request& req) {
  auto cache = req.tag_cache_handle();
  // The stream runs after this handler has returned, so the lambda holds its own copy of the cache
  // handle and does not refer to the request.
  co_return Reply::sse([cache](EventStream& events) { return tags_sse_stream(cache, events); });
}


asio::awaitable<Reply> ws_tags(Request& req) {
  auto cache = req.tag_cache_handle();
  co_return Reply::upgrade_websocket([cache](WebSocketConnection& ws) { return tags_ws_session(cache, ws); });
}


}  // namespace

// Reads (and drops) what the client sends, so its pings get their pongs and
// its close frame gets the closing reply; ends when the client is gone.
asio::awaitable<void> read_until_closed(WebSocketConnection& ws) {
  for (;;) {
    auto message = co_await ws.receive();
    if (!message) co_return;
  }
}

namespace {

// Finishes without a value once the deadline has passed; send_or_drop races it against the send.
asio::awaitable<void> send_deadline() {
  asio::steady_timer timer(co_await asio::this_coro::executor, kWebSocketSendDeadline);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

// One message with a deadline; false when it failed or the client was too
// slow to take it.
asio::awaitable<bool> send_or_drop(WebSocketConnection& ws, const std::string& text) {
  // The text is held by reference, so the caller must keep it alive until this await is over.
  auto outcome = co_await util::rt::race(ws.send_text(text), send_deadline());
  // The index follows the argument order of race: 0 is the send with its own result, 1 is the
  // deadline.
  if (outcome.index() == 1) {
    util::log::info(kLogTarget, "dropping a WebSocket client that stopped taking messages");
    co_return false;
  }
  co_return std::get<0>(outcome);
}

// Takes a share of the message instead of a reference, so one text can go to many connections
// without a copy and lives as long as its slowest send.
asio::awaitable<bool> send_or_drop(WebSocketConnection& ws, http::SharedMessage message) {
  auto outcome = co_await util::rt::race(ws.send_shared(std::move(message)), send_deadline());
  if (outcome.index() == 1) {
    util::log::info(kLogTarget, "dropping a WebSocket client that stopped taking messages");
    co_return false;
  }
  co_return std::get<0>(outcome);
}

// Members follow the map's own order. An empty cache gives {}, and `first` puts commas only
// between members. Ids are escaped, so a quote inside one cannot break the JSON.
std::string tag_snapshot_json(const TagCache& cache) {
  return cache.with_read([](const TagCache::Map& values) {
    std::string out;
    out.reserve(128);
    out += '{';
    bool first = true;
    for (const auto& [id, v] : values) {
      if (!first) out += ',';
      first = false;
      records::append_json_string(out, id);
      out += ':';
      out += util::number_text::json_number(v);
    }
    out += '}';
    return out;
  });
}

void register_stream_routes(http::Router& router) {
  router.route("GET", "/api/sse/tags", sse_tags);
  router.route("GET", "/ws/tags", ws_tags);
}

}  // namespace ombrel::tags
