#pragma once
// Power meters' counter and power readings turned into 15-minute energy
// increments: anchors confirmed by the next reading, outliers, counter
// resets, gaps, clock jumps and power integration. Pure: the readings come
// in as a snapshot of the freshness map, the times as arguments.
#include "tags/tag_freshness.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::energy {

// Window flags, OR-ed together.
inline constexpr std::int32_t kFlagGap = 1;
inline constexpr std::int32_t kFlagReset = 2;
inline constexpr std::int32_t kFlagRestart = 4;
inline constexpr std::int32_t kFlagClockBack = 8;

struct Reading {
  std::uint64_t t = 0;
  double value = 0.0;
  bool operator==(const Reading&) const = default;
};

struct MeterState {
  std::optional<Reading> anchor;
  std::optional<Reading> previous;
  std::optional<Reading> candidate;
  std::uint8_t candidate_count = 0;
  std::optional<Reading> kw_previous;
  std::optional<std::uint64_t> kwh_last_seen;
  std::optional<std::uint64_t> kw_last_seen;
  std::optional<Reading> saved_anchor;
  std::string kwh_tag;
  std::string signature;
  std::optional<std::string> kw_tag;
  std::uint64_t kwh_reference_ms = 0;
  std::uint64_t kw_reference_ms = 0;
  std::uint64_t backward_mark_ms = 0;
  bool reset_marker = false;
};

struct PendingWindow {
  std::optional<double> kw_max;
  double kwh = 0.0;
  double kw_seconds = 0.0;
  double covered_sec = 0.0;
  std::int32_t flags = 0;
};

using WindowKey = std::pair<std::string, std::uint64_t>;  // meter key, window index

struct MeterDef {
  std::string key;
  std::string signature;
  bool has_power_tag = false;
};

struct StoredAnchor {
  std::string signature;
  double last_kwh = 0.0;
  std::uint64_t last_ms = 0;
};

struct EnergyCounting {
  std::map<std::string, MeterState> meters;
  std::map<WindowKey, PendingWindow> pending;
};

using Snapshot = std::map<std::string, tags::FreshnessSample>;

void sync_meters(EnergyCounting& state, const std::vector<MeterDef>& meters,
                 const std::map<std::string, StoredAnchor>& anchors, std::uint64_t now_ms);

struct MeterSample {
  std::uint64_t t = 0;
  double value = 0.0;
  bool went_back = false;
  std::uint64_t previous_reference = 0;
};
std::optional<MeterSample> read_meter_sample(const Snapshot& snapshot, const std::string& tag_id,
                                             std::uint64_t& reference_ms, std::optional<std::uint64_t>& last_seen);

void accumulate_meter_samples(EnergyCounting& state, const Snapshot& snapshot);

// The tag ids a pass needs from the freshness map.
std::vector<std::string> meter_tag_ids(const EnergyCounting& state);

}  // namespace ombrel::energy
