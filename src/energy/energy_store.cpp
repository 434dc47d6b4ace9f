/*
 * Moves energy data between the project database and the counting. The tags table becomes meter
 * definitions and energy_meter_state becomes anchors; write_energy carries increments and anchors
 * the other way. Windows are merged by adding and anchors by replacing, so the caller must drop a
 * batch once it is committed. The tables have to be ensured before anchors are read or anything is
 * written.
 */
#include "energy/energy_store.h"

#include "energy/meter_windows.h"

#include <set>

namespace ombrel::energy {

std::expected<void, std::string> ensure_energy_tables(database::Connection& db) {
  // IF NOT EXISTS lets this run at each refresh, but it also means an existing table keeps its old
  // columns. The primary keys are what the ON CONFLICT clauses in write_energy rely on.
  static constexpr const char* kStatements[] = {
      "CREATE TABLE IF NOT EXISTS energy_15min (\n"
      "    meter_key VARCHAR NOT NULL,\n"
      "    window_start VARCHAR NOT NULL,\n"
      "    kwh DOUBLE PRECISION NOT NULL DEFAULT 0,\n"
      "    kw_seconds DOUBLE PRECISION NOT NULL DEFAULT 0,\n"
      "    kw_max DOUBLE PRECISION,\n"
      "    covered_sec DOUBLE PRECISION NOT NULL DEFAULT 0,\n"
      "    flags INTEGER NOT NULL DEFAULT 0,\n"
      "    PRIMARY KEY (meter_key, window_start)\n"
      ")",
      "CREATE INDEX IF NOT EXISTS idx_energy_15min_window ON energy_15min (window_start)",
      "CREATE TABLE IF NOT EXISTS energy_meter_state (\n"
      "    meter_key VARCHAR PRIMARY KEY,\n"
      "    last_kwh DOUBLE PRECISION NOT NULL,\n"
      "    last_ms BIGINT NOT NULL,\n"
      "    signature VARCHAR NOT NULL\n"
      ")",
      "CREATE TABLE IF NOT EXISTS energy_meter_meta (\n"
      "    meter_key VARCHAR PRIMARY KEY,\n"
      "    equipment VARCHAR NOT NULL DEFAULT '',\n"
      "    system_name VARCHAR NOT NULL DEFAULT '',\n"
      "    zone VARCHAR NOT NULL DEFAULT '',\n"
      "    category VARCHAR NOT NULL DEFAULT ''\n"
      ")",
  };
  // Stops at the first failure; a later call skips what already exists and creates the rest.
  for (const char* sql : kStatements)
    if (auto r = db.exec(sql); !r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> ensure_energy_tables(const database::Pool& pool) {
  auto conn = pool.acquire();
  if (!conn) return std::unexpected(conn.error());
  return ensure_energy_tables(conn->get());
}

std::expected<std::vector<MeterDef>, std::string> read_meter_defs(const database::Pool& pool) {
  auto rows = pool.query_all("SELECT id, address, data_type, read_expr FROM tags WHERE id LIKE 'pm%'");
  if (!rows) return std::unexpected(rows.error());
  std::map<std::string, std::string> counters;
  std::set<std::string> powered;
  for (const auto& row : *rows) {
    auto text = [&](std::size_t i) { return i < row.size() ? database::value_text(row[i]).value_or("") : ""; };
    const std::string id = text(0);
    // The signature joins address, type and read expression, so a change to one of them shows:
    // address 100, type float and no expression give "100|float|". If two rows share a key, the
    // first one read is kept.
    if (auto key = meter_key_of(id, "_kwh")) counters.try_emplace(*key, text(1) + "|" + text(2) + "|" + text(3));
    else if (auto kw = meter_key_of(id, "_kw")) powered.insert(*kw);
  }
  std::vector<MeterDef> out;
  for (auto& [key, signature] : counters) out.push_back({key, signature, powered.contains(key)});
  return out;
}

std::expected<std::map<std::string, StoredAnchor>, std::string> read_stored_anchors(const database::Pool& pool) {
  auto rows = pool.query_all("SELECT meter_key, last_kwh, last_ms, signature FROM energy_meter_state");
  if (!rows) return std::unexpected(rows.error());
  std::map<std::string, StoredAnchor> out;
  for (const auto& row : *rows) {
    if (row.size() < 4) continue;
    auto key = database::value_text(row[0]);
    auto kwh = database::value_double(row[1]);
    auto ms = database::value_int64(row[2]);
    auto signature = database::value_text(row[3]);
    // A row with an unusable column is passed over, so one bad anchor does not stop the other
    // meters from loading.
    if (!key || !kwh || !ms || !signature) continue;
    // A negative stored time becomes 0 instead of a huge unsigned one.
    out[*key] = {*signature, *kwh, *ms > 0 ? static_cast<std::uint64_t>(*ms) : 0};
  }
  return out;
}

std::expected<void, std::string> write_energy(database::Connection& db,
                                              const std::map<WindowKey, PendingWindow>& pending,
                                              const std::vector<AnchorRow>& anchors) {
  // IMMEDIATE takes the write lock at once, so a busy database fails here, before any row is
  // written.
  if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
  // The rollback's own result is ignored so that the caller gets the error that caused it.
  auto fail = [&](std::string e) -> std::expected<void, std::string> {
    (void)db.exec("ROLLBACK");
    return std::unexpected(std::move(e));
  };
  for (const auto& [key, w] : pending) {
    const std::string start = window_start_text(key.second);
    // An index without a text has no key to store under; it is skipped so the rest of the batch
    // still goes in.
    if (start.empty()) continue;
    // Example: a stored window with kwh 1.5, kw_max 40 and flags 1 meets an increment of 0.5, 38
    // and 2, and becomes 2.0, 40 and 3. An increment without a maximum keeps the stored one.
    auto r = db.execute(
        "INSERT INTO energy_15min (meter_key, window_start, kwh, kw_seconds, kw_max, covered_sec, flags) VALUES (?, ?, "
        "?, ?, ?, ?, ?) ON CONFLICT(meter_key, window_start) DO UPDATE SET kwh = kwh + excluded.kwh, kw_seconds = "
        "kw_seconds + excluded.kw_seconds, kw_max = CASE WHEN excluded.kw_max IS NULL THEN kw_max WHEN kw_max IS NULL "
        "OR excluded.kw_max > kw_max THEN excluded.kw_max ELSE kw_max END, covered_sec = covered_sec + "
        "excluded.covered_sec, flags = flags | excluded.flags",
        key.first, start, w.kwh, w.kw_seconds, w.kw_max, w.covered_sec, w.flags);
    if (!r) return fail(r.error());
  }
  for (const auto& a : anchors) {
    auto r = db.execute(
        "INSERT INTO energy_meter_state (meter_key, last_kwh, last_ms, signature) VALUES (?, ?, ?, ?) ON "
        "CONFLICT(meter_key) DO UPDATE SET last_kwh = excluded.last_kwh, last_ms = excluded.last_ms, signature = "
        "excluded.signature",
        a.key, a.anchor.value, static_cast<std::int64_t>(a.anchor.t), a.signature);
    if (!r) return fail(r.error());
  }
  // SQLite can leave the transaction open when COMMIT fails, for instance when busy, so this path
  // rolls back too and the connection can begin again.
  if (auto r = db.exec("COMMIT"); !r) return fail(r.error());
  return {};
}

}  // namespace ombrel::energy
