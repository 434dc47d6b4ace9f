/*
 * Counts requests and their outcomes per link and per device, and raises an event when a target
 * stops or resumes answering. A BacnetCommGuard counts the request when it is built and the
 * outcome once when it ends, as failed unless marked successful before. Both go into one table
 * shared by the process, whose mutex covers each access to the entries. The JSON functions turn
 * the entries into rows with a health percentage and a state.
 */
#include "bacnet/comm_stats.h"

#include "bacnet/addressing.h"
#include "tags/comm_events.h"
#include "util/text.h"

#include <cmath>
#include <limits>

namespace ombrel::bacnet {

using nlohmann::json;

namespace {

void add_fail(std::uint32_t& fails) {
  // Stops at the maximum, since wrapping to 0 would make previously_fine report a failing target
  // as fine.
  if (fails != std::numeric_limits<std::uint32_t>::max()) ++fails;
}

}  // namespace

BacnetCommStatsTable::BacnetCommStatsTable(UnixMs clock) : clock_(std::move(clock)) {}

void BacnetCommStatsTable::record_start(const std::string& key, bool write) {
  std::lock_guard lock(mutex_);
  // Creates the entry on first use; the key is stored in it too because rows are built from the
  // entry alone.
  auto& e = entries_[key];
  e.key = key;
  ++e.tx;
  if (write) ++e.writes;
}

void BacnetCommStatsTable::record_bacnet_result(const std::string& key, bool ok, bool write) {
  const std::uint64_t now = clock_();
  std::lock_guard lock(mutex_);
  auto& e = entries_[key];
  e.key = key;
  if (ok) {
    ++e.rx;
    e.consecutiveFails = 0;
    e.last_success_ms = now;
  } else {
    ++(write ? e.writeErrors : e.rxErrors);
    add_fail(e.consecutiveFails);
  }
}

void BacnetCommStatsTable::fail_link_devices(const std::string& link_key, bool write) {
  const std::string prefix = link_key + "/";
  std::lock_guard lock(mutex_);
  // Keys are sorted, so those sharing the prefix lie together from lower_bound on. The slash keeps
  // link "a" from matching "ab/7" and leaves out the link's own entry.
  for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix); ++it) {
    ++(write ? it->second.writeErrors : it->second.rxErrors);
    add_fail(it->second.consecutiveFails);
  }
}

