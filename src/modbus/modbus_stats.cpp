/*
 * Counts the outcome of Modbus exchanges per link and per device, and turns the counts into JSON
 * rows and connection events. A report enters through on_event, whose StatsCursor remembers
 * pointers to the cells, so repeated reports need neither key building nor map lookups. The
 * counters are atomic, which lets reports run side by side under the shared lock; adding or
 * clearing cells takes the exclusive one. Each store carries an epoch that changes on reset, and a
 * cursor with another epoch must discard its pointers before using them.
 */
#include "modbus/modbus_stats.h"

#include "util/text.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

namespace ombrel::modbus {
namespace {

// A device is "good" while its last success is younger than this.
constexpr std::uint64_t kGoodWindowMs = 15000;

// Counts across all stores in the process, so a cursor filled by one store is also seen as stale
// by another. The first value is 1.
std::uint64_t next_epoch() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1) + 1;
}

// Saturating: a link down for years stays at the maximum.
std::uint32_t bump_fails(std::atomic<std::uint32_t>& fails) {
  // A failed exchange reloads before and tries again. The returned old value lets on_event
  // recognise the first failure; a plain increment would wrap to 0 at the maximum and make a long
  // outage look new.
  std::uint32_t before = fails.load(std::memory_order_relaxed);
  while (before < std::numeric_limits<std::uint32_t>::max() &&
         !fails.compare_exchange_weak(before, before + 1, std::memory_order_relaxed)) {
  }
  return before;
}

}  // namespace

StatsKeyParts split_modbus_stats_key(std::string_view key) {
  // Only an all-digit last segment makes a device: "/dev/ttyS0/5" gives parent "/dev/ttyS0" and id
  // 5, while "/dev/ttyS0" ends in "ttyS0" and stays a link.
  const auto slash = key.rfind('/');
  if (slash == std::string_view::npos) return {std::nullopt, std::nullopt, "link"};
  std::string_view suffix = key.substr(slash + 1);
  // One leading plus is accepted because from_chars would not take it: "/+5" reads as 5.
  if (!suffix.empty() && suffix.front() == '+') suffix.remove_prefix(1);
  if (suffix.empty()) return {std::nullopt, std::nullopt, "link"};
  for (char c : suffix)
    if (c < '0' || c > '9') return {std::nullopt, std::nullopt, "link"};
  std::uint32_t id = 0;
  // After the digit check this can only fail on overflow, such as 4294967296; the key then counts
  // as a link.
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
  // Answered early because the percentage below divides by tx.
  if (s.tx == 0) {
    row["health"] = 0;
    row["status"] = "idle";
    return row;
  }
  // 2 successes in 3 attempts give 66.67, reported as 67. Writes count in both numbers.
  const double percent = static_cast<double>(s.rx) / static_cast<double>(s.tx) * 100.0;
  row["health"] = static_cast<std::uint64_t>(std::round(percent));  // halves away from zero
  // If the clock was set back, the age is taken as 0 instead of wrapping to a huge value.
  const bool recent = s.last_success_ms &&
                      (now_ms > *s.last_success_ms ? now_ms - *s.last_success_ms : 0) < kGoodWindowMs;
  // A recent success wins over current failures, so a device that stopped answering 5 s ago still
  // shows "good".
  row["status"] = recent ? "good" : s.consecutive_fails > 0 ? "timeout" : "stale";
  return row;
}

ModbusStatsStore::ModbusStatsStore(UnixMsClock clock, tags::CommEventRing& events)
    : clock_(std::move(clock)), events_(events), epoch_(next_epoch()) {
  // Tests the member, as the parameter has already been moved from.
  if (!clock_) clock_ = tags::system_unix_ms;
}

void ModbusStatsStore::on_link_event(std::string_view port, std::optional<std::uint8_t> slave_id,
                                     bool success) {
  on_event(port, slave_id, success, false);
}

void ModbusStatsStore::on_write_event(std::string_view port, std::optional<std::uint8_t> slave_id,
                                      bool success) {
  on_event(port, slave_id, success, true);
}

StatsCursor::StatsCursor(std::string_view port) : link_(util::text::trim_unicode(port)) {}

