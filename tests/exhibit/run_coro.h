#pragma once
// Runs coroutines of the exhibit and AI bodies to their end on a private
// io_context, one or several at once.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <utility>
#include <vector>

namespace ombrel::test {

template <class T>
T run_coro(boost::asio::awaitable<T> a) {
  boost::asio::io_context io;
  auto f = boost::asio::co_spawn(io, std::move(a), boost::asio::use_future);
  io.run();
  return f.get();
}

// All of them concurrently on one thread; results in the given order.
template <class T>
std::vector<T> run_all(std::vector<boost::asio::awaitable<T>> list) {
  boost::asio::io_context io;
  std::vector<std::future<T>> futures;
  for (auto& a : list) futures.push_back(boost::asio::co_spawn(io, std::move(a), boost::asio::use_future));
  io.run();
  std::vector<T> out;
  for (auto& f : futures) out.push_back(f.get());
  return out;
}

}  // namespace ombrel::test
