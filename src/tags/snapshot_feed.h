#pragma once
// One snapshot of a tag cache per tick for all of its live streams: a single
// producer builds the text every 500 ms (from the previous one, copying what
// did not change) and hands the same shared message to every connection, so
// the cost of a tick grows with tags plus clients, not tags times clients.
#include "http/streams.h"
#include "tags/tag_cache.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

namespace ombrel::tags {

class SnapshotFeed;

// One connection's place on a feed. Lives in (and is used from) the
// connection's own coroutine.
class SnapshotSubscription {
 public:
  // deflate_bits: the connection's negotiated compression window (0: none;
  // kNoFrames for an event stream), so the producer encodes each snapshot
  // once for all such connections, ahead of their sends.
  static constexpr int kNoFrames = -1;
  SnapshotSubscription(std::shared_ptr<SnapshotFeed> feed, boost::asio::any_io_executor executor, int deflate_bits);
  // The first call answers at once with a fresh snapshot; later calls wait
  // for the next tick's snapshot (the newest one when the connection fell
  // behind). Null when the waiting was cancelled.
  boost::asio::awaitable<http::SharedMessage> next();

 private:
  friend class SnapshotFeed;
  struct Slot {
    explicit Slot(boost::asio::any_io_executor ex) : executor(ex), wake(ex, boost::asio::steady_timer::time_point::max()) {}
    boost::asio::any_io_executor executor;
    boost::asio::steady_timer wake;
    // Touched only on the connection's executor.
    http::SharedMessage pending;
    int deflate_bits = 0;
  };
  std::shared_ptr<SnapshotFeed> feed_;
  std::shared_ptr<Slot> slot_;
  std::chrono::steady_clock::time_point since_;
  bool started_ = false;
};

// The feed of one cache; one per cache while any stream is open.
std::shared_ptr<SnapshotFeed> snapshot_feed(const TagCacheHandle& cache);

// The ticks of every feed fall on multiples of the interval of the steady
// clock, so every client of every stream gets its snapshot at the same moments.
std::chrono::steady_clock::time_point next_snapshot_tick(std::chrono::steady_clock::time_point after);

}  // namespace ombrel::tags
