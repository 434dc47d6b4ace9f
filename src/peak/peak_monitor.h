#pragma once
// The peak monitor: every 2 s it integrates the main meter's power into the
// running 15-minute window, predicts the window's demand, decides the stage,
// lets load control shed or restore, stores events and closed windows and
// publishes its status and the peak tags.
#include "tags/tag_freshness.h"
#include "database/swappable_pool.h"
#include "peak/demand.h"
#include "peak/load_control.h"
#include "peak/peak_records.h"
#include "platform/clock.h"
#include "tags/tag_cache.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace ombrel::peak {

struct PeakState {
  Measuring measuring;
  LoadController control;
  PeakConfig config;
  std::vector<std::string> peak_tag_ids;
  std::vector<PeakEvent> pending_events;
  std::optional<std::string> db_file;
  std::optional<std::chrono::steady_clock::time_point> last_refresh;
  std::optional<std::chrono::steady_clock::time_point> last_tag_write;
  // Records a busy or failing database refused; written before the next ones.
  std::deque<RecordBatch> unsaved;
};

struct PeakContext {
  std::shared_ptr<database::SwappableDbPool> db;
  std::shared_ptr<tags::TagCache> cache;
  std::shared_ptr<platform::Clock> clock;
  control::ControlWriter write;
  // Where the main meter's readings are looked up (the process-wide map).
  const tags::TagFreshnessMap* freshness = &tags::tag_freshness_map();
};

// The last status of the monitor (JSON null before the first cycle).
class PeakStatusSlot {
 public:
  void store(nlohmann::json value) {
    std::unique_lock lock(mutex_);
    value_ = std::move(value);
  }
  // Nothing when a writer failed while holding the slot.
  std::optional<nlohmann::json> load() const {
    std::shared_lock lock(mutex_);
    if (broken_) return std::nullopt;
    return value_;
  }
  void mark_broken() {
    std::unique_lock lock(mutex_);
    broken_ = true;
  }

 private:
  mutable std::shared_mutex mutex_;
  nlohmann::json value_;
  bool broken_ = false;
};

PeakStatusSlot& peak_status();

// One cycle; returns the status value.
boost::asio::awaitable<nlohmann::json> peak_tick(PeakState& state, std::uint64_t now, bool settings_changed,
                                                 const PeakContext& ctx);

// The task: a cycle every 2 s for ever.
boost::asio::awaitable<void> peak_monitor(PeakContext ctx);

// Starts the task on the executor (one line of the set-up step).
void start_peak_monitor(const boost::asio::any_io_executor& executor,
                        std::shared_ptr<database::SwappableDbPool> db, std::shared_ptr<tags::TagCache> cache,
                        control::ControlWriter write);

}  // namespace ombrel::peak
