#include "util/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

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
