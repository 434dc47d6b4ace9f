/*
 * Creates the peak tables and writes the monitor's queued events and closed windows to them. The
 * tables must exist before write_peak_records runs, which puts the whole queue into one
 * transaction so the caller can clear it on success or keep it intact on failure.
 */
#include "peak/peak_records.h"

#include "energy/meter_windows.h"

namespace ombrel::peak {

// Can be run at each project opening. IF NOT EXISTS leaves an existing table as it is, so a column
// added here does not reach older databases. The index comes after its table.
std::expected<void, std::string> ensure_peak_tables(const database::Pool& pool) {
  static constexpr const char* kStatements[] = {
      "CREATE TABLE IF NOT EXISTS peak_events (\n"
      "    event_ms BIGINT NOT NULL,\n"
      "    event_time VARCHAR NOT NULL,\n"
      "    kind VARCHAR NOT NULL,\n"
      "    message VARCHAR NOT NULL,\n"
      "    basis_kw DOUBLE PRECISION,\n"
      "    limit_kw DOUBLE PRECISION\n"
      ")",
      "CREATE INDEX IF NOT EXISTS idx_peak_events_ms ON peak_events (event_ms)",
      "CREATE TABLE IF NOT EXISTS peak_blocks (\n"
      "    window_start VARCHAR PRIMARY KEY,\n"
      "    demand_kw DOUBLE PRECISION,\n"
      "    covered_sec DOUBLE PRECISION NOT NULL DEFAULT 0,\n"
      "    max_predicted_kw DOUBLE PRECISION,\n"
      "    target_kw DOUBLE PRECISION NOT NULL,\n"
      "    limit_kw DOUBLE PRECISION NOT NULL,\n"
      "    stage_max INTEGER NOT NULL DEFAULT 0\n"
      ")",
  };
  for (const char* sql : kStatements)
    if (auto r = pool.execute(sql); !r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> ensure_load_state_table(const database::Pool& pool) {
  auto r = pool.execute(
      "CREATE TABLE IF NOT EXISTS peak_load_state (\n"
      "    load_id VARCHAR PRIMARY KEY,\n"
      "    name VARCHAR NOT NULL,\n"
      "    tag_id VARCHAR NOT NULL,\n"
      "    shed_at_ms BIGINT NOT NULL,\n"
      "    previous_value DOUBLE PRECISION NOT NULL,\n"
      "    shed_value DOUBLE PRECISION NOT NULL,\n"
      "    min_off_sec BIGINT NOT NULL DEFAULT 300,\n"
      "    seen_ms BIGINT NOT NULL DEFAULT 0\n"
      ")");
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> write_peak_records(const database::Pool& pool, const std::deque<RecordBatch>& batches,
                                                    double target_kw, double limit_kw) {
  auto conn = pool.acquire();
  if (!conn) return std::unexpected(conn.error());
  // BEGIN, the inserts and COMMIT must share this connection, since a transaction belongs to one
  // connection.
  auto& db = conn->get();
  // IMMEDIATE takes SQLite's write lock now, so a busy database refuses before anything is
  // inserted.
  if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
  auto fail = [&](std::string error) -> std::expected<void, std::string> {
    (void)db.exec("ROLLBACK");
    return std::unexpected(std::move(error));
  };
  for (const auto& batch : batches) {
    // The cycle's own time, not the time of writing: a batch from 10:00 saved at 10:20 still reads
    // 10:00.
    const std::string time = energy::local_time_text(batch.now_ms);
    for (const auto& e : batch.events) {
      auto r = db.execute(
          "INSERT INTO peak_events (event_ms, event_time, kind, message, basis_kw, limit_kw) VALUES (?, ?, ?, ?, ?, ?)",
          static_cast<std::int64_t>(batch.now_ms), time, e.kind, e.message, e.basis_kw, limit_kw);
      if (!r) return fail(r.error());
    }
    for (const auto& b : batch.blocks) {
      // Closing a window again, as after a restart within it, replaces its row instead of failing
      // on the key.
      auto r = db.execute(
          "INSERT INTO peak_blocks (window_start, demand_kw, covered_sec, max_predicted_kw, target_kw, limit_kw, "
          "stage_max) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(window_start) DO UPDATE SET demand_kw = "
          "excluded.demand_kw, covered_sec = excluded.covered_sec, max_predicted_kw = excluded.max_predicted_kw, "
          "target_kw = excluded.target_kw, limit_kw = excluded.limit_kw, stage_max = excluded.stage_max",
          energy::window_start_text(b.window), b.demand_kw, b.covered, b.max_predicted, target_kw, limit_kw,
          b.max_stage);
      if (!r) return fail(r.error());
    }
  }
  // A failed commit is rolled back too. peak_events has no unique key, so a half-kept queue would
  // leave duplicate events on retry.
  if (auto r = db.exec("COMMIT"); !r) return fail(r.error());
  return {};
}

}  // namespace ombrel::peak
