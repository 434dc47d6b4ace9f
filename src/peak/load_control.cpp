/*
 * Carries out one cycle of load control: cached tag readings are scaled, the plan picks its
 * actions, and each action becomes a control write, a change to the stored shed rows and an event
 * for the caller. The LoadController passed by reference holds the state shared by all steps.
 * restore_load_state has to succeed first, because a cycle does nothing until `restored` is set.
 * reload_load_tags then decides which tags a cycle can read at all, and it should follow the
 * restore so that the tags of sheds taken over are included.
 */
#include "peak/load_control.h"

#include "energy/meter_windows.h"
#include "util/log.h"
#include "peak/peak_records.h"
#include "records/record.h"
#include "util/runtime.h"
#include "util/number_text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace ombrel::peak {
namespace asio = boost::asio;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::peak_control";

// Runs f(pool) on the blocking pool under one read guard of the shared pool.
// Callers hand lambdas that capture by reference only (see runtime.h).
template <class F>
auto db_call(const database::SwappableDbPool& db, F f)
    -> asio::awaitable<std::invoke_result_t<F&, const database::Pool&>> {
  // The guard lives in the coroutine frame, so the pool reference stays valid until the blocking
  // job has finished and its result is back.
  auto guard = co_await database::get_pool(db);
  const database::Pool& pool = *guard;
  co_return co_await util::rt::run_blocking([&] { return f(pool); });
}

// A failed delete is logged and not returned, so callers go on with their change in memory either
// way.
void delete_load_state(const database::Pool& pool, const std::string& id) {
  if (auto r = pool.execute("DELETE FROM peak_load_state WHERE load_id = ?", id); !r)
    util::log::warn(kLogTarget, "[Peak] 차단 상태를 지우지 못했습니다 ({}): {}", id, r.error());
}

// A load write: the value as the tag's write expression or scale makes it,
// logged as load control's shed or restore with the event's message.
control::WriteRequest load_write(const std::string& tag_id, double value, std::string_view action,
                                 const std::string& message) {
  control::WriteRequest r{tag_id, value, "PEAK", control::ValueForm::configured, control::engine_origin("peak")};
  r.origin.account = std::string(kPeakAccount);
  r.origin.action = std::string(action);
  r.origin.note = message;
  return r;
}

// Rounds down to the start of the running window and adds two windows. With 15-minute windows,
// 10:07 rounds to 10:00 and gives 10:30, so a hold covers the rest of this window and all of the
// next.
std::uint64_t end_of_next_window(std::uint64_t now) {
  return (now / energy::kWindowMs) * energy::kWindowMs + 2 * energy::kWindowMs;
}

// Takes the Restore reasons of the plan, not the Release ones, which reuse the same numbers.
// Reason 0, demand fell, adds no text.
std::string restore_suffix(int reason) {
  switch (reason) {
    case 1: return " (최대 차단 시간이 지남)";
    case 2: return " (자동 차단이 꺼짐)";
    case 3: return " (차단 대상에서 빠짐)";
    case 4: return " (차단 값이 설비에 반영되지 않아 되돌림)";
    default: return "";
  }
}

// The pointer leads into `loads` and is null for a load that has left the settings, which can
// still be shed.
const LoadConfig* find_load(const std::vector<LoadConfig>& loads, const std::string& id) {
  for (const auto& l : loads)
    if (l.id == id) return &l;
  return nullptr;
}

}  // namespace

