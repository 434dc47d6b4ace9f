#pragma once
// The measuring half of the peak monitor: main-meter samples integrated into
// the running 15-minute window, the window's predicted demand and the stage
// decided on it. Pure: every time comes in as an argument.
#include "records/peak_settings.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::peak {

using records::PeakConfig;

struct SeriesPoint {
  double t = 0.0;
  double kw = 0.0;
  double predicted = 0.0;
};

struct WindowAccumulator {
  std::uint64_t window = 0;
  double energy = 0.0;  // kW·s
  double covered = 0.0;
  double max_predicted = 0.0;
  int max_stage = 0;
  bool started = false;
};

// A closed window waiting to be stored.
struct PeakBlock {
  std::optional<double> demand_kw;
  std::uint64_t window = 0;
  double covered = 0.0;
  double max_predicted = 0.0;
  int max_stage = 0;
};

struct PeakEvent {
  std::optional<double> basis_kw;
  std::string message;
  std::string kind;
};

struct Sample {
  std::uint64_t t = 0;
  double kw = 0.0;
};

// Everything a main-meter change, an inactive cycle or a clock jump drops.
struct Measuring {
  std::optional<Sample> last_sample;
  std::deque<Sample> samples;
  std::vector<SeriesPoint> series;
  WindowAccumulator acc;
  std::optional<std::int64_t> last_consumed;
  std::optional<int> last_published_stage;
};

struct Live {
  std::optional<double> now_kw, fast_kw, demand_kw, predicted_kw, sliding_kw, basis_kw, ratio;
  double elapsed_sec = 0.0;
  double remaining_sec = 0.0;
  double covered_sec = 0.0;
  int stage = 9;
  bool data_ok = false;
};

double limit_kw(const PeakConfig& c);
double warn_kw(const PeakConfig& c);
bool main_meter_valid(const PeakConfig& c);
std::string stage_name(int stage);

// Closes the window when w is later than the running one (or starts it).
std::optional<PeakBlock> roll_window(Measuring& m, std::uint64_t w);
// One main-meter reading; returns a window it closed.
std::optional<PeakBlock> record_sample(Measuring& m, std::uint64_t t, double kw);
Live predict_demand(Measuring& m, std::uint64_t now, const PeakConfig& config, int previous_stage);
PeakEvent stage_event(const PeakConfig& config, bool had_previous, int previous, const Live& live);

nlohmann::json live_json(const Live& live);
nlohmann::json series_json(const std::vector<SeriesPoint>& series);
// A number, or null when not finite.
nlohmann::json number_or_null(double v);

}  // namespace ombrel::peak
