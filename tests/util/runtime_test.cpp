#include "util/runtime.h"
#include "util/race.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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

// A task on the pool itself calls in place (no thread switch per step, seen
// in the control benchmark), with results and errors as anywhere else; a
// task on a strand of the pool hands the call on, so the strand's other work
// goes on while the call blocks.
TEST(RunBlocking, TasksOnThePoolGetResultsAndErrorsAndStrandsStayFree) {
  auto& pool = ombrel::util::rt::blocking_pool();
  auto on_pool = asio::co_spawn(pool.get_executor(), []() -> asio::awaitable<int> {
    int value = co_await ombrel::util::rt::run_blocking([] { return 42; });
    try {
      co_await ombrel::util::rt::run_blocking([]() -> void { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) { value += 1; }
    co_return value;
  }, asio::use_future);
  EXPECT_EQ(on_pool.get(), 43);

  auto strand = asio::make_strand(pool.get_executor());
  auto on_strand = asio::co_spawn(strand, [strand]() -> asio::awaitable<bool> {
    std::promise<void> other_work_ran;
    auto ran = other_work_ran.get_future();
    asio::post(strand, [&] { other_work_ran.set_value(); });
    // Blocks until the strand's other handler ran: it cannot while the call
    // holds the strand.
    co_return co_await ombrel::util::rt::run_blocking(
        [&] { return ran.wait_for(std::chrono::seconds(10)) == std::future_status::ready; });
  }, asio::use_future);
  EXPECT_TRUE(on_strand.get());
}

// A coroutine handed to the pool runs there and its caller goes on inside
// its own strand, with the result or the error, whether the task waited on
// the pool or ran straight through.
TEST(RunTaskOn, TasksRunOnThePoolAndCallersResumeInTheirStrand) {
  asio::io_context io;
  auto strand = asio::make_strand(io);
  auto& pool = ombrel::util::rt::blocking_pool();
  struct Seen {
    int value = 0;
    bool caught = false, task_on_pool = false, caller_in_strand = false;
  };
  auto task = [](bool wait, bool fail, bool* on_pool) -> asio::awaitable<int> {
    *on_pool = ombrel::util::rt::blocking_pool().get_executor().running_in_this_thread();
    if (wait) {
      asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
      co_await t.async_wait(asio::use_awaitable);
    }
    if (fail) throw std::runtime_error("boom");
    co_return 7;
  };
  for (const bool wait : {false, true})
    for (const bool fail : {false, true}) {
      Seen seen;
      asio::co_spawn(strand, [&]() -> asio::awaitable<void> {
        try {
          auto handed = ombrel::util::rt::run_task_on(pool.get_executor(), task(wait, fail, &seen.task_on_pool));
          seen.value = co_await std::move(handed);
        } catch (const std::runtime_error&) { seen.caught = true; }
        seen.caller_in_strand = strand.running_in_this_thread();
      }, asio::detached);
      std::vector<std::thread> threads;
      for (int i = 0; i < 2; ++i) threads.emplace_back([&] { io.run(); });
      for (auto& t : threads) t.join();
      io.restart();
      SCOPED_TRACE(::testing::Message() << "wait " << wait << " fail " << fail);
      EXPECT_TRUE(seen.task_on_pool);
      EXPECT_TRUE(seen.caller_in_strand);
      EXPECT_EQ(seen.value, fail ? 0 : 7);
      EXPECT_EQ(seen.caught, fail);
    }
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
