#include "modbus/modbus_stats.h"

#include "util/text.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

namespace ombrel::commands {
namespace {

// A device is "good" while its last success is younger than this.
constexpr std::uint64_t kGoodWindowMs = 15000;

std::uint64_t next_epoch() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1) + 1;
}

void bump_fails(ModbusCommStats& s) {
  if (s.consecutive_fails < std::numeric_limits<std::uint32_t>::max()) ++s.consecutive_fails;
}

}  // namespace

StatsKeyParts split_modbus_stats_key(std::string_view key) {
  const auto slash = key.rfind('/');
  if (slash == std::string_view::npos) return {std::nullopt, std::nullopt, "link"};
  std::string_view suffix = key.substr(slash + 1);
  if (!suffix.empty() && suffix.front() == '+') suffix.remove_prefix(1);
  if (suffix.empty()) return {std::nullopt, std::nullopt, "link"};
  for (char c : suffix)
    if (c < '0' || c > '9') return {std::nullopt, std::nullopt, "link"};
  std::uint32_t id = 0;
  auto r = std::from_chars(suffix.data(), suffix.data() + suffix.size(), id);
  if (r.ec != std::errc() || r.ptr != suffix.data() + suffix.size())
    return {std::nullopt, std::nullopt, "link"};
  return {std::string(key.substr(0, slash)), id, "device"};
}

nlohmann::json modbus_comm_stats_json(const ModbusCommStats& s, std::uint64_t now_ms) {
  const auto parts = split_modbus_stats_key(s.key);
  nlohmann::json row;
  row["key"] = s.key;
  row["parent"] = parts.parent ? nlohmann::json(*parts.parent) : nlohmann::json(nullptr);
  row["role"] = parts.role;
  row["slaveId"] = parts.slave_id ? nlohmann::json(*parts.slave_id) : nlohmann::json(nullptr);
  row["deviceId"] = row["slaveId"];
  row["tx"] = s.tx;
  row["rx"] = s.rx;
  row["rxErrors"] = s.rx_errors;
  row["writes"] = s.writes;
  row["writeErrors"] = s.write_errors;
  row["consecutiveFails"] = s.consecutive_fails;
  row["lastRxMs"] = s.last_success_ms ? nlohmann::json(*s.last_success_ms) : nlohmann::json(nullptr);
  if (s.tx == 0) {
    row["health"] = 0;
    row["status"] = "idle";
    return row;
  }
  const double percent = static_cast<double>(s.rx) / static_cast<double>(s.tx) * 100.0;
  row["health"] = static_cast<std::uint64_t>(std::round(percent));  // halves away from zero
  const bool recent = s.last_success_ms &&
                      (now_ms > *s.last_success_ms ? now_ms - *s.last_success_ms : 0) < kGoodWindowMs;
  row["status"] = recent ? "good" : s.consecutive_fails > 0 ? "timeout" : "stale";
  return row;
}

ModbusStatsStore::ModbusStatsStore(UnixMsClock clock, server::CommEventRing& events)
    : clock_(std::move(clock)), events_(events), epoch_(next_epoch()) {
  if (!clock_) clock_ = server::system_unix_ms;
}

void ModbusStatsStore::on_link_event(std::string_view port, std::optional<std::uint8_t> slave_id,
                                     bool success) {
  on_event(port, slave_id, success, false);
}

void ModbusStatsStore::on_write_event(std::string_view port, std::optional<std::uint8_t> slave_id,
                                      bool success) {
  on_event(port, slave_id, success, true);
}

StatsCursor::StatsCursor(std::string_view port) : link_(text::trim_unicode(port)) {}

const std::string& StatsCursor::device_key(std::uint8_t slave_id) {
  std::string& key = device_keys_[slave_id];
  if (key.empty()) key = link_ + "/" + std::to_string(slave_id);
  return key;
}

void ModbusStatsStore::on_link_event(StatsCursor& cursor, std::optional<std::uint8_t> slave_id, bool success) {
  on_event(cursor, slave_id, success, false);
}

void ModbusStatsStore::on_write_event(StatsCursor& cursor, std::optional<std::uint8_t> slave_id, bool success) {
  on_event(cursor, slave_id, success, true);
}

void ModbusStatsStore::on_event(std::string_view port, std::optional<std::uint8_t> slave_id,
                                bool success, bool write) {
  StatsCursor cursor(port);
  on_event(cursor, slave_id, success, write);
}

namespace {

void count_result(ModbusCommStats& s, bool write, bool success, std::uint64_t now) {
  ++s.tx;
  if (write) ++s.writes;
  if (success) {
    ++s.rx;
    s.consecutive_fails = 0;
    s.last_success_ms = now;
  } else {
    if (write) ++s.write_errors;
    else ++s.rx_errors;
    bump_fails(s);
  }
}

}  // namespace

