/*
 * Decides what one load-control cycle should do and describes the result for the status. The plan
 * runs in three stages: it checks the readings of loads already shed, then looks for restores that
 * are due whatever the demand, then sheds or restores by the predicted demand. An earlier stage
 * that yields a restore ends the plan, so a cycle has at most one shed or restore, possibly after
 * some releases. Planning updates flags on the shed entries, but the caller adds and removes
 * entries as it carries out the actions. clamp_load_times should run before the plan, since the
 * waits rely on stored times that do not lie ahead.
 */
#include "peak/load_plan.h"

#include "util/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace ombrel::peak {
namespace {

const LoadConfig* find_load(const std::vector<LoadConfig>& loads, const std::string& id) {
  for (const auto& l : loads)
    if (l.id == id) return &l;
  return nullptr;
}

// The start minute is included and the end minute is not. A range past midnight wraps: 22:00 to
// 06:00 allows 23:30 and 05:59 but not 06:00. Equal or unreadable times set no restriction.
bool window_allows(const LoadConfig& load, int minute) {
  auto f = parse_clock_minutes(load.activeFrom);
  auto t = parse_clock_minutes(load.activeTo);
  if (!f || !t || *f == *t) return true;
  if (*f < *t) return *f <= minute && minute < *t;
  return minute >= *f || minute < *t;
}

nlohmann::json finite_or_null(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

nlohmann::json shed_detail(const ShedEntry& e, std::uint64_t now, bool returning, std::uint32_t min_off, bool removed) {
  const std::uint64_t elapsed = since(now, e.shed_at_ms);
  // Widened before multiplying, because a large number of seconds times 1000 would overflow 32
  // bits.
  const std::uint64_t min_off_ms = static_cast<std::uint64_t>(min_off) * 1000;
  const std::uint64_t left = min_off_ms > elapsed ? min_off_ms - elapsed : 0;
  return {{"sinceSec", elapsed / 1000},
          {"previousValue", finite_or_null(e.previous_value)},
          {"confirmed", e.confirmed},
          {"returning", returning},
          {"waitSec", (left + 999) / 1000},
          {"removed", removed}};
}

}  // namespace

// "07:30" gives 450. An empty text, a missing colon or a part out of range gives no value, so
// "24:00" is refused.
std::optional<int> parse_clock_minutes(std::string_view text) {
  text = util::text::trim_unicode(text);
  if (text.empty()) return std::nullopt;
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto h = util::text::parse_unsigned<std::uint32_t>(text.substr(0, colon));
  auto m = util::text::parse_unsigned<std::uint32_t>(text.substr(colon + 1));
  if (!h || !m || *h >= 24 || *m >= 60) return std::nullopt;
  return static_cast<int>(*h * 60 + *m);
}

// A tenth of the distance between the two values: previous 80 and shed 20 give 6, so 74 to 86
// counts as back. The small second term keeps the tolerance above zero when both values are equal.
double previous_tolerance(const ShedEntry& e) {
  return std::fmax(0.1 * std::fabs(e.shed_value - e.previous_value), 1e-6 * std::fmax(std::fabs(e.previous_value), 1.0));
}

double shed_tolerance(const ShedEntry& e) {
  return std::fmax(0.1 * std::fabs(e.shed_value - e.previous_value), 1e-6 * std::fmax(std::fabs(e.shed_value), 1.0));
}

// Much tighter than shed_tolerance, as there is no previous value here to measure a distance from.
// Near 1000 the allowed difference is about 0.001, and below 1 it stays at 0.000001.
bool at_shed_value(double v, double shed_value) {
  const double scale = std::fmax(std::fmax(std::fabs(v), std::fabs(shed_value)), 1.0);
  return std::fabs(v - shed_value) <= 1e-6 * scale;
}

// since() gives 0 for a time that lies ahead, so without this a clock set back by an hour would
// stretch the waits by that hour. Deadlines are cut to one minute ahead and holds to 30 minutes.
void clamp_load_times(LoadController& c, std::uint64_t now) {
  c.last_shed_ms = std::min(c.last_shed_ms, now);
  c.last_restore_ms = std::min(c.last_restore_ms, now);
  c.last_seen_write_ms = std::min(c.last_seen_write_ms, now);
  for (auto& [id, e] : c.shed) {
    e.shed_at_ms = std::min(e.shed_at_ms, now);
    e.deadline_ms = std::min(e.deadline_ms, now + 60000);
  }
  for (auto& [id, t] : c.restored_at) t = std::min(t, now);
  for (auto& [id, t] : c.hold_until) t = std::min(t, now + 1800000);
}

std::vector<LoadAction> plan_load_actions(LoadController& c, std::uint64_t now, bool control_enabled,
                                          const std::optional<ControlFigures>& figures, double limit_kw,
                                          bool use_sliding, const std::vector<LoadConfig>& loads,
                                          const TagValues& values, int local_minute) {
  using enum LoadActionKind;
  std::vector<LoadAction> plan;

  // Stage 1: watch what is shed.
  std::vector<std::string> still_shed;
  for (auto& [id, e] : c.shed) {
    bool released = false;
    // The lambda lets each case finish one entry with a return, while the bookkeeping after it
    // still runs.
    [&] {
      if (e.waiting) {
        if (now < e.deadline_ms) return;
        e.waiting = false;
      }
      auto v = values.find(e.tag_id);
      if (v == values.end()) {
        // Before the deadline a missing reading is tolerated; after it, the load is given up,
        // since its state can no longer be followed.
        if (now >= e.deadline_ms) plan.push_back({Release, 1, id}), released = true;
        return;
      }
      const double value = v->second;
      if (e.returning && std::fabs(value - e.previous_value) <= previous_tolerance(e)) {
        plan.push_back({Release, 2, id}), released = true;
        return;
      }
      if (std::fabs(value - e.shed_value) <= shed_tolerance(e)) {
        // Stays set from here on. It separates a value that took and was changed later, which is
        // released, from one that never took, which is restored.
        e.confirmed = true;
        return;
      }
      if (now < e.deadline_ms) return;
      // With previous 80 and shed 20, a reading of 79 after the deadline on an unconfirmed entry
      // means the shed did not take. A reading of 50 matches neither value and falls through to
      // the release below.
      if (!e.confirmed && std::fabs(value - e.previous_value) <= previous_tolerance(e)) {
        plan.push_back({Restore, 4, id});
        return;
      }
      plan.push_back({Release, 0, id}), released = true;
    }();
    if (!released) still_shed.push_back(id);
  }
  auto first_restore = std::find_if(plan.begin(), plan.end(), [](const LoadAction& a) { return a.kind == Restore; });
  if (first_restore != plan.end()) {
    // Releases ahead of the restore are kept. Whatever came after it is dropped for now and found
    // again next cycle, because those entries are still in c.shed.
    plan.erase(first_restore + 1, plan.end());
    return plan;
  }

  // Stage 2: restores that do not depend on demand.
  struct Candidate {
    const std::string* id;
    std::uint64_t shed_at;
    int reason;
  };
  std::vector<Candidate> forced;
  for (const auto& id : still_shed) {
    const ShedEntry& e = c.shed.at(id);
    const LoadConfig* cfg = find_load(loads, id);
    const std::uint64_t elapsed = since(now, e.shed_at_ms);
    int reason;
    // Control being off outranks the other reasons. An enabled load is due only after its maximum
    // off time; a disabled or removed one is due at once, subject to the minimum below.
    if (!control_enabled) reason = 2;
    else if (cfg && cfg->enabled) {
      if (elapsed < static_cast<std::uint64_t>(cfg->maxOffSec) * 1000) continue;
      reason = 1;
    } else reason = 3;
    // The minimum off time holds even for forced restores: with 300 seconds, a load shed 200
    // seconds ago waits 100 more. A removed load uses the copy stored when it was shed.
    const std::uint32_t min_off = cfg ? cfg->minOffSec : e.min_off_sec;
    if (elapsed >= static_cast<std::uint64_t>(min_off) * 1000) forced.push_back({&id, e.shed_at_ms, reason});
  }
  if (!forced.empty() && since(now, c.last_restore_ms) >= 60000) {
    // The latest shed comes back first, so the comparison is reversed on time: of loads shed at
    // 10:00 and 10:05, the second is chosen. Equal times go to the lower id.
    auto best = std::min_element(forced.begin(), forced.end(), [](const Candidate& a, const Candidate& b) {
      if (a.shed_at != b.shed_at) return a.shed_at > b.shed_at;
      return *a.id < *b.id;
    });
    plan.push_back({Restore, best->reason, *best->id});
    return plan;
  }

  // Stage 3: shed or restore by demand.
  if (!figures || !control_enabled) return plan;
  // A high sliding demand triggers only while the fast power is high as well. With limit 100 and
  // predicted 95, sliding 102 sheds at fast power 101 but not at 90, where the load has already
  // dropped.
  const bool trigger = figures->predicted >= limit_kw ||
                       (use_sliding && figures->sliding && *figures->sliding >= limit_kw && figures->fast_kw >= limit_kw);
  if (trigger) {
    // Sheds are at least 20 seconds apart, so the effect of one can reach the figures before the
    // next is chosen.
    if (since(now, c.last_shed_ms) <= 19999) return plan;
    // The order of the settings is the shed priority: the first load that passes every check is
    // taken.
    for (const auto& load : loads) {
      if (!load.enabled || load.tagId.empty() || c.shed.contains(load.id)) continue;
      if (auto h = c.hold_until.find(load.id); h != c.hold_until.end() && now < h->second) continue;
      if (auto r = c.restored_at.find(load.id);
          r != c.restored_at.end() && since(now, r->second) < static_cast<std::uint64_t>(load.minOnSec) * 1000)
        continue;
      if (auto t = c.tag_info.find(load.tagId); t != c.tag_info.end() && t->second.input_only) continue;
      if (!window_allows(load, local_minute)) continue;
      auto v = values.find(load.tagId);
      // An unreadable load has no previous value to record, and one already at its shed value
      // would bring no relief.
      if (v == values.end() || at_shed_value(v->second, load.shedValue)) continue;
      plan.push_back({Shed, 0, load.id});
      return plan;
    }
    plan.push_back({NoCandidate, 0, {}});
    return plan;
  }

  // A forced restore that is still waiting for its turn goes first. Restores by demand also keep a
  // minute's distance from the last shed and the last restore.
  if (!forced.empty() || since(now, c.last_restore_ms) < 60000 || since(now, c.last_shed_ms) < 60000) return plan;
  const std::string* newest = nullptr;
  for (const auto& id : still_shed) {  // ascending ids: the first of equal times wins
    if (!newest || c.shed.at(id).shed_at_ms > c.shed.at(*newest).shed_at_ms) newest = &id;
  }
  if (!newest) return plan;
  const LoadConfig* cfg = find_load(loads, *newest);
  // A load removed from the settings has no rated power to calculate with; stage 2 brings it back
  // once its stored minimum off time is over.
  if (!cfg) return plan;
  if (since(now, c.shed.at(*newest).shed_at_ms) < static_cast<std::uint64_t>(cfg->minOffSec) * 1000) return plan;
  // Keeps 3% below the limit. With limit 100, predicted 80, fast power 60, 300 seconds left and a
  // 30 kW load, the prediction becomes 80 + 300 * 30 / 900 = 90 and the power 90, both under 97,
  // so it returns. At fast power 70 the sum is 100 and it stays off.
  const double room = 0.97 * limit_kw;
  if (room > figures->predicted + figures->remaining_sec * cfg->kw / 900.0 && room > figures->fast_kw + cfg->kw)
    plan.push_back({Restore, 0, *newest});
  return plan;
}

int local_minute_of_day(std::uint64_t unix_ms) {
  std::time_t t = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return tm.tm_hour * 60 + tm.tm_min;
}

bool is_input_type(std::string_view type) {
  const std::string up = util::text::to_upper_ascii(util::text::trim_unicode(type));
  return up == "AI" || up == "BI" || up == "DI";
}

// Rounds down to whole minutes, and from one day up to whole hours: 59999 ms gives 0 minutes,
// 90000000 ms gives 1 day 1 hour.
std::string duration_text(std::uint64_t ms) {
  if (ms >= 86400000) {
    const std::uint64_t d = ms / 86400000;
    const std::uint64_t h = (ms / 60000 % 1440) / 60;
    return h == 0 ? fmt::format("{}일", d) : fmt::format("{}일 {}시간", d, h);
  }
  const std::uint64_t m = ms / 60000;
  if (m < 60) return fmt::format("{}분", m);
  const std::uint64_t h = m / 60, r = m % 60;
  return r == 0 ? fmt::format("{}시간", h) : fmt::format("{}시간 {}분", h, r);
}

nlohmann::json load_control_status(const LoadController& c, std::uint64_t now, bool control_enabled,
                                   const std::vector<LoadConfig>& loads) {
  auto value_of = [&](const std::string& tag) -> std::optional<double> {
    auto it = c.values.find(tag);
    if (it == c.values.end()) return std::nullopt;
    return it->second;
  };
  auto value_json = [&](const std::string& tag) {
    auto v = value_of(tag);
    return v ? finite_or_null(*v) : nlohmann::json(nullptr);
  };
  nlohmann::json list = nlohmann::json::array();
  for (const auto& load : loads) {
    std::string status;
    nlohmann::json detail = nlohmann::json::object();
    auto v = value_of(load.tagId);
    auto tag = c.tag_info.find(load.tagId);
    auto hold = c.hold_until.find(load.id);
    // The first match decides. Being shed or set aside comes before the settings, so a load that
    // was disabled while switched off still shows as such.
    if (auto s = c.shed.find(load.id); s != c.shed.end()) {
      status = "shed";
      detail = shed_detail(s->second, now, !control_enabled || !load.enabled, load.minOffSec, false);
    } else if (c.check.contains(load.id)) status = "check";
    else if (!load.enabled) status = "excluded";
    else if (tag != c.tag_info.end() && tag->second.input_only) status = "input";
    else if (v && hold != c.hold_until.end() && now < hold->second) {
      status = "hold";
      // Rounded down, unlike waitSec, so the last second of a hold shows 0.
      detail = {{"holdSec", (hold->second - now) / 1000}};
    } else if (v && at_shed_value(*v, load.shedValue)) status = "already";
    else if (v) status = "ready";
    else status = "unknown";
    list.push_back({{"id", load.id},
                    {"name", load.name},
                    {"tagId", load.tagId},
                    {"kw", finite_or_null(load.kw)},
                    {"value", value_json(load.tagId)},
                    {"status", status},
                    {"detail", detail}});
  }
  // Loads removed from the settings stay listed from their stored entry until they are restored or
  // released. Their rated power is no longer known here, so it is given as 0.
  for (const auto& [id, e] : c.shed) {
    if (find_load(loads, id)) continue;
    list.push_back({{"id", id},
                    {"name", e.name},
                    {"tagId", e.tag_id},
                    {"kw", 0},
                    {"value", value_json(e.tag_id)},
                    {"status", "shed"},
                    {"detail", shed_detail(e, now, true, e.min_off_sec, true)}});
  }
  return {{"enabled", control_enabled}, {"shedCount", c.shed.size()}, {"loads", list}};
}

}  // namespace ombrel::peak
