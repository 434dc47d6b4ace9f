/*
 * Turns timed kW readings into the average demand of fixed 900-second windows and forecasts where
 * the running window will end. record_sample adds energy to the accumulator in Measuring and
 * returns a block when a window closes; roll_window closes one by the clock alone. predict_demand
 * assumes the accumulator already belongs to the window of now, so roll first; it also writes the
 * window's maxima and series back. Times are in milliseconds, coverage in seconds and energy in
 * kW-seconds.
 */
#include "peak/demand.h"

#include "energy/meter_windows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace ombrel::peak {
namespace {

constexpr std::uint64_t kWindowMs = energy::kWindowMs;

// The average is over the covered seconds, not the full window: 9000 kW-seconds over 90 covered
// seconds give 100 kW. Under 10 seconds of coverage no demand is set.
PeakBlock close_block(const WindowAccumulator& a) {
  PeakBlock b;
  if (a.covered >= 10.0) b.demand_kw = a.energy / a.covered;
  b.window = a.window;
  b.covered = a.covered;
  b.max_predicted = a.max_predicted;
  b.max_stage = a.max_stage;
  return b;
}

// Leaves samples and last_sample alone, so the next interval and the sliding average carry on
// across the boundary.
void restart_window(Measuring& m, std::uint64_t w) {
  m.acc.window = w;
  m.acc.energy = m.acc.covered = m.acc.max_predicted = 0.0;
  m.acc.max_stage = 0;
  m.series.clear();
}

nlohmann::json opt(const std::optional<double>& v) { return v ? number_or_null(*v) : nlohmann::json(nullptr); }

}  // namespace

// With a target of 500 kW and a margin of 10 percent the limit is 450 kW; a warnPct of 90 then
// puts the warning at 405 kW.
double limit_kw(const PeakConfig& c) { return (c.marginPct / -100.0 + 1.0) * c.targetKw; }
double warn_kw(const PeakConfig& c) { return c.warnPct * limit_kw(c) / 100.0; }

bool main_meter_valid(const PeakConfig& c) {
  return energy::meter_key_of(c.mainMeter + "_kw", "_kw").has_value();
}

// The default branch also serves stage 9, which predict_demand sets when it has no basis value.
std::string stage_name(int stage) {
  switch (stage) {
    case 0: return "정상";
    case 1: return "주의";
    case 2: return "초과 예상";
    default: return "수전 계량기 값 끊김";
  }
}

std::optional<PeakBlock> roll_window(Measuring& m, std::uint64_t w) {
  if (!m.acc.started) {
    m.acc.started = true;
    m.acc.window = w;
    return std::nullopt;
  }
  if (w == m.acc.window) return std::nullopt;
  // A reading of an earlier window than the running one never reopens it.
  if (w < m.acc.window) return std::nullopt;
  // Closed before the restart zeroes the totals. A jump from window 10 to 13 returns block 10
  // only; 11 and 12 produce none.
  PeakBlock b = close_block(m.acc);
  restart_window(m, w);
  return b;
}

