#pragma once
// Batches of device work run on a few tasks at once, their results taken in
// batch order: the limiter of the scan; and the pause the scan and the
// polling engine take between their steps.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::bacnet {

inline boost::asio::awaitable<void> pause_for(std::chrono::milliseconds ms) {
  boost::asio::steady_timer t(co_await boost::asio::this_coro::executor);
  t.expires_after(ms);
  co_await t.async_wait(boost::asio::use_awaitable);
}

namespace ordered_detail {
namespace asio = boost::asio;

template <class T>
struct OrderedRun {
  explicit OrderedRun(asio::any_io_executor ex, std::size_t n) : results(n), done(ex, n) {}
  std::vector<std::optional<std::expected<T, std::string>>> results;
  std::atomic<std::size_t> next{0};
  asio::experimental::concurrent_channel<void(boost::system::error_code, std::size_t)> done;
};

template <class T>
asio::awaitable<void> ordered_worker(std::shared_ptr<OrderedRun<T>> run,
                                     std::function<asio::awaitable<T>(std::size_t)> job) {
  for (;;) {
    const std::size_t i = run->next.fetch_add(1);
    if (i >= run->results.size()) co_return;
    try {
      T value = co_await job(i);
      run->results[i].emplace(std::move(value));
    } catch (const std::exception& e) {
      run->results[i].emplace(std::unexpected(fmt::format("task: {}", e.what())));
    }
    run->done.try_send(boost::system::error_code{}, i);
  }
}

}  // namespace ordered_detail

// Runs jobs 0..count-1 on at most `concurrency` tasks and hands each result
// to on_result in job order, as soon as it and every earlier one are in. A
// job that throws yields "task: {what}". The workers own their state, so an
// abandoned caller leaves them to finish on their own.
template <class T>
boost::asio::awaitable<void> run_ordered(std::size_t count, std::size_t concurrency,
                                         std::function<boost::asio::awaitable<T>(std::size_t)> job,
                                  std::function<void(std::size_t, std::expected<T, std::string>&)> on_result) {
  namespace asio = boost::asio;
  using namespace ordered_detail;
  if (count == 0) co_return;
  auto ex = co_await asio::this_coro::executor;
  auto run = std::make_shared<OrderedRun<T>>(ex, count);
  const std::size_t workers = std::min(count, std::max<std::size_t>(concurrency, 1));
  for (std::size_t w = 0; w < workers; ++w) asio::co_spawn(ex, ordered_worker<T>(run, job), asio::detached);
  std::vector<bool> arrived(count, false);
  std::size_t ready = 0;
  for (std::size_t got = 0; got < count; ++got) {
    const std::size_t i = co_await run->done.async_receive(asio::use_awaitable);
    arrived[i] = true;
    while (ready < count && arrived[ready]) {
      on_result(ready, *run->results[ready]);
      ++ready;
    }
  }
}

}  // namespace ombrel::bacnet
