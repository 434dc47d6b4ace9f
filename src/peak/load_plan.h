#pragma once
// The decision half of load control: what it remembers between cycles and
// which single shed or restore (plus any releases) a cycle should carry out.
// Pure computations on data the peak monitor owns; no clock, no I/O.
#include "records/peak_settings.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::peak {

using records::LoadConfig;

struct ShedEntry {
  std::string name;
  std::string tag_id;
  std::uint64_t shed_at_ms = 0;
  double previous_value = 0.0;
  double shed_value = 0.0;
  std::uint64_t deadline_ms = 0;
  std::uint32_t min_off_sec = 300;
  bool confirmed = false;
  bool returning = false;
  bool waiting = false;
};

struct LoadTagInfo {
  double scale = 1.0;
  bool has_write_expr = false;
  bool input_only = false;
};

// Maps are keyed by byte order of the ids, which is the order the plan walks.
struct LoadController {
  std::optional<std::uint64_t> no_candidate_window;
  std::map<std::string, ShedEntry> shed;
  std::map<std::string, std::uint64_t> hold_until;
  std::map<std::string, std::uint64_t> restored_at;
  std::map<std::string, LoadTagInfo> tag_info;
  std::map<std::string, double> values;
  std::map<std::string, ShedEntry> check;
  std::uint64_t last_shed_ms = 0;
  std::uint64_t last_restore_ms = 0;
  std::uint64_t last_seen_write_ms = 0;
  bool restored = false;
};

struct ControlFigures {
  std::optional<double> sliding;
  double predicted = 0.0;  // fast predicted demand of the running window
  double fast_kw = 0.0;
  double remaining_sec = 0.0;
};

enum class LoadActionKind { Shed, Restore, Release, NoCandidate };

// Restore reasons: 0 demand fell, 1 max off time, 2 control off, 3 removed or
// disabled, 4 shed value never took. Release reasons: 0 value changed by
// someone else, 1 value unreadable, 2 value came back after a failed restore.
struct LoadAction {
  LoadActionKind kind = LoadActionKind::NoCandidate;
  int reason = 0;
  std::string load_id;
  bool operator==(const LoadAction&) const = default;
};

using TagValues = std::map<std::string, double>;

// "HH:MM" as minutes after midnight (0..1439).
std::optional<int> parse_clock_minutes(std::string_view text);

// Elapsed time since t, 0 when t lies ahead.
inline std::uint64_t since(std::uint64_t now, std::uint64_t t) { return t > now ? 0 : now - t; }

// Tolerances of an entry around its previous and its shed value.
double previous_tolerance(const ShedEntry& e);
double shed_tolerance(const ShedEntry& e);
// A configured load's tag reads its shed value.
bool at_shed_value(double v, double shed_value);

// Pulls stored times back when the wall clock went back.
void clamp_load_times(LoadController& c, std::uint64_t now);

// `local_minute` is the local time of day of now (minutes), for the loads'
// active windows.
std::vector<LoadAction> plan_load_actions(LoadController& c, std::uint64_t now, bool control_enabled,
                                          const std::optional<ControlFigures>& figures, double limit_kw,
                                          bool use_sliding, const std::vector<LoadConfig>& loads,
                                          const TagValues& values, int local_minute);

// Local minutes after midnight of a Unix time (0 when it cannot be told).
int local_minute_of_day(std::uint64_t unix_ms);

bool is_input_type(std::string_view type);
std::string duration_text(std::uint64_t ms);

// The "control" member of the peak status.
nlohmann::json load_control_status(const LoadController& c, std::uint64_t now, bool control_enabled,
                                   const std::vector<LoadConfig>& loads);

}  // namespace ombrel::peak
