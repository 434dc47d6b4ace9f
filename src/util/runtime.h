#pragma once
// The asynchronous runtime: an io_context served by a few I/O threads, and a
// separate pool for blocking calls (SQLite, serial lines, libcurl, files), so
// blocking work never stalls the I/O threads.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <type_traits>

namespace ombrel::rt {

// Process-wide pool for blocking calls (created on first use).
boost::asio::thread_pool& blocking_pool();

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
          asio::post(ex, [&, caller, handler = std::move(handler)]() mutable {
            try { f(); } catch (...) { error = std::current_exception(); }
            auto hx = asio::get_associated_executor(handler, caller);
            asio::post(hx, std::move(handler));
          });
        },
        asio::use_awaitable);
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<R> result;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&](auto handler) {
          asio::post(ex, [&, caller, handler = std::move(handler)]() mutable {
            try { result.emplace(f()); } catch (...) { error = std::current_exception(); }
            auto hx = asio::get_associated_executor(handler, caller);
            asio::post(hx, std::move(handler));
          });
        },
        asio::use_awaitable);
    if (error) std::rethrow_exception(error);
    co_return std::move(*result);
  }
}

template <class F>
auto run_blocking(F f) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
  return run_blocking_on(blocking_pool().get_executor(), std::move(f));
}

}  // namespace ombrel::rt