std::optional<BacnetCommStats> BacnetCommStatsTable::entry(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool BacnetCommStatsTable::previously_fine(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  return it == entries_.end() || it->second.consecutiveFails == 0;
}

json BacnetCommStatsTable::reply() const {
  std::lock_guard lock(mutex_);
  // Read under the lock, so it is later than the reading behind any success already stored. The
  // clock must therefore not call back into this table, as the mutex is not recursive.
  const std::uint64_t now = clock_();
  json rows = json::array();
  for (const auto& [key, e] : entries_) rows.push_back(bacnet_comm_stats_json(e, now));
  return json{{"devices", std::move(rows)}, {"status", "success"}};
}

// A guard still open at this moment recreates its entry when it ends, then with tx 0; the row
// builder has to cope with that.
void BacnetCommStatsTable::reset() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

BacnetCommStatsTable& bacnet_comm_stats_table() {
  static BacnetCommStatsTable table(tags::system_unix_ms);
  return table;
}

StatsKeyParts split_stats_key(std::string_view key) {
  // The last slash separates the device, so the link part may contain slashes itself. If the tail
  // is not a number, the whole key counts as a link.
  const auto slash = key.rfind('/');
  if (slash != std::string_view::npos) {
    if (auto n = util::text::parse_unsigned<std::uint32_t>(key.substr(slash + 1)))
      return {"device", std::string(key.substr(0, slash)), *n};
  }
  return {"link", std::nullopt, std::nullopt};
}

// Health is rx / tx in percent using integers only: rx 1 and tx 8 give (200 + 8) / 16 = 13 for
// 12.5. With tx 0 it is 0, which avoids the division.
json bacnet_comm_stats_json(const BacnetCommStats& e, std::uint64_t now_ms) {
  auto parts = split_stats_key(e.key);
  json row;
  row["key"] = e.key;
  row["parent"] = parts.parent ? json(*parts.parent) : json(nullptr);
  row["role"] = parts.role;
  row["deviceId"] = parts.device ? json(*parts.device) : json(nullptr);
  row["tx"] = e.tx;
  row["rx"] = e.rx;
  row["rxErrors"] = e.rxErrors;
  row["writes"] = e.writes;
  row["writeErrors"] = e.writeErrors;
  row["consecutiveFails"] = e.consecutiveFails;
  row["lastRxMs"] = e.last_success_ms ? json(*e.last_success_ms) : json(nullptr);
  row["lastError"] = nullptr;
  // Whole-number percentage, a half going up.
  row["health"] = e.tx == 0 ? 0 : static_cast<std::uint64_t>((e.rx * 200 + e.tx) / (2 * e.tx));
  std::string state;
  // The order decides: a success less than 15 seconds old gives "good" even if later requests
  // failed, and a clock that went back counts as age 0. "stale" also covers a first request still
  // waiting for its outcome.
  if (e.tx == 0) {
    state = "idle";
  } else if (e.last_success_ms && (now_ms > *e.last_success_ms ? now_ms - *e.last_success_ms : 0) < 15000) {
    state = "good";
  } else if (e.consecutiveFails > 0) {
    state = "timeout";
  } else {
    state = "stale";
  }
  row["state"] = state;
  return row;
}

// A request to a device counts for the link as well. The table is held by pointer and must outlive
// the guard.
BacnetCommGuard::BacnetCommGuard(std::string link_key, std::optional<std::uint32_t> device, bool write,
                                 BacnetCommStatsTable& table)
    : key_(std::move(link_key)), device_(device), write_(write), table_(&table) {
  table_->record_start(key_, write_);
  if (device_) table_->record_start(key_ + "/" + std::to_string(*device_), write_);
}

BacnetCommGuard::BacnetCommGuard(BacnetCommGuard&& o) noexcept
    : key_(std::move(o.key_)), device_(o.device_), write_(o.write_), ok_(o.ok_), ended_(o.ended_), table_(o.table_) {
  // The source counts as ended, or its destructor would record the same request a second time as
  // failed.
  o.ended_ = true;
}

BacnetCommGuard::~BacnetCommGuard() { end(); }

void BacnetCommGuard::end() {
  if (ended_) return;
  ended_ = true;
  const std::string device_key = device_ ? key_ + "/" + std::to_string(*device_) : std::string();
  const std::string& target = device_ ? device_key : key_;
  // Must be read before the result is recorded, which resets or raises the very counter it looks
  // at.
  const bool was_fine = table_->previously_fine(target);
  table_->record_bacnet_result(key_, ok_, write_);
  if (device_) table_->record_bacnet_result(device_key, ok_, write_);
  else if (!ok_) table_->fail_link_devices(key_, write_);
  // Events mark changes only: three failures in a row raise one, and the next success raises one
  // more. A target seen for the first time counts as fine, so its first success is silent.
  if (ok_ && !was_fine) tags::push_comm_event(tags::comm_kind::kConnect, target, "연결됨", true);
  // Reads and writes share the failure counter, so a read that fails right after a failed write
  // raises no event of its own.
  if (!ok_ && was_fine)
    tags::push_comm_event(write_ ? tags::comm_kind::kWriteFail : tags::comm_kind::kDisconnect, target,
                            write_ ? "쓰기 실패" : "응답 없음", false);
}

BacnetCommGuard bacnet_read_guard(std::string_view address, std::optional<std::uint32_t> device) {
  return BacnetCommGuard(normalize_bacnet_address(address), device, false);
}

BacnetCommGuard bacnet_write_guard(std::string_view address, std::optional<std::uint32_t> device) {
  return BacnetCommGuard(normalize_bacnet_address(address), device, true);
}

void bacnet_guard_success(BacnetCommGuard& guard) {
  // Has to precede end(), which records whatever the flag says at that moment.
  guard.mark_success();
  guard.end();
}

// Ends the guard before its scope does, as a failure unless it was marked; if it has already
// ended, nothing happens.
void drop_bacnet_guard(BacnetCommGuard& guard) { guard.end(); }

json bacnet_comm_stats() { return bacnet_comm_stats_table().reply(); }

json bacnet_comm_stats_reset() {
  bacnet_comm_stats_table().reset();
  return json{{"status", "success"}};
}

}  // namespace ombrel::bacnet