asio::awaitable<std::vector<ControlEvent>> run_load_control(const std::optional<ControlFigures>& figures,
                                                            LoadController& c, const LoadControlContext& ctx,
                                                            const std::vector<LoadConfig>& loads, std::uint64_t now,
                                                            double limit_kw, bool control_enabled, bool use_sliding) {
  std::vector<ControlEvent> events;
  // Stored sheds are not in the controller yet, so a plan made now would overlook equipment that
  // is still switched off.
  if (!c.restored) co_return events;
  clamp_load_times(c, now);

  // A tag that is absent from the cache gets no entry here, and the plan treats that as an
  // unreadable value, not as zero.
  TagValues values;
  ctx.cache->with_read([&](const tags::TagCache::Map& map) {
    for (const auto& [tag, info] : c.tag_info) {
      auto it = map.find(tag);
      if (it == map.end()) continue;
      // A raw 50 with scale 0.1 becomes 5, the form in which shed and previous values are compared
      // and written back. A tag with a write expression, or with a scale that is zero, negative or
      // 1, keeps its raw reading.
      const bool scaled = !info.has_write_expr && info.scale > 0 && info.scale != 1.0;
      values[tag] = scaled ? it->second * info.scale : it->second;
    }
    return 0;
  });

  // Loads set aside after a long stop are watched until the reading leaves the shed value. With
  // previous 100 and shed 0 the tolerance is 10, so a reading of 11 drops the entry and 10 keeps
  // it. An unreadable tag keeps it too, while a removed load or a changed tag ends the watch.
  std::erase_if(c.check, [&](const auto& item) {
    const auto& [id, e] = item;
    const LoadConfig* cfg = find_load(loads, id);
    if (!cfg || cfg->tagId != e.tag_id) return true;
    auto v = values.find(e.tag_id);
    return v != values.end() && std::fabs(v->second - e.shed_value) > shed_tolerance(e);
  });

  // Switching control off does not end the work while something is shed: the plan still has to
  // bring those loads back.
  if (!control_enabled && c.shed.empty()) {
    c.values = std::move(values);
    co_return events;
  }

  const auto plan = plan_load_actions(c, now, control_enabled, figures, limit_kw, use_sliding, loads, values,
                                      energy::local_time_text(now).empty() ? 0 : local_minute_of_day(now));
  const database::SwappableDbPool& db = *ctx.db;
  for (const auto& action : plan) {
    const std::string& id = action.load_id;
    switch (action.kind) {
      case LoadActionKind::Shed: {
        const LoadConfig* cfg = find_load(loads, id);
        if (!cfg) break;
        auto v = values.find(cfg->tagId);
        if (v == values.end()) break;
        // The current reading becomes the value to restore later. The deadline gives the equipment
        // 60 seconds to show the shed value before the plan judges a different reading.
        ShedEntry e{cfg->name, cfg->tagId, now, v->second, cfg->shedValue, now + 60000, cfg->minOffSec};
        // The row is stored before the write, so a stop between the two still leaves the previous
        // value on record for the next start.
        auto stored = co_await db_call(db, [&](const database::Pool& p) {
          return p.execute(kUpsertLoadState, id, e.name, e.tag_id, static_cast<std::int64_t>(now), e.previous_value,
                           e.shed_value, static_cast<std::int64_t>(e.min_off_sec), static_cast<std::int64_t>(now));
        });
        // Without a stored row a restart would lose the previous value, so nothing is written and
        // the load is held for 5 minutes.
        if (!stored) {
          events.push_back({fmt::format("{}: 차단 상태를 저장하지 못해 차단하지 않았습니다 ({})", cfg->name, stored.error()),
                            "control"});
          c.hold_until[id] = now + 300000;
          break;
        }
        std::string message = "차단: " + cfg->name;
        if (figures) message += fmt::format(" (예측 {:.1f}kW, 한계 {:.1f}kW)", figures->predicted, limit_kw);
        auto write = ctx.write(load_write(cfg->tagId, cfg->shedValue, kShedAction, message));
        const control::WriteResult out = co_await std::move(write);
        // The load never entered c.shed, so its row is taken out again. The 5-minute hold lets the
        // next cycles try another load instead of repeating this one.
        if (!out.ok()) {
          co_await db_call(db, [&](const database::Pool& p) { delete_load_state(p, id); });
          c.hold_until[id] = now + 300000;
          events.push_back(
              {fmt::format("차단 실패: {} — {} ({} 뒤 다시 시도)", cfg->name, out.message, duration_text(300000)), "control"});
          break;
        }
        // The load counts as shed only once the write has succeeded. last_shed_ms spaces out the
        // next shed and delays restores by demand.
        c.shed[id] = e;
        c.last_shed_ms = now;
        events.push_back({std::move(message), "shed"});
        break;
      }
      case LoadActionKind::Restore: {
        auto it = c.shed.find(id);
        if (it == c.shed.end()) break;
        // A copy, because the map entry is erased below while its name and values are still
        // needed.
        const ShedEntry e = it->second;
        std::string message = "복귀: " + e.name + restore_suffix(action.reason);
        auto write = ctx.write(load_write(e.tag_id, e.previous_value, kRestoreAction, message));
        const control::WriteResult out = co_await std::move(write);
        if (out.ok()) {
          co_await db_call(db, [&](const database::Pool& p) { delete_load_state(p, id); });
          c.shed.erase(id);
          c.restored_at[id] = now;
          // A restore also moves last_shed_ms, so the plan waits 20 seconds before it sheds again
          // and the returning load can show in the figures.
          c.last_shed_ms = c.last_restore_ms = now;
          // The shed value never took on this load, so it stays out of the choice until the next
          // window has ended.
          if (action.reason == 4) c.hold_until[id] = end_of_next_window(now);
          events.push_back({std::move(message), "restore"});
        } else {
          // The entry stays shed and further restores wait a minute. `returning` lets the plan
          // accept the previous value as a late success if the reading comes back by itself.
          c.last_restore_ms = now;
          ShedEntry& kept = c.shed[id];
          kept.deadline_ms = now + 60000;
          kept.returning = true;
          events.push_back({fmt::format("복귀 실패: {} — {} (1분 뒤 다시 시도)", e.name,
                                        out.message.empty() ? std::string("응답 없음") : out.message),
                            "control"});
        }
        break;
      }
      // A release writes nothing to the equipment; it ends the management of the load and removes
      // its row.
      case LoadActionKind::Release: {
        auto it = c.shed.find(id);
        if (it == c.shed.end()) break;
        const ShedEntry e = it->second;
        c.shed.erase(it);
        co_await db_call(db, [&](const database::Pool& p) { delete_load_state(p, id); });
        if (action.reason == 0) {
          c.hold_until[id] = end_of_next_window(now);
          events.push_back({fmt::format("{}: 차단 값이 아닌 값으로 바뀌어 자동 차단에서 손을 뗐습니다. 다음 구간이 끝날 때까지 "
                                        "다시 차단하지 않습니다.",
                                        e.name),
                            "release"});
        } else if (action.reason == 1) {
          events.push_back({fmt::format("{}: 제어 태그({})의 값을 읽을 수 없어 관리에서 뺐습니다. 설비 상태를 직접 확인하세요.",
                                        e.name, e.tag_id),
                            "release"});
        } else {
          // The reading proved that the load is back, so its minimum on time starts now, as after
          // a successful restore.
          c.restored_at[id] = now;
          events.push_back({fmt::format("복귀: {} (값이 되돌아온 것을 확인)", e.name), "restore"});
        }
        break;
      }
      case LoadActionKind::NoCandidate: {
        const std::uint64_t w = now / energy::kWindowMs;
        // The shortage can recur in each cycle of a window, so it is reported once per window
        // number.
        if (c.no_candidate_window == w) break;
        c.no_candidate_window = w;
        events.push_back({"한계를 넘을 것 같지만 더 차단할 수 있는 설비가 없습니다.", "control"});
        break;
      }
    }
  }

  // Refreshes the time from which restore_load_state measures how long control stood still. It
  // runs at most every 30 seconds, and a failed update leaves the timer alone so that the next
  // cycle tries again.
  if (!c.shed.empty() && since(now, c.last_seen_write_ms) >= 30000) {
    auto r = co_await db_call(db, [&](const database::Pool& p) {
      return p.execute("UPDATE peak_load_state SET seen_ms = ?", static_cast<std::int64_t>(now));
    });
    if (r) c.last_seen_write_ms = now;
  }
  // Kept for load_control_status, which reports these readings between cycles.
  c.values = std::move(values);
  co_return events;
}

