#include "tags/snapshot_feed.h"

#include "records/json_writer.h"
#include "tags/live_streams.h"
#include "util/log.h"
#include "util/number_text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::tags {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {
constexpr std::string_view kLogTarget = "ombrel_lib::server::streams";
}

Clock::time_point next_snapshot_tick(Clock::time_point after) {
  const auto since_epoch = after.time_since_epoch();
  const auto ticks = since_epoch / kSnapshotInterval + 1;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(ticks * kSnapshotInterval));
}

class SnapshotFeed {
 public:
  using Slot = SnapshotSubscription::Slot;

  explicit SnapshotFeed(TagCacheHandle cache) : cache_(std::move(cache)) {}
  const TagCacheHandle& cache() const { return cache_; }

  // Adds a connection; the first one (after a pause without any) starts the
  // producer on its executor.
  static void join(const std::shared_ptr<SnapshotFeed>& self, const std::shared_ptr<Slot>& slot) {
    bool start = false;
    {
      std::lock_guard lock(self->mutex_);
      self->slots_.push_back(slot);
      start = !std::exchange(self->running_, true);
    }
    if (!start) return;
    asio::co_spawn(slot->executor, produce(self), [self](std::exception_ptr failure) {
      if (!failure) return;
      // The next connection to join starts a new producer.
      util::log::error(kLogTarget, "tag snapshot producer stopped by an error");
      std::lock_guard lock(self->mutex_);
      self->running_ = false;
    });
  }

  // The latest snapshot when it was taken at or after `since`, else a new one.
  http::SharedMessage snapshot_since(Clock::time_point since) {
    std::lock_guard lock(build_mutex_);
    if (latest_ && latest_taken_ >= since) return latest_->message;
    const auto taken = Clock::now();
    std::shared_ptr<const Built> built;
    std::uint64_t generation = 0;
    std::uint64_t layout = 0;
    try {
      // While no id came or went since the last snapshot, the values alone
      // are copied under the cache's lock and the text is made after it:
      // writers (the ingest among them) wait for a walk over the values, not
      // for a whole text.
      bits_.clear();
      built = cache_->with_read([&](const TagCache::Map& values) -> std::shared_ptr<const Built> {
        generation = cache_->generation();
        layout = cache_->layout();
        // Nothing written since the last snapshot: it still stands,
        // compressed forms and all.
        if (latest_ && generation == latest_generation_) return latest_;
        if (latest_ && layout == latest_layout_ && values.size() == latest_->members.size()) {
          bits_.reserve(values.size());
          for (const auto& [id, v] : values) bits_.push_back(std::bit_cast<std::uint64_t>(v));
          return nullptr;
        }
        // Written but nothing moved (a bulk rewrite of the same values).
        if (latest_ && unchanged(values, *latest_)) return latest_;
        return build(values, latest_.get());
      });
      if (!built) {
        auto moved = revalue(*latest_, bits_);
        built = moved ? std::move(moved) : latest_;
      }
    } catch (const std::exception& e) {
      util::log::warn(kLogTarget, "tag snapshot failed: {}", e.what());
      return std::make_shared<const http::SharedText>("{}");  // the stream goes on
    }
    latest_ = built;
    latest_taken_ = taken;
    latest_generation_ = generation;
    latest_layout_ = layout;
    return built->message;
  }

 private:
  // Where one member sits in a snapshot text: `"id":value` from begin to
  // end; id_size is the id's length when it was written without escapes,
  // else kEscaped (such members are always written afresh).
  struct Member {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t id_size;
    std::uint64_t bits;
  };
  static constexpr std::uint32_t kEscaped = UINT32_MAX;
  struct Built {
    http::SharedMessage message;
    std::vector<Member> members;
  };

  // The table changes little between ticks compared with its size, so a
  // member whose id and value are the same as at the same place in the
  // previous snapshot is copied from that text instead of being escaped and
  // formatted again; the result is the text a fresh serialisation gives,
  // byte for byte.
  static std::shared_ptr<const Built> build(const TagCache::Map& values, const Built* previous) {
    auto built = std::make_shared<Built>();
    const std::string* before = previous ? &previous->message->text() : nullptr;
    std::string out;
    out.reserve(before ? before->size() + 64 : 128);
    built->members.reserve(values.size());
    out += '{';
    std::size_t i = 0;
    for (const auto& [id, v] : values) {
      if (i > 0) out += ',';
      const auto bits = std::bit_cast<std::uint64_t>(v);
      const auto begin = static_cast<std::uint32_t>(out.size());
      const Member* old = previous && i < previous->members.size() ? &previous->members[i] : nullptr;
      if (old && old->bits == bits && old->id_size == id.size() &&
          std::string_view(*before).substr(old->begin + 1, old->id_size) == id) {
        out.append(*before, old->begin, old->end - old->begin);
        built->members.push_back({begin, static_cast<std::uint32_t>(out.size()), old->id_size, bits});
      } else {
        records::append_json_string(out, id);
        const bool plain = out.size() - begin == id.size() + 2;  // escaping always lengthens
        out += ':';
        out += util::number_text::json_number(v);
        built->members.push_back({begin, static_cast<std::uint32_t>(out.size()),
                                  plain ? static_cast<std::uint32_t>(id.size()) : kEscaped, bits});
      }
      ++i;
    }
    out += '}';
    if (out.size() >= kEscaped) built->members.clear();  // offsets would not fit: no reuse next time
    built->message = std::make_shared<const http::SharedText>(std::move(out));
    return built;
  }

