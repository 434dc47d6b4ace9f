/*
 * Runs the peak watch as one endless coroutine that owns a PeakState and passes it through
 * peak_tick about every two seconds. A tick refreshes the settings when due, feeds the newest
 * meter reading into the running window, predicts demand, derives stage events, runs load control,
 * then stores records and writes tags. Database work goes to the blocking pool while the coroutine
 * waits, so the state needs no lock. Other threads see just the finished status, through
 * peak_status().
 */
#include "peak/peak_monitor.h"

#include "tags/tag_freshness.h"
#include "energy/energy_db.h"
#include "energy/meter_windows.h"
#include "util/log.h"
#include "process/panic_hook.h"
#include "peak/peak_config.h"
#include "records/record.h"
#include "util/runtime.h"
#include "util/text.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace ombrel::peak {
namespace asio = boost::asio;
using nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::peak_engine";
// The order must match the values array in write_peak_tags, which pairs the two by index.
constexpr std::array<std::string_view, 5> kPeakTags = {"peak_now_kw", "peak_predicted_kw", "peak_limit_kw",
                                                      "peak_ratio", "peak_stage"};
// Kept unsaved records beyond this many cycles are dropped oldest first, so a
// database that never comes back cannot grow the monitor without bound.
constexpr std::size_t kMaxUnsavedBatches = 20000;

