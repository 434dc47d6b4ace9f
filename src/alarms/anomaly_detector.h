#pragma once
// The anomaly detector: every 2 seconds it samples the live value of each
// tag marked `ai_anomaly` into a window of its last 60 samples and reports a
// sample whose z-score against that window exceeds 3, at most once per 30 s
// per tag. Reports are printed and written as critical alarm-history rows.
#include "alarms/alarm_history.h"
#include "database/pool.h"
#include "database/swappable_pool.h"
#include "platform/clock.h"
#include "tags/tag_cache.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel::alarms {

inline constexpr std::size_t kAnomalyWindow = 60;
inline constexpr std::size_t kAnomalyMinSamples = 10;
inline constexpr double kAnomalyZLimit = 3.0;
inline constexpr std::chrono::seconds kAnomalyHoldOff{30};

struct AnomalyEvent {
  std::string tag_id;
  double value = 0;
  double mean = 0;  // of the window before the sample was added
  double z_score = 0;
  std::string time;  // "%Y-%m-%d %H:%M:%S", UTC
};

// The history message of a report.
std::string anomaly_message(const AnomalyEvent& e);
HistoryRow anomaly_history_row(const AnomalyEvent& e);

// Ids of the tags marked for detection, in row order. Blocking.
std::expected<std::vector<std::string>, std::string> load_marked_tags(const database::Pool& pool);

class AnomalyDetector {
 public:
  // One pass over the marked tags (an empty list drops every window).
  std::vector<AnomalyEvent> pass(const std::vector<std::string>& marked, const tags::TagCache::Map& values,
                                 std::chrono::system_clock::time_point now);
  std::size_t window_size(const std::string& id) const;

 private:
  std::unordered_map<std::string, std::deque<double>> windows_;
  std::unordered_map<std::string, std::chrono::system_clock::time_point> last_report_;
};

boost::asio::awaitable<void> ai_anomaly_loop(std::shared_ptr<tags::TagCache> cache,
                                             std::shared_ptr<database::SwappableDbPool> db,
                                             std::shared_ptr<platform::Clock> clock);

// Prints the start line and starts the task (service mode, once).
void start_ai_engine(const boost::asio::any_io_executor& executor, std::shared_ptr<tags::TagCache> cache,
                     std::shared_ptr<database::SwappableDbPool> db);

}  // namespace ombrel::alarms