  // What build() makes of the same ids in the same order with the values
  // `bits`, from the previous snapshot alone: each member's id text is kept
  // (the value after the last ':' of a member is a number, which has none),
  // and runs of members whose value did not move are copied whole. Null
  // when no value moved: the previous snapshot stands, encodings and all.
  static std::shared_ptr<const Built> revalue(const Built& previous, const std::vector<std::uint64_t>& bits) {
    const auto& members = previous.members;
    std::size_t i = 0;
    while (i < members.size() && members[i].bits == bits[i]) ++i;
    if (i == members.size()) return nullptr;
    const std::string_view before = previous.message->text();
    auto built = std::make_shared<Built>();
    built->members.reserve(members.size());
    std::string out;
    out.reserve(before.size() + 64);
    std::size_t copied = 0;  // `before` is in `out` up to here, shifted by out.size() - copied
    for (i = 0; i < members.size(); ++i) {
      const Member& m = members[i];
      if (m.bits == bits[i]) {
        // Lands where the run it belongs to is appended, right after `out`.
        const auto shift = static_cast<std::int64_t>(out.size()) - static_cast<std::int64_t>(copied);
        built->members.push_back({static_cast<std::uint32_t>(m.begin + shift),
                                  static_cast<std::uint32_t>(m.end + shift), m.id_size, m.bits});
        continue;
      }
      out.append(before.substr(copied, m.begin - copied));
      const auto colon = before.substr(m.begin, m.end - m.begin).rfind(':');
      const auto begin = static_cast<std::uint32_t>(out.size());
      out.append(before.substr(m.begin, colon + 1));
      out += util::number_text::json_number(std::bit_cast<double>(bits[i]));
      built->members.push_back({begin, static_cast<std::uint32_t>(out.size()), m.id_size, bits[i]});
      copied = m.end;
    }
    out.append(before.substr(copied));
    if (out.size() >= kEscaped) built->members.clear();  // offsets would not fit: no reuse next time
    built->message = std::make_shared<const http::SharedText>(std::move(out));
    return built;
  }

  // Whether `built` is what build() would make of `values` now: every
  // member in the same place with the same id and the same value bits.
  // Reads no more than the ids and values, so it is far cheaper than a build.
  static bool unchanged(const TagCache::Map& values, const Built& built) {
    if (values.size() != built.members.size()) return false;
    const std::string_view text = built.message->text();
    std::string escaped;
    std::size_t i = 0;
    for (const auto& [id, v] : values) {
      const Member& m = built.members[i++];
      if (m.bits != std::bit_cast<std::uint64_t>(v)) return false;
      if (m.id_size != kEscaped) {
        if (m.id_size != id.size() || text.substr(m.begin + 1, m.id_size) != id) return false;
        continue;
      }
      escaped.clear();
      records::append_json_string(escaped, id);
      if (text.substr(m.begin, escaped.size() + 1) != escaped + ':') return false;
    }
    return true;
  }

  // The WebSocket frames the connections take: [0] plain, [bits] compressed
  // with a window of 2^bits.
  using FrameKinds = std::array<bool, 16>;
  static void add_kind(FrameKinds& kinds, const Slot& slot) {
    if (slot.deflate_bits >= 0 && slot.deflate_bits < 16) kinds[static_cast<std::size_t>(slot.deflate_bits)] = true;
  }
  FrameKinds frame_kinds() {
    FrameKinds kinds{};
    std::lock_guard lock(mutex_);
    for (const auto& weak : slots_)
      if (auto slot = weak.lock()) add_kind(kinds, *slot);
    return kinds;
  }

  // Every frame made once here for all the connections that take it.
  static void encode(const http::SharedMessage& message, const FrameKinds& kinds) {
    for (int bits = 0; bits < 16; ++bits)
      if (kinds[static_cast<std::size_t>(bits)]) message->websocket_frame(bits);
  }

