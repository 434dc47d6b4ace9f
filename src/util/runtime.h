#pragma once
// The asynchronous runtime: an io_context served by a few I/O threads, and a
// separate pool for blocking calls (SQLite, serial lines, libcurl, files), so
// blocking work never stalls the I/O threads.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <algorithm>
#include <atomic>
#include <type_traits>

namespace ombrel::util::rt {

// Process-wide pool for blocking calls (created on first use).
boost::asio::thread_pool& blocking_pool();

// Results of run_blocking_on still being handed back. The handing thread
// holds the caller's executor until the hand-off returns, which can be after
// the caller resumed: whoever destroys an io_context whose coroutines made
// blocking calls (a test, when its work is done) waits for none to be left,
// or the last copy of a strand of that context may be released after it.
std::atomic<int>& blocking_handoffs();
void wait_for_blocking_handoffs();

// Runs f() on the blocking pool (run_blocking_on: on the given executor, a
// strand of the pool for work that must run one at a time without holding a
// thread while it waits) and resumes the calling coroutine on its own
// executor with f's result (an exception thrown by f is rethrown here).
//
// Write the lambda inline only when it captures by reference: g++ 12 destroys
// a closure (or aggregate) temporary inside a co_await expression twice when
// its members have destructors, so a shared_ptr captured by value is released
// twice. A closure that owns things is made a named local first and moved in.
template <class Executor, class F>
auto run_blocking_on(Executor ex, F f) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
  namespace asio = boost::asio;
  using R = std::invoke_result_t<F&>;
  auto caller = co_await asio::this_coro::executor;
  std::exception_ptr error;
  if constexpr (std::is_void_v<R>) {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&](auto handler) {
          blocking_handoffs().fetch_add(1);
          asio::post(ex, [&, caller, handler = std::move(handler)]() mutable {
            try { f(); } catch (...) { error = std::current_exception(); }
            {
              // Every copy of the caller's executor ends in here, before the count drops.
              auto home = std::move(caller);
              auto hx = asio::get_associated_executor(handler, home);
              asio::post(hx, std::move(handler));
            }
            blocking_handoffs().fetch_sub(1);
          });
        },
        asio::use_awaitable);
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<R> result;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&](auto handler) {
          blocking_handoffs().fetch_add(1);
          asio::post(ex, [&, caller, handler = std::move(handler)]() mutable {
            try { result.emplace(f()); } catch (...) { error = std::current_exception(); }
            {
              // Every copy of the caller's executor ends in here, before the count drops.
              auto home = std::move(caller);
              auto hx = asio::get_associated_executor(handler, home);
              asio::post(hx, std::move(handler));
            }
            blocking_handoffs().fetch_sub(1);
          });
        },
        asio::use_awaitable);
    if (error) std::rethrow_exception(error);
    co_return std::move(*result);
  }
}

// Whether `ex` is the pool's own executor (not a strand of it): a task
// there may make blocking calls in place.
inline bool is_blocking_pool(const boost::asio::any_io_executor& ex) {
  const auto pool = blocking_pool().get_executor();
  const auto* plain = ex.target<decltype(pool)>();
  return plain && *plain == pool;
}

// A task that runs on the pool itself (spawned there to do a run of blocking
// steps) calls f in place: handing it to another thread of the same pool
// would only add two thread switches, which on a busy machine cost more than
// most of the calls themselves. A task on a strand of the pool still hands f
// on, so the strand is not held while f runs.
template <class F>
auto run_blocking(F f) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  if (is_blocking_pool(co_await boost::asio::this_coro::executor)) {
    if constexpr (std::is_void_v<R>) {
      f();
      co_return;
    } else {
      co_return f();
    }
  }
  auto task = run_blocking_on(blocking_pool().get_executor(), std::move(f));
  co_return co_await std::move(task);
}

// Takes one value from a concurrent channel, waiting at most `limit`; nothing
// when none came or the channel closed. A receive raced against a timer with
// the || operator is cancelled from another operation whenever the timer
// wins: on a concurrent channel that cancellation can be signalled after the
// receive's handler was freed (a use-after-free the sanitizer caught under
// load), and a value handed over in that instant is lost. So this never
// leaves a receive pending: it takes what the channel holds at once and
// otherwise waits in short steps on a timer of its own. `step` bounds the
// extra delay of a value that arrives while it waits.
template <class T, class Channel>
boost::asio::awaitable<std::optional<T>> take_within(Channel& channel, std::chrono::steady_clock::duration limit,
                                                     std::chrono::steady_clock::duration step) {
  namespace asio = boost::asio;
  const auto end = std::chrono::steady_clock::now() + limit;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    std::optional<T> taken;
    channel.try_receive([&](const boost::system::error_code& ec, T value) {
      if (!ec) taken.emplace(std::move(value));
    });
    if (taken || !channel.is_open()) co_return taken;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) co_return std::nullopt;
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(step, end - now));
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

}  // namespace ombrel::util::rt
