#pragma once
// The asynchronous runtime: an io_context served by a few I/O threads, and a
// separate pool for blocking calls (SQLite, serial lines, libcurl, files), so
// blocking work never stalls the I/O threads.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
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
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace ombrel::util::rt {

// Process-wide pool for blocking calls (created on first use).
boost::asio::thread_pool& blocking_pool();

// Threads that serve network connections, each running an io_context of its
// own. One io_context run by several threads makes every step of every
// connection take the reactor's lock, and a ready socket wakes threads that
// then find nothing to do; a connection kept on one thread's own context
// does its reads, writes and hand-offs without either. Connections are
// dealt out in turn.
class ConnectionThreads {
 public:
  explicit ConnectionThreads(unsigned count);
  // Stops and joins.
  ~ConnectionThreads();
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  boost::asio::io_context& next();
  // Ends the threads once their current handlers return; what is still
  // queued is destroyed with the contexts. Safe from any thread but these.
  void stop_and_join();

 private:
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<Guard> guards_;
  std::vector<std::thread> threads_;
  std::atomic<unsigned> next_{0};
};

// How many connection threads a process runs: a few, since connections
// mostly wait and their blocking work goes to the pool.
unsigned connection_thread_count();

// The process's connection threads, installed by whoever runs the process
// (its start-up, a benchmark): HTTP servers serve their connections there.
// Without them a server keeps its connections on strands of the io_context
// it was given. Whoever installs them keeps them alive (and installed)
// until every server and the io_contexts of their listeners are gone.
ConnectionThreads* connection_threads();
void install_connection_threads(ConnectionThreads* threads);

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

// Runs the coroutine `task` on `ex` (the blocking pool, say) and resumes the
// caller on its own executor with the result: one thread switch there and
// one back. co_await co_spawn(ex, task) alone costs a third when the task
// never waits (its steps all run in place): the spawn posts it once more on
// `ex` before it hands the result back, and each switch is a thread's
// wake-up. Here the task's last step moves it to the caller's executor, where
// the spawn then hands the result over in place. An exception the task
// throws is rethrown to the caller.
template <class T, class Executor>
boost::asio::awaitable<T> run_task_on(Executor ex, boost::asio::awaitable<T> task) {
  namespace asio = boost::asio;
  auto caller = co_await asio::this_coro::executor;
  // An error comes home too, so nothing of the caller's executor is left to
  // release on the other side once the caller goes on.
  auto hop = [](asio::awaitable<T> inner, asio::any_io_executor home) -> asio::awaitable<T> {
    std::optional<T> result;
    std::exception_ptr error;
    try {
      result.emplace(co_await std::move(inner));
    } catch (...) {
      error = std::current_exception();
    }
    co_await asio::dispatch(asio::bind_executor(home, asio::use_awaitable));
    if (error) std::rethrow_exception(error);
    co_return std::move(*result);
  };
  auto spawned = asio::co_spawn(ex, hop(std::move(task), std::move(caller)), asio::use_awaitable);
  co_return co_await std::move(spawned);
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