  // One snapshot per tick while any connection is on the feed; ends at the
  // first tick that finds none.
  //
  // Building and compressing a large table takes milliseconds that every
  // client would wait for, so both are done a little ahead of the tick, the
  // lead following how long they took; at the tick itself the snapshot is
  // only checked against the cache, and made afresh if any value moved in
  // between. What goes out is always the values as they are at the tick.
  static asio::awaitable<void> produce(std::shared_ptr<SnapshotFeed> self) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto due = next_snapshot_tick(Clock::now());
    std::vector<std::shared_ptr<Slot>> live;
    Clock::duration lead = kFirstLead;
    std::size_t first = 0;
    for (;;) {
      if (const auto ahead = due - lead; Clock::now() < ahead) {
        timer.expires_at(ahead);
        auto [ec] = co_await timer.async_wait(use_tuple);
        if (ec) {
          std::lock_guard lock(self->mutex_);
          self->running_ = false;
          co_return;
        }
        const auto started = Clock::now();
        encode(self->snapshot_since(ahead), self->frame_kinds());
        const auto took = Clock::now() - started;
        lead = std::clamp<Clock::duration>(std::max<Clock::duration>(lead - lead / 8, 2 * took + kLeadMargin),
                                           kMinLead, kMaxLead);
      }
      timer.expires_at(due);
      auto [ec] = co_await timer.async_wait(use_tuple);
      FrameKinds kinds{};
      {
        std::lock_guard lock(self->mutex_);
        std::erase_if(self->slots_, [](const std::weak_ptr<Slot>& s) { return s.expired(); });
        if (ec || self->slots_.empty()) {
          self->running_ = false;
          co_return;
        }
        for (const auto& weak : self->slots_) {
          if (auto slot = weak.lock()) {
            add_kind(kinds, *slot);
            live.push_back(std::move(slot));
          }
        }
      }
      auto message = self->snapshot_since(due);
      encode(message, kinds);
      // Each tick starts its round at another connection, so none of them
      // is always the last one served.
      if (!live.empty()) first = (first + live.size() / 3 + 1) % live.size();
      // Waking hundreds of connections one after the other from here made
      // the last ones wait for every wake-up before theirs; groups of them
      // are woken side by side, each group from the strand of its first.
      auto round = std::make_shared<std::vector<std::shared_ptr<Slot>>>();
      round->reserve(live.size());
      for (std::size_t k = 0; k < live.size(); ++k) round->push_back(std::move(live[(first + k) % live.size()]));
      live.clear();
      for (std::size_t group = 0; group < round->size(); group += kWakeGroup)
        asio::post((*round)[group]->executor, [round, group, message] {
          const auto end = std::min(round->size(), group + kWakeGroup);
          for (std::size_t k = group; k < end; ++k) {
            const auto& slot = (*round)[k];
            asio::dispatch(slot->executor, [weak = std::weak_ptr<Slot>(slot), message] {
              if (auto s = weak.lock()) {
                s->pending = message;
                s->wake.cancel();
              }
            });
          }
        });
      // Ticks missed while building are skipped, not made up in a burst.
      due = next_snapshot_tick(std::max(Clock::now(), due));
    }
  }

  static constexpr std::size_t kWakeGroup = 16;
  static constexpr Clock::duration kFirstLead = std::chrono::milliseconds(20);
  static constexpr Clock::duration kMinLead = std::chrono::milliseconds(4);
  static constexpr Clock::duration kMaxLead = kSnapshotInterval / 5;
  static constexpr Clock::duration kLeadMargin = std::chrono::milliseconds(2);

  const TagCacheHandle cache_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<Slot>> slots_;
  bool running_ = false;
  std::mutex build_mutex_;
  std::shared_ptr<const Built> latest_;
  Clock::time_point latest_taken_;
  std::uint64_t latest_generation_ = 0;  // the cache's, when latest_ was last checked against it
  std::uint64_t latest_layout_ = 0;      // the cache's layout latest_ was made for
  std::vector<std::uint64_t> bits_;      // the values a snapshot is revalued with (kept for the capacity)
};

std::shared_ptr<SnapshotFeed> snapshot_feed(const TagCacheHandle& cache) {
  static std::mutex mutex;
  static std::vector<std::weak_ptr<SnapshotFeed>> feeds;
  std::lock_guard lock(mutex);
  std::erase_if(feeds, [](const std::weak_ptr<SnapshotFeed>& f) { return f.expired(); });
  for (const auto& weak : feeds)
    if (auto feed = weak.lock(); feed && feed->cache() == cache) return feed;
  auto feed = std::make_shared<SnapshotFeed>(cache);
  feeds.push_back(feed);
  return feed;
}

SnapshotSubscription::SnapshotSubscription(std::shared_ptr<SnapshotFeed> feed, asio::any_io_executor executor,
                                           int deflate_bits)
    : feed_(std::move(feed)), slot_(std::make_shared<Slot>(std::move(executor))), since_(Clock::now()) {
  slot_->deflate_bits = deflate_bits;
  SnapshotFeed::join(feed_, slot_);
}

asio::awaitable<http::SharedMessage> SnapshotSubscription::next() {
  if (!started_) {
    // A new connection gets the values as they are now, at once (or the
    // snapshot another connection took since this one arrived).
    started_ = true;
    co_return feed_->snapshot_since(since_);
  }
  while (!slot_->pending) {
    co_await slot_->wake.async_wait(use_tuple);  // woken by the producer or cancelled
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return nullptr;
  }
  co_return std::exchange(slot_->pending, nullptr);
}

}  // namespace ombrel::tags
