#pragma once
// The alarm history: rows of `alarm_history` written for newly raised alarms
// (and for anomaly reports), and the task that a pass with changes spawns to
// write them and push the changes to the cloud relay.
//
// Rows are written in one transaction; when the database is busy the whole
// batch is tried again a few times (with the pool guard let go in between)
// instead of being dropped.
#include "database/pool.h"
#include "database/swappable_pool.h"
#include "records/alarms.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::alarms {

struct HistoryRow {
  std::string start_time;
  std::string tag_id;
  std::string message;
  std::string priority;
};

// The row of a newly raised alarm (the rule's tagName holds the tag key).
HistoryRow history_row_for(const records::AlarmConfig& rule, const std::string& start_time);

// Outcome of one attempt at writing a batch.
struct StoreAttempt {
  bool retry = false;  // the database was busy or locked: nothing was kept
  std::size_t written = 0;
  std::size_t skipped = 0;  // rows refused for themselves (the rest went in)
  std::string error;
};
// One attempt: BEGIN IMMEDIATE, one insert per row, COMMIT. Blocking.
StoreAttempt insert_history_rows(const database::Pool& pool, const std::vector<HistoryRow>& rows);

struct StorePolicy {
  int attempts = 5;
  std::chrono::milliseconds first_delay{500};  // doubles after every attempt
};
// Writes the rows, retrying a busy database as the policy says. A project
// switch between attempts drops the rest (they belong to the old project).
// `component` is the bracketed log prefix of the caller.
boost::asio::awaitable<void> store_history_rows(std::shared_ptr<database::SwappableDbPool> db,
                                                std::vector<HistoryRow> rows, std::string component,
                                                StorePolicy policy = {});

// The relay settings of the configs table (read at every run).
struct PushSettings {
  bool running = false;
  std::string relay_url;
  std::string topic;
  std::string api_key;
};
PushSettings read_push_settings(const database::Pool& pool);

// Task body spawned by a pass with changes: history rows for the raised
// alarms, then one push task per raised ("ON") and cleared ("OFF") alarm
// while pushing is on.
boost::asio::awaitable<void> record_new_alarms(std::shared_ptr<database::SwappableDbPool> db,
                                               std::vector<records::AlarmConfig> raised, std::string start_time,
                                               std::vector<records::AlarmConfig> cleared);

}  // namespace ombrel::alarms
