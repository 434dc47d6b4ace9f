/*
 * Turns meter readings into stored energy with one coroutine: a refresh loads the meters, samples
 * add to the in-memory counting, and a flush writes it out. db_file names the database the
 * counting was built for, and refresh and flush both compare it with the pool's file before they
 * use the counts. A fresh state holds no meters, so sampling needs a successful refresh first.
 * Refresh, sample and flush each hold the mutex for their whole run, because the exit flush can
 * meet the task.
 */
#include "energy/energy_engine.h"

#include "energy/energy_db.h"
#include "energy/energy_store.h"
#include "modbus/modbus_native.h"
#include "process/panic_hook.h"
#include "util/log.h"
#include "util/runtime.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>
#include <filesystem>

namespace ombrel::energy {
namespace asio = boost::asio;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::energy_usage";

// A clock set before 1970 gives 0 instead of wrapping to a huge unsigned time.
std::uint64_t unix_ms(const platform::Clock& clock) {
  auto d = clock.system_now().time_since_epoch();
  return d.count() < 0 ? 0
                       : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// An anchor stays in this list until saved_anchor equals it. mark_saved sets that after a
// successful write, so a failed write offers the same rows again.
std::vector<AnchorRow> changed_anchors(const EnergyCounting& c) {
  std::vector<AnchorRow> rows;
  for (const auto& [key, m] : c.meters)
    if (m.anchor && m.saved_anchor != m.anchor) rows.push_back({key, *m.anchor, m.signature});
  return rows;
}

// Call this only after a commit. Increments are added to the stored windows, so pending entries
// left here would be counted a second time by the next flush.
void mark_saved(EnergyCounting& c, const std::vector<AnchorRow>& rows) {
  c.pending.clear();
  for (const auto& r : rows)
    if (auto it = c.meters.find(r.key); it != c.meters.end()) it->second.saved_anchor = r.anchor;
}

// What was counted belongs to the project it was counted in: written there
// through a connection of its own before the state is dropped.
void write_into_old_project(EnergyEngine& e) {
  if (!e.db_file || e.db_file->empty()) return;
  const auto rows = changed_anchors(e.counting);
  if (e.counting.pending.empty() && rows.empty()) return;
  std::error_code ec;
  // A project file that was removed is left alone; the error code keeps a failing check from
  // throwing.
  if (!std::filesystem::exists(*e.db_file, ec)) return;
  auto conn = database::open_configured_connection(*e.db_file);
  std::expected<void, std::string> r = conn ? ensure_energy_tables(*conn) : std::unexpected(conn.error());
  if (r) r = write_energy(*conn, e.counting.pending, rows);
  if (!r) util::log::warn(kLogTarget, "[Energy] 이전 프로젝트에 15분 집계 값을 적지 못했습니다: {}", r.error());
}

void reset_for(EnergyEngine& e, std::optional<std::string> file) {
  e.counting = EnergyCounting{};
  e.db_file = std::move(file);
}

}  // namespace

bool refresh_meters(EnergyEngine& e, const database::Pool& pool, std::uint64_t now_ms) {
  std::lock_guard lock(e.mutex);
  auto file = current_db_file(pool);
  if (!file) return false;
  if (!e.db_file) {
    reset_for(e, file);
  } else if (*e.db_file != *file) {
    util::log::info(kLogTarget, "[Energy] 프로젝트 DB가 바뀌어 15분 집계를 새로 시작합니다");
    // Must come before reset_for, which replaces both the counts and the old file's path.
    write_into_old_project(e);
    reset_for(e, file);
  }
  auto fail = [&](const std::string& error) {
    energy_log(e.warn, e.clock->steady_now(), "계량기 목록을 읽지 못했습니다", error);
    return false;
  };
  if (auto r = ensure_energy_tables(pool); !r) return fail(r.error());
  auto meters = read_meter_defs(pool);
  if (!meters) return fail(meters.error());
  auto anchors = read_stored_anchors(pool);
  if (!anchors) return fail(anchors.error());
  // Reached only when both reads succeeded, so a failed read leaves the current meters and their
  // anchors as they were.
  sync_meters(e.counting, *meters, *anchors, now_ms);
  return true;
}

void sample_meters(EnergyEngine& e) {
  std::lock_guard lock(e.mutex);
  const auto ids = meter_tag_ids(e.counting);
  if (ids.empty()) return;
  accumulate_meter_samples(e.counting, e.freshness->snapshot(ids));
}

void flush_energy(EnergyEngine& e, const database::Pool& pool) {
  std::lock_guard lock(e.mutex);
  const auto rows = changed_anchors(e.counting);
  if (e.counting.pending.empty() && rows.empty()) return;
  auto file = current_db_file(pool);
  if (!file) return;
  // The pool already points at the new file here, so the old counts must not be written through
  // it.
  if (!e.db_file || *e.db_file != *file) {
    util::log::info(kLogTarget, "[Energy] 프로젝트 DB가 바뀌어 15분 집계를 이전 프로젝트에 적고 새로 시작합니다");
    write_into_old_project(e);
    reset_for(e, std::nullopt);
    return;
  }
  auto conn = pool.acquire();
  std::expected<void, std::string> r = conn ? write_energy(conn->get(), e.counting.pending, rows)
                                            : std::expected<void, std::string>(std::unexpected(conn.error()));
  // On failure the pending windows stay and later samples keep adding to them; the next flush
  // writes the larger sums.
  if (!r) {
    energy_log(e.warn, e.clock->steady_now(), "15분 사용량을 적지 못했습니다 (다음에 다시 적습니다)", r.error());
    return;
  }
  mark_saved(e.counting, rows);
}

asio::awaitable<void> energy_usage_loop(std::shared_ptr<EnergyEngine> e) {
  util::log::println("[Energy] 15분 사용량 집계 시작");
  EnergyEngine& engine = *e;
  engine.last_flush = engine.clock->steady_now();
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(std::chrono::seconds(5));
    co_await timer.async_wait(asio::use_awaitable);

    // The meter list follows the native engine: reread when it restarted.
    if (auto handle = modbus::modbus_service_handle()) {
      const std::uint64_t generation = handle->engine->generation->load();
      const bool running = handle->engine->running->load();
      if (running && engine.last_generation != generation) {
        const std::uint64_t now = unix_ms(*engine.clock);
        auto guard = co_await database::get_pool(*engine.db);
        const database::Pool& pool = *guard;
        const bool done = co_await util::rt::run_blocking([&] { return refresh_meters(engine, pool, now); });
        // Recorded only on success, so a failed refresh is tried again on the next turn.
        if (done) engine.last_generation = generation;
      }
    }

    sample_meters(engine);

    const auto mono = engine.clock->steady_now();
    if (mono - engine.last_flush < std::chrono::seconds(30)) continue;
    // Set before the write, so a failing flush also waits 30 s before its next try.
    engine.last_flush = mono;
    auto guard = co_await database::get_pool(*engine.db);
    const database::Pool& pool = *guard;
    co_await util::rt::run_blocking([&] { flush_energy(engine, pool); });
  }
}

namespace {
std::shared_ptr<EnergyEngine>& running_engine() {
  static std::shared_ptr<EnergyEngine> engine;
  return engine;
}
}  // namespace

void flush_energy_now() {
  auto engine = running_engine();
  if (!engine) return;
  // An exception that leaves an exit handler ends the process through std::terminate, so
  // everything is swallowed here.
  try {
    auto guard = engine->db->read_blocking();
    flush_energy(*engine, *guard);
  } catch (...) {
  }
}

void start_energy_engine(const asio::any_io_executor& executor, std::shared_ptr<database::SwappableDbPool> db) {
  auto engine = std::make_shared<EnergyEngine>();
  engine->db = std::move(db);
  engine->clock = platform::real_clock();
  // This must precede the atexit call: exit handlers and static destructors run in reverse order,
  // so the static created here still holds the engine during the exit flush.
  running_engine() = engine;
  // A clean stop returns from main: write what the last turns counted.
  std::atexit(flush_energy_now);
  process::spawn_guarded(executor, "energy_usage_loop", energy_usage_loop(std::move(engine)));
}

}  // namespace ombrel::energy