const std::string& StatsCursor::device_key(std::uint8_t slave_id) {
  std::string& key = device_keys_[slave_id];
  // Built on first use and then kept; an empty string marks a key not yet built, which is
  // unambiguous because a built key holds at least the slash and the number.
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
  // This cursor lives for one call, so the keys are built and looked up each time; frequent
  // callers should keep their own cursor.
  StatsCursor cursor(port);
  on_event(cursor, slave_id, success, write);
}

// Records one attempt and returns the number of failures in a row before it. A failed write goes
// to write_errors, not rx_errors, while tx and rx cover reads and writes alike.
std::uint32_t StatsCell::count(bool write, bool success, std::uint64_t now) {
  constexpr auto relaxed = std::memory_order_relaxed;
  tx.fetch_add(1, relaxed);
  if (write) writes.fetch_add(1, relaxed);
  if (success) {
    rx.fetch_add(1, relaxed);
    last_success_ms.store(now, relaxed);
    // Reading and clearing in one step means that of two simultaneous successes only one sees the
    // failures, so the reconnect is announced once.
    return consecutive_fails.exchange(0, relaxed);
  }
  if (write) write_errors.fetch_add(1, relaxed);
  else rx_errors.fetch_add(1, relaxed);
  return bump_fails(consecutive_fails);
}

// Charges a device with an attempt that failed at its link. The earlier count is not returned, as
// no event is raised per device here.
void StatsCell::count_link_failure(bool write) {
  constexpr auto relaxed = std::memory_order_relaxed;
  tx.fetch_add(1, relaxed);
  if (write) {
    writes.fetch_add(1, relaxed);
    write_errors.fetch_add(1, relaxed);
  } else {
    rx_errors.fetch_add(1, relaxed);
  }
  bump_fails(consecutive_fails);
}

// The counters are loaded one by one, so a copy taken during a report may show tx already raised
// and rx not yet.
ModbusCommStats StatsCell::copy() const {
  constexpr auto relaxed = std::memory_order_relaxed;
  ModbusCommStats s;
  s.key = key;
  if (const auto last = last_success_ms.load(relaxed); last != kNever) s.last_success_ms = last;
  s.tx = tx.load(relaxed);
  s.rx = rx.load(relaxed);
  s.rx_errors = rx_errors.load(relaxed);
  s.writes = writes.load(relaxed);
  s.write_errors = write_errors.load(relaxed);
  s.consecutive_fails = consecutive_fails.load(relaxed);
  return s;
}

void ModbusStatsStore::fill_cursor_locked(StatsCursor& cursor, std::optional<std::uint8_t> slave_id) {
  // After a reset the remembered pointers refer to destroyed cells, so they are dropped before
  // anything looks at them. The caller must hold the lock exclusively, because entry_locked may
  // insert.
  if (cursor.epoch_ != epoch_) {
    cursor.epoch_ = epoch_;
    cursor.link_entry_ = nullptr;
    cursor.device_entries_.fill(nullptr);
  }
  // Entries are made at the first report (no entry reads as 0 failures).
  if (!cursor.link_entry_) cursor.link_entry_ = &entry_locked(cursor.link_);
  if (slave_id && !cursor.device_entries_[*slave_id])
    cursor.device_entries_[*slave_id] = &entry_locked(cursor.device_key(*slave_id));
}

