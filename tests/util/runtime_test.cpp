#include "util/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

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
