#pragma once
// The bridge's live values: one entry per bridged BACnet object (two
// mappings of the same object share it) with its last value, a quality and
// the time of its last change. The poller and the Modbus write paths record
// here; the user interface reads the table through the values route. The
// table lives as long as the process and is emptied only when the bridge
// starts disabled.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge_points.h"

namespace ombrel::bridge {

struct LivePoint {
  std::string deviceId;
  std::uint16_t objectType = 0;
  std::uint32_t instance = 0;
  std::uint8_t fc = 3;  // table of the point that wrote the entry last
  double value = 0;     // the BACnet value, not scaled
  std::string quality;  // "good", "stale" or "none"
  std::int64_t tsMs = 0;
};

// "deviceId:objectType:instance"
std::string live_point_key(const BridgePoint& point);

void update_live_point(const BridgePoint& point, double value, const std::string& quality);
// An existing entry turns "stale" (value kept); a missing one is created as
// "none" with value 0.
void mark_stale_points(const std::vector<const BridgePoint*>& points);
void clear_live_points();
std::vector<LivePoint> live_points_snapshot();

// The reply of GET /api/bacnet-modbus-bridge/values.
nlohmann::json bridge_values(bool enabled);

}  // namespace ombrel::bridge
