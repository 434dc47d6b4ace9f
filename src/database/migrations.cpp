/*
 * Carries an older project file forward on one pooled connection: it reads the stored version,
 * runs the steps above it in ascending order, then inspects the tags and alarm_history tables
 * themselves whatever the version said. Steps expect to meet their own effect already in place, so
 * many statements may fail and are only logged at debug level. A table whose key or constraints
 * must change is copied into a new table that then takes over its name, which is why foreign keys
 * are off around the transaction.
 */
#include "database/migrations.h"

#include "database/deployment_settings.h"
#include "database/schema.h"
#include "util/log.h"
#include "util/password.h"
#include "util/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <limits>
#include <thread>

namespace ombrel::database {
namespace {

constexpr std::string_view kTarget = "ombrel_lib::database";

// How long the migration waits for another process's write transaction.
constexpr auto kBeginTimeout = std::chrono::seconds(30);

// The six columns that tables of earlier releases may lack, each added on its
// own (an existing column makes its statement fail, which is expected).
constexpr const char* kLateTagColumns[] = {
    "ALTER TABLE tags ADD COLUMN mqtt_expose BOOLEAN DEFAULT 1",
    "ALTER TABLE tags ADD COLUMN opcua_expose BOOLEAN DEFAULT 1",
    "ALTER TABLE tags ADD COLUMN bacnet_expose BOOLEAN DEFAULT 1",
    "ALTER TABLE tags ADD COLUMN modbus_server_address INTEGER",
    "ALTER TABLE tags ADD COLUMN bacnet_object_id INTEGER",
    "ALTER TABLE tags ADD COLUMN profile VARCHAR DEFAULT 'default'",
};

// Runs a statement whose failure is an expected or tolerated outcome.
void run_quiet(Connection& c, std::string_view sql) {
  // An ordinary SQL error, such as a duplicate column, undoes only its own statement, so the
  // surrounding transaction carries on with the next step.
  if (auto r = c.execute(sql); !r) util::log::debug(kTarget, "migration statement skipped ({}): {}", r.error(), sql);
}

// The text of the first column of the first row; no row, NULL and errors
// all give nullopt.
std::optional<std::string> query_text(Connection& c, std::string_view sql) {
  auto st = c.prepare(sql);
  if (!st) return std::nullopt;
  auto more = st->step();
  if (!more || !*more) return std::nullopt;
  return st->column_optional_text(0);
}

// A failed query also counts as 0, so callers treat a table they cannot read like one that lacks
// what they looked for.
std::int64_t query_count(Connection& c, std::string_view sql) {
  auto st = c.prepare(sql);
  if (!st) return 0;
  auto more = st->step();
  if (!more || !*more) return 0;
  return st->column_int64(0);
}

// A profile name from a configs value: the content of a JSON string, else
// the text itself, with double quotes stripped from both ends.
std::optional<std::string> profile_name_from_value(const std::string& value) {
  std::string name = value;
  // JSON text here is exactly one string; a byte-order mark is not JSON.
  if (!value.starts_with("\xEF\xBB\xBF")) {
    // With exceptions switched off, text that is not JSON comes back as discarded and the raw
    // value is kept: "Line1" in quotes and a bare Line1 both give Line1.
    auto j = nlohmann::json::parse(value, nullptr, false);
    if (!j.is_discarded() && j.is_string()) name = j.get<std::string>();
  }
  // The two bounds never cross, so a value made only of quotes ends up empty and counts as no
  // name.
  std::size_t b = 0, e = name.size();
  while (b < e && name[b] == '"') ++b;
  while (e > b && name[e - 1] == '"') --e;
  name = name.substr(b, e - b);
  if (name.empty()) return std::nullopt;
  return name;
}

// The first key wins; the second is read only when the first is missing, NULL or empty once its
// quotes are gone.
std::optional<std::string> find_profile_name(Connection& c) {
  for (const char* sql : {"SELECT value FROM configs WHERE key = 'enabledCommType'",
                          "SELECT value FROM configs WHERE key = 'commType'"}) {
    if (auto v = query_text(c, sql)) {
      if (auto name = profile_name_from_value(*v)) return name;
    }
  }
  return std::nullopt;
}

// Replaces `tags` by `new_table` once the copy into it succeeded; a failed
// copy leaves `tags` with its rows and removes the unused new table.
void replace_tags_after_copy(Connection& c, std::string_view new_table, const std::string& copy_sql) {
  if (auto r = c.execute(copy_sql); !r) {
    util::log::debug(kTarget, "[DB Migration] Copy into {} failed, keeping tags: {}", new_table, r.error());
    run_quiet(c, fmt::format("DROP TABLE IF EXISTS {}", new_table));
    return;
  }
  // The rename needs the name to be free, so the old table goes first. With foreign keys enforced,
  // the drop would first delete the rows implicitly and could trip or cascade into tables that
  // refer to them.
  run_quiet(c, "DROP TABLE tags");
  run_quiet(c, fmt::format("ALTER TABLE {} RENAME TO tags", new_table));
}

// BEGIN IMMEDIATE takes the write lock at once, so a second process waits
// here and then sees the finished migration. Busy waits are retried past the
// connection's own busy timeout.
bool begin_immediate(Connection& c) {
  const auto deadline = std::chrono::steady_clock::now() + kBeginTimeout;
  for (;;) {
    auto r = c.exec("BEGIN IMMEDIATE");
    if (r) return true;
    int code = c.last_error_code();
    // Only lock conflicts are worth another try; other errors end the wait at once. The deadline
    // is checked after an attempt, so the last attempt's own busy timeout can come on top of the
    // 30 seconds.
    if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline) {
      util::log::warn(kTarget, "[DB Migration] Could not start the migration transaction: {}", r.error());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// One statement per column, so a column that already exists does not keep the others from being
// added. On a table just made from the base schema all five fail harmlessly.
void migrate_v0_to_v1(Connection& c) {
  for (const char* sql : {"ALTER TABLE tags ADD COLUMN data_type VARCHAR DEFAULT 'Int16'",
                          "ALTER TABLE tags ADD COLUMN comm_port VARCHAR", "ALTER TABLE tags ADD COLUMN read_expr VARCHAR",
                          "ALTER TABLE tags ADD COLUMN write_expr VARCHAR",
                          "ALTER TABLE tags ADD COLUMN bems_category VARCHAR"})
    run_quiet(c, sql);
  util::log::info(kTarget, "[DB Migration] Applied V0→V1 schema migration (tag columns)");
}

void migrate_v1_to_v2(Connection& c) {
  // Existing rows read '16' from the column default, so no separate update is needed.
  run_quiet(c, "ALTER TABLE tags ADD COLUMN priority VARCHAR DEFAULT '16'");
  util::log::info(kTarget, "[DB Migration] Applied V1→V2 schema migration (priority column)");
}

void migrate_v2_to_v3(Connection& c) {
  run_quiet(c, "ALTER TABLE tags ADD COLUMN profile VARCHAR DEFAULT 'default'");
  if (auto name = find_profile_name(c)) {
    // The column added above gives old rows 'default', and this moves them to the configured
    // profile. Rows that already name another profile keep it, and without a configured name the
    // rows stay at 'default'.
    if (auto r = c.execute("UPDATE tags SET profile = ? WHERE profile = 'default'", *name); !r)
      util::log::debug(kTarget, "[DB Migration] profile update failed: {}", r.error());
    util::log::info(kTarget, "[DB Migration] Migrated existing tags to profile: {}", *name);
  }
  util::log::info(kTarget, "[DB Migration] Applied V2→V3 schema migration (tag profile)");
}

// SQLite cannot change a primary key in place, so the key (id, profile) needs a new table. The
// plain INSERT is all or nothing: if tags lacks one of the listed columns, the copy fails, tags
// stays as it was, and the next step tries again after adding the late columns.
void migrate_v3_to_v4(Connection& c) {
  run_quiet(c, tags_table_ddl("tags_v4", true));
  // Every column but mqtt_expose, which takes its default.
  constexpr std::string_view cols =
      "id, profile, name, type, alias, mobile_expose, address, unit, scale, deadband, description, value, "
      "comment, range_min, range_max, off_label, on_label, priority, ai_anomaly, data_type, comm_port, "
      "read_expr, write_expr, bems_category, modbus_server_address, opcua_expose, bacnet_expose, "
      "bacnet_object_id";
  replace_tags_after_copy(c, "tags_v4", fmt::format("INSERT INTO tags_v4 ({0}) SELECT {0} FROM tags", cols));
  util::log::info(kTarget, "[DB Migration] Applied V3→V4 schema migration (Composite PK, mqtt_expose)");
}

void migrate_v4_to_v5(Connection& c) {
  run_quiet(c, tags_table_ddl("tags_v5", true));
  // These go onto the old tags table before the copy, because the SELECT names every column and a
  // single missing one would fail it. OR IGNORE then skips a row that breaks a constraint instead
  // of giving up the whole copy.
  for (const char* sql : kLateTagColumns) run_quiet(c, sql);
  replace_tags_after_copy(c, "tags_v5",
                          fmt::format("INSERT OR IGNORE INTO tags_v5 ({0}) SELECT {0} FROM tags", kTagColumns));
  util::log::info(kTarget, "[DB Migration] Applied V4→V5 schema migration (Self-Healing Table)");
}

void migrate_v5_to_v6(Connection& c) {
  rebuild_alarm_history(c);
  util::log::info(kTarget, "[DB Migration] Applied V5→V6 schema migration (alarm_history FK)");
}

void migrate_v6_to_v7(Connection& c) {
  const auto& settings = deployment_settings();
  auto stored = query_text(c, "SELECT password_hash FROM users WHERE username = 'admin'");
  // Only a row that still holds exactly the legacy value is changed; a missing admin row, a NULL
  // or a password set since then is left alone.
  if (stored && *stored == settings.legacy_admin_password) {
    if (auto hash = util::hash_password(settings.initial_admin_password)) {
      // The stored value is checked again in the statement itself.
      if (auto r = c.execute("UPDATE users SET password_hash = ? WHERE username = 'admin' AND password_hash = ?", *hash,
                             settings.legacy_admin_password);
          !r)
        util::log::debug(kTarget, "[DB Migration] admin password update failed: {}", r.error());
    } else {
      util::log::warn(kTarget, "[DB Migration] admin password could not be hashed: {}", hash.error());
    }
  }
  util::log::info(kTarget, "[DB Migration] Applied V6→V7 schema migration (initial admin password)");
}

// Judges the table by its real columns, not by the stored version, so a table left behind by a
// failed copy is still repaired.
void check_tags_table(Connection& c) {
  run_quiet(c, tags_table_ddl("tags", true));
  auto profile_cols = query_count(c, "SELECT count(*) FROM pragma_table_info('tags') WHERE name='profile'");
  auto pk_cols = query_count(c, "SELECT count(*) FROM pragma_table_info('tags') WHERE pk > 0");
  if (profile_cols > 0 && pk_cols > 1) return;

  util::log::info(kTarget, "[DB Migration] Tags table schema is outdated or broken. Forcing rebuild...");
  for (const char* sql : kLateTagColumns) run_quiet(c, sql);
  // A leftover from an earlier attempt would make the plain CREATE fail and could mix its old rows
  // into the copy.
  run_quiet(c, "DROP TABLE IF EXISTS tags_v_rebuild");
  run_quiet(c, tags_table_ddl("tags_v_rebuild", false));
  std::string select_cols(kTagColumns);
  // Rows of a table without the key column part get the default profile.
  select_cols.replace(select_cols.find("profile"), 7, "COALESCE(profile, 'default')");
  // An explicit NULL in an INSERT bypasses the column default, so the 1 is supplied here. Both
  // names must stay in kTagColumns, since replace throws when find has no match; the column order
  // is unchanged, so the values still line up with the INSERT list.
  select_cols.replace(select_cols.find("mqtt_expose"), 11, "COALESCE(mqtt_expose, 1)");
  replace_tags_after_copy(
      c, "tags_v_rebuild",
      fmt::format("INSERT OR IGNORE INTO tags_v_rebuild ({}) SELECT {} FROM tags", kTagColumns, select_cols));
  util::log::info(kTarget, "[DB Migration] Rebuild complete.");
}

// The upsert relies on key being the primary key of configs. The number is stored as decimal text,
// the form parse_schema_version reads.
void store_version(Connection& c) {
  if (auto r = c.execute(
          "INSERT INTO configs (key, value) VALUES ('db_schema_version', ?) "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
          std::to_string(kSchemaVersion));
      !r)
    util::log::warn(kTarget, "[DB Migration] Could not store the schema version: {}", r.error());
}

// After the rename the old name is gone, so later runs stop at the count. If tag_history_legacy
// already exists, the rename fails and both tables stay.
void move_legacy_history(Connection& c) {
  if (query_count(c, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='tag_history'") < 1) return;
  util::log::info(kTarget, "Migrating legacy tag_history table to tag_history_legacy...");
  run_quiet(c, "ALTER TABLE tag_history RENAME TO tag_history_legacy");
}

// A missing row, a NULL or unreadable text gives 0 and runs every step. A stored 4 skips the first
// four and runs V4→V5, V5→V6 and V6→V7. The version is written after the steps and checks, in the
// same transaction, so a rollback takes both back together.
void migrate_on(Connection& c) {
  const std::int32_t v =
      parse_schema_version(query_text(c, "SELECT COALESCE(value, '0') FROM configs WHERE key = 'db_schema_version'"));
  if (v <= 0) migrate_v0_to_v1(c);
  if (v < 2) migrate_v1_to_v2(c);
  if (v < 3) migrate_v2_to_v3(c);
  if (v < 4) migrate_v3_to_v4(c);
  if (v < 5) migrate_v4_to_v5(c);
  if (v < 6) migrate_v5_to_v6(c);
  if (v < 7) migrate_v6_to_v7(c);
  check_tags_table(c);
  rebuild_alarm_history(c);
  store_version(c);
  move_legacy_history(c);
}

// Runs `body` in one write transaction with foreign keys off (the pragma has
// no effect inside a transaction, so it is switched around it). Without the
// transaction, two processes could interleave the table swaps and lose rows.
template <class F>
void in_migration_transaction(Connection& c, F&& body) {
  run_quiet(c, "PRAGMA foreign_keys = OFF");
  const bool began = begin_immediate(c);
  body(c);
  if (began) {
    // SQLite may roll back by itself on errors such as a full disk; a COMMIT would then fail for
    // want of a transaction.
    if (!c.in_transaction()) {
      util::log::warn(kTarget, "[DB Migration] The migration transaction ended early; later steps ran one by one");
    } else if (auto r = c.exec("COMMIT"); !r) {
      util::log::warn(kTarget, "[DB Migration] Commit failed: {}", r.error());
      (void)c.exec("ROLLBACK");
    }
  }
  run_quiet(c, "PRAGMA foreign_keys = ON");
}

}  // namespace

std::int32_t parse_schema_version(std::optional<std::string_view> text) {
  if (!text) return 0;
  std::string_view s = *text;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  // Spaces, a decimal point or a second sign all lead to 0, so "7.0" counts as version 0 and the
  // steps run again.
  for (char ch : s)
    if (ch < '0' || ch > '9') return 0;
  std::int64_t value = 0;
  for (char ch : s) {
    value = value * 10 + (ch - '0');
    // Stops long digit strings before the 64-bit value can overflow. The extra 1 lets
    // "-2147483648" through, while "2147483648" passes here and is refused by the range check
    // after the sign is applied.
    if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(value);
}

void rebuild_alarm_history(Connection& c) {
  auto sql = query_text(c, "SELECT sql FROM sqlite_master WHERE type='table' AND name='alarm_history'");
  if (!sql) return;
  // sqlite_master keeps the statement as it was typed, hence the lower-casing. The new table's
  // text does not contain the word, so a second call ends here.
  if (util::text::to_lower_ascii(*sql).find("references") == std::string::npos) return;
  util::log::info(kTarget, "[DB Migration] Rebuilding alarm_history without broken tags FK");
  run_quiet(c, "DROP TABLE IF EXISTS alarm_history_v6");
  if (auto r = c.exec(alarm_history_table_ddl("alarm_history_v6")); !r) {
    util::log::debug(kTarget, "[DB Migration] alarm_history_v6 could not be created: {}", r.error());
    return;
  }
  // Ids are copied as they are, so existing alarms keep their numbers. The old table is dropped
  // only after this succeeds.
  if (auto r = c.execute(
          "INSERT INTO alarm_history_v6 (id, start_time, end_time, tag_id, message, priority, status, ack) "
          "SELECT id, start_time, end_time, tag_id, message, priority, status, ack FROM alarm_history");
      !r) {
    util::log::debug(kTarget, "[DB Migration] Copy into alarm_history_v6 failed, keeping alarm_history: {}", r.error());
    run_quiet(c, "DROP TABLE IF EXISTS alarm_history_v6");
    return;
  }
  run_quiet(c, "DROP TABLE alarm_history");
  run_quiet(c, "ALTER TABLE alarm_history_v6 RENAME TO alarm_history");
}

void rebuild_alarm_history(const Pool& pool) {
  auto conn = pool.acquire();
  if (!conn) return;
  // The lambda picks the Connection overload; the bare function name would be ambiguous as a
  // template argument.
  in_migration_transaction(conn->get(), [](Connection& c) { rebuild_alarm_history(c); });
}

// Returns nothing, so without a connection the file simply stays at its old schema and the caller
// goes on.
void run_migrations(const Pool& pool) {
  auto conn = pool.acquire();
  if (!conn) {
    util::log::warn(kTarget, "[DB Migration] No connection for the migration: {}", conn.error());
    return;
  }
  in_migration_transaction(conn->get(), migrate_on);
}

}  // namespace ombrel::database