std::optional<PeakBlock> record_sample(Measuring& m, std::uint64_t t, double kw) {
  std::optional<PeakBlock> closed;
  if (m.last_sample && m.last_sample->t >= t) {
    // A repeated time, or one up to 60000 ms behind, is dropped. Anything further back counts as a
    // clock set back: all measuring state is discarded, including the running window, which yields
    // no block.
    if (m.last_sample->t - t < 60001) return std::nullopt;
    m.samples.clear();
    m.series.clear();
    m.last_sample.reset();
    m.acc = WindowAccumulator{};
  }
  if (m.last_sample && t - m.last_sample->t < 120001) {
    // Trapezoid between two readings: 100 and 120 kW taken 10 s apart give 1100 kW-seconds. Gaps
    // over 120 s add neither energy nor coverage.
    const double energy = static_cast<double>(t - m.last_sample->t) * ((m.last_sample->kw + kw) * 0.5) / 1000.0;
    for (const auto& share : energy::split_into_windows(m.last_sample->t, t, energy)) {
      if (!m.acc.started) {
        m.acc.started = true;
        m.acc.window = share.window;
      } else if (share.window > m.acc.window) {
        closed = close_block(m.acc);
        restart_window(m, share.window);
      } else if (share.window < m.acc.window) {
        continue;  // that window was closed by the clock and is already stored
      }
      m.acc.energy += share.share;
      m.acc.covered += share.overlap_sec;
    }
  }
  // Needed when the gap was too long to bridge, or when the reading falls exactly on a boundary
  // and its energy all belongs to the old window.
  if (auto b = roll_window(m, t / kWindowMs)) closed = b;
  m.last_sample = Sample{t, kw};
  // The trim below keeps 1020 s: the 900 s the sliding average looks back plus the longest gap it
  // bridges, so its left edge can be interpolated.
  m.samples.push_back({t, kw});
  while (!m.samples.empty() && t - m.samples.front().t > 1020000) m.samples.pop_front();
  return closed;
}

Live predict_demand(Measuring& m, std::uint64_t now, const PeakConfig& config, int previous_stage) {
  Live live;
  // A sample ahead of now counts as age 0, which avoids unsigned wrap-around.
  const bool fresh = m.last_sample && (now > m.last_sample->t ? now - m.last_sample->t : 0) <= 45000;
  live.data_ok = fresh;
  if (fresh) {
    const std::uint64_t bound = now < 30000 ? 0 : now - 30000;
    double sum = 0.0;
    int n = 0;
    for (auto it = m.samples.rbegin(); it != m.samples.rend() && it->t >= bound; ++it) sum += it->kw, ++n;
    live.now_kw = n > 0 ? sum / n : m.last_sample->kw;

    std::vector<double> fast;
    const std::int64_t now_i = static_cast<std::int64_t>(now);
    for (auto it = m.samples.rbegin(); it != m.samples.rend(); ++it) {
      const auto t = static_cast<std::int64_t>(it->t);
      if (t < now_i - 45000) break;
      // Readings of the last 10 s all count; older ones, up to 45 s, only fill up to three. The
      // median then ignores a lone spike: 100, 500 and 110 give 110.
      if (t < now_i - 10000 && fast.size() >= 3) break;
      fast.push_back(it->kw);
    }
    if (!fast.empty()) {
      std::sort(fast.begin(), fast.end());
      const std::size_t k = fast.size();
      live.fast_kw = k % 2 ? fast[k / 2] : (fast[k / 2 - 1] + fast[k / 2]) / 2.0;
    }
  }
  live.elapsed_sec = static_cast<double>(now % kWindowMs) / 1000.0;
  live.remaining_sec = 900.0 - live.elapsed_sec;
  const auto& a = m.acc;
  if (a.covered >= 10.0) live.demand_kw = a.energy / a.covered;
  else if (fresh) live.demand_kw = live.now_kw;
  if (fresh) {
    // The rest of the window is assumed to run at now_kw and uncovered past seconds at demand_kw.
    // At 300 s elapsed, 280 s covered, 28000 kW-seconds and now_kw 130: (600 * 130 + 20 * 100 +
    // 28000) / 900 = 120 kW.
    live.predicted_kw = ((900.0 - live.elapsed_sec) * *live.now_kw +
                         std::max(live.elapsed_sec - a.covered, 0.0) * *live.demand_kw + a.energy) /
                        900.0;
  }
  {
    const std::uint64_t cutoff = now < kWindowMs ? 0 : now - kWindowMs;
    double area = 0.0, span = 0.0;
    for (std::size_t i = 1; i < m.samples.size(); ++i) {
      const Sample& s0 = m.samples[i - 1];
      const Sample& s1 = m.samples[i];
      if (!(s1.t > cutoff && s1.t > s0.t && s1.t - s0.t <= 120000)) continue;
      const std::uint64_t start = std::max(s0.t, cutoff);
      const double p_start =
          s0.kw + static_cast<double>(start - s0.t) * (s1.kw - s0.kw) / static_cast<double>(s1.t - s0.t);
      const double seconds = static_cast<double>(s1.t - start) / 1000.0;
      area += (p_start + s1.kw) * 0.5 * seconds;
      span += seconds;
    }
    // Needs 720 of the 900 seconds covered, so gaps cannot leave a few readings standing for the
    // whole span.
    if (span >= 720.0) live.sliding_kw = area / span;
  }
  if (live.predicted_kw) {
    // The sliding average can raise the basis but not replace a missing prediction: stale data
    // leads to stage 9 even when sliding_kw is set.
    if (config.useSliding && live.sliding_kw)
      live.basis_kw = std::isnan(*live.predicted_kw) ? *live.sliding_kw : std::max(*live.predicted_kw, *live.sliding_kw);
    else live.basis_kw = live.predicted_kw;
  }
  const double limit = limit_kw(config);
  const double warn = warn_kw(config);
  if (!live.basis_kw) live.stage = 9;
  else {
    // Stages rise at the full threshold but fall only below 98 percent of it, so a value hovering
    // there does not flicker. With limit 450 and warning 405, stage 2 holds down to 441 and stage
    // 1 down to 396.9.
    const double b = *live.basis_kw;
    if (b >= limit) live.stage = 2;
    else if (previous_stage == 2) live.stage = b >= 0.98 * limit ? 2 : (b >= warn || b >= 0.98 * warn) ? 1 : 0;
    else if (previous_stage == 1) live.stage = (b >= warn || b >= 0.98 * warn) ? 1 : 0;
    else live.stage = b >= warn ? 1 : 0;
  }
  if (live.predicted_kw) {
    auto& acc = m.acc;
    acc.max_predicted = std::isnan(acc.max_predicted) ? *live.predicted_kw : std::max(acc.max_predicted, *live.predicted_kw);
    if (m.series.empty() || live.elapsed_sec - m.series.back().t >= 5.0)
      m.series.push_back({live.elapsed_sec, *live.now_kw, *live.predicted_kw});
  }
  if (live.basis_kw) {
    // Inside the basis check so that stage 9 never becomes a window's maximum.
    m.acc.max_stage = std::max(m.acc.max_stage, live.stage);
    if (limit > 0) live.ratio = *live.basis_kw / limit * 100.0;
  }
  live.covered_sec = m.acc.covered;
  return live;
}

