/*
 * Builds SQL scripts that recreate a project database at schema versions 0 to 6, and writes such a
 * script into a SQLite file for a test to migrate. versioned_script joins the column list of one
 * version, three tags, the shared tables and the stored version number; migration_fixtures pairs
 * its scripts with the results expected after migration. The narrower builders below it reuse the
 * same pieces with other configs, passwords or tags. Scripts are plain strings, so a test can
 * append further SQL before handing them to write_fixture.
 */
#pragma once
// Project databases as earlier releases left them, built from SQL text: one
// script per schema version (tags keyed by id alone up to version 3,
// alarm_history with a foreign key to tags up to version 5, a single legacy
// tag_history table, the old default admin password).
#include "database/sqlite.h"

#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel::test {

// The scripts use CREATE TABLE without IF NOT EXISTS, so path must name a database that lacks
// these tables. Errors are thrown because nothing is returned for a caller to check.
inline void write_fixture(const std::filesystem::path& path, const std::string& script) {
  auto c = database::Connection::open(path);
  if (!c) throw std::runtime_error(c.error());
  if (auto r = c->exec(script); !r) throw std::runtime_error(r.error() + " in fixture script");
}

namespace fixture_sql {

// Goes between the parentheses of CREATE TABLE. The key is declared on the id column itself, which
// lets later versions append columns; SQL allows no column after a table-level PRIMARY KEY clause.
inline const std::string kV0TagCols =
    "id VARCHAR PRIMARY KEY, name VARCHAR NOT NULL, type VARCHAR NOT NULL, alias VARCHAR, mobile_expose BOOLEAN "
    "DEFAULT 0, address VARCHAR, unit VARCHAR, scale FLOAT DEFAULT 1.0, deadband FLOAT DEFAULT 0.0, description "
    "TEXT, value VARCHAR, comment TEXT, range_min VARCHAR, range_max VARCHAR, off_label VARCHAR, on_label VARCHAR, "
    "ai_anomaly BOOLEAN DEFAULT 0";
// Joined from the string above at start-up, so these definitions must stay in version order.
inline const std::string kV1TagCols = kV0TagCols +
    ", data_type VARCHAR DEFAULT 'Int16', comm_port VARCHAR, read_expr VARCHAR, write_expr VARCHAR, bems_category "
    "VARCHAR";
inline const std::string kV2TagCols = kV1TagCols + ", priority VARCHAR DEFAULT '16'";
// Profile arrives here as an ordinary column that may be NULL; two profiles still cannot share a
// tag id.
inline const std::string kV3TagCols = kV2TagCols +
    ", profile VARCHAR DEFAULT 'default', modbus_server_address INTEGER, opcua_expose BOOLEAN DEFAULT 1, "
    "bacnet_expose BOOLEAN DEFAULT 1, bacnet_object_id INTEGER";
// Versions 4 to 6: the current layout, keyed by (id, profile).
inline const std::string kV4TagCols =
    "id VARCHAR, profile VARCHAR DEFAULT 'default', name VARCHAR NOT NULL, type VARCHAR NOT NULL, alias VARCHAR, "
    "mobile_expose BOOLEAN DEFAULT 0, address VARCHAR, unit VARCHAR, scale FLOAT DEFAULT 1.0, deadband FLOAT "
    "DEFAULT 0.0, description TEXT, value VARCHAR, comment TEXT, range_min VARCHAR, range_max VARCHAR, off_label "
    "VARCHAR, on_label VARCHAR, priority VARCHAR DEFAULT '16', ai_anomaly BOOLEAN DEFAULT 0, data_type VARCHAR "
    "DEFAULT 'Int16', comm_port VARCHAR, read_expr VARCHAR, write_expr VARCHAR, bems_category VARCHAR, "
    "modbus_server_address INTEGER, opcua_expose BOOLEAN DEFAULT 1, bacnet_expose BOOLEAN DEFAULT 1, mqtt_expose "
    "BOOLEAN DEFAULT 1, bacnet_object_id INTEGER, PRIMARY KEY (id, profile)";

// SQLite wants the referenced column to be unique. That holds while tags is keyed by id, but no
// longer once the key is (id, profile).
inline const std::string kAlarmWithFk =
    "CREATE TABLE alarm_history (id INTEGER PRIMARY KEY AUTOINCREMENT, start_time DATETIME DEFAULT "
    "CURRENT_TIMESTAMP, end_time DATETIME, tag_id VARCHAR REFERENCES tags(id), message TEXT, priority VARCHAR "
    "DEFAULT 'Warning', status VARCHAR DEFAULT 'Active', ack BOOLEAN DEFAULT 0);";
inline const std::string kAlarmNoFk =
    "CREATE TABLE alarm_history (id INTEGER PRIMARY KEY AUTOINCREMENT, start_time DATETIME DEFAULT "
    "CURRENT_TIMESTAMP, end_time DATETIME, tag_id VARCHAR, message TEXT, priority VARCHAR DEFAULT 'Warning', "
    "status VARCHAR DEFAULT 'Active', ack BOOLEAN DEFAULT 0);";

// Alarm ids 5 and 9 leave gaps, so a migration that renumbered the rows would show. The password
// is pasted into a quoted SQL literal and must not contain a single quote; the doubled braces come
// out of fmt as {}.
inline std::string common_tables(const std::string& admin_password, bool alarm_fk) {
  return (alarm_fk ? kAlarmWithFk : kAlarmNoFk) +
         "INSERT INTO alarm_history (id, tag_id, message) VALUES (5, 'T1', 'low'), (9, 'T2', 'high');"
         "CREATE TABLE users (username VARCHAR PRIMARY KEY, password_hash VARCHAR, role TEXT);" +
         fmt::format("INSERT INTO users VALUES ('admin', '{}', '{{}}'), ('operator', 'op-pass', '{{}}');",
                     admin_password) +
         "CREATE TABLE configs (key VARCHAR PRIMARY KEY, value TEXT);"
         "CREATE TABLE tag_history (tag_id VARCHAR, value FLOAT, timestamp DATETIME);"
         "INSERT INTO tag_history VALUES ('T1', 1.5, '2024-01-01 00:00:00'), ('T1', 2.5, '2024-01-01 00:01:00');";
}

// Names its columns, so one insert fits every layout. Where a profile column exists, the rows take
// its default, 'default'.
inline const char* kThreeTags =
    "INSERT INTO tags (id, name, type, address, value) VALUES ('T1', 'Temp', 'AI', '40001', '21.5'),"
    " ('T2', 'Fan', 'BO', '1', '1'), ('T3', 'Alarm', 'BI', '2', '0');";

}  // namespace fixture_sql