// One report under one hold of the shared lock (the exclusive one only when
// the cursor lacks an entry): the link, then the device (or every device of
// a link that could not be opened); the "before" count is the device's, else
// the link's.
void ModbusStatsStore::on_event(StatsCursor& cursor, std::optional<std::uint8_t> slave_id, bool success,
                                bool write) {
  // Only a success stores a time, so the clock is not read for failures.
  const std::uint64_t now = success ? clock_() : 0;
  const std::string* event_key = slave_id ? &cursor.device_key(*slave_id) : &cursor.link_;
  // Failures in a row before this report. The outcomes fail, fail, success give 0, 1, 2: the first
  // raises the failure event, the second nothing and the third the connect event. A first-ever
  // success finds 0 and stays silent.
  std::uint32_t before = 0;
  {
    std::shared_lock lock(mutex_);
    // A reset between the two locks empties the cursor again: check anew.
    while (cursor.epoch_ != epoch_ || !cursor.link_entry_ || (slave_id && !cursor.device_entries_[*slave_id])) {
      // A shared lock cannot be upgraded, so it is released before the exclusive one is taken.
      lock.unlock();
      {
        std::unique_lock exclusive(mutex_);
        fill_cursor_locked(cursor, slave_id);
      }
      lock.lock();
    }
    StatsCell* device = slave_id ? cursor.device_entries_[*slave_id] : nullptr;
    const std::uint32_t link_before = cursor.link_entry_->count(write, success, now);
    if (device) before = device->count(write, success, now);
    else before = link_before;
    // Without a slave id the failure concerns the link itself, so it is charged to its known
    // devices too, under the lock already held.
    if (!device && !success) link_failure_locked(cursor.link_, write);
  }
  // Raised after the store's lock is released; the ring has its own.
  if (success && before > 0) {
    events_.push(tags::comm_kind::kConnect, *event_key, "연결됨", true);
  } else if (!success && before == 0) {
    if (write) events_.push(tags::comm_kind::kWriteFail, *event_key, "쓰기 실패", false);
    else events_.push(tags::comm_kind::kDisconnect, *event_key, "응답 없음", false);
  }
}

// Needs the exclusive lock, since it may insert. The returned reference stays valid until reset()
// clears the map.
StatsCell& ModbusStatsStore::entry_locked(std::string_view key) {
  auto it = stats_.find(key);
  if (it == stats_.end()) {
    // The cell is constructed in place because its atomic members can be neither copied nor moved.
    it = stats_.try_emplace(std::string(key)).first;
    it->second.key = key;
  }
  return it->second;
}

// Counts for exactly one key, creating it if needed, and raises no event.
void ModbusStatsStore::record_modbus_result(std::string_view key, bool write, bool success) {
  const std::uint64_t now = success ? clock_() : 0;
  std::unique_lock lock(mutex_);
  (void)entry_locked(key).count(write, success, now);
}

void ModbusStatsStore::record_link_failure(std::string_view link_key, bool write) {
  // Shared is enough: only atomic counters of existing cells change.
  std::shared_lock lock(mutex_);
  link_failure_locked(link_key, write);
}

void ModbusStatsStore::link_failure_locked(std::string_view link_key, bool write) {
  // The slash belongs to the prefix so that link "COM1" does not also match "COM10/2".
  const std::string prefix = std::string(link_key) + "/";
  // Keys are ordered, so the devices of a link are one contiguous range.
  for (auto it = stats_.lower_bound(prefix); it != stats_.end() && it->first.starts_with(prefix); ++it)
    it->second.count_link_failure(write);
}

std::uint32_t ModbusStatsStore::consecutive_fail_count(std::string_view key) const {
  std::shared_lock lock(mutex_);
  auto it = stats_.find(key);
  // A key without reports reads as 0, the same as one whose last attempt succeeded.
  return it == stats_.end() ? 0 : it->second.consecutive_fails.load(std::memory_order_relaxed);
}

std::optional<ModbusCommStats> ModbusStatsStore::entry(std::string_view key) const {
  std::shared_lock lock(mutex_);
  auto it = stats_.find(key);
  if (it == stats_.end()) return std::nullopt;
  return it->second.copy();
}

nlohmann::json ModbusStatsStore::snapshot() const {
  // Read once, so every row's age is measured against the same moment.
  const std::uint64_t now = clock_();
  auto rows = nlohmann::json::array();
  std::shared_lock lock(mutex_);
  for (const auto& [key, s] : stats_) rows.push_back(modbus_comm_stats_json(s.copy(), now));
  return rows;
}

void ModbusStatsStore::reset() {
  std::unique_lock lock(mutex_);
  stats_.clear();
  // Changed under the same exclusive hold as the clearing, so no report can find the old epoch
  // together with an emptied map.
  epoch_ = next_epoch();
}

ModbusStatsStore& modbus_stats() {
  // Built on the first call and shared by the free functions below.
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
  // The nested pairs become a JSON object because each starts with a string.
  return {{"devices", store.snapshot()}, {"status", "success"}};
}

nlohmann::json modbus_comm_stats_reset(ModbusStatsStore& store) {
  store.reset();
  return {{"status", "success"}};
}

}  // namespace ombrel::modbus
