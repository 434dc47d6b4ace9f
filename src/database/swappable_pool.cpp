#include "database/swappable_pool.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace asio = boost::asio;

namespace ombrel::database {
namespace detail {

// Write access; released when destroyed.
class PoolWriteGuard {
 public:
  PoolWriteGuard() = default;
  explicit PoolWriteGuard(std::shared_ptr<SwapState> s) : state_(std::move(s)) {}
  PoolWriteGuard(PoolWriteGuard&&) noexcept = default;
  PoolWriteGuard& operator=(PoolWriteGuard&&) = delete;
  ~PoolWriteGuard();
  SwapState* state() const { return state_.get(); }

 private:
  std::shared_ptr<SwapState> state_;
};

// A queued request; called (outside the mutex) once it holds the lock.
using Grant = std::move_only_function<void(std::shared_ptr<SwapState>)>;

struct SwapState {
  explicit SwapState(Pool p) : pool(std::move(p)) {}

  std::mutex mutex;
  Pool pool;  // read under a read permit, replaced only under the write permit
  std::size_t readers = 0;
  bool writer = false;
  struct Waiter {
    bool writer;
    Grant grant;
  };
  // Readers queue only behind a writer, so the front decides who goes next.
  std::deque<Waiter> queue;

  static PoolReadGuard adopt_read(std::shared_ptr<SwapState> s) { return PoolReadGuard(std::move(s)); }

  // Caller holds the mutex; the lock is free. Hands it to the next writer or
  // to the run of readers at the front.
  std::vector<Grant> next_locked() {
    std::vector<Grant> out;
    if (queue.empty()) return out;
    if (queue.front().writer) {
      writer = true;
      out.push_back(std::move(queue.front().grant));
      queue.pop_front();
      return out;
    }
    while (!queue.empty() && !queue.front().writer) {
      ++readers;
      out.push_back(std::move(queue.front().grant));
      queue.pop_front();
    }
    return out;
  }

  static void run(const std::shared_ptr<SwapState>& s, std::vector<Grant> grants) {
    for (auto& g : grants) g(s);
  }

  static void lock_shared(const std::shared_ptr<SwapState>& s, Grant grant) {
    {
      std::lock_guard lock(s->mutex);
      if (s->writer || !s->queue.empty()) {
        s->queue.push_back(Waiter{false, std::move(grant)});
        return;
      }
      ++s->readers;
    }
    grant(s);
  }

  // The read permit at once, or false when a swap holds or waits for the lock.
  static bool try_lock_shared(const std::shared_ptr<SwapState>& s) {
    std::lock_guard lock(s->mutex);
    if (s->writer || !s->queue.empty()) return false;
    ++s->readers;
    return true;
  }

  static void lock_exclusive(const std::shared_ptr<SwapState>& s, Grant grant) {
    {
      std::lock_guard lock(s->mutex);
      if (s->writer || s->readers > 0 || !s->queue.empty()) {
        s->queue.push_back(Waiter{true, std::move(grant)});
        return;
      }
      s->writer = true;
    }
    grant(s);
  }

  static void unlock_shared(const std::shared_ptr<SwapState>& s) {
    std::vector<Grant> grants;
    {
      std::lock_guard lock(s->mutex);
      --s->readers;
      if (s->readers == 0 && !s->writer) grants = s->next_locked();
    }
    run(s, std::move(grants));
  }

