#pragma once
// BACnet communication statistics: one process-wide table of counters per
// link (normalised address) and per device behind it ("addr/1201"), fed by a
// guard that each request holds from the moment its request has left until
// its outcome, and the events raised when a target stops or resumes
// answering.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrel::bacnet {

struct BacnetCommStats {
  std::string key;
  std::optional<std::uint64_t> last_success_ms;
  std::uint64_t tx = 0, rx = 0, rxErrors = 0, writes = 0, writeErrors = 0;
  std::uint32_t consecutiveFails = 0;
};

class BacnetCommStatsTable {
 public:
  using UnixMs = std::function<std::uint64_t()>;
  explicit BacnetCommStatsTable(UnixMs clock);

  void record_start(const std::string& key, bool write);
  void record_bacnet_result(const std::string& key, bool ok, bool write);
  // A failed request without a device number counts against every device
  // known behind the link.
  void fail_link_devices(const std::string& link_key, bool write);
  // None when the key has no entry.
  std::optional<BacnetCommStats> entry(const std::string& key) const;
  // True when the key has no entry or its consecutiveFails is 0.
  bool previously_fine(const std::string& key) const;
  // {"devices": [rows], "status": "success"}
  nlohmann::json reply() const;
  void reset();
  std::uint64_t now_ms() const { return clock_(); }

 private:
  UnixMs clock_;
  mutable std::mutex mutex_;
  std::map<std::string, BacnetCommStats> entries_;
};

BacnetCommStatsTable& bacnet_comm_stats_table();

struct StatsKeyParts {
  std::string role;  // "device" or "link"
  std::optional<std::string> parent;
  std::optional<std::uint32_t> device;
};
StatsKeyParts split_stats_key(std::string_view key);

nlohmann::json bacnet_comm_stats_json(const BacnetCommStats& entry, std::uint64_t now_ms);

// Held by one request. Ends exactly once: through bacnet_guard_success, or
// as failed on every other way out (error, time-out, cancelled task).
class BacnetCommGuard {
 public:
  BacnetCommGuard(std::string link_key, std::optional<std::uint32_t> device, bool write,
                  BacnetCommStatsTable& table = bacnet_comm_stats_table());
  BacnetCommGuard(BacnetCommGuard&& other) noexcept;
  BacnetCommGuard(const BacnetCommGuard&) = delete;
  BacnetCommGuard& operator=(const BacnetCommGuard&) = delete;
  BacnetCommGuard& operator=(BacnetCommGuard&&) = delete;
  ~BacnetCommGuard();

  void mark_success() { ok_ = true; }
  void end();

 private:
  std::string key_;
  std::optional<std::uint32_t> device_;
  bool write_ = false;
  bool ok_ = false;
  bool ended_ = false;
  BacnetCommStatsTable* table_;
};

BacnetCommGuard bacnet_read_guard(std::string_view address, std::optional<std::uint32_t> device);
BacnetCommGuard bacnet_write_guard(std::string_view address, std::optional<std::uint32_t> device);
void bacnet_guard_success(BacnetCommGuard& guard);
void drop_bacnet_guard(BacnetCommGuard& guard);

// Replies of the two statistics routes.
nlohmann::json bacnet_comm_stats();
nlohmann::json bacnet_comm_stats_reset();

}  // namespace ombrel::bacnet
