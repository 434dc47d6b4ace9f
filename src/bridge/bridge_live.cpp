/*
 * Keeps the last known value of each bridged object in one process-wide map behind a reader/writer
 * lock. Writers derive the key from device, object type and instance, then replace the entry or
 * lower its quality. The JSON reply is built from a copy of the map, so the lock is released
 * before any formatting starts.
 */
#include "bridge/bridge_live.h"

#include <chrono>
#include <map>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

namespace ombrel::bridge {

namespace {

struct LiveTable {
  std::shared_mutex mutex;
  std::map<std::string, LivePoint> entries;
};

LiveTable& live_table() {
  static LiveTable table;
  return table;
}

// A system clock set before 1970 gives 0 instead of a negative time.
std::int64_t now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : ms;
}

}  // namespace

std::string live_point_key(const BridgePoint& point) {
  return fmt::format("{}:{}:{}", point.deviceId, point.objectType, point.instance);
}

// Replaces the whole entry, so when two mappings share an object, `fc` follows whichever wrote
// last.
void update_live_point(const BridgePoint& point, double value, const std::string& quality) {
  LivePoint entry{point.deviceId, point.objectType, point.instance, point.fc, value, quality, now_ms()};
  auto& table = live_table();
  std::unique_lock lock(table.mutex);
  table.entries[live_point_key(point)] = std::move(entry);
}

// One timestamp serves the whole batch, and it moves on even where the value is kept.
void mark_stale_points(const std::vector<const BridgePoint*>& points) {
  const std::int64_t now = now_ms();
  auto& table = live_table();
  std::unique_lock lock(table.mutex);
  for (const BridgePoint* p : points) {
    auto [it, created] = table.entries.try_emplace(live_point_key(*p));
    // A new entry comes out of try_emplace with an empty quality, so it is filled in completely
    // here.
    if (created) {
      it->second = LivePoint{p->deviceId, p->objectType, p->instance, p->fc, 0.0, "none", now};
      continue;
    }
    // An object never read successfully stays "none": there is no last good
    // value for "stale" to stand for.
    if (it->second.quality != "none") it->second.quality = "stale";
    it->second.tsMs = now;
  }
}

void clear_live_points() {
  auto& table = live_table();
  std::unique_lock lock(table.mutex);
  table.entries.clear();
}

// Entries come out in string order of their keys, so "10:0:1" precedes "9:0:1".
std::vector<LivePoint> live_points_snapshot() {
  auto& table = live_table();
  std::shared_lock lock(table.mutex);
  std::vector<LivePoint> out;
  out.reserve(table.entries.size());
  for (const auto& [key, entry] : table.entries) out.push_back(entry);
  return out;
}

nlohmann::json bridge_values(bool enabled) {
  // nlohmann objects keep their members in name order, as the reply wants.
  nlohmann::json values = nlohmann::json::array();
  for (const auto& p : live_points_snapshot())
    values.push_back({{"deviceId", p.deviceId},
                      {"objectType", p.objectType},
                      {"instance", p.instance},
                      {"fc", p.fc},
                      {"value", p.value},
                      {"quality", p.quality},
                      {"tsMs", p.tsMs}});
  return {{"status", "success"}, {"enabled", enabled}, {"values", std::move(values)}};
}

}  // namespace ombrel::bridge
