#pragma once
// The first of two operations to finish, the other cancelled: Asio's ||
// operator, run where it is safe.
//
// The operator spawns both racers on the calling coroutine's executor and
// hands the loser its cancellation from the winner's completion. On the
// process's threaded I/O context that completion, the loser's own
// completion and the start of the group run on different threads at once;
// Boost 1.81's parallel group does not guard against that (its cancellation
// handlers and slots are used by one thread while another frees them), and
// a reply landing in the same instant as its time-out crashed the process
// in cancellation_handler::call. On a strand every step of the group runs
// one at a time, which is all it needs. So a race on a strand (each HTTP
// connection has one) runs in place; anywhere else it moves to a strand of
// its own for its duration and resumes the caller on the caller's executor.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <utility>

namespace ombrel::util::rt {

namespace race_detail {

using namespace boost::asio::experimental::awaitable_operators;

template <class A, class B>
using Outcome = decltype(std::declval<boost::asio::awaitable<A>>() || std::declval<boost::asio::awaitable<B>>());

template <class A, class B>
Outcome<A, B> either(boost::asio::awaitable<A> a, boost::asio::awaitable<B> b) {
  return std::move(a) || std::move(b);
}

// Stores what `task` gives: co_spawn hands back only what can be made
// without a value (for its error path), which an outcome holding a socket
// cannot.
template <class T>
boost::asio::awaitable<void> store(std::optional<T>& out, boost::asio::awaitable<T> task) {
  out.emplace(co_await std::move(task));
}

// Whether work on `ex` runs one piece at a time.
inline bool serialised(const boost::asio::any_io_executor& ex) {
  namespace asio = boost::asio;
  using Io = asio::io_context::executor_type;
  using TrackedIo = decltype(asio::prefer(std::declval<Io>(), asio::execution::outstanding_work.tracked));
  return ex.target<asio::strand<Io>>() || ex.target<asio::strand<TrackedIo>>() ||
         ex.target<asio::strand<asio::any_io_executor>>() ||
         ex.target<asio::strand<asio::thread_pool::executor_type>>();
}

}  // namespace race_detail

// As `co_await (a || b)`: a variant whose index names the winner.
template <class A, class B>
auto race(boost::asio::awaitable<A> a, boost::asio::awaitable<B> b) -> race_detail::Outcome<A, B> {
  namespace asio = boost::asio;
  auto ex = co_await asio::this_coro::executor;
  if (race_detail::serialised(ex)) co_return co_await race_detail::either(std::move(a), std::move(b));
  std::optional<typename race_detail::Outcome<A, B>::value_type> outcome;
  co_await asio::co_spawn(asio::make_strand(ex),
                          race_detail::store(outcome, race_detail::either(std::move(a), std::move(b))),
                          asio::use_awaitable);
  co_return std::move(*outcome);
}

}  // namespace ombrel::util::rt