std::expected<std::vector<ControlEvent>, std::string> restore_load_state(LoadController& c, const database::Pool& pool,
                                                                        std::uint64_t now) {
  std::vector<ControlEvent> events;
  if (auto r = ensure_load_state_table(pool); !r) return std::unexpected(r.error());
  auto rows = pool.query_all(
      "SELECT load_id, name, tag_id, shed_at_ms, previous_value, shed_value, min_off_sec, seen_ms FROM "
      "peak_load_state");
  if (!rows) return std::unexpected(rows.error());
  for (const auto& row : *rows) {
    if (row.size() < 8) continue;
    auto id = database::value_text(row[0]);
    auto name = database::value_text(row[1]);
    auto tag = database::value_text(row[2]);
    auto shed_at = database::value_int64(row[3]);
    auto previous = database::value_double(row[4]);
    auto shed_value = database::value_double(row[5]);
    auto min_off = database::value_int64(row[6]);
    auto seen = database::value_int64(row[7]);
    // A row with a field that cannot be read is skipped, since an entry needs its tag and both
    // values to be watched or restored.
    if (!id || !name || !tag || !shed_at || !previous || !shed_value || !min_off || !seen) continue;
    ShedEntry e;
    e.name = *name;
    e.tag_id = *tag;
    e.shed_at_ms = *shed_at < 1 ? 0 : static_cast<std::uint64_t>(*shed_at);
    e.previous_value = *previous;
    e.shed_value = *shed_value;
    // Clamped before the narrowing cast, so a negative number becomes 0 instead of a huge wait.
    e.min_off_sec = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*min_off, 0, UINT32_MAX));
    // For 30 seconds the plan does not judge the reading of this entry, which gives the tag cache
    // time to fill after the start.
    e.deadline_ms = now + 30000;
    e.waiting = true;
    const std::uint64_t seen_ms = *seen < 1 ? 0 : static_cast<std::uint64_t>(*seen);
    const std::uint64_t age = since(now, seen_ms);
    // A gap of exactly 15 minutes is still taken over; one millisecond more is not. If the clock
    // went back, since() gives 0 and the shed is taken over.
    if (age >= 900001) {
      delete_load_state(pool, *id);
      events.push_back({fmt::format("{}: 피크 관리가 {} 동안 멈춰 있었습니다(Ombrel 종료·정전 등). 그 전에 차단한 설비라 자동으로 "
                                    "되돌리지 않습니다. 설비 상태를 확인하고 직접 켜세요.",
                                    e.name, duration_text(age)),
                        "release"});
      // Moved only after the event has used the name. Entries in `check` are shown and watched but
      // never restored automatically.
      c.check[*id] = std::move(e);
    } else {
      c.shed[*id] = std::move(e);
    }
  }
  c.restored = true;
  if (!c.shed.empty())
    events.push_back(
        {fmt::format("서비스가 다시 시작됐습니다. 차단해 둔 설비 {}개를 이어서 관리합니다.", c.shed.size()), "control"});
  return events;
}

