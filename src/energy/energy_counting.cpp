/*
 * Turns snapshots of meter tags into energy and power amounts per time window. sync_meters sets up
 * one state per defined meter and must run before accumulate_meter_samples, which adds each new
 * reading to the pending windows in the shared state. Counter readings are judged one reading
 * late, so that the next one can expose a false jump, while power readings are integrated over
 * time. Nothing here takes a lock or removes pending windows; both are left to the caller.
 */
#include "energy/energy_counting.h"

#include "energy/meter_windows.h"
#include <cmath>

namespace ombrel::energy {
namespace {

// Times are unsigned, so a plain subtraction would wrap to a huge span when the end comes first.
std::uint64_t span_of(std::uint64_t start, std::uint64_t end) { return end > start ? end - start : 0; }

}  // namespace

void sync_meters(EnergyCounting& state, const std::vector<MeterDef>& meters,
                 const std::map<std::string, StoredAnchor>& anchors, std::uint64_t now_ms) {
  std::erase_if(state.meters, [&](const auto& item) {
    for (const auto& m : meters)
      if (m.key == item.first) return false;
    return true;
  });
  // Readings stamped up to two seconds after the sync are passed over for new and changed meters.
  const std::uint64_t mark = now_ms + 2000;
  for (const auto& def : meters) {
    std::optional<std::string> kw_tag;
    if (def.has_power_tag) kw_tag = def.key + "_kw";
    auto it = state.meters.find(def.key);
    if (it != state.meters.end()) {
      MeterState& m = it->second;
      m.kw_tag = kw_tag;
      // A new signature makes old and new readings incomparable, so counting starts afresh and the
      // next anchor's window is flagged. The reference times may only move forward here.
      if (m.signature != def.signature) {
        m.signature = def.signature;
        m.anchor.reset();
        m.previous.reset();
        m.candidate.reset();
        m.kw_previous.reset();
        m.candidate_count = 0;
        m.reset_marker = true;
        m.kwh_reference_ms = std::max(m.kwh_reference_ms, mark);
        m.kw_reference_ms = std::max(m.kw_reference_ms, mark);
      }
      continue;
    }
    MeterState m;
    m.kwh_tag = def.key + "_kwh";
    m.signature = def.signature;
    m.kw_tag = kw_tag;
    m.kwh_reference_ms = m.kw_reference_ms = mark;
    if (auto a = anchors.find(def.key); a != anchors.end()) {
      // A stored anchor with the same signature lets energy used while counting was stopped still
      // be counted. With another signature it is dropped and the break is marked.
      if (a->second.signature == def.signature) {
        m.anchor = m.saved_anchor = Reading{a->second.last_ms, a->second.last_kwh};
      } else {
        m.reset_marker = true;
      }
    }
    state.meters.emplace(def.key, std::move(m));
  }
}

std::optional<MeterSample> read_meter_sample(const Snapshot& snapshot, const std::string& tag_id,
                                             std::uint64_t& reference_ms, std::optional<std::uint64_t>& last_seen) {
  auto it = snapshot.find(tag_id);
  if (it == snapshot.end()) return std::nullopt;
  const std::uint64_t t = it->second.read_ms;
  const auto old_seen = last_seen;
  // Updated before any check, so a rejected reading is not looked at again while its time stays
  // the same.
  last_seen = t;
  if (old_seen == t) return std::nullopt;
  bool went_back = false;
  if (t <= reference_ms) {
    // Small steps back are ignored; 60001 ms or more counts as the clock having been set back.
    // With the reference at 1000000, a reading at 950000 is dropped and one at 930000 is accepted.
    if (!old_seen || reference_ms - t < 60001) return std::nullopt;
    went_back = true;
  }
  const std::uint64_t previous_reference = reference_ms;
  reference_ms = t;
  auto value = parse_decimal(it->second.value);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return MeterSample{t, *value, went_back, previous_reference};
}

void accumulate_meter_samples(EnergyCounting& state, const Snapshot& snapshot) {
  for (auto& [key, m] : state.meters) {
    auto window = [&](std::uint64_t t) -> PendingWindow& { return state.pending[{key, t / kWindowMs}]; };

    if (auto r = read_meter_sample(snapshot, m.kwh_tag, m.kwh_reference_ms, m.kwh_last_seen); r && r->value >= 0) {
      if (r->went_back) m.backward_mark_ms = std::max(m.backward_mark_ms, r->previous_reference);
      const bool had_anchor = m.anchor.has_value();
      std::optional<double> energy;
      std::uint64_t start = 0, end = 0;
      std::int32_t flags = 0;
      const Reading now{r->t, r->value};
      if (!had_anchor) {
        m.anchor = now;
      } else {
        // From here on the previous reading is booked, not the current one. With the anchor at 100
        // and readings 105, 900, 106, 107, the 900 is dropped because 106 is lower, and 5 and then
        // 1 are counted.
        const auto old = m.previous;
        m.previous = now;
        if (!old) {
        } else if (old->value > now.value) {
          m.candidate.reset();
          m.candidate_count = 0;
        } else if (old->value >= m.anchor->value) {
          m.candidate.reset();
          m.candidate_count = 0;
          energy = old->value - m.anchor->value;
          start = m.anchor->t;
          end = old->t;
          // An interval longer than two minutes is flagged as a gap, and the flag is recorded even
          // when no energy was used.
          flags = span_of(start, end) >= 120001 ? kFlagGap : 0;
          m.anchor = old;
        } else {
          if (!m.candidate) m.candidate = old;
          if (m.candidate_count < 255) ++m.candidate_count;
          // A counter below its anchor is taken as restarted only after three such readings in a
          // row spanning at least a minute. Readings 2, 3, 4 taken 30 seconds apart, followed by
          // 5, count 2 kWh and move the anchor to 4.
          if (m.candidate_count >= 3 && span_of(m.candidate->t, old->t) >= 60000) {
            energy = std::max(old->value - m.candidate->value, 0.0);
            start = m.candidate->t;
            end = old->t;
            flags = kFlagReset;
            m.candidate.reset();
            m.candidate_count = 0;
            m.anchor = old;
          }
        }
      }
      if (energy) {
        // The limit is 35 days. Energy over a longer span is left out and only its last window is
        // flagged; the anchor has already moved, so it is not counted later.
        if (span_of(start, end) > 3'024'000'000ULL) {
          window(end).flags |= kFlagRestart;
        } else if (*energy > 0 || flags != 0) {
          for (const auto& share : split_into_windows(start, end, *energy)) {
            PendingWindow& w = state.pending[{key, share.window}];
            w.kwh += share.share;
            w.flags |= flags;
          }
        }
      }
      if (!had_anchor && m.reset_marker) {
        m.reset_marker = false;
        window(r->t).flags |= kFlagRestart;
      }
      // Until time passes the point reached before the clock went back, readings fall into windows
      // that may already hold data, so those are flagged.
      if (r->t <= m.backward_mark_ms) window(r->t).flags |= kFlagClockBack;
    }

    if (!m.kw_tag) continue;
    auto r = read_meter_sample(snapshot, *m.kw_tag, m.kw_reference_ms, m.kw_last_seen);
    if (!r) continue;
    const auto old = m.kw_previous;
    m.kw_previous = Reading{r->t, r->value};
    // Power is integrated as a trapezoid: 10 kW and 14 kW taken 30 seconds apart give 360
    // kW-seconds. Longer pauses than two minutes are not bridged, and covered_sec records how much
    // time was.
    if (old && r->t > old->t && r->t - old->t <= 120000) {
      const double area = static_cast<double>(r->t - old->t) * (old->value + r->value) * 0.5 / 1000.0;
      for (const auto& share : split_into_windows(old->t, r->t, area)) {
        PendingWindow& w = state.pending[{key, share.window}];
        w.kw_seconds += share.share;
        w.covered_sec += share.overlap_sec;
      }
    }
    PendingWindow& w = window(r->t);
    // The maximum also takes readings that could not be integrated. NaN is tested by name because
    // no comparison with it is true, so it would never be replaced.
    if (!w.kw_max || std::isnan(*w.kw_max) || r->value > *w.kw_max) w.kw_max = r->value;
  }
}

std::vector<std::string> meter_tag_ids(const EnergyCounting& state) {
  std::vector<std::string> ids;
  for (const auto& [key, m] : state.meters) {
    ids.push_back(m.kwh_tag);
    if (m.kw_tag) ids.push_back(*m.kw_tag);
  }
  return ids;
}

}  // namespace ombrel::energy