PeakEvent stage_event(const PeakConfig& config, bool had_previous, int previous, const Live& live) {
  std::string suffix;
  if (live.basis_kw) suffix = fmt::format(" (판단값 {:.1f}kW, 한계 {:.1f}kW)", *live.basis_kw, limit_kw(config));
  std::string message = had_previous ? fmt::format("{} → {}{}", stage_name(previous), stage_name(live.stage), suffix)
                                     : stage_name(live.stage) + suffix;
  return {live.basis_kw, std::move(message), "stage"};
}

// JSON has no NaN or infinity, so both become null.
nlohmann::json number_or_null(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

nlohmann::json live_json(const Live& l) {
  return {{"stage", l.stage},          {"dataOk", l.data_ok},          {"elapsedSec", number_or_null(l.elapsed_sec)},
          {"remainingSec", number_or_null(l.remaining_sec)}, {"nowKw", opt(l.now_kw)}, {"fastKw", opt(l.fast_kw)},
          {"demandKw", opt(l.demand_kw)}, {"predictedKw", opt(l.predicted_kw)}, {"slidingKw", opt(l.sliding_kw)},
          {"basisKw", opt(l.basis_kw)}, {"ratio", opt(l.ratio)}, {"coveredSec", number_or_null(l.covered_sec)}};
}

nlohmann::json series_json(const std::vector<SeriesPoint>& series) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& p : series)
    out.push_back({{"t", number_or_null(p.t)}, {"kw", number_or_null(p.kw)}, {"predicted", number_or_null(p.predicted)}});
  return out;
}

}  // namespace ombrel::peak
