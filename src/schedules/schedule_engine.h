#pragma once
// The weekly schedule engine: every 10 s it works out, for each enabled
// schedule, the value its tag should have in the present local half hour and
// writes that value wherever the live value differs. Device tags get the
// control write (a Modbus write to the register they are polled from);
// virtual tags get the live cache and the value ingest. The engine keeps no schedule state:
// a value changed by hand is set back, and a failed write is tried again, on
// the next pass.
#include "control/control_write.h"
#include "database/swappable_pool.h"
#include "platform/clock.h"
#include "tags/tag_cache.h"
#include "tags/tag_ingest.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::schedules {

inline constexpr std::string_view kScheduleLogPrefix = "[Schedule Engine]";
// The start line shares the prefix of the other native engines.
inline constexpr std::string_view kEngineLogPrefix = "[Native Engine]";
inline constexpr std::chrono::seconds kSchedulePeriod{10};

// The local date and time one pass evaluates, taken once per pass.
struct LocalMoment {
  int weekday = 0;  // days since Sunday
  int hour = 0;
  int minute = 0;
  std::string today;  // "%Y-%m-%d"
};
// In the process's time zone (TZ).
LocalMoment local_moment(std::chrono::system_clock::time_point t);

// One row of the schedules table as the pass reads it.
struct ScheduleRow {
  std::string id;  // the tag the schedule drives
  std::string data;
  bool enabled = true;
};

struct ScheduleWrite {
  std::string id;
  double value = 0;
};

// The writes one pass makes, in row order: one per enabled schedule whose
// tag's live value is missing or not exactly its target (NaN never equals).
// Rows whose data does not read as a schedule are passed over.
std::vector<ScheduleWrite> plan_schedule_writes(const std::vector<ScheduleRow>& rows, const LocalMoment& now,
                                                const tags::TagCache& cache);

// The engine's handles: the control write for device tags (the schedule's
// value as it stands) and the value ingest for virtual tags.
struct ScheduleEngine {
  std::shared_ptr<tags::TagCache> cache;
  std::shared_ptr<database::SwappableDbPool> db;
  std::shared_ptr<platform::Clock> clock;
  control::ControlWriter write;
  tags::IngestFunction ingest;
};

// One pass: rows and tag rows are read under the pool's read guard, which is
// released before any write.
boost::asio::awaitable<void> run_schedule_pass(const ScheduleEngine& engine);

// Task body: the start line, then a pass 10 s after the previous one ended.
boost::asio::awaitable<void> schedule_engine_loop(ScheduleEngine engine);

// Starts the task (service mode) with the real clock.
void start_schedule_engine(const boost::asio::any_io_executor& executor, std::shared_ptr<tags::TagCache> cache,
                           std::shared_ptr<database::SwappableDbPool> db, control::ControlWriter write,
                           tags::IngestFunction ingest);

}  // namespace ombrel::schedules
