// The tag snapshot feed makes each snapshot a little ahead of its tick; what
// a connection gets at the tick must still be the cache as it is at the tick
// (a value written just before it included), and a tick at which nothing
// moved (values rewritten unchanged, an id that needs escaping among them)
// hands out the very same message, so its encodings are not made again;
// a snapshot made from the previous one is what a fresh serialisation gives.
#include "tags/live_streams.h"
#include "tags/snapshot_feed.h"
#include "tags/tag_cache.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrel::tags {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Received {
  Clock::time_point at;
  http::SharedMessage message;
};

struct Inbox {
  std::mutex mutex;
  std::vector<Received> messages;

  // The first message that arrived at or after `due`.
  http::SharedMessage first_since(Clock::time_point due) {
    std::lock_guard lock(mutex);
    for (const auto& r : messages)
      if (r.at >= due) return r.message;
    return nullptr;
  }
};

asio::awaitable<void> subscriber(tags::TagCacheHandle cache, Inbox& inbox) {
  tags::SnapshotSubscription feed(tags::snapshot_feed(cache), co_await asio::this_coro::executor, 15);
  for (;;) {
    auto message = co_await feed.next();
    if (!message) co_return;
    std::lock_guard lock(inbox.mutex);
    inbox.messages.push_back({Clock::now(), std::move(message)});
  }
}

TEST(SnapshotFeed, TickCarriesTheValuesAtTheTickAndReusesAnUnchangedSnapshot) {
  auto cache = std::make_shared<tags::TagCache>();
  const std::vector<std::pair<std::string, double>> steady{{"plain", 1.0}, {"quo\"ted", 2.0}};
  cache->set_many(steady);
  Inbox inbox;
  asio::io_context ioc;
  asio::co_spawn(ioc, subscriber(cache, inbox), asio::detached);
  std::thread runner([&] { ioc.run(); });

  // Writes `write` 2 ms before a tick and returns that tick's snapshot; a
  // round whose write was held up past the tick is run again.
  auto just_before_a_tick = [&](auto write) -> std::pair<http::SharedMessage, http::SharedMessage> {
    for (int attempt = 0; attempt < 10; ++attempt) {
      const auto due = tags::next_snapshot_tick(Clock::now() + std::chrono::milliseconds(100));
      std::this_thread::sleep_until(due - std::chrono::milliseconds(2));
      write();
      const bool in_time = Clock::now() < due;
      std::this_thread::sleep_until(due + std::chrono::milliseconds(200));
      if (in_time) return {inbox.first_since(due - tags::kSnapshotInterval), inbox.first_since(due)};
    }
    ADD_FAILURE() << "no write landed before its tick";
    return {};
  };

  for (double value : {10.5, -3.25}) {
    SCOPED_TRACE(value);
    auto [before, at_tick] = just_before_a_tick([&] { cache->set("plain", value); });
    ASSERT_NE(at_tick, nullptr);
    const auto snapshot = json::parse(at_tick->text());
    EXPECT_EQ(snapshot["plain"], value);
    EXPECT_EQ(snapshot["quo\"ted"], 2.0);
  }

  auto [before, at_tick] = just_before_a_tick([&] { cache->set_many({{"quo\"ted", 2.0}, {"plain", -3.25}}); });
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(at_tick, before);

  // Whatever moved just before a tick, its text is byte for byte a fresh
  // serialisation of the cache: values that grow and shrink, scattered over
  // the table, at an id that needs escaping, ids added and removed.
  std::vector<std::pair<std::string, double>> many;
  for (int i = 0; i < 50; ++i) many.emplace_back("t" + std::to_string(i), i + 0.25);
  cache->set_many(many);
  const std::vector<std::pair<const char*, std::function<void()>>> moves{
      {"escaped id", [&] { cache->set("quo\"ted", -0.000001); }},
      {"scattered", [&] { cache->set_many({{"t3", 1e21}, {"t4", 7.0}, {"t40", 0.5}, {"t49", -12345.678}}); }},
      {"id added", [&] { cache->set("added", 4.0); }},
      {"after the addition", [&] { cache->set_many({{"t3", 2.0}, {"added", 5.5}}); }},
      {"id removed", [&] { cache->erase({"t4"}); }},
      {"no number", [&] { cache->set("t0", std::numeric_limits<double>::infinity()); }},
      {"a number again", [&] { cache->set_many({{"t0", 3.5}, {"t1", 1e-7}}); }},
  };
  for (const auto& [what, move] : moves) {
    SCOPED_TRACE(what);
    const auto moved = just_before_a_tick(move).second;
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->text(), tags::tag_snapshot_json(*cache));
  }

  ioc.stop();
  runner.join();
}

}  // namespace
}  // namespace ombrel::tags
