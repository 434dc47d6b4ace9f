#pragma once
// The shared handle of the current project's pool. Every database user of the
// shared pool goes through a read guard; a project switch replaces the pool
// under the write side. The lock is writer-fair: once a swap waits, readers
// that arrive later queue behind it and then see the new pool, while readers
// already in flight finish first. (A task that holds a guard and asks for a
// second one while a swap waits would wait forever: take one guard per task.)
#include "database/pool.h"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace ombrel::database {

namespace detail {
struct SwapState;
}

// Read access to the current pool; released when the guard is destroyed (on
// any thread). Keep it only around the database work, never across waits on
// other things.
class PoolReadGuard {
 public:
  PoolReadGuard() = default;
  PoolReadGuard(PoolReadGuard&& other) noexcept = default;
  PoolReadGuard& operator=(PoolReadGuard&& other) noexcept;
  PoolReadGuard(const PoolReadGuard&) = delete;
  PoolReadGuard& operator=(const PoolReadGuard&) = delete;
  ~PoolReadGuard();

  const Pool& pool() const;
  const Pool& operator*() const { return pool(); }
  const Pool* operator->() const { return &pool(); }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend struct detail::SwapState;
  explicit PoolReadGuard(std::shared_ptr<detail::SwapState> s) : state_(std::move(s)) {}
  void release();
  std::shared_ptr<detail::SwapState> state_;
};

// Cheap to copy; copies share the lock and the pool, so a swap is seen by all.
class SwappableDbPool {
 public:
  explicit SwappableDbPool(Pool pool);

  // Waits for read access (behind any queued swap).
  boost::asio::awaitable<PoolReadGuard> read() const;
  // The same for plain threads: blocks the calling thread.
  PoolReadGuard read_blocking() const;

  // Waits until the readers in flight are done, replaces the pool and lets
  // the queued readers go on with the new one. The old pool closes when its
  // last holder lets it go.
  boost::asio::awaitable<void> swap(Pool new_pool) const;
  void swap_blocking(Pool new_pool) const;

 private:
  std::shared_ptr<detail::SwapState> state_;
};

// The one accessor of the shared pool for handlers, engines and commands.
inline boost::asio::awaitable<PoolReadGuard> get_pool(const SwappableDbPool& swappable) {
  return swappable.read();
}

}  // namespace ombrel::database
