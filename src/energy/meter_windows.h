#pragma once
// Power meters and 15-minute windows as energy management and peak control
// both see them: which tag ids name a meter, the window arithmetic, the JSON
// form of a stored window row and the rate-limited warning of the energy task.
#include "database/sqlite.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::energy {

inline constexpr std::uint64_t kWindowMs = 900000;

// The meter key of a counter ("_kwh") or power ("_kw") tag id: "pm_<port>_<unit>"
// with an optional "_c<digits>", spelled exactly as in the id.
std::optional<std::string> meter_key_of(std::string_view tag_id, std::string_view suffix);

inline std::uint64_t window_index(std::uint64_t unix_ms) { return unix_ms / kWindowMs; }

// Local "%Y-%m-%d %H:%M:%S" of a Unix time in ms; empty when not representable.
std::string local_time_text(std::uint64_t unix_ms);
// Local start text of window k; empty when not representable.
std::string window_start_text(std::uint64_t window);

struct WindowShare {
  std::uint64_t window = 0;
  double share = 0.0;
  double overlap_sec = 0.0;
};

// The amount spread over the windows the span [start, end) touches, in
// proportion to the overlap; end <= start puts it all on end's window.
std::vector<WindowShare> split_into_windows(std::uint64_t start_ms, std::uint64_t end_ms, double amount);

// A reading's value text, trimmed, as a decimal number (an optional "+"
// first); not-finite results are returned too, for the caller to judge.
std::optional<double> parse_decimal(std::string_view text);

// One energy_15min row (window_start, kwh, kw_seconds, kw_max, covered_sec,
// flags starting at `first`) as the routes send it.
nlohmann::json window_row_json(const database::Row& row, std::size_t first);

// At most one energy warning per 300 s, whatever its cause.
struct EnergyWarnState {
  std::optional<std::chrono::steady_clock::time_point> last;
};
void energy_log(EnergyWarnState& state, std::chrono::steady_clock::time_point now, std::string_view message,
                std::string_view error);

}  // namespace ombrel::energy