// A clock set before 1970 gives 0; cast to unsigned, its negative count would become a huge time.
std::uint64_t unix_ms(const platform::Clock& clock) {
  auto d = clock.system_now().time_since_epoch();
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::optional<double> parse_reading(std::string_view text) {
  auto v = energy::parse_decimal(text);
  return v && std::isfinite(*v) ? v : std::nullopt;
}

// A missing row, a value that is not text and unreadable JSON all come back as default settings.
PeakConfig read_config_value(const std::optional<database::Value>& value) {
  if (!value) return {};
  auto text = database::value_text(*value);
  if (!text) return {};
  auto cfg = records::read_json<PeakConfig>(*text);
  return cfg ? *cfg : PeakConfig{};
}

// Takes up the energy already stored for the current window, so a restart or a change of meter
// does not begin it at zero. 100 kW held for 420 s, for instance, is stored as 42000 kW-seconds
// with 420 s covered. Reads s.config.mainMeter, which must be set first.
void seed_window(PeakState& s, std::uint64_t now, const database::Pool& pool) {
  const std::uint64_t w = now / energy::kWindowMs;
  auto row = pool.query_row("SELECT kw_seconds, covered_sec FROM energy_15min WHERE meter_key = ? AND window_start = ?",
                            s.config.mainMeter, energy::window_start_text(w));
  if (!row || !*row || (*row)->size() < 2) return;
  const double energy = database::value_double((**row)[0]).value_or(0.0);
  const double covered = database::value_double((**row)[1]).value_or(0.0);
  auto& acc = s.measuring.acc;
  acc.started = true;
  acc.window = w;
  acc.energy = energy > 0 ? energy : 0.0;
  // A window is 900 s long, so a stored 950 counts as 900.
  acc.covered = std::clamp(covered, 0.0, 900.0);
}

// The settings refresh; runs on the blocking pool.
void refresh_peak_config(PeakState& s, std::uint64_t now, const database::Pool& pool) {
  auto file = energy::current_db_file(pool);
  if (!file) return;
  // Another project file makes the settings, measurements and shed loads held here foreign, so the
  // whole state starts over. last_refresh survives to keep the ten-second pace. db_file is set
  // only after the tables exist; if creating them fails it stays empty and the next refresh comes
  // through here again.
  if (!s.db_file || *s.db_file != *file) {
    if (!s.unsaved.empty())
      util::log::warn(kLogTarget, "[Peak] 프로젝트가 바뀌어 저장하지 못한 기록 {}건을 버립니다.", s.unsaved.size());
    auto last_refresh = s.last_refresh;
    s = PeakState{};
    s.last_refresh = last_refresh;
    if (auto r = ensure_peak_tables(pool); !r) return;
    s.db_file = *file;
  }
  // A failed query keeps the settings in use, while a missing row yields the defaults.
  auto stored = pool.query_value("SELECT value FROM configs WHERE key = ?", "peakConfig");
  if (!stored) return;
  PeakConfig cfg = read_config_value(*stored);
  // Samples of the old meter must not count towards the new one. The new key is stored before
  // seeding because seed_window looks it up in s.config.
  if (cfg.mainMeter != s.config.mainMeter) {
    s.measuring = Measuring{};
    s.config.mainMeter = cfg.mainMeter;
    if (main_meter_valid(cfg)) seed_window(s, now, pool);
  }
  s.config = std::move(cfg);

  bool housekeeping = true;
  // Tried at each refresh for as long as control.restored is unset. If restoring fails, the load
  // tags are not reloaded this time either. The events wait in pending_events until the tick
  // collects them.
  if (!s.control.restored) {
    auto events = restore_load_state(s.control, pool, now);
    if (!events) housekeeping = false;
    else
      for (auto& e : *events) s.pending_events.push_back({std::nullopt, std::move(e.message), std::move(e.kind)});
  }
  if (housekeeping) reload_load_tags(s.control, s.config.loads, pool);

  // Only tags that exist in the project get written later. LIKE narrows the rows and the name list
  // decides; a failed query keeps the previous list.
  if (auto rows = pool.query_all("SELECT id FROM tags WHERE id LIKE 'peak%'")) {
    std::vector<std::string> ids;
    for (const auto& row : *rows) {
      auto id = row.empty() ? std::nullopt : database::value_text(row[0]);
      if (id && std::find(kPeakTags.begin(), kPeakTags.end(), *id) != kPeakTags.end()) ids.push_back(*id);
    }
    s.peak_tag_ids = std::move(ids);
  }
}

// Writes the kept and the new records; runs on the blocking pool.
void save_peak_records(PeakState& s, const database::Pool& pool) {
  auto file = energy::current_db_file(pool);
  // The project may have been switched since the last refresh. The queued records belong to the
  // old one, so they are dropped, and clearing last_refresh makes the next tick refresh at once.
  if (!file || !s.db_file || *file != *s.db_file) {
    s.last_refresh.reset();
    s.unsaved.clear();
    return;
  }
  auto r = write_peak_records(pool, s.unsaved, s.config.targetKw, limit_kw(s.config));
  if (r) {
    s.unsaved.clear();
    return;
  }
  // The queue stays for the next cycle. Even with one batch every 2 s, 20000 batches take about 11
  // hours to collect.
  util::log::warn(kLogTarget, "[Peak] 기록을 적지 못했습니다: {}", r.error());
  while (s.unsaved.size() > kMaxUnsavedBatches) s.unsaved.pop_front();
}

asio::awaitable<void> store_records(PeakState& s, std::uint64_t now, std::vector<PeakBlock> blocks,
                                    std::vector<PeakEvent> events, const PeakContext& ctx) {
  if (!blocks.empty() || !events.empty()) s.unsaved.push_back({now, std::move(blocks), std::move(events)});
  // A cycle with nothing new still goes on when earlier batches are waiting, which is how refused
  // records are retried.
  if (s.unsaved.empty()) co_return;
  auto guard = co_await database::get_pool(*ctx.db);
  const database::Pool& pool = *guard;
  // The job borrows s and pool; waiting for it here keeps both alive and the state untouched by
  // the coroutine meanwhile.
  co_await util::rt::run_blocking([&] { save_peak_records(s, pool); });
}

asio::awaitable<void> write_peak_tags(const PeakState& s, const Live& live, double limit, const PeakContext& ctx) {
  const std::optional<double> values[] = {live.now_kw, live.predicted_kw, limit, live.ratio,
                                          static_cast<double>(live.stage)};
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::size_t i = 0; i < kPeakTags.size(); ++i) {
    const std::string name(kPeakTags[i]);
    // Skips figures without a value this cycle and tags the project does not have.
    if (!values[i] || std::find(s.peak_tag_ids.begin(), s.peak_tag_ids.end(), name) == s.peak_tag_ids.end()) continue;
    entries.emplace_back(name, fmt::format("{:.2f}", *values[i]));
  }
  if (entries.empty()) co_return;
  auto guard = co_await database::get_pool(*ctx.db);
  const database::Pool& pool = *guard;
  const bool written = co_await util::rt::run_blocking([&] {
    auto conn = pool.acquire();
    if (!conn || !(*conn)->exec("BEGIN")) return false;
    for (const auto& [key, text] : entries) {
      tags::update_tag_freshness(key, text);
      (void)(*conn)->execute("UPDATE tags SET value = ? WHERE id = ?", text, key);
    }
    (void)(*conn)->exec("COMMIT");
    return true;
  });
  // Without a connection or a transaction the cache keeps its old values. Otherwise it takes the
  // number parsed back from the rounded text, so 123.456 is cached as 123.46, like the text sent
  // to the database.
  if (!written) co_return;
  ctx.cache->with_write([&](tags::TagCache::Map& map) {
    for (const auto& [key, text] : entries)
      if (auto v = parse_reading(text)) map[key] = *v;
  });
}