// One report under one hold of the lock: the "before" count, the link, then
// the device (or every device of a link that could not be opened).
void ModbusStatsStore::on_event(StatsCursor& cursor, std::optional<std::uint8_t> slave_id, bool success,
                                bool write) {
  const std::uint64_t now = success ? clock_() : 0;
  const std::string* event_key = slave_id ? &cursor.device_key(*slave_id) : &cursor.link_;
  std::uint32_t before = 0;
  {
    std::lock_guard lock(mutex_);
    if (cursor.epoch_ != epoch_) {
      cursor.epoch_ = epoch_;
      cursor.link_entry_ = nullptr;
      cursor.device_entries_.fill(nullptr);
    }
    // Entries are made at the first report (no entry reads as 0 failures).
    if (!cursor.link_entry_) cursor.link_entry_ = &entry_locked(cursor.link_);
    ModbusCommStats* device = nullptr;
    if (slave_id) {
      auto& cell = cursor.device_entries_[*slave_id];
      if (!cell) cell = &entry_locked(*event_key);
      device = cell;
    }
    before = device ? device->consecutive_fails : cursor.link_entry_->consecutive_fails;
    count_result(*cursor.link_entry_, write, success, now);
    if (device) count_result(*device, write, success, now);
    else if (!success) link_failure_locked(cursor.link_, write);
  }
  // Raised after the store's lock is released; the ring has its own.
  if (success && before > 0) {
    events_.push(server::comm_kind::kConnect, *event_key, "연결됨", true);
  } else if (!success && before == 0) {
    if (write) events_.push(server::comm_kind::kWriteFail, *event_key, "쓰기 실패", false);
    else events_.push(server::comm_kind::kDisconnect, *event_key, "응답 없음", false);
  }
}

ModbusCommStats& ModbusStatsStore::entry_locked(std::string_view key) {
  auto it = stats_.find(key);
  if (it == stats_.end()) {
    it = stats_.emplace(std::string(key), ModbusCommStats{}).first;
    it->second.key = key;
  }
  return it->second;
}

void ModbusStatsStore::record_modbus_result(std::string_view key, bool write, bool success) {
  const std::uint64_t now = success ? clock_() : 0;
  std::lock_guard lock(mutex_);
  count_result(entry_locked(key), write, success, now);
}

void ModbusStatsStore::record_link_failure(std::string_view link_key, bool write) {
  std::lock_guard lock(mutex_);
  link_failure_locked(link_key, write);
}

void ModbusStatsStore::link_failure_locked(std::string_view link_key, bool write) {
  const std::string prefix = std::string(link_key) + "/";
  // Keys are ordered, so the devices of a link are one contiguous range.
  for (auto it = stats_.lower_bound(prefix); it != stats_.end() && it->first.starts_with(prefix); ++it) {
    ModbusCommStats& s = it->second;
    ++s.tx;
    if (write) {
      ++s.writes;
      ++s.write_errors;
    } else {
      ++s.rx_errors;
    }
    bump_fails(s);
  }
}

std::uint32_t ModbusStatsStore::consecutive_fail_count(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = stats_.find(key);
  return it == stats_.end() ? 0 : it->second.consecutive_fails;
}

std::optional<ModbusCommStats> ModbusStatsStore::entry(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = stats_.find(key);
  if (it == stats_.end()) return std::nullopt;
  return it->second;
}

nlohmann::json ModbusStatsStore::snapshot() const {
  const std::uint64_t now = clock_();
  auto rows = nlohmann::json::array();
  std::lock_guard lock(mutex_);
  for (const auto& [key, s] : stats_) rows.push_back(modbus_comm_stats_json(s, now));
  return rows;
}

void ModbusStatsStore::reset() {
  std::lock_guard lock(mutex_);
  stats_.clear();
  epoch_ = next_epoch();
}

ModbusStatsStore& modbus_stats() {
  static ModbusStatsStore store;
  return store;
}

void on_link_event(std::string_view port, std::optional<std::uint8_t> slave_id, bool success) {
  modbus_stats().on_link_event(port, slave_id, success);
}

void on_write_event(std::string_view port, std::optional<std::uint8_t> slave_id, bool success) {
  modbus_stats().on_write_event(port, slave_id, success);
}

void on_link_event(StatsCursor& cursor, std::optional<std::uint8_t> slave_id, bool success) {
  modbus_stats().on_link_event(cursor, slave_id, success);
}

void on_write_event(StatsCursor& cursor, std::optional<std::uint8_t> slave_id, bool success) {
  modbus_stats().on_write_event(cursor, slave_id, success);
}

nlohmann::json modbus_comm_stats_reply(const ModbusStatsStore& store) {
  return {{"devices", store.snapshot()}, {"status", "success"}};
}

nlohmann::json modbus_comm_stats_reset(ModbusStatsStore& store) {
  store.reset();
  return {{"status", "success"}};
}

}  // namespace ombrel::commands
