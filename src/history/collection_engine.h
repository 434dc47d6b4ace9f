#pragma once
// The data collection engine: once a second it reads the history models
// (configs `historyModels`), takes a snapshot of the live tag values, writes
// the rows of every due model to its CSV file of the day and to the history
// tables, and about once an hour runs the retention pass. It holds back while
// this node is the standby of a redundant pair.
#include "tags/tag_cache.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include "database/pool.h"
#include "database/swappable_pool.h"
#include "history/history_storage.h"
#include "platform/clock.h"
#include "records/history_models.h"
#include "tags/tag_cache.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ombrel::history {

// Period of an "INTERVAL" model in whole seconds ("5분" 300 ... "1일" 86400,
// else an unsigned decimal with optional "+", else 300).
std::uint64_t history_interval_secs(std::string_view text);

// Live values and display names of the listed tags, by tag id.
struct TagSnapshot {
  std::unordered_map<std::string, double> values;
  std::unordered_map<std::string, std::string> names;
};

// The engine's state and one tick, apart from the loop so tests can drive it
// with a fake clock. Every call blocks on the database and files: run it on
// the blocking pool.
class CollectionEngine {
 public:
  CollectionEngine(std::shared_ptr<tags::TagCache> cache, std::shared_ptr<database::SwappableDbPool> shared_pool,
                   database::Pool own_pool, std::shared_ptr<platform::Clock> clock);

  // One tick; false when the node is standby and nothing was done.
  bool tick();

  // The snapshot step on its own (tags of the active profile exposed to
  // mobile clients, scaled, with the live cache taking precedence).
  TagSnapshot take_snapshot() const;

  // The database the engine writes into now.
  const std::filesystem::path& database_path() const { return own_path_; }

 private:
  void follow_project_switch();
  void handle_model(const records::HistoryModel& model, const TagSnapshot& snap);

  std::shared_ptr<tags::TagCache> cache_;
  std::shared_ptr<database::SwappableDbPool> shared_pool_;
  std::shared_ptr<platform::Clock> clock_;
  std::filesystem::path own_path_;
  std::unique_ptr<HistoryWriter> writer_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> last_write_;
  std::unordered_map<std::string, double> last_value_;
  std::chrono::steady_clock::time_point last_retention_;
  // Models whose CSV file could not be opened (reported once until it opens
  // again) and models refused for their name (reported once).
  std::set<std::string> csv_failing_;
  std::set<std::string> refused_names_;
  bool reopen_failed_ = false;
};

// Task body: opens the engine's own pool of the current project database and
// ticks once a second until `running` is false.
boost::asio::awaitable<void> collection_engine_main(std::shared_ptr<tags::TagCache> cache,
                                                    std::shared_ptr<database::SwappableDbPool> shared_pool,
                                                    std::shared_ptr<std::atomic<bool>> running);

// Starts the engine task once (service mode).
void start_collection_engine(boost::asio::any_io_executor executor, std::shared_ptr<tags::TagCache> cache,
                             std::shared_ptr<database::SwappableDbPool> db);

}  // namespace ombrel::history