void reload_load_tags(LoadController& c, const std::vector<LoadConfig>& loads, const database::Pool& pool) {
  std::set<std::string> ids;
  for (const auto& l : loads)
    if (!l.tagId.empty()) ids.insert(l.tagId);
  // A shed load may have left the settings or changed its tag, yet its old tag must stay readable
  // for the plan to watch and restore it.
  for (const auto& [id, e] : c.shed) ids.insert(e.tag_id);
  if (ids.empty()) {
    c.tag_info.clear();
    return;
  }
  auto conn = pool.acquire();
  // Here and on later query errors the previous tag_info stays in place; the new map replaces it
  // only when every row has been read.
  if (!conn) return;
  std::string sql = "SELECT id, scale, write_expr, type FROM tags WHERE id IN (";
  for (std::size_t i = 0; i < ids.size(); ++i) sql += i ? ", ?" : "?";
  sql += ")";
  auto st = (*conn)->prepare(sql);
  if (!st) return;
  int n = 0;
  for (const auto& id : ids) st->bind(++n, id);
  std::map<std::string, LoadTagInfo> info;
  for (;;) {
    auto more = st->step();
    if (!more) return;
    if (!*more) break;
    auto row = st->row();
    auto id = database::value_text(row[0]);
    if (!id) continue;
    LoadTagInfo t;
    // The scale may come as a number or as text. Text that does not parse falls back to 1.0, as
    // does a missing value.
    if (auto d = database::value_double(row[1])) t.scale = *d;
    else if (auto s = database::value_text(row[1])) {
      try {
        std::size_t used = 0;
        t.scale = std::stod(*s, &used);
      } catch (...) {
        t.scale = 1.0;
      }
    }
    auto expr = database::value_text(row[2]);
    t.has_write_expr = expr && !expr->empty();
    t.input_only = is_input_type(database::value_text(row[3]).value_or(""));
    // If an id comes up twice, the first row's scale and expression stay, but one input type among
    // the rows is enough to bar the load from shedding.
    auto [it, fresh] = info.try_emplace(*id, t);
    if (!fresh) it->second.input_only = it->second.input_only || t.input_only;
  }
  c.tag_info = std::move(info);
}

}  // namespace ombrel::peak