json base_status(const PeakState& s) {
  return {{"status", "success"}, {"config", records::to_value(s.config)}};
}

}  // namespace

PeakStatusSlot& peak_status() {
  static PeakStatusSlot slot;
  return slot;
}

asio::awaitable<json> peak_tick(PeakState& s, std::uint64_t now, bool settings_changed, const PeakContext& ctx) {
  // Pacing uses the steady clock, which wall-clock changes do not move; now is wall time and picks
  // the window.
  const auto mono = ctx.clock->steady_now();
  if (settings_changed || !s.last_refresh || mono - *s.last_refresh >= std::chrono::seconds(10)) {
    // Set before the refresh, so a failing one also waits its ten seconds.
    s.last_refresh = mono;
    auto guard = co_await database::get_pool(*ctx.db);
    const database::Pool& pool = *guard;
    co_await util::rt::run_blocking([&] { refresh_peak_config(s, now, pool); });
  }
  const PeakConfig& cfg = s.config;
  const double limit = limit_kw(cfg);
  const bool active = cfg.enabled && cfg.targetKw > 0 && limit > 0 && main_meter_valid(cfg);
  LoadControlContext control_ctx{ctx.db, ctx.cache, ctx.write};

  // Load control still gets its turn while monitoring is off, with no figures and control
  // disabled, and its events are stored as usual.
  if (!active) {
    s.measuring = Measuring{};
    auto control_events = co_await run_load_control(std::nullopt, s.control, control_ctx, cfg.loads, now, 0.0, false, false);
    std::vector<PeakEvent> events = std::exchange(s.pending_events, {});
    for (auto& e : control_events) events.push_back({std::nullopt, std::move(e.message), std::move(e.kind)});
    co_await store_records(s, now, {}, std::move(events), ctx);
    json status = base_status(s);
    status["active"] = false;
    status["control"] = load_control_status(s.control, now, false, s.config.loads);
    co_return status;
  }

  Measuring& m = s.measuring;
  std::vector<PeakBlock> blocks;
  const std::string power_tag = cfg.mainMeter + "_kw";
  auto reading = ctx.freshness->get(power_tag);
  if (auto it = reading.find(power_tag); it != reading.end()) {
    const auto t = static_cast<std::int64_t>(it->second.read_ms);
    // The same reading can be seen by several ticks, so its timestamp lets it count once. It is
    // marked before the age check, so a stale or unreadable one is not looked at again.
    if (m.last_consumed != t) {
      m.last_consumed = t;
      const std::uint64_t read_ms = it->second.read_ms;
      // A reading stamped later than now has age 0, as the unsigned difference would wrap. At
      // 45000 ms a reading still counts, at 45001 it does not.
      const std::uint64_t age = now > read_ms ? now - read_ms : 0;
      if (age <= 45000)
        if (auto kw = parse_reading(it->second.value))
          if (auto b = record_sample(m, read_ms, *kw)) blocks.push_back(*b);
    }
  }
  // Runs without a new reading too, so a silent meter does not hold the old window open.
  if (auto b = roll_window(m, now / energy::kWindowMs)) blocks.push_back(*b);

  const int previous = m.last_published_stage.value_or(0);
  const Live live = predict_demand(m, now, cfg, previous);

  std::vector<PeakEvent> events = std::exchange(s.pending_events, {});
  // An event is made only when the stage changes. The first stage is recorded once it is not 9,
  // and is announced only if it is not 0: 9, 9, 1, 2 gives one event for the initial 1 and one for
  // 1 to 2.
  if (m.last_published_stage) {
    if (live.stage != *m.last_published_stage) {
      // Copied first because the event needs the stage being replaced.
      const int p = *m.last_published_stage;
      m.last_published_stage = live.stage;
      events.push_back(stage_event(cfg, true, p, live));
    }
  } else if (live.stage != 9) {
    m.last_published_stage = live.stage;
    if (live.stage != 0) events.push_back(stage_event(cfg, false, 0, live));
  }

  std::optional<ControlFigures> figures;
  // Load control gets the prediction shifted to the faster average for the rest of the window:
  // with 480 predicted, now 500, fast 560 and 300 s left, 480 + 60 * 300 / 900 = 500 kW. If one of
  // the three is missing it gets no figures.
  if (live.now_kw && live.fast_kw && live.predicted_kw)
    figures = ControlFigures{live.sliding_kw, *live.predicted_kw + (*live.fast_kw - *live.now_kw) * live.remaining_sec / 900.0,
                             *live.fast_kw, live.remaining_sec};
  auto control_events =
      co_await run_load_control(figures, s.control, control_ctx, cfg.loads, now, limit, cfg.controlEnabled, cfg.useSliding);
  for (auto& e : control_events) events.push_back({live.basis_kw, std::move(e.message), std::move(e.kind)});

  // A block without measured time has no demand worth storing; the negated test drops NaN too.
  std::erase_if(blocks, [](const PeakBlock& b) { return !(b.covered > 0); });
  co_await store_records(s, now, std::move(blocks), std::move(events), ctx);

  // With ticks at 0, 2, 4 and 6 s the tags are written at 0 and 6.
  if (!s.peak_tag_ids.empty() && (!s.last_tag_write || mono - *s.last_tag_write >= std::chrono::seconds(5))) {
    s.last_tag_write = mono;
    co_await write_peak_tags(s, live, limit, ctx);
  }

  json status = base_status(s);
  status["active"] = true;
  status["windowStart"] = energy::window_start_text(now / energy::kWindowMs);
  status["targetKw"] = number_or_null(cfg.targetKw);
  status["limitKw"] = number_or_null(limit);
  status["warnKw"] = number_or_null(warn_kw(cfg));
  status["live"] = live_json(live);
  status["series"] = series_json(m.series);
  status["control"] = load_control_status(s.control, now, cfg.controlEnabled, cfg.loads);
  co_return status;
}

