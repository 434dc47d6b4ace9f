/*
 * Checks the alarm broadcast across two threads and the tag cache on one. The broadcast test sends
 * from a second thread while a coroutine on the main thread receives; closing the broadcast ends
 * that coroutine and with it io.run(). Each receiver has its own backlog, so one that does not
 * read loses old lists without holding up the other.
 */
#include "alarms/alarm_broadcast.h"
#include "tags/tag_cache.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace asio = boost::asio;
using ombrel::alarms::AlarmBroadcast;

TEST(AlarmBroadcast, EveryReceiverGetsEachListAndALaggingOneKeepsTheNewest) {
  asio::io_context io;
  AlarmBroadcast bc(3);
  auto fast = bc.subscribe(io.get_executor());
  auto slow = bc.subscribe(io.get_executor());
  std::vector<int> fast_seen;
  std::atomic<int> fast_count{0};
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    while (auto m = co_await fast.recv()) {
      fast_seen.push_back(nlohmann::json::parse((*m)->text())[0].get<int>());
      ++fast_count;
    }
  }, asio::detached);
  std::thread sender([&] {
    for (int i = 0; i < 5; ++i) {
      // The wait after each send keeps the fast receiver's backlog below the limit of 3, so it
      // misses nothing.
      bc.send(nlohmann::json::array({i}).dump());
      while (fast_count.load() <= i) std::this_thread::yield();
    }
    bc.close();
  });
  io.run();
  sender.join();
  EXPECT_EQ(fast_seen, (std::vector<int>{0, 1, 2, 3, 4}));
  std::vector<int> slow_seen;
  while (auto m = slow.try_recv()) slow_seen.push_back(nlohmann::json::parse((*m)->text())[0].get<int>());
  // Five lists went into room for three: 0 and 1 were dropped, and the rest can still be read
  // after the close.
  EXPECT_EQ(slow_seen, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(slow.take_lagged(), 2u);
}

TEST(AlarmBroadcast, DroppedReceiversAreForgotten) {
  asio::io_context io;
  AlarmBroadcast bc;
  {
    auto r = bc.subscribe(io.get_executor());
    EXPECT_EQ(bc.send("[]"), 1u);
  }
  EXPECT_EQ(bc.send("[]"), 0u);
  EXPECT_EQ(bc.receiver_count(), 0u);
}

TEST(TagCache, SnapshotIsOrderedAndEraseReportsWhatWasThere) {
  ombrel::tags::TagCache cache;
  cache.set_many({{"b", 2.0}, {"a", 1.0}});
  cache.set("c", 3.5);
  auto snap = cache.snapshot();
  ASSERT_EQ(snap.size(), 3u);
  EXPECT_EQ(snap.begin()->first, "a");
  // Only keys that were present count, so "zz" adds nothing.
  EXPECT_EQ(cache.erase({"a", "zz"}), 1u);
  EXPECT_FALSE(cache.get("a"));
  EXPECT_EQ(cache.get("c"), 3.5);
}
