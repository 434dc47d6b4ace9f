#pragma once
// Modbus traffic counters per link (port text) and per device (link "/"
// slave id), with the health and status rows the pages show. A key that
// starts failing raises one "disconnect" (reads) or "write_fail" (writes)
// event, and one "connect" when it answers again.
#include "tags/comm_events.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::modbus {

using UnixMsClock = tags::UnixMsClock;

struct ModbusCommStats {
  std::string key;
  std::optional<std::uint64_t> last_success_ms;
  std::uint64_t tx = 0;           // requests, reads and writes
  std::uint64_t rx = 0;           // successful requests
  std::uint64_t rx_errors = 0;    // failed reads
  std::uint64_t writes = 0;       // write requests
  std::uint64_t write_errors = 0; // failed writes
  std::uint32_t consecutive_fails = 0;  // since the last success, saturating
};

// The live counters behind one row. Reports update them with atomic
// operations under the store's shared lock, so the port loops of different
// ports never wait for one another; the lock is taken exclusively only to
// add or remove entries.
struct StatsCell {
  static constexpr std::uint64_t kNever = UINT64_MAX;
  std::string key;
  std::atomic<std::uint64_t> last_success_ms{kNever};
  std::atomic<std::uint64_t> tx{0}, rx{0}, rx_errors{0}, writes{0}, write_errors{0};
  std::atomic<std::uint32_t> consecutive_fails{0};

  // Counts one result; the number of consecutive failures before it.
  std::uint32_t count(bool write, bool success, std::uint64_t now);
  // A failure of the link the entry's device is on.
  void count_link_failure(bool write);
  ModbusCommStats copy() const;
};

struct StatsKeyParts {
  std::optional<std::string> parent;   // device keys: the link key
  std::optional<std::uint32_t> slave_id;
  std::string_view role;               // "device" or "link"
};
// "COM3/1" is a device of COM3; "a/b/7" a device of "a/b"; "COM3", "COM3/",
// "COM3/-5", "COM3/abc" and "COM3/4294967296" are links.
StatsKeyParts split_modbus_stats_key(std::string_view key);

// One row of the stats route; health and status are judged at now_ms.
nlohmann::json modbus_comm_stats_json(const ModbusCommStats& s, std::uint64_t now_ms);

class ModbusStatsStore;

// One port loop's view of its own entries: the trimmed link key, the device
// keys and where their entries live, so that a report needs no key building
// and no lookup. The store checks the view under its lock and rebuilds it
// after a reset (or when the view was filled by another store).
class StatsCursor {
 public:
  explicit StatsCursor(std::string_view port);
  const std::string& link_key() const { return link_; }

 private:
  friend class ModbusStatsStore;
  const std::string& device_key(std::uint8_t slave_id);

  std::string link_;
  std::array<std::string, 256> device_keys_;
  std::uint64_t epoch_ = 0;
  StatsCell* link_entry_ = nullptr;
  std::array<StatsCell*, 256> device_entries_{};
};

class ModbusStatsStore {
 public:
  explicit ModbusStatsStore(UnixMsClock clock = tags::system_unix_ms,
                            tags::CommEventRing& events = tags::comm_event_ring());

  // One read or poll of a port (slave_id absent: the port itself could not
  // be opened). Counts the link and the device and raises state-change events.
  void on_link_event(std::string_view port, std::optional<std::uint8_t> slave_id, bool success);
  // One write; the same with write counters and "write_fail" events.
  void on_write_event(std::string_view port, std::optional<std::uint8_t> slave_id, bool success);
  // The same reports for the port of a cursor (the port loops' path).
  void on_link_event(StatsCursor& cursor, std::optional<std::uint8_t> slave_id, bool success);
  void on_write_event(StatsCursor& cursor, std::optional<std::uint8_t> slave_id, bool success);

  void record_modbus_result(std::string_view key, bool write, bool success);
  // Counts a failure on every existing device entry under the link.
  void record_link_failure(std::string_view link_key, bool write);
  std::uint32_t consecutive_fail_count(std::string_view key) const;

  std::optional<ModbusCommStats> entry(std::string_view key) const;
  // All rows (JSON array), judged at one reading of the clock.
  nlohmann::json snapshot() const;
  void reset();

 private:
  void on_event(std::string_view port, std::optional<std::uint8_t> slave_id, bool success, bool write);
  void on_event(StatsCursor& cursor, std::optional<std::uint8_t> slave_id, bool success, bool write);
  // Both with the lock held exclusively.
  StatsCell& entry_locked(std::string_view key);
  void fill_cursor_locked(StatsCursor& cursor, std::optional<std::uint8_t> slave_id);
  // With the lock held, shared or exclusive.
  void link_failure_locked(std::string_view link_key, bool write);

  UnixMsClock clock_;
  tags::CommEventRing& events_;
  mutable std::shared_mutex mutex_;
  std::map<std::string, StatsCell, std::less<>> stats_;
  // Unique across stores and renewed by every reset: a cursor filled under
  // another epoch points at entries that may be gone.
  std::uint64_t epoch_;
};

// The process-wide store, created on first use; it raises its events into
// the process-wide ring.
ModbusStatsStore& modbus_stats();

void on_link_event(std::string_view port, std::optional<std::uint8_t> slave_id, bool success);
void on_write_event(std::string_view port, std::optional<std::uint8_t> slave_id, bool success);
void on_link_event(StatsCursor& cursor, std::optional<std::uint8_t> slave_id, bool success);
void on_write_event(StatsCursor& cursor, std::optional<std::uint8_t> slave_id, bool success);

// Reply bodies of the stats routes: {"devices": [...], "status": "success"};
// the reset empties the store (not the events) and answers {"status": "success"}.
nlohmann::json modbus_comm_stats_reply(const ModbusStatsStore& store = modbus_stats());
nlohmann::json modbus_comm_stats_reset(ModbusStatsStore& store = modbus_stats());

}  // namespace ombrel::modbus