asio::awaitable<void> peak_monitor(PeakContext ctx) {
  util::log::println("[Peak] 피크 감시 시작");
  PeakState state;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    // Armed after the previous tick has ended, so cycles cannot overlap and a slow one just delays
    // the next.
    timer.expires_after(std::chrono::seconds(2));
    co_await timer.async_wait(asio::use_awaitable);
    const std::uint64_t now = unix_ms(*ctx.clock);
    // Taken before the tick: a save arriving during it raises the flag again for the next cycle.
    const bool changed = peak_config_changed().exchange(false);
    // A cycle that throws is logged and the loop goes on; the last published status stays in
    // place.
    try {
      json status = co_await peak_tick(state, now, changed, ctx);
      peak_status().store(std::move(status));
    } catch (const std::exception& e) {
      util::log::warn(kLogTarget, "[Peak] 감시 주기가 실패했습니다: {}", e.what());
    }
  }
}

void start_peak_monitor(const asio::any_io_executor& executor, std::shared_ptr<database::SwappableDbPool> db,
                        std::shared_ptr<tags::TagCache> cache, control::ControlWriter write) {
  PeakContext ctx{std::move(db), std::move(cache), platform::real_clock(), std::move(write)};
  process::spawn_guarded(executor, "peak_monitor", peak_monitor(std::move(ctx)));
}

}  // namespace ombrel::peak