struct MigrationFixture {
  std::string name;
  // 0 stands for a file that stores no version row.
  int version;
  std::string script;
  std::int64_t tag_rows;
  std::string expected_profile;  // of the tags T1..T3 afterwards
  std::int64_t config_rows;      // afterwards, the version row included
};

// version indexes the table below unchecked and must be 0 to 6. configs_values is a list of SQL
// tuples, such as ('commType', 'TCP').
inline std::string versioned_script(int version, const std::string& configs_values, const std::string& admin = "tovel") {
  using namespace fixture_sql;
  // Versions 4 to 6 share one tags layout; version 6 differs from 5 in having no foreign key on
  // alarm_history.
  const std::string* cols[] = {&kV0TagCols, &kV1TagCols, &kV2TagCols, &kV3TagCols, &kV4TagCols, &kV4TagCols, &kV4TagCols};
  // Tags come first, so T1 and T2 exist when the alarm rows refer to them.
  std::string s = fmt::format("CREATE TABLE tags ({});", *cols[version]) + kThreeTags +
                  common_tables(admin, version <= 5);
  // A fourth row outside the default profile, which is why tag_rows is 4 from version 4 on.
  if (version >= 4) s += "INSERT INTO tags (id, profile, name, type) VALUES ('T4', 'TCP', 'Other', 'AI');";
  if (version > 0) s += fmt::format("INSERT INTO configs VALUES ('db_schema_version', '{}');", version);
  // An INSERT with nothing after VALUES would be a syntax error.
  if (!configs_values.empty()) s += "INSERT INTO configs VALUES " + configs_values + ";";
  return s;
}

// V2 ends with three config rows: its own two plus the version. Its empty enabledCommType makes
// commType decide the profile. V3 expects "default" despite commType TCP, since its tags already
// carry a profile.
inline std::vector<MigrationFixture> migration_fixtures() {
  return {
      {"V0", 0, versioned_script(0, "('enabledCommType', '\"TCP\"')"), 3, "TCP", 2},
      {"V1", 1, versioned_script(1, "('enabledCommType', 'TCP')"), 3, "TCP", 2},
      {"V2", 2, versioned_script(2, "('enabledCommType', ''), ('commType', 'RTU')"), 3, "RTU", 3},
      {"V3", 3, versioned_script(3, "('commType', 'TCP')"), 3, "default", 2},
      {"V4", 4, versioned_script(4, "('mqttConfig', '{}')"), 4, "default", 2},
      {"V5", 5, versioned_script(5, ""), 4, "default", 1},
      {"V6", 6, versioned_script(6, ""), 4, "default", 1},
  };
}

inline std::string v6_script(const std::string& admin_password) { return versioned_script(6, "", admin_password); }

// Version 2 is the last layout without a profile column, so the migration has to derive the
// profile from configs.
inline std::string v2_script_with_configs(const std::string& configs_values) {
  return versioned_script(2, configs_values);
}

// A V0 file with `tags` rows T1..Tn.
inline std::string v0_script_with_tags(int n) {
  // The recursion starts at 4 because T1 to T3 are already there: n = 5 adds T4 and T5. n must be
  // at least 4, as the first row is inserted whatever n is.
  return versioned_script(0, "") +
         fmt::format("WITH RECURSIVE k(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM k WHERE i < {}) "
                     "INSERT INTO tags (id, name, type, address, value) SELECT 'T' || i, 'n' || i, 'AI', i, i FROM k;",
                     n);
}

// Stored version 7 but `tags` still keyed by id alone, one row without a profile.
inline std::string current_version_tags_keyed_by_id_script() {
  using namespace fixture_sql;
  // T1 names the column and passes NULL, which bypasses the default; T3 leaves the column out and
  // gets 'default'. The alarm table has no foreign key, so only tags needs rebuilding.
  return fmt::format("CREATE TABLE tags ({});", kV3TagCols) +
         "INSERT INTO tags (id, name, type, profile) VALUES ('T1', 'a', 'AI', NULL), ('T2', 'b', 'AI', 'TCP');"
         "INSERT INTO tags (id, name, type) VALUES ('T3', 'c', 'AI');" +
         common_tables("x", false) + "INSERT INTO configs VALUES ('db_schema_version', '7');";
}

}  // namespace ombrel::test
