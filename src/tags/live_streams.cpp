#include "tags/live_streams.h"

#include "util/log.h"
#include "records/json_writer.h"
#include "http/router.h"
#include "tags/tag_cache.h"
#include "util/number_text.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace ombrel::server {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using http::EventStream;
using http::Reply;
using http::Request;
using http::WebSocketConnection;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::streams";

// A fixed-rate interval whose first tick completes at once; ticks missed
// while a send was pending complete immediately until the schedule caught up.
class Ticker {
 public:
  explicit Ticker(asio::any_io_executor ex) : timer_(std::move(ex)), next_(std::chrono::steady_clock::now()) {}
  asio::awaitable<void> tick() {
    timer_.expires_at(next_);
    next_ += kSnapshotInterval;
    co_await timer_.async_wait(asio::use_awaitable);
  }
  // When the tick that completed last was due.
  std::chrono::steady_clock::time_point due() const { return next_ - kSnapshotInterval; }

 private:
  asio::steady_timer timer_;
  std::chrono::steady_clock::time_point next_;
};

// Snapshots of one cache, built from the previous one. The table changes
// little between ticks compared with its size, so a member whose id and value
// are the same as at the same place in the previous snapshot is copied from
// that text instead of being escaped and formatted again; the result is the
// text a fresh serialisation gives, byte for byte. A connection whose tick
// was due no later than the moment the latest snapshot was taken sends that
// one as it is (it would have built the same text, or an older one, itself).
// Texts are built outside the slot's lock: no connection waits for another's
// serialisation.
class SharedSnapshot {
 public:
  using Text = std::shared_ptr<const std::string>;
  using Time = std::chrono::steady_clock::time_point;

  static Text for_tick(const TagCacheHandle& cache, Time due) {
    static SharedSnapshot latest;
    return latest.get(cache, due);
  }

 private:
  // Where one member sits in a snapshot text: `"id":value` from begin to
  // end; id_size is the id's length when it was written without escapes,
  // else kEscaped (such members are always written afresh).
  struct Member {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t id_size;
    std::uint64_t bits;
  };
  static constexpr std::uint32_t kEscaped = UINT32_MAX;
  struct Built {
    std::string text;
    std::vector<Member> members;
  };

  Text get(const TagCacheHandle& cache, Time due) {
    std::shared_ptr<const Built> previous;
    {
      std::lock_guard lock(mutex_);
      if (latest_ && same_cache(cache)) {
        if (taken_ >= due) return Text(latest_, &latest_->text);
        previous = latest_;
      }
    }
    const Time taken = std::chrono::steady_clock::now();
    std::shared_ptr<const Built> built;
    try {
      built = cache->with_read([&](const TagCache::Map& values) { return build(values, previous.get()); });
    } catch (...) {
      return std::make_shared<const std::string>("{}");  // the stream goes on
    }
    std::lock_guard lock(mutex_);
    if (!latest_ || taken > taken_ || !same_cache(cache)) {
      cache_ = cache;
      taken_ = taken;
      latest_ = built;
    }
    return Text(built, &built->text);
  }

  static std::shared_ptr<const Built> build(const TagCache::Map& values, const Built* previous) {
    auto built = std::make_shared<Built>();
    std::string& out = built->text;
    out.reserve(previous ? previous->text.size() + 64 : 128);
    built->members.reserve(values.size());
    out += '{';
    std::size_t i = 0;
    for (const auto& [id, v] : values) {
      if (i > 0) out += ',';
      const auto bits = std::bit_cast<std::uint64_t>(v);
      const auto begin = static_cast<std::uint32_t>(out.size());
      const Member* old = previous && i < previous->members.size() ? &previous->members[i] : nullptr;
      if (old && old->bits == bits && old->id_size == id.size() &&
          std::string_view(previous->text).substr(old->begin + 1, old->id_size) == id) {
        out.append(previous->text, old->begin, old->end - old->begin);
        built->members.push_back({begin, static_cast<std::uint32_t>(out.size()), old->id_size, bits});
      } else {
        records::append_json_string(out, id);
        const bool plain = out.size() - begin == id.size() + 2;  // escaping always lengthens
        out += ':';
        out += number_text::json_number(v);
        built->members.push_back({begin, static_cast<std::uint32_t>(out.size()),
                                  plain ? static_cast<std::uint32_t>(id.size()) : kEscaped, bits});
      }
      ++i;
    }
    out += '}';
    if (out.size() >= kEscaped) built->members.clear();  // offsets would not fit: no reuse next time
    return built;
  }

  bool same_cache(const TagCacheHandle& cache) const {
    return !cache_.owner_before(cache) && !cache.owner_before(cache_);
  }

  std::mutex mutex_;
  std::weak_ptr<const TagCache> cache_;
  Time taken_;
  std::shared_ptr<const Built> latest_;
};


asio::awaitable<void> tags_sse_stream(TagCacheHandle cache, EventStream& events) {
  Ticker ticker(co_await asio::this_coro::executor);
  int counter = 0;
  for (;;) {
    co_await ticker.tick();
    bool ok = false;
    if (++counter >= kKeepAliveEvery) {
      counter = 0;
      ok = co_await events.send("ping", "keep-alive");
    } else {
      auto snapshot = SharedSnapshot::for_tick(cache, ticker.due());
      ok = co_await events.send_data(*snapshot);
    }
    if (!ok) co_return;
  }
}





asio::awaitable<void> send_snapshots(TagCacheHandle cache, WebSocketConnection& ws) {
  Ticker ticker(co_await asio::this_coro::executor);
  for (;;) {
    co_await ticker.tick();
    auto snapshot = SharedSnapshot::for_tick(cache, ticker.due());  // lock released before the write
    bool ok = co_await send_or_drop(ws, *snapshot);
    if (!ok) co_return;
  }
}


asio::awaitable<void> tags_ws_session(TagCacheHandle cache, WebSocketConnection& ws) {
  co_await (read_until_closed(ws) || send_snapshots(std::move(cache), ws));
}


asio::awaitable<Reply> sse_tags(Request& req) {
  auto cache = req.tag_cache_handle();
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

asio::awaitable<void> send_deadline() {
  asio::steady_timer timer(co_await asio::this_coro::executor, kWebSocketSendDeadline);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

// One message with a deadline; false when it failed or the client was too
// slow to take it.
asio::awaitable<bool> send_or_drop(WebSocketConnection& ws, const std::string& text) {
  auto outcome = co_await (ws.send_text(text) || send_deadline());
  if (outcome.index() == 1) {
    log::info(kLogTarget, "dropping a WebSocket client that stopped taking messages");
    co_return false;
  }
  co_return std::get<0>(outcome);
}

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
      out += number_text::json_number(v);
    }
    out += '}';
    return out;
  });
}

void register_stream_routes(http::Router& router) {
  router.route("GET", "/api/sse/tags", sse_tags);
  router.route("GET", "/ws/tags", ws_tags);
}

}  // namespace ombrel::server
