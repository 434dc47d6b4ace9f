#pragma once
// The energy aggregation task: every 5 s the meters' newest counter and power
// readings become 15-minute increments in memory; at most every 30 s (and at
// a clean stop) they are added to energy_15min with the meters' anchors. A
// project switch writes what was counted into the project it belongs to.
#include "database/swappable_pool.h"
#include "energy/energy_counting.h"
#include "energy/meter_windows.h"
#include "platform/clock.h"
#include "tags/tag_freshness.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ombrel::energy {

struct EnergyEngine {
  std::shared_ptr<database::SwappableDbPool> db;
  std::shared_ptr<platform::Clock> clock;
  const tags::TagFreshnessMap* freshness = &tags::tag_freshness_map();

  // Everything below is guarded by the mutex: the task and the exit flush.
  std::mutex mutex;
  EnergyCounting counting;
  std::optional<std::string> db_file;
  EnergyWarnState warn;
  std::optional<std::uint64_t> last_generation;
  std::chrono::steady_clock::time_point last_flush;
};

// Blocking steps of one turn, each under the engine's mutex.
// Reloads the meter list from the pool's database; false when it failed.
bool refresh_meters(EnergyEngine& e, const database::Pool& pool, std::uint64_t now_ms);
void sample_meters(EnergyEngine& e);
// Writes the increments and changed anchors now.
void flush_energy(EnergyEngine& e, const database::Pool& pool);

boost::asio::awaitable<void> energy_usage_loop(std::shared_ptr<EnergyEngine> engine);

// Starts the task (one line of the set-up step); what is still unwritten is
// flushed when the process ends normally.
void start_energy_engine(const boost::asio::any_io_executor& executor, std::shared_ptr<database::SwappableDbPool> db);

// Writes what the running task has not flushed yet (blocking); for exits
// that skip the normal end of the process.
void flush_energy_now();

}  // namespace ombrel::energy
