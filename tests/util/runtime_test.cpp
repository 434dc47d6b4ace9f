#include "util/runtime.h"
#include "util/race.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace asio = boost::asio;

TEST(RunBlocking, ResultsAndErrorsComeBackOnTheCallersThread) {
  asio::io_context io;
  std::thread::id io_thread, work_thread, resumed_thread;
  int value = 0;
  bool caught = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    io_thread = std::this_thread::get_id();
    value = co_await ombrel::util::rt::run_blocking([&] { work_thread = std::this_thread::get_id(); return 42; });
    resumed_thread = std::this_thread::get_id();
    try {
      co_await ombrel::util::rt::run_blocking([]() -> void { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) { caught = true; }
  }, asio::detached);
  io.run();
  EXPECT_EQ(value, 42);
  EXPECT_NE(work_thread, io_thread);
  EXPECT_EQ(resumed_thread, io_thread);
  EXPECT_TRUE(caught);
}

namespace {

asio::awaitable<int> after(std::chrono::microseconds d, int value) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
  co_return value;
}

}  // namespace

// Racers that finish within microseconds of each other, on a context served
// by eight threads, from coroutines on its plain executor and on strands,
// with races inside the losing side of other races (how the streams send
// with a deadline while a read may end them). The || operator alone crashes
// here within a second (its group's cancellation used on one thread while
// freed on another); a race must come through every round, its outcome
// naming a winner that really finished first.
TEST(Race, NearlySimultaneousRacersOnManyThreads) {
  asio::io_context io;
  std::atomic<long> rounds{0}, wrong{0};
  auto jitter = [] {
    thread_local std::minstd_rand random(std::random_device{}());
    return std::chrono::microseconds(random() % 40);
  };
  auto sender = [&]() -> asio::awaitable<int> {
    for (;;) {
      auto outcome = co_await ombrel::util::rt::race(after(jitter(), 1), after(jitter(), 2));
      if (std::visit([](int v) { return v; }, outcome) != static_cast<int>(outcome.index()) + 1) ++wrong;
      ++rounds;
    }
  };
  auto sessions = [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 300; ++i) co_await ombrel::util::rt::race(after(jitter() * 10, 0), sender());
  };
  for (int k = 0; k < 16; ++k) {
    asio::any_io_executor ex = k % 2 ? asio::any_io_executor(asio::make_strand(io)) : io.get_executor();
    asio::co_spawn(ex, sessions, asio::detached);
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { io.run(); });
  for (auto& t : threads) t.join();
  EXPECT_GT(rounds.load(), 1000);
  EXPECT_EQ(wrong.load(), 0);
}