  static void unlock_exclusive(const std::shared_ptr<SwapState>& s) {
    std::vector<Grant> grants;
    {
      std::lock_guard lock(s->mutex);
      s->writer = false;
      grants = s->next_locked();
    }
    run(s, std::move(grants));
  }
};

PoolWriteGuard::~PoolWriteGuard() {
  if (state_) SwapState::unlock_exclusive(state_);
}

namespace {

// Completes an awaiting coroutine on its own executor. If that executor never
// runs the handler (it was stopped), destroying the wrapper releases the
// guard, so the lock is not leaked.
template <class Guard>
void deliver(const asio::any_io_executor& ex, asio::any_completion_handler<void(Guard)> handler, Guard guard) {
  asio::post(ex, asio::append(std::move(handler), std::move(guard)));
}

}  // namespace
}  // namespace detail

using detail::SwapState;

// ---- PoolReadGuard ----

PoolReadGuard& PoolReadGuard::operator=(PoolReadGuard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

PoolReadGuard::~PoolReadGuard() { release(); }

void PoolReadGuard::release() {
  if (auto s = std::move(state_)) SwapState::unlock_shared(s);
}

const Pool& PoolReadGuard::pool() const { return state_->pool; }

// ---- SwappableDbPool ----

SwappableDbPool::SwappableDbPool(Pool pool) : state_(std::make_shared<SwapState>(std::move(pool))) {}

// The initiations below capture nothing: g++ 12 destroys a closure with
// non-trivial captures twice when it is a temporary inside a co_await
// expression, so the state travels as an argument of async_initiate instead.
struct ReadInitiation {
  template <class Handler>
  void operator()(Handler handler, std::shared_ptr<SwapState> s) const {
    asio::any_io_executor ex = asio::get_associated_executor(handler);
    asio::any_completion_handler<void(PoolReadGuard)> h(std::move(handler));
    SwapState::lock_shared(s, [ex, h = std::move(h)](std::shared_ptr<SwapState> st) mutable {
      detail::deliver(ex, std::move(h), SwapState::adopt_read(std::move(st)));
    });
  }
};

struct WriteInitiation {
  template <class Handler>
  void operator()(Handler handler, std::shared_ptr<SwapState> s) const {
    asio::any_io_executor ex = asio::get_associated_executor(handler);
    asio::any_completion_handler<void(detail::PoolWriteGuard)> h(std::move(handler));
    SwapState::lock_exclusive(s, [ex, h = std::move(h)](std::shared_ptr<SwapState> st) mutable {
      detail::deliver(ex, std::move(h), detail::PoolWriteGuard(std::move(st)));
    });
  }
};

asio::awaitable<PoolReadGuard> SwappableDbPool::read() const {
  const std::shared_ptr<SwapState>& s = state_;
  // With no swap held or queued (all but a project switch) the permit is
  // taken here: going round the caller's executor for it would cost a thread
  // switch per database step.
  if (SwapState::try_lock_shared(s)) co_return SwapState::adopt_read(s);
  PoolReadGuard guard =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(PoolReadGuard)>(ReadInitiation{}, asio::use_awaitable, s);
  co_return guard;
}

PoolReadGuard SwappableDbPool::read_blocking() const {
  std::promise<PoolReadGuard> promise;
  auto future = promise.get_future();
  SwapState::lock_shared(state_, [p = std::move(promise)](std::shared_ptr<SwapState> st) mutable {
    p.set_value(SwapState::adopt_read(std::move(st)));
  });
  return future.get();
}

asio::awaitable<void> SwappableDbPool::swap(Pool new_pool) const {
  auto s = state_;
  std::optional<Pool> old;  // dropped after the write permit is released
  {
    detail::PoolWriteGuard guard = co_await asio::async_initiate<decltype(asio::use_awaitable), void(detail::PoolWriteGuard)>(
        WriteInitiation{}, asio::use_awaitable, s);
    old.emplace(std::exchange(s->pool, std::move(new_pool)));
  }
}

void SwappableDbPool::swap_blocking(Pool new_pool) const {
  std::promise<detail::PoolWriteGuard> promise;
  auto future = promise.get_future();
  SwapState::lock_exclusive(state_, [p = std::move(promise)](std::shared_ptr<SwapState> st) mutable {
    p.set_value(detail::PoolWriteGuard(std::move(st)));
  });
  std::optional<Pool> old;
  {
    detail::PoolWriteGuard guard = future.get();
    old.emplace(std::exchange(state_->pool, std::move(new_pool)));
  }
}

}  // namespace ombrel::database
